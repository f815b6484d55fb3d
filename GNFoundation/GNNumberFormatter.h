#pragma once

#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNDictionary;
class GNNumber;
class GNString;

// The general number formatter: a precision, a value range (values outside
// are clamped, never refused), a unit after the number, sign prefixes, fixed
// texts for special values ("Off" for 0), texts for the infinities and the
// decimal separator of the current language. Texts are read back whichever of
// "." and "," the user typed as the decimal separator.
class GNNumberFormatter : public GNFormatter {
    GN_DECLARE_CLASS(GNNumberFormatter)
public:
    GNNumberFormatter();
    ~GNNumberFormatter() override;

    GNString* getStringForIntValue(int32_t value) override;
    // Reads the whole text exactly, so an integer text gives that integer.
    int32_t getIntValueForString(GNString* text) override;
    GNString* getStringForFloatValue(float value) override;
    float getFloatValueForString(GNString* text) override;
    GNString* getValidatedString(GNString* text) override;
    GNString* getStringForObjectValue(GNObject* value) override;
    GNObject* getObjectValueForString(GNString* text) override;
    // One step moves the last shown decimal by a third (a range under 100),
    // a half (under 200) or a whole.
    GNString* getStringByIncrementing(GNString* text, int32_t steps) override;
    bool isAcceptableInputString(GNString* text) override;

    virtual void setMinValue(float value);
    virtual float getMinValue();
    virtual void setMaxValue(float value);
    virtual float getMaxValue();

    void setPrecision(int32_t precision);
    int32_t getPrecision() const { return _precision; }
    // Keeps an immutable copy.
    void setUnit(GNString* unit);
    GNString* getUnit() const { return _unit; }
    void setPositivePrefix(GNString* prefix);
    GNString* getPositivePrefix() const { return _positivePrefix; }
    void setNegativePrefix(GNString* prefix);
    GNString* getNegativePrefix() const { return _negativePrefix; }
    void setShouldRemoveTrailingZeros(bool removes);
    bool getShouldRemoveTrailingZeros() const { return _shouldRemoveTrailingZeros; }
    // The precision counts all digits, those before the point too.
    void setPrecisionRelatesToAllDigits(bool relates);
    bool getPrecisionRelatesToAllDigits() const { return _precisionRelatesToAllDigits; }
    void setDecimalSeparator(GNString* separator);

    // Fixed texts for values. A null text removes the value's entry.
    void setDefaultStringValue(GNString* text, GNNumber* value);
    GNString* getDefaultStringForValue(GNNumber* value);
    GNString* getDefaultStringForFloatValue(float value);
    GNNumber* getValueForDefaultString(GNString* text);
    void removeAllDefaultStringValues();

    // The separator set here, else the current language's
    // "DecimalSeparator", else ".".
    GNString* getDecimalSeparator();
    // Of the language's possible separators (else "." and ","), the last one
    // in the text becomes "." and the others go: "1.234,5" and "1,234.5" both
    // give "1234.5". Mutable result.
    GNString* getStringWithNormalizedDecimalSeparator(GNString* text);

protected:
    // Puts another range in place while it lives, for the formatters that
    // show values in other units (percent, decibels).
    class ScopedRange {
    public:
        ScopedRange(GNNumberFormatter* formatter, float minValue, float maxValue);
        ~ScopedRange();
        ScopedRange(const ScopedRange&) = delete;
        ScopedRange& operator=(const ScopedRange&) = delete;

    private:
        GNNumberFormatter* _formatter;
        float _savedMin;
        float _savedMax;
    };

    void initObject() override;
    void releaseObjects() override;
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    // The value of a text as this formatter reads it, before narrowing to a
    // float or an int; the unit formatters read their own way here.
    virtual double getDoubleValueForString(GNString* text);
    // The reading of the plain number formatter: the value in the text,
    // clamped to the range.
    double readNumberInString(GNString* text);

    int32_t _precision = 0;
    float _minValue = 0.0f;
    float _maxValue = 0.0f;
    GNRef<GNString> _unit;
    bool _shouldRemoveTrailingZeros = false;
    bool _precisionRelatesToAllDigits = false;
    GNRef<GNString> _positivePrefix;
    GNRef<GNString> _negativePrefix;
    GNRef<GNDictionary> _defaultStringValues;
    GNRef<GNString> _decimalSeparator;
};

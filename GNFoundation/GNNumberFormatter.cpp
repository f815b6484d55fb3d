/*
 * Turns numbers into display text and text back into numbers, following the formatter's precision,
 * range, unit, sign prefixes and decimal separator. Both directions consult a table of fixed texts
 * first, whose keys are GNNumber objects and whose values are the strings shown for them. Writing
 * then clamps, formats the magnitude, and adds unit, prefix and separator in that order. Reading
 * funnels through readNumberInString, which normalises the separator, parses in the C locale and
 * clamps. -FLT_MAX and FLT_MAX act as minus and plus infinity in both directions, and validating
 * or stepping a text is a read followed by a write.
 */
#include "GNFoundation/GNNumberFormatter.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

GN_DEFINE_CLASS(GNNumberFormatter, GNFormatter)
{
    declaration.attribute("_precision", &GNNumberFormatter::_precision)
        .attribute("_minValue", &GNNumberFormatter::_minValue)
        .attribute("_maxValue", &GNNumberFormatter::_maxValue)
        .attribute("_unit", &GNNumberFormatter::_unit, "GNString")
        .attribute("_shouldRemoveTrailingZeros", &GNNumberFormatter::_shouldRemoveTrailingZeros)
        .attribute("_precisionRelatesToAllDigits", &GNNumberFormatter::_precisionRelatesToAllDigits)
        .attribute("_positivePrefix", &GNNumberFormatter::_positivePrefix, "GNString")
        .attribute("_negativePrefix", &GNNumberFormatter::_negativePrefix, "GNString")
        .toOneRelationship("_defaultStringValues", &GNNumberFormatter::_defaultStringValues, "GNDictionary")
        .attribute("_decimalSeparator", &GNNumberFormatter::_decimalSeparator, "GNString");
}

namespace {

constexpr char kMinus[] = "-";
constexpr char kPoint[] = ".";
constexpr char kSeparatorCandidates[] = ".,";

// Gives null when there is no current locale or its entry is not a string; the callers then use
// their own fallback.
GNString* localeText(const char* key)
{
    GNLocale* locale = GNLocale::getCurrentLocale();
    if (!locale)
        return nullptr;
    return dynamic_cast<GNString*>(locale->getObjectForKey(GNString::createStaticWithConstCString(key)));
}

bool containsText(GNString* text, const char* part)
{
    return text->containsString(GNString::createWithCString(part));
}

} // namespace

// Replaces the formatter's range for as long as this object lives. The old limits are copied in
// the initialiser list, before the body overwrites them.
GNNumberFormatter::ScopedRange::ScopedRange(GNNumberFormatter* formatter, float minValue, float maxValue)
    : _formatter(formatter)
    , _savedMin(formatter->_minValue)
    , _savedMax(formatter->_maxValue)
{
    formatter->_minValue = minValue;
    formatter->_maxValue = maxValue;
}

// Puts the limits back on every way out of the scope, an exception included. Nested ranges unwind
// innermost first, so the formatter ends with the limits it began with.
GNNumberFormatter::ScopedRange::~ScopedRange()
{
    _formatter->_minValue = _savedMin;
    _formatter->_maxValue = _savedMax;
}

GNNumberFormatter::GNNumberFormatter() = default;
GNNumberFormatter::~GNNumberFormatter() = default;

void GNNumberFormatter::initObject()
{
    GNFormatter::initObject();
    // The widest float range, so clamping changes no finite float until a limit is set.
    _minValue = -FLT_MAX;
    _maxValue = FLT_MAX;
    _negativePrefix = GNString::createStaticWithConstCString(kMinus);
    // Starts as an empty dictionary because setDefaultStringValue adds to it without creating one.
    _defaultStringValues = GNDictionary::createWithObjectsAndKeysArray(nullptr, 0);
}

void GNNumberFormatter::releaseObjects()
{
    _unit.reset();
    _positivePrefix.reset();
    _negativePrefix.reset();
    _defaultStringValues.reset();
    _decimalSeparator.reset();
    GNFormatter::releaseObjects();
}

void GNNumberFormatter::encodeWithCoder(GNCoder* coder)
{
    GNFormatter::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // Version 2 added the table of fixed texts at the end. The fields have no names in the stream,
    // so their order here must match initWithCoder exactly; the decimal separator is not written.
    coder->setVersionForClassname("GNNumberFormatter", 2);
    coder->encodeInt(_precision);
    coder->encodeFloat(_minValue);
    coder->encodeFloat(_maxValue);
    coder->encodeObject(_unit);
    coder->encodeBool(_shouldRemoveTrailingZeros);
    coder->encodeBool(_precisionRelatesToAllDigits);
    coder->encodeObject(_positivePrefix);
    coder->encodeObject(_negativePrefix);
    coder->encodeObject(_defaultStringValues);
}

void GNNumberFormatter::initWithCoder(GNCoder* coder)
{
    GNFormatter::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    // A damaged value keeps the formatter's defaults rather than a half-read
    // object of another class.
    auto decodeString = [coder](GNRef<GNString>& member) {
        // The object is taken from the stream even when it is then refused, so the fields after it
        // stay in step. A null is accepted and clears the member.
        GNObject* object = coder->decodeObject();
        if (!object || object->isKindOfClassWithName("GNString"))
            member = static_cast<GNString*>(object);
    };
    // A negative precision from the stream becomes 0, the same floor setPrecision keeps.
    _precision = std::max(0, coder->decodeInt());
    _minValue = coder->decodeFloat();
    _maxValue = coder->decodeFloat();
    decodeString(_unit);
    _shouldRemoveTrailingZeros = coder->decodeBool();
    _precisionRelatesToAllDigits = coder->decodeBool();
    decodeString(_positivePrefix);
    decodeString(_negativePrefix);
    // Version 1 data ends before the table; trying to read it there would consume whatever follows
    // the formatter.
    if (coder->getVersionForClassname("GNNumberFormatter") >= 2) {
        GNObject* values = coder->decodeObject();
        if (values && values->isKindOfClassWithName("GNDictionary"))
            _defaultStringValues = static_cast<GNDictionary*>(values);
    }
}

// --- Settings ---------------------------------------------------------------------------

void GNNumberFormatter::setMinValue(float value)
{
    _minValue = value;
}

float GNNumberFormatter::getMinValue()
{
    return _minValue;
}

void GNNumberFormatter::setMaxValue(float value)
{
    _maxValue = value;
}

float GNNumberFormatter::getMaxValue()
{
    return _maxValue;
}

void GNNumberFormatter::setPrecision(int32_t precision)
{
    GN_ASSERT_TEXT(precision >= 0, "value >= 0");
    _precision = std::max(precision, 0);
}

void GNNumberFormatter::setUnit(GNString* unit)
{
    // Copied if mutable, so that later edits to the caller's string do not change the unit. The
    // prefixes and the separator are kept as passed.
    _unit = unit ? unit->copyIfMutable() : nullptr;
}

void GNNumberFormatter::setPositivePrefix(GNString* prefix)
{
    _positivePrefix = prefix;
}

void GNNumberFormatter::setNegativePrefix(GNString* prefix)
{
    _negativePrefix = prefix;
}

void GNNumberFormatter::setShouldRemoveTrailingZeros(bool removes)
{
    _shouldRemoveTrailingZeros = removes;
}

void GNNumberFormatter::setPrecisionRelatesToAllDigits(bool relates)
{
    _precisionRelatesToAllDigits = relates;
}

void GNNumberFormatter::setDecimalSeparator(GNString* separator)
{
    _decimalSeparator = separator;
}

void GNNumberFormatter::setDefaultStringValue(GNString* text, GNNumber* value)
{
    GN_ASSERT_TEXT(_defaultStringValues, "_defaultStringValues");
    GN_ASSERT_TEXT(value, "value");
    // The number is the key and the text the value, so each number has at most one fixed text. A
    // null text removes the entry.
    if (text)
        _defaultStringValues->setObjectForKey(text, value);
    else
        _defaultStringValues->removeObjectForKey(value);
}

GNString* GNNumberFormatter::getDefaultStringForValue(GNNumber* value)
{
    GN_ASSERT_TEXT(_defaultStringValues, "_defaultStringValues");
    GN_ASSERT_TEXT(value, "value");
    return dynamic_cast<GNString*>(_defaultStringValues->getObjectForKey(value));
}

GNString* GNNumberFormatter::getDefaultStringForFloatValue(float value)
{
    // Checked first so that a formatter without fixed texts does not box a number for every value
    // it writes.
    if (!_defaultStringValues || _defaultStringValues->getCount() == 0)
        return nullptr;
    return getDefaultStringForValue(GNNumber::createWithFloat(value));
}

// Looks the table up backwards by walking its keys. If several numbers share a text, the first one
// in key order is returned.
GNNumber* GNNumberFormatter::getValueForDefaultString(GNString* text)
{
    if (!_defaultStringValues || !text)
        return nullptr;
    GNList* keys = _defaultStringValues->getKeys();
    for (int32_t i = 0; i < (keys ? keys->getCount() : 0); ++i) {
        GNObject* key = keys->getObjectAtIndex(i);
        GNObject* fixed = _defaultStringValues->getObjectForKey(key);
        if (fixed && fixed->isEqual(text))
            return dynamic_cast<GNNumber*>(key);
    }
    return nullptr;
}

void GNNumberFormatter::removeAllDefaultStringValues()
{
    if (_defaultStringValues)
        _defaultStringValues->removeAllObjects();
}

// The formatter's own separator comes first, then the locale's, then a point.
GNString* GNNumberFormatter::getDecimalSeparator()
{
    if (_decimalSeparator)
        return _decimalSeparator;
    if (GNString* separator = localeText("DecimalSeparator"))
        return separator;
    return GNString::createStaticWithConstCString(kPoint);
}

GNString* GNNumberFormatter::getStringWithNormalizedDecimalSeparator(GNString* text)
{
    GNString* candidates = localeText("PossibleDecimalSeparator");
    if (!candidates)
        candidates = GNString::createStaticWithConstCString(kSeparatorCandidates);
    const char16_t* units = text->getCharacters();
    const int32_t length = text->getLength();
    std::u16string result;
    bool lastSeen = false;
    // Walks from the end so that the last separator is the one kept, as a point, and earlier ones
    // are dropped as grouping: "1.234,56" becomes "1234.56". A lone separator always counts as
    // decimal, so "1,234" becomes "1.234".
    for (int32_t i = length - 1; i >= 0; --i) {
        if (candidates->getIndexOfUnicharacter(units[i]) < 0) {
            result.push_back(units[i]);
        } else if (!lastSeen) {
            result.push_back(u'.');
            lastSeen = true;
        }
    }
    // The units were collected back to front; reversing them restores the text, surrogate pairs
    // included.
    std::reverse(result.begin(), result.end());
    GNString* normalized = GNString::create();
    normalized->appendCharacters(result.data(), int32_t(result.size()));
    return normalized;
}

// --- Writing ----------------------------------------------------------------------------

GNString* GNNumberFormatter::getStringForFloatValue(float value)
{
    // Looked up before clamping, so a fixed text is found even for a value outside the range.
    if (GNString* fixed = getDefaultStringForFloatValue(value))
        return fixed;
    // The infinity marks must be recognised before clamping, since a narrower range would turn
    // them into ordinary limits.
    if (value == -FLT_MAX)
        return GNGetLocalizedString("minus infinite", "NumberFormatter");
    if (value == FLT_MAX)
        return GNGetLocalizedString("infinite", "NumberFormatter");
    // std::clamp requires the upper bound not to be below the lower one. With a minimum of 10 and
    // a maximum of 5 the upper bound becomes 10, and every value is shown as 10.
    value = std::clamp(value, getMinValue(), std::max(getMinValue(), getMaxValue()));

    int32_t decimals = _precision;
    if (_precisionRelatesToAllDigits) {
        const float magnitude = std::fabs(value);
        if (magnitude > 0.0f)
            decimals -= 1;
        if (magnitude >= 10.0f)
            decimals -= 2;
        if (magnitude >= 100.0f)
            decimals -= 3;
        if (magnitude >= 1000.0f)
            decimals -= 4;
    }
    if (decimals < 0)
        decimals = 0;
    // Keeps the index inside the seven formats below: a precision of 9 still gives six decimals.
    if (decimals > 5)
        decimals = 6;
    static const char* const kFormats[] = { "%0.0f", "%0.1f", "%0.2f", "%0.3f", "%0.4f", "%0.5f", "%0.6f" };
    // Only the magnitude is formatted. The minus sign comes back solely through _negativePrefix,
    // so with that set to null -5 is shown as "5".
    GNString* number = GNString::createWithFormat(kFormats[decimals], std::fabs(double(value)));

    std::string digits = number->getCString();
    // Turns "2.500000" into "2.5" and "2.000000" into "2". Looking for the point keeps whole
    // numbers intact: without it "100" would shrink to "1".
    if (_shouldRemoveTrailingZeros && _precision != 0 && digits.find('.') != std::string::npos) {
        while (digits.size() > 1 && digits.back() == '0')
            digits.pop_back();
        if (digits.size() > 1 && digits.back() == '.')
            digits.pop_back();
    }
    // Judged on the rounded digits, not on the value: -0.004 with two decimals has become "0.00"
    // and counts as zero.
    const bool showsNonZero = digits.find_first_of("123456789") != std::string::npos;

    GNString* text = (_unit && _unit->getLength() > 0)
        ? GNString::createWithFormat("%s %@", digits.c_str(), _unit.get())
        : GNString::createWithCString(digits.c_str());
    // A value shown as zero never has a sign.
    if (_positivePrefix && value > 0.0f && showsNonZero)
        text = GNString::createWithFormat("%@%@", _positivePrefix.get(), text);
    else if (_negativePrefix && value < 0.0f && showsNonZero)
        text = GNString::createWithFormat("%@%@", _negativePrefix.get(), text);

    // Done last because the zero trimming above looks for a point.
    GNString* separator = getDecimalSeparator();
    if (!separator->isEqualToCString(kPoint))
        text = text->getStringByReplacingOccurrencesOfString(GNString::createStaticWithConstCString(kPoint), separator);
    return text;
}

GNString* GNNumberFormatter::getStringForIntValue(int32_t value)
{
    if (_defaultStringValues && _defaultStringValues->getCount() > 0) {
        if (GNString* fixed = getDefaultStringForValue(GNNumber::createWithInt(value)))
            return fixed;
    }
    // Clamped as a double, which holds every int32_t exactly; a float would already round 16777217
    // to 16777216.
    const double clamped = std::clamp(double(value), double(getMinValue()),
        std::max(double(getMinValue()), double(getMaxValue())));
    const int64_t shown = GNTruncateToInt(clamped);
    // Negated in 64 bits, because the magnitude of -2147483648 does not fit an int32_t.
    const long long magnitude = shown < 0 ? -shown : shown;
    GNString* text = _unit ? GNString::createWithFormat("%lld %@", magnitude, _unit.get())
                           : GNString::createWithFormat("%lld", magnitude);
    if (_positivePrefix && shown >= 1)
        return GNString::createWithFormat("%@%@", _positivePrefix.get(), text);
    if (_negativePrefix && shown < 0)
        return GNString::createWithFormat("%@%@", _negativePrefix.get(), text);
    return text;
}

GNString* GNNumberFormatter::getStringForObjectValue(GNObject* value)
{
    if (!value)
        return GNString::getEmptyString();
    auto* number = dynamic_cast<GNNumber*>(value);
    // Looks up the number as it is, with its own type code. One that is not an int and has no
    // match here is looked up once more as a float in getStringForFloatValue.
    if (number && _defaultStringValues && _defaultStringValues->getCount() > 0) {
        if (GNString* fixed = getDefaultStringForValue(number))
            return fixed;
    }
    // The class must be GNNumber itself, which also guarantees that number is not null. Only code
    // 'i' takes the integer route; bools, 64-bit ints and doubles are written as floats. Strings
    // pass through unchanged, and any other object gives null.
    if (value->isMemberOfClassWithName("GNNumber")) {
        if (number->getTypeCode() == 'i')
            return getStringForIntValue(number->getIntValue());
        return getStringForFloatValue(number->getFloatValue());
    }
    if (value->isMemberOfClassWithName("GNString"))
        return static_cast<GNString*>(value);
    return nullptr;
}

// Reading and writing again applies range and precision: with a range of 0 to 10, one decimal and
// a point as separator, "12.34" becomes "10.0".
GNString* GNNumberFormatter::getValidatedString(GNString* text)
{
    return getStringForFloatValue(getFloatValueForString(text));
}

// --- Reading ----------------------------------------------------------------------------

double GNNumberFormatter::readNumberInString(GNString* text)
{
    GN_ASSERT_TEXT(text, "s != 0");
    if (!text)
        return 0.0;
    // A fixed text gives its number as stored, without clamping.
    if (GNNumber* fixed = getValueForDefaultString(text))
        return fixed->getDoubleValue();
    // The infinities are also returned unclamped, so that writing the result recognises them
    // again. "inf" anywhere in the text is enough, and a "-" or "minus" anywhere makes it
    // negative.
    if (containsText(text, "inf") || containsText(text, "Inf")) {
        if (containsText(text, "minus") || containsText(text, "Minus") || containsText(text, "-"))
            return -FLT_MAX;
        return FLT_MAX;
    }
    // What scanf's "%f" reads (blanks, a sign, digits, one point, an
    // exponent), in the C locale; the unit and anything after are ignored.
    GNString* normalized = getStringWithNormalizedDecimalSeparator(text);
    // The fixed locale makes the point the decimal separator whatever the process locale is,
    // matching the normalised text. Text without a number gives 0, which the range then still
    // applies to: with a minimum of 5 it reads as 5.
    double value = strtod_l(normalized->getCString(), nullptr, GNGetCLocale());
    // A NaN would pass through the clamp unchanged, since it compares false with both bounds.
    if (std::isnan(value))
        value = 0.0;
    return std::clamp(value, double(getMinValue()), std::max(double(getMinValue()), double(getMaxValue())));
}

double GNNumberFormatter::getDoubleValueForString(GNString* text)
{
    return readNumberInString(text);
}

float GNNumberFormatter::getFloatValueForString(GNString* text)
{
    return float(getDoubleValueForString(text));
}

int32_t GNNumberFormatter::getIntValueForString(GNString* text)
{
    return GNTruncateToInt(getDoubleValueForString(text));
}

GNObject* GNNumberFormatter::getObjectValueForString(GNString* text)
{
    // Empty text means no value, as opposed to the number 0; getStringForObjectValue likewise
    // turns null into empty text.
    if (!text || text->getLength() == 0)
        return nullptr;
    // Returns the key object from the table, so the number keeps its own type code; other text
    // always makes a float.
    if (GNNumber* fixed = getValueForDefaultString(text))
        return fixed;
    return GNNumber::createWithFloat(getFloatValueForString(text));
}

bool GNNumberFormatter::isAcceptableInputString(GNString* text)
{
    if (!text)
        return false;
    // The unit goes first because its letters are not in the accepted set: "12 kg" is reduced to
    // "12 " and then trimmed to "12". Only the characters are checked, not their order, so "1-2+"
    // is accepted.
    if (_unit && _unit->getLength() > 0)
        text = text->getStringByReplacingOccurrencesOfString(_unit, GNString::getEmptyString());
    text = text->getStringByTrimmingCharacters(GNString::getWhitespaceCharacters());
    static constexpr char kAccepted[] = "0123456789,.-+%";
    return text->containsOnlyCharactersFromSet(GNString::createStaticWithConstCString(kAccepted));
}

GNString* GNNumberFormatter::getStringByIncrementing(GNString* text, int32_t steps)
{
    const double value = getFloatValueForString(text);
    // Computed in double, since the default limits lie 2 * FLT_MAX apart, which overflows a float.
    const double span = double(getMaxValue()) - double(getMinValue());
    const double stepsPerUnit = span < 100.0 ? 3.0 : (span < 200.0 ? 2.0 : 1.0);
    const double scale = std::pow(10.0, _precision);
    // Steps count in fractions of the last shown decimal. With precision 1 and a range of 0 to 50,
    // three steps make one unit, so "2.0" and 3 steps give (20 + 1) / 10 = 2.1. Negative steps
    // count down.
    double stepped = (value * scale + steps / stepsPerUnit) / scale;
    // Clamped again because the step itself can leave the range: from 50 in that example, three
    // steps give 50.1, which returns to 50.
    stepped = std::clamp(stepped, double(getMinValue()), std::max(double(getMinValue()), double(getMaxValue())));
    return getStringForFloatValue(float(stepped));
}

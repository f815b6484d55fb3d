#pragma once

#include "GNFoundation/GNValue.h"

#include <cstdint>

class GNString;

// Boxes one scalar (bool 'b', int 'i', 64-bit int 'l', float 'f' or double
// 'd') so that it can live in collections, serve as a dictionary key and
// travel through key-value coding, invocations and property lists. A new
// number has the code 0 until a setter gives it a value. Each getter converts
// from whatever the number holds.
class GNNumber : public GNValue {
    GN_DECLARE_CLASS(GNNumber)
public:
    // Autoreleased.
    static GNNumber* createWithBool(bool value);
    static GNNumber* createWithInt(int32_t value);
    static GNNumber* createWithLongLong(int64_t value);
    static GNNumber* createWithFloat(float value);
    static GNNumber* createWithDouble(double value);

    void setBoolValue(bool value);
    // Keeps 32 bits only: a pointer kept in a number must use setLongLongValue.
    void setIntValue(int32_t value);
    void setLongLongValue(int64_t value);
    void setFloatValue(float value);
    void setDoubleValue(double value);

    bool getBoolValue();
    // Raises "GNInternalInconsistencyException" for a 64-bit value outside
    // -2147483647 ... 2147483647; floating values are truncated toward zero
    // and saturate at the int range.
    int32_t getIntValue();
    int64_t getLongLongValue();
    float getFloatValue();
    double getDoubleValue();

    // 'b' "YES" or "NO", 'd' twelve decimals, 'f' six, 'i' and 'l' decimal.
    GNString* getStringValue() override;
    // A text with a "." makes a float, or a double when more than six digits
    // follow the point; the eight words "YES", "Yes", "yes", "true", "NO",
    // "No", "no", "false" make bools; anything else is read as a 64-bit
    // decimal and kept as an int when it fits -2147483647 ... 2147483647.
    void setValueFromString(GNString* string) override;

    // Like getStringValue, with six decimals for doubles too.
    GNString* getObjectDescription() override;
    // Follows this number's own code, so it is not symmetric: an int 5 does
    // not equal a 64-bit 5, but a 64-bit 5 equals an int 5.
    bool isEqual(GNObject* other) override;
    GNHash getHash() override;
    // -1, 0 or 1 by the double values; the other must be a number.
    int compare(GNObject* other) override;

    // Binary coding, version 2 of "GNNumber": the type code, then the value.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;
};

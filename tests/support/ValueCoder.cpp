/*
 * Records encoded values as tagged entries in one list and hands them back in order. Encoders
 * append at the end, while decoders read through next, which moves a separate position, so writing
 * does not disturb reading. Class versions live in their own map, outside the list.
 */
#include "tests/support/ValueCoder.h"

#include "GNFoundation/GNDictionary.h"

#include <gtest/gtest.h>

GN_DEFINE_CLASS(ValueCoder, GNCoder) { }

void ValueCoder::encodeBool(bool value)
{
    values.push_back(Value { 'b', value, 0, nullptr });
}

void ValueCoder::encodeInt(int32_t value)
{
    values.push_back(Value { 'i', value, 0, nullptr });
}

void ValueCoder::encodeFloat(float value)
{
    // A double holds a float exactly, so the cast in decodeFloat gives the same value back.
    values.push_back(Value { 'f', 0, value, nullptr });
}

void ValueCoder::encodeDouble(double value)
{
    values.push_back(Value { 'd', 0, value, nullptr });
}

void ValueCoder::encodeObject(GNObject* object)
{
    values.push_back(Value { '@', 0, 0, object });
}

void ValueCoder::encodeObjectReference(GNObject* object)
{
    values.push_back(Value { 'r', 0, 0, object });
}

bool ValueCoder::decodeBool()
{
    return next('b').number != 0;
}

int32_t ValueCoder::decodeInt()
{
    return next('i').number;
}

float ValueCoder::decodeFloat()
{
    return static_cast<float>(next('f').real);
}

double ValueCoder::decodeDouble()
{
    return next('d').real;
}

GNObject* ValueCoder::decodeObject()
{
    return next('@').object;
}

int32_t ValueCoder::getVersionForClassname(const char* className)
{
    auto found = versions.find(className);
    return found == versions.end() ? 0 : found->second;
}

void ValueCoder::setVersionForClassname(const char* className, int32_t version)
{
    versions[className] = version;
}

std::string ValueCoder::kinds() const
{
    std::string text;
    for (const Value& value : values)
        text += value.kind;
    return text;
}

// Past the end this returns zeros without moving on or failing the test. An entry of the wrong
// kind fails the test but is still consumed and returned: decodeInt on a 'd' entry gives 0. The
// reference may dangle once values grows.
const ValueCoder::Value& ValueCoder::next(char kind)
{
    static const Value none;
    if (position >= values.size())
        return none;
    const Value& value = values[position++];
    EXPECT_TRUE(value.kind == kind || (kind == '@' && value.kind == 'r')) << "read " << kind << " at " << position - 1;
    return value;
}

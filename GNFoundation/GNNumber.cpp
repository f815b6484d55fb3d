/*
 * Keeps one scalar as raw bytes plus a one-letter type code and converts it between bool, integer,
 * floating and text forms. The setters write both parts through storeValue, and the other methods
 * switch on the code to pick the C++ type for loadValue. Getters hand the codes they do not handle
 * to one another, ending in getDoubleValue, which reads the storage directly. Equality, hashing
 * and ordering build on the same getters, so a changed conversion also changes how numbers behave
 * as dictionary keys. The coder pair at the end writes the code first, because the reader needs it
 * to know what follows.
 */
#include "GNFoundation/GNNumber.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTruncateSaturating.h"

#include <cmath>
#include <cstring>
#include <limits>

GN_DEFINE_CLASS(GNNumber, GNValue)
{
    declaration.version(2);
}

namespace {

// The range is symmetric, so -2147483648 does not count as an int: setValueFromString keeps it as
// a 64-bit value and getIntValue raises for it.
bool fitsInt(int64_t value)
{
    return value >= -2147483647LL && value <= 2147483647LL;
}

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal 64-bit value as "%lld" reads it; the value saturates at the
// 64-bit range. False when no digit follows the blanks and the sign.
bool scanLongLong(const char* text, int64_t& value)
{
    const char* p = text;
    while (isWhiteSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    uint64_t magnitude = 0;
    // 2^63, the magnitude of the smallest int64_t and one more than the largest, so both signs can
    // be accumulated in the same unsigned variable.
    constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
    for (; *p >= '0' && *p <= '9'; ++p) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        // The test comes before the multiplication so that nothing wraps. With magnitude
        // 922337203685477580, a digit 8 gives exactly kLimit, while for a digit 9 the bound drops
        // to 922337203685477579 and the result is set to kLimit. Once there, further digits leave
        // it at kLimit.
        magnitude = magnitude > (kLimit - digit) / 10 ? kLimit : magnitude * 10 + digit;
    }
    // A magnitude of kLimit does not fit int64_t, so it is replaced by the end of the range before
    // any cast or negation.
    if (negative)
        value = magnitude >= kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    else
        value = magnitude >= kLimit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(magnitude);
    return true;
}

GNString* textOfBool(bool value)
{
    return GNString::createStaticWithConstCString(value ? "YES" : "NO");
}

GNString* fixedText(double value, int decimals)
{
    return GNString::createWithCString(GNFixedPointText(value, decimals).c_str());
}

// The codes whose text getStringValue leaves to GNValue. The short code 's' is not among them,
// although getDoubleValue can read it.
bool isGeometryOrChar(char typeCode)
{
    return typeCode == 'C' || typeCode == 'P' || typeCode == 'S' || typeCode == 'R' || typeCode == 'c';
}

} // namespace

// The five factories work alike: the owned number is filled first and handed to the autorelease
// pool last, so the caller gets a reference it need not release.
GNNumber* GNNumber::createWithBool(bool value)
{
    GNOwned<GNNumber> number = allocAndInit();
    number->setBoolValue(value);
    return number.autorelease();
}

GNNumber* GNNumber::createWithInt(int32_t value)
{
    GNOwned<GNNumber> number = allocAndInit();
    number->setIntValue(value);
    return number.autorelease();
}

GNNumber* GNNumber::createWithLongLong(int64_t value)
{
    GNOwned<GNNumber> number = allocAndInit();
    number->setLongLongValue(value);
    return number.autorelease();
}

GNNumber* GNNumber::createWithFloat(float value)
{
    GNOwned<GNNumber> number = allocAndInit();
    number->setFloatValue(value);
    return number.autorelease();
}

GNNumber* GNNumber::createWithDouble(double value)
{
    GNOwned<GNNumber> number = allocAndInit();
    number->setDoubleValue(value);
    return number.autorelease();
}

void GNNumber::setBoolValue(bool value)
{
    // Stored as an unsigned char holding 0 or 1, since every reader of code 'b' loads that type.
    // Each code is tied to one storage type in this way: 'i' int32_t, 'l' int64_t, 'f' float, 'd'
    // double. Setter and loadValue must change together.
    unsigned char flag = value ? 1 : 0;
    storeValue('b', &flag, sizeof flag);
}

void GNNumber::setIntValue(int32_t value)
{
    storeValue('i', &value, sizeof value);
}

void GNNumber::setLongLongValue(int64_t value)
{
    storeValue('l', &value, sizeof value);
}

void GNNumber::setFloatValue(float value)
{
    storeValue('f', &value, sizeof value);
}

void GNNumber::setDoubleValue(double value)
{
    storeValue('d', &value, sizeof value);
}

// Works for every code by way of getFloatValue; a bool or an int passes through getLongLongValue
// on the way and comes back as a float.
bool GNNumber::getBoolValue()
{
    return getFloatValue() != 0.0f;
}

int32_t GNNumber::getIntValue()
{
    switch (getTypeCode()) {
    case 'b': return loadValue<unsigned char>() != 0 ? 1 : 0;
    case 'i': return loadValue<int32_t>();
    case 'l': {
        int64_t value = loadValue<int64_t>();
        // The check must precede the cast, which would otherwise silently drop the upper 32 bits:
        // 4294967301 would read as 5.
        if (!fitsInt(value)) {
            GNException::raiseWithFormat("GNInternalInconsistencyException", "cast from SInt64 to int failed because size");
            return 0;
        }
        return static_cast<int32_t>(value);
    }
    default: return GNTruncateSaturating<int32_t>(getFloatValue());
    }
}

int64_t GNNumber::getLongLongValue()
{
    switch (getTypeCode()) {
    case 'b': return loadValue<unsigned char>() != 0 ? 1 : 0;
    case 'i': return loadValue<int32_t>();
    case 'l': return loadValue<int64_t>();
    // Truncated to 64 bits: a detour through a 32-bit int would lose large values.
    default: return GNTruncateSaturating<int64_t>(getDoubleValue());
    }
}

float GNNumber::getFloatValue()
{
    switch (getTypeCode()) {
    case 'f': return loadValue<float>();
    case 'd': return static_cast<float>(loadValue<double>());
    case 'l': return static_cast<float>(loadValue<int64_t>());
    // Takes 'b' and 'i', and also codes such as 'c' and 's', which getLongLongValue passes on to
    // getDoubleValue.
    default: return static_cast<float>(getLongLongValue());
    }
}

// The end of the fallback chain. It must not call getFloatValue or getLongLongValue for a code it
// does not know, since those come back here and the calls would never end.
double GNNumber::getDoubleValue()
{
    switch (getTypeCode()) {
    case 'f': return loadValue<float>();
    case 'd': return loadValue<double>();
    case 'b': return loadValue<unsigned char>() != 0 ? 1.0 : 0.0;
    case 'i': return loadValue<int32_t>();
    case 'l': return static_cast<double>(loadValue<int64_t>());
    case 'c': return loadValue<signed char>();
    case 's': return loadValue<short>();
    // Geometry and pointers have no number in them.
    default: return 0.0;
    }
}

GNString* GNNumber::getStringValue()
{
    char typeCode = getTypeCode();
    switch (typeCode) {
    case 'b': return textOfBool(getBoolValue());
    case 'd': return fixedText(loadValue<double>(), 12);
    case 'f': return fixedText(loadValue<float>(), 6);
    case 'i': return GNString::createWithFormat("%i", loadValue<int32_t>());
    case 'l': return GNString::createWithFormat("%lld", static_cast<long long>(loadValue<int64_t>()));
    default:
        if (isGeometryOrChar(typeCode))
            return GNValue::getStringValue();
        // Reached by a number that was never given a value (code 0) and by codes such as 's'.
        // getObjectDescription ends here for them too.
        GNException::raiseWithFormat("GNInternalInconsistencyException",
            "Cannot create string representation of type %c", typeCode);
        return GNString::getEmptyString();
    }
}

void GNNumber::setValueFromString(GNString* string)
{
    // A null string is treated as empty text and so ends as the int 0.
    const char* text = string ? string->getCString() : "";
    if (const char* point = strchr(text, '.')) {
        // More than six digits after the point asks for double precision,
        // and the double then keeps every digit given.
        double value = GNScanDoubleFromCString(text);
        // The length includes the point and whatever follows the digits. "0.123456" leaves seven
        // characters and makes a float, "0.1234567" leaves eight and makes a double, and so does
        // "1.5 metres" with its nine.
        if (strlen(point) > 7)
            setDoubleValue(value);
        else
            setFloatValue(static_cast<float>(value));
        return;
    }
    static constexpr const char* kTrue[] = { "YES", "Yes", "yes", "true" };
    static constexpr const char* kFalse[] = { "NO", "No", "no", "false" };
    // The words must match the whole text, case included: "TRUE" is no match and goes on to the
    // integer scan, which makes it the int 0.
    for (const char* word : kTrue) {
        if (strcmp(text, word) == 0) {
            setBoolValue(true);
            return;
        }
    }
    for (const char* word : kFalse) {
        if (strcmp(text, word) == 0) {
            setBoolValue(false);
            return;
        }
    }
    // Text that holds no number reads as the int 0.
    int64_t value = 0;
    // The result can be ignored because a failed scan leaves value at 0. Text after the digits is
    // ignored as well: "12abc" gives 12.
    scanLongLong(text, value);
    if (fitsInt(value))
        setIntValue(static_cast<int32_t>(value));
    else
        setLongLongValue(value);
}

GNString* GNNumber::getObjectDescription()
{
    switch (getTypeCode()) {
    case 'b': return textOfBool(getBoolValue());
    case 'd': return fixedText(loadValue<double>(), 6);
    case 'f': return fixedText(loadValue<float>(), 6);
    case 'i': return GNString::createWithFormat("%i", loadValue<int32_t>());
    case 'l': return GNString::createWithFormat("%lld", static_cast<long long>(loadValue<int64_t>()));
    default: return getStringValue();
    }
}

bool GNNumber::isEqual(GNObject* other)
{
    if (other == this)
        return true;
    // Requires the very same class description, which is what makes the static_cast below valid.
    if (!other || other->getClassDescription() != getClassDescription())
        return false;
    auto* number = static_cast<GNNumber*>(other);
    switch (getTypeCode()) {
    case 'b': return getBoolValue() == number->getBoolValue();
    case 'd': return getDoubleValue() == number->getDoubleValue();
    case 'f': return getFloatValue() == number->getFloatValue();
    case 'i':
        // Besides keeping the two integer codes apart, this stops getIntValue from raising when
        // the other number lies outside the int range.
        if (number->getTypeCode() == 'l')
            return false;
        return getIntValue() == number->getIntValue();
    case 'l': return getLongLongValue() == number->getLongLongValue();
    default: return GNValue::isEqual(other);
    }
}

GNHash GNNumber::getHash()
{
    // The int value, widened to 64 bits so that nothing raises and a 64-bit
    // value beyond the int range hashes like a float or double equal to it.
    switch (getTypeCode()) {
    case 'i': return static_cast<GNHash>(static_cast<int64_t>(loadValue<int32_t>()));
    case 'l': return static_cast<GNHash>(loadValue<int64_t>());
    // Fractions are cut off, so 5.25 and 5.75 share the hash 5 with the int 5. Such collisions are
    // allowed; isEqual tells the numbers apart. A true bool hashes as 1.
    default: return static_cast<GNHash>(GNTruncateSaturating<int64_t>(getFloatValue()));
    }
}

int GNNumber::compare(GNObject* other)
{
    GN_ASSERT_TEXT(other, "otherNumber");
    if (!other)
        return 0;
    auto* number = dynamic_cast<GNNumber*>(other);
    if (!number) {
        GNException::raiseWithFormat("GNInternalInconsistencyException",
            "it is only allowed to compare GNNumber with GNNumber");
        return 0;
    }
    if (number == this)
        return 0;
    // Comparing as doubles lets numbers of different codes be ordered. Integers beyond 2^53 may
    // round to the same double and then give 0, as does a NaN on either side, since neither test
    // below holds.
    double mine = getDoubleValue();
    double theirs = number->getDoubleValue();
    if (mine < theirs)
        return -1;
    if (mine > theirs)
        return 1;
    return 0;
}

// --- Binary coding ----------------------------------------------------------------

namespace {

// A raw 8-byte block as it lies in memory (little-endian).
template <typename T>
T readRawBlock(GNCoder* coder)
{
    // Reads sizeof(T) bytes: four for a float, eight for a double or a 64-bit int. The value
    // starts as zero, so it is never uninitialised.
    T value {};
    coder->decodeBytes(&value, sizeof value);
    return value;
}

} // namespace

void GNNumber::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    // A keyed coder gets only what GNObject writes; initWithCoder returns at the same point.
    if (coder->isKeyedEncoder())
        return;
    // Version 3: a 64-bit value is kept as a raw block (version 2 wrote it
    // through encodeInt64, which the binary coders do not write, and lost it).
    coder->setVersionForClassname("GNNumber", 3);
    const char typeCode = getTypeCode();
    coder->encodeChar(typeCode);
    switch (typeCode) {
    case 'f': coder->encodeFloat(loadValue<float>()); break;
    case 'd': coder->encodeDouble(loadValue<double>()); break;
    case 'l': {
        const int64_t value = loadValue<int64_t>();
        coder->encodeBytes(&value, sizeof value);
        break;
    }
    case 'i': coder->encodeInt(loadValue<int32_t>()); break;
    case 'b': coder->encodeBool(loadValue<unsigned char>() != 0); break;
    // For any other code only the code itself is written, which is why the reader takes no value
    // for it.
    default: break;
    }
}

void GNNumber::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    // Version 1 held floats, doubles and 64-bit values as raw blocks; version
    // 2 the first two as values and the third as nothing (the binary coders
    // do not write encodeInt64); version 3 the third as a raw block again.
    const int32_t version = coder->getVersionForClassname("GNNumber");
    const bool rawBlocks = version < 2;
    const char typeCode = coder->decodeChar();
    switch (typeCode) {
    case 'f': setFloatValue(rawBlocks ? readRawBlock<float>(coder) : coder->decodeFloat()); break;
    case 'd': setDoubleValue(rawBlocks ? readRawBlock<double>(coder) : coder->decodeDouble()); break;
    // Only version 2 differs here. Versions 1 and 3 both hold the eight raw bytes, so testing
    // rawBlocks would misread version 3.
    case 'l': setLongLongValue(version == 2 ? coder->decodeInt64() : readRawBlock<int64_t>(coder)); break;
    case 'i': setIntValue(coder->decodeInt()); break;
    case 'b': setBoolValue(coder->decodeBool()); break;
    default: {
        // Another code carries no value: the number holds zero under it.
        const int32_t zero = 0;
        storeValue(typeCode, &zero, sizeof zero);
        break;
    }
    }
}

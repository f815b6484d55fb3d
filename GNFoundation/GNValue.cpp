/*
 * Boxes a small plain value as a one-letter type code and its raw bytes in a fixed storage. The
 * factories for points, sizes, rectangles, ranges and characters go through
 * createWithTypeAndBytes, which hands numeric codes to GNNumber; text is read by its leading type
 * name or, without one, by its commas. Typed getters check the code and raise on a mismatch. The
 * free conversion functions test an object's exact class first, then call a getter or parse a
 * string. Hash and binary coding take the number of bytes from one size table.
 */
#include "GNFoundation/GNValue.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <atomic>
#include <string>

GN_DEFINE_CLASS(GNValue, GNObject) { }

namespace {

// Bytes of each code's value; false for a code outside the table.
bool sizeOfTypeCode(char typeCode, size_t& size)
{
    switch (typeCode) {
    case 0:
    case 'v': size = 0; return true;
    case 'b':
    case 'c': size = 1; return true;
    case 's': size = sizeof(short); return true;
    case 'i': size = sizeof(int32_t); return true;
    case 'f': size = sizeof(float); return true;
    // Pointers are boxed whole, never cut to 32 bits.
    case '*':
    case '@':
    case '^': size = sizeof(void*); return true;
    case 'd': size = sizeof(double); return true;
    case 'C': size = sizeof(GNRange); return true;
    case 'P': size = sizeof(GNPoint); return true;
    case 'S': size = sizeof(GNSize); return true;
    case 'R': size = sizeof(GNRect); return true;
    default: return false;
    }
}

// An empty name marks a code without a typed form; getTypedStringValue then answers the plain
// text.
const char* typeNameOf(char typeCode)
{
    switch (typeCode) {
    case 'C': return "(GNRange)";
    case 'P': return "(GNPoint)";
    case 'R': return "(GNRect)";
    case 'S': return "(GNSize)";
    case 'c': return "(GNChar)";
    default: return "";
    }
}

// These names are also written by typeNameOf and compared in createWithTypedString, so the three
// places must change together.
constexpr const char* kTypedValueNames[] = { "(GNPoint)", "(GNSize)", "(GNRect)", "(GNRange)", "(GNChar)" };

// One instance of each class the object conversions accept, made on first
// use and kept for the whole run; only objects of exactly these classes are
// converted.
std::atomic<GNObject*> gNumberPrototype { nullptr };
std::atomic<GNObject*> gValuePrototype { nullptr };
std::atomic<GNObject*> gStringPrototype { nullptr };

template <typename C>
GNObject* prototypeOf(std::atomic<GNObject*>& slot)
{
    // The acquire pairs with the release of the exchange below, so another thread sees the
    // prototype fully built.
    if (GNObject* prototype = slot.load(std::memory_order_acquire))
        return prototype;
    GNOwned<GNObject> created = C::allocAndInit();
    GNObject* expected = nullptr;
    // Several threads may get here at once, and the exchange lets one of them fill the slot. A
    // loser finds the winner's object in `expected` and answers that; its own is not detached from
    // `created`.
    if (slot.compare_exchange_strong(expected, created.get(), std::memory_order_acq_rel))
        return created.detach();  // kept for the whole run
    return expected;
}

bool isNumber(GNObject* object)
{
    return object && object->isMemberOfClassOfObject(prototypeOf<GNNumber>(gNumberPrototype));
}

// The class must match exactly, so a GNNumber is no value here although it can be returned as a
// GNValue. The conversions below therefore ask for numbers and values separately.
bool isValue(GNObject* object)
{
    return object && object->isMemberOfClassOfObject(prototypeOf<GNValue>(gValuePrototype));
}

bool isString(GNObject* object)
{
    return object && object->isMemberOfClassOfObject(prototypeOf<GNString>(gStringPrototype));
}

void raiseInvalidType()
{
    GNException::raiseWithName("GNInvalidTypeException");
}

// Counts the runs of characters between commas: "1,2,3,4" gives 4 and "1,,2" gives 2. A blank is a
// character like any other, so a comma followed by one blank still starts a part.
int countNonEmptyParts(const char* text)
{
    int count = 0;
    bool inPart = false;
    for (const char* c = text; *c; ++c) {
        if (*c == ',') {
            inPart = false;
        } else if (!inPart) {
            inPart = true;
            ++count;
        }
    }
    return count;
}

// What the range conversions answer after raiseInvalidType; location -1 keeps it apart from an
// empty range at 0.
constexpr GNRange kNoRange { -1, 0 };

} // namespace

int32_t GNSizeOfTypeCode(char typeCode)
{
    size_t size = 0;
    // A result of 0 is ambiguous: 'v' has no bytes, and an unknown code ends here with 0 as well.
    if (!sizeOfTypeCode(typeCode, size)) {
        GN_NOT_IMPLEMENTED();
        return 0;
    }
    return static_cast<int32_t>(size);
}

int32_t GNSizeOfTypeString(const char* typeString)
{
    // Exactly one character is accepted, so "ii" is refused rather than read as its first code.
    if (!typeString || strlen(typeString) != 1) {
        GN_NOT_IMPLEMENTED();
        return 0;
    }
    return GNSizeOfTypeCode(typeString[0]);
}

bool GNIsTypedValueString(GNString* string)
{
    if (!string)
        return false;
    const char* text = string->getCString();
    if (text[0] != '(')
        return false;
    // Only the beginning is compared: "(GNPoint)abc" passes too. A true answer does not promise
    // that createWithTypedString can read what follows the name.
    for (const char* name : kTypedValueNames)
        if (strncmp(text, name, strlen(name)) == 0)
            return true;
    return false;
}

GNValue* GNValue::createWithPoint(float x, float y)
{
    GNPoint point { x, y };
    return createWithTypeAndBytes('P', &point);
}

GNValue* GNValue::createWithSize(float width, float height)
{
    GNSize size { width, height };
    return createWithTypeAndBytes('S', &size);
}

GNValue* GNValue::createWithRect(float x, float y, float width, float height)
{
    GNRect rect { { x, y }, { width, height } };
    return createWithTypeAndBytes('R', &rect);
}

GNValue* GNValue::createWithRange(int32_t location, int32_t length)
{
    GNRange range { location, length };
    return createWithTypeAndBytes('C', &range);
}

GNValue* GNValue::createWithChar(char value)
{
    return createWithTypeAndBytes('c', &value);
}

// A comma decides the class: "3,4" becomes a GNValue, while "34" becomes a GNNumber. Null counts
// as text without a comma.
GNValue* GNValue::createWithString(GNString* string)
{
    const char* text = string ? string->getCString() : "";
    // Autoreleased before it is filled: a raise from the text leaks nothing.
    GNValue* value = strchr(text, ',') ? create() : GNNumber::create();
    value->setValueFromString(string);
    return value;
}

GNValue* GNValue::createWithTypedString(GNString* string)
{
    const char* text = string ? string->getCString() : "";
    // Text without a type name is read by the untyped rules, where the type depends on the commas
    // and the decimal point.
    if (text[0] != '(')
        return createWithString(string);
    const char* close = strchr(text, ')');
    if (!close) {
        GNException::raiseWithFormat("GNInvalidArgumentException", "Cannot create value with typed string %@", string);
        return nullptr;
    }
    // The name keeps both parentheses: "(GNPoint)1,2" splits into the 9 characters "(GNPoint)" and
    // the rest "1,2".
    std::string name(text, static_cast<size_t>(close + 1 - text));
    GNString* rest = GNString::createWithCString(close + 1);
    if (name == "(GNPoint)") {
        GNPoint point = GNPointFromString(rest);
        return createWithPoint(point.x, point.y);
    }
    if (name == "(GNSize)") {
        GNSize size = GNSizeFromString(rest);
        return createWithSize(size.width, size.height);
    }
    if (name == "(GNRect)") {
        GNRect rect = GNRectFromString(rest);
        return createWithRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    }
    if (name == "(GNRange)") {
        GNRange range = GNRangeFromString(rest);
        return createWithRange(range.location, range.length);
    }
    // The character is taken as it stands, so "(GNChar)," boxes a comma. No character or more than
    // one falls through to the raise.
    if (name == "(GNChar)" && strlen(close + 1) == 1)
        return createWithChar(close[1]);
    GNException::raiseWithFormat("GNInvalidArgumentException", "Cannot create value with typed string %@", rest);
    return nullptr;
}

// The caller must supply as many bytes as the code's type takes, since no length is passed. The
// values are copied with memcpy, so the pointer need not be aligned for the type.
GNValue* GNValue::createWithTypeAndBytes(char typeCode, const void* bytes)
{
    GN_ASSERT_TEXT(bytes, "data");
    if (!bytes)
        return nullptr;
    switch (typeCode) {
    case 'b': {
        // Read as a byte and compared with 0, because a bool may not hold a byte other than 0 or
        // 1.
        unsigned char flag = 0;
        memcpy(&flag, bytes, sizeof flag);
        return GNNumber::createWithBool(flag != 0);
    }
    case 'd': {
        double value = 0;
        memcpy(&value, bytes, sizeof value);
        return GNNumber::createWithDouble(value);
    }
    case 'f': {
        float value = 0;
        memcpy(&value, bytes, sizeof value);
        return GNNumber::createWithFloat(value);
    }
    case 'i': {
        int32_t value = 0;
        memcpy(&value, bytes, sizeof value);
        return GNNumber::createWithInt(value);
    }
    case 'l': {
        int64_t value = 0;
        memcpy(&value, bytes, sizeof value);
        return GNNumber::createWithLongLong(value);
    }
    // Codes handled above do not consult the size table, so 'l' works here although the table
    // lacks it. A code unknown to both reaches GN_NOT_IMPLEMENTED in the setter.
    default: {
        GNValue* value = create();
        value->setValueWithTypeAndBytes(typeCode, bytes);
        return value;
    }
    }
}

void GNValue::setValueWithTypeAndBytes(char typeCode, const void* bytes)
{
    GN_ASSERT_TEXT(bytes, "data");
    size_t size = 0;
    if (!sizeOfTypeCode(typeCode, size)) {
        GN_NOT_IMPLEMENTED();
        return;
    }
    // Null bytes leave the former code and value in place.
    if (bytes)
        storeValue(typeCode, bytes, size);
}

void GNValue::storeValue(char typeCode, const void* bytes, size_t size)
{
    // Cleared first, since a shorter value does not cover the storage: a point stored over a
    // rectangle would otherwise keep the old width and height behind it.
    memset(_storage, 0, sizeof _storage);
    if (size > 0)
        memcpy(_storage, bytes, size < sizeof _storage ? size : sizeof _storage);
    _typeCode = typeCode;
}

GNPoint GNValue::getPointValue()
{
    // Points and sizes both hold two components, so this getter and getSizeValue accept either
    // code: a size of 3 by 4 reads as the point 3, 4.
    if (_typeCode == 'P' || _typeCode == 'S')
        return loadValue<GNPoint>();
    raiseInvalidType();
    return GNPoint {};
}

GNSize GNValue::getSizeValue()
{
    if (_typeCode == 'S' || _typeCode == 'P')
        return loadValue<GNSize>();
    raiseInvalidType();
    return GNSize {};
}

GNRect GNValue::getRectValue()
{
    if (_typeCode == 'R')
        return loadValue<GNRect>();
    raiseInvalidType();
    return GNRect {};
}

GNRange GNValue::getRangeValue()
{
    if (_typeCode == 'C')
        return loadValue<GNRange>();
    raiseInvalidType();
    return kNoRange;
}

char GNValue::getCharValue()
{
    if (_typeCode == 'c')
        return loadValue<char>();
    raiseInvalidType();
    return 0;
}

GNString* GNValue::getStringValue()
{
    switch (_typeCode) {
    case 'C': return GNStringFromRange(loadValue<GNRange>());
    case 'P': return GNStringFromPoint(loadValue<GNPoint>());
    case 'S': return GNStringFromSize(loadValue<GNSize>());
    case 'R': return GNStringFromRect(loadValue<GNRect>());
    case 'c': {
        char value = loadValue<char>();
        // The length is passed because a lone character has no terminating zero.
        return GNString::createWithCStringAndLength(&value, 1);
    }
    // Pointer codes and the numeric codes have no text form in this class and raise, which also
    // holds for getObjectDescription and getTypedStringValue, as both call this method.
    default:
        GNException::raiseWithFormat("GNInternalInconsistencyException",
            "Cannot create string representation of type %c", _typeCode);
        return GNString::getEmptyString();
    }
}

// Writes the form that createWithTypedString splits again: the character x becomes "(GNChar)x".
// The name keeps the type, which the plain text of a point or a size does not tell.
GNString* GNValue::getTypedStringValue()
{
    GNString* text = getStringValue();
    const char* name = typeNameOf(_typeCode);
    if (!name[0])
        return text;
    std::string typed(name);
    typed += text->getCString();
    return GNString::createWithCString(typed.c_str());
}

void GNValue::setValueFromString(GNString* string)
{
    const char* text = string ? string->getCString() : "";
    // The number of parts picks the type: four make a rectangle, two a range or a point, and any
    // other number raises. "3,4" becomes a range and "3.0,4" a point, so a point meant to stay one
    // needs a decimal point or the typed form.
    switch (countNonEmptyParts(text)) {
    case 4: {
        GNRect rect = GNRectFromString(string);
        storeValue('R', &rect, sizeof rect);
        return;
    }
    case 2:
        // With two parts, "no part holds a point" is "the text holds none".
        if (!strchr(text, '.')) {
            GNRange range = GNRangeFromString(string);
            storeValue('C', &range, sizeof range);
        } else {
            GNPoint point = GNPointFromString(string);
            storeValue('P', &point, sizeof point);
        }
        return;
    default:
        GNException::raiseWithFormat("GNInvalidArgumentException", "%@ can not be converted into an GNValue.", string);
        return;
    }
}

GNString* GNValue::getObjectDescription()
{
    return getStringValue();
}

bool GNValue::isEqual(GNObject* other)
{
    if (other == this)
        return true;
    // Equal class descriptions are what makes the cast below valid; an object of another class is
    // unequal even if it holds the same number.
    if (!other || other->getClassDescription() != getClassDescription())
        return false;
    auto* value = static_cast<GNValue*>(other);
    if (value->_typeCode != _typeCode)
        return false;
    if (_typeCode == 'c')
        return loadValue<char>() == value->loadValue<char>();
    // A code outside the table leaves `size` as set here, so the whole storage is compared;
    // getHash starts from the same size.
    size_t size = sizeof _storage;
    sizeOfTypeCode(_typeCode, size);
    // Compares bits, not numbers: points that differ only in 0.0 against -0.0 are unequal. This
    // agrees with getHash, which mixes the same bytes.
    return memcmp(_storage, value->_storage, size) == 0;
}

GNHash GNValue::getHash()
{
    // Over what isEqual compares: the code and the value's bytes.
    size_t size = sizeof _storage;
    sizeOfTypeCode(_typeCode, size);
    uint64_t hash = 1469598103934665603ull;
    // Each byte is xored in before the multiplication, so the order of the bytes matters and the
    // points 1,2 and 2,1 normally hash apart. The product wraps at 64 bits, which is defined for
    // unsigned numbers.
    auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    mix(static_cast<unsigned char>(_typeCode));
    for (size_t i = 0; i < size; ++i)
        mix(_storage[i]);
    return hash;
}

bool GNGetBoolValueOfObject(GNObject* object)
{
    if (isNumber(object))
        return static_cast<GNNumber*>(object)->getBoolValue();
    if (isString(object)) {
        auto* string = static_cast<GNString*>(object);
        // These four spellings are the ones read as true. Other text, "1" included, answers false
        // and does not raise.
        return string->isEqualToCString("YES") || string->isEqualToCString("Yes") || string->isEqualToCString("yes")
            || string->isEqualToCString("true");
    }
    raiseInvalidType();
    return false;
}

char GNGetCharValueOfObject(GNObject* object)
{
    // Strings are not accepted here, unlike in the other conversions: even a text of one character
    // raises.
    if (isValue(object))
        return static_cast<GNValue*>(object)->getCharValue();
    raiseInvalidType();
    return 0;
}

int32_t GNGetIntValueOfObject(GNObject* object)
{
    if (isNumber(object))
        return static_cast<GNNumber*>(object)->getIntValue();
    if (isString(object))
        return GNScanIntFromCString(static_cast<GNString*>(object)->getCString());
    raiseInvalidType();
    return 0;
}

float GNGetFloatValueOfObject(GNObject* object)
{
    if (isNumber(object))
        return static_cast<GNNumber*>(object)->getFloatValue();
    // Scanned as a double and then narrowed, so digits beyond the precision of a float are lost.
    if (isString(object))
        return static_cast<float>(GNScanDoubleFromCString(static_cast<GNString*>(object)->getCString()));
    raiseInvalidType();
    return 0.0f;
}

double GNGetDoubleValueOfObject(GNObject* object)
{
    if (isNumber(object))
        return static_cast<GNNumber*>(object)->getDoubleValue();
    // Read at full precision: a method taking a double gets every digit given.
    if (isString(object))
        return GNScanDoubleFromCString(static_cast<GNString*>(object)->getCString());
    raiseInvalidType();
    return 0.0;
}

GNPoint GNGetPointValueOfObject(GNObject* object)
{
    // The class test says nothing about the code, which getPointValue checks: a boxed size is
    // accepted, a boxed range raises.
    if (isValue(object))
        return static_cast<GNValue*>(object)->getPointValue();
    if (isString(object))
        return GNPointFromString(static_cast<GNString*>(object));
    raiseInvalidType();
    return GNPoint {};
}

GNSize GNGetSizeValueOfObject(GNObject* object)
{
    if (isValue(object))
        return static_cast<GNValue*>(object)->getSizeValue();
    if (isString(object))
        return GNSizeFromString(static_cast<GNString*>(object));
    raiseInvalidType();
    return GNSize {};
}

GNRect GNGetRectValueOfObject(GNObject* object)
{
    if (isValue(object))
        return static_cast<GNValue*>(object)->getRectValue();
    if (isString(object))
        return GNRectFromString(static_cast<GNString*>(object));
    raiseInvalidType();
    return GNRect {};
}

GNRange GNGetRangeValueOfObject(GNObject* object)
{
    // A boxed point raises in getRangeValue even if its components are whole numbers; there is no
    // conversion between the two.
    if (isValue(object))
        return static_cast<GNValue*>(object)->getRangeValue();
    if (isString(object))
        return GNRangeFromString(static_cast<GNString*>(object));
    raiseInvalidType();
    return kNoRange;
}

// --- Binary coding ----------------------------------------------------------------

namespace {

// Ranges, points, sizes and rectangles travel as big-endian 32-bit words.
bool hasWordComponents(char typeCode)
{
    return typeCode == 'C' || typeCode == 'P' || typeCode == 'S' || typeCode == 'R';
}

// Turns each group of 4 bytes in place, so a point is handled as two words and a rectangle as
// four. Encoding and decoding share it, because applying it twice gives back the first bytes.
void swapWords(unsigned char* bytes, size_t size)
{
    for (size_t at = 0; at + 4 <= size; at += 4)
        GNSwapInt32(bytes + at);
}

} // namespace

void GNValue::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    size_t size = 0;
    // A code outside the table is written with no bytes behind it.
    if (!sizeOfTypeCode(_typeCode, size))
        size = 0;
    // The words are swapped in a copy, as the object must stay usable after it is encoded.
    unsigned char bytes[kStorageSize];
    memcpy(bytes, _storage, sizeof bytes);
    if (hasWordComponents(_typeCode))
        swapWords(bytes, size);
    // The code goes first because the decoder needs it to know how many bytes follow; no length is
    // passed on separately by this method.
    coder->encodeChar(_typeCode);
    coder->encodeBytes(bytes, static_cast<int32_t>(size));
}

void GNValue::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    const char typeCode = coder->decodeChar();
    size_t size = 0;
    // An address from a file would point anywhere: pointer codes are refused.
    if (coder->hasFailed() || !sizeOfTypeCode(typeCode, size) || typeCode == '*' || typeCode == '@'
        || typeCode == '^') {
        coder->setErrorMessage(GNString::createStaticWithConstCString("GNValue: no value of this type can be read."));
        return;
    }
    unsigned char bytes[kStorageSize] = {};
    // The length comes from the table by the code just read, not from a number in the stream.
    coder->decodeBytes(bytes, static_cast<int32_t>(size));
    if (coder->hasFailed())
        return;
    // Swapped back before storing, since the getters load the components straight from the
    // storage. The value changes only in storeValue, so a failed read leaves it as it was.
    if (hasWordComponents(typeCode))
        swapWords(bytes, size);
    storeValue(typeCode, bytes, size);
}

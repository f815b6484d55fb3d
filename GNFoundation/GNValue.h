#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class GNString;

// Boxes one small value (a geometry record, a char, a pointer or a scalar)
// with its type code, so that it can live in collections and travel through
// key-value coding, by-name invocation and property lists as text. Pointers
// are boxed pointer-wide; an object pointer is held, not retained.
class GNValue : public GNObject {
    GN_DECLARE_CLASS(GNValue)
public:
    // Autoreleased.
    static GNValue* createWithPoint(float x, float y);
    static GNValue* createWithSize(float width, float height);
    static GNValue* createWithRect(float x, float y, float width, float height);
    static GNValue* createWithRange(int32_t location, int32_t length);
    static GNValue* createWithChar(char value);
    // A GNValue when the text holds a ",", else a GNNumber.
    static GNValue* createWithString(GNString* string);
    // Reads what getTypedStringValue writes ("(GNPoint)1.000000,2.000000");
    // text without a leading "(" goes to createWithString.
    static GNValue* createWithTypedString(GNString* string);
    // A GNNumber for 'b', 'd', 'f', 'i', 'l', a GNValue for every other code;
    // the value is copied.
    static GNValue* createWithTypeAndBytes(char typeCode, const void* bytes);

    void setValueWithTypeAndBytes(char typeCode, const void* bytes);
    char getTypeCode() const { return _typeCode; }

    // Each raises "GNInvalidTypeException" and answers zeros (a range:
    // location -1, length 0) when the value is of another type. A point and
    // a size read each other's numbers.
    GNPoint getPointValue();
    GNSize getSizeValue();
    GNRect getRectValue();
    GNRange getRangeValue();
    char getCharValue();

    virtual GNString* getStringValue();
    // The type name in parentheses for geometry and chars, then the text.
    virtual GNString* getTypedStringValue();
    // Four comma-separated parts make a rectangle; two a point, or a range
    // when neither holds a "."; anything else raises.
    virtual void setValueFromString(GNString* string);

    GNString* getObjectDescription() override;
    bool isEqual(GNObject* other) override;
    // Equal values hash alike, so values can serve as dictionary keys.
    GNHash getHash() override;

    // Binary coding: the type code, then the value as a byte block (record
    // components big-endian). Pointer codes are never read from an archive.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    // Stores the code and `size` bytes of the value.
    void storeValue(char typeCode, const void* bytes, size_t size);
    template <typename T>
    T loadValue() const
    {
        static_assert(sizeof(T) <= kStorageSize);
        T value;
        memcpy(&value, _storage, sizeof(T));
        return value;
    }

private:
    // Held in place: the largest value, a rectangle, takes sixteen bytes.
    static constexpr size_t kStorageSize = 16;

    alignas(8) unsigned char _storage[kStorageSize] = {};
    char _typeCode = 0;
};

// Bytes of a value of the type code; a code outside the table ('l' among
// them) raises "GNNotImplementedException" and answers 0.
int32_t GNSizeOfTypeCode(char typeCode);
// The size of a one-character type string; any other length raises.
int32_t GNSizeOfTypeString(const char* typeString);
bool GNIsTypedValueString(GNString* string);

// Hand object arguments to methods that take scalars or records. Only objects
// of exactly the classes GNNumber, GNValue and GNString are converted; any
// other raises "GNInvalidTypeException" and answers the zero value (a range:
// location -1, length 0).
bool GNGetBoolValueOfObject(GNObject* object);
char GNGetCharValueOfObject(GNObject* object);
int32_t GNGetIntValueOfObject(GNObject* object);
float GNGetFloatValueOfObject(GNObject* object);
double GNGetDoubleValueOfObject(GNObject* object);
GNPoint GNGetPointValueOfObject(GNObject* object);
GNSize GNGetSizeValueOfObject(GNObject* object);
GNRect GNGetRectValueOfObject(GNObject* object);
GNRange GNGetRangeValueOfObject(GNObject* object);

#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <string>

class GNString;

// Reads the old-style text form of property lists: quoted strings and bare
// words, numbers, "( … )" lists, "{ key = value; }" dictionaries and
// "< hex >" data, with "//" and "/* */" comments between them. Bare YES and
// NO are bools; a string (not a key) holding a typed-value text becomes a
// GNValue. A structural error anywhere fails the whole object, silently,
// and containers nest at most GNPropertyListMaximumDepth deep. Nothing read
// raises. One thread uses a parser at a time.
class GNPropertyListParser : public GNObject {
    GN_DECLARE_CLASS(GNPropertyListParser)
public:
    // The object the text begins with, autoreleased, or null.
    static GNObject* createObjectWithString(GNString* text);

    ~GNPropertyListParser() override;

    // Starts again at the first character.
    void setString(GNString* text);
    // The object at the position, autoreleased, or null when none can be
    // read; the position then stays before a character that starts no
    // object, or where the error was found.
    GNObject* parseObject();
    int32_t getPosition() const { return _position; }

protected:
    void releaseObjects() override;

private:
    bool atEnd() const { return _position >= _length; }
    char16_t current() const { return _position < _length ? _characters[_position] : 0; }
    char16_t peek(int32_t offset) const;
    void skipWhiteSpaceAndComments();
    GNObject* fail();
    GNObject* readObject();
    GNString* readKey();
    GNString* readQuotedString();
    GNString* readWord();
    GNObject* readList();
    GNObject* readDictionary();
    GNObject* readData();

    GNRef<GNString> _text;
    int32_t _position = 0;
    const char16_t* _characters = nullptr;
    int32_t _length = 0;
    int32_t _depth = 0;
    bool _failed = false;
};

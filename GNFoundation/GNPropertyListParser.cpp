/*
 * Reads the text form of a property list into objects by recursive descent over UTF-16 characters.
 * The text is set first, then parseObject enters readObject, which picks a reader by the next
 * character; lists and dictionaries call back into it for what they hold. The readers share one
 * position and, on success, leave it just past what they read. A null without _failed means no
 * object starts here, which is how a container finds its end; a null with _failed means malformed
 * text, and parseObject then gives up the whole tree.
 */
#include "GNFoundation/GNPropertyListParser.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPropertyList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"

#include <string>
#include <vector>

GN_DEFINE_CLASS(GNPropertyListParser, GNObject) { }

namespace {

bool isWhiteSpace(char16_t c)
{
    // 9 to 13 are tab, line feed, vertical tab, form feed and carriage return. Other Unicode
    // spaces do not count, so outside quotes they end the object being read.
    return (c >= 9 && c <= 13) || c == ' ';
}

// "-" and "+" belong to words too, so that the negative numbers the writer
// puts down bare read back.
bool isWordCharacter(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '$' || c == '.'
        || c == '/' || c == ':' || c == '_' || c == '-' || c == '+';
}

bool isNumberCharacter(char16_t c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

int hexDigitValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A word made of number characters only is a number; YES and NO are bools.
GNObject* objectOfWord(GNString* word)
{
    const int32_t length = word->getLength();
    const char16_t* characters = word->getCharacters();
    // An exponent letter is not a number character, so 1e5 stays a string, while -12 becomes an
    // integer and 1.50 a real.
    bool isNumber = length > 0;
    bool hasPoint = false;
    for (int32_t i = 0; i < length && isNumber; ++i) {
        isNumber = isNumberCharacter(characters[i]);
        hasPoint = hasPoint || characters[i] == '.';
    }
    if (isNumber) {
        const char* text = word->getCString();
        // The UTF-16 length serves as the byte length because number characters are all ASCII.
        return hasPoint ? GNCreateNumberWithRealText(text, static_cast<size_t>(length))
                        : GNCreateNumberWithIntegerText(text, static_cast<size_t>(length));
    }
    if (word->isEqualToCString("YES") || word->isEqualToCString("NO"))
        return GNNumber::createWithBool(word->isEqualToCString("YES"));
    return word;
}

} // namespace

GNObject* GNPropertyListParser::createObjectWithString(GNString* text)
{
    GNPropertyListParser* parser = create();
    parser->setString(text);
    return parser->parseObject();
}

GNPropertyListParser::~GNPropertyListParser() = default;

void GNPropertyListParser::releaseObjects()
{
    // _characters points into the string that _text holds, so both are cleared together;
    // parseObject gives null from then on.
    _text.reset();
    _characters = nullptr;
    _length = 0;
    GNObject::releaseObjects();
}

void GNPropertyListParser::setString(GNString* text)
{
    _text = text ? text : GNString::getEmptyString();
    _characters = _text->getCharacters();
    _length = _text->getLength();
    _position = 0;
}

GNObject* GNPropertyListParser::parseObject()
{
    if (!_text)
        return nullptr;
    // The position is not rewound: a second call reads on after the first object. Text left after
    // the object is not examined, so "1 2" gives 1.
    _failed = false;
    _depth = 0;
    GNObject* object = readObject();
    return _failed ? nullptr : object;
}

char16_t GNPropertyListParser::peek(int32_t offset) const
{
    // Widened to 64 bits so that the sum cannot overflow. Past the end the result is 0, which the
    // text may also hold, hence the separate atEnd() tests elsewhere.
    int64_t index = int64_t(_position) + offset;
    return index < _length ? _characters[index] : 0;
}

void GNPropertyListParser::skipWhiteSpaceAndComments()
{
    while (!atEnd()) {
        char16_t c = current();
        if (isWhiteSpace(c)) {
            ++_position;
        } else if (c == '/' && peek(1) == '/') {
            while (!atEnd() && current() != '\n')
                ++_position;
        } else if (c == '/' && peek(1) == '*') {
            _position += 2;
            while (!atEnd() && !(current() == '*' && peek(1) == '/'))
                ++_position;
            // An unclosed comment runs to the end of the text; the clamp keeps the position from
            // passing _length.
            _position = std::min(_position + 2, _length);
        } else {
            return;
        }
    }
}

GNObject* GNPropertyListParser::fail()
{
    // The flag stays set until the next parseObject, so every enclosing reader can tell an error
    // from the plain end of its contents.
    _failed = true;
    return nullptr;
}

GNObject* GNPropertyListParser::readObject()
{
    skipWhiteSpaceAndComments();
    char16_t c = current();
    if (atEnd())
        return nullptr;
    // Quoted text is never tried as a number or bool: "12" in quotes stays a string, bare 12
    // becomes a number.
    if (c == '"' || c == '\'') {
        GNString* string = readQuotedString();
        return string ? GNPropertyListValueOfString(string) : nullptr;
    }
    if (isWordCharacter(c)) {
        GNObject* object = objectOfWord(readWord());
        auto* string = dynamic_cast<GNString*>(object);
        return string ? GNPropertyListValueOfString(string) : object;
    }
    if (c == '(' || c == '{' || c == '<') {
        // Bounds the recursion. The outermost container sees depth 0, so 256 nested containers
        // pass and the 257th fails; a data value counts as a container here.
        if (_depth >= GNPropertyListMaximumDepth)
            return fail();
        ++_depth;
        GNObject* object = c == '(' ? readList() : c == '{' ? readDictionary() : readData();
        --_depth;
        return object;
    }
    return nullptr;
}

// Keys stay strings, so a bare 12 or YES is not converted as it would be as a value.
GNString* GNPropertyListParser::readKey()
{
    skipWhiteSpaceAndComments();
    char16_t c = current();
    if (atEnd())
        return nullptr;
    if (c == '"' || c == '\'')
        return readQuotedString();
    if (isWordCharacter(c))
        return readWord();
    return nullptr;
}

// Comments are recognised only between tokens: "a//b" is a single word because "/" is a word
// character.
GNString* GNPropertyListParser::readWord()
{
    int32_t start = _position;
    while (!atEnd() && isWordCharacter(current()))
        ++_position;
    return GNString::createWithCharacters(_characters + start, _position - start);
}

GNString* GNPropertyListParser::readQuotedString()
{
    const char16_t quote = current();
    ++_position;
    std::u16string text;
    while (!atEnd() && current() != quote) {
        char16_t c = current();
        ++_position;
        if (c != '\\') {
            text += c;
            continue;
        }
        // A lone backslash at the very end of the text is dropped.
        if (atEnd())
            break;
        c = current();
        ++_position;
        switch (c) {
        case 'n':
        case '\n': text += u'\n'; break;
        case 'a': text += char16_t(7); break;
        case 'b': text += char16_t(8); break;
        case 'f': text += char16_t(12); break;
        case 'r': text += char16_t(13); break;
        case 't': text += char16_t(9); break;
        case 'v': text += char16_t(11); break;
        case 'U': {
            // Takes up to four hex digits as one UTF-16 unit: \U263A gives 0x263A and \U41 gives
            // 0x41. A character beyond 16 bits needs two escapes, one for each surrogate.
            char16_t unit = 0;
            for (int i = 0; i < 4 && hexDigitValue(current()) >= 0 && !atEnd(); ++i, ++_position)
                unit = static_cast<char16_t>((unit << 4) | hexDigitValue(current()));
            text += unit;
            break;
        }
        default:
            // Octal escapes are not read: the text is refused rather than
            // read wrong.
            if (c >= '0' && c <= '7') {
                --_position;
                fail();
                return nullptr;
            }
            text += c;
            break;
        }
    }
    // A string without its closing quote ends with the text.
    if (!atEnd())
        ++_position;
    return GNString::createWithCharacters(text.data(), static_cast<int32_t>(text.size()));
}

GNObject* GNPropertyListParser::readList()
{
    ++_position;
    GNList* list = GNList::create();
    for (;;) {
        GNObject* object = readObject();
        // Tested before the null check, since a failed element also comes back null and must not
        // pass for the end of the list.
        if (_failed)
            return nullptr;
        if (!object)
            break;
        list->addObject(object);
        skipWhiteSpaceAndComments();
        // The comma is optional and may trail: "(1 2)" and "(1, 2,)" both give two elements.
        if (current() == ',' && !atEnd())
            ++_position;
    }
    skipWhiteSpaceAndComments();
    if (atEnd() || current() != ')')
        return fail();
    ++_position;
    return list;
}

GNObject* GNPropertyListParser::readDictionary()
{
    ++_position;
    GNDictionary* dictionary = GNDictionary::create();
    for (;;) {
        GNString* key = readKey();
        if (_failed)
            return nullptr;
        if (!key)
            break;
        skipWhiteSpaceAndComments();
        if (!atEnd() && current() == ';') {
            ++_position;
            // A key with no value, as in "{a;}", stands for itself.
            dictionary->setObjectForKey(key, key);
            continue;
        }
        if (atEnd() || current() != '=')
            return fail();
        ++_position;
        GNObject* value = readObject();
        // After "=" a value is required, so here a plain null is an error too.
        if (_failed || !value)
            return fail();
        dictionary->setObjectForKey(value, key);
        skipWhiteSpaceAndComments();
        // Only the last entry may omit its semicolon: "{a=1}" is read, but "{a=1 b=2}" stops at b
        // and fails below.
        if (atEnd() || current() != ';')
            break;
        ++_position;
    }
    skipWhiteSpaceAndComments();
    if (atEnd() || current() != '}')
        return fail();
    ++_position;
    return dictionary;
}

GNObject* GNPropertyListParser::readData()
{
    ++_position;
    std::vector<uint8_t> bytes;
    for (;;) {
        // Only white space may separate the digit groups; a comment inside the data makes it fail.
        while (!atEnd() && isWhiteSpace(current()))
            ++_position;
        if (atEnd())
            return fail();
        if (current() == '>')
            break;
        int32_t start = _position;
        while (!atEnd() && hexDigitValue(current()) >= 0)
            ++_position;
        int32_t count = _position - start;
        // A zero count means a character that is neither hex nor ">", which would otherwise loop
        // forever. Each group must hold whole bytes: "<0fa0 01>" gives 0x0f, 0xa0, 0x01, while
        // "<0fa 001>" fails.
        if (count == 0 || count % 2 != 0)
            return fail();
        for (int32_t i = start; i < _position; i += 2)
            bytes.push_back(static_cast<uint8_t>((hexDigitValue(_characters[i]) << 4) | hexDigitValue(_characters[i + 1])));
    }
    ++_position;
    return GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
}

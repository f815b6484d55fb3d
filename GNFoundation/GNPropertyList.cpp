#include "GNFoundation/GNPropertyList.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDate.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPropertyListParser.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"

#include <tinyxml2.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

std::atomic<bool> gPreservesWhiteSpace { false };

// --- Exact classes -------------------------------------------------------------

using Kind = GNPropertyListKind;

Kind kindOf(GNObject* object)
{
    return GNGetPropertyListKind(object);
}

void appendTabs(std::string& out, int32_t count)
{
    out.append(static_cast<size_t>(std::max(count, 0)), '\t');
}

std::string utf8Of(GNObject* object)
{
    if (auto* string = dynamic_cast<GNString*>(object))
        return string->getUTF8String();
    GNString* description = object ? object->getObjectDescription() : nullptr;
    return description ? description->getUTF8String() : std::string();
}

// Bytes as UTF-8; text that is not UTF-8 is read as Windows Latin 1, which
// has a character for every byte, so that nothing read turns into nothing.
GNString* stringOfBytes(const char* bytes, size_t length)
{
    if (!bytes || length == 0)
        return GNString::getEmptyString();
    auto count = static_cast<int32_t>(std::min<size_t>(length, INT32_MAX / 4));
    // Plain ASCII reads the same in both encodings and is kept as it stands,
    // without converting it to wide characters.
    bool ascii = true;
    for (int32_t i = 0; i < count && ascii; ++i)
        ascii = bytes[i] > 0 && static_cast<unsigned char>(bytes[i]) < 0x80;
    if (ascii)
        return GNString::createWithBytesAndEncoding(bytes, count, GNStringEncodingWindowsLatin1);
    GNString* string = GNString::createWithBytesAndEncoding(bytes, count, GNStringEncodingUTF8);
    if (string->getLength() == 0)
        string = GNString::createWithBytesAndEncoding(bytes, count, GNStringEncodingWindowsLatin1);
    return string;
}

// --- Writing XML ---------------------------------------------------------------------

// White space that a reader would normalise or condense is written as
// character references, so that every text comes back byte for byte: tabs,
// line feeds and carriage returns always, a space at either end or after
// another space. A single space between words stays as it is.
void appendEscapedXML(std::string& out, const std::string& text)
{
    const size_t length = text.size();
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case ' ':
            if (i == 0 || i + 1 == length || text[i - 1] == ' ')
                out += "&#32;";
            else
                out += c;
            break;
        default: out += c; break;
        }
    }
}

void appendXMLString(std::string& out, const std::string& text)
{
    out += "<string>";
    appendEscapedXML(out, text);
    out += "</string>\n";
}

void appendXMLObject(std::string& out, GNObject* object, int32_t depth)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    appendTabs(out, depth);
    switch (kindOf(object)) {
    case Kind::String:
        appendXMLString(out, utf8Of(object));
        return;
    case Kind::List: {
        auto* list = static_cast<GNList*>(object);
        out += "<array>\n";
        for (int32_t i = 0; i < list->getCount(); ++i)
            appendXMLObject(out, list->getObjectAtIndex(i), depth + 1);
        appendTabs(out, depth);
        out += "</array>\n";
        return;
    }
    case Kind::Dictionary: {
        auto* dictionary = static_cast<GNDictionary*>(object);
        GNList* keys = dictionary->getKeys();
        GNList* objects = dictionary->getObjects();
        out += "<dict>\n";
        for (int32_t i = 0; i < keys->getCount(); ++i) {
            appendTabs(out, depth + 1);
            out += "<key>";
            appendEscapedXML(out, utf8Of(keys->getObjectAtIndex(i)));
            out += "</key>\n";
            appendXMLObject(out, objects->getObjectAtIndex(i), depth + 1);
        }
        appendTabs(out, depth);
        out += "</dict>\n";
        return;
    }
    case Kind::Data: {
        GNString* base64 = static_cast<GNData*>(object)->getBase64String();
        out += "<data>";
        if (base64)
            out += base64->getCString();
        out += "</data>";
        return;
    }
    case Kind::Number: {
        auto* number = static_cast<GNNumber*>(object);
        char text[32];
        switch (number->getTypeCode()) {
        // A bool stays a bool: the elements every reader takes for one.
        case 'b': out += number->getBoolValue() ? "<true/>\n" : "<false/>\n"; return;
        case 'c':
        case 'i':
            snprintf(text, sizeof text, "%i", number->getIntValue());
            out += "<integer>";
            out += text;
            out += "</integer>\n";
            return;
        case 'l':
            snprintf(text, sizeof text, "%lld", static_cast<long long>(number->getLongLongValue()));
            out += "<integer>";
            out += text;
            out += "</integer>\n";
            return;
        case 'f':
        case 'd':
            out += "<real>";
            out += GNRealText(number->getDoubleValue(), false);
            out += "</real>\n";
            return;
        default:
            GNException::raiseWithFormat("GNInternalInconsistencyException",
                "GNDictionary::_addObjectToXMLStream failed 1");
            return;
        }
    }
    case Kind::Value:
        appendXMLString(out, utf8Of(static_cast<GNValue*>(object)->getTypedStringValue()));
        return;
    case Kind::Other:
        GNException::raiseWithFormat("GNInternalInconsistencyException", "GNDictionary::_addObjectToXMLStream failed 2");
        return;
    }
}

// --- Writing the text form ------------------------------------------------------------

bool isWriterWordCharacter(char16_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A string goes bare only when the reader takes it back as the same string:
// not empty, not all digits (a number) and not YES or NO (a bool).
bool canWriteBare(GNString* string)
{
    const int32_t length = string->getLength();
    if (length == 0 || string->isEqualToCString("YES") || string->isEqualToCString("NO"))
        return false;
    const char16_t* characters = string->getCharacters();
    bool allDigits = true;
    for (int32_t i = 0; i < length; ++i) {
        if (!isWriterWordCharacter(characters[i]))
            return false;
        allDigits = allDigits && characters[i] >= '0' && characters[i] <= '9';
    }
    return !allDigits;
}

// Quotes and backslashes are escaped, so that the reader gives the text back.
void appendQuoted(std::string& out, const std::string& text)
{
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

void appendTextString(std::string& out, GNString* string)
{
    if (canWriteBare(string))
        out += string->getCString();
    else
        appendQuoted(out, string->getUTF8String());
}

void appendTextObject(std::string& out, GNObject* object, int32_t depth)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    switch (kindOf(object)) {
    case Kind::String:
        appendTextString(out, static_cast<GNString*>(object));
        return;
    case Kind::List: {
        auto* list = static_cast<GNList*>(object);
        out += "(\n";
        for (int32_t i = 0; i < list->getCount(); ++i) {
            if (i > 0)
                out += ",\n";
            appendTabs(out, depth + 1);
            appendTextObject(out, list->getObjectAtIndex(i), depth + 1);
        }
        out += "\n";
        appendTabs(out, depth);
        out += ")";
        return;
    }
    case Kind::Dictionary: {
        auto* dictionary = static_cast<GNDictionary*>(object);
        GNList* keys = dictionary->getKeys();
        GNList* objects = dictionary->getObjects();
        out += "{\n";
        for (int32_t i = 0; i < keys->getCount(); ++i) {
            if (i > 0)
                out += "\n";
            appendTabs(out, depth + 1);
            GNObject* key = keys->getObjectAtIndex(i);
            auto* keyString = dynamic_cast<GNString*>(key);
            if (!keyString)
                keyString = key ? key->getObjectDescription() : GNString::getEmptyString();
            appendTextString(out, keyString);
            out += " = ";
            appendTextObject(out, objects->getObjectAtIndex(i), depth + 1);
            out += ";";
        }
        out += "\n";
        appendTabs(out, depth);
        out += "}";
        return;
    }
    case Kind::Data: {
        auto* data = static_cast<GNData*>(object);
        const int64_t length = data->getLength();
        out += "<";
        if (length > 0) {
            data->lock();
            const auto* bytes = static_cast<const uint8_t*>(data->bytes());
            for (int64_t i = 0; i < length; ++i) {
                char hex[4];
                snprintf(hex, sizeof hex, "%02x", bytes[i]);
                if (i % 4 == 0)
                    out += ' ';
                out += hex;
            }
            data->unlock();
        }
        out += ">";
        return;
    }
    case Kind::Number: {
        auto* number = static_cast<GNNumber*>(object);
        char text[32];
        appendTabs(out, depth);
        switch (number->getTypeCode()) {
        case 'b': out += number->getBoolValue() ? "YES" : "NO"; return;
        case 'c':
        case 'i':
            snprintf(text, sizeof text, "%i", number->getIntValue());
            out += text;
            return;
        case 'l':
            snprintf(text, sizeof text, "%lld", static_cast<long long>(number->getLongLongValue()));
            out += text;
            return;
        case 'f':
        case 'd': out += GNRealText(number->getDoubleValue(), true); return;
        default: return;
        }
    }
    case Kind::Value:
        appendQuoted(out, static_cast<GNValue*>(object)->getTypedStringValue()->getUTF8String());
        return;
    case Kind::Other:
        return;
    }
}

// --- Reading XML -------------------------------------------------------------------------

// Stores a value read into the dictionary being read. From a few keys on,
// the dictionary finds its keys by hash: each key stored otherwise compares
// itself with every key before it, and a list's record of thousands of
// members took time in the square of its length.
void storeReadValue(GNDictionary* dictionary, GNObject* value, GNString* key)
{
    constexpr int32_t kHashedFrom = 8;
    if (dictionary->getCount() == kHashedFrom)
        dictionary->setUsesHashIndex(true);
    dictionary->setObjectForKey(value, key);
}

bool startsWith(const char* p, const char* prefix)
{
    return strncmp(p, prefix, strlen(prefix)) == 0;
}

// Past the first "end" from p on, or at the text's end. Reads only up to the
// match: strstr may measure the whole rest of the text first (the address
// sanitizer's does), which made a document of many elements take time in
// the square of its length.
const char* skipPast(const char* p, const char* end)
{
    // strchr stops at the match, and finds each candidate in one call
    // rather than a comparison per byte.
    const size_t length = strlen(end);
    for (const char* candidate = strchr(p, *end); candidate; candidate = strchr(candidate + 1, *end))
        if (strncmp(candidate, end, length) == 0)
            return candidate + length;
    return p + strlen(p);
}

// The XML library reads nested elements recursively, so the nesting is
// measured before it sees the text. Every "<" that may open an element
// counts, quoted attribute values are skipped as the library skips them, and
// an end tag at the top closes nothing: the count never falls below what the
// library will nest.
bool isNestingWithinLimit(const char* p, int32_t limit)
{
    int32_t depth = 0;
    while (*p) {
        if (*p != '<') {
            // Text between elements is passed in one call, not byte by byte.
            p = strchr(p, '<');
            if (!p)
                return true;
            continue;
        }
        if (startsWith(p, "<!--")) {
            p = skipPast(p + 4, "-->");
            continue;
        }
        if (startsWith(p, "<![CDATA[")) {
            p = skipPast(p + 9, "]]>");
            continue;
        }
        // A declaration or processing instruction runs to its "?>", as the
        // library reads it; another "<!" to its first ">".
        if (p[1] == '?') {
            p = skipPast(p + 2, "?>");
            continue;
        }
        if (p[1] == '!') {
            p = skipPast(p + 2, ">");
            continue;
        }
        if (p[1] == '/') {
            if (depth > 0)
                --depth;
            p = skipPast(p + 2, ">");
            continue;
        }
        if (++depth > limit)
            return false;
        ++p;
        char quote = 0;
        char previous = 0;
        while (*p) {
            char c = *p++;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                if (previous == '/')
                    --depth;
                break;
            }
            previous = c;
        }
    }
    return true;
}

int32_t parseInt(const char* text, int32_t* value)
{
    auto [end, error] = std::from_chars(text, text + strlen(text), *value);
    return error == std::errc() ? static_cast<int32_t>(end - text) : 0;
}

// "day.month.year hour:minute:second", or the ISO 8601 form of other writers'
// lists ("2005-03-27T14:05:00Z", in UTC).
GNDate* dateOfText(const char* text)
{
    int32_t n[6] = {};
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    const char* separators[2][6] = { { ".", ".", " ", ":", ":", "" }, { "-", "-", "T", ":", ":", "Z" } };
    for (int form = 0; form < 2; ++form) {
        const char* q = p;
        bool read = true;
        for (int i = 0; i < 6 && read; ++i) {
            int32_t length = parseInt(q, &n[i]);
            read = length > 0 && startsWith(q + length, separators[form][i]);
            q += length + strlen(separators[form][i]);
        }
        if (!read)
            continue;
        if (form == 0)
            return GNDate::createWithComponents(n[2], n[1], n[0], n[3], n[4], n[5]);
        struct tm components = {};
        components.tm_year = n[0] - 1900;
        components.tm_mon = n[1] - 1;
        components.tm_mday = n[2];
        components.tm_hour = n[3];
        components.tm_min = n[4];
        components.tm_sec = n[5];
        return GNDate::createWithSecondsSince1970(static_cast<double>(timegm(&components)));
    }
    return nullptr;
}

bool isXMLWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Runs of white space become one space and the ends lose theirs, as the XML
// reader has always condensed text unless told to preserve it. Applied to the
// text before its references are decoded, so that white space written as a
// reference is kept either way.
std::string condensed(std::string_view text)
{
    std::string out;
    bool pendingSpace = false;
    for (const char c : text) {
        if (isXMLWhiteSpace(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

void appendUTF8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// The five named references and numeric ones; anything else that starts
// with "&" is kept as it stands.
std::string decodedReferences(const std::string& text)
{
    static constexpr struct {
        const char* name;
        char character;
    } kNamed[] = { { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' } };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        bool decoded = false;
        for (const auto& named : kNamed) {
            const size_t length = strlen(named.name);
            if (text.compare(i, length, named.name) == 0) {
                out += named.character;
                i += length;
                decoded = true;
                break;
            }
        }
        if (!decoded && text.compare(i, 2, "&#") == 0) {
            const bool hex = i + 2 < text.size() && text[i + 2] == 'x';
            const size_t start = i + (hex ? 3 : 2);
            const size_t end = text.find(';', start);
            uint32_t code = 0;
            if (end != std::string::npos && end > start && end - start <= 8) {
                auto [stop, error] = std::from_chars(text.data() + start, text.data() + end, code, hex ? 16 : 10);
                if (error == std::errc() && stop == text.data() + end && code > 0 && code <= 0x10FFFF
                    && !(code >= 0xD800 && code <= 0xDFFF)) {
                    appendUTF8(out, code);
                    i = end + 1;
                    decoded = true;
                }
            }
        }
        if (!decoded)
            out += text[i++];
    }
    return out;
}

// An element's text as the reader gives it: condensed unless white space is
// to be preserved, references decoded. Most texts need neither and are
// answered in place, without a copy; an answer lasts until the next call.
struct ElementText {
    std::string_view finish(std::string_view raw)
    {
        if (isFinal(raw))
            return raw;
        _changed = decodedReferences(condenses ? condensed(raw) : std::string(raw));
        return _changed;
    }

    // Whether neither condensing nor decoding references changes the text.
    bool isFinal(std::string_view text) const
    {
        if (text.find('&') != std::string_view::npos)
            return false;
        if (!condenses || text.empty())
            return true;
        if (isXMLWhiteSpace(text.front()) || isXMLWhiteSpace(text.back()))
            return false;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\t' || c == '\n' || c == '\r' || (c == ' ' && text[i + 1] == ' '))
                return false;
        }
        return true;
    }

    bool condenses = true;

private:
    std::string _changed;
};

// TinyXML-2 keeps no state between documents; it parses with white space
// kept and references left alone, and the reader condenses and decodes
// itself (see condensed).
class XMLPropertyListReader {
public:
    // The root under "plist": a "dict" only, or with `anyRoot` any value.
    GNObject* read(const char* buffer, size_t length, bool anyRoot = false)
    {
        if (!isNestingWithinLimit(buffer, GNXMLPropertyListMaximumDepth + 2)) {
            GNLog("XML Parser Error: property list nested deeper than %d levels", GNXMLPropertyListMaximumDepth);
            return nullptr;
        }
        _text.condenses = !gPreservesWhiteSpace.load();
        tinyxml2::XMLDocument document(false, tinyxml2::PRESERVE_WHITESPACE);
        // The nesting was measured up to the first zero byte; the library
        // reads no further.
        document.Parse(buffer, strnlen(buffer, length));
        if (document.Error()) {
            GNLog("XML Parser Error ID %d Row %d - %s", int(document.ErrorID()), document.ErrorLineNum(),
                document.ErrorStr() ? document.ErrorStr() : "");
            return nullptr;
        }
        const tinyxml2::XMLElement* plist = document.FirstChildElement("plist");
        const tinyxml2::XMLElement* root = plist ? plist->FirstChildElement() : nullptr;
        if (!root || (!anyRoot && strcmp(root->Name(), "dict") != 0))
            return nullptr;
        return convert(root);
    }

private:
    GNObject* fail(const tinyxml2::XMLElement* element, const char* problem)
    {
        GNLog("XML Parser Error: %s <%s> in row %d", problem, element->Name(), element->GetLineNum());
        return nullptr;
    }

    // The element's text as it stands, condensed unless white space is to
    // be preserved; the text of a CDATA section is taken literally.
    std::string_view textOf(const tinyxml2::XMLElement* element)
    {
        const tinyxml2::XMLNode* child = element->FirstChild();
        const tinyxml2::XMLText* node = child ? child->ToText() : nullptr;
        if (!node || !node->Value())
            return {};
        const std::string_view raw = node->Value();
        return node->CData() ? raw : _text.finish(raw);
    }

    GNString* stringOf(const tinyxml2::XMLElement* element)
    {
        const std::string_view text = textOf(element);
        return stringOfBytes(text.data(), text.size());
    }

    // Autoreleased, or null with a log line.
    GNObject* convert(const tinyxml2::XMLElement* element)
    {
        const char* name = element->Name();
        if (strcmp(name, "dict") == 0) {
            GNDictionary* dictionary = GNDictionary::create();
            const tinyxml2::XMLElement* key = element->FirstChildElement();
            while (key) {
                if (strcmp(key->Name(), "key") != 0)
                    return fail(key, "a dictionary entry without its key:");
                // A last key without a value element is left out.
                const tinyxml2::XMLElement* valueElement = key->NextSiblingElement();
                if (!valueElement)
                    break;
                GNObject* value = convert(valueElement);
                if (!value)
                    return nullptr;
                storeReadValue(dictionary, value, stringOf(key));
                key = valueElement->NextSiblingElement();
            }
            return dictionary;
        }
        if (strcmp(name, "array") == 0) {
            GNList* list = GNList::create();
            for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
                 child = child->NextSiblingElement()) {
                GNObject* value = convert(child);
                if (!value)
                    return nullptr;
                list->addObject(value);
            }
            return list;
        }
        if (strcmp(name, "string") == 0)
            return GNPropertyListValueOfString(stringOf(element));
        // Zero-terminated for the number readers.
        const std::string text(textOf(element));
        if (strcmp(name, "integer") == 0)
            return GNCreateNumberWithIntegerText(text.c_str(), text.size());
        if (strcmp(name, "real") == 0)
            return GNCreateNumberWithRealText(text.c_str(), text.size());
        if (strcmp(name, "true") == 0 || strcmp(name, "false") == 0)
            return GNNumber::createWithBool(name[0] == 't');
        if (strcmp(name, "data") == 0) {
            // Base64 broken into indented lines, by us or other writers.
            std::string base64;
            for (char c : text)
                if (!isXMLWhiteSpace(c))
                    base64 += c;
            return GNData::createWithBase64String(GNString::createWithCString(base64.c_str()));
        }
        if (strcmp(name, "date") == 0) {
            if (text.empty())
                return GNDate::createWithTimeIntervalSinceNow(0);
            GNDate* date = dateOfText(text.c_str());
            return date ? date : fail(element, "an unreadable date in");
        }
        return fail(element, "an unknown element");
    }

    ElementText _text;
};

// Reads the plain form that this program and most writers produce straight
// into objects, without building the library's document first: an optional
// "<?xml ...?>" declaration and "<!DOCTYPE ...>", then "<plist>" or
// "<plist version="1.0">" holding one value, made of "dict", "array", "key",
// "string", "integer", "real", "true" and "false" elements without
// attributes, white space between them, and texts without CDATA sections or
// carriage returns. Anything else, well formed or not, is left to the
// document reader (`isPlain` false), which then judges it and words its
// errors as always; so the lists read here are exactly those the document
// reader reads, with the same objects.
class PlainXMLPropertyListReader {
public:
    PlainXMLPropertyListReader(const char* bytes, size_t length, int32_t depthLimit)
        : _p(bytes)
        , _end(bytes + length)
        , _depthLimit(depthLimit)
    {
        _text.condenses = !gPreservesWhiteSpace.load();
    }

    // The root under "plist" (a "dict" unless `anyRoot`), autoreleased; null
    // when the document is not of the plain form.
    GNObject* read(bool anyRoot)
    {
        skipWhiteSpace();
        if (take("<?xml")) {
            if (!skipPast("?>"))
                return nullptr;
            skipWhiteSpace();
        }
        if (take("<!DOCTYPE")) {
            // The document reader ends it at the first ">", as here; an
            // internal subset is left to it.
            while (_p < _end && *_p != '>') {
                if (*_p == '[' || *_p == '<')
                    return nullptr;
                ++_p;
            }
            if (_p == _end)
                return nullptr;
            ++_p;
            skipWhiteSpace();
        }
        if (!take("<plist>") && !take("<plist version=\"1.0\">"))
            return nullptr;
        skipWhiteSpace();
        const Tag first = readTag();
        if (first.kind != Tag::Open && first.kind != Tag::Empty)
            return nullptr;
        if (!anyRoot && first.name != Name::Dict)
            return nullptr;
        GNObject* root = readValue(first, 2);
        if (!root)
            return nullptr;
        skipWhiteSpace();
        if (!take("</plist>"))
            return nullptr;
        skipWhiteSpace();
        return _p == _end ? root : nullptr;
    }

private:
    enum class Name { Dict, Array, Key, String, Integer, Real, True, False, Other };
    struct Tag {
        enum Kind { Open, Close, Empty, None } kind = None;
        Name name = Name::Other;
    };

    bool take(std::string_view word)
    {
        if (static_cast<size_t>(_end - _p) < word.size() || memcmp(_p, word.data(), word.size()) != 0)
            return false;
        _p += word.size();
        return true;
    }

    bool skipPast(std::string_view word)
    {
        const std::string_view rest(_p, static_cast<size_t>(_end - _p));
        const size_t at = rest.find(word);
        if (at == std::string_view::npos)
            return false;
        _p += at + word.size();
        return true;
    }

    void skipWhiteSpace()
    {
        while (_p < _end && isXMLWhiteSpace(*_p))
            ++_p;
    }

    static Name nameOf(std::string_view name)
    {
        static constexpr std::pair<std::string_view, Name> kNames[] = { { "dict", Name::Dict },
            { "array", Name::Array }, { "key", Name::Key }, { "string", Name::String },
            { "integer", Name::Integer }, { "real", Name::Real }, { "true", Name::True }, { "false", Name::False } };
        for (const auto& [text, value] : kNames)
            if (text == name)
                return value;
        return Name::Other;
    }

    // "<name>", "</name>" or "<name/>" of a known name, at the current place.
    Tag readTag()
    {
        Tag tag;
        if (_p == _end || *_p != '<')
            return tag;
        const char* q = _p + 1;
        const bool closing = q < _end && *q == '/';
        if (closing)
            ++q;
        const char* start = q;
        while (q < _end && *q >= 'a' && *q <= 'z')
            ++q;
        const Name name = nameOf(std::string_view(start, static_cast<size_t>(q - start)));
        if (name == Name::Other || q == _end)
            return tag;
        if (*q == '>') {
            tag.kind = closing ? Tag::Close : Tag::Open;
        } else if (!closing && *q == '/' && q + 1 < _end && q[1] == '>') {
            tag.kind = Tag::Empty;
            ++q;
        } else {
            return tag;
        }
        tag.name = name;
        _p = q + 1;
        return tag;
    }

    // The text up to the element's end tag, which is taken too; false when
    // the element holds anything but plain text.
    bool readText(Name name, std::string_view* text)
    {
        const char* start = _p;
        bool blank = true;
        while (_p < _end && *_p != '<') {
            // The document reader turns carriage returns into line feeds
            // and takes vertical tabs and form feeds for white space.
            if (*_p == '\r' || *_p == '\v' || *_p == '\f')
                return false;
            blank = blank && isXMLWhiteSpace(*_p);
            ++_p;
        }
        const std::string_view raw(start, static_cast<size_t>(_p - start));
        const Tag end = readTag();
        if (end.kind != Tag::Close || end.name != name)
            return false;
        // White space alone before the end tag is no text to the document
        // reader, whether white space is preserved or not.
        *text = blank ? std::string_view() : _text.finish(raw);
        return true;
    }

    // The library refuses an element nested as deep as the limit that is
    // not written empty ("<a/>"): anything that deep is left to it.
    GNObject* readValue(const Tag& tag, int32_t depth)
    {
        if (depth >= _depthLimit)
            return nullptr;
        const bool empty = tag.kind == Tag::Empty;
        switch (tag.name) {
        case Name::Dict: return empty ? GNDictionary::create() : readDictionary(depth);
        case Name::Array: return empty ? GNList::create() : readArray(depth);
        case Name::True:
        case Name::False: return empty ? GNNumber::createWithBool(tag.name == Name::True) : nullptr;
        case Name::String:
        case Name::Integer:
        case Name::Real: {
            std::string_view text;
            if (!empty && !readText(tag.name, &text))
                return nullptr;
            if (tag.name == Name::String)
                return GNPropertyListValueOfString(stringOfBytes(text.data(), text.size()));
            // Zero-terminated for the number readers.
            const std::string number(text);
            return tag.name == Name::Integer ? GNCreateNumberWithIntegerText(number.c_str(), number.size())
                                             : GNCreateNumberWithRealText(number.c_str(), number.size());
        }
        case Name::Key:
        case Name::Other: return nullptr;
        }
        return nullptr;
    }

    GNObject* readDictionary(int32_t depth)
    {
        GNDictionary* dictionary = GNDictionary::create();
        for (;;) {
            skipWhiteSpace();
            const Tag key = readTag();
            if (key.kind == Tag::Close && key.name == Name::Dict)
                return dictionary;
            if (key.kind != Tag::Open || key.name != Name::Key || depth + 1 >= _depthLimit)
                return nullptr;
            std::string_view keyText;
            if (!readText(Name::Key, &keyText))
                return nullptr;
            GNString* keyString = keyOf(keyText);
            skipWhiteSpace();
            const Tag value = readTag();
            // A last key without a value is left out.
            if (value.kind == Tag::Close && value.name == Name::Dict)
                return dictionary;
            if (value.kind != Tag::Open && value.kind != Tag::Empty)
                return nullptr;
            GNObject* object = readValue(value, depth + 1);
            if (!object)
                return nullptr;
            storeReadValue(dictionary, object, keyString);
        }
    }

    GNObject* readArray(int32_t depth)
    {
        GNList* list = GNList::create();
        for (;;) {
            skipWhiteSpace();
            const Tag item = readTag();
            if (item.kind == Tag::Close && item.name == Name::Array)
                return list;
            if (item.kind != Tag::Open && item.kind != Tag::Empty)
                return nullptr;
            GNObject* object = readValue(item, depth + 1);
            if (!object)
                return nullptr;
            list->addObject(object);
        }
    }

    // Keys repeat from dictionary to dictionary: one string per key text
    // serves them all (the strings are immutable).
    GNString* keyOf(std::string_view text)
    {
        auto [entry, added] = _keys.try_emplace(std::string(text), nullptr);
        if (added)
            entry->second = stringOfBytes(text.data(), text.size());
        return entry->second;
    }

    const char* _p;
    const char* _end;
    int32_t _depthLimit;
    ElementText _text;
    std::unordered_map<std::string, GNString*> _keys;  // autoreleased, alive while reading
};

} // namespace

GNPropertyListKind GNGetPropertyListKind(GNObject* object)
{
    GNClassDescription* description = object ? object->getClassDescription() : nullptr;
    if (!description)
        return Kind::Other;
    if (description == GNString::classDescription())
        return Kind::String;
    if (description == GNList::classDescription())
        return Kind::List;
    if (description == GNDictionary::classDescription())
        return Kind::Dictionary;
    if (description == GNData::classDescription())
        return Kind::Data;
    if (description == GNNumber::classDescription())
        return Kind::Number;
    if (description == GNValue::classDescription())
        return Kind::Value;
    return Kind::Other;
}

// --- Numbers --------------------------------------------------------------------------

std::string GNRealText(double value, bool fixedNotation)
{
    char text[400];
    auto [end, error] = fixedNotation ? std::to_chars(text, text + sizeof text - 3, value, std::chars_format::fixed)
                                      : std::to_chars(text, text + sizeof text - 3, value);
    if (error != std::errc())
        return "0.0";
    std::string result(text, end);
    if (std::isfinite(value) && result.find_first_of(".e") == std::string::npos)
        result += ".0";
    return result;
}

GNNumber* GNCreateNumberWithRealText(const char* text, size_t length)
{
    const char* p = text;
    const char* end = text + length;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    if (p < end && *p == '+')
        ++p;
    double value = 0;
    auto [stop, error] = std::from_chars(p, end, value);
    if (error != std::errc())
        return GNNumber::createWithFloat(0);
    if (std::isnan(value) || static_cast<double>(static_cast<float>(value)) == value)
        return std::isnan(value) ? GNNumber::createWithDouble(value) : GNNumber::createWithFloat(static_cast<float>(value));
    return GNNumber::createWithDouble(value);
}

GNNumber* GNCreateNumberWithIntegerText(const char* text, size_t length)
{
    const char* p = text;
    const char* end = text + length;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    constexpr uint64_t kLimit = uint64_t(std::numeric_limits<int64_t>::max()) + 1;
    uint64_t magnitude = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        auto digit = static_cast<uint64_t>(*p - '0');
        magnitude = magnitude > (kLimit - digit) / 10 ? kLimit : magnitude * 10 + digit;
    }
    int64_t value;
    if (negative)
        value = magnitude >= kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    else
        value = magnitude >= kLimit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(magnitude);
    if (value >= -2147483647 && value <= 2147483647)
        return GNNumber::createWithInt(static_cast<int32_t>(value));
    return GNNumber::createWithLongLong(value);
}

GNObject* GNPropertyListValueOfString(GNString* string)
{
    if (!GNIsTypedValueString(string))
        return string;
    GNObject* result = string;
    GN_DURING
        if (GNValue* value = GNValue::createWithTypedString(string))
            result = value;
    GN_HANDLER
    GN_ENDHANDLER
    return result;
}

// --- Entry points -------------------------------------------------------------------------

GNData* GNCreateXMLPropertyListData(GNDictionary* root)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    appendXMLObject(out, root, 0);
    out += "</plist>\n";
    return GNData::createWithBytes(out.data(), static_cast<int64_t>(out.size()));
}

GNData* GNCreateTextPropertyListData(GNDictionary* root)
{
    std::string out;
    appendTextObject(out, root, 0);
    return GNData::createWithBytes(out.data(), static_cast<int64_t>(out.size()));
}

GNDictionary* GNCreateDictionaryWithPropertyListData(GNData* data, bool fromFile)
{
    const int64_t length = data->getLength();
    if (length == 0)
        return GNCreateDictionaryWithXMLPropertyListBytes("", 0);
    data->lock();
    if (!GNIsTextPropertyListBytes(data->bytes(), length, fromFile)) {
        GNDictionary* result = GNCreateDictionaryWithXMLPropertyListBytes(data->bytes(), length);
        data->unlock();
        return result;
    }
    data->unlock();
    // The writer stores the text as UTF-8.
    GNString* text = GNString::createWithDataAndEncoding(data, GNStringEncodingUTF8);
    return text ? GNCreateDictionaryWithTextPropertyList(text) : nullptr;
}

namespace {

GNObject* readXMLPropertyListBytes(const void* bytes, int64_t length, bool anyRoot, bool onePass = true)
{
    if (length < 0 || static_cast<uint64_t>(length) >= std::numeric_limits<size_t>::max())
        return nullptr;
    // The document reader reads up to the first zero byte.
    const auto* text = static_cast<const char*>(bytes);
    const void* zero = length > 0 ? memchr(text, 0, static_cast<size_t>(length)) : nullptr;
    const size_t readable = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : static_cast<size_t>(length);
    if (onePass) {
        if (GNObject* plain
            = PlainXMLPropertyListReader(text, readable, GNXMLPropertyListMaximumDepth + 2).read(anyRoot))
            return plain;
    }
    // The library reads a zero-terminated text.
    std::unique_ptr<char, void (*)(void*)> buffer(static_cast<char*>(GNMalloc(static_cast<size_t>(length) + 1)), GNFree);
    if (!buffer) {
        GNLog("XML Parser out of memory");
        return nullptr;
    }
    if (length > 0)
        memcpy(buffer.get(), bytes, static_cast<size_t>(length));
    buffer.get()[length] = 0;
    return XMLPropertyListReader().read(buffer.get(), static_cast<size_t>(length), anyRoot);
}

} // namespace

GNDictionary* GNCreateDictionaryWithXMLPropertyListBytes(const void* bytes, int64_t length)
{
    return static_cast<GNDictionary*>(readXMLPropertyListBytes(bytes, length, false));
}

GNDictionary* GNCreateDictionaryWithXMLPropertyListBytesThroughDocument(const void* bytes, int64_t length)
{
    return static_cast<GNDictionary*>(readXMLPropertyListBytes(bytes, length, false, false));
}

GNObject* GNCreateObjectWithPropertyListData(GNData* data, bool fromFile)
{
    const int64_t length = data ? data->getLength() : 0;
    if (length == 0)
        return nullptr;
    data->lock();
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    const bool text = GNIsTextPropertyListBytes(bytes, length, fromFile);
    // The text form's other root, an array.
    int64_t first = 0;
    while (first < length && (bytes[first] == ' ' || bytes[first] == '\t' || bytes[first] == '\n' || bytes[first] == '\r'))
        ++first;
    const bool textArray = first < length && bytes[first] == '(';
    GNObject* result = text || textArray ? nullptr : readXMLPropertyListBytes(bytes, length, true);
    data->unlock();
    if (result || !(text || textArray))
        return result;
    GNString* string = GNString::createWithDataAndEncoding(data, GNStringEncodingUTF8);
    if (!string)
        return nullptr;
    GNPropertyListParser* parser = GNPropertyListParser::create();
    parser->setString(string);
    return parser->parseObject();
}

bool GNIsTextPropertyListBytes(const void* bytes, int64_t length, bool zeroIsWhiteSpace)
{
    const auto* b = static_cast<const uint8_t*>(bytes);
    if (!b)
        return false;
    // In a file the zero bytes of UTF-16 text are passed over everywhere, so
    // that its comments are seen as comments too.
    auto skipZeros = [&](int64_t i) {
        while (zeroIsWhiteSpace && i < length && b[i] == 0)
            ++i;
        return i;
    };
    int64_t i = skipZeros(0);
    while (i < length) {
        const uint8_t c = b[i];
        const int64_t j = skipZeros(i + 1);
        const uint8_t next = j < length ? b[j] : 0;
        if ((c == 0xFE && next == 0xFF) || (c == 0xFF && next == 0xFE)) {
            i = skipZeros(j + 1);
        } else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            i = j;
        } else if (c == '/' && next == '/') {
            while (i < length && b[i] != '\n')
                ++i;
        } else if (c == '/' && next == '*') {
            i = skipZeros(j + 1);
            for (;;) {
                if (i >= length)
                    return false;
                const int64_t k = skipZeros(i + 1);
                if (b[i] == '*' && k < length && b[k] == '/') {
                    i = skipZeros(k + 1);
                    break;
                }
                i = k;
            }
        } else {
            return c == '{';
        }
    }
    return false;
}

GNDictionary* GNCreateDictionaryWithTextPropertyList(GNString* text)
{
    GNPropertyListParser* parser = GNPropertyListParser::create();
    parser->setString(text);
    auto* dictionary = dynamic_cast<GNDictionary*>(parser->parseObject());
    if (!dictionary)
        GNLog("Property list: the text form cannot be read (character %d)", parser->getPosition());
    return dictionary;
}

void GNSetXMLPropertyListPreservesWhiteSpace(bool preserves)
{
    gPreservesWhiteSpace.store(preserves);
}

bool GNGetXMLPropertyListPreservesWhiteSpace()
{
    return gPreservesWhiteSpace.load();
}

/*
 * Completes short or full addresses into one that contains "://", and converts between a query
 * dictionary and its escaped text. The create methods run the matching init and return null when
 * it refuses. createWithQueryString takes a link apart and hands the pieces to the other two, and
 * initWithStringAndQuery starts with initWithString, so each address passes the same completion
 * rules. getStringWithoutScheme depends on that completed form.
 */
#include "GNFoundation/GNURL.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <cstring>
#include <string>

GN_DEFINE_CLASS(GNURL, GNObject) { }
GNURL::~GNURL() = default;


namespace {

GNString* literal(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNString* escaped(GNString* text)
{
    if (!text || text->getLength() == 0)
        return GNString::getEmptyString();
    // The escaped buffer is this function's to free, once the string has been made from it.
    char* bytes = text->getCStringInEncoding(GNStringEncodingURL);
    GNString* result = GNString::createWithCString(bytes);
    GNFree(bytes);
    return result;
}

GNString* unescaped(const std::string& text)
{
    return GNString::createWithBytesAndEncoding(text.data(), static_cast<int32_t>(text.size()), GNStringEncodingURL);
}

} // namespace

void GNURL::releaseObjects()
{
    _string.reset();
    _query.reset();
    GNObject::releaseObjects();
}

GNURL* GNURL::createWithString(GNString* string)
{
    GNOwned<GNURL> url = allocAndInit();
    if (!url->initWithString(string))
        return nullptr;
    return url.autorelease();
}

GNURL* GNURL::createWithStringAndQuery(GNString* string, GNDictionary* query)
{
    GNOwned<GNURL> url = allocAndInit();
    if (!url->initWithStringAndQuery(string, query))
        return nullptr;
    return url.autorelease();
}

GNURL* GNURL::createWithQueryString(const char* string)
{
    if (!string)
        return nullptr;
    std::string text(string);
    // Splitting comes before decoding, so an escaped "?" in the address does not start the query.
    size_t mark = text.find('?');
    // An address needs two characters at least before its query: a shorter
    // one (a link cut short by a zero byte) makes no URL.
    GNString* address = unescaped(mark == std::string::npos ? text : text.substr(0, mark));
    if (!address || address->getLength() < 2)
        return nullptr;
    if (mark == std::string::npos)
        return createWithString(address);
    GNDictionary* query = GNDictionary::create();
    size_t at = mark + 1;
    for (;;) {
        // For "x=1&y=2" the rounds give x with 1, then y with 2. Text with no "=" ahead, such as
        // after a closing "&", ends the loop; a further "=" before the next "&" belongs to the
        // value.
        size_t equals = text.find('=', at);
        if (equals == std::string::npos)
            break;
        size_t ampersand = text.find('&', equals + 1);
        size_t end = ampersand == std::string::npos ? text.size() : ampersand;
        query->setObjectForKey(unescaped(text.substr(equals + 1, end - equals - 1)),
            unescaped(text.substr(at, equals - at)));
        if (ampersand == std::string::npos)
            break;
        at = ampersand + 1;
    }
    return createWithStringAndQuery(address, query);
}

GNURL* GNURL::initWithString(GNString* string)
{
    GN_ASSERT_TEXT(string && string->getLength() > 1, "string && string->getLength() > 1");
    _string.reset();
    if (string->getCharacterAtIndex(0) == '/') {
        if (string->getCharacterAtIndex(1) == '/')
            _string = GNString::createWithFormat("file:%@", string);
        else
            _string = GNString::createWithFormat("file://localhost%@", string);
    } else if (string->containsString(literal("://"))) {
        _string = string;
    } else if (string->getLength() <= 2) {
        return nullptr;
    } else if (string->getSubstringToIndex(3)->compareWithOptions(literal("www"), 1) == 0) {
        _string = GNString::createWithFormat("http://%@", string);
    } else if (string->getCharacterAtIndex(1) == ':') {
        _string = GNString::createWithFormat("file://localhost/%@", string);
    } else {
        return nullptr;
    }
    return this;
}

GNURL* GNURL::initWithStringAndQuery(GNString* string, GNDictionary* query)
{
    if (!initWithString(string))
        return nullptr;
    _query = query;
    // An empty query adds no "?", but getQuery still answers the dictionary.
    if (!query || query->getCount() == 0)
        return this;
    GNOwned<GNString> text = GNString::allocAndInit();
    text->appendString(_string);
    text->appendCString("?");
    GNList* keys = query->getKeys();
    for (int32_t i = 0; i < keys->getCount(); ++i) {
        // A key or value that is not a string becomes null here and is written as empty text, so a
        // number stored under "n" gives "n=".
        auto* key = dynamic_cast<GNString*>(keys->getObjectAtIndex(i));
        auto* value = dynamic_cast<GNString*>(query->getObjectForKey(keys->getObjectAtIndex(i)));
        if (i > 0)
            text->appendCString("&");
        // Key and value are escaped apart from the "=" and "&" around them, so
        // createWithQueryString can split the text again.
        text->appendString(escaped(key));
        text->appendCString("=");
        text->appendString(escaped(value));
    }
    text->setImmutable();
    _string = text.get();
    return this;
}

GNString* GNURL::getString()
{
    return _string.get();
}

GNDictionary* GNURL::getQuery()
{
    return _query.get();
}

GNString* GNURL::getStringWithoutScheme()
{
    GN_ASSERT_TEXT(_string, "_string != NULL");
    GNRange range = _string->getRangeOfString(literal("://"));
    GN_ASSERT_TEXT(range.location >= 0, "range.location != GNInvalidCharacterRangeLocation");
    return _string->getSubstringFromIndex(range.location + 3);
}

#include "GNFoundation/GNString.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFormatEngine.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRuntime.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

GN_DEFINE_CLASS(GNString, GNObject) { }

namespace {

// The code points of the Windows Latin 1 bytes 0x80 to 0x9F; 0 where the
// character set has none.
constexpr uint16_t kWindowsLatin1High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E,
    0x0178,
};

void appendUTF8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Interned literals, found by the literal's address: the key is pointer-wide.
struct InternTable {
    std::mutex mutex;
    std::unordered_map<const char*, GNString*> strings;
};

InternTable& internTable()
{
    static InternTable* table = new InternTable();
    return *table;
}

class StringSink final : public GNFormatSink<char> {
public:
    explicit StringSink(GNString* target)
        : _target(target)
    {
    }
    void appendFormatText(const char* text, size_t length) override
    {
        _target->appendCStringWithLength(text, static_cast<int32_t>(length));
    }
    void appendConvertedBytes(const char* bytes, size_t length) override
    {
        _target->appendCStringWithLength(bytes, static_cast<int32_t>(length));
    }
    void appendObject(GNObject* object) override
    {
        if (!object)
            return;
        GNString* text = object->getClassDescription() == GNString::classDescription()
            ? static_cast<GNString*>(object)
            : object->getObjectDescription();
        if (text)
            _target->appendCString(text->getCString());
    }

private:
    GNString* _target;
};

} // namespace

GNString* GNString::createStaticWithConstCString(const char* literal)
{
    if (!literal)
        literal = "";
    InternTable& table = internTable();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto found = table.strings.find(literal);
    if (found != table.strings.end())
        return found->second;
    GNString* string = allocAndInit();
    string->_chars = const_cast<char*>(literal);
    string->_isStatic = true;
    string->_isMutable = false;
    table.strings.emplace(literal, string);
    return string;
}

GNString* GNString::getEmptyString()
{
    return createStaticWithConstCString("");
}

GNString* GNString::createRetainedWithCString(const char* bytes)
{
    GNString* string = allocAndInit();
    if (bytes)
        string->appendCString(bytes);
    string->_isMutable = false;
    return string;
}

GNString* GNString::createWithCString(const char* bytes)
{
    if (!bytes)
        return getEmptyString();
    return static_cast<GNString*>(createRetainedWithCString(bytes)->autorelease());
}

GNString* GNString::createWithCStringAndLength(const char* bytes, int32_t length)
{
    GNString* string = allocAndInit();
    string->appendCStringWithLength(bytes, length);
    string->_isMutable = false;
    return static_cast<GNString*>(string->autorelease());
}

GNString* GNString::createRetainedWithFormatArguments(const char* format, const GNFormatArgument* arguments,
    size_t count)
{
    GN_ASSERT_TEXT(format, "format != 0");
    GNString* string = allocAndInit();
    StringSink sink(string);
    GNFormatStatus status = GNFormatEngineRun(format, strlen(format), arguments, count, sink, true);
    if (status == GNFormatStatus::EndsInsideConversion) {
        string->release();
        GNFatalError("Error while parsing %s.", format);
        return createRetainedWithCString(format);
    }
    if (status != GNFormatStatus::Ok) {
        // Never read an argument as the wrong type: keep the format's own text.
        GNLog("Format \"%s\" refused: %s", format, GNFormatStatusDescription(status));
        GNFree(string->_chars);
        string->_chars = nullptr;
        string->appendCString(format);
    }
    string->_isMutable = false;
    return string;
}

GNString* GNString::createWithFormatArguments(const char* format, const GNFormatArgument* arguments, size_t count)
{
    return static_cast<GNString*>(createRetainedWithFormatArguments(format, arguments, count)->autorelease());
}

GNString::GNString() = default;

GNString::~GNString()
{
    if (!_isStatic)
        GNFree(_chars);
    GNFree(_uniChars);
}

int32_t GNString::getLength()
{
    if (_uniCharLength != -1)
        return _uniCharLength;
    return _chars ? static_cast<int32_t>(strlen(_chars)) : 0;
}

const char* GNString::getCString()
{
    return _chars ? _chars : "";
}

std::string GNString::getUTF8String()
{
    std::string out;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(getCString()); *c; ++c) {
        if (*c >= 0x80 && *c <= 0x9F)
            appendUTF8(out, kWindowsLatin1High[*c - 0x80] ? kWindowsLatin1High[*c - 0x80] : 0xFFFD);
        else
            appendUTF8(out, *c);
    }
    return out;
}

bool GNString::isEqualToCString(const char* bytes)
{
    return bytes && strcmp(getCString(), bytes) == 0;
}

void GNString::setImmutable()
{
    _isMutable = false;
}

bool GNString::requireMutable()
{
    if (_isMutable)
        return true;
    GNFatalError("Cannot modify an immutable string %s", getCString());
    return false;
}

void GNString::appendCString(const char* bytes)
{
    if (bytes)
        appendCStringWithLength(bytes, static_cast<int32_t>(strlen(bytes)));
}

void GNString::appendCStringWithLength(const char* bytes, int32_t length)
{
    if (!requireMutable() || length <= 0 || !bytes)
        return;
    // The appended bytes end at the first NUL among them.
    size_t added = strnlen(bytes, static_cast<size_t>(length));
    size_t old = _chars ? strlen(_chars) : 0;
    auto* grown = static_cast<char*>(GNRealloc(_chars, old + added + 1));
    memcpy(grown + old, bytes, added);
    grown[old + added] = 0;
    _chars = grown;
}

GNString* GNString::getObjectDescription()
{
    static const char* const kLetters = "qwertzuiopasdfghjklyxcvbnmQWERTZUIOPASDFGHJKLYXCVBNM";
    const char* text = getCString();
    bool plain = text[0] != 0;
    for (const char* c = text; *c && plain; ++c)
        plain = strchr(kLetters, *c) != nullptr;
    if (plain)
        return this;
    return createWithFormat("\"%s\"", text);
}

bool GNString::isMutable()
{
    return _isMutable;
}

bool GNString::isEqual(GNObject* other)
{
    if (other == this)
        return true;
    auto* string = dynamic_cast<GNString*>(other);
    return string && strcmp(getCString(), string->getCString()) == 0;
}

GNHash GNString::getHash()
{
    if (!_isMutable && _hash != -1)
        return static_cast<GNHash>(_hash);
    uint64_t hash = 1469598103934665603ull;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(getCString()); *c; ++c) {
        hash ^= *c;
        hash *= 1099511628211ull;
    }
    hash &= 0x7FFFFFFFFFFFFFFFull;
    if (!_isMutable)
        _hash = static_cast<int64_t>(hash);
    return hash;
}

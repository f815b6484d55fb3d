#include "GNFoundation/GNString.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFormatEngine.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNRuntime.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

GN_DEFINE_CLASS(GNString, GNObject)
{
    // The archived form of strings is at version 3.
    declaration.version(3);
}

namespace {

constexpr char kEmptyLiteral[] = "";
constexpr char kWhitespaceLiteral[] = " \t\n\r";
constexpr char kUppercaseLiteral[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kDescriptionLetters[] = "qwertzuiopasdfghjklyxcvbnmQWERTZUIOPASDFGHJKLYXCVBNM";

template <typename T>
T* allocateUnits(size_t count)
{
    void* block = GNMalloc(count * sizeof(T));
    if (!block) {
        GNFatalError("Cannot allocate %zu bytes for a string.", count * sizeof(T));
        GNTerminateAfterFatalError();
    }
    return static_cast<T*>(block);
}

struct FreeBlock {
    void operator()(void* block) const { GNFree(block); }
};
template <typename T>
using OwnedBlock = std::unique_ptr<T[], FreeBlock>;

size_t grownCapacity(size_t needed, size_t current)
{
    return std::max({ needed, current * 2, size_t(16) });
}

// A NUL byte is no Windows Latin 1 character, but it must still compare with
// a 0 unit rather than with U+FFFD.
char16_t unitOfCharacter(char character)
{
    return character ? GNStringEncoding::decodeWindowsLatin1(static_cast<uint8_t>(character)) : char16_t(0);
}

// Interned literals, found by the literal's address: the key is pointer-wide.
// The table lives for the whole run, and so do the strings in it.
struct InternTable {
    std::mutex mutex;
    std::unordered_map<const char*, GNString*> strings;
};

InternTable& internTable()
{
    static InternTable* table = new InternTable();
    return *table;
}

// Where the format engine's output goes: literal runs keep their characters,
// converted text is Windows Latin 1, and "%@" appends a string's own text or
// another object's description.
template <typename CharT>
class StringSink final : public GNFormatSink<CharT> {
public:
    explicit StringSink(GNString* target)
        : _target(target)
    {
    }
    void appendFormatText(const CharT* text, size_t length) override
    {
        if constexpr (std::is_same_v<CharT, char>)
            _target->appendCStringWithLength(text, static_cast<int32_t>(length));
        else
            _target->appendCharacters(text, static_cast<int32_t>(length));
    }
    void appendConvertedBytes(const char* bytes, size_t length) override
    {
        _target->appendCStringWithLength(bytes, static_cast<int32_t>(length));
    }
    void appendObject(GNObject* object) override
    {
        if (!object)
            return;
        // Exactly GNString (not a subclass) appends its own text.
        if (typeid(*object) == typeid(GNString))
            _target->appendString(static_cast<GNString*>(object));
        else
            _target->appendString(object->getObjectDescription());
    }

private:
    GNString* _target;
};

} // namespace

// The characters of a string without building its other form: either its 8-bit
// bytes, read through Windows Latin 1, or its UTF-16 units.
struct GNString::ContentView {
    const char* bytes = nullptr;
    const char16_t* units = nullptr;
    int32_t length = 0;

    char16_t at(int32_t index) const
    {
        return units ? units[index] : unitOfCharacter(bytes[index]);
    }
};

// --- Creation -----------------------------------------------------------------

GNString* GNString::createStaticWithConstCString(const char* literal)
{
    if (!literal)
        literal = kEmptyLiteral;
    InternTable& table = internTable();
    {
        std::lock_guard<std::mutex> guard(table.mutex);
        auto found = table.strings.find(literal);
        if (found != table.strings.end())
            return found->second;
    }
    // Made outside the lock: creating an object may register its class, and
    // registration interns names of its own.
    GNOwned<GNString> string = allocAndInit();
    string->_chars.store(const_cast<char*>(literal), std::memory_order_release);
    string->_ownsChars = false;
    string->_isMutable = false;
    {
        std::lock_guard<std::mutex> guard(table.mutex);
        auto [entry, inserted] = table.strings.emplace(literal, string.get());
        if (inserted)
            string.detach();  // the table keeps it for the whole run
        // else another thread interned the same literal first
        return entry->second;
    }
}

GNString* GNString::getEmptyString()
{
    return createStaticWithConstCString(kEmptyLiteral);
}

GNString* GNString::getWhitespaceCharacters()
{
    return createStaticWithConstCString(kWhitespaceLiteral);
}

GNString* GNString::getUppercaseLetters()
{
    return createStaticWithConstCString(kUppercaseLiteral);
}

GNString* GNString::getCRLFString()
{
    static GNString* crlf = createRetainedWithCFormat("\r\n").detach();
    return crlf;
}

GNOwned<GNString> GNString::createRetainedWithCString(const char* bytes)
{
    GNOwned<GNString> string = allocAndInit();
    if (bytes)
        string->appendCString(bytes);
    string->_isMutable = false;
    return string;
}

GNString* GNString::createWithCString(const char* bytes)
{
    if (!bytes)
        return getEmptyString();
    return createRetainedWithCString(bytes).autorelease();
}

GNString* GNString::createWithCStringAndLength(const char* bytes, int32_t length)
{
    return createWithBytesAndEncoding(bytes, length, GNStringEncodingWindowsLatin1);
}

GNString* GNString::createWithCStringInEncoding(const char* bytes, int32_t encoding)
{
    if (!bytes)
        return getEmptyString();
    return createWithBytesAndEncoding(bytes, static_cast<int32_t>(strlen(bytes)), encoding);
}

GNString* GNString::createWithBytesAndEncoding(const void* bytes, int32_t count, int32_t encoding)
{
    GNOwned<GNString> string = allocAndInit();
    string->appendBytesInEncoding(bytes, count, encoding);
    string->_isMutable = false;
    return string.autorelease();
}

GNString* GNString::createWithCharacters(const char16_t* characters, int32_t count)
{
    if (count == 0)
        return getEmptyString();
    GN_ASSERT_TEXT(characters, "chars");
    GN_ASSERT_TEXT(count > 0, "numChars > 0");
    GNOwned<GNString> string = allocAndInit();
    string->setCharacters(characters, count);
    string->_isMutable = false;
    return string.autorelease();
}

GNString* GNString::createWithString(GNString* source)
{
    GNOwned<GNString> string = allocAndInit();
    string->appendString(source);
    string->_isMutable = false;
    return string.autorelease();
}

GNString* GNString::copyIfMutable()
{
    return _isMutable ? createWithString(this) : this;
}

// --- Formatting ---------------------------------------------------------------

template <typename CharT>
void GNString::formatInto(GNString* target, const CharT* format, size_t formatLength, GNString* formatString,
    const char* formatText, const GNFormatArgument* arguments, size_t count, bool objectsAllowed)
{
    StringSink<CharT> sink(target);
    GNFormatStatus status = GNFormatEngineRun(format, formatLength, arguments, count, sink, objectsAllowed);
    if (status == GNFormatStatus::Ok)
        return;
    const char* text = formatString ? formatString->getCString() : formatText;
    if (status == GNFormatStatus::EndsInsideConversion)
        GNFatalError("Error while parsing %s.", text);
    else
        GNLog("Format \"%s\" refused: %s", text, GNFormatStatusDescription(status));
    // Never read an argument as the wrong type: the result is the format's own text.
    target->dropBothForms();
    if (formatString)
        target->appendString(formatString);
    else
        target->appendCString(formatText);
}

GNOwned<GNString> GNString::createRetainedFormatted(const char* format, GNString* formatString,
    const GNFormatArgument* arguments, size_t count, bool objectsAllowed)
{
    GNOwned<GNString> result = allocAndInit();
    if (formatString) {
        if (formatString->hasCharacters()) {
            formatInto<char16_t>(result, formatString->loadCharacters(),
                static_cast<size_t>(formatString->loadCharacterCount()), formatString, nullptr, arguments, count,
                objectsAllowed);
        } else if (const char* bytes = formatString->loadChars()) {
            formatInto<char>(result, bytes, strlen(bytes), formatString, nullptr, arguments, count, objectsAllowed);
        }
    } else if (format) {
        formatInto<char>(result, format, strlen(format), nullptr, format, arguments, count, objectsAllowed);
    }
    result->_isMutable = false;
    return result;
}

GNString* GNString::createWithFormatArguments(const char* format, const GNFormatArgument* arguments, size_t count)
{
    return createRetainedFormatted(format, nullptr, arguments, count, true).autorelease();
}

GNString* GNString::createWithFormatStringArguments(GNString* format, const GNFormatArgument* arguments,
    size_t count)
{
    return createRetainedFormatted(nullptr, format, arguments, count, true).autorelease();
}

GNOwned<GNString> GNString::createRetainedWithFormatArguments(const char* format, const GNFormatArgument* arguments,
    size_t count)
{
    return createRetainedFormatted(format, nullptr, arguments, count, true);
}

GNOwned<GNString> GNString::createRetainedWithCFormatArguments(const char* format, const GNFormatArgument* arguments,
    size_t count)
{
    return createRetainedFormatted(format, nullptr, arguments, count, false);
}

void GNString::appendFormatArguments(const char* format, const GNFormatArgument* arguments, size_t count)
{
    GN_ASSERT_TEXT(format, "format != 0");
    if (!_isMutable) {
        GNLog("Cannot modify an immutable string %s", getCString());
        return;
    }
    GNRef<GNString> text = createRetainedFormatted(format, nullptr, arguments, count, true);
    appendString(text);
}

void GNString::appendFormatStringArguments(GNString* format, const GNFormatArgument* arguments, size_t count)
{
    GN_ASSERT_TEXT(format, "format != 0");
    if (!requireMutable())
        return;
    GNRef<GNString> text = createRetainedFormatted(nullptr, format, arguments, count, true);
    appendString(text);
}

// --- Forms --------------------------------------------------------------------

GNString::GNString() = default;

GNString::~GNString()
{
    if (_ownsChars)
        GNFree(_chars.load(std::memory_order_relaxed));
    GNFree(_uniChars.load(std::memory_order_relaxed));
}

char* GNString::loadChars() const
{
    return _chars.load(std::memory_order_acquire);
}

char16_t* GNString::loadCharacters() const
{
    return _uniChars.load(std::memory_order_acquire);
}

int32_t GNString::loadCharacterCount() const
{
    return _uniCharLength.load(std::memory_order_acquire);
}

bool GNString::hasCharacters() const
{
    return loadCharacterCount() >= 0;
}

GNString::ContentView GNString::getContentView()
{
    ContentView view;
    if (hasCharacters()) {
        view.units = loadCharacters();
        view.length = loadCharacterCount();
    } else {
        view.bytes = loadChars();
        view.length = view.bytes ? static_cast<int32_t>(strlen(view.bytes)) : 0;
    }
    return view;
}

char16_t* GNString::ensureCharacters()
{
    char16_t* units = loadCharacters();
    if (units && loadCharacterCount() >= 0)
        return units;
    const char* bytes = loadChars();
    const size_t length = bytes ? strlen(bytes) : 0;
    if (!units) {
        char16_t* built = allocateUnits<char16_t>(length + 1);
        for (size_t i = 0; i < length; ++i)
            built[i] = GNStringEncoding::decodeWindowsLatin1(static_cast<uint8_t>(bytes[i]));
        built[length] = 0;
        char16_t* expected = nullptr;
        if (_uniChars.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) {
            units = built;
        } else {
            GNFree(built);
            units = expected;
        }
    }
    // Another thread may have published the units a moment before their
    // count; both come from the same bytes, so the count is the byte length.
    if (loadCharacterCount() < 0)
        _uniCharLength.store(static_cast<int32_t>(length), std::memory_order_release);
    return units;
}

char* GNString::ensureChars()
{
    if (char* bytes = loadChars())
        return bytes;
    if (!hasCharacters())
        return nullptr;
    const char16_t* units = loadCharacters();
    const int32_t count = loadCharacterCount();
    char* built = allocateUnits<char>(static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i < count; ++i)
        built[i] = static_cast<char>(GNStringEncoding::encodeWindowsLatin1(units[i]));
    built[count] = 0;
    char* expected = nullptr;
    if (_chars.compare_exchange_strong(expected, built, std::memory_order_acq_rel))
        return built;
    GNFree(built);
    return expected;
}

void GNString::dropChars()
{
    char* bytes = _chars.exchange(nullptr, std::memory_order_acq_rel);
    if (_ownsChars)
        GNFree(bytes);
    _ownsChars = true;
    _charsCapacity = 0;
}

void GNString::dropBothForms()
{
    dropChars();
    _uniCharLength.store(-1, std::memory_order_release);
    GNFree(_uniChars.exchange(nullptr, std::memory_order_acq_rel));
    _uniCharsCapacity = 0;
}

void GNString::appendEightBit(const char* bytes, size_t count)
{
    if (count == 0)
        return;
    char* old = loadChars();
    const size_t length = old ? strlen(old) : 0;
    if (old && _charsCapacity >= length + count + 1) {
        memmove(old + length, bytes, count);
        old[length + count] = 0;
        return;
    }
    const size_t capacity = grownCapacity(length + count + 1, _charsCapacity);
    char* grown = allocateUnits<char>(capacity);
    if (length)
        memcpy(grown, old, length);
    // `bytes` may lie inside the old buffer, which is freed only afterwards.
    memcpy(grown + length, bytes, count);
    grown[length + count] = 0;
    if (_ownsChars)
        GNFree(old);
    _chars.store(grown, std::memory_order_release);
    _charsCapacity = capacity;
    _ownsChars = true;
}

void GNString::appendUnits(const char16_t* units, size_t count)
{
    if (count == 0)
        return;
    char16_t* old = ensureCharacters();
    const size_t length = static_cast<size_t>(loadCharacterCount());
    if (_uniCharsCapacity >= length + count + 1) {
        memmove(old + length, units, count * sizeof(char16_t));
        old[length + count] = 0;
    } else {
        const size_t capacity = grownCapacity(length + count + 1, _uniCharsCapacity);
        char16_t* grown = allocateUnits<char16_t>(capacity);
        memcpy(grown, old, length * sizeof(char16_t));
        memcpy(grown + length, units, count * sizeof(char16_t));
        grown[length + count] = 0;
        _uniChars.store(grown, std::memory_order_release);
        GNFree(old);
        _uniCharsCapacity = capacity;
    }
    _uniCharLength.store(static_cast<int32_t>(length + count), std::memory_order_release);
    dropChars();
}

void GNString::replaceWithEightBit(const char* bytes, size_t count)
{
    // Copied before the old forms go: `bytes` may be part of them.
    char* fresh = allocateUnits<char>(count + 1);
    memcpy(fresh, bytes, count);
    fresh[count] = 0;
    dropBothForms();
    _chars.store(fresh, std::memory_order_release);
    _charsCapacity = count + 1;
}

void GNString::replaceWithUnits(const char16_t* units, size_t count)
{
    char16_t* fresh = allocateUnits<char16_t>(count + 1);
    memcpy(fresh, units, count * sizeof(char16_t));
    fresh[count] = 0;
    dropBothForms();
    _uniChars.store(fresh, std::memory_order_release);
    _uniCharLength.store(static_cast<int32_t>(count), std::memory_order_release);
    _uniCharsCapacity = count + 1;
}

// --- Access -------------------------------------------------------------------

int32_t GNString::getLength()
{
    int32_t count = loadCharacterCount();
    if (count >= 0)
        return count;
    const char* bytes = loadChars();
    return bytes ? static_cast<int32_t>(strlen(bytes)) : 0;
}

const char* GNString::getCString()
{
    const char* bytes = ensureChars();
    return bytes ? bytes : kEmptyLiteral;
}

const char16_t* GNString::getCharacters()
{
    char16_t* units = ensureCharacters();
    GN_ASSERT_TEXT(units, "_uniChars");
    return units;
}

char GNString::getCharAtIndex(int32_t index)
{
    GN_ASSERT_TEXT(index >= 0, "i >= 0");
    const int32_t length = getLength();
    if (length == 0) {
        GNFatalError("GNString::getCharAtIndex(). Index needs to be positive.");
        return 0;
    }
    // The terminator may be read; anything past it is outside the buffer.
    GN_ASSERT_TEXT(index <= length, "i <= getLength()");
    return getCString()[index];
}

char16_t GNString::getCharacterAtIndex(int32_t index)
{
    const char16_t* units = ensureCharacters();
    GN_ASSERT_TEXT(units, "_uniChars");
    GN_ASSERT_TEXT(index >= 0, "i >= 0");
    GN_ASSERT_TEXT(index < loadCharacterCount(), "i < _uniCharLength");
    return units[index];
}

void GNString::getLengthPrefixedBytes(uint8_t buffer[256])
{
    const char* bytes = getCString();
    // The length byte cannot say more than 255: longer texts are cut there.
    const size_t length = std::min<size_t>(strlen(bytes), 255);
    buffer[0] = static_cast<uint8_t>(length);
    memcpy(buffer + 1, bytes, length);
}

char* GNString::getCStringInEncoding(int32_t encoding)
{
    GN_ASSERT_TEXT(encoding != GNStringEncodingUndefined, "destEncoding != GNStringEncodingUndefined");
    const int32_t length = getLength();
    const size_t size = 4 * static_cast<size_t>(length) + 4;
    if (encoding == GNStringEncodingWindowsLatin1 && !hasCharacters()) {
        char* block = allocateUnits<char>(size);
        memcpy(block, getCString(), static_cast<size_t>(length) + 1);
        return block;
    }
    const char16_t* units = ensureCharacters();
    char* block = allocateUnits<char>(size);
    // Zero-filled, so that even an empty text ends in a whole 0 unit for UTF-16.
    memset(block, 0, size);
    GNStringEncoding::convertCharactersToBytes(units, block, encoding, length);
    return block;
}

std::string GNString::getUTF8String()
{
    ContentView view = getContentView();
    if (view.length == 0)
        return std::string();
    OwnedBlock<char16_t> decoded;
    const char16_t* units = view.units;
    if (!units) {
        decoded.reset(allocateUnits<char16_t>(static_cast<size_t>(view.length) + 1));
        for (int32_t i = 0; i < view.length; ++i)
            decoded[i] = view.at(i);
        units = decoded.get();
    }
    std::string out(4 * static_cast<size_t>(view.length) + 1, '\0');
    int32_t written = GNStringEncoding::convertCharactersToBytes(units, out.data(), GNStringEncodingUTF8, view.length);
    out.resize(static_cast<size_t>(written));
    return out;
}

bool GNString::isEqualToCString(const char* bytes)
{
    if (!bytes)
        return false;
    ContentView other;
    other.bytes = bytes;
    other.length = static_cast<int32_t>(strlen(bytes));
    return compareContent(getContentView(), other, 0) == 0;
}

bool GNString::isMutable()
{
    return _isMutable;
}

void GNString::setImmutable()
{
    _isMutable = false;
}

// --- Changing -----------------------------------------------------------------

bool GNString::requireMutable()
{
    if (_isMutable)
        return true;
    GNFatalError("Cannot modify an immutable string %s", getCString());
    return false;
}

void GNString::appendCharacters(const char16_t* characters, int32_t count)
{
    if (!requireMutable())
        return;
    GN_ASSERT_TEXT(count >= 0, "numChars >= 0");
    if (count == 0)
        return;
    GN_ASSERT_TEXT(characters, "chars");
    appendUnits(characters, static_cast<size_t>(count));
}

void GNString::appendBytesInEncoding(const void* bytes, int32_t count, int32_t encoding)
{
    if (!requireMutable())
        return;
    GN_ASSERT_TEXT(count >= 0, "numChars >= 0");
    if (count == 0)
        return;
    GN_ASSERT_TEXT(bytes, "chars");
    const char* source = static_cast<const char*>(bytes);
    if (encoding == GNStringEncodingWindowsLatin1) {
        // Whichever form the receiver has, the appended text ends at the
        // first NUL, so that both forms end up with the same characters.
        const size_t length = strnlen(source, static_cast<size_t>(count));
        if (!hasCharacters()) {
            appendEightBit(source, length);
            return;
        }
        count = static_cast<int32_t>(length);
    }
    if (encoding == GNStringEncodingUndefined)
        encoding = GNStringEncodingUTF8;
    OwnedBlock<char16_t> decoded(allocateUnits<char16_t>(static_cast<size_t>(count) + 1));
    int32_t units = GNStringEncoding::convertBytesToCharacters(source, decoded.get(), encoding, count);
    appendUnits(decoded.get(), static_cast<size_t>(units));
}

void GNString::appendString(GNString* string)
{
    if (!requireMutable())
        return;
    if (!string)
        return;
    if (!hasCharacters() && !string->hasCharacters()) {
        if (const char* bytes = string->loadChars())
            appendEightBit(bytes, strlen(bytes));
        return;
    }
    ContentView other = string->getContentView();
    if (other.units) {
        appendUnits(other.units, static_cast<size_t>(other.length));
        return;
    }
    // The other string keeps its 8-bit form: it may be shared, and reading
    // must not change it.
    OwnedBlock<char16_t> decoded(allocateUnits<char16_t>(static_cast<size_t>(other.length) + 1));
    for (int32_t i = 0; i < other.length; ++i)
        decoded[i] = other.at(i);
    appendUnits(decoded.get(), static_cast<size_t>(other.length));
}

void GNString::appendCString(const char* bytes)
{
    if (!requireMutable())
        return;
    if (bytes)
        appendBytesInEncoding(bytes, static_cast<int32_t>(strlen(bytes)), GNStringEncodingWindowsLatin1);
}

void GNString::appendCStringWithLength(const char* bytes, int32_t length)
{
    appendBytesInEncoding(bytes, length, GNStringEncodingWindowsLatin1);
}

void GNString::setString(GNString* string)
{
    if (!requireMutable())
        return;
    // Dropping the forms first would lose the text being set.
    if (string == this)
        return;
    dropBothForms();
    appendString(string);
}

void GNString::setCString(const char* bytes)
{
    if (!requireMutable())
        return;
    GN_ASSERT_TEXT(bytes, "c != 0");
    replaceWithEightBit(bytes, strlen(bytes));
}

void GNString::setCStringWithLength(const char* bytes, int32_t length)
{
    if (!requireMutable())
        return;
    GN_ASSERT_TEXT(bytes, "c != 0");
    GN_ASSERT_TEXT(length >= 0, "length >= 0");
    replaceWithEightBit(bytes, strnlen(bytes, static_cast<size_t>(length)));
}

void GNString::setCharacters(const char16_t* characters, int32_t count)
{
    if (!requireMutable())
        return;
    GN_ASSERT_TEXT(count >= 0, "numChars >= 0");
    if (count == 0) {
        dropBothForms();
        return;
    }
    GN_ASSERT_TEXT(characters, "chars");
    replaceWithUnits(characters, static_cast<size_t>(count));
}

void GNString::setCharacterAtIndex(char16_t character, int32_t index)
{
    if (!requireMutable())
        return;
    GN_ASSERT_TEXT(index >= 0, "i >= 0");
    GN_ASSERT_TEXT(index < getLength(), "i < getLength()");
    ensureCharacters()[index] = character;
    dropChars();
}

void GNString::replaceCharacter(char oldCharacter, char newCharacter)
{
    if (!requireMutable())
        return;
    if (hasCharacters()) {
        // The characters are compared by their Windows Latin 1 meaning, so the
        // result does not depend on which form holds the content.
        const char16_t from = unitOfCharacter(oldCharacter);
        const char16_t to = unitOfCharacter(newCharacter);
        char16_t* units = loadCharacters();
        const int32_t count = loadCharacterCount();
        for (int32_t i = 0; i < count; ++i) {
            if (units[i] == from)
                units[i] = to;
        }
        dropChars();
        return;
    }
    if (char* bytes = loadChars()) {
        for (char* c = bytes; *c; ++c) {
            if (*c == oldCharacter)
                *c = newCharacter;
        }
    }
}

void GNString::truncateToLength(int32_t newLength)
{
    if (!requireMutable())
        return;
    GN_ASSERT_TEXT(newLength >= 0, "newLength >= 0");
    GN_ASSERT_TEXT(newLength < getLength(), "newLength < getLength()");
    if (hasCharacters()) {
        loadCharacters()[newLength] = 0;
        _uniCharLength.store(newLength, std::memory_order_release);
        dropChars();
    } else {
        loadChars()[newLength] = 0;
    }
}

void GNString::replaceCharactersInRangeWithString(int32_t location, int32_t length, GNString* string)
{
    if (!requireMutable())
        return;
    GN_ASSERT_TEXT(location >= 0, "range.location >= 0");
    GN_ASSERT_TEXT(length >= 0, "range.length >= 0");
    GN_ASSERT_TEXT(static_cast<int64_t>(location) + length <= getLength(),
        "range.location+range.length <= getLength()");
    GNRef<GNString> replaced = allocAndInit();
    ContentView view = getContentView();
    const int32_t tail = location + length;
    if (view.units) {
        replaced->appendCharacters(view.units, location);
        replaced->appendString(string);
        replaced->appendCharacters(view.units + tail, view.length - tail);
    } else {
        replaced->appendCStringWithLength(view.bytes, location);
        replaced->appendString(string);
        replaced->appendCStringWithLength(view.bytes + tail, view.length - tail);
    }
    setString(replaced);
}

// --- Equality, hashing, ordering and description -------------------------------

int GNString::compareContent(const ContentView& a, const ContentView& b, int32_t options)
{
    const bool ignoreCase = options & 1;
    const int32_t common = std::min(a.length, b.length);
    for (int32_t i = 0; i < common; ++i) {
        // Equal bytes are equal characters: no table look-up needed.
        if (a.bytes && b.bytes && a.bytes[i] == b.bytes[i])
            continue;
        char16_t left = a.at(i);
        char16_t right = b.at(i);
        if (ignoreCase) {
            if (left >= 'a' && left <= 'z')
                left = static_cast<char16_t>(left - 'a' + 'A');
            if (right >= 'a' && right <= 'z')
                right = static_cast<char16_t>(right - 'a' + 'A');
        }
        if (left != right)
            return left < right ? -1 : 1;
    }
    if (a.length == b.length)
        return 0;
    return a.length < b.length ? -1 : 1;
}

int GNString::compareWithOptions(GNString* string, int32_t options)
{
    GN_ASSERT_TEXT(string, "anObject");
    return compareContent(getContentView(), string->getContentView(), options);
}

int GNString::compare(GNObject* other)
{
    GN_ASSERT_TEXT(other, "anObject");
    auto* string = dynamic_cast<GNString*>(other);
    if (!string)
        return GNObject::compare(other);
    return compareWithOptions(string, 0);
}

GNHash GNString::computeHash()
{
    // Over the Windows Latin 1 bytes of the characters, so that a string hashes
    // alike in either form. The bytes the code page leaves undefined count as
    // 0x1A, the byte their character (U+FFFD) converts back to.
    ContentView view = getContentView();
    GNHash hash = 0;
    for (int32_t i = 0; i < view.length; ++i) {
        uint8_t byte = view.units ? GNStringEncoding::encodeWindowsLatin1(view.units[i])
                                  : GNStringEncoding::encodeWindowsLatin1(view.at(i));
        hash = hash * 65599 + byte;
    }
    return hash;
}

GNHash GNString::getHash()
{
    if (_isMutable)
        return computeHash();
    if (_hasHash.load(std::memory_order_acquire))
        return _hash.load(std::memory_order_relaxed);
    GNHash hash = computeHash();
    _hash.store(hash, std::memory_order_relaxed);
    _hasHash.store(true, std::memory_order_release);
    return hash;
}

bool GNString::isEqual(GNObject* other)
{
    if (other == this)
        return true;
    // The same class, compared by dynamic type: asking for class descriptions
    // here could register a class in the middle of a registry look-up.
    if (!other || typeid(*other) != typeid(*this))
        return false;
    auto* string = static_cast<GNString*>(other);
    if (getHash() != string->getHash())
        return false;
    return compareWithOptions(string, 0) == 0;
}

GNString* GNString::getObjectDescription()
{
    GNClassDescription* description = getClassDescription();
    GN_ASSERT_TEXT(description, "getClassDescription()");
    GN_ASSERT_TEXT(description->getClassname(), "getClassDescription()->getClassname()");
    const char* text = getCString();
    bool plain = text[0] != 0;
    for (const char* c = text; *c && plain; ++c)
        plain = strchr(kDescriptionLetters, *c) != nullptr;
    if (plain)
        return this;
    GNRef<GNString> quoted = allocAndInit();
    quoted->appendCString("\"");
    quoted->appendString(this);
    quoted->appendCString("\"");
    quoted->_isMutable = false;
    return quoted.autorelease();
}

/*
 * Implements a string whose text is held as NUL-terminated Windows Latin 1 bytes, as counted
 * UTF-16 units, or as both. While the unit count is 0 or more, readers go by the units, and a
 * change to them drops the bytes, which ensureChars rebuilds on demand. Factories fill a new
 * mutable string through the append and set methods and then mostly clear _isMutable. Derived
 * texts come from the Operations templates, which run on whichever form is present. A missing form
 * is published by compare-and-swap, so threads may read one string together, but changes take no
 * lock and need a single user.
 */
#include "GNFoundation/GNString.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFormatEngine.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNScanner.h"
#include "GNFoundation/GNStringAnalyzer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

GN_DEFINE_CLASS(GNString, GNObject)
{
    // The archived form of strings is at version 3. Bound interface elements
    // ask a string for these derived texts by name; only the last path
    // component is owned up to by respondsToSelector.
    declaration.version(3)
        .method("getLastPathComponent", &GNString::getLastPathComponent)
        .hiddenMethod("getCapitalizedString", &GNString::getCapitalizedString)
        .hiddenMethod("getCapitalizedFirstCharacterString", &GNString::getCapitalizedFirstCharacterString)
        .hiddenMethod("getSingularizedString", &GNString::getSingularizedString)
        .hiddenMethod("getPluralizedString", &GNString::getPluralizedString);
}

namespace {

constexpr char kEmptyLiteral[] = "";
constexpr char kWhitespaceLiteral[] = " \t\n\r";
constexpr char kUppercaseLiteral[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// A text made up of these letters alone is described without quotes; a digit, space or other
// character makes getObjectDescription add them.
constexpr char kDescriptionLetters[] = "qwertzuiopasdfghjklyxcvbnmQWERTZUIOPASDFGHJKLYXCVBNM";

// Takes a count of units, not bytes, and callers do not test the result for null, because a failed
// allocation ends in GNTerminateAfterFatalError. The block comes from GNMalloc and must go back
// through GNFree.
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

// Blocks from allocateUnits and the coder belong to GNFree; the default deleter of unique_ptr
// would call delete[] on them.
struct FreeBlock {
    void operator()(void* block) const { GNFree(block); }
};
template <typename T>
using OwnedBlock = std::unique_ptr<T[], FreeBlock>;

// `needed` includes the terminator. With nothing allocated, 6 gives 16; 17 with a capacity of 16
// gives 32; 100 with 16 gives 100.
size_t grownCapacity(size_t needed, size_t current)
{
    return std::max({ needed, current * 2, size_t(16) });
}

// A NUL byte is no Windows Latin 1 character, but it must still compare with
// a 0 unit rather than with U+FFFD.
char16_t unitOfCharacter(char character)
{
    // The cast to uint8_t keeps bytes from 0x80 upwards positive on platforms where char is
    // signed.
    return character ? GNStringEncoding::decodeWindowsLatin1(static_cast<uint8_t>(character)) : char16_t(0);
}

// Interned literals, found by the literal's address: the key is pointer-wide.
// The table lives for the whole run, and so do the strings in it.
struct InternTable {
    std::mutex mutex;
    // The key is the address, not the text: equal literals at two addresses give two strings. The
    // string points at the literal's own bytes, so these must stay in place and unchanged for the
    // whole run.
    std::unordered_map<const char*, GNString*> strings;
};

InternTable& internTable()
{
    // Allocated and never deleted, so interned strings can still be looked up while other static
    // objects are being destroyed at exit.
    static InternTable* table = new InternTable();
    return *table;
}

// Each thread's last interned literals by address, in front of the table's
// lock: an interned string is never freed, so an entry stays right.
struct InternCache {
    // Each address has exactly one slot, and a newer literal simply overwrites the older one.
    // Losing an entry costs only another look-up in the table.
    static constexpr size_t kSize = 64;
    const char* literals[kSize] = {};
    GNString* strings[kSize] = {};

    // Address 0x1008 shifted right by 3 is 513, which falls into slot 1 of 64. Different addresses
    // can share a slot, so the caller compares the full address before using the entry.
    static size_t indexOf(const char* literal) { return (reinterpret_cast<uintptr_t>(literal) >> 3) % kSize; }
};

thread_local InternCache tInternCache;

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
        // The format's character type decides how its literal runs are appended: char keeps the
        // target in 8-bit form, while char16_t turns it to UTF-16.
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
    // Not retained: the sink lives only during one formatInto call, whose caller holds the target.
    GNString* _target;
};

} // namespace

// The characters of a string without building its other form: either its 8-bit
// bytes, read through Windows Latin 1, or its UTF-16 units.
struct GNString::ContentView {
    // At most one of the two pointers is set, and neither for a string without content, whose
    // length is 0. The view borrows the string's buffer, so it must not be used after that string
    // has changed.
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
    InternCache& cache = tInternCache;
    const size_t slot = InternCache::indexOf(literal);
    // The hit path takes no lock. An empty slot holds a null address and cannot match, since a
    // null literal was replaced above.
    if (cache.literals[slot] == literal)
        return cache.strings[slot];
    InternTable& table = internTable();
    {
        std::lock_guard<std::mutex> guard(table.mutex);
        auto found = table.strings.find(literal);
        if (found != table.strings.end()) {
            cache.literals[slot] = literal;
            cache.strings[slot] = found->second;
            return found->second;
        }
    }
    // Made outside the lock: creating an object may register its class, and
    // registration interns names of its own.
    GNOwned<GNString> string = allocAndInit();
    // The string borrows the literal instead of copying it. With _ownsChars false neither
    // dropChars nor the destructor frees it, and with _isMutable false the changing methods refuse
    // to write through the pointer whose const was cast away.
    string->_chars.store(const_cast<char*>(literal), std::memory_order_release);
    string->_ownsChars = false;
    string->_isMutable = false;
    {
        std::lock_guard<std::mutex> guard(table.mutex);
        // The table was unlocked in the meantime, so the insertion decides which thread wins. The
        // loser's string is released when `string` goes out of scope, and both threads return the
        // table's entry. The thread's cache is filled by its next call.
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
    // The local static is set up once even when several threads arrive together, and detach leaves
    // the string without an owner that would release it.
    static GNString* crlf = createRetainedWithCFormat("\r\n").detach();
    return crlf;
}

// The text is appended while the string is still mutable, because appendCString refuses
// afterwards; every factory that freezes its result keeps this order. A null pointer gives an
// empty string.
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

// The text ends at the first NUL within `length`, as everywhere in the Windows Latin 1 path of
// appendBytesInEncoding.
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
    // Tested before the assertions, so a null pointer with a count of 0 is a valid way to ask for
    // the empty string.
    if (count == 0)
        return getEmptyString();
    GN_ASSERT_TEXT(characters, "chars");
    GN_ASSERT_TEXT(count > 0, "numChars > 0");
    GNOwned<GNString> string = allocAndInit();
    string->setCharacters(characters, count);
    string->_isMutable = false;
    return string.autorelease();
}

// Makes a new string even from an immutable source, and an empty one from null. copyIfMutable
// avoids the copy where sharing will do.
GNString* GNString::createWithString(GNString* source)
{
    GNOwned<GNString> string = allocAndInit();
    string->appendString(source);
    string->_isMutable = false;
    return string.autorelease();
}

// An immutable string is returned itself, without a further retain; a mutable one gives an
// autoreleased snapshot that later changes do not reach.
GNString* GNString::copyIfMutable()
{
    return _isMutable ? createWithString(this) : this;
}

// --- Formatting ---------------------------------------------------------------

template <typename CharT>
void GNString::formatInto(GNString* target, const CharT* format, size_t formatLength, GNString* formatString,
    const char* formatText, const GNFormatArgument* arguments, size_t count, bool objectsAllowed)
{
    // The engine writes straight into `target`, so a refused format may already have left part of
    // its output there. That is why both forms are dropped further down before the format's own
    // text goes in.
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
    // The form of the format string picks the character type of the engine, so an 8-bit format is
    // not widened first. With neither format given, or a format string without content, the result
    // is an empty string.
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
    // Formatted into a separate string first: an argument may be the receiver itself, and
    // formatInto empties its target when it refuses a format, which must not cost the receiver its
    // text.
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
    // An interned string points at a literal, which must not be freed. The UTF-16 units are
    // allocated by the string itself and need no such test.
    if (_ownsChars)
        GNFree(_chars.load(std::memory_order_relaxed));
    GNFree(_uniChars.load(std::memory_order_relaxed));
}

// The acquire load pairs with the release store or exchange that publishes a buffer, so a thread
// that sees the pointer also sees the characters written before it. The two loaders below work the
// same way.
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

// The count decides, not the pointer: -1 means there is no UTF-16 form, while 0 is a valid empty
// one. Since ensureCharacters publishes the units before the count, a count of 0 or more implies
// that they can be read.
bool GNString::hasCharacters() const
{
    return loadCharacterCount() >= 0;
}

// The units win when both forms exist, because the bytes may have lost characters that Windows
// Latin 1 lacks. In 8-bit form every call measures the text with strlen, so loops should keep the
// view.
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
    // Both parts must be there: another thread may have published the units but not yet their
    // count.
    if (units && loadCharacterCount() >= 0)
        return units;
    const char* bytes = loadChars();
    const size_t length = bytes ? strlen(bytes) : 0;
    if (!units) {
        // One byte becomes exactly one unit, so indexes mean the same in both forms. A string
        // without bytes gets an array holding only the terminator, and its count becomes 0.
        char16_t* built = allocateUnits<char16_t>(length + 1);
        for (size_t i = 0; i < length; ++i)
            built[i] = GNStringEncoding::decodeWindowsLatin1(static_cast<uint8_t>(bytes[i]));
        built[length] = 0;
        char16_t* expected = nullptr;
        // If another thread published first, `expected` receives its pointer and our copy is
        // freed. Both copies were decoded from the same bytes, so either one serves.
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
    // With neither form there is nothing to convert; getCString turns this null into an empty C
    // string.
    if (!hasCharacters())
        return nullptr;
    const char16_t* units = loadCharacters();
    const int32_t count = loadCharacterCount();
    char* built = allocateUnits<char>(static_cast<size_t>(count) + 1);
    // Characters that the code page lacks do not survive this step. The units are kept and remain
    // the form that readers use.
    for (int32_t i = 0; i < count; ++i)
        built[i] = static_cast<char>(GNStringEncoding::encodeWindowsLatin1(units[i]));
    built[count] = 0;
    char* expected = nullptr;
    if (_chars.compare_exchange_strong(expected, built, std::memory_order_acq_rel))
        return built;
    GNFree(built);
    return expected;
}

// Frees the bytes unless they are a borrowed literal. Ownership is then reset to true, because the
// next buffer stored will be one the string allocated.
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
    // The count goes to -1 before the units are freed, so hasCharacters already denies a form
    // whose buffer is about to go. Afterwards the string is empty, and its mutability has not
    // changed.
    _uniCharLength.store(-1, std::memory_order_release);
    GNFree(_uniChars.exchange(nullptr, std::memory_order_acq_rel));
    _uniCharsCapacity = 0;
}

// Only for a string without UTF-16 units, which readers would otherwise go on using unchanged. The
// bytes must hold no NUL, because the length of this form is found with strlen.
void GNString::appendEightBit(const char* bytes, size_t count)
{
    if (count == 0)
        return;
    char* old = loadChars();
    const size_t length = old ? strlen(old) : 0;
    // "abc" plus two bytes needs 6 places, which a capacity of 16 has. A borrowed literal must
    // never pass this test, and it does not, since its capacity was never raised.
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
    // An 8-bit receiver is converted here and stays in UTF-16 from now on. The test for a count of
    // 0 comes earlier, so that appending nothing does not force the conversion.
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
        // The old buffer is freed only after both copies, because `units` may point into it when a
        // string is appended to itself.
        _uniChars.store(grown, std::memory_order_release);
        GNFree(old);
        _uniCharsCapacity = capacity;
    }
    // The count follows the units, and the bytes go last, since they still show the text without
    // the addition.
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

// The copy is made first because `units` may be the string's own buffer, for instance what
// getCharacters returned. A count of 0 leaves a UTF-16 form of length 0 rather than no form.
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
    // A stored count answers at once, whereas the 8-bit form is walked to its end on every call.
    // Both give the same number, since a byte stands for one unit.
    int32_t count = loadCharacterCount();
    if (count >= 0)
        return count;
    const char* bytes = loadChars();
    return bytes ? static_cast<int32_t>(strlen(bytes)) : 0;
}

// The pointer belongs to the string and holds until its next change. The call may build and keep
// the 8-bit form, but it never returns null.
const char* GNString::getCString()
{
    const char* bytes = ensureChars();
    return bytes ? bytes : kEmptyLiteral;
}

const char16_t* GNString::getCharacters()
{
    // This builds and keeps the UTF-16 form, after which the string counts as UTF-16. Internal
    // readers use getContentView instead, so that shared 8-bit strings stay as they are.
    char16_t* units = ensureCharacters();
    GN_ASSERT_TEXT(units, "_uniChars");
    return units;
}

char GNString::getCharAtIndex(int32_t index)
{
    GN_ASSERT_TEXT(index >= 0, "i >= 0");
    const int32_t length = getLength();
    // An empty string is reported and answered with 0 for any index, even though index 0 would be
    // its terminator.
    if (length == 0) {
        GNFatalError("GNString::getCharAtIndex(). Index needs to be positive.");
        return 0;
    }
    // The terminator may be read; anything past it is outside the buffer.
    GN_ASSERT_TEXT(index <= length, "i <= getLength()");
    return getCString()[index];
}

// Stricter than getCharAtIndex: the index of the terminator is not accepted here.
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
    // "abc" is stored as 3, 'a', 'b', 'c' with no terminator, and the rest of the buffer is left
    // as it was. A text of 300 bytes fills all 256 places.
    buffer[0] = static_cast<uint8_t>(length);
    memcpy(buffer + 1, bytes, length);
}

// The returned block is a new one from GNMalloc, which the caller must release with GNFree.
char* GNString::getCStringInEncoding(int32_t encoding)
{
    GN_ASSERT_TEXT(encoding != GNStringEncodingUndefined, "destEncoding != GNStringEncodingUndefined");
    const int32_t length = getLength();
    // Four bytes per unit plus four for the terminator: a text of 3 units gets at least 16 bytes,
    // or more if the encoding asks for it.
    const size_t size = std::max(4 * static_cast<size_t>(length) + 4,
        static_cast<size_t>(GNStringEncoding::getMaximumByteCount(encoding, length)));
    // The bytes are already in the wanted encoding, so they are copied with their terminator and
    // no UTF-16 form is built.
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
    // The units are decoded into a local buffer instead of calling ensureCharacters, so asking for
    // UTF-8 does not give the string a second form.
    OwnedBlock<char16_t> decoded;
    const char16_t* units = view.units;
    if (!units) {
        decoded.reset(allocateUnits<char16_t>(static_cast<size_t>(view.length) + 1));
        for (int32_t i = 0; i < view.length; ++i)
            decoded[i] = view.at(i);
        units = decoded.get();
    }
    // Sized for four bytes per unit plus one, so 3 units get 13 bytes; the string is then cut to
    // what the conversion wrote.
    std::string out(4 * static_cast<size_t>(view.length) + 1, '\0');
    int32_t written = GNStringEncoding::convertCharactersToBytes(units, out.data(), GNStringEncodingUTF8, view.length);
    out.resize(static_cast<size_t>(written));
    return out;
}

bool GNString::isEqualToCString(const char* bytes)
{
    if (!bytes)
        return false;
    // The C string is wrapped in a view of its own, so its bytes are read as Windows Latin 1 and
    // no string object has to be made for the comparison.
    ContentView other;
    other.bytes = bytes;
    other.length = static_cast<int32_t>(strlen(bytes));
    return compareContent(getContentView(), other, 0) == 0;
}

bool GNString::isMutable()
{
    return _isMutable;
}

// From now on getHash keeps its first result. A string must therefore not become mutable again
// after it was hashed, or a later change would leave the old hash in place.
void GNString::setImmutable()
{
    _isMutable = false;
}

// --- Changing -----------------------------------------------------------------

bool GNString::requireMutable()
{
    // Callers must return when this answers false, because the error report may come back to them,
    // and the buffer behind an immutable string can be a literal.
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
        // The receiver stays in 8-bit form as long as everything appended is Windows Latin 1.
        if (!hasCharacters()) {
            appendEightBit(source, length);
            return;
        }
        count = static_cast<int32_t>(length);
    }
    // Undefined is read as UTF-8 here, which is how files without a byte order mark get their
    // first attempt.
    if (encoding == GNStringEncodingUndefined)
        encoding = GNStringEncodingUTF8;
    // One unit per byte is enough room, since a multi-byte UTF-8 sequence yields fewer units than
    // it has bytes: four bytes make at most two.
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
    // Two 8-bit strings are joined as bytes. As soon as either side has units, the result is
    // UTF-16, and appendUnits converts the receiver if needed. Appending a string to itself works
    // in both cases, as the helpers free the old buffer last.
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

// The new text replaces both forms, and the receiver takes over the form of `string`. Null leaves
// the receiver empty.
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
    // A NUL before `length` ends the text, because the 8-bit form could not show anything behind
    // it.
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
    // One unit can hold any character, so the string moves to UTF-16 even if the new character
    // would fit a byte. The count stays the same, and the bytes are dropped because they show the
    // old character.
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
    // The 8-bit text is changed in place. requireMutable has ruled out borrowed literals, whose
    // memory must not be written.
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
    // The new length must be strictly smaller, so this call cannot be used to keep or extend the
    // text.
    GN_ASSERT_TEXT(newLength < getLength(), "newLength < getLength()");
    if (hasCharacters()) {
        // The terminator moves forward and the buffer keeps its capacity for later appends. In
        // UTF-16 form the count must follow and the longer bytes must go.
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
    // The result is put together in a second string and taken over at the end, so `string` may be
    // the receiver itself. Replacing 3 characters at 2 in "abcdef" by "X" joins "ab", "X" and the
    // tail from 5, "f".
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

namespace {

// Two characters in order, ASCII case ignored when asked: -1, 0 or 1.
int compareUnits(char16_t left, char16_t right, bool ignoreCase)
{
    // Letters are folded to upper case, which also decides their place among other characters:
    // with case ignored 'a' counts as 0x41 and comes before '_' (0x5F), otherwise it is 0x61 and
    // comes after it.
    if (ignoreCase) {
        if (left >= 'a' && left <= 'z')
            left = static_cast<char16_t>(left - 'a' + 'A');
        if (right >= 'a' && right <= 'z')
            right = static_cast<char16_t>(right - 'a' + 'A');
    }
    return left == right ? 0 : (left < right ? -1 : 1);
}

} // namespace

int GNString::compareContent(const ContentView& a, const ContentView& b, int32_t options)
{
    // Bit 0 of the options asks for ASCII case to be ignored; the other bits are not looked at.
    const bool ignoreCase = options & 1;
    const int32_t common = std::min(a.length, b.length);
    for (int32_t i = 0; i < common; ++i) {
        // Equal bytes are equal characters: no table look-up needed.
        if (a.bytes && b.bytes && a.bytes[i] == b.bytes[i])
            continue;
        // Characters are ordered by their Unicode value, not by their byte: 0x80 is the euro sign,
        // U+20AC, and so sorts after 0xE4, which is U+00E4.
        if (int order = compareUnits(a.at(i), b.at(i), ignoreCase))
            return order;
    }
    // All common characters are equal, so the shorter text comes first: "ab" before "abc".
    if (a.length == b.length)
        return 0;
    return a.length < b.length ? -1 : 1;
}

int GNString::compareWithOptions(GNString* string, int32_t options)
{
    GN_ASSERT_TEXT(string, "anObject");
    // Two 8-bit forms are walked to their first difference or their end,
    // without measuring them first: sorting compares many long texts that
    // differ early.
    const char* own = hasCharacters() ? nullptr : loadChars();
    const char* other = string->hasCharacters() ? nullptr : string->loadChars();
    if (own && other) {
        const bool ignoreCase = options & 1;
        for (size_t i = 0;; ++i) {
            if (own[i] == other[i]) {
                if (own[i] == 0)
                    return 0;
                continue;
            }
            // One text has ended and the other has not, so the shorter one sorts first, just as in
            // compareContent.
            if (own[i] == 0 || other[i] == 0)
                return own[i] == 0 ? -1 : 1;
            if (int order = compareUnits(unitOfCharacter(own[i]), unitOfCharacter(other[i]), ignoreCase))
                return order;
        }
    }
    // Reached when at least one side has UTF-16 units or no buffer at all. The views make mixed
    // forms comparable without converting either string.
    return compareContent(getContentView(), string->getContentView(), options);
}

int GNString::compare(GNObject* other)
{
    GN_ASSERT_TEXT(other, "anObject");
    // Anything that is not a string is left to the base class; strings are compared with case.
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
        // "AB" gives 65 * 65599 + 66 = 4264001. Characters outside the code page can share a byte,
        // so equal hashes do not prove equal texts.
        hash = hash * 65599 + byte;
    }
    return hash;
}

GNHash GNString::getHash()
{
    // A mutable string is hashed anew on each call, because its text may have changed since the
    // last one.
    if (_isMutable)
        return computeHash();
    if (_hasHash.load(std::memory_order_acquire))
        return _hash.load(std::memory_order_relaxed);
    GNHash hash = computeHash();
    // The value is written before the flag, whose release store makes it visible to a thread that
    // reads the flag as true. Two threads may both compute it, but they arrive at the same number.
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
    // Different hashes settle the matter without walking the texts, which is cheap once both
    // strings are immutable and have stored theirs. Equal hashes still need the full comparison.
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
    // An empty text is not plain, so it is described as a pair of quotes. "abc" is returned as the
    // string itself, while "a1" gets quotes; quotes inside the text are not escaped.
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

// --- Operations -----------------------------------------------------------------
//
// Each operation reads the content in whichever form holds it: the 8-bit bytes
// (a std::string_view) or the UTF-16 units (a std::u16string_view). Results
// built from one form keep that form, so text that never needed UTF-16 never
// gets it. Two strings in different forms meet in UTF-16.

struct GNString::Operations {
    using Bytes = std::string_view;
    using Units = std::u16string_view;

    static Bytes bytesOf(const ContentView& view) { return Bytes(view.bytes ? view.bytes : "", size_t(view.length)); }
    static Units unitsOf(const ContentView& view) { return Units(view.units, size_t(view.length)); }

    // Calls `body` with the receiver's content in its own form.
    template <typename Body>
    static decltype(auto) visit(GNString* string, Body&& body)
    {
        // `body` is compiled for both view types and must return the same type for each, since the
        // result type is deduced. The view points into the string, so `body` must not change that
        // string.
        ContentView view = string->getContentView();
        if (view.units)
            return body(unitsOf(view));
        return body(bytesOf(view));
    }

    // The content as UTF-16, decoded into `storage` when the string is 8-bit.
    static Units unitsOf(GNString* string, std::u16string& storage)
    {
        // The result may point into `storage` or into the string, so both have to outlive it.
        ContentView view = string->getContentView();
        if (view.units)
            return unitsOf(view);
        storage.resize(size_t(view.length));
        for (int32_t i = 0; i < view.length; ++i)
            storage[size_t(i)] = view.at(i);
        return Units(storage);
    }

    // Calls `body` with both contents in one form: bytes when both strings are
    // 8-bit, else units.
    template <typename Body>
    static decltype(auto) visitPair(GNString* a, GNString* b, Body&& body)
    {
        // Two 8-bit strings are handed over without any copy. Otherwise the 8-bit one is decoded
        // into a local buffer that lasts only for the call, so `body` must not return a view.
        if (!a->hasCharacters() && !b->hasCharacters())
            return body(bytesOf(a->getContentView()), bytesOf(b->getContentView()));
        std::u16string first;
        std::u16string second;
        return body(unitsOf(a, first), unitsOf(b, second));
    }

    // These two overloads let one template compare characters of either form as UTF-16 units.
    static char16_t unitOf(char character) { return unitOfCharacter(character); }
    static char16_t unitOf(char16_t unit) { return unit; }

    // Only ASCII letters change case, here and in lower; accented letters pass through unchanged
    // in both forms.
    template <typename CharT>
    static CharT upper(CharT c) { return (c >= 'a' && c <= 'z') ? CharT(c - 'a' + 'A') : c; }
    template <typename CharT>
    static CharT lower(CharT c) { return (c >= 'A' && c <= 'Z') ? CharT(c - 'A' + 'a') : c; }
    // Both slashes count on every platform, so all path methods accept either style.
    template <typename CharT>
    static bool isSeparator(CharT c) { return c == '/' || c == '\\'; }

    // A new string from either form; immutable unless asked otherwise.
    static GNString* make(Bytes text, bool mutableResult = false)
    {
        GNOwned<GNString> string = allocAndInit();
        // An empty text skips the append, and the result then has neither form. The private
        // helpers are called directly, which keeps the result in the form of the text it came
        // from.
        if (!text.empty())
            string->appendEightBit(text.data(), text.size());
        string->_isMutable = mutableResult;
        return string.autorelease();
    }
    static GNString* make(Units text, bool mutableResult = false)
    {
        GNOwned<GNString> string = allocAndInit();
        if (!text.empty())
            string->appendUnits(text.data(), text.size());
        string->_isMutable = mutableResult;
        return string.autorelease();
    }
    // Empty immutable results are the interned empty string.
    template <typename CharT>
    static GNString* makeOrEmpty(std::basic_string_view<CharT> text)
    {
        return text.empty() ? getEmptyString() : make(text);
    }
    template <typename CharT>
    static GNString* makeMutable(std::basic_string_view<CharT> text)
    {
        return make(text, true);
    }

    // The characters of a set string, as UTF-16 units.
    class CharacterSet {
    public:
        explicit CharacterSet(GNString* set)
        {
            // The set is copied, so it does not depend on the string afterwards. A null set
            // contains no character.
            if (set)
                _units = std::u16string(unitsOf(set, _storage));
        }
        template <typename CharT>
        bool contains(CharT c) const { return _units.find(unitOf(c)) != std::u16string::npos; }

    private:
        std::u16string _storage;
        std::u16string _units;
    };

    // Position of the first occurrence of `needle` at or after `from`, or npos.
    template <typename CharT>
    static size_t find(std::basic_string_view<CharT> haystack, std::basic_string_view<CharT> needle, size_t from)
    {
        return haystack.find(needle, from);
    }

    template <typename CharT>
    static GNList* split(std::basic_string_view<CharT> text, std::basic_string_view<CharT> separator, bool skipEmpty)
    {
        // "a,,b," split at "," gives "a" and "b" when empty parts are skipped, else "a", "" and
        // "b": an empty rest after the last separator is not added in either case. The separator
        // must not be empty, as it would be found at the same place again and again.
        GNList* components = GNList::createWithObjectArray(nullptr, 0);
        size_t start = 0;
        for (size_t found = text.find(separator); found != text.npos; found = text.find(separator, start)) {
            if (found > start || !skipEmpty)
                components->addObject(makeOrEmpty(text.substr(start, found - start)));
            start = found + separator.size();
        }
        if (start < text.size())
            components->addObject(makeOrEmpty(text.substr(start)));
        return components;
    }

    static GNList* splitAtCharacters(GNString* string, const CharacterSet& set)
    {
        return visit(string, [&](auto text) {
            GNList* components = GNList::createWithObjectArray(nullptr, 0);
            size_t start = 0;
            // The index runs one past the end, so that the end of the text closes the last run
            // just as a separator does. Neighbouring separators yield no empty parts.
            for (size_t i = 0; i <= text.size(); ++i) {
                if (i < text.size() && !set.contains(text[i]))
                    continue;
                if (i > start)
                    components->addObject(makeOrEmpty(text.substr(start, i - start)));
                start = i + 1;
            }
            return components;
        });
    }

    // Repeated search and replace (see replaceOccurrencesOfString).
    template <typename CharT>
    static std::basic_string<CharT> replaced(std::basic_string_view<CharT> text, std::basic_string_view<CharT> target,
        std::basic_string_view<CharT> replacement)
    {
        std::basic_string<CharT> result(text);
        // When the replacement contains the target, as in "a" to "aa", the search must go on
        // behind the inserted text, or it would find its own output again.
        const bool replacementHoldsTarget = replacement.find(target) != replacement.npos;
        size_t from = 0;
        for (;;) {
            size_t found = std::basic_string_view<CharT>(result).find(target, from);
            if (found == result.npos)
                return result;
            result.replace(found, target.size(), replacement);
            // Starting over from the beginning finds nothing earlier than here:
            // the text before the replacement held no occurrence before.
            if (replacementHoldsTarget)
                from = found + replacement.size();
            else
                from = found >= target.size() - 1 ? found - (target.size() - 1) : 0;
        }
    }

    template <typename CharT, typename Change>
    static GNString* mapped(std::basic_string_view<CharT> text, Change change)
    {
        // Characters are changed one for one, with their index passed along, so the length and the
        // form stay the same. The result is a new mutable string.
        std::basic_string<CharT> result(text);
        for (size_t i = 0; i < result.size(); ++i)
            result[i] = change(result[i], i);
        return makeMutable(std::basic_string_view<CharT>(result));
    }

    template <typename CharT>
    static bool isNonZeroDigit(CharT c) { return c >= '1' && c <= '9'; }
    template <typename CharT>
    static bool isDigit(CharT c) { return c >= '0' && c <= '9'; }

    template <typename CharT>
    static GNString* withoutLeadingZeros(std::basic_string_view<CharT> text)
    {
        // "007 100 0" becomes "7 100 0": the first two zeros start a number that goes on, those in
        // 100 follow a digit, and the last one stands alone. A run of zeros with no other digit
        // behind it is kept whole.
        std::basic_string<CharT> result;
        size_t i = 0;
        while (i < text.size()) {
            // A run of zeros that begins a number and is followed by another
            // digit of it is dropped; zeros inside a number stay.
            if (text[i] == '0' && (i == 0 || !isDigit(text[i - 1]))) {
                size_t end = i;
                while (end < text.size() && text[end] == '0')
                    ++end;
                if (end < text.size() && isNonZeroDigit(text[end])) {
                    i = end;
                    continue;
                }
                result.append(text.substr(i, end - i));
                i = end;
                continue;
            }
            result.push_back(text[i++]);
        }
        return makeMutable(std::basic_string_view<CharT>(result));
    }

    // Index of the last separator, or npos.
    template <typename CharT>
    static size_t lastSeparator(std::basic_string_view<CharT> text)
    {
        // The test happens before the decrement, so index 0 is examined too and an empty text ends
        // the loop at once without the unsigned index wrapping.
        for (size_t i = text.size(); i-- > 0;) {
            if (isSeparator(text[i]))
                return i;
        }
        return text.npos;
    }

    // Index of the "." that starts the extension, or npos. The characters are
    // examined from the second-to-last down to the second.
    template <typename CharT>
    static size_t extensionDot(std::basic_string_view<CharT> text)
    {
        // Shorter texts cannot hold a character, a dot and an extension, and size() - 2 would wrap
        // for them. A leading dot therefore starts no extension, as in ".ab", and neither does a
        // final one, as in "ab.".
        if (text.size() < 3)
            return text.npos;
        for (size_t i = text.size() - 2; i >= 1; --i) {
            if (text[i] == '.')
                return i;
            // A separator ends the search, so a dot in a directory name is not taken for an
            // extension: "dir.d/file" has none.
            if (isSeparator(text[i]))
                return text.npos;
        }
        return text.npos;
    }

    // The wildcard match of a string against a pattern that must be a string.
    static bool matches(GNString* string, GNObject* pattern, bool ignoreCase, const char* reason)
    {
        // A null pattern or one of another class raises an exception; false is the answer should
        // the raise return.
        if (!pattern || !pattern->isKindOfClassWithName("GNString")) {
            GNException::raiseWithFormat("GNInternalInconsistencyException", "%s", reason);
            return false;
        }
        return GNStringAnalyzer::matchesPattern(string, static_cast<GNString*>(pattern), ignoreCase);
    }

    template <typename CharT>
    static GNString* truncated(std::basic_string_view<CharT> text, int32_t mode, size_t maximum)
    {
        static constexpr CharT kEllipsis[] = { '.', '.', '.', 0 };
        const std::basic_string_view<CharT> ellipsis(kEllipsis, 3);
        // Not even the ellipsis fits: as much of it as does.
        if (maximum < 3)
            return makeOrEmpty(ellipsis.substr(0, maximum));
        // Expects a text longer than `maximum`, which getTruncatedString has checked. The three
        // dots count towards the maximum, so "abcdefghij" cut to 7 keeps 4 characters: "...ghij"
        // or "abcd...".
        const size_t kept = maximum - 3;
        std::basic_string<CharT> result;
        if (mode == TruncateAtStart) {
            result.append(ellipsis).append(text.substr(text.size() - kept));
        } else if (mode == TruncateAtEnd) {
            result.append(text.substr(0, kept)).append(ellipsis);
        } else {
            // The middle character becomes the ellipsis, then characters go
            // alternately before and after it, beginning before.
            const size_t middle = text.size() / 2;
            const size_t removed = text.size() + 2 - maximum;
            const size_t before = (removed + 1) / 2;
            const size_t after = removed / 2;
            result.append(text.substr(0, middle - before))
                .append(ellipsis)
                .append(text.substr(middle + 1 + after));
        }
        return make(std::basic_string_view<CharT>(result));
    }
};

// --- Comparison -------------------------------------------------------------------

bool GNString::isCaseInsensitiveEqualTo(GNObject* other)
{
    if (!other || !other->isKindOfClassWithName("GNString")) {
        GNException::raiseWithFormat("GNInternalInconsistencyException",
            "it is only allowed to send isCaseInsensitiveEqualTo() to a string for a string");
        return false;
    }
    // Both sides are turned into lower-case copies, which are plain GNString objects, so the class
    // test in isEqual passes even when one side is a subclass. Only ASCII case is ignored.
    return getLowercaseString()->isEqual(static_cast<GNString*>(other)->getLowercaseString());
}

bool GNString::isLike(GNObject* pattern)
{
    return Operations::matches(this, pattern, false, "it is only allowed to send isLike() to a string for a string");
}

bool GNString::isCaseInsensitiveLike(GNObject* pattern)
{
    return Operations::matches(this, pattern, true,
        "it is only allowed to send isCaseInsensitiveLike() to a string for a string");
}

// --- Substrings and searching -------------------------------------------------------

GNString* GNString::getSubstringWithRange(int32_t location, int32_t length)
{
    GN_ASSERT_TEXT(location >= 0 && length >= 0, "aRange.location >= 0");
    // Added in 64 bits, so that a large location and length cannot overflow and slip below the
    // limit.
    GN_ASSERT_TEXT(int64_t(location) + length <= getLength(), "aRange.location + aRange.length <= getLength()");
    if (length == 0)
        return getEmptyString();
    // The part is copied from the form in use, so cutting an 8-bit text builds no units.
    return Operations::visit(this, [&](auto text) {
        return Operations::make(text.substr(size_t(location), size_t(length)));
    });
}

GNString* GNString::getSubstringFromIndex(int32_t index)
{
    // An index equal to the length gives the empty string; a larger one makes the length negative
    // and fails the assertion.
    return getSubstringWithRange(index, getLength() - index);
}

GNString* GNString::getSubstringToIndex(int32_t count)
{
    return getSubstringWithRange(0, count);
}

GNRange GNString::getRangeOfStringInRange(GNString* string, int32_t start, int32_t count)
{
    GN_ASSERT_TEXT(string, "substring != 0");
    const int32_t length = getLength();
    if (start < 0 || start > length || count <= 0)
        return GNRange { -1, 0 };
    const int32_t searchedLength = string->getLength();
    // An empty search text is found at the start with length 0, as long as the start and count are
    // valid.
    if (searchedLength == 0)
        return GNRange { start, 0 };
    size_t found = Operations::visitPair(this, string, [&](auto text, auto searched) {
        return Operations::find(text, searched, size_t(start));
    });
    // The range limits where a match may begin, not where it ends: "lo" in "hello" with start 0
    // and count 4 is found at 3, although it reaches to 5.
    if (found == std::string_view::npos || int64_t(found) >= int64_t(start) + count)
        return GNRange { -1, 0 };
    return GNRange { int32_t(found), searchedLength };
}

GNRange GNString::getRangeOfString(GNString* string)
{
    // One more than the length, so that the count stays positive for an empty receiver and an
    // empty search text is still found there at 0.
    return getRangeOfStringInRange(string, 0, getLength() + 1);
}

bool GNString::containsString(GNString* string)
{
    return getRangeOfString(string).location != -1;
}

bool GNString::hasPrefix(GNString* prefix)
{
    if (!prefix)
        return false;
    // The empty prefix fits every string, while null fits none; hasSuffix treats its argument the
    // same way.
    return Operations::visitPair(this, prefix, [](auto text, auto start) { return text.starts_with(start); });
}

bool GNString::hasSuffix(GNString* suffix)
{
    if (!suffix)
        return false;
    return Operations::visitPair(this, suffix, [](auto text, auto end) { return text.ends_with(end); });
}

int32_t GNString::getIndexOfCharacter(char character)
{
    // strchr would find the terminator for a 0 character and report it as part of the text.
    if (character == 0)
        return -1;
    // The search runs over the 8-bit form, which is built if needed. The position holds for the
    // units as well, since each of them becomes one byte.
    const char* bytes = getCString();
    const char* found = strchr(bytes, character);
    return found ? int32_t(found - bytes) : -1;
}

bool GNString::containsCharacter(char character)
{
    GN_ASSERT_TEXT(character != 0, "c != 0");
    return getIndexOfCharacter(character) != -1;
}

int32_t GNString::getIndexOfUnicharacter(char16_t character)
{
    // Reads whichever form exists, so unlike getIndexOfCharacter it builds nothing and also finds
    // characters outside Windows Latin 1.
    ContentView view = getContentView();
    for (int32_t i = 0; i < view.length; ++i) {
        if (view.at(i) == character)
            return i;
    }
    return -1;
}

bool GNString::containsUnicharacter(char16_t character)
{
    GN_ASSERT_TEXT(character != 0, "c != 0");
    return getIndexOfUnicharacter(character) != -1;
}

bool GNString::containsOnlyCharactersFromSet(GNString* set)
{
    // With a null or empty set only an empty text passes, because an empty text has no character
    // that could fail.
    Operations::CharacterSet characters(set);
    return Operations::visit(this, [&](auto text) {
        for (auto c : text) {
            if (!characters.contains(c))
                return false;
        }
        return true;
    });
}

int32_t GNString::getCommonPrefixLength(GNString* string)
{
    GN_ASSERT_TEXT(string, "string2");
    return Operations::visitPair(this, string, [](auto a, auto b) {
        // Counts equal units from the start, with case: "report1" and "report2" share 6.
        size_t common = 0;
        while (common < a.size() && common < b.size() && a[common] == b[common])
            ++common;
        return int32_t(common);
    });
}

GNString* GNString::getCommonPrefixOfStrings(GNList* strings)
{
    if (!strings || strings->getCount() == 0)
        return nullptr;
    auto* first = dynamic_cast<GNString*>(strings->getObjectAtIndex(0));
    if (!first)
        return nullptr;
    // A single string is its own common prefix and is returned itself, not as a copy.
    if (strings->getCount() == 1)
        return first;
    int32_t common = first->getLength();
    // Each string is measured against the first alone; the smallest length is common to all, so
    // lengths of 6 and 4 give 4. An element that is no string sets it to 0, which ends the loop
    // and yields null.
    for (int32_t i = 1; i < strings->getCount() && common > 0; ++i) {
        auto* other = dynamic_cast<GNString*>(strings->getObjectAtIndex(i));
        common = other ? std::min(common, first->getCommonPrefixLength(other)) : 0;
    }
    return common > 0 ? first->getSubstringToIndex(common) : nullptr;
}

double GNString::getPercentageOfCharactersFromSet(GNString* set)
{
    GN_ASSERT_TEXT(set, "charSet");
    const int32_t length = getLength();
    // Answered early, since the division below needs a length above 0. "a1b2" with a set of digits
    // gives 2 / 4 * 100 = 50.
    if (length == 0)
        return 0.0;
    Operations::CharacterSet characters(set);
    int32_t inSet = Operations::visit(this, [&](auto text) {
        int32_t count = 0;
        for (auto c : text)
            count += characters.contains(c) ? 1 : 0;
        return count;
    });
    return double(inSet) / length * 100.0;
}

// --- Splitting, joining, replacing ---------------------------------------------------

GNList* GNString::getComponentsSeparatedByStringSkippingEmpty(GNString* separator, bool skipEmpty)
{
    GN_ASSERT_TEXT(separator, "separator");
    GN_ASSERT_TEXT(separator->getLength() > 0, "separator->getLength()");
    // Components keep every character, also those the 8-bit form cannot hold.
    return Operations::visitPair(this, separator, [&](auto text, auto mark) {
        return Operations::split(text, mark, skipEmpty);
    });
}

// Empty parts are dropped, so positions in the list do not tell field numbers. Callers that need
// those pass false to the method above.
GNList* GNString::getComponentsSeparatedByString(GNString* separator)
{
    return getComponentsSeparatedByStringSkippingEmpty(separator, true);
}

GNList* GNString::getComponentsSeparatedByCharacters(GNString* separators)
{
    GN_ASSERT_TEXT(separators, "separatorChars");
    GN_ASSERT_TEXT(separators->getLength() > 0, "separatorChars->getLength()");
    return Operations::splitAtCharacters(this, Operations::CharacterSet(separators));
}

GNString* GNString::getStringByReplacingLineBreaks(GNString* replacement)
{
    GNOwned<GNString> result = allocAndInit();
    ContentView view = getContentView();
    int32_t start = 0;
    // Copies the text between the last break and `end` in the form it has. The result is a
    // separate string, so the view stays valid throughout.
    auto appendRun = [&](int32_t end) {
        if (view.units)
            result->appendCharacters(view.units + start, end - start);
        else
            result->appendCStringWithLength(view.bytes + start, end - start);
    };
    for (int32_t i = 0; i < view.length; ++i) {
        char16_t c = view.at(i);
        if (c != '\r' && c != '\n' && c != 0x2028 && c != 0x2029)
            continue;
        appendRun(i);
        result->appendString(replacement);
        // A carriage return followed by a line feed is one break: "a\r\nb\rc" with "|" becomes
        // "a|b|c". Skipping the line feed here also moves the start of the next run behind it.
        if (c == '\r' && i + 1 < view.length && view.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    appendRun(view.length);
    result->_isMutable = false;
    return result.autorelease();
}

GNList* GNString::getLines()
{
    static constexpr char kLineFeed[] = "\n";
    GNString* lineFeed = createStaticWithConstCString(kLineFeed);
    // Bringing every kind of break down to one line feed allows a single split. That split skips
    // empty parts, so blank lines do not appear in the list.
    return getStringByReplacingLineBreaks(lineFeed)->getComponentsSeparatedByString(lineFeed);
}

GNString* GNString::createWithComponentsJoinedByString(GNList* components, GNString* separator)
{
    GNOwned<GNString> result = allocAndInit();
    const int32_t count = components ? components->getCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        // A separator stands before every element but the first, also around null elements, which
        // add no text of their own. A null separator joins the texts directly.
        if (i > 0)
            result->appendString(separator);
        GNObject* component = components->getObjectAtIndex(i);
        auto* string = dynamic_cast<GNString*>(component);
        result->appendString(string ? string : (component ? component->getObjectDescription() : nullptr));
    }
    result->_isMutable = false;
    return result.autorelease();
}

// Text that comes into being through a replacement is searched again, so replacing "aa" by "a"
// turns "aaaa" into "a" and not into "aa".
void GNString::replaceOccurrencesOfString(GNString* target, GNString* replacement)
{
    if (!requireMutable())
        return;
    // An empty target has no place to be found, and a replacement equal to the target would change
    // nothing, so both leave the text alone.
    if (!target || target->getLength() == 0 || !replacement || target->isEqual(replacement))
        return;
    // All three texts must be 8-bit to be handled as bytes; one UTF-16 text among them moves the
    // receiver to UTF-16. The result is built in a buffer of its own, so either argument may be
    // the receiver.
    if (!hasCharacters() && !target->hasCharacters() && !replacement->hasCharacters()) {
        ContentView view = getContentView();
        std::string result = Operations::replaced(Operations::bytesOf(view),
            Operations::bytesOf(target->getContentView()), Operations::bytesOf(replacement->getContentView()));
        replaceWithEightBit(result.data(), result.size());
        return;
    }
    std::u16string own;
    std::u16string searched;
    std::u16string inserted;
    std::u16string result = Operations::replaced(Operations::unitsOf(this, own), Operations::unitsOf(target, searched),
        Operations::unitsOf(replacement, inserted));
    replaceWithUnits(result.data(), result.size());
}

GNString* GNString::getStringByReplacingOccurrencesOfString(GNString* target, GNString* replacement)
{
    // The work is done on a mutable copy, which is why this also serves immutable receivers.
    GNOwned<GNString> copy = allocAndInit();
    copy->appendString(this);
    copy->replaceOccurrencesOfString(target, replacement);
    copy->_isMutable = false;
    return copy.autorelease();
}

// --- Case, trimming, removal ---------------------------------------------------------

char16_t GNString::toUppercaseCharacter(char16_t character)
{
    return Operations::upper(character);
}

GNString* GNString::getUppercaseString()
{
    return Operations::visit(this, [](auto text) {
        return Operations::mapped(text, [](auto c, size_t) { return Operations::upper(c); });
    });
}

GNString* GNString::getLowercaseString()
{
    return Operations::visit(this, [](auto text) {
        return Operations::mapped(text, [](auto c, size_t) { return Operations::lower(c); });
    });
}

GNString* GNString::getCapitalizedFirstCharacterString()
{
    // Only the first character changes and the rest keeps its case; getCapitalizedWord also lowers
    // the rest, turning "hELLO" into "Hello".
    return Operations::visit(this, [](auto text) {
        return Operations::mapped(text, [](auto c, size_t i) { return i == 0 ? Operations::upper(c) : c; });
    });
}

GNString* GNString::getStringWithLowercaseFirstLetter()
{
    return Operations::visit(this, [](auto text) {
        return Operations::mapped(text, [](auto c, size_t i) { return i == 0 ? Operations::lower(c) : c; });
    });
}

GNString* GNString::getCapitalizedWord()
{
    return Operations::visit(this, [](auto text) {
        return Operations::mapped(text,
            [](auto c, size_t i) { return i == 0 ? Operations::upper(c) : Operations::lower(c); });
    });
}

GNString* GNString::getCapitalizedString()
{
    static constexpr char kWordSeparators[] = "_ \t\n\r";
    // The separators disappear along with the split, so "first_name" becomes "FirstName". Every
    // list element was made as a GNString by the split, which is what the cast below relies on.
    GNList* words = getComponentsSeparatedByCharacters(createStaticWithConstCString(kWordSeparators));
    GNOwned<GNString> result = allocAndInit();
    for (int32_t i = 0; i < words->getCount(); ++i)
        result->appendString(static_cast<GNString*>(words->getObjectAtIndex(i))->getCapitalizedWord());
    return result.autorelease();
}

GNString* GNString::getStringByTrimmingCharactersAtEnds(GNString* set, int32_t flags)
{
    Operations::CharacterSet characters(set);
    return Operations::visit(this, [&](auto text) {
        // The two flags work independently. The second loop stops at `start`, so a text made only
        // of set characters ends as the empty string, and characters inside the text are kept.
        size_t start = 0;
        size_t end = text.size();
        if (flags & TrimStart) {
            while (start < end && characters.contains(text[start]))
                ++start;
        }
        if (flags & TrimEnd) {
            while (end > start && characters.contains(text[end - 1]))
                --end;
        }
        return Operations::makeOrEmpty(text.substr(start, end - start));
    });
}

GNString* GNString::getStringByTrimmingCharacters(GNString* set)
{
    return getStringByTrimmingCharactersAtEnds(set, TrimStart | TrimEnd);
}

GNString* GNString::getStringByRemovingCharacters(GNString* set)
{
    Operations::CharacterSet characters(set);
    return Operations::visit(this, [&](auto text) {
        std::basic_string<typename decltype(text)::value_type> kept;
        for (auto c : text) {
            if (!characters.contains(c))
                kept.push_back(c);
        }
        // The kept characters stay in the form of the source, and the result is a new mutable
        // string even if nothing was removed.
        return Operations::makeMutable(decltype(text)(kept));
    });
}

GNString* GNString::getStringByRemovingLeadingZeros()
{
    return Operations::visit(this, [](auto text) { return Operations::withoutLeadingZeros(text); });
}

GNString* GNString::getSingularizedString()
{
    return Operations::visit(this, [](auto text) -> GNString* {
        using Text = decltype(text);
        using CharT = typename Text::value_type;
        static constexpr CharT kIes[] = { 'i', 'e', 's', 0 };
        static constexpr CharT kIES[] = { 'I', 'E', 'S', 0 };
        if (text.empty())
            return Operations::makeMutable(text);
        // "categories" becomes "category", and "CATEGORIES" becomes "CATEGORY"; the last letter
        // decides the case of the y. At least one character must stand before the ending.
        if (text.size() >= 4 && (text.ends_with(Text(kIes)) || text.ends_with(Text(kIES)))) {
            std::basic_string<CharT> result(text.substr(0, text.size() - 3));
            result.push_back(text.back() == 's' ? CharT('y') : CharT('Y'));
            return Operations::makeMutable(Text(result));
        }
        // Every other text loses its last character, whichever it is, so callers should pass only
        // plural words.
        return Operations::make(text.substr(0, text.size() - 1));
    });
}

GNString* GNString::getPluralizedString()
{
    return Operations::visit(this, [](auto text) -> GNString* {
        using Text = decltype(text);
        using CharT = typename Text::value_type;
        static constexpr CharT kIes[] = { 'i', 'e', 's', 0 };
        static constexpr CharT kIES[] = { 'I', 'E', 'S', 0 };
        if (text.empty())
            return Operations::makeMutable(text);
        std::basic_string<CharT> result;
        // A final y gives way to "ies", so "category" becomes "categories"; the upper-case branch
        // does the same with "IES". Other texts get an "s", and an empty one stays empty.
        if (text.back() == 'y')
            result.append(text.substr(0, text.size() - 1)).append(kIes);
        else if (text.back() == 'Y')
            result.append(text.substr(0, text.size() - 1)).append(kIES);
        else
            result.append(text).push_back('s');
        return Operations::makeMutable(Text(result));
    });
}

// --- Numbers -------------------------------------------------------------------------

namespace {

// Null until getSharedNumberFormatter is first called. getIntValue and getFloatValue only look at
// it and scan the text themselves while it is null, so creating it changes how every string is
// read as a number.
std::atomic<GNNumberFormatter*> gSharedNumberFormatter { nullptr };

} // namespace

GNNumberFormatter* GNString::getSharedNumberFormatter()
{
    if (GNNumberFormatter* formatter = gSharedNumberFormatter.load(std::memory_order_acquire))
        return formatter;
    GNNumberFormatter* made = GNNumberFormatter::allocAndInit().detach();
    GNNumberFormatter* expected = nullptr;
    // Two threads may both make a formatter; the one that loses the exchange releases its own and
    // returns the winner's, so all callers share one object.
    if (gSharedNumberFormatter.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
        return made;
    made->release();
    return expected;
}

int32_t GNString::getIntValue()
{
    if (GNNumberFormatter* formatter = gSharedNumberFormatter.load(std::memory_order_acquire))
        return formatter->getIntValueForString(this);
    if (getLength() == 0)
        return 0;
    int32_t value = 0;
    GNOwned<GNScanner> scanner = GNScanner::allocAndInit();
    scanner->setString(this);
    // Text that does not scan as a number gives 0, which the caller cannot tell from a written 0.
    return scanner->scanInt(&value) ? value : 0;
}

float GNString::getFloatValue()
{
    if (GNNumberFormatter* formatter = gSharedNumberFormatter.load(std::memory_order_acquire))
        return formatter->getFloatValueForString(this);
    if (getLength() == 0)
        return 0.0f;
    double value = 0.0;
    GNOwned<GNScanner> scanner = GNScanner::allocAndInit();
    scanner->setString(this);
    // The text is scanned in double precision and narrowed only at the end; a failed scan gives 0.
    return scanner->scanDouble(&value) ? float(value) : 0.0f;
}

// --- Paths ---------------------------------------------------------------------------

GNString* GNString::getLastPathComponent()
{
    return Operations::visit(this, [this](auto text) -> GNString* {
        size_t separator = Operations::lastSeparator(text);
        // Without a separator the whole text is the component and the receiver itself is returned,
        // not a copy. A path that ends in a separator has an empty last component.
        if (separator == text.npos)
            return this;
        return Operations::makeOrEmpty(text.substr(separator + 1));
    });
}

GNString* GNString::getPathWithoutLastComponent()
{
    return Operations::visit(this, [this](auto text) -> GNString* {
        size_t separator = Operations::lastSeparator(text);
        if (separator == text.npos)
            return this;
        // The separator of a root is kept: "/file" gives "/", while "/" alone gives the empty
        // string. Elsewhere it is cut off, so "a/b" gives "a".
        if (separator == 0)
            return text.size() == 1 ? getEmptyString() : Operations::make(text.substr(0, 1));
        return Operations::make(text.substr(0, separator));
    });
}

GNString* GNString::getPathExtension()
{
    return Operations::visit(this, [](auto text) -> GNString* {
        // The last dot counts: "a.tar.gz" gives "gz" without the dot. No extension gives the empty
        // string, not null.
        size_t dot = Operations::extensionDot(text);
        if (dot == text.npos)
            return getEmptyString();
        return Operations::make(text.substr(dot + 1));
    });
}

GNString* GNString::getPathWithoutExtension()
{
    return Operations::visit(this, [this](auto text) -> GNString* {
        size_t dot = Operations::extensionDot(text);
        // With no extension the receiver itself comes back, so a mutable receiver is not protected
        // by a copy.
        if (dot == text.npos)
            return this;
        return Operations::make(text.substr(0, dot));
    });
}

GNString* GNString::getStringByAppendingPathComponent(GNString* component)
{
    static constexpr char kSlash[] = "/";
    GNOwned<GNString> result = allocAndInit();
    result->appendString(this);
    ContentView own = getContentView();
    const bool endsWithSeparator = own.length > 0 && Operations::isSeparator(own.at(own.length - 1));
    bool componentStartsWithSeparator = false;
    if (component && component->getLength() > 0)
        componentStartsWithSeparator = Operations::isSeparator(component->getContentView().at(0));
    // A slash is added only if neither side brings a separator. An empty receiver counts as
    // bringing none, so "b" appended to it gives "/b", and a null component appended to "a" gives
    // "a/".
    if (!endsWithSeparator && !componentStartsWithSeparator)
        result->appendCString(kSlash);
    result->appendString(component);
    result->_isMutable = false;
    return result.autorelease();
}

GNString* GNString::getStringByAppendingPathExtension(GNString* extension)
{
    GNOwned<GNString> result = allocAndInit();
    result->appendString(this);
    // A null extension yields a plain copy, without the dot. The result stays mutable in both
    // cases.
    if (extension) {
        result->appendCString(".");
        result->appendString(extension);
    }
    return result.autorelease();
}

bool GNString::hasPathExtension(GNString* extension)
{
    if (!extension)
        return true;
    const int32_t length = getLength();
    const int32_t extensionLength = extension->getLength();
    // Besides the extension there must be a dot and at least one character before it: "a.txt" has
    // 5 characters and passes for "txt", ".txt" has 4 and does not. The comparison respects case.
    if (length < extensionLength + 2 || !hasSuffix(extension))
        return false;
    return getContentView().at(length - extensionLength - 1) == '.';
}

GNString* GNString::getTruncatedString(int32_t mode, int32_t maximumLength)
{
    const int32_t length = getLength();
    // A text that already fits, or an unknown mode, returns the receiver itself. This also ensures
    // that `truncated` gets a text longer than the maximum.
    if (length == 0 || mode < TruncateAtStart || mode > TruncateAtEnd || length <= maximumLength)
        return this;
    // A negative maximum counts as 0 and gives the empty string; getTruncatedFileName can arrive
    // at one.
    const size_t maximum = size_t(std::max(maximumLength, 0));
    return Operations::visit(this, [&](auto text) { return Operations::truncated(text, mode, maximum); });
}

GNString* GNString::getTruncatedFileName(int32_t mode, int32_t maximumLength)
{
    GNString* extension = getPathExtension();
    GNString* base = getPathWithoutExtension();
    const int32_t extensionLength = extension->getLength();
    // The extension and its dot are taken off the budget and never cut. "document.txt" at 10,
    // shortened at the end, leaves 6 for the base: "doc..." and then ".txt". A maximum smaller
    // than the extension therefore gives a longer result than asked for.
    if (extensionLength > 0)
        maximumLength -= extensionLength + 1;
    GNString* truncatedBase = base->getTruncatedString(mode, maximumLength);
    if (extensionLength == 0)
        return truncatedBase;
    return createWithFormat("%@.%@", truncatedBase, extension);
}

// --- Data and files -------------------------------------------------------------

namespace {

// Texts longer than this do not fit the string's 32-bit counts with room for
// their decoding buffers.
constexpr int64_t kLongestTextBytes = INT32_MAX / 4;

} // namespace

void GNString::initWithDataAndEncoding(GNData* data, int32_t encoding)
{
    const int64_t length = data ? data->getLength() : 0;
    if (length > 0 && length <= kLongestTextBytes) {
        // The pointer from bytes() is used only between lock and unlock, and every path below
        // copies out of it.
        data->lock();
        const auto* bytes = static_cast<const uint8_t*>(data->bytes());
        const int32_t count = static_cast<int32_t>(length);
        int32_t markEncoding = 0;
        bool swap = false;
        const bool marked = GNStringEncoding::detectByteOrderMark(bytes, count, &markEncoding, &swap);
        // A byte order mark overrides the encoding asked for; without one, Unicode data is taken
        // in machine order.
        if (marked || encoding == GNStringEncodingUnicode) {
            const int32_t skip = marked ? 1 : 0;
            // Counted in units of two bytes, the mark being one of them: 7 marked bytes give 3 - 1
            // = 2 units, and the odd byte is ignored.
            const int32_t units = count / 2 - skip;
            OwnedBlock<char16_t> buffer(allocateUnits<char16_t>(static_cast<size_t>(std::max(units, 0)) + 1));
            // Copied rather than read in place, since the data need not be aligned for 16-bit
            // access and may have to be swapped.
            memcpy(buffer.get(), bytes + 2 * skip, static_cast<size_t>(std::max(units, 0)) * 2);
            // Exchanges the two bytes of each unit, so 0x4100 becomes 0x0041, the letter A.
            for (int32_t i = 0; swap && i < units; ++i)
                buffer.get()[i] = static_cast<char16_t>((buffer.get()[i] >> 8) | (buffer.get()[i] << 8));
            if (units > 0)
                appendUnits(buffer.get(), static_cast<size_t>(units));
        } else {
            appendBytesInEncoding(bytes, count, encoding);
            // Malformed UTF-8 decodes to nothing: such a file is 8-bit text,
            // and an empty string saved back would destroy it.
            if (getLength() == 0) {
                OwnedBlock<char16_t> decoded(allocateUnits<char16_t>(static_cast<size_t>(count) + 1));
                // The converter is called directly, because appendBytesInEncoding would cut
                // Windows Latin 1 text at its first NUL.
                int32_t units = GNStringEncoding::convertBytesToCharacters(reinterpret_cast<const char*>(bytes),
                    decoded.get(), GNStringEncodingWindowsLatin1, count);
                appendUnits(decoded.get(), static_cast<size_t>(units));
            }
        }
        data->unlock();
    }
    // The string is frozen whatever happened above, so null or overlong data leaves it empty and
    // immutable.
    _isMutable = false;
}

GNString* GNString::createWithDataAndEncoding(GNData* data, int32_t encoding)
{
    // Overlong data gives null, so that it cannot be mistaken for an empty text; null data gives
    // an empty string.
    if (data && data->getLength() > kLongestTextBytes) {
        GNLog("Cannot make a string of %lld bytes", static_cast<long long>(data->getLength()));
        return nullptr;
    }
    GNOwned<GNString> string = allocAndInit();
    string->initWithDataAndEncoding(data, encoding);
    return string.autorelease();
}

GNString* GNString::createWithContentsOfFilePath(GNFilePath* path)
{
    GNData* data = GNData::createWithContentsOfFilePath(path);
    if (!data)
        return nullptr;
    // With the encoding undefined, a byte order mark is tried first, then UTF-8, then Windows
    // Latin 1. A file that gives no data yields null rather than an empty string.
    return createWithDataAndEncoding(data, GNStringEncodingUndefined);
}

GNData* GNString::getDataInEncodingWithoutTerminator(int32_t encoding)
{
    GN_ASSERT_TEXT(encoding != GNStringEncodingUndefined, "destEncoding != GNStringEncodingUndefined");
    const int32_t length = getLength();
    if (length == 0)
        return GNData::createWithLength(0);
    // 8-bit text is copied as it is. The other encodings go through ensureCharacters, which leaves
    // the receiver with a UTF-16 form.
    if (encoding == GNStringEncodingWindowsLatin1 && !hasCharacters())
        return GNData::createWithBytes(getCString(), length);
    const char16_t* units = ensureCharacters();
    // The units go out in the machine's byte order and without a byte order mark, two bytes each.
    if (encoding == GNStringEncodingUnicode)
        return GNData::createWithBytes(units, int64_t(length) * 2);
    const size_t size = static_cast<size_t>(GNStringEncoding::getMaximumByteCount(encoding, length)) + 4;
    OwnedBlock<char> block(allocateUnits<char>(size));
    int32_t count = GNStringEncoding::convertCharactersToBytes(units, block.get(), encoding, length);
    return GNData::createWithBytes(block.get(), count);
}

GNData* GNString::getDataInEncoding(int32_t encoding)
{
    GNData* data = getDataInEncodingWithoutTerminator(encoding);
    static const char kTerminator[2] = { 0, 0 };
    // UTF-16 readers look for a whole 0 unit, so they need two bytes; the other encodings end with
    // one.
    data->appendBytes(kTerminator, encoding == GNStringEncodingUnicode ? 2 : 1);
    return data;
}

bool GNString::writeToFilePathInEncoding(GNFilePath* path, int32_t encoding)
{
    GN_ASSERT_TEXT(path, "filePath");
    // The file gets the bare text, since a terminator would become part of its contents.
    GNData* data = getDataInEncodingWithoutTerminator(encoding);
    return data && data->writeToFilePath(path);
}

bool GNString::writeToFilePath(GNFilePath* path)
{
    // Characters that Windows Latin 1 lacks are lost in the file; writeToFilePathInEncoding with
    // UTF-8 or Unicode keeps them.
    return writeToFilePathInEncoding(path, GNStringEncodingWindowsLatin1);
}

// --- Binary coding ----------------------------------------------------------------

namespace {

// The integer in front of an archived text says how it is stored: 1 for bytes with a terminator, 5
// for units with a byte order mark and a terminator. Changing either number would make existing
// archives unreadable.
constexpr int32_t kCodedEightBitForm = 1;
constexpr int32_t kCodedUnicodeForm = 5;

// Apart from the two forms above, the integer may be one of these encodings, and the block then
// holds terminated text in it. Any other number makes initWithCoder refuse the text.
bool isCodedTextEncoding(int32_t encoding)
{
    switch (encoding) {
    case GNStringEncodingMacOSRoman:
    case GNStringEncodingISOLatin1:
    case GNStringEncodingNextStep:
    case GNStringEncodingASCII:
    case GNStringEncodingUTF8:
        return true;
    default:
        return false;
    }
}

} // namespace

void GNString::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    coder->setVersionForClassname("GNString", 3);
    const char16_t* units = _uniChars.load(std::memory_order_acquire);
    if (units) {
        const int32_t length = _uniCharLength.load(std::memory_order_acquire);
        // Written from memory like the units, so a machine of the other byte order reads it as
        // 0xFFFE and knows that it has to swap.
        const char16_t mark = 0xFEFF;
        coder->encodeInt(kCodedUnicodeForm);
        coder->encodeBytes(&mark, 2);
        // The terminator is included: 3 units make 2 * 3 + 2 = 8 bytes. initWithCoder takes it off
        // again.
        coder->encodeBytes(units, 2 * length + 2);
    } else {
        const char* chars = _chars.load(std::memory_order_acquire);
        coder->encodeInt(kCodedEightBitForm);
        if (chars)
            coder->encodeBytes(chars, static_cast<int32_t>(strlen(chars)) + 1);
        else
            coder->encodeBytes("", 1);
    }
    coder->encodeBool(_isMutable);
}

void GNString::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    // Archives below version 2 have no form number in front of the text, so reading one would
    // swallow part of the text block.
    const int32_t form = coder->getVersionForClassname("GNString") < 2 ? kCodedEightBitForm : coder->decodeInt();
    char16_t mark = 0xFEFF;
    // The mark precedes the text block and must be read first, in the order in which
    // encodeWithCoder wrote it.
    if (form == kCodedUnicodeForm)
        coder->decodeBytes(&mark, 2);
    int32_t length = 0;
    OwnedBlock<char> block(static_cast<char*>(coder->decodeBytesWithReturnedLength(&length)));
    if (!block.get())
        return;  // the coder has failed and says so
    if (form == kCodedEightBitForm) {
        // The text ends at its terminator, or with the block when a damaged
        // one has none.
        replaceWithEightBit(block.get(), strnlen(block.get(), static_cast<size_t>(length)));
    } else if (form == kCodedUnicodeForm) {
        // The block must hold whole units and at least the terminator, and the mark must be
        // readable in one of the two byte orders.
        if (length < 2 || length % 2 != 0 || (mark != 0xFEFF && mark != 0xFFFE)) {
            coder->setErrorMessage(createStaticWithConstCString("GNString: damaged UTF-16 text."));
            return;
        }
        auto* units = reinterpret_cast<char16_t*>(block.get());
        // 8 bytes are 4 units, one of them the terminator, so 3 are kept; replaceWithUnits adds a
        // terminator of its own.
        const int32_t count = length / 2 - 1;
        for (int32_t i = 0; mark == 0xFFFE && i < count; ++i)
            units[i] = static_cast<char16_t>((units[i] >> 8) | (units[i] << 8));
        replaceWithUnits(units, static_cast<size_t>(count));
    } else if (isCodedTextEncoding(form) && length > 0) {
        dropBothForms();
        // The last byte is the terminator and is left out. Appending works only because the string
        // is still mutable at this point.
        appendBytesInEncoding(block.get(), length - 1, form);
    } else {
        coder->setErrorMessage(createStaticWithConstCString("GNString: unknown text form."));
        return;
    }
    // Set last, since an archived immutable string would otherwise refuse the append above. The
    // error paths return earlier and leave the flag as it was.
    _isMutable = coder->decodeBool();
}

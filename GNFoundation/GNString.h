#pragma once

#include "GNFoundation/GNFormatArgument.h"
#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNStringEncoding.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class GNData;
class GNFilePath;
class GNList;
class GNNumberFormatter;

// The framework's only text type. A string keeps an 8-bit form in Windows
// Latin 1 and, once an operation needs it, a UTF-16 form; from then on the
// UTF-16 form is the content and the 8-bit form only a cache of it. String
// literals of the program become shared static strings through interning.
//
// A mutable string belongs to one thread at a time. Immutable strings (the
// interned ones above all) are shared freely: the caches they build on demand
// (the other form, the hash) are published atomically, so concurrent readers
// never see a half-built form.
class GNString : public GNObject {
    GN_DECLARE_CLASS(GNString)
public:
    // --- Creation: autoreleased and immutable unless said otherwise ---------

    // The interned static string for a literal, found by the literal's
    // address: never released, not autoreleased. Two literals with the same
    // text at different addresses give two distinct (but equal) strings, so
    // never pass a buffer whose content changes. Null gives the empty string.
    static GNString* createStaticWithConstCString(const char* literal);
    static GNString* getEmptyString();
    static GNString* getWhitespaceCharacters();  // " \t\n\r"
    static GNString* getUppercaseLetters();
    static GNString* getCRLFString();

    // Null gives the interned empty string.
    static GNString* createWithCString(const char* bytes);
    static GNString* createWithCStringAndLength(const char* bytes, int32_t length);
    static GNString* createWithCStringInEncoding(const char* bytes, int32_t encoding);
    static GNString* createWithBytesAndEncoding(const void* bytes, int32_t count, int32_t encoding);
    // A count of 0 gives the interned empty string without looking at the pointer.
    static GNString* createWithCharacters(const char16_t* characters, int32_t count);
    // A copy; null gives a new empty string.
    static GNString* createWithString(GNString* string);
    // Text from bytes: a leading UTF-16 byte-order mark wins over the
    // encoding; 5 reads UTF-16 units; 9999 reads UTF-8. Bytes that are no
    // text in the encoding asked for never give an empty string: they are
    // read as Windows Latin 1, which has a character for every byte.
    static GNString* createWithDataAndEncoding(GNData* data, int32_t encoding);
    // Null when the file cannot be read; otherwise its text as above, with
    // encoding 9999.
    static GNString* createWithContentsOfFilePath(GNFilePath* path);
    // The receiver itself when it is immutable, else an immutable copy.
    GNString* copyIfMutable();

    // Owned by the caller (+1), for paths that must not depend on an
    // autorelease pool (raising an exception on a thread without one).
    static GNOwned<GNString> createRetainedWithCString(const char* bytes);

    // --- Formatting: printf conversions plus "%@" for objects --------------
    // Every conversion is checked against its argument; a format that does
    // not fit its arguments is logged and its text taken unformatted. A
    // format that ends inside a conversion is a fatal error.

    template <typename... Args>
    static GNString* createWithFormat(const char* format, const Args&... args)
    {
        auto list = GNMakeFormatArguments(args...);
        return createWithFormatArguments(format, list.data(), list.size());
    }
    static GNString* createWithFormatArguments(const char* format, const GNFormatArgument* arguments, size_t count);

    // A UTF-16 format keeps its characters.
    template <typename... Args>
    static GNString* createWithFormatString(GNString* format, const Args&... args)
    {
        auto list = GNMakeFormatArguments(args...);
        return createWithFormatStringArguments(format, list.data(), list.size());
    }
    static GNString* createWithFormatStringArguments(GNString* format, const GNFormatArgument* arguments,
        size_t count);

    // Owned by the caller (+1).
    static GNOwned<GNString> createRetainedWithFormatArguments(const char* format, const GNFormatArgument* arguments,
        size_t count);

    // The printf conversions alone (no "%@"); owned by the caller (+1), for
    // constants kept for the whole run.
    template <typename... Args>
    static GNOwned<GNString> createRetainedWithCFormat(const char* format, const Args&... args)
    {
        auto list = GNMakeFormatArguments(args...);
        return createRetainedWithCFormatArguments(format, list.data(), list.size());
    }
    static GNOwned<GNString> createRetainedWithCFormatArguments(const char* format, const GNFormatArgument* arguments,
        size_t count);

    // An immutable receiver only logs "Cannot modify an immutable string".
    template <typename... Args>
    void appendFormat(const char* format, const Args&... args)
    {
        auto list = GNMakeFormatArguments(args...);
        appendFormatArguments(format, list.data(), list.size());
    }
    void appendFormatArguments(const char* format, const GNFormatArgument* arguments, size_t count);

    template <typename... Args>
    void appendFormatString(GNString* format, const Args&... args)
    {
        auto list = GNMakeFormatArguments(args...);
        appendFormatStringArguments(format, list.data(), list.size());
    }
    void appendFormatStringArguments(GNString* format, const GNFormatArgument* arguments, size_t count);

    GNString();
    ~GNString() override;

    // --- Access ------------------------------------------------------------

    int32_t getLength();
    // The 8-bit form; valid until the string changes or dies.
    const char* getCString();
    // The UTF-16 units (built on first request), followed by a 0 unit.
    const char16_t* getCharacters();
    // The byte at `index` of the 8-bit form; the index may name the terminator.
    char getCharAtIndex(int32_t index);
    char16_t getCharacterAtIndex(int32_t index);
    // The byte length (at most 255: longer texts are cut) and the bytes.
    void getLengthPrefixedBytes(uint8_t buffer[256]);
    // A new block from GNMalloc that the caller frees with GNFree: the content
    // in `encoding`, NUL-terminated.
    char* getCStringInEncoding(int32_t encoding);
    // The content as UTF-8, for everything that reaches the operating system.
    std::string getUTF8String();
    // Autoreleased: the content in the encoding with its terminator (one 0
    // byte, two for UTF-16), and without it (empty for an empty string).
    GNData* getDataInEncoding(int32_t encoding);
    GNData* getDataInEncodingWithoutTerminator(int32_t encoding);
    // Saves the content atomically (as GNData does); an empty string empties
    // the file.
    bool writeToFilePathInEncoding(GNFilePath* path, int32_t encoding);
    bool writeToFilePath(GNFilePath* path);

    // Whether the content equals the Windows Latin 1 text `bytes`.
    bool isEqualToCString(const char* bytes);
    bool isMutable() override;
    // There is no way back.
    void setImmutable();

    // --- Changing: an immutable receiver is a fatal error ------------------

    void appendCharacters(const char16_t* characters, int32_t count);
    // 9999 decodes as UTF-8. Windows Latin 1 bytes end at the first NUL.
    void appendBytesInEncoding(const void* bytes, int32_t count, int32_t encoding);
    void appendString(GNString* string);
    void appendCString(const char* bytes);
    void appendCStringWithLength(const char* bytes, int32_t length);
    void setString(GNString* string);
    void setCString(const char* bytes);
    void setCStringWithLength(const char* bytes, int32_t length);
    void setCharacters(const char16_t* characters, int32_t count);
    void setCharacterAtIndex(char16_t character, int32_t index);
    // Both characters are Windows Latin 1.
    void replaceCharacter(char oldCharacter, char newCharacter);
    // Only shortens.
    void truncateToLength(int32_t newLength);
    void replaceCharactersInRangeWithString(int32_t location, int32_t length, GNString* string);

    // --- Equality, hashing and ordering ------------------------------------
    // All three look at the characters, whichever form holds them.

    GNString* getObjectDescription() override;
    bool isEqual(GNObject* other) override;
    GNHash getHash() override;
    int compare(GNObject* other) override;
    // Option bit 0 ignores ASCII case. Orders by UTF-16 unit.
    int compareWithOptions(GNString* string, int32_t options);
    // Raise "GNInternalInconsistencyException" unless the argument is a string.
    bool isCaseInsensitiveEqualTo(GNObject* other) override;
    // Wildcard patterns: "*", "?" and "[a-z]"; a backslash escapes the next character.
    bool isLike(GNObject* pattern) override;
    bool isCaseInsensitiveLike(GNObject* pattern) override;

    // --- Substrings and searching ----------------------------------------------
    // Positions and lengths count characters. Searches run on the 8-bit forms
    // while neither string has a UTF-16 form, and never build a form.

    GNString* getSubstringWithRange(int32_t location, int32_t length);
    GNString* getSubstringFromIndex(int32_t index);
    GNString* getSubstringToIndex(int32_t count);
    // The first occurrence that begins in start ... start + count - 1:
    // (location, the searched string's length), else (-1, 0). An empty string
    // is found at start.
    GNRange getRangeOfStringInRange(GNString* string, int32_t start, int32_t count);
    GNRange getRangeOfString(GNString* string);
    bool containsString(GNString* string);
    // Null is no prefix or suffix; the empty string is both.
    bool hasPrefix(GNString* prefix);
    bool hasSuffix(GNString* suffix);
    // In the 8-bit form; -1 when absent.
    int32_t getIndexOfCharacter(char character);
    bool containsCharacter(char character);
    int32_t getIndexOfUnicharacter(char16_t character);
    bool containsUnicharacter(char16_t character);
    // Character sets are strings: a character is in the set when it occurs in
    // the set string. True for the empty string.
    bool containsOnlyCharactersFromSet(GNString* set);
    int32_t getCommonPrefixLength(GNString* string);
    // Null for a null or empty list and when the strings share no prefix.
    static GNString* getCommonPrefixOfStrings(GNList* strings);
    // 0 for the empty string.
    virtual double getPercentageOfCharactersFromSet(GNString* set);

    // --- Splitting, joining, replacing ------------------------------------------

    // Autoreleased lists. Without skipping, an empty component before a leading
    // separator or between two separators stays; one after a trailing
    // separator is never added.
    GNList* getComponentsSeparatedByStringSkippingEmpty(GNString* separator, bool skipEmpty);
    GNList* getComponentsSeparatedByString(GNString* separator);
    GNList* getComponentsSeparatedByCharacters(GNString* separators);
    // Line breaks: CR LF, CR, LF, U+2028, U+2029.
    GNString* getStringByReplacingLineBreaks(GNString* replacement);
    // The non-empty lines.
    GNList* getLines();
    static GNString* createWithComponentsJoinedByString(GNList* components, GNString* separator);
    // Changes the mutable receiver. Each search starts again where text made by
    // the last replacement could begin a new occurrence ("aab" with "ab" by "b"
    // gives "b"); a replacement that holds the target is not searched again.
    void replaceOccurrencesOfString(GNString* target, GNString* replacement);
    GNString* getStringByReplacingOccurrencesOfString(GNString* target, GNString* replacement);

    // --- Case, trimming, removal: ASCII letters only ------------------------------
    // "Mutable" marks the operations whose new result is left mutable.

    static char16_t toUppercaseCharacter(char16_t character);
    virtual GNString* getUppercaseString();                   // mutable
    virtual GNString* getLowercaseString();                   // mutable
    virtual GNString* getCapitalizedFirstCharacterString();   // mutable
    virtual GNString* getStringWithLowercaseFirstLetter();    // mutable
    GNString* getCapitalizedWord();                           // mutable
    // "file_name list" gives "FileNameList".
    virtual GNString* getCapitalizedString();                 // mutable
    enum : int32_t { TrimStart = 2, TrimEnd = 4 };
    GNString* getStringByTrimmingCharactersAtEnds(GNString* set, int32_t flags);
    GNString* getStringByTrimmingCharacters(GNString* set);
    GNString* getStringByRemovingCharacters(GNString* set);   // mutable
    // Drops the zeros that lead a number: "07.03.2005 09:05" gives
    // "7.3.2005 9:5"; "100", "0.5" and "10:00" stay.
    GNString* getStringByRemovingLeadingZeros();              // mutable
    virtual GNString* getSingularizedString();
    virtual GNString* getPluralizedString();

    // --- Numbers -------------------------------------------------------------------
    // Read by the scanner's rules whatever the process locale; once the shared
    // number formatter exists, through it (which also takes the current
    // language's decimal separator).

    // Created on the first request and kept for the whole run; text fields
    // without a formatter of their own use it.
    static GNNumberFormatter* getSharedNumberFormatter();
    int32_t getIntValue();
    float getFloatValue();

    // --- Paths: "/" and the backslash both separate components ----------------------

    GNString* getLastPathComponent();
    GNString* getPathWithoutLastComponent();
    // A dot that is the first or the last character starts no extension.
    GNString* getPathExtension();
    GNString* getPathWithoutExtension();
    virtual GNString* getStringByAppendingPathComponent(GNString* component);
    virtual GNString* getStringByAppendingPathExtension(GNString* extension);  // mutable
    // Null is every path's extension.
    virtual bool hasPathExtension(GNString* extension);
    // Shortened with "..." to at most maximumLength characters; the receiver
    // itself when it is short enough or the mode is unknown.
    enum : int32_t { TruncateAtStart = 1, TruncateInMiddle = 2, TruncateAtEnd = 3 };
    virtual GNString* getTruncatedString(int32_t mode, int32_t maximumLength);
    // Keeps the extension whole and shortens the name before it.
    virtual GNString* getTruncatedFileName(int32_t mode, int32_t maximumLength);

    // Binary coding, version 3 of "GNString": the form (1 for 8-bit text, 5 for
    // UTF-16), the characters with their terminator, the mutable flag.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

private:
    struct Operations;
    struct ContentView;
    ContentView getContentView();
    static int compareContent(const ContentView& a, const ContentView& b, int32_t options);

    bool requireMutable();
    bool hasCharacters() const;
    // The current form's pointers, read with acquire ordering.
    char* loadChars() const;
    char16_t* loadCharacters() const;
    int32_t loadCharacterCount() const;
    // Builds the missing form; safe on shared immutable strings.
    char16_t* ensureCharacters();
    char* ensureChars();
    void dropChars();
    void dropBothForms();
    void appendEightBit(const char* bytes, size_t count);
    void appendUnits(const char16_t* units, size_t count);
    void replaceWithEightBit(const char* bytes, size_t count);
    void replaceWithUnits(const char16_t* units, size_t count);
    GNHash computeHash();

    template <typename CharT>
    static void formatInto(GNString* target, const CharT* format, size_t formatLength, GNString* formatString,
        const char* formatText, const GNFormatArgument* arguments, size_t count, bool objectsAllowed);
    void initWithDataAndEncoding(GNData* data, int32_t encoding);
    static GNOwned<GNString> createRetainedFormatted(const char* format, GNString* formatString,
        const GNFormatArgument* arguments, size_t count, bool objectsAllowed);

    std::atomic<char*> _chars { nullptr };
    std::atomic<char16_t*> _uniChars { nullptr };
    std::atomic<int32_t> _uniCharLength { -1 };
    size_t _charsCapacity = 0;       // bytes allocated for a mutable 8-bit form
    size_t _uniCharsCapacity = 0;    // units allocated for a mutable UTF-16 form
    bool _isMutable = true;
    bool _ownsChars = true;          // false for interned strings: their bytes are the literal
    std::atomic<bool> _hasHash { false };
    std::atomic<GNHash> _hash { 0 };
};

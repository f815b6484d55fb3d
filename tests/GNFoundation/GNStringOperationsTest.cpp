/*
 * Checks the GNString operations that compare, search, split, join, replace, re-case, trim,
 * shorten and take paths apart. Input literals become strings through eightBit(), unicode() or
 * bothForms(), one operation runs on them, and the result comes back as UTF-16 units through
 * unitsOf() or as narrow text through textOf(). Many tests walk a table of cases, with
 * SCOPED_TRACE naming the row that failed. Beside the text itself, some tests pin whether a result
 * is mutable and whether it is the receiver or the shared empty string, since callers can observe
 * both. The last test reaches the same operations through GNMethodInvocation by selector name.
 */
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using GNStringOperationsTest = PoolTest;

// Copies by pointer and length, so a zero unit inside the text does not end the copy. A null
// string yields the text "(null)", which makes a missing result fail its comparison with readable
// output instead of crashing the test run.
std::u16string unitsOf(GNString* string)
{
    return string ? std::u16string(string->getCharacters(), size_t(string->getLength())) : u"(null)";
}

GNString* eightBit(const char* bytes)
{
    return GNString::createWithCString(bytes);
}

// The units are appended while the string can still be changed, and only then is it frozen, so the
// order of the two calls matters. This form carries characters that 8-bit text cannot hold, such
// as U+4E00.
GNString* unicode(const std::u16string& units)
{
    GNString* string = GNString::create();
    string->appendCharacters(units.data(), int32_t(units.size()));
    string->setImmutable();
    return string;
}

// Copies the texts out of the list so that EXPECT_EQ compares their content, order and number
// rather than object pointers. The cast is unchecked: the list must hold nothing but GNString
// objects.
std::vector<std::u16string> unitsOfList(GNList* list)
{
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < list->getCount(); ++i)
        out.push_back(unitsOf(static_cast<GNString*>(list->getObjectAtIndex(i))));
    return out;
}

// Each text as an 8-bit string and as a UTF-16 string, so that every
// operation is checked on both forms (and on the mixed pairs).
std::vector<GNString*> bothForms(const char* latin1)
{
    // The second string is built from the units that the first one reports, not from the raw
    // bytes, so both hold the same text however the bytes are decoded; byte 0x80, for instance,
    // reads as U+20AC. Two nested loops over this function cover the four pairs of forms.
    GNString* narrow = eightBit(latin1);
    return { narrow, unicode(unitsOf(narrow)) };
}

// --- Comparison ---------------------------------------------------------------------

TEST_F(GNStringOperationsTest, ComparesWithAndWithoutCase)
{
    struct Case {
        const char* a;
        const char* b;
        // 1 ignores the case of ASCII letters, 0 compares exactly.
        int32_t options;
        // The exact return value and not just its sign: EXPECT_EQ would reject a result of -2
        // where -1 is listed.
        int order;
    };
    // A hex escape swallows every hex digit that follows it, and e and E are hex digits. The
    // literals in the last row are therefore split after \xDF; joined, the escape would be read as
    // \xDFe.
    const Case cases[] = {
        { "abc", "ABD", 1, -1 },  // case ignored: c < D
        { "abc", "ABD", 0, 1 },   // lower case after upper case
        { "abc", "ab", 0, 1 },    // longer after its prefix
        { "ab", "abc", 0, -1 },
        { "Stra\xDF" "e", "STRA\xDF" "E", 1, 0 },  // only ASCII letters fold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        for (GNString* a : bothForms(c.a)) {
            for (GNString* b : bothForms(c.b))
                EXPECT_EQ(a->compareWithOptions(b, c.options), c.order);
        }
    }
}

TEST_F(GNStringOperationsTest, EqualityIgnoresTheForm)
{
    // Byte 0xE9 and unit U+00E9 are the same character, so equality has to look at the text and
    // not at how it is stored.
    EXPECT_TRUE(eightBit("caf\xE9")->isEqual(unicode(u"caf\u00E9")));
    EXPECT_TRUE(eightBit("Take.WAV")->isCaseInsensitiveEqualTo(unicode(u"take.wav")));
    EXPECT_FALSE(eightBit("Take.WAV")->isCaseInsensitiveEqualTo(eightBit("take.aif")));
    EXPECT_FALSE(eightBit("\xC9")->isCaseInsensitiveEqualTo(eightBit("\xE9"))) << "only ASCII letters fold";
}

TEST_F(GNStringOperationsTest, CaseInsensitiveEqualityNeedsAString)
{
    Raised raised = raisedBy([] { eightBit("a")->isCaseInsensitiveEqualTo(GNObject::createObject()); });
    EXPECT_EQ(raised.name, "GNInternalInconsistencyException");
    // The whole reason is compared, so rewording the message in GNString means changing it here as
    // well.
    EXPECT_EQ(raised.reason, "it is only allowed to send isCaseInsensitiveEqualTo() to a string for a string");
}

// --- Substrings and searching ---------------------------------------------------------

TEST_F(GNStringOperationsTest, TakesSubstrings)
{
    // The text has 7 units, so the range (5, 2) ends exactly at its end, the furthest a range may
    // reach.
    for (GNString* string : bothForms("take 12")) {
        EXPECT_EQ(unitsOf(string->getSubstringWithRange(5, 2)), u"12");
        EXPECT_EQ(unitsOf(string->getSubstringFromIndex(5)), u"12");
        EXPECT_EQ(unitsOf(string->getSubstringToIndex(4)), u"take");
        // An empty range gives the shared empty string; this compares pointers, so a new string of
        // length 0 would fail.
        EXPECT_EQ(string->getSubstringWithRange(3, 0), GNString::getEmptyString());
    }
    EXPECT_EQ(unitsOf(unicode(u"a\u4E00b")->getSubstringWithRange(1, 2)), u"\u4E00b");
    // 2 + 2 = 4 lies past the length of 3. A range that does not fit raises an exception and is
    // not cut down to what is there.
    Raised raised = raisedBy([] { eightBit("abc")->getSubstringWithRange(2, 2); });
    EXPECT_EQ(raised.name, "GNAssertionException");
}

TEST_F(GNStringOperationsTest, FindsStringsInRanges)
{
    struct Case {
        const char* text;
        const char* searched;
        int32_t start;
        int32_t count;
        // A location of -1 means not found. The length cannot tell this, because a match of the
        // empty string also has length 0.
        GNRange found;
    };
    // The range limits where a match begins, not where it ends. In the first text "=" stands at 1
    // and 5: start 2 with count 3 admits the beginnings 2 to 4 and finds nothing, while count 4
    // admits 5 as well. "c=d" begins at 4, inside 0 to 4, and is found although it ends at 7. The
    // last row shows that a count beyond the end of the text is accepted.
    const Case cases[] = {
        { "a=b;c=d", "=", 0, 7, { 1, 1 } },
        { "a=b;c=d", "=", 2, 5, { 5, 1 } },     // begins at or after start
        { "a=b;c=d", "=", 2, 3, { -1, 0 } },    // must begin less than count after start
        { "a=b;c=d", "=", 2, 4, { 5, 1 } },
        { "a=b;c=d", "c=d", 0, 5, { 4, 3 } },   // may end beyond the range
        { "a=b;c=d", "x", 0, 7, { -1, 0 } },
        { "a=b", "", 2, 1, { 2, 0 } },          // the empty string is found at start
        { "ab", "abc", 0, 2, { -1, 0 } },
        { "", "a", 0, 1, { -1, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.searched + " from " + std::to_string(c.start));
        for (GNString* text : bothForms(c.text)) {
            for (GNString* searched : bothForms(c.searched)) {
                GNRange range = text->getRangeOfStringInRange(searched, c.start, c.count);
                EXPECT_EQ(range.location, c.found.location);
                EXPECT_EQ(range.length, c.found.length);
            }
        }
    }
    EXPECT_EQ(unicode(u"\u4E00\u4E8C\u4E09")->getRangeOfString(unicode(u"\u4E09")).location, 2);
    // The 8-bit form puts 0x1A in place of a character it cannot hold. A search that narrowed the
    // receiver first would find a match here, so mixed pairs have to be compared as UTF-16 units.
    EXPECT_FALSE(unicode(u"\u4E00")->containsString(eightBit("\x1A"))) << "a lost character is not the 0x1A byte";
    EXPECT_TRUE(eightBit("take.wav")->containsString(eightBit(".wav")));
}

TEST_F(GNStringOperationsTest, TestsPrefixesAndSuffixes)
{
    struct Case {
        const char* text;
        const char* affix;  // null: no string
        bool prefix;
        bool suffix;
    };
    // In the fifth row the suffix test would have to start at 3 - 8 = -5, so the lengths must be
    // compared before any characters are.
    const Case cases[] = {
        { "take.wav", "take", true, false },
        { "take.wav", ".wav", false, true },
        { "take.wav", "", true, true },
        { "take.wav", nullptr, false, false },
        { "wav", "take.wav", false, false },  // longer than the receiver
        { "", "", true, true },
        { "aXa", "a", true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + (c.affix ? c.affix : "null"));
        for (GNString* text : bothForms(c.text)) {
            // Null matches neither end, whereas the empty string matches both. It is passed on
            // directly because bothForms() needs text to build from.
            if (!c.affix) {
                EXPECT_EQ(text->hasPrefix(nullptr), c.prefix);
                EXPECT_EQ(text->hasSuffix(nullptr), c.suffix);
                continue;
            }
            for (GNString* affix : bothForms(c.affix)) {
                EXPECT_EQ(text->hasPrefix(affix), c.prefix);
                EXPECT_EQ(text->hasSuffix(affix), c.suffix);
            }
        }
    }
}

TEST_F(GNStringOperationsTest, FindsCharactersAndCountsSets)
{
    for (GNString* text : bothForms("a1b2")) {
        EXPECT_EQ(text->getIndexOfCharacter('b'), 2);
        EXPECT_EQ(text->getIndexOfCharacter('z'), -1);
        EXPECT_TRUE(text->containsCharacter('2'));
        EXPECT_EQ(text->getIndexOfUnicharacter(u'2'), 3);
        EXPECT_FALSE(text->containsUnicharacter(u'\u4E00'));
        // Two of the four characters are digits: 2 / 4 = 50 percent.
        EXPECT_DOUBLE_EQ(text->getPercentageOfCharactersFromSet(eightBit("0123456789")), 50.0);
        EXPECT_FALSE(text->containsOnlyCharactersFromSet(eightBit("0123456789")));
        EXPECT_TRUE(text->containsOnlyCharactersFromSet(eightBit("ab12")));
    }
    EXPECT_EQ(unicode(u"x\u4E00")->getIndexOfUnicharacter(u'\u4E00'), 1);
    EXPECT_EQ(eightBit("\x80")->getIndexOfUnicharacter(u'\u20AC'), 0) << "8-bit bytes are read as characters";
    // An empty text holds no character outside the set, so the answer is true, yet its percentage
    // below is 0 and not 100. The first method can therefore not be replaced by a test for 100
    // percent.
    EXPECT_TRUE(GNString::getEmptyString()->containsOnlyCharactersFromSet(eightBit("a")));
    EXPECT_DOUBLE_EQ(GNString::getEmptyString()->getPercentageOfCharactersFromSet(eightBit("a")), 0.0);
    // The zero character is refused with an exception rather than reported as absent.
    EXPECT_EQ(raisedBy([] { eightBit("a")->containsCharacter(0); }).name, "GNAssertionException");
}

TEST_F(GNStringOperationsTest, FindsCommonPrefixes)
{
    // The five shared units are the four letters of "Take" and the blank; the texts differ at
    // index 5.
    EXPECT_EQ(eightBit("Take 1")->getCommonPrefixLength(unicode(u"Take 2")), 5);
    EXPECT_EQ(eightBit("abc")->getCommonPrefixLength(eightBit("xbc")), 0);

    struct Case {
        std::vector<const char*> strings;
        const char* prefix;  // null: no prefix
    };
    // Nothing in common is reported as null, not as an empty string, and so is an empty list. In
    // the fourth row the first two strings share "ab", but the third cuts that down to nothing. A
    // single string is its own prefix.
    const Case cases[] = {
        { {}, nullptr },
        { { "only" }, "only" },
        { { "Take 1.wav", "Take 2.wav", "Take 10.wav" }, "Take " },
        { { "abc", "abd", "xyz" }, nullptr },
        { { "same", "same" }, "same" },
    };
    for (const Case& c : cases) {
        GNList* list = GNList::createWithObjectArray(nullptr, 0);
        for (const char* s : c.strings)
            list->addObject(eightBit(s));
        GNString* prefix = GNString::getCommonPrefixOfStrings(list);
        if (c.prefix) {
            EXPECT_EQ(textOf(prefix), c.prefix);
        } else {
            EXPECT_EQ(prefix, nullptr);
        }
    }
    EXPECT_EQ(GNString::getCommonPrefixOfStrings(nullptr), nullptr);
}

// --- Splitting, joining, replacing -----------------------------------------------------

TEST_F(GNStringOperationsTest, SplitsAtASeparator)
{
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::u16string> keepingEmpty;
        std::vector<std::u16string> skippingEmpty;
    };
    // Text after the last separator counts only if there is some, even when empty components are
    // kept. ",a,,b," thus gives four components and not five, ",," gives two and not three, and
    // the empty text gives none.
    const Case cases[] = {
        { ",a,,b,", ",", { u"", u"a", u"", u"b" }, { u"a", u"b" } },
        { "a, b, c", ", ", { u"a", u"b", u"c" }, { u"a", u"b", u"c" } },
        { "abc", ",", { u"abc" }, { u"abc" } },
        { "", ",", {}, {} },
        { ",,", ",", { u"", u"" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (GNString* text : bothForms(c.text)) {
            for (GNString* separator : bothForms(c.separator)) {
                EXPECT_EQ(unitsOfList(text->getComponentsSeparatedByStringSkippingEmpty(separator, false)),
                    c.keepingEmpty);
                // The short form of the method skips empty components; keeping them takes the
                // explicit false above.
                EXPECT_EQ(unitsOfList(text->getComponentsSeparatedByString(separator)), c.skippingEmpty);
            }
        }
    }
}

TEST_F(GNStringOperationsTest, SplittingKeepsCharactersThe8BitFormLacks)
{
    // The separator is 8-bit while the text is not, so the components must be cut from the UTF-16
    // units. U+1F600 takes two units, a surrogate pair, and both must arrive in the second
    // component.
    GNList* components = unicode(u"\u4E00\u4E8C,\U0001F600")->getComponentsSeparatedByString(eightBit(","));
    EXPECT_EQ(unitsOfList(components), (std::vector<std::u16string> { u"\u4E00\u4E8C", u"\U0001F600" }));
}

TEST_F(GNStringOperationsTest, SplitsAtCharactersOfASet)
{
    for (GNString* text : bothForms(" a\tb  c\r\n")) {
        // Adjacent blanks and those at either end produce no empty components, and the CR LF at
        // the end counts as two such blanks.
        EXPECT_EQ(unitsOfList(text->getComponentsSeparatedByCharacters(GNString::getWhitespaceCharacters())),
            (std::vector<std::u16string> { u"a", u"b", u"c" }));
    }
    // A set without characters could never split anything and is refused with an exception.
    EXPECT_EQ(raisedBy([] { eightBit("a")->getComponentsSeparatedByCharacters(GNString::getEmptyString()); }).name,
        "GNAssertionException");
}

TEST_F(GNStringOperationsTest, SplitsIntoLines)
{
    // CR LF, CR, LF, U+2028 and U+2029 each end a line. Empty lines are dropped, so the two line
    // feeds after "three" leave no gap in the result.
    GNString* text = unicode(u"one\r\ntwo\rthree\n\nfour\u2028five\u2029");
    EXPECT_EQ(unitsOfList(text->getLines()),
        (std::vector<std::u16string> { u"one", u"two", u"three", u"four", u"five" }));
    // CR LF is one line break and gets one replacement; treating its two characters separately
    // would give "a||b|c".
    EXPECT_EQ(unitsOf(eightBit("a\r\nb\rc")->getStringByReplacingLineBreaks(eightBit("|"))), u"a|b|c");
    // Checked again on 8-bit text, without U+2028 and U+2029, which have no 8-bit form.
    EXPECT_EQ(unitsOfList(eightBit("one\r\ntwo\rthree\n\nfour")->getLines()),
        (std::vector<std::u16string> { u"one", u"two", u"three", u"four" }));
}

TEST_F(GNStringOperationsTest, JoinsComponents)
{
    GNList* list = GNList::createWithObjects(eightBit("a"), unicode(u"\u4E00"), eightBit("c"));
    EXPECT_EQ(unitsOf(GNString::createWithComponentsJoinedByString(list, eightBit(", "))), u"a, \u4E00, c");
    // A null separator joins the components directly, and a null list below gives an empty string,
    // not null.
    EXPECT_EQ(unitsOf(GNString::createWithComponentsJoinedByString(list, nullptr)), u"a\u4E00c");
    EXPECT_EQ(unitsOf(GNString::createWithComponentsJoinedByString(nullptr, eightBit(","))), u"");
    EXPECT_FALSE(GNString::createWithComponentsJoinedByString(list, nullptr)->isMutable());
}

TEST_F(GNStringOperationsTest, ReplacesOccurrences)
{
    struct Case {
        const char* what;
        std::u16string text;
        const char16_t* target;       // null: no string
        const char16_t* replacement;  // null: no string
        std::u16string result;
    };
    // Replacement goes on until no target is left: "aab" with "ab" to "b" becomes "ab" and then
    // "b", and with "ab" to "ba" it becomes "aba" and then "baa". That would never finish when the
    // replacement contains the target, so there each original occurrence is replaced just once, as
    // in "aXa" to "aaXaa". A null or empty target or a null replacement leaves the text alone, but
    // an empty replacement deletes the target.
    const Case cases[] = {
        { "same length", u"a-b-c", u"-", u"+", u"a+b+c" },
        { "shorter", u"a--b--c", u"--", u"-", u"a-b-c" },
        { "replaced text is searched again", u"aab", u"ab", u"b", u"b" },
        { "same length, searched again", u"aab", u"ab", u"ba", u"baa" },
        { "longer", u"a.b", u".", u"...", u"a...b" },
        { "replacement holding the target ends", u"aXa", u"a", u"aa", u"aaXaa" },
        { "characters outside Latin 1", u"\u4E00-\u4E00", u"\u4E00", u"x", u"x-x" },
        { "null target", u"abc", nullptr, u"x", u"abc" },
        { "empty target", u"abc", u"", u"x", u"abc" },
        { "null replacement", u"abc", u"b", nullptr, u"abc" },
        { "target equals replacement", u"abc", u"b", u"b", u"abc" },
        { "deleting", u"a b c", u" ", u"", u"abc" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Null has to be tested before unicode() is called, because constructing a std::u16string
        // from a null pointer is undefined.
        GNString* target = c.target ? unicode(c.target) : nullptr;
        GNString* replacement = c.replacement ? unicode(c.replacement) : nullptr;
        GNString* copy = unicode(c.text)->getStringByReplacingOccurrencesOfString(target, replacement);
        EXPECT_EQ(unitsOf(copy), c.result);
        EXPECT_FALSE(copy->isMutable());
        // The same on 8-bit strings where the texts have an 8-bit form.
        std::string narrow = unicode(c.text)->getCString();
        // 0x1A in the narrow text marks a character that was lost. The expected result would no
        // longer apply then, so the row with U+4E00 runs only in its UTF-16 form.
        if (narrow.find('\x1A') == std::string::npos) {
            // This half edits the string in place, so it needs a mutable one, filled by appending.
            // GNOwned holds the result of allocAndInit(), whereas the strings from the create
            // methods are kept as plain pointers.
            GNOwned<GNString> changed = GNString::allocAndInit();
            changed->appendCString(narrow.c_str());
            changed->replaceOccurrencesOfString(target ? eightBit(target->getCString()) : nullptr,
                replacement ? eightBit(replacement->getCString()) : nullptr);
            EXPECT_EQ(unitsOf(changed), c.result) << "8-bit";
        }
    }
}

// --- Case, trimming, removal --------------------------------------------------------------

TEST_F(GNStringOperationsTest, ChangesCase)
{
    struct Case {
        const char* what;
        // Pointer to member function, so that one loop can call all the methods in the table; a
        // method added here must take no arguments and return GNString*.
        GNString* (GNString::*change)();
        const char* text;
        const char* result;
    };
    // The methods differ in what they do after the first letter. "first upper" leaves the rest
    // alone, so the O of "One" survives, while "word" lowers it, "tAKE" to "Take".
    // getCapitalizedString() treats each word that way and drops the underscores and blanks
    // between them, so "THREE_" ends up as "Three". Bytes 0xE9 and 0xC9 stay as they are because
    // only ASCII letters change.
    const Case cases[] = {
        { "upper", &GNString::getUppercaseString, "Take \xE9 1", "TAKE \xE9 1" },
        { "lower", &GNString::getLowercaseString, "TAKE \xC9 1", "take \xC9 1" },
        { "first upper", &GNString::getCapitalizedFirstCharacterString, "take One", "Take One" },
        { "first upper of empty", &GNString::getCapitalizedFirstCharacterString, "", "" },
        { "first lower", &GNString::getStringWithLowercaseFirstLetter, "PitchOffset", "pitchOffset" },
        { "word", &GNString::getCapitalizedWord, "tAKE", "Take" },
        { "words joined", &GNString::getCapitalizedString, "file_name list", "FileNameList" },
        { "words at blanks of every kind", &GNString::getCapitalizedString, " one\ttwo\r\nTHREE_ ", "OneTwoThree" },
        { "no words", &GNString::getCapitalizedString, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (GNString* text : bothForms(c.text)) {
            GNString* result = (text->*c.change)();
            // The expected text takes the same way from bytes to units as the input, so bytes
            // above 0x7F are decoded alike on both sides.
            EXPECT_EQ(unitsOf(result), unitsOf(eightBit(c.result)));
            // Holds for the empty texts too: the caller gets a string it may go on changing.
            EXPECT_TRUE(result->isMutable());
        }
    }
    EXPECT_EQ(GNString::toUppercaseCharacter(u'q'), u'Q');
    EXPECT_EQ(GNString::toUppercaseCharacter(u'\u00E9'), u'\u00E9');
    EXPECT_EQ(unitsOf(unicode(u"\u4E00a")->getUppercaseString()), u"\u4E00A");
}

TEST_F(GNStringOperationsTest, TrimsAndRemovesCharacters)
{
    GNString* blanks = GNString::getWhitespaceCharacters();
    for (GNString* text : bothForms("  a b \t")) {
        // Trimming stops at the first character outside the set, so the blank between a and b
        // stays; getStringByRemovingCharacters() takes that one away as well.
        EXPECT_EQ(unitsOf(text->getStringByTrimmingCharacters(blanks)), u"a b");
        EXPECT_EQ(unitsOf(text->getStringByTrimmingCharactersAtEnds(blanks, GNString::TrimStart)), u"a b \t");
        EXPECT_EQ(unitsOf(text->getStringByTrimmingCharactersAtEnds(blanks, GNString::TrimEnd)), u"  a b");
        EXPECT_EQ(unitsOf(text->getStringByRemovingCharacters(blanks)), u"ab");
        EXPECT_TRUE(text->getStringByRemovingCharacters(blanks)->isMutable());
    }
    // When nothing is left, the result is the shared empty string itself, checked by pointer.
    EXPECT_EQ(eightBit(" \t ")->getStringByTrimmingCharacters(blanks), GNString::getEmptyString());
    EXPECT_EQ(unitsOf(unicode(u"\u4E00x\u4E00")->getStringByTrimmingCharacters(unicode(u"\u4E00"))), u"x");
}

TEST_F(GNStringOperationsTest, RemovesTheZerosThatLeadNumbers)
{
    struct Case {
        const char* text;
        const char* result;
    };
    // Zeros go only where they begin a number and another digit follows them. In "07.03.2005" the
    // zeros before 7 and 3 go, but those in 2005 come after the 2 and stay. "00" and the 0 of
    // "0.5" stay since no other digit follows, so a number never vanishes altogether.
    const Case cases[] = {
        { "07.03.2005 09:05", "7.3.2005 9:5" },
        { "100", "100" },
        { "0.5", "0.5" },
        { "10:00", "10:00" },
        { "00", "00" },
        { "007", "7" },
        { "07052005", "7052005" },  // the zeros inside the number after the first stay
        { "a05b", "a5b" },
        { "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (GNString* text : bothForms(c.text))
            EXPECT_EQ(textOf(text->getStringByRemovingLeadingZeros()), c.result);
    }
}

TEST_F(GNStringOperationsTest, SingularizesAndPluralizes)
{
    struct Case {
        const char* text;
        const char* singular;
        const char* plural;
    };
    // The rules are mechanical and do not ask whether the word already has the wanted form.
    // Singular: with four or more characters a final "ies" becomes "y", otherwise the last
    // character goes, whatever it is, as in "file" to "fil". Plural: a final "y" becomes "ies",
    // otherwise an "s" is added, as in "entries" to "entriess". The "y" and "ies" endings keep
    // their case, but the added "s" is always small.
    const Case cases[] = {
        { "entries", "entry", "entriess" },
        { "ENTRIES", "ENTRY", "ENTRIESs" },
        { "files", "file", "filess" },
        { "entry", "entr", "entries" },
        { "ENTRY", "ENTR", "ENTRIES" },
        { "file", "fil", "files" },
        { "abc", "ab", "abcs" },
        { "ies", "ie", "iess" },  // fewer than four characters: the last one goes
        { "", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (GNString* text : bothForms(c.text)) {
            EXPECT_EQ(textOf(text->getSingularizedString()), c.singular);
            EXPECT_EQ(textOf(text->getPluralizedString()), c.plural);
            EXPECT_TRUE(text->getPluralizedString()->isMutable());
        }
    }
}

// --- Paths -------------------------------------------------------------------------------

TEST_F(GNStringOperationsTest, TakesPathsApart)
{
    struct Case {
        const char* path;
        const char* lastComponent;
        const char* withoutLastComponent;
        const char* extension;
        const char* withoutExtension;
    };
    // Slash and backslash both separate. Without a separator, the path minus its last component is
    // the whole path, so "plain" stands in both columns. Cutting "/usr" at its separator would
    // leave nothing, so the root "/" is kept, while "/" alone gives an empty text. Only the last
    // dot counts for the extension: "x.tar.gz" has "gz" and leaves "x.tar".
    const Case cases[] = {
        { "/usr/share/take.wav", "take.wav", "/usr/share", "wav", "/usr/share/take" },
        { "C:\\Audio\\take.wav", "take.wav", "C:\\Audio", "wav", "C:\\Audio\\take" },
        { "x.tar.gz", "x.tar.gz", "x.tar.gz", "gz", "x.tar" },
        { ".profile", ".profile", ".profile", "", ".profile" },  // a leading dot starts no extension
        { "name.", "name.", "name.", "", "name." },              // nor does a trailing one
        { "a/b.c/d", "d", "a/b.c", "", "a/b.c/d" },              // a dot before the last separator
        { "/", "", "", "", "/" },
        { "/usr", "usr", "/", "", "/usr" },
        { "a\\b", "b", "a", "", "a\\b" },
        { "dir/", "", "dir", "", "dir/" },
        { "plain", "plain", "plain", "", "plain" },
        { "a.b", "a.b", "a.b", "b", "a" },
        { "", "", "", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (GNString* path : bothForms(c.path)) {
            EXPECT_EQ(textOf(path->getLastPathComponent()), c.lastComponent);
            EXPECT_EQ(textOf(path->getPathWithoutLastComponent()), c.withoutLastComponent);
            EXPECT_EQ(textOf(path->getPathExtension()), c.extension);
            EXPECT_EQ(textOf(path->getPathWithoutExtension()), c.withoutExtension);
        }
    }
    GNString* plain = eightBit("plain");
    // Compares pointers: with no separator to cut at, no copy is made.
    EXPECT_EQ(plain->getLastPathComponent(), plain) << "the receiver itself";
    EXPECT_EQ(plain->getPathExtension(), GNString::getEmptyString());
    EXPECT_EQ(unitsOf(unicode(u"/\u4E00/\u97F3.wav")->getLastPathComponent()), u"\u97F3.wav");
}

TEST_F(GNStringOperationsTest, AppendsComponentsAndExtensions)
{
    struct Case {
        const char* path;
        const char* component;  // null: no string
        const char* joined;
    };
    // A slash is inserted only if neither side brings a separator. An empty path counts as
    // bringing none, so "" and "file" give "/file", and a backslash at the end of the path is
    // enough. A null component acts like an empty one.
    const Case cases[] = {
        { "dir/", "file", "dir/file" },
        { "dir", "/file", "dir/file" },
        { "dir", "file", "dir/file" },
        { "", "file", "/file" },
        { "dir\\", "file", "dir\\file" },
        { "dir", "", "dir/" },
        { "dir", nullptr, "dir/" },
        { "dir/", "/file", "dir//file" },  // nothing is taken away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " + " + (c.component ? c.component : "null"));
        GNString* joined = eightBit(c.path)->getStringByAppendingPathComponent(c.component ? eightBit(c.component) : nullptr);
        EXPECT_EQ(textOf(joined), c.joined);
        EXPECT_FALSE(joined->isMutable());
    }
    GNString* withExtension = eightBit("take")->getStringByAppendingPathExtension(eightBit("wav"));
    EXPECT_EQ(textOf(withExtension), "take.wav");
    // Unlike the joined path above, which is immutable, this result can still be changed.
    EXPECT_TRUE(withExtension->isMutable());
    EXPECT_EQ(textOf(eightBit("take")->getStringByAppendingPathExtension(nullptr)), "take");

    struct ExtensionCase {
        const char* path;
        const char* extension;  // null: no string
        bool has;
    };
    // The extension must follow a dot that has at least one character before it, which fits
    // getPathExtension() finding none in ".profile". Asking for a null extension is answered with
    // true, even though the path has one.
    const ExtensionCase extensions[] = {
        { "take.wav", "wav", true },
        { "take.wav", "av", false },   // no dot before it
        { ".wav", "wav", false },      // nothing before the dot
        { "a.wav", "wav", true },
        { "take.wav", nullptr, true },
        { "take.WAV", "wav", false },  // exact
    };
    for (const ExtensionCase& c : extensions) {
        SCOPED_TRACE(c.path);
        for (GNString* path : bothForms(c.path))
            EXPECT_EQ(path->hasPathExtension(c.extension ? eightBit(c.extension) : nullptr), c.has);
    }
}

TEST_F(GNStringOperationsTest, TruncatesWithAnEllipsis)
{
    struct Case {
        const char* text;
        int32_t mode;
        int32_t maximum;
        const char* result;
    };
    // The maximum includes the three dots. With 6, three characters remain: the last three, the
    // first three, or in the middle mode two in front and one behind, since the front gets the odd
    // one. With 7, four remain and are split evenly. Below 3 the ellipsis itself is cut, so the
    // result still keeps within the limit.
    const Case cases[] = {
        { "abcdefgh", GNString::TruncateAtStart, 6, "...fgh" },
        { "abcdefgh", GNString::TruncateInMiddle, 6, "ab...h" },
        { "abcdefgh", GNString::TruncateAtEnd, 6, "abc..." },
        { "abcdefghi", GNString::TruncateInMiddle, 7, "ab...hi" },
        { "abcdefghi", GNString::TruncateInMiddle, 3, "..." },
        { "abcdefgh", GNString::TruncateAtEnd, 3, "..." },
        { "abcdefgh", GNString::TruncateAtEnd, 2, ".." },  // not even the ellipsis fits
        { "abcdefgh", GNString::TruncateAtStart, 0, "" },
        { "abcdefgh", GNString::TruncateAtEnd, 8, "abcdefgh" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " mode " + std::to_string(c.mode) + " max " + std::to_string(c.maximum));
        for (GNString* text : bothForms(c.text)) {
            GNString* result = text->getTruncatedString(c.mode, c.maximum);
            EXPECT_EQ(textOf(result), c.result);
            EXPECT_LE(result->getLength(), std::max(c.maximum, 0));
        }
    }
    GNString* text = eightBit("abcdefgh");
    EXPECT_EQ(text->getTruncatedString(GNString::TruncateAtEnd, 20), text) << "short enough: the receiver";
    // No mode may take the value 0, because this expects it to be unknown and to leave even a text
    // that is too long as it is.
    EXPECT_EQ(text->getTruncatedString(0, 4), text) << "unknown mode: the receiver";
    EXPECT_EQ(unitsOf(unicode(u"\u4E00\u4E01\u4E02\u4E03\u4E04")->getTruncatedString(GNString::TruncateAtEnd, 4)),
        u"\u4E00...");
}

TEST_F(GNStringOperationsTest, TruncatesFileNamesBeforeTheExtension)
{
    struct Case {
        const char* name;
        int32_t mode;
        int32_t maximum;
        const char* result;
    };
    // The extension and its dot are kept and count towards the maximum: 10 - 4 leaves 6 for the
    // name, that is three letters and the ellipsis. The four dots in "ave....wav" are the ellipsis
    // followed by the dot of the extension. Without an extension all 10 go to the name, seven
    // letters and three dots.
    const Case cases[] = {
        { "averylongname.wav", GNString::TruncateAtEnd, 10, "ave....wav" },
        { "averylongname.wav", GNString::TruncateAtStart, 10, "...ame.wav" },
        { "short.wav", GNString::TruncateAtEnd, 10, "short.wav" },
        { "averylongname", GNString::TruncateAtEnd, 10, "averylo..." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textOf(eightBit(c.name)->getTruncatedFileName(c.mode, c.maximum)), c.result);
    }
}

// --- By name --------------------------------------------------------------------------------

TEST_F(GNStringOperationsTest, AnswersDerivedTextsByName)
{
    struct Case {
        const char* selector;
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        { "getLastPathComponent", "/a/take.wav", "take.wav" },
        { "getCapitalizedString", "file_name", "FileName" },
        { "getCapitalizedFirstCharacterString", "take", "Take" },
        { "getSingularizedString", "entries", "entry" },
        { "getPluralizedString", "entry", "entries" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        GNMethodInvocation* invocation
            = GNMethodInvocation::createWithTargetSelectorAndSignature(eightBit(c.text), c.selector, "@", nullptr);
        // Must be an ASSERT: it leaves the test on failure, so the next line never reads the
        // result of a call that did not take place.
        ASSERT_TRUE(invocation->invoke());
        // The return value is found at index 0 of the arguments once invoke() has succeeded.
        EXPECT_EQ(textOf(static_cast<GNString*>(invocation->getArguments()->getObjectAtIndex(0))), c.result);
    }
    GNString* string = eightBit("a");
    EXPECT_TRUE(string->respondsToSelector("getLastPathComponent"));
    // The table above invokes this very selector successfully, so respondsToSelector() does not
    // tell whether an invocation will work. The two answers are pinned separately.
    EXPECT_FALSE(string->respondsToSelector("getPluralizedString"));
    // getUppercaseString() can be called directly but not by name; invoke() reports that by
    // returning false.
    EXPECT_FALSE(GNMethodInvocation::createWithTargetSelectorAndSignature(string, "getUppercaseString", "@", nullptr)
                     ->invoke());
}

} // namespace

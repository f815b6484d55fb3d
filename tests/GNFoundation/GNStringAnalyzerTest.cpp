/*
 * Checks reading text one character at a time and matching it against wildcard patterns. The first
 * tests drive a reader directly: setString loads the text and each later read carries on where the
 * last one stopped, so the order of the checks matters. The matching tests run one table of
 * patterns through both string methods and the static matcher, and the last test covers input that
 * raises instead of giving an answer.
 */
#include "GNFoundation/GNPatternAnalyzer.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringAnalyzer.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using GNStringAnalyzerTest = PoolTest;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

TEST_F(GNStringAnalyzerTest, ReadsAndPeeksCharacters)
{
    GNOwned<GNStringAnalyzer> reader = GNStringAnalyzer::allocAndInit();
    reader->setString(str("ab"));
    EXPECT_EQ(reader->getCurrentCharacter(), u'a');
    EXPECT_EQ(reader->readCharacter(), u'a');
    EXPECT_EQ(reader->getCurrentCharacter(), u'b');
    EXPECT_EQ(reader->readCharacter(), u'b');
    EXPECT_TRUE(reader->isAtEnd());
    // Both characters are consumed by now: past the end, looking and reading give 0 instead of
    // failing.
    EXPECT_EQ(reader->getCurrentCharacter(), 0);
    EXPECT_EQ(reader->readCharacter(), 0);
    // Position 1 holds "b", which peekCharacter sees without moving on, as the unchanged position
    // afterwards shows.
    reader->setPosition(1);
    EXPECT_EQ(reader->getCurrentCharacter(), 0) << "setting the position alone makes nothing current";
    EXPECT_EQ(reader->peekCharacter(), u'b');
    EXPECT_EQ(reader->getPosition(), 1);
    reader->setString(GNString::getEmptyString());
    EXPECT_TRUE(reader->isAtEnd());
    EXPECT_EQ(reader->getCurrentCharacter(), 0);
}

TEST_F(GNStringAnalyzerTest, PatternsReadEscapesAndBracketSets)
{
    GNOwned<GNPatternAnalyzer> reader = GNPatternAnalyzer::allocAndInit();
    // Without the C++ escaping the text is \*a-cx-z\b]q. The set is read from just after where its
    // "[" would stand, and its "]" is consumed, so the next read gives "q".
    reader->setString(str("\\*a-cx-z\\b]q"));
    EXPECT_EQ(reader->readCharacter(), u'*');
    // A range comes back as its first character, then "-" and both bounds: a-c turns into "a-ac",
    // while the single "b" stays as it is.
    EXPECT_EQ(textOf(reader->readBracketExpression()), "a-ac" "x-xz" "b");
    EXPECT_EQ(reader->readCharacter(), u'q');
    reader->setString(str("-a]"));
    EXPECT_EQ(textOf(reader->readBracketExpression()), "---a") << "a leading \"-\" is a range of itself";

    struct Case {
        const char* set;
        char16_t character;
        bool in;
    };
    // The sets are in the expanded form, where "-" is followed by two bounds: "-az" takes in "m"
    // but not "A", and "---" runs from "-" to "-".
    const Case cases[] = {
        { "-az", u'm', true }, { "-az", u'A', false }, { "x-az", u'x', true }, { "", u'a', false },
        { "---", u'-', true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GNStringAnalyzer::isCharacterInBracketSet(str(c.set), c.character), c.in) << c.set;
}

struct PatternCase {
    const char* pattern;
    const char* text;
    bool matches;
    bool matchesIgnoringCase;
};

// For "*a[xy]" on "abax" the first "a" is followed by "b", which is not in the set, so the "*"
// takes "ab" and the later "a" and "x" match. For "*?[ab]" on "a" the "?" uses up the only
// character and leaves none for the set.
const PatternCase kPatterns[] = {
    { "*.wav", "take.wav", true, true },
    { "*.wav", "take.aif", false, false },
    { "*.WAV", "Take.wav", false, true },
    { "t?ke*", "take 1", true, true },
    { "t?ke", "tke", false, false },
    { "[a-c]*", "beat", true, true },
    { "[a-c]*", "drum", false, false },
    { "[a-c]*", "Beat", false, true },
    { "a*b*c", "aXbYbZc", true, true },
    { "a*b*c", "aXbYbZ", false, false },
    { "*", "", true, true },
    { "*", "anything", true, true },
    { "", "", true, true },
    { "", "a", false, false },
    { "a", "", false, false },
    { "*a", "banana", true, true },          // the last "a"
    { "*an*a", "banana", true, true },       // a later "an" after backtracking
    { "*na", "nanana", true, true },
    { "**x", "abx", true, true },
    { "*?", "", false, false },
    { "*?", "a", true, true },
    { "[]x", "ax", false, false },           // an empty set matches nothing
    { "\\*", "*", true, true },              // an escaped "*" still reads as "*"
    { "take", "take", true, true },
    { "take", "takes", false, false },
    { "*[ab]", "xa", true, true },           // a set after a "*"
    { "*[ab]", "xc", false, false },
    { "*a[xy]", "abax", true, true },        // the "*" absorbs more after a failed set
    { "*[0-9][0-9]", "take 12", true, true },
    { "*[0-9]x", "a1b2x", true, true },
    { "*?[ab]", "a", false, false },
    { "a*[A-C]", "aXb", false, true },       // the set is lower-cased too
};

TEST_F(GNStringAnalyzerTest, MatchesWildcardPatterns)
{
    for (const PatternCase& c : kPatterns) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(str(c.text)->isLike(str(c.pattern)), c.matches);
        EXPECT_EQ(str(c.text)->isCaseInsensitiveLike(str(c.pattern)), c.matchesIgnoringCase);
        // With false as the last argument case counts, so the answer must agree with isLike.
        EXPECT_EQ(GNStringAnalyzer::matchesPattern(str(c.text), str(c.pattern), false), c.matches);
    }
    // A null text fails even against "*", which the empty string matches.
    EXPECT_FALSE(GNStringAnalyzer::matchesPattern(nullptr, str("*"), false));
}

TEST_F(GNStringAnalyzerTest, BadPatternsAndArgumentsRaise)
{
    // The set has no closing "]": matching raises instead of returning false, and the reason
    // quotes the whole pattern.
    Raised unterminated = raisedBy([] { str("abc")->isLike(str("[abc")); });
    EXPECT_EQ(unterminated.name, "GNInternalInconsistencyException");
    EXPECT_EQ(unterminated.reason, "Bad pattern [abc for qualifier");

    // An object of another class and null are refused alike, with a reason that names the method
    // called.
    Raised notAString = raisedBy([] { str("abc")->isLike(GNObject::createObject()); });
    EXPECT_EQ(notAString.reason, "it is only allowed to send isLike() to a string for a string");
    Raised notAStringIgnoringCase = raisedBy([] { str("abc")->isCaseInsensitiveLike(nullptr); });
    EXPECT_EQ(notAStringIgnoringCase.reason, "it is only allowed to send isCaseInsensitiveLike() to a string for a string");
}

} // namespace

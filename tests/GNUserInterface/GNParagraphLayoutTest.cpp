/*
 * Checks how a paragraph is broken into lines, placed, edited and drawn. Most tests use a font
 * whose characters are all 7 wide and 12 high, so the expected numbers can be worked out by hand.
 * layoutOf() builds a layout, and linesOf(), rectText() and rectsText() turn its results into text
 * to compare with tables of cases. A second, plainer breaker in this code is compared with the
 * layout on random text. Asking for the number of lines lays the text out when no valid layout
 * exists, so many cases need no separate call.
 */
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNCharacterFormat.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNLayoutContainer.h"
#include "GNUserInterface/GNLayoutLine.h"
#include "GNUserInterface/GNParagraphFormat.h"
#include "GNUserInterface/GNParagraphLayout.h"
#include "GNUserInterface/GNTextBase.h"
#include "Platform/PlatformFont.h"
#include "Platform/PlatformSurface.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using GNParagraphLayoutTest = PoolTest;

const std::string kData = testDataFolder(__FILE__);
constexpr float kUnbounded = GNLayoutUnboundedExtent;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The length counts UTF-16 units, so a character written as a surrogate pair adds two.
GNString* units(const std::u16string& text)
{
    return GNString::createWithCharacters(text.data(), static_cast<int32_t>(text.size()));
}

// Every character 7 wide, lines 12 high, ascender 9.
GNFont* fixedFont()
{
    return GNFont::getFontWithName(str(PlatformFont::kFixedTestFamily), 0, 12);
}

// Nothing is laid out on return. The width and alignment are in place before a caller asks for
// lines, so the first layout uses them, and a caller may still change the format before that.
GNOwned<GNParagraphLayout> layoutOf(const std::u16string& text, float width, int32_t alignment = 0,
    GNFont* font = nullptr)
{
    GNOwned<GNParagraphLayout> layout = GNParagraphLayout::allocAndInit();
    layout->setStringWithFont(units(text), font ? font : fixedFont());
    layout->getSingleContainer()->setWidth(width);
    layout->getParagraphFormat()->setTextAlignment(alignment);
    return layout;
}

// The lines as their characters, "|" between lines; breaks and tabs shown
// as escapes.
std::string linesOf(GNParagraphLayout* layout)
{
    std::string text;
    // Asking for the count lays the text out if needed, so the ranges read in the loop belong to
    // the current text.
    int32_t count = layout->getNumberOfLines();
    const char16_t* all = layout->getString()->getCharacters();
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            text += "|";
        GNRange range = layout->getCharacterRangeOfLine(i);
        for (int32_t j = range.location; j < range.location + range.length; ++j) {
            // Each half of a surrogate pair gives one "#". A whole pair reads "##", and one torn
            // across two lines would read "#|#". The last branch narrows the unit to a char, which
            // suits the ASCII letters used in the cases.
            char16_t c = all[j];
            if (c == u'\r')
                text += "\\r";
            else if (c == u'\n')
                text += "\\n";
            else if (c == u'\t')
                text += "\\t";
            else if (c == 0x2028)
                text += "<LS>";
            else if (c == 0x2029)
                text += "<PS>";
            else if (c >= 0xD800 && c <= 0xDFFF)
                text += "#";
            else
                text += static_cast<char>(c);
        }
    }
    return text;
}

std::string rectText(GNRect r)
{
    char text[96];
    snprintf(text, sizeof text, "(%g, %g, %g, %g)", static_cast<double>(r.origin.x), static_cast<double>(r.origin.y),
        static_cast<double>(r.size.width), static_cast<double>(r.size.height));
    return text;
}

std::string rectsText(GNStorage* rects)
{
    std::string text;
    for (int32_t i = 0; i < rects->getCount(); ++i)
        text += (i ? " " : "") + rectText(*static_cast<GNRect*>(rects->getElementAtIndex(i)));
    return text;
}

struct BreakCase {
    const char* name;
    std::u16string text;
    float width;
    const char* lines;
};

TEST_F(GNParagraphLayoutTest, BreaksLinesAsTheFixedAdvanceFontPredicts)
{
    // With characters 7 wide, "ab " ends at 21 and c would end at 28. At width 27 the line breaks
    // after the space, since 21 fits. At width 20 it does not, so the break falls back to 14,
    // before the space, and the space opens the next line. In the case of six spaces at width 30,
    // ab and two spaces reach 28, the other four spaces fill a line of their own up to 28, and cd
    // follows.
    const BreakCase cases[] = {
        { "CR LF ends a line after each of them", u"a\r\nb", kUnbounded, "a\\r|\\n|b" },
        { "LF twice", u"a\n\nb", kUnbounded, "a\\n|\\n|b" },
        { "the separators end lines", u"a\u2028b\u2029c", kUnbounded, "a<LS>|b<PS>|c" },
        { "a space hangs while the pen after it fits", u"ab c", 27, "ab |c" },
        { "a space ending exactly at the width hangs", u"ab cd", 21, "ab |cd" },
        { "the space starts the next line when only the word fits", u"ab c", 20, "ab| c" },
        { "a word wider than the line breaks between characters", u"abcdef", 20, "ab|cd|ef" },
        { "a line narrower than a character keeps one", u"abc", 3, "a|b|c" },
        { "a line of spaces never overflows", u"     ", 20, "     " },
        { "spaces before a word that does not fit stay while they fit", u"ab      cd", 30, "ab  |    |cd" },
        { "a tab is whitespace", u"ab\tcd", 21, "ab\\t|cd" },
        { "an empty text has no lines", u"", 20, "" },
        { "unbounded text stays on one line", u"the quick brown fox", kUnbounded, "the quick brown fox" },
        { "words wrap whole", u"the quick brown fox", 70, "the quick |brown fox" },
        { "a pair is one character of a long word", u"a\U0001F600b", 10, "a|##|b" },
        { "a word of pairs breaks between pairs", u"\U0001F600\U0001F600", 3, "##|##" },
        { "a pair fits like any character", u"a\U0001F600", 14, "a##" },
    };
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.name);
        GNOwned<GNParagraphLayout> layout = layoutOf(c.text, c.width);
        EXPECT_EQ(linesOf(layout.get()), c.lines);
    }
}

struct LineGeometryCase {
    std::u16string text;
    int32_t line;
    const char* rect;
    float ascender;
};

TEST_F(GNParagraphLayoutTest, LinesStackWithTheSpacingAndMeasureTheirCharacters)
{
    const LineGeometryCase cases[] = {
        // The second line starts at the first's tallest character plus 2.
        { u"a\r\nb", 0, "(0, 0, 14, 12)", 9 },
        // A line of only a break has the break's height and ascender 0.
        { u"a\r\nb", 1, "(0, 14, 7, 12)", 0 },
        { u"a\r\nb", 2, "(0, 28, 7, 12)", 9 },
        // A line of only spaces has height 0.
        { u"   ", 0, "(0, 0, 21, 0)", 0 },
        // The width is the pen position after trailing whitespace.
        { u"ab  ", 0, "(0, 0, 28, 12)", 9 },
    };
    for (const LineGeometryCase& c : cases) {
        GNOwned<GNParagraphLayout> layout = layoutOf(c.text, kUnbounded);
        ASSERT_GT(layout->getNumberOfLines(), c.line);
        GNLayoutLine* line = layout->getLineAtIndex(c.line);
        EXPECT_EQ(rectText(line->getRect()), c.rect);
        EXPECT_EQ(line->getAscender(), c.ascender);
    }
    GNOwned<GNParagraphLayout> layout = layoutOf(u"a\r\nb", kUnbounded);
    // Each line now takes 12 + 5 = 17, which puts the third at 34. The used rectangle ends at 34 +
    // 12 = 46, as no spacing is added below the last line, and is as wide as the widest line, 14.
    layout->getParagraphFormat()->setLineSpacing(5);
    layout->ensureLayout();
    EXPECT_EQ(rectText(layout->getLineAtIndex(2)->getRect()), "(0, 34, 7, 12)");
    EXPECT_EQ(rectText(layout->getUsedRect()), "(0, 0, 14, 46)");
}

struct AlignmentCase {
    const char* name;
    std::u16string text;
    float width;
    int32_t alignment;
    int32_t line;
    // One entry for each segment of the line. A word is one segment, while every whitespace
    // character is a segment of its own, as the case of three spaces shows.
    std::vector<float> xs;
    std::vector<float> widths;
};

TEST_F(GNParagraphLayoutTest, AlignsAndJustifiesLines)
{
    // The right edge counts as a pixel of the line: 14 wide at 37 ends on pixel 50, so x is 50 -
    // 14 + 1. Justifying shares out the same room: "a b c" is 35 wide, which leaves 50 - 35 + 1 =
    // 16, so both spaces grow by 8 to 15. Whitespace at the end is not counted but is widened too:
    // "a b" is 21 wide, its space grows by 30 to 37, and so does the break behind it.
    const AlignmentCase cases[] = {
        { "right: the last character's right pixel on the width", u"ab", 50, 1, 0, { 37 }, { 14 } },
        { "17 aligns right", u"ab", 50, 17, 0, { 37 }, { 14 } },
        { "centred, rounded down", u"ab", 50, 2, 0, { 18 }, { 14 } },
        { "4 aligns left", u"ab", 50, 4, 0, { 0 }, { 14 } },
        { "trailing whitespace hangs beyond a right edge", u"ab ", 50, 1, 0, { 37, 51 }, { 14, 7 } },
        { "justified widens only whitespace", u"a b c", 50, 3, 0, { 0, 7, 22, 29, 44 }, { 7, 15, 7, 15, 7 } },
        { "19 justifies", u"a b c", 50, 19, 0, { 0, 7, 22, 29, 44 }, { 7, 15, 7, 15, 7 } },
        { "a wrapped line is justified", u"a b c d", 36, 3, 0, { 0, 7, 15, 22, 30 }, { 7, 8, 7, 8, 7 } },
        { "the last line is justified too", u"a b c d", 36, 3, 1, { 0, 30 }, { 30, 7 } },
        { "whitespace alone is left as it is", u"   ", 30, 3, 0, { 0, 7, 14 }, { 7, 7, 7 } },
        { "leading spaces share the free room", u"  a", 30, 3, 0, { 0, 12, 24 }, { 12, 12, 7 } },
        { "a line ending in a break is justified", u"a b\nc", 50, 3, 0, { 0, 7, 44, 51 }, { 7, 37, 7, 37 } },
    };
    for (const AlignmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        GNOwned<GNParagraphLayout> layout = layoutOf(c.text, c.width, c.alignment);
        ASSERT_GT(layout->getNumberOfLines(), c.line);
        GNLayoutLine* line = layout->getLineAtIndex(c.line);
        std::vector<float> xs;
        std::vector<float> widths;
        for (int32_t i = 0; i < line->getSegmentCount(); ++i) {
            xs.push_back(line->getSegmentAtIndex(i)->x);
            widths.push_back(line->getSegmentAtIndex(i)->width);
        }
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(widths, c.widths);
    }
}

struct HitCase {
    const char* name;
    GNPoint point;
    int32_t index;
};

TEST_F(GNParagraphLayoutTest, FindsTheCharacterUnderAPoint)
{
    // "ab\n" on the line 0 ... 13 (with spacing), "cd" on 14 ... 27.
    GNOwned<GNParagraphLayout> layout = layoutOf(u"ab\ncd", kUnbounded);
    layout->ensureLayout();
    // A character covers the pixels from its x to x + width - 1: a has 0 to 6, b 7 to 13 and the
    // break 14 to 20. At 6.5 no character matches, yet the point is inside the line, so the answer
    // is 3, the index after the line's last character. At 13.5 on the second line the point is
    // already past d's last pixel, so the answer is -1.
    const HitCase cases[] = {
        { "the first character", { 3, 5 }, 0 },
        { "the second", { 10, 5 }, 1 },
        { "the break", { 15, 5 }, 2 },
        { "the line spacing belongs to the line above", { 3, 13 }, 0 },
        { "the second line", { 3, 20 }, 3 },
        { "its last pixel", { 13, 27 }, 4 },
        { "below the last line", { 3, 28 }, -1 },
        { "right of a line", { 21, 5 }, -1 },
        { "right of a shorter line", { 13.5f, 20 }, -1 },
        { "the rounding gap between two characters gives the line's end", { 6.5f, 5 }, 3 },
        { "above the first line", { 3, -1 }, -1 },
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout->getCharacterIndexAtPoint(c.point), c.index);
    }
}

struct CaretCase {
    std::u16string text;
    int32_t index;
    const char* rect;
};

TEST_F(GNParagraphLayoutTest, PlacesTheCaret)
{
    // The caret is 1 wide and 14 high, the line's 12 plus the spacing of 2. The index may equal
    // the length of the text, which places the caret behind the last character.
    const CaretCase cases[] = {
        { u"ab\ncd", 0, "(0, 0, 1, 14)" },
        { u"ab\ncd", 2, "(14, 0, 1, 14)" },
        { u"ab\ncd", 3, "(0, 14, 1, 14)" },
        // After the last character.
        { u"ab\ncd", 5, "(14, 14, 1, 14)" },
        // After a final break: the start of the line below.
        { u"ab\n", 3, "(0, 14, 1, 14)" },
        // An empty text: the font's height plus the spacing.
        { u"", 0, "(0, 0, 1, 14)" },
    };
    for (const CaretCase& c : cases) {
        GNOwned<GNParagraphLayout> layout = layoutOf(c.text, kUnbounded);
        EXPECT_EQ(rectText(layout->getCaretRectAtIndex(c.index)), c.rect) << c.index;
    }
    GNOwned<GNParagraphLayout> layout = layoutOf(u"ab", kUnbounded);
    // The text has two characters. A caret may stand at index 2, behind the last one, so 3 is the
    // first index refused; a character's rectangle is refused at 2 already. The reason quotes the
    // condition that failed.
    Raised raised = raisedBy([&] { layout->getCaretRectAtIndex(3); });
    EXPECT_NE(raised.reason.find("index <= _substringRange.length"), std::string::npos) << raised.reason;
    raised = raisedBy([&] { layout->getRectOfCharacterAtIndex(2); });
    EXPECT_NE(raised.reason.find("index < _substringRange.length"), std::string::npos) << raised.reason;
}

struct SelectionCase {
    const char* name;
    std::u16string text;
    GNRange range;
    const char* rects;
};

TEST_F(GNParagraphLayoutTest, CoversSelectionsLineByLine)
{
    // A selection that runs on to the next line includes the break's own 7. Range 1, 3 holds b,
    // the break and c: 14 wide from x 7 on the first line, then 7 wide on the second. The heights
    // include the spacing, so the rectangles of neighbouring lines touch.
    const SelectionCase cases[] = {
        { "an empty range is the caret", u"ab\ncd", { 1, 0 }, "(7, 0, 1, 14)" },
        { "one character", u"ab\ncd", { 1, 1 }, "(7, 0, 7, 14)" },
        { "one line", u"ab\ncd", { 0, 2 }, "(0, 0, 14, 14)" },
        { "two lines", u"ab\ncd", { 1, 3 }, "(7, 0, 14, 14) (0, 14, 7, 14)" },
        { "three lines", u"ab\ncd\nef", { 1, 6 }, "(7, 0, 14, 14) (0, 14, 21, 14) (0, 28, 7, 14)" },
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        GNOwned<GNParagraphLayout> layout = layoutOf(c.text, kUnbounded);
        GNStorage* rects = layout->getSelectionRectsForRange(c.range.location, c.range.length, nullptr);
        EXPECT_EQ(rectsText(rects), c.rects);
    }
    GNOwned<GNParagraphLayout> layout = layoutOf(u"ab\ncd", kUnbounded);
    // The smallest rectangle around both parts: the left edge 0 comes from the second line, the
    // right edge 21 from the first, and the height is two lines of 14.
    EXPECT_EQ(rectText(layout->getSelectionBoundsForRange(1, 3)), "(0, 0, 21, 28)");
}

// The rule the breaker follows, worked out again for every line from the
// candidate ends rather than by backtracking: a line takes characters until
// a break or until the extent of its non-whitespace characters passes the
// width; then it ends at the last word or whitespace boundary whose pen
// position fits, or, with no such boundary after its first word, after as
// many characters of that word as fit, at least one.
std::vector<GNRange> referenceLines(const std::u16string& text, GNFont* font, float limit)
{
    int32_t n = static_cast<int32_t>(text.size());
    // A character's advance also depends on the one that follows, even where that one begins the
    // next line; the last character of the text sees 0. Units are taken singly, which suits an
    // alphabet without surrogate pairs.
    auto advance = [&](int32_t i) {
        char32_t next = i + 1 < n ? text[static_cast<size_t>(i + 1)] : 0;
        return font->getSizeOfCodePoint(text[static_cast<size_t>(i)], next).width;
    };
    auto pen = [&](int32_t from, int32_t to) {
        float x = 0;
        for (int32_t i = from; i < to; ++i)
            x += advance(i);
        return x;
    };
    auto isWhite = [&](int32_t i) { return GNIsTextWhitespaceCharacter(text[static_cast<size_t>(i)]); };
    // A token is one whitespace character or a run of others, so a boundary lies before and after
    // every whitespace character. It reads the unit before t, so t must be at least 1; the callers
    // keep to that by staying above s.
    auto startsToken = [&](int32_t t) { return isWhite(t) || isWhite(t - 1); };
    std::vector<GNRange> lines;
    int32_t s = 0;
    while (s < n) {
        int32_t e = s;
        bool overflow = false;
        for (int32_t j = s; j < n; ++j) {
            // Set before the tests below, so that a break character belongs to the line it ends,
            // and after an overflow e - 1 is the character that did not fit.
            e = j + 1;
            if (GNIsLineBreakCharacter(text[static_cast<size_t>(j)]))
                break;
            // Whitespace cannot overflow a line by itself, and a character ending exactly at the
            // limit still fits.
            if (!isWhite(j) && pen(s, j + 1) > limit) {
                overflow = true;
                break;
            }
        }
        if (overflow) {
            // Walks back from the character that did not fit to the start of its word. Boundaries
            // from there down to s + 1 are candidates for the line's end.
            int32_t lastTokenStart = e - 1;
            while (lastTokenStart > s && !startsToken(lastTokenStart))
                --lastTokenStart;
            int32_t end = -1;
            // The largest boundary that fits wins. For "ab c" at width 20, c overflows at 28;
            // boundary 3 has its pen at 21 and fails, boundary 2 has it at 14 and is taken.
            for (int32_t t = lastTokenStart; t > s; --t) {
                if (startsToken(t) && pen(s, t) <= limit) {
                    end = t;
                    break;
                }
            }
            // No boundary fits, so the first word itself is cut. Starting from s + 1 gives the
            // line at least one character, without which the outer loop would not advance.
            // "abcdef" at width 20 overflows at c: three characters need 21, two need 14, so the
            // line is "ab".
            if (end < 0) {
                int32_t firstTokenEnd = s + 1;
                while (firstTokenEnd < e && !startsToken(firstTokenEnd))
                    ++firstTokenEnd;
                end = s + 1;
                for (int32_t t = firstTokenEnd; t > s + 1; --t) {
                    if (pen(s, t) <= limit) {
                        end = t;
                        break;
                    }
                }
            }
            e = end;
        }
        // The next line starts where this one ends, so the ranges cover the text without gaps or
        // overlaps.
        lines.push_back(GNRange { s, e - s });
        s = e;
    }
    return lines;
}

TEST_F(GNParagraphLayoutTest, AgreesWithAReferenceBreakerOnRandomText)
{
    // The seed is fixed and the standard defines this generator's sequence, so a failing round
    // comes back with the same text and width.
    std::mt19937 random(20261213);
    // Repeated entries make a character more frequent: a quarter-hour of typing is not imitated,
    // but words, runs of spaces and breaks all turn up.
    const char16_t alphabet[] = u"aaaabbcWWiTo   \t\n\r,";
    GNFont* fonts[] = { fixedFont(), GNFont::getFontWithName(str("GN Test Sans"), 0, 12) };
    for (int32_t round = 0; round < 400; ++round) {
        std::u16string text;
        int32_t length = static_cast<int32_t>(random() % 40);
        // The 1 taken off keeps the literal's terminating null out of the choice. The length is 0
        // to 39, so empty texts occur too.
        for (int32_t i = 0; i < length; ++i)
            text += alphabet[random() % (sizeof alphabet / sizeof alphabet[0] - 1)];
        // Whole widths from 3 to 92. The smallest is narrower than a character of the fixed font,
        // which reaches the rule of one character at least. Rounds alternate between the two
        // fonts.
        float width = static_cast<float>(3 + random() % 90);
        GNFont* font = fonts[round % 2];
        GNOwned<GNParagraphLayout> layout = layoutOf(text, width, 0, font);
        std::vector<GNRange> expected = referenceLines(text, font, width);
        ASSERT_EQ(layout->getNumberOfLines(), static_cast<int32_t>(expected.size()))
            << "round " << round << " width " << width << " \"" << linesOf(layout.get()) << "\"";
        for (size_t i = 0; i < expected.size(); ++i) {
            GNRange range = layout->getCharacterRangeOfLine(static_cast<int32_t>(i));
            ASSERT_EQ(range.location, expected[i].location) << "round " << round << " line " << i;
            ASSERT_EQ(range.length, expected[i].length) << "round " << round << " line " << i;
        }
    }
}

TEST_F(GNParagraphLayoutTest, FormatRunsMergeAndShiftWithEdits)
{
    GNOwned<GNParagraphLayout> layout = layoutOf(u"abcdef", kUnbounded);
    GNCharacterFormat* plain = layout->getParagraphFormat()->getDefaultCharacterFormat();
    GNOwned<GNCharacterFormat> red = GNCharacterFormat::allocAndInit();
    red->initWithFont(fixedFont());
    red->setTextColor(GNColor::getColorWithRGB(1, 0, 0));
    // The arguments are a start and a length. Red takes characters 2 and 3, which splits the
    // single run into plain 0 to 1, red 2 to 3 and plain 4 to 5.
    layout->setCharacterFormatInRange(red.get(), 2, 2);
    ASSERT_EQ(layout->getNumberOfRuns(), 3);
    GNRange range {};
    // The range handed back is that of the whole run holding the index, not of the index alone.
    EXPECT_EQ(layout->getCharacterFormatAtIndex(3, &range), red.get());
    EXPECT_EQ(range.location, 2);
    EXPECT_EQ(range.length, 2);
    EXPECT_EQ(layout->getCharacterFormatAtIndex(5, &range), plain);
    EXPECT_EQ(range.location, 4);
    EXPECT_EQ(range.length, 2);

    // Inserting inside the first run moves the later runs.
    layout->replaceCharactersInRange(1, 0, str("xyz"));
    EXPECT_EQ(textOf(layout->getString()), "axyzbcdef");
    // Three characters went in at 1, inside the first run, which grows to cover 0 to 4. The starts
    // 2 and 4 become 5 and 7.
    EXPECT_EQ(layout->getRunAtIndex(1).start, 5);
    EXPECT_EQ(layout->getRunAtIndex(2).start, 7);
    // A different word segment starts where the format changes.
    layout->ensureLayout();
    EXPECT_EQ(layout->getLineAtIndex(0)->getSegmentCount(), 3);

    // Giving the red run the plain format again leaves one run.
    layout->setCharacterFormatInRange(plain, 5, 2);
    // Neighbouring runs with the same format are joined, so the plain runs on both sides merge
    // with the restored one into a run of all nine characters.
    EXPECT_EQ(layout->getNumberOfRuns(), 1);
    EXPECT_EQ(layout->getCharacterFormatAtIndex(8, &range), plain);
    EXPECT_EQ(range.length, 9);

    // The caller's string is copied, never changed.
    GNString* mine = GNString::allocAndInit().detach();
    mine->setCString("keep");
    layout->setStringAndInvalidate(mine);
    layout->replaceCharactersInRange(0, 1, str("p"));
    EXPECT_EQ(textOf(mine), "keep");
    EXPECT_EQ(textOf(layout->getString()), "peep");
    mine->release();

    GNOwned<GNParagraphLayout> fixed = layoutOf(u"ab", kUnbounded);
    fixed->setEditable(false);
    Raised raised = raisedBy([&] { fixed->replaceCharactersInRange(0, 1, str("x")); });
    EXPECT_NE(raised.reason.find("_isEditable"), std::string::npos) << raised.reason;
}

TEST_F(GNParagraphLayoutTest, LaysOutAgainOnlyWhenTheTextChanged)
{
    GNOwned<GNParagraphLayout> layout = layoutOf(u"ab cd", 30);
    // -1 stands for no valid layout; after laying out, the value is the number of characters
    // covered. "ab cd" needs 35 and the width is 30, hence two lines.
    EXPECT_EQ(layout->getValidLayoutLength(), -1);
    EXPECT_EQ(layout->getNumberOfLines(), 2);
    EXPECT_EQ(layout->getValidLayoutLength(), 5);
    layout->replaceCharactersInRange(0, 0, str("x"));
    EXPECT_EQ(layout->getValidLayoutLength(), -1);
    EXPECT_EQ(linesOf(layout.get()), "xab |cd");
    // A new width takes effect with the next invalidation.
    layout->getSingleContainer()->setWidth(kUnbounded);
    EXPECT_EQ(layout->getNumberOfLines(), 2);
    // An empty range is enough to make the whole text be laid out anew. The six characters then
    // fit on one line.
    layout->invalidateLayoutForRange(0, 0);
    EXPECT_EQ(layout->getNumberOfLines(), 1);
}

TEST_F(GNParagraphLayoutTest, KeepsSurrogatePairsWhole)
{
    // U+1F600 is two units; it takes one advance, on its first unit. The
    // break table holds how pairs wrap.
    GNOwned<GNParagraphLayout> layout = layoutOf(u"a\U0001F600b", kUnbounded);
    // Indices count units: a is 0, the pair 1 and 2, b 3. The caret before b thus stands at two
    // advances, 14, and index 4 is the end of the text at 21.
    EXPECT_EQ(rectText(layout->getRectOfCharacterAtIndex(1)), "(7, 0, 7, 12)");
    EXPECT_EQ(rectText(layout->getCaretRectAtIndex(3)), "(14, 0, 1, 14)");
    EXPECT_EQ(rectText(layout->getCaretRectAtIndex(4)), "(21, 0, 1, 14)");

    // Deleting either half deletes the character; a range ending inside a
    // pair takes the whole pair.
    const GNRange deletions[] = { { 1, 1 }, { 2, 1 }, { 0, 2 } };
    // In order: the pair's first half, its second half, and a with the first half. The last range
    // is widened to take the second half too, so b alone remains.
    const char* remains[] = { "ab", "ab", "b" };
    for (size_t i = 0; i < 3; ++i) {
        GNOwned<GNParagraphLayout> edited = layoutOf(u"a\U0001F600b", kUnbounded);
        edited->replaceCharactersInRange(deletions[i].location, deletions[i].length, GNString::getEmptyString());
        EXPECT_EQ(textOf(edited->getString()), remains[i]) << i;
        // The length counts UTF-16 units. What remains is ASCII, so strlen() gives the same
        // number.
        EXPECT_EQ(edited->getFullRange().length, static_cast<int32_t>(strlen(remains[i])));
    }
}

TEST_F(GNParagraphLayoutTest, ARelayoutAfterOneTypedCharacterMeasuresFromTheCache)
{
    std::string words;
    const char* vocabulary[] = { "phrase", "tempo", "velocity", "Transpose", "loop", "AV", "key", "bar", "quantize" };
    // 7 and 9 share no factor, so the index passes through all nine words before one repeats.
    // Every eleventh word is followed by a break in place of a space.
    for (int32_t i = 0; words.size() < 2000; ++i)
        words += std::string(vocabulary[(i * 7) % 9]) + (i % 11 == 10 ? "\n" : " ");
    GNOwned<GNParagraphLayout> layout = GNParagraphLayout::allocAndInit();
    layout->setStringWithFont(str(words.c_str()), GNFont::getFontWithName(str("GN Test Sans"), 0, 13));
    layout->getSingleContainer()->setWidth(300);
    // Emptying the caches makes the first layout fill them from this text alone, so hits in the
    // second come from what the first one measured.
    GNFont::emptyAdvanceCaches();
    layout->ensureLayout();
    layout->replaceCharactersInRange(1000, 0, str("q"));
    // Read after the edit and just before the second layout, so that the differences below cover
    // that layout alone.
    uint64_t hits = GNFont::getAdvanceCacheHits();
    uint64_t misses = GNFont::getAdvanceCacheMisses();
    layout->ensureLayout();
    double fromCache = static_cast<double>(GNFont::getAdvanceCacheHits() - hits);
    double measured = static_cast<double>(GNFont::getAdvanceCacheMisses() - misses);
    // Every character is measured at least once (a word moved to the next
    // line again there).
    EXPECT_GE(fromCache + measured, static_cast<double>(layout->getFullRange().length));
    // The check above also keeps the divisor from being zero, since the text is not empty.
    EXPECT_GE(fromCache / (fromCache + measured), 0.95);
    EXPECT_GT(measured, 0);
}

TEST_F(GNParagraphLayoutTest, DrawsWrappedTextLikeTheGoldenPicture)
{
    GNOwned<GNImage> image = GNImage::allocAndInit();
    image->initOffscreenWithSize(GNSize { 220, 96 }, 32, true);
    // Until unlockFocus() the current context draws into the image, so the context is fetched
    // after this call.
    image->lockFocus();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    // A white ground gives the text's smoothed edges a known colour to blend with.
    context->setColor(GNColor::getColorWithRGB(1, 1, 1));
    context->fillRect(0, 0, 220, 96);

    GNOwned<GNParagraphLayout> layout = GNParagraphLayout::allocAndInit();
    layout->setStringWithFontAndColor(str("A phrase plays, in time and transposed, when its key is pressed. AVATAR To"),
        GNFont::getFontWithName(str("GN Test Sans"), 0, 13), GNColor::getColorWithRGB(0, 0, 0.5f));
    layout->getSingleContainer()->setWidth(200);
    layout->getParagraphFormat()->setTextAlignment(3);
    GNOwned<GNCharacterFormat> red = GNCharacterFormat::allocAndInit();
    red->initWithFont(GNFont::getFontWithName(str("GN Test Sans"), GNFontStyleBold, 13));
    red->setTextColor(GNColor::getColorWithRGB(0.7f, 0, 0));
    // Characters 9 to 13 are the word "plays"; the comma after it keeps the plain format.
    layout->setCharacterFormatInRange(red.get(), 9, 5);
    layout->setGraphicsContext(context);
    // Moves the origin so that the 200 by 88 rectangle drawn at 0, 0 lies in the 220 by 96 image
    // with margins of 10 at the sides and 4 above and below.
    context->translateBy(10, 4);
    // Counted after the translation, so that the check behind the drawing tells whether
    // drawInRect() gave back every graphics state it saved.
    int32_t states = context->getGraphicsStateCount();
    layout->drawInRect(GNRect { { 0, 0 }, { 200, 88 } });
    EXPECT_EQ(context->getGraphicsStateCount(), states);
    image->unlockFocus();
    EXPECT_EQ(layout->getNumberOfLines(), 3);
    // An empty answer stands for a match, so a failure prints the text that the comparison gave
    // back.
    EXPECT_EQ(compareWithGolden(*image->getSurface(), kData, "wrapped-text"), "");
}

} // namespace

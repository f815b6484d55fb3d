/*
 * Checks the text layer from the bottom up: the brackets that give measuring a graphics context,
 * line break and character boundary rules, kerned advances and their cache, character formats and
 * their archives, and finally the pixels a layout draws. Much of the state involved belongs to the
 * process, such as the focus stack, the advance cache, the default rendering style and the
 * antialiasing mode. The tests therefore compare against values read beforehand, or empty or put
 * back what they change. Sizes are exact numbers where the synthetic fixed font is used and
 * relations between widths where the proportional one is.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNCharacterFormat.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNFontDescription.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNParagraphFormat.h"
#include "GNUserInterface/GNParagraphLayout.h"
#include "GNUserInterface/GNTextBase.h"
#include "Platform/PlatformFont.h"
#include "Platform/PlatformSurface.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using GNTextBaseTest = PoolTest;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Several checks compare font pointers, so they depend on the font lookup answering the same
// object for the same name, traits and size.
GNFont* pinnedFont(float size = 13)
{
    return GNFont::getFontWithName(str("GN Test Sans"), 0, size);
}

GNFont* fixedFont()
{
    return GNFont::getFontWithName(str(PlatformFont::kFixedTestFamily), 0, 12);
}

TEST_F(GNTextBaseTest, MeasuringWithoutAContextFocusesTheSharedContextUntilTheOutermostEnd)
{
    ASSERT_EQ(GNGraphicsContext::getCurrentContext(), nullptr);
    // The depths are compared with this starting value, not with zero.
    int32_t depth = GNGraphicsContext::getFocusDepth();
    GNBeginTextMeasuring();
    GNGraphicsContext* shared = GNGraphicsContext::getCurrentContext();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, GNGetTextMeasuringContext());
    // The nested begin only counts: the measuring depth is 2, but the focus stack stays one above
    // its start. Only the end that brings the count back to 0 takes the shared context off.
    GNBeginTextMeasuring();
    EXPECT_EQ(GNGetTextMeasuringDepth(), 2);
    GNEndTextMeasuring();
    // The inner end leaves the context the outer bracket focused.
    EXPECT_EQ(GNGraphicsContext::getCurrentContext(), shared);
    EXPECT_EQ(GNGraphicsContext::getFocusDepth(), depth + 1);
    GNEndTextMeasuring();
    EXPECT_EQ(GNGraphicsContext::getCurrentContext(), nullptr);
    EXPECT_EQ(GNGraphicsContext::getFocusDepth(), depth);
    // An end without a begin changes nothing.
    GNEndTextMeasuring();
    EXPECT_EQ(GNGraphicsContext::getFocusDepth(), depth);
    EXPECT_EQ(GNGetTextMeasuringDepth(), 0);
}

TEST_F(GNTextBaseTest, MeasuringInsideADrawingPassUsesThatContextAndRestoresItsState)
{
    GNOwned<GNImage> image = GNImage::allocAndInit();
    image->initOffscreenWithSize(GNSize { 20, 20 }, 32, true);
    image->lockFocus();
    GNGraphicsContext* drawing = GNGraphicsContext::getCurrentContext();
    // A known font and state count before the scopes, to compare with after them.
    drawing->setFont(fixedFont());
    int32_t states = drawing->getGraphicsStateCount();
    {
        GNTextMeasuringScope outer;
        EXPECT_EQ(GNGraphicsContext::getCurrentContext(), drawing);
        // The change is made inside the outer scope, so that scope has to undo it. The scopes end
        // in reverse order, the inner one first, and afterwards both the font and the number of
        // saved states must be the old ones, in spite of the extra save below.
        drawing->setFont(pinnedFont());
        GNTextMeasuringScope inner;
        drawing->saveGraphicsState();  // left unrestored on purpose
    }
    EXPECT_EQ(GNGraphicsContext::getCurrentContext(), drawing);
    EXPECT_EQ(drawing->getGraphicsStateCount(), states);
    EXPECT_EQ(drawing->getFont(), fixedFont());
    image->unlockFocus();
    EXPECT_EQ(GNGraphicsContext::getCurrentContext(), nullptr);
}

TEST_F(GNTextBaseTest, AnExceptionInsideALayoutPassLeavesTheFocusStackBalanced)
{
    // A format with neither font nor description fails the pass with "font".
    GNOwned<GNParagraphLayout> layout = GNParagraphLayout::allocAndInit();
    GNOwned<GNCharacterFormat> fontless = GNCharacterFormat::allocAndInit();
    layout->setStringAndInvalidate(str("abc"));
    layout->setCharacterFormatInRange(fontless.get(), 0, 3);
    // The same layout fails in both rounds: a pass that raised leaves it without a finished
    // layout, so the second ensureLayout tries again and raises again.
    for (bool insideOuterBracket : { false, true }) {
        SCOPED_TRACE(insideOuterBracket ? "inside an outer bracket" : "alone");
        int32_t depth = GNGraphicsContext::getFocusDepth();
        if (insideOuterBracket)
            GNBeginTextMeasuring();
        GNGraphicsContext* before = GNGraphicsContext::getCurrentContext();
        int32_t states = before ? before->getGraphicsStateCount() : 0;
        // raisedBy catches the exception, so the checks after it see the state that unwinding
        // left. The failed pass must undo its own bracket and no more: the measuring depth is 0
        // when it ran alone and still 1 inside the outer bracket.
        Raised raised = raisedBy([&] { layout->ensureLayout(); });
        EXPECT_NE(raised.reason.find("font"), std::string::npos) << raised.reason;
        EXPECT_EQ(GNGraphicsContext::getCurrentContext(), before);
        if (before)
            EXPECT_EQ(before->getGraphicsStateCount(), states);
        EXPECT_EQ(GNGetTextMeasuringDepth(), insideOuterBracket ? 1 : 0);
        if (insideOuterBracket)
            GNEndTextMeasuring();
        EXPECT_EQ(GNGraphicsContext::getFocusDepth(), depth);
    }
}

// A length is written only for a carriage return: 2 when a line feed follows, so that the pair
// counts as one break, and 1 otherwise. A line feed before a carriage return is a break by itself
// and leaves the length alone, as do the Unicode line and paragraph separators. Callers therefore
// need to set the length beforehand.
TEST_F(GNTextBaseTest, RecognisesLineBreakCharacters)
{
    struct Case {
        char16_t character;
        char16_t next;
        bool isBreak;
        int32_t length;  // -1: left untouched
    };
    const Case cases[] = {
        { u'\r', u'\n', true, 2 },
        { u'\r', u'a', true, 1 },
        { u'\r', 0, true, 1 },
        { u'\n', u'\r', true, -1 },
        { 0x2028, 0, true, -1 },
        { 0x2029, 0, true, -1 },
        { u'\t', 0, false, -1 },
        { u' ', 0, false, -1 },
        { u'a', u'\n', false, -1 },
    };
    for (const Case& c : cases) {
        // Set anew for each case, so a value written by an earlier one can't pass for an untouched
        // length.
        int32_t length = -1;
        EXPECT_EQ(GNIsLineBreakCharacter(c.character, c.next, &length), c.isBreak) << int(c.character);
        EXPECT_EQ(length, c.length) << int(c.character);
    }
}

TEST_F(GNTextBaseTest, CharacterBoundariesNeverSplitASurrogatePair)
{
    // a, U+1F600 (two units), b.
    const std::u16string text = u"a\U0001F600b";
    // The length is in UTF-16 units: a at 0, the pair at 1 and 2, b at 3.
    GNString* string = GNString::createWithCharacters(text.data(), 4);
    struct Case {
        int32_t index;
        int32_t before;
        int32_t after;
        int32_t atOrBefore;
    };
    // Index 2 lies inside the pair: the boundary before it is 1, the one after it is 3, and
    // at-or-before moves back to 1. Indices outside the text are clamped first, so -3 answers like
    // 0 and 9 like 4.
    const Case cases[] = {
        { -3, 0, 1, 0 },
        { 0, 0, 1, 0 },
        { 1, 0, 3, 1 },
        { 2, 1, 3, 1 },
        { 3, 1, 4, 3 },
        { 4, 3, 4, 4 },
        { 9, 3, 4, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(GNCharacterBoundaryBefore(string, c.index), c.before);
        EXPECT_EQ(GNCharacterBoundaryAfter(string, c.index), c.after);
        EXPECT_EQ(GNCharacterBoundaryAtOrBefore(string, c.index), c.atOrBefore);
    }
    struct RangeCase {
        GNRange range;
        GNRange whole;
    };
    // Both ends of a range move outwards to whole characters. Even the empty range at 2 grows to
    // the full pair { 1, 2 }, and { 0, 2 }, which ends inside the pair, becomes { 0, 3 }. A length
    // that runs past the end is cut: { 1, 9 } becomes { 1, 3 }.
    const RangeCase ranges[] = {
        { { 2, 0 }, { 1, 2 } },
        { { 2, 1 }, { 1, 2 } },
        { { 0, 2 }, { 0, 3 } },
        { { 3, 1 }, { 3, 1 } },
        { { 1, 9 }, { 1, 3 } },
    };
    for (const RangeCase& c : ranges) {
        GNRange whole = GNCharacterRangeForRange(string, c.range);
        EXPECT_EQ(whole.location, c.whole.location) << c.range.location << "," << c.range.length;
        EXPECT_EQ(whole.length, c.whole.length) << c.range.location << "," << c.range.length;
    }
    // A lone surrogate is a character of its own.
    const char16_t lone[] = { u'a', 0xDC00, 0xD800 };
    EXPECT_EQ(GNCharacterBoundaryAfter(lone, 3, 1), 2);
    EXPECT_EQ(GNCharacterBoundaryBefore(lone, 3, 3), 2);
    EXPECT_EQ(GNCharacterBoundaryBefore(nullptr, 0, 5), 0);
}

TEST_F(GNTextBaseTest, MeasuresCharactersWithTheKerningOfTheirSuccessor)
{
    GNOwned<GNCharacterFormat> format = GNCharacterFormat::allocAndInit();
    format->initWithFont(pinnedFont(40));
    struct Pair {
        char32_t first;
        char32_t second;
    };
    // Pairs the pinned font kerns closer than the first letter before a space.
    for (Pair pair : { Pair { U'A', U'V' }, Pair { U'T', U'o' }, Pair { U'V', U'A' } }) {
        // The width of the first letter alone, with the kerning to its successor included. It has
        // to be smaller by more than one unit, so that rounding can't pass for kerning.
        float kerned = GNMeasureCharacter(format.get(), pair.first, pair.second).width;
        float alone = GNMeasureCharacter(format.get(), pair.first, U' ').width;
        EXPECT_LT(kerned, alone - 1) << char(pair.first) << char(pair.second);
    }
    // No successor measures as before a space; the height is the line height.
    GNSize last = GNMeasureCharacter(format.get(), U'A', 0);
    EXPECT_EQ(last.width, GNMeasureCharacter(format.get(), U'A', U' ').width);
    EXPECT_EQ(last.height, static_cast<float>(pinnedFont(40)->getPlatformFont()->getLineSpacing()));
    // A character outside the basic plane is measured whole.
    EXPECT_GT(GNMeasureCharacter(format.get(), U'\U0001D11E', 0).width, 0);

    // The synthetic font: 7 wide whatever the pair, 12 high, ascender 9.
    GNOwned<GNCharacterFormat> fixed = GNCharacterFormat::allocAndInit();
    fixed->initWithFont(fixedFont());
    // Even a tab gets the fixed advance here, and neither a missing successor nor a pair that
    // other fonts kern changes it. Three letters are then 3 * 7 = 21 wide.
    for (Pair pair : { Pair { U'A', U'V' }, Pair { U'i', U'i' }, Pair { U'W', 0 }, Pair { U'\t', U' ' } }) {
        GNSize size = GNMeasureCharacter(fixed.get(), pair.first, pair.second);
        EXPECT_EQ(size.width, 7);
        EXPECT_EQ(size.height, 12);
    }
    EXPECT_EQ(fixedFont()->getAscender(), 9);
    EXPECT_EQ(fixedFont()->getHeight(), 12);
    EXPECT_EQ(fixedFont()->getSizeOfString(str("abc")).width, 21);
}

TEST_F(GNTextBaseTest, AdvancesAreCachedPerFontCharacterAndSuccessor)
{
    GNFont* font = pinnedFont(17);
    // The cache is shared by the whole process, so entries left by earlier tests would turn the
    // expected misses into hits.
    GNFont::emptyAdvanceCaches();
    struct Step {
        GNFont* font;
        char32_t character;
        char32_t next;
        bool fromCache;
    };
    // The order matters, as each hit needs the entry an earlier step made: the second step finds
    // the first one's, and the space finds the one stored for no successor.
    const Step steps[] = {
        { font, U'A', U'V', false },
        { font, U'A', U'V', true },
        { font, U'A', U'B', false },  // another successor
        { font, U'A', 0, false },
        { font, U'A', U' ', true },  // no successor is a space
        { pinnedFont(18), U'A', U'V', false },  // another font
    };
    for (const Step& step : steps) {
        // The counters are running totals, so each step looks at the difference. Exactly one of
        // the two must go up by one.
        uint64_t hits = GNFont::getAdvanceCacheHits();
        uint64_t misses = GNFont::getAdvanceCacheMisses();
        step.font->getSizeOfCodePoint(step.character, step.next);
        EXPECT_EQ(GNFont::getAdvanceCacheHits() - hits, step.fromCache ? 1u : 0u);
        EXPECT_EQ(GNFont::getAdvanceCacheMisses() - misses, step.fromCache ? 0u : 1u);
    }
    GNFont::emptyAdvanceCaches();
    // Read after the emptying, so the check holds whether or not emptying touches the counters.
    // The pair that was a hit before must now miss.
    uint64_t misses = GNFont::getAdvanceCacheMisses();
    font->getSizeOfCodePoint(U'A', U'V');
    EXPECT_EQ(GNFont::getAdvanceCacheMisses() - misses, 1u);
}

TEST_F(GNTextBaseTest, CharacterFormatsStartBlackWithTheDefaultRenderingStyle)
{
    // The default is copied into a format when it is made: resetting it before the checks does not
    // change the 2 the format already has. The early reset also keeps a failed assertion from
    // leaving the style to later tests.
    GNCharacterFormat::setDefaultRenderingStyle(2);
    GNOwned<GNCharacterFormat> format = GNCharacterFormat::allocAndInit();
    GNCharacterFormat::setDefaultRenderingStyle(0);
    EXPECT_EQ(format->getRenderingStyle(), 2);
    EXPECT_EQ(format->getFont(), nullptr);
    GNColor* color = format->getTextColor();
    ASSERT_NE(color, nullptr);
    EXPECT_TRUE(color->isEqual(GNColor::getColorWithRGBA(0, 0, 0, 1)));
    // Every format shares the one black.
    EXPECT_EQ(GNCharacterFormat::create()->getTextColor(), color);

    format->setFont(fixedFont());
    // Setting the font sets the description along with it.
    EXPECT_EQ(format->getFont(), fixedFont());
    EXPECT_EQ(format->getFontDescription(), fixedFont()->getFontDescription());
    Raised raised = raisedBy([&] { GNCharacterFormat::create()->initWithFont(nullptr); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("font"), std::string::npos);
}

TEST_F(GNTextBaseTest, CharacterFormatsCompareFontAndColourOnly)
{
    // A null font is simply not set, because a new format has none. A null colour has to be set,
    // since a new format starts out black and would otherwise not count as missing a colour.
    auto formatWith = [](GNFont* font, GNColor* color, int32_t style) {
        GNCharacterFormat* format = GNCharacterFormat::create();
        if (font)
            format->setFont(font);
        format->setTextColor(color);
        format->setRenderingStyle(style);
        return format;
    };
    GNColor* red = GNColor::getColorWithRGB(1, 0, 0);
    GNColor* black = GNColor::getColorWithRGB(0, 0, 0);
    // A missing font or colour equals another missing one but never a present one. The last two
    // cases pass null and an object of a different class, which must compare unequal instead of
    // failing.
    struct Case {
        const char* name;
        GNCharacterFormat* a;
        GNObject* b;
        bool equal;
    };
    const Case cases[] = {
        { "rendering styles do not count", formatWith(fixedFont(), red, 0), formatWith(fixedFont(), red, 2), true },
        { "another colour", formatWith(fixedFont(), red, 0), formatWith(fixedFont(), black, 0), false },
        { "another font", formatWith(fixedFont(), red, 0), formatWith(pinnedFont(), red, 0), false },
        { "two missing fonts", formatWith(nullptr, red, 0), formatWith(nullptr, red, 0), true },
        { "one missing font", formatWith(nullptr, red, 0), formatWith(fixedFont(), red, 0), false },
        { "two missing colours", formatWith(fixedFont(), nullptr, 0), formatWith(fixedFont(), nullptr, 0), true },
        { "one missing colour", formatWith(fixedFont(), nullptr, 0), formatWith(fixedFont(), red, 0), false },
        { "no object", formatWith(fixedFont(), red, 0), nullptr, false },
        { "another class", formatWith(fixedFont(), red, 0), red, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a->isEqual(c.b), c.equal);
    }
}

TEST_F(GNTextBaseTest, ArchivesHoldTheFontDescriptionNotTheFont)
{
    GNCharacterFormat* format = GNCharacterFormat::create();
    format->initWithFont(pinnedFont(15));
    format->setTextColor(GNColor::getColorWithRGB(0, 0.5f, 1));
    format->setRenderingStyle(1);
    GNData* data = keyValueArchivedGraph(format);
    ASSERT_NE(data, nullptr);
    bool sawFormat = false;
    for (GNDictionary* object : keyValueObjectDictionaries(data)) {
        // The archive also holds the objects the format refers to; the rendering style key picks
        // out the format's own dictionary.
        if (!object->getObjectForKey(str("renderingStyle")))
            continue;
        sawFormat = true;
        EXPECT_NE(object->getObjectForKey(str("@textColor")), nullptr);
        EXPECT_NE(object->getObjectForKey(str("@fontDescription")), nullptr);
        EXPECT_EQ(object->getObjectForKey(str("@font")), nullptr);
        EXPECT_EQ(object->getObjectForKey(str("font")), nullptr);
    }
    // Without this the test would pass if no dictionary had the key, as the checks in the loop
    // would never run.
    EXPECT_TRUE(sawFormat);
    auto* read = dynamic_cast<GNCharacterFormat*>(
        keyValueUnarchivedGraph(data, { "GNCharacterFormat", "GNColor", "GNFontDescription" }));
    ASSERT_NE(read, nullptr);
    // The archive holds no font, so this one was found again from the description, and it is the
    // very object the lookup by name gives for size 15.
    EXPECT_EQ(read->getFont(), pinnedFont(15));
    EXPECT_EQ(read->getRenderingStyle(), 1);
    EXPECT_TRUE(read->getTextColor()->isEqual(GNColor::getColorWithRGB(0, 0.5f, 1)));
    EXPECT_TRUE(read->isEqual(format));
}

} // namespace

namespace {

// Pixels that are neither the white ground nor fully inked: smoothed edges.
int32_t greyPixels(PlatformSurface& surface, int32_t width, int32_t height)
{
    // The comparison adds 1 or 0 per pixel. Any colour other than opaque white or opaque black
    // counts as grey, so the surface must be filled white and the text drawn in black.
    int32_t grey = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t pixel = surface.getPixel(x, y);
            grey += pixel != 0xFFFFFFFFu && pixel != 0xFF000000u;
        }
    }
    return grey;
}

TEST_F(GNTextBaseTest, RunsDrawInTheirRenderingStyleAndLeaveTheContextsOwn)
{
    // The process draws text one bit per pixel; styles 1 and 2 smooth
    // their runs, 0 and unknown styles keep the context's rendering.
    int32_t mode = GNGetTextAntialiasingMode();
    // The mode applies to the whole process. The old one is read first and put back at the end.
    GNSetTextAntialiasingMode(2);
    GNOwned<GNImage> image = GNImage::allocAndInit();
    image->initOffscreenWithSize(GNSize { 120, 40 }, 32, false);
    image->lockFocus();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNOwned<GNParagraphLayout> layout = GNParagraphLayout::allocAndInit();
    layout->setStringWithFont(str("AVOW"), pinnedFont(30));
    layout->setGraphicsContext(context);
    struct Case {
        int32_t style;
        bool smoothed;
    };
    // Style 0 comes up again after the smoothed run, which shows that a run's smoothing does not
    // stay behind in the context.
    const Case cases[] = { { 0, false }, { 1, true }, { 0, false }, { 2, true }, { 7, false } };
    for (const Case& c : cases) {
        // The white fill wipes the previous round's text; its smoothed edges would otherwise be
        // counted again.
        context->setColor(GNColor::getColorWithRGB(1, 1, 1));
        context->fillRect(0, 0, 120, 40);
        // The layout is kept for all rounds and only the style of its default format changes, so
        // the new style has to take effect without the text being set again.
        layout->getParagraphFormat()->getDefaultCharacterFormat()->setRenderingStyle(c.style);
        layout->drawInRect(GNRect { { 0, 0 }, { 120, 40 } });
        int32_t grey = greyPixels(*image->getSurface(), 120, 40);
        EXPECT_EQ(grey > 0, c.smoothed) << "style " << c.style << ": " << grey << " grey pixels";
    }
    image->unlockFocus();
    GNSetTextAntialiasingMode(mode);
}

} // namespace

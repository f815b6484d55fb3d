#include "Common/UserInterface/SVScoreNoteEngraving.h"
#include "Common/UserInterface/SVScoreNoteImages.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNImage.h"
#include "tests/support/RecordingGraphicsContext.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A glyph set that writes down which image goes where instead of drawing.
class RecordingScoreGlyphs : public SVScoreNoteImages {
    GN_DECLARE_CLASS(RecordingScoreGlyphs)
public:
    struct Placed {
        int32_t index;
        float x;
        float y;
    };
    std::vector<Placed> placed;

    void drawGlyphImage(int32_t index, GNPoint topLeft) override
    {
        placed.push_back(Placed { index, topLeft.x, topLeft.y });
    }

    std::vector<int32_t> indexes() const
    {
        std::vector<int32_t> result;
        for (const Placed& p : placed)
            result.push_back(p.index);
        return result;
    }
};

GN_DEFINE_CLASS(RecordingScoreGlyphs, SVScoreNoteImages) { }

namespace {

using Drawing = RecordingGraphicsContext::Drawing;

class SVScoreNoteEngraving : public PoolTest { };

constexpr float kX = 100;
constexpr float kReference = 200;
constexpr float kPixelsPerQuarter = 40;
constexpr int32_t kFarBar = 1000000;

// A recording context made current for the life of the fixture.
struct Recorder {
    RecordingGraphicsContext* context = RecordingGraphicsContext::create();
    RecordingScoreGlyphs* glyphs = RecordingScoreGlyphs::create();
    Recorder() { context->lockFocus(); }
    ~Recorder() { context->unlockFocus(); }
    std::vector<Drawing> texts() const { return context->drawingsOf("drawString"); }
};

// --- Note values, dots, remainders and triplets ----------------------------------------

struct LengthCase {
    const char* name;
    int32_t quanta;
    int32_t position;
    std::vector<int32_t> glyphs;  // the images drawn, in order (dots 23, rests after the note)
    bool tripletMark;
    float restX;  // where a remainder rest's anchor lies; 0 for none
};

// G (pitch 7, step 4, stem up) in C major on the large staff.
const LengthCase kLengths[] = {
    { "a quarter", 3072, 0, { 3 }, false, 0 },
    { "a dotted quarter", 4608, 0, { 3, 23 }, false, 0 },
    { "a quarter with two dots", 5376, 0, { 3, 23, 23 }, false, 0 },
    { "a dotted half", 9216, 0, { 2, 23 }, false, 0 },
    { "a half with two dots", 10752, 0, { 2, 23, 23 }, false, 0 },
    { "a dotted whole", 18432, 0, { 1, 23 }, false, 0 },
    { "a whole whose two dots are dropped, no remainder", 21504, 0, { 1 }, false, 0 },
    // 128 64ths: a whole leaves 2 64ths, a 32nd rest 126 64ths later.
    { "a whole and a 32nd rest", 24576, 0, { 1, 18 }, false, kX + 315 },
    // 21 64ths: a quarter leaves 5, drawn as a 16th rest (its own 1 left over).
    { "a quarter and a 16th rest", 4032, 0, { 3, 17 }, false, kX + 40 },
    { "a triplet eighth at 0 is an eighth with 3", 1024, 0, { 4 }, true, 0 },
    { "a triplet quarter is a quarter with 3", 2048, 2048, { 3 }, true, 0 },
};

TEST_F(SVScoreNoteEngraving, LengthsTakeTheirGlyphsDotsAndRemainders)
{
    for (const LengthCase& c : kLengths) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        SVDrawScoreNoteWithTies(recorder.glyphs, 7, 0, kFarBar, 900, true, kPixelsPerQuarter, 6, true, true, kX,
            kReference, false, c.quanta, c.position);
        EXPECT_EQ(recorder.glyphs->indexes(), c.glyphs);
        ASSERT_FALSE(recorder.glyphs->placed.empty());
        // The note sits on step 4: y = 200 - 12; its image at the offset of its glyph.
        const auto& note = recorder.glyphs->placed.front();
        const GNPoint offset = SVScoreNoteImages::getGlyphOffset(c.glyphs.front(), 6);
        EXPECT_FLOAT_EQ(note.x, kX + offset.x);
        EXPECT_FLOAT_EQ(note.y, 188 + offset.y);
        // Dots step 4 pixels from 9 right of the glyph, at the note's y less 1.
        float dotX = note.x + 9;
        for (const auto& placed : recorder.glyphs->placed) {
            if (placed.index != 23)
                continue;
            EXPECT_FLOAT_EQ(placed.x, dotX);
            EXPECT_FLOAT_EQ(placed.y, 187);
            dotX += 4;
        }
        const std::vector<Drawing> texts = recorder.texts();
        ASSERT_EQ(texts.size(), c.tripletMark ? 1u : 0u);
        if (c.tripletMark) {
            EXPECT_EQ(texts[0].text, "3");
            EXPECT_FLOAT_EQ(texts[0].values[0], note.x + 2);
            EXPECT_FLOAT_EQ(texts[0].values[1], note.y - 1);
        }
        if (c.restX > 0) {
            // A rest of a tonal melody hangs from the A space: 200 - 15.
            const auto& rest = recorder.glyphs->placed.back();
            const GNPoint restOffset = SVScoreNoteImages::getGlyphOffset(rest.index, 6);
            EXPECT_FLOAT_EQ(rest.x, c.restX + restOffset.x);
            EXPECT_FLOAT_EQ(rest.y, 185 + restOffset.y);
        }
    }
}

TEST_F(SVScoreNoteEngraving, SingleNoteAnswersItsAnchorAndUnrepresentedLength)
{
    Recorder recorder;
    int32_t unrepresented = -1;
    const GNPoint anchor = SVDrawScoreNote(21, 12, recorder.glyphs, kX, kReference, false, false, true, 0, 6,
        true, &unrepresented);
    EXPECT_EQ(unrepresented, 5);
    EXPECT_FLOAT_EQ(anchor.x, kX);
    EXPECT_FLOAT_EQ(anchor.y, kReference - 7 * 3);  // C above middle C: step 7
    // Nothing to draw: the anchor on the reference, no glyph.
    const GNPoint empty = SVDrawScoreNote(0, 12, recorder.glyphs, kX, kReference, false, false, true, 0, 6, true,
        &unrepresented);
    EXPECT_EQ(unrepresented, 0);
    EXPECT_FLOAT_EQ(empty.y, kReference);
    EXPECT_EQ(recorder.glyphs->placed.size(), 1u);
}

TEST_F(SVScoreNoteEngraving, HalfNoteBeforeBarLineIsTwoTiedQuarters)
{
    Recorder recorder;
    // A half at beat 4 of a 4/4 bar: the bar line at 12288 quanta, x 300.
    SVDrawScoreNoteWithTies(recorder.glyphs, 7, 0, 12288, 300, true, kPixelsPerQuarter, 6, true, true, kX,
        kReference, false, 6144, 9216);
    const auto& placed = recorder.glyphs->placed;
    ASSERT_EQ(recorder.glyphs->indexes(), (std::vector<int32_t> { 3, 3 }));
    EXPECT_FLOAT_EQ(placed[0].x, kX - 4);
    EXPECT_FLOAT_EQ(placed[1].x, 300 - 4);
    const std::vector<Drawing> ties = recorder.context->drawingsOf("strokePath");
    ASSERT_EQ(ties.size(), 1u);
    EXPECT_TRUE(ties[0].closed);
    EXPECT_EQ(ties[0].color, recordedColor(0, 0, 0));
    // Traced from right to left, 3 pixels inside both anchors, below the note.
    ASSERT_GE(ties[0].values.size(), 4u);
    EXPECT_FLOAT_EQ(ties[0].values[0], 297);
    EXPECT_FLOAT_EQ(ties[0].values[ties[0].values.size() - 2], 103);
    for (size_t i = 1; i < ties[0].values.size(); i += 2)
        EXPECT_GT(ties[0].values[i], 188);
    // The middle of the arc lies its rise (4 pixels) below the chord, 3 below the note.
    float lowest = 0;
    for (size_t i = 1; i < ties[0].values.size(); i += 2)
        lowest = std::max(lowest, ties[0].values[i]);
    EXPECT_NEAR(lowest, 188 + 3 + 4, 0.1);
    // A rest across the bar line is split the same way, without a tie.
    Recorder rests;
    SVDrawScoreNoteWithTies(rests.glyphs, 7, 0, 12288, 300, true, kPixelsPerQuarter, 6, true, true, kX, kReference,
        true, 6144, 9216);
    EXPECT_EQ(rests.glyphs->indexes(), (std::vector<int32_t> { 15, 15 }));
    EXPECT_TRUE(rests.context->drawingsOf("strokePath").empty());
}

// --- Accidentals and ledger lines -------------------------------------------------------

struct SpellingCase {
    const char* name;
    int32_t pitch;
    int32_t key;
    int32_t accidental;  // 0 for none
    int32_t step;
};

const SpellingCase kSpellings[] = {
    { "class 6 with two flats is G flat", 6, -2, 21, 4 },
    { "class 11 with one flat gets a natural", 11, -1, 22, 6 },
    { "class 10 with one flat is the key's B flat", 10, -1, 0, 6 },
    { "class 6 in C major is F sharp", 6, 0, 20, 3 },
    { "class 1 with two sharps is the key's C sharp", 13, 2, 0, 7 },
    { "class 5 with one sharp gets a natural", 5, 1, 22, 3 },
    { "class 4 with five flats gets a natural (E flat is in the key)", 4, -5, 22, 2 },
    { "a pitch below C keeps its class", -2, -1, 0, -1 },
};

TEST_F(SVScoreNoteEngraving, AccidentalsFollowTheKey)
{
    for (const SpellingCase& c : kSpellings) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        const GNPoint anchor = SVDrawScoreNote(16, c.pitch, recorder.glyphs, kX, kReference, false, false, true,
            c.key, 6, true, nullptr);
        EXPECT_FLOAT_EQ(anchor.y, kReference - static_cast<float>(c.step) * 3);
        const auto& placed = recorder.glyphs->placed;
        ASSERT_EQ(placed.size(), c.accidental ? 2u : 1u);
        if (!c.accidental)
            continue;
        EXPECT_EQ(placed[1].index, c.accidental);
        const GNPoint sign = SVScoreNoteImages::getGlyphOffset(c.accidental, 6);
        EXPECT_FLOAT_EQ(placed[1].x, placed[0].x + sign.x);
        EXPECT_FLOAT_EQ(placed[1].y, anchor.y + sign.y);
    }
}

struct LedgerCase {
    const char* name;
    int32_t pitch;
    std::vector<float> ys;
};

const LedgerCase kLedgers[] = {
    { "pitch 0, step 0: one line", 0, { 200 } },
    { "pitch -3, step -2: two lines", -3, { 200, 206 } },
    { "pitch -1, step -1: one line above the note", -1, { 200 } },
    { "pitch 21, step 12: one line above the staff", 21, { 164 } },
    { "pitch 24, step 14: two lines", 24, { 164, 158 } },
    { "pitch 19, step 11: none (the space above the staff)", 19, {} },
    { "pitch 2, step 1: none (the space below the staff's C line)", 2, {} },
};

TEST_F(SVScoreNoteEngraving, LedgerLinesOutsideTheStaff)
{
    for (const LedgerCase& c : kLedgers) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        SVDrawScoreNote(16, c.pitch, recorder.glyphs, kX, kReference, false, false, true, 0, 6, true, nullptr);
        const std::vector<Drawing> lines = recorder.context->drawingsOf("drawLine");
        ASSERT_EQ(lines.size(), c.ys.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].values, (std::vector<float> { kX - 5, c.ys[i], kX + 5, c.ys[i] }));
            EXPECT_EQ(lines[i].color, recordedColor(0, 0, 0));
            EXPECT_FLOAT_EQ(lines[i].lineWidth, 1);
        }
    }
    // Without tonal meaning a note sits on the single line: no lines, no sign.
    Recorder plain;
    const GNPoint anchor = SVDrawScoreNote(16, -20, plain.glyphs, kX, kReference, false, false, false, -3, 6, true,
        nullptr);
    EXPECT_FLOAT_EQ(anchor.y, kReference);
    EXPECT_TRUE(plain.context->drawingsOf("drawLine").empty());
    EXPECT_EQ(plain.glyphs->indexes(), (std::vector<int32_t> { 9 }));  // step 6: stem down
}

// --- Rests and small staffs ------------------------------------------------------------

struct RestCase {
    const char* name;
    int32_t sixtyFourths;
    bool tonal;
    int32_t glyph;
    float y;  // the image's top
};

const RestCase kRests[] = {
    { "a tonal quarter rest in the A space", 16, true, 15, 185 - 12 },
    { "a whole rest on the single line moves down", 64, false, 14, 200 - 3 + 4 },
    { "a tonal whole rest stays", 64, true, 14, 185 - 3 },
    { "a tonal half rest moves down", 32, true, 14, 185 - 3 + 4 },
    { "a half rest on the single line stays", 32, false, 14, 200 - 3 },
    { "a 64th rest", 1, true, 19, 185 - 10 },
};

TEST_F(SVScoreNoteEngraving, RestsHangInTheirPlace)
{
    for (const RestCase& c : kRests) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        SVDrawScoreNote(c.sixtyFourths, 30, recorder.glyphs, kX, kReference, false, true, c.tonal, 3, 6, true,
            nullptr);
        ASSERT_EQ(recorder.glyphs->indexes(), (std::vector<int32_t> { c.glyph }));
        EXPECT_FLOAT_EQ(recorder.glyphs->placed[0].y, c.y);
        EXPECT_TRUE(recorder.context->drawingsOf("drawLine").empty());
    }
}

TEST_F(SVScoreNoteEngraving, SmallStaffUsesTheSmallSetAndSpaceVariants)
{
    Recorder recorder;
    // A (pitch 9) on a staff of 3 lies in a space (step 5): the "a" quarter.
    SVDrawScoreNote(16, 9, recorder.glyphs, kX, kReference, false, false, true, 0, 3, true, nullptr);
    // G (pitch 7) lies on a line (step 4): the plain small quarter.
    SVDrawScoreNote(16, 7, recorder.glyphs, kX, kReference, false, false, true, 0, 3, true, nullptr);
    // On a staff of 2 there are no variants.
    SVDrawScoreNote(16, 9, recorder.glyphs, kX, kReference, false, false, true, 0, 2, true, nullptr);
    const auto& placed = recorder.glyphs->placed;
    ASSERT_EQ(recorder.glyphs->indexes(), (std::vector<int32_t> { 51, 27, 27 }));
    EXPECT_FLOAT_EQ(placed[0].x, kX - 2);
    EXPECT_FLOAT_EQ(placed[0].y, kReference - 7.5f - 11);
    EXPECT_FLOAT_EQ(placed[1].y, kReference - 6 - 11);
    EXPECT_FLOAT_EQ(placed[2].y, kReference - 5 - 7);
    EXPECT_EQ(SVScoreNoteImages::getGlyphImageName(51)->getUTF8String(), "Note3_04a");
}

// --- Key signatures -----------------------------------------------------------------------

TEST_F(SVScoreNoteEngraving, KeySignaturesPlaceTheirSigns)
{
    struct Case {
        const char* name;
        int32_t count;
        int32_t glyph;
        float spacing;
        std::vector<int32_t> steps;
    };
    const Case cases[] = {
        { "six flats: the sixth (C flat) on step 6 like the first", -6, 21, 4, { 6, 9, 5, 8, 4, 6 } },
        { "four sharps, 5 pixels apart", 4, 20, 5, { 10, 7, 11, 8 } },
        { "two flats, 7 pixels apart", -2, 21, 7, { 6, 9 } },
        { "three sharps, 6 pixels apart", 3, 20, 6, { 10, 7, 11 } },
        { "none", 0, 0, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        SVDrawScoreKeySignature(c.count, recorder.glyphs, 50, kReference);
        const auto& placed = recorder.glyphs->placed;
        ASSERT_EQ(placed.size(), c.steps.size());
        for (size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].index, c.glyph);
            EXPECT_FLOAT_EQ(placed[i].x, 51 + c.spacing * static_cast<float>(i));
            EXPECT_FLOAT_EQ(placed[i].y,
                kReference - 3 * static_cast<float>(c.steps[i]) + SVScoreNoteImages::getGlyphOffset(c.glyph, 6).y);
        }
    }
}

// --- Bounds ---------------------------------------------------------------------------------

TEST_F(SVScoreNoteEngraving, BoundsUniteWhatTheDrawingPlaces)
{
    // A quarter G: the glyph's 16 x 30 at its corner.
    GNRect quarter = SVGetScoreNoteBounds(16, 7, kX, kReference, false, false, true, 0, true);
    EXPECT_FLOAT_EQ(quarter.origin.x, 96);
    EXPECT_FLOAT_EQ(quarter.origin.y, 166);
    EXPECT_FLOAT_EQ(quarter.size.width, 16);
    EXPECT_FLOAT_EQ(quarter.size.height, 30);
    // A dotted G flat: the flat (7 x 20 at 88, 176) and the dot (10 x 10 at 105, 187) widen it.
    GNRect flat = SVGetScoreNoteBounds(24, 6, kX, kReference, false, false, true, -2, true);
    EXPECT_FLOAT_EQ(flat.origin.x, 88);
    EXPECT_FLOAT_EQ(flat.size.width, 115 - 88);
    EXPECT_FLOAT_EQ(flat.origin.y, 166);
    EXPECT_FLOAT_EQ(flat.size.height, 197 - 166);
    // A triplet mark adds 9 pixels above.
    GNRect triplet = SVGetScoreNoteWithTiesBounds(7, 0, kFarBar, 0, true, kPixelsPerQuarter, true, true, kX,
        kReference, false, 1024, 0);
    EXPECT_FLOAT_EQ(triplet.origin.y, 166 - 9);
    // Tied parts: from the first glyph to the second.
    GNRect tied = SVGetScoreNoteWithTiesBounds(7, 0, 12288, 300, true, kPixelsPerQuarter, true, true, kX, kReference,
        false, 6144, 9216);
    EXPECT_FLOAT_EQ(tied.origin.x, 96);
    EXPECT_FLOAT_EQ(tied.size.width, 296 + 16 - 96);
    // Too short for a 64th: a 1 x 1 rectangle at the anchor.
    GNRect empty = SVGetScoreNoteWithTiesBounds(7, 0, kFarBar, 0, true, kPixelsPerQuarter, true, true, kX,
        kReference, false, 99, 0);
    EXPECT_FLOAT_EQ(empty.origin.x, kX);
    EXPECT_FLOAT_EQ(empty.origin.y, kReference);
    EXPECT_FLOAT_EQ(empty.size.width, 1);
    EXPECT_FLOAT_EQ(empty.size.height, 1);
}

// --- The glyph set --------------------------------------------------------------------------

TEST_F(SVScoreNoteEngraving, LoadsSixtyTwoGlyphsInListOrder)
{
    SVScoreNoteImages* images = SVScoreNoteImages::getSharedInstance();
    ASSERT_EQ(images->getGlyphImages()->getCount(), SVScoreNoteImages::kGlyphImageCount);
    EXPECT_EQ(images, SVScoreNoteImages::getSharedInstance());
    const struct {
        int32_t index;
        const char* name;
    } names[] = { { 0, "Note6_02" }, { 1, "Note6_02" }, { 24, "Note6_25" }, { 25, "Note3_02" }, { 48, "Note3_25" },
        { 49, "Note3_02a" }, { 61, "Note3_14a" } };
    for (const auto& n : names)
        EXPECT_EQ(SVScoreNoteImages::getGlyphImageName(n.index)->getUTF8String(), n.name) << n.index;
    // The drawn artwork holds its glyph: the clef is tall, the small set half the size.
    auto* clef = static_cast<GNImage*>(images->getGlyphImages()->getObjectAtIndex(24));
    auto* smallQuarter = static_cast<GNImage*>(images->getGlyphImages()->getObjectAtIndex(27));
    auto* quarter = static_cast<GNImage*>(images->getGlyphImages()->getObjectAtIndex(3));
    EXPECT_GT(clef->getSize().height, 39);
    EXPECT_GE(quarter->getSize().height, 30);
    EXPECT_LT(smallQuarter->getSize().height, quarter->getSize().height);
    // Offsets without an entry are (0, 0).
    EXPECT_FLOAT_EQ(SVScoreNoteImages::getGlyphOffset(25, 6).x, 0);
    EXPECT_FLOAT_EQ(SVScoreNoteImages::getGlyphOffset(99, 3).y, 0);
    EXPECT_FLOAT_EQ(SVScoreNoteImages::getGlyphOffset(24, 2).y, -13);
}

} // namespace

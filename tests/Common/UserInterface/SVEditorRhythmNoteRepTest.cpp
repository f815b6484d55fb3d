// The rhythm reps of the note editor: a rhythm note's blob over the notes
// it stands for, drawn hollow in the separation tools and marking where its
// inner notes begin when rendered into an image, and the separator strip at
// its time anchor, drawn only for a sounding rhythm note.
#include "Common/UserInterface/SVEditorMelodyRep.h"
#include "Common/UserInterface/SVEditorRhythmNoteRep.h"
#include "Common/UserInterface/SVEditorRhythmNoteSepaRep.h"

#include "Common/Model/SVRhythmNote.h"
#include "Common/UserInterface/SVAppearance.h"
#include "GNUserInterface/GNImage.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/support/NoteRepFixtures.h"

#include <gtest/gtest.h>

namespace {

// Note 0 alone, notes 1 and 2 together: two rhythm notes.
template <typename Base>
class RhythmRepsWith : public NoteRepFixtureWith<Base> {
protected:
    void SetUp() override
    {
        NoteRepFixtureWith<Base>::SetUp();
        this->manager->openNewUndoFrame();
        for (std::initializer_list<int32_t> members : { std::initializer_list<int32_t> { 0 }, { 1, 2 } }) {
            SVRhythmNote* rhythmNote = SVRhythmNote::allocAndInit().autorelease();
            this->melody->_addRhythmNote(rhythmNote);
            for (int32_t index : members)
                rhythmNote->_addMelodyNote(this->note(index));
        }
        this->manager->closeCurrentFrame();
    }
    SVRhythmNote* rhythm(int32_t index)
    {
        return static_cast<SVRhythmNote*>(this->melody->getRhythmNotes()->getObjectAtIndex(index));
    }
    template <typename Rep>
    Rep* rhythmRep(int32_t index, int32_t type)
    {
        return dynamic_cast<Rep*>(this->root->getChildRepForItem(rhythm(index),
            RKRepresentationTypes::getSharedInstance()->getType(type)));
    }
};

using EditorRhythmReps = RhythmRepsWith<PoolTest>;

TEST_F(EditorRhythmReps, ABlobAndASeparatorForEachRhythmNote)
{
    show<SVEditorMelodyRep>({ 11, 17 });
    ASSERT_EQ(root->getChildReps()->getCount(), 4);
    for (int32_t i : { 0, 1 }) {
        SCOPED_TRACE(i);
        EXPECT_NE((rhythmRep<SVEditorRhythmNoteRep>(i, 11)), nullptr);
        EXPECT_NE((rhythmRep<SVEditorRhythmNoteSepaRep>(i, 17)), nullptr);
    }
    EXPECT_EQ(rhythmRep<SVEditorRhythmNoteRep>(0, 11)->getRepresentationType()->getIntValue(), 11);
    EXPECT_EQ(rhythmRep<SVEditorRhythmNoteSepaRep>(0, 17)->getRepresentationType()->getIntValue(), 17);
}

TEST_F(EditorRhythmReps, TheBlobSpansItsNotesAtTheMainNotesPitch)
{
    // Rhythm note 1 plays 0.5 .. 2.0 s of the sound, 0.498 .. 1.998 s of
    // its segment: x 59.8 .. 209.8 at 100 pixels a second from x 10.
    show<SVEditorMelodyRep>({ 11 });
    auto* blob = rhythmRep<SVEditorRhythmNoteRep>(1, 11);
    ASSERT_NE(blob, nullptr);
    blob->getDisplayBounds();
    const GNRect frame = blob->getFrame();
    EXPECT_FLOAT_EQ(frame.origin.x, 60);
    EXPECT_FLOAT_EQ(frame.size.width, 151);
    const float middle = std::trunc(4000 - 0.5f * rhythm(1)->getMainNote()->getDisplayPitch() + 0.5f);
    EXPECT_FLOAT_EQ(frame.origin.y + float(int32_t(frame.size.height) / 2), middle);
    EXPECT_FLOAT_EQ(rhythm(1)->getDisplayPitch(), rhythm(1)->getMainNote()->getDisplayPitch());
    EXPECT_EQ(blob->getEnvelope().size(), size_t(151));
    // Note 2 starts at 1.248 s of the segment: column 75 of 151 over the
    // rhythm note's 1.5 s.
    EXPECT_EQ(blob->getInnerNoteColumns(), (std::vector<int32_t> { 75 }));
    rhythmRep<SVEditorRhythmNoteRep>(0, 11)->getDisplayBounds();
    EXPECT_TRUE(rhythmRep<SVEditorRhythmNoteRep>(0, 11)->getInnerNoteColumns().empty());
}

TEST_F(EditorRhythmReps, TheSeparatorStandsAtTheTimeAnchorReaching200CentsEachWay)
{
    struct Case {
        const char* what;
        SVMelodyViewScales scales;
        float height;
    };
    const Case cases[] = {
        { "half a pixel a cent", { 100, { 10, 4000 }, 0.5f, 1 }, 200 },
        { "a tenth", { 40, { -5, 900 }, 0.1f, 1 }, 40 },
        { "so small that the strip would vanish", { 100, { 10, 4000 }, 0.001f, 1 }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host->scales = c.scales;
        show<SVEditorMelodyRep>({ 17 });
        auto* separator = rhythmRep<SVEditorRhythmNoteSepaRep>(1, 17);
        ASSERT_NE(separator, nullptr);
        separator->getDisplayBounds();
        const SVMelodyViewScales& s = c.scales;
        const double anchor = segment->getTimeForSourceTimeRounded(rhythm(1)->getTimeAnchorInSourceWave());
        const GNRect expected = rect(std::round(s.pixelsPerSecond * float(anchor) + s.repOrigin.x - 3),
            std::trunc(s.repOrigin.y - s.pixelsPerCent * rhythm(1)->getDisplayPitch()) - std::trunc(200 * s.pixelsPerCent),
            7, c.height);
        expectRect(separator->getFrame(), expected);
        expectRect(separator->getHitRect(), expected);
        expectRect(separator->getDisplayRect(), expected);
    }
}

using EditorRhythmDrawing = RhythmRepsWith<DrawingTestWith<PoolTest>>;

TEST_F(EditorRhythmDrawing, TheSeparatorLineIsGreyOrRedAndAbsentForASilentRhythmNote)
{
    host->scales = { 100, { 10, 340 }, 0.05f, 1 };
    struct Case {
        const char* what;
        int32_t mainType;  // of both notes of rhythm note 1
        bool selected;
        uint32_t line;     // the line's colour, or white for none
    };
    const Case cases[] = {
        { "sounding", 0, false, 0xFF808080u },
        { "selected", 0, true, 0xFFFF0000u },
        { "silent", 1, false, 0xFFFFFFFFu },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->openNewUndoFrame();
        note(1)->_setNoteType(c.mainType);
        note(2)->_setNoteType(c.mainType);
        manager->closeCurrentFrame();
        show<SVEditorMelodyRep>({ 17 });
        auto* separator = rhythmRep<SVEditorRhythmNoteSepaRep>(1, 17);
        ASSERT_NE(separator, nullptr);
        if (c.selected)
            root->selectChildRep(separator);
        separator->getDisplayBounds();
        const GNRect frame = separator->getFrame();
        contextOn(220, 120);
        separator->drawInRect(rect(0, 0, 220, 120));
        // A line of width 1 on the whole column x + 3 covers half of two
        // pixels: the one right of it holds half the colour over white.
        PlatformSurface& surface = finishDrawing();
        const uint32_t pixel = surface.getPixel(int32_t(frame.origin.x) + 3, int32_t(frame.origin.y + frame.size.height / 2));
        if (c.line == 0xFFFFFFFFu) {
            EXPECT_EQ(pixel, c.line);
        } else {
            EXPECT_NE(pixel, 0xFFFFFFFFu);
            const auto channel = [](uint32_t p, int shift) { return int(p >> shift & 0xFF); };
            // Red keeps its red channel full and loses the others; grey
            // keeps its channels equal.
            if (c.selected) {
                EXPECT_EQ(channel(pixel, 16), 255) << std::hex << pixel;
                EXPECT_LT(channel(pixel, 8), 255) << std::hex << pixel;
            } else {
                EXPECT_EQ(channel(pixel, 16), channel(pixel, 8)) << std::hex << pixel;
                EXPECT_LT(channel(pixel, 16), 255) << std::hex << pixel;
            }
        }
    }
}

TEST_F(EditorRhythmDrawing, TheBlobIsHollowInTheSeparationToolsAndMarksItsInnerNotesInAnImage)
{
    // An amplitude scale of 4000 at 0.05 pixels a cent: envelope scale 80,
    // some 12 pixels of half-height a second into the rhythm note.
    host->scales = { 100, { 10, 440 }, 0.05f, 4000 };
    show<SVEditorMelodyRep>({ 11 });
    auto* blob = rhythmRep<SVEditorRhythmNoteRep>(1, 11);
    ASSERT_NE(blob, nullptr);
    blob->getDisplayBounds();
    const GNRect frame = blob->getFrame();
    // The middle of the blob at note 2's start: filled in the select tool,
    // white inside the outline in the separation tools.
    const int32_t x = int32_t(frame.origin.x) + 100;
    const int32_t y = int32_t(frame.origin.y + frame.size.height / 2);
    for (int32_t tool : { 0, 3, 4 }) {
        SCOPED_TRACE(tool);
        host->tool = tool;
        contextOn(240, 300);
        blob->drawInRect(rect(0, 0, 240, 300));
        const uint32_t pixel = finishDrawing().getPixel(x, y);
        if (tool == 0)
            EXPECT_NE(pixel, 0xFFFFFFFFu) << std::hex << pixel;
        else
            EXPECT_EQ(pixel, 0xFFFFFFFFu) << std::hex << pixel;
    }
    host->tool = 0;
    // Rendered into an image of its size, the outline alone (no glow) has
    // a stroke down column 75, where note 2 begins, and none in the column
    // before it.
    const auto width = int32_t(frame.size.width);
    const auto height = int32_t(frame.size.height);
    GNImage* image = GNImage::getImageWithSize(GNSize { float(width), float(height) });
    ASSERT_NE(image, nullptr);
    blob->renderEnvelopeIntoImage(image, 0.0f, 1.0f, false, true);
    PlatformSurface* surface = image->getSurface();
    ASSERT_NE(surface, nullptr);
    const auto paintedIn = [&](int32_t column) {
        int32_t painted = 0;
        for (int32_t row = 0; row < height; ++row)
            painted += (surface->getPixel(column, row) >> 24) != 0;
        return painted;
    };
    EXPECT_GT(paintedIn(75), paintedIn(70) + 2);
    SVAppearance::removeAllStyles();
}

} // namespace

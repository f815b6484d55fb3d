// The note editor's melody rep and note blobs: which notes get child reps of
// each type, keeping the blobs in step with the melody, the blob's place
// and height at the view's scales, its envelope per pixel column, and what
// the melody's edits tell it.
#include "Common/UserInterface/SVEditorMelodyRep.h"
#include "Common/UserInterface/SVEditorNoteRep.h"

#include "Common/Model/RKToneScale.h"
#include "Common/UserInterface/SVAppearance.h"
#include "GNUserInterface/GNImage.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NoteRepFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Answers the items of each type, which the rep asks of itself.
class ItemsOfEditorMelodyRep : public SVEditorMelodyRep {
    GN_DECLARE_CLASS(ItemsOfEditorMelodyRep)
public:
    using SVEditorMelodyRep::getItemsForRepType;
};

GN_DEFINE_CLASS(ItemsOfEditorMelodyRep, SVEditorMelodyRep) { }

using EditorNoteReps = NoteRepFixtureWith<PoolTest>;

TEST_F(EditorNoteReps, EachTypeGetsItsNotes)
{
    // Three notes of one segment, none silent.
    struct Case {
        int32_t type;
        std::vector<int32_t> notes;
    };
    const Case cases[] = {
        { 13, { 1, 2 } },     // a previous note in the segment: separators
        { 14, { 0, 1, 2 } },  // wanting a pitch transition (the default)
        { 19, { 0, 1, 2 } },  // sounding notes: time handles
        { 20, { 2 } },        // no next note in the segment: back handle
        { 21, { 0 } },        // a segment's first note
        { 22, { 2 } },        // a segment's last note
        { 3, {} },            // a type the note editor does not show
    };
    auto* rep = show<ItemsOfEditorMelodyRep>({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        GNList* items = rep->getItemsForRepType(RKRepresentationTypes::getSharedInstance()->getType(c.type));
        ASSERT_NE(items, nullptr);
        std::vector<int32_t> indexes;
        for (int32_t i = 0; i < items->getCount(); ++i)
            indexes.push_back(melody->getIndexOfNote(noteAt(items, i)));
        EXPECT_EQ(indexes, c.notes);
    }
    // The blobs show the melody's own list; a missing type is logged.
    EXPECT_EQ(rep->getItemsForRepType(RKRepresentationTypes::getSharedInstance()->getType(8)), melody->getNotes());
    LogCapture log;
    EXPECT_EQ(rep->getItemsForRepType(nullptr), nullptr);
    EXPECT_TRUE(log.contains("repType does not exist!!"));
}

TEST_F(EditorNoteReps, BlobsFollowTheMelodysNotes)
{
    show<SVEditorMelodyRep>({ 8 });
    EXPECT_EQ(shownNoteIndexes(), (std::vector<int32_t> { 0, 1, 2 }));
    // Making the blobs asks the view to rescale the outlines once.
    EXPECT_EQ(host->amplitudeScaleUpdates, 1);
    ASSERT_NE(repOf<SVEditorNoteRep>(1, 8), nullptr);

    RKDisplayRep* first = repOf<SVEditorNoteRep>(0, 8);
    RKDisplayRep* last = repOf<SVEditorNoteRep>(2, 8);

    // A segment of one note from 2.5 s joins the melody: it gets a blob of
    // its own after the others, which keep theirs.
    SVWaveSegment* added = segmentWithNotes(segment->getSourceWave(), 2.5, 1.0, { { 2.5, 3.0 } });
    manager->openNewUndoFrame();
    melody->insertNotesOfWaveSegment(added);
    manager->closeCurrentFrame();
    added->updatePlayData();
    melody->updateAfterInsertingNotes();
    ASSERT_EQ(melody->getNotes()->getCount(), 4);
    EXPECT_EQ(shownNoteIndexes(), (std::vector<int32_t> { 0, 1, 2, 3 }));
    EXPECT_EQ(root->getChildReps()->getObjectAtIndex(0), first);
    EXPECT_EQ(root->getChildReps()->getObjectAtIndex(2), last);
    EXPECT_NE(repOf<SVEditorNoteRep>(3, 8), nullptr);
    EXPECT_EQ(host->amplitudeScaleUpdates, 2);

    melody->removeNotes(GNList::createWithObjects(note(1), note(3)));
    ASSERT_EQ(melody->getNotes()->getCount(), 2);
    // The same blobs stay for the notes that stay.
    EXPECT_EQ(shownNoteIndexes(), (std::vector<int32_t> { 0, 1 }));
    EXPECT_EQ(root->getChildReps()->getObjectAtIndex(0), first);
    EXPECT_EQ(root->getChildReps()->getObjectAtIndex(1), last);
}

TEST_F(EditorNoteReps, BlobGeometryAtTheViewsScales)
{
    ASSERT_FLOAT_EQ(note(1)->getDisplayPitch(), 6030.0f);
    // Note 1: 0.5 .. 1.25 s of the wave, 0.498 .. 1.248 s of the segment
    // (which fades in over its first 2 ms), loudness 0.64, 6030 cents.
    struct Case {
        const char* what;
        SVMelodyViewScales scales;
        GNRect frame;
    };
    const Case cases[] = {
        // x 59.8 .. 134.8; envelope scale 0.4: height 2 x trunc(0.256 + 0.5) + 22.
        { "plain", { 100, { 10, 4000 }, 0.5f, 1 }, rect(60, 985 - 11, 76, 22) },
        // Amplitude scale x pixels per cent 25: envelope scale 10, height
        // 2 x 6 + 22; x 16.32 and 46.47 round to 16 and 46.
        { "loud", { 40.2f, { -3.7f, 2500 }, 0.125f, 200 }, rect(16, 1746 - 17, 31, 34) },
        // Negative x round to the nearest pixel: -15.52 to -16, -8.02 to -8.
        { "negative x", { 10, { -20.5f, 4000 }, 0.5f, 1 }, rect(-16, 985 - 11, 9, 22) },
        // y is the whole part of -1754.5 + 0.5.
        { "negative y", { 100, { 10, -1000.75f }, 0.125f, 1 }, rect(60, -1754 - 11, 76, 22) },
        // A note shorter than a pixel is one pixel wide (x 10.1 and 10.25).
        { "narrow", { 0.2f, { 10, 4000 }, 0.5f, 1 }, rect(10, 985 - 11, 1, 22) },
    };
    show<SVEditorMelodyRep>({ 8 });
    auto* blob = repOf<SVEditorNoteRep>(1, 8);
    ASSERT_NE(blob, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host->scales = c.scales;
        blob->invalidate(RKDisplayRep::InvalidAll, 0);
        blob->getDisplayBounds();
        expectRect(blob->getFrame(), c.frame);
        expectRect(blob->getHitRect(), c.frame);
        expectRect(blob->getDisplayRect(),
            rect(c.frame.origin.x - 1, c.frame.origin.y - 1, c.frame.size.width + 2, c.frame.size.height + 2));
    }
}

TEST_F(EditorNoteReps, CorrectingDetectedPitchShowsTheDetectedPitch)
{
    // While a press of the tool "correct detected pitch" (7) is the last,
    // a note with pitch-curve data sits at its pitch plus its detection
    // correction, here 100 cents (50 pixels) higher.
    manager->openNewUndoFrame();
    note(1)->_setPitchDetectCorrection(100);
    manager->closeCurrentFrame();
    ASSERT_TRUE(note(1)->hasTonalMeaning());
    ASSERT_FLOAT_EQ(note(1)->getPitch(), 6030.0f);
    struct Case {
        int32_t lastToolSet;
        float y;
    };
    const Case cases[] = { { 7, 985 - 50 - 11 }, { 6, 985 - 11 } };
    host->scales = { 100, { 10, 4000 }, 0.5f, 1 };
    show<SVEditorMelodyRep>({ 8 });
    auto* blob = repOf<SVEditorNoteRep>(1, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastToolSet);
        host->lastToolSet = c.lastToolSet;
        blob->invalidate(RKDisplayRep::InvalidGeometry, 0);
        blob->getDisplayBounds();
        EXPECT_FLOAT_EQ(blob->getFrame().origin.y, c.y);
    }
}

TEST_F(EditorNoteReps, OnlyAnAmplitudeChangeResizesTheBlob)
{
    show<SVEditorMelodyRep>({ 8 });
    auto* blob = repOf<SVEditorNoteRep>(1, 8);
    host->scales = { 40.2f, { -3.7f, 2500 }, 0.125f, 200 };
    blob->invalidate(RKDisplayRep::InvalidAll, 0);
    blob->getDisplayBounds();
    ASSERT_FLOAT_EQ(blob->getFrame().size.height, 34);
    const std::vector<float> loud = blob->getEnvelope();
    // At an amplitude scale of 8 the envelope scale would be 0.4 again.
    host->scales.amplitudeScale = 8;
    // A new pitch or place keeps the height and the envelope.
    blob->invalidate(RKDisplayRep::InvalidGeometry, 0);
    blob->getDisplayBounds();
    EXPECT_FLOAT_EQ(blob->getFrame().size.height, 34);
    EXPECT_EQ(blob->getEnvelope(), loud);
    // A new amplitude rebuilds both: 2 x trunc(0.256 + 0.5) + 22.
    blob->invalidate(RKDisplayRep::InvalidEnvelope, 0);
    blob->getDisplayBounds();
    EXPECT_FLOAT_EQ(blob->getFrame().size.height, 22);
    ASSERT_EQ(blob->getEnvelope().size(), loud.size());
    EXPECT_FLOAT_EQ(blob->getEnvelope()[5], loud[5] * 0.04f);
}

TEST_F(EditorNoteReps, EnvelopeHasOneMeanEnergyPerColumn)
{
    // 50 pixels per second: each column covers two frames, from frame 50
    // (0.5 s) on; the frame is 38 columns wide (x 34.9 .. 72.4).
    struct Case {
        const char* what;
        bool muted;
        float amplitude;
        float factor;  // of the envelope scale 0.4
    };
    const Case cases[] = {
        { "sounding", false, 1.0f, 1.0f },
        { "muted, at its amplitude", true, 0.5f, 0.5f },
    };
    show<SVEditorMelodyRep>({ 8 });
    auto* blob = repOf<SVEditorNoteRep>(1, 8);
    host->scales = { 50, { 10, 4000 }, 0.5f, 1 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->openNewUndoFrame();
        note(1)->_setIsMuted(c.muted);
        note(1)->_setAmplitude(c.amplitude);
        manager->closeCurrentFrame();
        segment->updatePlayData();
        blob->invalidate(RKDisplayRep::InvalidAll, 0);
        blob->getDisplayBounds();
        ASSERT_FLOAT_EQ(blob->getFrame().size.width, 38);
        ASSERT_FLOAT_EQ(blob->getEnvelopeScale(), 0.4f);
        const std::vector<float>& envelope = blob->getEnvelope();
        ASSERT_EQ(envelope.size(), 38u);
        for (int32_t column : { 0, 1, 20, 37 }) {
            SCOPED_TRACE(column);
            const int32_t frame = 50 + 2 * column;
            EXPECT_NEAR(envelope[size_t(column)], 0.4f * c.factor * meanEnergy(frame, frame + 2), 1e-5f);
        }
    }
}

TEST_F(EditorNoteReps, PitchCurveShowsWithNoteDetailsAndBreaksWhereUnvoiced)
{
    // Note 1 covers frames 50 .. 124 at one column per frame; frames 80 ..
    // 89 are unvoiced, so the curve has two runs.
    host->scales = { 100, { 10, 4000 }, 0.5f, 1 };
    show<SVEditorMelodyRep>({ 8 });
    auto* blob = repOf<SVEditorNoteRep>(1, 8);
    ASSERT_TRUE(note(1)->hasTonalMeaning());
    struct Case {
        const char* what;
        bool melodySelected;
        bool details;
        bool shown;
    };
    const Case cases[] = {
        { "details of the selected melody", true, true, true },
        { "no details", true, false, false },
        { "melody not selected", false, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        root->setSelected(c.melodySelected);
        host->details = c.details;
        blob->invalidate(RKDisplayRep::InvalidAll, 0);
        const GNRect bounds = blob->getDisplayBounds();
        EXPECT_EQ(blob->isPitchCurveValid(), c.shown);
        if (!c.shown) {
            expectRect(bounds, rect(59, 973, 78, 24));
            continue;
        }
        ASSERT_NE(blob->getPitchCurvePaths(), nullptr);
        EXPECT_EQ(blob->getPitchCurvePaths()->getCount(), 2);
        // The curve rises from about 6050 to 6124 cents: y -3025 .. -3062
        // from the pitch origin, above the blob (y 974 .. 996).
        const GNRect curve = blob->getPitchCurveBounds();
        EXPECT_FLOAT_EQ(curve.origin.x, 60);
        EXPECT_FLOAT_EQ(curve.size.width, 76);
        EXPECT_NEAR(curve.origin.y, -3062, 3);
        EXPECT_NEAR(curve.size.height, 37, 3);
        EXPECT_FLOAT_EQ(bounds.origin.y, 4000 + curve.origin.y - 3);
        EXPECT_FLOAT_EQ(bounds.origin.y + bounds.size.height, 996 + 3);
        EXPECT_TRUE(blob->boundsChanged());
        // A changed pitch curve is built anew.
        blob->pitchCurveDidChange();
        EXPECT_FALSE(blob->isPitchCurveValid());
    }
}

TEST_F(EditorNoteReps, MelodyEditsReachTheBlobsOfTheEditedNotes)
{
    show<SVEditorMelodyRep>({ 8 });
    auto* blob = repOf<SVEditorNoteRep>(1, 8);
    root->getDisplayBounds();
    for (int32_t i = 0; i < 3; ++i)
        repOf<SVEditorNoteRep>(i, 8)->clearInvalidKinds();
    host->reports.clear();
    // An amplitude edit changes the notes as a whole: the blob is out of
    // date in every respect and tells its view.
    melody->notesDidChange(GNList::createWithObjects(note(1)), 6, SVMelody::UpdateDisplay);
    EXPECT_EQ(blob->getInvalidKinds(), -1);
    bool reported = false;
    for (const auto& [reportedRoot, changed] : host->reports)
        reported = reported || (reportedRoot == root.get() && changed == blob);
    EXPECT_TRUE(reported);

    // A changed pitch curve redraws the blob only while its melody shows
    // note details.
    struct Case {
        bool melodySelected;
        bool details;
        int32_t kinds;
    };
    const Case cases[] = {
        { true, true, RKDisplayRep::InvalidRedraw },
        { true, false, 0 },
        { false, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.melodySelected * 2 + c.details);
        root->setSelected(c.melodySelected);
        host->details = c.details;
        blob->clearInvalidKinds();
        blob->pitchCurveDidChange();
        EXPECT_EQ(blob->getInvalidKinds(), c.kinds);
    }
}

TEST_F(EditorNoteReps, BlobStyleFollowsToolAndSelection)
{
    struct Case {
        const char* what;
        int32_t tool;
        bool definitionMode;
        bool noteSelected;
        bool melodySelected;
        float pitch;  // of the note
        int32_t style;
        bool filled;
    };
    const Case cases[] = {
        { "select tool, plain", 0, false, false, false, 6030, 0, true },
        { "select tool, melody selected", 0, false, false, true, 6030, 1, true },
        { "select tool, note selected", 0, false, true, true, 6030, 2, true },
        { "quantize, note selected", 12, false, true, true, 6030, 1, true },
        { "quantize, melody selected", 12, false, false, true, 6030, 3, true },
        { "quantize, plain", 12, false, false, false, 6030, 0, true },
        { "pitch assignment, selected", 18, false, true, false, 6130, 2, true },
        { "pitch assignment, on a key step", 18, false, false, false, 6030, 1, true },
        { "pitch assignment, off the key", 18, false, false, true, 6130, 0, true },
        { "definition mode, selected", 0, true, true, true, 6030, 1, true },
        { "definition mode, plain", 0, true, false, true, 6030, 0, true },
        { "score notes: outlines", 38, false, true, true, 6030, 2, false },
        { "note anchors: outlines", 39, false, false, false, 6030, 2, false },
        { "rhythm separation: outlines", 5, false, false, false, 6030, 2, false },
    };
    // The default scale's key is C major: C (step 60) is in it, C sharp not.
    RKToneScale* scale = note(1)->getToneScale();
    ASSERT_TRUE(scale->isKeyStepUsed(60));
    ASSERT_FALSE(scale->isKeyStepUsed(61));
    show<SVEditorMelodyRep>({ 8 });
    auto* blob = repOf<SVEditorNoteRep>(1, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->openNewUndoFrame();
        note(1)->_setOrigPitchCenter(c.pitch);
        manager->closeCurrentFrame();
        host->tool = c.tool;
        host->definitionMode = c.definitionMode;
        root->setSelected(c.melodySelected);
        if (c.noteSelected)
            root->selectChildRep(blob);
        else
            root->deselectAllChildReps();
        const SVEditorNoteRep::BlobStyle look = blob->getBlobStyle();
        EXPECT_EQ(look.style, c.style);
        EXPECT_EQ(look.filled, c.filled);
    }
}

using EditorNoteBlobDrawing = NoteRepFixtureWith<DrawingTestWith<PoolTest>>;

TEST_F(EditorNoteBlobDrawing, BlobsInTheColourSchemesStyles)
{
    // 80 pixels per second from x 10: the notes lie at x 10 .. 50, 50 ..
    // 110 and 110 .. 170; 0.1 pixels per cent, 6400 cents at y 40; an
    // amplitude scale of 1000 makes the envelope scale 40 and twelve glow
    // layers. The melody is selected and note 1 with it; note 2 is muted
    // (a line). With note details the sounding notes show their pitch
    // curves (rising, with a gap over frames 80 .. 89 in note 1).
    manager->openNewUndoFrame();
    note(2)->_setIsMuted(true);
    manager->closeCurrentFrame();
    host->scales = { 80, { 10, 680 }, 0.1f, 1000 };
    host->details = true;
    show<SVEditorMelodyRep>({ 8 });
    root->setSelected(true);
    root->selectChildRep(repOf<SVEditorNoteRep>(1, 8));
    contextOn(190, 190);
    host->drawingPass = 0;
    root->collectRepsToDraw(GNRect { { 0, 0 }, { 190, 190 } });
    EXPECT_EQ(root->drawIfNeeded(GNRect { { 0, 0 }, { 190, 190 } }), 3);
    SVAppearance::removeAllStyles();
    EXPECT_EQ(compareWithGolden(finishDrawing(), testDataFolder(__FILE__), "EditorNoteBlobs"), "");
}

TEST_F(EditorNoteBlobDrawing, DefinitionEditorBoxesSilentNotesByKind)
{
    // A silent note sits at the pitch of the note before it.
    struct Case {
        int32_t noteType;
        bool definitionEditor;
        uint32_t corner;  // the frame's top-left pixel
    };
    const Case cases[] = {
        { 1, true, 0xFFFF0000u },   // first silent kind: red
        { 2, true, 0xFF0000FFu },   // second silent kind: blue
        { 0, true, 0xFFFFFFFFu },   // a sounding note: no box
        { 1, false, 0xFFFFFFFFu },  // outside the definition editor: no box
    };
    host->scales = { 100, { 10, 340 }, 0.05f, 1 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noteType * 2 + c.definitionEditor);
        manager->openNewUndoFrame();
        note(1)->_setNoteType(c.noteType);
        manager->closeCurrentFrame();
        host->definitionEditor = c.definitionEditor;
        show<SVEditorMelodyRep>({ 8 });
        auto* blob = repOf<SVEditorNoteRep>(1, 8);
        ASSERT_NE(blob, nullptr);
        blob->getDisplayBounds();
        const GNRect frame = blob->getFrame();
        ASSERT_TRUE(frame.origin.y > 0 && frame.origin.y + frame.size.height < 120);
        contextOn(200, 120);
        // Line width 1 on whole coordinates covers half of two pixels; the
        // pixel inside the corner is the box's colour, lightened by the white.
        blob->drawInRect(rect(0, 0, 200, 120));
        const uint32_t pixel = finishDrawing().getPixel(int32_t(frame.origin.x), int32_t(frame.origin.y));
        if (c.corner == 0xFFFFFFFFu)
            EXPECT_EQ(pixel, c.corner);
        else
            EXPECT_EQ(pixel & c.corner & 0x00FFFFFFu, c.corner & 0x00FFFFFFu) << std::hex << pixel;
    }
    SVAppearance::removeAllStyles();
}

TEST_F(EditorNoteBlobDrawing, EnvelopeRenderedIntoAnImage)
{
    // Note 1's blob at these scales: 38 x 124 pixels (envelope scale 80,
    // 2 x trunc(51.2 + 0.5) + 22); column 35 averages frames 120 and 121,
    // a half-height of 0.1205 x 80 = 9.6 pixels about the middle, y 62.
    host->scales = { 50, { 10, 4000 }, 0.5f, 400 };
    show<SVEditorMelodyRep>({ 8 });
    auto* blob = repOf<SVEditorNoteRep>(1, 8);
    blob->getDisplayBounds();
    ASSERT_FLOAT_EQ(blob->getFrame().size.width, 38);
    ASSERT_FLOAT_EQ(blob->getFrame().size.height, 124);
    struct Case {
        const char* what;
        bool withGlow;
        bool flat;
        int fewest, most;  // painted pixels of column 35
    };
    const Case cases[] = {
        { "glow", true, false, 18, 22 },    // filled from -9.6 to +9.6
        { "outline", false, false, 2, 4 },  // only the two edges
        { "flat", false, true, 1, 2 },      // the middle line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNImage* image = GNImage::getImageWithSize(GNSize { 38, 124 });
        ASSERT_NE(image, nullptr);
        blob->renderEnvelopeIntoImage(image, 0.0f, 1.0f, c.withGlow, c.flat);
        PlatformSurface* surface = image->getSurface();
        ASSERT_NE(surface, nullptr);
        int painted = 0;
        bool symmetric = true;
        for (int32_t y = 1; y < 124; ++y) {
            const bool here = (surface->getPixel(35, y) >> 24) != 0;
            painted += here;
            // Images place whole coordinates on pixel centres: the middle
            // line is row 62.
            symmetric = symmetric && here == ((surface->getPixel(35, 124 - y) >> 24) != 0);
        }
        EXPECT_GE(painted, c.fewest);
        EXPECT_LE(painted, c.most);
        EXPECT_TRUE(symmetric);
    }
    SVAppearance::removeAllStyles();
}

TEST_F(EditorNoteBlobDrawing, OverlayStretchesTheOutlineToItsRectangle)
{
    // The blob is 38 columns wide (50 pixels per second, envelope scale 40);
    // drag feedback twice as wide and at another place spans twice the
    // columns there, symmetric about its middle line.
    host->scales = { 50, { 10, 4000 }, 0.5f, 200 };
    show<SVEditorMelodyRep>({ 8 });
    auto* blob = repOf<SVEditorNoteRep>(1, 8);
    blob->getDisplayBounds();
    ASSERT_FLOAT_EQ(blob->getFrame().size.width, 38);
    struct Case {
        float width;
        int32_t lastColumn;  // the outline's last column: width - 2
    };
    const Case cases[] = { { 76, 74 }, { 38, 36 }, { 19, 17 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        blob->setOverlayRect(rect(0, 0, c.width, 40));
        contextOn(120, 60);
        blob->drawOverlayAt(20, 10);
        PlatformSurface& surface = finishDrawing();
        int32_t first = -1;
        int32_t last = -1;
        for (int32_t x = 0; x < surface.getWidth(); ++x)
            for (int32_t y = 0; y < surface.getHeight(); ++y)
                if (surface.getPixel(x, y) != 0xFFFFFFFFu) {
                    first = first < 0 ? x : first;
                    last = x;
                }
        EXPECT_EQ(first, 20);
        EXPECT_NEAR(last, 20 + c.lastColumn, 1);
        // Symmetric about y 10 + 20.
        for (int32_t x = 22; x < 20 + c.lastColumn - 1; x += 3)
            for (int32_t d = 1; d < 20; ++d)
                EXPECT_EQ(surface.getPixel(x, 30 - d) == 0xFFFFFFFFu, surface.getPixel(x, 30 + d) == 0xFFFFFFFFu)
                    << x << ", " << d;
    }
    SVAppearance::removeAllStyles();
}

} // namespace

// The phrase editor's melody and note reps: which notes become tubes, the
// tube and outline boxes at the view's scales (the outline sized by the
// raised amplitude), the envelope, and the tubes drawn in the appearance's
// passes.
#include "Orvo/OVAppearance.h"
#include "Orvo/OVEditorMelodyRep.h"
#include "Orvo/OVEditorNoteRep.h"

#include "GNFoundation/GNFilePath.h"
#include "GNUserInterface/GNBitmapAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/GNUserInterface/ImageResourceFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/NoteRepFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The instrument's appearance on the green skin the build drew is the
// current colour scheme.
class TubeNoteReps : public NoteRepFixtureWith<DrawingTestWith<ImageResourceTest>> {
protected:
    void SetUp() override
    {
        NoteRepFixtureWith<DrawingTestWith<ImageResourceTest>>::SetUp();
        _application->resources = GNFilePath::createWithPosixPath(gnStr(GN_SKIN_FOLDER));
        GNAppearance::loadAppearances();
        GNAppearance* skin = GNAppearance::getAppearanceWithIdentifier(gnStr("com.fernquist.tessel.green"));
        ASSERT_NE(skin, nullptr);
        GNAppearance::setCurrentAppearance(skin);
        SVAppearance::registerStyle(gnStr("OVAppearance"), gnStr("Orvo"));
        SVAppearance::setCurrentStyle(gnStr("Orvo"));
        appearance = dynamic_cast<OVAppearance*>(SVAppearance::getCurrentAppearance());
        ASSERT_NE(appearance, nullptr);
    }

    void TearDown() override
    {
        if (root) {
            root->remove();
            root.reset();
        }
        SVAppearance::removeAllStyles();
        NoteRepFixtureWith<DrawingTestWith<ImageResourceTest>>::TearDown();
    }

    // Notes 0 and 1 form a group whose main note is note 1.
    void groupFirstTwoNotes()
    {
        manager->openNewUndoFrame();
        note(0)->_setIsGroupedWithNextNote(true);
        note(1)->_setIsNoteGroupMainNote(true);
        manager->closeCurrentFrame();
    }

    OVEditorNoteRep* tubeOf(int32_t index) { return repOf<OVEditorNoteRep>(index, OVEditorNoteRep::kRepresentationType); }

    // Draws the shown reps in the passes given, as the phrase editor does.
    void drawPasses(std::initializer_list<int32_t> passes, GNRect area)
    {
        host->passCount = appearance->getStyleVariant();
        root->collectRepsToDraw(area);
        for (int32_t pass : passes) {
            host->drawingPass = pass;
            root->drawIfNeeded(area);
        }
        host->drawingPass = -1;
    }

    OVAppearance* appearance = nullptr;
};

TEST_F(TubeNoteReps, SoundingNotesBecomeTubesAndAGroupOneTube)
{
    struct Case {
        const char* what;
        bool silentLast;
        bool grouped;
        bool wholeGroups;
        std::vector<int32_t> shown;
    };
    const Case cases[] = {
        { "every note", false, false, false, { 0, 1, 2 } },
        { "a silent note has none", true, false, false, { 0, 1 } },
        { "groups kept apart", false, true, false, { 0, 1, 2 } },
        { "a group as a whole: its main note", false, true, true, { 1, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->openNewUndoFrame();
        note(2)->_setNoteType(c.silentLast ? 1 : 0);
        note(0)->_setIsGroupedWithNextNote(c.grouped);
        note(1)->_setIsNoteGroupMainNote(c.grouped);
        manager->closeCurrentFrame();
        host->wholeGroups = c.wholeGroups;
        show<OVEditorMelodyRep>({ OVEditorNoteRep::kRepresentationType });
        EXPECT_EQ(shownNoteIndexes(), c.shown);
    }
}

TEST_F(TubeNoteReps, TubeOnTheScaleStepAndOutlineAtTheRaisedLevel)
{
    ASSERT_FLOAT_EQ(note(1)->getDisplayPitch(), 6030.0f);
    // Note 1: 0.498 .. 1.248 s of its segment at 6030 cents (its step 6000), peak level 0.64,
    // whose square root 0.8 sizes the outline; the envelope scale is 0.4 x
    // max(1, 150 x pixels per cent). The tube is one semitone high; its
    // bounds take in a margin of 15 pixels.
    struct Case {
        const char* what;
        SVMelodyViewScales scales;
        GNRect tube;
        GNRect outline;
        GNRect bounds;
    };
    const Case cases[] = {
        // Envelope scale 30: 2 x trunc(24 + 0.5) + 2 (40 if the level were
        // not raised).
        { "large", { 100, { 10, 4000 }, 0.5f, 1 }, rect(60, 975, 76, 50), rect(60, 960, 76, 50),
            rect(45, 960, 106, 80) },
        // Envelope scale 7.5: 2 x trunc(6 + 0.5) + 2; x 16.32 and 46.47
        // round to 16 and 46; the semitone is 13 pixels.
        { "middle", { 40.2f, { -3.7f, 2500 }, 0.125f, 1 }, rect(16, 1744, 31, 13), rect(16, 1739, 31, 14),
            rect(1, 1729, 61, 43) },
        // Envelope scale 0.6: the outline is 2 pixels, the tube 1.
        { "small", { 100, { 10, 100 }, 0.01f, 1 }, rect(60, 40, 76, 1), rect(60, 39, 76, 2),
            rect(45, 25, 106, 31) },
    };
    show<OVEditorMelodyRep>({ OVEditorNoteRep::kRepresentationType });
    OVEditorNoteRep* tube = tubeOf(1);
    ASSERT_NE(tube, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host->scales = c.scales;
        tube->invalidate(RKDisplayRep::InvalidAll, 0);
        tube->getDisplayBounds();
        expectRect(tube->getFrame(), c.tube);
        expectRect(tube->getHitRect(), c.tube);
        expectRect(tube->getBlobRect(), c.outline);
        expectRect(tube->getDisplayRect(), c.bounds);
    }
}

TEST_F(TubeNoteReps, AGroupsTubeSpansTheGroupAtItsMainNote)
{
    groupFirstTwoNotes();
    host->wholeGroups = true;
    show<OVEditorMelodyRep>({ OVEditorNoteRep::kRepresentationType });
    OVEditorNoteRep* tube = tubeOf(1);
    ASSERT_NE(tube, nullptr);
    host->scales = { 100, { 10, 4000 }, 0.5f, 1 };
    tube->invalidate(RKDisplayRep::InvalidAll, 0);
    tube->getDisplayBounds();
    // From note 0's start (x 9.8) to note 1's end (x 134.8); note 0's level 1
    // is the group's peak: 2 x 30 + 2.
    expectRect(tube->getFrame(), rect(10, 975, 126, 50));
    expectRect(tube->getBlobRect(), rect(10, 954, 126, 62));
}

TEST_F(TubeNoteReps, EnvelopeIsTheRaisedMeanEnergyPerColumn)
{
    show<OVEditorMelodyRep>({ OVEditorNoteRep::kRepresentationType });
    OVEditorNoteRep* tube = tubeOf(1);
    // 50 pixels per second: two frames per column from frame 50 on, 38
    // columns (x 34.9 .. 72.4); envelope scale 30.
    host->scales = { 50, { 10, 4000 }, 0.5f, 1 };
    tube->invalidate(RKDisplayRep::InvalidAll, 0);
    tube->getDisplayBounds();
    ASSERT_FLOAT_EQ(tube->getEnvelopeScale(), 30);
    const std::vector<float>& envelope = tube->getEnvelope();
    ASSERT_EQ(envelope.size(), 38u);
    for (int32_t column : { 0, 1, 20, 37 }) {
        SCOPED_TRACE(column);
        const int32_t frame = 50 + 2 * column;
        EXPECT_NEAR(envelope[size_t(column)], 30 * std::sqrt(meanEnergy(frame, frame + 2)), 1e-4f);
    }
}

TEST_F(TubeNoteReps, AnEditedNotesTubeIsRedrawnWhole)
{
    show<OVEditorMelodyRep>({ OVEditorNoteRep::kRepresentationType });
    root->getDisplayBounds();
    OVEditorNoteRep* tube = tubeOf(1);
    tube->clearInvalidKinds();
    host->reports.clear();
    // Kind 6, an amplitude edit.
    melody->notesDidChange(GNList::createWithObjects(note(1)), 6, SVMelody::UpdateDisplay);
    EXPECT_EQ(tube->getInvalidKinds(), -1);
    bool reported = false;
    for (const auto& [reportedRoot, changed] : host->reports)
        reported = reported || (reportedRoot == root.get() && changed == tube);
    EXPECT_TRUE(reported);
}

TEST_F(TubeNoteReps, BelowTheSmallestScaleTubesHaveNoOutline)
{
    struct Case {
        float pixelsPerCent;
        bool outlined;
    };
    const Case cases[] = { { 0.05f, true }, { 0.04f, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelsPerCent);
        show<OVEditorMelodyRep>({ OVEditorNoteRep::kRepresentationType });
        host->scales = { 100, { 0, 320 }, c.pixelsPerCent, 1 };
        appearance->setVerticalScale(c.pixelsPerCent);
        contextOn(320, 100, 0xFF000000u);
        // Only the outline's pass.
        drawPasses({ 2 }, rect(0, 0, 320, 100));
        PlatformSurface& surface = finishDrawing();
        int painted = 0;
        for (int32_t y = 0; y < surface.getHeight(); ++y)
            for (int32_t x = 0; x < surface.getWidth(); ++x)
                painted += surface.getPixel(x, y) != 0xFF000000u;
        EXPECT_EQ(painted > 0, c.outlined);
    }
}

TEST_F(TubeNoteReps, APhraseDrawnInTheAppearancesPasses)
{
    // 80 pixels per second from x 10: the notes lie at x 10 .. 50, 50 ..
    // 110 and 110 .. 170; 0.1 pixels per cent (the middle tubes), 6400
    // cents at y 20. Note 1 is selected: only it gets the highlight.
    show<OVEditorMelodyRep>({ OVEditorNoteRep::kRepresentationType });
    host->scales = { 80, { 10, 660 }, 0.1f, 1 };
    appearance->setVerticalScale(0.1f);
    root->selectChildRep(tubeOf(1));
    contextOn(190, 130, 0xFF101418u);
    drawPasses({ 0, 1, 2, 3 }, rect(0, 0, 190, 130));
    EXPECT_EQ(compareWithGolden(finishDrawing(), testDataFolder(__FILE__), "PhraseEditorTubes"), "");
    // After the last pass nothing is due any more.
    EXPECT_EQ(root->getChangedChildReps()->getCount(), 0);
}

} // namespace

// The note reps of the arrangement view's melody lanes, under the lane's
// melody rep in a fixture view that answers the lane geometry as the
// arrangement view does: where notes stand in a lane, when the lane is
// placed anew, their colours, and the score notes' staff in the lane.
#include "Common/UserInterface/SVArrangementNoteRep.h"
#include "Common/UserInterface/SVArrangementScoreNoteRep.h"

#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVArrangementMelodyRep.h"
#include "Common/UserInterface/SVArrangementLaneHost.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNUserInterface/GNColor.h"
#include "tests/Common/UserInterface/EditorOnArrangement.h"
#include "tests/support/RecordingGraphicsContext.h"
#include "tests/support/RecordingRepresentationHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

// The arrangement view as the lanes read it: fields the test sets.
class LaneHost : public RecordingRepresentationHost, public SVArrangementLaneHost {
public:
    float getLanePixelsPerSecond() override { return pixelsPerSecond; }
    GNPoint getLaneRepOrigin() override { return origin; }
    float getStandardTrackHeight() override { return standardHeight; }
    float getAmplitudeFactor() override { return amplitudeFactor; }
    int32_t getLaneHeight(RKDisplayRep*) override { return laneHeight; }
    float getLaneTop(RKDisplayRep*) override { return laneTop; }
    bool laneShowsScoreNotes(RKDisplayRep*) override { return scoreNotes; }

    float pixelsPerSecond = 100;
    GNPoint origin { 20, 0 };
    float standardHeight = 60;
    float amplitudeFactor = 1;
    int32_t laneHeight = 60;
    float laneTop = 100;
    bool scoreNotes = false;
};

// Records the colour of every path filled.
class FillColours : public RecordingGraphicsContext {
public:
    std::vector<uint32_t> fills;
    void fillDrawPath(GNDrawPath*) override { fills.push_back(GNColorToARGB(getColor())); }
    void strokeDrawPath(GNDrawPath*) override { }
};

class Lanes : public ViewsOnArrangement {
protected:
    void SetUp() override
    {
        ViewsOnArrangement::SetUp();
        host = GNAllocAndInit<LaneHost>().autorelease();
    }
    void TearDown() override
    {
        if (lane)
            lane->remove();
        lane.reset();
        ViewsOnArrangement::TearDown();
    }

    // The notes (addSpacedNotes) in a lane of the fixture view.
    void showLane(const std::vector<float>& cents, float level = 0.3f)
    {
        addSpacedNotes(cents, {}, level);
        lane = GNRef<RKDisplayRep>::adopt(SVArrangementMelodyRep::allocAndInit().detach());
        lane->setDisplayedItem(melody);
        lane->setView(host);
        lane->addRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(7));
        lane->getTotalBounds();
    }
    RKDisplayRep* repOf(int32_t index, int32_t type = 7)
    {
        return lane->getChildRepForItem(note(index), RKRepresentationTypes::getSharedInstance()->getType(type));
    }
    std::vector<GNRect> frames()
    {
        lane->getTotalBounds();
        std::vector<GNRect> result;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            if (RKDisplayRep* rep = repOf(i))
                result.push_back(rep->getFrame());
        return result;
    }

    LaneHost* host = nullptr;
    GNRef<RKDisplayRep> lane;
};

} // namespace

TEST_F(Lanes, NotesStayAPixelInsideTheLaneAndAtLeastAPixelHigh)
{
    struct Case {
        const char* what;
        int32_t laneHeight;
        float level;
        float amplitudeFactor;
    } const cases[] = {
        { "the lowest lane, loud notes", 41, 1.0f, 400 },
        { "a tall lane, silent energy", 120, 0.0f, 40 },
        { "the lowest lane, no amplitude at all", 41, 0.3f, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        host->laneHeight = c.laneHeight;
        host->amplitudeFactor = c.amplitudeFactor;
        showLane({ 5500, 6000, 7200, 4800 }, c.level);
        for (const GNRect& frame : frames()) {
            EXPECT_GE(frame.size.height, 1);
            EXPECT_GT(frame.origin.y, host->laneTop);
            EXPECT_LT(frame.origin.y + frame.size.height, host->laneTop + static_cast<float>(c.laneHeight));
        }
        if (lane)
            lane->remove();
        lane.reset();
    }
}

TEST_F(Lanes, PitchesPlaceNotesLowestAtTheBottomHighestAtTheTop)
{
    showLane({ 6000, 6400, 7200 });
    const std::vector<GNRect> placed = frames();
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_GT(placed[0].origin.y, placed[1].origin.y);
    EXPECT_GT(placed[1].origin.y, placed[2].origin.y);
    // x from the segment times at the view's scale and origin.
    EXPECT_FLOAT_EQ(placed[0].origin.x, 20 + 100 * 0.5f);
}

TEST_F(Lanes, NotesWithoutPlacedPitchesSitOnTheMiddleLine)
{
    wave->setDetected(false);
    showLane({ 6000, 6400, 7200 });
    for (const GNRect& frame : frames())
        EXPECT_NEAR(frame.origin.y + frame.size.height / 2, host->laneTop + 30, 0.5);
}

TEST_F(Lanes, MovingTheHighestNotePlacesTheLaneAnewAMiddleNoteDoesNot)
{
    showLane({ 6000, 6400, 7200 });
    const std::vector<GNRect> before = frames();
    // The middle note 30 cents up: only it moves.
    note(1)->_setOrigPitchCenter(6430);
    melody->notesDidChange(GNList::createWithObjects(note(1)), SVMelody::NoteChangePitch, SVMelody::UpdateDisplay);
    std::vector<GNRect> after = frames();
    EXPECT_FLOAT_EQ(after[0].origin.y, before[0].origin.y);
    EXPECT_FLOAT_EQ(after[2].origin.y, before[2].origin.y);
    EXPECT_LE(after[1].origin.y, before[1].origin.y);
    // The highest an octave up: the range doubles, every note moves down.
    note(2)->_setOrigPitchCenter(8400);
    melody->notesDidChange(GNList::createWithObjects(note(2)), SVMelody::NoteChangePitch, SVMelody::UpdateDisplay);
    // The lane is placed anew in the pass after the one that found the range changed.
    frames();
    after = frames();
    EXPECT_GT(after[1].origin.y, before[1].origin.y) << "the middle note is re-placed lower in the wider range";
    EXPECT_TRUE(after[0].origin.y != before[0].origin.y || after[0].size.height != before[0].size.height)
        << "the lowest note is placed anew too";
}

TEST(SVArrangementNoteRepColours, SelectionAndLightnessChooseThePlaceOnTheColourTable)
{
    struct Case {
        bool scoreNotes;
        bool noteSelected;
        bool laneSelected;
        float lightness;
        float position;
        float span;
    } const cases[] = {
        { true, true, false, 0.9f, 0, 1 },
        { true, false, true, 0.9f, 0.72f, 0.28f },  // a selected lane does not light its notes
        { false, true, false, 0.9f, 0, 0.5f },
        { false, false, true, 0.9f, 0, 1 },
        { false, false, false, 0.5f, 0.4f, 0.6f },
        { false, false, false, 2.0f, 1.6f, -0.6f },  // past the table: the colours clamp to its last entry
    };
    for (const Case& c : cases) {
        float position = -1;
        float span = -1;
        SVArrangementNoteRep::getColorPosition(c.scoreNotes, c.noteSelected, c.laneSelected, c.lightness, &position,
            &span);
        EXPECT_NEAR(position, c.position, 1e-6) << c.scoreNotes << c.noteSelected << c.laneSelected << c.lightness;
        EXPECT_NEAR(span, c.span, 1e-6);
    }
}

TEST_F(Lanes, ALightnessPastTheColourTableDrawsInItsLastColour)
{
    GNPreferences::getSharedPreferences()->setObjectForKey(
        GNNumber::createWithFloat(2.0f), GNString::createWithCString("SVUnselectedNoteLightness"));
    showLane({ 6000, 6400 });
    auto* context = GNAllocAndInit<FillColours>().autorelease();
    context->lockFocus();
    repOf(0)->drawInRect(GNRect { { 0, 0 }, { 1000, 400 } });
    context->unlockFocus();
    ASSERT_FALSE(context->fills.empty());
    // Every glow layer in one colour: the table's last.
    const uint32_t last = GNColorToARGB(SVAppearance::getCurrentAppearance()->getNoteColorAtFraction(1.0f));
    for (uint32_t colour : context->fills)
        EXPECT_EQ(colour, last);
}

// A lane works out its look once for the notes it draws: each note's glow
// layers come in the colours, and as many, as when the note draws alone,
// whatever the lane's height, selection, score notes and the lightness of
// unselected notes.
TEST_F(Lanes, ALaneDrawsEachNoteAsTheNoteDrawsAlone)
{
    showLane({ 6000, 6400, 6200 });
    const struct {
        int32_t laneHeight;
        bool laneSelected;
        bool noteSelected;
        bool scoreNotes;
        float lightness;  // negative: no preference
        size_t fillsPerNote;
    } cases[] = {
        { 60, false, false, false, -1, 8 },
        { 150, false, false, false, -1, 12 },
        { 60, true, false, false, 0.5f, 8 },
        { 60, true, false, true, 0.5f, 8 },
        { 90, false, true, false, 0.3f, 10 },
        { 90, false, true, true, -1, 10 },
    };
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNString* key = GNString::createWithCString("SVUnselectedNoteLightness");
    const GNRect everywhere { { 0, 0 }, { 2000, 1000 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.laneHeight << " lane " << c.laneSelected << " note "
                                        << c.noteSelected << " score " << c.scoreNotes << " lightness " << c.lightness);
        preferences->setObjectForKey(c.lightness < 0 ? nullptr : GNNumber::createWithFloat(c.lightness), key);
        host->laneHeight = c.laneHeight;
        host->scoreNotes = c.scoreNotes;
        lane->setSelected(c.laneSelected);
        repOf(1)->setSelected(c.noteSelected);
        lane->invalidate(RKDisplayRep::InvalidAll, RKDisplayRep::PassDown);
        lane->getTotalBounds();
        std::vector<uint32_t> alone;
        for (int32_t i = 0; i < 3; ++i) {
            auto* context = GNAllocAndInit<FillColours>().autorelease();
            context->lockFocus();
            repOf(i)->drawInRect(everywhere);
            context->unlockFocus();
            EXPECT_EQ(context->fills.size(), c.fillsPerNote) << "note " << i;
            alone.insert(alone.end(), context->fills.begin(), context->fills.end());
        }
        auto* context = GNAllocAndInit<FillColours>().autorelease();
        context->lockFocus();
        lane->drawInRect(everywhere);
        context->unlockFocus();
        EXPECT_EQ(context->fills, alone);
    }
    preferences->setObjectForKey(nullptr, key);
}

TEST_F(Lanes, ScoreNotesStandOnAStaffNearTheLanesBottom)
{
    showLane({ 6000, 6400, 7200 });
    lane->addRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(24));
    lane->getTotalBounds();
    struct Case {
        int32_t laneHeight;
        float reference;  // top + height - (min(height / 2, 40) - 18)
    } const cases[] = { { 60, 100 + 60 - 12 }, { 120, 100 + 120 - 22 }, { 41, 100 + 41 - 2.5f } };
    for (const Case& c : cases) {
        host->laneHeight = c.laneHeight;
        lane->invalidate(RKDisplayRep::InvalidAll, RKDisplayRep::PassDown);
        lane->getTotalBounds();
        auto* first = static_cast<SVArrangementScoreNoteRep*>(repOf(0, 24));
        ASSERT_NE(first, nullptr);
        EXPECT_FLOAT_EQ(first->getStaffBaseY(), c.reference) << c.laneHeight;
        // The first note's staff reaches 100 pixels to the left, up to 32
        // above the reference.
        const GNRect area = first->getDisplayRect();
        EXPECT_LE(area.origin.x, first->getHitRect().origin.x - 99);
        EXPECT_LE(area.origin.y, c.reference - 32);
        // The last one's 100 pixels past its glyph.
        auto* last = static_cast<SVArrangementScoreNoteRep*>(repOf(2, 24));
        EXPECT_GE(last->getDisplayRect().origin.x + last->getDisplayRect().size.width,
            std::trunc(last->getHitRect().origin.x) + 100);
    }
}

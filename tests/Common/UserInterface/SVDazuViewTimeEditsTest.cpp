// The melody view's tempo and signature edits: the notes follow the new map
// while note adaption ("Autostretch") is on and keep their times otherwise;
// a tempo below 15 changes nothing.
#include "Common/UserInterface/SVEditorView.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTimeTrack.h"

#include "tests/Common/UserInterface/EditorOnArrangement.h"
#include "tests/support/TimeTrackHelpers.h"

#include <gtest/gtest.h>

#include <vector>

// A note editor whose note adaption the test switches.
class AdaptingEditorView : public SVEditorView {
    GN_DECLARE_CLASS(AdaptingEditorView)
public:
    // Answers from the plain flag below, so a test can switch adaption between two edits of the
    // same view.
    bool isNoteAdaptionActive() override { return adapts; }
    bool adapts = false;
};
GN_DEFINE_CLASS(AdaptingEditorView, SVEditorView) { }

namespace {

class DazuViewTimeEdits : public EditorOnArrangement {
protected:
    void SetUp() override
    {
        EditorOnArrangement::SetUp();
        // Autoreleased, so the raw pointer member owns nothing and is good only while the pool
        // lives.
        adapting = GNAllocAndInit<AdaptingEditorView>().autorelease();
        adapting->setFrame(0, 0, 600, 400);
        adapting->setArrangement(arrangement);
    }
    void TearDown() override
    {
        // The view drops its representations while the arrangement's fixture is still set up,
        // hence before the base class's TearDown.
        adapting->removeAllReps();
        EditorOnArrangement::TearDown();
    }
    // Copies the start times in list order, so two snapshots taken around an edit can be compared
    // index by index.
    std::vector<double> starts()
    {
        std::vector<double> times;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            times.push_back(note(i)->getStartTime());
        return times;
    }

    AdaptingEditorView* adapting = nullptr;
};

TEST_F(DazuViewTimeEdits, NotesFollowATempoChangeOnlyWhileAdapting)
{
    // A note that follows keeps its beat, so its time scales with the beat's length: from 120 to
    // 90 bpm a beat grows from 0.5 s to 0.667 s, and a start at 1 s moves to 1.333 s.
    const struct {
        const char* what;
        bool adapts;
        double tempo;
        double held;
        double factor;  // of the notes' start times
    } cases[] = {
        { "autostretch, 90 bpm", true, 90, 90, 120.0 / 90.0 },
        { "autostretch, 160 bpm", true, 160, 160, 120.0 / 160.0 },
        { "autostretch, 15 bpm", true, 15, 15, 120.0 / 15.0 },
        // last: the notes keep their times and take new places in the bars
        { "kept times, 90 bpm", false, 90, 90, 1 },
    };
    showNotes({ 6000, 6200, 6400 });
    const std::vector<double> original = starts();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to 120 bpm, the notes following back to where they were.
        adapting->adapts = true;
        // Undoes the case before: after 90 bpm the starts shrink by 90/120. After the kept-times
        // case this would pull a start at 1 s to 0.75 s, so no case can follow that one.
        adapting->setTempoAtPosition(120, nullptr, false, true);
        const std::vector<double> before = starts();
        // Stops here on a differing count, since the loop indexes both vectors.
        ASSERT_EQ(before.size(), original.size());
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_NEAR(before[i], original[i], 1e-3) << "note " << i << " back at 120 bpm";
        // Set only now, as the return to 120 bpm needs adaption on.
        adapting->adapts = c.adapts;
        adapting->setTempoAtPosition(c.tempo, nullptr, false, true);
        auto* definition = static_cast<SVBarTimeDefinition*>(arrangement->getTimeTrack()->getBarPositions()->getObjectAtIndex(0));
        EXPECT_NEAR(definition->getTempo(), c.held, 1e-9);
        const std::vector<double> after = starts();
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_NEAR(after[i], before[i] * c.factor, 1e-3) << "note " << i;
    }
}

TEST_F(DazuViewTimeEdits, ASignatureChangesOnlyItsOwnPart)
{
    arrangement->getTimeTrack()->_setBarPositions(GNList::createWithObjects(definitionWith(4, 4, 120.0, 0.0)));
    arrangement->getTimeTrack()->updateClickTable();
    adapting->setSignatureNumerator(nullptr, 3);
    // Bar numbers count from 0: three beats of 0.5 s end bar 0 at 1.5 s, while in 4/4 it would
    // last until 2 s and 1.6 would still give 0.
    EXPECT_EQ(arrangement->getTimeTrack()->getBarNumberAtTime(1.6), 1);  // bars of 1.5 s
    adapting->setSignatureDenominator(nullptr, 8);
    // Fetched once and read again after the refused edits below.
    auto* definition = static_cast<SVBarTimeDefinition*>(arrangement->getTimeTrack()->getBarPositions()->getObjectAtIndex(0));
    EXPECT_EQ(definition->getSignatureNum(), 3);
    EXPECT_EQ(definition->getSignatureDenom(), 8);
    adapting->setSignatureNumerator(nullptr, 0);
    EXPECT_EQ(definition->getSignatureNum(), 3) << "no bar of no beats";
    // The limit itself is allowed: the test above sets 15 bpm and finds it held.
    adapting->setTempoAtPosition(2, nullptr, false, true);
    EXPECT_NEAR(definition->getTempo(), 120.0, 1e-9) << "no tempo below 15 bpm";
}

} // namespace

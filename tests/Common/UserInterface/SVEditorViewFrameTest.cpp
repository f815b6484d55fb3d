// The note editor's frame as its content changes, in a scroll view: the
// lead before the first bar is whole bars, so a tempo change moves the x of
// every time; the view scrolls with it, and the times shown, the play
// cursor with them, stay where they were on the screen.
#include "tests/Common/UserInterface/EditorOnArrangement.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNOwned.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNScrollView.h"

#include <gtest/gtest.h>

namespace {

class EditorFrame : public EditorOnArrangement {
protected:
    void SetUp() override
    {
        EditorOnArrangement::SetUp();
        scrollView = GNScrollView::allocAndInit();
        scrollView->setFrame(0, 0, 800, 400);
        scrollView->setDocumentView(editor);
    }
    void TearDown() override
    {
        scrollView = nullptr;
        EditorOnArrangement::TearDown();
    }

    // Where a time shows on the screen: its x in the visible rect.
    float shownAt(double seconds) { return editor->getXForTime(seconds) - editor->getVisibleRect().origin.x; }

    GNOwned<GNScrollView> scrollView;
};

TEST_F(EditorFrame, ATempoChangeKeepsTheTimesShownAndThePlayCursorWhereTheyWere)
{
    const struct {
        const char* what;
        double tempo;
        double newTempo;
        float pixelsPerSecond;
        double position;  // the song position, with the play cursor
    } cases[] = {
        { "slower, the lead grows", 120, 90, 171, 0.0 },
        { "slower from 100 bpm", 100, 75, 150, 0.5 },
        { "faster, the lead shrinks", 90, 120, 171, 1.0 },
    };
    showNotes({ 6000, 6200, 6400, 6500 });
    SVTimeTrack* track = arrangement->getTimeTrack();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        track->setTempoOfBarTimeDefinition(track->getFirstBarTimeDefinition(), c.tempo, true);
        editor->setPixelsPerSecond(c.pixelsPerSecond);
        editor->updateFrameToContent();
        editor->setShowsPlayCursor(true);
        editor->setCurrentPosition(float(c.position));
        // The first bar 60 pixels into the visible rect.
        scrollView->getClipView()->scrollToPoint(editor->getXForTime(0) - 60, 0);
        ASSERT_FLOAT_EQ(shownAt(0), 60);
        ASSERT_FLOAT_EQ(editor->getStoredPlayCursorX(), editor->getXForTime(c.position));
        const float leadBefore = editor->getXForTime(0);

        track->setTempoOfBarTimeDefinition(track->getFirstBarTimeDefinition(), c.newTempo, true);
        editor->updateFrameToContent();
        // The lead moved every time's x: the view followed.
        ASSERT_NE(editor->getXForTime(0), leadBefore);
        EXPECT_FLOAT_EQ(shownAt(0), 60);
        EXPECT_FLOAT_EQ(editor->getStoredPlayCursorX(), editor->getXForTime(c.position));
    }
}

} // namespace

// Mouse edits while the audio thread walks the arrangement's play chain:
// the note editor's pitch, time and tempo-point drags (and their undo)
// change the notes, the tempo map and their segment's play data on the
// user-interface thread while a thread standing for the device's renders
// buffer after buffer from the track renderer's chain. Every segment a
// buffer reaches must still be whole. The thread-sanitizer pass runs this program.
#include "tests/Common/UserInterface/EditorMouseFixture.h"

#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"

#include "tests/support/BufferReaderThread.h"
#include "tests/support/PlayChainWalk.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

class EditorDragThread : public EditorMouse {
protected:
    // The melody's segment plays (it joins the chain the renderer walks)
    // while each round's gesture and its undo run; every buffer must find
    // the chain whole, and the notes end as they began.
    void whileTheAudioThreadWalks(int32_t rounds, const std::function<void(int32_t)>& gestureOfRound)
    {
        SVTrack* track = melody->getTrack();
        ASSERT_NE(track, nullptr);
        track->addAllWaveSegmentsToPlayChain();
        manager->removeAllActions();
        SVSonavireProcessor* renderer = track->getRenderer();
        ASSERT_NE(renderer, nullptr);
        ASSERT_NE(renderer->getFirstSegment(), nullptr);
        BufferReaderThread audio([renderer] { return walkPlayChainWhole(renderer, 100, 4); });
        const NoteValues before = values();
        for (int32_t round = 0; round < rounds; ++round) {
            gestureOfRound(round);
            audio.nextRound();
            manager->undo();
            audio.nextRound();
        }
        EXPECT_EQ(audio.finish(), 0);
        EXPECT_EQ(values(), before);
    }
};

TEST_F(EditorDragThread, DragStepsAndTheirUndoWhileTheAudioThreadWalksThePlayChain)
{
    whileTheAudioThreadWalks(40, [&](int32_t round) {
        const bool pitch = round % 2 == 0;
        view->setCurrentTool(pitch ? 6 : 10);
        view->setPitchSnapMode(pitch && round % 4 == 0 ? 3 : 0);
        gesture(pointIn(1 + round % 3, 0.3f), pitch ? 0.0f : 12.0f, pitch ? -12.0f : 0.0f, 4, pitch ? 0 : kAlt);
    });
}

TEST_F(EditorDragThread, TempoPointDragsAndTheirUndoWhileTheAudioThreadWalksThePlayChain)
{
    whileTheAudioThreadWalks(20, [&](int32_t round) {
        // A beat line on empty space far above the notes (where the view
        // puts it now: a release may move the view's time origin): the
        // tempo tools move it, the notes following (34) or keeping their
        // times (35).
        const float beatX = float(arrangement->getTimeTrack()->getTimeForQuanta(4 * 3072)) * view->getPixelsPerSecond()
            + view->getRepOrigin().x;
        view->setCurrentTool(round % 2 == 0 ? 34 : 35);
        gesture(GNPoint { beatX, view->getYForPitch(9000) }, round % 4 < 2 ? 20.0f : -15.0f, 0, 4, 0);
        EXPECT_EQ(undoName(), "Undo Changing Tempo") << round;
    });
}

} // namespace

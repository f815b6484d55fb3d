// The note editor's pitch transition rep: where it sits between a note and
// the next one of its segment, and the glide path it draws from the
// segment's transition weights (nothing below a pixel, a plain stroke
// when narrower than 5 pixels, points only where the curve moves).
#include "tests/Common/UserInterface/EditorMouseFixture.h"

#include "Common/Model/SVData.h"
#include "Common/Model/SVMelody.h"
#include "Common/UserInterface/SVEditorNotePitchTransRep.h"
#include "GNFoundation/GNList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(SVEditorNotePitchTransRepGlide, FollowsTheRunningSumOfTheWeights)
{
    struct Case {
        const char* what;
        std::vector<float> weights;
        float scale;
        float w;
        float g;
        size_t points;       // 0: nothing drawn
        float firstColumn;   // where the path starts
        float lastY;         // the last point's y
    };
    const std::vector<float> even(100, 0.01f);      // reaches 1 at the end
    std::vector<float> early(100, 0.0f);            // all of it in 10 frames
    for (int32_t i = 0; i < 10; ++i)
        early[size_t(i)] = 0.1f;
    const Case cases[] = {
        // 40 px high over 50 columns: the second column is the first a
        // pixel away (frame 2: 0.03 x 40 = 1.2).
        { "an even glide", even, 1, 50, 40, 49, 1, 40 * 0.99f },
        { "an even glide going up", even, 1, 50, -40, 49, 1, -40 * 0.99f },
        // The transition scale halves the glide.
        { "half the scale", even, 0.5f, 50, 100, 49, 1, 50 * 0.99f },
        { "a glide that never reaches a pixel", even, 0.01f, 50, 40, 0, 0, 0 },
        { "no transition scale", even, 0, 50, 40, 0, 0, 0 },
        // Narrower than 5 pixels: one vertical stroke, from the second
        // column (frame 25) on.
        { "4 px wide", even, 1, 4, 40, 2, 1, 40 },
        // The glide is done within the first 10 frames (5 columns): the
        // start, five points, none on the flat part.
        { "an early glide", early, 1, 50, 40, 6, 0, 40 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<GNPoint> points = SVEditorNotePitchTransRep::getGlidePoints(
            c.weights.data(), 0, int32_t(c.weights.size()), c.scale, c.w, c.g);
        ASSERT_EQ(points.size(), c.points);
        if (points.empty())
            continue;
        EXPECT_FLOAT_EQ(points.front().x, c.firstColumn);
        EXPECT_FLOAT_EQ(points.front().y, 0);
        EXPECT_NEAR(points.back().y, c.lastY, 0.01);
        for (size_t i = 1; i + 1 < points.size() && c.w >= 5; ++i)
            EXPECT_GT(std::fabs(points[i].y - points[i - 1].y), 0.0f) << i;
    }
}

TEST(SVEditorNotePitchTransRepGlide, NeedsFramesToGlideOver)
{
    const std::vector<float> weights(10, 0.5f);
    EXPECT_TRUE(SVEditorNotePitchTransRep::getGlidePoints(weights.data(), 5, 5, 1, 50, 40).empty());
    EXPECT_TRUE(SVEditorNotePitchTransRep::getGlidePoints(weights.data(), 6, 5, 1, 50, 40).empty());
    EXPECT_TRUE(SVEditorNotePitchTransRep::getGlidePoints(nullptr, 0, 10, 1, 50, 40).empty());
}

class PitchTransitionReps : public EditorMouse {
protected:
    SVEditorNotePitchTransRep* transition(int32_t index)
    {
        return dynamic_cast<SVEditorNotePitchTransRep*>(view->getCurrentMelodyRep()->getChildRepForItem(note(index),
            RKRepresentationTypes::getSharedInstance()->getType(SVEditorNotePitchTransRep::kRepresentationType)));
    }
};

TEST_F(PitchTransitionReps, SitBetweenANoteAndTheNextAtBothPitches)
{
    struct Case {
        float pixelsPerSecond;
        float pixelsPerCent;
    };
    for (const Case& c : { Case { 100, 0.1f }, Case { 60, 0.25f } }) {
        SCOPED_TRACE(c.pixelsPerSecond);
        build(100, c.pixelsPerSecond);
        view->setPixelsPerCent(c.pixelsPerCent);
        view->setTool(6, nullptr);
        view->zoom(1, 1, 0);
        view->computeRepBounds();
        const float ppc = view->getPixelsPerCent();
        struct Pair {
            int32_t index;
            float cents;  // to the next note
            bool rising;
        };
        for (const Pair& p : { Pair { 0, 200, true }, Pair { 1, 200, true }, Pair { 2, 100, true } }) {
            SCOPED_TRACE(p.index);
            SVEditorNotePitchTransRep* rep = transition(p.index);
            ASSERT_NE(rep, nullptr);
            const GNRect frame = rep->getFrame();
            EXPECT_EQ(rep->isRising(), p.rising);
            // At least 200 cents high, else the notes' distance.
            EXPECT_NEAR(frame.size.height, std::max(std::trunc(200 * ppc), std::trunc(p.cents * ppc)), 1.01);
            // Its hit strip, at most 10 pixels wide, lies on the notes' border.
            const GNRect hit = rep->getHitRect();
            EXPECT_LE(hit.size.width, 10);
            const float border = float(note(p.index)->getEndTime()) * view->getPixelsPerSecond() + view->getRepOrigin().x;
            EXPECT_NEAR(hit.origin.x + hit.size.width / 2, border, 1.5);
        }
        // The last note has no next note to glide to.
        EXPECT_EQ(transition(3) == nullptr || GNIsEmptyRect(transition(3)->getFrame()), true);
    }
}

} // namespace

namespace {

// A pitch edit invalidates the segment's note events and time tables over
// the whole segment's play; laying the transitions out again reads only the
// transition weights, so the rest waits for the idle pass (in a long melody
// a full update per drag step costs what the melody holds).
TEST_F(PitchTransitionReps, LayOutWithoutBringingTheWholePlayDataUpToDate)
{
    build(100, 100);
    view->setTool(6, nullptr);
    view->zoom(1, 1, 0);
    view->computeRepBounds();
    SVWaveSegment* segment = note(1)->getWaveSegment();
    ASSERT_NE(segment, nullptr);
    SVWaveSegment::updateWaitingSegments();
    ASSERT_TRUE(segment->getPlayData(SVWaveSegment::NoteEventTable)->isValid());
    ASSERT_NE(transition(1), nullptr);
    const GNRect before = transition(1)->getFrame();

    melody->transposeNotes(GNList::createWithObjects(note(1)), 300, 0, false, nullptr, 0);
    view->computeRepBounds();
    // The transition moved with the note and still has its weights...
    EXPECT_NE(transition(1)->getFrame().origin.y, before.origin.y);
    EXPECT_TRUE(segment->getPlayData(SVWaveSegment::TransitionWeightCurve)->isValid());
    // ... while the note events wait, the segment queued for them.
    EXPECT_FALSE(segment->getPlayData(SVWaveSegment::NoteEventTable)->isValid());
    EXPECT_TRUE(SVWaveSegment::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(segment));
    SVWaveSegment::updateWaitingSegments();
    EXPECT_TRUE(segment->getPlayData(SVWaveSegment::NoteEventTable)->isValid());
}

} // namespace

// The miniatures behind the note editor's scroller knobs: their edge
// handles, the knob-edge zoom, the loudness columns and when the miniature
// is drawn again.
#include "Common/UserInterface/SVHorizScrollerOverview.h"
#include "Common/UserInterface/SVVertiScrollerOverview.h"

#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNScroller.h"
#include "Platform/PlatformSurface.h"

#include "tests/Common/UserInterface/EditorOnArrangement.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A loudness overview that counts how often it draws its miniature and
// whose mouse tracking takes scripted events.
class CountingLoudness : public SVHorizScrollerOverview {
public:
    int rebuilds = 0;
    std::vector<GNRef<GNEvent>> script;
    size_t next = 0;
    GNEvent* nextTrackingEvent() override { return next < script.size() ? script[next++].get() : nullptr; }
    void rebuildOverviewImage() override
    {
        ++rebuilds;
        SVHorizScrollerOverview::rebuildOverviewImage();
    }
};

TEST(SVScrollerOverviewHandles, HandlesNeverOverlap)
{
    struct Case {
        float length;
        float thickness;
        float handle;
    } const cases[] = {
        { 20, 12, 3 },   // less than twice as long as thick: a quarter of the thickness
        { 30, 12, 12 },  // longer: as long as the knob is thick
        { 24, 12, 12 },  // exactly twice
        { 23.5f, 12, 3 },
        { 12, 12, 3 },
    };
    for (const Case& c : cases) {
        const float handle = SVScrollerOverview::getHandleLength(c.length, c.thickness);
        EXPECT_FLOAT_EQ(handle, c.handle) << c.length << " x " << c.thickness;
        EXPECT_LE(2 * handle, c.length) << "the two handles overlap";
    }
}

TEST(SVScrollerOverviewEdgeZoom, TheDraggedEdgeStopsAtTheTracksEnd)
{
    // A track of 300 pixels, the knob from 100 to 200, 12 thick, showing a third.
    struct Case {
        const char* what;
        bool dragsStart;
        float pointer;
        float edge;
        float proportion;
    } const cases[] = {
        { "left edge half way out", true, 50, 50, 1.0f / 3 + (2.0f / 3 - 1.0f / 3) * 0.5f },
        { "left edge past the track's start", true, -80, 0, 2.0f / 3 },
        { "left edge inwards stops a thickness before the other edge", true, 250, 188, 1.0f / 3 - (2.0f / 3 - 1.0f / 3) * 0.88f },
        { "right edge past the track's end", false, 420, 300, 2.0f / 3 },
        { "right edge back where it was", false, 200, 200, 1.0f / 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto zoom = SVScrollerOverview::EdgeZoom::make(0, 300, 100, 200, 12, c.dragsStart, 1.0f / 3);
        float edge = 0;
        float proportion = 0;
        zoom.proportionAt(c.pointer, &edge, &proportion);
        EXPECT_FLOAT_EQ(edge, c.edge);
        EXPECT_NEAR(proportion, c.proportion, 1e-5);
    }
}

TEST(SVScrollerOverviewEdgeZoom, AnEmptyRunZoomsNothing)
{
    // The knob as short as it may be, at the track's start: dragging its
    // left edge has nowhere to interpolate to.
    const auto zoom = SVScrollerOverview::EdgeZoom::make(0, 300, 0, 12, 12, true, 0.04f);
    float edge = -1;
    float proportion = -1;
    EXPECT_FALSE(zoom.proportionAt(6, &edge, &proportion));
    EXPECT_FLOAT_EQ(edge, 0);
    EXPECT_FLOAT_EQ(proportion, 0.04f);
    // At the track's end the knob runs towards its shortest length instead.
    const auto atEnd = SVScrollerOverview::EdgeZoom::make(0, 300, 0, 100, 12, true, 0.5f);
    EXPECT_TRUE(atEnd.proportionAt(88, &edge, &proportion));
    EXPECT_FLOAT_EQ(edge, 88);
    EXPECT_FLOAT_EQ(proportion, 12.0f / 300);
}

// The editor in a scroll view with both scrollers; the loudness overview
// in the horizontal one.
class Overviews : public EditorOnArrangement {
protected:
    void SetUp() override
    {
        EditorOnArrangement::SetUp();
        scrollView = GNScrollView::create();
        scrollView->setFrame(GNRect { { 0, 0 }, { 600, 400 } });
        scrollView->setHasHorizontalScroller(true);
        scrollView->setHasVerticalScroller(true);
        scrollView->setDocumentView(editor);
        loudness = GNAllocAndInit<CountingLoudness>().autorelease();
        scrollView->getHorizontalScroller()->addSubview(loudness);
        loudness->fitToScroller();
    }
    void TearDown() override
    {
        GNEvent::setCurrentEvent(nullptr);
        loudness->disconnect();
        EditorOnArrangement::TearDown();
    }

    // Notes of half a second from 0.5 s on, a second apart, at the level.
    void addNotes(int32_t count, float level) { showNotes(std::vector<float>(static_cast<size_t>(count), 6000), {}, level); }

    GNScrollView* scrollView = nullptr;
    CountingLoudness* loudness = nullptr;
};

} // namespace

TEST_F(Overviews, ZeroLevelNotesDrawNothing)
{
    for (float level : { 0.0f, 0.4f }) {
        SCOPED_TRACE(level);
        startAfresh();
        editor->setArrangement(arrangement);
        addNotes(3, level);
        std::vector<float> inRange;
        std::vector<float> outOfRange;
        const float peak = SVHorizScrollerOverview::collectLoudness(melody, 0, 100, 400, false, 0, 0, inRange, outOfRange);
        RecordingGraphicsContext* context = RecordingGraphicsContext::create();
        context->lockFocus();
        SVHorizScrollerOverview::drawLoudness(inRange, outOfRange, peak, 20);
        context->unlockFocus();
        const auto strokes = context->drawingsOf("strokePath");
        if (level == 0) {
            EXPECT_EQ(peak, 0);
            EXPECT_TRUE(strokes.empty());
            continue;
        }
        // One stroke of vertical lines, two points each. The segment from 0.5
        // to 3 s (its notes and the silences between them, which the fixture
        // fills at the same level): 250 columns, the loudest 0.8 of half the
        // height round the middle.
        ASSERT_EQ(strokes.size(), 1u);
        const std::vector<float>& points = strokes[0].values;
        EXPECT_NEAR(static_cast<double>(points.size()) / 4, 250, 2);
        EXPECT_EQ(strokes[0].color, recordedColor(0, 0, 0));
        float tallest = 0;
        for (size_t i = 0; i + 3 < points.size(); i += 4) {
            EXPECT_FLOAT_EQ(points[i], points[i + 2]) << "vertical";
            tallest = std::max(tallest, points[i + 3] - points[i + 1]);
        }
        EXPECT_NEAR(tallest, 2 * 10 * 0.8f, 0.01);
    }
}

TEST_F(Overviews, ColumnsStayInsideTheMiniature)
{
    // The segment sounds from 0.5 to 3 s: columns 50 to 300 at 100 a second.
    addNotes(3, 0.4f);
    std::vector<float> inRange;
    std::vector<float> outOfRange;
    SVHorizScrollerOverview::collectLoudness(melody, 0, 100, 400, false, 0, 0, inRange, outOfRange);
    ASSERT_EQ(inRange.size(), 400u);
    EXPECT_EQ(inRange[45], 0);
    EXPECT_GT(inRange[60], 0);
    EXPECT_GT(inRange[295], 0);
    EXPECT_EQ(inRange[305], 0);
    // A miniature narrower than the melody: the columns past its end are
    // not written (the buffers hold exactly its width).
    SVHorizScrollerOverview::collectLoudness(melody, 0, 100, 120, false, 0, 0, inRange, outOfRange);
    ASSERT_EQ(inRange.size(), 120u);
    EXPECT_GT(inRange[119], 0);
    // Starting after the melody's end: every note begins at or beyond the
    // last column and writes nothing.
    SVHorizScrollerOverview::collectLoudness(melody, 3.5, 100, 50, false, 0, 0, inRange, outOfRange);
    EXPECT_EQ(std::count(inRange.begin(), inRange.end(), 0.0f), 50);
    // Starting inside the melody: the notes begun earlier fill from column 0.
    SVHorizScrollerOverview::collectLoudness(melody, 0.75, 100, 10, false, 0, 0, inRange, outOfRange);
    EXPECT_GT(inRange[0], 0);
    // One column every 4 seconds: each half-second note (and silence) still
    // marks the column it starts in, none the columns after the melody.
    SVHorizScrollerOverview::collectLoudness(melody, 0, 0.25, 3, false, 0, 0, inRange, outOfRange);
    EXPECT_GT(inRange[0], 0);
    EXPECT_EQ(inRange[1], 0);
}

TEST_F(Overviews, DrawsAgainOnceAfterAMelodyChangeAndNeverOnMouseMoves)
{
    addNotes(3, 0.4f);
    loudness->showMelody(melody);
    EXPECT_EQ(loudness->rebuilds, 1);
    ASSERT_NE(loudness->getOverviewImage(), nullptr);
    // Nothing changed: the run-loop pass draws nothing.
    loudness->runLoopObserverFired(nullptr, 4);
    EXPECT_EQ(loudness->rebuilds, 1);
    // The same geometry: no new miniature when the view is drawn.
    loudness->updateOverviewImageIfNeeded();
    EXPECT_EQ(loudness->rebuilds, 1);

    melody->notesDidChange(GNList::createWithObjects(note(1)), SVMelody::NoteChangePitch, SVMelody::UpdateDisplay);
    GNEvent::setCurrentEvent(GNEvent::createMouseEvent(GNEventTypeMouseMoved, 10, 10, 0, 0, 0));
    loudness->runLoopObserverFired(nullptr, 4);
    EXPECT_EQ(loudness->rebuilds, 1) << "not while the mouse moves";
    GNEvent::setCurrentEvent(nullptr);
    loudness->runLoopObserverFired(nullptr, 4);
    EXPECT_EQ(loudness->rebuilds, 2);
    loudness->runLoopObserverFired(nullptr, 4);
    EXPECT_EQ(loudness->rebuilds, 2) << "once";

    // A zoom spans other times: drawn again.
    editor->zoom(2, 1, 0);
    loudness->updateOverviewImageIfNeeded();
    EXPECT_EQ(loudness->rebuilds, 3);
}

TEST_F(Overviews, FollowsTheEditorsCurrentMelody)
{
    addNotes(2, 0.4f);
    EXPECT_EQ(loudness->getShownMelody(), nullptr);
    loudness->followCurrentMelody();
    EXPECT_EQ(loudness->getShownMelody(), melody.get());
    EXPECT_EQ(loudness->rebuilds, 1);
    loudness->followCurrentMelody();
    EXPECT_EQ(loudness->rebuilds, 1);
}

TEST_F(Overviews, DraggingTheKnobsRightEdgeZoomsTheEditorOutAndBackIn)
{
    addNotes(3, 0.4f);
    // The editor three times as wide as the clip: the knob a third of the track.
    editor->setFrameSize(1800, 400);
    scrollView->tile();
    loudness->fitToScroller();
    const GNRect knob = loudness->getKnobRect();
    const GNRect track = loudness->getTrackRect();
    ASSERT_GT(knob.size.width, 0);
    ASSERT_LT(knob.size.width, track.size.width);
    const float pixelsPerSecond = editor->getPixelsPerSecond();
    const GNRect handle = loudness->getRightHandleRect();
    const float y = handle.origin.y + handle.size.height / 2;
    const float pressX = handle.origin.x + handle.size.width / 2;
    // A press at x, the moves, the release where the last move ended.
    auto drag = [&](float from, std::vector<float> xs) {
        loudness->script.clear();
        loudness->next = 0;
        for (float x : xs)
            loudness->script.emplace_back(GNEvent::createMouseEvent(GNEventTypeMouseMoved, x, y, 1, 0, 0));
        loudness->script.emplace_back(GNEvent::createMouseEvent(GNEventTypeMouseUp, xs.back(), y, 1, 0, 0));
        return loudness->handleEvent(GNEvent::createMouseEvent(GNEventTypeMouseDown, from, y, 1, 0, 0));
    };
    // Out past the track's end: the edge stops there, the whole melody view
    // is shown (the knob as long as the track), the editor zoomed out.
    EXPECT_TRUE(drag(pressX, { pressX + 40, pressX + 4000 }));
    const float zoomedOut = editor->getPixelsPerSecond();
    EXPECT_LT(zoomedOut, pixelsPerSecond);
    // Back in: a press on the knob's right edge again, dragged left.
    scrollView->tile();
    const GNRect wider = loudness->getRightHandleRect();
    const float back = wider.origin.x + wider.size.width / 2;
    EXPECT_TRUE(drag(back, { back - 60 }));
    EXPECT_GT(editor->getPixelsPerSecond(), zoomedOut);
    // A press off the handles is the scroller's: not a zoom.
    const float before = editor->getPixelsPerSecond();
    drag(knob.origin.x + knob.size.width / 2, { knob.origin.x + knob.size.width / 2 + 30 });
    EXPECT_FLOAT_EQ(editor->getPixelsPerSecond(), before);
}

// The time ruler above a melody view in a headless window: where it writes
// bar numbers, signatures, tempi and clock times, how a drag in its locator
// zone edits and snaps the play range, and that it lets go of the mixer it
// observes when it is freed.
#include "Common/UserInterface/SVDazuHorizRulerView.h"
#include "Common/UserInterface/SVEditorHorizRulerView.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeMarker.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVSonavireApplication.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNUndoStackFrame.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNCursor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"

#include "tests/Common/UserInterface/TransportFixture.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/ManualQueueClock.h"
#include "tests/support/TimeTrackHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// A time ruler that counts its redisplay requests.
class CountingRuler : public SVEditorHorizRulerView {
public:
    void setNeedsDisplayInRect(GNRect rect) override
    {
        ++redisplays;
        SVEditorHorizRulerView::setNeedsDisplayInRect(rect);
    }
    int redisplays = 0;
};

class RulerClientView : public SVDazuView {
public:
    SVArrangement* getArrangement() override { return arrangement; }
    bool keyDown(GNString* keySequence, int32_t) override
    {
        keys += keySequence->getCString();
        return true;
    }
    SVArrangement* arrangement = nullptr;
    std::string keys;
};

// A melody view of 600 x 300 at 200 pixels a second with a time ruler above
// it, over an arrangement whose time track starts at 0 in 4/4 at 120 bpm (a
// quarter is 0.5 s) and whose play range runs from 1 s to 4 s.
class TimeRuler : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        arrangement->createUndoManager();
        setDefinitions(GNList::createWithObjects(definitionWith(4, 4, 120.0, 0.0)));
        arrangement->setPlayRange(true, 1.0, 4.0, 0);

        window = makeTopLevelWindow(600, 300);
        clip = GNClipView::create();
        clip->setEnclosingFrame(rectOf(0, 0, 600, 300));
        window->getRootView()->addSubview(clip);
        view = GNAllocAndInit<RulerClientView>().autorelease();
        view->arrangement = arrangement;
        view->setPixelsPerSecond(200);
        view->setFrame(0, 0, 4000, 300);
        clip->setDocumentView(view);
        GNOwned<CountingRuler> made = GNAllocAndInit<CountingRuler>();
        ruler = made.get();
        clip->setHorizontalRulerView(ruler);
        ruler->setArrangement(arrangement);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }
    void TearDown() override
    {
        if (ruler)
            ruler->setArrangement(nullptr);
        window->orderOut();
        window->release();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        arrangement->dismantle();
        arrangement.reset();
        WindowTest::TearDown();
    }
    // As every edit of the map does, the click table is rebuilt.
    void setDefinitions(GNList* definitions)
    {
        arrangement->getTimeTrack()->_setBarPositions(definitions);
        arrangement->getTimeTrack()->updateClickTable();
    }
    float xOf(double seconds) { return ruler->getXForSeconds(seconds); }
    // A press, one drag and a release in the ruler.
    void drag(float fromX, float toX, float y, int32_t flags)
    {
        ruler->mouseDown(fromX, y, flags, 1);
        ruler->mouseDragged(toX, y, fromX, y, flags);
        ruler->mouseUp(toX, y, flags);
    }
    std::vector<std::string> labelsAt(float fromX, float toX)
    {
        std::vector<std::string> texts;
        for (const auto& label : ruler->getLabelsInRect(rectOf(fromX, 0, toX - fromX, 32)))
            texts.push_back(std::to_string(label.kind) + " " + label.text + " @" + std::to_string(int(label.x)) + ","
                + std::to_string(int(label.y)));
        return texts;
    }

    GNRef<SVArrangement> arrangement;
    GNWindow* window = nullptr;
    GNClipView* clip = nullptr;
    RulerClientView* view = nullptr;
    CountingRuler* ruler = nullptr;
};

TEST_F(TimeRuler, FindsTheDefinitionLabelsUnderThePoint)
{
    // The definition at 0 s: its numerator and denominator 20 pixels right
    // of its bar line, its tempo 35 pixels right.
    const float g = xOf(0);
    const struct {
        const char* what;
        float x;
        float y;
        int32_t part;
    } cases[] = {
        { "numerator", g + 22, 6, SVDazuHorizRulerView::NumeratorPart },
        { "denominator", g + 22, 14, SVDazuHorizRulerView::DenominatorPart },
        { "tempo", g + 50, 10, SVDazuHorizRulerView::TempoPart },
        { "the bar number", g + 6, 15, SVDazuHorizRulerView::NoDefinitionPart },
        { "right of the tempo", g + 66, 10, SVDazuHorizRulerView::NoDefinitionPart },
        { "below the labels", g + 50, 25, SVDazuHorizRulerView::NoDefinitionPart },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto label = ruler->findDefinitionLabelAtPoint(GNPoint { c.x, c.y });
        EXPECT_EQ(label.part, c.part);
        EXPECT_EQ(label.definition != nullptr, c.part != SVDazuHorizRulerView::NoDefinitionPart);
    }
    // Clock time shows no definition labels.
    view->setTimeDisplayMode(1);
    EXPECT_EQ(ruler->findDefinitionLabelAtPoint(GNPoint { g + 50, 10 }).definition, nullptr);
}

TEST_F(TimeRuler, ADoubleClickedLabelEditsTheTempoOrSignatureInPlace)
{
    const float g = xOf(0);
    const struct {
        const char* what;
        GNPoint at;
        const char* typed;
        double tempo;
        int32_t numerator;
        int32_t denominator;
        const char* label;  // the label of the edited part afterwards
        int32_t barAt1_6;   // the bar (from 0) at 1.6 s; -1 unchecked
    } cases[] = {
        { "tempo", { g + 50, 10 }, "90", 90, 4, 4, "90.0", 0 },  // bars of 2.67 s
        { "tempo below the least", { g + 50, 10 }, "5", 15, 4, 4, "15.0", 0 },
        { "tempo above the most", { g + 50, 10 }, "2000", 960, 4, 4, "960.0", 6 },  // bars of 0.25 s
        { "numerator", { g + 22, 6 }, "3", 120, 3, 4, "3", 1 },  // bars of three: 1.5 s
        { "denominator", { g + 22, 14 }, "8", 120, 4, 8, "8", -1 },
    };
    view->setVariableTempoEditing(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setDefinitions(GNList::createWithObjects(definitionWith(4, 4, 120.0, 0.0)));
        ruler->mouseDown(c.at.x, c.at.y, 0, 1);
        ruler->mouseUp(c.at.x, c.at.y, 0);
        EXPECT_EQ(ruler->getDefinitionField(), nullptr) << "a single click opens nothing";
        EXPECT_FALSE(ruler->isPlayPending());
        ruler->mouseDown(c.at.x, c.at.y, 0, 2);
        ruler->mouseUp(c.at.x, c.at.y, 0);
        GNTextField* field = ruler->getDefinitionField();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getSuperview(), ruler);
        EXPECT_GE(field->getFrame().size.width, 20);
        EXPECT_GE(field->getFrame().size.height, 13);
        type(c.typed);
        key(PlatformKeyReturn, U'\r');
        EXPECT_EQ(ruler->getDefinitionField(), nullptr);
        auto* definition = static_cast<SVBarTimeDefinition*>(arrangement->getTimeTrack()->getBarPositions()->getObjectAtIndex(0));
        EXPECT_NEAR(definition->getTempo(), c.tempo, 1e-6);
        EXPECT_EQ(definition->getSignatureNum(), c.numerator);
        EXPECT_EQ(definition->getSignatureDenom(), c.denominator);
        bool shown = false;
        for (const std::string& label : labelsAt(g, g + 80))
            shown = shown || label.find(std::string(" ") + c.label + " @") != std::string::npos;
        EXPECT_TRUE(shown) << c.label;
        if (c.barAt1_6 >= 0)
            EXPECT_EQ(arrangement->getTimeTrack()->getBarNumberAtTime(1.6), c.barAt1_6);
    }
}

TEST_F(TimeRuler, LabelsPlayInsteadOfEditingWithoutVariableTempoEditing)
{
    const float g = xOf(0);
    ruler->mouseDown(g + 50, 10, 0, 1);
    ruler->mouseUp(g + 50, 10, 0);
    ruler->mouseDown(g + 50, 10, 0, 2);
    ruler->mouseUp(g + 50, 10, 0);
    EXPECT_EQ(ruler->getDefinitionField(), nullptr);
    EXPECT_NEAR(arrangement->getCurrentPosition(), ruler->getSecondsForX(g + 50), 1e-3);
}

TEST_F(TimeRuler, MarkersFollowOneAnotherFromTheCurrentOne)
{
    GNList* markers = GNList::create();
    for (const char* title : { "Intro", "Verse", "Chorus" }) {
        SVTimeMarker* marker = SVTimeMarker::createWithTitleAndStartTime(str(title), 1.0 + 2.0 * markers->getCount());
        arrangement->getTimeTrack()->addTimeMarker(marker);
        marker->_setEndTime(marker->getStartTime() + 1.5);
        markers->addObject(marker);
    }
    auto title = [](SVTimeMarker* marker) { return marker ? std::string(marker->getTitle()->getCString()) : "none"; };
    const struct {
        int current;  // -1 none
        const char* next;
        const char* previous;
    } cases[] = {
        { -1, "Intro", "Chorus" },
        { 0, "Verse", "none" },
        { 1, "Chorus", "Intro" },
        { 2, "none", "Verse" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        ruler->selectMarker(c.current < 0 ? nullptr : static_cast<SVTimeMarker*>(markers->getObjectAtIndex(c.current)));
        EXPECT_EQ(title(ruler->getNextMarker()), c.next);
        EXPECT_EQ(title(ruler->getPreviousMarker()), c.previous);
    }
    // Selecting a marker plays its span from its start.
    ruler->selectMarker(static_cast<SVTimeMarker*>(markers->getObjectAtIndex(1)));
    EXPECT_NEAR(arrangement->getPlayRangeStart(), 3.0, 1e-6);
    EXPECT_NEAR(arrangement->getPlayRangeEnd(), 4.5, 1e-6);
    EXPECT_NEAR(arrangement->getCurrentPosition(), 3.0, 1e-6);
}

TEST_F(TimeRuler, AMarkersTitleIsEditedInPlace)
{
    SVTimeMarker* marker = SVTimeMarker::createWithTitleAndStartTime(str("Verse"), 2.0);
    arrangement->getTimeTrack()->addTimeMarker(marker);
    marker->_setEndTime(3.0);
    const GNRect label = ruler->getMarkerLabelRect(marker);
    EXPECT_FLOAT_EQ(label.origin.x, std::round(xOf(2.0)));
    EXPECT_EQ(ruler->findMarkerAtPoint(GNPoint { label.origin.x + 3, label.origin.y + 6 }), marker);
    EXPECT_EQ(ruler->findMarkerAtPoint(GNPoint { label.origin.x - 3, label.origin.y + 6 }), nullptr);
    EXPECT_EQ(ruler->findMarkerAtPoint(GNPoint { label.origin.x + 3, 2 }), nullptr) << "above the label";
    const struct {
        const char* typed;
        const char* title;
    } cases[] = {
        { "Bridge", "Bridge" },
        { "", "Bridge" },  // an empty title leaves it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ruler->beginEditingMarkerTitle(marker);
        GNTextField* field = ruler->getMarkerTitleField();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getSuperview(), window->getRootView());
        EXPECT_GE(field->getFrame().size.width, 100);
        EXPECT_EQ(ruler->getCurrentMarker(), marker);
        field->setStringValue(str(c.typed));
        GNAction* action = GNAction::createWithName(str("EditMarkerTitle"));
        action->setSender(field);
        ruler->performAction(action);
        EXPECT_EQ(ruler->getMarkerTitleField(), nullptr);
        EXPECT_EQ(std::string(marker->getTitle()->getCString()), c.title);
    }
}

TEST_F(TimeRuler, TheAnchorsFieldShiftsTheMapByWholeBars)
{
    const struct {
        const char* typed;
        double start;  // of the first definition afterwards (bars of 2 s)
    } cases[] = {
        { "2", 4.0 },
        { "-1", -2.0 },
        { "+3 bars", 6.0 },
        { "none", 0.0 },  // no number: nothing moves
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        setDefinitions(GNList::createWithObjects(definitionWith(4, 4, 120.0, 0.0)));
        const float x = xOf(0) - 4;
        ruler->mouseDown(x, 15, 0, 1);
        ruler->mouseUp(x, 15, 0);
        EXPECT_EQ(ruler->getAnchorField(), nullptr) << "a single click opens nothing";
        ruler->mouseDown(x, 15, 0, 2);
        ruler->mouseUp(x, 15, 0);
        GNTextField* field = ruler->getAnchorField();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(std::string(field->getStringValue()->getCString()), "+8 bars");
        EXPECT_FLOAT_EQ(field->getFrame().origin.x, std::round(xOf(0) - 4) + 8);
        field->setStringValue(str(c.typed));
        GNAction* action = GNAction::createWithName(str("EditTimeTrackAnchor"));
        action->setSender(field);
        ruler->performAction(action);
        EXPECT_EQ(ruler->getAnchorField(), nullptr);
        auto* first = static_cast<SVBarTimeDefinition*>(arrangement->getTimeTrack()->getBarPositions()->getObjectAtIndex(0));
        EXPECT_NEAR(first->getExternalTime(), c.start, 1e-6);
    }
    // Away from the anchor the band moves the song position instead.
    ruler->mouseDown(xOf(1.5), 15, 0, 1);
    ruler->mouseUp(xOf(1.5), 15, 0);
    EXPECT_FALSE(ruler->isAnchorHit());
    EXPECT_NEAR(arrangement->getCurrentPosition(), 1.5, 0.01);
}

namespace {

double firstDefinitionStart(SVArrangement* arrangement)
{
    return static_cast<SVBarTimeDefinition*>(arrangement->getTimeTrack()->getBarPositions()->getObjectAtIndex(0))
        ->getExternalTime();
}

} // namespace

TEST_F(TimeRuler, TheAnchorDraggedOnTheBeatGridMovesByWholeSteps)
{
    // 200 px a second at 120 bpm: a quarter (3072 quanta) is 100 px, a bar
    // (the grid without a snap size) 400 px. A step is taken once the
    // pointer comes within 3 px of where it puts the anchor.
    const struct {
        const char* what;
        int32_t snap;
        std::vector<float> moves;  // pointer x from the press, one drag each
        std::vector<double> anchors;  // the anchor after each drag
    } cases[] = {
        { "quarters to the right", 3072, { 30, 96, 98, 210 }, { 0, 0, 0.5, 1.0 } },
        { "quarters back to the left", 3072, { 98, -99 }, { 0.5, -0.5 } },
        { "bars without a snap size", 0, { 150, 396, 398 }, { 0, 0, 2.0 } },
        { "bars as the snap size", -1, { -398 }, { -2.0 } },
    };
    view->setBeatSnapActive(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setDefinitions(GNList::createWithObjects(definitionWith(4, 4, 120.0, 0.0)));
        view->setSnapQuanta(c.snap);
        const float x = xOf(0) - 4;
        ruler->mouseDown(x, 15, 0, 1);
        ASSERT_TRUE(ruler->isAnchorHit());
        for (size_t i = 0; i < c.moves.size(); ++i) {
            ruler->mouseDragged(x + c.moves[i], 15, x, 15, 0);
            EXPECT_NEAR(firstDefinitionStart(arrangement), c.anchors[i], 1e-6) << "after move " << i;
        }
        ruler->mouseUp(x + c.moves.back(), 15, 0);
        EXPECT_FALSE(ruler->isAnchorHit());
        EXPECT_FLOAT_EQ(ruler->getAnchorDragPixels(), 0);
        // The map keeps its tempo: a bar still lasts 2 s.
        EXPECT_NEAR(arrangement->getTimeTrack()->getSecondsPerBarAtTime(firstDefinitionStart(arrangement)), 2.0, 1e-9);
    }
}

TEST_F(TimeRuler, TheAnchorDraggedFreelySettlesOnTheSoundStart)
{
    view->setBeatSnapActive(false);
    arrangement->_setSoundStartTime(1.0);
    const struct {
        const char* what;
        float toX;  // where the pointer goes from the anchor's grip
        int32_t flags;
        double anchor;
    } cases[] = {
        // 0.4 s on: far from the sound start at 1 s
        { "free", 80, 0, 0.4 },
        // 0.985 s on: within 5 px of the sound start, which takes it
        { "near the sound start", 197, 0, 1.0 },
        // Alt keeps it off the sound start (and unrounded)
        { "near, with Alt", 197, GNKeyFlagAlt, 0.985 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setDefinitions(GNList::createWithObjects(definitionWith(4, 4, 120.0, 0.0)));
        const float x = xOf(0) - 4;
        ruler->mouseDown(x, 15, c.flags, 1);
        ASSERT_TRUE(ruler->isAnchorHit());
        ruler->mouseDragged(x + c.toX, 15, x, 15, c.flags);
        ruler->mouseUp(x + c.toX, 15, c.flags);
        EXPECT_NEAR(firstDefinitionStart(arrangement), c.anchor, 0.0026);
    }
}

TEST_F(TimeRuler, AnAltClickOnABeatDragsItAndTheTempoBeforeIt)
{
    const struct {
        const char* what;
        float pressX;  // pixels right of the beat at 1 s
        int32_t pressFlags;
        bool grabbed;
    } presses[] = {
        { "on the beat with Alt", 0, GNKeyFlagAlt, true },
        { "4 px off with Alt", 4, GNKeyFlagAlt, true },
        { "5 px off with Alt", 5, GNKeyFlagAlt, false },
        { "on the beat without Alt", 0, 0, false },
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.what);
        setDefinitions(GNList::createWithObjects(definitionWith(4, 4, 120.0, 0.0)));
        GNUndoManager* manager = arrangement->getUndoManager();
        manager->removeAllActions();
        manager->openNewUndoFrame();
        const float x = xOf(1.0) + p.pressX;
        ruler->mouseDown(x, 5, p.pressFlags, 1);
        EXPECT_EQ(ruler->isDraggingBeat(), p.grabbed);
        // The beat at 1 s taken 50 px (0.25 s) later, in two moves, Alt held
        // so that it lands where the pointer is.
        ruler->mouseDragged(x + 20, 5, x, 5, GNKeyFlagAlt);
        ruler->mouseDragged(x + 50, 5, x + 20, 5, GNKeyFlagAlt);
        ruler->mouseUp(x + 50, 5, GNKeyFlagAlt);
        manager->closeCurrentFrame();
        EXPECT_FALSE(ruler->isDraggingBeat());
        SVTimeTrack* track = arrangement->getTimeTrack();
        if (p.grabbed) {
            // Two quarters now last 1.25 s: 96 bpm before the beat.
            EXPECT_NEAR(track->getTempoAtTime(0.5), 96.0, 0.5);
            EXPECT_NEAR(track->getNearestBeatTime(1.25), 1.25, 0.011);
            ASSERT_GE(manager->getUndoFrameCount(), 1);
            EXPECT_EQ(textOf(manager->getTopUndoFrame()->getTitle()), "Changing Tempo");
            manager->undo();
        }
        EXPECT_NEAR(track->getTempoAtTime(0.5), 120.0, 1e-6);
        EXPECT_NEAR(track->getNearestBeatTime(1.1), 1.0, 1e-6);
    }
}

// The editor's application recording the transport steps the ruler asks
// for, on the shared transport with a fake device.
class TransportStepsApplication : public SVSonavireApplication {
public:
    void play() override
    {
        steps.push_back("play");
        SVSonavireApplication::play();
    }
    void stopPlayback() override
    {
        steps.push_back("stop");
        SVSonavireApplication::stopPlayback();
    }
    void startPlayingWithMode(int32_t mode) override
    {
        steps.push_back("start " + std::to_string(mode));
        SVSonavireApplication::startPlayingWithMode(mode);
    }
    std::vector<std::string> steps;
};

// The time ruler over the transport: clicks in the upper band play and
// scrub, on a clock that stands still until the test moves it.
class TimeRulerPlayback : public TimeRuler {
protected:
    GNApplication* makeApplication() override { return GNAllocAndInit<TransportStepsApplication>().detach(); }
    void SetUp() override
    {
        TimeRuler::SetUp();
        transport.setUp(app());
    }
    void TearDown() override
    {
        transport.tearDown();
        TimeRuler::TearDown();
    }
    TransportStepsApplication* app() { return static_cast<TransportStepsApplication*>(application); }
    // The clock moves on and the timers that are due fire.
    void wait(double seconds)
    {
        clock.advance(seconds);
        dispatchPending();
    }

    ManualQueueClock clock;
    TransportFixture transport;
};

TEST_F(TimeRulerPlayback, ClicksInTheUpperBandPlayOrScrub)
{
    constexpr float kUpper = 5;
    struct Press {
        double wait;      // seconds before the press
        double at;        // seconds under the pointer
        int32_t clicks;   // the press's click count
        double held;      // seconds the button stays down
        double dragTo;    // a drag to this time while down; < 0 none
    };
    const struct {
        const char* what;
        std::vector<Press> presses;
        std::vector<std::string> steps;
        double position;  // the arrangement's position afterwards
    } cases[] = {
        { "a click moves the position only", { { 0, 2.0, 1, 0.1, -1 } }, {}, 2.0 },
        // the second click within 0.3 s plays; the first's delay never ends
        { "two clicks play once", { { 0, 1.5, 1, 0.05, -1 }, { 0.1, 1.5, 2, 0.05, -1 } }, { "play" }, 1.5 },
        // held past the delay: scrubbing until the release stops it
        { "a held click scrubs", { { 0, 2.5, 1, 0.4, -1 } }, { "start 1", "stop" }, 2.5 },
        // a drag before the delay starts scrubbing at once
        { "a drag scrubs at once", { { 0, 1.0, 1, 0.1, 3.0 } }, { "start 1", "stop" }, 1.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (transport.manager->isPlaying())
            transport.manager->stopPlaying();
        app()->steps.clear();
        for (const Press& press : c.presses) {
            wait(press.wait);
            ruler->mouseDown(xOf(press.at), kUpper, 0, press.clicks);
            if (press.dragTo >= 0) {
                ruler->mouseDragged(xOf(press.dragTo), kUpper, xOf(press.at), kUpper, 0);
                EXPECT_TRUE(transport.manager->isPlaying());
                EXPECT_NEAR(app()->getRunningSongTime(), press.dragTo, 0.01);
            }
            wait(press.held);
            if (press.held > SVDazuHorizRulerView::kScrubDelay)
                EXPECT_TRUE(transport.manager->isPlaying()) << "while held";
            const bool played = transport.manager->isPlaying();
            ruler->mouseUp(xOf(press.at), kUpper, 0);
            if (played && press.clicks == 1)
                EXPECT_FALSE(transport.manager->isPlaying()) << "after the release";
        }
        wait(1.0);
        EXPECT_EQ(app()->steps, c.steps);
        EXPECT_NEAR(arrangement->getCurrentPosition(), c.position, 0.01);
        EXPECT_FALSE(ruler->isPlayPending());
    }
}

} // namespace

TEST_F(TimeRuler, MeasuresItsClientAndIsRegisteredByName)
{
    EXPECT_EQ(ruler->getClientView(), view);
    EXPECT_EQ(ruler->getRulerThickness(), 32);
    const float origin = view->getRepOrigin().x;
    EXPECT_EQ(xOf(1.0), std::round(200 + origin));
    EXPECT_DOUBLE_EQ(ruler->getSecondsForX(xOf(2.5)), 2.5);
    for (const char* name : { "SVDazuRulerView", "SVDazuHorizRulerView", "SVEditorHorizRulerView" })
        EXPECT_NE(getClassDescriptionWithName(name), nullptr) << name;
    GNObject* made = createObjectWithClassName("SVEditorHorizRulerView");
    EXPECT_NE(dynamic_cast<SVEditorHorizRulerView*>(made), nullptr);
    if (made)
        made->release();
}

TEST_F(TimeRuler, WritesBarNumbersSignaturesAndTempiWhereTheyStart)
{
    // 120 bpm 4/4 for two bars (2 s each), then 3/4 at 60 bpm from 4 s (3 s a bar).
    setDefinitions(GNList::createWithObjects(definitionWith(4, 4, 120.0, 0.0), definitionWith(3, 4, 60.0, 4.0)));
    const int bar1 = int(xOf(0.0)), bar2 = int(xOf(2.0)), bar3 = int(xOf(4.0)), bar4 = int(xOf(7.0));
    auto at = [](int kind, const char* text, int x, int y) {
        return std::to_string(kind) + " " + text + " @" + std::to_string(x) + "," + std::to_string(y);
    };
    using R = SVDazuHorizRulerView;
    const std::vector<std::string> expected {
        at(R::BarNumberLabel, "1", bar1 + 5, 15),
        at(R::BarNumberLabel, "2", bar2 + 5, 15),
        at(R::BarNumberLabel, "3", bar3 + 5, 15),
        at(R::BarNumberLabel, "4", bar4 + 5, 15),
        at(R::NumeratorLabel, "4", bar1 + 20, 11),
        at(R::DenominatorLabel, "4", bar1 + 20, 19),
        at(R::TempoLabel, "120.0", bar1 + 35, 14),
        at(R::NumeratorLabel, "3", bar3 + 20, 11),
        at(R::DenominatorLabel, "4", bar3 + 20, 19),
        at(R::TempoLabel, "60.0", bar3 + 35, 14),
    };
    EXPECT_EQ(labelsAt(xOf(0.0) - 2, xOf(7.5)), expected);
    // A strip after the change holds only what starts in it.
    EXPECT_EQ(labelsAt(xOf(6.0), xOf(7.5)), std::vector<std::string> { at(R::BarNumberLabel, "4", bar4 + 5, 15) });
}

TEST_F(TimeRuler, FormatsTempiAndBarNumbers)
{
    struct Case {
        double tempo;
        int32_t precision;
        const char* text;
    } const cases[] = {
        { 120.0, 0, "120.0" },    // precision 0 still shows one decimal
        { 120.25, 1, "120.2" },   // one decimal, rounded as printf rounds
        { 120.0, 2, "120.0" },    // one trailing zero goes
        { 120.5, 2, "120.5" },    //
        { 120.125, 3, "120.125" },// nothing to remove
        { 120.5, 3, "120.5" },    // two trailing zeros go
        { 120.0, 3, "120.0" },    // never more than precision - 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(SVDazuHorizRulerView::formatTempo(c.tempo, c.precision), c.text) << c.tempo << " " << c.precision;
    EXPECT_EQ(SVDazuHorizRulerView::formatBarNumber(0), "1");
    EXPECT_EQ(SVDazuHorizRulerView::formatBarNumber(-1), "-1");
}

TEST_F(TimeRuler, ClockTimeLabelsKeepThirtyPixelsApart)
{
    view->setTimeDisplayMode(1);
    struct Case {
        float scale;
        std::vector<std::string> texts;
    } const cases[] = {
        // 1 + 30 / 10: every 4 s; the strip runs to 12 s (15 pixels beyond it).
        { 10, { "00:00", "00:04", "00:08", "00:12" } },
        // Every second, from the one whose label reaches into the strip.
        { 40, { "-00:01", "00:00", "00:01", "00:02", "00:03" } },
    };
    for (const Case& c : cases) {
        view->setPixelsPerSecond(c.scale);
        std::vector<std::string> texts;
        for (const auto& label : ruler->getLabelsInRect(rectOf(xOf(0.0), 0, 105, 32))) {
            EXPECT_EQ(label.kind, SVDazuHorizRulerView::ClockLabel);
            texts.push_back(label.text);
        }
        EXPECT_EQ(texts, c.texts) << c.scale;
    }
}

TEST_F(TimeRuler, ReleasingALocatorSnapsItToTheGrid)
{
    // Grid 1536 quanta: an eighth, 0.25 s at 120 bpm. Positions in quarters.
    view->setSnapQuanta(1536);
    struct Case {
        const char* what;
        bool end;
        double toQuarters;
        int32_t flags;
        double startQuarters;
        double endQuarters;
    } const cases[] = {
        { "start 2.3 goes to 2.5", false, 2.3, 0, 2.5, 8.0 },
        { "start 2.76 goes to 3.0", false, 2.76, 0, 3.0, 8.0 },
        { "start 2.2 goes back to 2.0", false, 2.2, 0, 2.0, 8.0 },
        { "Alt leaves the start where it was dropped", false, 2.3, GNKeyFlagAlt, 2.3, 8.0 },
        { "end 6.3 goes to 6.5", true, 6.3, 0, 2.0, 6.5 },
        { "end 7.9 goes to 8.0", true, 7.9, 0, 2.0, 8.0 },
    };
    const float y = ruler->getRulerThickness() - 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrangement->setPlayRange(true, 1.0, 4.0, 0);
        // The grip sits 4 pixels outside the locator; the drag keeps that offset.
        const float grip = c.end ? xOf(4.0) + 4 : xOf(1.0) - 4;
        const float to = (c.end ? 4.0f : -4.0f) + 200.0f * float(c.toQuarters * 0.5) + view->getRepOrigin().x;
        drag(grip, to, y, c.flags);
        EXPECT_NEAR(arrangement->getPlayRangeStart(), c.startQuarters * 0.5, 1e-6);
        EXPECT_NEAR(arrangement->getPlayRangeEnd(), c.endQuarters * 0.5, 1e-6);
    }
}

TEST_F(TimeRuler, DraggingInTheLocatorZoneSetsARangeBeyondFourPixels)
{
    view->setSnapQuanta(0);
    struct Case {
        const char* what;
        float from;
        float by;
        double start;
        double end;
    } const cases[] = {
        { "four pixels set nothing", 2.0f, 4, 1.0, 4.0 },
        { "five pixels set a range", 2.0f, 5, 2.0, 2.025 },
        { "to the left: the same range from its other end", 3.0f, -200, 2.0, 3.0 },
        { "to the right", 2.0f, 300, 2.0, 3.5 },
    };
    const float y = ruler->getRulerThickness() - 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrangement->setPlayRange(true, 1.0, 4.0, 0);
        drag(xOf(c.from), xOf(c.from) + c.by, y, 0);
        EXPECT_NEAR(arrangement->getPlayRangeStart(), c.start, 1e-6);
        EXPECT_NEAR(arrangement->getPlayRangeEnd(), c.end, 1e-6);
    }
}

// A locator gesture, however many drag events it has, is one undo step of
// the arrangement, named for what it changed; a click that only sets the
// song position leaves none.
TEST_F(TimeRuler, ALocatorGestureIsOneUndoStep)
{
    view->setSnapQuanta(0);
    GNUndoManager* manager = arrangement->getUndoManager();
    const float y = ruler->getRulerThickness() - 4;
    struct Case {
        const char* what;
        int32_t flags;
        float from;
        float to;
        int32_t steps;
    } const cases[] = {
        { "the start dragged", GNKeyFlagShift, 2.0f, 3.0f, 1 },
        { "the end dragged", GNKeyFlagCommand, 3.0f, 2.5f, 1 },
        { "a new range", 0, 1.5f, 3.5f, 1 },
        { "a click for the song position", 0, 2.0f, 2.0f, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrangement->setPlayRange(true, 1.0, 4.0, 0);
        manager->removeAllActions();
        manager->openNewUndoFrame();
        ruler->mouseDown(xOf(c.from), y, c.flags, 1);
        for (int32_t i = 1; i <= 4; ++i)
            ruler->mouseDragged(xOf(c.from + (c.to - c.from) * float(i) / 4.0f), y, xOf(c.from), y, c.flags);
        ruler->mouseUp(xOf(c.to), y, c.flags);
        manager->closeCurrentFrame();
        ASSERT_EQ(manager->getUndoFrameCount(), c.steps);
        if (c.steps == 0)
            continue;
        EXPECT_EQ(textOf(manager->getTopUndoFrame()->getTitle()), "Changing Play Range");
        manager->undo();
        EXPECT_NEAR(arrangement->getPlayRangeStart(), 1.0, 1e-9);
        EXPECT_NEAR(arrangement->getPlayRangeEnd(), 4.0, 1e-9);
    }
}

TEST_F(TimeRuler, ClicksSetTheSongPositionOrMoveALocator)
{
    view->setSnapQuanta(0);
    struct Case {
        const char* what;
        float y;
        int32_t flags;
        double position;
        double start;
        double end;
    } const cases[] = {
        { "upper band: the song position", 5, 0, 2.5, 1.0, 4.0 },
        { "locator zone: the song position", 28, 0, 2.5, 1.0, 4.0 },
        { "Shift: the range start", 28, GNKeyFlagShift, 0.0, 2.5, 4.0 },
        { "Control: the range end", 28, GNKeyFlagCommand, 0.0, 1.0, 2.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrangement->setPlayRange(true, 1.0, 4.0, 0);
        arrangement->_setArrCurrentPos(0.0);
        ruler->mouseDown(xOf(2.5), c.y, c.flags, 1);
        ruler->mouseUp(xOf(2.5), c.y, c.flags);
        EXPECT_NEAR(arrangement->getCurrentPosition(), c.position, 1e-6);
        EXPECT_NEAR(arrangement->getPlayRangeStart(), c.start, 1e-6);
        EXPECT_NEAR(arrangement->getPlayRangeEnd(), c.end, 1e-6);
    }
}

TEST_F(TimeRuler, DrawsAndStopsObservingTheMixerWhenFreed)
{
    window->display();
    EXPECT_TRUE(ruler->isDrawn());
    ASSERT_EQ(ruler->getCachedImages()->getCount(), 2);
    // One beat (0.5 s at 200 px/s) wide, the ruler's thickness high.
    EXPECT_EQ(ruler->getCachedImageRect().size.width, 101);
    EXPECT_EQ(ruler->getCachedImageRect().size.height, 33);

    GNAudioMixer* mixer = arrangement->getMixer();
    ASSERT_TRUE(mixer->getChangeObservers()->containsObjectIdenticalTo(ruler));
    const int32_t others = mixer->getChangeObservers()->getCount() - 1;
    GNWeak<SVDazuHorizRulerView> weak(ruler);
    // The window holds the ruler; closing it frees the ruler, which must
    // leave the mixer's observers (a later change would reach freed memory).
    ruler = nullptr;
    window = closeAndDrain(window);
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(mixer->getChangeObservers()->getCount(), others);
    mixer->didChange(GNAudioMixerTrack::getRecordingChangeKind());
}

TEST_F(TimeRuler, RedisplaysOnARecordingChangeOfItsMixer)
{
    GNAudioMixer* mixer = arrangement->getMixer();
    ruler->redisplays = 0;
    mixer->didChange(GNAudioMixer::getAudioDeviceChangeKind());
    EXPECT_EQ(ruler->redisplays, 0);
    mixer->didChange(GNAudioMixerTrack::getRecordingChangeKind());
    EXPECT_EQ(ruler->redisplays, 1);
    // Once detached it hears nothing more.
    ruler->setArrangement(nullptr);
    mixer->didChange(GNAudioMixerTrack::getRecordingChangeKind());
    EXPECT_EQ(ruler->redisplays, 1);
}

TEST_F(TimeRuler, IgnoresAModelChangeWithoutItsKind)
{
    // A model change announced without user info says nothing of what
    // changed: the ruler neither redraws nor stops the program.
    const struct {
        const char* what;
        bool withInfo;
        int redisplays;
    } cases[] = {
        { "without user info", false, 0 },
        { "a recording change", true, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ruler->redisplays = 0;
        GNOwned<GNNotification> notification = GNNotification::allocAndInit();
        notification->setName(GNModelObject::getDidChangeNotificationName());
        notification->setSender(arrangement->getMixer());
        if (c.withInfo)
            notification->setUserInfo(GNDictionary::createWithObjectsAndKeys(
                GNAudioMixerTrack::getRecordingChangeKind(), GNModelObject::getChangeKindKey()));
        ruler->handleNotification(notification.get());
        EXPECT_EQ(ruler->redisplays, c.redisplays);
    }
}

TEST_F(TimeRuler, RedisplaysOnATimeRangeChangeOfItsOwnArrangementOnly)
{
    // Another arrangement (a browser's preview, say) changing its time range
    // leaves the ruler be; its own arrangement's redraws it.
    GNOwned<SVArrangement> other = SVArrangement::allocAndInit();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    ruler->redisplays = 0;
    other->_setSoundStartTime(0.5);
    other->_setSoundEndTime(8.0);
    center->fireQueuedNotifications();
    EXPECT_EQ(ruler->redisplays, 0);
    arrangement->_setSoundEndTime(8.0);
    center->fireQueuedNotifications();
    EXPECT_EQ(ruler->redisplays, 1);
    other->dismantle();
}

TEST_F(TimeRuler, ShowsBarsBeatsSnapMarksAndLocators)
{
    // 4/4 at 120 bpm, then 3/4 at 60 bpm from 4 s; a grid of eighths; the
    // play range from 1 s to 2.5 s.
    setDefinitions(GNList::createWithObjects(definitionWith(4, 4, 120.0, 0.0), definitionWith(3, 4, 60.0, 2.0)));
    arrangement->setPlayRange(true, 1.0, 2.5, 0);
    view->setSnapQuanta(1536);
    ruler->setHasCachedImages(false);
    ruler->setNeedsDisplay();
    window->display();
    EXPECT_EQ(compareWithGolden(*pixelsOfWindow(window->getWindowHandle()), testDataFolder(__FILE__), "time-ruler"),
        "");
}

TEST_F(TimeRuler, ShowsTheLocatorCursorOnlyOverTheLocatorZone)
{
    auto moveTo = [&](float x, float y) {
        const GNPoint screen = ruler->convertPointToScreen(GNPoint { x, y });
        return ruler->handleEvent(GNEvent::createMouseEvent(GNEventTypeMouseMoved, screen.x, screen.y, 0, 0, 0));
    };
    EXPECT_TRUE(moveTo(100, 28));
    GNCursor* locator = ruler->getCursorForPoint(GNPoint { 100, 28 });
    ASSERT_NE(locator, nullptr);
    EXPECT_EQ(locator->getHotSpot().x, 7);
    EXPECT_EQ(locator->getHotSpot().y, 9);
    moveTo(100, 5);
    EXPECT_EQ(ruler->getCursorForPoint(GNPoint { 100, 5 }), nullptr);
    moveTo(300, 21);
    EXPECT_EQ(ruler->getCursorForPoint(GNPoint { 300, 21 }), locator) << "made once and kept";
}

TEST_F(TimeRuler, HandsKeysToItsClient)
{
    EXPECT_TRUE(ruler->keyDown(GNString::createWithCString("Space"), 0));
    EXPECT_EQ(view->keys, "Space");
}

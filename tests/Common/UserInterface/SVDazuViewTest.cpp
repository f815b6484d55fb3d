// The melody view in a headless window over an arrangement: its snap
// answers, the rubber band, the update pass with the play cursor, following
// the cursor, the follow timer, the melodies it shows and its actions.
#include "Common/UserInterface/SVDazuView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVArrangementDocument.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowController.h"

#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/DisplayRepFixtures.h"
#include "tests/support/RectTexts.h"
#include "tests/support/MelodyNoteFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Puts a melody view with simple stand-alone drawing into a real window and checks its answers,
// its repaint requests and the window's pixels. The DazuView fixture builds the arrangement, the
// clip view and the view; the view makes a NoteBarRep for each melody, which in turn makes one for
// each note. Those reps take their places from gNoteSpans, so a note must be entered there before
// its bounds are computed. Repaint requests collect in the view's log and drawn reps in
// gDrawnReps; both run on until a test resets them. Many tables are sequences, in which a case
// starts from the state the one before it left.
GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// Where the test places each note, in seconds: the reps draw the notes there.
struct NoteSpan {
    double start;
    double end;
};
// The keys are plain pointers that keep no note alive. TearDown empties the map before the
// arrangement goes, so that a later item at the same address can't inherit an old place.
std::map<RKDisplayedItem*, NoteSpan> gNoteSpans;
// How many times a note bar or melody row drew itself.
int gDrawnReps = 0;

// A melody row: its children are the melody's notes, each a bar 10 pixels
// high at y 50 from its start to its end at the view's scale, filled grey.
class NoteBarRep : public RKDisplayRep {
public:
    // A melody's row is made with a null type, a note's bar with the note type.
    static GNOwned<NoteBarRep> make(GNNumber* type)
    {
        GNOwned<NoteBarRep> rep = GNAllocAndInit<NoteBarRep>();
        rep->setRepresentationType(type);
        return rep;
    }

protected:
    // The rep knows its view only through the host interface, so the view is reached by a cast of
    // the host object. The answer is null while the rep has no host or the host is another kind of
    // object.
    SVDazuView* view()
    {
        RKRepresentationHost* host = getView();
        return host ? dynamic_cast<SVDazuView*>(host->getHostObject()) : nullptr;
    }
    // Only a rep whose item is a melody has children, and only of the note type. For a note's bar
    // the cast fails and the answer is null, which ends the nesting after one level.
    GNList* getItemsForRepType(GNNumber* type) override
    {
        auto* melody = dynamic_cast<SVMelody*>(getDisplayedItem());
        return melody && type->getIntValue() == kNoteType ? melody->getNotes() : nullptr;
    }
    GNOwned<RKDisplayRep> createChildRep(GNNumber* type) override { return make(type); }
    // A note from 0.5 to 1 s at 100 pixels a second gets a bar 50 pixels wide, starting 50 pixels
    // after time zero. Items without a span, such as the melody of a row, keep the base class's
    // bounds, as does a rep outside a view.
    void computeBounds() override
    {
        auto span = gNoteSpans.find(getDisplayedItem());
        SVDazuView* shower = view();
        if (span == gNoteSpans.end() || !shower) {
            RKDisplayRep::computeBounds();
            return;
        }
        const float x = shower->getXForTime(span->second.start);
        const float end = shower->getXForTime(span->second.end);
        const GNRect rect = rectOf(x, 50, end - x, 10);
        // Drawing, hitting and repainting share one rectangle, so the rubber band and the repaint
        // tests can work out exact pixels from the span alone.
        setFrame(rect);
        setHitRect(rect);
        setDisplayRect(rect);
    }
    // Counted before the context is looked at, so a call without a context counts as well. The
    // tests of the cursor strip rely on this number to tell copied pixels from drawn ones.
    void drawInRect(GNRect rect) override
    {
        ++gDrawnReps;
        RKDisplayRep::drawInRect(rect);
        if (GNGraphicsContext* context = GNGraphicsContext::getCurrentContext()) {
            const GNRect frame = getFrame();
            context->setColor(GNColor::getColorWithRGB(0.3f, 0.3f, 0.3f));
            context->fillRect(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
        }
        finishDrawing();
    }
};

// A melody view over the test's arrangement that shows melodies as note
// bars, hits notes, and logs the rectangles it asks to repaint.
class TestDazuView : public SVDazuView {
public:
    SVArrangement* getArrangement() override { return arrangement; }
    // The count tells a root rep that was kept from one that was made anew.
    GNOwned<RKDisplayRep> createRootRepForMelody(SVMelody*) override
    {
        ++madeReps;
        return NoteBarRep::make(nullptr);
    }
    // The lists are emptied first, so repeated calls don't pile up the same type. The current
    // melody's rep gets the note type too, which is what gives it note children; before a melody
    // is current there is no such rep.
    void updateRepresentationTypes() override
    {
        getShownRepTypes()->removeAllObjects();
        getShownRepTypes()->addObject(repType(kNoteType));
        getHitRepTypes()->removeAllObjects();
        getHitRepTypes()->addObject(repType(kNoteType));
        if (RKDisplayRep* rep = getCurrentMelodyRep())
            rep->setRepresentationTypes(repTypes({ kNoteType }));
    }
    // Logged first and then passed on, so the window really repaints and the pixel tests see the
    // result.
    void setNeedsDisplayInRect(GNRect rect) override
    {
        asked.push_back(rect);
        SVDazuView::setNeedsDisplayInRect(rect);
    }
    // Null leaves the base class's list in force.
    GNList* getExcludedActions() override { return excluded ? excluded : SVDazuView::getExcludedActions(); }
    bool allowsSnapping() override { return snapping; }
    // Fixed at 20 ms, whatever the audio device.
    double getAudioBufferDuration() override { return 0.02; }

    // A plain pointer that owns nothing: the fixture holds the arrangement and outlives the view's
    // use of it.
    SVArrangement* arrangement = nullptr;
    // Grows with each request until a test clears it; requests are kept in the order they were
    // made, and the tests compare that order.
    std::vector<GNRect> asked;
    int madeReps = 0;
    GNList* excluded = nullptr;
    bool snapping = true;
};

// A melody view of 400 x 300 in a clip view of a window, over an
// arrangement at 120 bpm in 4/4 with two melodies; the first has notes at
// 0.5-1, 2-2.5 and 4-4.5 seconds, 100 pixels a second.
class DazuView : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Delivers what an earlier test left in the queue before this test's view exists to
        // receive it.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        // Undo steps need the arrangement's manager, which the undo test fetches without checking
        // for null.
        arrangement->createUndoManager();
        first = arrangement->addNewTrack()->getMelody();
        second = arrangement->addNewTrack()->getMelody();
        GNList* notes = GNList::create();
        for (NoteSpan span : { NoteSpan { 0.5, 1.0 }, NoteSpan { 2.0, 2.5 }, NoteSpan { 4.0, 4.5 } }) {
            SVMelodyNote* note = noteSpanning(span.start, span.end);
            // Entered before any melody is displayed, as the bars look here for their place.
            gNoteSpans[note] = span;
            notes->addObject(note);
        }
        addNotesToMelody(first, notes);

        window = makeTopLevelWindow(400, 300);
        clip = GNClipView::create();
        clip->setEnclosingFrame(rectOf(0, 0, 400, 300));
        window->getRootView()->addSubview(clip);
        // The pool holds the view until it drains and the clip view holds it as its document; the
        // field itself owns nothing.
        view = GNAllocAndInit<TestDazuView>().autorelease();
        view->arrangement = arrangement;
        view->setPixelsPerSecond(100);
        // Five times as wide as the clip view, so there is room to scroll sideways.
        view->setFrame(0, 0, 2000, 300);
        clip->setDocumentView(view);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }
    void TearDown() override
    {
        // These settings belong to the whole process and outlast the fixture, so tests that change
        // them would otherwise alter the next one.
        SVPreferences::setFollowsCursor(true);
        SVPreferences::setSmoothAutoscrolling(false);
        // The pointer is null after the test that lets the view go. Otherwise the reps are dropped
        // here, while the notes they show and their spans still exist.
        if (view)
            view->setDisplayedMelodies(nullptr);
        view = nullptr;
        window->orderOut();
        window->release();
        // Delivers pending notices while the arrangement they may concern is still whole.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        first = nullptr;
        second = nullptr;
        gNoteSpans.clear();
        arrangement->dismantle();
        arrangement.reset();
        WindowTest::TearDown();
    }

    // The melodies are displayed first and then one is made current. noteRep() depends on this
    // call or the like: it uses the current melody's rep without a null check.
    void showFirstMelody()
    {
        view->setDisplayedMelodies(GNList::createWithObjects(first, second));
        view->setCurrentMelody(first);
    }
    // The window's update pass; the log starts afresh.
    void update()
    {
        view->asked.clear();
        window->update();
    }
    // Holds just what the pass itself asked for, as the log is cleared before it; requests made
    // earlier by the test are lost. The answer is a copy.
    std::vector<GNRect> updateAndLog()
    {
        update();
        return view->asked;
    }
    // The index counts the first melody's notes by start: 0 at 0.5 s, 1 at 2 s, 2 at 4 s. The rep
    // is looked up in the current melody's row, so the first melody must be the current one.
    RKDisplayRep* noteRep(int32_t index)
    {
        return view->getCurrentMelodyRep()->getChildRepForItem(
            noteAt(first->getNotes(), index), repType(kNoteType));
    }
    // Turns the selection into text such as "0.5 4.0" that a failure prints readably. The first
    // three characters of "0.500000" are kept, which is enough for starts below 10 s with one
    // decimal.
    std::string selectedStarts()
    {
        std::string starts;
        GNList* notes = view->getSelectedNotes();
        for (int32_t i = 0; i < notes->getCount(); ++i)
            starts += (starts.empty() ? "" : " ") + std::to_string(gNoteSpans[noteAt(notes, i)].start).substr(0, 3);
        return starts;
    }

    GNRef<SVArrangement> arrangement;
    SVMelody* first = nullptr;
    SVMelody* second = nullptr;
    GNWindow* window = nullptr;
    GNClipView* clip = nullptr;
    TestDazuView* view = nullptr;
};

} // namespace

TEST_F(DazuView, SnapAnswersFollowTheTimeDisplayAndTheTool)
{
    // Sizes count 3072 to a quarter, so 1536 is an eighth and 768 a sixteenth; 0 is no snap and -1
    // means bar starts. The plain answer keeps a negative size, while the effective one turns it
    // into 3072. Disallowed snapping shows only in the effective size, which becomes 0 while the
    // stored 1536 is still reported.
    struct Case {
        const char* what;
        int32_t displayMode;
        bool forcesMusicalGrid;
        int32_t tool;
        int32_t stored;
        bool allowsSnapping;
        int32_t snap;
        bool beatSnap;
        int32_t effective;
    } const cases[] = {
        { "bars and beats", 0, false, 0, 3072, true, 3072, true, 3072 },
        { "seconds, select tool: no snap", 1, false, 0, 3072, true, 0, false, 0 },
        { "SMPTE, select tool: no snap", 2, false, 0, 1536, true, 0, false, 0 },
        { "seconds, quantize tool keeps the grid", 1, false, 12, 1536, true, 1536, true, 1536 },
        { "seconds, assign score note keeps the grid", 1, false, 38, 768, true, 768, true, 768 },
        { "seconds with the musical grid forced", 1, true, 0, 768, true, 768, true, 768 },
        { "bar starts: a quarter where a grid is needed", 0, false, 0, -1, true, -1, true, 3072 },
        { "another negative size reads as a quarter", 0, false, 0, -5, true, -5, true, 3072 },
        { "no snapping allowed", 0, false, 0, 1536, false, 1536, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All five settings are set in each case, because the view keeps them from one case to the
        // next.
        view->setTimeDisplayMode(c.displayMode);
        view->setVariableTempoEditing(c.forcesMusicalGrid);
        view->setCurrentTool(c.tool);
        view->setSnapQuanta(c.stored);
        view->snapping = c.allowsSnapping;
        EXPECT_EQ(view->getSnapQuanta(), c.snap);
        EXPECT_EQ(view->isBeatSnapActive(), c.beatSnap);
        EXPECT_EQ(view->getEffectiveSnapQuanta(), c.effective);
        // The clock-time grid and the beat snap are opposites: whenever one is on, the other is
        // off.
        EXPECT_EQ(view->isClockTimeGridForTool(), !c.beatSnap);
        // Alt frees the mouse from the grid whatever the settings.
        EXPECT_FALSE(view->isBeatSnapActiveForModifiers(8));
    }
}

TEST_F(DazuView, TheMouseSnapStepIsNeverNarrowerThanSixPixels)
{
    // The start step is widened by doubling until it measures at least 6 pixels. At 120 bpm and
    // 100 pixels a second a quarter is 50 pixels, so a sixteenth is 12.5 and stays. At 10 pixels a
    // second a quarter is 5 and a sixteenth 1.25, which doubles to 2.5, 5 and 10 pixels: 768 x 8 =
    // 6144.
    struct Case {
        const char* what;
        double tempo;
        float pixelsPerSecond;
        int32_t snap;
        int32_t modifiers;
        int32_t step;
    } const cases[] = {
        { "bar snap starts at a quarter", 120, 100, -1, 0, 3072 },
        { "no grid starts at a sixteenth", 120, 100, 0, 0, 768 },
        { "a quarter grid steps in sixteenths", 120, 100, 3072, 0, 768 },
        { "a triplet-free size halves", 120, 100, 2048, 0, 1024 },
        { "an eighth grid steps in 64ths of 6.25 px", 120, 100, 1536, 0, 384 },
        { "5 px quarters: sixteenths double three times", 120, 10, 3072, 0, 6144 },
        { "at 60 bpm quarters are 10 px: doubled twice", 60, 10, 3072, 0, 3072 },
        { "at 240 bpm quarters are 20 px: doubled once", 240, 80, 3072, 0, 1536 },
        { "Alt: no step", 120, 100, 3072, 8, 0 },
    };
    SVTimeTrack* track = arrangement->getTimeTrack();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        track->setTempoOfBarTimeDefinition(track->getFirstBarTimeDefinition(), c.tempo, true);
        // The expected steps rest on the quarter's length, so a tempo that wasn't taken stops the
        // test here instead of showing up as a wrong step.
        ASSERT_DOUBLE_EQ(track->getBarTimeDefinitionAtTime(0)->getSecondsPerQuarter(), 60.0 / c.tempo);
        view->setPixelsPerSecond(c.pixelsPerSecond);
        view->setSnapQuanta(c.snap);
        EXPECT_EQ(view->getSnapStepForZoom(c.modifiers), c.step);
    }
}

TEST_F(DazuView, SnappedTimesFallOnTheGridAtTheTempo)
{
    // x 130 is 1.3 s. At 120 bpm quarters lie 0.5 s apart and 1.5 is nearest; eighths lie 0.25 s
    // apart and give 1.25. Bars last 2 s, so 1.3 goes forward to 2 while 0.9 goes back to 0. At 60
    // bpm the quarters are whole seconds: 1.3 gives 1 and 1.6 gives 2.
    struct Case {
        const char* what;
        double tempo;
        int32_t displayMode;
        int32_t snap;
        float x;
        float time;
    } const cases[] = {
        { "quarters at 120 bpm", 120, 0, 3072, 130, 1.5f },
        { "eighths at 120 bpm", 120, 0, 1536, 130, 1.25f },
        { "quarters at 60 bpm", 60, 0, 3072, 130, 1.0f },
        { "quarters at 60 bpm, later", 60, 0, 3072, 160, 2.0f },
        { "sixteenths at 60 bpm", 60, 0, 768, 130, 1.25f },
        { "the nearest bar start", 120, 0, -1, 130, 2.0f },
        { "the bar start before", 120, 0, -1, 90, 0.0f },
        { "seconds shown: no snap", 120, 1, 3072, 130, 1.3f },
    };
    SVTimeTrack* track = arrangement->getTimeTrack();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        track->setTempoOfBarTimeDefinition(track->getFirstBarTimeDefinition(), c.tempo, true);
        view->setTimeDisplayMode(c.displayMode);
        view->setSnapQuanta(c.snap);
        EXPECT_NEAR(view->getSnappedTimeForX(c.x), c.time, 1e-4);
        // The same answer in pixels, so the tolerance is a hundred times that of the time.
        EXPECT_NEAR(view->getSnappedXForX(c.x), c.time * 100 + view->getRepOrigin().x, 1e-2);
    }
}

TEST_F(DazuView, SnapLinesAreThinnedToTenPixels)
{
    // The step doubles until its lines are at least 10 pixels apart: 192 in a 40 pixel quarter is
    // 2.5 pixels, doubled twice to 10. Grid points before the beat or at its end give no line. In
    // the dotted beat from 1536 to 6144 the point 3072 lies 1536 / 4608 of 60 pixels in, at 20,
    // and the next one, 6144, already belongs to the following beat.
    struct Case {
        const char* what;
        int32_t beatQuanta;
        float beatWidth;
        int32_t snap;
        int32_t beatStart;
        int32_t gridPoint;
        bool firstBeatOfBar;
        std::vector<float> offsets;
    } const cases[] = {
        { "sixteenths of 40 px quarters: 4 lines", 3072, 40, 768, 0, 0, false, { 0, 10, 20, 30 } },
        { "64ths of 40 px quarters halve to 4 lines 10 px apart", 3072, 40, 192, 0, 0, false, { 0, 10, 20, 30 } },
        { "sixteenths of 20 px quarters halve to 2", 3072, 20, 768, 0, 0, false, { 0, 10 } },
        { "a quarter of a 4 px quarter: none", 3072, 4, 3072, 0, 0, false, {} },
        { "triplet eighths of 60 px quarters", 3072, 60, 1024, 0, 0, false, { 0, 20, 40 } },
        { "bar snap: the first beat of a bar", 3072, 40, -1, 0, 0, true, { 0 } },
        { "bar snap: other beats", 3072, 40, -1, 3072, 3072, false, {} },
        { "an eighth beat on the quarter grid", 1536, 20, 3072, 0, 0, false, { 0 } },
        { "an eighth beat between quarters", 1536, 20, 3072, 1536, 3072, false, {} },
        { "an eighth beat whose grid point lies before it", 1536, 20, 3072, 1536, 0, false, {} },
        { "an eighth beat too narrow for quarter steps", 1536, 4, 3072, 0, 0, false, {} },
        { "a dotted beat with a grid point inside", 4608, 60, 3072, 1536, 3072, false, { 20 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A static function of its arguments, so no zoom or tempo of the view has to be set up for
        // these numbers.
        EXPECT_EQ(SVDazuView::getSnapLineOffsets(c.beatQuanta, c.beatWidth, c.snap, c.beatStart, c.gridPoint,
                      c.firstBeatOfBar),
            c.offsets);
    }
}

TEST_F(DazuView, TheRubberBandSelectsTheNotesItMeetsWhenApplied)
{
    showFirstMelody();
    update();
    const float origin = view->getRepOrigin().x;
    // The bars lie 50-100, 200-250 and 400-450 pixels after the origin, at y 50-60. The first band
    // ends at 220, inside the second bar, so touching a note is enough to select it.
    struct Case {
        const char* what;
        GNRect frame;
        bool spareFirst;
        std::string selected;
    } const cases[] = {
        { "over the first two notes", rectOf(origin + 40, 40, 180, 30), false, "0.5 2.0" },
        { "over the last note only", rectOf(origin + 390, 40, 100, 30), false, "4.0" },
        { "above the notes", rectOf(origin + 40, 0, 500, 20), false, "" },
        { "the first note spared", rectOf(origin + 390, 40, 100, 30), true, "0.5 4.0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The selection outlives a case, so each one starts from none, or from the spared note
        // alone.
        view->getCurrentMelodyRep()->deselectAllChildReps();
        if (c.spareFirst)
            view->getCurrentMelodyRep()->selectChildRep(noteRep(0));
        // Spared reps keep the state they have: the first note stays selected although the band at
        // 390 never reaches it.
        view->setSparedReps(c.spareFirst ? view->getCurrentMelodyRep()->getSelectedChildReps() : nullptr);
        view->setSelectionFrame(c.frame);
        // The frame alone selects nothing: the timer or the release applies it.
        ASSERT_NE(view->getSelectionFrameTimer(), nullptr);
        EXPECT_EQ(selectedStarts(), c.spareFirst ? "0.5" : "");
        // Applies the band at once and ends its timer, so no later firing repeats it.
        view->applySelectionFrame(false);
        EXPECT_EQ(selectedStarts(), c.selected);
        EXPECT_EQ(view->getSelectionFrameTimer(), nullptr);
        // An empty frame, applied too, ends the band before the next case draws its own.
        view->setSelectionFrame(GNRect {});
        view->applySelectionFrame(false);
    }
    // Lets go of the list of reps before TearDown drops the reps themselves.
    view->setSparedReps(nullptr);
}

TEST_F(DazuView, TheRubberBandRepaintsItsEdgesOnlyAndLeavesTheBackgroundAsItWas)
{
    update();
    std::shared_ptr<PlatformSurface> before = pixelsOfWindow(window->getWindowHandle());
    // Each edge is a one-pixel line asked for with a pixel of margin on both sides. The frame's
    // left line at x 100 gives 99 to 101, and the right one at 149 gives 148, three wide; the
    // length 40 grows to 42. When the frame changes, the old edges come before the new ones, and
    // the inside is never asked for.
    struct Case {
        const char* what;
        GNRect frame;
        std::vector<std::string> asked;
    } const cases[] = {
        { "a new frame: its four edges", rectOf(100, 100, 50, 40),
            { "99,99 3x42", "148,99 3x42", "99,99 52x3", "99,138 52x3" } },
        { "the same frame again: nothing", rectOf(100, 100, 50, 40), {} },
        { "a frame that grows: the old edges and the new", rectOf(100, 100, 60, 40),
            { "99,99 3x42", "148,99 3x42", "99,99 52x3", "99,138 52x3", "99,99 3x42", "158,99 3x42",
                "99,99 62x3", "99,138 62x3" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->asked.clear();
        view->setSelectionFrame(c.frame);
        EXPECT_EQ(texts(view->asked), c.asked);
    }
    update();
    std::shared_ptr<PlatformSurface> framed = pixelsOfWindow(window->getWindowHandle());
    // The frame is black on the white background.
    EXPECT_EQ(framed->getPixel(130, 100) & 0xffffff, 0u);
    EXPECT_EQ(framed->getPixel(100, 120) & 0xffffff, 0u);
    // The outline of the 60 x 40 frame has 2 x 60 + 2 x 38 = 196 pixels, so 150 asks for most of
    // it without depending on its exact corners.
    EXPECT_GT(differingPixels(*before, *framed), 150);
    view->setSelectionFrame(GNRect {});
    update();
    std::shared_ptr<PlatformSurface> after = pixelsOfWindow(window->getWindowHandle());
    // Not one pixel may differ: the erased band leaves no trace on the background.
    EXPECT_EQ(differingPixels(*before, *after), 0);
}

TEST_F(DazuView, TheUpdatePassRepaintsTheMovedNoteAndTheCursorStripsOnly)
{
    showFirstMelody();
    // The cursor is shown only by an active view, and its strips are part of what is expected
    // below.
    view->activate();
    // The first pass draws the whole view. After it, a request can only come from the change under
    // test.
    update();
    ASSERT_TRUE(view->hasDrawn());
    const float origin = view->getRepOrigin().x;
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> asked;
    } const cases[] = {
        { "nothing changed", [] { }, {} },
        { "the position moves: the old cursor strip and the new",
            [&] { view->setCurrentPosition(1.0f); },
            { text(rectOf(origin, 0, 1, 300)), text(rectOf(origin + 100, 0, 1, 300)) } },
        { "the same position again: nothing", [&] { view->setCurrentPosition(1.0f); }, {} },
        { "a note moves: where it was and where it is",
            [&] {
                gNoteSpans[noteAt(first->getNotes(), 1)] = NoteSpan { 3.0, 3.5 };
                // Changing the map alone goes unnoticed. The rep has to be told that its geometry
                // is stale, and the report upward carries this to the view, which asks for both
                // the old place and the new.
                noteRep(1)->invalidate(RKDisplayRep::InvalidGeometry, RKDisplayRep::ReportUpward);
            },
            { text(rectOf(origin + 200, 50, 50, 10)), text(rectOf(origin + 300, 50, 50, 10)) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->asked.clear();
        c.change();
        // The window is updated directly, as the fixture's update() would clear the log and lose
        // what the change itself asked for.
        window->update();
        EXPECT_EQ(texts(view->asked), c.asked);
    }
    std::shared_ptr<PlatformSurface> pixels = pixelsOfWindow(window->getWindowHandle());
    // The cursor is a dark red line at the position.
    const uint32_t cursor = pixels->getPixel(static_cast<int32_t>(origin + 100), 150);
    // The red channel of the cursor is 170, give or take one for rounding; green and blue are
    // exactly zero.
    EXPECT_NEAR(static_cast<int>((cursor >> 16) & 0xff), 170, 1);
    EXPECT_EQ(cursor & 0xffff, 0u);
    view->deactivate();
}

// The follow settings are set where the application sets them: the
// follow-cursor menu item and the "Autoscrolling:" preference.
TEST_F(DazuView, ThePlayCursorIsFollowedPageByPageOrSmoothly)
{
    // Widened so that the scroll positions expected below, up to 800, are not cut short by the
    // view's end.
    view->setFrame(0, 0, 4000, 300);
    view->activate();
    const float origin = view->getRepOrigin().x;
    struct Step {
        float cursorX;
        float scrollX;
    };
    // The clip view is 400 wide. By pages, a cursor at 400 goes to a quarter of it: 400 - 100 =
    // 300. Smoothly, 390 lies past 380, the 95 % mark, so the scroll is 390 - 380 = 10. The next
    // steps hold the cursor at 94 % and 93 %: 391 - 376 = 15 and 392 - 372 = 20. A jump back to
    // 200 puts it in the middle, at scroll 0.
    struct Case {
        const char* what;
        bool follows;
        bool smooth;
        bool suspended;
        std::vector<Step> steps;
    } const cases[] = {
        { "page by page: past the right edge to a quarter of the width", true, false, false,
            { { 300, 0 }, { 400, 300 }, { 650, 300 }, { 700, 600 } } },
        { "page by page: left of the view to its left edge", true, false, false, { { 900, 800 }, { 100, 100 } } },
        { "smooth: into the last 5 % at 95 %, then a per cent further each step", true, true, false,
            { { 200, 0 }, { 390, 10 }, { 391, 15 }, { 392, 20 } } },
        { "smooth: left of the view to the middle", true, true, false, { { 1000, 620 }, { 200, 0 } } },
        { "following off: nothing scrolls", false, false, false, { { 1000, 0 }, { 3000, 0 } } },
        { "suspended by the scroller: nothing scrolls", true, false, true, { { 1000, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SVPreferences::setFollowsCursor(c.follows);
        SVPreferences::setSmoothAutoscrolling(c.smooth);
        clip->scrollToPoint(0, 0);
        // Takes the cursor away, so the first step of a case has no old position from the case
        // before.
        view->movePlayCursor(view->getStoredPlayCursorX(), SVDazuView::kNoCursor);
        view->startFollowTimer();
        // False stands for the horizontal scroller, true for the vertical one.
        if (c.suspended)
            view->scrollerMoved(false);
        for (const Step& step : c.steps) {
            // The old position is passed along with the new one, since the old column has to be
            // restored as well.
            view->movePlayCursor(view->getStoredPlayCursorX(), origin + step.cursorX);
            EXPECT_EQ(clip->getScrollPosition().x, step.scrollX) << "cursor at " << step.cursorX;
        }
    }
    // The vertical scroller leaves following on.
    view->startFollowTimer();
    view->scrollerMoved(true);
    EXPECT_FALSE(view->isFollowSuspended());
    view->deactivate();
}

TEST_F(DazuView, TheFollowTimerRunsOnlyWhileTheActiveViewFollowsPlayback)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GNAudioTimeManager* transport = GNAudioTimeManager::getSharedTimeManager();
    // Delivered at once, so the timer can be checked in the next statement. Only the notice is
    // sent; the transport itself doesn't play.
    auto post = [&](GNString* name) { center->postNotificationWithStyle(name, transport, nullptr, GNPostNow); };
    GNString* started = GNAudioTimeManagerGetDidStartPlayingNotification();
    GNString* stopped = GNAudioTimeManagerGetDidStopPlayingNotification();
    // One continuous story, so the order of the cases matters. Stopping or covering the window
    // ends the timer but keeps the cursor, while deactivating takes both. The last start finds an
    // inactive view and must not bring a timer back.
    struct Case {
        const char* what;
        std::function<void()> step;
        bool timer;
        bool cursorShown;
    } const cases[] = {
        { "inactive: a start is not followed", [&] { post(started); },
            false, false },
        { "activated while stopped: cursor, no timer", [&] { view->activate(); }, false, true },
        { "playback starts", [&] { post(started); }, true, true },
        { "playback stops", [&] { post(stopped); }, false, true },
        { "starts again", [&] { post(started); }, true, true },
        { "a sheet covers the window", [&] { view->setShowsPlayPosition(false); }, false, true },
        { "starts once more", [&] { post(started); }, true, true },
        { "deactivated: timer and cursor go", [&] { view->deactivate(); }, false, false },
        { "a start after deactivating is not followed",
            [&] { post(started); }, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.step();
        EXPECT_EQ(view->getFollowTimer() != nullptr, c.timer);
        if (GNTimer* timer = view->getFollowTimer()) {
            EXPECT_TRUE(timer->isValid());
            EXPECT_TRUE(timer->repeats());
        }
        EXPECT_EQ(view->showsPlayCursor(), c.cursorShown);
    }
}

TEST_F(DazuView, AViewThatGoesWhileFollowingLeavesNoTimerBehind)
{
    view->activate();
    GNNotificationCenter::getDefaultCenter()->postNotificationWithStyle(
        GNAudioTimeManagerGetDidStartPlayingNotification(), GNAudioTimeManager::getSharedTimeManager(), nullptr, GNPostNow);
    // Holds its own reference, so the timer can still be examined once the view is gone. The timer
    // of the rubber band is kept in the same way.
    GNRef<GNTimer> timer = view->getFollowTimer();
    ASSERT_TRUE(timer && timer->isValid());
    view->setSelectionFrame(rectOf(10, 10, 20, 20));
    GNRef<GNTimer> frameTimer = view->getSelectionFrameTimer();
    ASSERT_TRUE(frameTimer && frameTimer->isValid());
    GNWeak<SVDazuView> weak = view;
    // Out of the clip view, the view's last owner lets it go, still active.
    view->setDisplayedMelodies(nullptr);
    clip->setDocumentView(nullptr);
    // Also tells TearDown that there is no view left to clear.
    view = nullptr;
    // SetUp left a reference to the view in the pool, so the view is freed only when the pool
    // drains.
    GNAutoreleasePool::getCurrentPool()->drain();
    EXPECT_FALSE(weak);
    // The view ends its timers as it is destroyed, although nobody deactivated it or stopped
    // playback.
    EXPECT_FALSE(timer->isValid());
    EXPECT_FALSE(frameTimer->isValid());
    // A firing that was on its way reaches nothing.
    timer->fire();
    frameTimer->fire();
    dispatchPending();
    // Playback notices reach no freed observer.
    GNNotificationCenter::getDefaultCenter()->postNotificationWithStyle(
        GNAudioTimeManagerGetDidStopPlayingNotification(), GNAudioTimeManager::getSharedTimeManager(), nullptr, GNPostNow);
}

TEST_F(DazuView, TheFollowTimerShowsThePlayPositionThroughTheAction)
{
    // Records the name of each action and still performs it, so the normal path stays in use.
    struct LoggingView : TestDazuView {
        void performAction(GNAction* action) override
        {
            names.push_back(action->getName()->getCString());
            TestDazuView::performAction(action);
        }
        std::vector<std::string> names;
    };
    auto* logging = GNAllocAndInit<LoggingView>().autorelease();
    logging->arrangement = arrangement;
    logging->setFrame(0, 0, 2000, 300);
    clip->setDocumentView(logging);
    logging->activate();
    logging->startFollowTimer();
    ASSERT_NE(logging->getFollowTimer(), nullptr);
    // Fired by hand, so the test waits for no clock and the log holds exactly one name.
    logging->getFollowTimer()->fire();
    EXPECT_EQ(logging->names, std::vector<std::string> { "SVShowPlayPositionAction" });
    logging->deactivate();
    // The fixture's own view becomes the document again, as TearDown still works on it.
    clip->setDocumentView(view);
}

TEST_F(DazuView, SettingTheSameMelodiesTwiceChangesNothing)
{
    showFirstMelody();
    update();
    ASSERT_EQ(view->madeReps, 2);
    // A copy, so that the later comparison isn't the view's list with itself.
    GNList* roots = GNList::createWithList(view->getRootReps());
    // A new list with the same melodies: it is the contents that count, not the list object. No
    // rep may be made, no repaint asked for and the current melody must stay.
    view->setDisplayedMelodies(GNList::createWithObjects(first, second));
    EXPECT_EQ(view->madeReps, 2);
    EXPECT_TRUE(view->getRootReps()->isEqual(roots));
    EXPECT_EQ(view->getCurrentMelody(), first);
    EXPECT_TRUE(updateAndLog().empty());

    // The count of made reps runs on from 2. Taking melodies away makes none, and bringing both
    // back makes two more, so a removed melody's rep isn't kept for later. The current melody
    // isn't remembered either: it stays null after the return.
    struct Case {
        const char* what;
        std::vector<SVMelody*> shown;
        int made;
        SVMelody* current;
    } const cases[] = {
        { "the second melody goes", { first }, 2, first },
        { "the first goes too: no current melody", {}, 2, nullptr },
        { "both back: new reps", { first, second }, 4, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNList* melodies = GNList::create();
        for (SVMelody* melody : c.shown)
            melodies->addObject(melody);
        view->setDisplayedMelodies(melodies);
        EXPECT_TRUE(view->getDisplayedMelodies()->isEqual(melodies));
        EXPECT_EQ(view->madeReps, c.made);
        EXPECT_EQ(view->getCurrentMelody(), c.current);
    }
}

TEST_F(DazuView, SwitchingTheCurrentMelodyAnnouncesItOnceWhenIdle)
{
    struct Counter : GNObject {
        void handleNotification(GNNotification*) override { ++count; }
        int count = 0;
    };
    GNOwned<Counter> counter = GNAllocAndInit<Counter>();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // Registered for this view as sender, so the same notice from another view isn't counted.
    center->addObserver(counter.get(), str("CurrentMelodySelectionDidChangeNotification"), view);
    view->setDisplayedMelodies(GNList::createWithObjects(first, second));
    // Given by hand, because updateRepresentationTypes() reaches only the rep of a melody that is
    // already current.
    view->getRootRepForItem(first)->setRepresentationTypes(repTypes({ kNoteType }));
    struct Case {
        const char* what;
        SVMelody* current;
        int announced;
    } const cases[] = {
        { "the first", first, 1 },
        { "the same again", first, 0 },
        { "the second", second, 1 },
        { "none", nullptr, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        counter->count = 0;
        view->setCurrentMelody(c.current);
        // The second call asks for what is already current and must add no notice to the one
        // waiting in the queue.
        view->setCurrentMelody(c.current);
        // Nothing arrives until the queue is fired, which stands here for the idle moment.
        EXPECT_EQ(counter->count, 0);
        center->fireQueuedNotifications();
        EXPECT_EQ(counter->count, c.announced);
        EXPECT_EQ(view->getCurrentMelody(), c.current);
        // With two melodies shown, index 1 is the last place: the current melody's rep moves to
        // the end of the list.
        if (c.current)
            EXPECT_EQ(view->getRootReps()->getObjectAtIndex(1), view->getRootRepForItem(c.current));
    }
    // The selected notes are those of the current melody only.
    view->setCurrentMelody(first);
    view->getCurrentMelodyRep()->selectChildRep(noteRep(2));
    // Selected later than the note at 4 s, yet named first: the answer follows the notes' order,
    // not the order of selecting.
    view->getCurrentMelodyRep()->selectChildRep(noteRep(0));
    EXPECT_EQ(selectedStarts(), "0.5 4.0");
    view->setCurrentMelody(second);
    EXPECT_EQ(selectedStarts(), "");
    // The registration ends before the counter is released at the end of the test.
    center->removeObserver(counter.get(), nullptr, nullptr);
}

TEST_F(DazuView, ToolActionsSwitchToolsUnlessExcluded)
{
    // Each case starts with the tools the one before it left. Choosing the current tool again must
    // not make it its own previous tool, so 6 keeps 0 behind it. Toggling swaps the pair, 11 and 6
    // becoming 6 and 11, and a second toggle swaps them back.
    struct Case {
        const char* action;
        int32_t tool;
        int32_t previous;
    } const cases[] = {
        { "SVSetEditPitchToolAction", 6, 0 },
        { "SVSetEditPitchToolAction", 6, 0 },  // the current tool: nothing changes
        { "SVSetEditTimeStretchToolAction", 11, 6 },
        { "SVTogglePreviousToolAction", 6, 11 },
        { "SVTogglePreviousToolAction", 11, 6 },
        { "SVSetSelectToolAction", 0, 11 },
        { "SVSetEditQuantizeToolAction", 12, 0 },  // excluded below
    };
    view->excluded = GNList::createWithObjects(str("SVSetEditQuantizeToolAction"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Performed without asking validateAction() first, so an excluded action must be refused
        // by the view itself and not merely greyed out.
        view->performAction(GNAction::createWithName(str(c.action)));
        const bool excluded = view->excluded->containsObject(str(c.action));
        EXPECT_EQ(view->validateAction(str(c.action)), !excluded);
        // The table's tool and previous tool don't apply to a refused action; the select tool of
        // the case before it stays.
        if (excluded) {
            EXPECT_EQ(view->getTool(), 0);
            continue;
        }
        EXPECT_EQ(view->getTool(), c.tool);
        EXPECT_EQ(view->getPreviousTool(), c.previous);
    }
}

TEST_F(DazuView, UndoStepsAreNamedOnTheArrangementsManager)
{
    struct Case {
        const char* name;
        bool close;
    } const cases[] = {
        { "Changing Note Pitch", true },
        { "Stretching Note Time", false },
    };
    GNUndoManager* manager = arrangement->getUndoManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some change has to be registered, or there would be no step to name. Adding to the
        // present tempo makes each case a real change.
        arrangement->_setArrPlayTempo(arrangement->getPlayTempo() + 0.25);
        view->setUndoActionName(str(c.name), c.close);
        // Closing the name switches registration off, so later edits don't join the finished step;
        // closing the frame switches it on again. Without it, registration stays on throughout.
        EXPECT_EQ(manager->isUndoRegistrationDisabled(), c.close);
        manager->closeCurrentFrame();
        EXPECT_FALSE(manager->isUndoRegistrationDisabled());
        EXPECT_NE(std::string(manager->getUndoMenuItemTitle()->getCString()).find(c.name), std::string::npos);
    }
}

namespace {

// A tile of one colour.
GNImage* tileOfColor(float red, float green, float blue)
{
    // Half as wide as a 50 pixel beat, so a beat is filled by repeating the tile. The fill reaches
    // the image only between lockFocus() and unlockFocus(), while the image's context is the
    // current one.
    GNImage* image = GNImage::getImageWithSize(GNSize { 25, 20 });
    image->lockFocus();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    context->setColor(GNColor::getColorWithRGB(red, green, blue));
    context->fillRect(0, 0, 25, 20);
    image->unlockFocus();
    return image;
}

} // namespace

TEST_F(DazuView, TheBackgroundTilesBeatsAndDrawsSnapLines)
{
    // 120 bpm at 100 pixels a second: beats 50 pixels wide, bars 200.
    constexpr uint32_t red = 0xff0000;
    constexpr uint32_t blue = 0x0000ff;
    constexpr uint32_t white = 0xffffff;
    // A line is this colour, followed by a white pixel to its right. 0.85 of 255 is 216.75, cut to
    // 216, which is d8 in hexadecimal.
    constexpr uint32_t snapLine = 0xd8d8ff;  // value 0.85
    struct Probe {
        int32_t x;
        uint32_t colour;
    };
    // Sixteenths lie 12.5 pixels apart, and a line between two pixels is drawn at the next one:
    // 12.5 gives 13 and 37.5 gives 38. With bar snap x 50 is plain blue, as only 0 and 200 start a
    // bar. With seconds shown the first tile isn't used at all, and the stored sixteenth grid
    // draws nothing.
    struct Case {
        const char* what;
        bool images;
        int32_t displayMode;
        int32_t snap;
        std::vector<Probe> probes;
    } const cases[] = {
        { "no tiles: white", false, 0, 0, { { 5, white }, { 60, white } } },
        { "bars and beats without snap: the first beat of a bar has its own tile", true, 0, 0,
            { { 5, red }, { 13, red }, { 60, blue }, { 199, blue }, { 205, red } } },
        { "sixteenths: a line and its highlight every 12.5 pixels", true, 0, 768,
            { { 0, snapLine }, { 1, white }, { 5, red }, { 13, snapLine }, { 14, white }, { 25, snapLine },
                { 38, snapLine }, { 50, snapLine }, { 51, white }, { 60, blue } } },
        { "bar snap: lines at bar starts only", true, 0, -1,
            { { 0, snapLine }, { 1, white }, { 50, blue }, { 200, snapLine } } },
        { "seconds shown: whole-second columns of the other tile, no lines", true, 1, 768,
            { { 0, blue }, { 5, blue }, { 13, blue }, { 205, blue } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The view's own list is changed in place. Its first tile is for the first beat of a bar,
        // the second for the other beats; an empty list leaves the background white.
        view->getBackgroundImages()->removeAllObjects();
        if (c.images) {
            view->getBackgroundImages()->addObject(tileOfColor(1, 0, 0));
            view->getBackgroundImages()->addObject(tileOfColor(0, 0, 1));
        }
        view->setTimeDisplayMode(c.displayMode);
        view->setSnapQuanta(c.snap);
        update();
        std::shared_ptr<PlatformSurface> pixels = pixelsOfWindow(window->getWindowHandle());
        // No melody is displayed in this test, so row 100 shows nothing but background. The mask
        // drops the alpha byte.
        for (const Probe& probe : c.probes)
            EXPECT_EQ(pixels->getPixel(probe.x, 100) & 0xffffff, probe.colour) << "at x " << probe.x;
    }
}

TEST_F(DazuView, TimeZeroLiesAtLeast500PixelsAndABarAfterTheLeftEdge)
{
    // 120 bpm in 4/4 from 0 s: bars of 2 seconds.
    struct Case {
        float pixelsPerSecond;
        float originX;
    } const cases[] = {
        { 100, 600 },   // three bars reach 500 pixels
        { 10, 500 },    // 25 bars, exactly 500 pixels
        { 1000, 2000 }, // one bar is more than 500 pixels
    };
    // The origin is the smallest whole number of bars that reaches 500 pixels. At 100 pixels a
    // second a bar is 200 wide, two give 400 and three give 600.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelsPerSecond);
        view->setPixelsPerSecond(c.pixelsPerSecond);
        EXPECT_FLOAT_EQ(view->getTimeOriginX(), c.originX);
    }
    // Without an arrangement there are no bars to count, and the origin falls back to 0.
    view->arrangement = nullptr;
    EXPECT_EQ(view->getTimeOriginX(), 0);
    view->arrangement = arrangement;
}

TEST_F(DazuView, TheWheelZoomsOnlyWithControlAndAlt)
{
    // Logs both factors and the flags as one row of floats, so a whole call can be compared at
    // once, and then zooms for real.
    struct ZoomingView : TestDazuView {
        void zoom(float xFactor, float yFactor, int32_t flags) override
        {
            zooms.push_back({ xFactor, yFactor, static_cast<float>(flags) });
            TestDazuView::zoom(xFactor, yFactor, flags);
        }
        std::vector<std::vector<float>> zooms;
    };
    // The flag 2 is Control and 8 is Alt, and both must be held. A notch changes each axis by
    // 0.165 up or down, and zoom() gets the flags 3. In the other cases zoom() isn't called at
    // all.
    struct Case {
        const char* what;
        int32_t delta;
        int32_t flags;
        std::vector<std::vector<float>> zooms;
    } const cases[] = {
        { "a notch away with Control and Alt", 5, 2 | 8, { { 1.165f, 1.165f, 3 } } },
        { "a notch back with Control and Alt", -5, 2 | 8, { { 0.835f, 0.835f, 3 } } },
        { "Control alone scrolls", 5, 2, {} },
        { "Alt alone scrolls", 5, 8, {} },
        { "no modifier scrolls", -5, 0, {} },
    };
    auto* zooming = GNAllocAndInit<ZoomingView>().autorelease();
    zooming->setFrame(0, 0, 2000, 300);
    clip->setDocumentView(zooming);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zooming->zooms.clear();
        zooming->handleEvent(GNEvent::createWheelEvent(50, 50, c.delta, 0, c.flags));
        // Stops here on a wrong count, as the loop below indexes both lists alike.
        ASSERT_EQ(zooming->zooms.size(), c.zooms.size());
        for (size_t i = 0; i < c.zooms.size(); ++i)
            for (size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(zooming->zooms[i][k], c.zooms[i][k], 1e-5);
    }
    // A zoom forgets where the cursor was drawn.
    zooming->activate();
    ASSERT_NE(zooming->getStoredPlayCursorX(), SVDazuView::kNoCursor);
    // A stored x belongs to the old scale. Kept across the zoom, it would have the wrong column
    // restored at the next move.
    zooming->zoomInHorizontally();
    EXPECT_EQ(zooming->getStoredPlayCursorX(), SVDazuView::kNoCursor);
    zooming->deactivate();
    clip->setDocumentView(view);
}

// Whether an edit of the tempo map carries the notes is the flag of the
// arrangement document the view's window shows, which its action toggles;
// a time line in seconds or SMPTE turns it off unless the tool keeps the
// musical grid, and a view whose window shows no document has it off.
TEST_F(DazuView, NoteAdaptionFollowsTheDocumentOfTheWindowsController)
{
    EXPECT_FALSE(view->isNoteAdaptionActive());  // no controller
    GNOwned<SVArrangementDocument> document = SVArrangementDocument::allocAndInit();
    GNOwned<GNWindowController> controller = GNWindowController::allocAndInit();
    document->addWindowController(controller.get());
    // The view finds the flag by way of its window, the window's controller and that controller's
    // document, so both links have to be made.
    window->setWindowController(controller.get());
    EXPECT_FALSE(view->isNoteAdaptionActive());  // the document's flag starts off

    ASSERT_TRUE(document->validateAction(GNString::createWithCString("SVToggleIsNoteAdaptionToTempoActiveAction")));
    document->performAction(GNAction::createWithName(GNString::createWithCString("SVToggleIsNoteAdaptionToTempoActiveAction")));
    ASSERT_TRUE(document->isNoteAdaptionToTempoActive());
    const struct {
        const char* what;
        int32_t displayMode;
        int32_t tool;
        bool active;
    } cases[] = {
        { "bars and beats", 0, 0, true },
        { "seconds, select tool", 1, 0, false },
        { "SMPTE, select tool", 2, 0, false },
        { "seconds, quantize tool keeps the grid", 1, 12, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view->setTimeDisplayMode(c.displayMode);
        view->setCurrentTool(c.tool);
        EXPECT_EQ(view->isNoteAdaptionActive(), c.active);
        // The two questions are exact opposites in each case.
        EXPECT_EQ(view->isNoteAdaptionOff(), !c.active);
    }
    view->setTimeDisplayMode(0);
    view->setCurrentTool(0);
    // Back in bars and beats with the select tool, where the flag alone decides, so the answer
    // turns off because of the toggle.
    document->performAction(GNAction::createWithName(GNString::createWithCString("SVToggleIsNoteAdaptionToTempoActiveAction")));
    EXPECT_FALSE(view->isNoteAdaptionActive());
    // The window lives on until TearDown, while the controller and the document end with this
    // test, so the links are cut first.
    window->setWindowController(nullptr);
    document->removeWindowController(controller.get());
}

// The cursor moves over a saved one-pixel strip: a tick draws no rep, the
// old column gets its pixels back exactly, the new one shows the line.
TEST_F(DazuView, ThePlayCursorMovesOverASavedStripWithoutDrawingReps)
{
    // With following on, a move could scroll the view, and the columns compared below would no
    // longer show the same content.
    SVPreferences::setFollowsCursor(false);
    SVPreferences::setSmoothAutoscrolling(false);
    showFirstMelody();
    view->activate();
    update();
    const float origin = view->getRepOrigin().x;
    const int32_t noteX = static_cast<int32_t>(origin + 75);  // inside the first note bar
    // Takes the colours of one whole column from the window as it is now. No update pass comes
    // before it, so what it finds was put there by movePlayCursor() itself.
    auto column = [&](int32_t x) {
        std::shared_ptr<PlatformSurface> pixels = pixelsOfWindow(window->getWindowHandle());
        std::vector<uint32_t> values;
        for (int32_t y = 0; y < 300; ++y)
            values.push_back(pixels->getPixel(x, y));
        return values;
    };
    const std::vector<uint32_t> before = column(noteX);
    // Takes away the cursor that the update pass drew, so the next move begins without an old
    // position.
    view->movePlayCursor(view->getStoredPlayCursorX(), SVDazuView::kNoCursor);
    gDrawnReps = 0;
    view->movePlayCursor(SVDazuView::kNoCursor, static_cast<float>(noteX));
    EXPECT_TRUE(view->hasSavedCursorStrip());
    EXPECT_EQ(view->getCursorStripRect().origin.x, noteX);
    const std::vector<uint32_t> drawn = column(noteX);
    EXPECT_NE(drawn, before);
    // Row 55 lies inside the bar at y 50-60, so this pixel was grey before the cursor covered it.
    EXPECT_NEAR(static_cast<int>((drawn[55] >> 16) & 0xff), 170, 1) << "the cursor's red over the note bar";
    // The steps end at origin + 80, still inside the bar from 50 to 100, so each strip saves note
    // pixels as well as background.
    for (int tick = 1; tick <= 5; ++tick)
        view->movePlayCursor(view->getStoredPlayCursorX(), static_cast<float>(noteX + tick));
    EXPECT_EQ(gDrawnReps, 0) << "a tick draws no rep";
    EXPECT_EQ(column(noteX), before) << "the old column regains its pixels";
    EXPECT_EQ(view->getCursorStripRect().origin.x, noteX + 5);
    // A drawing pass over the strip takes the saved copy back and draws the
    // cursor itself.
    view->setNeedsDisplayInRect(rectOf(noteX + 5, 0, 1, 300));
    update();
    EXPECT_FALSE(view->hasSavedCursorStrip());
    EXPECT_NEAR(static_cast<int>((column(noteX + 5)[55] >> 16) & 0xff), 170, 1);
    view->deactivate();
}

// A strip saved before the view scrolled vertically is not put back at its
// old place: the old column is drawn from the content.
TEST_F(DazuView, ACursorStripScrolledVerticallyIsRedrawnFromTheContent)
{
    SVPreferences::setFollowsCursor(false);
    SVPreferences::setSmoothAutoscrolling(false);
    // Twice as high as the clip view, which makes room to scroll down by 40.
    view->setFrame(0, 0, 2000, 600);
    showFirstMelody();
    view->activate();
    update();
    const auto x = static_cast<int32_t>(view->getRepOrigin().x + 75);
    view->movePlayCursor(view->getStoredPlayCursorX(), SVDazuView::kNoCursor);
    view->movePlayCursor(SVDazuView::kNoCursor, static_cast<float>(x));
    ASSERT_TRUE(view->hasSavedCursorStrip());
    // Sampled two pixels left of the cursor, inside the same bar, to get the bar's colour without
    // the cursor's.
    const uint32_t noteBar = pixelsOfWindow(window->getWindowHandle())->getPixel(x - 2, 55) & 0xffffff;
    clip->scrollToPoint(clip->getScrollPosition().x, 40);
    gDrawnReps = 0;
    // The saved pixels belong to the rows before the scroll; put back now, they would show the bar
    // 40 pixels too low.
    view->movePlayCursor(static_cast<float>(x), static_cast<float>(x + 10));
    // The note bar lies at y 50 - 60 of the view, 10 - 20 on screen now.
    std::shared_ptr<PlatformSurface> pixels = pixelsOfWindow(window->getWindowHandle());
    // The bar's grey and the white background both have a red value far from 170, so a match
    // within 1 could only be a leftover of the cursor.
    for (int32_t y = 0; y < 300; ++y)
        EXPECT_GT(std::abs(static_cast<int>((pixels->getPixel(x, y) >> 16) & 0xff) - 170), 1) << "the old cursor at y " << y;
    // Row 55 of the view is at 55 - 40 = 15 on screen.
    EXPECT_EQ(pixels->getPixel(x, 15) & 0xffffff, noteBar);
    // The opposite of the unscrolled case: here the reps must draw, as the saved pixels can't be
    // used.
    EXPECT_GT(gDrawnReps, 0);
    view->deactivate();
}

// The clip view tells the view which scroller the user moved: the
// horizontal one suspends following, the vertical one does not.
TEST_F(DazuView, OnlyTheHorizontalScrollerSuspendsFollowing)
{
    clip->setHasHorizontalScroller(true);
    clip->setHasVerticalScroller(true);
    // Larger than the clip view in both directions, so that there is something to scroll each way.
    view->setFrame(0, 0, 2000, 600);
    view->activate();
    view->startFollowTimer();
    ASSERT_NE(clip->getVerticalScroller(), nullptr);
    // The vertical scroller goes first, while following is still on; after the horizontal one the
    // flag would already be set and prove nothing.
    clip->performScrollerAction(clip->getVerticalScroller());
    EXPECT_FALSE(view->isFollowSuspended());
    clip->performScrollerAction(clip->getHorizontalScroller());
    EXPECT_TRUE(view->isFollowSuspended());
    view->deactivate();
}

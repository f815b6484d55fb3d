// The "Wave View" drawing: its time axis (x 1000 is 0 s), clicks that move
// the position and log the samples under them, "Sync Phase" steps of whole
// periods, drag zooms about the mouse within their limits and drags that
// scroll, zoom buttons, scrolls by the user against the view's own, the
// layers and colours of the envelopes, and columns wider than the sample
// ring.
#include "Common/UserInterface/SVTestWaveView.h"
#include "Common/UserInterface/SVTestWaveViewController.h"

#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNScroller.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingGraphicsContext.h"
#include "tests/Common/UserInterface/WaveViewEnvelopes.h"
#include "tests/Common/UserInterface/WaveViewFixtures.h"

#include "GNFoundation/GNLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

// The wave view with what it shows, the position and the play state chosen
// by the test.
class ScriptedWaveView : public ShowingWaveView {
    GN_DECLARE_CLASS(ScriptedWaveView)
public:
    double getCurrentPosition() override { return position; }
    void setCurrentPosition(double seconds) override { position = seconds; }
    bool isPlaying() override { return playing; }

    double position = 0;
    bool playing = false;
};

GN_DEFINE_CLASS(ScriptedWaveView, SVTestWaveView) { }

namespace {

using Drawing = RecordingGraphicsContext::Drawing;

constexpr double kRate = 48000;
constexpr int32_t kShift = 4;
constexpr int32_t kAlt = 8;

// Left channel (i mod 7) / 8, right channel -(i mod 11) / 16.
float leftSample(int64_t i) { return static_cast<float>(i % 7) * 0.125f; }
float rightSample(int64_t i) { return -static_cast<float>(i % 11) * 0.0625f; }

class WaveViewTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(application->createFrameWindow(0, 0, 2000, 800, 1));
        window = makeTopLevelWindow(1830, 570);
        scrollView = GNScrollView::create();
        scrollView->setFrame(0, 0, 1830, 570);
        scrollView->setHasHorizontalScroller(true);
        view = ScriptedWaveView::allocAndInit();
        view->setFrame(0, 0, 1830, 550);
        scrollView->setDocumentView(view.get());
        window->addView(scrollView);
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        folder = std::filesystem::path(testing::TempDir()) / "wave-view";
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        view->arrangement = nullptr;
        view->edited = nullptr;
        arrangement->dismantle();
        arrangement.reset();
        waves.clear();
        view.reset();
        window->orderOut();
        window->release();
        std::filesystem::remove_all(folder);
        WindowTest::TearDown();
    }
    // A melody on a new track with one note playing seconds 0 .. 1 of a
    // file of `seconds` whose pitch period is 5 ms.
    SVMelody* addMelody(const std::string& name, bool stereo, double seconds = 2.0)
    {
        const auto count = static_cast<size_t>(seconds * kRate);
        std::vector<float> left(count), right(count);
        for (size_t i = 0; i < count; ++i) {
            left[i] = leftSample(static_cast<int64_t>(i));
            right[i] = rightSample(static_cast<int64_t>(i));
        }
        std::vector<std::vector<float>> channels { left };
        if (stereo)
            channels.push_back(right);
        SVMelody* melody = addMelodyOfSamples(arrangement, folder / (name + ".wav"), channels, kRate, 0.005, waves);
        EXPECT_NE(melody, nullptr);
        return melody;
    }
    void show(SVMelody* edited)
    {
        view->arrangement = arrangement;
        view->edited = edited;
        view->fitToArrangement();
    }
    GNClipView* clip() { return scrollView->getClipView(); }
    double left() { return view->getVisibleRect().origin.x; }
    std::vector<std::vector<Drawing>> envelopesOf(GNRect rect)
    {
        RecordingGraphicsContext* context = RecordingGraphicsContext::create();
        context->lockFocus();
        view->drawRect(rect);
        context->unlockFocus();
        return envelopeLinesOf(context->drawings);
    }
    static uint32_t rgb(float r, float g, float b) { return GNColorToARGB(GNColor::getColorWithRGB(r, g, b)); }

    GNWindow* window = nullptr;
    GNScrollView* scrollView = nullptr;
    GNRef<ScriptedWaveView> view;
    GNRef<SVArrangement> arrangement;
    std::vector<GNRef<SVSourceWave>> waves;
    std::filesystem::path folder;
};

TEST_F(WaveViewTest, FittingCoversTheNotesWithMarginsAndShowsTimeZero)
{
    addMelody("mono", false);
    show(nullptr);
    EXPECT_DOUBLE_EQ(view->getDuration(), std::max(1.0, arrangement->getLatestNoteEndTime() + 1));
    EXPECT_FLOAT_EQ(view->getFrame().size.width, 1600 * view->getDuration() + 2000);
    EXPECT_FLOAT_EQ(left(), 1000);
}

TEST_F(WaveViewTest, ClickMovesThePositionUnlessPlaying)
{
    show(nullptr);
    struct Case {
        float x;
        bool playing;
        double position;
    };
    const Case cases[] = { { 1000, false, 0.0 }, { 600, false, -0.25 }, { 1800, false, 0.5 }, { 1400, true, 7.0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        view->position = 7.0;
        view->playing = c.playing;
        view->mouseDown(c.x, 100, 0, 1);
        EXPECT_DOUBLE_EQ(view->position, c.position);
    }
}

// The line gives the sample index, the source time, the distance to the
// last click in samples and seconds, its frequency and both channels.
TEST_F(WaveViewTest, ClickLogsTheSamplesUnderIt)
{
    struct Case {
        const char* name;
        bool stereo;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        { "mono", false, "  pos: 12000  0.250000   dist: 12000  0.250000   freq: 4.000000   l: 0.250000   r: 0.000000",
            "  pos: 24000  0.500000   dist: 12000  0.250000   freq: 4.000000   l: 0.500000   r: 0.000000" },
        { "stereo", true,
            "  pos: 12000  0.250000   dist: 12000  0.250000   freq: 4.000000   l: 0.250000   r: -0.625000",
            "  pos: 24000  0.500000   dist: 12000  0.250000   freq: 4.000000   l: 0.500000   r: -0.562500" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        view = ScriptedWaveView::allocAndInit();
        view->setFrame(0, 0, 1830, 550);
        scrollView->setDocumentView(view.get());
        show(addMelody(c.name, c.stereo));
        LogCapture log;
        view->mouseDown(1400, 100, 0, 1);
        view->mouseDown(1800, 100, 0, 1);
        // The same place again: no distance, no frequency.
        view->mouseDown(1800, 100, 0, 1);
        GNLogFlush();
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], c.first);
        EXPECT_EQ(lines[1], c.second);
        EXPECT_NE(lines[2].find("dist: 0  0.000000   freq: 0.000000"), std::string::npos) << lines[2];
    }
}

TEST_F(WaveViewTest, ClickWithoutEditedMelodyLogsNothing)
{
    addMelody("mono", false);
    show(nullptr);
    LogCapture log;
    view->mouseDown(1400, 100, 0, 1);
    GNLogFlush();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_DOUBLE_EQ(view->position, 0.25);
}

// A 5 ms period: 12 ms away moves the centre two periods, 2 ms not at all.
TEST_F(WaveViewTest, SyncPhaseMovesTheCentreInWholePeriods)
{
    show(addMelody("mono", false));
    view->setSyncPhase(true);
    view->setPeriod(0.005);
    view->position = 0.012;
    view->followCurrentPosition();
    EXPECT_NEAR(view->getCentreTime(), 0.010, 1e-6);
    EXPECT_NEAR(view->getPeriod(), 0.005, 1e-9);
    EXPECT_NEAR(left(), 0.010 * 1600 + 1000 - 1830.0 / 2, 1);
    view->position = 0.012;
    view->followCurrentPosition();
    EXPECT_NEAR(view->getCentreTime(), 0.010, 1e-6);
    view->setSyncPhase(false);
    view->followCurrentPosition();
    EXPECT_NEAR(view->getCentreTime(), 0.012, 1e-6);
}

// A period of 0 or one that is not finite gives no steps to round to: the
// centre goes to the position and the period stays.
TEST_F(WaveViewTest, SyncPhaseWithoutUsablePeriodMovesStraightThere)
{
    addMelody("mono", false);
    show(nullptr);
    view->setSyncPhase(true);
    for (double period : { 0.0, std::nan(""), std::numeric_limits<double>::infinity() }) {
        SCOPED_TRACE(period);
        view->setPeriod(period);
        view->moveCentreToTime(view->getCentreTime() + 0.0123);
        EXPECT_TRUE(std::isfinite(view->getCentreTime()));
        EXPECT_NEAR(left(), view->getCentreTime() * 1600 + 1000 - 1830.0 / 2, 1);
    }
    view->setPeriod(0);
    view->moveCentreToTime(0.25);
    EXPECT_NEAR(view->getCentreTime(), 0.25, 1e-6);
    EXPECT_EQ(view->getPeriod(), 0);
}

TEST_F(WaveViewTest, VerticalDragsZoomAboutTheMouseAndShiftScrolls)
{
    struct Case {
        const char* name;
        int32_t flags;
        float dx;
        float dy;
        double factor;
        double scroll;
    };
    const Case cases[] = {
        { "plain", 0, 0, 10, std::pow(1.02, 10), 0 },
        { "alt", kAlt, 0, 10, std::pow(1.001, 10), 0 },
        { "down", 0, 0, -10, std::pow(1.02, -10), 0 },
        { "shift", kShift, 3, 10, 1, 3 },
        { "sideways", 0, 30, 10, 1, 30 },
    };
    addMelody("mono", false, 4.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->arrangement = arrangement;
        view->fitToArrangement();
        view->scaleView(1600 / view->getPixelsPerSecond(), 1);
        view->moveCentreToTime(1.0);
        const double before = left();
        const float x = 900, y = 300;
        const double anchor = view->getTimeForX(before + x);
        // The mouse moves from (x + dx, y + dy) to (x, y): up by dy.
        view->mouseDragged(static_cast<float>(before) + x, y, static_cast<float>(before) + x + c.dx, y + c.dy, c.flags);
        EXPECT_NEAR(view->getPixelsPerSecond(), 1600 * c.factor, 1e-6);
        if (c.factor != 1) {
            // The time under the mouse stays under it.
            EXPECT_NEAR(view->getTimeForX(left() + x), anchor, 1.0 / view->getPixelsPerSecond());
        } else {
            EXPECT_NEAR(left(), before + c.scroll, 0.01);
        }
        const GNRect visible = view->getVisibleRect();
        EXPECT_NEAR(view->getCentreTime(), view->getTimeForX(visible.origin.x + visible.size.width / 2), 1e-9);
    }
}

TEST_F(WaveViewTest, DragZoomStaysWithinOneToAHundredNinetyTwoThousandPixelsPerSecond)
{
    addMelody("mono", false);
    show(nullptr);
    for (int i = 0; i < 10; ++i)
        view->mouseDragged(1500, 100, 1500, 2100, 0);
    EXPECT_EQ(view->getPixelsPerSecond(), 192000);
    EXPECT_FLOAT_EQ(view->getFrame().size.width, 192000 * view->getDuration() + 2000);
    for (int i = 0; i < 20; ++i)
        view->mouseDragged(1500, 2100, 1500, 100, 0);
    EXPECT_EQ(view->getPixelsPerSecond(), 1);
    EXPECT_GE(view->getFrame().size.width, 2000);
}

TEST_F(WaveViewTest, ZoomButtonsScaleTheirOwnDirection)
{
    addMelody("mono", false);
    show(nullptr);
    view->zoomInVertically();
    EXPECT_EQ(view->getPixelsPerSecond(), 1600);
    EXPECT_NEAR(view->getFrame().size.height, 550 * 1.4142137, 0.01);
    view->zoomOutVertically();
    EXPECT_NEAR(view->getFrame().size.height, 550 * 1.4142137 * 0.707107, 0.01);
    view->zoomInHorizontally();
    EXPECT_NEAR(view->getPixelsPerSecond(), 1600 * 1.4142137, 1e-6);
    view->zoomOutHorizontally();
    EXPECT_NEAR(view->getPixelsPerSecond(), 1600 * 1.4142137 * 0.707107, 1e-6);
}

TEST_F(WaveViewTest, OnlyTheUsersScrollsMoveTheCentre)
{
    addMelody("mono", false, 4.0);
    show(nullptr);
    view->moveCentreToTime(0.5);
    const double centre = view->getCentreTime();
    // The view's own scroll.
    clip()->scrollContentAndScrollersToPoint(2000, 0);
    EXPECT_DOUBLE_EQ(view->getCentreTime(), centre);
    // The user's, through the horizontal scroller: the clip view announces
    // it before it scrolls.
    GNScroller* scroller = clip()->getHorizontalScroller();
    ASSERT_NE(scroller, nullptr);
    scroller->setFloatValue(0.5f);
    clip()->performScrollerAction(scroller);
    const GNRect visible = view->getVisibleRect();
    const double range = view->getFrame().size.width - visible.size.width;
    ASSERT_NEAR(visible.origin.x, std::trunc(range * 0.5), 1);
    EXPECT_NEAR(view->getCentreTime(), (visible.origin.x + visible.size.width / 2 - 1000) / 1600, 1e-9);
    // Once only: the view's next scroll leaves the centre.
    const double userCentre = view->getCentreTime();
    clip()->scrollContentAndScrollersToPoint(2500, 0);
    EXPECT_DOUBLE_EQ(view->getCentreTime(), userCentre);
}

TEST_F(WaveViewTest, LayersAndColoursFollowStereoAndTheSignalArrays)
{
    SVMelody* mono = addMelody("mono", false);
    SVMelody* stereo = addMelody("stereo", true);
    const uint32_t black = rgb(0, 0, 0), red = rgb(1, 0, 0), blue = rgb(0, 0, 1), green = rgb(0, 1, 0);
    const GNRect rect { { 1000, 0 }, { 200, 550 } };
    struct Case {
        const char* name;
        SVMelody* edited;
        bool stereoSwitch;
        int32_t arrays;
        int32_t tracks;
        std::vector<uint32_t> colours;  // of each layer's pair of polylines
    };
    const Case cases[] = {
        { "mono", mono, false, 0, 1, { black } },
        { "mono with Stereo", mono, true, 0, 1, { black } },
        { "stereo with Stereo", stereo, true, 0, 1, { black, red } },
        { "two melodies", mono, false, 0, 2, { black, red } },
        { "one array", mono, false, 1, 1, { black, red } },
        { "three arrays", mono, false, 3, 1, { black, red, blue, green } },
        { "no tracks", mono, false, 0, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVSourceWave* wave = waves[c.edited == mono ? 0 : 1];
        for (int32_t a = 0; a < SVSourceWave::kSignalArrayCount; ++a)
            wave->setSignalArray(a, a < c.arrays ? std::vector<float>(96000, 0.1f * (a + 1)) : std::vector<float>());
        view->setStereo(c.stereoSwitch);
        view->setTrackCount(c.tracks);
        show(c.edited);
        const std::vector<std::vector<Drawing>> lines = envelopesOf(rect);
        ASSERT_EQ(lines.size(), 2 * c.colours.size());
        for (size_t line = 0; line < lines.size(); ++line) {
            SCOPED_TRACE(line);
            // A run a column across the rectangle, in the layer's colour,
            // unsmoothed: smoothing a close zoom's steep steps cost more
            // than a frame.
            ASSERT_EQ(lines[line].size(), 200u);
            EXPECT_EQ(lines[line].front().values[0], 1000);
            for (const Drawing& run : lines[line]) {
                EXPECT_EQ(run.color, c.colours[line / 2]);
                EXPECT_FALSE(run.antialiased);
                EXPECT_EQ(run.values[2], 1);
            }
        }
    }
    // A signal array's layer shows its values: 0.2 at mid 275 is 55 above,
    // a line of one pixel's height in every column.
    for (int32_t a = 0; a < SVSourceWave::kSignalArrayCount; ++a)
        waves[0]->setSignalArray(a, std::vector<float>(96000, 0.1f * (a + 1)));
    view->setTrackCount(1);
    show(mono);
    const std::vector<std::vector<Drawing>> lines = envelopesOf(rect);
    ASSERT_GE(lines.size(), 6u);
    for (const Drawing& run : lines[4]) {
        EXPECT_EQ(run.values[1], std::floor(275 - 0.2f * 275));
        EXPECT_EQ(run.values[3], 1);
    }
}

// At one pixel a second a column spans 48000 samples, more than the ring
// holds: the loudest sample at its end still shows.
TEST_F(WaveViewTest, ColumnsWiderThanTheRingReadEverySample)
{
    SVMelody* melody = addMelody("mono", false);
    show(melody);
    view->scaleView(1.0 / 1600, 1);
    ASSERT_EQ(view->getPixelsPerSecond(), 1);
    // No sample of the file reaches 0.9 but the one the test writes.
    const std::filesystem::path path = folder / "peak.wav";
    std::vector<float> samples(96000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = leftSample(static_cast<int64_t>(i));
    samples[40000] = 0.9f;
    writeFloatWave(path, { samples }, kRate);
    ASSERT_TRUE(waves[0]->initWithSoundFilePath(posixFilePath(path)));
    const std::vector<std::vector<Drawing>> lines = envelopesOf(GNRect { { 1000, 0 }, { 4, 550 } });
    ASSERT_EQ(lines.size(), 2u);
    // The maxima: column 0 covers samples 0 .. 48000; its run starts at the
    // pixel row of the peak.
    EXPECT_EQ(lines[0][0].values[1], std::floor(275 - 0.9f * 275));
    EXPECT_EQ(lines[0][0].values[0], 1000);
}

// The controller's window: the switches reach the view.
TEST_F(WaveViewTest, WindowHoldsTheViewAndItsSwitches)
{
    GNRef<SVTestWaveViewController> controller = SVTestWaveViewController::allocAndInit();
    controller->createWindow();
    EXPECT_EQ(std::string(controller->getWindow()->getTitle()->getUTF8String()), "Wave View");
    ASSERT_NE(controller->getWaveView(), nullptr);
    EXPECT_EQ(controller->getWaveView()->getFrame().size.width, 1830);
    EXPECT_EQ(controller->getWaveView()->getPixelsPerSecond(), 1600);
    controller->close();
}

} // namespace

// The equalizer graph: its axes and the curve against the cookbook's closed
// form of a peaking equalizer's response, where handles sit and what a drag
// sets (shelves at twice their handle's gain, at most 18 dB), the grid's
// labels, the redraw ticks that run only while the window is shown, and the
// window following the equalizer chosen in the mixer.
#include "GNAudio/GNHiShelfEqualizer.h"
#include "GNAudio/GNParametricEqualizer.h"
#include "GNAudio/GNPeakingEqualizer.h"
#include "GNAudio/UserInterface/GNAudioEqualizerGraphCtrl.h"
#include "GNAudio/UserInterface/GNAudioEqualizerGraphView.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The cookbook's peaking equalizer at the frequency, in dB, from its
// transfer function evaluated on the unit circle.
double peakingResponse(double gain, double centre, double q, double rate, double hertz)
{
    const double a = std::pow(10.0, gain / 40.0);
    const double w0 = 2 * kPi * centre / rate;
    const double alpha = std::sin(w0) / (2 * q);
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * hertz / rate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (1 + alpha * a - 2 * std::cos(w0) * z1 + (1 - alpha * a) * z2)
        / (1 + alpha / a - 2 * std::cos(w0) * z1 + (1 - alpha / a) * z2);
    return 20 * std::log10(std::abs(h));
}

// On a device of the rate, as in a mixer's track.
GNOwned<GNPeakingEqualizer> peaking(float gain, float hertz, double rate = 44100.0)
{
    GNOwned<GNPeakingEqualizer> equalizer = GNPeakingEqualizer::allocAndInit();
    equalizer->setSampleRate(rate);
    equalizer->setDbGain(gain);
    equalizer->setFreq(hertz);
    return equalizer;
}

class GNAudioEqualizerGraphTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        view = GNAudioEqualizerGraphView::allocAndInit().detach();
        view->setFrame(0, 0, 300, 200);
    }

    void TearDown() override
    {
        view->release();
        WindowTest::TearDown();
    }

    GNAudioEqualizerGraphView* view = nullptr;
};

TEST_F(GNAudioEqualizerGraphTest, TheCurveFollowsTheClosedFormOfTheResponse)
{
    const double rate = 48000.0;
    GNOwned<GNPeakingEqualizer> boost = peaking(12.0f, 1000.0f, rate);
    GNOwned<GNPeakingEqualizer> cut = peaking(-6.0f, 5000.0f, rate);
    view->addEqualizer(boost.get());
    view->addEqualizer(cut.get());
    for (float x : { 0.0f, 37.0f, 150.0f, 211.0f, 299.0f }) {
        const float hertz = view->frequencyForX(x);
        EXPECT_NEAR(view->xForFrequency(hertz), x, 1e-3f);
        const double decibels = peakingResponse(12, 1000, boost->getQ(), rate, hertz)
            + peakingResponse(-6, 5000, cut->getQ(), rate, hertz);
        // 0 dB in the middle, ±24 dB at the edges.
        EXPECT_NEAR(view->yForCombinedResponse(hertz), 100 - decibels / 24 * 100, 0.05) << hertz;
    }
    EXPECT_NEAR(view->frequencyForX(0), 8.0f, 1e-3f);
    EXPECT_NEAR(view->frequencyForX(300), 22050.0f, 0.5f);
    // The handle of the +12 dB peak at 1000 Hz sits half way up.
    const GNPoint handle = view->handlePoint(boost.get());
    EXPECT_NEAR(handle.x, 300 * (std::log2(1000.0) - 3) / (std::log2(22050.0) - 3), 1e-3);
    EXPECT_NEAR(handle.y, 50, 0.05);
    view->removeAllEqualizers();
    EXPECT_FLOAT_EQ(view->yForCombinedResponse(1000), 100);
}

TEST_F(GNAudioEqualizerGraphTest, ADragSetsGainAndFrequencyWithinTheLimits)
{
    GNOwned<GNPeakingEqualizer> peak = peaking(0.0f, 1000.0f);
    GNOwned<GNHiShelfEqualizer> shelf = GNHiShelfEqualizer::allocAndInit();
    shelf->setSampleRate(44100.0);
    shelf->setDbGain(12.0f);
    shelf->setFreq(4000.0f);
    view->addEqualizer(peak.get());
    view->addEqualizer(shelf.get());
    // A shelf's response at its corner is half its gain: its handle sits there.
    EXPECT_NEAR(view->handlePoint(shelf.get()).y, 75, 1.0);

    struct Case {
        const char* name;
        GNParametricEqualizer* equalizer;
        GNPoint point;
        float gain;
        float hertz;
    };
    const float x2000 = view->xForFrequency(2000);
    const Case cases[] = {
        { "a peak to the +12 dB line", peak.get(), { x2000, 50 }, 12, 2000 },
        { "a peak above the top", peak.get(), { x2000, -40 }, 18, 2000 },
        { "a peak below the bottom, left of the axis", peak.get(), { -30, 260 }, -18, 8 },
        { "a peak right of the axis", peak.get(), { 400, 100 }, 0, 22050 },
        { "a shelf to the +6 dB line", shelf.get(), { x2000, 75 }, 12, 2000 },
        { "a shelf to the +12 dB line", shelf.get(), { x2000, 50 }, 18, 2000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->moveHandleToPoint(c.equalizer, c.point);
        c.equalizer->processQueuedEvents();
        EXPECT_NEAR(c.equalizer->getDbGain(), c.gain, 1e-3f);
        EXPECT_NEAR(c.equalizer->getFrequency(), c.hertz, c.hertz * 1e-3f);
    }
}

TEST_F(GNAudioEqualizerGraphTest, APressFindsTheFirstHandleWithinFourPixels)
{
    GNOwned<GNPeakingEqualizer> first = peaking(3.0f, 1000.0f);
    GNOwned<GNPeakingEqualizer> second = peaking(-3.0f, 1000.0f);
    GNOwned<GNPeakingEqualizer> far = peaking(0.0f, 100.0f);
    view->addEqualizer(first.get());
    view->addEqualizer(second.get());
    view->addEqualizer(far.get());
    const float x = view->xForFrequency(1000);
    EXPECT_EQ(view->equalizerAtPoint({ x + 3.9f, 0 }), first.get());
    EXPECT_EQ(view->equalizerAtPoint({ x - 3.9f, 190 }), first.get());
    EXPECT_EQ(view->equalizerAtPoint({ x + 4.0f, 100 }), nullptr);
    EXPECT_EQ(view->equalizerAtPoint({ view->xForFrequency(100), 5 }), far.get());
}

TEST_F(GNAudioEqualizerGraphTest, GridLabelsAreWholeHertzAndKilohertz)
{
    EXPECT_EQ(textOf(view->getFrequencyLabelAtX(0)), "8 Hz");
    EXPECT_EQ(textOf(view->getFrequencyLabelAtX(60)), "39 Hz");
    EXPECT_EQ(textOf(view->getFrequencyLabelAtX(240)), "4522 Hz");
    view->setFrame(0, 0, 1000, 200);
    EXPECT_EQ(textOf(view->getFrequencyLabelAtX(900)), "9985 Hz");
    // Above 10 kHz the label is in whole kilohertz, truncated.
    view->setFrame(0, 0, 1100, 200);
    EXPECT_EQ(textOf(view->getFrequencyLabelAtX(1020)), "12 kHz");
}

TEST_F(GNAudioEqualizerGraphTest, ChangedParametersRedrawOnlyWhileTheWindowIsShown)
{
    // The graph is a window of the program's frame.
    ASSERT_TRUE(application->createFrameWindow(0, 0, 800, 600, 1));
    GNAudioEqualizerGraphCtrl* graph = GNAudioEqualizerGraphCtrl::allocAndInit().detach();
    graph->createWindow();
    GNAudioEqualizerGraphView* shown = graph->getGraphView();
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->isRedrawTimerRunning());
    graph->showGraphWindow();
    EXPECT_TRUE(shown->isRedrawTimerRunning());
    graph->getWindow()->orderOut();
    EXPECT_FALSE(shown->isRedrawTimerRunning());

    // The mixer's choice: the list, the title and the current equalizer.
    GNOwned<GNPeakingEqualizer> a = peaking(6.0f, 500.0f);
    GNOwned<GNPeakingEqualizer> b = peaking(-6.0f, 5000.0f);
    GNList* processors = GNList::createWithObjects(a.get(), b.get());
    GNDictionary* info = GNDictionary::create();
    info->setObjectForKey(processors, GNString::createWithCString("processors"));
    info->setObjectForKey(GNString::createWithCString("Bass"), GNString::createWithCString("title"));
    info->setObjectForKey(b.get(), GNString::createWithCString("currentProcessor"));
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->postNotification(GNAudioEqualizerGraphCtrl::getSelectedEqualizerNotificationName(), b.get(), info, GNPostNow, 0);
    ASSERT_EQ(shown->getEqualizers()->getCount(), 2);
    EXPECT_EQ(shown->getSelectedEqualizer(), b.get());
    EXPECT_EQ(textOf(graph->getWindow()->getTitle()), "EQ: Bass");

    // Without user info the graph empties; the selection stays.
    center->postNotification(GNAudioEqualizerGraphCtrl::getSelectedEqualizerNotificationName(), b.get(), nullptr,
        GNPostNow, 0);
    EXPECT_EQ(shown->getEqualizers()->getCount(), 0);
    EXPECT_EQ(shown->getSelectedEqualizer(), b.get());
    graph->close();
    graph->release();
}

// A strip chosen before the graph's window was first shown still titles it.
TEST_F(GNAudioEqualizerGraphTest, AWindowMadeAfterTheMixersChoiceIsTitledWithTheChosenStrip)
{
    ASSERT_TRUE(application->createFrameWindow(0, 0, 800, 600, 1));
    GNAudioEqualizerGraphCtrl* graph = GNAudioEqualizerGraphCtrl::allocAndInit().detach();
    GNOwned<GNPeakingEqualizer> peak = peaking(12.0f, 1000.0f);
    GNDictionary* info = GNDictionary::create();
    info->setObjectForKey(GNList::createWithObjects(peak.get()), GNString::createWithCString("processors"));
    info->setObjectForKey(GNString::createWithCString("Track 2"), GNString::createWithCString("title"));
    GNNotificationCenter::getDefaultCenter()->postNotification(
        GNAudioEqualizerGraphCtrl::getSelectedEqualizerNotificationName(), peak.get(), info, GNPostNow, 0);
    ASSERT_EQ(graph->getWindow(), nullptr);
    graph->showGraphWindow();
    ASSERT_NE(graph->getWindow(), nullptr);
    EXPECT_EQ(textOf(graph->getWindow()->getTitle()), "EQ: Track 2");
    EXPECT_EQ(graph->getGraphView()->getEqualizers()->getCount(), 1);
    graph->close();
    graph->release();
}

}  // namespace

// The "Formant Mapping" window: the identity table and curve it starts
// with, drags of the first point, of a joint with and without Alt and of a
// control point, drags the curve refuses, bins beyond the curve's ends,
// "Reset", the wide and narrow window, and "Spectrum" on short files.
#include "Common/UserInterface/SVFormantMappingController.h"
#include "Common/UserInterface/SVFormantMappingView.h"

#include "Common/Model/RKBezierCurve.h"
#include "Common/Model/RKBezierSegment.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Points = std::vector<RKBezierPoint>;

constexpr int32_t kAlt = 8;

class FormantMappingTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(application->createFrameWindow(0, 0, 1400, 1000, 1));
        controller = SVFormantMappingController::allocAndInit();
        controller->createWindow();
        view = controller->getMappingView();
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        if (controller->getWindow())
            controller->close();
        controller.reset();
        WindowTest::TearDown();
    }
    RKBezierCurve* curve() { return view->getCurve(); }
    RKBezierSegment* segment(int32_t index) { return curve()->getSegmentAtIndex(index); }
    // The curve's twelve points, segment by segment.
    Points points()
    {
        Points all;
        for (int32_t s = 0; s < curve()->getSegmentCount(); ++s)
            for (int32_t p = 0; p < 4; ++p)
                all.push_back(segment(s)->getPointAtIndex(p));
        return all;
    }
    std::vector<float> table()
    {
        return std::vector<float>(controller->getMapping(), controller->getMapping() + controller->getMappingCount());
    }
    // Grabs the point of the curve at (x, y) cents and drags it by whole
    // pixels (up is positive dy).
    void drag(double x, double y, float dxPixels, float dyPixels, int32_t flags = 0)
    {
        const GNPoint at = view->plotPointOfCents(x, y);
        view->mouseDown(at.x, at.y, flags, 1);
        view->mouseDragged(at.x + dxPixels, at.y - dyPixels, at.x, at.y, flags);
    }
    static double pixelsToCents(float pixels) { return pixels / 70.0 * 1200.0; }
    static void expectMoved(const Points& before, const Points& after, const std::vector<int32_t>& moved,
        RKBezierPoint delta)
    {
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < before.size(); ++i) {
            const bool shouldMove = std::find(moved.begin(), moved.end(), static_cast<int32_t>(i)) != moved.end();
            const RKBezierPoint expected = shouldMove ? before[i] + delta : before[i];
            // Plot pixels are floats: a cent's thousandth is their rounding.
            EXPECT_NEAR(after[i].x, expected.x, 1e-3) << "point " << i;
            EXPECT_NEAR(after[i].y, expected.y, 1e-3) << "point " << i;
        }
    }

    GNRef<SVFormantMappingController> controller;
    SVFormantMappingView* view = nullptr;
};

TEST_F(FormantMappingTest, StartsAsTheIdentityOnTheDiagonal)
{
    const std::vector<float> start = table();
    for (int32_t i = 0; i < 512; ++i)
        ASSERT_EQ(start[i], static_cast<float>(i));
    ASSERT_EQ(curve()->getSegmentCount(), 3);
    for (const RKBezierPoint& point : points())
        EXPECT_NEAR(point.x, point.y, 1e-9);
    EXPECT_NEAR(segment(0)->getStartPoint().x, 4800, 1e-9);
    EXPECT_NEAR(segment(0)->getEndPoint().x, 9907.6, 0.1);
    EXPECT_NEAR(segment(1)->getEndPoint().x, 12307.6, 0.1);
    EXPECT_NEAR(segment(2)->getEndPoint().x, 13680.5, 0.1);
    // The undragged curve maps every bin to itself, within rounding.
    view->computeMapping();
    for (int32_t i = 4; i < 512; ++i)
        ASSERT_NEAR(controller->getMapping()[i], i, 0.01) << i;
    EXPECT_EQ(std::string(controller->getWindow()->getTitle()->getUTF8String()), "Formant Mapping");
}

TEST_F(FormantMappingTest, DraggingTheFirstPointCarriesAllButTheLastEndPoint)
{
    for (int32_t flags : { 0, kAlt }) {
        SCOPED_TRACE(flags);
        controller->resetValues();
        const Points before = points();
        drag(4800, 4800, 0, 7, flags);
        // The last end point and its arm stay; nothing is smoothed.
        expectMoved(before, points(), { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, { 0, pixelsToCents(7) });
        for (int32_t bin = 0; bin < 4; ++bin)
            EXPECT_EQ(controller->getMapping()[bin], bin);
        // The first segment rose by 120 cents as a whole: bin 4 by a tenth of an octave.
        EXPECT_NEAR(controller->getMapping()[4], 4 * std::pow(2.0, 0.1), 0.01);
    }
}

TEST_F(FormantMappingTest, JointMovesAloneWithoutAltAndCarriesTheRestWithIt)
{
    const double joint = segment(0)->getEndPoint().x;
    const Points before = points();
    drag(joint, joint, 0, 7);
    EXPECT_EQ(view->getHitSegment(), segment(0));
    EXPECT_EQ(view->getHitPointIndex(), 3);
    // The joint, its two arms and the next segment's start.
    expectMoved(before, points(), { 2, 3, 4, 5 }, { 0, pixelsToCents(7) });
    const int32_t bin2500 = static_cast<int32_t>(2500 / controller->getBinWidth());
    EXPECT_GT(controller->getMapping()[bin2500], bin2500 + 1.0f);

    controller->resetValues();
    drag(joint, joint, 0, 7, kAlt);
    const Points after = points();
    // Every later point follows but the last end point and its arm.
    for (int32_t i : { 3, 4, 7, 8 }) {
        EXPECT_NEAR(after[i].y, before[i].y + pixelsToCents(7), 1e-3) << i;
        EXPECT_NEAR(after[i].x, before[i].x, 1e-3) << i;
    }
    EXPECT_NEAR(after[11].y, before[11].y, 1e-3);
    // Each joint is smooth: its two arms lie on one line through it.
    for (int32_t s = 1; s < 3; ++s) {
        SCOPED_TRACE(s);
        const RKBezierPoint jointPoint = segment(s)->getStartPoint();
        const RKBezierPoint in = segment(s - 1)->getEndControlPoint() - jointPoint;
        const RKBezierPoint out = segment(s)->getStartControlPoint() - jointPoint;
        EXPECT_NEAR(in.x * out.y - in.y * out.x, 0, 1e-6 * in.length() * out.length());
        EXPECT_LT(in.x * out.x + in.y * out.y, 0);
    }
}

// A control point moves with what the segment's own move takes along (the
// opposite arm of a smooth joint, turned, not stretched), Alt or not, and
// nothing is smoothed.
TEST_F(FormantMappingTest, ControlPointDragMovesOnlyWhatItsSegmentMoves)
{
    for (int32_t flags : { 0, kAlt }) {
        SCOPED_TRACE(flags);
        controller->resetValues();
        const Points before = points();
        const RKBezierPoint control = segment(1)->getEndControlPoint();
        drag(control.x, control.y, 0, 3, flags);
        EXPECT_EQ(view->getHitSegment(), segment(1));
        EXPECT_EQ(view->getHitPointIndex(), 2);
        Points after = points();
        EXPECT_NEAR(after[6].y, before[6].y + pixelsToCents(3), 1e-3);
        const RKBezierPoint joint = segment(2)->getStartPoint();
        EXPECT_NEAR((after[9] - joint).length(), (before[9] - joint).length(), 1e-6);
        // Everything else stays.
        after[6] = before[6];
        after[9] = before[9];
        expectMoved(before, after, {}, { 0, 0 });
    }
}

// Pulling a joint past the next one would fold the curve back: the curve
// refuses, and the table stays what the unchanged curve gives.
TEST_F(FormantMappingTest, RefusedDragLeavesCurveAndTable)
{
    const double joint = segment(0)->getEndPoint().x;
    const Points before = points();
    view->computeMapping();
    const std::vector<float> tableBefore = table();
    drag(joint, joint, 150, 0);
    ASSERT_EQ(view->getHitSegment(), segment(0));
    expectMoved(before, points(), {}, { 0, 0 });
    EXPECT_EQ(table(), tableBefore);
}

TEST_F(FormantMappingTest, BinsBeyondTheLastEndPointMapToItsPitch)
{
    const double binWidth = controller->getBinWidth();
    const double lastBinPitch = SVFormantMappingView::centsOfFrequency(511 * binWidth);
    const RKBezierPoint end = segment(2)->getEndPoint();
    ASSERT_LT(lastBinPitch, end.x);
    drag(end.x, end.y, -2, 0);
    ASSERT_GT(lastBinPitch, segment(2)->getEndPoint().x);
    EXPECT_NEAR(controller->getMapping()[511], 22100 / binWidth, 0.01);
    EXPECT_NEAR(controller->getMapping()[510], 22100 / binWidth, 0.01);
}

TEST_F(FormantMappingTest, ResetBringsBackTheIdentityEverywhere)
{
    controller->getMapping()[2] = 7;
    drag(4800, 4800, 0, 10);
    controller->performAction(GNAction::createWithName(GNString::createWithCString("ResetValues")));
    for (int32_t i = 0; i < 512; ++i)
        ASSERT_EQ(controller->getMapping()[i], i);
    for (const RKBezierPoint& point : points())
        EXPECT_NEAR(point.x, point.y, 1e-9);
    EXPECT_NEAR(segment(0)->getStartPoint().x, 4800, 1e-9);
}

TEST_F(FormantMappingTest, WideSwitchShowsTheTablePlot)
{
    struct Case {
        int32_t on;
        float width;
        float viewWidth;
    };
    for (const Case& c : { Case { 1, 1204, 1200 }, Case { 0, 604, 600 } }) {
        SCOPED_TRACE(c.on);
        controller->getWideViewSwitch()->setIntValue(c.on);
        controller->performAction(GNAction::createWithName(GNString::createWithCString("ShowFrequencyMapping")));
        EXPECT_EQ(controller->getWindow()->getContentSize().width, c.width);
        EXPECT_EQ(controller->getWindow()->getContentSize().height, 664);
        EXPECT_EQ(view->getFrame().size.width, c.viewWidth);
        EXPECT_EQ(view->getFrame().origin.y, 62);
    }
}

// A file shorter than the window: its samples, then zeros.
TEST_F(FormantMappingTest, SpectrumOfAShortFileIsZeroFilled)
{
    const std::string path = testing::TempDir() + "formant-short.wav";
    {
        GNRef<GNSoundFile> file = GNSoundFile::createForWritingAtPath(
            GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str())), GNSoundFileFormatWAVE,
            GNAudioMono, 44100, GNAudioSampleFormatFloat32);
        ASSERT_TRUE(file);
        std::vector<float> samples(300);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * std::sin(0.1 * static_cast<double>(i));
        const float* channels[] = { samples.data() };
        file->appendSamples(channels, static_cast<int32_t>(samples.size()));
        file->close();
    }
    ASSERT_TRUE(controller->loadSpectrumFromPath(
        GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()))));
    const std::vector<float>& read = controller->getSpectrumSamples();
    ASSERT_EQ(read.size(), 2048u);
    EXPECT_NEAR(read[10], 0.5f * std::sin(1.0), 1e-6);
    EXPECT_NEAR(read[299], 0.5f * std::sin(29.9), 1e-6);
    for (size_t i = 300; i < read.size(); ++i)
        ASSERT_EQ(read[i], 0.0f) << i;
    // An unreadable file changes nothing.
    EXPECT_FALSE(controller->loadSpectrumFromPath(
        GNFilePath::createWithPosixPath(GNString::createWithCString("/nonexistent/none.wav"))));
    EXPECT_NEAR(read[10], 0.5f * std::sin(1.0), 1e-6);
    std::remove(path.c_str());
}

} // namespace

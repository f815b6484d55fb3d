#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowsAppearance.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// Fills what it is asked to draw with its colour and writes the rectangles
// down; it may raise or run a hook while it draws.
class PaintProbeView : public GNView {
    GN_DECLARE_CLASS(PaintProbeView)
public:
    void drawRect(GNRect rect) override
    {
        drawn.push_back(rect);
        if (onDraw)
            onDraw(rect);
        if (raises && raises(rect))
            GNException::raiseWithFormat("GNTestException", "cannot draw");
        GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
        context->setColor(GNColor::getColorWithRGB(red, green, blue));
        context->fillRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    }
    bool handleEvent(GNEvent* event) override
    {
        if (event->getType() != GNEventTypeMouseDown)
            return GNView::handleEvent(event);
        ++presses;
        return true;
    }
    bool isOpaque() override { return opaque; }

    std::vector<GNRect> drawn;
    std::function<void(GNRect)> onDraw;
    std::function<bool(GNRect)> raises;
    float red = 0;
    float green = 0;
    float blue = 0;
    bool opaque = false;
    int presses = 0;
};

GN_DEFINE_CLASS(PaintProbeView, GNView) { }

// Counts the reports of run-loop exceptions and runs a hook while one shows,
// as an alert would.
class ReportingApplication : public GNApplication {
    GN_DECLARE_CLASS(ReportingApplication)
public:
    // A resource folder of the test's, when it sets one.
    GNFilePath* getResourceFilePath() override { return resources ? resources.get() : GNApplication::getResourceFilePath(); }
    void handleRunLoopException(GNException* exception) override
    {
        reports.push_back(exception->getReason()->getCString());
        if (whileReporting)
            whileReporting();
    }
    std::vector<std::string> reports;
    std::function<void()> whileReporting;
    GNRef<GNFilePath> resources;
};

GN_DEFINE_CLASS(ReportingApplication, GNApplication) { }

// A look that keeps the window background as an image and paints it magenta.
class CachingLook : public GNAppearance {
    GN_DECLARE_CLASS(CachingLook)
public:
    bool cachesWindowBackground() override { return true; }
    void drawWindowBackground(GNGraphicsContext* context, GNRect bounds, GNRect) override
    {
        ++paints;
        context->setColor(GNColor::getColorWithRGB(1, 0, 1));
        context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    }
    int paints = 0;
};

GN_DEFINE_CLASS(CachingLook, GNAppearance) { }

// The Windows look with a face colour of the test's, which may be
// translucent.
class FaceColourLook : public GNWindowsAppearance {
    GN_DECLARE_CLASS(FaceColourLook)
public:
    GNColor* getBackgroundColor() override { return face.get(); }
    void drawWindowBackground(GNGraphicsContext* context, GNRect bounds, GNRect dirtyRect) override
    {
        ++paints;
        GNWindowsAppearance::drawWindowBackground(context, bounds, dirtyRect);
    }
    GNRef<GNColor> face;
    int paints = 0;
};

GN_DEFINE_CLASS(FaceColourLook, GNWindowsAppearance) { }

// Draws the window's own background image where it is asked to draw.
class WindowImageView : public GNView {
    GN_DECLARE_CLASS(WindowImageView)
public:
    void drawRect(GNRect rect) override { drawImageInWindow(rect); }
};

GN_DEFINE_CLASS(WindowImageView, GNView) { }

// Writes down the opaque flag each rectangle arrives with.
class FlagRecordingRootView : public GNRootView {
    GN_DECLARE_CLASS(FlagRecordingRootView)
public:
    void setNeedsDisplayInRectWithFlag(GNRect rect, bool opaque) override
    {
        flags.push_back(opaque);
        GNRootView::setNeedsDisplayInRectWithFlag(rect, opaque);
    }
    std::vector<bool> flags;
};

GN_DEFINE_CLASS(FlagRecordingRootView, GNRootView) { }

namespace {

GNRect rect(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

std::string text(const GNRect& r)
{
    return std::to_string(static_cast<int>(r.origin.x)) + "," + std::to_string(static_cast<int>(r.origin.y)) + " "
        + std::to_string(static_cast<int>(r.size.width)) + "x" + std::to_string(static_cast<int>(r.size.height));
}

std::vector<std::string> texts(const std::vector<GNRect>& rects)
{
    std::vector<std::string> all;
    for (const GNRect& r : rects)
        all.push_back(text(r));
    return all;
}

using Texts = std::vector<std::string>;

// A shown window of 200 x 100 with a red back view over all of it, a
// green view (20, 20, 40, 30) and a blue one (100, 50, 60, 40) in front.
class GNRootViewPaintingTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return ReportingApplication::allocAndInit().detach(); }
    ReportingApplication* reporter() { return static_cast<ReportingApplication*>(application); }

    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeWindow(200, 100);
        root = window->getRootView();
        back = probe(root, rect(0, 0, 200, 100), 1, 0, 0);
        green = probe(root, rect(20, 20, 40, 30), 0, 1, 0);
        blue = probe(root, rect(100, 50, 60, 40), 0, 0, 1);
        settle(window);
    }

    void TearDown() override
    {
        for (GNWindow* made : windows) {
            made->orderOut();
            made->release();
        }
        WindowTest::TearDown();
    }

    GNWindow* makeWindow(float width, float height, int32_t extraStyle = 0)
    {
        GNWindow* made = makeTopLevelWindow(width, height, extraStyle);
        made->makeKeyAndOrderFront();
        windows.push_back(made);
        return made;
    }

    // Paints what the showing asked for and forgets it.
    void settle(GNWindow* made)
    {
        dispatchPending();
        made->update();
        for (PaintProbeView* view : { back, green, blue }) {
            if (view)
                view->drawn.clear();
        }
    }

    PaintProbeView* probe(GNView* superview, GNRect frame, float r, float g, float b)
    {
        PaintProbeView* view = PaintProbeView::create();
        view->setFrame(frame);
        view->red = r;
        view->green = g;
        view->blue = b;
        superview->addSubview(view);
        return view;
    }

    uint32_t pixel(int32_t x, int32_t y)
    {
        return display->getBackingStore(window->getWindowHandle())->getPixel(x, y) & 0xFFFFFFu;
    }

    GNWindow* window = nullptr;
    GNRootView* root = nullptr;
    PaintProbeView* back = nullptr;
    PaintProbeView* green = nullptr;
    PaintProbeView* blue = nullptr;
    std::vector<GNWindow*> windows;
};

} // namespace

TEST_F(GNRootViewPaintingTest, InvalidRectanglesAreKeptClippedAndCappedAtSixteen)
{
    struct Case {
        const char* what;
        std::vector<GNRect> invalidated;
        Texts kept;
    };
    const Case kCases[] = {
        { "outside the bounds", { rect(300, 10, 20, 20) }, {} },
        { "no width", { rect(10, 10, 0, 20) }, {} },
        { "cut to the bounds", { rect(-10, 90, 30, 30) }, { "0,90 20x10" } },
        { "kept apart", { rect(0, 0, 10, 10), rect(50, 50, 10, 10) }, { "0,0 10x10", "50,50 10x10" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        for (const GNRect& r : c.invalidated)
            root->setNeedsDisplayInRect(r);
        EXPECT_EQ(texts(root->getInvalidRects()), c.kept);
        window->update();
        EXPECT_FALSE(root->needsDisplay());
    }

    // From the sixteenth on, the first holds the union of all.
    for (int i = 0; i < 18; ++i)
        root->setNeedsDisplayInRect(rect(static_cast<float>(i * 10), 0, 5, 5));
    std::vector<GNRect> kept = root->getInvalidRects();
    ASSERT_EQ(kept.size(), 16u);
    EXPECT_EQ(text(kept[0]), "0,0 175x5");
    back->drawn.clear();
    window->update();
    EXPECT_EQ(texts(back->drawn), (Texts { "0,0 175x5" }));
}

TEST_F(GNRootViewPaintingTest, OverlappingRectanglesAreMergedBeforeOnePass)
{
    struct Case {
        const char* what;
        std::vector<GNRect> invalidated;
        Texts painted;  // what the back view is asked to draw
    };
    const Case kCases[] = {
        { "overlap of more than half of one", { rect(0, 0, 40, 40), rect(10, 10, 20, 20) }, { "0,0 40x40" } },
        { "overlap of less than half of both", { rect(0, 0, 40, 40), rect(30, 30, 40, 40) },
            { "0,0 40x40", "30,30 40x40" } },
        { "touching at an edge", { rect(0, 0, 10, 10), rect(10, 0, 10, 10) }, { "0,0 10x10", "10,0 10x10" } },
        // Each rectangle is compared with the later ones from the last back,
        // so the third is not compared again with the grown first.
        { "each pair once, the last first", { rect(0, 0, 20, 20), rect(5, 5, 20, 20), rect(20, 20, 6, 6) },
            { "0,0 25x25", "20,20 6x6" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        back->drawn.clear();
        for (const GNRect& r : c.invalidated)
            root->setNeedsDisplayInRect(r);
        window->update();
        EXPECT_EQ(texts(back->drawn), c.painted);
    }
}

TEST_F(GNRootViewPaintingTest, ViewsPaintBackToFrontIntoTheBackingStore)
{
    root->setNeedsDisplay();
    window->update();
    EXPECT_EQ(pixel(5, 5), 0xFF0000u);
    EXPECT_EQ(pixel(30, 30), 0x00FF00u);
    EXPECT_EQ(pixel(120, 60), 0x0000FFu);
    // Only what meets the rectangle is asked to draw.
    green->red = 1;
    blue->drawn.clear();
    green->setNeedsDisplayInRect(rect(0, 0, 10, 10));
    window->update();
    EXPECT_TRUE(blue->drawn.empty());
    EXPECT_EQ(texts(green->drawn).back(), "0,0 10x10");
    EXPECT_EQ(pixel(25, 25), 0xFFFF00u);
    EXPECT_EQ(pixel(35, 35), 0x00FF00u);

    // The window as shown, as a PNG file.
    char path[] = "/tmp/gnpaintXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(display->captureWindow(window->getWindowHandle(), path));
    std::shared_ptr<PlatformSurface> png = PlatformSurface::createFromPNG(path);
    std::remove(path);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->getPixel(5, 5) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(png->getPixel(25, 25) & 0xFFFFFFu, 0xFFFF00u);
    EXPECT_EQ(png->getPixel(120, 60) & 0xFFFFFFu, 0x0000FFu);
}

TEST_F(GNRootViewPaintingTest, AViewThatRaisesIsReportedOnceAndTheOtherRectanglesPaint)
{
    green->raises = [](GNRect) { return true; };
    root->setNeedsDisplayInRect(rect(25, 25, 10, 10));   // meets green
    root->setNeedsDisplayInRect(rect(110, 60, 10, 10));  // meets blue only
    LogCapture log;
    window->update();
    EXPECT_EQ(reporter()->reports, (std::vector<std::string> { "cannot draw" }));
    EXPECT_EQ(texts(blue->drawn), (Texts { "10,10 10x10" }));
    EXPECT_EQ(pixel(115, 65), 0x0000FFu);
    EXPECT_FALSE(root->isReportingPaintFailure());
    // The graphics state is whole again: a later pass paints normally.
    green->raises = nullptr;
    root->setNeedsDisplayInRect(rect(25, 25, 10, 10));
    window->update();
    EXPECT_EQ(pixel(30, 30), 0x00FF00u);
}

TEST_F(GNRootViewPaintingTest, TheErrorReportOfAFailedPaintCanItselfPaintAndBeClicked)
{
    // The report is a window of our own, as an alert is.
    GNWindow* alert = makeWindow(120, 60);
    PaintProbeView* button = probe(alert->getRootView(), rect(10, 10, 50, 20), 0.5f, 0.5f, 0.5f);
    dispatchPending();
    alert->update();
    button->drawn.clear();

    green->raises = [](GNRect) { return true; };
    bool failingRootTookClick = true;
    reporter()->whileReporting = [&] {
        // The alert paints and takes its click while the report is up.
        alert->getRootView()->displayRect(rect(0, 0, 120, 60));
        GNPoint at = button->convertPointToScreen(GNPoint { 5, 5 });
        alert->getRootView()->sendEvent(GNEvent::createMouseEvent(GNEventTypeMouseDown, at.x, at.y, 1, 1, 0));
        // The window whose painting failed takes no event meanwhile, and a
        // paint asked of it waits.
        GNPoint inGreen = green->convertPointToScreen(GNPoint { 5, 5 });
        failingRootTookClick
            = root->sendEvent(GNEvent::createMouseEvent(GNEventTypeMouseDown, inGreen.x, inGreen.y, 1, 1, 0));
        root->displayRect(rect(150, 0, 10, 10));
    };
    root->setNeedsDisplayInRect(rect(25, 25, 10, 10));
    LogCapture log;
    window->update();
    EXPECT_EQ(reporter()->reports.size(), 1u);
    EXPECT_FALSE(button->drawn.empty());
    EXPECT_EQ(button->presses, 1);
    EXPECT_FALSE(failingRootTookClick);
    EXPECT_EQ(green->presses, 0);
    EXPECT_EQ(texts(root->getInvalidRects()), (Texts { "150,0 10x10" }));
    reporter()->whileReporting = nullptr;
}

TEST_F(GNRootViewPaintingTest, APassAskedForWhileOneRunsIsDeferredNotDropped)
{
    bool asked = false;
    green->onDraw = [&](GNRect) {
        if (asked)
            return;
        asked = true;
        blue->red = 1;
        blue->display();  // paints at once: the pass is running
    };
    green->setNeedsDisplay();
    window->update();
    EXPECT_TRUE(asked);
    EXPECT_EQ(pixel(120, 60), 0x0000FFu);
    ASSERT_TRUE(root->needsDisplay());
    EXPECT_EQ(texts(root->getInvalidRects()), (Texts { "100,50 60x40" }));
    window->update();
    EXPECT_EQ(pixel(120, 60), 0xFF00FFu);
    green->onDraw = nullptr;
}

TEST_F(GNRootViewPaintingTest, OnlyTheRootViewDisplaysAndOnlyInAWindow)
{
    PaintProbeView* loose = PaintProbeView::create();
    loose->setFrame(rect(0, 0, 10, 10));
    PaintProbeView* child = probe(loose, rect(0, 0, 5, 5), 1, 1, 1);
    child->display();
    loose->display();
    EXPECT_TRUE(child->drawn.empty());
    EXPECT_TRUE(loose->drawn.empty());
}

TEST_F(GNRootViewPaintingTest, ThroughTheOffscreenCacheTheWindowShowsTheSamePicture)
{
    GNWindow* cached = makeWindow(200, 100, GNWindowStyleOffscreenCache);
    GNRootView* cachedRoot = cached->getRootView();
    EXPECT_TRUE(cachedRoot->usesOffscreenCache());
    PaintProbeView* cachedBack = probe(cachedRoot, rect(0, 0, 200, 100), 1, 0, 0);
    PaintProbeView* cachedGreen = probe(cachedRoot, rect(20, 20, 40, 30), 0, 1, 0);
    dispatchPending();
    cached->update();
    auto shown = [&](int32_t x, int32_t y) {
        return display->getBackingStore(cached->getWindowHandle())->getPixel(x, y) & 0xFFFFFFu;
    };
    EXPECT_EQ(shown(5, 5), 0xFF0000u);
    EXPECT_EQ(shown(30, 30), 0x00FF00u);

    // Later passes paint only their rectangles into the image and copy them.
    cachedBack->drawn.clear();
    cachedGreen->blue = 1;
    cachedGreen->setNeedsDisplayInRect(rect(0, 0, 10, 10));
    cached->update();
    EXPECT_EQ(texts(cachedBack->drawn), (Texts { "20,20 10x10" }));
    EXPECT_EQ(shown(25, 25), 0x00FFFFu);
    EXPECT_EQ(shown(45, 45), 0x00FF00u);

    cachedRoot->setOffscreenCacheDisabled(true);
    EXPECT_FALSE(cachedRoot->usesOffscreenCache());
}

// A new offscreen image is painted whole, the window background first.
// Under an opaque face colour nothing of the image shows through, so it is
// not cleared before; under a translucent one the background blends with
// the white the image is cleared to, as without the image (and once more
// with each pass that paints it again over what the image kept).
TEST_F(GNRootViewPaintingTest, AWindowsFirstPaintThroughItsCacheShowsTheLooksBackground)
{
    const uint32_t face = 0x336699u;
    for (const float alpha : { 1.0f, 0.5f }) {
        SCOPED_TRACE("alpha " + std::to_string(alpha));
        GNAppearance::removeAllAppearances();
        GNOwned<FaceColourLook> look = FaceColourLook::allocAndInit();
        look->face = GNColor::getColorWithRGBA(
            ((face >> 16) & 0xFF) / 255.0f, ((face >> 8) & 0xFF) / 255.0f, (face & 0xFF) / 255.0f, alpha);
        GNAppearance::addAppearance(look.get());
        GNAppearance::setCurrentAppearance(look.get());
        EXPECT_EQ(look->paintsOpaqueWindowBackground(), alpha >= 1.0f);
        GNWindow* cached = makeWindow(120, 80, GNWindowStyleOffscreenCache);
        ASSERT_TRUE(cached->getRootView()->usesOffscreenCache());
        PaintProbeView* inset = probe(cached->getRootView(), rect(20, 20, 40, 30), 0, 1, 0);
        dispatchPending();
        cached->update();
        ASSERT_GE(look->paints, 1);
        // Each channel: the face over white, once per paint of the background.
        auto expected = [&](int shift) {
            double value = 255;
            for (int k = 0; k < look->paints; ++k)
                value = alpha * ((face >> shift) & 0xFF) + (1 - alpha) * value;
            return value;
        };
        auto shown = [&](int32_t x, int32_t y) {
            return display->getBackingStore(cached->getWindowHandle())->getPixel(x, y) & 0xFFFFFFu;
        };
        for (auto [x, y] : { std::pair { 0, 0 }, std::pair { 119, 79 }, std::pair { 70, 10 } }) {
            const uint32_t pixel = shown(x, y);
            // Within two steps per channel for the blends' rounding.
            for (int shift : { 0, 8, 16 })
                EXPECT_NEAR(static_cast<double>((pixel >> shift) & 0xFF), expected(shift), 2.0)
                    << "at " << x << "," << y << " after " << look->paints << " paints";
        }
        EXPECT_EQ(shown(30, 30), 0x00FF00u);
        inset->removeFromSuperview();
    }
    GNAppearance::removeAllAppearances();
}

TEST_F(GNRootViewPaintingTest, TemporaryDrawingIsUndoneFromTheSavedBackground)
{
    root->setNeedsDisplay();
    window->update();
    ASSERT_EQ(pixel(12, 39), 0xFF0000u);
    // A line of no height saves a band two pixels high, one pixel above it.
    back->saveBackgroundInRect(rect(5, 40, 10, 0));
    EXPECT_TRUE(GNView::hasSavedBackground());
    back->lockFocus();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    context->setColor(GNColor::getColorWithRGB(1, 1, 1));
    context->fillRect(5, 39, 10, 2);
    back->unlockFocus();
    EXPECT_EQ(pixel(12, 39), 0xFFFFFFu);
    EXPECT_EQ(pixel(12, 40), 0xFFFFFFu);
    back->eraseTemporaryDrawing(rect(0, 0, 0, 0));
    EXPECT_FALSE(GNView::hasSavedBackground());
    EXPECT_EQ(pixel(12, 39), 0xFF0000u);
    EXPECT_EQ(pixel(12, 40), 0xFF0000u);
}

TEST_F(GNRootViewPaintingTest, AnOpaqueViewOnTheWayUpSparesTheWindowBackground)
{
    FlagRecordingRootView* top = FlagRecordingRootView::create();
    top->setFrame(rect(0, 0, 100, 100));
    PaintProbeView* opaque = probe(top, rect(10, 10, 50, 50), 1, 0, 0);
    opaque->opaque = true;
    PaintProbeView* inside = probe(opaque, rect(5, 5, 10, 10), 0, 1, 0);
    PaintProbeView* loose = probe(top, rect(70, 70, 10, 10), 0, 0, 1);
    top->flags.clear();
    size_t before = top->getInvalidRects().size();

    inside->setNeedsDisplay();   // covered by its opaque superview
    loose->setNeedsDisplay();    // nothing opaque on the way
    opaque->setNeedsDisplay();   // opaque itself
    EXPECT_EQ(top->flags, (std::vector<bool> { true, false, true }));
    Texts kept = texts(top->getInvalidRects());
    EXPECT_EQ(Texts(kept.begin() + static_cast<std::ptrdiff_t>(before), kept.end()),
        (Texts { "15,15 10x10", "70,70 10x10", "10,10 50x50" }));
}

TEST_F(GNRootViewPaintingTest, ALookThatCachesTheBackgroundPaintsItOncePerSize)
{
    back->removeFromSuperview();
    GNAppearance::removeAllAppearances();
    GNOwned<CachingLook> look = CachingLook::allocAndInit();
    GNAppearance::addAppearance(look.get());
    GNAppearance::setCurrentAppearance(look.get());
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    root->setNeedsDisplay();
    window->update();
    EXPECT_EQ(look->paints, 1);
    EXPECT_EQ(pixel(5, 5), 0xFF00FFu);
    // Later passes draw the kept image.
    root->setNeedsDisplay();
    window->update();
    EXPECT_EQ(look->paints, 1);
    EXPECT_EQ(pixel(199, 99), 0xFF00FFu);
    // Another size paints anew.
    ASSERT_TRUE(display->resizeByUser(window->getWindowHandle(), 240, 120));
    dispatchPending();
    root->setNeedsDisplay();
    window->update();
    EXPECT_EQ(look->paints, 2);
    EXPECT_EQ(pixel(230, 110), 0xFF00FFu);
    // So does a change of look.
    GNAppearance::setCurrentAppearance(look.get());
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    window->update();
    EXPECT_EQ(look->paints, 3);
    GNAppearance::removeAllAppearances();
}

TEST_F(GNRootViewPaintingTest, APatternedBackgroundIsShadedByTheBuiltInImage)
{
    // The built-in image 16: white at the top, black at the bottom.
    TemporaryFolder folder;
    std::shared_ptr<PlatformSurface> shading = PlatformSurface::create(1, 2, false);
    shading->setPixel(0, 0, 0xFFFFFFFFu);
    shading->setPixel(0, 1, 0xFF000000u);
    ASSERT_TRUE(shading->writePNG((folder / "Shading.png").c_str()));
    std::string manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                           "<dict><key>16</key><string>Shading.png</string></dict></plist>\n";
    writeBytes(folder / "BuiltInImages.plist", std::vector<uint8_t>(manifest.begin(), manifest.end()));
    reporter()->resources = GNFilePath::createWithPosixPath(str(folder.path().c_str()));
    GNImage::releaseImageCaches();

    GNImage* pattern = GNImage::create();
    pattern->initOpaqueWithSize(GNSize { 2, 2 });
    for (int32_t i = 0; i < 4; ++i)
        pattern->getSurface()->setPixel(i % 2, i / 2, 0xFF204080u);
    window->setBackgroundPattern(pattern);
    back->removeFromSuperview();
    WindowImageView* view = WindowImageView::create();
    view->setFrame(0, 0, 200, 100);
    root->addSubview(view);
    root->setNeedsDisplay();
    window->update();
    // The shading goes over the tiles at half its alpha, stretched to the
    // window: towards white at the top, towards black at the bottom.
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8) {
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 8)
                return false;
        }
        return true;
    };
    EXPECT_PRED2(near, pixel(100, 0), 0x8F9FBFu);
    EXPECT_PRED2(near, pixel(100, 99), 0x102040u);
    GNImage::releaseImageCaches();
    reporter()->resources.reset();
}

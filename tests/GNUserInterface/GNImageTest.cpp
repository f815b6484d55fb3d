/*
 * Checks images from creation to screen: initial pixels and size limits, colour keys, compositing,
 * clipping, scaling, drawing into an image, and use as a cursor. The drawing tests share one
 * order: build a small image, open a target with contextOn, draw, then read pixels from the
 * surface that finishDrawing returns. The draw calls name no target, so contextOn has to come
 * first. Pixels are 32-bit values with alpha in the top byte, then red, green and blue. Broken
 * limits that end the process are tested in child processes, while raised exceptions are caught in
 * place through raisedBy.
 */
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNCursor.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNRootView.h"
#include "Platform/PlatformDisplay.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using GNImageTest = DrawingTest;

GNImage* imageOf(GNSize size, bool alpha)
{
    GNImage* image = GNImage::create();
    if (alpha)
        image->initWithSize(size);
    else
        image->initOpaqueWithSize(size);
    return image;
}

// An image whose pixels are set one by one.
GNImage* imageWithPixels(int32_t width, int32_t height, bool alpha, const std::vector<uint32_t>& pixels)
{
    GNImage* image = imageOf(GNSize { static_cast<float>(width), static_cast<float>(height) }, alpha);
    // Pixels run row by row: in an image 100 wide, index 909 is column 9 of row 9. The vector
    // needs at least width * height entries, since its indexing is unchecked.
    for (int32_t i = 0; i < width * height; ++i)
        image->getSurface()->setPixel(i % width, i / width, pixels[static_cast<size_t>(i)]);
    return image;
}

GNRect rect(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

TEST_F(GNImageTest, NewImagesAreCleared)
{
    GNImage* withAlpha = imageOf(GNSize { 3, 2 }, true);
    // Transparent pixels carry no colour in premultiplied storage.
    EXPECT_EQ(withAlpha->getSurface()->getPixel(2, 1), 0u);
    EXPECT_FALSE(withAlpha->isOpaque());
    EXPECT_TRUE(withAlpha->isDrawable());
    GNImage* opaque = imageOf(GNSize { 3, 2 }, false);
    EXPECT_EQ(opaque->getSurface()->getPixel(2, 1), 0xFFFFFFFFu);

    // The key has to be set before the init here: an opaque image is then filled with its key
    // colour instead of the white seen above.
    GNImage* keyed = GNImage::create();
    keyed->setColorKey(GNColor::getColorWithRGB(0, 1, 0));
    keyed->initOpaqueWithSize(GNSize { 3, 2 });
    EXPECT_EQ(keyed->getSurface()->getPixel(0, 0), 0xFF00FF00u);

    // Fractions of a pixel are kept in the size but not in the pixels.
    GNImage* fractional = imageOf(GNSize { 3.5f, 2.25f }, true);
    EXPECT_EQ(fractional->getSize().width, 3.5f);
    EXPECT_EQ(fractional->getSurface()->getWidth(), 3);
    // The description rounds 3.5 to 4, while the surface cuts it down to 3, so the two widths
    // differ for the same image.
    EXPECT_EQ(textOf(fractional->getObjectDescription()), "GNImage (4 x 2)");
}

TEST(GNImageDeathTest, OffscreenImagesHaveLimits)
{
    // Runs in the child process that EXPECT_EXIT starts. The exit(0) marks a creation that went
    // through; merely returning would fail the expectation. The pool is made by hand because this
    // test uses no fixture.
    auto make = [](GNSize size) {
        installFatalErrorEcho();
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        GNImage* image = GNImage::create();
        image->initWithSize(size);
        pool->release();
        exit(0);
    };
    EXPECT_EXIT(make(GNSize { 10000, 5000 }), testing::ExitedWithCode(0), "");
    // Half a pixel over the limit already fails, although it would be cut down to the accepted
    // 10000: the size is checked before its fraction is dropped.
    EXPECT_EXIT(make(GNSize { 10000.5f, 10 }), testing::ExitedWithCode(1),
        "Cannot create offscreen image. Maybe your displayed objects are too large.");
    EXPECT_EXIT(make(GNSize { 10, 5001 }), testing::ExitedWithCode(1),
        "Cannot create offscreen image. Maybe your displayed objects are too large.");
    // Positive, but less than one whole pixel wide. The parentheses are escaped because the
    // expected text is a regular expression.
    EXPECT_EXIT(make(GNSize { 0.5f, 10 }), testing::ExitedWithCode(1),
        "Cannot create image of size \\(0.500000,10.000000\\): Too small.");
}

TEST_F(GNImageTest, NonPositiveSizesAreAssertions)
{
    GNImage* image = GNImage::create();
    // A zero width raises an exception that can be caught, unlike the 0.5 above, which ends the
    // process. The reason carries the text of the failed condition.
    Raised raised = raisedBy([&] { image->initWithSize(GNSize { 0, 10 }); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("size.width > 0"), std::string::npos);
}

TEST_F(GNImageTest, ColourKeysMakeExactlyTheirColourTransparent)
{
    // The second pixel misses the key by a single step of green and must survive, so matching has
    // no tolerance. Key pixels sit at both ends of the row.
    GNImage* image = imageWithPixels(4, 1, false, { 0xFF00FF00u, 0xFF00FE00u, 0xFFFF0000u, 0xFF00FF00u });
    image->setColorKey(GNColor::getColorWithRGB(0, 1, 0));
    contextOn(4, 1, 0xFF123456u);
    image->drawAtPoint(GNPoint { 0, 0 });
    PlatformSurface& surface = finishDrawing();
    EXPECT_EQ(surface.getPixel(0, 0), 0xFF123456u);
    EXPECT_EQ(surface.getPixel(1, 0), 0xFF00FE00u);
    EXPECT_EQ(surface.getPixel(2, 0), 0xFFFF0000u);
    EXPECT_EQ(surface.getPixel(3, 0), 0xFF123456u);
}

struct OperationCase {
    int32_t operation;
    uint32_t expected;  // a pixel half covered by the image, over white
};

// The image: one opaque black pixel and one transparent one.
const OperationCase kOperationCases[] = {
    { GNCompositeCopy, 0xFF000000u },                // copy: even the transparent pixel replaces
    { GNCompositeSourceOver, 0xFFFFFFFFu },          // blending keeps the background
    { GNCompositeSourceOverHalfAlpha, 0xFFFFFFFFu },
    { GNCompositeSourceOverHalfAlpha2, 0xFFFFFFFFu },
};

TEST_F(GNImageTest, OperationsCompositeAsNamed)
{
    for (const OperationCase& c : kOperationCases) {
        SCOPED_TRACE(c.operation);
        GNImage* image = imageWithPixels(2, 1, true, { 0xFF000000u, 0x00000000u });
        contextOn(2, 1);
        image->compositeToPoint(GNPoint { 0, 0 }, c.operation);
        PlatformSurface& surface = finishDrawing();
        // The table's value is compared with the transparent pixel; the black one is judged by the
        // branch below.
        EXPECT_EQ(surface.getPixel(1, 0), c.expected);
        uint32_t black = surface.getPixel(0, 0);
        // Relies on the numeric order of the constants: both half-alpha operations must lie at or
        // above this one, and copy and source-over below it. Half of 0 plus half of 255 is 127.5,
        // hence the tolerance of 1.
        if (c.operation >= GNCompositeSourceOverHalfAlpha) {
            // Half the alpha: half way between black and white.
            EXPECT_NEAR(static_cast<int>(black & 0xFF), 128, 1);
        } else {
            EXPECT_EQ(black, 0xFF000000u);
        }
    }
}

TEST_F(GNImageTest, OnlyTheVisiblePartOfTheSourceIsDrawnAtThePoint)
{
    std::vector<uint32_t> pixels(100 * 100, 0xFF00FF00u);
    pixels[0] = 0xFFFF0000u;           // (0, 0)
    pixels[9 * 100 + 9] = 0xFF0000FFu; // (9, 9)
    GNImage* image = imageWithPixels(100, 100, false, pixels);
    contextOn(120, 120);
    // Only (0, 0) to (9, 9) of the requested square lies in the image. That part's corner lands on
    // the point itself, not 10 pixels further in, so source pixel (9, 9) arrives at (59, 59) and
    // (60, 60) stays white.
    image->drawFromRectToPoint(rect(-10, -10, 20, 20), GNPoint { 50, 50 });
    // Entirely outside the image: nothing.
    image->drawFromRectToPoint(rect(200, 200, 20, 20), GNPoint { 0, 0 });
    PlatformSurface& surface = finishDrawing();
    EXPECT_EQ(surface.getPixel(50, 50), 0xFFFF0000u);
    EXPECT_EQ(surface.getPixel(59, 59), 0xFF0000FFu);
    EXPECT_EQ(surface.getPixel(60, 60), 0xFFFFFFFFu);
    EXPECT_EQ(surface.getPixel(49, 49), 0xFFFFFFFFu);
    EXPECT_EQ(surface.getPixel(0, 0), 0xFFFFFFFFu);
}

TEST_F(GNImageTest, DrawnSizesStretch)
{
    GNImage* image = imageWithPixels(10, 10, false, std::vector<uint32_t>(100, 0xFF0000FFu));
    image->setSize(GNSize { 20, 20 });
    EXPECT_EQ(image->getDrawnSize().width, 20);
    contextOn(30, 30);
    image->drawAtPoint(GNPoint { 0, 0 });
    PlatformSurface& surface = finishDrawing();
    EXPECT_EQ(surface.getPixel(19, 19), 0xFF0000FFu);
    EXPECT_EQ(surface.getPixel(20, 20), 0xFFFFFFFFu);
    // The natural size resets the drawn size.
    image->setSize(GNSize { 10, 10 });
    // A drawn size of 0 means that none is set and the natural size applies.
    EXPECT_EQ(image->getDrawnSize().width, 0);
}

struct FitCase {
    GNSize natural;
    GNSize box;
    GNSize drawn;
};

// In the last row the ratios are 50 / 200 = 0.25 and 30 / 90 = 0.33. The smaller gives 50 by 22.5,
// cut to 22. Zeros mean that no drawn size was set, so small images are not enlarged.
const FitCase kFitCases[] = {
    { { 100, 40 }, { 50, 50 }, { 50, 20 } },  // too wide
    { { 40, 100 }, { 50, 50 }, { 20, 50 } },  // too tall
    { { 40, 40 }, { 50, 50 }, { 0, 0 } },     // fits: the natural size
    { { 200, 90 }, { 50, 30 }, { 50, 22 } },  // both: the smaller ratio, truncated
};

TEST_F(GNImageTest, ScaleToFitKeepsTheShape)
{
    for (const FitCase& c : kFitCases) {
        SCOPED_TRACE(c.natural.width);
        GNImage* image = imageOf(c.natural, true);
        image->scaleToFit(c.box.width, c.box.height);
        EXPECT_EQ(image->getDrawnSize().width, c.drawn.width);
        EXPECT_EQ(image->getDrawnSize().height, c.drawn.height);
    }
}

TEST_F(GNImageTest, ImagesAreDrawnIntoAndCopied)
{
    GNImage* image = imageOf(GNSize { 8, 8 }, true);
    // Makes the image's own context current until unlockFocus, which must follow to bring the
    // focus depth back to 0.
    image->lockFocus();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    EXPECT_EQ(context, image->getGraphicsContext());
    context->setColor(GNColor::getColorWithRGB(1, 0, 0));
    context->fillRect(2, 2, 4, 4);
    // A copy of what the image shows in a rectangle.
    GNImage* cutout = GNImage::create();
    // Reads from the focused context, so it has to run before unlockFocus. The rectangle starts at
    // (1, 1), which puts the image's red pixel (2, 2) at (1, 1) of the cutout.
    cutout->initWithFocusedRect(rect(1, 1, 3, 3));
    image->unlockFocus();
    EXPECT_EQ(GNGraphicsContext::getFocusDepth(), 0);
    EXPECT_EQ(image->getSurface()->getPixel(2, 2), 0xFFFF0000u);
    EXPECT_EQ(image->getSurface()->getPixel(1, 1), 0u);
    EXPECT_TRUE(cutout->isOpaque());
    EXPECT_EQ(cutout->getSurface()->getPixel(1, 1), 0xFFFF0000u);
    // The transparent corner became opaque (black: no colour was left in it).
    EXPECT_EQ(cutout->getSurface()->getPixel(0, 0) >> 24, 0xFFu);

    // Asking for the depth the image already has returns the same object, so a caller cannot count
    // on getting a separate copy.
    EXPECT_EQ(image->getCopyWithDepth(32), image);
    GNImage* copy = image->getCopyWithDepth(24);
    EXPECT_NE(copy, image);
    EXPECT_EQ(copy->getSurface()->getPixel(3, 3), 0xFFFF0000u);

    // Nothing has the focus any more, so there are no pixels to take and the init raises.
    Raised raised = raisedBy([] {
        GNImage* nowhere = GNImage::create();
        nowhere->initWithFocusedRect(GNRect { { 0, 0 }, { 2, 2 } });
    });
    EXPECT_EQ(raised.name, "GNNotImplementedException");
}

TEST_F(GNImageTest, CursorsHoldTheirImage)
{
    GNImage* image = imageOf(GNSize { 16, 16 }, true);
    // Later counts are compared with this one, so the test does not depend on the count a new
    // image starts with.
    int32_t held = image->getRetainCount();
    GNCursor* cursor = GNCursor::getCursorWithImage(image, GNPoint { 3, 4 });
    EXPECT_EQ(cursor->getImage(), image);
    EXPECT_EQ(image->getRetainCount(), held + 1);
    EXPECT_EQ(cursor->getHotSpot().x, 3);
    cursor->setImage(nullptr);
    EXPECT_EQ(image->getRetainCount(), held);
}

TEST_F(GNImageTest, TheDisplayShowsACursorMadeOfTheImageAndItsHotSpot)
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    // White is the key of cursor images: it shows transparent.
    GNImage* image = imageWithPixels(3, 2, false, { 0xFFFFFFFF, 0xFFFF0000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF00FF00 });
    image->setColorKey(GNColor::getColorWithRGB(1, 1, 1));
    // The fraction of the hot spot is dropped: 1.7 becomes 1, where rounding would give 2.
    GNCursor* cursor = GNCursor::getCursorWithImage(image, GNPoint { 1.7f, 1 });
    GNRootView::setCurrentCursor(cursor);
    EXPECT_EQ(GNRootView::getCurrentCursor(), cursor);
    ASSERT_EQ(display->getCursor(), PlatformCursorImage);
    std::shared_ptr<PlatformSurface> shown = display->getCursorImage();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->getPixel(0, 0) >> 24, 0u);
    EXPECT_EQ(shown->getPixel(1, 0), 0xFFFF0000u);
    EXPECT_EQ(shown->getPixel(0, 1), 0xFF000000u);
    EXPECT_EQ(display->getCursorHotX(), 1);
    EXPECT_EQ(display->getCursorHotY(), 1);
    // The same cursor again reuses the keyed pixels.
    GNRootView::setCurrentCursor(cursor);
    // Comparing pointers is reliable here: shown keeps the first surface alive, so a new one could
    // not reuse its address.
    EXPECT_EQ(display->getCursorImage(), shown);
    // A cursor without an image, and none, show the arrow.
    GNRootView::setCurrentCursor(GNCursor::getCursorWithImage(nullptr, GNPoint { 0, 0 }));
    EXPECT_EQ(display->getCursor(), PlatformCursorArrow);
    EXPECT_FALSE(display->getCursorImage());
    GNRootView::setCurrentCursor(nullptr);
    EXPECT_EQ(display->getCursor(), PlatformCursorArrow);
}

} // namespace

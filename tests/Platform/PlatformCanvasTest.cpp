// A canvas sets the Cairo context's colour, matrix, line width and caps only
// when they change; these cases show that what a restore, an image or a
// clear puts back into the context never stands for the canvas's own state.
#include "Platform/PlatformCanvas.h"
#include "Platform/PlatformSurface.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Runs each case of one table on a canvas over a fresh white surface of 64 x 64 and then compares
// a single pixel with the expected colour. The steps set a state, draw with it, let something else
// touch the context, and draw once more without setting the state again. That last drawing decides
// the case, so a pixel that stays white or has another colour means the state was lost on the way.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Only the offsets are set; the other members keep their defaults, which have to leave sizes
// unchanged for the pixels in the table to hold. With translation(20, 0) the point (1, 1) lands on
// (21, 1).
PlatformMatrix translation(double dx, double dy)
{
    PlatformMatrix matrix;
    matrix.dx = dx;
    matrix.dy = dy;
    return matrix;
}

TEST(PlatformCanvasTest, DrawingsUseTheCanvassOwnStateAfterWhateverChangedTheContext)
{
    struct Case {
        const char* name;
        // Leaves the canvas in a state; the last fillRect of 4 x 4 at (0, 0)
        // in that state must cover the pixel to check with the colour.
        std::function<void(PlatformCanvas&, PlatformSurface&)> steps;
        int32_t x;
        int32_t y;
        uint32_t color;
    };
    const Case cases[] = {
        { "a colour set inside a restored clip",
            [](PlatformCanvas& canvas, PlatformSurface&) {
                canvas.setColor(kRed);
                canvas.fillRect(40, 40, 2, 2);
                canvas.saveClip();
                canvas.setColor(kBlue);
                canvas.fillRect(44, 40, 2, 2);
                canvas.restoreClip();
                // Restoring the clip does not bring back the red that was current at the save: the
                // colour set last, blue, still applies.
                canvas.fillRect(0, 0, 4, 4);
            },
            1, 1, kBlue },
        { "a matrix set inside a restored clip",
            [](PlatformCanvas& canvas, PlatformSurface&) {
                canvas.setColor(kRed);
                canvas.fillRect(40, 40, 2, 2);
                canvas.saveClip();
                canvas.setMatrix(translation(20, 0));
                canvas.fillRect(0, 40, 2, 2);
                canvas.restoreClip();
                // With the offset of 20 kept, this covers x 20 to 23. Had the restore taken the
                // matrix back, it would cover x 0 to 3 and leave (21, 1) white.
                canvas.fillRect(0, 0, 4, 4);
            },
            21, 1, kRed },
        { "a line width set inside a restored clip",
            [](PlatformCanvas& canvas, PlatformSurface&) {
                canvas.setColor(kGreen);
                canvas.saveClip();
                canvas.setLineWidth(7);
                canvas.drawLine(40, 40, 50, 40);
                canvas.restoreClip();
                // A line decides this case instead of a rectangle. At width 7 around y 10 it
                // reaches row 13, which a thin line would leave white.
                canvas.drawLine(0, 10, 20, 10);
            },
            10, 13, kGreen },
        { "the colour of a clear",
            [](PlatformCanvas& canvas, PlatformSurface&) {
                canvas.setColor(kRed);
                canvas.fillRect(40, 40, 2, 2);
                canvas.clear(kWhite);
                // The clear paints with white, so white left in the context would make this
                // rectangle invisible on the cleared surface.
                canvas.fillRect(0, 0, 4, 4);
            },
            1, 1, kRed },
        { "the matrix of a clear",
            [](PlatformCanvas& canvas, PlatformSurface&) {
                canvas.setColor(kRed);
                canvas.setMatrix(translation(10, 10));
                // Drawing here uses the offset before the clear, so the rectangle after it depends
                // on an offset that is not set again.
                canvas.fillRect(30, 30, 2, 2);
                canvas.clear(kWhite);
                canvas.fillRect(0, 0, 4, 4);
            },
            11, 11, kRed },
        { "a rectangle of its own colour",
            [](PlatformCanvas& canvas, PlatformSurface&) {
                canvas.setColor(kBlue);
                canvas.fillRect(40, 40, 2, 2);
                canvas.fillRectWithColor(44, 40, 2, 2, kGreen);
                // The green belonged to that one call; this rectangle is blue again.
                canvas.fillRect(0, 0, 4, 4);
            },
            1, 1, kBlue },
        { "an image drawn in between",
            [](PlatformCanvas& canvas, PlatformSurface&) {
                auto image = PlatformSurface::create(2, 2, false);
                image->fill(kGreen);
                canvas.setColor(kRed);
                canvas.setMatrix(translation(30, 0));
                canvas.fillRect(0, 40, 2, 2);
                // The image lands at (40, 40) through the offset of 30, clear of the pixel
                // checked.
                canvas.drawSurface(*image, { 0, 0, 2, 2 }, { 10, 40, 2, 2 }, PlatformCompositing::SourceOver, 1.0);
                canvas.fillRect(0, 0, 4, 4);
            },
            31, 1, kRed },
        { "a clip rectangle in between",
            [](PlatformCanvas& canvas, PlatformSurface&) {
                canvas.setColor(kBlue);
                canvas.setMatrix(translation(5, 5));
                canvas.fillRect(40, 40, 2, 2);
                // The clip is large enough to hold the last rectangle, which covers 5 to 8 both
                // ways, so only a lost colour or offset can fail the case.
                canvas.intersectClipRect(0, 0, 64, 64);
                canvas.fillRect(0, 0, 4, 4);
            },
            6, 6, kBlue },
    };
    for (const Case& c : cases) {
        auto surface = PlatformSurface::create(64, 64, false);
        surface->fill(kWhite);
        {
            // The canvas is flushed and gone before the pixel is read, so that no drawing is still
            // pending in it.
            PlatformCanvas canvas(surface);
            c.steps(canvas, *surface);
            canvas.flush();
        }
        // The top byte is forced to 0xFF, as in the expected colours, so only red, green and blue
        // are compared.
        EXPECT_EQ(surface->getPixel(c.x, c.y) | 0xFF000000u, c.color) << c.name;
    }
}

}  // namespace

#include "Platform/PlatformCanvas.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformSurface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

PlatformDisplay* headless()
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    EXPECT_STREQ(display->getName(), "headless");
    return display;
}

TEST(PlatformDisplayTest, HeadlessWindowsLiveOnAFixedVirtualScreen)
{
    PlatformDisplay* display = headless();
    EXPECT_EQ(display->getScreenWidth(), 1920);
    EXPECT_EQ(display->getScreenHeight(), 1080);

    PlatformWindowHandle window = display->createWindow(100, 50, 64, 48, "Orvo");
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(display->isWindow(window));
    EXPECT_FALSE(display->isWindowVisible(window));
    EXPECT_EQ(display->getWindowTitle(window), "Orvo");
    PlatformPixelRect frame;
    ASSERT_TRUE(display->getWindowFrame(window, &frame));
    EXPECT_EQ(frame.x, 100);
    EXPECT_EQ(frame.height, 48);
    std::shared_ptr<PlatformSurface> store = display->getBackingStore(window);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->getWidth(), 64);
    EXPECT_EQ(store->getPixel(63, 47), kWhite);
    EXPECT_TRUE(display->showWindow(window, true));
    EXPECT_TRUE(display->isWindowVisible(window));
    EXPECT_TRUE(display->waitForPaint(window, 1));

    int32_t x = 3;
    int32_t y = 4;
    ASSERT_TRUE(display->clientToScreen(window, &x, &y));
    EXPECT_EQ(x, 103);
    EXPECT_EQ(y, 54);
    ASSERT_TRUE(display->screenToClient(window, &x, &y));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(display->getNativeWindowId(window), 0u);

    // Stale handles find nothing, and are never given out again.
    display->destroyWindow(window);
    EXPECT_FALSE(display->isWindow(window));
    EXPECT_FALSE(display->getBackingStore(window));
    EXPECT_FALSE(display->clientToScreen(window, &x, &y));
    EXPECT_FALSE(display->showWindow(window, true));
    PlatformWindowHandle next = display->createWindow(0, 0, 1, 1, "");
    EXPECT_NE(next, window);
    display->destroyWindow(next);
    EXPECT_EQ(display->createWindow(0, 0, 0, 10, ""), 0u);
}

TEST(PlatformDisplayTest, ResizingKeepsTheSharedPixels)
{
    PlatformDisplay* display = headless();
    PlatformWindowHandle window = display->createWindow(0, 0, 4, 4, "");
    display->getBackingStore(window)->setPixel(1, 1, 0xFF112233u);
    display->getBackingStore(window)->setPixel(3, 3, 0xFF445566u);
    ASSERT_TRUE(display->setWindowFrame(window, { 10, 20, 3, 5 }));
    std::shared_ptr<PlatformSurface> store = display->getBackingStore(window);
    EXPECT_EQ(store->getWidth(), 3);
    EXPECT_EQ(store->getHeight(), 5);
    EXPECT_EQ(store->getPixel(1, 1), 0xFF112233u);
    EXPECT_EQ(store->getPixel(2, 4), kWhite);
    // Moving alone keeps the same store.
    ASSERT_TRUE(display->setWindowFrame(window, { 30, 40, 3, 5 }));
    EXPECT_EQ(display->getBackingStore(window), store);
    EXPECT_FALSE(display->setWindowFrame(window, { 0, 0, 0, 5 }));
    display->destroyWindow(window);
}

struct ScrollCase {
    const char* name;
    PlatformPixelRect rect;
    int32_t dx;
    int32_t dy;
    const char* expected;  // the 4 rows of 4 pixels afterwards
};

// Pixel (x, y) starts with the value 4 y + x; the picture lists each
// pixel's value as a letter: a = 0 ... p = 15.
const ScrollCase kScrollCases[] = {
    { "down by one", { 0, 0, 4, 4 }, 0, 1, "abcd" "abcd" "efgh" "ijkl" },
    { "up by one", { 0, 0, 4, 4 }, 0, -1, "efgh" "ijkl" "mnop" "mnop" },
    { "right by two inside a part", { 0, 1, 4, 2 }, 2, 0, "abcd" "efef" "ijij" "mnop" },
    // What the move uncovers keeps its old pixels.
    { "left and down", { 0, 0, 4, 4 }, -1, 1, "abcd" "bcdh" "fghl" "jklp" },
    { "everything out of the rectangle", { 0, 0, 4, 4 }, 0, 5, "abcd" "efgh" "ijkl" "mnop" },
};

TEST(PlatformDisplayTest, ScrollingMovesThePixelsInsideTheRectangle)
{
    PlatformDisplay* display = headless();
    for (const ScrollCase& c : kScrollCases) {
        SCOPED_TRACE(c.name);
        PlatformWindowHandle window = display->createWindow(0, 0, 4, 4, "");
        std::shared_ptr<PlatformSurface> store = display->getBackingStore(window);
        for (int32_t i = 0; i < 16; ++i)
            store->setPixel(i % 4, i / 4, 0xFF000000u | static_cast<uint32_t>(i));
        ASSERT_TRUE(display->scrollRect(window, c.rect, c.dx, c.dy));
        std::string picture;
        for (int32_t i = 0; i < 16; ++i)
            picture += static_cast<char>('a' + (store->getPixel(i % 4, i / 4) & 0xFF));
        EXPECT_EQ(picture, c.expected);
        display->destroyWindow(window);
    }
}

TEST(PlatformDisplayTest, CaptureWritesTheBackingStoreAsPng)
{
    PlatformDisplay* display = headless();
    PlatformWindowHandle window = display->createWindow(0, 0, 5, 3, "");
    {
        PlatformCanvas canvas(display->getBackingStore(window));
        canvas.setColor(0xFF2040C0u);
        canvas.fillRect(1, 1, 3, 1);
    }
    std::string path = "display-capture.png";
    ASSERT_TRUE(display->captureWindow(window, path.c_str()));
    std::shared_ptr<PlatformSurface> read = PlatformSurface::createFromPNG(path.c_str());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getWidth(), 5);
    EXPECT_EQ(read->getPixel(0, 0), kWhite);
    EXPECT_EQ(read->getPixel(1, 1), 0xFF2040C0u);
    EXPECT_EQ(read->getPixel(3, 1), 0xFF2040C0u);
    EXPECT_EQ(read->getPixel(4, 1), kWhite);
    std::remove(path.c_str());
    EXPECT_FALSE(display->captureWindow(window + 1000, path.c_str()));
    EXPECT_FALSE(PlatformSurface::createFromPNG("/nonexistent/picture.png"));
    display->destroyWindow(window);
}

} // namespace

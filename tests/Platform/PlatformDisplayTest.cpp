#include "Platform/PlatformCanvas.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformSurface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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
    std::vector<PlatformPixelRect> uncovered;
};

// Pixel (x, y) starts with the value 4 y + x; the picture lists each
// pixel's value as a letter: a = 0 ... p = 15.
const ScrollCase kScrollCases[] = {
    { "down by one", { 0, 0, 4, 4 }, 0, 1, "abcd" "abcd" "efgh" "ijkl", { { 0, 0, 4, 1 } } },
    { "up by one", { 0, 0, 4, 4 }, 0, -1, "efgh" "ijkl" "mnop" "mnop", { { 0, 3, 4, 1 } } },
    { "right by two inside a part", { 0, 1, 4, 2 }, 2, 0, "abcd" "efef" "ijij" "mnop", { { 0, 1, 2, 2 } } },
    // What the move uncovers keeps its old pixels; the strips are the rows
    // across the whole width, then the columns beside what stays.
    { "left and down", { 0, 0, 4, 4 }, -1, 1, "abcd" "bcdh" "fghl" "jklp", { { 0, 0, 4, 1 }, { 3, 1, 1, 3 } } },
    { "everything out of the rectangle", { 0, 0, 4, 4 }, 0, 5, "abcd" "efgh" "ijkl" "mnop", { { 0, 0, 4, 4 } } },
    { "a rectangle reaching out of the window", { 2, 2, 6, 6 }, 0, -1, "abcd" "efgh" "ijop" "mnop",
        { { 2, 3, 2, 1 } } },
    { "no move", { 0, 0, 4, 4 }, 0, 0, "abcd" "efgh" "ijkl" "mnop", {} },
};

TEST(PlatformDisplayTest, ScrollingMovesThePixelsInsideTheRectangleAndAnswersWhatItUncovers)
{
    PlatformDisplay* display = headless();
    for (const ScrollCase& c : kScrollCases) {
        SCOPED_TRACE(c.name);
        PlatformWindowHandle window = display->createWindow(0, 0, 4, 4, "");
        std::shared_ptr<PlatformSurface> store = display->getBackingStore(window);
        for (int32_t i = 0; i < 16; ++i)
            store->setPixel(i % 4, i / 4, 0xFF000000u | static_cast<uint32_t>(i));
        std::vector<PlatformPixelRect> uncovered { { 9, 9, 9, 9 } };
        ASSERT_TRUE(display->scrollRect(window, c.rect, c.dx, c.dy, &uncovered));
        std::string picture;
        for (int32_t i = 0; i < 16; ++i)
            picture += static_cast<char>('a' + (store->getPixel(i % 4, i / 4) & 0xFF));
        EXPECT_EQ(picture, c.expected);
        ASSERT_EQ(uncovered.size(), c.uncovered.size());
        for (size_t i = 0; i < uncovered.size(); ++i) {
            EXPECT_EQ(uncovered[i].x, c.uncovered[i].x);
            EXPECT_EQ(uncovered[i].y, c.uncovered[i].y);
            EXPECT_EQ(uncovered[i].width, c.uncovered[i].width);
            EXPECT_EQ(uncovered[i].height, c.uncovered[i].height);
        }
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

// What the window procedure heard, in order: kind and window.
struct Heard {
    uint32_t kind;
    PlatformWindowHandle window;
    uint64_t first;
    uint64_t second;
};

// Installs a procedure that records every message and handles none, and
// removes it again.
class RecordingProcedure {
public:
    explicit RecordingProcedure(PlatformDisplay* display)
        : _display(display)
    {
        display->setWindowProcedure([this](const PlatformMessage& message) {
            heard.push_back({ message.kind, message.window, message.first, message.second });
            return false;
        });
    }
    ~RecordingProcedure() { _display->setWindowProcedure(nullptr); }

    std::vector<uint32_t> kindsFor(PlatformWindowHandle window) const
    {
        std::vector<uint32_t> kinds;
        for (const Heard& message : heard) {
            if (message.window == window)
                kinds.push_back(message.kind);
        }
        return kinds;
    }

    std::vector<Heard> heard;

private:
    PlatformDisplay* _display;
};

// The messages the queue holds for windows, without waiting.
std::vector<PlatformMessage> takePosted()
{
    std::vector<PlatformMessage> taken;
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    PlatformMessage message;
    while (queue->getCount() > 0 && queue->peek(&message, true))
        taken.push_back(message);
    return taken;
}

// A frame at (100, 100) of 400 x 300 with a 20-pixel menu bar, and two
// children of 100 x 50 in it.
struct FrameFixture {
    explicit FrameFixture(PlatformDisplay* display)
        : display(display)
    {
        frame = display->createWindowOfKind(PlatformWindowKind::Frame, 0, { 100, 100, 400, 300 }, "Frame");
        display->setMenuBarHeight(frame, 20);
        back = display->createWindowOfKind(PlatformWindowKind::Child, frame, { 13, 32, 100, 50 }, "Back");
        front = display->createWindowOfKind(PlatformWindowKind::Child, frame, { 203, 62, 100, 50 }, "Front");
        for (PlatformWindowHandle window : { frame, back, front })
            display->showWindow(window, true);
    }
    ~FrameFixture() { display->destroyWindow(frame); }

    PlatformDisplay* display;
    PlatformWindowHandle frame = 0;
    PlatformWindowHandle back = 0;
    PlatformWindowHandle front = 0;
};

TEST(PlatformDisplayTest, ChildWindowsLiveInTheFramesAreaBelowItsMenuBar)
{
    PlatformDisplay* display = headless();
    FrameFixture f(display);
    EXPECT_EQ(display->getWindowKind(f.back), PlatformWindowKind::Child);
    EXPECT_EQ(display->getParentWindow(f.back), f.frame);
    EXPECT_EQ(display->getChildWindows(f.frame), (std::vector<PlatformWindowHandle> { f.front, f.back }));
    // Handles are wider than 32 bits.
    EXPECT_GT(f.back, PlatformWindowHandle { 0xFFFFFFFF });
    PlatformPixelRect area;
    ASSERT_TRUE(display->getChildArea(f.frame, &area));
    EXPECT_EQ(area.y, 20);
    EXPECT_EQ(area.height, 280);
    int32_t x = 0;
    int32_t y = 0;
    ASSERT_TRUE(display->clientToScreen(f.back, &x, &y));
    EXPECT_EQ(x, 113);
    EXPECT_EQ(y, 152);
    PlatformWindowInsets insets = display->getWindowInsets(f.back);
    EXPECT_GT(insets.top, insets.left);
    // A child needs a frame.
    EXPECT_EQ(display->createWindowOfKind(PlatformWindowKind::Child, 0, { 0, 0, 10, 10 }, ""), 0u);
    EXPECT_EQ(display->createWindowOfKind(PlatformWindowKind::Child, f.back, { 0, 0, 10, 10 }, ""), 0u);

    // The window under a point: a child's client area before the frame's;
    // its border and caption belong to no client area.
    struct Case {
        const char* what;
        int32_t x;
        int32_t y;
        PlatformWindowHandle expected;
    };
    const Case kCases[] = {
        { "the back child's client area", 120, 160, f.back },
        { "the front child's client area", 310, 190, f.front },
        { "the menu bar", 150, 105, f.frame },
        { "the empty area of children", 450, 350, f.frame },
        { "a child's caption", 120, 152 - 5, 0 },
        { "outside every window", 50, 50, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(display->getWindowAtPoint(c.x, c.y), c.expected);
    }
    // Destroying the frame takes its children along.
    PlatformWindowHandle child = f.back;
    display->destroyWindow(f.frame);
    EXPECT_FALSE(display->isWindow(child));
}

TEST(PlatformDisplayTest, TheFrameShowsItsChildrenWithTheirCaptions)
{
    PlatformDisplay* display = headless();
    FrameFixture f(display);
    display->getBackingStore(f.frame)->fill(0xFF808080u);
    display->getBackingStore(f.back)->fill(0xFFC02010u);
    display->getBackingStore(f.front)->fill(0xFF1040E0u);
    display->activateWindow(f.back);
    std::shared_ptr<PlatformSurface> shown = display->composeWindow(f.frame);
    ASSERT_TRUE(shown);
    // Client areas at their places below the menu bar.
    EXPECT_EQ(shown->getPixel(13 + 5, 20 + 32 + 5), 0xFFC02010u);
    EXPECT_EQ(shown->getPixel(203 + 50, 20 + 62 + 25), 0xFF1040E0u);
    // The active child's caption is dark blue, the other's grey.
    PlatformWindowInsets insets = display->getWindowInsets(f.back);
    int32_t captionY = 20 + 32 - insets.top + insets.left + 3;
    EXPECT_EQ(shown->getPixel(13 + 1, captionY), 0xFF0A246Au);
    EXPECT_EQ(shown->getPixel(203 + 1, 20 + 62 - insets.top + insets.left + 3), 0xFF808080u);
    // The frame's own pixels elsewhere; its backing store keeps no child.
    EXPECT_EQ(shown->getPixel(395, 295), 0xFF808080u);
    EXPECT_EQ(display->getBackingStore(f.frame)->getPixel(18, 57), 0xFF808080u);
    // A hidden or minimised child is not shown.
    display->setShowState(f.back, PlatformShowState::Minimized);
    EXPECT_EQ(display->composeWindow(f.frame)->getPixel(18, 57), 0xFF808080u);
}

TEST(PlatformDisplayTest, InputGoesWhereTheWindowSystemWouldSendIt)
{
    PlatformDisplay* display = headless();
    FrameFixture f(display);
    RecordingProcedure procedure(display);
    takePosted();
    display->activateWindow(f.front);
    procedure.heard.clear();

    // A press on the back child activates it first: the focus moves.
    display->movePointer(120, 160);
    display->pressButton(1);
    display->releaseButton(1);
    EXPECT_EQ(display->getActiveChild(f.frame), f.back);
    EXPECT_EQ(display->getFocus(), f.back);
    EXPECT_EQ(procedure.kindsFor(f.front), (std::vector<uint32_t> { PlatformMessageKindKillFocus }));
    EXPECT_EQ(procedure.kindsFor(f.back), (std::vector<uint32_t> { PlatformMessageKindSetFocus }));
    std::vector<PlatformMessage> posted = takePosted();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].kind, PlatformMessageKindMouseMove);
    EXPECT_EQ(posted[1].kind, PlatformMessageKindLeftButtonDown);
    EXPECT_EQ(posted[1].window, f.back);
    EXPECT_EQ(posted[1].x, 120);
    EXPECT_EQ(posted[1].modifiers, PlatformModifierLeftButton);
    EXPECT_EQ(posted[2].kind, PlatformMessageKindLeftButtonUp);

    // While a window holds the pointer, every pointer message is its own.
    display->setCapture(f.front);
    display->movePointer(5, 5);
    posted = takePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].window, f.front);
    display->releaseCapture();

    // Keys go to the focus and carry what they type; only the translate
    // step makes the character message. With Control a key types nothing.
    display->pressKey('A', U'a');
    display->pressKey(PlatformKeyControl);
    display->pressKey('K', U'k');
    posted = takePosted();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].kind, PlatformMessageKindKeyDown);
    EXPECT_EQ(posted[0].window, f.back);
    EXPECT_EQ(PlatformKeyCharacter(posted[0].second), U'a');
    EXPECT_EQ(posted[2].kind, PlatformMessageKindKeyDown);
    EXPECT_EQ(posted[2].first, uint64_t { 'K' });
    EXPECT_EQ(posted[2].modifiers, PlatformModifierControl);
    EXPECT_FALSE(display->translateMessage(posted[2]));
    EXPECT_TRUE(display->translateMessage(posted[0]));
    std::vector<PlatformMessage> typed = takePosted();
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].kind, PlatformMessageKindCharacter);
    EXPECT_EQ(typed[0].first, uint64_t { 'a' });
    EXPECT_EQ(typed[0].window, f.back);
    display->releaseKey(PlatformKeyControl);
    takePosted();

    // A press on a child's close box is the close command, which the
    // default handling turns into the close message.
    PlatformPixelRect frame;
    display->getWindowFrame(f.front, &frame);
    PlatformWindowInsets insets = display->getWindowInsets(f.front);
    int32_t boxX = 100 + frame.x + frame.width - 10;
    int32_t boxY = 100 + 20 + frame.y - insets.top + insets.left + (insets.top - 2 * insets.left - 1) / 2;
    procedure.heard.clear();
    display->movePointer(boxX, boxY);
    display->pressButton(1);
    display->releaseButton(1);
    EXPECT_EQ(procedure.kindsFor(f.front),
        (std::vector<uint32_t> { PlatformMessageKindSysCommand, PlatformMessageKindClose }));
    takePosted();
}

// The window that took a press keeps the pointer until the last button is
// released, as the window system's implicit grab has it: the moves and the
// release go to it wherever the pointer is by then, and so does a second
// press meanwhile. The next press after the release goes where it lands.
TEST(PlatformDisplayTest, APressKeepsThePointerWithItsWindowUntilTheLastRelease)
{
    PlatformDisplay* display = headless();
    FrameFixture f(display);
    struct OtherWindow {
        PlatformDisplay* display;
        PlatformWindowHandle handle;
        ~OtherWindow() { display->destroyWindow(handle); }
    } shown { display, display->createWindow(700, 100, 200, 100, "Other") };
    const PlatformWindowHandle other = shown.handle;
    display->showWindow(other, true);
    struct Case {
        const char* what;
        int32_t x;  // where the pointer goes while the button is held
        int32_t y;
        int32_t secondButton;  // pressed and released on the way, or 0
        PlatformWindowHandle landsOn;  // where a press there would go without a grab
    };
    const Case kCases[] = {
        { "outside every window", 1500, 900, 0, 0 },
        { "over another window", 750, 150, 0, other },
        { "over the frame's other child", 353, 207, 0, f.front },
        { "over another window, a second button pressed there", 750, 150, 2, other },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        takePosted();
        display->movePointer(120, 160);  // on the back child
        display->pressButton(1);
        display->movePointer(c.x, c.y);
        if (c.secondButton) {
            display->pressButton(c.secondButton);
            display->releaseButton(c.secondButton);
        }
        display->releaseButton(1);
        std::vector<PlatformMessage> posted = takePosted();
        ASSERT_GE(posted.size(), 4u);
        EXPECT_EQ(posted[1].kind, PlatformMessageKindLeftButtonDown);
        EXPECT_EQ(posted.back().kind, PlatformMessageKindLeftButtonUp);
        EXPECT_EQ(posted.back().x, c.x);
        EXPECT_EQ(posted.back().modifiers, 0u);
        for (size_t i = 0; i < posted.size(); ++i)
            EXPECT_EQ(posted[i].window, f.back) << "message " << i << " of kind " << std::hex << posted[i].kind;
        // A move, the press, the move away, the second button's two, the release.
        EXPECT_EQ(posted.size(), c.secondButton ? 6u : 4u);

        // The grab has ended: a click there goes to the window under the pointer.
        display->pressButton(1);
        display->releaseButton(1);
        posted = takePosted();
        ASSERT_EQ(posted.size(), c.landsOn ? 2u : 0u);
        for (const PlatformMessage& message : posted)
            EXPECT_EQ(message.window, c.landsOn);
    }
}

// Activating the frame (as opening a document does, to bring the program
// forward) leaves the keys with its active child while that child is
// shown: typed keys reach the child's window, not the frame's menu bar.
TEST(PlatformDisplayTest, ActivatingTheFrameKeepsTheKeysWithItsShownActiveChild)
{
    PlatformDisplay* display = headless();
    const struct {
        const char* what;
        PlatformShowState childState;
        bool childShown;
        bool expectChild;
    } kCases[] = {
        { "shown", PlatformShowState::Normal, true, true },
        { "minimised", PlatformShowState::Minimized, true, false },
        { "hidden", PlatformShowState::Normal, false, false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        FrameFixture f(display);
        display->activateWindow(f.back);
        display->setShowState(f.back, c.childState);
        display->showWindow(f.back, c.childShown);
        display->setFocus(0);
        takePosted();
        EXPECT_TRUE(display->activateWindow(f.frame));
        const PlatformWindowHandle expected = c.expectChild ? f.back : f.frame;
        EXPECT_EQ(display->getFocus(), expected);
        display->pressKey('A', U'a');
        display->releaseKey('A');
        std::vector<PlatformMessage> posted = takePosted();
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted.front().kind, PlatformMessageKindKeyDown);
        EXPECT_EQ(posted.front().window, expected);
    }
}

// A window of the screen may belong to another of the screen (a modal
// alert to the frame); a child, a window itself, an unknown window and an
// owner that belongs to the window in turn are refused and change nothing.
// Destroying the owner leaves its windows owned by nothing.
TEST(PlatformDisplayTest, AWindowOfTheScreenBelongsToAnotherWithoutChildrenOrCircles)
{
    PlatformDisplay* display = headless();
    FrameFixture f(display);
    const PlatformWindowHandle alert = display->createWindow(300, 200, 120, 80, "Alert");
    const PlatformWindowHandle inner = display->createWindow(320, 220, 100, 60, "Inner alert");
    ASSERT_TRUE(display->setWindowOwner(alert, f.frame));
    ASSERT_TRUE(display->setWindowOwner(inner, alert));
    const struct {
        const char* what;
        PlatformWindowHandle window;
        PlatformWindowHandle owner;
    } kRefused[] = {
        { "a child owned", f.back, f.frame },
        { "a child as owner", alert, f.front },
        { "the window itself", alert, alert },
        { "an owner the window owns", alert, inner },
        { "an owner owned by what the window owns", f.frame, inner },
        { "an unknown owner", alert, PlatformWindowHandle { 0x7FFFFFFFFFFFull } },
        { "an unknown window", PlatformWindowHandle { 0x7FFFFFFFFFFFull }, f.frame },
    };
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(display->setWindowOwner(c.window, c.owner));
        EXPECT_EQ(display->getWindowOwner(alert), f.frame);
        EXPECT_EQ(display->getWindowOwner(inner), alert);
        EXPECT_EQ(display->getWindowOwner(f.frame), 0u);
        EXPECT_EQ(display->getWindowOwner(f.back), 0u);
    }

    // Another owner replaces the first; 0 clears it.
    EXPECT_TRUE(display->setWindowOwner(inner, f.frame));
    EXPECT_EQ(display->getWindowOwner(inner), f.frame);
    EXPECT_TRUE(display->setWindowOwner(inner, 0));
    EXPECT_EQ(display->getWindowOwner(inner), 0u);
    EXPECT_TRUE(display->setWindowOwner(inner, alert));

    display->destroyWindow(alert);
    EXPECT_EQ(display->getWindowOwner(inner), 0u);
    display->destroyWindow(inner);
}

// A window of the screen brought to the front takes the windows that
// belong to it, and theirs in turn, in front of it (a help window stays
// over the frame a link in it brought forward); a window that belongs to
// none, or whose owner was cleared, is left where it is.
TEST(PlatformDisplayTest, RaisingAWindowKeepsTheWindowsThatBelongToItInFront)
{
    PlatformDisplay* display = headless();
    FrameFixture f(display);
    const PlatformWindowHandle help = display->createWindow(0, 0, 300, 700, "Help");
    const PlatformWindowHandle note = display->createWindow(20, 20, 120, 80, "Note");
    const PlatformWindowHandle other = display->createWindow(600, 100, 200, 150, "Other");
    for (PlatformWindowHandle window : { help, note, other })
        display->showWindow(window, true);
    // Where each of the four stands among them, front first.
    const auto order = [&] {
        std::vector<PlatformWindowHandle> found;
        for (PlatformWindowHandle window : display->getScreenWindows())
            if (window == f.frame || window == help || window == note || window == other)
                found.push_back(window);
        return found;
    };
    using Order = std::vector<PlatformWindowHandle>;
    const struct {
        const char* what;
        PlatformWindowHandle helpOwner;
        PlatformWindowHandle noteOwner;
        PlatformWindowHandle raised;
        Order expected;
    } kCases[] = {
        { "the frame raised: what it owns over it", f.frame, help, f.frame, { note, help, f.frame, other } },
        { "the frame activated by a child", f.frame, help, f.front, { note, help, f.frame, other } },
        { "an owned window raised: what it owns over it", f.frame, help, help, { note, help, other, f.frame } },
        { "the last of the chain raised alone", f.frame, help, note, { note, other, help, f.frame } },
        { "two owned by the frame keep their order", f.frame, f.frame, f.frame, { note, help, f.frame, other } },
        { "an owner cleared", 0, help, f.frame, { f.frame, other, note, help } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(display->setWindowOwner(help, 0));
        ASSERT_TRUE(display->setWindowOwner(note, 0));
        // A known order to start from: other, note, help, frame.
        for (PlatformWindowHandle window : { f.frame, help, note, other })
            display->bringToFront(window);
        ASSERT_TRUE(display->setWindowOwner(help, c.helpOwner));
        ASSERT_TRUE(display->setWindowOwner(note, c.noteOwner));
        if (display->getParentWindow(c.raised))
            display->activateWindow(c.raised);
        else
            display->bringToFront(c.raised);
        EXPECT_EQ(order(), c.expected);
    }
    for (PlatformWindowHandle window : { note, help, other })
        display->destroyWindow(window);
}

TEST(PlatformDisplayTest, SizeChangesAreSentAndNewPixelsAskForPaint)
{
    PlatformDisplay* display = headless();
    RecordingProcedure procedure(display);
    PlatformWindowHandle window = display->createWindow(10, 10, 100, 80, "");
    PlatformPixelRect update;
    EXPECT_FALSE(display->getUpdateRect(window, &update));
    // Showing asks for the whole client area; a hidden window is not painted.
    EXPECT_EQ(display->findWindowToPaint(), 0u);
    display->showWindow(window, true);
    EXPECT_EQ(display->findWindowToPaint(), window);
    ASSERT_TRUE(display->beginPaint(window, &update));
    EXPECT_EQ(update.width, 100);
    EXPECT_FALSE(display->beginPaint(window, &update));
    display->requestPaint(window, { 10, 10, 5, 5 });
    display->requestPaint(window, { 50, 20, 5, 5 });
    ASSERT_TRUE(display->getUpdateRect(window, &update));
    EXPECT_EQ(update.x, 10);
    EXPECT_EQ(update.width, 45);
    display->beginPaint(window, &update);

    struct Case {
        const char* what;
        PlatformShowState state;
        uint64_t sizeKind;
        int32_t width;
    };
    const Case kCases[] = {
        { "maximised: the work area less the insets", PlatformShowState::Maximized, PlatformSizeKindMaximized,
            1920 - 8 },
        { "restored", PlatformShowState::Normal, PlatformSizeKindRestored, 100 },
        { "minimised keeps the size", PlatformShowState::Minimized, PlatformSizeKindMinimized, 100 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        procedure.heard.clear();
        ASSERT_TRUE(display->setShowState(window, c.state));
        ASSERT_FALSE(procedure.heard.empty());
        const Heard& size = procedure.heard.back();
        EXPECT_EQ(size.kind, PlatformMessageKindSize);
        EXPECT_EQ(size.first, c.sizeKind);
        EXPECT_EQ(PlatformPackedWidth(size.second), c.width);
    }
    display->setShowState(window, PlatformShowState::Normal);
    display->beginPaint(window, &update);

    // The user resizes only a resizable window, within its limits.
    EXPECT_FALSE(display->resizeByUser(window, 300, 300));
    display->setWindowStyle(window, PlatformWindowStyleResizable);
    display->setSizeLimits(window, { 50, 50 }, { 200, 0 });
    procedure.heard.clear();
    ASSERT_TRUE(display->resizeByUser(window, 300, 20));
    PlatformPixelRect frame;
    display->getWindowFrame(window, &frame);
    EXPECT_EQ(frame.width, 200);
    EXPECT_EQ(frame.height, 50);
    ASSERT_EQ(procedure.heard.size(), 1u);
    EXPECT_EQ(procedure.heard[0].second, PlatformPackSize(200, 50));
    ASSERT_TRUE(display->getUpdateRect(window, &update));
    EXPECT_EQ(update.width, 200);
    display->destroyWindow(window);
}

} // namespace

// The built program as a user starts it: under a virtual X server, with the
// user's folders in a folder of the test's own. What the X server shows of
// its frame must be what the layer composed; File > Quit chosen with the
// pointer ends it with the frame's geometry stored; a second start hands its
// file to the first. Xvfb, xdotool and ImageMagick's import are installed by
// scripts/install-deps: without them the test fails.

#include "GNFoundation/GNNumber.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/ShownProgram.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

TEST(OVProgramTest, TheProgramShowsWhatItComposedQuitsFromItsMenuAndTakesASecondStartsFile)
{
    std::string xvfb;
    requireDisplayTools(&xvfb);
    if (testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(isExecutable(kProgram));
    UserFoldersScope folders;

    // Without a display server the program says so and ends as a failure.
    {
        StartedProgram blind({ kProgram }, {}, { "DISPLAY", "WAYLAND_DISPLAY" });
        ASSERT_TRUE(blind.isStarted());
        EXPECT_EQ(blind.wait(), 1);
        EXPECT_NE(blind.getOutput().find("no display server can be reached"), std::string::npos) << blind.getOutput();
    }

    VirtualXServer server;
    ASSERT_TRUE(server.start(xvfb));
    const std::string composed = folders.pathOf("composed.png");
    StartedProgram program({ kProgram }, { "GN_CAPTURE_WINDOW=" + composed });
    ASSERT_TRUE(program.isStarted());
    const std::string window = capturedFrameWindow(program);
    ASSERT_FALSE(window.empty()) << program.getOutput();

    // What the X server shows of the frame, pixel for pixel what the layer
    // composed.
    const std::string shown = folders.pathOf("shown.png");
    ASSERT_EQ(runTool({ "/usr/bin/import", "-display", server.getDisplay(), "-window", window, "png:" + shown }), 0);
    std::shared_ptr<PlatformSurface> composedSurface = PlatformSurface::createFromPNG(composed.c_str());
    std::shared_ptr<PlatformSurface> shownSurface = PlatformSurface::createFromPNG(shown.c_str());
    ASSERT_NE(composedSurface, nullptr);
    ASSERT_NE(shownSurface, nullptr);
    ASSERT_EQ(shownSurface->getWidth(), composedSurface->getWidth());
    ASSERT_EQ(shownSurface->getHeight(), composedSurface->getHeight());
    int64_t differing = 0;
    for (int32_t y = 0; y < composedSurface->getHeight(); ++y) {
        for (int32_t x = 0; x < composedSurface->getWidth(); ++x)
            differing += (composedSurface->getPixel(x, y) & 0xFFFFFFu) != (shownSurface->getPixel(x, y) & 0xFFFFFFu);
    }
    EXPECT_EQ(differing, 0);
    // The start window itself: the frame with its menu bar, File, Edit,
    // Window and Help, the Controls window in front.
    EXPECT_EQ(compareWithGolden(*composedSurface, testDataFolder(__FILE__), "ProgramStartWindow"), "");

    // A second start hands its file over and ends; the first opens it.
    const std::string file = folders.writeFile("Strings.tsld", "program");
    std::string secondOutput;
    EXPECT_EQ(runTool({ kProgram, file }, &secondOutput), 0) << secondOutput;
    EXPECT_FALSE(program.readLineContaining("Opened " + file).empty()) << program.getOutput();

    // File > Quit with the pointer: a press on "File" opens the menu, whose
    // sixth item (after Open, Open Recent, Save, Save As and Preferences;
    // items are 17 high) is "Quit". The second start's file is open and unedited: it
    // does not hold the quit up.
    ASSERT_EQ(runTool({ "/usr/bin/xdotool", "mousemove", "--window", window, "14", "8", "click", "1" }), 0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty());
    ASSERT_EQ(runTool({ "/usr/bin/xdotool", "mousemove", "--window", menu, "20", "93", "click", "1" }), 0);
    EXPECT_EQ(program.wait(30000), 0) << program.getOutput();

    // The frame's geometry is stored: shown normally, at its first size.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    const std::string preferencesPath = PlatformFileSystem::getApplicationConfigurationDirectory() + "/TesselInstrument.pref";
    GNPreferences::setPreferencesFilePath(
        GNFilePath::createWithPosixPath(GNString::createWithCString(preferencesPath.c_str())));
    GNPreferences* stored = GNPreferences::getSharedPreferences();
    ASSERT_NE(stored, nullptr);
    auto number = [stored](const char* key) { return stored->getIntForKey(GNString::createWithCString(key)); };
    EXPECT_NE(stored->getObjectForKey(GNString::createWithCString("AppShowState")), nullptr);
    EXPECT_EQ(number("AppShowState"), 0);
    EXPECT_EQ(number("AppPositionWidth"), composedSurface->getWidth());
    EXPECT_EQ(number("AppPositionHeight"), composedSurface->getHeight());
}

// Help > About, the Help menu's first item: the info panel comes to the
// front inside the frame, titled with the program's title and version, its
// text over its picture and without the start-up's bar.
TEST(OVProgramTest, HelpAboutShowsTheInfoPanel)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    started.choose(ShownProgram::kHelpMenuX, "8");
    EXPECT_EQ(started.captureUntilShowing("ProgramInfoPanel"), "") << started.program->getOutput();
}

// The "Controls" window opens with the program. xdotool drags the first
// slider's knob and turns the wheel over the vertical slider: the program
// logs the actions with the new values, and the window shows them.
TEST(OVProgramTest, TheControlsWindowTakesADragAndTheWheel)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    const UserFoldersScope& folders = started.folders;
    const VirtualXServer& server = started.server;
    const std::string& window = started.frame;

    // The first slider (0 ... 1, at 0.5) has its knob's middle at (179, 126)
    // of the frame (the window's content starts at (3, 43) of the frame, its
    // toolbar takes its top 30 and the tab strip the next 22, over the page
    // whose first row stands 20 down), on a track of 318 with a knob of 20:
    // 121 pixels to the right add 121 / 298.
    auto xdotool = &ShownProgram::xdotool;
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "179", "126", "mousedown", "1", "mousemove", "--window", window,
                  "240", "126", "mousemove", "--window", window, "300", "126", "mouseup", "1" }),
        0);
    std::string first = program.readLineContaining("Controls: Slider: ");
    EXPECT_NE(first.find("sent with flags 1"), std::string::npos) << program.getOutput();
    std::string last = program.readLineContaining("sent with flags 3");
    EXPECT_NE(last.find("Controls: Slider: 0.91 sent with flags 3"), std::string::npos) << program.getOutput();

    // Three notches away from the user over the vertical slider (at 0.25):
    // 0.05 each, upward.
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "375", "188", "click", "4", "click", "4", "click", "4" }), 0);
    for (const char* value : { "0.30", "0.35", "0.40" })
        EXPECT_FALSE(program.readLineContaining(std::string("Controls: Vertical: ") + value + " sent with flags 0").empty())
            << program.getOutput();

    const std::string shown = folders.pathOf("after.png");
    ASSERT_EQ(runTool({ "/usr/bin/import", "-display", server.getDisplay(), "-window", window, "png:" + shown }), 0);
    std::shared_ptr<PlatformSurface> shownSurface = PlatformSurface::createFromPNG(shown.c_str());
    ASSERT_NE(shownSurface, nullptr);
    // The captions read 0.91 and 0.40 and the knobs stand there.
    EXPECT_EQ(compareWithGolden(*shownSurface, testDataFolder(__FILE__), "ControlsAfterDragAndWheel"), "");

    // The close box at the title bar's right end closes the window through
    // its controller; Window > Controls (the menu's second item) opens it
    // again. A point inside the window shows the frame's empty area while it
    // is closed and the window's title bar once it is back.
    auto capture = [&](const char* name) { return started.capture(name); };
    const uint32_t titleBar = shownSurface->getPixel(200, 33);
    const uint32_t emptyArea = shownSurface->getPixel(1015, 700);
    ASSERT_NE(titleBar, emptyArea);
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "993", "33", "click", "1" }), 0);
    std::shared_ptr<PlatformSurface> closed;
    for (int attempt = 0; attempt < 50; ++attempt) {
        closed = capture("closed.png");
        if (closed && closed->getPixel(200, 33) == emptyArea)
            break;
    }
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->getPixel(200, 33), emptyArea) << program.getOutput();
    EXPECT_EQ(closed->getPixel(200, 130), emptyArea);

    ASSERT_EQ(xdotool({ "mousemove", "--window", window, ShownProgram::kWindowMenuX, "8", "click", "1" }), 0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty());
    std::string menuGeometry;
    ASSERT_EQ(runTool({ "/usr/bin/xdotool", "getwindowgeometry", menu }, &menuGeometry), 0);
    // "Close Window", "Controls", "Alert" and a separator.
    ASSERT_EQ(xdotool({ "mousemove", "--window", menu, "20", "28", "click", "1" }), 0);
    std::shared_ptr<PlatformSurface> reopened;
    for (int attempt = 0; attempt < 50; ++attempt) {
        reopened = capture("reopened.png");
        if (reopened && reopened->getPixel(200, 33) == titleBar)
            break;
    }
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->getPixel(200, 33), titleBar) << menuGeometry << program.getOutput();
}

// The Controls window's toolbar holds a tool box (its view at (8, 5) of the
// content, 20-wide tools from x 11 of the frame, y 48 ... 67). The button
// held on Pencil opens its column of two sub-tools in a palette under it;
// released on the second, it chooses "Thick pencil". The palette never takes
// the keyboard focus: the window that had it keeps it throughout.
TEST(OVProgramTest, AToolIsChosenInThePaletteWhileTheControlsWindowKeepsTheFocus)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    auto focused = &focusedWindow;
    // Without a window manager nothing has the focus yet: the frame takes it.
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    const std::string before = focused();
    ASSERT_FALSE(before.empty());

    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, "41", "58", "mousedown", "1" }), 0);
    // A press chooses the pressed tool at once.
    EXPECT_FALSE(program.readLineContaining("Controls: Tool: Pencil").empty()) << program.getOutput();
    ASSERT_FALSE(findWindow("^Tools$").empty());
    EXPECT_EQ(focused(), before);
    // The column lies under Pencil: its second cell spans y 88 ... 107.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, "41", "78", "mousemove", "--window",
                  started.frame, "41", "98", "mouseup", "1" }),
        0);
    EXPECT_FALSE(program.readLineContaining("Controls: Tool: Thick pencil").empty()) << program.getOutput();
    bool paletteGone = false;
    for (int attempt = 0; attempt < 50 && !paletteGone; ++attempt)
        paletteGone = runTool({ "/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Tools$" }) != 0;
    EXPECT_TRUE(paletteGone);
    EXPECT_EQ(focused(), before);

    // In the strip at the bottom right (from (573, 629) of the frame): the
    // matrix's second radio button (cells 18 high, 2 apart, from (589, 647))
    // and a double click on the third picture of the icons view (cells
    // 70 x 64, 4 apart, from (697, 651)).
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, "599", "676", "click", "1" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: Matrix: 1 sent with flags 0").empty()) << program.getOutput();
    ASSERT_EQ(
        ShownProgram::xdotool({ "mousemove", "--window", started.frame, "880", "683", "click", "--repeat", "2", "1" }),
        0);
    EXPECT_FALSE(program.readLineContaining("Controls: Icons view: opened Blue").empty()) << program.getOutput();

    // The toolbar shows Pencil pressed, the matrix its second button on.
    EXPECT_EQ(started.captureUntilShowing("ControlsToolbarAndStrip"), "");
}

// Window > Alert shows the alert panel (its picture a golden one); xdotool
// clicks its second button and the program logs answer 1. File > Open shows
// GTK's file chooser: Ctrl+L, a file's path and Return hand the program that
// path; Escape cancels.
TEST(OVProgramTest, AnAlertTakesAClickAndTheOpenPanelIsGtksChooser)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    auto xdotool = &ShownProgram::xdotool;
    auto capture = [&](const std::string& window, const char* name) { return started.capture(name, window); };
    auto choose = [&](const char* x, const char* y) { started.choose(x, y); };

    // Window > Alert, the menu's third item: three buttons of 66 pixels
    // ("OK", "Cancel", "Details"), so the second's middle is the alert's.
    choose(ShownProgram::kWindowMenuX, "48");
    const std::string alert = findWindow("^Alert$");
    ASSERT_FALSE(alert.empty()) << program.getOutput();
    // The alert's window maps before it has painted: pictures until it
    // shows what it should.
    EXPECT_EQ(started.captureUntilShowing("ProgramAlert", alert), "");
    std::shared_ptr<PlatformSurface> shown = capture(alert, "alert.png");
    ASSERT_NE(shown, nullptr);
    const std::string middle = std::to_string(shown->getWidth() / 2);
    ASSERT_EQ(xdotool({ "mousemove", "--window", alert, middle, "71", "click", "1" }), 0);
    EXPECT_FALSE(program.readLineContaining("Alert answered 1").empty()) << program.getOutput();

    // File > Open, the menu's first item: the chooser comes up while the
    // program goes on; the location entry takes a file's path.
    const std::string file = started.folders.writeFile("Take 1.wav", "RIFF");
    choose("14", "8");
    std::string chooser = findWindow("^Open$");
    ASSERT_FALSE(chooser.empty()) << program.getOutput();
    ShownProgram::typeIntoChooser(chooser, file);
    std::shared_ptr<PlatformSurface> chooserShot = capture(chooser, "chooser.png");
    ASSERT_NE(chooserShot, nullptr);
    EXPECT_GT(chooserShot->getWidth(), 200);
    ShownProgram::pressReturnWhileShown("^Open$");
    EXPECT_FALSE(program.readLineContaining("Opened " + file).empty()) << program.getOutput();

    // Escape cancels: nothing opens.
    choose("14", "8");
    chooser = findWindow("^Open$");
    ASSERT_FALSE(chooser.empty()) << program.getOutput();
    ASSERT_EQ(xdotool({ "windowfocus", "--sync", chooser }), 0);
    ASSERT_EQ(xdotool({ "key", "Escape" }), 0);
    std::string cancelled = program.readLineContaining("No file chosen to open.");
    EXPECT_FALSE(cancelled.empty()) << program.getOutput();
    EXPECT_EQ(program.getOutput().find("Opened", program.getOutput().find("Opened " + file) + 1), std::string::npos)
        << program.getOutput();
}

// In the "Controls" window a click on the check box turns it on, and the
// pop-up button, opened with a click, takes Down and Return from the
// keyboard: it shows the next item's title, and both report to the program.
TEST(OVProgramTest, TheCheckBoxFlipsAndThePopUpTakesTheKeyboard)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    const std::string& window = started.frame;
    // The window's content starts at (3, 43) of the frame, its pages 52
    // down under the toolbar and the tab strip: the check box's square is at
    // (16, 258) of the content, the pop-up at (16, 312).
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", window, "26", "310", "click", "1" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: Check box: 1.00 sent with flags 0").empty()) << program.getOutput();

    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", window, "80", "366", "click", "1" }), 0);
    ASSERT_FALSE(shownMenuWindow().empty());
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Down", "Return" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: Pop-up button: 1.00 sent with flags 0").empty())
        << program.getOutput();

    // Once the menu's window has gone, the pop-up shows "Minor" and the
    // check box its tick. The picture is taken after the menu has gone (a
    // picture taken before may still show it) and again until the window
    // has repainted where the menu was.
    std::shared_ptr<PlatformSurface> shown;
    for (int attempt = 0; attempt < 50; ++attempt) {
        bool menuShown = runTool({ "/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Menu$" }) == 0;
        shown = started.capture("after.png");
        if (!menuShown && shown
            && compareWithGolden(*shown, testDataFolder(__FILE__), "ControlsAfterCheckBoxAndPopUp").empty())
            break;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(compareWithGolden(*shown, testDataFolder(__FILE__), "ControlsAfterCheckBoxAndPopUp"), "");
}

// The Controls window's pages behind its tabs: a click on the "Table" tab
// shows the table's page; the tabs, which then have the keyboard focus,
// take Left back to the first page (wrapping round would give the same) and
// the digit 2 to the second again. Each page shows once it is chosen (golden
// pictures, looked at by eye).
TEST(OVProgramTest, TheTabsSwitchPagesByAClickAnArrowAndADigit)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    started.clickTab(1);
    EXPECT_EQ(started.captureUntilShowing("ControlsTablePage"), "") << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Left" }), 0);
    EXPECT_EQ(started.captureUntilShowing("ControlsFirstPageWithFocusedTabs"), "") << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "2" }), 0);
    EXPECT_EQ(started.captureUntilShowing("ControlsTablePage"), "") << started.program->getOutput();
}

namespace {

// The scroll position a "Long document at x, y" line of the program names
// (its y), or -1 for another line.
int32_t documentPositionOf(const std::string& line)
{
    const std::string prefix = "Long document at 0, ";
    size_t at = line.find(prefix);
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + prefix.size());
}

} // namespace

// The Controls window's scroll view (at (448, 72) of the content, under
// the toolbar and the tab strip; the content starts at (3, 43) of the frame) shows a document 2400 high in 256: xdotool
// turns the wheel over it, drags the vertical scroller's knob and holds its
// down arrow; the document logs where it stands after every scroll.
TEST(OVProgramTest, TheScrollViewTakesTheWheelADraggedKnobAndAHeldArrow)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    const std::string& window = started.frame;
    auto xdotool = &ShownProgram::xdotool;

    // Three notches toward the user over the document: 50 each, downward.
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "523", "231", "click", "5", "click", "5", "click", "5" }), 0);
    for (const char* position : { "0, 50", "0, 100", "0, 150" })
        EXPECT_FALSE(program.readLineContaining(std::string("Long document at ") + position).empty())
            << program.getOutput();

    // The vertical scroller's track is 240 long (the two arrows take 32 at
    // its bottom) and its knob 25.6 (256 / 2400 of it): at 150 / 2144 the
    // knob starts 15 down and the press at 28 grabs it 13 below its top.
    // Moved 60 down, its top stands at 75: 75 / 214.4 of 2144 is 750.
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "626", "144", "mousedown", "1", "mousemove", "--window", window,
                  "626", "174", "mousemove", "--window", window, "626", "204", "mouseup", "1" }),
        0);
    EXPECT_FALSE(program.readLineContaining("Long document at 0, 750").empty()) << program.getOutput();
    // Lines 32 to 42 of the document show, the knob a third of the way down.
    // The line is logged at the scroll, before the paint pass that shows
    // it: the window is read again until it shows that pass.
    EXPECT_EQ(started.captureUntilShowing("ControlsAfterScrolling"), "");

    // The down arrow (the lower square at the scroller's bottom) held: the
    // document steps down while it is held and stops with the release.
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "626", "380", "mousedown", "1" }), 0);
    int32_t previous = 750;
    for (int step = 0; step < 3; ++step) {
        int32_t position = documentPositionOf(program.readLineContaining("Long document at "));
        EXPECT_GT(position, previous) << program.getOutput();
        previous = position;
    }
    // After the release two notches away from the user come one after the
    // other, 50 each, with no step of the arrow among them.
    ASSERT_EQ(xdotool({ "mouseup", "1", "mousemove", "--window", window, "523", "231", "click", "4", "click", "4" }), 0);
    std::vector<int32_t> positions;
    while (positions.size() < 2) {
        int32_t position = documentPositionOf(program.readLineContaining("Long document at "));
        ASSERT_GE(position, 0) << program.getOutput();
        if (position > previous) {
            ASSERT_TRUE(positions.empty()) << "the arrow stepped after a notch: " << program.getOutput();
            previous = position;
            continue;
        }
        positions.push_back(position);
    }
    EXPECT_EQ(positions[0], previous - 50);
    EXPECT_EQ(positions[1], previous - 100);
}

// In the "Controls" window xdotool drags the split view's divider: both
// panes change width and the controller logs them. A second drag far past
// the left pane's minimum (60), still inside the window, stops there. The
// window then shows the divider's grip at its new place.
TEST(OVProgramTest, ADraggedSplitViewDividerResizesBothPanes)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    // The content starts at (3, 43) of the frame and the split view at
    // (8, 354) of the content, under the toolbar and the tab strip: its
    // divider spans x 217 to 228 of the frame between two panes of 206, its
    // middle at y 453.
    struct Drag {
        const char* from;
        const char* to;
        const char* logged;
    };
    const Drag kDrags[] = {
        { "222", "122", "Controls: Split view: panes 106 and 306" },
        { "122", "40", "Controls: Split view: panes 60 and 352" },
    };
    for (const Drag& drag : kDrags) {
        SCOPED_TRACE(drag.logged);
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, drag.from, "453", "mousedown", "1",
                      "mousemove", "--window", started.frame, drag.to, "453", "mouseup", "1" }),
            0);
        EXPECT_FALSE(started.program->readLineContaining(drag.logged).empty()) << started.program->getOutput();
    }
    // The log line comes before the repaint: pictures are taken until the
    // window shows the panes at their new widths.
    EXPECT_EQ(started.captureUntilShowing("ControlsAfterSplitViewDrag"), "");
}

// The Controls window's drop box takes a file dragged onto it from a small
// GTK program, as from a file manager, and shows its path; clicked and
// given Edit > Paste (Control-V) it shows the text another program (xclip)
// holds on the clipboard. xclip is installed by scripts/install-deps.
TEST(OVProgramTest, TheDropBoxShowsADroppedFilesPathAndPastedText)
{
    ASSERT_TRUE(isExecutable("/usr/bin/xclip")) << "xclip is missing: scripts/install-deps installs it";
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    auto xdotool = &ShownProgram::xdotool;
    // The pictures are taken until the drop box shows something new, then
    // compared with their golden ones.
    const PixelArea box { 451, 407, 635, 509 };
    std::shared_ptr<PlatformSurface> shown = started.capture("before.png");
    ASSERT_NE(shown, nullptr);
    auto showsNewBox = [&](const char* name) {
        std::shared_ptr<PlatformSurface> before = shown;
        shown = started.captureUntilChanged(name, box, *before);
        return shown && pixelsOf(*shown, box) != pixelsOf(*before, box);
    };
    // A path of its own, the same in every run, so that the picture of the
    // box showing it is too: a drag names files without reading them.
    const std::string file = "/srv/Orvo takes/take one.wav";
    // The drop box's middle is at (543, 458) of the frame.
    ASSERT_TRUE(started.dropFileFromSource(file, 540, 458));
    EXPECT_FALSE(program.readLineContaining("Controls: Drop box: " + file).empty()) << program.getOutput();
    ASSERT_TRUE(showsNewBox("dropped.png"));
    EXPECT_EQ(compareWithGolden(*shown, testDataFolder(__FILE__), "ControlsAfterFileDrop"), "");

    // xclip keeps the clipboard in the foreground until it has served one
    // paste.
    const std::string text = started.folders.pathOf("clip.txt");
    std::ofstream(text) << "Pasted from xclip";
    StartedProgram clip({ "/usr/bin/xclip", "-quiet", "-loops", "1", "-selection", "clipboard", "-i", text }, {});
    ASSERT_TRUE(clip.isStarted());
    ASSERT_EQ(xdotool({ "mousemove", "--window", started.frame, "543", "458", "click", "1", "key", "ctrl+v" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: Drop box: Pasted from xclip").empty()) << program.getOutput();
    ASSERT_TRUE(showsNewBox("pasted.png"));
    EXPECT_EQ(compareWithGolden(*shown, testDataFolder(__FILE__), "ControlsAfterPaste"), "");
}

// Clicked, the Controls window's text field takes what xdotool types,
// letters a US keyboard has no keys for among them, and sends it whole with
// Return; the window shows it (a golden picture). A double-click and a drag
// in the text view select whole words, and Edit > Copy (Control-C) puts
// them on the clipboard, where xclip reads them.
TEST(OVProgramTest, TheTextFieldTakesTypedTextAndTheTextViewCopiesSelectedWords)
{
    ASSERT_TRUE(isExecutable("/usr/bin/xclip")) << "xclip is missing: scripts/install-deps installs it";
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    auto xdotool = &ShownProgram::xdotool;
    // The field (16, 496, 130 x 22 in the window, under the toolbar and the
    // tab strip) has its middle at (84, 550) of the frame. Its label above it
    // shows the text the field sent, so the picture is taken once the label
    // has changed: the field itself changes with the first typed letter,
    // before Return.
    const PixelArea label { 19, 518, 163, 537 };
    std::shared_ptr<PlatformSurface> before = started.capture("before.png");
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(xdotool({ "mousemove", "--window", started.frame, "84", "550", "click", "1" }), 0);
    // xdotool reads the text in the locale's encoding (UTF-8) and maps the
    // keysyms of letters the keyboard lacks only while it types them: the
    // delay gives the program the time to read each key meanwhile.
    ASSERT_EQ(runTool({ "/usr/bin/env", "LC_ALL=C.UTF-8", "/usr/bin/xdotool", "type", "--delay", "500", "Grüße, Ωμέγα" }),
        0);
    ASSERT_EQ(xdotool({ "key", "Return" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: Text field: Grüße, Ωμέγα sent with flags 0").empty())
        << program.getOutput();
    std::shared_ptr<PlatformSurface> shown = started.captureUntilChanged("typed.png", label, *before);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(compareWithGolden(*shown, testDataFolder(__FILE__), "ControlsAfterTyping"), "");

    // The text view's text starts "Type here, select"; its first line lies
    // at y 522 ... 536 of the frame, its text from x 453. Pressed twice on
    // "Type" and dragged onto "here", the selection is both words.
    ASSERT_EQ(xdotool({ "mousemove", "--window", started.frame, "460", "528", "mousedown", "1", "mouseup", "1",
                  "mousedown", "1", "mousemove", "--window", started.frame, "480", "528", "mousemove", "--window",
                  started.frame, "490", "528", "mouseup", "1", "key", "ctrl+c" }),
        0);
    // The program takes the clipboard once it has handled the key: xclip
    // reads nothing until then.
    std::string copied;
    for (int attempt = 0; attempt < 200 && copied.empty(); ++attempt) {
        if (runTool({ "/usr/bin/xclip", "-o", "-selection", "clipboard" }, &copied) != 0)
            copied.clear();
    }
    EXPECT_EQ(copied, "Type here") << program.getOutput();
}

namespace {

// The pixels of an area of a picture, as a picture of their own.
std::shared_ptr<PlatformSurface> croppedTo(PlatformSurface& picture, PixelArea area)
{
    std::shared_ptr<PlatformSurface> part = PlatformSurface::create(area.x1 - area.x0, area.y1 - area.y0, false);
    for (int32_t y = area.y0; y < area.y1; ++y)
        for (int32_t x = area.x0; x < area.x1; ++x)
            part->setPixel(x - area.x0, y - area.y0, picture.getPixel(x, y));
    return part;
}

// The combo box of the Controls window (304, 496, 128 x 22 in the window,
// under the toolbar and the tab strip) spans x 307 ... 435 and y 539 ... 561
// of the frame; its
// arrow part is the right end, its caption above it. The area of the golden
// pictures holds both.
constexpr PixelArea kComboArea { 300, 518, 442, 561 };

// Pictures of the combo box's area and of the open menu window, taken until
// both match their golden pictures (at most 50 times); the differences of the
// last ones, empty on a match.
std::string comboAndMenuShow(ShownProgram& started, const std::string& menu, const std::string& comboGolden,
    const std::string& menuGolden)
{
    std::string differences = "nothing taken";
    for (int attempt = 0; attempt < 50 && !differences.empty(); ++attempt) {
        std::shared_ptr<PlatformSurface> frame = started.capture("frame.png");
        std::shared_ptr<PlatformSurface> shownMenu = started.capture("menu.png", menu);
        if (!frame || !shownMenu)
            continue;
        std::shared_ptr<PlatformSurface> combo = croppedTo(*frame, kComboArea);
        differences = compareWithGolden(*combo, testDataFolder(__FILE__), comboGolden)
            + compareWithGolden(*shownMenu, testDataFolder(__FILE__), menuGolden);
    }
    return differences;
}

} // namespace

// Clicked on its text, the Controls window's combo box takes what xdotool
// types and completes it from its modes: "l" offers Locrian and Lydian in
// the completion list (the rest of "Locrian" selected), "y" narrows to
// "Lydian". The list never takes the keyboard focus from the frame. Down
// shows every mode with Lydian chosen and, again, chooses the next one,
// which the field shows; Tab sends it. A click on the arrow opens the menu
// of the modes (Mixolydian ticked; golden pictures of the box and its open
// menu, looked at by eye); Down and Return choose the first one.
TEST(OVProgramTest, TheComboBoxCompletesTypedTextAndChoosesFromItsMenu)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    const std::string& window = started.frame;
    auto xdotool = &ShownProgram::xdotool;
    auto focused = &focusedWindow;
    ASSERT_EQ(xdotool({ "windowfocus", "--sync", window }), 0);
    const std::string before = focused();
    ASSERT_FALSE(before.empty());

    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "340", "550", "click", "1" }), 0);
    ASSERT_EQ(xdotool({ "type", "--delay", "200", "l" }), 0);
    const std::string list = shownMenuWindow();
    ASSERT_FALSE(list.empty()) << "two modes begin with l: the list shows";
    EXPECT_EQ(focused(), before) << "the list takes no focus";
    ASSERT_EQ(xdotool({ "type", "--delay", "200", "y" }), 0);
    bool listGone = false;
    for (int attempt = 0; attempt < 50 && !listGone; ++attempt)
        listGone = runTool({ "/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Menu$" }) != 0;
    EXPECT_TRUE(listGone) << "one mode begins with ly";
    EXPECT_EQ(focused(), before);

    ASSERT_EQ(xdotool({ "key", "--delay", "200", "Down" }), 0);
    EXPECT_FALSE(shownMenuWindow().empty()) << "Down lists every mode";
    EXPECT_EQ(focused(), before);
    ASSERT_EQ(xdotool({ "key", "--delay", "200", "Down", "Tab" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: Combo box: Mixolydian sent with flags 0").empty())
        << program.getOutput();

    // The arrow: the menu of the modes, then Down and Return.
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "427", "550", "click", "1" }), 0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(comboAndMenuShow(started, menu, "ComboBox", "ComboBoxMenu"), "");
    ASSERT_EQ(xdotool({ "key", "--delay", "200", "Down", "Return" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: Combo box: Ionian sent with flags 0").empty())
        << program.getOutput();
}

// In the test skin "Slate" the combo box and its open menu wear the skin
// (golden pictures, looked at by eye).
TEST(OVProgramTest, TheComboBoxAndItsMenuWearTheSkin)
{
    ShownProgram started;
    started.startInLook("Slate");
    if (testing::Test::HasFatalFailure())
        return;
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, "427", "550", "click", "1" }), 0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(comboAndMenuShow(started, menu, "ComboBoxInSlate", "ComboBoxMenuInSlate"), "");
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Escape" }), 0);
}

// The Controls window's table of 10,000 takes stands on its second page at
// (648, 72) of the content, under the toolbar and the tab strip (the frame's
// (651, 115)): its header is 20 high from y 116 of the frame, its rows 19
// apart from y 136; its columns, fitted to the clip view, are Take
// (652 ... 702), Name (702 ... 802), Length (802 ... 872), On (872 ... 908)
// and Mode.
// xdotool scrolls it with the wheel and the scroller's knob, selects with
// clicks and Shift+Down, sorts by a header click, widens a column by its
// edge and edits a name in place; the program logs each change.
TEST(OVProgramTest, TheTableScrollsSelectsSortsResizesAndEdits)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    const std::string& window = started.frame;
    auto xdotool = &ShownProgram::xdotool;
    auto rowY = [](int row) { return std::to_string(136 + 19 * row + 9); };
    started.clickTab(1);

    // Three notches toward the user scroll 150 down: the first row shown
    // at the top is then row 7, its lower part row 8.
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "780", rowY(0), "click", "5", "click", "5", "click", "5" }),
        0);
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "780", rowY(0), "click", "1" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: Table: rows 8 selected").empty()) << program.getOutput();
    ASSERT_EQ(xdotool({ "key", "shift+Down" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: Table: rows 8 9 selected").empty()) << program.getOutput();

    // The knob, dragged 120 down its track, brings rows far below into view.
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "986", "138", "mousedown", "1", "mousemove", "--window",
                  window, "986", "198", "mousemove", "--window", window, "986", "258", "mouseup", "1" }),
        0);
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "780", rowY(2), "click", "1" }), 0);
    std::string far = program.readLineContaining("Controls: Table: rows ");
    ASSERT_FALSE(far.empty()) << program.getOutput();
    const int farRow = std::atoi(far.substr(far.find("rows ") + 5).c_str());
    EXPECT_GT(farRow, 1000) << far;

    // The sort indicator at the right end of "Length" sorts by length.
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "862", "126", "click", "1" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: Table: sorted by Length ascending").empty())
        << program.getOutput();

    // Name's right edge dragged 30 to the right, then a double click on a
    // name edits it in place.
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "802", "126", "mousedown", "1", "mousemove", "--window",
                  window, "817", "126", "mousemove", "--window", window, "832", "126", "mouseup", "1" }),
        0);
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "760", rowY(4), "click", "--repeat", "2", "1" }), 0);
    ASSERT_EQ(xdotool({ "type", "Coda" }), 0);
    ASSERT_EQ(xdotool({ "key", "Return" }), 0);
    const std::string edited = program.readLineContaining(" Name = Coda");
    EXPECT_NE(edited.find("Controls: Table: row " + std::to_string(farRow + 2) + " Name = Coda"), std::string::npos)
        << program.getOutput();

    // The sorted page with its selected row, the wider column and the typed
    // name.
    EXPECT_EQ(started.captureUntilShowing("ControlsTableSortedAndEdited"), "");
}

// The look the preference "GNAppearanceTitle" names dresses the program:
// started with it naming the test skin "Slate", the Controls window is drawn
// in the skin (its picture was looked at by eye), its image view showing the
// skin's window background. An image file dragged from a GTK program onto
// the image view shows there, shrunk to fit.
TEST(OVProgramTest, TheControlsWindowWearsTheNamedSkinAndItsImageViewTakesADroppedFile)
{
    ShownProgram started;
    started.startInLook("Slate");
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    std::shared_ptr<PlatformSurface> shown = started.capture("skinned.png");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(compareWithGolden(*shown, testDataFolder(__FILE__), "ControlsInSlate"), "");

    // A 40 x 30 picture of one colour; the image view's middle is at
    // (227, 605) of the frame.
    const std::string picture = started.folders.pathOf("picture.png");
    ASSERT_EQ(runTool({ "/usr/bin/convert", "-size", "40x30", "xc:#C02020", "PNG32:" + picture }), 0);
    const uint32_t red = 0xC02020;
    ASSERT_NE(shown->getPixel(227, 605) & 0xFFFFFF, red);
    ASSERT_TRUE(started.dropFileFromSource(picture, 224, 605));
    bool showsPicture = false;
    for (int attempt = 0; attempt < 50 && !showsPicture; ++attempt) {
        shown = started.capture("dropped.png");
        showsPicture = shown && (shown->getPixel(227, 605) & 0xFFFFFF) == red;
    }
    EXPECT_TRUE(showsPicture) << program.getOutput();
    // The picture is 40 wide, centred in the view's 414 wide content.
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getPixel(207, 605) & 0xFFFFFF, red);
    EXPECT_NE(shown->getPixel(204, 605) & 0xFFFFFF, red);
}

// Started with "GNAppearanceTitle" naming the metal look, the Controls
// window is drawn in it (its picture was looked at by eye): the window's
// shading is darker at its sides than in its middle, and the push button's
// gradient lighter at its top than at its bottom.
TEST(OVProgramTest, TheControlsWindowWearsTheMetalLookThePreferenceNames)
{
    ShownProgram started;
    started.startInLook("Metal");
    if (testing::Test::HasFatalFailure())
        return;
    std::shared_ptr<PlatformSurface> shown = started.capture("metal.png");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(compareWithGolden(*shown, testDataFolder(__FILE__), "ControlsInMetal"), "");
    auto luminance = [&](int32_t x, int32_t y) {
        uint32_t p = shown->getPixel(x, y);
        return static_cast<int>((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3;
    };
    // The window's content starts at (3, 43) of the frame and is 1000 wide;
    // under its 30-high toolbar and 22-high tab strip, row 50 of the first
    // page (between the first two rows of sliders) holds nothing but the
    // background.
    EXPECT_LT(luminance(5, 145) + 20, luminance(323, 145));
    // The push button lies at (179, 299) of the frame, 100 x 24: rows 3
    // and 20 of it are inside its bevel, clear of its title.
    EXPECT_GT(luminance(229, 302), luminance(229, 319) + 10);
}

// The band of custom controls along the Controls window's bottom (at
// (0, 586) of the content, under the toolbar; the content starts at (3, 43)
// of the frame): xdotool turns the pan knob by dragging it, clicks the
// colour well and picks cyan in the colour panel with the hue slider, and
// opens and closes the disclosure triangle, which grows the window for two
// more controls.
TEST(OVProgramTest, TheCustomBandTurnsAKnobPicksAColourAndDisclosesMore)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    const std::string& window = started.frame;
    auto xdotool = [](std::vector<std::string> arguments, std::string* output = nullptr) {
        arguments.insert(arguments.begin(), "/usr/bin/xdotool");
        return runTool(arguments, output);
    };

    // The pan knob (-1 ... 1) has its middle at (39, 673) of the frame: 25
    // pixels to the right turn it by half its range.
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "39", "673", "mousedown", "1", "mousemove", "--window", window,
                  "51", "673", "mousemove", "--window", window, "64", "673", "mouseup", "1" }),
        0);
    EXPECT_FALSE(program.readLineContaining("Controls: Pan: 0.50 sent with flags 3").empty()) << program.getOutput();

    // The red well's panel: the hue slider (128 wide at (160, 12) of the
    // panel, a knob of 20) clicked at 63 takes hue 0.5, cyan; then OK.
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "413", "668", "click", "1" }), 0);
    const std::string panel = findWindow("^Colour$");
    ASSERT_FALSE(panel.empty()) << program.getOutput();
    ASSERT_EQ(xdotool({ "mousemove", "--window", panel, "223", "23", "click", "1" }), 0);
    EXPECT_EQ(started.captureUntilShowing("ColourPanelOnCyan", panel), "");
    ASSERT_EQ(xdotool({ "mousemove", "--window", panel, "163", "241", "click", "1" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: Colour: #00FFFF sent with flags 0").empty())
        << program.getOutput();

    // The triangle at (487, 699): open, the window shows the loop box and the
    // depth slider below it; closed, it is back to its size.
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "487", "699", "click", "1" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: More: 1.00 sent with flags 0").empty()) << program.getOutput();
    EXPECT_EQ(started.captureUntilShowing("ControlsCustomBandOpened"), "");
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "487", "699", "click", "1" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: More: 0.00 sent with flags 0").empty()) << program.getOutput();
    EXPECT_EQ(started.captureUntilShowing("ControlsCustomBandClosed"), "");
}

// The Controls window's table (on its second page, its rows 19 apart from
// y 136 of the frame, Name from x 702): row 0 selected and Edit > Copy
// (Control-C) put the row's cells, tab-separated, on the clipboard, where
// xclip reads them.
TEST(OVProgramTest, CopiedTableRowsReachTheClipboardAsTabSeparatedText)
{
    ASSERT_TRUE(isExecutable("/usr/bin/xclip")) << "xclip is missing: scripts/install-deps installs it";
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;

    started.clickTab(1);
    std::string copied = started.copyTableRow(0, "1\tVerse 0\t0.00 s\t");
    EXPECT_FALSE(program.readLineContaining("Controls: Table: rows 0 selected").empty()) << program.getOutput();
    EXPECT_EQ(copied.rfind("1\tVerse 0\t0.00 s\t", 0), 0u) << copied << program.getOutput();
    EXPECT_EQ(copied.find('\n'), std::string::npos) << copied;
}

// Row 1 of the Controls window's table ("Break 37"), pressed on its name,
// moved sideways and then down and let go just below the boundary under
// row 3, moves there: the table's data source logs the move, and the rows
// copied back through the clipboard show the new order. The pointer moves
// as a hand moves it, a step every 50 ms: GDK merges motions that come
// faster than the program reads them, and the table takes its first move
// as sideways (a drag) or not (a selection). A quick flick let go before
// the program has read its move starts no drag: one begun then would run
// on until the next click and drop the row there.
TEST(OVProgramTest, ARowDraggedWithThePointerLandsAtItsNewPlace)
{
    ASSERT_TRUE(isExecutable("/usr/bin/xclip")) << "xclip is missing: scripts/install-deps installs it";
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    const std::string& window = started.frame;
    started.clickTab(1);
    std::vector<std::string> steps { "mousemove", "--window", window, "740", "164", "mousedown", "1" };
    auto stepTo = [&](int x, int y) {
        for (std::string part : { "sleep", "0.05", "mousemove", "--window" })
            steps.push_back(part);
        steps.insert(steps.end(), { window, std::to_string(x), std::to_string(y) });
    };
    for (int x = 745; x <= 760; x += 5)
        stepTo(x, 164);
    for (int y = 168; y <= 218; y += 10)
        stepTo(760, y);
    steps.insert(steps.end(), { "sleep", "0.3", "mouseup", "1" });
    ASSERT_EQ(ShownProgram::xdotool(steps), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: Table: rows 1 moved to 3").empty()) << program.getOutput();
    EXPECT_EQ(started.copyTableRow(3, "2\tBreak 37\t").rfind("2\tBreak 37\t", 0), 0u) << program.getOutput();
    EXPECT_EQ(started.copyTableRow(1, "3\tTag 74\t").rfind("3\tTag 74\t", 0), 0u) << program.getOutput();

    // Row 5 flicked sideways in one go, then a click on row 6: row 6 is
    // selected and row 5 stays where it was.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", window, "740", "240", "mousedown", "1", "mousemove",
                  "--window", window, "790", "242", "mouseup", "1", "mousemove", "--window", window, "740", "259",
                  "click", "1" }),
        0);
    EXPECT_FALSE(program.readLineContaining("Controls: Table: rows 6 selected").empty()) << program.getOutput();
    EXPECT_EQ(started.copyTableRow(5, "6\tIntro 84\t").rfind("6\tIntro 84\t", 0), 0u) << program.getOutput();
    const std::string& output = program.getOutput();
    EXPECT_EQ(output.find("moved to"), output.rfind("moved to")) << output;
}

// The split view's panes hold an outline of a folder tree (its rows from
// (18, 424) of the frame, the triangles 18 wide at the left) and a browser
// over the same tree (column 0's rows from (235, 423)). A click on the
// triangle of "Takes" opens the folder; a click on "Takes" in the browser
// opens its column, Right walks into its first folder and Down to the next
// one. The window then shows both (a golden picture, looked at by eye).
TEST(OVProgramTest, TheOutlineOpensAFolderAndTheBrowserWalksIntoASubfolder)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    const std::string& window = started.frame;
    auto xdotool = &ShownProgram::xdotool;

    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "27", "433", "click", "1" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: Outline: Takes expanded").empty()) << program.getOutput();

    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "270", "432", "click", "1" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: Browser: Takes").empty()) << program.getOutput();
    ASSERT_EQ(xdotool({ "key", "Right" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: Browser: Takes/Verses").empty()) << program.getOutput();
    ASSERT_EQ(xdotool({ "key", "Down" }), 0);
    EXPECT_FALSE(program.readLineContaining("Controls: Browser: Takes/Choruses").empty()) << program.getOutput();

    EXPECT_EQ(started.captureUntilShowing("ControlsOutlineAndBrowser"), "");
}

// Window > People (the menu's fourth item) opens the People window at the
// frame's top left: a table of people bound through a display group, a
// name field and a kind pop-up under it. xdotool selects Bob's row, types a
// new name into the field and presses Return: the table shows it. A click
// opens the kind pop-up and Down and Return choose the next kind: the row
// shows it. Edit > Undo (Control-z) then takes back the kind alone.
TEST(OVProgramTest, ThePeopleWindowEditsTheSelectedRowThroughItsFieldAndPopUp)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    const std::string& window = started.frame;
    auto xdotool = &ShownProgram::xdotool;
    const PixelArea secondKind = ShownProgram::kSecondKind;

    // Window > People: "Close Window", "Controls", "Alert", "People", 17 apart.
    started.expectPeopleOpenedBy([&] { started.choose(ShownProgram::kWindowMenuX, "61"); });
    if (testing::Test::HasFatalFailure())
        return;

    // Bob's row, then the field: its whole text replaced, Return writes it.
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "40", "82", "click", "1" }), 0);
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "100", "275", "click", "1" }), 0);
    ASSERT_EQ(xdotool({ "key", "ctrl+a" }), 0);
    ASSERT_EQ(xdotool({ "type", "--delay", "50", "Bert" }), 0);
    ASSERT_EQ(xdotool({ "key", "Return" }), 0);
    EXPECT_FALSE(program.readLineContaining("People: name of row 1 is Bert").empty()) << program.getOutput();

    // The pop-up's menu opens on the current kind; Down and Return choose
    // the next one, which the row then shows.
    std::shared_ptr<PlatformSurface> named = started.capture("named.png");
    ASSERT_NE(named, nullptr);
    std::shared_ptr<PlatformSurface> chosen = started.chooseNextKindOfSecondRow(*named);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(compareWithGolden(*chosen, testDataFolder(__FILE__), "PeopleAfterNameAndKind"), "")
        << program.getOutput();

    // Each edit is one step: Edit > Undo (Control-z) takes the kind back only.
    ASSERT_EQ(xdotool({ "key", "ctrl+z" }), 0);
    std::shared_ptr<PlatformSurface> undone = started.captureUntilChanged("undone.png", secondKind, *chosen);
    ASSERT_NE(undone, nullptr);
    EXPECT_EQ(compareWithGolden(*undone, testDataFolder(__FILE__), "PeopleAfterOneUndo"), "") << program.getOutput();
}

// A key stored for an action in "GNShortCuts" before the start performs it
// when typed: F6 opens the People window. Its edit is undone with Ctrl+Z,
// redone from Edit > Redo, and Edit > Undo History lists it.
TEST(OVProgramTest, AStoredShortCutOpensPeopleWhoseEditIsRedoneAndListedInTheUndoHistory)
{
    ShownProgram started;
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNDictionary* shortCuts = GNDictionary::create();
        shortCuts->setObjectForKey(GNString::createWithCString("OVShowPeopleWindow"),
            GNEvent::getKeyEventForKeyDescription(GNString::createWithCString("F6")));
        started.storePreference("GNShortCuts", shortCuts);
    }
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    const std::string& window = started.frame;
    auto xdotool = &ShownProgram::xdotool;
    const PixelArea secondKind = ShownProgram::kSecondKind;

    started.expectPeopleOpenedBy([] { ASSERT_EQ(ShownProgram::xdotool({ "key", "F6" }), 0); });
    if (testing::Test::HasFatalFailure())
        return;
    // Bob's row, selected (its highlight shown), and its kind the next one.
    std::shared_ptr<PlatformSurface> opened = started.capture("opened.png");
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "40", "82", "click", "1" }), 0);
    std::shared_ptr<PlatformSurface> selected = started.captureUntilChanged("selected.png", secondKind, *opened);
    ASSERT_NE(selected, nullptr);
    std::shared_ptr<PlatformSurface> chosen = started.chooseNextKindOfSecondRow(*selected);
    ASSERT_NE(chosen, nullptr);

    ASSERT_EQ(xdotool({ "key", "ctrl+z" }), 0);
    std::shared_ptr<PlatformSurface> undone = started.captureUntilChanged("undone.png", secondKind, *chosen);
    ASSERT_NE(undone, nullptr);
    // The kind's text as before (inside the row, whose focus ring follows
    // the keys).
    const PixelArea kindText { 200, 78, 260, 88 };
    EXPECT_EQ(pixelsOf(*undone, kindText), pixelsOf(*selected, kindText)) << program.getOutput();
    // Edit > Redo, the second item of the menu right of File.
    started.choose("70", "25");
    std::shared_ptr<PlatformSurface> redone = started.captureUntilChanged("redone.png", secondKind, *undone);
    ASSERT_NE(redone, nullptr);
    EXPECT_EQ(pixelsOf(*redone, secondKind), pixelsOf(*chosen, secondKind));

    // Edit > Undo History, the third item, opens its list of the one step.
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "70", "8", "click", "1" }), 0);
    const std::string edit = shownMenuWindow();
    ASSERT_FALSE(edit.empty());
    ASSERT_EQ(xdotool({ "mousemove", "--window", edit, "20", "42" }), 0);
    std::string history;
    for (int attempt = 0; attempt < 50 && history.empty(); ++attempt) {
        for (const std::string& shown : findWindows("^Menu$"))
            if (shown != edit)
                history = shown;
        if (history.empty())
            usleep(100000);
    }
    ASSERT_FALSE(history.empty()) << program.getOutput();
    EXPECT_EQ(started.captureUntilShowing("PeopleUndoHistory", history), "") << program.getOutput();
    ASSERT_EQ(xdotool({ "key", "Escape", "Escape" }), 0);
}

// A text file's round through the program, driven as a user would with
// xdotool: opened through GTK's file chooser, edited, saved with Ctrl+S
// (the file's bytes checked), its window closed with Ctrl+W, reopened from
// File > Open Recent and edited again; quitting then shows the review of
// unsaved documents, whose Cancel keeps the program running, and whose
// Discard, at the second quit, ends it without writing. Pictures of each
// step are taken (kept in GN_SCREENSHOT_FOLDER when it is set).
TEST(OVProgramTest, ATextFileIsOpenedEditedSavedReopenedFromTheRecentFilesAndTheQuitIsReviewed)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    auto xdotool = &ShownProgram::xdotool;
    const char* keptFolder = std::getenv("GN_SCREENSHOT_FOLDER");
    auto screenshot = [&](const std::string& window, const std::string& name) {
        std::shared_ptr<PlatformSurface> shot = started.capture(name, window);
        EXPECT_NE(shot, nullptr) << name;
        if (keptFolder && shot)
            std::filesystem::copy_file(started.folders.pathOf(name), std::string(keptFolder) + "/" + name,
                std::filesystem::copy_options::overwrite_existing);
        return shot;
    };
    auto fileBytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Reads the file until it holds `bytes` (the program saves once it has
    // taken the keys), at most five seconds.
    auto waitForBytes = [&](const std::string& path, const std::string& bytes) {
        std::string shown = fileBytes(path);
        for (int attempt = 0; attempt < 100 && shown != bytes; ++attempt) {
            usleep(50000);
            shown = fileBytes(path);
        }
        return shown;
    };
    auto openFileMenu = [&] {
        EXPECT_EQ(xdotool({ "mousemove", "--window", started.frame, "14", "8", "click", "1" }), 0);
        return shownMenuWindow();
    };
    auto typeIntoFrame = [&](std::vector<std::string> keys) {
        ASSERT_EQ(xdotool({ "windowfocus", "--sync", started.frame }), 0);
        keys.insert(keys.begin(), "--clearmodifiers");
        keys.insert(keys.begin(), "key");
        ASSERT_EQ(xdotool(keys), 0);
    };

    // File > Open: GTK's chooser takes the file's path.
    const std::string file = started.folders.writeFile("Notes.txt", "Hello");
    started.choose("14", "8");
    const std::string chooser = findWindow("^Open$");
    ASSERT_FALSE(chooser.empty()) << program.getOutput();
    ShownProgram::typeIntoChooser(chooser, file);
    ShownProgram::pressReturnWhileShown("^Open$");
    ASSERT_FALSE(program.readLineContaining("Opened " + file).empty()) << program.getOutput();
    std::shared_ptr<PlatformSurface> opened = screenshot(started.frame, "text-opened.png");

    // The document's window stands at the frame's top left, its text from
    // (9, 48): a click right of "Hello" puts the caret after it, and what
    // is typed follows; then Ctrl+S: the file holds the new text.
    ASSERT_EQ(xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(xdotool({ "mousemove", "--window", started.frame, "300", "56", "click", "1" }), 0);
    ASSERT_EQ(xdotool({ "type", "--delay", "100", " world" }), 0);
    typeIntoFrame({ "ctrl+s" });
    EXPECT_EQ(waitForBytes(file, "Hello world"), "Hello world") << program.getOutput();
    std::shared_ptr<PlatformSurface> edited = screenshot(started.frame, "text-saved.png");
    ASSERT_TRUE(opened && edited);
    EXPECT_NE(pixelsOf(*opened, { 0, 0, opened->getWidth(), opened->getHeight() }),
        pixelsOf(*edited, { 0, 0, edited->getWidth(), edited->getHeight() }));

    // Ctrl+W closes the saved document's window without a question.
    typeIntoFrame({ "ctrl+w" });
    // File > Open Recent, the second item: the pointer resting on it opens
    // its submenu (a click there would close the menus, as a release over
    // an item does), which lists the file first.
    const std::string menu = openFileMenu();
    ASSERT_FALSE(menu.empty()) << program.getOutput();
    ASSERT_EQ(xdotool({ "mousemove", "--window", menu, "20", "28" }), 0);
    // The submenu shows beside the File menu: two menus (none when the
    // File menu has gone, which ends the search at once).
    std::vector<std::string> menus = findWindows("^Menu$");
    for (int attempt = 0; attempt < 100 && menus.size() == 1; ++attempt)
        menus = findWindows("^Menu$");
    ASSERT_EQ(menus.size(), 2u) << program.getOutput();
    screenshot(menus.back(), "text-open-recent.png");
    ASSERT_EQ(xdotool({ "mousemove", "--window", menus.back(), "20", "8", "click", "1" }), 0);
    ASSERT_FALSE(program.readLineContaining("Opened " + file).empty()) << program.getOutput();
    screenshot(started.frame, "text-reopened.png");

    // Edited again and quit: the review asks; Cancel (the middle one of
    // three 66-pixel buttons) keeps the program running.
    ASSERT_EQ(xdotool({ "type", "--delay", "50", "!" }), 0);
    typeIntoFrame({ "ctrl+q" });
    std::vector<std::string> reviews = findWindows("^Quit$");
    ASSERT_FALSE(reviews.empty()) << program.getOutput();
    std::shared_ptr<PlatformSurface> review = screenshot(reviews.front(), "text-quit-review.png");
    ASSERT_NE(review, nullptr);
    const int middle = review->getWidth() / 2;
    ASSERT_EQ(xdotool({ "mousemove", "--window", reviews.front(), std::to_string(middle), "71", "click", "1" }), 0);
    bool reviewGone = false;
    for (int attempt = 0; attempt < 100 && !reviewGone; ++attempt) {
        std::string stillShown;
        reviewGone = ShownProgram::xdotoolReading({ "search", "--onlyvisible", "--name", "^Quit$" }, &stillShown) != 0
            || trimmed(stillShown).empty();
        if (!reviewGone)
            usleep(50000);
    }
    ASSERT_TRUE(reviewGone);
    screenshot(started.frame, "text-quit-cancelled.png");
    // Still running: a second quit asks again, and Discard (the third
    // button) ends the program without writing the edit.
    typeIntoFrame({ "ctrl+q" });
    reviews = findWindows("^Quit$");
    ASSERT_FALSE(reviews.empty()) << program.getOutput();
    ASSERT_EQ(xdotool({ "mousemove", "--window", reviews.front(), std::to_string(middle + 66 + 4), "71", "click", "1" }),
        0);
    EXPECT_EQ(program.wait(30000), 0) << program.getOutput();
    EXPECT_EQ(fileBytes(file), "Hello world");
}

// File > Preferences... (the menu's fifth item) shows the shared panel with
// "General" (golden picture). Its path row's "Set" opens GTK's folder
// chooser, where a folder is chosen by its typed path; a level typed into
// the number row's field is kept; typing "expert" into the panel adds and
// shows "Expert" (golden picture). After File > Quit the preferences hold
// the folder, and after a new start the panel shows the level typed and the
// folder chosen (golden picture).
TEST(OVProgramTest, PreferencesAreChosenInThePanelAndKeptAcrossARestart)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    auto xdotool = &ShownProgram::xdotool;
    const std::string& frame = started.frame;
    EXPECT_EQ(started.openPreferencesShowing("PreferencesGeneral"), "") << started.program->getOutput();

    // "Set" of the path row, at the right end of its line.
    ASSERT_EQ(xdotool({ "mousemove", "--window", frame, "404", "154", "click", "1" }), 0);
    const std::string chooser = findWindow("^Please select a folder");
    ASSERT_FALSE(chooser.empty()) << started.program->getOutput();
    // The chooser opens in the home folder; a folder's path typed into its
    // location entry, Return takes it.
    ShownProgram::typeIntoChooser(chooser, "/usr");
    ShownProgram::pressReturnWhileShown("^Please select a folder");
    auto chooserShown = [] {
        std::string shown;
        return ShownProgram::xdotoolReading({ "search", "--onlyvisible", "--name", "^Please select a folder" }, &shown)
            == 0
            && !trimmed(shown).empty();
    };
    for (int wait = 0; wait < 100 && chooserShown(); ++wait)
        usleep(50000);
    ASSERT_FALSE(chooserShown());

    // The level's field: its text replaced, Return stores it.
    ASSERT_EQ(xdotool({ "mousemove", "--window", frame, "399", "203", "click", "1" }), 0);
    ASSERT_EQ(xdotool({ "key", "ctrl+a" }), 0);
    ASSERT_EQ(xdotool({ "type", "--delay", "50", "--", "-12" }), 0);
    ASSERT_EQ(xdotool({ "key", "Return" }), 0);

    // The panel's title bar makes it key; the word is typed into it.
    ASSERT_EQ(xdotool({ "mousemove", "--window", frame, "300", "32", "click", "1" }), 0);
    ASSERT_EQ(xdotool({ "type", "--delay", "50", "expert" }), 0);
    EXPECT_EQ(started.captureUntilShowing("PreferencesExpert"), "") << started.program->getOutput();

    // File > Quit, the menu's sixth item; the chosen folder is stored; then
    // a new start.
    started.choose("14", "93");
    ASSERT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNOwned<GNPreferences> stored = ShownProgram::readStoredPreferences();
        auto* folder = dynamic_cast<GNFilePath*>(
            stored->getObjectForKey(GNString::createWithCString("OVShellTakesFolder")));
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->getPosixPath()->getUTF8String(), "/usr");
    }
    started.launch();
    ASSERT_FALSE(started.frame.empty());
    EXPECT_EQ(started.openPreferencesShowing("PreferencesAfterRestart"), "") << started.program->getOutput();
}

// Help > Help Pages opens the help window on the contents page of the help
// folder beside the program; a click on its first link opens that page, and
// the window's Back button returns to the contents. The pictures of both
// pages were checked by eye.
TEST(OVProgramTest, TheHelpWindowFollowsAClickedLinkAndGoesBack)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    auto xdotool = &ShownProgram::xdotool;

    // "Help Pages", the Help menu's third item.
    started.choose(ShownProgram::kHelpMenuX, "44");
    if (testing::Test::HasFatalFailure())
        return;
    EXPECT_FALSE(program.readLineContaining("Help: opened index.html").empty()) << program.getOutput();
    EXPECT_EQ(started.captureUntilShowing("HelpContents"), "") << program.getOutput();

    // "Playing phrases from the keyboard", the first link, under the heading.
    ASSERT_EQ(xdotool({ "mousemove", "--window", started.frame, "100", "155", "click", "1" }), 0);
    EXPECT_FALSE(program.readLineContaining("Help: opened playing.html").empty()) << program.getOutput();
    EXPECT_EQ(started.captureUntilShowing("HelpPlayingPage"), "") << program.getOutput();

    // Back, the first button of the window's row; Forward is enabled then.
    ASSERT_EQ(xdotool({ "mousemove", "--window", started.frame, "49", "57", "click", "1" }), 0);
    EXPECT_FALSE(program.readLineContaining("Help: opened index.html").empty()) << program.getOutput();
    EXPECT_EQ(started.captureUntilShowing("HelpContentsAfterBack"), "") << program.getOutput();
}

// On File > Preferences...'s "Short Cuts" page (the panel's pop-up, its
// next entry after "General") People gets Control-A, which Select All has:
// the question is answered "Yes" with Return (golden picture of the page
// with the key moved). Once the panel's close box has hidden it,
// Control-A in the main window opens People.
TEST(OVProgramTest, AKeyGivenOnTheShortCutsPageRunsItsMenuCommandOnceThePanelIsClosed)
{
    ShownProgram started;
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    auto xdotool = &ShownProgram::xdotool;
    const std::string& frame = started.frame;
    StartedProgram& program = *started.program;
    ASSERT_EQ(started.openPreferencesShowing("PreferencesGeneral"), "") << program.getOutput();
    // The panel's pop-up; Down and Return choose the group after "General".
    ASSERT_EQ(xdotool({ "mousemove", "--window", frame, "100", "64", "click", "1" }), 0);
    ASSERT_FALSE(shownMenuWindow().empty()) << program.getOutput();
    ASSERT_EQ(xdotool({ "key", "Down", "Return" }), 0);
    // The Window group (the third row under the header) opened by its
    // triangle; People is its third action, the sixth row.
    ASSERT_EQ(xdotool({ "mousemove", "--window", frame, "38", "145", "click", "1" }), 0);
    ASSERT_EQ(xdotool({ "mousemove", "--window", frame, "100", "202", "click", "1" }), 0);
    // People's key cell, empty until the key is moved.
    const PixelArea peopleKey { 262, 198, 410, 214 };
    std::shared_ptr<PlatformSurface> selected = started.capture("people-selected.png");
    ASSERT_NE(selected, nullptr);
    ASSERT_EQ(xdotool({ "key", "ctrl+a" }), 0);
    // Select All has the key: the question names both, and "Yes", its
    // default button, moves the key.
    EXPECT_FALSE(program.readLineContaining("key is already used for 'Select All'. Change anyway?").empty())
        << program.getOutput();
    // Without a window manager nothing gives the new alert the keyboard:
    // the test does, as a user's click would.
    const std::string question = findWindow("^Short Cut$");
    ASSERT_FALSE(question.empty()) << program.getOutput();
    ASSERT_EQ(xdotool({ "windowfocus", "--sync", question }), 0);
    ShownProgram::pressReturnWhileShown("^Short Cut$");
    std::shared_ptr<PlatformSurface> moved = started.captureUntilChanged("people-key.png", peopleKey, *selected);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(pixelsOf(*moved, peopleKey), pixelsOf(*selected, peopleKey)) << program.getOutput();
    EXPECT_EQ(started.captureUntilShowing("PreferencesShortCutMoved"), "") << program.getOutput();

    // The panel's close box hides it; the key then works in the main window.
    ASSERT_EQ(xdotool({ "mousemove", "--window", frame, "444", "33", "click", "1" }), 0);
    started.expectPeopleOpenedBy([] { ASSERT_EQ(ShownProgram::xdotool({ "key", "ctrl+a" }), 0); });
}

namespace {

// What jack_lsp lists of the server's ports (JACK_DEFAULT_SERVER names it),
// read again until `wanted` answers true for it (at most 100 times, 50 ms
// apart).
std::string jackPortsUntil(const std::function<bool(const std::string&)>& wanted)
{
    std::string ports;
    for (int attempt = 0; attempt < 100; ++attempt) {
        EXPECT_EQ(runTool({ "/usr/bin/jack_lsp" }, &ports), 0) << ports;
        if (wanted(ports))
            break;
        usleep(50000);
    }
    return ports;
}

// The instrument's own audio output ports on the server.
bool listsInstrumentPorts(const std::string& ports)
{
    return ports.find("JACK:out_1") != std::string::npos && ports.find("JACK:out_2") != std::string::npos;
}

} // namespace

// The instrument from a fresh profile, on the test backends: its frame in
// the green skin with the one menu "File", whose items are "Preferences ..."
// and "Quit", and its main window (800 x 600 inside the 1024 x 768 frame:
// the top row, the key's sliders, the tabs with the keyboard table scrolled
// to key 36 on "Sounds"); "Quit" ends it with 0; the empty soundbank list it stored at
// once is in the user's registry file. The pictures were checked by eye.
TEST(OVProgramTest, TheInstrumentStartsFreshAndQuitsFromItsFileMenu)
{
    ShownProgram started;
    started.startInstrument({ "GN_AUDIO_DRIVER=fake", "GN_AUDIO_OUTPUT=fake", "GN_MIDI=loopback" });
    if (testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(started.captureUntilShowing("InstrumentMainWindow"), "") << started.program->getOutput();
    const std::string menu = started.openMenuShowing("14", "8", "InstrumentFileMenu");
    ASSERT_FALSE(menu.empty());
    // "Preferences ...", then "Quit"; items are 17 high.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", "25", "click", "1" }), 0);
    EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();

    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    auto* soundbanks = storedInstrumentPreference<GNList>("registeredSoundbanks");
    ASSERT_NE(soundbanks, nullptr);
    EXPECT_EQ(soundbanks->getCount(), 0);
}

// The instrument's main window is its processor panel; closing it (its
// close box at the right of its title bar) ends the program with 0, as
// "Quit" does.
TEST(OVProgramTest, ClosingTheInstrumentsMainWindowEndsTheProgram)
{
    ShownProgram started;
    started.startInstrument({ "GN_AUDIO_DRIVER=fake", "GN_AUDIO_OUTPUT=fake", "GN_MIDI=loopback" });
    if (testing::Test::HasFatalFailure())
        return;
    ASSERT_EQ(started.captureUntilShowing("InstrumentMainWindow"), "") << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, "794", "33", "click", "1" }), 0);
    EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
}

// With a JACK server of the test's own answering, the instrument takes JACK
// (its ports show on the server) and its Hardware page shows the server's
// rate and buffer size. ALSA chosen on that page is stored for the next
// start and the JACK ports go; "Quit" then ends the program with 0. jackd
// and jack_lsp are installed by scripts/install-deps: without them the test
// fails. The pictures of the page were checked by eye.
TEST(OVProgramTest, TheInstrumentTakesJackAndKeepsALSAChosenOnItsHardwarePage)
{
    JackServer jack(256);
    ASSERT_TRUE(jack.isReady()) << "jackd -d dummy did not start (scripts/install-deps installs it): " << jack.output();
    ShownProgram started;
    // ALSA on the test backend: no sound card is needed.
    started.startInstrument({ "GN_AUDIO_OUTPUT=fake", "GN_MIDI=loopback" });
    if (testing::Test::HasFatalFailure())
        return;
    const std::string taken = jackPortsUntil(listsInstrumentPorts);
    EXPECT_TRUE(listsInstrumentPorts(taken)) << taken << started.program->getOutput();

    // File > "Preferences ...", the panel drawn inside the frame.
    started.choose("14", "8");
    ShownProgram::waitUntilNoMenuShows();
    EXPECT_EQ(started.captureUntilShowing("InstrumentHardwareJack"), "") << started.program->getOutput();

    // The "Device Driver:" pop-up; its first item is "ALSA".
    const std::string devices = started.openMenuShowing("290", "90", "InstrumentDeviceMenu");
    ASSERT_FALSE(devices.empty());
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", devices, "20", "8", "click", "1" }), 0);
    const std::string left = jackPortsUntil([](const std::string& ports) { return !listsInstrumentPorts(ports); });
    EXPECT_FALSE(listsInstrumentPorts(left)) << left << started.program->getOutput();
    ShownProgram::waitUntilNoMenuShows();
    EXPECT_EQ(started.captureUntilShowing("InstrumentHardwareAlsa"), "") << started.program->getOutput();

    started.choose("14", "25");
    ASSERT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    auto* device = storedInstrumentPreference<GNString>("GNDefaultAudioDeviceName");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getUTF8String(), "ALSA");
}

// A skin colour stored by an earlier run is the one the instrument starts
// in: "red" shows the frame in the red skin (the picture was checked by
// eye), and "Quit" ends the program with 0.
TEST(OVProgramTest, TheInstrumentStartsInTheStoredSkinColour)
{
    ShownProgram started;
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        writeInstrumentPreferences(GNDictionary::createWithObjectsAndKeys(
            GNString::createWithCString("red"), GNString::createWithCString("OVDefaultColorName")));
    }
    started.startInstrument({ "GN_AUDIO_DRIVER=fake", "GN_AUDIO_OUTPUT=fake", "GN_MIDI=loopback" });
    if (testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(started.captureUntilShowing("InstrumentFrameInRed"), "") << started.program->getOutput();
    started.choose("14", "25");
    EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
}

// Asked to end by a signal, the instrument quits as File > Quit does: it
// ends with 0, its quit stores the frame's geometry in its preferences, and
// its device unloads, which completes the WAVE file of the rendering
// device: sox and libsndfile read every frame its time table lists.
TEST(OVProgramTest, AnEndingSignalQuitsTheInstrumentAsFileQuitDoes)
{
    for (const EndingSignal& c : kEndingSignals) {
        SCOPED_TRACE(c.what);
        ShownProgram started;
        const std::string wave = started.folders.pathOf("heard.wav");
        started.startInstrument({ "GN_AUDIO_DRIVER=fake", "GN_AUDIO_OUTPUT=fake", "GN_MIDI=loopback",
            "GN_FFT_PLANNING_SECONDS=0", "GN_AUDIO_RENDER=" + wave });
        if (testing::Test::HasFatalFailure())
            return;
        // A recording in progress: buffers written, the header not yet.
        ASSERT_TRUE(waitForRenderedBuffers(wave, 20, 30.0)) << started.program->getOutput();
        ASSERT_TRUE(started.program->sendSignal(c.signalNumber));
        EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();

        expectCompletedRender(wave);
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNNumber* showState = storedInstrumentPreference<GNNumber>("AppShowState");
        ASSERT_NE(showState, nullptr) << "the frame's geometry was not stored";
        EXPECT_EQ(showState->getIntValue(), 0);
        GNNumber* width = storedInstrumentPreference<GNNumber>("AppPositionWidth");
        ASSERT_NE(width, nullptr);
        EXPECT_GT(width->getIntValue(), 0);
    }
}

namespace {

// Tells when a client of the X server rings its bell, as the program does
// for a click that a modal loop refuses (XKB's bell notification).
class BellWatch {
public:
    explicit BellWatch(const std::string& display)
    {
        int major = XkbMajorVersion;
        int minor = XkbMinorVersion;
        int error = 0;
        int reason = 0;
        _x = XkbOpenDisplay(display.c_str(), &_xkbEvent, &error, &major, &minor, &reason);
        if (_x) {
            XkbSelectEvents(_x, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
            XSync(_x, False);
        }
    }
    ~BellWatch()
    {
        if (_x)
            XCloseDisplay(_x);
    }
    BellWatch(const BellWatch&) = delete;
    BellWatch& operator=(const BellWatch&) = delete;

    bool isWatching() const { return _x != nullptr; }

    // Waits for the next bell, at most `timeoutMilliseconds`.
    bool waitForBell(int timeoutMilliseconds)
    {
        timespec start {};
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            while (_x && XPending(_x) > 0) {
                XEvent event;
                XNextEvent(_x, &event);
                if (event.type == _xkbEvent && reinterpret_cast<XkbAnyEvent*>(&event)->xkb_type == XkbBellNotify)
                    return true;
            }
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            auto waited = static_cast<int>((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
            if (!_x || waited >= timeoutMilliseconds)
                return false;
            pollfd readable { ConnectionNumber(_x), POLLIN, 0 };
            poll(&readable, 1, timeoutMilliseconds - waited);
        }
    }

private:
    Display* _x = nullptr;
    int _xkbEvent = 0;
};

// The X11 window that `window` (as xdotool names it) is transient for, as
// its WM_TRANSIENT_FOR property says; empty when it has none.
std::string transientOwnerOf(const std::string& display, const std::string& window)
{
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return "no connection to " + display;
    Window owner = 0;
    const bool has = XGetTransientForHint(x, static_cast<Window>(std::stoull(window)), &owner) != 0;
    XCloseDisplay(x);
    return has && owner ? std::to_string(owner) : std::string();
}

// Whether the picture holds more than one colour.
bool isPainted(PlatformSurface& picture)
{
    const uint32_t first = picture.getPixel(0, 0);
    for (int32_t y = 0; y < picture.getHeight(); ++y) {
        for (int32_t x = 0; x < picture.getWidth(); ++x) {
            if (picture.getPixel(x, y) != first)
                return true;
        }
    }
    return false;
}

} // namespace

// With neither a JACK server nor an ALSA device, the instrument's first
// start shows the alert "Audio Device" over its frame, transient for it. A
// click on the frame (where the program pop-up lies once the main window
// shows) is refused with the bell: the alert stays in front, painted as
// before, and its OK answers; the instrument then goes on with the null
// device, opens its main window in a frame that shows the green skin, as
// after a start with a device, and quits from its File menu with 0. JACK is
// asked for a server of a name nobody runs, ALSA reads an empty
// configuration, which has no default device.
TEST(OVProgramTest, WithoutAnyAudioDeviceTheAlertRefusesAClickOnTheFrameAndOKGoesOn)
{
    ShownProgram started;
    const std::string noDevices = started.folders.writeFile("no-devices.conf", "");
    started.startInstrument({ "GN_AUDIO_DRIVER=jack", "GN_AUDIO_OUTPUT=alsa", "GN_AUDIO_RENDER=", "GN_MIDI=loopback",
        "JACK_DEFAULT_SERVER=orvo-test-no-server-" + std::to_string(getpid()), "ALSA_CONFIG_PATH=" + noDevices });
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    const std::string alert = findWindow("^Audio Device$");
    ASSERT_FALSE(alert.empty()) << program.getOutput();
    // A window manager keeps the alert above the frame it belongs to.
    EXPECT_EQ(transientOwnerOf(started.server.getDisplay(), alert), started.frame);
    std::shared_ptr<PlatformSurface> before;
    for (int attempt = 0; attempt < 50 && !(before && isPainted(*before)); ++attempt)
        before = started.capture("alert-before.png", alert);
    ASSERT_TRUE(before && isPainted(*before)) << "the alert never painted";

    BellWatch bell(started.server.getDisplay());
    ASSERT_TRUE(bell.isWatching());
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, "430", "63", "click", "1" }), 0);
    ASSERT_TRUE(bell.waitForBell(30000)) << "the click on the frame was not refused" << program.getOutput();
    std::shared_ptr<PlatformSurface> after = started.capture("alert-after.png", alert);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(isPainted(*after)) << "the alert shows one colour";
    EXPECT_EQ(pixelsOf(*after, { 0, 0, after->getWidth(), after->getHeight() }),
        pixelsOf(*before, { 0, 0, before->getWidth(), before->getHeight() }))
        << "the alert does not show what it showed before the click";

    // "OK", the alert's one button, in the middle of its row.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", alert, std::to_string(after->getWidth() / 2), "70",
                  "click", "1" }),
        0);
    EXPECT_FALSE(program.readLineContaining("No driver for registered audio devices loadable.").empty())
        << program.getOutput();
    // The frame in the green skin around the main window, as a start with a
    // device shows it: the skin is set after the alert painted the frame.
    EXPECT_EQ(started.captureUntilShowing("InstrumentMainWindow"), "") << program.getOutput();
    // The main window's File menu.
    const std::string menu = started.openMenuShowing("14", "8", "InstrumentFileMenu");
    ASSERT_FALSE(menu.empty());
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", "25", "click", "1" }), 0);
    EXPECT_EQ(program.wait(30000), 0) << program.getOutput();
}

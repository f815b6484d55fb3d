#pragma once

// The built programs as a user starts them under a virtual X server, with
// the user's folders in a folder of the test's own, and what a user does
// with them: menus chosen with the pointer, keys, GTK's file chooser,
// pictures of what the server shows. Xvfb, xdotool, xwininfo,
// ImageMagick's import and xclip are installed by scripts/install-deps:
// without them a test fails.
// A test program that includes this defines GN_ORVO_PROGRAM and
// GN_INSTRUMENT_PROGRAM (tests/CMakeLists.txt).

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNPreferences.h"
#include "GNUserInterface/GNEvent.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNAudio/support/JackFixtures.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/StartedProgram.h"
#include "tests/support/UserFoldersScope.h"
#include "tests/support/VirtualXServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <ctime>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

inline const char* const kProgram = GN_ORVO_PROGRAM;

// The programs' golden pictures lie in tests/Orvo/data, whichever test
// program compares with them.
inline std::string goldenFolder()
{
    const std::string here = testDataFolder(__FILE__);  // tests/support/data
    return here.substr(0, here.rfind("/support/")) + "/Orvo/data";
}

// The instrument's preferences as it keeps them: in the registry's user
// file (inside the caller's pool).
inline const char* const kInstrumentPreferences = "HKEY_CURRENT_USER\\SOFTWARE\\Fernquist\\tesselinstrument\\prefs";

inline GNDictionary* readInstrumentPreferences()
{
    PlatformRegistry::useBackend("file");
    GNDictionary* stored
        = GNDictionary::createWithRegistryPath(GNString::createWithCString(kInstrumentPreferences));
    PlatformRegistry::useBackend("memory");
    return stored;
}

// The value the instrument stored under `key` in the user's file when it
// is a T, else null (inside the caller's pool).
template <typename T>
inline T* storedInstrumentPreference(const char* key)
{
    GNDictionary* stored = readInstrumentPreferences();
    return stored ? dynamic_cast<T*>(stored->getObjectForKey(GNString::createWithCString(key))) : nullptr;
}

// Stores the preferences in the user's file before the instrument starts.
inline void writeInstrumentPreferences(GNDictionary* preferences)
{
    PlatformRegistry::useBackend("file");
    EXPECT_TRUE(preferences->writeToRegistryPath(GNString::createWithCString(kInstrumentPreferences)));
    PlatformRegistry::useBackend("memory");
}

inline bool isExecutable(const char* path)
{
    return access(path, X_OK) == 0;
}

inline std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Xvfb, xdotool, xwininfo, ImageMagick's import and xclip, installed by
// scripts/install-deps: a fatal failure when one is missing.
inline void requireDisplayTools(std::string* xvfb)
{
    *xvfb = VirtualXServer::findProgram();
    ASSERT_FALSE(xvfb->empty()) << "Xvfb is missing: scripts/install-deps installs it";
    ASSERT_TRUE(isExecutable("/usr/bin/xdotool")) << "xdotool is missing: scripts/install-deps installs it";
    ASSERT_TRUE(isExecutable("/usr/bin/xwininfo")) << "xwininfo (x11-utils) is missing: scripts/install-deps installs it";
    ASSERT_TRUE(isExecutable("/usr/bin/import")) << "ImageMagick is missing: scripts/install-deps installs it";
    ASSERT_TRUE(isExecutable("/usr/bin/xclip")) << "xclip is missing: scripts/install-deps installs it";
}

// The X11 window of the frame, as the program's capture names it in its
// log; empty when no capture is logged within 90 s (a program built with
// the sanitizers starts in seconds alone, but far slower on a machine
// loaded by a parallel build and test run).
inline std::string capturedFrameWindow(StartedProgram& program)
{
    const std::string prefix = "Captured the frame window ";
    std::string captured = program.readLineContaining(prefix, 90000);
    if (captured.empty())
        return {};
    return captured.substr(prefix.size(), captured.find(" as ") - prefix.size());
}

// The X11 window that has the keyboard focus, as xdotool names it.
inline std::string focusedWindow()
{
    std::string window;
    EXPECT_EQ(runTool({ "/usr/bin/xdotool", "getwindowfocus" }, &window), 0);
    return trimmed(window);
}

// How long a window the test waits for may take to show.
inline constexpr int kWindowWaitMilliseconds = 30000;

// Whether the X11 window is mapped and viewable, asked of that window alone
// (xwininfo, installed by scripts/install-deps). A search of every window
// by name ends in an X error now and then while other windows come and go
// (one destroyed during its walk: a menu, a completion pop-up): xdotool then
// answers nothing with the same exit code as when nothing matches, which
// must not read as "not shown".
inline bool isWindowShown(const std::string& window)
{
    std::string info;
    return runTool({ "/usr/bin/xwininfo", "-id", window }, &info) == 0 && info.find("IsViewable") != std::string::npos;
}

// The windows of a list xdotool's search wrote, one a line.
inline std::vector<std::string> windowsListed(const std::string& found)
{
    std::vector<std::string> windows;
    for (size_t start = 0; start < found.size();) {
        size_t end = std::min(found.find('\n', start), found.size());
        if (std::string line = trimmed(found.substr(start, end - start)); !line.empty())
            windows.push_back(line);
        start = end + 1;
    }
    return windows;
}

// The shown X11 windows whose name matches `pattern`, waiting for one; a
// failure and an empty list when none comes in time. The search is asked
// again until it finds one: a search that ran into a window going away
// finds nothing.
inline std::vector<std::string> findWindows(const std::string& pattern)
{
    std::string found;
    for (int waited = 0; waited < kWindowWaitMilliseconds; waited += 50) {
        if (runTool({ "/usr/bin/xdotool", "search", "--onlyvisible", "--name", pattern }, &found) == 0
            && !trimmed(found).empty())
            break;
        found.clear();
        usleep(50000);
    }
    EXPECT_FALSE(trimmed(found).empty()) << "no window named " << pattern << " showed";
    return windowsListed(found);
}

// The first shown window with the name, waiting for it; empty when none
// comes.
inline std::string findWindow(const std::string& pattern)
{
    std::vector<std::string> windows = findWindows(pattern);
    return windows.empty() ? std::string() : windows.front();
}

// The X11 window of the visible pop-up titled "Menu" (a menu or the
// completion list), waited for; empty when none shows.
inline std::string shownMenuWindow()
{
    return findWindow("^Menu$");
}

// The submenu the item at `y` of the open menu opens, waited for: a shown
// menu other than the menu and the submenu it showed before; empty when
// none shows. The pointer is moved across the item again while no new
// submenu shows: moving on from an item whose submenu is open, a single
// move does not always open the next one.
inline std::string submenuOf(const std::string& menu, const char* y, const std::string& before = std::string())
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string x = std::to_string(20 + attempt % 3 * 5);
        if (runTool({ "/usr/bin/xdotool", "mousemove", "--window", menu, x, y }) != 0)
            return std::string();
        usleep(100000);
        for (const std::string& shown : findWindows("^Menu$"))
            if (shown != menu && shown != before)
                return shown;
    }
    return std::string();
}

// A rectangle of a picture, x0 ... x1 - 1 by y0 ... y1 - 1, row by row.
struct PixelArea {
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
};

inline std::vector<uint32_t> pixelsOf(PlatformSurface& picture, PixelArea area)
{
    std::vector<uint32_t> pixels;
    for (int32_t y = area.y0; y < area.y1; ++y) {
        for (int32_t x = area.x0; x < area.x1; ++x)
            pixels.push_back(picture.getPixel(x, y));
    }
    return pixels;
}

// What the file holds, empty when it cannot be read.
inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads the file until it holds `text` (the program writes it once it has
// taken the keys), at most ten seconds; what it holds then.
inline std::string waitForFileHolding(const std::string& path, const std::string& text)
{
    std::string held = fileText(path);
    for (int attempt = 0; attempt < 200 && held.find(text) == std::string::npos; ++attempt) {
        usleep(50000);
        held = fileText(path);
    }
    return held;
}

// Paints the areas one colour: what shows there differs per machine or per
// run, and a test checks it as text instead.
inline void mask(PlatformSurface& picture, std::initializer_list<PixelArea> areas)
{
    for (const PixelArea& area : areas)
        for (int32_t y = area.y0; y < std::min(area.y1, picture.getHeight()); ++y)
            for (int32_t x = area.x0; x < std::min(area.x1, picture.getWidth()); ++x)
                picture.setPixel(x, y, 0xFFFF00FFu);
}

// The program started on a virtual X server, with the user's folders in a
// folder of the test's own and its composed frame captured; `frame` names
// the frame's X11 window. start fails fatally when a tool is missing or the
// program does not show its frame.
struct ShownProgram {
    // `path`: the program, or a copy of it in a folder of the test's.
    void start(const std::string& path = kProgram)
    {
        std::string xvfb;
        requireDisplayTools(&xvfb);
        if (testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(server.start(xvfb));
        launch(path);
    }

    // Starts the program on the server, as a user would again after a quit.
    void launch(const std::string& path = kProgram)
    {
        program = std::make_unique<StartedProgram>(std::vector<std::string> { path },
            // GTK's own settings stay in memory and its list of recent files
            // in the test's folder: the file chooser starts no settings
            // service and leaves the user's files alone.
            std::vector<std::string> { "GN_CAPTURE_WINDOW=" + folders.pathOf("composed.png"), "GSETTINGS_BACKEND=memory",
                "XDG_DATA_HOME=" + folders.pathOf("data") });
        ASSERT_TRUE(program->isStarted());
        frame = capturedFrameWindow(*program);
        ASSERT_FALSE(frame.empty()) << program->getOutput();
    }

    // Starts the instrument on a new server with `environment` added; its
    // registry is the user's file, as a user's is. `frame` names its frame.
    void startInstrument(std::vector<std::string> environment)
    {
        std::string xvfb;
        requireDisplayTools(&xvfb);
        if (testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(isExecutable(GN_INSTRUMENT_PROGRAM));
        ASSERT_TRUE(server.start(xvfb));
        launchInstrument(std::move(environment));
    }

    // Starts the instrument again on the running server, as a user would
    // after a quit, with `environment` added; `frame` names its frame.
    void launchInstrument(std::vector<std::string> environment)
    {
        environment.push_back("GSETTINGS_BACKEND=memory");
        // GTK's list of recent files, which its file chooser fills and opens
        // on, stays in the test's folder.
        environment.push_back("XDG_DATA_HOME=" + folders.pathOf("data"));
        program = std::make_unique<StartedProgram>(
            std::vector<std::string> { GN_INSTRUMENT_PROGRAM }, environment, std::vector<std::string> { "GN_REGISTRY" });
        ASSERT_TRUE(program->isStarted());
        frame = findWindow("^TesselInstrument$");
        ASSERT_FALSE(frame.empty()) << program->getOutput();
    }

    static int xdotool(std::vector<std::string> arguments) { return xdotoolReading(std::move(arguments), nullptr); }

    // The same, with what xdotool writes in `output`.
    static int xdotoolReading(std::vector<std::string> arguments, std::string* output)
    {
        arguments.insert(arguments.begin(), "/usr/bin/xdotool");
        return runTool(arguments, output);
    }

    // Chooses the item of a menu of the menu bar: the menu at x of the bar,
    // the item at y of the menu (items are 17 high).
    // Where the frame's Window and Help menus lie on its menu bar (File,
    // Edit, Report, Window, Help).
    static constexpr const char* kWindowMenuX = "170";
    static constexpr const char* kHelpMenuX = "226";

    void choose(const char* x, const char* y)
    {
        ASSERT_EQ(xdotool({ "mousemove", "--window", frame, x, "8", "click", "1" }), 0);
        const std::string menu = shownMenuWindow();
        ASSERT_FALSE(menu.empty());
        ASSERT_EQ(xdotool({ "mousemove", "--window", menu, "20", y, "click", "1" }), 0);
    }

    // Waits for the program to end once it was asked to quit, and answers
    // its exit status as StartedProgram::wait does. A render clock that a
    // loaded machine stalled beyond what it makes up reports the underrun
    // once, as its device stops on the way out, and that alert holds the
    // quit until it is answered: the alert the program logs is answered
    // with Return.
    int waitForQuit(int timeoutMilliseconds = 60000)
    {
        if (!program->readLineContaining("Alert \"Audio Device\"", timeoutMilliseconds).empty())
            pressReturnWhileShown("^Audio Device$");
        return program->wait(timeoutMilliseconds);
    }

    // Types the path into the location entry of GTK's file chooser (Ctrl+L
    // opens it) in place of what the entry holds (a save panel proposes a
    // name there, its extension left unselected), until the entry holds it,
    // read back through the clipboard: under load a typed key now and then
    // goes astray (the entry's completion of a folder typed so far can come
    // in between), and the chooser then stays whatever Return does.
    static void typeIntoChooser(const std::string& chooser, const std::string& path)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_EQ(xdotool({ "windowfocus", "--sync", chooser }), 0);
            ASSERT_EQ(xdotool({ "key", "--clearmodifiers", "ctrl+l" }), 0);
            ASSERT_EQ(xdotool({ "key", "--clearmodifiers", "ctrl+a" }), 0);
            ASSERT_EQ(xdotool({ "type", "--delay", "5", path }), 0);
            ASSERT_EQ(xdotool({ "key", "--clearmodifiers", "ctrl+a", "ctrl+c" }), 0);
            // The chooser takes the clipboard once it has handled the keys;
            // a folder's path it completes with a slash.
            const auto holds = [&path](const std::string& text) { return text == path || text == path + "/"; };
            std::string held;
            for (int read = 0; read < 100 && !holds(held); ++read) {
                if (runTool({ "/usr/bin/xclip", "-o", "-selection", "clipboard" }, &held) != 0)
                    held.clear();
            }
            if (holds(held))
                return;
        }
        ADD_FAILURE() << "the chooser's location entry does not take " << path;
    }

    // Return until the shown window of the name has gone: the location
    // entry may take a first Return for its completion. After each Return
    // the window is given a second to go before the next one: a Return sent
    // while it is still closing would reach the window that takes the keys
    // next. A failure when it stays after ten.
    // With `lastShown`, the monotonic time at which the window was last
    // seen shown: it went away after that.
    static void pressReturnWhileShown(const std::string& pattern, double* lastShown = nullptr)
    {
        EXPECT_TRUE(returnUntilGone(pattern, 10, lastShown)) << "the window " << pattern << " stays after ten Returns";
    }

    // Return at most `attempts` times until the shown window of the name
    // has gone, each given a second to go: true once it has gone (or never
    // showed).
    static bool returnUntilGone(const std::string& pattern, int attempts, double* lastShown = nullptr)
    {
        const std::string window = findWindow(pattern);
        if (window.empty())
            return true;
        auto shown = [&window, lastShown] {
            if (!isWindowShown(window))
                return false;
            if (lastShown) {
                timespec now {};
                clock_gettime(CLOCK_MONOTONIC, &now);
                *lastShown = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
            }
            return true;
        };
        for (int attempt = 0; attempt < attempts && shown(); ++attempt) {
            if (xdotool({ "key", "Return" }) != 0)
                return false;
            for (int wait = 0; wait < 20 && shown(); ++wait)
                usleep(50000);
        }
        return !shown();
    }

    // What the X server shows of the frame (or of another X11 window), read
    // back from a PNG of `name`.
    std::shared_ptr<PlatformSurface> capture(const std::string& name, const std::string& window = std::string())
    {
        const std::string path = folders.pathOf(name);
        EXPECT_EQ(runTool({ "/usr/bin/import", "-display", server.getDisplay(), "-window",
                      window.empty() ? frame : window, "png:" + path }),
            0);
        return PlatformSurface::createFromPNG(path.c_str());
    }

    // Drags `file` from a GTK drag source standing in the screen's bottom
    // right corner, as from a file manager, onto (x, y) of the frame. The
    // button goes up only once the target has taken the drag, the pointer
    // nudged a pixel to the right each second (at most ten times): a release
    // before the target's answer reaches the source would cancel the drop.
    // The source is waited for until the drop has ended: the target reads
    // the dropped names from it only after the release, and a source killed
    // before it has answered leaves the target without them. Answers
    // whether the target took the drag.
    bool dropFileFromSource(const std::string& file, int x, int y)
    {
        return dropFileFromSource(file, x, y, [] { });
    }

    // The same, `whileHeld` run while the taken drag rests over the target
    // with the button still down (to see what the target shows meanwhile).
    template <typename Held>
    bool dropFileFromSource(const std::string& file, int x, int y, Held whileHeld)
    {
        StartedProgram source({ GN_FILE_DRAG_SOURCE_PROGRAM, "1780", "980", file }, {});
        EXPECT_TRUE(source.isStarted());
        EXPECT_FALSE(findWindow("^File drag source$").empty());
        EXPECT_EQ(xdotool({ "mousemove", "1820", "1020", "mousedown", "1", "mousemove", "1840", "1040" }), 0);
        bool accepted = false;
        for (int attempt = 0; attempt < 10 && !accepted; ++attempt) {
            EXPECT_EQ(xdotool({ "mousemove", "--window", frame, std::to_string(x + attempt), std::to_string(y) }), 0);
            accepted = !source.readLineContaining("accepted", 1000).empty();
        }
        if (accepted)
            whileHeld();
        EXPECT_EQ(xdotool({ "mouseup", "1" }), 0);
        EXPECT_TRUE(accepted) << source.getOutput();
        EXPECT_EQ(source.wait(30000), 0) << source.getOutput();
        return accepted;
    }

    // Pictures of the frame (or of another X11 window) taken until one
    // matches the golden picture `golden`, at most 50: what the program
    // logs comes before the paint pass that shows it. The differences of the
    // last picture, empty on a match.
    std::string captureUntilShowing(const std::string& golden, const std::string& window = std::string())
    {
        std::string differences = "nothing taken";
        for (int attempt = 0; attempt < 50 && !differences.empty(); ++attempt)
            if (std::shared_ptr<PlatformSurface> shown = capture(golden + ".png", window))
                differences = compareWithGolden(*shown, goldenFolder(), golden);
        return differences;
    }

    // Pictures of the window (the frame unless named) taken until, masked,
    // one matches the golden picture (at most 50); the differences of the
    // last, empty on a match.
    std::string captureMaskedUntilShowing(const std::string& golden, std::initializer_list<PixelArea> masked,
        const std::string& window = std::string())
    {
        std::string differences = "nothing taken";
        for (int attempt = 0; attempt < 50 && !differences.empty(); ++attempt) {
            if (std::shared_ptr<PlatformSurface> shown = capture(golden + ".png", window)) {
                mask(*shown, masked);
                differences = compareWithGolden(*shown, goldenFolder(), golden);
            }
        }
        return differences;
    }

    // File > Preferences... (the File menu's fifth item), then pictures of
    // the frame until the panel shows as the golden picture `golden` has it:
    // the panel is drawn inside the frame, with no X11 window of its own,
    // and shows once the menu has gone. The differences, empty on a match.
    std::string openPreferencesShowing(const std::string& golden)
    {
        choose("14", "76");
        waitUntilNoMenuShows();
        return captureUntilShowing(golden);
    }

    // A click at (x, y) of the frame, then pictures of the pop-up titled
    // "Menu" that it opens until the pop-up shows as the golden picture
    // `golden` has it. The pop-up's X11 window, empty when none showed.
    std::string openMenuShowing(const std::string& x, const std::string& y, const std::string& golden)
    {
        EXPECT_EQ(xdotool({ "mousemove", "--window", frame, x, y, "click", "1" }), 0);
        const std::string menu = shownMenuWindow();
        EXPECT_FALSE(menu.empty()) << program->getOutput();
        if (!menu.empty())
            EXPECT_EQ(captureUntilShowing(golden, menu), "") << program->getOutput();
        return menu;
    }

    // Waits (at most 5 s) until no pop-up titled "Menu" shows: a picture
    // taken before would hold the closing menu.
    static void waitUntilNoMenuShows() { waitUntilNoWindowShows("^Menu$", 5000); }

    // Waits at most `milliseconds` until no window whose name matches
    // `pattern` shows; false when one still shows.
    static bool waitUntilNoWindowShows(const std::string& pattern, int milliseconds)
    {
        for (int waited = 0; waited < milliseconds; waited += 50) {
            if (runTool({ "/usr/bin/xdotool", "search", "--onlyvisible", "--name", pattern }) != 0)
                return true;
            usleep(50000);
        }
        return false;
    }

    // Pictures of `name` taken until the area differs from what `before`
    // shows there (at most 50); the last one, null when none was taken.
    std::shared_ptr<PlatformSurface> captureUntilChanged(const char* name, PixelArea area, PlatformSurface& before)
    {
        const std::vector<uint32_t> old = pixelsOf(before, area);
        std::shared_ptr<PlatformSurface> shown;
        for (int attempt = 0; attempt < 50; ++attempt) {
            shown = capture(name);
            if (shown && pixelsOf(*shown, area) != old)
                break;
        }
        return shown;
    }

    // Pictures of `name` taken until the area differs from what `before`
    // shows there and two pictures in a row agree on it (at most 50): a
    // field being typed into or redrawn on a busy machine shows its
    // states in between first. The last picture, null when none was taken.
    std::shared_ptr<PlatformSurface> captureUntilSettled(const char* name, PixelArea area, PlatformSurface& before)
    {
        const std::vector<uint32_t> old = pixelsOf(before, area);
        std::shared_ptr<PlatformSurface> shown;
        std::vector<uint32_t> previous;
        for (int attempt = 0; attempt < 50; ++attempt) {
            shown = capture(name);
            if (!shown)
                continue;
            std::vector<uint32_t> now = pixelsOf(*shown, area);
            if (now != old && now == previous)
                break;
            previous = std::move(now);
            usleep(100000);
        }
        return shown;
    }

    // A click on the Controls window's tab `index`: the tab strip spans y 73
    // to 94 of the frame under the toolbar, its two tabs 495 wide from x 8.
    void clickTab(int index)
    {
        EXPECT_EQ(xdotool({ "mousemove", "--window", frame, std::to_string(8 + 495 * index + 247), "84", "click", "1" }),
            0);
    }

    // Row `row` of the Controls window's table (its rows 19 apart from y 136
    // of the frame, Name from x 702; on the second page) clicked and copied
    // with Control-C: what
    // xclip reads from the clipboard, read again until it starts with
    // `expected` (at most 200 times: the program takes the clipboard only
    // once it has handled the key).
    std::string copyTableRow(int row, const std::string& expected)
    {
        EXPECT_EQ(xdotool({ "mousemove", "--window", frame, "740", std::to_string(136 + 19 * row + 9), "click", "1",
                      "key", "ctrl+c" }),
            0);
        std::string copied;
        for (int attempt = 0; attempt < 200 && copied.rfind(expected, 0) != 0; ++attempt) {
            if (runTool({ "/usr/bin/xclip", "-o", "-selection", "clipboard" }, &copied) != 0)
                copied.clear();
        }
        return copied;
    }

    // The kind cell of the People window's second row.
    static constexpr PixelArea kSecondKind { 200, 75, 330, 90 };

    // Runs `open` (a menu choice or a key) and waits until the People window
    // shows, as its golden picture has it (a menu may still be going).
    void expectPeopleOpenedBy(const std::function<void()>& open)
    {
        open();
        EXPECT_EQ(captureUntilShowing("PeopleOpened"), "") << program->getOutput();
    }

    // The pop-up's menu opens on the second row's kind; Down and Return
    // choose the next one. The picture once the row shows it (it differed
    // from `before` there), or null.
    std::shared_ptr<PlatformSurface> chooseNextKindOfSecondRow(PlatformSurface& before)
    {
        EXPECT_EQ(xdotool({ "mousemove", "--window", frame, "270", "275", "click", "1" }), 0);
        EXPECT_FALSE(shownMenuWindow().empty());
        EXPECT_EQ(xdotool({ "key", "Down" }), 0);
        EXPECT_EQ(xdotool({ "key", "Return" }), 0);
        EXPECT_FALSE(program->readLineContaining("People: kind of row 1 is bassist").empty()) << program->getOutput();
        return captureUntilChanged("chosen.png", kSecondKind, before);
    }

    // The preferences as the program titled `title` stores them, read from
    // its file (inside the caller's pool).
    static GNOwned<GNPreferences> readStoredPreferences(const std::string& title = "TesselInstrument")
    {
        const std::string folder = PlatformFileSystem::getApplicationConfigurationDirectory();
        std::filesystem::create_directories(folder);
        GNPreferences::setPreferencesFilePath(GNFilePath::createWithPosixPath(
            GNString::createWithCString((folder + "/" + title + ".pref").c_str())));
        return GNPreferences::allocAndInit();
    }

    // Stores a preference where the program titled `title` reads its
    // preferences, before the start.
    void storePreference(const char* key, GNObject* value, const std::string& title = "TesselInstrument")
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNOwned<GNPreferences> preferences = readStoredPreferences(title);
        preferences->setObjectForKey(value, GNString::createWithCString(key));
        preferences->writeToStore();
    }

    // Starts the program with the preference "GNAppearanceTitle" naming
    // the look.
    void startInLook(const char* title)
    {
        {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            storePreference("GNAppearanceTitle", GNString::createWithCString(title));
        }
        start();
    }

    UserFoldersScope folders;
    VirtualXServer server;
    std::unique_ptr<StartedProgram> program;
    std::string frame;
};

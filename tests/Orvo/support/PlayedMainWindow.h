#pragma once

// The instrument's main window as a user plays it under a virtual X server
// (tests/support/ShownProgram.h), its sound rendered in real time by the
// device that writes each buffer into a WAVE file ("Render Clock", 256
// frames at 48 kHz, each buffer's start on the monotonic clock beside it):
// where its controls lie, keys pressed on the key table's keyboard strip,
// and what the demo bank's listener (tests/tools/check-demo-soundbank.py
// --pressed) is told of the presses. A test program that includes this
// defines GN_CHECK_SCRIPT and GN_DEMO_TRUTH besides what
// DemoSoundbankProfile.h needs.

#include "GNAudio/GNAudioClock.h"
#include "tests/Orvo/support/DemoSoundbankProfile.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// The key table's keyboard strip in the frame: rows 16 high, key 36 (the
// bottom row, shown when the table is scrolled down) from y 612.
inline constexpr int kKeyboardX = 515;
inline constexpr int kKey36Y = 620;
// The key table's name column, its rows as the keyboard's.
inline constexpr int kNameColumnX = 620;
// Inside the window, outside the key table.
inline constexpr const char* kOutsideTheTable[] = { "300", "400" };
// The tempo field, the pitch slider, and the tabs "Sounds" and "Automation".
inline constexpr const char* kTempoField[] = { "492", "64" };
inline constexpr const char* kPitchSlider[] = { "557", "114" };
inline constexpr const char* kSoundsTab[] = { "58", "141" };
inline constexpr const char* kAutomationTab[] = { "206", "141" };
// On "Automation", row 1: its value slider and its target's pop-up, whose
// second item (y 24 of its menu, items 16 high) is "Volume".
inline constexpr const char* kFirstAutomationValue[] = { "212", "176" };
inline constexpr const char* kFirstAutomationTarget[] = { "436", "176" };
inline constexpr const char* kVolumeTargetItem = "24";

// The soundbank browser's rows (14 high): the bank in column 0, its
// folders in column 1, the phrases of "Melodic" in column 2, which the
// browser scrolls into view: "01" "A Minor Arpeggio", "02" "A4 B4 Trill",
// "03" "A4 Vibrato", "04" "C Major Scale", "05" "C4 G4 Glide", "06"
// "Voice 120 Hz", each with its play button at the row's right end.
inline constexpr const char* kBankRow[] = { "60", "195" };
inline constexpr const char* kMelodicRow[] = { "200", "223" };
inline constexpr const char* kScalePlayButton[] = { "462", "237" };
inline constexpr const char* kGlidePlayButton[] = { "462", "251" };
// The preview controls above the browser, pop-ups whose items lie 16 apart
// from y 8 of their menus: the sync mode ("Transpose", "Map Scale"), the
// key ("B" down to "C"), the scale template ("Major", "Minor (natural)",
// ...) and the play mode ("One Shot", "Cycle", "Folder").
inline constexpr const char* kScaleMode[] = { "194", "167" };
inline constexpr const char* kPreviewKey[] = { "278", "167" };
inline constexpr const char* kScaleTemplate[] = { "362", "167" };
inline constexpr const char* kPlayMode[] = { "532", "167" };
inline constexpr const char* kTransposeItem = "8";
inline constexpr const char* kKeyDItem = "152";
inline constexpr const char* kNaturalMinorItem = "24";
inline constexpr const char* kCycleItem = "24";
inline constexpr const char* kFolderItem = "40";
// How much later than a key a preview's sound may start: the phrase is
// made and adapted when the play button goes down. A release build makes a
// 20 s phrase's preview in a few milliseconds (the browser's benchmark);
// the sanitizer build on a busy machine has taken up to 180 ms to make and
// map the scale's phrase onto another scale.
inline constexpr double kPreviewAllowance = 0.3;

// One key pressed on the keyboard strip: what the listener is told of it.
struct Press {
    std::string name;
    std::string phrase;  // its path in the truth tables
    double stretch = 1.0;  // the phrase's times multiplied by it: the tempo's effect
    double cents = 0.0;    // every note shifted by it
    // Its notes' level against the same notes of press `relativeTo`, in dB;
    // not checked when `relativeTo` is negative.
    double gainDb = 0.0;
    int relativeTo = -1;
    // How much later than a key the sound may start (a preview makes its
    // phrase when it is asked for), in seconds.
    double startAllowance = 0.0;
    double on = 0.0;
    double off = 0.0;
    int like = -1;  // an earlier press it must sound like, by its index
    double until = 0.0;  // when set, silence is listened for up to here only
    // The phrase heard this many times one after the other (a preview that
    // cycles), then the phrases of these paths, each after the one before (a
    // folder played through).
    int passes = 1;
    std::vector<std::string> then {};
    // The notes of a pitch class (C 0 .. B 11) shifted by these cents besides
    // `cents`: a phrase mapped onto another scale.
    std::vector<std::pair<int, double>> mapped {};
    // Notes changed in the editor, by their number in the phrase (from 0):
    // shifted by these cents, and not sounding at all.
    std::vector<std::pair<int, double>> moved {};
    std::vector<int> removed {};
    // Notes whose start a stretch in the editor moved, by their number: the
    // seconds added to their onset.
    std::vector<std::pair<int, double>> shifted {};
    // The phrase's position in seconds where the key starts it: the editor's
    // start marker.
    double start = 0.0;
    // When set, the seconds between two note starts that aubio's onset
    // detector must hear from the first sound to the release.
    double spacing = 0.0;
};

// `"name": {"<first>": <second>, ...}` after a comma, for a list of pairs.
inline std::string valuesByNumberAsJson(const char* name, const std::vector<std::pair<int, double>>& pairs)
{
    std::string out = std::string(", \"") + name + "\": {";
    char line[64];
    for (size_t k = 0; k < pairs.size(); ++k) {
        std::snprintf(line, sizeof line, "%s\"%d\": %.3f", k ? ", " : "", pairs[k].first, pairs[k].second);
        out += line;
    }
    return out + "}";
}

inline std::string pressesAsJson(const std::vector<Press>& presses)
{
    std::string out = "[";
    char line[768];
    for (size_t i = 0; i < presses.size(); ++i) {
        const Press& press = presses[i];
        std::snprintf(line, sizeof line,
            "%s{\"name\": \"%s\", \"phrase\": \"%s\", \"stretch\": %.9f, \"cents\": %.3f, \"on\": %.9f, "
            "\"off\": %.9f",
            i ? ", " : "", press.name.c_str(), press.phrase.c_str(), press.stretch, press.cents, press.on, press.off);
        out += line;
        if (press.startAllowance > 0.0) {
            std::snprintf(line, sizeof line, ", \"start_allowance\": %.3f", press.startAllowance);
            out += line;
        }
        if (press.relativeTo >= 0) {
            std::snprintf(line, sizeof line, ", \"gain_db\": %.3f, \"relative_to\": %d", press.gainDb, press.relativeTo);
            out += line;
        }
        if (press.like >= 0)
            out += ", \"like\": " + std::to_string(press.like);
        if (press.until > 0.0) {
            std::snprintf(line, sizeof line, ", \"until\": %.9f", press.until);
            out += line;
        }
        if (press.passes > 1)
            out += ", \"passes\": " + std::to_string(press.passes);
        if (!press.then.empty()) {
            out += ", \"then\": [";
            for (size_t k = 0; k < press.then.size(); ++k)
                out += (k ? ", \"" : "\"") + press.then[k] + "\"";
            out += "]";
        }
        if (!press.mapped.empty())
            out += valuesByNumberAsJson("mapped", press.mapped);
        if (!press.moved.empty())
            out += valuesByNumberAsJson("moved", press.moved);
        if (!press.shifted.empty())
            out += valuesByNumberAsJson("shifted", press.shifted);
        if (press.start > 0.0) {
            std::snprintf(line, sizeof line, ", \"start\": %.6f", press.start);
            out += line;
        }
        if (press.spacing > 0.0) {
            std::snprintf(line, sizeof line, ", \"spacing\": %.6f", press.spacing);
            out += line;
        }
        if (!press.removed.empty()) {
            out += ", \"removed\": [";
            for (size_t k = 0; k < press.removed.size(); ++k)
                out += (k ? ", " : "") + std::to_string(press.removed[k]);
            out += "]";
        }
        out += "}";
    }
    return out + "]";
}

// The pointer's first button pressed or let go through the server's XTEST
// extension; answers the engine's time once the server has taken the event
// (xdotool, a process of its own, returns only well after the program has
// seen it).
inline double buttonThenTime(const ShownProgram& started, bool down)
{
    Display* display = XOpenDisplay(started.server.getDisplay().c_str());
    EXPECT_NE(display, nullptr);
    if (!display)
        return 0.0;
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    XSync(display, False);
    const double taken = GNAudioGetTime();
    XCloseDisplay(display);
    return taken;
}

inline void clickAt(const ShownProgram& started, const char* const (&point)[2])
{
    EXPECT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, point[0], point[1], "click", "1" }), 0);
}

// The mouse wheel turned `notches` notches up over the point: a slider moves
// 0.05 of its range a notch.
inline void wheelUpAt(const ShownProgram& started, const char* const (&point)[2], int notches)
{
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, point[0], point[1] }), 0);
    usleep(200000);
    for (int notch = 0; notch < notches; ++notch)
        ASSERT_EQ(ShownProgram::xdotool({ "click", "4" }), 0);
}

// The item at y of the pop-up menu a click at the point opens.
inline void chooseFromPopUp(const ShownProgram& started, const char* const (&point)[2], const char* y)
{
    clickAt(started, point);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", y, "click", "1" }), 0);
    ShownProgram::waitUntilNoMenuShows();
}

// The tempo typed into its field, then Return.
inline void typeTempo(const ShownProgram& started, const char* tempo)
{
    clickAt(started, kTempoField);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+a" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "type", "--delay", "20", tempo }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Return" }), 0);
}

// The pointer's button held at the point of the frame for `seconds`, then,
// with `releaseAt`, the pointer moved there and the button let go; the press
// and release as `press.on` and `press.off`.
inline void holdAt(const ShownProgram& started, const char* const (&point)[2], double seconds, Press& press,
    const char* const* releaseAt = nullptr)
{
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, point[0], point[1] }), 0);
    usleep(200000);
    press.on = buttonThenTime(started, true);
    usleep(static_cast<useconds_t>(seconds * 1e6));
    if (releaseAt)
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, releaseAt[0], releaseAt[1] }), 0);
    press.off = buttonThenTime(started, false);
    // A release fades; the next action comes after the silence.
    usleep(600000);
}

// The bank chosen in the browser's first column, then its folder "Melodic":
// the third column lists the folder's phrases.
inline void openMelodicFolderInTheBrowser(const ShownProgram& started)
{
    clickAt(started, kBankRow);
    usleep(300000);
    clickAt(started, kMelodicRow);
}

// A click at the point of the frame: the engine's time once the server has
// taken the button's press, which is answered.
inline double clickThenTime(const ShownProgram& started, const char* const (&point)[2])
{
    EXPECT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, point[0], point[1] }), 0);
    usleep(200000);
    const double pressed = buttonThenTime(started, true);
    usleep(100000);
    buttonThenTime(started, false);
    return pressed;
}

// The key table's row `row` pressed on its keyboard for `seconds`, then the
// pointer moved off the table and the button let go there.
inline void pressKeyboardRow(const ShownProgram& started, int row, double seconds, Press& press)
{
    const std::string x = std::to_string(kKeyboardX);
    const std::string y = std::to_string(kKey36Y - 16 * (36 - row));
    const char* const point[2] = { x.c_str(), y.c_str() };
    holdAt(started, point, seconds, press, kOutsideTheTable);
}

// The instrument started from a fresh profile with the demo soundbank
// installed, its sound rendered into `wave`.
inline void startWithDemoSoundbank(ShownProgram& started, const std::string& wave)
{
    installDemoSoundbank();
    if (testing::Test::HasFatalFailure())
        return;
    started.startInstrument({ "GN_AUDIO_DRIVER=fake", "GN_AUDIO_OUTPUT=fake", "GN_MIDI=loopback",
        "GN_FFT_PLANNING_SECONDS=0", "GN_AUDIO_RENDER=" + wave });
}

// The same, then the bank's folder "Melodic" chosen from the program menu:
// its phrases on keys 36 up, the key table scrolled to them (the picture
// was checked by eye).
inline void startWithMelodicProgram(ShownProgram& started, const std::string& wave)
{
    startWithDemoSoundbank(started, wave);
    if (testing::Test::HasFatalFailure())
        return;
    showMelodicProgram(started);
}

// File > Quit ends the program and closes the recording; then the listener
// hears the presses in it.
inline void quitAndListen(ShownProgram& started, const std::string& wave, const std::vector<Press>& presses)
{
    started.choose("14", "25");
    ASSERT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
    const std::string listed = started.folders.writeFile("presses.json", pressesAsJson(presses));
    const ProgramRun heard = runProgram(
        { "/usr/bin/python3", GN_CHECK_SCRIPT, "--pressed", wave, GN_DEMO_TRUTH, "256", listed });
    EXPECT_EQ(heard.exitCode, 0) << heard.output;
    std::printf("%s", heard.output.c_str());
}


// The instrument as a user plays it from its main window under a virtual X
// server, its sound rendered in real time by the device that writes each
// buffer into a WAVE file ("Render Clock", 256 frames at 48 kHz, each
// buffer's start on the monotonic clock beside it): a folder of the demo
// soundbank chosen from the program menu, keys pressed on the key table's
// keyboard.
// What it played is listened to with tests/tools/check-demo-soundbank.py
// (python3-soundfile, aubio and numpy, installed by scripts/install-deps: a
// missing one fails the test).
#include "GNAudio/GNAudioClock.h"
#include "tests/Orvo/support/DemoSoundbankProfile.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The key table's keyboard strip in the frame: rows 16 high, key 36 (the
// bottom row, shown when the table is scrolled down) from y 612.
constexpr int kKeyboardX = 515;
constexpr int kKey36Y = 620;
// Inside the window, outside the key table.
constexpr const char* kOutsideTheTable[] = { "300", "400" };
// The tempo field, the pitch slider, and the tabs "Sounds" and "Automation".
constexpr const char* kTempoField[] = { "492", "64" };
constexpr const char* kPitchSlider[] = { "557", "114" };
constexpr const char* kSoundsTab[] = { "58", "141" };
constexpr const char* kAutomationTab[] = { "206", "141" };
// On "Automation", row 1: its value slider and its target's pop-up, whose
// second item (y 24 of its menu, items 16 high) is "Volume".
constexpr const char* kFirstAutomationValue[] = { "212", "176" };
constexpr const char* kFirstAutomationTarget[] = { "436", "176" };
constexpr const char* kVolumeTargetItem = "24";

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
};

std::string json(const std::vector<Press>& presses)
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
        out += "}";
    }
    return out + "]";
}

// The pointer's first button pressed or let go through the server's XTEST
// extension; answers the engine's time once the server has taken the event
// (xdotool, a process of its own, returns only well after the program has
// seen it).
double buttonThenTime(const ShownProgram& started, bool down)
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

void clickAt(const ShownProgram& started, const char* const (&point)[2])
{
    EXPECT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, point[0], point[1], "click", "1" }), 0);
}

// The mouse wheel turned `notches` notches up over the point: a slider moves
// 0.05 of its range a notch.
void wheelUpAt(const ShownProgram& started, const char* const (&point)[2], int notches)
{
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, point[0], point[1] }), 0);
    usleep(200000);
    for (int notch = 0; notch < notches; ++notch)
        ASSERT_EQ(ShownProgram::xdotool({ "click", "4" }), 0);
}

// The item at y of the pop-up menu a click at the point opens.
void chooseFromPopUp(const ShownProgram& started, const char* const (&point)[2], const char* y)
{
    clickAt(started, point);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", y, "click", "1" }), 0);
    ShownProgram::waitUntilNoMenuShows();
}

// The tempo typed into its field, then Return.
void typeTempo(const ShownProgram& started, const char* tempo)
{
    clickAt(started, kTempoField);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+a" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "type", "--delay", "20", tempo }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Return" }), 0);
}

// The key table's row `row` pressed on its keyboard for `seconds`, then the
// pointer moved off the table and the button let go there; the press and
// release as `press.on` and `press.off`.
void pressKeyboardRow(const ShownProgram& started, int row, double seconds, Press& press)
{
    const std::string y = std::to_string(kKey36Y - 16 * (36 - row));
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(kKeyboardX), y }), 0);
    usleep(200000);
    press.on = buttonThenTime(started, true);
    usleep(static_cast<useconds_t>(seconds * 1e6));
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kOutsideTheTable[0], kOutsideTheTable[1] }), 0);
    press.off = buttonThenTime(started, false);
    // The release fades; the next action comes after the silence.
    usleep(600000);
}

// The instrument started from a fresh profile with the demo soundbank
// installed, its sound rendered into `wave`, and the bank's folder
// "Melodic" chosen from the program menu: its phrases on keys 36 up, the
// key table scrolled to them (the picture was checked by eye).
void startWithMelodicProgram(ShownProgram& started, const std::string& wave)
{
    installDemoSoundbank();
    if (testing::Test::HasFatalFailure())
        return;
    started.startInstrument({ "GN_AUDIO_DRIVER=fake", "GN_AUDIO_OUTPUT=fake", "GN_MIDI=loopback",
        "GN_FFT_PLANNING_SECONDS=0", "GN_AUDIO_RENDER=" + wave });
    if (testing::Test::HasFatalFailure())
        return;
    showMelodicProgram(started);
}

// File > Quit ends the program and closes the recording; then the listener
// hears the presses in it.
void quitAndListen(ShownProgram& started, const std::string& wave, const std::vector<Press>& presses)
{
    started.choose("14", "25");
    ASSERT_EQ(started.program->wait(30000), 0) << started.program->getOutput();
    const std::string listed = started.folders.writeFile("presses.json", json(presses));
    const ProgramRun heard = runProgram(
        { "/usr/bin/python3", GN_CHECK_SCRIPT, "--pressed", wave, GN_DEMO_TRUTH, "256", listed });
    EXPECT_EQ(heard.exitCode, 0) << heard.output;
    std::printf("%s", heard.output.c_str());
}

} // namespace

// From a fresh profile with the demo soundbank installed: the program menu
// shows the bank's folders at its top level (one bank), and its "Melodic"
// maps the folder's phrases, in the order the bank lists them (by name),
// from key 36 up; the key table, scrolled to them, names them (the picture
// was checked by eye). Each key held on the keyboard strip and let go
// outside the table plays its phrase from within 2 buffers + 1 ms of the
// press (the time the server took it), each note where its table puts it
// (a note after a gap rises within one buffer of its place) and at its
// pitch (5 cents), without a click at any note's start, end or at the
// release (no step above s + p/32), and the sound ends after the release:
// key 36 ("A Minor Arpeggio", legato) held 1 s, key 39 ("C Major Scale", a
// note a beat with a gap before each) held 2.2 s.
TEST(OVInstrumentSoundTest, KeysPressedOnTheKeyTablePlayTheFoldersPhrasesFromTheProgramMenu)
{
    ShownProgram started;
    const std::string wave = started.folders.pathOf("played.wav");
    startWithMelodicProgram(started, wave);
    if (testing::Test::HasFatalFailure())
        return;

    std::vector<Press> presses;
    presses.push_back({ "key 36 held 1 s, let go outside the table", "/Melodic/A Minor Arpeggio.wav" });
    pressKeyboardRow(started, 36, 1.0, presses.back());

    // Key 39 ("C Major Scale"), a note a beat at 120 bpm with a gap before
    // each, held 2.2 s.
    presses.push_back({ "key 39 held 2.2 s", "/Melodic/C Major Scale.wav" });
    pressKeyboardRow(started, 33, 2.2, presses.back());

    quitAndListen(started, wave, presses);
}

// The controls above the key table change what the keys play, set as a
// user sets them: the tempo typed into its field ("90" and Return)
// stretches the phrases by 120/90 (key 39's notes, a beat apart with a gap
// before each, rise within one buffer of 60/90 s apart); the pitch slider
// turned up by five notches of the wheel (0.5, the selected key 36's) puts
// every note of that key 600 cents up (5 cents); and automation row 1 with
// the target "Volume" and its value turned to 0.5 lowers key 36 by 6.0 dB
// (0.1) against the same notes played before.
TEST(OVInstrumentSoundTest, TheTempoThePitchSliderAndAnAutomationRowChangeWhatTheKeysPlay)
{
    ShownProgram started;
    const std::string wave = started.folders.pathOf("played.wav");
    startWithMelodicProgram(started, wave);
    if (testing::Test::HasFatalFailure())
        return;
    constexpr double kStretch = 120.0 / 90.0;

    typeTempo(started, "90");
    usleep(300000);
    std::vector<Press> presses;
    presses.push_back({ "key 39 at 90 bpm", "/Melodic/C Major Scale.wav", kStretch });
    pressKeyboardRow(started, 33, 3.0, presses.back());

    wheelUpAt(started, kPitchSlider, 5);
    presses.push_back({ "key 36 with the pitch at 0.5", "/Melodic/A Minor Arpeggio.wav", kStretch, 600.0 });
    pressKeyboardRow(started, 36, 1.4, presses.back());

    clickAt(started, kAutomationTab);
    chooseFromPopUp(started, kFirstAutomationTarget, kVolumeTargetItem);
    wheelUpAt(started, kFirstAutomationValue, 10);
    clickAt(started, kSoundsTab);
    usleep(300000);
    presses.push_back(
        { "key 36 with automation row 1 on Volume at 0.5", "/Melodic/A Minor Arpeggio.wav", kStretch, 600.0, -6.0, 1 });
    pressKeyboardRow(started, 36, 1.4, presses.back());

    quitAndListen(started, wave, presses);
}

namespace {

// The soundbank browser's rows (14 high): the bank in column 0, its
// folders in column 1, the phrases of "Melodic" in column 2, which the
// browser scrolls into view.
constexpr const char* kBankRow[] = { "60", "195" };
constexpr const char* kMelodicRow[] = { "200", "223" };
constexpr const char* kPreviewKey[] = { "278", "167" };
constexpr const char* kScaleMode[] = { "194", "167" };
constexpr const char* kScalePlayButton[] = { "462", "237" };
constexpr const char* kTransposeItem = "8";
constexpr const char* kKeyDItem = "152";

// A phrase row's play button held for `seconds`; the press and release as
// `press.on` and `press.off`.
void holdPlayButton(const ShownProgram& started, const char* const (&button)[2], double seconds, Press& press)
{
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, button[0], button[1] }), 0);
    usleep(200000);
    press.on = buttonThenTime(started, true);
    usleep(static_cast<useconds_t>(seconds * 1e6));
    press.off = buttonThenTime(started, false);
    usleep(600000);
}

} // namespace

// The browser opened at the demo bank's "Melodic" folder shows its phrases
// as rows "01" on with their waveforms and notes (the picture was checked by
// eye). With the tempo at 90 the play button of "C Major Scale" (row 04)
// previews it stretched by 120/90 (each note within one buffer of its
// place, at its pitch within 5 cents, starting within 150 ms of the press,
// the time to make the phrase); with "Transpose" and the key "D" the same
// press plays every note 200 cents up.
TEST(OVInstrumentSoundTest, APhraseRowsPlayButtonPreviewsItAtTheTempoAndInTheKey)
{
    ShownProgram started;
    const std::string wave = started.folders.pathOf("played.wav");
    startWithMelodicProgram(started, wave);
    if (testing::Test::HasFatalFailure())
        return;
    constexpr double kStretch = 120.0 / 90.0;
    // Held past the phrase's end (4 s at 120 bpm, 5.3 s at 90): the
    // preview stops at once when the button is let go.
    constexpr double kHeld = 5.8;
    // The phrase is made and adapted when the button goes down.
    constexpr double kPreviewAllowance = 0.15;
    typeTempo(started, "90");
    clickAt(started, kBankRow);
    usleep(300000);
    clickAt(started, kMelodicRow);
    EXPECT_EQ(started.captureUntilShowing("InstrumentBrowserMelodic"), "") << started.program->getOutput();

    std::vector<Press> presses;
    presses.push_back({ "C Major Scale previewed at 90 bpm", "/Melodic/C Major Scale.wav", kStretch });
    presses.back().startAllowance = kPreviewAllowance;
    holdPlayButton(started, kScalePlayButton, kHeld, presses.back());

    chooseFromPopUp(started, kScaleMode, kTransposeItem);
    chooseFromPopUp(started, kPreviewKey, kKeyDItem);
    usleep(300000);
    presses.push_back({ "C Major Scale previewed in D", "/Melodic/C Major Scale.wav", kStretch, 200.0 });
    presses.back().startAllowance = kPreviewAllowance;
    holdPlayButton(started, kScalePlayButton, kHeld, presses.back());

    quitAndListen(started, wave, presses);
}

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

// One key pressed on the keyboard strip: what the listener is told of it.
struct Press {
    std::string name;
    std::string phrase;  // its path in the truth tables
    double on = 0.0;
    double off = 0.0;
};

std::string json(const std::vector<Press>& presses)
{
    std::string out = "[";
    char line[512];
    for (size_t i = 0; i < presses.size(); ++i) {
        std::snprintf(line, sizeof line, "%s{\"name\": \"%s\", \"phrase\": \"%s\", \"on\": %.9f, \"off\": %.9f}",
            i ? ", " : "", presses[i].name.c_str(), presses[i].phrase.c_str(), presses[i].on, presses[i].off);
        out += line;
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
    installDemoSoundbank();
    if (testing::Test::HasFatalFailure())
        return;
    const std::string wave = started.folders.pathOf("played.wav");
    started.startInstrument({ "GN_AUDIO_DRIVER=fake", "GN_AUDIO_OUTPUT=fake", "GN_MIDI=loopback",
        "GN_FFT_PLANNING_SECONDS=0", "GN_AUDIO_RENDER=" + wave });
    if (testing::Test::HasFatalFailure())
        return;
    showMelodicProgram(started);
    if (testing::Test::HasFatalFailure())
        return;

    std::vector<Press> presses;
    presses.push_back({ "key 36 held 1 s, let go outside the table", "/Melodic/A Minor Arpeggio.wav" });
    pressKeyboardRow(started, 36, 1.0, presses.back());

    // Key 39 ("C Major Scale"), a note a beat at 120 bpm with a gap before
    // each, held 2.2 s.
    presses.push_back({ "key 39 held 2.2 s", "/Melodic/C Major Scale.wav" });
    pressKeyboardRow(started, 33, 2.2, presses.back());

    // File > Quit ends the program and closes the recording.
    started.choose("14", "25");
    ASSERT_EQ(started.program->wait(30000), 0) << started.program->getOutput();

    const std::string listed = started.folders.writeFile("presses.json", json(presses));
    const ProgramRun heard = runProgram(
        { "/usr/bin/python3", GN_CHECK_SCRIPT, "--pressed", wave, GN_DEMO_TRUTH, "256", listed });
    EXPECT_EQ(heard.exitCode, 0) << heard.output;
    std::printf("%s", heard.output.c_str());
}


// The editor program as a user starts it under a virtual X server, with a
// fresh profile: its frame with the eight menus, the File menu opened
// (goldens), and Alt-F4, the File menu's "Quit" key, which ends it with the
// exit code 0. Its preferences go into its own file.
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Where the File menu lies on the frame's menu bar, and its second item,
// "Open...".
constexpr const char* kFileMenuX = "14";
constexpr const char* kOpenItemY = "25";

// The demo phrase the editor opens: notes a beat apart at 120 bpm with a
// gap before each, so that every onset stands clear.
constexpr const char* kPhrase = "/Melodic/C Major Scale.wav";

// The fake devices: the machine running the test may have no sound card,
// and a start without a device stops at the alert that says so.
ScopedEnvironment fakeDevices()
{
    return ScopedEnvironment { { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" }, { "GN_MIDI", "loopback" },
        { "GN_FFT_PLANNING_SECONDS", "0" } };
}

// Waits (at most 60 s) until the file exists and holds something.
bool waitForFile(const std::string& path)
{
    for (int attempt = 0; attempt < 1200; ++attempt) {
        std::error_code error;
        if (std::filesystem::file_size(path, error) > 0 && !error)
            return true;
        usleep(50000);
    }
    return false;
}

// mir_eval's onset F-measure (onsets within 50 ms) of what aubio's onset
// detector hears in the recording against the phrase's table, the
// recording's times counted from where its sound starts, less the first
// note's onset; printed, with exit code 0, or the reason and 1.
constexpr const char* kOnsetScript = R"(
import sys, json, numpy, soundfile, aubio, mir_eval
wave, truth, path = sys.argv[1:4]
phrase = next(one for one in json.load(open(truth))['phrases'] if one['path'] == path)
samples, rate = soundfile.read(wave, dtype='float32', always_2d=True)
mono = numpy.ascontiguousarray(samples.mean(axis=1))
sounding = numpy.nonzero(numpy.abs(mono) > 1e-4)[0]
if not len(sounding):
    print('silent')
    sys.exit(1)
begin = sounding[0] / rate - phrase['notes'][0]['onset']
detector = aubio.onset('default', 1024, 256, rate)
detector.set_minioi_s(0.05)
heard = []
for start in range(0, len(mono) - 256, 256):
    if detector(mono[start:start + 256]):
        heard.append(detector.get_last_s() - begin)
truth_onsets = numpy.array([note['onset'] for note in phrase['notes']])
print(mir_eval.onset.f_measure(truth_onsets, numpy.array(heard), window=0.05)[0])
)";

} // namespace

TEST(SonavireProgramTest, AFreshStartShowsTheFrameWithItsMenusAndAltF4QuitsWithExitCodeZero)
{
    ScopedEnvironment environment = fakeDevices();
    ShownProgram started;
    started.start(GN_SONAVIRE_PROGRAM);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_EQ(started.captureUntilShowing("SonavireFrame"), "");

    // The File menu, as a user opens it with the pointer.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kFileMenuX, "8", "click", "1" }), 0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(started.captureUntilShowing("SonavireFileMenu", menu), "");
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Escape" }), 0);
    ShownProgram::waitUntilNoMenuShows();

    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "alt+F4" }), 0);
    EXPECT_EQ(started.program->wait(60000), 0) << started.program->getOutput();
    // The editor's own preferences file, apart from the instrument's.
    std::vector<std::string> preferenceFiles;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(started.folders.getRoot()))
        if (entry.path().extension() == ".pref")
            preferenceFiles.push_back(entry.path().filename().string());
    EXPECT_EQ(preferenceFiles, std::vector<std::string> { "Sonavire.pref" });
}

// From a fresh profile, File > Open... of a demo phrase's WAVE file without
// its melody definition detects the notes (the definition appears beside
// it) and opens an arrangement of it, which Save Arrangement As... (its key)
// writes through GTK's chooser as "song.sar"; File > Quit ends the program
// with 0. The engine host then plays the arrangement into a WAVE file:
// aubio hears every note of the phrase's table within 5 cents
// (tests/tools/check-demo-soundbank.py --recorded) and its onsets with an
// F-measure of at least 0.9 (mir_eval, 50 ms).
TEST(SonavireProgramTest, AnOpenedPhraseIsDetectedSavedAsAnArrangementAndPlaysItsNotes)
{
    ScopedEnvironment environment = fakeDevices();
    ShownProgram started;
    const std::string wave = started.folders.pathOf("C Major Scale.wav");
    std::filesystem::copy_file(std::string(GN_DEMO_STAGE) + kPhrase, wave);
    ASSERT_FALSE(std::filesystem::exists(wave + ".svd"));
    started.start(GN_SONAVIRE_PROGRAM);
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    started.choose(kFileMenuX, kOpenItemY);
    ShownProgram::waitUntilNoMenuShows();
    const std::string opener = findWindow("^Open");
    ASSERT_FALSE(opener.empty()) << started.program->getOutput();
    ShownProgram::typeIntoChooser(opener, wave);
    ShownProgram::pressReturnWhileShown("^Open");
    EXPECT_TRUE(waitForFile(wave + ".svd")) << started.program->getOutput();

    const std::string song = started.folders.pathOf("song.sar");
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+shift+s" }), 0);
    const std::string saver = findWindow("^Save");
    ASSERT_FALSE(saver.empty()) << started.program->getOutput();
    ShownProgram::typeIntoChooser(saver, song);
    ShownProgram::pressReturnWhileShown("^Save");
    EXPECT_TRUE(waitForFile(song)) << started.program->getOutput();

    // File > Quit, with the key the menu gives it.
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "alt+F4" }), 0);
    EXPECT_EQ(started.program->wait(60000), 0) << started.program->getOutput();

    const std::string played = started.folders.pathOf("out.wav");
    std::string output;
    ASSERT_EQ(runTool({ GN_AUDIO_HOST_PROGRAM, "play", song }, &output, { "GN_AUDIO_RENDER=" + played }), 0) << output;
    EXPECT_EQ(runTool({ "/usr/bin/python3", GN_CHECK_SCRIPT, "--recorded", played, GN_DEMO_TRUTH, kPhrase }, &output), 0)
        << output;
    ASSERT_EQ(runTool({ "/usr/bin/python3", "-c", kOnsetScript, played, GN_DEMO_TRUTH, kPhrase }, &output), 0) << output;
    EXPECT_GE(std::stod(output), 0.9) << output;
}

// The editor program as a user starts it under a virtual X server, with a
// fresh profile: its frame with the eight menus, each menu opened, the
// preference pages, "?" > Info and the report window (goldens, checked by
// eye), Report > New Report saved, and Alt-F4, the File menu's "Quit" key,
// which ends it with the exit code 0. Its preferences go into its own file,
// and a style chosen there is kept over a restart. An opened phrase, whole
// or one region of it, is saved as an arrangement that plays its notes.
#include "GNAudio/GNAudioDevice.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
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

// The eight menus on the frame's menu bar, each with its golden picture.
struct BarMenu {
    const char* x;
    const char* golden;
};
constexpr BarMenu kBarMenus[] = {
    { kFileMenuX, "SonavireFileMenu" },
    { "58", "SonavireEditMenu" },
    { "115", "SonavireDefinitionMenu" },
    { "175", "SonavireViewMenu" },
    { "238", "SonavireNavigationMenu" },
    { "301", "SonavireMidiMenu" },
    { "357", "SonavireWindowMenu" },
    { "405", "SonavireHelpMenu" },
};
constexpr const char* kEditMenuX = "58";
constexpr const char* kHelpMenuX = "405";
// "Preferences...", the Edit menu's last item, 9 above the menu's bottom.
constexpr int kPreferencesItemFromBottom = 9;
// In the "?" menu: "Info", then "Report", whose submenu starts with
// "New Report".
constexpr const char* kInfoItemY = "8";
constexpr const char* kReportItemY = "25";

// The preferences panel drawn inside the frame: its group pop-up, and on
// the "Appearance" page the "Style:" pop-up.
constexpr const char* kGroupPopUp[] = { "100", "64" };
constexpr const char* kStylePopUp[] = { "315", "90" };
// The pages in the group pop-up's order, each with its golden picture.
constexpr const char* kPreferencePages[] = { "SonavirePreferencesHardware", "SonavirePreferencesRecording",
    "SonavirePreferencesAppearance", "SonavirePreferencesNewArrangements", "SonavirePreferencesPlugIns",
    "SonavirePreferencesMidiPorts", "SonavirePreferencesMidiRemoteControl", "SonavirePreferencesShortCuts",
    "SonavirePreferencesOther" };

// On the "Plug Ins" page: the VST switch, "Set", the table's version
// column, the row of "TestCrash" (the second, after "Reverb") and "Show
// Log".
constexpr const char* kVstSwitch[] = { "34", "90" };
constexpr const char* kSetButton[] = { "389", "90" };
constexpr PixelArea kVersionColumn { 361, 128, 413, 280 };
// The folder field shows the test's own folder.
constexpr PixelArea kFolderField { 176, 82, 342, 100 };
constexpr const char* kCrashRow[] = { "100", "155" };
constexpr const char* kShowLogButton[] = { "225", "296" };

// In the report window (560 x 470): the "Test machine" box with this
// machine's description, masked in the picture, and the button "Save".
constexpr PixelArea kDescriptionBox { 10, 318, 550, 428 };
constexpr const char* kSaveButton[] = { "375", "448" };

// The demo phrase the editor opens: notes a beat apart at 120 bpm with a
// gap before each, so that every onset stands clear.
constexpr const char* kPhrase = "/Melodic/C Major Scale.wav";

// The fake devices: the machine running the test may have no sound card,
// and a start without a device stops at the alert that says so. The VST
// folder the "Plug Ins" page shows is the same on every machine (VST
// hosting is off on a fresh profile: nothing scans it).
ScopedEnvironment fakeDevices()
{
    return ScopedEnvironment { { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" }, { "GN_MIDI", "loopback" },
        { "GN_FFT_PLANNING_SECONDS", "0" }, { "VST_PATH", "/tmp" } };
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
// note's onset; printed, with exit code 0, or the reason and 1. Given two
// more arguments, a region's start and end in seconds, the table holds
// only the notes whose onsets lie inside it: notes of the phrase outside
// it make extra onsets, which lower the measure.
constexpr const char* kOnsetScript = R"(
import sys, json, numpy, soundfile, aubio, mir_eval
wave, truth, path = sys.argv[1:4]
start, stop = (float(sys.argv[4]), float(sys.argv[5])) if len(sys.argv) > 5 else (0.0, float('inf'))
phrase = next(one for one in json.load(open(truth))['phrases'] if one['path'] == path)
truth_onsets = numpy.array([note['onset'] for note in phrase['notes'] if start <= note['onset'] < stop])
samples, rate = soundfile.read(wave, dtype='float32', always_2d=True)
mono = numpy.ascontiguousarray(samples.mean(axis=1))
sounding = numpy.nonzero(numpy.abs(mono) > 1e-4)[0]
if not len(sounding) or not len(truth_onsets):
    print('silent' if len(truth_onsets) else 'no notes in the region')
    sys.exit(1)
begin = sounding[0] / rate - truth_onsets[0]
detector = aubio.onset('default', 1024, 256, rate)
detector.set_minioi_s(0.05)
heard = []
for first in range(0, len(mono) - 256, 256):
    if detector(mono[first:first + 256]):
        heard.append(detector.get_last_s() - begin)
print(mir_eval.onset.f_measure(truth_onsets, numpy.array(heard), window=0.05)[0], 'heard', heard)
)";

} // namespace

// The editor on its own virtual X server with the fake devices and the
// user's folders of the test's own.
class SonavireProgramTest : public testing::Test {
protected:
    // A fatal failure when a tool is missing or no frame shows.
    void startEditor() { started.start(GN_SONAVIRE_PROGRAM); }

    // File > Open... with the path typed into GTK's chooser.
    void openFile(const std::string& path)
    {
        started.choose(kFileMenuX, kOpenItemY);
        ShownProgram::waitUntilNoMenuShows();
        const std::string opener = findWindow("^Open$");
        ASSERT_FALSE(opener.empty()) << started.program->getOutput();
        ShownProgram::typeIntoChooser(opener, path);
        ShownProgram::pressReturnWhileShown("^Open$");
    }

    // Waits until the opened sound file's notes are detected (its
    // definition appears beside it) and in the document: the import's
    // progress panel, titled "Open" as the chooser was, is modal until
    // then, and a key the frame got before it goes would be dropped.
    void waitForImport(const std::string& wave)
    {
        EXPECT_TRUE(waitForFile(wave + ".svd")) << started.program->getOutput();
        EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^Open$", kWindowWaitMilliseconds))
            << started.program->getOutput();
    }

    // Save Arrangement As... (its key) through GTK's chooser as "song.sar",
    // File > Quit (its key, exit code 0), then the engine host plays the
    // arrangement into the WAVE file `played`.
    void saveQuitAndPlay(const std::string& played)
    {
        const std::string song = started.folders.pathOf("song.sar");
        ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+shift+s" }), 0);
        const std::string saver = findWindow("^Save");
        ASSERT_FALSE(saver.empty()) << started.program->getOutput();
        ShownProgram::typeIntoChooser(saver, song);
        ShownProgram::pressReturnWhileShown("^Save");
        EXPECT_TRUE(waitForFile(song)) << started.program->getOutput();

        ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "alt+F4" }), 0);
        EXPECT_EQ(started.program->wait(60000), 0) << started.program->getOutput();

        std::string output;
        ASSERT_EQ(runTool({ GN_AUDIO_HOST_PROGRAM, "play", song }, &output, { "GN_AUDIO_RENDER=" + played }), 0)
            << output;
    }

    ScopedEnvironment environment = fakeDevices();
    ShownProgram started;
};

TEST_F(SonavireProgramTest, AFreshStartShowsTheFrameWithItsMenusAndAltF4QuitsWithExitCodeZero)
{
    ASSERT_NO_FATAL_FAILURE(startEditor());
    // The frame as the start-up leaves it, its info panel gone: pictures are
    // taken until it shows so, as the panel goes a tenth of a second after
    // the start-up's last step, later on a busy machine.
    EXPECT_EQ(started.captureUntilShowing("SonavireFrame"), "");

    // Each menu, as a user opens it with the pointer.
    for (const BarMenu& shown : kBarMenus) {
        SCOPED_TRACE(shown.golden);
        ASSERT_FALSE(started.openMenuShowing(shown.x, "8", shown.golden).empty());
        ASSERT_EQ(ShownProgram::xdotool({ "key", "Escape" }), 0);
        ShownProgram::waitUntilNoMenuShows();
    }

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
TEST_F(SonavireProgramTest, AnOpenedPhraseIsDetectedSavedAsAnArrangementAndPlaysItsNotes)
{
    const std::string wave = started.folders.pathOf("C Major Scale.wav");
    std::filesystem::copy_file(std::string(GN_DEMO_STAGE) + kPhrase, wave);
    ASSERT_FALSE(std::filesystem::exists(wave + ".svd"));
    ASSERT_NO_FATAL_FAILURE(startEditor());
    ASSERT_NO_FATAL_FAILURE(openFile(wave));
    waitForImport(wave);

    const std::string played = started.folders.pathOf("out.wav");
    ASSERT_NO_FATAL_FAILURE(saveQuitAndPlay(played));
    std::string output;
    EXPECT_EQ(runTool({ "/usr/bin/python3", GN_CHECK_SCRIPT, "--recorded", played, GN_DEMO_TRUTH, kPhrase }, &output), 0)
        << output;
    // The measured figures go into the test's report (--gtest_output).
    testing::Test::RecordProperty("heardNotes", trimmed(output));
    ASSERT_EQ(runTool({ "/usr/bin/python3", "-c", kOnsetScript, played, GN_DEMO_TRUTH, kPhrase }, &output), 0) << output;
    testing::Test::RecordProperty("onsetFMeasure", trimmed(output));
    EXPECT_GE(std::stod(output), 0.9) << output;
}

// The demo phrase's eight notes start 0.5 s apart and last 0.45 s: its
// copy carries three regions cut where notes start, the second from 1 s to
// 3 s around the notes at 1, 1.5, 2 and 2.5 s. The detection finds each
// note's start a little before the sound, so the region's first detected
// note begins just before the region.
constexpr double kRegionCuts[] = { 0.0, 1.0, 3.0 };

// The region panel: its region pop-up and "OK".
constexpr const char* kRegionPopUp[] = { "200", "77" };
constexpr const char* kRegionOKButton[] = { "324", "203" };

// File > Open... of a copy of the demo phrase with three regions, the
// second chosen in the region panel: the arrangement saved as "song.sar"
// plays only that region's notes, the onsets aubio hears against the
// region's part of the phrase's table with an F-measure of at least 0.9
// (mir_eval, 50 ms).
TEST_F(SonavireProgramTest, AChosenRegionOfAnOpenedFilePlaysOnlyItsNotes)
{
    const IndependentRead phrase = readWithLibsndfile(std::string(GN_DEMO_STAGE) + kPhrase, "float32");
    ASSERT_GT(phrase.frames, 0);
    std::vector<std::vector<float>> channels(static_cast<size_t>(phrase.channels));
    for (size_t i = 0; i < phrase.float32.size(); ++i)
        channels[i % channels.size()].push_back(phrase.float32[i]);
    std::vector<FixtureRegion> regions;
    for (size_t i = 0; i < std::size(kRegionCuts); ++i) {
        const auto frameAt = [&phrase](double seconds) { return std::llround(seconds * phrase.sampleRate); };
        regions.push_back({ frameAt(kRegionCuts[i]), i + 1 < std::size(kRegionCuts) ? frameAt(kRegionCuts[i + 1])
                                                                                    : phrase.frames });
    }
    const std::string wave = started.folders.pathOf("Regions.wav");
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        ASSERT_NO_FATAL_FAILURE(writeWaveWithRegions(wave, channels, phrase.sampleRate, regions));
    }
    ASSERT_NO_FATAL_FAILURE(startEditor());
    ASSERT_NO_FATAL_FAILURE(openFile(wave));
    // The region panel asks before anything is read; the pop-up's second
    // entry is "Region 2".
    const std::string panel = findWindow("^Open Sound File$");
    ASSERT_FALSE(panel.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", panel, kRegionPopUp[0], kRegionPopUp[1], "click", "1" }),
        0);
    ASSERT_FALSE(shownMenuWindow().empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Down", "Return" }), 0);
    ShownProgram::waitUntilNoMenuShows();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", panel, kRegionOKButton[0], kRegionOKButton[1], "click",
                  "1" }),
        0);
    waitForImport(wave);

    const std::string played = started.folders.pathOf("out.wav");
    ASSERT_NO_FATAL_FAILURE(saveQuitAndPlay(played));
    std::string output;
    ASSERT_EQ(runTool({ "/usr/bin/python3", "-c", kOnsetScript, played, GN_DEMO_TRUTH, kPhrase,
                  std::to_string(kRegionCuts[1]), std::to_string(kRegionCuts[2]) },
                  &output),
        0)
        << output;
    testing::Test::RecordProperty("regionOnsets", trimmed(output));
    EXPECT_GE(std::stod(output), 0.9) << output;
}

namespace {

// Edit > Preferences..., the Edit menu's last item: the panel shows its
// first page inside the frame as the golden picture has it.
void openPreferences(ShownProgram& started, const std::string& golden)
{
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kEditMenuX, "8", "click", "1" }), 0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    std::string geometry;
    ASSERT_EQ(ShownProgram::xdotoolReading({ "getwindowgeometry", "--shell", menu }, &geometry), 0);
    const size_t at = geometry.find("HEIGHT=");
    ASSERT_NE(at, std::string::npos) << geometry;
    const int height = std::stoi(geometry.substr(at + 7));
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "40",
                  std::to_string(height - kPreferencesItemFromBottom), "click", "1" }),
        0);
    ShownProgram::waitUntilNoMenuShows();
    EXPECT_EQ(started.captureUntilShowing(golden), "") << started.program->getOutput();
}

// The pop-up at (x, y) of the frame opened, and the entry after its
// selected one chosen with Down and Return.
void chooseNextEntry(ShownProgram& started, const char* x, const char* y)
{
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, x, y, "click", "1" }), 0);
    ASSERT_FALSE(shownMenuWindow().empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Down", "Return" }), 0);
    ShownProgram::waitUntilNoMenuShows();
}

// The pointer on the item at `y` of the shown menu opens its submenu, a
// pop-up of its own, whose first item is clicked.
void chooseFirstOfSubmenu(ShownProgram& started, const std::string& menu, const char* y)
{
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", y }), 0);
    std::string submenu;
    for (int attempt = 0; attempt < 100 && submenu.empty(); ++attempt) {
        for (const std::string& shown : findWindows("^Menu$"))
            if (shown != menu)
                submenu = shown;
        if (submenu.empty())
            usleep(50000);
    }
    ASSERT_FALSE(submenu.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", submenu, "20", "8", "click", "1" }), 0);
    ShownProgram::waitUntilNoMenuShows();
}

// Quits with Alt-F4 (exit code 0), then the text the editor stored under
// the key in its preferences file; "-" when none is stored.
void quitAndReadStoredText(ShownProgram& started, const char* key, std::string* text)
{
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "alt+F4" }), 0);
    ASSERT_EQ(started.program->wait(60000), 0) << started.program->getOutput();
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // The file holds the audio plug-in list too: its classes must be known
    // for the file to be read.
    GNAudioDevice::registerAudioClasses();
    GNOwned<GNPreferences> stored = ShownProgram::readStoredPreferences("Sonavire");
    auto* value = dynamic_cast<GNString*>(stored->getObjectForKey(GNString::createWithCString(key)));
    *text = value ? value->getUTF8String() : "-";
}

} // namespace

// Edit > Preferences... on a fresh profile shows each page as its golden
// picture has it, every pop-up on the value the program uses: looking at a
// page stores nothing new. "Style: Blue" chosen on "Appearance" is stored,
// and after Quit and a new start the page shows it again.
TEST_F(SonavireProgramTest, ThePreferencePagesShowTheStoredValuesAndAChosenStyleIsKeptOverARestart)
{
    ASSERT_NO_FATAL_FAILURE(startEditor());
    openPreferences(started, kPreferencePages[0]);
    for (size_t page = 1; page < std::size(kPreferencePages); ++page) {
        SCOPED_TRACE(kPreferencePages[page]);
        chooseNextEntry(started, kGroupPopUp[0], kGroupPopUp[1]);
        EXPECT_EQ(started.captureUntilShowing(kPreferencePages[page]), "") << started.program->getOutput();
    }

    // Back to "Appearance" (Up from "Other" past "Short Cuts", "MIDI Remote
    // Control", "MIDI Ports", "Plug Ins" and "New Arrangements"), then
    // "Blue", the style after "Gray".
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kGroupPopUp[0], kGroupPopUp[1], "click",
                  "1" }),
        0);
    ASSERT_FALSE(shownMenuWindow().empty());
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Up", "Up", "Up", "Up", "Up", "Up", "Return" }), 0);
    ShownProgram::waitUntilNoMenuShows();
    EXPECT_EQ(started.captureUntilShowing("SonavirePreferencesAppearance"), "") << started.program->getOutput();
    chooseNextEntry(started, kStylePopUp[0], kStylePopUp[1]);
    EXPECT_EQ(started.captureUntilShowing("SonavirePreferencesAppearanceBlue"), "") << started.program->getOutput();

    std::string style;
    ASSERT_NO_FATAL_FAILURE(quitAndReadStoredText(started, "SVAppearanceStyle", &style));
    EXPECT_EQ(style, "Blue");

    started.launch(GN_SONAVIRE_PROGRAM);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    openPreferences(started, kPreferencePages[0]);
    chooseNextEntry(started, kGroupPopUp[0], kGroupPopUp[1]);
    chooseNextEntry(started, kGroupPopUp[0], kGroupPopUp[1]);
    EXPECT_EQ(started.captureUntilShowing("SonavirePreferencesAppearanceBlue"), "") << started.program->getOutput();
}

// "MIDI Ports" (the sixth page): "Default Input:" set to "All" is stored as
// the chosen text, and after Quit and a new start the page shows it again.
TEST_F(SonavireProgramTest, AChosenMidiPortIsKeptOverARestart)
{
    ASSERT_NO_FATAL_FAILURE(startEditor());
    openPreferences(started, kPreferencePages[0]);
    for (int page = 1; page <= 5; ++page)
        chooseNextEntry(started, kGroupPopUp[0], kGroupPopUp[1]);
    EXPECT_EQ(started.captureUntilShowing("SonavirePreferencesMidiPorts"), "") << started.program->getOutput();
    // The first row's pop-up stands where "Style:" stands on its page.
    chooseNextEntry(started, kStylePopUp[0], kStylePopUp[1]);
    EXPECT_EQ(started.captureUntilShowing("SonavirePreferencesMidiPortsAll"), "") << started.program->getOutput();

    std::string input;
    ASSERT_NO_FATAL_FAILURE(quitAndReadStoredText(started, "SVDefaultMidiIn", &input));
    EXPECT_EQ(input, "All");

    started.launch(GN_SONAVIRE_PROGRAM);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    openPreferences(started, kPreferencePages[0]);
    for (int page = 1; page <= 5; ++page)
        chooseNextEntry(started, kGroupPopUp[0], kGroupPopUp[1]);
    EXPECT_EQ(started.captureUntilShowing("SonavirePreferencesMidiPortsAll"), "") << started.program->getOutput();
}

// "?" > Info, the menu's first item: the info panel comes to the front
// inside the frame with the editor's title, version and text.
TEST_F(SonavireProgramTest, InfoShowsTheInfoPanel)
{
    ASSERT_NO_FATAL_FAILURE(startEditor());
    started.choose(kHelpMenuX, kInfoItemY);
    ShownProgram::waitUntilNoMenuShows();
    EXPECT_EQ(started.captureUntilShowing("SonavireInfoPanel"), "") << started.program->getOutput();
}

// "?" > Report > New Report: the report window shows this machine's
// description (masked in the picture, checked as the saved text), and
// "Save" writes it through GTK's chooser as a file bzip2 accepts.
TEST_F(SonavireProgramTest, ANewReportIsSavedAsABzip2File)
{
    ASSERT_NO_FATAL_FAILURE(startEditor());
    ASSERT_TRUE(isExecutable("/usr/bin/bzip2")) << "bzip2 is missing: scripts/install-deps installs it";

    // The pointer on "Report" opens its submenu beside the "?" menu, a
    // pop-up of its own; its first item is "New Report".
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kHelpMenuX, "8", "click", "1" }), 0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty());
    ASSERT_NO_FATAL_FAILURE(chooseFirstOfSubmenu(started, menu, kReportItemY));
    const std::string reportWindow = findWindow("^Bug Report$");
    ASSERT_FALSE(reportWindow.empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureMaskedUntilShowing("SonavireReportNew", { kDescriptionBox }, reportWindow), "")
        << started.program->getOutput();

    const std::string saved = started.folders.pathOf("R 1.gnbr");
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", reportWindow, kSaveButton[0], kSaveButton[1], "click",
                  "1" }),
        0);
    const std::string chooser = findWindow("^Save$");
    ASSERT_FALSE(chooser.empty()) << started.program->getOutput();
    ShownProgram::typeIntoChooser(chooser, saved);
    ShownProgram::pressReturnWhileShown("^Save$");
    EXPECT_EQ(waitForFileHolding(saved, "BZh").rfind("BZh", 0), 0u) << started.program->getOutput();
    std::string archive;
    ASSERT_EQ(runTool({ "/usr/bin/bzip2", "-dc", saved }, &archive), 0);
    EXPECT_NE(archive.find("Computer:"), std::string::npos) << archive;
}

// Plug Ins, on a fresh profile: "Set" chooses the folder of the project's
// test plug-ins through GTK's chooser and the VST switch tests them; the
// plug-in that crashes its test reads "Not available", greyed (golden, the
// version column masked: it shows the files' dates), and "Show Log" shows
// the log of its test in a window of its own.
TEST_F(SonavireProgramTest, PlugInsTestsTheChosenFolderAndShowsWhatTheCrashingPlugInWrote)
{
    const std::string folder = started.folders.pathOf("vst");
    std::filesystem::create_directories(folder);
    for (const char* built : { "TestGain", "TestCrash" })
        std::filesystem::copy_file(std::string(GN_TEST_PLUGIN_FOLDER) + "/" + built + ".so",
            folder + "/" + built + ".so");
    ASSERT_NO_FATAL_FAILURE(startEditor());
    openPreferences(started, kPreferencePages[0]);
    for (size_t page = 1; page < 5; ++page)
        chooseNextEntry(started, kGroupPopUp[0], kGroupPopUp[1]);
    EXPECT_EQ(started.captureUntilShowing("SonavirePreferencesPlugIns"), "") << started.program->getOutput();

    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kSetButton[0], kSetButton[1], "click",
                  "1" }),
        0);
    const std::string chooser = findWindow("^Please select a folder");
    ASSERT_FALSE(chooser.empty()) << started.program->getOutput();
    ShownProgram::typeIntoChooser(chooser, folder);
    ShownProgram::pressReturnWhileShown("^Please select a folder");
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kVstSwitch[0], kVstSwitch[1], "click",
                  "1" }),
        0);
    EXPECT_EQ(started.captureMaskedUntilShowing("SonavirePreferencesPlugInsTested", { kVersionColumn, kFolderField }), "")
        << started.program->getOutput();

    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kCrashRow[0], kCrashRow[1], "click",
                  "1" }),
        0);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kShowLogButton[0], kShowLogButton[1],
                  "click", "1" }),
        0);
    // The log in a window of its own, titled with the plug-in's name.
    const std::string log = findWindow("^Log for TestCrash$");
    ASSERT_FALSE(log.empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavirePlugInLog", log), "") << started.program->getOutput();
}

namespace {

// On the "MIDI Remote Control" page: the "Options" pull-down and its items
// "Add" (whose submenu starts with "Generic Controller"), "Edit", "Import"
// and "Export"; the first device row's check box and title.
constexpr const char* kOptionsButton[] = { "388", "64" };
constexpr const char* kAddItemY = "8";
constexpr const char* kEditItemY = "40";
constexpr const char* kImportItemY = "62";
constexpr const char* kExportItemY = "78";
constexpr const char* kFirstDeviceCheckBox[] = { "35", "111" };
constexpr const char* kFirstDeviceTitle[] = { "100", "111" };
// In the controller's window "MIDI Controller": the "Input:" pop-up, "Add
// Mapping", the first mapping row and its "Action" cell.
constexpr const char* kInputPopUp[] = { "500", "21" };
constexpr const char* kAddMappingButton[] = { "70", "356" };
constexpr const char* kFirstMappingRow[] = { "50", "103" };
constexpr const char* kFirstMappingAction[] = { "350", "103" };

// Control change 74 on channel 3, as a controller's knob sends it.
const std::vector<uint8_t> kKnobTurned { 0xB2, 0x4A, 0x40 };

// Bytes the program's loop-back MIDI port takes in, appended to its file.
void playIntoLoopback(const std::string& feed, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(feed, std::ios::binary | std::ios::app);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// "Options" opened and the item at `y` chosen (pointed at, for "Add",
// then its submenu's first item).
void chooseOption(ShownProgram& started, const char* y)
{
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kOptionsButton[0], kOptionsButton[1],
                  "click", "1" }),
        0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    if (y == kAddItemY) {
        ASSERT_NO_FATAL_FAILURE(chooseFirstOfSubmenu(started, menu, y));
        return;
    }
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", y, "click", "1" }), 0);
    ShownProgram::waitUntilNoMenuShows();
}

// The exported device read by Python's plistlib: its title, then its first
// bank's first mapping (event class, channel from 0, number, action).
constexpr const char* kExportedDeviceScript = R"(
import sys, plistlib
objects = plistlib.load(open(sys.argv[1], 'rb'))['objects']
device = next(one for one in objects if one['@isa'] == 'GNMidiControllerDevice')
mapping = next(one for one in objects if one['@isa'] == 'GNMidiControllerMapping')
print(device['title'], mapping['midiEventClass'], mapping['midiChannel'], mapping['noteOrControllerNumber'],
      mapping['actionName'], sep='|')
)";

} // namespace

// MIDI Remote Control with the loop-back port, on a fresh profile: Options >
// Add > Generic Controller, checked, Options > Edit. In its window, "Input:"
// set to the loop-back port and a mapping added, row 1 selected: control
// change 74 on channel 3 from the port fills it (golden). "Show System Load"
// chosen as its action and the window closed (Ctrl-W), the same control
// change opens the System Load panel. Export writes a file plistlib reads
// with the title and mapping; Import adds the device again, disabled
// (golden).
TEST_F(SonavireProgramTest, AGenericControllerLearnsAKnobThatThenShowsTheSystemLoad)
{
    const std::string feed = started.folders.pathOf("midi-in");
    ScopedEnvironment input { { "GN_MIDI_LOOPBACK_INPUT", feed.c_str() } };
    ASSERT_NO_FATAL_FAILURE(startEditor());
    openPreferences(started, kPreferencePages[0]);
    for (int page = 1; page <= 6; ++page)
        chooseNextEntry(started, kGroupPopUp[0], kGroupPopUp[1]);
    EXPECT_EQ(started.captureUntilShowing("SonavirePreferencesMidiRemoteControl"), "") << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(chooseOption(started, kAddItemY));
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kFirstDeviceCheckBox[0],
                  kFirstDeviceCheckBox[1], "click", "1" }),
        0);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kFirstDeviceTitle[0],
                  kFirstDeviceTitle[1], "click", "1" }),
        0);
    ASSERT_NO_FATAL_FAILURE(chooseOption(started, kEditItemY));
    const std::string window = findWindow("^MIDI Controller$");
    ASSERT_FALSE(window.empty()) << started.program->getOutput();

    // "Input:": "None", "All", then the loop-back port.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", window, kInputPopUp[0], kInputPopUp[1], "click", "1" }),
        0);
    ASSERT_FALSE(shownMenuWindow().empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Down", "Down", "Return" }), 0);
    ShownProgram::waitUntilNoMenuShows();
    for (const char* const* point : { kAddMappingButton, kFirstMappingRow })
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", window, point[0], point[1], "click", "1" }), 0);
    playIntoLoopback(feed, kKnobTurned);
    EXPECT_EQ(started.captureUntilShowing("SonavireMidiControllerLearnt", window), "") << started.program->getOutput();

    // The action pull-down: past its empty first entry and "Mixer" to
    // "Windows", whose tenth entry is "Show System Load".
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", window, kFirstMappingAction[0], kFirstMappingAction[1],
                  "click", "1" }),
        0);
    ASSERT_FALSE(shownMenuWindow().empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Down", "Down", "Down", "Right" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down",
                  "Return" }),
        0);
    ShownProgram::waitUntilNoMenuShows();
    EXPECT_EQ(started.captureUntilShowing("SonavireMidiControllerShowsSystemLoad", window), "")
        << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", window }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+w" }), 0);
    EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^MIDI Controller$", kWindowWaitMilliseconds));
    EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^System Load$", 50)) << "the panel showed before the knob turned";
    playIntoLoopback(feed, kKnobTurned);
    EXPECT_FALSE(findWindow("^System Load$").empty()) << started.program->getOutput();

    // Options > Export of the selected device, through GTK's chooser.
    const std::string exported = started.folders.pathOf("Knob.xml");
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kFirstDeviceTitle[0],
                  kFirstDeviceTitle[1], "click", "1" }),
        0);
    ASSERT_NO_FATAL_FAILURE(chooseOption(started, kExportItemY));
    const std::string saver = findWindow("^Save");
    ASSERT_FALSE(saver.empty()) << started.program->getOutput();
    ShownProgram::typeIntoChooser(saver, exported);
    ShownProgram::pressReturnWhileShown("^Save");
    ASSERT_TRUE(waitForFile(exported)) << started.program->getOutput();
    std::string read;
    ASSERT_EQ(runTool({ "/usr/bin/python3", "-c", kExportedDeviceScript, exported }, &read), 0) << read;
    EXPECT_EQ(trimmed(read), "Generic Controller 1|0|2|74|SVShowSystemLoadAction");

    ASSERT_NO_FATAL_FAILURE(chooseOption(started, kImportItemY));
    const std::string opener = findWindow("^Open$");
    ASSERT_FALSE(opener.empty()) << started.program->getOutput();
    ShownProgram::typeIntoChooser(opener, exported);
    ShownProgram::pressReturnWhileShown("^Open$");
    EXPECT_EQ(started.captureUntilShowing("SonavirePreferencesMidiRemoteControlImported"), "")
        << started.program->getOutput();
}

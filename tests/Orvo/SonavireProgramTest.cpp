// The editor program as a user starts it under a virtual X server, with a
// fresh profile: its frame with the eight menus, each menu opened, the
// preference pages, "?" > Info and the report window (goldens, checked by
// eye), Report > New Report saved, and Alt-F4, the File menu's "Quit" key,
// which ends it with the exit code 0. Its preferences go into its own file,
// and a style chosen there is kept over a restart. An opened phrase, whole
// or one region of it, is saved as an arrangement that plays its notes.
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/Orvo/support/OpenedDemoPhrase.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"
#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/support/LoopbackMidiFeed.h"
#include "tests/Orvo/support/NoteEditorPicture.h"
#include "tests/support/ScopedEnvironment.h"
#include "Common/Model/SVSoundbank.h"
#include "GNFoundation/GNArchivePacker.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "tests/Common/UserInterface/MelodyManagerFiles.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Where the File menu lies on the frame's menu bar; File > Open... with a
// path typed into GTK's chooser.
using OpenedDemoPhrase::kFileMenuX;
using OpenedDemoPhrase::openWithFileMenu;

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
// The Window menu and its third item, "Mixer".
constexpr const char* kWindowMenuX = "357";
constexpr const char* kMixerItemY = "42";
constexpr const char* kAudioFilesItemY = "59";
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
    "SonavirePreferencesMidiPorts", "SonavirePreferencesMidiRemoteControl", "SonavirePreferencesDetection",
    "SonavirePreferencesShortCuts", "SonavirePreferencesOther" };
// Where the MIDI pages stand among them.
constexpr int kMidiPortsPage = 5;
constexpr int kMidiRemoteControlPage = 6;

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

    // File > Open... of the WAVE file; back once its notes are in the
    // document (detected first when it has no melody definition).
    void openWave(const std::string& wave)
    {
        ASSERT_NO_FATAL_FAILURE(openWithFileMenu(started, wave));
        waitForImport(wave);
    }

    // Save Arrangement As... (its key) through GTK's chooser.
    void saveArrangementAs(const std::string& song)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+shift+s" }), 0);
        const std::string saver = findWindow("^Save");
        ASSERT_FALSE(saver.empty()) << started.program->getOutput();
        ShownProgram::typeIntoChooser(saver, song);
        ShownProgram::pressReturnWhileShown("^Save");
        EXPECT_TRUE(waitForFile(song)) << started.program->getOutput();
    }

    // Save Arrangement As... as "song.sar", File > Quit (its key, exit code
    // 0), then the engine host plays the arrangement into the WAVE file
    // `played`.
    void saveQuitAndPlay(const std::string& played)
    {
        const std::string song = started.folders.pathOf("song.sar");
        ASSERT_NO_FATAL_FAILURE(saveArrangementAs(song));
        ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "alt+F4" }), 0);
        EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();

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
    EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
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
    ASSERT_NO_FATAL_FAILURE(openWave(wave));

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
    ASSERT_NO_FATAL_FAILURE(openWithFileMenu(started, wave));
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
// first page inside the frame as the golden picture has it (when one is
// named).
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
    if (!golden.empty())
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

// Quits with Alt-F4 (exit code 0), then hands what the editor stored under
// the key in its preferences file (null when nothing) to `read`.
void quitAndReadStored(ShownProgram& started, const char* key, const std::function<void(GNObject*)>& read)
{
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "alt+F4" }), 0);
    ASSERT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // The file holds the audio plug-in list and the detection sets too:
    // their classes must be known for the file to be read (else the reader
    // sets the file aside as damaged and the next start finds none).
    GNAudioDevice::registerAudioClasses();
    SVDetectSoundfileParameters::classDescription();
    GNPreferences::allowStoredClassname("SVDetectSoundfileParameters");
    GNOwned<GNPreferences> stored = ShownProgram::readStoredPreferences("Sonavire");
    read(stored->getObjectForKey(GNString::createWithCString(key)));
}

// The text stored under the key; "-" when none is stored.
void quitAndReadStoredText(ShownProgram& started, const char* key, std::string* text)
{
    quitAndReadStored(started, key, [text](GNObject* stored) {
        auto* value = dynamic_cast<GNString*>(stored);
        *text = value ? value->getUTF8String() : "-";
    });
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

    // Back to "Appearance" (Up from "Other" past "Short Cuts", "Detection",
    // "MIDI Remote Control", "MIDI Ports", "Plug Ins" and "New
    // Arrangements"), then "Blue", the style after "Gray".
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kGroupPopUp[0], kGroupPopUp[1], "click",
                  "1" }),
        0);
    ASSERT_FALSE(shownMenuWindow().empty());
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Return" }), 0);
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

// The group pop-up lists the pages in their order without "Expert"
// (golden); "expert" typed into the panel adds it last and shows its page
// with the log-file and scripting switches (golden).
TEST_F(SonavireProgramTest, TheGroupPopUpOffersExpertOnceExpertIsTyped)
{
    ASSERT_NO_FATAL_FAILURE(startEditor());
    openPreferences(started, kPreferencePages[0]);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kGroupPopUp[0], kGroupPopUp[1], "click",
                  "1" }),
        0);
    std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavirePreferencesGroupPopUp", menu), "") << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Escape" }), 0);
    ShownProgram::waitUntilNoMenuShows();

    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "type", "--delay", "50", "expert" }), 0);
    EXPECT_EQ(started.captureUntilShowing("SonavirePreferencesExpert"), "") << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kGroupPopUp[0], kGroupPopUp[1], "click",
                  "1" }),
        0);
    menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavirePreferencesGroupPopUpExpert", menu), "")
        << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Escape" }), 0);
    ShownProgram::waitUntilNoMenuShows();
}

// "MIDI Ports" (the sixth page): "Default Input:" set to "All" is stored as
// the chosen text, and after Quit and a new start the page shows it again.
TEST_F(SonavireProgramTest, AChosenMidiPortIsKeptOverARestart)
{
    ASSERT_NO_FATAL_FAILURE(startEditor());
    openPreferences(started, kPreferencePages[0]);
    for (int page = 1; page <= kMidiPortsPage; ++page)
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
    for (int page = 1; page <= kMidiPortsPage; ++page)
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

// Window > Mixer: the mixer window shows a strip per track of the playing
// mixer and the master section, its meters still (nothing plays).
TEST_F(SonavireProgramTest, WindowMixerShowsAStripPerTrackAndTheMasterSection)
{
    ASSERT_NO_FATAL_FAILURE(startEditor());
    started.choose(kWindowMenuX, kMixerItemY);
    ShownProgram::waitUntilNoMenuShows();
    const std::string mixer = findWindow("^Mixer$");
    ASSERT_FALSE(mixer.empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireMixerWindow", mixer), "") << started.program->getOutput();
}

// Window > Audio Files: the panel of the new arrangement, which has no file
// and so no audio folder, shows empty lists.
TEST_F(SonavireProgramTest, WindowAudioFilesShowsTheEmptyListsOfANewArrangement)
{
    ASSERT_NO_FATAL_FAILURE(startEditor());
    started.choose(kWindowMenuX, kAudioFilesItemY);
    ShownProgram::waitUntilNoMenuShows();
    const std::string audioFiles = findWindow("^Audio Files$");
    ASSERT_FALSE(audioFiles.empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireAudioFiles", audioFiles), "") << started.program->getOutput();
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

// The blob whose centre lies within two pixels of the row, or null.
const ShownBlob* blobAtRow(const std::vector<ShownBlob>& blobs, double row)
{
    for (const ShownBlob& blob : blobs)
        if (std::abs(blob.centreY - row) <= 2)
            return &blob;
    return nullptr;
}

// Writes the WAVE file of four notes (C4, E4, G4, C5, 0.4 s each after 0.3 s
// of silence, 44.1 kHz, 16 bits) with sox; sox's output on failure. Without
// -D sox dithers to 16 bits with noise seeded anew in every run: each file
// would differ in its lowest bits, and so would the detected pitches and
// loudnesses, enough to move where the first fit puts the notes by a pixel.
std::string writeFourNoteWave(const std::string& wave)
{
    std::vector<std::string> sox { "/usr/bin/sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", wave };
    bool first = true;
    for (const char* frequency : { "261.63", "329.63", "392.00", "523.25" }) {
        if (!first)
            sox.push_back(":");
        first = false;
        for (const char* part : { "synth", "0.4", "sine", frequency, "fade", "0.01", "0.4", "0.05", "pad", "0.3", "0" })
            sox.push_back(part);
    }
    std::string output;
    return runTool(sox, &output) == 0 ? std::string() : "sox failed: " + output;
}

std::string contentsOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

// The four-note WAVE the editor test opens is the same file, byte for
// byte, every time it is written: detection then finds the same notes in
// every run and the note editor shows them at the same pixels.
TEST(SonavireProgramWave, TheFourNoteWaveIsTheSameFileEveryTimeItIsWritten)
{
    ASSERT_TRUE(isExecutable("/usr/bin/sox")) << "sox is missing: scripts/install-deps installs it";
    UserFoldersScope folders;
    const std::string first = folders.pathOf("first.wav");
    const std::string second = folders.pathOf("second.wav");
    ASSERT_EQ(writeFourNoteWave(first), "");
    ASSERT_EQ(writeFourNoteWave(second), "");
    const std::string written = contentsOf(first);
    // 44 bytes of header and 2.8 s of 16-bit samples.
    EXPECT_EQ(written.size(), 44u + 2u * 123480u);
    EXPECT_TRUE(written == contentsOf(second)) << "the two files differ";
}

// A WAVE file of four notes (C4, E4, G4, C5, 0.4 s each after 0.3 s of
// silence) written with sox and opened with File > Open...: the note editor
// window opens on its notes inside the frame, titled after the untitled
// arrangement and the melody (golden picture). Each blob's centre lies
// within a pixel of its semitone band's centre, the bands 4, 3 and 5 apart,
// and the blobs' left edges lie as far apart as the onsets. A click in the
// time ruler's upper band moves the play cursor there (golden picture), and
// the column it left shows again what the editor draws there. With "Always Show Pitch
// Curve" off F2, the pitch tool, shows the pitch curves along the blobs'
// middles. Keypad 9 twice doubles the blobs' widths, keypad 3 makes the
// octave 1.414 times as high, and zooming stops at 750 and at 10 pixels a
// second: onsets 0.7 s apart lie 525 and 7 pixels apart.
TEST_F(SonavireProgramTest, AnOpenedWaveShowsItsNotesInTheNoteEditorWindow)
{
    ASSERT_TRUE(isExecutable("/usr/bin/sox")) << "sox is missing: scripts/install-deps installs it";
    const std::string wave = started.folders.pathOf("Four Notes.wav");
    ASSERT_EQ(writeFourNoteWave(wave), "");
    {
        // The pitch curves show only with the tools that edit pitch.
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        started.storePreference("SVAlwaysShowPitchCurve", GNNumber::createWithBool(false), "Sonavire");
    }
    ASSERT_NO_FATAL_FAILURE(startEditor());

    ASSERT_NO_FATAL_FAILURE(openWithFileMenu(started, wave));
    // The notes are detected before the window shows them (at most a minute).
    std::shared_ptr<PlatformSurface> opened;
    std::vector<ShownBlob> blobs;
    for (int attempt = 0; attempt < 300 && blobs.size() != 4; ++attempt) {
        usleep(200000);
        opened = started.capture("opened.png");
        blobs = opened ? blobsShown(*opened) : std::vector<ShownBlob> {};
    }
    ASSERT_EQ(started.captureUntilShowing("SonavireNoteEditor"), "") << started.program->getOutput();
    const std::vector<int32_t> lines = bandLines(*opened);
    ASSERT_EQ(blobs.size(), 4u);
    ASSERT_GT(lines.size(), 12u);
    const double band = octaveHeight(lines) / 12.0;
    for (const ShownBlob& blob : blobs) {
        SCOPED_TRACE(blob.left);
        const auto below = std::upper_bound(lines.begin(), lines.end(), int32_t(blob.centreY));
        ASSERT_TRUE(below != lines.begin() && below != lines.end());
        EXPECT_NEAR(blob.centreY, (*(below - 1) + *below) / 2.0, 1.0);
    }
    const int semitones[] = { 4, 3, 5 };
    for (size_t i = 0; i + 1 < blobs.size(); ++i) {
        EXPECT_NEAR((blobs[i].centreY - blobs[i + 1].centreY) / band, semitones[i], 0.1);
        // 0.7 s apart, as the first two.
        EXPECT_NEAR(blobs[i + 1].left - blobs[i].left, blobs[1].left - blobs[0].left, 1);
    }

    // What the editor shows once the keys or the click have changed it and
    // two pictures in a row agree.
    const auto shownAfter = [&](const std::vector<std::string>& keys, PlatformSurface& before) {
        std::vector<std::string> arguments { "key", "--delay", "200" };
        if (std::find(keys.begin(), keys.end(), "click") != keys.end())
            arguments = { "mousemove", "--window", started.frame };
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        EXPECT_EQ(ShownProgram::xdotool(arguments), 0);
        std::shared_ptr<PlatformSurface> shown;
        std::vector<uint32_t> last = pixelsOf(before, kEditorArea);
        bool changed = false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            usleep(200000);
            shown = started.capture("zoomed.png");
            if (!shown)
                continue;
            std::vector<uint32_t> now = pixelsOf(*shown, kEditorArea);
            if (changed && now == last)
                break;
            changed = changed || now != pixelsOf(before, kEditorArea);
            last = std::move(now);
        }
        return shown;
    };

    // The cursor moves to the click; the column where it stood shows what
    // the editor shows there when it draws it whole (after the tool's
    // change below).
    const int32_t clicked = (blobs[1].left + blobs[2].left) / 2;
    const int32_t stood = cursorColumn(*opened);
    ASSERT_GE(stood, kEditorArea.x0);
    std::shared_ptr<PlatformSurface> moved
        = shownAfter({ std::to_string(clicked), std::to_string(kTimeRulerY), "click", "1" }, *opened);
    ASSERT_TRUE(moved);
    EXPECT_NEAR(cursorColumn(*moved), clicked, 1);
    EXPECT_EQ(started.captureUntilShowing("SonavireNoteEditorCursorMoved"), "") << started.program->getOutput();
    const PixelArea stoodColumn { stood, kEditorArea.y0, stood + 1, kEditorArea.y1 };

    // The pitch tool shows the curves the select tool leaves out: they
    // change what shows around the blobs.
    std::shared_ptr<PlatformSurface> withoutCurves = moved;
    std::shared_ptr<PlatformSurface> withCurves = shownAfter({ "F2" }, *withoutCurves);
    ASSERT_TRUE(withCurves);
    // Back with the select tool, the editor draws itself whole again, its
    // note and segment separators with it.
    std::shared_ptr<PlatformSurface> redrawn = shownAfter({ "F1" }, *withCurves);
    ASSERT_TRUE(redrawn);
    EXPECT_EQ(pixelsOf(*moved, stoodColumn), pixelsOf(*redrawn, stoodColumn));
    EXPECT_NE(pixelsOf(*moved, stoodColumn), pixelsOf(*opened, stoodColumn));
    for (const ShownBlob& blob : blobs) {
        SCOPED_TRACE(blob.left);
        // A sine's pitch holds still: its curve runs along the blob's
        // middle, where nearly every column changes; the blob's outline
        // may change in a few pixels.
        int32_t alongTheMiddle = 0;
        int32_t elsewhere = 0;
        for (int32_t y = kEditorArea.y0; y < kEditorArea.y1; ++y)
            for (int32_t x = blob.left; x <= blob.right; ++x)
                if (withCurves->getPixel(x, y) != withoutCurves->getPixel(x, y))
                    ++(std::abs(y - blob.centreY) <= 2 ? alongTheMiddle : elsewhere);
        EXPECT_GT(alongTheMiddle, (blob.right - blob.left) * 4 / 5);
        EXPECT_LT(elsewhere, alongTheMiddle / 4);
    }
    // With the select tool, the cursor left of the first note: the zoom
    // keeps it where it shows, out of the blobs' way.
    std::shared_ptr<PlatformSurface> unzoomed
        = shownAfter({ std::to_string(blobs[0].left - 30), std::to_string(kTimeRulerY), "click", "1" }, *redrawn);
    ASSERT_TRUE(unzoomed);

    // Zoom: keypad 9 twice, then keypad 3.
    std::shared_ptr<PlatformSurface> wider = shownAfter({ "KP_9", "KP_9" }, *unzoomed);
    ASSERT_TRUE(wider);
    const std::vector<ShownBlob> widened = blobsShown(*wider);
    int32_t compared = 0;
    for (const ShownBlob& blob : blobs) {
        const ShownBlob* now = blobAtRow(widened, blob.centreY);
        if (now && now->left > kEditorArea.x0 && now->left + now->width < kEditorArea.x1) {
            SCOPED_TRACE(blob.left);
            EXPECT_NEAR(now->width, 2 * blob.width, 1);
            ++compared;
        }
    }
    EXPECT_GE(compared, 2);
    std::shared_ptr<PlatformSurface> higher = shownAfter({ "KP_3" }, *wider);
    ASSERT_TRUE(higher);
    EXPECT_NEAR(octaveHeight(bandLines(*higher)), std::round(1.414 * octaveHeight(lines)), 1);

    // At most 750 pixels a second however often keypad 9 is pressed, at
    // least 10 however often keypad 7.
    const std::vector<std::string> zoomIn(12, "KP_9");
    std::shared_ptr<PlatformSurface> widest = shownAfter(zoomIn, *higher);
    ASSERT_TRUE(widest);
    std::vector<ShownBlob> shown = blobsShown(*widest);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_GT(shown[0].left, kEditorArea.x0);
    EXPECT_NEAR(shown[1].left - shown[0].left, 0.7 * 750, 2);
    const std::vector<std::string> zoomOut(24, "KP_7");
    std::shared_ptr<PlatformSurface> narrowest = shownAfter(zoomOut, *widest);
    ASSERT_TRUE(narrowest);
    shown = blobsShown(*narrowest);
    ASSERT_EQ(shown.size(), 4u);
    for (size_t i = 0; i + 1 < shown.size(); ++i)
        EXPECT_NEAR(shown[i + 1].left - shown[i].left, 0.7 * 10, 1);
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
    for (int page = 1; page <= kMidiRemoteControlPage; ++page)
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

namespace {

// In "Mackie Control Setup": the in-port and out-port pop-ups and the F1
// pull-down.
constexpr const char* kSetupInPort[] = { "176", "30" };
constexpr const char* kSetupOutPort[] = { "176", "56" };
constexpr const char* kSetupF1Action[] = { "176", "108" };

// F1 of a Mackie Control pressed and let go.
const std::vector<uint8_t> kMackieF1 { 0x90, 54, 127, 0x90, 54, 0 };

} // namespace

namespace {

// MIDI Remote Control with the port "Feed" (GN_MIDI_FEED): Options > Add >
// "Mackie Control", checked, Options > Edit. Its setup window takes "Feed"
// as input, "Loop-back" as output and "Show System Load" for F1 (golden),
// and is closed. The first page ("Hardware") is compared with its golden
// picture only with the fake devices (`fakeDevicesShown`): the render
// clock's name shows there otherwise.
void setUpMackieSurface(ShownProgram& started, bool fakeDevicesShown)
{
    openPreferences(started, fakeDevicesShown ? kPreferencePages[0] : "");
    for (int page = 1; page <= kMidiRemoteControlPage; ++page)
        chooseNextEntry(started, kGroupPopUp[0], kGroupPopUp[1]);
    EXPECT_EQ(started.captureUntilShowing("SonavirePreferencesMidiRemoteControl"), "") << started.program->getOutput();
    // Options > Add > the second kind, "Mackie Control".
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kOptionsButton[0], kOptionsButton[1],
                  "click", "1" }),
        0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", kAddItemY }), 0);
    std::string submenu;
    for (int attempt = 0; attempt < 100 && submenu.empty(); ++attempt) {
        for (const std::string& shown : findWindows("^Menu$"))
            if (shown != menu)
                submenu = shown;
        if (submenu.empty())
            usleep(50000);
    }
    ASSERT_FALSE(submenu.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", submenu, "20", "8" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Down", "Return" }), 0);
    ShownProgram::waitUntilNoMenuShows();
    for (const char* const* point : { kFirstDeviceCheckBox, kFirstDeviceTitle })
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, point[0], point[1], "click", "1" }),
            0);
    ASSERT_NO_FATAL_FAILURE(chooseOption(started, kEditItemY));
    const std::string window = findWindow("^Mackie Control Setup$");
    ASSERT_FALSE(window.empty()) << started.program->getOutput();

    // The ports: "None", "Loop-back", "Feed".
    for (const auto& [point, downs] : { std::pair { kSetupInPort, 2 }, std::pair { kSetupOutPort, 1 } }) {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", window, point[0], point[1], "click", "1" }), 0);
        ASSERT_FALSE(shownMenuWindow().empty()) << started.program->getOutput();
        std::vector<std::string> keys = { "key" };
        for (int i = 0; i < downs; ++i)
            keys.emplace_back("Down");
        keys.emplace_back("Return");
        ASSERT_EQ(ShownProgram::xdotool(keys), 0);
        ShownProgram::waitUntilNoMenuShows();
    }
    // F1's pull-down: past its empty first entry and "Mixer" to "Windows",
    // whose tenth entry is "Show System Load".
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", window, kSetupF1Action[0], kSetupF1Action[1], "click",
                  "1" }),
        0);
    ASSERT_FALSE(shownMenuWindow().empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Down", "Down", "Down", "Right" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down",
                  "Return" }),
        0);
    ShownProgram::waitUntilNoMenuShows();
    EXPECT_EQ(started.captureUntilShowing("SonavireMackieSetup", window), "") << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", window }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+w" }), 0);
    EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^Mackie Control Setup$", kWindowWaitMilliseconds));
}

// F1 pressed on the surface; whether the System Load panel then shows.
bool pressF1AndSeeSystemLoad(const std::string& feed)
{
    playIntoLoopback(feed, kMackieF1);
    for (int attempt = 0; attempt < 100 && findWindow("^System Load$").empty(); ++attempt)
        usleep(50000);
    return !findWindow("^System Load$").empty();
}

} // namespace

// The Mackie surface set up on a fresh profile: closed, its window leaves
// no System Load panel behind, and F1 pressed on the surface opens it.
TEST_F(SonavireProgramTest, AMackieSurfaceIsSetUpAndItsF1PerformsItsAction)
{
    const std::string feed = started.folders.pathOf("surface-in");
    ScopedEnvironment input { { "GN_MIDI_FEED", feed.c_str() } };
    ASSERT_NO_FATAL_FAILURE(startEditor());
    ASSERT_NO_FATAL_FAILURE(setUpMackieSurface(started, true));
    EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^System Load$", 50)) << "the panel showed before F1";
    EXPECT_TRUE(pressF1AndSeeSystemLoad(feed)) << started.program->getOutput();
}

namespace {

// Plays the Mackie surface from outside the program, as its desk would,
// through the feed (argv 2), reading what the program sends from the MIDI
// render (argv 1, GN_MIDI_RENDER), every message decoded by mido. It waits
// for the identity request on "Loop-back" (port 0), answers it, and writes
// the refresh that follows (until the program has sent nothing for a
// second) to argv 3, one message a line. Then PLAY, STOP, PLAY, a bend of
// fader 1 to 0 and MUTE of strip 2, each pressed and let go: it prints
// the monotonic time just before and just after each, as "<step> <before>
// <after>", and checks that after MUTE the program lit its LED (90 11 7F).
constexpr const char* kPlaySurfaceScript = R"(
import sys, time, mido
render, feed, refresh_out = sys.argv[1:4]
def sent():
    messages = []
    with open(render) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) > 2 and fields[1] == '0':
                messages.append((float(fields[0]), mido.Message.from_bytes([int(b, 16) for b in fields[2:]])))
    return messages
def play(*messages):
    with open(feed, 'ab') as out:
        for message in messages:
            out.write(bytes(message.bytes()))
def wait_for(test, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return
        time.sleep(0.05)
    print('the program did not send', what); sys.exit(1)
request = mido.Message('sysex', data=[0x7E, 0x00, 0x06, 0x01])
wait_for(lambda: any(message == request for _, message in sent()), 60, 'the identity request')
# The song's tracks on the strips' displays: the song is open. Answered once
# the program has sent nothing for two and a half seconds: a value it shows
# on a strip's display is cleared a second later by a timer, which a loaded
# machine may run late, and that clear belongs to neither side of the reply.
wait_for(lambda: any(message.type == 'sysex' and b'Track' in bytes(message.data) for _, message in sent()), 60,
         'the names of the song\'s tracks')
def quiet():
    count, since = -1, time.monotonic()
    while time.monotonic() - since < 2.5:
        now = len(sent())
        if now != count:
            count, since = now, time.monotonic()
        time.sleep(0.05)
quiet()
replied = time.monotonic()
play(mido.Message('sysex', data=[0x7E, 0x00, 0x06, 0x02, 0x00, 0x00, 0x66, 0x14, 0x00]))
wait_for(lambda: any(due >= replied for due, _ in sent()), 10, 'a refresh after the identity reply')
quiet()
with open(refresh_out, 'w') as out:
    for due, message in sent():
        if due >= replied:
            out.write(message.hex() + '\n')
def press(note):
    return [mido.Message('note_on', note=note, velocity=127), mido.Message('note_on', note=note, velocity=0)]
# Each step with what the program sends once it has acted, the LED it
# lights or darkens or the fader position it shows for the track's new
# gain: the step counts from then, as a busy machine handles the surface
# late.
def led(note, on):
    return mido.Message('note_on', note=note, velocity=127 if on else 0)
fader_off = mido.Message('pitchwheel', channel=0, pitch=-8192)
steps = [('play', press(0x5E), 2.5, led(0x5E, True)), ('stop', press(0x5D), 1.5, led(0x5E, False)),
         ('play-again', press(0x5E), 2.5, led(0x5E, True)), ('fader-1-off', [fader_off], 2.5, fader_off),
         ('mute-2', press(0x11), 2.0, led(0x11, True))]
for name, messages, hold, answer in steps:
    before = time.monotonic()
    play(*messages)
    wait_for(lambda: any(due >= before and message == answer for due, message in sent()), 10,
             'the answer to ' + name + ' (' + answer.hex() + ')')
    print(name, before, time.monotonic(), flush=True)
    time.sleep(hold)
lit = mido.Message('note_on', note=0x11, velocity=127)
wait_for(lambda: any(due >= before and message == lit for due, message in sent()), 5,
         'the lit MUTE LED of strip 2 (90 11 7F)')
)";

// After the step times printed by kPlaySurfaceScript (argv 2), the RMS of
// each track's tone in the render (kRenderClockScript's wave): 220 Hz for
// track 1 and 330 Hz for track 2, through sox's band-pass and its "stat",
// between each step (and the time it takes to act: two buffers and 0.3 s)
// and the next. Prints the levels and exits 1 with the reason when a
// track does not sound where it must or sounds where it must not.
constexpr const char* kSurfaceSoundScript = R"(
import subprocess
steps = {}
for line in open(sys.argv[2]):
    name, before, after = line.split()
    steps[name] = (float(before), float(after))
end = float(sys.argv[3])
def seconds_at(t):
    return frame_at(t) / rate
def level(band, start, stop):
    start, stop = seconds_at(start) + 2 * buffer / rate + 0.3, seconds_at(stop)
    if stop - start < 0.5:
        print('too short a span to measure:', start, stop); sys.exit(1)
    # A long filter: sox's default length for so narrow a band lets through a tenth of the tone.
    stat = subprocess.run(['sox', wave, '-n', 'remix', '-', 'sinc', '-n', '8192', band, 'trim', str(start),
                           '=' + str(stop), 'stat'],
                          capture_output=True, text=True)
    for line in stat.stderr.splitlines():
        if line.startswith('RMS     amplitude:'):
            return float(line.split(':')[1])
    print('sox stat printed no RMS:', stat.stderr); sys.exit(1)
names = ['play', 'stop', 'play-again', 'fader-1-off', 'mute-2']
spans = [(names[i], steps[names[i]][1], steps[names[i + 1]][0] if i + 1 < len(names) else end) for i in range(len(names))]
expected = {'play': (True, True), 'stop': (False, False), 'play-again': (True, True), 'fader-1-off': (False, True),
            'mute-2': (False, False)}
# A track is silent when its band lies 40 dB below its level in the first
# span: the other track's tone still reaches the band some 50 dB down
# through the filter's stop band while it plays.
failed = False
playing = None
for name, start, stop in spans:
    levels = [level(band, start, stop) for band in ('200-240', '310-350')]
    print(name, ['%.6f' % one for one in levels])
    playing = playing or levels
    for track, (sounds, rms) in enumerate(zip(expected[name], levels), 1):
        quiet = playing[track - 1] * 0.01
        if sounds and rms < 0.01 or not sounds and rms > quiet:
            print('after', name, 'track', track, 'sounds' if rms > quiet else 'is silent', 'at RMS', rms)
            failed = True
sys.exit(1 if failed else 0)
)";

} // namespace

// The surface plays a two-track song of steady tones (220 Hz and 330 Hz)
// opened after it was set up, the program rendering its sound
// (GN_AUDIO_RENDER) and what it sends (GN_MIDI_RENDER), with no default MIDI
// input (a fresh profile): the identity reply read back brings one full
// refresh (golden, decoded by mido); PLAY sounds both tracks, STOP silences
// them, PLAY again, fader 1 bent to 0 silences track 1 and MUTE of strip 2
// track 2 (sox stat), which lights its LED; F1 shows the System Load panel.
TEST_F(SonavireProgramTest, AMackieSurfaceMixesAndDrivesTheTransportOfASong)
{
    const std::string feed = started.folders.pathOf("surface-in");
    const std::string sent = started.folders.pathOf("sent.txt");
    const std::string render = started.folders.pathOf("render.wav");
    const std::string song = started.folders.pathOf("Two Tones.sar");
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        ASSERT_NO_FATAL_FAILURE(writeSteadyToneArrangement(song, 40.0));
    }
    ScopedEnvironment environment { { "GN_MIDI_FEED", feed.c_str() }, { "GN_MIDI_RENDER", sent.c_str() },
        { "GN_AUDIO_RENDER", render.c_str() } };
    ASSERT_NO_FATAL_FAILURE(startEditor());
    ASSERT_NO_FATAL_FAILURE(setUpMackieSurface(started, false));
    ASSERT_NO_FATAL_FAILURE(openWithFileMenu(started, song));
    EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^Open$", kWindowWaitMilliseconds))
        << started.program->getOutput();

    const std::string refresh = started.folders.pathOf("refresh.txt");
    const std::string steps = started.folders.pathOf("steps.txt");
    std::string played;
    ASSERT_EQ(runTool({ "/usr/bin/python3", "-c", kPlaySurfaceScript, sent, feed, refresh }, &played), 0)
        << played << started.program->getOutput();
    std::ofstream(steps) << played;
    const std::string golden = goldenFolder() + "/SonavireMackieRefresh.txt";
    if (std::getenv("GN_UPDATE_GOLDEN"))
        std::filesystem::copy_file(refresh, golden, std::filesystem::copy_options::overwrite_existing);
    std::ifstream shown(refresh);
    std::ifstream kept(golden);
    const std::string refreshText { std::istreambuf_iterator<char>(shown), {} };
    const std::string goldenText { std::istreambuf_iterator<char>(kept), {} };
    EXPECT_FALSE(goldenText.empty()) << golden;
    EXPECT_EQ(refreshText, goldenText);

    EXPECT_TRUE(pressF1AndSeeSystemLoad(feed)) << started.program->getOutput();
    const std::string panel = findWindow("^System Load$");
    std::shared_ptr<PlatformSurface> picture;
    for (int attempt = 0; attempt < 50 && !picture && !panel.empty(); ++attempt)
        picture = started.capture("SystemLoad.shown.png", panel);
    // Kept beside the test program, to be looked at.
    ASSERT_TRUE(picture) << started.program->getOutput();
    picture->writePNG("SonavireSurfaceF1SystemLoad.shown.png");
    EXPECT_GT(picture->getWidth() * picture->getHeight(), 0);
    // The mixer changed: the quit review's "Discard" (its third button)
    // lets the program end.
    const double quitting = monotonicNow();
    ASSERT_TRUE(started.program->sendSignal(SIGTERM));
    const std::string review = findWindow("^Quit$");
    ASSERT_FALSE(review.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", review, "262", "71", "click", "1" }), 0);
    EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
    std::string measured;
    EXPECT_EQ(runTool({ "/usr/bin/python3", "-c", std::string(kRenderClockScript) + kSurfaceSoundScript, render, steps,
                  std::to_string(quitting) },
                  &measured),
        0)
        << measured << played;
    std::filesystem::remove(render);
}

// The opened phrase's note editor window, once shown as the golden picture
// has it: Show Score Notes (its key) shows the score strip over the notes,
// and the choice is stored; after Quit and a new start the phrase opens
// with the strip, as the second golden picture has it.
TEST_F(SonavireProgramTest, ShowScoreNotesShowsTheStripAndItIsBackAfterARestart)
{
    const std::string wave = started.folders.pathOf("C Major Scale.wav");
    std::filesystem::copy_file(std::string(GN_DEMO_STAGE) + kPhrase, wave);
    ASSERT_NO_FATAL_FAILURE(startEditor());
    ASSERT_NO_FATAL_FAILURE(openWave(wave));
    ASSERT_EQ(started.captureUntilShowing("sonavire-phrase-editor"), "") << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+alt+n" }), 0);
    ASSERT_NO_FATAL_FAILURE(saveArrangementAs(started.folders.pathOf("song.sar")));
    bool shows = false;
    ASSERT_NO_FATAL_FAILURE(quitAndReadStored(started, "SVDazuViewShowsScoreNotes", [&shows](GNObject* stored) {
        auto* value = dynamic_cast<GNNumber*>(stored);
        shows = value && value->getBoolValue();
    }));
    EXPECT_TRUE(shows);

    ASSERT_NO_FATAL_FAILURE(started.launch(GN_SONAVIRE_PROGRAM));
    ASSERT_NO_FATAL_FAILURE(openWave(wave));
    EXPECT_EQ(started.captureUntilShowing("sonavire-score-strip"), "") << started.program->getOutput();
}

// The horizontal scroller's knob over the opened phrase: its right edge
// dragged 20 of its 60 pixels left zooms the note editor in by about the
// knob's ratio (the bars stand 1.5 times as far apart); dragged back, the
// bars stand where they stood when it opened. The zoom goes through float
// factors one motion event at a time, and a loaded machine merges motion
// events, so the bars are measured rather than the picture compared.
TEST_F(SonavireProgramTest, TheKnobsRightEdgeZoomsTheEditorInAndBackOut)
{
    const std::string wave = started.folders.pathOf("C Major Scale.wav");
    std::filesystem::copy_file(std::string(GN_DEMO_STAGE) + kPhrase, wave);
    ASSERT_NO_FATAL_FAILURE(startEditor());
    ASSERT_NO_FATAL_FAILURE(openWave(wave));
    ASSERT_EQ(started.captureUntilShowing("sonavire-phrase-editor"), "") << started.program->getOutput();
    // The knob spans x 95 to 155 of the scroller's row (right of the note pop-up), its right edge's
    // handle the last dozen pixels.
    const auto dragKnobEdge = [&](int32_t from, int32_t to) {
        std::vector<std::string> drag { "mousemove", "--window", started.frame, std::to_string(from), "563",
            "mousedown", "1" };
        const int32_t step = to > from ? 2 : -2;
        for (int32_t x = from + step; step > 0 ? x <= to : x >= to; x += step)
            drag.insert(drag.end(), { "sleep", "0.03", "mousemove", "--window", started.frame, std::to_string(x), "563" });
        drag.insert(drag.end(), { "sleep", "0.2", "mouseup", "1" });
        EXPECT_EQ(ShownProgram::xdotool(drag), 0);
    };
    // Where the time ruler's shading starts after each bar line.
    const auto barStarts = [](PlatformSurface& picture) {
        std::vector<int32_t> starts;
        for (int32_t x = 60; x < 890; ++x)
            if ((picture.getPixel(x, 88) & 0xFF) < 0xB0 && (picture.getPixel(x - 1, 88) & 0xFF) > 0xD0)
                starts.push_back(x);
        return starts;
    };
    const std::shared_ptr<PlatformSurface> opened
        = PlatformSurface::createFromPNG((goldenFolder() + "/sonavire-phrase-editor.png").c_str());
    ASSERT_TRUE(opened);
    const std::vector<int32_t> before = barStarts(*opened);
    ASSERT_EQ(before.size(), 3u) << "bars 1, 2 and 3 in view";
    const double bar = before[1] - before[0];

    dragKnobEdge(150, 130);
    double ratio = 0;
    std::shared_ptr<PlatformSurface> zoomed;
    for (int attempt = 0; attempt < 50 && !(ratio > 1.4 && ratio < 1.6); ++attempt)
        if ((zoomed = started.capture("zoomed-in.png"))) {
            const std::vector<int32_t> starts = barStarts(*zoomed);
            ratio = starts.size() >= 2 ? (starts[1] - starts[0]) / bar : 0;
        }
    EXPECT_GT(ratio, 1.4) << "the bars after zooming in stand " << ratio << " times as far apart";
    EXPECT_LT(ratio, 1.6) << "the bars after zooming in stand " << ratio << " times as far apart";
    // Back, the bars come to within a pixel or two of where they were.
    dragKnobEdge(130, 150);
    const auto near = [&](PlatformSurface& picture) {
        const std::vector<int32_t> after = barStarts(picture);
        if (after.size() != before.size())
            return false;
        for (size_t i = 0; i < after.size(); ++i)
            if (std::abs(after[i] - before[i]) > 2)
                return false;
        return true;
    };
    bool back = false;
    for (int attempt = 0; attempt < 50 && !back; ++attempt)
        if (std::shared_ptr<PlatformSurface> shown = started.capture("back.png"))
            back = near(*shown);
    EXPECT_TRUE(back) << started.program->getOutput();
}

// Window > Sound Libraries shows the panel; File > Melody Manager... (its
// key) shows the window with the roots listed and the home folder's content
// in the browser (its picture is kept beside the test program).
TEST_F(SonavireProgramTest, TheMelodyManagerAndTheSoundLibrariesOpenFromTheMenus)
{
    // Two phrases in the home folder, whose rows show their overviews.
    for (const char* name : { "home/first.wav", "home/second.wav" }) {
        std::vector<uint8_t> wave = MelodyManagerFiles::silentWaveBytes(44100, 44100);
        for (size_t i = 44; i + 1 < wave.size(); i += 2) {
            const auto sample = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 220 * ((i - 44) / 2) / 44100.0));
            wave[i] = static_cast<uint8_t>(sample & 0xFF);
            wave[i + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
        }
        started.folders.writeFile(name, std::string(wave.begin(), wave.end()));
    }
    ASSERT_NO_FATAL_FAILURE(startEditor());
    ASSERT_NO_FATAL_FAILURE(started.choose(kWindowMenuX, "127"));
    EXPECT_FALSE(findWindow("^Sound Libraries$").empty()) << started.program->getOutput();

    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+shift+b" }), 0);
    const std::string manager = findWindow("^Melody Manager$");
    ASSERT_FALSE(manager.empty()) << started.program->getOutput();
    std::shared_ptr<PlatformSurface> shown;
    for (int attempt = 0; attempt < 50 && !shown; ++attempt)
        shown = started.capture("MelodyManager.png", manager);
    ASSERT_TRUE(shown) << started.program->getOutput();
    EXPECT_GE(shown->getWidth(), 500);
    EXPECT_GE(shown->getHeight(), 300);
    // The overviews load from a timer: the picture kept is taken once they
    // had time to.
    usleep(1500000);
    if (std::shared_ptr<PlatformSurface> later = started.capture("MelodyManager.png", manager))
        shown = later;
    shown->writePNG("MelodyManager.shown.png");

    // Quitting stores the window's settings: the root it shows.
    std::string root;
    ASSERT_NO_FATAL_FAILURE(quitAndReadStoredText(started, "SVFileBrowserRootPath", &root));
    EXPECT_EQ(root, started.folders.pathOf("home"));
}

// A soundbank archive in the home folder: a double click on its row in the
// Melody Manager shows "Sound Libraries" with the bank registered.
TEST_F(SonavireProgramTest, ADoubleClickOnABankInTheMelodyManagerShowsItInTheSoundLibraries)
{
    const std::string content = started.folders.pathOf("bank-content");
    std::filesystem::create_directories(content);
    MelodyManagerFiles::writeBankInfo(std::filesystem::path(content) / "Info.plist", "org.example.program.bank",
        "Program Bank");
    GNArchivePacker::pack(content, started.folders.pathOf("home/Bank.svl"));
    ASSERT_NO_FATAL_FAILURE(startEditor());
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+shift+b" }), 0);
    const std::string manager = findWindow("^Melody Manager$");
    ASSERT_FALSE(manager.empty()) << started.program->getOutput();
    // "Bank.svl" is the first row of the home folder's column.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", manager, "200", "50", "click", "--repeat", "2", "1" }),
        0);
    EXPECT_FALSE(findWindow("^Sound Libraries$").empty()) << started.program->getOutput();
    // The bank is in the catalogue the editor stores when it quits.
    std::vector<std::string> identifiers;
    ASSERT_NO_FATAL_FAILURE(quitAndReadStored(started, "SVSoundbankPreferences", [&identifiers](GNObject* value) {
        GNList* entries = SVSoundbank::decodeCatalogueData(dynamic_cast<GNData*>(value));
        for (int32_t i = 0; entries && i < entries->getCount(); ++i)
            identifiers.push_back(static_cast<SVSoundbank*>(entries->getObjectAtIndex(i))->getIdentifier()->getUTF8String());
    }));
    EXPECT_EQ(identifiers, std::vector<std::string> { "org.example.program.bank" });
}

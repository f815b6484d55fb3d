// The editor program as a user starts it under a virtual X server, with a
// fresh profile: its frame with the eight menus, each menu opened, the
// preference pages, "?" > Info and the report window (goldens, checked by
// eye), Report > New Report saved, and Alt-F4, the File menu's "Quit" key,
// which ends it with the exit code 0. Its preferences go into its own file,
// and a style chosen there is kept over a restart.
#include "GNAudio/GNAudioDevice.h"
#include "GNFoundation/GNNumber.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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

// The editor on its own virtual X server with the fake devices and the
// user's folders of the test's own.
class SonavireProgramTest : public testing::Test {
protected:
    // A fatal failure when a tool is missing or no frame shows.
    void startEditor() { started.start(GN_SONAVIRE_PROGRAM); }

    // File > Open... of the WAVE file; back once its notes are in the
    // document (detected first when it has no melody definition).
    void openWave(const std::string& wave)
    {
        started.choose(kFileMenuX, kOpenItemY);
        ShownProgram::waitUntilNoMenuShows();
        const std::string opener = findWindow("^Open");
        ASSERT_FALSE(opener.empty()) << started.program->getOutput();
        ShownProgram::typeIntoChooser(opener, wave);
        ShownProgram::pressReturnWhileShown("^Open");
        EXPECT_TRUE(waitForFile(wave + ".svd")) << started.program->getOutput();
        // The import's progress panel, titled "Open" as the chooser was, is
        // modal until the notes are in the document: a key the frame got
        // before it goes would be dropped.
        EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^Open$", kWindowWaitMilliseconds))
            << started.program->getOutput();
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
    ASSERT_NO_FATAL_FAILURE(openWave(wave));
    EXPECT_TRUE(std::filesystem::exists(wave + ".svd"));

    const std::string song = started.folders.pathOf("song.sar");
    ASSERT_NO_FATAL_FAILURE(saveArrangementAs(song));

    // File > Quit, with the key the menu gives it.
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "alt+F4" }), 0);
    EXPECT_EQ(started.program->wait(60000), 0) << started.program->getOutput();

    const std::string played = started.folders.pathOf("out.wav");
    std::string output;
    ASSERT_EQ(runTool({ GN_AUDIO_HOST_PROGRAM, "play", song }, &output, { "GN_AUDIO_RENDER=" + played }), 0) << output;
    EXPECT_EQ(runTool({ "/usr/bin/python3", GN_CHECK_SCRIPT, "--recorded", played, GN_DEMO_TRUTH, kPhrase }, &output), 0)
        << output;
    // The measured figures go into the test's report (--gtest_output).
    testing::Test::RecordProperty("heardNotes", trimmed(output));
    ASSERT_EQ(runTool({ "/usr/bin/python3", "-c", kOnsetScript, played, GN_DEMO_TRUTH, kPhrase }, &output), 0) << output;
    testing::Test::RecordProperty("onsetFMeasure", trimmed(output));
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

// Quits with Alt-F4 (exit code 0), then hands what the editor stored under
// the key in its preferences file (null when nothing) to `read`.
void quitAndReadStored(ShownProgram& started, const char* key, const std::function<void(GNObject*)>& read)
{
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "alt+F4" }), 0);
    ASSERT_EQ(started.program->wait(60000), 0) << started.program->getOutput();
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // The file holds the audio plug-in list too: its classes must be known
    // for the file to be read.
    GNAudioDevice::registerAudioClasses();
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
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", kReportItemY }), 0);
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

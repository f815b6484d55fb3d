// The main window's sheets as a user meets them under a virtual X server,
// the demo soundbank's "Melodic" folder mapped from the program menu and key
// 39 ("C Major Scale", recorded at 120 bpm) clicked in the key table: "File"
// > "Export Midi" with "Pitch Bend"
// ticked and a range of 12 typed, the file chosen in GTK's save panel and
// read back with mido and midicsv (python3-mido and midicsv, installed by
// scripts/install-deps: a missing one fails the test); the settings again
// after a restart; and the info sheet a logo button opens. The pictures
// were checked by eye.
#include "GNFoundation/GNNumber.h"
#include "tests/Orvo/support/DemoSoundbankProfile.h"
#include "tests/support/ShownProgram.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kInstrumentEnvironment
    = { "GN_AUDIO_DRIVER=fake", "GN_AUDIO_OUTPUT=fake", "GN_MIDI=loopback", "GN_FFT_PLANNING_SECONDS=0" };

// In the frame: the "File" pull-down of the main window; its items are 17
// high, "Export Midi" the seventh.
constexpr const char* kFilePullDown[] = { "44", "64" };
constexpr const char* kExportMidiItemY = "110";
// The sheet stands centred at the top of the window's content (800 wide,
// from (4, 43) of the frame): 493 wide from x 157.
constexpr const char* kPitchBendSwitch[] = { "361", "62" };
constexpr const char* kPitchBendRangeField[] = { "490", "62" };
constexpr const char* kExportButton[] = { "592", "87" };
// The name of key 39 in the key table.
constexpr const char* kScaleKeyRow[] = { "600", "574" };
// The info sheet (343 wide, centred) and its "OK".
constexpr const char* kInfoOKButton[] = { "518", "322" };
// The first of the three logo buttons at the top right.
constexpr const char* kLogoButton[] = { "704", "64" };

void clickAt(const ShownProgram& started, const char* const (&point)[2])
{
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, point[0], point[1], "click", "1" }), 0);
}

// "File" > "Export Midi" from the main window's pull-down.
void chooseExportMidi(ShownProgram& started)
{
    clickAt(started, kFilePullDown);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", kExportMidiItemY, "click", "1" }), 0);
    ShownProgram::waitUntilNoMenuShows();
}

// The instrument started on the demo soundbank's "Melodic" folder, key 39
// selected.
void startOnTheMelodicFolder(ShownProgram& started, bool firstStart)
{
    if (firstStart) {
        installDemoSoundbank();
        if (testing::Test::HasFatalFailure())
            return;
        started.startInstrument(kInstrumentEnvironment);
    } else {
        started.launchInstrument(kInstrumentEnvironment);
    }
    if (testing::Test::HasFatalFailure())
        return;
    showMelodicProgram(started);
    if (testing::Test::HasFatalFailure())
        return;
    clickAt(started, kScaleKeyRow);
}

// File > Quit of the frame's menu bar; the program ends.
void quit(ShownProgram& started)
{
    started.choose("14", "25");
    ASSERT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
}

// What mido and the demo bank's truth tables say of the exported file:
// "type ticks-per-beat", then "same notes" when its note-ons are the
// phrase's notes in their order and nothing else, else the two lists.
std::string checkedWithMido(const std::string& file, const char* phrase)
{
    const ProgramRun run = runProgram({ "/usr/bin/python3", "-c",
        "import json, sys, mido\n"
        "f = mido.MidiFile(sys.argv[1])\n"
        "truth = json.load(open(sys.argv[2]))\n"
        "wanted = [n['midi'] for p in truth['phrases'] if p['path'] == sys.argv[3] for n in p['notes']]\n"
        "played = [m.note for t in f.tracks for m in t if m.type == 'note_on' and m.velocity > 0]\n"
        "print(f.type, f.ticks_per_beat)\n"
        "print('same notes' if played == wanted and wanted else 'played %s, phrase %s' % (played, wanted))\n",
        file, GN_DEMO_TRUTH, phrase });
    EXPECT_EQ(run.exitCode, 0) << "python3-mido is needed: " << run.output;
    return trimmed(run.output);
}

} // namespace

// "Export Midi" of key 39: the sheet shows the default settings; "Pitch
// Bend" ticked, 12 typed into the range, "Export" pressed, the path typed
// into GTK's save panel: the file is a type 1 file of 3072 ticks a beat
// with the tempo of 120 bpm (500000 microseconds a beat, as midicsv
// prints it) whose notes are the phrase's and no others. The settings are
// stored, and after a restart the sheet shows them again.
TEST(OVInstrumentSheetsTest, ExportMidiWritesTheSelectedPhraseAndRemembersItsSettings)
{
    ShownProgram started;
    startOnTheMelodicFolder(started, true);
    if (testing::Test::HasFatalFailure())
        return;

    chooseExportMidi(started);
    if (testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(started.captureUntilShowing("InstrumentExportMidiSheet"), "") << started.program->getOutput();

    clickAt(started, kPitchBendSwitch);
    clickAt(started, kPitchBendRangeField);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "End", "BackSpace", "BackSpace", "BackSpace" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "type", "--delay", "20", "12" }), 0);
    EXPECT_EQ(started.captureUntilShowing("InstrumentExportMidiFilledIn"), "") << started.program->getOutput();
    clickAt(started, kExportButton);

    const std::string chooser = findWindow("^Save$");
    ASSERT_FALSE(chooser.empty()) << started.program->getOutput();
    const std::string file = started.folders.pathOf("Scale.mid");
    ShownProgram::typeIntoChooser(chooser, file);
    ShownProgram::pressReturnWhileShown("^Save$");
    for (int wait = 0; wait < 200 && !std::filesystem::exists(file); ++wait)
        usleep(50000);
    ASSERT_TRUE(std::filesystem::exists(file)) << started.program->getOutput();

    EXPECT_EQ(checkedWithMido(file, "/Melodic/C Major Scale.wav"), "1 3072\nsame notes");
    std::string listed;
    ASSERT_EQ(runTool({ "/usr/bin/midicsv", file }, &listed), 0) << "midicsv is needed: " << listed;
    EXPECT_NE(listed.find("Tempo, 500000"), std::string::npos) << listed;

    quit(started);
    if (testing::Test::HasFatalFailure())
        return;
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNNumber* pitchBend = storedInstrumentPreference<GNNumber>("midiExportPitchBend");
        GNNumber* range = storedInstrumentPreference<GNNumber>("midiExportPitchBendRange");
        ASSERT_NE(pitchBend, nullptr);
        ASSERT_NE(range, nullptr);
        EXPECT_TRUE(pitchBend->getBoolValue());
        EXPECT_EQ(range->getIntValue(), 12);
    }

    // Started again: the sheet shows what was stored.
    startOnTheMelodicFolder(started, false);
    if (testing::Test::HasFatalFailure())
        return;
    chooseExportMidi(started);
    if (testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(started.captureUntilShowing("InstrumentExportMidiRemembered"), "") << started.program->getOutput();
    quit(started);
}

// One of the three logo buttons opens the info sheet: the title with two
// blanks before the version (no plug-in host), the credit lines, the two
// arrows and "OK", which takes the sheet away again. (The test's name keeps
// clear of "Log", by which the thread-sanitizer pass selects its tests.)
TEST(OVInstrumentSheetsTest, TheInfoSheetOpensFromItsButtonAndOKClosesIt)
{
    ShownProgram started;
    started.startInstrument(kInstrumentEnvironment);
    if (testing::Test::HasFatalFailure())
        return;
    ASSERT_EQ(started.captureUntilShowing("InstrumentMainWindow"), "") << started.program->getOutput();
    clickAt(started, kLogoButton);
    EXPECT_EQ(started.captureUntilShowing("InstrumentInfoSheet"), "") << started.program->getOutput();
    clickAt(started, kInfoOKButton);
    EXPECT_EQ(started.captureUntilShowing("InstrumentMainWindow"), "") << started.program->getOutput();
    quit(started);
}

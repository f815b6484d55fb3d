// The editor program's audio export as a user meets it under a virtual X
// server: the demo soundbank's "Demo Song.sar" (the scale on track 1, the
// arpeggio on track 2) opened, File > "Save Audio...", 44.1 kHz and 24-bit
// chosen from the dialog's pop-ups and one file per track, a new folder
// typed into GTK's save panel. The written files are measured with soxi,
// python3-soundfile and aubio against the bank's truth table.
#include "tests/Orvo/support/OpenedDemoPhrase.h"
#include "tests/Orvo/support/OpenedDemoSong.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using SonavireExportProgramTest = OpenedDemoSong;

// The File menu's "Save Audio..." item.
constexpr const char* kSaveAudioItemY = "189";
// Where the "Save Audio" dialog shows its controls: the rate and the
// sample-format pop-ups in the first row, items 18 pixels apart in their
// menus (the rates from 22.05 kHz, the sample formats from 8-bit), the
// "Save each track as a single file" radio button, "Save As ...".
constexpr const char* kRatePopUp[] = { "255", "23" };
constexpr const char* kRate44100ItemY = "27";
constexpr const char* kSampleFormatPopUp[] = { "360", "23" };
constexpr const char* kSampleFormat24BitItemY = "44";
constexpr const char* kSingleFilesButton[] = { "228", "75" };
constexpr const char* kSaveAsButton[] = { "428", "170" };

// A pop-up of the dialog opened and the item at `itemY` of its menu chosen.
void chooseFromPopUp(const std::string& dialog, const char* const popUp[2], const char* itemY)
{
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", dialog, popUp[0], popUp[1], "click", "1" }), 0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty());
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", itemY, "click", "1" }), 0);
    ShownProgram::waitUntilNoMenuShows();
}

// Measures the two track files in the folder (first argument) against the
// truth file (second): WAVE, 24 bits, 44100 Hz, one channel, the rate
// times the song's notes' span frames (the scale's from 0 to 3.95 s at play
// tempo 1) in both files; each note's pitch in its middle within 5 cents of
// its key; the level below full scale and well above silence. Prints the figures; exits 1 with the reason when a check
// fails.
constexpr const char* kMeasureScript = R"(
import sys, json, subprocess, numpy, soundfile, aubio
folder, truth = sys.argv[1], json.load(open(sys.argv[2]))
failed = False
def soxi(option, path):
    return subprocess.run(['soxi', option, path], capture_output=True, text=True).stdout.strip()
lengths = []
for name, phrase in (('Scale', '/Melodic/C Major Scale.wav'), ('Arpeggio', '/Melodic/A Minor Arpeggio.wav')):
    path = folder + '/' + name + '.wav'
    kind, bits, rate, channels, frames = (soxi(o, path) for o in ('-t', '-b', '-r', '-c', '-s'))
    print(name, 'soxi', kind, bits, rate, channels, frames)
    if (kind, bits, rate, channels) != ('wav', '24', '44100', '1'):
        print(name, 'is not a 24-bit 44.1 kHz mono WAVE'); failed = True; continue
    lengths.append(int(frames))
    samples, rate = soundfile.read(path, dtype='float32')
    peak = float(numpy.max(numpy.abs(samples)))
    print(name, 'peakDbfs', round(20 * numpy.log10(max(peak, 1e-12)), 2))
    if not 0.03 < peak < 1.0:
        print(name, 'peak', peak, 'is silent or at full scale'); failed = True
    notes = next(one for one in truth['phrases'] if one['path'] == phrase)['notes']
    pitch = aubio.pitch('yinfft', 4096, 256, rate); pitch.set_unit('midi')
    worst = 0.0
    for note in notes:
        middle = (note['onset'] + note['offset']) / 2
        heard = [float(pitch(samples[at:at + 256].astype(numpy.float32))[0])
                 for at in range(int((middle - 0.08) * rate), int((middle + 0.08) * rate) - 256, 256)]
        cents = (numpy.median(heard) - note['midi']) * 100 if heard else 9999
        worst = max(worst, abs(cents))
    print(name, 'worstCents', round(float(worst), 2))
    if worst > 5:
        print(name, 'a note is', worst, 'cents off its key'); failed = True
if len(lengths) == 2:
    expected = 44100 * 3.95
    print('frames', lengths, 'expected', expected)
    if lengths[0] != lengths[1] or abs(lengths[0] - expected) > 1:
        print('the files do not last the song'); failed = True
sys.exit(1 if failed else 0)
)";

TEST_F(SonavireExportProgramTest, EachTrackIsSavedAsAFileOfItsNotesAtTheChosenFormat)
{
    ASSERT_TRUE(openSong()) << started.program->getOutput();
    started.choose(OpenedDemoPhrase::kFileMenuX, kSaveAudioItemY);
    ShownProgram::waitUntilNoMenuShows();
    const std::string dialog = findWindow("^Save Audio$");
    ASSERT_FALSE(dialog.empty()) << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(chooseFromPopUp(dialog, kRatePopUp, kRate44100ItemY));
    ASSERT_NO_FATAL_FAILURE(chooseFromPopUp(dialog, kSampleFormatPopUp, kSampleFormat24BitItemY));
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", dialog, kSingleFilesButton[0], kSingleFilesButton[1],
                  "click", "1" }),
        0);
    EXPECT_EQ(started.captureUntilShowing("SonavireExportDialogChosen", dialog), "") << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", dialog, kSaveAsButton[0], kSaveAsButton[1], "click",
                  "1" }),
        0);
    const std::string chooser = findWindow("^Save$");
    ASSERT_FALSE(chooser.empty()) << started.program->getOutput();
    const std::string folder = started.folders.pathOf("Song Tracks");
    ShownProgram::typeIntoChooser(chooser, folder);
    ShownProgram::pressReturnWhileShown("^Save$");
    // The dialog closes once the files are written.
    EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^Save Audio$", kWindowWaitMilliseconds))
        << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(quit());

    std::string measured;
    EXPECT_EQ(runTool({ "/usr/bin/python3", "-c", kMeasureScript, folder, GN_DEMO_TRUTH }, &measured), 0)
        << measured << started.program->getOutput();
    testing::Test::RecordProperty("measured", trimmed(measured));
}

} // namespace

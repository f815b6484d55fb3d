// The editor program's audio and MIDI export as a user meets it under a
// virtual X server: the demo soundbank's "Demo Song.sar" (the scale on track
// 1, the arpeggio on track 2) opened, File > "Save Audio...", 44.1 kHz and
// 24-bit chosen from the dialog's pop-ups and one file per track, a new
// folder typed into GTK's save panel; File > "Save Audio to MIDI..." with
// "All" into one file. The written files are measured with soxi,
// python3-soundfile, aubio and mido against the bank's truth table.
#include "tests/Orvo/support/OpenedDemoPhrase.h"
#include "tests/Orvo/support/OpenedDemoSong.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"
#include "tests/Orvo/support/ShownTransportBar.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class SonavireExportProgramTest : public OpenedDemoSong {
protected:
    // The export dialog titled `title`, opened with the File menu's item at
    // `itemY`; empty with a failure when none shows.
    std::string openExportDialog(const char* itemY, const std::string& title);

    // The dialog compared with the golden picture `golden`, "Save As ..."
    // clicked and `path` typed into GTK's save panel; returns once the
    // dialog titled `title` has gone, the files written.
    void saveAs(const std::string& dialog, const std::string& title, const char* golden, const std::string& path);
};

// The File menu's "Save Audio..." item.
constexpr const char* kSaveAudioItemY = "189";
// The File menu's "Save Audio to MIDI..." item.
constexpr const char* kSaveMidiItemY = "206";
// Where the "Save Audio" dialog shows its controls: the rate and the
// sample-format pop-ups in the first row, items 18 pixels apart in their
// menus (the rates from 22.05 kHz, the sample formats from 8-bit), the
// "Save each track as a single file" radio button, "Save As ...".
constexpr const char* kRatePopUp[] = { "255", "23" };
constexpr const char* kRate44100ItemY = "27";
constexpr const char* kSampleFormatPopUp[] = { "360", "23" };
constexpr const char* kSampleFormat24BitItemY = "44";
constexpr const char* kSingleFilesButton[] = { "228", "75" };
// The radio button beside it: "Stereo Mix" for audio, "All" for MIDI.
constexpr const char* kOneFileButton[] = { "100", "75" };
constexpr const char* kSaveAsButton[] = { "428", "170" };
// The range pop-up in the second row and its "Between Locators" item.
constexpr const char* kRangePopUp[] = { "250", "48" };
constexpr const char* kBetweenLocatorsItemY = "27";

// A pop-up of the dialog opened and the item at `itemY` of its menu chosen.
void chooseFromPopUp(const std::string& dialog, const char* const popUp[2], const char* itemY)
{
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", dialog, popUp[0], popUp[1], "click", "1" }), 0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty());
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", itemY, "click", "1" }), 0);
    ShownProgram::waitUntilNoMenuShows();
}

std::string SonavireExportProgramTest::openExportDialog(const char* itemY, const std::string& title)
{
    started.choose(OpenedDemoPhrase::kFileMenuX, itemY);
    ShownProgram::waitUntilNoMenuShows();
    const std::string dialog = findWindow("^" + title + "$");
    EXPECT_FALSE(dialog.empty()) << started.program->getOutput();
    return dialog;
}

void SonavireExportProgramTest::saveAs(const std::string& dialog, const std::string& title, const char* golden,
    const std::string& path)
{
    EXPECT_EQ(started.captureUntilShowing(golden, dialog), "") << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", dialog, kSaveAsButton[0], kSaveAsButton[1], "click",
                  "1" }),
        0);
    const std::string chooser = findWindow("^Save$");
    ASSERT_FALSE(chooser.empty()) << started.program->getOutput();
    ShownProgram::typeIntoChooser(chooser, path);
    ShownProgram::pressReturnWhileShown("^Save$");
    EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^" + title + "$", kWindowWaitMilliseconds))
        << started.program->getOutput();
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
    const std::string dialog = openExportDialog(kSaveAudioItemY, "Save Audio");
    ASSERT_FALSE(dialog.empty());
    ASSERT_NO_FATAL_FAILURE(chooseFromPopUp(dialog, kRatePopUp, kRate44100ItemY));
    ASSERT_NO_FATAL_FAILURE(chooseFromPopUp(dialog, kSampleFormatPopUp, kSampleFormat24BitItemY));
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", dialog, kSingleFilesButton[0], kSingleFilesButton[1],
                  "click", "1" }),
        0);
    const std::string folder = started.folders.pathOf("Song Tracks");
    ASSERT_NO_FATAL_FAILURE(saveAs(dialog, "Save Audio", "SonavireExportDialogChosen", folder));
    ASSERT_NO_FATAL_FAILURE(quit());

    std::string measured;
    EXPECT_EQ(runTool({ "/usr/bin/python3", "-c", kMeasureScript, folder, GN_DEMO_TRUTH }, &measured), 0)
        << measured << started.program->getOutput();
    testing::Test::RecordProperty("measured", trimmed(measured));
}

// After the render-clock script: the folder of the track files, the truth
// file, the range's start and end in the song's seconds and the monotonic
// time at which the program started the transport for Play. Both files are WAVE, 24 bits, 44100 Hz, mono,
// with exactly the rate times the range's length frames (play tempo 1);
// libsndfile finds no instrument chunk in either (their notes have mixed
// keys); each scale note wholly in the range has its key within 5 cents.
// The two files mixed agree with what the render played of the range
// from Play on, which starts at the left locator typed as the position
// (found where the mix matches it best within half a second of Play, two
// buffers at most; the waveforms correlate by 0.95 or more): each onset aubio hears in one comes in the
// other within a render buffer (and the detector's step); in the middle of
// each scale note the two have their pitch within 5 cents. Prints the figures; exits 1 with the
// reason when a check fails.
constexpr const char* kBetweenLocatorsScript = R"(
import json, subprocess, aubio
folder, truth = sys.argv[2], json.load(open(sys.argv[3]))
begin, end, play_taken = map(float, sys.argv[4:7])
failed = False
def soxi(option, path):
    return subprocess.run(['soxi', option, path], capture_output=True, text=True).stdout.strip()
tracks = []
for name, phrase in (('Scale', '/Melodic/C Major Scale.wav'), ('Arpeggio', '/Melodic/A Minor Arpeggio.wav')):
    path = folder + '/' + name + '.wav'
    kind, bits, file_rate, channels, frames = (soxi(o, path) for o in ('-t', '-b', '-r', '-c', '-s'))
    print(name, 'soxi', kind, bits, file_rate, channels, frames)
    if (kind, bits, file_rate, channels) != ('wav', '24', '44100', '1'):
        print(name, 'is not a 24-bit 44.1 kHz mono WAVE'); sys.exit(1)
    if int(frames) != round(44100 * (end - begin)):
        print(name, 'holds', frames, 'frames, not', round(44100 * (end - begin))); failed = True
    info = subprocess.run(['sndfile-info', path], capture_output=True, text=True)
    if info.returncode != 0 or 'inst : ' in info.stdout:
        print(name, 'has an instrument chunk or cannot be read'); failed = True
    samples, _ = soundfile.read(path, dtype='float32')
    tracks.append(samples)
def pitch_at(signal, signal_rate, middle):
    detector = aubio.pitch('yinfft', 4096, 256, signal_rate); detector.set_unit('midi')
    heard = [float(detector(signal[at:at + 256].astype(numpy.float32))[0])
             for at in range(int((middle - 0.1) * signal_rate), int((middle + 0.08) * signal_rate) - 256, 256)]
    return float(numpy.median(heard[8:])) if len(heard) > 8 else 0.0
notes = next(one for one in truth['phrases'] if one['path'] == '/Melodic/C Major Scale.wav')['notes']
inside = [note for note in notes if note['onset'] >= begin and note['offset'] <= end]
worst = max(abs(pitch_at(tracks[0], 44100, (n['onset'] + n['offset']) / 2 - begin) - n['midi']) * 100 for n in inside)
print('scaleWorstCents', round(worst, 2), 'notes', len(inside))
if len(inside) < 3 or worst > 5:
    print('the scale file is out of tune'); failed = True
# The range as the render played it right after Play, which starts at the
# left locator typed as the position: where the mix of the files, taken to
# the render's rate, best matches the first half second after Play; it
# comes within two buffers of Play.
mixed = numpy.interp(numpy.arange(int(len(tracks[0]) * rate / 44100)) / rate,
                     numpy.arange(len(tracks[0])) / 44100.0, tracks[0] + tracks[1]).astype(numpy.float32)
after = mono[int(frame_at(play_taken)):]
scores = numpy.abs(numpy.correlate(after[:rate + rate // 2], mixed[:rate], 'valid'))
lag = int(numpy.argmax(scores))
played = after[lag:lag + len(mixed)]
if len(played) < len(mixed):
    print('the render holds no whole pass of the range'); sys.exit(1)
agreement = float(numpy.dot(played, mixed) / (numpy.linalg.norm(played) * numpy.linalg.norm(mixed)))
print('rangeSecondsAfterPlay', round(lag / rate, 4), 'agreement', round(agreement, 4))
if agreement < 0.95:
    print('the export and the range played from Play do not agree'); failed = True
if lag > 2 * buffer:
    print('the range began', lag / rate, 's after Play, not at once'); failed = True
# Silence before both, as before a range: the detector hears its start.
silence = numpy.zeros(int(0.3 * rate), dtype=numpy.float32)
mixed = numpy.concatenate((silence, mixed))
played = numpy.concatenate((silence, played)).astype(numpy.float32)
hop = 64
def onsets_of(signal):
    detector = aubio.onset('default', 1024, hop, rate); detector.set_minioi_s(0.05)
    found = []
    for at in range(0, len(signal) - hop, hop):
        if detector(numpy.ascontiguousarray(signal[at:at + hop])):
            found.append(detector.get_last_s())
    return found
exported_onsets = onsets_of(mixed)
played_onsets = onsets_of(played)
if len(exported_onsets) < 4 or len(played_onsets) < 4:
    print('too few onsets', exported_onsets, played_onsets); sys.exit(1)
tolerance = (buffer + hop) / rate
worst = 0.0
for mine, theirs in ((exported_onsets, played_onsets), (played_onsets, exported_onsets)):
    for one in mine:
        worst = max(worst, min(abs(one - other) for other in theirs))
print('exportedOnsets', len(exported_onsets), 'playedOnsets', len(played_onsets), 'worstOnsetSeconds', round(worst, 4))
if worst > tolerance:
    print('the export and the played range differ by', worst, 's in an onset'); failed = True
worst = 0.0
for note in inside:
    middle = (note['onset'] + note['offset']) / 2 - begin + 0.3
    worst = max(worst, abs(pitch_at(mixed, rate, middle) - pitch_at(played, rate, middle)) * 100)
print('mixWorstCents', round(worst, 2))
if worst > 5:
    print('the export and the played range differ in pitch by', worst, 'cents'); failed = True
sys.exit(1 if failed else 0)
)";

// Reads the MIDI file (first argument) with mido against the truth file
// (second): type 1, 3072 ticks a quarter note, a first track with the tempo
// map and no notes, and the scale's and the arpeggio's notes on channels 0
// and 1, each with the truth's key, starting within 30 ms of the truth's
// onset (ticks to seconds through the file's own tempo map). Prints the
// figures; exits 1 with the reason when a check fails.
constexpr const char* kMidiScript = R"(
import sys, json, mido
path, truth = sys.argv[1], json.load(open(sys.argv[2]))
song = mido.MidiFile(path)
print('type', song.type, 'ticksPerBeat', song.ticks_per_beat, 'tracks', len(song.tracks))
if song.type != 1 or song.ticks_per_beat != 3072 or len(song.tracks) < 3:
    sys.exit(1)
tempi = []
tick = 0
for message in song.tracks[0]:
    tick += message.time
    if message.type == 'set_tempo':
        tempi.append((tick, message.tempo))
    if message.type == 'note_on':
        print('the tempo track holds notes'); sys.exit(1)
print('tempi', tempi)
if not tempi or tempi[0][0] != 0:
    print('no tempo at the start'); sys.exit(1)
def seconds(at):
    total = 0.0
    for index, (start, tempo) in enumerate(tempi):
        end = tempi[index + 1][0] if index + 1 < len(tempi) else at
        if at <= start:
            break
        total += mido.tick2second(min(at, end) - start, song.ticks_per_beat, tempo)
    return total
notes = {}
for track in song.tracks[1:]:
    tick = 0
    for message in track:
        tick += message.time
        if message.type == 'note_on' and message.velocity > 0:
            notes.setdefault(message.channel, []).append((seconds(tick), message.note))
failed = False
for channel, phrase in ((0, '/Melodic/C Major Scale.wav'), (1, '/Melodic/A Minor Arpeggio.wav')):
    expected = next(one for one in truth['phrases'] if one['path'] == phrase)['notes']
    heard = notes.get(channel, [])
    keys = [key for _, key in heard]
    print('channel', channel, 'keys', keys)
    if keys != [note['midi'] for note in expected]:
        print('channel', channel, 'holds other keys than', phrase); failed = True; continue
    worst = max(abs(start - note['onset']) for (start, _), note in zip(heard, expected))
    print('channel', channel, 'worstOnsetSeconds', round(worst, 4))
    if worst > 0.03:
        print('a note of', phrase, 'starts', worst, 's off'); failed = True
sys.exit(1 if failed else 0)
)";

// The song's 120 bpm in 4/4: the third beats of bars 1 and 2.
constexpr const char* kLeftLocator = "0001.03.01.000";
constexpr const char* kRightLocator = "0002.03.01.000";
constexpr double kLocatorSeconds[] = { 1.0, 3.0 };

// The locators typed into the transport bar, File > "Save Audio...", 44.1
// kHz, 24 bit, one file per track, "Between Locators": the track files hold
// the range at the chosen format, and agree with the range played in real
// time afterwards, the left locator typed as the position.
TEST_F(SonavireExportProgramTest, BetweenLocatorsEachTrackFileHoldsWhatTheRangePlays)
{
    ASSERT_TRUE(openSong()) << started.program->getOutput();
    ShownTransportBar bar;
    ASSERT_NO_FATAL_FAILURE(bar.typeInto(ShownTransportBar::kPlayStartField, kLeftLocator));
    ASSERT_NO_FATAL_FAILURE(bar.typeInto(ShownTransportBar::kPlayEndField, kRightLocator));
    const std::string dialog = openExportDialog(kSaveAudioItemY, "Save Audio");
    ASSERT_FALSE(dialog.empty());
    ASSERT_NO_FATAL_FAILURE(chooseFromPopUp(dialog, kRatePopUp, kRate44100ItemY));
    ASSERT_NO_FATAL_FAILURE(chooseFromPopUp(dialog, kSampleFormatPopUp, kSampleFormat24BitItemY));
    ASSERT_NO_FATAL_FAILURE(chooseFromPopUp(dialog, kRangePopUp, kBetweenLocatorsItemY));
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", dialog, kSingleFilesButton[0], kSingleFilesButton[1],
                  "click", "1" }),
        0);
    const std::string folder = started.folders.pathOf("Range Tracks");
    ASSERT_NO_FATAL_FAILURE(saveAs(dialog, "Save Audio", "SonavireExportBetweenLocatorsChosen", folder));

    // The same range in real time, the left locator typed as the position
    // (the song keeps its cycle on).
    ASSERT_NO_FATAL_FAILURE(bar.typeInto(ShownTransportBar::kPositionFieldCentre, kLeftLocator));
    usleep(300000);
    const double playBefore = monotonicNow();
    ASSERT_NO_FATAL_FAILURE(bar.click(ShownTransportBar::kPlayButton));
    const double playTaken = waitForTransportChange(render, true, playBefore).second;
    ASSERT_GT(playTaken, 0.0) << started.program->getOutput();
    // The range from the left locator to the right one, and some of the
    // cycle's next pass.
    usleep(static_cast<useconds_t>((kLocatorSeconds[1] - kLocatorSeconds[0] + 1.0) * 1e6));
    const double stopBefore = monotonicNow();
    ASSERT_NO_FATAL_FAILURE(bar.click(ShownTransportBar::kStopButton));
    ASSERT_GT(waitForTransportChange(render, false, stopBefore).first, 0.0) << started.program->getOutput();
    usleep(300000);
    // The locators are the song's: it has changed.
    ASSERT_NO_FATAL_FAILURE(quit(true));

    std::string measured;
    EXPECT_EQ(runTool({ "/usr/bin/python3", "-c", std::string(kRenderClockScript) + kBetweenLocatorsScript, render,
                  folder, GN_DEMO_TRUTH, std::to_string(kLocatorSeconds[0]), std::to_string(kLocatorSeconds[1]),
                  std::to_string(playTaken) },
                  &measured),
        0)
        << measured << started.program->getOutput();
    testing::Test::RecordProperty("measured", trimmed(measured));
}

TEST_F(SonavireExportProgramTest, AllTracksAreSavedAsOneMidiFileOfTheirNotes)
{
    ASSERT_TRUE(openSong()) << started.program->getOutput();
    const std::string dialog = openExportDialog(kSaveMidiItemY, "Save MIDI");
    ASSERT_FALSE(dialog.empty());
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", dialog, kOneFileButton[0], kOneFileButton[1], "click",
                  "1" }),
        0);
    const std::string file = started.folders.pathOf("Song Notes.mid");
    ASSERT_NO_FATAL_FAILURE(saveAs(dialog, "Save MIDI", "SonavireExportMidiDialogChosen", file));
    ASSERT_NO_FATAL_FAILURE(quit());

    std::string measured;
    EXPECT_EQ(runTool({ "/usr/bin/python3", "-c", kMidiScript, file, GN_DEMO_TRUTH }, &measured), 0)
        << measured << started.program->getOutput();
    testing::Test::RecordProperty("measured", trimmed(measured));
}

} // namespace

// The editor program's arrangement window as a user meets it under a
// virtual X server: the demo soundbank registered in the editor's
// soundbank catalogue, its "Demo Song.sar" (the scale on track 1, the
// arpeggio on track 2) opened with File > Open shows in the arrangement
// window, and what the user does there is heard on the render clock
// (GN_AUDIO_RENDER) and measured with aubio and sox against the bank's
// truth table.
#include "Common/Model/SVSoundbank.h"
#include "GNFoundation/GNData.h"
#include "tests/Orvo/support/OpenedDemoPhrase.h"
#include "tests/Orvo/support/OpenedDemoSong.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using SonavireArrangementProgramTest = OpenedDemoSong;

// Where the arrangement window shows in the frame's picture: the track
// headers' switches (solo, mute) of track `row` (rows 80 high from y 88).
constexpr int kHeaderTop = 88;
constexpr int kRowHeight = 80;
constexpr int kSoloX = 31;
constexpr int kMuteX = 51;
constexpr int kSwitchY = 26;
// The view's time 0 (66 pixels a second at 120 bpm) and the scale's last
// note (3.5 to 3.95 s) in track 1's row, grabbed right of its left quarter
// (whose grab moves the melody in time).
constexpr int kTimeZeroX = 126;
constexpr int kLastScaleNote[] = { 375, 108 };
// An empty spot of track 2's row at the song's start: a click there
// deselects the row's notes and puts the current position at the start.
constexpr int kEmptySpotAtStart[] = { 127, 240 };
// The arpeggio's first note (0 to 0.3 s) in track 2's row, grabbed in its
// left quarter: the grab moves the melody in time.
constexpr int kFirstArpeggioNote[] = { 127, 229 };
// The quantize pull-down in the rulers' right corner; its menu's first
// item is "Bar".
constexpr int kQuantizePullDown[] = { 722, 70 };
constexpr int kBarItemY = 8;
// One bar at 120 bpm: 2 s, 132 pixels.
constexpr int kBarPixels = 132;

// Prints what each pass of the song sounded like and exits 1 with the
// reason when a pass is not as expected. Arguments after the render: the
// truth file, then per pass what is expected ("arpeggio": only the
// arpeggio's pitches, and nothing after it ended; "tail": the scale's last
// note heard after the arpeggio ended; "tail-silent": nothing heard then;
// "silent": below -60 dBFS; "reference": kept for a later "restored" pass,
// which sounds the same; "moved": the arpeggio a bar later) and the
// monotonic times the program started and stopped the transport for it
// (the render device lists them beside the render). Each pass
// plays from the song's start.
constexpr const char* kPassesScript = R"(
import json, subprocess, aubio
truth = json.load(open(sys.argv[2]))
reference = None
def notes_of(path):
    return next(one for one in truth['phrases'] if one['path'] == path)['notes']
scale = notes_of('/Melodic/C Major Scale.wav')
arpeggio = notes_of('/Melodic/A Minor Arpeggio.wav')
pitch = aubio.pitch('yinfft', 4096, 256, rate); pitch.set_unit('midi')
def heard(begin, end):
    return [float(pitch(mono[at:at + 256])[0]) for at in range(int(begin), int(end) - 256, 256)]
def peak_dbfs(begin, end):
    out = subprocess.run(['sox', wave, '-n', 'trim', '%ds' % begin, '%ds' % (end - begin), 'stat'],
                         capture_output=True, text=True).stderr
    level = next(float(line.split(':')[1]) for line in out.splitlines() if line.startswith('Maximum amplitude'))
    return 20 * numpy.log10(max(level, 1e-12))
failed = False
passes = sys.argv[3:]
for index in range(0, len(passes), 3):
    expected, after, before = passes[index], float(passes[index + 1]), float(passes[index + 2])
    begin, end = int(frame_at(after)), int(frame_at(before))
    name = 'pass%d' % (index // 3 + 1)
    if expected == 'silent':
        level = peak_dbfs(begin + 2 * buffer, end)
        print(name, 'peakDbfs', round(level, 1))
        if level > -60:
            print(name, 'sounds at', level, 'dBFS'); failed = True
        continue
    sounding = numpy.nonzero(numpy.abs(mono[begin:end]) > 1e-3)[0]
    if not len(sounding):
        print(name, 'silent'); failed = True; continue
    first = begin + sounding[0]
    tail = heard(first + 3.55 * rate, first + 3.9 * rate)
    tail_pitch = numpy.median(tail) if tail else 0
    print(name, 'tailMidi', round(float(tail_pitch), 2))
    if expected == 'arpeggio':
        for number, note in enumerate(arpeggio):
            got = heard(first + (note['onset'] + 0.06) * rate, first + (note['offset'] - 0.04) * rate)
            cents = (numpy.median(got) - note['midi']) * 100 if got else 9999
            print(name, 'arpeggioNote%dCents' % (number + 1), round(float(cents), 1))
            if abs(cents) > 50:
                print(name, 'note', number + 1, 'is', cents, 'cents off the arpeggio'); failed = True
        if numpy.max(numpy.abs(mono[int(first + 3.55 * rate):int(first + 3.9 * rate)])) > 1e-3:
            print(name, 'the scale sounds after the arpeggio ended'); failed = True
    elif expected == 'reference':
        reference = mono[first:first + int(4.5 * rate)]
    elif expected == 'moved':
        # Before 2 s only the scale sounds, from the pass's first sound: its
        # notes' pitches at their times.
        for number, note in enumerate(scale[:4]):
            got = heard(first + (note['onset'] + 0.06) * rate, first + (note['offset'] - 0.04) * rate)
            cents = (numpy.median(got) - note['midi']) * 100 if got else 9999
            print(name, 'scaleNote%dCents' % (number + 1), round(float(cents), 1))
            if abs(cents) > 50:
                print(name, 'scale note', number + 1, 'is', cents, 'cents off'); failed = True
        # After the scale has ended the arpeggio's last three notes sound
        # alone: their onsets, found by aubio less the lead the detector
        # shows on the scale's second to fourth notes (alone in this pass
        # before 2 s), come 2 s (a bar) after their times in the phrase,
        # within a buffer and the detector's hop.
        hop = 64
        def onsets_in(begin, end):
            detector = aubio.onset('complex', 512, hop, rate)
            detector.set_minioi_s(0.02); detector.set_threshold(0.2)
            found = []
            for at in range(int(begin), int(end) - hop, hop):
                if detector(mono[at:at + hop]):
                    found.append((int(begin) + detector.get_last() - first) / rate)
            return found
        def nearest_offsets(found, times):
            return [min(found, key=lambda one: abs(one - t)) - t for t in times] if found else [9.0]
        scale_alone = [note['onset'] for note in scale[1:4]]
        lead = float(numpy.median(nearest_offsets(onsets_in(first + 0.36 * rate, first + 1.9 * rate), scale_alone)))
        alone = [note['onset'] + 2.0 for note in arpeggio[7:]]
        found = onsets_in(first + 3.96 * rate, first + 5.2 * rate)
        tolerance = (buffer + hop) / rate
        print(name, 'detectorLead', round(lead, 4), 'onsets', [round(one - lead, 4) for one in found])
        for time, off in zip(alone, nearest_offsets([one - lead for one in found], alone)):
            print(name, 'arpeggioOnsetAt%.1fOff' % time, round(off, 4))
            if abs(off) > tolerance:
                print(name, 'no arpeggio onset at', time, '(nearest', round(off, 4), 's off)'); failed = True
    elif expected.startswith('beat:'):
        # The scale alone: its onsets, less the detector's lead on its
        # second to fourth notes, within a buffer and the detector's hop of
        # their times; the sixth note, on the beat after the tempo change,
        # later by the shift.
        shift = float(expected.split(':')[1])
        hop = 64
        detector = aubio.onset('complex', 512, hop, rate)
        detector.set_minioi_s(0.02); detector.set_threshold(0.2)
        begin = int(first + 0.36 * rate)
        found = []
        for at in range(begin, int(first + 3.2 * rate) - hop, hop):
            if detector(mono[at:at + hop]):
                found.append((begin + detector.get_last() - first) / rate)
        def offsets(times):
            return [min(found, key=lambda one: abs(one - t)) - t for t in times] if found else [9.0] * len(times)
        lead = float(numpy.median(offsets([note['onset'] for note in scale[1:4]])))
        times = [note['onset'] for note in scale[1:5]] + [scale[5]['onset'] + shift]
        tolerance = (buffer + hop) / rate
        print(name, 'detectorLead', round(lead, 4), 'onsets', [round(one - lead, 4) for one in found])
        for number, (time, off) in enumerate(zip(times, offsets([t + lead for t in times]))):
            print(name, 'scaleNote%dOff' % (number + 2), round(off, 4))
            if abs(off) > tolerance:
                print(name, 'no onset at', round(time, 4), '(nearest', round(off, 4), 's off)'); failed = True
    elif expected == 'restored':
        # As before the drag: from the first sound on, the level of the
        # first and of the second bar within 0.5 dB of the pass before the
        # drag (the scale alone in the first bar lies about 2.5 dB lower),
        # and nothing after the scale has ended.
        def level(signal, begin, end):
            part = signal[int(begin * rate):int(end * rate)]
            return 10 * numpy.log10(max(float(numpy.mean(part ** 2)), 1e-12))
        restored = mono[first:first + len(reference)]
        for bar, (begin, end) in enumerate([(0.0, 1.95), (2.0, 3.95)]):
            difference = level(restored, begin, end) - level(reference, begin, end)
            print(name, 'bar%dLevelDifferenceDb' % (bar + 1), round(difference, 2))
            if abs(difference) > 0.5:
                print(name, 'bar', bar + 1, 'differs from the song before the drag'); failed = True
        if numpy.max(numpy.abs(mono[int(first + 3.96 * rate):int(first + 4.5 * rate)])) > 1e-3:
            print(name, 'the arpeggio still sounds after the scale'); failed = True
    elif expected == 'tail':
        if abs(tail_pitch - scale[-1]['midi']) > 0.5:
            print(name, "the scale's last note is not heard after the arpeggio ended"); failed = True
    elif expected == 'tail-silent':
        if numpy.max(numpy.abs(mono[int(first + 3.55 * rate):int(first + 3.9 * rate)])) > 1e-3:
            print(name, "the scale's last note sounds"); failed = True
sys.exit(1 if failed else 0)
)";

// The render's passes measured by kPassesScript.
void measurePasses(const std::vector<std::string>& passes, const std::string& render)
{
    std::vector<std::string> arguments { "/usr/bin/python3", "-c", std::string(kRenderClockScript) + kPassesScript,
        render, GN_DEMO_TRUTH };
    arguments.insert(arguments.end(), passes.begin(), passes.end());
    std::string measured;
    EXPECT_EQ(runTool(arguments, &measured), 0) << measured;
}

// One pass of the song: Space, `microseconds` of it (about 4.2 s unless
// given), Space again; the monotonic times just after the first press and
// just before the second appended to `times`.
void playPass(const std::string& render, std::vector<std::string>& times, useconds_t microseconds = 4200000)
{
    // The pass lasts from the moment the program started the transport to
    // the one it stopped it, as the render device lists them: a key press
    // taken late on a loaded machine shortens no pass.
    const double pressed = monotonicNow();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    const std::pair<double, double> started = waitForTransportChange(render, true, pressed);
    ASSERT_GT(started.first, 0.0);
    times.push_back(std::to_string(started.first));
    usleep(microseconds);
    const double stopping = monotonicNow();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    const std::pair<double, double> stopped = waitForTransportChange(render, false, stopping);
    ASSERT_GT(stopped.second, 0.0);
    times.push_back(std::to_string(stopped.second));
    usleep(500000);
}

// A click on a switch of a track's header, with Shift held when asked.
void clickSwitch(ShownProgram& started, int x, int row, bool shift = false)
{
    std::vector<std::string> click { "mousemove", "--window", started.frame, std::to_string(x),
        std::to_string(kHeaderTop + kRowHeight * row + kSwitchY) };
    if (shift)
        click.insert(click.end(), { "keydown", "shift", "click", "1", "keyup", "shift" });
    else
        click.insert(click.end(), { "click", "1" });
    ASSERT_EQ(ShownProgram::xdotool(click), 0);
    usleep(300000);
}

// Solo on track 2 plays the arpeggio alone; Shift-solo on track 1 adds the
// scale (its last note sounds after the arpeggio ended); both tracks muted
// play nothing.
TEST_F(SonavireArrangementProgramTest, SoloAndMuteSwitchesChooseWhatIsHeard)
{
    ASSERT_TRUE(openSong()) << started.program->getOutput();
    std::vector<std::string> passes;
    clickSwitch(started, kSoloX, 1);
    passes.push_back("arpeggio");
    ASSERT_NO_FATAL_FAILURE(playPass(render, passes));
    clickSwitch(started, kSoloX, 0, true);
    passes.push_back("tail");
    ASSERT_NO_FATAL_FAILURE(playPass(render, passes));
    clickSwitch(started, kMuteX, 0);
    clickSwitch(started, kMuteX, 1);
    passes.push_back("silent");
    ASSERT_NO_FATAL_FAILURE(playPass(render, passes));
    ASSERT_NO_FATAL_FAILURE(quit(true));
    measurePasses(passes, render);
}

// The scale's last note dragged 41 pixels down (more than half a row of
// 80) goes to track 2, a track without notes made for it next to the
// scale's (the arpeggio's row moves down): it sounds with track 1 muted,
// and not with track 2 muted.
TEST_F(SonavireArrangementProgramTest, ANoteDraggedDownPlaysInTheNextTrack)
{
    ASSERT_TRUE(openSong()) << started.program->getOutput();
    const std::string x = std::to_string(kLastScaleNote[0]);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, x, std::to_string(kLastScaleNote[1]),
                  "mousedown", "1" }),
        0);
    for (int dy = 5; dy <= 41; dy += 6)
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, x,
                      std::to_string(kLastScaleNote[1] + std::min(dy, 41)) }),
            0);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, x, std::to_string(kLastScaleNote[1] + 41),
                  "mouseup", "1" }),
        0);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(kEmptySpotAtStart[0]),
                  std::to_string(kEmptySpotAtStart[1]), "click", "1" }),
        0);
    usleep(300000);
    std::vector<std::string> passes;
    clickSwitch(started, kMuteX, 0);
    passes.push_back("tail");
    ASSERT_NO_FATAL_FAILURE(playPass(render, passes));
    clickSwitch(started, kMuteX, 0);
    clickSwitch(started, kMuteX, 1);
    passes.push_back("tail-silent");
    ASSERT_NO_FATAL_FAILURE(playPass(render, passes));
    ASSERT_NO_FATAL_FAILURE(quit(true));
    measurePasses(passes, render);
}

// Drags with the left button from (x, y) of the frame by (dx, dy) in
// steps of a few pixels, as a hand moves.
void dragBy(ShownProgram& started, int x, int y, int dx, int dy)
{
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(x), std::to_string(y),
                  "mousedown", "1" }),
        0);
    const int steps = std::max(std::abs(dx), std::abs(dy)) / 6 + 1;
    for (int step = 1; step <= steps; ++step)
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame,
                      std::to_string(x + dx * step / steps), std::to_string(y + dy * step / steps) }),
            0);
    ASSERT_EQ(ShownProgram::xdotool({ "mouseup", "1" }), 0);
    usleep(300000);
}

// A click on an empty spot at the song's start, which puts the current
// position there for the next pass.
void clickAtStart(ShownProgram& started)
{
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(kEmptySpotAtStart[0]),
                  std::to_string(kEmptySpotAtStart[1]), "click", "1" }),
        0);
    usleep(300000);
}

// With the snap "Bar" chosen from the quantize pull-down, the arpeggio
// grabbed by its first note's left quarter (the time tool's grab) and
// dragged a little more than a bar to the right moves one bar (2 s) later:
// the scale still sounds alone from the start, the arpeggio's onsets come
// 2 s later. Control-Z puts it back: the song sounds as before the drag.
TEST_F(SonavireArrangementProgramTest, TheArpeggioDraggedABarLaterSoundsABarLater)
{
    ASSERT_TRUE(openSong()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(kQuantizePullDown[0]),
                  std::to_string(kQuantizePullDown[1]), "mousedown", "1" }),
        0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", std::to_string(kBarItemY), "click", "1" }), 0);
    ShownProgram::waitUntilNoMenuShows();
    std::vector<std::string> passes;
    passes.push_back("reference");
    ASSERT_NO_FATAL_FAILURE(playPass(render, passes, 5600000));
    ASSERT_NO_FATAL_FAILURE(dragBy(started, kFirstArpeggioNote[0], kFirstArpeggioNote[1], kBarPixels + 10, 0));
    ASSERT_NO_FATAL_FAILURE(clickAtStart(started));
    passes.push_back("moved");
    ASSERT_NO_FATAL_FAILURE(playPass(render, passes, 5600000));
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+z" }), 0);
    usleep(300000);
    ASSERT_NO_FATAL_FAILURE(clickAtStart(started));
    passes.push_back("restored");
    ASSERT_NO_FATAL_FAILURE(playPass(render, passes, 5600000));
    // Undone, the song is as saved: the program quits without asking.
    ASSERT_NO_FATAL_FAILURE(quit());
    measurePasses(passes, render);
}

// The File menu's "Insert Empty Tracks..." item.
constexpr const char* kInsertTracksItemY = "109";
// The panel's "Number of Tracks:" field.
constexpr const char* kTrackCountField[] = { "250", "26" };
// Track 1's name line in its header.
constexpr int kFirstNameLine[] = { 49, 98 };

// A double click on track 1's name and a new name typed renames the track;
// File > Insert Empty Tracks... with 3 typed into the panel adds three
// empty tracks at the end. Both show as the golden pictures have them.
TEST_F(SonavireArrangementProgramTest, RenamingAndInsertingTracksShowInTheHeaders)
{
    ASSERT_TRUE(openSong()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(kFirstNameLine[0]),
                  std::to_string(kFirstNameLine[1]), "click", "--repeat", "2", "--delay", "80", "1" }),
        0);
    usleep(500000);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+a" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "type", "--delay", "20", "Lead" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Return" }), 0);
    EXPECT_EQ(started.captureUntilShowing("SonavireDemoSongRenamed"), "") << started.program->getOutput();

    started.choose(OpenedDemoPhrase::kFileMenuX, kInsertTracksItemY);
    ShownProgram::waitUntilNoMenuShows();
    const std::string panel = findWindow("^Insert Tracks$");
    ASSERT_FALSE(panel.empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireInsertTracksPanel", panel), "") << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", panel }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", panel, kTrackCountField[0], kTrackCountField[1],
                  "click", "1" }),
        0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+a" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "type", "--delay", "20", "3" }), 0);
    ShownProgram::pressReturnWhileShown("^Insert Tracks$");
    EXPECT_EQ(started.captureUntilShowing("SonavireDemoSongTracksInserted"), "") << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(quit(true));
}

// The second bar line (2 s) and its next beat (2.5 s) at an empty spot of
// track 1's row.
constexpr int kBarLineTwo[] = { 258, 160 };
constexpr int kBeatAfterBarTwo[] = { 291, 160 };
// The beat dragged 17 pixels: 17/66 s.
constexpr int kBeatDragPixels = 17;

// In the variable tempo editing mode (Edit menu, Control-Alt-J) a double
// click on the second bar line splits the tempo map there, and its next
// beat dragged 17 pixels right with the notes following: the scale (track
// 2 muted) plays its note on that beat 17/66 s later, the earlier ones
// where they were. Control-Z takes the drag back: the note sounds on its
// beat again. The next Control-Z takes the split back, not the mute before
// it: the scale still sounds alone, as before the double click; the third
// takes the mute back, and the song is as saved.
TEST_F(SonavireArrangementProgramTest, ATempoChangeDraggedAtTheSecondBarMovesTheNoteOnItsBeat)
{
    ASSERT_TRUE(openSong()) << started.program->getOutput();
    clickSwitch(started, kMuteX, 1);
    std::vector<std::string> passes;
    passes.push_back("reference");
    ASSERT_NO_FATAL_FAILURE(playPass(render, passes, 5600000));
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+alt+j" }), 0);
    usleep(300000);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(kBarLineTwo[0]),
                  std::to_string(kBarLineTwo[1]), "click", "--repeat", "2", "--delay", "80", "1" }),
        0);
    usleep(500000);
    ASSERT_NO_FATAL_FAILURE(dragBy(started, kBeatAfterBarTwo[0], kBeatAfterBarTwo[1], kBeatDragPixels, 0));
    ASSERT_NO_FATAL_FAILURE(clickAtStart(started));
    passes.push_back("beat:" + std::to_string(kBeatDragPixels / 66.0));
    ASSERT_NO_FATAL_FAILURE(playPass(render, passes, 3600000));
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+z" }), 0);
    usleep(300000);
    ASSERT_NO_FATAL_FAILURE(clickAtStart(started));
    passes.push_back("beat:0");
    ASSERT_NO_FATAL_FAILURE(playPass(render, passes, 3600000));
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+z" }), 0);
    usleep(300000);
    ASSERT_NO_FATAL_FAILURE(clickAtStart(started));
    passes.push_back("restored");
    ASSERT_NO_FATAL_FAILURE(playPass(render, passes, 5600000));
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+z" }), 0);
    usleep(300000);
    // Undone, the song is as saved: the program quits without asking.
    ASSERT_NO_FATAL_FAILURE(quit());
    measurePasses(passes, render);
}

} // namespace

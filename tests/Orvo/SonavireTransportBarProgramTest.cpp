// The editor program's floating transport bar and its "Realtime Play
// Offsets" window as a user meets them under a virtual X server, with the
// demo soundbank's "Demo Song.sar" (or its scale alone) open and the sound
// on the render clock (GN_AUDIO_RENDER): tempo, signature, locators and
// position typed into the bar's fields, Cycle, Play and Stop clicked, a
// tempo map taken from a MIDI file; the arrangement's pitch offset typed,
// fixed to the arrangement and undone. What was heard is measured with
// aubio; the render's key list and time table tie the clicks to buffers.
#include "tests/Orvo/support/OpenedDemoPhrase.h"
#include "tests/Orvo/support/OpenedDemoSong.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"
#include "tests/Orvo/support/ShownTransportBar.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// After the render-clock script: the bar's length in seconds and the
// monotonic times at which the program started and stopped the transport
// for the Play and the Stop clicks, as the key list has them. Within what
// played, each bar from the first onset comes again one bar later, within
// a buffer, its waveform correlating by 0.95 or more; at least two passes
// and three onsets aubio hears in the first are played; nothing sounds
// before Play nor two buffers and an idle pass after the program stopped
// the transport. Prints the figures; exits 1
// with the reason when a check fails.
constexpr const char* kCycleScript = R"(
import aubio
bar, started, stopped = map(float, sys.argv[2:5])
start = frame_at(started)
stop = frame_at(stopped)
sounding = numpy.nonzero(numpy.abs(mono) > 1e-4)[0]
if not len(sounding):
    print('silent'); sys.exit(1)
failed = False
if sounding[0] < start - buffer:
    print('sound before Play at frame', sounding[0]); failed = True
late = (sounding[-1] - stop) / buffer
print('soundEndsBuffersAfterStop', round(late, 2))
if late > 2 + 0.1 * rate / buffer:
    print('sound goes on', late, 'buffers after Stop'); failed = True
hop = 64
detector = aubio.onset('default', 1024, hop, rate); detector.set_minioi_s(0.05)
onsets = []
origin = int(start)
for at in range(origin, int(stop) - hop, hop):
    if detector(mono[at:at + hop]):
        onsets.append(origin + detector.get_last())
period = bar * rate
passes = (stop - start) / period
print('passes', round(passes, 2), 'onsets', len(onsets))
first_pass = [one for one in onsets if one < onsets[0] + period - buffer] if onsets else []
if passes < 2 or len(first_pass) < 3:
    print('too little heard to compare passes:', len(first_pass), 'onsets in the first'); sys.exit(1)
# Each pass sounds as the one before: a bar of the render, from its first
# onset, matches the bar after it best where it comes one bar later, within
# a buffer, and nearly sample for sample.
length = int(period)
worst = 0.0
weakest = 1.0
compared = 0
for index in range(int(passes) - 1):
    begin = int(onsets[0]) + index * length
    if begin + 2 * length + 2 * buffer > stop:
        break
    one = mono[begin:begin + length]
    later = mono[begin + length - 2 * buffer:begin + 2 * length + 2 * buffer]
    scores = numpy.correlate(later, one, 'valid')
    lag = int(numpy.argmax(scores))
    match = later[lag:lag + length]
    weakest = min(weakest, float(numpy.dot(one, match) / (numpy.linalg.norm(one) * numpy.linalg.norm(match))))
    worst = max(worst, abs(lag - 2 * buffer))
    compared += 1
print('barsCompared', compared, 'worstRepeatFrames', worst, 'of', buffer, 'weakestAgreement', round(weakest, 4))
if not compared or worst > buffer or weakest < 0.95:
    print('a bar of', bar, 's did not come again a bar later'); failed = True
sys.exit(1 if failed else 0)
)";

class SonavireTransportBarProgramTest : public OpenedDemoSong {
protected:
    // The position field's pixels as the bar shows it now.
    std::vector<uint32_t> shownPosition(const char* name)
    {
        std::shared_ptr<PlatformSurface> shown = started.capture(name, bar.window());
        EXPECT_TRUE(shown);
        return shown ? pixelsOf(*shown, ShownTransportBar::kPositionField) : std::vector<uint32_t> {};
    }

    // The position field's pixels once they differ from `shown`, looked at
    // every 50 ms until the monotonic time `until`; the last pixels seen.
    std::vector<uint32_t> shownPositionUnlike(const std::vector<uint32_t>& shown, const char* name, double until)
    {
        std::vector<uint32_t> now = shownPosition(name);
        while (now == shown && monotonicNow() < until) {
            usleep(50000);
            now = shownPosition(name);
        }
        return now;
    }

    // The Cycle button's pixels as the bar shows it now.
    std::vector<uint32_t> shownCycle(const char* name)
    {
        std::shared_ptr<PlatformSurface> shown = started.capture(name, bar.window());
        EXPECT_TRUE(shown);
        return shown ? pixelsOf(*shown, ShownTransportBar::kCycleButtonArea) : std::vector<uint32_t> {};
    }

    ShownTransportBar bar;
};

// Tempo and beats per bar typed into the bar (other than the song's 120
// bpm in 4/4), the locators typed around the first bar and Cycle on: Play
// advances the position field (pictures a second apart), the render
// repeats what it played every bar of the typed tempo and signature, and
// Stop ends the sound; the key list shows both transport changes.
TEST_F(SonavireTransportBarProgramTest, TheBarsFieldsAndButtonsCycleTheFirstBarAtTheTypedTempo)
{
    // Neither the song's tempo nor its beats per bar.
    const std::string tempo = "100";
    const std::string beats = "3";
    ASSERT_TRUE(openSong()) << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(bar.typeInto(ShownTransportBar::kTempoField, tempo));
    ASSERT_NO_FATAL_FAILURE(bar.typeInto(ShownTransportBar::kNumeratorField, beats));
    ASSERT_NO_FATAL_FAILURE(bar.typeInto(ShownTransportBar::kPlayStartField, "0001.01.01.000"));
    ASSERT_NO_FATAL_FAILURE(bar.typeInto(ShownTransportBar::kPlayEndField, "0002.01.01.000"));
    // The song keeps its cycle on: Cycle turns it off, and on again.
    const std::vector<uint32_t> cycling = shownCycle("cycling.png");
    ASSERT_NO_FATAL_FAILURE(bar.click(ShownTransportBar::kCycleButton));
    usleep(300000);
    EXPECT_NE(shownCycle("notCycling.png"), cycling) << "Cycle does not show that it turned off";
    ASSERT_NO_FATAL_FAILURE(bar.click(ShownTransportBar::kCycleButton));
    usleep(300000);
    EXPECT_EQ(shownCycle("cyclingAgain.png"), cycling) << "Cycle does not show that it turned on";
    const std::vector<uint32_t> stopped = shownPosition("stopped.png");

    const double playBefore = monotonicNow();
    ASSERT_NO_FATAL_FAILURE(bar.click(ShownTransportBar::kPlayButton));
    // The program may take a click late on a loaded machine: the render is
    // measured from when it started and stopped the transport.
    const double playTaken = waitForTransportChange(render, true, playBefore).second;
    ASSERT_GT(playTaken, 0.0) << started.program->getOutput();
    // The field moves on as the song plays: pictures until it has left the
    // start, then until it shows another position again (a loaded machine
    // may repaint it late).
    const std::vector<uint32_t> playing = shownPositionUnlike(stopped, "playing.png", monotonicNow() + 10.0);
    EXPECT_NE(stopped, playing) << "the position field did not leave the start";
    const std::vector<uint32_t> second = shownPositionUnlike(playing, "second.png", monotonicNow() + 10.0);
    EXPECT_NE(playing, second) << "the position field stood still while playing";
    const double barSeconds = std::stod(beats) * 60.0 / std::stod(tempo);
    // Three bars from the start.
    const double threeBars = playTaken + 3.0 * barSeconds - monotonicNow();
    if (threeBars > 0.0)
        usleep(static_cast<useconds_t>(threeBars * 1e6));
    const double stopBefore = monotonicNow();
    ASSERT_NO_FATAL_FAILURE(bar.click(ShownTransportBar::kStopButton));
    const double stopTaken = waitForTransportChange(render, false, stopBefore).second;
    ASSERT_GT(stopTaken, 0.0) << started.program->getOutput();
    usleep(500000);
    ASSERT_NO_FATAL_FAILURE(quit(true));

    std::string measured;
    EXPECT_EQ(runTool({ "/usr/bin/python3", "-c", std::string(kRenderClockScript) + kCycleScript, render,
                  std::to_string(barSeconds), std::to_string(playTaken), std::to_string(stopTaken) },
                  &measured),
        0)
        << measured << started.program->getOutput();
    testing::Test::RecordProperty("measured", trimmed(measured));
}

// After the render-clock script: the monotonic time at which the program
// started the transport for the reference pass (the song from its start,
// no cycle), then for each checked pass that time and the song time the
// pass should start at. The first 0.8 s each pass played are found in the
// reference where they match it best (cross-correlation, the waveforms
// agreeing by 0.95 or more); the pass began at that song time, within two
// buffers. Prints the figures; exits 1 with the reason when a check fails.
constexpr const char* kStartsScript = R"(
# Each pass starts at the first buffer after the moment it was taken, so
# its excerpt and the reference may each begin up to a buffer before the
# song: the reference holds two buffers more before its start, so that a
# pass from the song's start that began later in its buffer than the
# reference did is found too.
lead = 2 * buffer
reference_start = int(frame_at(float(sys.argv[2]))) - lead
reference = mono[reference_start:reference_start + lead + int(3.6 * rate)]
length = int(0.8 * rate)
failed = False
for at in range(3, len(sys.argv), 2):
    taken, expected = float(sys.argv[at]), float(sys.argv[at + 1])
    start = int(frame_at(taken))
    excerpt = mono[start:start + length]
    if len(excerpt) < length or not numpy.any(numpy.abs(excerpt) > 1e-4):
        print('the pass started at', taken, 'is silent or cut short'); failed = True; continue
    size = 1 << int(numpy.ceil(numpy.log2(len(reference) + length)))
    scores = numpy.fft.irfft(numpy.fft.rfft(reference, size) * numpy.conj(numpy.fft.rfft(excerpt, size)), size)
    lag = int(numpy.argmax(scores[:len(reference) - length + 1]))
    match = reference[lag:lag + length]
    agreement = float(numpy.dot(excerpt, match) / (numpy.linalg.norm(excerpt) * numpy.linalg.norm(match)))
    began = (lag - lead) / rate
    print('expected', expected, 'began', round(began, 4), 'agreement', round(agreement, 4))
    if abs(began - expected) > 2 * buffer / rate or agreement < 0.95:
        print('Play started at', round(began, 4), 's of the song, not at', expected); failed = True
sys.exit(1 if failed else 0)
)";

// Play starts where the bar puts the position, the song's cycle on over
// its locators typed as 1 s and 3 s: at a position typed into the bar,
// and at the left locator its button goes to; pressed again at the left
// locator, that button goes to the first note, the song's start. Each pass
// is found in a reference pass of the song from its start without cycle.
TEST_F(SonavireTransportBarProgramTest, PlayStartsWhereTheBarPutThePosition)
{
    ASSERT_TRUE(openSong()) << started.program->getOutput();
    // One pass of the transport from the bar's Play to its Stop, `seconds`
    // long; the moment the program started the transport.
    const auto playFor = [this](double seconds) {
        const double playBefore = monotonicNow();
        bar.click(ShownTransportBar::kPlayButton);
        const double playTaken = waitForTransportChange(render, true, playBefore).first;
        EXPECT_GT(playTaken, 0.0) << started.program->getOutput();
        usleep(static_cast<useconds_t>(seconds * 1e6));
        const double stopBefore = monotonicNow();
        bar.click(ShownTransportBar::kStopButton);
        EXPECT_GT(waitForTransportChange(render, false, stopBefore).first, 0.0) << started.program->getOutput();
        usleep(300000);
        return playTaken;
    };
    // The reference: the song from its start, its cycle turned off.
    ASSERT_NO_FATAL_FAILURE(bar.click(ShownTransportBar::kCycleButton));
    ASSERT_NO_FATAL_FAILURE(bar.typeInto(ShownTransportBar::kPositionFieldCentre, "0001.01.01.000"));
    std::vector<std::string> passes { std::to_string(playFor(3.8)) };
    ASSERT_NO_FATAL_FAILURE(bar.click(ShownTransportBar::kCycleButton));
    ASSERT_NO_FATAL_FAILURE(bar.typeInto(ShownTransportBar::kPlayStartField, "0001.03.01.000"));
    ASSERT_NO_FATAL_FAILURE(bar.typeInto(ShownTransportBar::kPlayEndField, "0002.03.01.000"));

    struct Case {
        const char* typed;
        int leftLocatorClicks;
        double start;
    };
    const Case kCases[] = {
        { "0001.03.01.000", 0, 1.0 },
        { "0002.01.01.000", 0, 2.0 },
        { "0002.01.01.000", 1, 1.0 },
        { "0002.01.01.000", 2, 0.0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.typed << ", left locator " << c.leftLocatorClicks << " times");
        ASSERT_NO_FATAL_FAILURE(bar.typeInto(ShownTransportBar::kPositionFieldCentre, c.typed));
        for (int click = 0; click < c.leftLocatorClicks; ++click) {
            ASSERT_NO_FATAL_FAILURE(bar.click(ShownTransportBar::kLeftLocatorButton));
            usleep(300000);
        }
        passes.push_back(std::to_string(playFor(1.2)));
        passes.push_back(std::to_string(c.start));
    }
    ASSERT_NO_FATAL_FAILURE(quit(true));

    std::vector<std::string> arguments { "/usr/bin/python3", "-c", std::string(kRenderClockScript) + kStartsScript,
        render };
    arguments.insert(arguments.end(), passes.begin(), passes.end());
    std::string measured;
    EXPECT_EQ(runTool(arguments, &measured), 0) << measured << started.program->getOutput();
    testing::Test::RecordProperty("measured", trimmed(measured));
}

// After the render-clock script: for each pass of Fast Forward or Rewind
// held, the monotonic times at which the program started and stopped the
// transport, and the seconds after the start at which the song's sound
// should end as winding passes the song's end (or its start, rewinding).
// In each pass the sound starts and ends where expected within three
// buffers of the render, before the button was let go. Prints the figures; exits 1 with the reason when a check fails.
constexpr const char* kWindingScript = R"(
failed = False
for at in range(2, len(sys.argv), 3):
    started, stopped, ends = float(sys.argv[at]), float(sys.argv[at + 1]), float(sys.argv[at + 2])
    start = int(frame_at(started))
    stop = int(frame_at(stopped))
    if stop - start < (ends + 0.2) * rate:
        print('held', (stop - start) / rate, 's, too short to hear the end at', ends); failed = True; continue
    sounding = numpy.nonzero(numpy.abs(mono[start:stop]) > 1e-3)[0]
    if not len(sounding):
        print('the pass from', started, 'is silent'); failed = True; continue
    first, last = sounding[0] / rate, sounding[-1] / rate
    print('soundStarts', round(first, 4), 'soundEnds', round(last, 4), 'expected', round(ends, 4))
    if first > 3 * buffer / rate:
        print('the sound started', first, 's after the transport'); failed = True
    if abs(last - ends) > 3 * buffer / rate:
        print('the sound ended', last, 's after the transport started, not', ends); failed = True
sys.exit(1 if failed else 0)
)";

// Fast Forward and Rewind held on the bar, the song's cycle off: the
// standing transport starts, the song passes three times as fast, forward
// or backward, from the position typed into the bar, so that its sound ends
// a third of the way to the song's end (3.95 s, where the scale's last note
// ends) or to its start; the position field moves while the button is held
// and shows where winding began once it is let go, the transport stopped.
TEST_F(SonavireTransportBarProgramTest, WindingHeldPassesTheSongThreeTimesAsFastFromThePosition)
{
    ASSERT_TRUE(openSong()) << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(bar.click(ShownTransportBar::kCycleButton));
    struct Case {
        const char* what;
        const char* const* button;
        const char* typed;
        double position;
        double ends;
        double held;
    };
    const double songEnd = 3.95;
    const Case kCases[] = {
        { "Fast Forward from 1 s", ShownTransportBar::kForewindButton, "0001.03.01.000", 1.0, (songEnd - 1.0) / 3.0,
            1.6 },
        { "Rewind from 3 s", ShownTransportBar::kRewindButton, "0002.03.01.000", 3.0, 3.0 / 3.0, 1.6 },
        { "Fast Forward from the start", ShownTransportBar::kForewindButton, "0001.01.01.000", 0.0, songEnd / 3.0,
            1.8 },
    };
    std::vector<std::string> passes;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(bar.typeInto(ShownTransportBar::kPositionFieldCentre, c.typed));
        const std::vector<uint32_t> before = shownPosition("before.png");
        const double pressed = monotonicNow();
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", bar.window(), c.button[0], c.button[1],
                      "mousedown", "1" }),
            0);
        const double taken = waitForTransportChange(render, true, pressed).first;
        ASSERT_GT(taken, 0.0) << started.program->getOutput();
        // While the button is held the field moves: looked at until it shows
        // something new twice (a loaded machine redraws it late; the button
        // stays held meanwhile, up to 6 s).
        const double releaseAt = taken + c.held;
        const std::vector<uint32_t> early = shownPositionUnlike(before, "early.png", taken + 6.0);
        const std::vector<uint32_t> later = shownPositionUnlike(early, "later.png", taken + 6.0);
        EXPECT_NE(early, before) << "the position field did not leave the typed position";
        EXPECT_NE(later, early) << "the position field stood still while the button was held";
        usleep(static_cast<useconds_t>(std::max(0.0, releaseAt - monotonicNow()) * 1e6));
        const double released = monotonicNow();
        ASSERT_EQ(ShownProgram::xdotool({ "mouseup", "1" }), 0);
        const double stopped = waitForTransportChange(render, false, released).first;
        ASSERT_GT(stopped, 0.0) << started.program->getOutput();
        std::vector<uint32_t> shownAfter = shownPosition("released.png");
        for (int attempt = 0; attempt < 100 && shownAfter != before; ++attempt) {
            usleep(100000);
            shownAfter = shownPosition("released.png");
        }
        EXPECT_EQ(shownAfter, before) << "let go, the field does not show where winding began";
        for (const double value : { taken, stopped, c.ends })
            passes.push_back(std::to_string(value));
    }
    ASSERT_NO_FATAL_FAILURE(quit());

    std::vector<std::string> arguments { "/usr/bin/python3", "-c", std::string(kRenderClockScript) + kWindingScript,
        render };
    arguments.insert(arguments.end(), passes.begin(), passes.end());
    std::string measured;
    EXPECT_EQ(runTool(arguments, &measured), 0) << measured << started.program->getOutput();
    testing::Test::RecordProperty("measured", trimmed(measured));
}

// Where the Edit menu lies on the frame's menu bar; its "Define Tempo"
// item, and that submenu's "Take Tempo from Midi File...".
constexpr const char* kEditMenuX = "58";
constexpr const char* kDefineTempoItemY = "300";
constexpr const char* kTakeTempoFromMidiFileItemY = "242";

// Edit > "Define Tempo" > "Take Tempo from Midi File..." with a file mido
// wrote (100 bpm from beat 0, 140 from beat 8, in 4/4): the transport
// bar's tempo field reads each bar's tempo as the position typed into the
// bar moves into it.
TEST_F(SonavireTransportBarProgramTest, TheTempoTakenFromAMidiFileShowsInTheBarPerBar)
{
    std::string written;
    ASSERT_EQ(runTool({ "/usr/bin/python3", GN_MIDI_FIXTURE_SCRIPT, started.folders.pathOf("") }, &written), 0)
        << "mido (python3-mido) writes the MIDI files: " << written;
    const std::string file = started.folders.pathOf("tempo-steps.mid");
    ASSERT_TRUE(openSong()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kEditMenuX, "8", "click", "1" }), 0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    const std::string submenu = submenuOf(menu, kDefineTempoItemY);
    ASSERT_FALSE(submenu.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", submenu, "20", kTakeTempoFromMidiFileItemY, "click",
                  "1" }),
        0);
    ShownProgram::waitUntilNoMenuShows();
    const std::string opener = findWindow("^Open");
    ASSERT_FALSE(opener.empty()) << started.program->getOutput();
    ShownProgram::typeIntoChooser(opener, file);
    ShownProgram::pressReturnWhileShown("^Open");

    struct Case {
        const char* position;
        const char* tempo;
    };
    const Case cases[] = { { "0002.02.01.000", "100.0" }, { "0003.01.01.000", "140.0" },
        { "0001.01.01.000", "100.0" }, { "0004.03.01.000", "140.0" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        ASSERT_NO_FATAL_FAILURE(bar.typeInto(ShownTransportBar::kPositionFieldCentre, c.position));
        EXPECT_EQ(bar.copiedField(ShownTransportBar::kTempoField, c.tempo), c.tempo) << started.program->getOutput();
    }
    ASSERT_NO_FATAL_FAILURE(quit(true));
}

// After the render-clock script: the truth file, the phrase's path, then
// for each pass the monotonic times at which the program started and
// stopped the transport for it, as the key list has them, and the semitones it should sound shifted by. In each pass, from the first
// sound after Play, every note of the phrase has its pitch within 5 cents
// of its key shifted, as YIN hears it in the time domain (the spectral
// variant over 4096 frames hears the octave-up scale's A and B an octave
// low). A pass that stopped before the phrase's last note fails: which notes
// a pass holds must not depend on how late a loaded machine takes Stop.
// Prints the figures; exits 1 with the reason when a check fails.
constexpr const char* kShiftedPassesScript = R"(
import json, aubio
truth, path = sys.argv[2], sys.argv[3]
passes = [tuple(map(float, sys.argv[at:at + 3])) for at in range(4, len(sys.argv), 3)]
notes = next(one for one in json.load(open(truth))['phrases'] if one['path'] == path)['notes']
failed = False
for index, (started, stopped, shift) in enumerate(passes):
    start = int(frame_at(started))
    stop = int(frame_at(stopped))
    sounding = numpy.nonzero(numpy.abs(mono[start:stop]) > 1e-4)[0]
    if not len(sounding):
        print('pass', index + 1, 'is silent'); failed = True; continue
    first = start + sounding[0]
    pitch = aubio.pitch('yin', 2048, 256, rate); pitch.set_unit('midi')
    worst = 0.0
    measured = 0
    for note in notes:
        begin = first + int((note['onset'] + 0.1) * rate)
        end = first + int((note['offset'] - 0.05) * rate)
        if end > stop:
            break
        heard = [float(pitch(mono[at:at + 256])[0]) for at in range(begin, end - 256, 256)]
        if not heard:
            continue
        cents = (numpy.median(heard) - (note['midi'] + note['cents'] / 100.0 + shift)) * 100.0
        worst = max(worst, abs(cents))
        measured += 1
    print('pass%dShift' % (index + 1), shift, 'notes', measured, 'worstCents', round(worst, 2))
    if measured < len(notes) or worst > 5:
        print('pass', index + 1, 'is not', shift, 'semitones off the phrase'); failed = True
sys.exit(1 if failed else 0)
)";

class SonavirePlayOffsetsProgramTest : public OpenedPhraseProgram {
protected:
    // The window's pitch field and its "Fix to Arrangement" button.
    static constexpr const char* kPitchField[] = { "143", "47" };
    static constexpr const char* kFixButton[] = { "178", "123" };
    static constexpr PixelArea kPitchFieldArea { 88, 38, 198, 56 };

    // The pitch field's pixels as the window shows them now.
    std::vector<uint32_t> shownPitch(const char* name)
    {
        std::shared_ptr<PlatformSurface> shown = started.capture(name, offsets);
        EXPECT_TRUE(shown);
        return shown ? pixelsOf(*shown, kPitchFieldArea) : std::vector<uint32_t> {};
    }

    // The whole phrase (3.95 s) played from its start and stopped;
    // the pass's times and `shift` added to `passes`.
    void playPass(double shift)
    {
        ASSERT_NO_FATAL_FAILURE(bar.typeInto(ShownTransportBar::kPositionFieldCentre, "0001.01.01.000"));
        const double playBefore = monotonicNow();
        ASSERT_NO_FATAL_FAILURE(bar.click(ShownTransportBar::kPlayButton));
        const double playTaken = waitForTransportChange(render, true, playBefore).second;
        ASSERT_GT(playTaken, 0.0) << started.program->getOutput();
        usleep(4400000);
        const double stopBefore = monotonicNow();
        ASSERT_NO_FATAL_FAILURE(bar.click(ShownTransportBar::kStopButton));
        const double stopTaken = waitForTransportChange(render, false, stopBefore).second;
        ASSERT_GT(stopTaken, 0.0) << started.program->getOutput();
        for (const double value : { playTaken, stopTaken, shift })
            passes.push_back(std::to_string(value));
    }

    // The pitch field's pixels once they are `expected`: looked at again
    // every 100 ms for up to 10 s, as a loaded machine may take the key or
    // the click late; the last pixels seen.
    std::vector<uint32_t> shownPitchOnceItIs(const char* name, const std::vector<uint32_t>& expected)
    {
        std::vector<uint32_t> shown = shownPitch(name);
        for (int attempt = 0; attempt < 100 && shown != expected; ++attempt) {
            usleep(100000);
            shown = shownPitch(name);
        }
        return shown;
    }

    void undo()
    {
        ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+z" }), 0);
    }

    ShownTransportBar bar;
    std::string offsets;
    std::vector<std::string> passes;
};

// Window > "Realtime Play Offsets" (its key), +1200 cents typed as the
// arrangement's pitch: the phrase plays an octave up. "Fix to Arrangement"
// > "Change Whole Arrangement": still an octave up, the field back at 0.
// Control-Z takes the fix back (the field shows the octave again), a
// second Control-Z the offset: the phrase plays at its own pitch.
TEST_F(SonavirePlayOffsetsProgramTest, AnOctaveTypedPlaysUpFixedStaysAndUndoneComesBack)
{
    ASSERT_NO_FATAL_FAILURE(startWithPhraseOpened());
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+shift+g" }), 0);
    offsets = findWindow("^Realtime Play Offsets$");
    ASSERT_FALSE(offsets.empty()) << started.program->getOutput();
    const std::vector<uint32_t> atZero = shownPitch("zero.png");
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", offsets, kPitchField[0], kPitchField[1], "click",
                  "--repeat", "2", "--delay", "80", "1" }),
        0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+a" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "type", "--delay", "20", "+1200" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Return" }), 0);
    std::vector<uint32_t> typed = shownPitch("typed.png");
    for (int attempt = 0; attempt < 100 && typed == atZero; ++attempt) {
        usleep(100000);
        typed = shownPitch("typed.png");
    }
    EXPECT_NE(atZero, typed) << "the typed offset does not show";
    ASSERT_NO_FATAL_FAILURE(playPass(12.0));
    // The offset as the field shows it once taken, a pass later: the first
    // picture that differs from 0 may still hold the typed text (with its
    // caret) that the program had not taken yet on a loaded machine.
    const std::vector<uint32_t> atOctave = shownPitch("octave.png");
    EXPECT_NE(atZero, atOctave) << "the taken offset does not show";

    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", offsets, kFixButton[0], kFixButton[1], "click",
                  "1" }),
        0);
    ASSERT_FALSE(findWindow("^Fix Play Offsets$").empty()) << started.program->getOutput();
    // Return answers the first button, "Change Whole Arrangement".
    ShownProgram::pressReturnWhileShown("^Fix Play Offsets$");
    EXPECT_EQ(shownPitchOnceItIs("fixed.png", atZero), atZero) << "the field does not read 0 after the fix";
    ASSERT_NO_FATAL_FAILURE(playPass(12.0));

    ASSERT_NO_FATAL_FAILURE(undo());
    EXPECT_EQ(shownPitchOnceItIs("unfixed.png", atOctave), atOctave)
        << "undoing the fix does not bring the offset back";
    ASSERT_NO_FATAL_FAILURE(undo());
    EXPECT_EQ(shownPitchOnceItIs("undone.png", atZero), atZero) << "undoing the offset does not show 0";
    ASSERT_NO_FATAL_FAILURE(playPass(0.0));
    // Both steps undone, the phrase is as it was opened: the program ends
    // without asking.
    ASSERT_NO_FATAL_FAILURE(quit());

    std::vector<std::string> arguments { "/usr/bin/python3", "-c",
        std::string(kRenderClockScript) + kShiftedPassesScript, render, GN_DEMO_TRUTH, OpenedDemoPhrase::kPhrase };
    arguments.insert(arguments.end(), passes.begin(), passes.end());
    std::string measured;
    EXPECT_EQ(runTool(arguments, &measured), 0) << measured << started.program->getOutput();
    testing::Test::RecordProperty("measured", trimmed(measured));
}

} // namespace

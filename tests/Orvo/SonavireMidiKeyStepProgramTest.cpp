// The editor program's MIDI keyboard as a user meets it under a virtual X
// server: with the demo phrase open in its note editor and the transport
// stopped, a key played into the loop-back MIDI port ("MIDI In Plays Notes",
// the mode of a fresh profile, every input port as the default input) steps
// to the next note and sounds that note alone at the key's pitch. The render
// clock (GN_AUDIO_RENDER) records what is heard; aubio measures it.
#include "tests/Orvo/support/OpenedDemoPhrase.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"
#include "tests/support/LoopbackMidiFeed.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Reads the render and the phrase's truth; prints the measured figures as
// "name value" lines and exits 1 with the reason when a check fails.
// Arguments: the render, the truth file, the phrase's path, the key's
// frequency in hertz.
constexpr const char* kMeasureScript = R"(
import sys, json, math, numpy, soundfile, aubio
wave, truth, path, hertz = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
phrase = next(one for one in json.load(open(truth))['phrases'] if one['path'] == path)
samples, rate = soundfile.read(wave, dtype='float32', always_2d=True)
mono = numpy.ascontiguousarray(samples.mean(axis=1))
sounding = numpy.nonzero(numpy.abs(mono) > 1e-4)[0]
if not len(sounding):
    print('silent'); sys.exit(1)
# Stretches of sound parted by more than 50 ms of silence: one note is one.
gaps = numpy.nonzero(numpy.diff(sounding) > 0.05 * rate)[0]
print('soundingStretches', len(gaps) + 1)
if len(gaps):
    print('sound starts again at', [round(sounding[i + 1] / rate, 3) for i in gaps], 's'); sys.exit(1)
first, last = sounding[0], sounding[-1]
heardSeconds = (last - first) / rate
longest = max(note['offset'] - note['onset'] for note in phrase['notes'])
print('heardSeconds', round(heardSeconds, 3), 'longestNoteSeconds', round(longest, 3))
if heardSeconds > longest + 0.15:
    print('more than one note sounds'); sys.exit(1)
pitch = aubio.pitch('yinfft', 4096, 256, rate); pitch.set_unit('Hz')
heard = []
for at in range(first + int(0.1 * rate), last - int(0.05 * rate) - 256, 256):
    heard.append(float(pitch(mono[at:at + 256])[0]))
if not heard:
    print('too short to measure'); sys.exit(1)
cents = [1200 * math.log2(one / hertz) if one > 0 else 9999 for one in heard]
median = float(numpy.median(cents))
spread = float(numpy.percentile(numpy.abs(numpy.array(cents) - median), 90))
print('medianCents', round(median, 2), 'spreadCents', round(spread, 2))
if abs(median) > 10:
    print('the note sounds', median, 'cents from', hertz, 'Hz'); sys.exit(1)
# A second pitch inside the stretch would be a second note.
if spread > 50:
    print('the pitch moves by', spread, 'cents'); sys.exit(1)
)";

// After the render-clock script: the truth file, the phrase's path, the
// monotonic times just before Space, just before the key was played and
// just before Space again, and the interval in cents the key transposes by.
// Of the notes the first pass played whole before the stop, those that
// ended before the key sound at their own pitch. From some note after the
// key on, every note sounds raised by the interval, each within 5 cents:
// the key takes its way through the port and the program's interface
// thread, which a loaded machine holds back, so the first raised note is
// found in the sound rather than assumed. A note that began after the key
// may sound either way, one may change while it sounds; none sounds at any
// other pitch.
constexpr const char* kTransposeScript = R"(
import json, math, aubio
truth, path = sys.argv[2], sys.argv[3]
pressed, keyed, stopping = float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
interval = float(sys.argv[7])
phrase = next(one for one in json.load(open(truth))['phrases'] if one['path'] == path)
transport_taken(pressed, True)
stopped = transport_taken(stopping, False)[0]
sounding = numpy.nonzero(numpy.abs(mono) > 1e-4)[0]
if not len(sounding):
    print('silent'); sys.exit(1)
first = sounding[0]
# The engine's time of the first note's onset: the sound's start.
row = table[min(int(first // buffer), len(table) - 1)]
origin = row[1] + (first - row[0]) / rate - phrase['notes'][0]['onset']
pitch = aubio.pitch('yinfft', 4096, 256, rate); pitch.set_unit('midi')
kinds = {'before': 0, 'after': 0}
failed = False
raised = False
for index, note in enumerate(phrase['notes']):
    begins, ends = origin + note['onset'], origin + note['offset']
    if ends > stopped:
        break
    start = int(frame_at(begins + 0.1))
    end = int(frame_at(ends - 0.05))
    # The detector reads the last 4096 frames it was given: the window before
    # `start` is fed first, so that no reading holds the note before.
    heard = [float(pitch(mono[at:at + 256])[0]) for at in range(start - 4096, end - 256, 256)][4096 // 256:]
    if not heard:
        continue
    cents = (numpy.median(heard) - (note['midi'] + note['cents'] / 100.0)) * 100.0
    if ends < keyed:
        kind, wanted = 'before', 0.0
    else:
        if not raised and abs(cents) > 5 and abs(cents - interval) > 5:
            # The note the key changed while it sounded: its frames lie at
            # its own pitch, then raised. Each reading spans the detector's
            # window (4096 frames), so for one window after the change the
            # readings lie anywhere between (or past the end of the note).
            own = note['midi'] + note['cents'] / 100.0
            frames = [(one - own) * 100.0 for one in heard]
            change = next((at for at, c in enumerate(frames) if abs(c) >= 20), len(frames))
            settled = frames[change + 4096 // 256 + 1:]
            if change < len(frames) and all(abs(c - interval) < 20 for c in settled):
                print('note%d changes while it sounds, median %.1f cents' % (index + 1, cents))
                raised = True
                continue
        raised = raised or abs(cents - interval) <= 5
        kind, wanted = ('after', interval) if raised else ('before', 0.0)
    kinds[kind] += 1
    print('note%d %s %.1f cents' % (index + 1, kind, cents))
    if abs(cents - wanted) > 5:
        print('note', index + 1, 'sounds', cents, 'cents from its pitch,', wanted, 'wanted'); failed = True
if not kinds['before'] or not kinds['after']:
    print('notes measured before and after the key:', kinds); failed = True
sys.exit(1 if failed else 0)
)";

// The phrase's notes run C4 to C5, and from its start the next note is D4:
// a key above the phrase (C5, 72) and one below it and off its scale (A3,
// 57) each sound at their own pitch in equal temperament at A4 = 440 Hz,
// not at the note's.
std::string hertzOfKey(int key)
{
    return std::to_string(440.0 * std::pow(2.0, (key - 69) / 12.0));
}

class SonavireMidiKeyStepProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        render = started.folders.pathOf("out.wav");
        feed = started.folders.pathOf("midi-in");
    }

    std::string render;
    std::string feed;
    ScopedEnvironment environment { { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" },
        { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" }, { "VST_PATH", "/tmp" } };
    ShownProgram started;

    // Waits (up to 30 s) until the render device's key list beside the
    // render says the transport is stopped: a key that comes while the
    // phrase plays sounds it at the key's pitch instead of stepping, and a
    // loaded machine can hold the play cursor still between two pictures.
    void waitUntilTransportStopped()
    {
        for (int attempt = 0; attempt < 300; ++attempt) {
            std::ifstream list(render + ".keys");
            std::string key;
            std::string change;
            double after = 0.0;
            double before = 0.0;
            bool playing = false;
            while (list >> key >> change >> after >> before)
                if (key == "129")
                    playing = change == "on";
            if (!playing)
                return;
            usleep(100000);
        }
        ADD_FAILURE() << "the transport still plays";
    }

    // Captures until the note editor area stops changing between two
    // captures (the play cursor has come to rest), about 15 s at most.
    void waitUntilEditorRests()
    {
        std::shared_ptr<PlatformSurface> before = started.capture("resting.png");
        for (int attempt = 0; before && attempt < 50; ++attempt) {
            std::shared_ptr<PlatformSurface> now = started.capture("resting.png");
            constexpr PixelArea kArea = kEditorArea;
            if (!now || pixelsOf(*now, kArea) == pixelsOf(*before, kArea))
                return;
            before = now;
        }
    }
};

} // namespace

class SonavireMidiKeyStepKeyTest : public SonavireMidiKeyStepProgramTest,
                                   public testing::WithParamInterface<uint8_t> { };

TEST_P(SonavireMidiKeyStepKeyTest, AKeyStepsToTheNextNoteAndSoundsItAloneAtTheKeysPitch)
{
    const uint8_t kKey = GetParam();
    ScopedEnvironment input { { "GN_MIDI_LOOPBACK_INPUT", feed.c_str() }, { "GN_AUDIO_RENDER", render.c_str() } };
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        started.storePreference("SVDefaultMidiIn", GNString::createWithCString("All"), "Sonavire");
    }
    const std::string wave = OpenedDemoPhrase::copyPhrase(started, GN_DEMO_STAGE);
    ASSERT_NO_FATAL_FAILURE(started.start(GN_SONAVIRE_PROGRAM));
    const std::shared_ptr<PlatformSurface> empty = started.capture("empty.png");
    ASSERT_TRUE(empty);
    ASSERT_NO_FATAL_FAILURE(OpenedDemoPhrase::openInEditor(started, *empty, wave));
    waitUntilTransportStopped();
    waitUntilEditorRests();

    // Note-on then note-off of the key on channel 1: the step selects the
    // next note and plays its range once. The render's key list shows the
    // transport starting after the key and stopping by itself. The editor
    // shows the step only while it plays (the play cursor then goes back to
    // where it rested), which a loaded machine's pictures may miss.
    const double keyed = monotonicNow();
    playIntoLoopback(feed, { 0x90, kKey, 100 });
    const std::pair<double, double> stepped = waitForTransportChange(render, true, keyed);
    ASSERT_GT(stepped.first, 0.0) << "the key did not step: " << started.program->getOutput();
    playIntoLoopback(feed, { 0x80, kKey, 0 });
    ASSERT_GT(waitForTransportChange(render, false, stepped.second).first, 0.0)
        << "the step did not end by itself: " << started.program->getOutput();
    usleep(500000);
    // The render is completed as the program ends; a step only plays, so
    // nothing waits to be saved.
    ASSERT_NO_FATAL_FAILURE(quitProgram(started, false));

    std::string output;
    const int result = runTool(
        { "/usr/bin/python3", "-c", kMeasureScript, render, GN_DEMO_TRUTH, OpenedDemoPhrase::kPhrase, hertzOfKey(kKey) },
        &output);
    testing::Test::RecordProperty("measured", trimmed(output));
    EXPECT_EQ(result, 0) << output << started.program->getOutput();
}

INSTANTIATE_TEST_SUITE_P(Keys, SonavireMidiKeyStepKeyTest, testing::Values(uint8_t { 72 }, uint8_t { 57 }),
    [](const testing::TestParamInfo<uint8_t>& key) { return "key" + std::to_string(key.param); });

// "MIDI In Transposes" (mode 3, stored): while the phrase plays, key 67
// (G4, seven semitones above C4) raises the notes that follow by 700 cents;
// those played before it keep their pitch.
TEST_F(SonavireMidiKeyStepProgramTest, InTransposeModeAKeyRaisesTheNotesThatFollowByItsInterval)
{
    ScopedEnvironment input { { "GN_MIDI_LOOPBACK_INPUT", feed.c_str() }, { "GN_AUDIO_RENDER", render.c_str() } };
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        started.storePreference("SVDefaultMidiIn", GNString::createWithCString("All"), "Sonavire");
        started.storePreference("SVMidiInMode", GNNumber::createWithInt(3), "Sonavire");
    }
    const std::string wave = OpenedDemoPhrase::copyPhrase(started, GN_DEMO_STAGE);
    ASSERT_NO_FATAL_FAILURE(started.start(GN_SONAVIRE_PROGRAM));
    const std::shared_ptr<PlatformSurface> empty = started.capture("empty.png");
    ASSERT_TRUE(empty);
    ASSERT_NO_FATAL_FAILURE(OpenedDemoPhrase::openInEditor(started, *empty, wave));
    waitUntilEditorRests();

    const double pressed = monotonicNow();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    // Two notes of the phrase after the transport began, then the key.
    ASSERT_GT(waitForTransportChange(render, true, pressed).first, 0.0) << started.program->getOutput();
    usleep(1200000);
    const double keyed = monotonicNow();
    playIntoLoopback(feed, { 0x90, 67, 100 });
    usleep(200000);
    playIntoLoopback(feed, { 0x80, 67, 0 });
    usleep(3000000);
    const double stopping = monotonicNow();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    waitForTransportChange(render, false, stopping);
    // The key transposed the arrangement, which now waits to be saved.
    ASSERT_NO_FATAL_FAILURE(quitProgram(started, true));

    std::string output;
    const int result = runTool({ "/usr/bin/python3", "-c", std::string(kRenderClockScript) + kTransposeScript, render,
                                   GN_DEMO_TRUTH, OpenedDemoPhrase::kPhrase, std::to_string(pressed),
                                   std::to_string(keyed), std::to_string(stopping), "700" },
        &output);
    testing::Test::RecordProperty("measured", trimmed(output));
    EXPECT_EQ(result, 0) << output << started.program->getOutput();
}

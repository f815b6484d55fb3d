// The editor program's transport as a user meets it under a virtual X
// server: a demo phrase opened from a fresh profile shows in its note
// editor, Space plays it on the render clock (GN_AUDIO_RENDER) and Space
// stops it. What was heard is measured with aubio against the phrase's
// truth table; the render's time table ties the key presses to buffers.
#include "tests/Orvo/support/OpenedPhraseProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// Reads the render, its time table and the phrase's truth; prints the
// measured figures as "name value" lines and exits 1 with the reason when a
// check fails. Arguments: the render, the truth file, the phrase's path, and
// the monotonic times just before and just after each of the two presses.
constexpr const char* kMeasureScript = R"(
import json, aubio
truth, path = sys.argv[2:4]
play_before, play_after, stop_before, stop_after = map(float, sys.argv[4:8])
phrase = next(one for one in json.load(open(truth))['phrases'] if one['path'] == path)
sounding = numpy.nonzero(numpy.abs(mono) > 1e-4)[0]
if not len(sounding):
    print('silent'); sys.exit(1)
first, last = sounding[0], sounding[-1]
# The first onset comes within two buffers and one idle pass (0.1 s) after
# the press; never before it.
late = (first - frame_at(play_after)) / buffer
early = (frame_at(play_before) - first) / buffer
print('onsetBuffersAfterPress', round(late, 2))
if early > 0 or late > 2 + 0.1 * rate / buffer:
    print('first onset at buffer', late, 'from the press'); sys.exit(1)
stop_late = (last - frame_at(stop_after)) / buffer
print('stopBuffersAfterPress', round(stop_late, 2))
if stop_late > 2 + 0.1 * rate / buffer or last < frame_at(stop_before) - 2 * buffer:
    print('sound ends at buffer', stop_late, 'from the stop'); sys.exit(1)
# Pitches: the middle of each note of the first pass within 5 cents.
pitch = aubio.pitch('yinfft', 4096, 256, rate); pitch.set_unit('midi')
worst = 0.0
for note in phrase['notes']:
    start = first + int((note['onset'] + 0.1) * rate)
    end = first + int((note['offset'] - 0.05) * rate)
    heard = []
    for at in range(start, end - 256, 256):
        heard.append(float(pitch(mono[at:at + 256])[0]))
    if not heard:
        continue
    cents = (numpy.median(heard) - (note['midi'] + note['cents'] / 100.0)) * 100.0
    worst = max(worst, abs(cents))
print('worstCents', round(worst, 2))
if worst > 5:
    print('a note is', worst, 'cents off'); sys.exit(1)
# The cycle over the play range repeats the first note's onset after the
# range's length (the phrase's bars).
detector = aubio.onset('default', 1024, 256, rate); detector.set_minioi_s(0.05)
onsets = []
for at in range(first, last - 256, 256):
    if detector(mono[at:at + 256]):
        onsets.append(detector.get_last_s())
count = len(phrase['notes'])
if len(onsets) <= count:
    print('no repeat heard', onsets); sys.exit(1)
period = onsets[count] - onsets[0]
print('cyclePeriod', round(period, 4))
length = phrase['frames'] / phrase['rate']
if abs(period - length) > 0.001:
    print('repeats after', period, 'instead of', length); sys.exit(1)
)";

class SonavireTransportProgramTest : public OpenedPhraseProgram { };

} // namespace

TEST_F(SonavireTransportProgramTest, SpacePlaysTheOpenedPhraseInItsEditorCyclesItAndStops)
{
    ASSERT_NO_FATAL_FAILURE(startWithPhraseOpened());
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    const double playBefore = monotonicNow();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    const double playAfter = monotonicNow();
    // A pass and a half of the phrase's 4 s play range.
    usleep(6000000);
    const double stopBefore = monotonicNow();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    const double stopAfter = monotonicNow();
    usleep(500000);
    // The render is completed as the program ends.
    ASSERT_NO_FATAL_FAILURE(quit());

    std::string output;
    const int result = runTool({ "/usr/bin/python3", "-c", std::string(kRenderClockScript) + kMeasureScript, render,
                                   GN_DEMO_TRUTH, kDemoPhrase, std::to_string(playBefore), std::to_string(playAfter),
                                   std::to_string(stopBefore), std::to_string(stopAfter) },
        &output);
    testing::Test::RecordProperty("measured", trimmed(output));
    EXPECT_EQ(result, 0) << output << started.program->getOutput();
}

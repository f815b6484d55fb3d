// A pitch drag in the editor program's note editor as a user hears it under
// a virtual X server: the demo phrase's first note, selected and dragged
// one semitone band up with the pitch tool, sounds a semitone higher when
// Space plays the phrase on the render clock (GN_AUDIO_RENDER), the second
// note as before; after Control-Z the first note sounds as before again.
#include "tests/Orvo/support/NoteEditorPicture.h"
#include "tests/Orvo/support/PhraseOpenedInEditor.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using OpenedDemoPhrase::kPhrase;

// Reads the render, its time table and the phrase's truth; prints the first
// two notes' pitches heard after each Space press (monotonic times, given
// after the phrase's path) as "name value" lines, in cents from the
// phrase's notes, and exits 1 with the reason when one is not the
// expected number of semitones (given before the times, for both notes of
// each pass) within 15 cents. Each press plays from the first note's start:
// the first sound after it is that note's onset.
constexpr const char* kMeasureScript = R"(
import sys, json, numpy, soundfile, aubio
wave, truth, path = sys.argv[1:4]
expected = [float(one) for one in sys.argv[4].split(',')]
presses = [float(one) for one in sys.argv[5:]]
phrase = next(one for one in json.load(open(truth))['phrases'] if one['path'] == path)
notes = phrase['notes'][:2]
samples, rate = soundfile.read(wave, dtype='float32', always_2d=True)
mono = numpy.ascontiguousarray(samples.mean(axis=1))
table = numpy.loadtxt(wave + '.times', ndmin=2)
def frame_at(t):
    i = numpy.searchsorted(table[:, 1], t)
    i = min(max(i, 0), len(table) - 1)
    return int(table[i][0] + (t - table[i][1]) * rate)
pitch = aubio.pitch('yinfft', 4096, 256, rate); pitch.set_unit('midi')
failed = False
for index, press in enumerate(presses):
    after = frame_at(press)
    sounding = numpy.nonzero(numpy.abs(mono[after:]) > 1e-4)[0]
    if not len(sounding):
        print('silent after press', index + 1); sys.exit(1)
    first = after + sounding[0]
    for number, note in enumerate(notes):
        start = first + int((note['onset'] - notes[0]['onset'] + 0.1) * rate)
        end = first + int((note['offset'] - notes[0]['onset'] - 0.05) * rate)
        heard = [float(pitch(mono[at:at + 256])[0]) for at in range(start, end - 256, 256)]
        if not heard:
            print('nothing heard of note', number + 1, 'after press', index + 1); sys.exit(1)
        cents = (numpy.median(heard) - (note['midi'] + note['cents'] / 100.0)) * 100.0
        print('press%dNote%dCents' % (index + 1, number + 1), round(cents, 2))
        want = 100.0 * expected[2 * index + number]
        if abs(cents - want) > 15:
            print('note', number + 1, 'after press', index + 1, 'is', cents, 'cents off, not', want)
            failed = True
sys.exit(1 if failed else 0)
)";

class SonavirePitchDragSoundProgramTest : public PhraseOpenedInEditor {
protected:
    // The frame once `shows` holds for its picture (read again for about
    // 30 s), or null.
    std::shared_ptr<PlatformSurface> shownWhen(const std::function<bool(PlatformSurface&)>& shows)
    {
        for (int attempt = 0; attempt < 150; ++attempt) {
            std::shared_ptr<PlatformSurface> shown = started.capture("shown.png");
            if (shown && shows(*shown))
                return shown;
            usleep(200000);
        }
        return nullptr;
    }

    // Whether a blob starts within two pixels of `left` with its centre
    // within 1.5 pixels of `centreY`.
    static bool showsBlobAt(PlatformSurface& picture, int32_t left, double centreY)
    {
        for (const ShownBlob& blob : blobsShown(picture))
            if (std::abs(blob.left - left) <= 2 && std::abs(blob.centreY - centreY) <= 1.5)
                return true;
        return false;
    }

    // Space pressed in the frame; the monotonic time just before the press.
    // Then waits until the play cursor has passed `past` and stops it with
    // Space again.
    double playPast(int32_t past)
    {
        const double before = monotonicNow();
        EXPECT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
        EXPECT_TRUE(shownWhen([&](PlatformSurface& picture) { return cursorColumn(picture) > past; }))
            << started.program->getOutput();
        EXPECT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
        return before;
    }
};

} // namespace

TEST_F(SonavirePitchDragSoundProgramTest, TheFirstNoteDraggedUpOneBandSoundsASemitoneHigherUntilUndone)
{
    ScopedEnvironment rendering { { "GN_AUDIO_RENDER", render.c_str() } };
    std::shared_ptr<PlatformSurface> opened = openPhrase();
    ASSERT_TRUE(opened);
    // The notes show once the melody has been read (its first two at least).
    opened = shownWhen([](PlatformSurface& picture) { return blobsShown(picture).size() >= 2; });
    ASSERT_TRUE(opened) << started.program->getOutput();
    const std::vector<ShownBlob> blobs = blobsShown(*opened);
    const std::vector<int32_t> lines = bandLines(*opened);
    ASSERT_GT(lines.size(), 12u);
    const double band = octaveHeight(lines) / 12.0;
    ASSERT_GT(band, 2.0);
    const ShownBlob first = blobs[0];
    const int32_t x = (first.left + first.right) / 2;
    const auto y = static_cast<int32_t>(std::lround(first.centreY));
    const auto raised = static_cast<int32_t>(std::lround(first.centreY - band));

    // F1 and a click on the first blob select it; F2 and a drag from it one
    // band up raise it.
    const std::string frame = started.frame;
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "F1", "mousemove", "--window", frame, std::to_string(x),
                  std::to_string(y), "click", "1", "key", "F2" }),
        0);
    std::vector<std::string> drag { "mousemove", "--window", frame, std::to_string(x), std::to_string(y), "mousedown",
        "1" };
    for (int32_t at = y - 1; at >= raised; --at)
        drag.insert(drag.end(), { "sleep", "0.05", "mousemove", "--window", frame, std::to_string(x), std::to_string(at) });
    // Back to the select tool afterwards: the pitch tool draws the notes'
    // pitch transitions between the blobs, which the blob reading would
    // take for blobs.
    drag.insert(drag.end(), { "sleep", "0.2", "mouseup", "1", "key", "F1" });
    ASSERT_EQ(ShownProgram::xdotool(drag), 0);
    ASSERT_TRUE(shownWhen([&](PlatformSurface& picture) { return showsBlobAt(picture, first.left, first.centreY - band); }))
        << started.program->getOutput();

    // Space plays from the play range's start, the first note's; the pass
    // ends once the play cursor has passed the second note.
    const double raisedPlay = playPast(blobs[1].right + 2);

    // Control-Z puts the note back; a click in the time ruler at the first
    // note's left edge puts the play cursor at its start again.
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+z" }), 0);
    ASSERT_TRUE(shownWhen([&](PlatformSurface& picture) { return showsBlobAt(picture, first.left, first.centreY); }))
        << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", frame, std::to_string(first.left),
                  std::to_string(kTimeRulerY), "click", "1" }),
        0);
    ASSERT_TRUE(shownWhen([&](PlatformSurface& picture) { return std::abs(cursorColumn(picture) - first.left) <= 1; }))
        << started.program->getOutput();
    const double undonePlay = playPast(blobs[1].right + 2);
    // The render is completed as the program ends.
    usleep(300000);
    ASSERT_TRUE(started.program->sendSignal(SIGTERM));
    started.program->wait(60000);

    std::string output;
    const int result = runTool({ "/usr/bin/python3", "-c", kMeasureScript, render, GN_DEMO_TRUTH, kPhrase, "1,0,0,0",
                                   std::to_string(raisedPlay), std::to_string(undonePlay) },
        &output);
    testing::Test::RecordProperty("measured", trimmed(output));
    EXPECT_EQ(result, 0) << output << started.program->getOutput();
}

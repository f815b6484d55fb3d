// A pitch drag in the editor program's note editor as a user hears it under
// a virtual X server: the demo phrase's first note, selected and dragged
// one semitone band up with the pitch tool, sounds a semitone higher when
// Space plays the phrase on the render clock (GN_AUDIO_RENDER), the second
// note as before; after Control-Z the first note sounds as before again.
// The same note dragged six pixels up in the score strip, which the rulers'
// corner button shows, sounds one step of the scale (a semitone) higher.
#include "tests/Orvo/support/NoteEditorPicture.h"
#include "tests/Orvo/support/PhraseOpenedInEditor.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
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
// each pass) within the tolerance in cents (given next). Each press plays
// from the first note's start: the first sound after it is that note's
// onset.
constexpr const char* kMeasureScript = R"(
import sys, json, numpy, soundfile, aubio
wave, truth, path = sys.argv[1:4]
expected = [float(one) for one in sys.argv[4].split(',')]
tolerance = float(sys.argv[5])
presses = [float(one) for one in sys.argv[6:]]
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
        if abs(cents - want) > tolerance:
            print('note', number + 1, 'after press', index + 1, 'is', cents, 'cents off, not', want)
            failed = True
sys.exit(1 if failed else 0)
)";

// The score strip, when shown, fills the top of the editor's area; the
// button in the rulers' corner shows and hides it.
constexpr int32_t kStripHeight = 65;
constexpr int32_t kRulerCornerX = 30;
constexpr int32_t kRulerCornerY = 72;

// The strip's glyphs are drawn in black, its staff lines in a mid grey.
bool isInkPixel(uint32_t pixel)
{
    return (pixel >> 16 & 0xFF) < 60 && (pixel >> 8 & 0xFF) < 60 && (pixel & 0xFF) < 60;
}

bool isStaffPixel(uint32_t pixel)
{
    return (pixel >> 16 & 0xFF) < 160 && (pixel >> 8 & 0xFF) < 160 && (pixel & 0xFF) < 160;
}

// The rows of the strip that are staff lines (each two rows thick): grey
// across most of the editor.
std::vector<int32_t> staffLines(PlatformSurface& picture)
{
    std::vector<int32_t> rows;
    for (int32_t y = kEditorArea.y0; y < kEditorArea.y0 + kStripHeight; ++y) {
        int32_t drawn = 0;
        for (int32_t x = kEditorArea.x0; x < kEditorArea.x1; ++x)
            drawn += isStaffPixel(picture.getPixel(x, y)) ? 1 : 0;
        if (drawn > (kEditorArea.x1 - kEditorArea.x0) * 7 / 10)
            rows.push_back(y);
    }
    return rows;
}

struct GlyphHead {
    int32_t x = -1;
    int32_t y = -1;
};

// The head of the note glyph between the columns: the strip's row off the
// staff lines with the most ink there (a stem has one pixel a row), at the
// middle of that ink.
GlyphHead glyphHead(PlatformSurface& picture, int32_t left, int32_t right)
{
    const std::vector<int32_t> lines = staffLines(picture);
    GlyphHead head;
    int32_t most = 2;
    for (int32_t y = kEditorArea.y0; y < kEditorArea.y0 + kStripHeight; ++y) {
        if (std::find(lines.begin(), lines.end(), y) != lines.end())
            continue;
        int32_t inked = 0;
        int32_t sum = 0;
        for (int32_t x = left; x <= right; ++x)
            if (isInkPixel(picture.getPixel(x, y))) {
                ++inked;
                sum += x;
            }
        if (inked > most) {
            most = inked;
            head = { sum / inked, y };
        }
    }
    return head;
}

class SonavirePitchDragSoundProgramTest : public PhraseOpenedInEditor {
protected:
    // Whether a blob starts within two pixels of `left` with its centre
    // within 1.5 pixels of `centreY`.
    static bool showsBlobAt(PlatformSurface& picture, int32_t left, double centreY)
    {
        for (const ShownBlob& blob : blobsShown(picture))
            if (std::abs(blob.left - left) <= 2 && std::abs(blob.centreY - centreY) <= 1.5)
                return true;
        return false;
    }

    // Ends the program, which completes the render, and measures the first
    // two notes after each press against the semitones expected of them.
    void expectHeard(const char* semitones, double toleranceCents, const std::vector<double>& presses)
    {
        usleep(300000);
        ASSERT_TRUE(started.program->sendSignal(SIGTERM));
        started.program->wait(60000);
        std::vector<std::string> command { "/usr/bin/python3", "-c", kMeasureScript, render, GN_DEMO_TRUTH, kPhrase,
            semitones, std::to_string(toleranceCents) };
        for (double press : presses)
            command.push_back(std::to_string(press));
        std::string output;
        const int result = runTool(command, &output);
        testing::Test::RecordProperty("measured", trimmed(output));
        EXPECT_EQ(result, 0) << output << started.program->getOutput();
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
    drag.insert(drag.end(), { "sleep", "0.2", "mouseup", "1" });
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
    expectHeard("1,0,0,0", 15, { raisedPlay, undonePlay });
}

TEST_F(SonavirePitchDragSoundProgramTest, APitchDragOfSixPixelsInTheScoreStripSoundsOneScaleStepHigher)
{
    ScopedEnvironment rendering { { "GN_AUDIO_RENDER", render.c_str() } };
    // Without its .svd the phrase is detected as it opens, its notes placed
    // on the score where they play.
    const std::string wave = started.folders.pathOf("C Major Scale.wav");
    std::filesystem::copy_file(std::string(GN_DEMO_STAGE) + kPhrase, wave);
    started.start(GN_SONAVIRE_PROGRAM);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const std::shared_ptr<PlatformSurface> empty = started.capture("empty.png");
    ASSERT_TRUE(empty);
    ASSERT_NO_FATAL_FAILURE(OpenedDemoPhrase::openInEditor(started, *empty, wave));
    std::shared_ptr<PlatformSurface> opened
        = shownWhen([](PlatformSurface& picture) { return blobsShown(picture).size() >= 2; });
    ASSERT_TRUE(opened) << started.program->getOutput();
    const std::vector<ShownBlob> blobs = blobsShown(*opened);
    ASSERT_TRUE(staffLines(*opened).empty()) << "no strip before the button is pressed";

    // The button in the rulers' corner shows the strip with its five lines.
    const std::string frame = started.frame;
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", frame, std::to_string(kRulerCornerX),
                  std::to_string(kRulerCornerY), "click", "1" }),
        0);
    std::shared_ptr<PlatformSurface> strip
        = shownWhen([](PlatformSurface& picture) { return staffLines(picture).size() >= 10; });
    ASSERT_TRUE(strip) << started.program->getOutput();
    const GlyphHead first = glyphHead(*strip, blobs[0].left - 4, blobs[0].right);
    ASSERT_GE(first.x, 0) << "the first note's glyph";

    // With the pitch tool (F2), a press on the glyph selects its note; a drag
    // of five pixels up does nothing yet, the sixth takes it a step up.
    std::vector<std::string> drag { "key", "F2", "mousemove", "--window", frame, std::to_string(first.x),
        std::to_string(first.y), "mousedown", "1" };
    for (int32_t at = first.y - 1; at >= first.y - 6; --at)
        drag.insert(drag.end(), { "sleep", "0.05", "mousemove", "--window", frame, std::to_string(first.x),
                                    std::to_string(at) });
    drag.insert(drag.end(), { "sleep", "0.2", "mouseup", "1" });
    ASSERT_EQ(ShownProgram::xdotool(drag), 0);
    ASSERT_TRUE(shownWhen([&](PlatformSurface& picture) {
        return glyphHead(picture, blobs[0].left - 4, blobs[0].right).y < first.y;
    })) << "the glyph stands higher"
        << started.program->getOutput();

    // The button hides the strip again, so the play cursor runs through the
    // whole editor; Space plays from the note the press put the cursor on.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", frame, std::to_string(kRulerCornerX),
                  std::to_string(kRulerCornerY), "click", "1" }),
        0);
    ASSERT_TRUE(shownWhen([](PlatformSurface& picture) { return staffLines(picture).empty(); }))
        << started.program->getOutput();
    const double played = playPast(blobs[1].right + 2);
    // One step of the twelve-step scale, as a new arrangement snaps no
    // pitches: C to C sharp, a semitone; the second note as it was.
    expectHeard("1,0", 5, { played });
}

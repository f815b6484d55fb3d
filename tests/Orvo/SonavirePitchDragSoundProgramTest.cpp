// A pitch drag in the editor program's note editor as a user hears it under
// a virtual X server: the demo phrase's first note, selected and dragged
// one semitone band up with the pitch tool, sounds a semitone higher when
// Space plays the phrase on the render clock (GN_AUDIO_RENDER), the second
// note as before; after Control-Z the first note sounds as before again.
// The same note dragged six pixels up in the score strip, which the rulers'
// corner button shows, sounds one step of the scale (a semitone) higher,
// in the demo phrase as in a WAVE of known note lengths at 120 bpm.
#include "tests/Orvo/support/KnownTones.h"
#include "tests/Orvo/support/NoteEditorPicture.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"
#include "tests/Orvo/support/PhraseOpenedInEditor.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using OpenedDemoPhrase::kPhrase;

// After the render-clock script: reads the phrase's truth; prints the first
// two notes' pitches heard after each Space press (monotonic times, given
// after the phrase's path) as "name value" lines, in cents from the
// phrase's notes, and exits 1 with the reason when one is not the
// expected number of semitones (given before the times, for both notes of
// each pass) within the tolerance in cents (given next). Each press plays
// from the first note's start: the first sound after it is that note's
// onset.
constexpr const char* kMeasureScript = R"(
import json, aubio
truth, path = sys.argv[2:4]
expected = [float(one) for one in sys.argv[4].split(',')]
tolerance = float(sys.argv[5])
presses = [float(one) for one in sys.argv[6:]]
phrase = next(one for one in json.load(open(truth))['phrases'] if one['path'] == path)
notes = phrase['notes'][:2]
pitch = aubio.pitch('yinfft', 4096, 256, rate); pitch.set_unit('midi')
failed = False
for index, press in enumerate(presses):
    after = int(frame_at(press))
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
constexpr int32_t kRulerCornerY = kEditorArea.y0 - 17;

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
    // The rulers' corner button pressed until the strip shows its staff;
    // the frame then, or null.
    std::shared_ptr<PlatformSurface> showStrip()
    {
        EXPECT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
        EXPECT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(kRulerCornerX),
                      std::to_string(kRulerCornerY), "click", "1" }),
            0);
        return shownWhen([](PlatformSurface& picture) { return staffLines(picture).size() >= 10; });
    }

    // With the pitch tool (F2), a press on the glyph of the note `blob`
    // shows selects it and a drag of six pixels up takes it a step up: five
    // do nothing yet. False when the glyph does not stand higher after.
    bool dragGlyphSixPixelsUp(PlatformSurface& strip, const ShownBlob& blob)
    {
        const GlyphHead head = glyphHead(strip, blob.left - 4, blob.right);
        EXPECT_GE(head.x, 0) << "the note's glyph";
        if (head.x < 0)
            return false;
        std::vector<std::string> drag { "key", "F2", "mousemove", "--window", started.frame, std::to_string(head.x),
            std::to_string(head.y), "mousedown", "1" };
        for (int32_t at = head.y - 1; at >= head.y - 6; --at)
            drag.insert(drag.end(), { "sleep", "0.05", "mousemove", "--window", started.frame, std::to_string(head.x),
                                        std::to_string(at) });
        drag.insert(drag.end(), { "sleep", "0.2", "mouseup", "1" });
        EXPECT_EQ(ShownProgram::xdotool(drag), 0);
        return shownWhen([&](PlatformSurface& picture) {
            return glyphHead(picture, blob.left - 4, blob.right).y < head.y;
        }) != nullptr;
    }

    // The button hides the strip again, so the play cursor runs through the
    // whole editor; Space then plays from the note the press put the cursor
    // on until the cursor has passed `past`. The time of the press.
    double hideStripAndPlayPast(int32_t past)
    {
        EXPECT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(kRulerCornerX),
                      std::to_string(kRulerCornerY), "click", "1" }),
            0);
        EXPECT_TRUE(shownWhen([](PlatformSurface& picture) { return staffLines(picture).empty(); }))
            << started.program->getOutput();
        return playPast(past);
    }

    // Starts the editor, opens `wave` with File > Open, and once it shows
    // at least `notes` notes presses the rulers' corner button: the strip
    // shows as the golden picture `golden` has it (and nothing before the
    // press). A six-pixel drag up on the first note's glyph, the strip
    // hidden again and a pass played: the first note is heard a step of the
    // twelve-step scale higher (a new arrangement snaps no pitches: C to C
    // sharp, a semitone), the second as it was.
    void expectStripDragHeard(const std::string& wave, size_t notes, const std::string& golden)
    {
        started.start(GN_SONAVIRE_PROGRAM);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        const std::shared_ptr<PlatformSurface> empty = started.capture("empty.png");
        ASSERT_TRUE(empty);
        ASSERT_NO_FATAL_FAILURE(OpenedDemoPhrase::openInEditor(started, *empty, wave));
        std::shared_ptr<PlatformSurface> opened
            = shownWhen([&](PlatformSurface& picture) { return blobsShown(picture).size() >= notes; });
        ASSERT_TRUE(opened) << started.program->getOutput();
        const std::vector<ShownBlob> blobs = blobsShown(*opened);
        ASSERT_TRUE(staffLines(*opened).empty()) << "no strip before the button is pressed";
        std::shared_ptr<PlatformSurface> strip = showStrip();
        ASSERT_TRUE(strip) << started.program->getOutput();
        EXPECT_EQ(started.captureUntilShowing(golden), "") << started.program->getOutput();
        ASSERT_TRUE(dragGlyphSixPixelsUp(*strip, blobs[0])) << "the glyph stands higher" << started.program->getOutput();
        const double played = hideStripAndPlayPast(blobs[1].right + 2);
        expectHeard("1,0", 5, { played });
    }

    // The table of the phrase's notes the measurement reads, and the
    // phrase's path in it.
    std::string truth = GN_DEMO_TRUTH;
    std::string truthPath = kPhrase;

    // Ends the program, which completes the render, and measures the first
    // two notes after each press against the semitones expected of them.
    void expectHeard(const char* semitones, double toleranceCents, const std::vector<double>& presses)
    {
        usleep(300000);
        ASSERT_TRUE(started.program->sendSignal(SIGTERM));
        started.waitForQuit();
        std::vector<std::string> command { "/usr/bin/python3", "-c", std::string(kRenderClockScript) + kMeasureScript, render, truth, truthPath,
            semitones, std::to_string(toleranceCents) };
        for (double press : presses)
            command.push_back(std::to_string(press));
        std::string output;
        const int result = runTool(command, &output);
        testing::Test::RecordProperty("measured", trimmed(output));
        EXPECT_EQ(result, 0) << output << started.program->getOutput();
    }
};

// At 120 bpm, legato from the first bar's second beat: a quarter note, a
// dotted quarter, an eighth, triplet eighths on the second bar's first
// beat, two quarters and a half note from the second bar's last beat
// across the bar line. Each note lasts until the next, so its length is
// the one the score shows.
const std::vector<KnownTone> kKnownLengths {
    { 0.5, 0.5, 60, 261.63 },
    { 1.0, 0.75, 64, 329.63 },
    { 1.75, 0.25, 65, 349.23 },
    { 2.0, 1.0 / 6.0, 67, 392.00 },
    { 2.0 + 1.0 / 6.0, 1.0 / 6.0, 69, 440.00 },
    { 2.0 + 2.0 / 6.0, 1.0 / 6.0, 71, 493.88 },
    { 2.5, 0.5, 67, 392.00 },
    { 3.0, 0.5, 64, 329.63 },
    { 3.5, 1.0, 72, 523.25 },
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
    ASSERT_TRUE(putCursorAt(first.left)) << started.program->getOutput();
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
    expectStripDragHeard(wave, 2, "sonavire-score-strip-button");
}

TEST_F(SonavirePitchDragSoundProgramTest, AWaveOfKnownLengthsAt120BpmShowsItsGlyphsAndItsDraggedNoteIsHeard)
{
    ASSERT_TRUE(isExecutable("/usr/bin/sox")) << "sox is missing: scripts/install-deps installs it";
    ScopedEnvironment rendering { { "GN_AUDIO_RENDER", render.c_str() } };
    const std::string wave = started.folders.pathOf("Known Lengths.wav");
    truth = started.folders.pathOf("known-lengths.json");
    truthPath = wave;
    ASSERT_EQ(writeKnownTones(wave, truth, kKnownLengths, 10, 120.0), "");
    // The quarter, the dotted quarter, the eighth, the notes of the triplet
    // where the score places detected notes (on its sixteenths: an eighth
    // and two sixteenths), the quarters and the half as two quarters tied
    // across the bar line.
    expectStripDragHeard(wave, kKnownLengths.size(), "sonavire-score-strip-known-lengths");
}

// Opened with its definition, the demo phrase's notes stand in the strip
// where they play: a glyph's ink over each note's blob (stored definitions
// once put every glyph at the first bar's start).
TEST_F(SonavirePitchDragSoundProgramTest, TheDemoPhraseOpenedWithItsDefinitionShowsEachGlyphOverItsNote)
{
    ASSERT_TRUE(openPhrase());
    std::shared_ptr<PlatformSurface> opened
        = shownWhen([](PlatformSurface& picture) { return blobsShown(picture).size() >= 8; });
    ASSERT_TRUE(opened) << started.program->getOutput();
    const std::vector<ShownBlob> blobs = blobsShown(*opened);
    std::shared_ptr<PlatformSurface> strip = showStrip();
    ASSERT_TRUE(strip) << started.program->getOutput();
    const std::vector<int32_t> lines = staffLines(*strip);
    int32_t notes = 0;
    for (const ShownBlob& blob : blobs) {
        // The notes' bodies, not the ticks at their ends.
        if (blob.right - blob.left < 10)
            continue;
        ++notes;
        SCOPED_TRACE(blob.left);
        // A stem and what of the head lies off the staff lines: more than
        // the few pixels a neighbour's edge could put there.
        int32_t inked = 0;
        for (int32_t y = kEditorArea.y0; y < kEditorArea.y0 + kStripHeight; ++y)
            for (int32_t x = blob.left - 4; x <= blob.right && std::find(lines.begin(), lines.end(), y) == lines.end();
                 ++x)
                inked += isInkPixel(strip->getPixel(x, y)) ? 1 : 0;
        EXPECT_GE(inked, 10) << "no glyph over the note";
    }
    EXPECT_EQ(notes, 8);
}

// The melody window's quantize pull-down and time ruler as a user meets
// them under a virtual X server, with the demo phrase "C Major Scale"
// (120 bpm, a note every half second) open in its note editor and the
// sound rendered on the render clock (GN_AUDIO_RENDER): the grid "1/8",
// the tempo typed into the ruler with "Autostretch" on (heard with aubio),
// the signature's numerator, a held click in the ruler's upper band, and a
// sound file dragged in from another program.
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/Orvo/support/NoteEditorPicture.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using OpenedDemoPhrase::kPhrase;

// The quantize pull-down in the rulers' right corner, and the rows of its
// menu's items (16 pixels each): "1/8" is the fourth; "Autostretch" the
// last, after the separator, 10 pixels above the menu's bottom edge.
constexpr const char* kQuantizePullDown[] = { "901", "103" };
// The pitch-snap pull-down in the lower left corner, under the pitch ruler.
constexpr const char* kPitchSnapPullDown[] = { "28", "564" };
constexpr int32_t kEighthItemY = 56;
constexpr int32_t kAutostretchItemY = -10;
// The pull-down's picture.
constexpr PixelArea kPullDownPicture { 895, 89, 908, 117 };
// The time ruler's rows, its labels at the top.
constexpr int32_t kRulerTop = 88;
// A row of the editor that no note of the scale reaches, where the grid
// shows alone.
constexpr int32_t kEmptyRowY = 140;

// After the render-clock script: the truth file, the phrase's path, the
// factor the notes' times were scaled by, and the monotonic time just
// before the Space press. Finds the onsets played after the press with
// aubio. The first note sounds from wherever playback caught it, so the
// distances are taken from the second onset: the stretch fitted to the
// next four must lie within 1 % of the factor, and each onset within two
// buffers of the fitted line. Prints the figures; exits 1 with the reason.
constexpr const char* kStretchedOnsetsScript = R"(
import json, aubio
truth, path, factor, press = sys.argv[2], sys.argv[3], float(sys.argv[4]), float(sys.argv[5])
notes = next(one for one in json.load(open(truth))['phrases'] if one['path'] == path)['notes']
start = int(frame_at(transport_taken(press, True)[1]))
onsets = onsets_between(start, len(mono))
if len(onsets) < 6:
    print('onsets heard', onsets); sys.exit(1)
heard = numpy.array([onsets[index] - onsets[1] for index in range(2, 6)], dtype=float)
truths = numpy.array([(notes[index]['onset'] - notes[1]['onset']) * rate for index in range(2, 6)])
fitted = float(numpy.dot(heard, truths) / numpy.dot(truths, truths))
print('fittedStretch', round(fitted, 5), 'wanted', round(factor, 5))
failed = abs(fitted / factor - 1) > 0.01
if failed:
    print('the notes were stretched by', fitted, 'not', factor)
for index, (h, t) in enumerate(zip(heard, truths)):
    print('onset%dFrames' % (index + 2), int(h), 'fitted', int(t * fitted))
    if abs(h - t * fitted) > 2 * buffer:
        print('onset', index + 2, 'is', h - t * fitted, 'frames off the fitted stretch'); failed = True
sys.exit(1 if failed else 0)
)";

// After the render-clock script: the monotonic times just before the
// mouse went down and just before it came up. The transport turned on
// (scrubbing) for the press and off for the release: between them the
// render is not silent, and from two buffers after the stop to the end of
// the render it is. Prints the levels; exits 1 with the reason.
constexpr const char* kHeldClickScript = R"(
down, up = float(sys.argv[2]), float(sys.argv[3])
on = transport_taken(down, True)
off = transport_taken(up, False)
begin, end = int(frame_at(on[1])), int(frame_at(off[0]))
held = mono[begin:end]
peak = float(numpy.max(numpy.abs(held))) if len(held) else 0.0
print('heldPeak', round(peak, 5), 'heldSeconds', round((end - begin) / rate, 3))
after = mono[int(frame_at(off[1])) + 2 * buffer:]
rest = float(numpy.max(numpy.abs(after))) if len(after) else 0.0
print('afterReleasePeak', round(rest, 6), 'afterSeconds', round(len(after) / rate, 3))
if peak < 1e-2:
    print('silent while held'); sys.exit(1)
if len(after) < rate // 2:
    print('the render ended too soon after the release'); sys.exit(1)
if rest > 1e-4:
    print('sound after the release'); sys.exit(1)
)";

// After the render-clock script: the monotonic time just before the Space
// press, the first dropped tone's distance (seconds) from the scale's
// second note, and the distance between the tones. Finds the onsets played
// after the press with aubio; the onset nearest half a second after the
// play started, the scale's second note, is the reference (the first note
// sounds from wherever the click in the ruler put the position, and aubio
// may not hear it: then the first onset heard is the second note's, which
// had been taken for it). The first tone must
// be heard within 256 frames of its distance from it, and the next two
// (the phrase's play range of 4 s cycles before the fourth) within two
// buffers of their distance from the first. Prints the figures; exits 1
// with the reason.
constexpr const char* kDroppedOnsetsScript = R"(
import aubio
press, first, spacing = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
start = int(frame_at(transport_taken(press, True)[1]))
onsets = onsets_between(start, len(mono))
def nearest(frames):
    return min(onsets, key=lambda at: abs(at - frames))
# The scale's second note, half a second into the play: the anchor. The
# first note starts with the render's play and aubio may not hear it.
second = nearest(start + 0.5 * rate) if onsets else start
print('onsetsFromSecond', [round((at - second) / rate, 4) for at in onsets if at >= second][:11])
if abs(second - start - 0.5 * rate) > 0.15 * rate:
    print('no onset of the second note; onsets heard', onsets); sys.exit(1)
heard = nearest(second + first * rate)
off = heard - second - first * rate
print('firstDroppedToneFramesOff', int(off))
failed = abs(off) > 256
for tone in (1, 2):
    later = nearest(heard + tone * spacing * rate) - heard - tone * spacing * rate
    print('tone%dFramesOff' % (tone + 1), int(later))
    failed = failed or abs(later) > 2 * buffer
sys.exit(1 if failed else 0)
)";

// The tones of the dropped file: 0.5 s each with 0.2 s of silence after,
// the first from the file's start, apart by more than the scale's notes so
// that they cannot be taken for them.
constexpr double kDroppedTones[] = { 220.0, 261.63, 329.63, 392.0 };
constexpr double kDroppedToneSpacing = 0.7;

class SonavireMelodyWindowProgramTest : public OpenedPhraseProgram {
protected:
    // The phrase opened with its first six notes showing; their blobs.
    void openWithNotes()
    {
        ASSERT_NO_FATAL_FAILURE(startWithPhraseOpened());
        std::shared_ptr<PlatformSurface> opened
            = shownWhen([](PlatformSurface& picture) { return blobsShown(picture).size() >= 6; });
        ASSERT_TRUE(opened) << started.program->getOutput();
        blobs = blobsShown(*opened);
        ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    }

    // The quantize pull-down's item at `y` of its menu chosen; a negative
    // `y` counts from the menu's bottom edge.
    void chooseQuantizeItem(int32_t y)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kQuantizePullDown[0],
                      kQuantizePullDown[1], "mousedown", "1" }),
            0);
        const std::string menu = shownMenuWindow();
        ASSERT_FALSE(menu.empty()) << started.program->getOutput();
        if (y < 0) {
            std::string geometry;
            ASSERT_EQ(ShownProgram::xdotoolReading({ "getwindowgeometry", menu }, &geometry), 0);
            const size_t at = geometry.find("Geometry: ");
            ASSERT_NE(at, std::string::npos) << geometry;
            const size_t by = geometry.find('x', at);
            ASSERT_NE(by, std::string::npos) << geometry;
            y += std::stoi(geometry.substr(by + 1));
        }
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", std::to_string(y), "click", "1" }), 0);
        ShownProgram::waitUntilNoMenuShows();
    }

    // The menu of the pull-down at `at`, held open with the button down,
    // compared with the golden picture `golden`; closed again with Escape.
    void expectPullDownMenuShowing(const char* const at[2], const std::string& golden)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, at[0], at[1], "mousedown", "1" }), 0);
        const std::string menu = shownMenuWindow();
        ASSERT_FALSE(menu.empty()) << started.program->getOutput();
        EXPECT_EQ(started.captureUntilShowing(golden, menu), "") << started.program->getOutput();
        ASSERT_EQ(ShownProgram::xdotool({ "key", "Escape" }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "mouseup", "1" }), 0);
        ShownProgram::waitUntilNoMenuShows();
    }

    // A double click on the ruler's label at (x, y), the text typed into the
    // field it opens, Return; the frame once the ruler has changed.
    std::shared_ptr<PlatformSurface> typeIntoRulerLabel(int32_t x, int32_t y, const std::string& text)
    {
        const std::shared_ptr<PlatformSurface> before = started.capture("before.png");
        EXPECT_TRUE(before);
        if (!before)
            return nullptr;
        EXPECT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(x),
                      std::to_string(y), "click", "--repeat", "2", "--delay", "80", "1" }),
            0);
        usleep(300000);
        EXPECT_EQ(ShownProgram::xdotool({ "key", "--delay", "50", "End", "BackSpace", "BackSpace", "BackSpace",
                      "BackSpace", "BackSpace", "BackSpace" }),
            0);
        EXPECT_EQ(ShownProgram::xdotool({ "type", "--delay", "50", text }), 0);
        EXPECT_EQ(ShownProgram::xdotool({ "key", "Return" }), 0);
        return started.captureUntilSettled("typed.png", kEditorArea, *before);
    }

    std::vector<ShownBlob> blobs;
};

// The columns of a row of the editor that show the grid's lines, bluish
// where the background is grey.
std::vector<int32_t> gridLines(PlatformSurface& picture, int32_t y)
{
    std::vector<int32_t> lines;
    for (int32_t x = kEditorArea.x0; x < kEditorArea.x1; ++x) {
        const uint32_t pixel = picture.getPixel(x, y);
        if (int(pixel & 0xFF) - int(pixel >> 16 & 0xFF) > 15)
            lines.push_back(x);
    }
    return lines;
}

// The median distance between neighbouring lines.
double medianSpacing(const std::vector<int32_t>& lines)
{
    std::vector<int32_t> spacings;
    for (size_t i = 1; i < lines.size(); ++i)
        spacings.push_back(lines[i] - lines[i - 1]);
    if (spacings.empty())
        return 0.0;
    std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
    return spacings[spacings.size() / 2];
}

} // namespace

// "1/8" chosen from the quantize pull-down: the pull-down shows its
// picture, and the grid marks eighths where it marked quarters (golden
// picture): its lines in an empty row of the editor come half as far
// apart.
TEST_F(SonavireMelodyWindowProgramTest, TheEighthGridShowsItsPictureAndEighthLines)
{
    ASSERT_NO_FATAL_FAILURE(openWithNotes());
    const std::shared_ptr<PlatformSurface> quarters = started.capture("quarters.png");
    ASSERT_TRUE(quarters);
    ASSERT_NO_FATAL_FAILURE(chooseQuantizeItem(kEighthItemY));
    const std::shared_ptr<PlatformSurface> eighths = started.captureUntilSettled("eighths.png", kEditorArea, *quarters);
    ASSERT_TRUE(eighths);
    EXPECT_NE(pixelsOf(*eighths, kPullDownPicture), pixelsOf(*quarters, kPullDownPicture));
    // A beat of 0.5 s: the lines come twice as often, as many again.
    const std::vector<int32_t> before = gridLines(*quarters, kEmptyRowY);
    const std::vector<int32_t> after = gridLines(*eighths, kEmptyRowY);
    ASSERT_GE(before.size(), 4u);
    EXPECT_NEAR(medianSpacing(after), medianSpacing(before) / 2.0, 1.0);
    EXPECT_NEAR(static_cast<double>(after.size()), 2.0 * before.size(), 2.0) << before.size() << " lines became "
                                                                                << after.size();
    EXPECT_EQ(started.captureUntilShowing("SonavireMelodyEighthGrid"), "") << started.program->getOutput();
}

// The window as it opens: the tool bar above the rulers, the pitch-snap
// and quantize pull-downs in the corners (golden picture); their menus
// held open: the pitch-snap modes, and the eleven grids with the
// separator and "Autostretch" (golden pictures).
TEST_F(SonavireMelodyWindowProgramTest, TheToolBarPullDownsAndRulersShowTogether)
{
    ASSERT_NO_FATAL_FAILURE(openWithNotes());
    EXPECT_EQ(started.captureUntilShowing("SonavireMelodyWindow"), "") << started.program->getOutput();
    expectPullDownMenuShowing(kQuantizePullDown, "SonavireMelodyQuantizeMenu");
    expectPullDownMenuShowing(kPitchSnapPullDown, "SonavireMelodyPitchSnapMenu");
}

// With "Autostretch" on and variable tempo editing (Control-Alt-J), a
// double click on the ruler's tempo label opens its field; "90" and Return
// make it read "90.0" (golden picture: the first bar and the play cursor
// stay where they were), the notes lie 120/90 as far apart,
// and played, their onsets come 120/90 as late after the first (aubio,
// within 256 frames).
TEST_F(SonavireMelodyWindowProgramTest, TempoNinetyWithAutostretchPlaysTheNotesLater)
{
    ASSERT_NO_FATAL_FAILURE(openWithNotes());
    ASSERT_NO_FATAL_FAILURE(chooseQuantizeItem(kAutostretchItemY));
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+alt+j" }), 0);
    usleep(300000);
    // The tempo label stands 35 pixels right of the bar's start.
    const std::shared_ptr<PlatformSurface> typed = typeIntoRulerLabel(blobs[0].left + 45, kRulerTop + 10, "90");
    ASSERT_TRUE(typed);
    EXPECT_EQ(started.captureUntilShowing("SonavireMelodyTempo90"), "") << started.program->getOutput();
    const std::shared_ptr<PlatformSurface> stretched
        = shownWhen([](PlatformSurface& picture) { return blobsShown(picture).size() >= 4; });
    ASSERT_TRUE(stretched);
    const std::vector<ShownBlob> moved = blobsShown(*stretched);
    EXPECT_NEAR(moved[1].left - moved[0].left, (blobs[1].left - blobs[0].left) * 120.0 / 90.0, 1.5);

    // Played from the first note.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(moved[0].left),
                  std::to_string(kTimeRulerY), "click", "1" }),
        0);
    usleep(500000);
    const double press = monotonicNow();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    ASSERT_GT(waitForTransportChange(render, true, press).first, 0.0) << started.program->getOutput();
    usleep(5000000);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    usleep(500000);
    ASSERT_NO_FATAL_FAILURE(quit(true));
    expectMeasured(kStretchedOnsetsScript, { GN_DEMO_TRUTH, kPhrase, std::to_string(120.0 / 90.0), std::to_string(press) });
}

// A double click on the signature's numerator in the ruler, "3" and
// Return: the ruler counts bars of three quarters (golden picture).
TEST_F(SonavireMelodyWindowProgramTest, NumeratorThreeGivesBarsOfThree)
{
    ASSERT_NO_FATAL_FAILURE(openWithNotes());
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+alt+j" }), 0);
    usleep(300000);
    // The numerator stands 20 pixels right of the bar's start, over the
    // denominator.
    ASSERT_TRUE(typeIntoRulerLabel(blobs[0].left + 23, kRulerTop + 7, "3"));
    EXPECT_EQ(started.captureUntilShowing("SonavireMelodyBarsOfThree"), "") << started.program->getOutput();
}

// The mouse held down in the ruler's upper band over the third note
// scrubs there: the render is not silent while it is held, and silent
// from the release on.
TEST_F(SonavireMelodyWindowProgramTest, AClickHeldInTheRulerScrubsUntilReleased)
{
    ASSERT_NO_FATAL_FAILURE(openWithNotes());
    const int32_t x = (blobs[2].left + blobs[2].right) / 2;
    const double down = monotonicNow();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(x),
                  std::to_string(kTimeRulerY), "mousedown", "1" }),
        0);
    ASSERT_GT(waitForTransportChange(render, true, down).first, 0.0) << started.program->getOutput();
    usleep(1000000);
    const double up = monotonicNow();
    ASSERT_EQ(ShownProgram::xdotool({ "mouseup", "1" }), 0);
    ASSERT_GT(waitForTransportChange(render, false, up).first, 0.0) << started.program->getOutput();
    usleep(1500000);
    ASSERT_NO_FATAL_FAILURE(quit());
    expectMeasured(kHeldClickScript, { std::to_string(down), std::to_string(up) });
}

// A WAVE of four tones dragged from another program (a file manager's
// text/uri-list) onto the editor 2.1 s after the scale's first note, with
// the grid "1/4": while it rests there its picture shows at the snapped
// 2.0 s with "Using Original Tempo" (golden picture); dropped, its tones
// are detected and, played, the first is heard at 2.0 s (aubio, within 256
// frames) and the next 0.7 s apart.
TEST_F(SonavireMelodyWindowProgramTest, ADraggedSoundFileShowsItsPictureAndDropsAtTheSnappedTime)
{
    ASSERT_NO_FATAL_FAILURE(openWithNotes());
    const std::string file = started.folders.pathOf("Four Tones.wav");
    writeToneSequenceWave(file, std::vector<double>(std::begin(kDroppedTones), std::end(kDroppedTones)), 0.5,
        kDroppedToneSpacing - 0.5, 44100);
    // The scale's notes lie half a second apart.
    const double pixelsPerSecond = (blobs[1].left - blobs[0].left) / 0.5;
    const int32_t x = blobs[0].left + int32_t(std::lround(2.1 * pixelsPerSecond));
    const int32_t y = kEditorArea.y1 - 60;
    // The song position at the first note, where playing starts later.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(blobs[0].left),
                  std::to_string(kTimeRulerY), "click", "1" }),
        0);
    usleep(500000);
    std::string shown = "not taken";
    ASSERT_TRUE(started.dropFileFromSource(file, x, y, [&] {
        // The source's drag picture stands under the pointer, below the
        // picture of the drop, which stands in the middle of the editor.
        shown = started.captureMaskedUntilShowing("SonavireMelodyDropPicture", { { x - 40, y - 40, x + 60, y + 40 } });
    })) << started.program->getOutput();
    EXPECT_EQ(shown, "") << started.program->getOutput();
    // Detected: the tones show as notes, 0.7 s apart where the scale's are
    // 0.5 s (the editor may have scrolled to them).
    const double toneSpacing = kDroppedToneSpacing * pixelsPerSecond;
    ASSERT_TRUE(shownWhen([&](PlatformSurface& picture) {
        const std::vector<ShownBlob> now = blobsShown(picture);
        for (size_t i = 0; i + 2 < now.size(); ++i)
            if (std::abs(now[i + 1].left - now[i].left - toneSpacing) <= 3
                && std::abs(now[i + 2].left - now[i + 1].left - toneSpacing) <= 3)
                return true;
        return false;
    })) << started.program->getOutput();

    // Played from the song position at the first note.
    // The keys are the frame's again once the other program's drag is over
    // (it held them), and the editor's once the "Detecting" panel has gone.
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    usleep(300000);
    const double press = monotonicNow();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    ASSERT_GT(waitForTransportChange(render, true, press).first, 0.0) << started.program->getOutput();
    usleep(6000000);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    usleep(500000);
    ASSERT_NO_FATAL_FAILURE(quit(true));
    // From the scale's second note at 0.5 s to the snapped 2.0 s.
    expectMeasured(kDroppedOnsetsScript, { std::to_string(press), "1.5", std::to_string(kDroppedToneSpacing) });
}

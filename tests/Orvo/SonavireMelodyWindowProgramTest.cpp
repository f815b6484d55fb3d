// The melody window's quantize pull-down and time ruler as a user meets
// them under a virtual X server, with the demo phrase "C Major Scale"
// (120 bpm, a note every half second) open in its note editor and the
// sound rendered on the render clock (GN_AUDIO_RENDER): the grid "1/8",
// the tempo typed into the ruler with "Autostretch" on (heard with aubio),
// the signature's numerator, and a held click in the ruler's upper band.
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
detector = aubio.onset('default', 1024, 256, rate); detector.set_minioi_s(0.1)
onsets = []
for at in range(start, len(mono) - 256, 256):
    if detector(numpy.ascontiguousarray(mono[at:at + 256])):
        onsets.append(start + detector.get_last())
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

// With "Autostretch" on and variable tempo editing (Control-Alt-J), a
// double click on the ruler's tempo label opens its field; "90" and Return
// make it read "90.0" (golden picture), the notes lie 120/90 as far apart,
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

// The definition window as a user meets it under a virtual X server: the
// demo phrase "A Minor Arpeggio" (100 bpm) copied with its .svd, opened with
// File > Open... in the note editor, and its definition opened from there
// with "Open SVD Editor..." (Control-Alt-Shift-D), the sound rendered on the
// render clock (GN_AUDIO_RENDER). "Define Beat Assignment" and back plays
// the notes where they played before (aubio); the tone scale window's
// template shows in the pitch-assignment inspector; the preferences'
// "Detection" page lists the sets and takes a new one.
#include "tests/Orvo/support/NoteEditorPicture.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kArpeggio = "/Melodic/A Minor Arpeggio.wav";

// The windows' title bars, drawn in the frame while the window is key: the
// note editor's row 33, the definition window's row 90 (it opens at the
// content origin (100, 100)).
constexpr uint32_t kKeyTitleColour = 0x0A246Au;
constexpr uint32_t kBorderColour = 0xD4D0C8u;
constexpr int32_t kEditorTitleRow = 33;
constexpr int32_t kDefinitionTitleRow = 90;
// The definition window's tool box (tools 20 pixels apart from the select
// tool), the upper band of its time ruler before the first note, and its
// time ruler, its notes and the score strip above them.
constexpr int32_t kToolRow = 121;
constexpr int32_t kSelectToolX = 121;
constexpr int32_t kBeatAssignmentToolX = 201;
constexpr int32_t kPitchAssignmentToolX = 221;
constexpr int32_t kRulerBeforeFirstNote[] = { 160, 152 };
// The pitch-assignment inspector's tuning offset field (cents).
constexpr int32_t kTuningOffsetField[] = { 711, 120 };
constexpr PixelArea kDefinitionRuler { 140, 146, 985, 177 };
constexpr PixelArea kDefinitionNotes { 140, 242, 985, 532 };
constexpr PixelArea kDefinitionScore { 100, 178, 985, 241 };
// The frame's Window menu and its "Tone Scale" item (the fifth).
constexpr const char* kWindowMenuX = "357";
constexpr const char* kToneScaleItemY = "76";
// The tone scale window's template pop-up, and "Minor (natural)", the
// third item of its menu (17 pixels each).
constexpr const char* kTemplatePopUp[] = { "60", "20" };
constexpr const char* kMinorNaturalItemY = "42";
constexpr PixelArea kTemplatePopUpArea { 10, 10, 110, 31 };
// The preferences panel's page pop-up and its "Detection" item (the
// eighth), its "Options" pull-down and that menu's "Add"; the title field
// of the window "Detection Parameters" that "Add" opens.
constexpr const char* kPreferencesPagePopUp[] = { "100", "64" };
constexpr const char* kDetectionPageItemY = "127";
constexpr const char* kOptionsPullDown[] = { "388", "64" };
constexpr const char* kAddItemY = "8";
constexpr const char* kSetTitleField[] = { "245", "22" };
// The panel's page, under its pop-up.
constexpr PixelArea kPreferencesPage { 20, 80, 440, 300 };

// After the render-clock script: the monotonic times just before the key
// that started and the one that stopped each of two passes. Each pass's
// onsets (aubio) in its first 2.5 s from where its transport started (aubio
// counts the frames it was given); the first note rises
// from silence wherever the pass caught it, so each onset is counted from
// the pass's second one: the second pass hears as many as the first, each
// within one buffer of the first pass's. Prints the figures; exits 1 with
// the reason.
constexpr const char* kSameOnsetsScript = R"(
import aubio
passes = [(float(sys.argv[index]), float(sys.argv[index + 1])) for index in (2, 4)]
heard = []
for played, stopped in passes:
    start = int(frame_at(transport_taken(played, True)[1]))
    end = int(frame_at(stopped))
    onsets = [onset - start for onset in onsets_between(start, end)]
    # Those well before the stop, which may cut a last note short.
    onsets = [onset for onset in onsets if onset < min(end - start, 2.5 * rate)]
    print('onsetFrames', onsets)
    heard.append([onset - onsets[1] for onset in onsets[1:]] if len(onsets) > 1 else [])
if len(heard[0]) < 4:
    print('the first pass has too few onsets'); sys.exit(1)
if len(heard[0]) != len(heard[1]):
    print('the passes hear', len(heard[0]), 'and', len(heard[1]), 'onsets'); sys.exit(1)
worst = max(abs(a - b) for a, b in zip(heard[0], heard[1]))
print('worstOffsetFrames', worst, 'buffer', buffer)
sys.exit(1 if worst > buffer else 0)
)";

// After the render-clock script: the truth file, the phrase's path, the
// cents every note is expected above its truth, the tolerance in cents, and
// the monotonic times just before the key that started the pass and the
// one that stopped it. The first sound after the start is the first note's
// onset; each note of the truth heard within the pass (its middle, aubio's
// yinfft) lies the expected cents above the note within the tolerance.
// Prints the figures; exits 1 with the reason.
constexpr const char* kNotesOnStepsScript = R"(
import json, aubio
truth, path = sys.argv[2], sys.argv[3]
expected, tolerance = float(sys.argv[4]), float(sys.argv[5])
played, stopped = float(sys.argv[6]), float(sys.argv[7])
notes = next(one for one in json.load(open(truth))['phrases'] if one['path'] == path)['notes']
start = int(frame_at(transport_taken(played, True)[1]))
end = int(frame_at(stopped))
sounding = numpy.nonzero(numpy.abs(mono[start:end]) > 1e-4)[0]
if not len(sounding):
    print('silent after the start'); sys.exit(1)
first = start + sounding[0]
pitch = aubio.pitch('yinfft', 4096, 256, rate); pitch.set_unit('midi')
failed, measured = False, 0
for number, note in enumerate(notes):
    begin = first + int((note['onset'] - notes[0]['onset'] + 0.06) * rate)
    until = first + int((note['offset'] - notes[0]['onset'] - 0.04) * rate)
    if until > end:
        break
    heard = [float(pitch(numpy.ascontiguousarray(mono[at:at + 256]))[0]) for at in range(begin, until - 256, 256)]
    cents = (numpy.median(heard) - (note['midi'] + note['cents'] / 100.0)) * 100.0
    print('note%dCents' % (number + 1), round(cents, 2))
    measured += 1
    if abs(cents - expected) > tolerance:
        print('note', number + 1, 'is', round(cents, 2), 'cents above its truth, not', expected); failed = True
if measured < 6:
    print('only', measured, 'notes heard'); sys.exit(1)
sys.exit(1 if failed else 0)
)";

// The width of the key title bar along `row` (its text breaks the colour),
// and the height of the window's content under it, down the bar's middle
// column: from below the border under the title bar to the window's lower
// border.
struct ShownWindowContent {
    int32_t width = 0;
    int32_t height = 0;
};

ShownWindowContent windowContentUnderTitle(PlatformSurface& picture, int32_t row)
{
    const auto colour = [&picture](int32_t x, int32_t y) { return picture.getPixel(x, y) & 0xFFFFFFu; };
    ShownWindowContent content;
    int32_t left = -1;
    int32_t right = -1;
    for (int32_t x = 0; x < picture.getWidth(); ++x)
        if (colour(x, row) == kKeyTitleColour) {
            left = left < 0 ? x : left;
            right = x;
        }
    if (left < 0)
        return content;
    content.width = right - left + 1;
    const int32_t x = (left + right) / 2;
    int32_t y = row;
    while (y < picture.getHeight() && colour(x, y) != kBorderColour)
        ++y;
    const int32_t top = y + 1;
    for (y = top; y < picture.getHeight() && colour(x, y) != kBorderColour; ++y) {
    }
    content.height = y - top;
    return content;
}

class SonavireDefinitionWindowProgramTest : public OpenedPhraseProgram {
protected:
    // The arpeggio opened in the note editor, whose window's content is
    // 900 x 529; then its definition window opened over it, 900 x 450,
    // titled after the definition file, as the golden picture has it.
    void openDefinitionWindow()
    {
        ASSERT_NO_FATAL_FAILURE(startWithPhraseOpened(kArpeggio));
        const std::shared_ptr<PlatformSurface> editor = shownWhen(
            [](PlatformSurface& picture) { return windowContentUnderTitle(picture, kEditorTitleRow).width > 0; });
        ASSERT_TRUE(editor) << started.program->getOutput();
        const ShownWindowContent editorContent = windowContentUnderTitle(*editor, kEditorTitleRow);
        EXPECT_EQ(editorContent.width, 900);
        EXPECT_EQ(editorContent.height, 529);
        ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+alt+shift+d" }), 0);
        ASSERT_TRUE(shownWhen([](PlatformSurface& picture) {
            return windowContentUnderTitle(picture, kDefinitionTitleRow).width > 0;
        })) << started.program->getOutput();
        const std::shared_ptr<PlatformSurface> opened
            = started.captureUntilSettled("definition.png", kDefinitionNotes, *editor);
        ASSERT_TRUE(opened);
        const ShownWindowContent definitionContent = windowContentUnderTitle(*opened, kDefinitionTitleRow);
        EXPECT_EQ(definitionContent.width, 900);
        EXPECT_EQ(definitionContent.height, 450);
        EXPECT_EQ(started.captureUntilShowing("SonavireDefinitionWindowOpened"), "") << started.program->getOutput();
    }

    // A click at (x, y) of the frame.
    void click(int32_t x, int32_t y)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(x),
                      std::to_string(y), "click", "1" }),
            0);
    }

    // The tool at `x` of the tool box chosen; the frame once the notes
    // have settled.
    std::shared_ptr<PlatformSurface> chooseTool(int32_t x)
    {
        const std::shared_ptr<PlatformSurface> before = started.capture("before.png");
        EXPECT_TRUE(before);
        if (!before)
            return nullptr;
        click(x, kToolRow);
        return started.captureUntilSettled("tool.png", kDefinitionNotes, *before);
    }

    // The phrase played from the ruler's start for three seconds with Space
    // (the first pass of a test presses the first Space the window gets);
    // the monotonic times just before the key that started it and the one
    // that stopped it, appended to `times`.
    void playPass(std::vector<std::string>& times)
    {
        ASSERT_NO_FATAL_FAILURE(click(kRulerBeforeFirstNote[0], kRulerBeforeFirstNote[1]));
        usleep(500000);
        const double played = monotonicNow();
        ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
        ASSERT_GT(waitForTransportChange(render, true, played).first, 0.0) << started.program->getOutput();
        usleep(3000000);
        const double stopped = monotonicNow();
        ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
        ASSERT_GT(waitForTransportChange(render, false, stopped).first, 0.0) << started.program->getOutput();
        times.push_back(std::to_string(played));
        times.push_back(std::to_string(stopped));
        usleep(500000);
    }
};

} // namespace

// "Define Beat Assignment" chosen and then the select tool again: the time
// ruler shows the same bars where it showed them, and the phrase played
// from the ruler's start sounds its notes where it sounded them before
// (aubio, within one buffer). Nothing was edited: the program quits without
// asking about unsaved changes.
TEST_F(SonavireDefinitionWindowProgramTest, BeatAssignmentAndBackPlaysTheNotesWhereTheyPlayed)
{
    ASSERT_NO_FATAL_FAILURE(openDefinitionWindow());
    std::vector<std::string> times;
    ASSERT_NO_FATAL_FAILURE(playPass(times));
    const std::shared_ptr<PlatformSurface> before = started.capture("ruler.png");
    ASSERT_TRUE(before);
    ASSERT_TRUE(chooseTool(kBeatAssignmentToolX));
    const std::shared_ptr<PlatformSurface> back = chooseTool(kSelectToolX);
    ASSERT_TRUE(back);
    EXPECT_EQ(pixelsOf(*back, kDefinitionRuler), pixelsOf(*before, kDefinitionRuler));
    ASSERT_NO_FATAL_FAILURE(playPass(times));
    ASSERT_NO_FATAL_FAILURE(quit());
    expectMeasured(kSameOnsetsScript, times);
}

// "Define Pitch Assignment" with the scale's tuning offset typed as 20 cents
// into its inspector: the notes go to the raised scale steps, and played,
// each sounds on its step, 20 cents above the phrase's note (aubio, within
// 5 cents).
TEST_F(SonavireDefinitionWindowProgramTest, PitchAssignmentPlaysEachNoteOnItsScaleStep)
{
    ASSERT_NO_FATAL_FAILURE(openDefinitionWindow());
    ASSERT_TRUE(chooseTool(kPitchAssignmentToolX));
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(kTuningOffsetField[0]),
                  std::to_string(kTuningOffsetField[1]), "click", "--repeat", "2", "--delay", "80", "1" }),
        0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+a" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "type", "--delay", "20", "20" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Return" }), 0);
    usleep(1000000);
    std::vector<std::string> times;
    ASSERT_NO_FATAL_FAILURE(playPass(times));
    ASSERT_NO_FATAL_FAILURE(quit(true));
    expectMeasured(kNotesOnStepsScript, { GN_DEMO_TRUTH, kArpeggio, "20", "5", times[0], times[1] });
}

// Window > "Tone Scale" with the template "Minor (natural)" chosen: the
// tone scale window shows the template (golden picture), and so does the
// definition window's pitch-assignment inspector with its key (golden
// picture).
TEST_F(SonavireDefinitionWindowProgramTest, TheToneScaleTemplateShowsInItsWindowAndThePitchAssignmentInspector)
{
    ASSERT_NO_FATAL_FAILURE(openDefinitionWindow());
    started.choose(kWindowMenuX, kToneScaleItemY);
    ShownProgram::waitUntilNoMenuShows();
    const std::string toneScale = findWindow("^Tone Scale$");
    ASSERT_FALSE(toneScale.empty()) << started.program->getOutput();
    usleep(1000000);
    const std::shared_ptr<PlatformSurface> major = started.capture("major.png", toneScale);
    ASSERT_TRUE(major);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", toneScale, kTemplatePopUp[0], kTemplatePopUp[1],
                  "click", "1" }),
        0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", kMinorNaturalItemY, "click", "1" }), 0);
    ShownProgram::waitUntilNoMenuShows();
    // The window once its pop-up shows another template.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const std::shared_ptr<PlatformSurface> shown = started.capture("minor.png", toneScale);
        if (shown && pixelsOf(*shown, kTemplatePopUpArea) != pixelsOf(*major, kTemplatePopUpArea))
            break;
        usleep(100000);
    }
    EXPECT_EQ(started.captureUntilShowing("SonavireToneScaleMinorNatural", toneScale), "")
        << started.program->getOutput();
    ASSERT_TRUE(chooseTool(kPitchAssignmentToolX));
    EXPECT_EQ(started.captureMaskedUntilShowing("SonavireDefinitionPitchAssignmentMinorNatural", { kDefinitionScore }),
        "")
        << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(quit(true));
}

// The preferences' "Detection" page lists the sets "Melodic" and
// "Percussive" (golden picture); a set added from its "Options" pull-down,
// titled in the window that opens, joins the list as the chosen set
// (golden picture).
TEST_F(SonavireDefinitionWindowProgramTest, TheDetectionPageListsTheSetsAndChoosesAnAddedOne)
{
    started.start(GN_SONAVIRE_PROGRAM);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+comma" }), 0);
    usleep(1000000);
    const std::shared_ptr<PlatformSurface> hardware = started.capture("hardware.png");
    ASSERT_TRUE(hardware);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kPreferencesPagePopUp[0],
                  kPreferencesPagePopUp[1], "click", "1" }),
        0);
    std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", kDetectionPageItemY, "click", "1" }), 0);
    ShownProgram::waitUntilNoMenuShows();
    ASSERT_TRUE(started.captureUntilSettled("detection.png", kPreferencesPage, *hardware));
    EXPECT_EQ(started.captureUntilShowing("SonavireDetectionPreferences"), "") << started.program->getOutput();
    const std::shared_ptr<PlatformSurface> listed = started.capture("listed.png");
    ASSERT_TRUE(listed);

    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kOptionsPullDown[0], kOptionsPullDown[1],
                  "click", "1" }),
        0);
    menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", kAddItemY, "click", "1" }), 0);
    ShownProgram::waitUntilNoMenuShows();
    const std::string set = findWindow("^Detection Parameters$");
    ASSERT_FALSE(set.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", set }), 0);
    ASSERT_EQ(
        ShownProgram::xdotool({ "mousemove", "--window", set, kSetTitleField[0], kSetTitleField[1], "click", "1" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+a" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "type", "--delay", "20", "Low Voice" }), 0);
    ShownProgram::pressReturnWhileShown("^Detection Parameters$");
    ASSERT_TRUE(started.captureUntilSettled("added.png", kPreferencesPage, *listed));
    EXPECT_EQ(started.captureUntilShowing("SonavireDetectionSetAdded"), "") << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(quit());
}

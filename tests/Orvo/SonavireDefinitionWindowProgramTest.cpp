// The definition window as a user meets it under a virtual X server: the
// demo phrase "A Minor Arpeggio" (100 bpm) copied with its .svd, opened with
// File > Open... in the note editor, and its definition opened from there
// with "Open SVD Editor..." (Control-Alt-Shift-D), the sound rendered on the
// render clock (GN_AUDIO_RENDER). "Define Beat Assignment" and back plays
// the notes where they played before (aubio); the tone scale window's
// template shows in the pitch-assignment inspector; the preferences'
// "Detection" page lists the sets and takes a new one. In the note editor,
// "Correct Pitch" and "Quantize Time" put a phrase of sharp, swung tones
// on its scale steps and on the beats, as aubio and the sound's envelope
// hear it; its tool inspector follows the tool chosen.
#include "tests/Orvo/support/KnownTones.h"
#include "tests/Orvo/support/NoteEditorPicture.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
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
// cents every note is expected above its truth, the tolerance in cents, the
// monotonic times just before the key that started the pass and the one
// that stopped it, and aubio's pitch method. The first sound after the
// start is the first note's onset; each note of the truth heard within the
// pass (its middle) lies the expected cents above the note within the
// tolerance. Plain sines are measured with "yin", in the time domain: the
// spectral "yinfft" hears them up to 3 cents sharp. Prints the figures;
// exits 1 with the reason.
constexpr const char* kNotesOnStepsScript = R"(
import json, aubio
truth, path = sys.argv[2], sys.argv[3]
expected, tolerance = float(sys.argv[4]), float(sys.argv[5])
played, stopped = float(sys.argv[6]), float(sys.argv[7])
method = sys.argv[8]
notes = next(one for one in json.load(open(truth))['phrases'] if one['path'] == path)['notes']
start = int(frame_at(transport_taken(played, True)[1]))
end = int(frame_at(stopped))
sounding = numpy.nonzero(numpy.abs(mono[start:end]) > 1e-4)[0]
if not len(sounding):
    print('silent after the start'); sys.exit(1)
first = start + sounding[0]
pitch = aubio.pitch(method, 4096, 256, rate); pitch.set_unit('midi')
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

// A phrase at 100 bpm (a beat of 0.6 s) on a swung eighth grid, the
// off-beat eighth two thirds into its beat, every tone 30 cents above its
// key: C4 on beat 1, E4 two thirds into beat 2, G4 on 4, A4 two thirds into
// 4, C5 on 6, G4 two thirds into 6, E4 on 8 and C4 on 9, in a loop of three
// bars. On the quarter-note grid the swung notes come on beats 3, 5 and 7:
// counted from the first note, the notes then lie 0, 2, 3, 4, 5, 6, 7 and
// 8 beats apart.
constexpr double kSwungBpm = 100.0;
constexpr double kSharpCents = 30.0;
constexpr int32_t kSwungLoopBeats = 12;
constexpr const char* kSwungBeatsOnGrid = "0,2,3,4,5,6,7,8";
const std::vector<KnownTone> kSwungSharpTones = [] {
    struct Note {
        double beat;
        double length;
        int32_t midi;
    };
    const Note notes[] = { { 1.0, 0.35, 60 }, { 2.0 + 2.0 / 3.0, 0.35, 64 }, { 4.0, 0.3, 67 },
        { 4.0 + 2.0 / 3.0, 0.35, 69 }, { 6.0, 0.3, 72 }, { 6.0 + 2.0 / 3.0, 0.35, 67 }, { 8.0, 0.35, 64 },
        { 9.0, 0.5, 60 } };
    std::vector<KnownTone> tones;
    for (const Note& note : notes)
        tones.push_back({ note.beat * 60.0 / kSwungBpm, note.length, note.midi, keyHertz(note.midi, kSharpCents) });
    return tones;
}();

// The note editor window's tool bar in the frame, with the tool box and
// the tool's inspector beside it, and what lies below it.
constexpr PixelArea kEditorToolBar { 10, 44, 912, 86 };
constexpr PixelArea kBelowEditorToolBar { 0, 86, 1024, 768 };

// The edit assistants' panels, each a window of its own: "Correct Pitch"
// with its centre slider (from x 140, 140 wide, at y 18 to 36), Cancel and
// OK; "Quantize Time" with its grid's first cell (quarter notes), its
// strength slider (from x 140, 160 wide, at y 124 to 142) and OK. Slider
// clicks land a pixel inside either end, or at the middle.
constexpr int32_t kCentreSliderY = 27;
constexpr int32_t kCentreSliderLeft = 141;
constexpr int32_t kCentreSliderMiddle = 210;
constexpr int32_t kCentreSliderRight = 278;
constexpr int32_t kCorrectPitchCancel[] = { 212, 143 };
constexpr int32_t kCorrectPitchOK[] = { 300, 143 };
constexpr int32_t kQuarterNoteCell[] = { 75, 49 };
constexpr int32_t kStrengthSliderRight[] = { 298, 133 };
constexpr int32_t kQuantizeOK[] = { 320, 237 };
// The frame's Edit menu: its "Redo" (the second item) and "Undo History"
// (the third), each 17 pixels high; the text of an item the menu offers
// is black, of one it does not, grey.
constexpr const char* kEditMenuX = "58";
constexpr PixelArea kRedoItemText { 4, 19, 80, 32 };
constexpr PixelArea kUndoHistoryItemText { 4, 36, 80, 49 };
// The note editor's quantize pull-down in the rulers' right corner, the
// picture of its grid, and its menu's items "1/4" and "1/16" (16 pixels
// each).
constexpr const char* kQuantizePullDown[] = { "901", "103" };
constexpr PixelArea kPullDownPicture { 895, 89, 908, 117 };
constexpr const char* kQuarterItemY = "24";
constexpr const char* kSixteenthItemY = "88";

// After the render-clock script: the monotonic times just before the key
// that started the pass and the one that stopped it, the length of a beat
// in seconds and the notes' distances from the first in beats. A note's
// onset is its first frame louder than -60 dB after 30 ms or more below
// that (the tones stand apart by rests of 50 ms or more; an onset detector
// places them only to within its hop); each note's onset lies within one
// buffer of its beat counted from the first note's. Onsets more than a beat
// after the last note's beat belong to the cycle's next pass, which a
// loaded machine reaches before the pictures show the cursor past the last
// note. Prints the figures; exits 1 with the reason.
constexpr const char* kOnsetsOnBeatsScript = R"(
played, stopped, beat = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
beats = [float(one) for one in sys.argv[5].split(',')]
start = int(frame_at(transport_taken(played, True)[1]))
end = int(frame_at(stopped))
loud = numpy.nonzero(numpy.abs(mono[start:end]) > 1e-3)[0]
if not len(loud):
    print('silent after the start'); sys.exit(1)
onsets = [int(loud[0])] + [int(after) for before, after in zip(loud[:-1], loud[1:]) if after - before > 0.03 * rate]
print('onsetsInBeatsFromTheFirst', [round((at - onsets[0]) / rate / beat, 4) for at in onsets])
onsets = [at for at in onsets if at - onsets[0] <= (beats[-1] + 1) * beat * rate]
if len(onsets) != len(beats):
    print('heard', len(onsets), 'notes, not', len(beats)); sys.exit(1)
failed = False
for number, (at, count) in enumerate(zip(onsets, beats)):
    off = at - onsets[0] - count * beat * rate
    print('note%dFramesOffItsBeat' % (number + 1), int(off))
    if abs(off) > buffer:
        print('note', number + 1, 'is', int(off), 'frames off its beat, more than', buffer); failed = True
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

// The notes the note editor shows: its blobs but the vertical lines, a
// pixel or two wide, that join one note's pitch to the next one's.
std::vector<ShownBlob> notesShown(PlatformSurface& picture)
{
    std::vector<ShownBlob> notes = blobsShown(picture);
    std::erase_if(notes, [](const ShownBlob& blob) { return blob.right - blob.left < 4; });
    return notes;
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

    // A click at (x, y) of the frame, or of another window.
    void click(int32_t x, int32_t y, const std::string& window = std::string())
    {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", window.empty() ? started.frame : window,
                      std::to_string(x), std::to_string(y), "click", "1" }),
            0);
    }

    // The swung, sharp phrase written beside the test's files, with the
    // table of its notes as `truth`, and opened with File > Open... without
    // a definition, so that the program detects it; the frame once its
    // notes all show in the note editor.
    std::shared_ptr<PlatformSurface> openSwungSharpPhrase()
    {
        EXPECT_TRUE(isExecutable("/usr/bin/sox")) << "sox is missing: scripts/install-deps installs it";
        phrase = started.folders.pathOf("Swung Sharp.wav");
        truth = started.folders.pathOf("swung-sharp.json");
        EXPECT_EQ(writeKnownTones(phrase, truth, kSwungSharpTones, kSwungLoopBeats, kSwungBpm), "");
        if (testing::Test::HasFailure())
            return nullptr;
        startWithWaveOpened(phrase);
        if (testing::Test::HasFatalFailure())
            return nullptr;
        return shownWhen(
            [](PlatformSurface& picture) { return notesShown(picture).size() == kSwungSharpTones.size(); });
    }

    // The frame once the note editor shows the note `index` as `shows`
    // has it (read again for about 30 s), or null.
    std::shared_ptr<PlatformSurface> noteShown(size_t index, const std::function<bool(const ShownBlob&)>& shows)
    {
        return shownWhen([&](PlatformSurface& picture) {
            const std::vector<ShownBlob> blobs = notesShown(picture);
            return blobs.size() > index && shows(blobs[index]);
        });
    }

    // The edit assistant's panel opened with its key in the frame, moved
    // below the note editor so that the editor shows whole while it is
    // open; its window.
    std::string openPanel(const char* key, const std::string& title)
    {
        EXPECT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
        EXPECT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", key }), 0);
        const std::string panel = findWindow("^" + title + "$");
        EXPECT_FALSE(panel.empty()) << started.program->getOutput();
        if (panel.empty())
            return panel;
        // Clicks reach its controls once it has painted them: until then its
        // window shows black.
        EXPECT_TRUE(panelPainted(panel)) << started.program->getOutput();
        EXPECT_EQ(ShownProgram::xdotool({ "windowmove", "--sync", panel, "560", "580" }), 0);
        EXPECT_TRUE(panelPainted(panel)) << started.program->getOutput();
        return panel;
    }

    // Whether the panel's window comes to show its grey ground at its top
    // left corner (pictures taken for about 10 s).
    bool panelPainted(const std::string& panel)
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const std::shared_ptr<PlatformSurface> shown = started.capture("panel.png", panel);
            if (shown && (shown->getPixel(2, 2) & 0xFFFFFFu) != 0)
                return true;
            usleep(200000);
        }
        return false;
    }

    // A button of the panel clicked; once its window has gone, the frame
    // takes the keys again.
    void closePanel(const std::string& panel, const std::string& title, const int32_t button[2])
    {
        ASSERT_NO_FATAL_FAILURE(click(button[0], button[1], panel));
        ASSERT_TRUE(ShownProgram::waitUntilNoWindowShows("^" + title + "$", kWindowWaitMilliseconds))
            << started.program->getOutput();
        ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    }

    // The item at `y` of the note editor's quantize pull-down chosen; the
    // frame once the pull-down shows another picture than in `before`
    // (with `changes`), or once it has settled.
    std::shared_ptr<PlatformSurface> chooseGrid(const char* y, PlatformSurface& before, bool changes)
    {
        EXPECT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kQuantizePullDown[0],
                      kQuantizePullDown[1], "mousedown", "1" }),
            0);
        const std::string menu = shownMenuWindow();
        EXPECT_FALSE(menu.empty()) << started.program->getOutput();
        if (menu.empty())
            return nullptr;
        EXPECT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", y, "click", "1" }), 0);
        ShownProgram::waitUntilNoMenuShows();
        if (changes)
            return started.captureUntilSettled("grid.png", kPullDownPicture, before);
        return started.capture("grid.png");
    }

    // The play cursor put at the view's start with a click in the time
    // ruler left of the first note (`first`), then the phrase played with
    // Space until the cursor has passed the last note (`last`); the
    // monotonic times just before the transport started (as the render's
    // key list has it) and just before the key that stopped it, appended
    // to `times`. The first Space after notes changed readies their sound
    // before the transport starts, which takes a loaded machine a while:
    // the pass counts from the start, not from the key.
    void playThrough(const ShownBlob& first, const ShownBlob& last, std::vector<std::string>& times)
    {
        ASSERT_NO_FATAL_FAILURE(click(kEditorArea.x0 + 1, kTimeRulerY));
        ASSERT_TRUE(shownWhen([&](PlatformSurface& picture) {
            const int32_t column = cursorColumn(picture);
            return column >= 0 && column < first.left - 4;
        })) << started.program->getOutput();
        const double played = playPast(last.right + 2);
        const double stopped = monotonicNow();
        const std::pair<double, double> on = waitForTransportChange(render, true, played);
        ASSERT_GT(on.first, 0.0) << started.program->getOutput();
        ASSERT_GT(waitForTransportChange(render, false, played).first, 0.0) << started.program->getOutput();
        // A millisecond before, as the times are written to a microsecond.
        times.push_back(std::to_string(std::max(played, on.first - 0.001)));
        times.push_back(std::to_string(stopped));
    }

    // The phrase the test wrote, and the table of its notes.
    std::string phrase;
    std::string truth;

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
        ASSERT_GT(waitForTransportChange(render, false, played).first, 0.0) << started.program->getOutput();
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
    expectMeasured(kNotesOnStepsScript, { GN_DEMO_TRUTH, kArpeggio, "20", "5", times[0], times[1], "yinfft" });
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

// A phrase detected as it opens, its tones 30 cents sharp on a swung
// eighth grid at 100 bpm. "Correct Pitch" (Control-Alt-P) previews its
// centre amount on every slider release, the notes moving in the editor;
// Cancel after three releases leaves the phrase as it was and nothing to
// redo (the Edit menu's "Redo" is grey where "Undo History" is black), and
// played, each note sounds 30 cents above its key (aubio, within 3 cents).
// Opened again with the centre at 1, OK puts every note on its scale step:
// each sounds at its key within 3 cents. "Quantize Time" (Control-Alt-T)
// with quarter notes and the strength at 1, then OK: the swung notes play
// on the beats (aubio, within one buffer), and the editor's grid, set to
// 1/16 before, shows 1/4 again.
TEST_F(SonavireDefinitionWindowProgramTest, CorrectPitchAndQuantizeTimePutASharpSwungPhraseOnStepsAndBeats)
{
    const std::shared_ptr<PlatformSurface> opened = openSwungSharpPhrase();
    ASSERT_TRUE(opened) << started.program->getOutput();
    const std::vector<ShownBlob> sharp = notesShown(*opened);
    const ShownBlob first = sharp.front();
    const ShownBlob last = sharp.back();
    const std::shared_ptr<PlatformSurface> quarters = chooseGrid(kQuarterItemY, *opened, false);
    ASSERT_TRUE(quarters);
    const std::shared_ptr<PlatformSurface> sixteenths = chooseGrid(kSixteenthItemY, *quarters, true);
    ASSERT_TRUE(sixteenths);
    ASSERT_NE(pixelsOf(*sixteenths, kPullDownPicture), pixelsOf(*quarters, kPullDownPicture));

    // The panel previews the centre at 1 as it opens: the first note moves
    // down onto its step. Each slider release previews again.
    std::string panel = openPanel("ctrl+alt+p", "Correct Pitch");
    ASSERT_FALSE(panel.empty());
    const std::shared_ptr<PlatformSurface> onStep
        = noteShown(0, [&](const ShownBlob& blob) { return blob.centreY >= first.centreY + 3.0; });
    ASSERT_TRUE(onStep) << started.program->getOutput();
    const double stepY = notesShown(*onStep).front().centreY;
    const auto at = [](double y) { return [y](const ShownBlob& blob) { return std::abs(blob.centreY - y) < 0.75; }; };
    ASSERT_NO_FATAL_FAILURE(click(kCentreSliderLeft, kCentreSliderY, panel));
    ASSERT_TRUE(noteShown(0, at(first.centreY))) << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(click(kCentreSliderMiddle, kCentreSliderY, panel));
    ASSERT_TRUE(noteShown(0, [&](const ShownBlob& blob) {
        return blob.centreY > first.centreY + 0.75 && blob.centreY < stepY - 0.75;
    })) << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(click(kCentreSliderRight, kCentreSliderY, panel));
    ASSERT_TRUE(noteShown(0, at(stepY))) << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(closePanel(panel, "Correct Pitch", kCorrectPitchCancel));
    ASSERT_TRUE(noteShown(0, at(first.centreY))) << started.program->getOutput();

    ASSERT_NO_FATAL_FAILURE(click(std::stoi(kEditMenuX), 8));
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    const auto darkest = [](const std::vector<uint32_t>& pixels) {
        uint32_t dark = 0xFF;
        for (const uint32_t pixel : pixels)
            dark = std::min({ dark, pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF });
        return dark;
    };
    // The menu once it shows its items: "Undo History" is always offered.
    std::shared_ptr<PlatformSurface> edit;
    for (int attempt = 0; attempt < 50 && !(edit && darkest(pixelsOf(*edit, kUndoHistoryItemText)) < 0x30u);
         ++attempt)
        edit = started.capture("edit.png", menu);
    ASSERT_TRUE(edit);
    ASSERT_LT(darkest(pixelsOf(*edit, kUndoHistoryItemText)), 0x30u) << "an item offered shows black";
    EXPECT_GT(darkest(pixelsOf(*edit, kRedoItemText)), 0x50u) << "Redo offers something after Cancel";
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Escape" }), 0);
    ShownProgram::waitUntilNoMenuShows();

    std::vector<std::string> sharpTimes;
    ASSERT_NO_FATAL_FAILURE(playThrough(first, last, sharpTimes));

    // The slider stands at 1 since its last release.
    panel = openPanel("ctrl+alt+p", "Correct Pitch");
    ASSERT_FALSE(panel.empty());
    ASSERT_TRUE(noteShown(0, at(stepY))) << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(closePanel(panel, "Correct Pitch", kCorrectPitchOK));
    std::vector<std::string> onStepTimes;
    ASSERT_NO_FATAL_FAILURE(playThrough(first, last, onStepTimes));

    // The quarter-note cell chosen and the strength released at 1: the
    // second note (two thirds into beat 2) moves to beat 3, a third of the
    // way from the first note's distance to the third's beyond it.
    panel = openPanel("ctrl+alt+t", "Quantize Time");
    ASSERT_FALSE(panel.empty());
    ASSERT_NO_FATAL_FAILURE(click(kQuarterNoteCell[0], kQuarterNoteCell[1], panel));
    ASSERT_NO_FATAL_FAILURE(click(kStrengthSliderRight[0], kStrengthSliderRight[1], panel));
    const double beatWidth = (sharp[2].left - first.left) / 3.0;
    const std::shared_ptr<PlatformSurface> quantized = noteShown(
        1, [&](const ShownBlob& blob) { return std::abs(blob.left - (first.left + 2.0 * beatWidth)) <= 2.0; });
    ASSERT_TRUE(quantized) << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(closePanel(panel, "Quantize Time", kQuantizeOK));
    const std::shared_ptr<PlatformSurface> kept = started.captureUntilSettled("kept.png", kPullDownPicture, *sixteenths);
    ASSERT_TRUE(kept);
    EXPECT_EQ(pixelsOf(*kept, kPullDownPicture), pixelsOf(*quarters, kPullDownPicture)) << "the grid is not 1/4";
    std::vector<std::string> onBeatTimes;
    ASSERT_NO_FATAL_FAILURE(playThrough(first, notesShown(*kept).back(), onBeatTimes));
    ASSERT_NO_FATAL_FAILURE(quit(true));

    const std::string sharpCents = std::to_string(kSharpCents);
    expectMeasured(kNotesOnStepsScript, { truth, phrase, sharpCents, "3", sharpTimes[0], sharpTimes[1], "yin" });
    expectMeasured(kNotesOnStepsScript, { truth, phrase, "0", "3", onStepTimes[0], onStepTimes[1], "yin" });
    expectMeasured(kOnsetsOnBeatsScript,
        { onBeatTimes[0], onBeatTimes[1], std::to_string(60.0 / kSwungBpm), kSwungBeatsOnGrid });
}

// The note editor's tool inspector follows the tool chosen with its key,
// F2 to F6 and back to F1, the arpeggio's first note selected: the pitch
// inspector names the note with its offset, the formant, amplitude and
// time inspectors show their own fields, the separation tool none, and the
// select tool's names the note again (golden pictures of the window's tool
// bar).
TEST_F(SonavireDefinitionWindowProgramTest, TheNoteEditorsToolBarShowsTheChosenToolsFields)
{
    ASSERT_NO_FATAL_FAILURE(startWithPhraseOpened(kArpeggio));
    const std::shared_ptr<PlatformSurface> opened
        = shownWhen([](PlatformSurface& picture) { return notesShown(picture).size() >= 3; });
    ASSERT_TRUE(opened) << started.program->getOutput();
    const ShownBlob first = notesShown(*opened).front();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "F1" }), 0);
    ASSERT_NO_FATAL_FAILURE(click((first.left + first.right) / 2, static_cast<int32_t>(std::lround(first.centreY))));
    std::shared_ptr<PlatformSurface> before = started.captureUntilSettled("selected.png", kEditorToolBar, *opened);
    ASSERT_TRUE(before);
    struct Case {
        const char* key;
        const char* golden;
    };
    const Case cases[] = {
        { "F2", "SonavireNoteEditorPitchToolBarFields" },
        { "F3", "SonavireNoteEditorFormantToolBarFields" },
        { "F4", "SonavireNoteEditorAmplitudeToolBarFields" },
        { "F5", "SonavireNoteEditorTimeToolBarFields" },
        { "F6", "SonavireNoteEditorSeparationToolBarFields" },
        { "F1", "SonavireNoteEditorSelectToolBarFields" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_EQ(ShownProgram::xdotool({ "key", c.key }), 0);
        const std::shared_ptr<PlatformSurface> chosen = started.captureUntilSettled("tool.png", kEditorToolBar, *before);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(started.captureMaskedUntilShowing(c.golden, { kBelowEditorToolBar }), "")
            << started.program->getOutput();
        before = chosen;
    }
    ASSERT_NO_FATAL_FAILURE(quit());
}

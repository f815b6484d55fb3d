// The note editor's tools with the mouse in the editor program, as a user
// meets them under a virtual X server: the demo phrase's third note
// selected and deleted is silent while the notes beside it sound. Space
// plays the phrase on the render clock (GN_AUDIO_RENDER); python3-soundfile
// measures the render against the phrase's truth table.
#include "tests/Orvo/support/NoteEditorPicture.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"
#include "tests/Orvo/support/PhraseOpenedInEditor.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using OpenedDemoPhrase::kPhrase;

// After the render-clock script: reads the phrase's truth and checks what
// sounded after the Space press (its monotonic time) against the checks,
// each "kind:note:from:to:decibels" with the note's index in the truth and
// the span in seconds from its onset: "silent" wants a level there below
// the decibels of full scale, "sounding" one above them. Prints each level
// as a "name value" line; exits 1 when a check fails. The press plays from
// the first note's start: the first sound after it is that note's onset.
constexpr const char* kMeasureScript = R"(
import json
truth, path, press = sys.argv[2:5]
checks = sys.argv[5:]
phrase = next(one for one in json.load(open(truth))['phrases'] if one['path'] == path)
notes = phrase['notes']
after = int(frame_at(float(press)))
sounding = numpy.nonzero(numpy.abs(mono[after:]) > 1e-4)[0]
if not len(sounding):
    print('silent after the press'); sys.exit(1)
first = after + sounding[0]
failed = False
for check in checks:
    kind, index, start, end, value = check.split(':')
    note = notes[int(index)]
    begin = first + int((note['onset'] - notes[0]['onset'] + float(start)) * rate)
    stop = first + int((note['onset'] - notes[0]['onset'] + float(end)) * rate)
    name = '%sNote%s_%s_%s' % (kind, index, start, end)
    level = 20 * numpy.log10(numpy.sqrt(numpy.mean(mono[begin:stop] ** 2)) + 1e-12)
    print(name, round(level, 2))
    if (kind == 'silent') != (level < float(value)):
        print(check, 'measured', level, 'dB'); failed = True
sys.exit(1 if failed else 0)
)";

class SonavireNoteToolsProgramTest : public PhraseOpenedInEditor {
protected:
    // The phrase opened with at least its first four notes showing; their
    // blobs.
    void openWithNotes()
    {
        ASSERT_TRUE(openPhrase());
        std::shared_ptr<PlatformSurface> opened
            = shownWhen([](PlatformSurface& picture) { return blobsShown(picture).size() >= 4; });
        ASSERT_TRUE(opened) << started.program->getOutput();
        blobs = blobsShown(*opened);
        ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    }

    // A click with the select tool at (x, y).
    void selectAt(int32_t x, int32_t y)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "key", "F1", "mousemove", "--window", started.frame, std::to_string(x),
                      std::to_string(y), "click", "1" }),
            0);
    }

    // A click on a note put the play cursor there: a click in the time
    // ruler at the first note's left edge puts it at the phrase's start
    // again, and Space plays from there until the cursor has passed
    // `past`. The time of the press.
    double playFromTheFirstNotePast(int32_t past)
    {
        EXPECT_TRUE(putCursorAt(blobs[0].left)) << started.program->getOutput();
        return playPast(past);
    }

    // Ends the program, which completes the render, and measures the pass
    // played after the press.
    void expectHeard(double press, const std::vector<std::string>& checks)
    {
        usleep(300000);
        ASSERT_TRUE(started.program->sendSignal(SIGTERM));
        started.waitForQuit();
        std::vector<std::string> command { "/usr/bin/python3", "-c", std::string(kRenderClockScript) + kMeasureScript, render, GN_DEMO_TRUTH,
            kPhrase, std::to_string(press) };
        command.insert(command.end(), checks.begin(), checks.end());
        std::string output;
        const int result = runTool(command, &output);
        testing::Test::RecordProperty("measured", trimmed(output));
        EXPECT_EQ(result, 0) << output << started.program->getOutput();
    }

    std::vector<ShownBlob> blobs;
};

} // namespace

// The third note selected and deleted: its span is silent when the phrase
// plays, while the second and fourth notes sound.
TEST_F(SonavireNoteToolsProgramTest, TheThirdNoteDeletedIsSilentBetweenItsNeighbours)
{
    ScopedEnvironment rendering { { "GN_AUDIO_RENDER", render.c_str() } };
    ASSERT_NO_FATAL_FAILURE(openWithNotes());
    const ShownBlob third = blobs[2];
    ASSERT_NO_FATAL_FAILURE(
        selectAt((third.left + third.right) / 2, static_cast<int32_t>(std::lround(third.centreY))));
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Delete" }), 0);
    ASSERT_TRUE(shownWhen([&](PlatformSurface& picture) { return showsNoBlobStartingAt(picture, third.left); }))
        << started.program->getOutput();
    const double played = playFromTheFirstNotePast(blobs[3].right + 2);
    expectHeard(played, { "sounding:1:0.05:0.4:-30", "silent:2:0.05:0.4:-60", "sounding:3:0.05:0.4:-30" });
}

// The right button held over the note editor opens the tool box at the
// pointer: a row of the tools, each drawn in its cell, with the current
// one pressed and its alternates in a column below it; the release closes
// it. The pitch tool (F2) is current, so its two alternates show.
TEST_F(SonavireNoteToolsProgramTest, TheRightButtonHeldShowsThePaintedToolBox)
{
    ASSERT_NO_FATAL_FAILURE(openWithNotes());
    const ShownBlob second = blobs[1];
    const std::string y = std::to_string(static_cast<int32_t>(std::lround(second.centreY)) + 60);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "F2", "mousemove", "--window", started.frame,
                  std::to_string(second.right + 20), y, "mousedown", "3" }),
        0);
    // The row and the column of alternates are windows of the same name:
    // the row is the wider. They map one after the other, which a loaded
    // machine can hold apart.
    std::vector<std::string> boxes = findWindows("^Tools$");
    ASSERT_FALSE(boxes.empty()) << started.program->getOutput();
    for (int attempt = 0; attempt < 100 && boxes.size() < 2; ++attempt) {
        usleep(50000);
        boxes = findWindows("^Tools$");
    }
    ASSERT_EQ(boxes.size(), 2u) << started.program->getOutput();
    std::string row;
    std::string column;
    int32_t widest = 0;
    for (const std::string& box : boxes)
        if (std::shared_ptr<PlatformSurface> shown = started.capture("box.png", box);
            shown && shown->getWidth() > widest) {
            widest = shown->getWidth();
            column = row;
            row = box;
        } else {
            column = box;
        }
    ASSERT_FALSE(row.empty());
    ASSERT_FALSE(column.empty());
    EXPECT_EQ(started.captureUntilShowing("SonavireNoteEditorToolBox", row), "") << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireNoteEditorToolBoxAlternates", column), "")
        << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mouseup", "3" }), 0);
}

// Each tool's key shows the reps that tool edits on the selected second
// note, as a golden picture of the frame: the pitch tool its pitch
// transitions, the formant tool its formant bars, the amplitude tool its
// amplitude transitions, the time tool its quantise outlines and the
// separation tool its separators; the select tool shows the blobs alone
// again.
TEST_F(SonavireNoteToolsProgramTest, EachToolsKeyShowsItsRepsOnTheSelectedNote)
{
    ASSERT_NO_FATAL_FAILURE(openWithNotes());
    const ShownBlob second = blobs[1];
    ASSERT_NO_FATAL_FAILURE(
        selectAt((second.left + second.right) / 2, static_cast<int32_t>(std::lround(second.centreY))));
    // The pointer stays clear of the notes, where no tool's cursor or
    // highlight shows on them.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, "600", "540" }), 0);
    const struct {
        const char* key;
        const char* golden;
    } tools[] = {
        { "F2", "SonavireNoteEditorPitchTool" },
        { "F3", "SonavireNoteEditorFormantTool" },
        { "F4", "SonavireNoteEditorAmplitudeTool" },
        { "F5", "SonavireNoteEditorTimeTool" },
        { "F6", "SonavireNoteEditorSeparationTool" },
        { "F1", "SonavireNoteEditorSelectTool" },
    };
    // The window, its tool bar and its editor: each key changes the tool
    // bar's pressed button first, the editor's reps after it.
    constexpr PixelArea kWindow { 10, 40, 912, 575 };
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.key);
        const std::shared_ptr<PlatformSurface> before = started.capture("before.png");
        ASSERT_TRUE(before);
        ASSERT_EQ(ShownProgram::xdotool({ "key", tool.key }), 0);
        ASSERT_TRUE(started.captureUntilSettled("changed.png", kWindow, *before));
        EXPECT_EQ(started.captureUntilShowing(tool.golden), "") << started.program->getOutput();
    }
}

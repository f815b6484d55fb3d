// The phrase editor of the instrument's main window as a user works with it
// under a virtual X server: the demo soundbank's "Melodic" folder chosen
// from the program menu, a key's phrase opened in the "Editor" tab by a
// double click on its name, its notes dragged, deleted and brought back
// with xdotool, and the key pressed on the keyboard strip of the "Sounds"
// tab after each edit. The sound is rendered in real time into a
// WAVE file ("Render Clock", 256 frames at 48 kHz) and listened to with
// tests/tools/check-demo-soundbank.py (python3-soundfile, aubio and numpy,
// installed by scripts/install-deps: a missing one fails the test).
#include "tests/Orvo/support/PlayedMainWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Key 39's phrase: a note a beat at 120 bpm from C4 up, a gap before each
// (key 36's notes join, where the listener's bound for steps holds only
// for the joins it was made for), held past its end.
const char* const kScale = "/Melodic/C Major Scale.wav";
constexpr int kScaleKey = 39;
constexpr double kScaleHeld = 4.3;

// The tab of the editor, beside "Sounds".
const char* const kEditorTab[] = { "132", "141" };

// The editor's controls in the frame: the grid and pitch-snap pop-ups
// (their items 16 apart from y 8 of their menus: "1/4", "1/8", ... and
// "Semitones", "Scale"), the undo button and the four zoom buttons
// (horizontally in and out, vertically in and out).
const char* const kGridPopUp[] = { "229", "167" };
const char* const kEighthItem = "24";
const char* const kSnapModePopUp[] = { "427", "167" };
const char* const kSemitonesItem = "8";
const char* const kUndoButton[] = { "676", "167" };
const char* const kZoomInHorizontally[] = { "705", "193" };
const char* const kZoomOutHorizontally[] = { "729", "193" };
const char* const kZoomInVertically[] = { "753", "193" };
const char* const kZoomOutVertically[] = { "777", "193" };

// Key 39's third note (E4, 1.0 s to 1.45 s) in the editor as it opens, 10
// pixels a semitone.
constexpr int kThirdNoteX = 199;
constexpr int kThirdNoteY = 443;
constexpr int kSemitonePixels = 10;
// Where no note lies, right of the phrase.
const char* const kEmptySpace[] = { "600", "560" };

// The key's name double-clicked on the key table: the "Editor" tab opens on
// its phrase.
void openKeyInTheEditor(ShownProgram& started, int key)
{
    const std::string x = std::to_string(kNameColumnX);
    const std::string y = std::to_string(kKey36Y - 16 * (key - 36));
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, x, y }), 0);
    usleep(200000);
    ASSERT_EQ(ShownProgram::xdotool({ "click", "--repeat", "2", "--delay", "80", "1" }), 0);
}

// The pointer pressed at (x, y) of the frame, moved `dy` pixels down (up
// when negative) in steps of at most 3 pixels, each given time to reach
// the program, and let go.
void dragVertically(const ShownProgram& started, int x, int y, int dy)
{
    const std::string across = std::to_string(x);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, across, std::to_string(y), "mousedown", "1" }), 0);
    usleep(200000);
    for (int moved = 0; moved != dy;) {
        moved += dy > 0 ? std::min(3, dy - moved) : std::max(-3, dy - moved);
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, across, std::to_string(y + moved) }), 0);
        usleep(100000);
    }
    ASSERT_EQ(ShownProgram::xdotool({ "mouseup", "1" }), 0);
    usleep(300000);
}

// Key 39 pressed on the keyboard strip of the "Sounds" tab and held past
// its phrase's end; then back to the editor.
void pressScaleKeyFromTheEditor(const ShownProgram& started, Press& press)
{
    clickAt(started, kSoundsTab);
    usleep(300000);
    pressKeyboardRow(started, 72 - kScaleKey, kScaleHeld, press);
    clickAt(started, kEditorTab);
    usleep(300000);
}

} // namespace

// A double click on key 36's name opens the "Editor" tab on the key's
// phrase: its ten notes as tubes in the skin at their pitches (A3 C4 E4 A4
// C5 A4 E4 C4 A3 E4, each in the band its name labels in the pitch ruler)
// and times (at the phrase's 100 bpm), under the time ruler with the start
// marker and the play range.
// The zoom buttons scale the view about its left edge and vertical middle:
// in horizontally and vertically the tubes grow wider and the bands higher,
// out again the editor shows its notes as before; grid "1/8" draws a line
// every eighth note. The pictures were checked by eye.
TEST(OVInstrumentEditorTest, ADoubleClickOnAKeysNameOpensItsPhraseWhichZoomsAndTakesTheGrid)
{
    ShownProgram started;
    const std::string wave = started.folders.pathOf("played.wav");
    startWithMelodicProgram(started, wave);
    if (testing::Test::HasFatalFailure())
        return;
    openKeyInTheEditor(started, 36);
    if (testing::Test::HasFatalFailure())
        return;
    ASSERT_EQ(started.captureUntilShowing("InstrumentEditorKey36"), "") << started.program->getOutput();

    clickAt(started, kZoomInHorizontally);
    clickAt(started, kZoomInVertically);
    EXPECT_EQ(started.captureUntilShowing("InstrumentEditorZoomedIn"), "") << started.program->getOutput();
    clickAt(started, kZoomOutHorizontally);
    clickAt(started, kZoomOutVertically);
    // The same notes, bands and beats as it opened; the frame's height is
    // rounded anew, which moves the vertical scroller's knob 3 pixels down.
    EXPECT_EQ(started.captureUntilShowing("InstrumentEditorZoomedBack"), "") << started.program->getOutput();

    chooseFromPopUp(started, kGridPopUp, kEighthItem);
    EXPECT_EQ(started.captureUntilShowing("InstrumentEditorEighthGrid"), "") << started.program->getOutput();
    started.choose("14", "25");
    EXPECT_EQ(started.program->wait(30000), 0) << started.program->getOutput();
}

// Key 39's phrase opened by a double click on its name. With snap
// "Semitones" its third note (E4) dragged 20 pixels up moves two semitones
// (to F#4, where "Scale" would have taken it to G4): the key then plays
// that note 200 cents higher (5 cents) and the others as before, each
// where its table puts it, without a click at any note's start or end (no
// step above s + p/32). Delete removes the selected note from the sound:
// silence where it was, the next note rising in its place. "Undo" twice
// brings back the phrase of before the drag: the key then plays as it did
// before any edit (the same pitches within 2 cents, the same starts within
// a buffer). The pictures were checked by
// eye: the note two bands up and selected, then gone, then back in place.
TEST(OVInstrumentEditorTest, ANoteDraggedTwoSemitonesUpIsHeardSoDeleteRemovesItAndUndoBringsItBack)
{
    ShownProgram started;
    const std::string wave = started.folders.pathOf("played.wav");
    startWithMelodicProgram(started, wave);
    if (testing::Test::HasFatalFailure())
        return;
    std::vector<Press> presses;
    presses.push_back({ "key 39 before any edit", kScale });
    pressKeyboardRow(started, 72 - kScaleKey, kScaleHeld, presses.back());

    openKeyInTheEditor(started, kScaleKey);
    if (testing::Test::HasFatalFailure())
        return;
    ASSERT_EQ(started.captureUntilShowing("InstrumentEditorKey39"), "") << started.program->getOutput();
    chooseFromPopUp(started, kSnapModePopUp, kSemitonesItem);
    usleep(300000);
    // After the menu the first click only brings the frame the focus: it
    // goes to empty space, where it selects nothing.
    clickAt(started, kEmptySpace);
    usleep(300000);
    dragVertically(started, kThirdNoteX, kThirdNoteY, -2 * kSemitonePixels);
    if (testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(started.captureUntilShowing("InstrumentEditorThirdNoteUp"), "") << started.program->getOutput();
    presses.push_back({ "key 39 with its third note two semitones up", kScale });
    presses.back().moved = { { 2, 200.0 } };
    pressScaleKeyFromTheEditor(started, presses.back());

    // The click on the moved note gives the editor the keys again.
    const std::string x = std::to_string(kThirdNoteX);
    const std::string y = std::to_string(kThirdNoteY - 2 * kSemitonePixels);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, x, y, "click", "1" }), 0);
    usleep(300000);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Delete" }), 0);
    EXPECT_EQ(started.captureUntilShowing("InstrumentEditorThirdNoteDeleted"), "") << started.program->getOutput();
    presses.push_back({ "key 39 without its third note", kScale });
    presses.back().removed = { 2 };
    pressScaleKeyFromTheEditor(started, presses.back());

    clickAt(started, kUndoButton);
    usleep(300000);
    clickAt(started, kUndoButton);
    EXPECT_EQ(started.captureUntilShowing("InstrumentEditorUndone"), "") << started.program->getOutput();
    presses.push_back({ "key 39 after two undos", kScale });
    presses.back().like = 0;
    pressScaleKeyFromTheEditor(started, presses.back());

    quitAndListen(started, wave, presses);
}

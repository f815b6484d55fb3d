// The phrase editor of the instrument's main window as a user works with it
// under a virtual X server: the demo soundbank's "Melodic" folder chosen
// from the program menu, a key's phrase opened in the "Editor" tab by a
// double click on its name, its notes dragged up or sideways, deleted and
// brought back and its start marker dragged in the time ruler with
// xdotool, and the key pressed on the keyboard strip of the "Sounds" tab
// after each edit. The sound is rendered in real time into a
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
// Its right half, where a press stretches the note's end; 48 pixels a
// quarter note (96 a second at the phrase's 120 bpm): snap "1/16", the
// editor's own, is 0.125 s, 12 pixels.
constexpr int kThirdNoteEndX = 214;
constexpr int kQuarterPixels = 48;
// The time ruler's start marker, on the phrase's first beat.
constexpr int kStartMarkerX = 85;
constexpr int kStartMarkerY = 229;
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

// The pointer pressed at (x, y) of the frame, moved `distance` pixels
// along one axis (down or right; up or left when negative) in steps of at
// most `stride` pixels, each given time to reach the program, and let go.
enum class Axis { Across, Down };
void drag(const ShownProgram& started, int x, int y, Axis axis, int distance, int stride)
{
    ASSERT_EQ(ShownProgram::xdotool(
                  { "mousemove", "--window", started.frame, std::to_string(x), std::to_string(y), "mousedown", "1" }),
        0);
    usleep(200000);
    for (int moved = 0; moved != distance;) {
        moved += distance > 0 ? std::min(stride, distance - moved) : std::max(-stride, distance - moved);
        const int atX = axis == Axis::Across ? x + moved : x;
        const int atY = axis == Axis::Down ? y + moved : y;
        ASSERT_EQ(
            ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(atX), std::to_string(atY) }),
            0);
        usleep(100000);
    }
    ASSERT_EQ(ShownProgram::xdotool({ "mouseup", "1" }), 0);
    usleep(300000);
}

// Key 39 pressed on the keyboard strip of the "Sounds" tab and held for
// `seconds`, by default past its phrase's end; then back to the editor.
void pressScaleKeyFromTheEditor(const ShownProgram& started, Press& press, double seconds = kScaleHeld)
{
    clickAt(started, kSoundsTab);
    usleep(300000);
    pressKeyboardRow(started, 72 - kScaleKey, seconds, press);
    clickAt(started, kEditorTab);
    usleep(300000);
}

// The instrument started with the "Melodic" program, key 39's phrase
// opened in the editor by a double click on its name.
void startWithScaleKeyInTheEditor(ShownProgram& started, const std::string& wave)
{
    startWithMelodicProgram(started, wave);
    if (testing::Test::HasFatalFailure())
        return;
    openKeyInTheEditor(started, kScaleKey);
    if (testing::Test::HasFatalFailure())
        return;
    ASSERT_EQ(started.captureUntilShowing("InstrumentEditorKey39"), "") << started.program->getOutput();
}

// Key 39 pressed once after the edits, held for `seconds`, then the
// program quit and the press listened to.
void pressScaleKeyAndListen(
    ShownProgram& started, const std::string& wave, const Press& press, double seconds = kScaleHeld)
{
    std::vector<Press> presses { press };
    pressScaleKeyFromTheEditor(started, presses.back(), seconds);
    quitAndListen(started, wave, presses);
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
    EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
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
    drag(started, kThirdNoteX, kThirdNoteY, Axis::Down, -2 * kSemitonePixels, 3);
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

// Key 39's phrase opened by a double click on its name; its third note
// (E4, 1.0 s to 1.45 s; the fourth, F4, from 1.5 s) pressed in its right
// half and dragged 40 pixels to the right in steps of 5. With the editor's
// snap "1/16" at the phrase's 120 bpm the end moves in steps of 0.125 s,
// each taken once the drag has gone past 12 pixels' worth (at 15, 30): two
// steps, 0.25 s, where a free stretch would have moved it 0.42 s. The
// stretched end pushes the next note's start: the key then plays F4 0.25 s
// later (to one buffer), the notes before and after it where they were.
// The picture was checked by eye: E4 two sixteenths longer, F4 as much
// shorter.
TEST(OVInstrumentEditorTest, ANoteStretchedSidewaysWithSnapSixteenthMovesTheNextStartInEighthSecondSteps)
{
    ShownProgram started;
    const std::string wave = started.folders.pathOf("played.wav");
    startWithScaleKeyInTheEditor(started, wave);
    if (testing::Test::HasFatalFailure())
        return;
    clickAt(started, kEmptySpace);
    usleep(300000);
    drag(started, kThirdNoteEndX, kThirdNoteY, Axis::Across, 40, 5);
    if (testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(started.captureUntilShowing("InstrumentEditorThirdNoteStretched"), "") << started.program->getOutput();

    Press press { "key 39 with its third note's end two sixteenths later", kScale };
    press.shifted = { { 3, 0.25 } };
    pressScaleKeyAndListen(started, wave, press);
}

// Key 39's phrase opened by a double click on its name, grid "1/8" chosen,
// and the start marker dragged in the time ruler 2.3 quarter notes to the
// right: it snaps to 2.5 (grid "1/4" would have taken it to 2.0, no snap
// left it at 2.3). The key then starts its phrase there, 1.25 s in at its
// 120 bpm: the first sound is the rest of its third note (E4, 1.0 s to
// 1.45 s) at once, its first two notes are not heard, and the fourth (F4)
// rises 0.25 s after the first sound (to one buffer), the others after it
// in their places, each at its pitch. The picture was checked by eye: the
// grid's lines an eighth apart and the white start marker on the second
// eighth of beat 3.
TEST(OVInstrumentEditorTest, TheStartMarkerDraggedOnTheEighthGridSnapsAndTheKeyStartsThere)
{
    ShownProgram started;
    const std::string wave = started.folders.pathOf("played.wav");
    startWithScaleKeyInTheEditor(started, wave);
    if (testing::Test::HasFatalFailure())
        return;
    chooseFromPopUp(started, kGridPopUp, kEighthItem);
    if (testing::Test::HasFatalFailure())
        return;
    usleep(300000);
    drag(started, kStartMarkerX, kStartMarkerY, Axis::Across, static_cast<int>(2.3 * kQuarterPixels), 10);
    if (testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(started.captureUntilShowing("InstrumentEditorStartMarkerMoved"), "") << started.program->getOutput();

    Press press { "key 39 from 2.5 quarter notes on", kScale };
    press.start = 2.5 * 0.5;
    pressScaleKeyAndListen(started, wave, press, kScaleHeld - press.start);
}

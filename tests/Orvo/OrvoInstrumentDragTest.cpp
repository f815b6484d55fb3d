// Phrases dragged onto the key table of the instrument's main window under a
// virtual X server, moved with xdotool as a user drags them: a phrase row of
// the soundbank browser onto a key, which then plays it; a folder row onto
// the bottom key, which fills the keys upward in the order of the bank's
// "sort.plist"; key rows dragged with Alt (a copy) and with Control (a move).
// What a key played is listened to with tests/tools/check-demo-soundbank.py
// (python3-soundfile, aubio and numpy, installed by scripts/install-deps: a
// missing one fails the test).
#include "tests/Orvo/support/PlayedMainWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The browser's rows (14 high) in the frame, besides the demo bank's row
// the main window's helpers know: its folder "Melodic" in column 1 while
// two columns show and once the third has narrowed them, and the phrase
// rows of column 2, listed by name ("C Major Scale" is the fourth), away
// from their play buttons.
constexpr const char* kMelodicInTwoColumns[] = { "220", "223" };
constexpr const char* kMelodicInThreeColumns[] = { "160", "223" };
constexpr const char* kScaleRow[] = { "330", "237" };

// A point in the upper half of a key-table row: the table takes the row
// boundary nearest the pointer as the row dropped on.
std::string rowY(int row)
{
    return std::to_string(kKey36Y - 16 * (36 - row) - 4);
}

// The pointer pressed at `from`, moved sideways past the drag threshold,
// then in small steps onto `to` and let go there, with `modifier` ("alt",
// "ctrl", or empty) held throughout. Each step waits for the program: the
// drag begins only while the button is still down when the program reads
// the first move, and a release before the table has answered the drag
// would cancel the drop.
void dragInFrame(const ShownProgram& started, const std::string& fromX, const std::string& fromY,
    const std::string& toX, const std::string& toY, const std::string& modifier = std::string())
{
    if (!modifier.empty())
        ASSERT_EQ(ShownProgram::xdotool({ "keydown", modifier }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, fromX, fromY, "mousedown", "1" }), 0);
    usleep(300000);
    const std::string sideways = std::to_string(std::stoi(fromX) + 30);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, sideways, fromY }), 0);
    usleep(500000);
    for (int step = 0; step < 4; ++step) {
        ASSERT_EQ(ShownProgram::xdotool(
                      { "mousemove", "--window", started.frame, std::to_string(std::stoi(toX) + step), toY }),
            0);
        usleep(300000);
    }
    ASSERT_EQ(ShownProgram::xdotool({ "mouseup", "1" }), 0);
    if (!modifier.empty())
        ASSERT_EQ(ShownProgram::xdotool({ "keyup", modifier }), 0);
    usleep(300000);
}

// From a fresh profile with the demo soundbank installed, its sound
// rendered into `wave`: the main window as it first shows, then the bank
// and its folder "Melodic" opened in the browser.
void startWithMelodicFolderOpen(ShownProgram& started, const std::string& wave)
{
    startWithDemoSoundbank(started, wave);
    if (testing::Test::HasFatalFailure())
        return;
    ASSERT_EQ(started.captureUntilShowing("InstrumentMainWindowWithDemoBank"), "") << started.program->getOutput();
    // The first click only brings the window the focus.
    clickAt(started, kBankRow);
    usleep(700000);
    clickAt(started, kBankRow);
    usleep(700000);
    clickAt(started, kMelodicInTwoColumns);
    usleep(700000);
}

} // namespace

// The phrase row "C Major Scale" dragged onto row 12 of the key table maps
// key 60 with the phrase as the browser adapts it (the instrument's 120 bpm
// and "Map Scale" in C major leave this phrase as it is) and selects the
// row, which shows the phrase's name (the picture was checked by eye). Key
// 60 pressed on the keyboard strip then plays it: each note where the
// phrase's table puts it and at its pitch (5 cents), without a click (no
// step above s + p/32).
TEST(OVInstrumentDragTest, APhraseRowDroppedOnRow12MapsKey60WhichThenPlaysIt)
{
    ShownProgram started;
    const std::string wave = started.folders.pathOf("played.wav");
    startWithMelodicFolderOpen(started, wave);
    if (testing::Test::HasFatalFailure())
        return;
    dragInFrame(started, kScaleRow[0], kScaleRow[1], std::to_string(kNameColumnX), rowY(12));
    if (testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(started.captureUntilShowing("InstrumentDragPhraseOnKey60"), "") << started.program->getOutput();

    std::vector<Press> presses;
    presses.push_back({ "key 60 held 2.2 s after the drop", "/Melodic/C Major Scale.wav" });
    pressKeyboardRow(started, 12, 2.2, presses.back());
    quitAndListen(started, wave, presses);
}

// The folder row "Melodic" dragged onto row 36 fills keys 36 to 41 with its
// phrases in the order of the bank's "sort.plist" ("C Major", "C4",
// "A Minor", "A4", "Voice"; the two "A4" phrases by name) and selects key
// 36. Then key 38's row dragged with Alt onto row 30 copies its phrase to
// key 42 and keeps it on 38; key 37's row dragged with Control onto row 29
// moves its phrase to key 43 and leaves 37 empty (the pictures were checked
// by eye).
TEST(OVInstrumentDragTest, AFolderFillsKeysInSortOrderAndKeyRowsAreCopiedWithAltAndMovedWithControl)
{
    ShownProgram started;
    const std::string wave = started.folders.pathOf("played.wav");
    startWithMelodicFolderOpen(started, wave);
    if (testing::Test::HasFatalFailure())
        return;
    dragInFrame(started, kMelodicInThreeColumns[0], kMelodicInThreeColumns[1], std::to_string(kNameColumnX), rowY(36));
    if (testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(started.captureUntilShowing("InstrumentDragMelodicFolder"), "") << started.program->getOutput();

    const std::string x = std::to_string(kNameColumnX);
    dragInFrame(started, x, rowY(34), x, rowY(30), "alt");
    if (testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(started.captureUntilShowing("InstrumentDragKeyCopied"), "") << started.program->getOutput();
    dragInFrame(started, x, rowY(35), x, rowY(29), "ctrl");
    if (testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(started.captureUntilShowing("InstrumentDragKeyMoved"), "") << started.program->getOutput();
    started.choose("14", "25");
    EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
}

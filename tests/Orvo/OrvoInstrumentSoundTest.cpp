// The instrument as a user plays it from its main window under a virtual X
// server, its sound rendered in real time by the device that writes each
// buffer into a WAVE file ("Render Clock", 256 frames at 48 kHz, each
// buffer's start on the monotonic clock beside it): a folder of the demo
// soundbank chosen from the program menu, keys pressed on the key table's
// keyboard.
// What it played is listened to with tests/tools/check-demo-soundbank.py
// (python3-soundfile, aubio and numpy, installed by scripts/install-deps: a
// missing one fails the test).
#include "tests/Orvo/support/PlayedMainWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// From a fresh profile with the demo soundbank installed: the program menu
// shows the bank's folders at its top level (one bank), and its "Melodic"
// maps the folder's phrases, in the order the bank lists them (by name),
// from key 36 up; the key table, scrolled to them, names them (the picture
// was checked by eye). Each key held on the keyboard strip and let go
// outside the table plays its phrase from within 2 buffers + 1 ms of the
// moment the instrument queued the key (counted in the device's buffers,
// from the rendering device's key list, so that a late hand-over by the
// window system under load changes nothing) and not before the press (the
// time the server took it), each note where its table puts it
// (a note after a gap rises within one buffer of its place) and at its
// pitch (5 cents), without a click at any note's start, end or at the
// release (no step above s + p/32), and the sound ends after the release:
// key 36 ("A Minor Arpeggio", legato, a note every 0.3 s at 100 bpm) held
// 1.6 s, over seven notes up and down again, key 39 ("C Major Scale", a note
// a beat at 120 bpm with a gap before each) held 2.2 s. Each phrase plays at
// the tempo over its own: at the start-up tempo of 120 bpm aubio's onset
// detector hears the arpeggio's notes 0.25 s apart, and with "60" typed into
// the tempo field, key 36 held 2.2 s again, 0.50 s apart (within 15 ms),
// past its legato steps from E4 to A4 (at 1.5 s) and from A4 to C5.
TEST(OVInstrumentSoundTest, KeysPressedOnTheKeyTablePlayTheFoldersPhrasesFromTheProgramMenu)
{
    ShownProgram started;
    const std::string wave = started.folders.pathOf("played.wav");
    startWithMelodicProgram(started, wave);
    if (testing::Test::HasFatalFailure())
        return;

    std::vector<Press> presses;
    presses.push_back({ "key 36 held 1.6 s, let go outside the table", "/Melodic/A Minor Arpeggio.wav", 100.0 / 120.0 });
    presses.back().spacing = 0.25;
    pressKeyboardRow(started, 36, 1.6, presses.back());

    presses.push_back({ "key 39 held 2.2 s", "/Melodic/C Major Scale.wav" });
    pressKeyboardRow(started, 33, 2.2, presses.back());

    // The server hands the program its events in order: the Return that
    // takes the tempo comes before the key's press.
    typeTempo(started, "60");
    presses.push_back({ "key 36 at 60 bpm held 2.2 s", "/Melodic/A Minor Arpeggio.wav", 100.0 / 60.0 });
    presses.back().spacing = 0.5;
    pressKeyboardRow(started, 36, 2.2, presses.back());

    quitAndListen(started, wave, presses);
}

// The controls above the key table change what the keys play, set as a
// user sets them: the tempo typed into its field ("90" and Return)
// stretches each phrase by its own tempo over 90 (key 39's notes, a beat of
// 120 bpm apart with a gap before each, rise within one buffer of 60/90 s
// apart; key 36's, of 100 bpm, stretch by 100/90); the pitch slider
// turned up by five notches of the wheel (0.5, the selected key 36's) puts
// every note of that key 600 cents up (5 cents); and automation row 1 with
// the target "Volume" and its value turned to 0.5 lowers key 36 by 6.0 dB
// (0.1) against the same notes played before.
TEST(OVInstrumentSoundTest, TheTempoThePitchSliderAndAnAutomationRowChangeWhatTheKeysPlay)
{
    ShownProgram started;
    const std::string wave = started.folders.pathOf("played.wav");
    startWithMelodicProgram(started, wave);
    if (testing::Test::HasFatalFailure())
        return;
    constexpr double kScaleStretch = 120.0 / 90.0;
    constexpr double kArpeggioStretch = 100.0 / 90.0;

    typeTempo(started, "90");
    usleep(300000);
    std::vector<Press> presses;
    presses.push_back({ "key 39 at 90 bpm", "/Melodic/C Major Scale.wav", kScaleStretch });
    pressKeyboardRow(started, 33, 3.0, presses.back());

    wheelUpAt(started, kPitchSlider, 5);
    presses.push_back({ "key 36 with the pitch at 0.5", "/Melodic/A Minor Arpeggio.wav", kArpeggioStretch, 600.0 });
    pressKeyboardRow(started, 36, 1.4, presses.back());

    clickAt(started, kAutomationTab);
    chooseFromPopUp(started, kFirstAutomationTarget, kVolumeTargetItem);
    wheelUpAt(started, kFirstAutomationValue, 10);
    clickAt(started, kSoundsTab);
    usleep(300000);
    presses.push_back(
        { "key 36 with automation row 1 on Volume at 0.5", "/Melodic/A Minor Arpeggio.wav", kArpeggioStretch, 600.0,
            -6.0, 1 });
    pressKeyboardRow(started, 36, 1.4, presses.back());

    quitAndListen(started, wave, presses);
}

// The browser opened at the demo bank's "Melodic" folder shows its phrases
// as rows "01" on with their waveforms and notes (the picture was checked by
// eye). With the tempo at 90 the play button of "C Major Scale" (row 04)
// previews it stretched by 120/90 (each note within one buffer of its
// place, at its pitch within 5 cents, starting within 150 ms of the press,
// the time to make the phrase); with "Transpose" and the key "D" the same
// press plays every note 200 cents up.
TEST(OVInstrumentSoundTest, APhraseRowsPlayButtonPreviewsItAtTheTempoAndInTheKey)
{
    ShownProgram started;
    const std::string wave = started.folders.pathOf("played.wav");
    startWithMelodicProgram(started, wave);
    if (testing::Test::HasFatalFailure())
        return;
    constexpr double kStretch = 120.0 / 90.0;
    // Held past the phrase's end (4 s at 120 bpm, 5.3 s at 90): the
    // preview stops at once when the button is let go.
    constexpr double kHeld = 5.8;
    typeTempo(started, "90");
    openMelodicFolderInTheBrowser(started);
    EXPECT_EQ(started.captureUntilShowing("InstrumentBrowserMelodic"), "") << started.program->getOutput();

    std::vector<Press> presses;
    presses.push_back({ "C Major Scale previewed at 90 bpm", "/Melodic/C Major Scale.wav", kStretch });
    presses.back().startAllowance = kPreviewAllowance;
    holdAt(started, kScalePlayButton, kHeld, presses.back());

    chooseFromPopUp(started, kScaleMode, kTransposeItem);
    chooseFromPopUp(started, kPreviewKey, kKeyDItem);
    usleep(300000);
    presses.push_back({ "C Major Scale previewed in D", "/Melodic/C Major Scale.wav", kStretch, 200.0 });
    presses.back().startAllowance = kPreviewAllowance;
    holdAt(started, kScalePlayButton, kHeld, presses.back());

    quitAndListen(started, wave, presses);
}

// The soundbank browser's preview as a user hears it under a virtual X
// server: the instrument started from a fresh profile with the demo
// soundbank installed, its sound rendered in real time by the device that
// writes each buffer into a WAVE file ("Render Clock", 256 frames at
// 48 kHz), the browser opened at the bank's "Melodic" folder and play
// buttons pressed with the pointer. What it played is listened to with
// tests/tools/check-demo-soundbank.py (python3-soundfile, aubio and numpy,
// installed by scripts/install-deps: a missing one fails the test).
#include "tests/Orvo/support/PlayedMainWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// How long the phrases play at the instrument's 120 bpm before they loop or
// the next one follows (their lengths in whole quarter notes): "C Major
// Scale" 4 s, "C4 G4 Glide" and "Voice 120 Hz" (2.7 s recordings) 2.5 s.
constexpr double kScaleSeconds = 4.0;
constexpr double kGlideSeconds = 2.5;
constexpr double kVoiceSeconds = 2.5;

// The instrument shown with the browser opened at "Melodic": its rows
// "01" to "06" show the phrases' waveforms with their notes (the picture
// was checked by eye), the bank and the folder chosen in the columns
// before.
void startWithMelodicFolderOpen(ShownProgram& started, const std::string& wave)
{
    startWithMelodicProgram(started, wave);
    if (testing::Test::HasFatalFailure())
        return;
    openMelodicFolderInTheBrowser(started);
    EXPECT_EQ(started.captureUntilShowing("InstrumentBrowserRows"), "") << started.program->getOutput();
}

} // namespace

// "Map Scale" onto "Minor (natural)" in the key of C: the play button of
// "C Major Scale", held past the phrase's end, plays its E, A and B as E
// flat, A flat and B flat (each 100 cents down, within 5 cents) and the
// other notes as they are. Then in "Cycle" a click on the same button
// loops the phrase: heard whole twice and on into a third pass, each pass
// from where the one before ends (its notes' starts within a buffer), until
// the next click, after which the sound fades out (no step above the click
// bound) and stays silent.
TEST(OVInstrumentPreviewTest, MapScalePlaysTheScalesNotesAndCycleLoopsUntilTheNextPress)
{
    ShownProgram started;
    const std::string wave = started.folders.pathOf("played.wav");
    startWithMelodicFolderOpen(started, wave);
    if (testing::Test::HasFatalFailure())
        return;

    chooseFromPopUp(started, kScaleTemplate, kNaturalMinorItem);
    usleep(300000);
    std::vector<Press> presses;
    presses.push_back({ "C Major Scale mapped onto C natural minor", "/Melodic/C Major Scale.wav" });
    presses.back().startAllowance = kPreviewAllowance;
    presses.back().mapped = { { 4, -100.0 }, { 9, -100.0 }, { 11, -100.0 } };
    holdAt(started, kScalePlayButton, kScaleSeconds + 0.6, presses.back());

    chooseFromPopUp(started, kPlayMode, kCycleItem);
    usleep(300000);
    presses.push_back({ "C Major Scale cycled", "/Melodic/C Major Scale.wav" });
    Press& cycled = presses.back();
    cycled.startAllowance = kPreviewAllowance;
    cycled.mapped = presses.front().mapped;
    cycled.passes = 3;
    cycled.on = clickThenTime(started, kScalePlayButton);
    // Into the third pass's third note (1.0 s to 1.45 s of the phrase).
    usleep(static_cast<useconds_t>((2.0 * kScaleSeconds + 1.2) * 1e6 - 300000));
    cycled.off = clickThenTime(started, kScalePlayButton);
    usleep(600000);

    quitAndListen(started, wave, presses);
}

// "Folder" from "C4 G4 Glide" (row 05): the folder plays through from
// there, "Voice 120 Hz" (row 06) right after it, each at its pitches and
// each note where its table puts it, then silence (the folder's last
// phrase). The browser's selection follows the phrase that plays: while the
// second plays its row is selected and marked as playing, and once the
// folder has ended the row stays selected without the mark (the pictures
// were checked by eye).
TEST(OVInstrumentPreviewTest, FolderPlaysTheFolderThroughWithTheSelectionFollowing)
{
    ShownProgram started;
    const std::string wave = started.folders.pathOf("played.wav");
    startWithMelodicFolderOpen(started, wave);
    if (testing::Test::HasFatalFailure())
        return;

    chooseFromPopUp(started, kPlayMode, kFolderItem);
    usleep(300000);
    std::vector<Press> presses;
    presses.push_back({ "the folder from C4 G4 Glide", "/Melodic/C4 G4 Glide.wav" });
    Press& folder = presses.back();
    // The press makes the folder's first two phrases, the one to play and
    // the one to follow it.
    folder.startAllowance = 2.0 * kPreviewAllowance;
    folder.then = { "/Melodic/Voice 120 Hz.wav" };
    folder.on = clickThenTime(started, kGlidePlayButton);
    usleep(static_cast<useconds_t>((kGlideSeconds + 0.5) * 1e6 - 300000));
    EXPECT_EQ(started.captureUntilShowing("InstrumentBrowserFolderSecondPlays"), "") << started.program->getOutput();
    // Past the folder's end: its sound has ended there.
    const double ended = folder.on + kGlideSeconds + kVoiceSeconds + 0.2;
    while (GNAudioGetTime() < ended)
        usleep(50000);
    folder.off = ended;
    EXPECT_EQ(started.captureUntilShowing("InstrumentBrowserFolderEnded"), "") << started.program->getOutput();

    quitAndListen(started, wave, presses);
}

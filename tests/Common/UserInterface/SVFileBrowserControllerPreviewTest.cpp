// The Melody Manager's previews through a file player on the headless
// engine host: a press plays, a second press on the same file stops,
// another file switches; the stored range decides where playing starts;
// the play modes loop or follow the folder; an unreadable arrangement
// document leaves the player without arrangement.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/UserInterface/SVFileBrowserController.h"
#include "Common/UserInterface/SVFileBrowserDataField.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"

#include "Common/UserInterface/SVFileBrowserOverView.h"
#include "Common/UserInterface/SVMidiInfoDictionary.h"
#include "tests/Common/UserInterface/MidiReaderFixtures.h"
#include "tests/support/PlayerOnHeadlessHost.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The controller takes its mixer through a plain function pointer, which can't capture the
// fixture, so the fixture leaves its host's mixer here. It is null outside a test: SetUp fills it
// and TearDown clears it.
GNAudioMixer* gHostMixer = nullptr;

GNAudioMixer* hostMixer()
{
    return gHostMixer;
}

GNFilePath* pathOf(const fs::path& path)
{
    return GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
}

// A 440 Hz sine at the rate, one second long unless said.
void writeSine(const fs::path& path, double rate, double seconds = 1)
{
    // The product is cut to whole frames: 44100 Hz for 3 s gives 132300.
    const auto frames = static_cast<int32_t>(rate * seconds);
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * i / rate));
    GNSoundFile* writer = GNSoundFile::createForWritingAtPath(pathOf(path), GNSoundFileFormatWAVE, GNAudioMono, rate,
        GNAudioSampleFormatFloat32);
    // A fatal assertion returns only from this helper, so after a failure here the calling test
    // still goes on, without its file.
    ASSERT_NE(writer, nullptr);
    // One pointer per channel; the file is mono, so there is just one.
    const float* channels[] = { samples.data() };
    writer->appendSamples(channels, frames);
    writer->close();
}

// Asks for the sound file only while the player is playing, so a stopped player that still holds a
// file reads as "(silent)", and so does a playing one without a sound file.
std::string playingName(SVArrangementPlayer* player)
{
    GNSoundFile* file = player->isPlayingInRange() ? player->getSoundFile() : nullptr;
    return file ? file->getFilePath()->getLastPathComponent()->getUTF8String() : std::string("(silent)");
}

// Two files of different sample rates let the tests switch files and notice a position counted at
// the wrong rate.
class SVFileBrowserPreview : public PlayerOnHeadlessHost {
protected:
    void SetUp() override
    {
        PlayerOnHeadlessHost::SetUp();
        // Emptied before the controller is made, so that nothing stored by an earlier test can
        // reach it.
        useTestPreferences()->getDictionary()->removeAllObjects();
        // Set before the function is handed over, so the controller can't get a null mixer from it
        // during a test.
        gHostMixer = host->getMixer();
        SVFileBrowserController::setMixerFunction(&hostMixer);
        controller = SVFileBrowserController::allocAndInit();
        writeSine(folder / "a.wav", 44100);
        writeSine(folder / "b.wav", 48000);
    }
    void TearDown() override
    {
        // The preview ends and the controller goes while the mixer function still answers; only
        // then is the function taken away.
        controller->stopPreview();
        controller.reset();
        SVFileBrowserController::setMixerFunction(nullptr);
        gHostMixer = nullptr;
        // Queued notifications are delivered while the host and player still exist, since the base
        // class tears down after this.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        PlayerOnHeadlessHost::TearDown();
    }

    GNRef<SVFileBrowserController> controller;
    TemporaryFolder folder;
};

TEST_F(SVFileBrowserPreview, ASecondPressStopsAndAnotherFileSwitches)
{
    // The tests drive the controller but read the fixture's player, which means something only if
    // both are the same object.
    ASSERT_EQ(SVFileBrowserController::getPreviewPlayer(), player.get());
    struct Press {
        const char* file;
        const char* playing;
        bool timer;
    };
    // The rows build on each other: each press meets the state the row before it left, so their
    // order matters.
    const Press presses[] = {
        { "a.wav", "a.wav", true },       // plays
        { "a.wav", "(silent)", false },   // the same again: stops
        { "a.wav", "a.wav", true },       // and plays again
        { "b.wav", "b.wav", true },       // another file switches
        { nullptr, "(silent)", false },   // a press without file stops
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.file ? press.file : "(no file)");
        controller->playRequested(nullptr, press.file ? pathOf(folder / press.file) : nullptr);
        EXPECT_EQ(playingName(player), press.playing);
        EXPECT_EQ(controller->hasPlaybackTimer(), press.timer);
    }
}

// The pitch of a stretch of sound from its rising zero crossings.
double pitchOf(const std::vector<float>& heard, size_t first, size_t count, double rate)
{
    // Positions of the rises in samples, with fractions: -0.1 at index 10 and 0.3 at index 11 put
    // the crossing at 10.25.
    std::vector<double> rises;
    // Starts one past the first sample because each step looks back at its predecessor, and ends
    // early if the sound is shorter than the stretch. A sample of exactly 0 counts once, as the
    // end of a rise.
    for (size_t i = first + 1; i < first + count && i < heard.size(); ++i)
        if (heard[i - 1] < 0 && heard[i] >= 0)
            rises.push_back(i - 1 + heard[i - 1] / (heard[i - 1] - heard[i]));
    // A single rise spans no period. The 0 returned makes the caller's log2 minus infinity, so
    // silence fails the pitch check.
    if (rises.size() < 2)
        return 0;
    // n rises enclose n - 1 periods: rises at 10.25, 110.25 and 210.25 at 44000 Hz give 2 / (200 /
    // 44000) = 440 Hz.
    return (rises.size() - 1) / ((rises.back() - rises.front()) / rate);
}

TEST_F(SVFileBrowserPreview, APressSoundsTheFileAndASecondPressSilencesIt)
{
    // What is heard comes at the device's rate, not the file's, so positions and pitch are
    // reckoned with this one.
    const double rate = device()->getSampleRate();
    controller->playRequested(nullptr, pathOf(folder / "b.wav"));
    const std::vector<float> heard = play(0.5);
    ASSERT_GT(heard.size(), static_cast<size_t>(0.4 * rate));
    // 440 Hz within 5 cents, whatever the file's rate (48 kHz here).
    const double pitch = pitchOf(heard, static_cast<size_t>(0.1 * rate), static_cast<size_t>(0.35 * rate), rate);
    // Five cents are about 1.3 Hz here. Played without rate conversion on a 44.1 kHz device, the
    // file would sound at 404.25 Hz, some 147 cents low.
    EXPECT_NEAR(1200 * std::log2(pitch / 440), 0, 5) << pitch << " Hz";

    controller->playRequested(nullptr, pathOf(folder / "b.wav"));
    const std::vector<float> after = play(0.2);
    // The peak covers the whole stretch from its first sample, so a tail left after the stop would
    // show too.
    float loudest = 0;
    for (float sample : after)
        loudest = std::max(loudest, std::abs(sample));
    EXPECT_LT(loudest, 1e-4f);
}

TEST_F(SVFileBrowserPreview, PlayingStartsAtTheStoredRangeOrTheFileStart)
{
    struct RangeCase {
        float start, length;
        const char* file;
        double rate;
    };
    const RangeCase cases[] = {
        { -1, 0, "a.wav", 44100 },      // none stored: from the start, over the whole file
        { 0.5f, 0.25f, "a.wav", 44100 },  // a chosen range
        { 0.25f, 0, "b.wav", 48000 },   // no length: to the end, at the file's own rate
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.start);
        // The first two rows use the same file, and a second press on a playing file would stop it
        // instead of starting at the new range.
        controller->stopPreview();
        controller->setSelection(c.start, c.length, -1, 0, 0);
        controller->playRequested(nullptr, pathOf(folder / c.file));
        ASSERT_EQ(playingName(player), c.file);
        // The position counts the file's own frames: 0.5 s at 44100 Hz is 22050, 0.25 s at 48000
        // Hz is 12000. The -1 for "none stored" is raised to 0.
        EXPECT_EQ(player->getPlayPosition(), static_cast<int64_t>(c.rate * std::max(c.start, 0.0f)));
        // With nothing stored, the press itself fills in the range: start 0 and the file's full
        // second.
        if (c.start < 0) {
            EXPECT_EQ(controller->getSelectionStart(), 0);
            EXPECT_NEAR(controller->getSelectionLength(), 1.0, 1e-6);
        }
    }
}

// A definition whose first note sounds at 1.5 s: with overviews of notes
// shown, playing starts there.
TEST_F(SVFileBrowserPreview, WithNotesShownPlayingStartsAtTheFirstNote)
{
    const fs::path sound = folder / "late.wav";
    writeSine(sound, 44100, 3);
    ASSERT_TRUE(writeDefinitionWithMidi(sound, dataOfBytes(definitionMidi()), 1.5));
    // A definition with notes can be written anew.
    controller->setSelectedPaths(GNList::createWithObjects(pathOf(sound)));
    EXPECT_TRUE(controller->validateAction(GNString::createWithCString("SVFileBrowserUpdateSvdAction")));
    EXPECT_TRUE(controller->validateAction(GNString::createWithCString("SVFileBrowserEditSelectedFileDefinitionAction")));
    controller->setSelectedPaths(nullptr);
    struct StartCase {
        bool overviews;
        int32_t mode;
        double start;
    };
    const StartCase cases[] = {
        { true, 2, 1.5 },   // notes shown: from the first note
        { true, 0, 0.0 },   // the waveform alone: from the start
        { false, 2, 0.0 },  // no overviews: from the start
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.overviews) + " mode " + std::to_string(c.mode));
        controller->stopPreview();
        // A press leaves its range in the controller, as the checks below read it, so without this
        // the 1.5 s of the first row would carry into the next.
        controller->resetSelection();
        controller->setShowsOverview(c.overviews);
        controller->getOverViewPrototype()->setDisplayMode(c.mode);
        controller->playRequested(nullptr, pathOf(sound));
        EXPECT_NEAR(controller->getSelectionStart(), c.start, 1e-6);
        // The range runs from the start to the end of the 3 s file: 1.5 s remain when playing
        // starts at the note, where the position is frame 66150.
        EXPECT_NEAR(controller->getSelectionLength(), 3 - c.start, 1e-4);
        EXPECT_EQ(player->getPlayPosition(), static_cast<int64_t>(44100 * c.start));
    }
}

TEST_F(SVFileBrowserPreview, PlayModesLoopOrFollowTheFolder)
{
    // Nothing plays yet; the mode changes below must reach the player at once, not with the next
    // press.
    controller->setSelectedPaths(GNList::createWithObjects(pathOf(folder / "a.wav")));
    controller->setPlayMode(SVFileBrowserController::PlayLoop);
    EXPECT_TRUE(player->getLoopMode());
    EXPECT_EQ(player->getSoundFileSequence(), nullptr);
    controller->playRequested(nullptr, pathOf(folder / "a.wav"));
    // The press must keep the loop mode set before it.
    EXPECT_TRUE(player->getLoopMode());

    controller->setPlayMode(SVFileBrowserController::PlayFolder);
    EXPECT_FALSE(player->getLoopMode());
    GNList* sequence = player->getSoundFileSequence();
    // Fatal, like the count check, because the element access below needs a list with entries. The
    // two are the files SetUp wrote.
    ASSERT_NE(sequence, nullptr);
    ASSERT_EQ(sequence->getCount(), 2);
    EXPECT_EQ(static_cast<GNFilePath*>(sequence->getObjectAtIndex(0))->getLastPathComponent()->getUTF8String(),
        "a.wav");

    controller->setPlayMode(SVFileBrowserController::PlayOnce);
    EXPECT_FALSE(player->getLoopMode());
    EXPECT_EQ(player->getSoundFileSequence(), nullptr);
}

TEST_F(SVFileBrowserPreview, AnUnreadableArrangementDocumentLeavesNoArrangement)
{
    // Larger than the size that shows the loading text, and no arrangement.
    const fs::path document = folder / "Broken.sar";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the document is read.
    std::ofstream(document, std::ios::binary) << std::string(102401, 'x');
    GNRef<SVFileBrowserDataField> cell = SVFileBrowserDataField::create();
    cell->setFilePath(pathOf(document));
    // Unlike the other tests this one passes a cell, whose loading state must be over by the time
    // the call returns, although the reading failed.
    controller->playRequested(cell, pathOf(document));
    EXPECT_EQ(player->getArrangement(), nullptr);
    EXPECT_EQ(player->getPreviewSource(), nullptr);
    EXPECT_FALSE(cell->isLoading());
}

TEST_F(SVFileBrowserPreview, PreviewsStartStopAndSwapWhileTheAudioThreadPlays)
{
    // An arrangement document to swap in.
    GNRef<SVArrangement> arrangement = SVArrangement::allocAndInit();
    arrangement->addNewTrack();
    arrangement->setClickState(true);
    const fs::path song = folder / "song.sar";
    ASSERT_TRUE(SVArrangementFile::writeArrangementToFile(arrangement, pathOf(song)));
    // The song is on disk by now, so the presses below load it from the file and don't need this
    // object.
    arrangement->dismantle();
    controller->setSelectedPaths(GNList::createWithObjects(pathOf(folder / "a.wav")));

    constexpr int32_t kBuffers = 200;
    // Counts finished buffers; the audio thread stores it and this thread reads it to know when to
    // end.
    std::atomic<int32_t> rendered { 0 };
    std::thread audio([&] {
        for (int32_t b = 0; b < kBuffers; ++b) {
            device()->renderNextBuffer();
            rendered.store(b + 1, std::memory_order_release);
        }
    });
    int32_t steps = 0;
    // Runs as long as the audio thread renders, so the number of steps varies. No fatal assertion
    // may stand before the join: returning early would destroy a running thread, which ends the
    // program.
    while (rendered.load(std::memory_order_acquire) < kBuffers) {
        // Each round ends with a stop, so the press on a.wav that opens the next one starts
        // playing instead of toggling it off.
        switch (steps % 5) {
        case 0:
            controller->playRequested(nullptr, pathOf(folder / "a.wav"));
            break;
        case 1:
            controller->setPlayMode(SVFileBrowserController::PlayFolder);
            player->timerStep();
            break;
        case 2:
            controller->playRequested(nullptr, pathOf(song));
            break;
        case 3:
            controller->playRequested(nullptr, pathOf(folder / "b.wav"));
            controller->setPlayMode(SVFileBrowserController::PlayOnce);
            break;
        default:
            controller->stopPreview();
            break;
        }
        ++steps;
    }
    audio.join();
    // Without a step the audio thread would have rendered alone and the test would have shown
    // nothing.
    EXPECT_GT(steps, 0);
    // Still usable afterwards (stopped first: a press on what plays stops it).
    controller->stopPreview();
    controller->playRequested(nullptr, pathOf(folder / "a.wav"));
    EXPECT_EQ(playingName(player), "a.wav");
}

} // namespace

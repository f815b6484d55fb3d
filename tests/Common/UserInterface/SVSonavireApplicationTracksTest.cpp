// The application's operations on all tracks of the current arrangement:
// recording on six tracks, emptying and duplicating (with their questions),
// detection parameters from the source waves, the filter commands and the
// MIDI-edits-poly-tracks switch.
#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "Common/Model/SVNotesPasteboard.h"
#include "Common/Model/SVSourceWavePool.h"
#include "tests/support/RecordedMelodyFixtures.h"
#include "tests/support/SourceWaveFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records its questions and answers each with `answer`; the current
// arrangement is the test's.
class TracksApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(TracksApplication)
public:
    // Titles in the order asked. The vector grows with each question, so a test that compares it
    // as a whole also checks how many were asked.
    std::vector<std::string> questions;
    // The button index that showAlert returns. In these tests 0 stands for "Yes" and 1 for
    // "Cancel"; it stays in force until a test changes it.
    int32_t answer = 0;

    // Stands in for the dialog so that the operations run without a user. Only the title is kept,
    // and a null title is recorded as an empty string.
    int32_t showAlert(GNString* title, GNString*, GNString*, GNString*, GNString*) override
    {
        questions.push_back(title ? title->getUTF8String() : "");
        return answer;
    }
    void setArrangementForTest(SVArrangement* arrangement) { _currentArrangement = arrangement; }
};

GN_DEFINE_CLASS(TracksApplication, SVSonavireApplication) { }

// Puts an application on top of the recorded-melody fixture. Both work on the same arrangement, so
// a test can build tracks through the fixture and look there for what the application did.
class TracksTest : public RecordedMelodyTest {
protected:
    void SetUp() override
    {
        RecordedMelodyTest::SetUp();
        // Copies of notes find their recording in the pool.
        SVSourceWavePool::getSharedInstance()->addSourceWave(wave, posixFilePath(folder / "Take.wav"));
        // Comes after the base SetUp, which provides the arrangement handed over on the next line.
        application = TracksApplication::allocAndInit();
        application->setArrangementForTest(arrangement);
    }
    void TearDown() override
    {
        // The application lets go of the arrangement before it is released itself and before the
        // base fixture tears down.
        application->setArrangementForTest(nullptr);
        application.reset();
        // The pasteboard and the source wave pool are shared by all tests in the process. Clearing
        // the one and giving the other an empty list to hold keeps copied notes and their waves
        // from reaching the next test.
        SVNotesPasteboard::clear();
        SVSourceWavePool::getSharedInstance()->holdSourceWavesForPasteboard(GNList::create());
        RecordedMelodyTest::TearDown();
        emptySourceWavePool();
    }

    // The melody of a new track, holding a note of 0.5 s at `start` (of the
    // recording, played where it was recorded) at `cents`.
    SVMelody* addMelodyWithNote(double start, float cents)
    {
        // The first call fills the empty melody of the single track the arrangement starts with,
        // and later calls add a track. So n calls on a fresh arrangement give n tracks, not n + 1.
        SVMelody* target = arrangement->getTrackCount() == 1 && melody->getNotes()->getCount() == 0
            ? melody.get()
            : arrangement->addNewTrack()->getMelody();
        SVWaveSegment* segment = segmentWithNotes(wave, start, 0.5, { { start, start + 0.5 } });
        noteAt(segment->getNotes(), 0)->_setNoteType(SVMelodyNote::TypeTonal);
        // Pitches are in cents, 100 to a semitone: 6000 and 6200 lie a whole tone apart.
        noteAt(segment->getNotes(), 0)->_setOrigPitchCenter(cents);
        placeOnTheScore(target, segment);
        return target;
    }

    TracksApplication* tracks() { return application; }

    GNRef<TracksApplication> application;
};

} // namespace

TEST_F(TracksTest, EmptyingAsksOnlyWithMelodiesAndCutsEveryNoteOnYes)
{
    // An arrangement without tracks has no melody: no question.
    GNRef<SVArrangement> bare = SVArrangement::allocAndInit();
    // Guards the case itself: with a track in it, the arrangement would no longer test the path
    // without melodies.
    ASSERT_EQ(bare->getTrackCount(), 0);
    tracks()->setArrangementForTest(bare);
    tracks()->emptyAllTracks();
    EXPECT_TRUE(tracks()->questions.empty());
    // addMelodyWithNote fills the fixture's arrangement, so the application must point there again
    // before the next call.
    tracks()->setArrangementForTest(arrangement);

    SVMelody* first = addMelodyWithNote(1.0, 6000.0f);
    SVMelody* second = addMelodyWithNote(3.0, 6200.0f);
    // "Cancel" keeps the notes.
    tracks()->answer = 1;
    tracks()->emptyAllTracks();
    EXPECT_EQ(tracks()->questions, (std::vector<std::string> { "Empty Tracks" }));
    EXPECT_EQ(first->getNotes()->getCount(), 1);
    EXPECT_EQ(second->getNotes()->getCount(), 1);
    // "Yes" cuts them all.
    tracks()->answer = 0;
    tracks()->emptyAllTracks();
    EXPECT_EQ(first->getNotes()->getCount(), 0);
    EXPECT_EQ(second->getNotes()->getCount(), 0);
}

TEST_F(TracksTest, DuplicatingRaisesTheCopiesFromTheThresholdOnByAnOctave)
{
    const struct {
        // Index of the first track whose copy goes up by 1200 cents; -1 raises none. Every copy
        // also lies 5 cents above its original. With threshold 2, the original at 6400 gives 6400
        // + 5 + 1200 = 7605, while 6000 gives just 6005.
        int32_t threshold;
        std::vector<float> copyPitches;  // of the copies, in track order
    } cases[] = {
        { -1, { 6005.0f, 6205.0f, 6405.0f } },  // no octave
        { 0, { 7205.0f, 7405.0f, 7605.0f } },   // every copy
        { 2, { 6005.0f, 6205.0f, 7605.0f } },   // the third copy only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        // Each round needs its own arrangement, or the tracks of the round before would be counted
        // and duplicated too.
        startAfreshWithRecording();
        SVSourceWavePool::getSharedInstance()->addSourceWave(wave, posixFilePath(folder / "Take.wav"));
        for (int32_t i = 0; i < 3; ++i)
            addMelodyWithNote(1.0 + 2.0 * i, 6000.0f + 200.0f * static_cast<float>(i));
        tracks()->setArrangementForTest(arrangement);
        // The application outlives the rounds, so without this the second round would find two
        // titles.
        tracks()->questions.clear();
        tracks()->answer = 0;
        manager->openNewUndoFrame();
        tracks()->duplicateAllTracks(c.threshold);
        manager->closeCurrentFrame();
        EXPECT_EQ(tracks()->questions, (std::vector<std::string> { "Duplicate Tracks" }));
        ASSERT_EQ(arrangement->getTrackCount(), 6);
        for (int32_t i = 0; i < 3; ++i) {
            // Each copy sits right after its original: originals at 0, 2 and 4, copies at 1, 3 and
            // 5.
            SVMelody* copy = arrangement->getTrackAtIndex(2 * i + 1)->getMelody();
            ASSERT_EQ(copy->getNotes()->getCount(), 1);
            EXPECT_NEAR(noteAt(copy->getNotes(), 0)->getPitch(), c.copyPitches[static_cast<size_t>(i)], 0.5f) << i;
        }
    }
    // "Cancel" duplicates nothing.
    tracks()->answer = 1;
    // The six tracks left by the last round must still be six; a duplication would make them
    // twelve.
    tracks()->duplicateAllTracks(-1);
    EXPECT_EQ(arrangement->getTrackCount(), 6);
}

TEST_F(TracksTest, SixTrackRecordingSwitchesToTheOppositeOfTheFirstTrack)
{
    for (int32_t i = 0; i < 6; ++i)
        arrangement->addNewTrack();
    // Reads all seven tracks afresh at each call. The seventh is there to show that the switch
    // stops after six.
    auto recordingStates = [&] {
        std::vector<bool> states;
        for (int32_t i = 0; i < 7; ++i)
            states.push_back(arrangement->getTrackAtIndex(i)->getMixerTrack()->isRecording());
        return states;
    };
    // The third track records already: the first's state decides.
    arrangement->getTrackAtIndex(2)->getMixerTrack()->setIsRecording(true);
    // The first track is off, so all six go on. Were each track flipped by itself, the third would
    // now be off.
    tracks()->toggleSixTracksRecording();
    EXPECT_EQ(recordingStates(), (std::vector<bool> { true, true, true, true, true, true, false }));
    tracks()->toggleSixTracksRecording();
    EXPECT_EQ(recordingStates(), (std::vector<bool>(7, false)));

    // Fewer than six tracks: those there are switch.
    startAfreshWithRecording();
    arrangement->addNewTrack();
    tracks()->setArrangementForTest(arrangement);
    tracks()->toggleSixTracksRecording();
    EXPECT_TRUE(arrangement->getTrackAtIndex(0)->getMixerTrack()->isRecording());
    EXPECT_TRUE(arrangement->getTrackAtIndex(1)->getMixerTrack()->isRecording());
}

TEST_F(TracksTest, EveryMelodyTakesACopyOfItsSourceWavesDetectionParameters)
{
    SVMelody* melody = addMelodyWithNote(1.0, 6000.0f);
    // Set after the note is placed, so the value must be fetched by the call below.
    wave->getDetectParameters()->setLowPitchLimit(123.0f);
    tracks()->takeDetectParametersFromSourceWaves();
    ASSERT_NE(melody->getDetectionParameters(), nullptr);
    // Compares addresses: the melody must own a separate object, not share the wave's.
    EXPECT_NE(melody->getDetectionParameters(), wave->getDetectParameters());
    EXPECT_FLOAT_EQ(melody->getDetectionParameters()->getLowPitchLimit(), 123.0f);
}

TEST_F(TracksTest, OpeningAFilterIsNotBuiltAndSavingWithoutAFilterOpensNoPanel)
{
    // Runs the operation and returns the name of the exception it raised, or an empty string if it
    // came back normally.
    auto raisedName = [](auto operation) {
        std::string name;
        GN_DURING
            operation();
        GN_HANDLER
            name = localException->getName()->getUTF8String();
        GN_ENDHANDLER
        return name;
    };
    EXPECT_EQ(raisedName([&] { tracks()->openTransformationFilter(); }), "GNNotImplementedException");
    // For all melodies only when some have notes.
    EXPECT_EQ(raisedName([&] { tracks()->openTransformationFilterForAll(); }), "");
    addMelodyWithNote(1.0, 6000.0f);
    EXPECT_EQ(raisedName([&] { tracks()->openTransformationFilterForAll(); }), "GNNotImplementedException");
    // No melody view, no filter: nothing is asked.
    tracks()->saveFilter();
    // Shows only that no alert was asked for, as showAlert is the one thing recorded.
    EXPECT_TRUE(tracks()->questions.empty());
}

TEST_F(TracksTest, TheMidiEditsPolyTracksSwitchChecksItsMenuItem)
{
    GNMenu* menu = tracks()->getMainMenu();
    menu->addItemWithTitleAndAction(GNString::createWithCString("Midi Edits Poly Tracks"),
        GNString::createWithCString("SVToggleMidiEditsPolyTracksAction"));
    // The lookup goes by action name, so the title plays no part in it.
    GNMenuItem* item = menu->findItemWithActionName(GNString::createWithCString("SVToggleMidiEditsPolyTracksAction"));
    EXPECT_FALSE(tracks()->midiEditsPolyTracks());
    tracks()->toggleMenuFlag();
    EXPECT_TRUE(tracks()->midiEditsPolyTracks());
    EXPECT_TRUE(item->isChecked());
    // The second call must clear the check mark again, not merely leave it set.
    tracks()->toggleMenuFlag();
    EXPECT_FALSE(item->isChecked());
}

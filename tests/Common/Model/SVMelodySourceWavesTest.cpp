// Melodies filled from the detected notes of sound files: detected notes of a
// segment, a sound file loaded through the shared pool, a melody taken into
// a track, the reload after a new detection, and the tempo map written back.
// The recording is silence; its wave in the pool holds three detected notes
// of 0.45 s at 2.25, 2.75 and 3.25 s, placed on the score at 120 bpm (the
// first an eighth note into the second bar, 13824 quanta).
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVSourceWavePool.h"

#include "GNAudio/GNAudioTimeStamp.h"

#include "tests/support/RecordedMelodyFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class MelodySourceWaves : public RecordedMelodyTest {
protected:
    void SetUp() override
    {
        RecordedMelodyTest::SetUp();
        SVSourceWavePool::getSharedInstance()->setInteractive(false);
    }
    void TearDown() override
    {
        emptySourceWavePool();
        RecordedMelodyTest::TearDown();
    }
    GNFilePath* takePath() { return posixFilePath(folder / "Take.wav"); }
    // The recording's wave with its notes, entered into the pool; without
    // `placed` the notes keep only their original score positions, as
    // soundbanks were once written.
    SVSourceWave* pooledWave(int32_t notes = 3, bool placed = true)
    {
        SVSourceWave* detected = detectedWaveOfFile(takePath(), notes);
        for (int32_t i = 0; placed && i < detected->getNotes()->getCount(); ++i) {
            SVMelodyNote* n = noteAt(detected->getNotes(), i);
            n->setOrigScorePosition(detected->getTimeTrack(), n->getOrigScorePositionQuanta(), true);
        }
        SVSourceWavePool::getSharedInstance()->addSourceWave(detected, takePath());
        return detected;
    }
    static GNAudioTimeStamp* stamp(double seconds)
    {
        return seconds < 0.0 ? nullptr : GNAudioTimeStamp::timeStampWithSongTime(seconds);
    }
    // A new melody with the recording's notes, in a new first track.
    SVMelody* importedMelody(double recordStart = -1.0)
    {
        SVMelody* loaded = SVMelody::create();
        EXPECT_EQ(SVMelody::loadSoundFile(stamp(recordStart), nullptr, nullptr, loaded, nullptr, takePath(), nullptr),
            loaded);
        arrangement->importFileIntoNewTrack(loaded);
        melody = loaded;
        SVWaveSegment::updateWaitingSegments();
        manager->removeAllActions();
        return loaded;
    }
    // A new arrangement with an edited tempo map whose first track holds the
    // recording's notes; answers the pooled wave.
    SVSourceWave* importIntoFreshArrangement()
    {
        startAfreshWithRecording();
        emptySourceWavePool();
        SVSourceWave* pooled = pooledWave();
        timeTrack()->_setDetectionState(2);
        importedMelody();
        return pooled;
    }
    std::vector<double> starts() const
    {
        std::vector<double> times;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            times.push_back(noteAt(melody->getNotes(), i)->getStartTime());
        return times;
    }
};

} // namespace

TEST_F(MelodySourceWaves, ASoundFileLoadsAfterItsRecordStart)
{
    struct Case {
        const char* what;
        double recordStart, recordEnd, transferStart;  // -1: no stamp
        bool withParameters;
        double firstStart;
    };
    const Case cases[] = {
        { "the whole file", -1, -1, -1, false, 2.25 },
        { "a record start of 7300 s counts as 100 s", 7300, -1, -1, false, 102.25 },
        { "an hour exactly stays", 3600, -1, -1, false, 3602.25 },
        { "a transfer from 2 s played from the record start", 10, 4, 2, false, 10.25 },
        // The parameters record the offset d - s0, which the placement adds.
        { "with parameters the recorded offset places it", 10, 4, 2, true, 2.25 },
    };
    pooledWave();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SVMelody* loaded = SVMelody::create();
        SVDetectSoundfileParameters* parameters = c.withParameters ? SVDetectSoundfileParameters::create() : nullptr;
        ASSERT_EQ(SVMelody::loadSoundFile(stamp(c.recordStart), stamp(c.recordEnd), stamp(c.transferStart), loaded,
                      nullptr, takePath(), parameters),
            loaded);
        ASSERT_EQ(loaded->getNotes()->getCount(), 3);
        EXPECT_NEAR(noteAt(loaded->getNotes(), 0)->getStartTime(), c.firstStart, 1e-6);
        EXPECT_EQ(std::string(loaded->getName()->getCString()), "Take");
        EXPECT_TRUE(loaded->getTookDetectedNotes());
        if (parameters)
            EXPECT_DOUBLE_EQ(parameters->getTimeTrackOffset(), -8.0);
        SVWaveSegment* segment = static_cast<SVWaveSegment*>(loaded->getAllWaveSegments()->getObjectAtIndex(0));
        segment->removeFromMelody();
    }
}

TEST_F(MelodySourceWaves, AFileWithoutWaveOrNotesLoadsNothing)
{
    struct Case {
        const char* what;
        const char* file;
        int32_t notes;  // of the pooled wave; -1: none pooled
    };
    const Case cases[] = {
        { "no such file", "Missing.wav", -1 },
        { "a wave without notes", "Take.wav", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.notes >= 0)
            pooledWave(c.notes);
        SVMelody* loaded = SVMelody::create();
        loaded->setName(GNString::createWithCString("Before"));
        EXPECT_EQ(SVMelody::loadSoundFile(nullptr, nullptr, nullptr, loaded, nullptr, posixFilePath(folder / c.file),
                      nullptr),
            nullptr);
        EXPECT_EQ(loaded->getNotes()->getCount(), 0);
        EXPECT_EQ(loaded->getAllWaveSegments()->getCount(), 0);
        EXPECT_EQ(std::string(loaded->getName()->getCString()), "Before");
        EXPECT_FALSE(loaded->getTookDetectedNotes());
    }
}

TEST_F(MelodySourceWaves, AnArrangementWithoutTempoMapTakesTheWaves)
{
    struct Case {
        const char* what;
        int32_t detectionState;
        double recordStart;
        double wantTempo;
        int32_t wantFirstPosition;
    };
    const Case cases[] = {
        // The wave's map (90 bpm) comes along; the positions stay.
        { "no tempo map yet", 0, 7300, 90.0, 13824 },
        // The notes lie 100 s later than their positions say: placed again.
        { "an edited tempo map", 2, 7300, 120.0, static_cast<int32_t>(102.25 * 6144) },
        { "notes on their quanta keep them", 2, -1, 120.0, 13824 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfreshWithRecording();
        emptySourceWavePool();
        SVSourceWave* pooled = pooledWave();
        SVTimeTrack* waveTrack = pooled->getTimeTrack();
        waveTrack->setTempoOfBarTimeDefinition(waveTrack->getFirstBarTimeDefinition(), 90.0, true);
        timeTrack()->_setDetectionState(c.detectionState);
        importedMelody(c.recordStart);
        EXPECT_DOUBLE_EQ(timeTrack()->getFirstBarTimeDefinition()->getTempo(), c.wantTempo);
        EXPECT_EQ(noteAt(melody->getNotes(), 0)->getCurrentScorePositionQuanta(), c.wantFirstPosition);
        EXPECT_TRUE(melody->notesHaveTonalMeaning());
        EXPECT_EQ(melody->getMainPitch(), pooled->getMainPitch());
    }
}

TEST_F(MelodySourceWaves, NotesStoredWithOriginalPositionsOnlyArePlacedWhereTheySound)
{
    // The notes sound at 2.25, 2.75 and 3.25 s; on an eighth-note grid.
    struct Case {
        const char* what;
        int32_t detectionState;
        double waveTempo;
        std::vector<int32_t> wantPositions;
    };
    const Case cases[] = {
        { "the wave's map at 120 bpm", 0, 120.0, { 13824, 16896, 19968 } },
        { "the wave's map at 100 bpm", 0, 100.0, { 12288, 13824, 16896 } },
        // The arrangement keeps its own map (120 bpm) and places them by it.
        { "an edited map at 120 bpm with a wave at 100 bpm", 2, 100.0, { 13824, 16896, 19968 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfreshWithRecording();
        emptySourceWavePool();
        SVSourceWave* pooled = pooledWave(3, false);
        SVTimeTrack* waveTrack = pooled->getTimeTrack();
        waveTrack->setTempoOfBarTimeDefinition(waveTrack->getFirstBarTimeDefinition(), c.waveTempo, true);
        timeTrack()->_setDetectionState(c.detectionState);
        importedMelody();
        ASSERT_EQ(melody->getNotes()->getCount(), 3);
        std::vector<int32_t> positions;
        for (int32_t i = 0; i < 3; ++i)
            positions.push_back(note(i)->getCurrentScorePositionQuanta());
        EXPECT_EQ(positions, c.wantPositions);
        EXPECT_TRUE(melody->notesMatchTheirQuanta(melody->getNotes()));
    }
}

TEST_F(MelodySourceWaves, DetectedNotesStartingFirstGoToTheFront)
{
    SVSourceWave* pooled = pooledWave();
    addPlacedSegment({ { 5.0, 5.5 }, { 5.5, 6.0 } });
    GNList* before = allNotes();
    SVWaveSegment* segment = SVWaveSegment::create();
    ASSERT_TRUE(segment->initWithSourceWaveInTimeRange(nullptr, nullptr, pooled));
    segment->getTimeModifier()->takeTimeHandlesOfNotes(segment->getNotes());
    inUndoStep([&] { melody->takeDetectedNotesOfWaveSegment(segment); });
    ASSERT_EQ(melody->getNotes()->getCount(), 5);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(note(i), segment->getNotes()->getObjectAtIndex(i)) << i;
    EXPECT_EQ(note(3), before->getObjectAtIndex(0));
    EXPECT_EQ(note(4), before->getObjectAtIndex(1));
    EXPECT_TRUE(melody->getAllWaveSegments()->containsObjectIdenticalTo(segment));
    EXPECT_TRUE(melody->getTookDetectedNotes());
    // The score positions follow the notes' times (1536 quanta grid).
    EXPECT_EQ(note(0)->getCurrentScorePositionQuanta(), 13824);
    EXPECT_EQ(note(3)->getCurrentScorePositionQuanta(), 5 * 6144);
    manager->undo();
    EXPECT_EQ(melody->getNotes()->getCount(), 2);
}

TEST_F(MelodySourceWaves, OnlyOneUnmovedSegmentWritesItsTempoMapBack)
{
    struct Case {
        const char* what;
        int setup;  // 0 as loaded, 1 a note moved, 2 a second segment
        bool can;
    };
    const Case cases[] = {
        { "one segment, unmoved", 0, true },
        { "a note moved by 0.01 s", 1, false },
        { "two segments", 2, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SVSourceWave* pooled = importIntoFreshArrangement();
        if (c.setup == 1)
            ASSERT_TRUE(melody->moveNotesInTime(GNList::createWithObjects(note(1)), 0, 0.01));
        if (c.setup == 2)
            addSegment(8.0, { { 1.0, 1.4 } });
        EXPECT_EQ(melody->canQuantizeToSourceTimeTrack(), c.can);
        EXPECT_EQ(melody->timeTrackMatchesSourceTimeTrack(), c.can);
        // The arrangement's bars get longer: 100 bpm from 0 s.
        timeTrack()->setTempoOfBarTimeDefinition(timeTrack()->getFirstBarTimeDefinition(), 100.0, true);
        EXPECT_FALSE(melody->timeTrackMatchesSourceTimeTrack());
        EXPECT_EQ(melody->quantizeNotesToSourceTimeTrack(), c.can);
        if (!c.can) {
            EXPECT_DOUBLE_EQ(pooled->getTimeTrack()->getFirstBarTimeDefinition()->getTempo(), 120.0);
            continue;
        }
        EXPECT_DOUBLE_EQ(pooled->getTimeTrack()->getFirstBarTimeDefinition()->getTempo(), 100.0);
        EXPECT_TRUE(melody->timeTrackMatchesSourceTimeTrack());
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(note(i)->getOrigScorePositionQuanta(), note(i)->getCurrentScorePositionQuanta()) << i;
        EXPECT_TRUE(std::filesystem::exists(folder / "Take.wav.svd"));
    }
}

TEST_F(MelodySourceWaves, AReloadKeepsTheMelodyWhereItWas)
{
    struct Case {
        const char* what;
        int32_t movedBars;
        double firstStart;
        int32_t firstPosition;
    };
    const Case cases[] = {
        // On its old score position, the first note at 13824 quanta.
        { "notes that kept their score positions", 0, 2.25, 13824 },
        // Moved on the score: placed in time where the old notes were.
        { "notes moved by a bar", 1, 4.25, 13824 + 12288 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SVSourceWave* pooled = importIntoFreshArrangement();
        if (c.movedBars)
            ASSERT_TRUE(melody->moveNotesByQuanta(allNotes(), 12288, 1536));  // one bar later on the score
        SVWaveSegment::updateWaitingSegments();
        ASSERT_NEAR(note(0)->getTimeAnchor(), c.firstStart, 1e-6);
        GNRef<SVWaveSegment> oldSegment(note(0)->getWaveSegment());
        melody->reloadFromSourceWave(pooled);
        SVWaveSegment::updateWaitingSegments();
        ASSERT_EQ(melody->getNotes()->getCount(), 3);
        EXPECT_NE(note(0)->getWaveSegment(), oldSegment.get()) << "the notes are taken anew";
        EXPECT_NEAR(note(0)->getTimeAnchor(), c.firstStart, 1e-6);
        EXPECT_EQ(note(0)->getCurrentScorePositionQuanta(), c.firstPosition);
        EXPECT_EQ(melody->getAllWaveSegments()->getCount(), 1);
        // Besides the old segment (which the undo keeps) the wave lists only
        // the melody's: no placeholder is left behind.
        GNList* clients = pooled->getClients();
        for (int32_t i = 0; i < clients->getCount(); ++i)
            if (clients->getObjectAtIndex(i) != oldSegment.get())
                EXPECT_TRUE(melody->getAllWaveSegments()->containsObjectIdenticalTo(clients->getObjectAtIndex(i)));
    }
}

TEST_F(MelodySourceWaves, AReloadThatFindsNoNotesChangesNothing)
{
    SVSourceWave* pooled = pooledWave();
    timeTrack()->_setDetectionState(2);
    importedMelody();
    const std::string before = archive();
    const std::vector<double> times = starts();
    const int32_t clients = pooled->getClients()->getCount();
    // The new detection found nothing.
    pooled->getNotes()->removeAllObjects();
    melody->reloadFromSourceWave(pooled);
    EXPECT_EQ(melody->getNotes()->getCount(), 3);
    EXPECT_EQ(starts(), times);
    EXPECT_EQ(archive(), before);
    // The placeholder left the wave again.
    EXPECT_EQ(pooled->getClients()->getCount(), clients);
    EXPECT_EQ(manager->getUndoFrameCount(), 0);
}

// Detected notes that start (2.25 s) inside the melody's last note
// [2.0, 2.4]: that note gives way and ends where they start; undo gives it
// its end back.
TEST_F(MelodySourceWaves, DetectedNotesTrimTheNoteTheyStartIn)
{
    SVSourceWave* pooled = pooledWave();
    addPlacedSegment({ { 2.0, 2.4 } });
    SVMelodyNote* overlapped = noteAt(melody->getNotes(), 0);
    SVWaveSegment* segment = SVWaveSegment::create();
    ASSERT_TRUE(segment->initWithSourceWaveInTimeRange(nullptr, nullptr, pooled));
    segment->getTimeModifier()->takeTimeHandlesOfNotes(segment->getNotes());
    const double firstStart = noteAt(segment->getNotes(), 0)->getStartTime();
    ASSERT_GT(firstStart, 2.0 + 0.3 * 0.4);
    ASSERT_LT(firstStart, 2.4);
    inUndoStep([&] { melody->takeDetectedNotesOfWaveSegment(segment); });
    SVWaveSegment::updateWaitingSegments();
    ASSERT_EQ(melody->getNotes()->getCount(), 4);
    EXPECT_EQ(note(0), overlapped);
    EXPECT_NEAR(overlapped->getEndTime(), firstStart, 1e-6);
    manager->undo();
    SVWaveSegment::updateWaitingSegments();
    ASSERT_EQ(melody->getNotes()->getCount(), 1);
    EXPECT_NEAR(note(0)->getEndTime(), 2.4, 1e-6);
}

namespace {

// A new detection of the wave (here: its notes replaced, the first split in
// two and raised) reaches the melody: the client segment takes copies of
// the new notes over the stretch it played, where the old ones played.
TEST_F(MelodySourceWaves, ANewDetectionGivesTheMelodyTheWavesNewNotes)
{
    SVSourceWave* pooled = pooledWave();
    timeTrack()->_setDetectionState(2);
    importedMelody();
    ASSERT_EQ(melody->getNotes()->getCount(), 3);
    const double firstAnchor = note(0)->getTimeAnchor();
    struct Detected {
        double start;
        double end;
        float cents;
    };
    const Detected found[] = { { 2.25, 2.45, 5700 }, { 2.45, 2.70, 5900 }, { 2.75, 3.20, 5700 }, { 3.25, 3.70, 5700 } };
    GNList* notes = pooled->getNotes();
    notes->removeAllObjects();
    for (const Detected& d : found) {
        SVMelodyNote* made = SVMelodyNote::create();
        made->_setStartInSourceWave(d.start);
        made->_setEndInSourceWave(d.end);
        made->getTimeHandle()->getBezierSegment()->setLine(d.start, d.start, d.end, d.end);
        made->_setOrigPitchCenter(d.cents);
        made->setSourceWave(pooled);
        notes->addObject(made);
    }

    pooled->updateClientSegments();
    SVWaveSegment::updateWaitingSegments();
    ASSERT_EQ(melody->getNotes()->getCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(note(i), notes->getObjectAtIndex(i)) << "a copy";
        EXPECT_NEAR(note(i)->getStartInSourceWave(), found[i].start, 1e-9);
        EXPECT_EQ(note(i)->getWaveSegment(), note(0)->getWaveSegment());
    }
    EXPECT_FLOAT_EQ(note(1)->getOrigPitchCenter(), 5900);
    // The stretch plays where it played.
    EXPECT_NEAR(note(0)->getTimeAnchor(), firstAnchor, 1e-6);
    EXPECT_NEAR(note(1)->getTimeAnchor() - note(0)->getTimeAnchor(), 0.2, 1e-6);
}

} // namespace

namespace {

// The same through the detection itself: a change of the wave's algorithm
// mode detects its notes again, and the melody plays what it found within
// the stretch it played (2.25 to 3.70 s of the file).
TEST_F(MelodySourceWaves, ChangingTheAlgorithmModeRenewsTheMelodysNotes)
{
    SVSourceWave* pooled = pooledWave();
    timeTrack()->_setDetectionState(2);
    importedMelody();
    const double stretchStart = note(0)->getStartInSourceWave();
    const double stretchEnd = note(2)->getEndInSourceWave();
    for (int32_t mode : { 1, 0 }) {
        SCOPED_TRACE(mode);
        SVSourceWave::changeAlgorithmMode(mode, pooled);
        SVWaveSegment::updateWaitingSegments();
        GNList* found = pooled->getNotes();
        ASSERT_GT(found->getCount(), 0);
        ASSERT_EQ(melody->getNotes()->getCount(), found->getCount());
        const int32_t last = found->getCount() - 1;
        for (int32_t i = 0; i <= last; ++i) {
            EXPECT_NE(note(i), found->getObjectAtIndex(i)) << i;
            const double start = noteAt(found, i)->getStartInSourceWave();
            EXPECT_NEAR(note(i)->getStartInSourceWave(), i == 0 ? std::max(start, stretchStart) : start, 1e-9) << i;
        }
        EXPECT_NEAR(note(last)->getEndInSourceWave(),
            std::min(noteAt(found, last)->getEndInSourceWave(), stretchEnd), 1e-9);
    }
}

} // namespace

// Random sequences of the arrangement's play-range, sound-range, time-scale,
// global-value and marker edits on generated arrangements, each edit one undo step: as many
// undos give back the arrangement bit for bit (its archive compared), as
// many redos the edited one.
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVTimeMarker.h"

#include "tests/support/RecordedMelodyFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// The fixture supplies the three parts of the test: a generated arrangement, its archive as a
// comparable string, and a table of named edits. Arrangement and edits draw from the one generator
// handed in, so a seed settles both the document and the sequence of edits applied to it. The
// edits work on the fixture's own arrangement, melody and time track.
class ArrangementEditUndo : public RecordedMelodyTest {
protected:
    // Segments of 2 to 5 notes of 0.2 .. 0.6 s with pauses between them,
    // every other one melodic (its formants follow), on the score; a play
    // range over the second and third bars and a sound range around it all.
    void generateArrangement(std::mt19937& random)
    {
        std::uniform_real_distribution<double> pause(0.2, 1.0);
        double time = 0.5;
        for (int32_t s = 0; s < 3; ++s) {
            SVWaveSegment* segment = addPlacedSegment(randomSpans(random, time, 5, 0.2, 0.6));
            // Of the three segments, numbers 0 and 2 become melodic and number 1 keeps the
            // algorithm it was made with, so both kinds are in every arrangement.
            if (s % 2 == 0)
                segment->_setPlayAlgorithm(SVPlayAlgorithmParams::createMelodicParams());
            time += pause(random);
        }
        // Waiting segment updates are carried out before the ranges are set on the finished notes.
        SVWaveSegment::updateWaitingSegments();
        arrangement->setPlayRange(false, 2.0, 6.0, 0);
        arrangement->setSoundRange(0.0, time + 1.0);
    }
    std::string arrangementArchive() const
    {
        // The length is passed explicitly because an archive is binary and may contain zero bytes,
        // at which a plain C string would end. Without data the result is empty, which the test
        // refuses before it edits anything.
        GNData* data = archivedGraph(arrangement);
        return data ? std::string(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()))
                    : std::string();
    }

    using Edit = std::function<void(std::mt19937&)>;
    std::vector<std::pair<const char*, Edit>> edits()
    {
        // Each edit captures this, so the table must not outlive the fixture. A new edit should
        // take its random values from the generator it is given, or a seed no longer repeats its
        // run.
        return {
            { "sound range", [this](std::mt19937& r) {
                 std::uniform_real_distribution<double> time(-1.0, 12.0);
                 // The two times are drawn independently from -1 to 12, so the start may lie after
                 // the end or before zero. Undo has to cope with whatever the setter makes of such
                 // input.
                 arrangement->setSoundRange(time(r), time(r));
             } },
            { "sound start or end", [this](std::mt19937& r) {
                 std::uniform_real_distribution<double> time(-1.0, 12.0);
                 std::bernoulli_distribution start(0.5);
                 if (start(r))
                     arrangement->setSoundStart(time(r));
                 else
                     arrangement->setSoundEnd(time(r));
             } },
            { "sound range snapped", [this](std::mt19937& r) {
                 const int32_t grids[] = { -1, 768, 3072 };
                 std::uniform_int_distribution<int32_t> which(0, 2);
                 // Start and end draw their grids separately and may be snapped to different ones
                 // within the same undo step.
                 arrangement->snapSoundStart(grids[which(r)]);
                 arrangement->snapSoundEnd(grids[which(r)]);
             } },
            { "global values into the notes", [this](std::mt19937& r) {
                 std::uniform_real_distribution<double> tempo(0.6, 1.8);
                 std::uniform_real_distribution<float> ratio(0.7f, 1.4f);
                 std::bernoulli_distribution inRange(0.5);
                 // The three global values are set first and then applied to the notes, all in one
                 // step, so a single undo has to take back the values and the note changes
                 // together.
                 arrangement->_setArrPlayTempo(tempo(r));
                 arrangement->_setArrPitch(ratio(r));
                 arrangement->_setArrFormant(ratio(r));
                 arrangement->applyGlobalChangesToNotes(inRange(r));
             } },
            { "play tempo", [this](std::mt19937& r) {
                 std::uniform_real_distribution<double> tempo(0.5, 2.0);
                 arrangement->setPlayTempoAndAdaptMelodies(tempo(r));
                 arrangement->updateTempoAdaptionOfMelodies();
             } },
            { "tempo map with the range following", [this](std::mt19937& r) {
                 std::uniform_real_distribution<double> tempo(60.0, 180.0);
                 // The tempo is changed first, then the notes are retimed and the change is
                 // announced, so that both later calls meet the new tempo.
                 timeTrack()->setTempoOfBarTimeDefinition(timeTrack()->getFirstBarTimeDefinition(), tempo(r), true);
                 melody->retimeNotesFromQuanta(nullptr);
                 arrangement->postTimeScaleDidChange(true);
             } },
            { "play range", [this](std::mt19937& r) {
                 const int32_t grids[] = { 0, -1, 768, 3072 };
                 std::uniform_int_distribution<int32_t> which(0, 3);
                 std::uniform_real_distribution<double> time(-1.0, 12.0);
                 // The same distribution serves as a coin: 0 and 2 give true, 1 and 3 give false.
                 // The grid comes from a draw of its own and does not depend on the flag.
                 arrangement->setPlayRange(which(r) % 2 == 0, time(r), time(r), grids[which(r)]);
             } },
            { "play range start or end dragged", [this](std::mt19937& r) {
                 std::uniform_real_distribution<double> time(-1.0, 12.0);
                 std::bernoulli_distribution start(0.5);
                 // The side is drawn once and kept for all three moves, as in a drag with the
                 // mouse. The three moves share one undo step.
                 const bool moveStart = start(r);
                 for (int32_t step = 0; step < 3; ++step) {
                     if (moveStart)
                         arrangement->setPlayRangeStart(time(r));
                     else
                         arrangement->setPlayRangeEnd(time(r));
                 }
             } },
            { "play range snapped or shifted", [this](std::mt19937& r) {
                 const int32_t grids[] = { -1, 768, 3072 };
                 std::uniform_int_distribution<int32_t> which(0, 2);
                 arrangement->snapPlayRangeStart(grids[which(r)]);
                 arrangement->snapPlayRangeEnd(grids[which(r)]);
                 arrangement->snapPlayRange(grids[which(r)]);
                 // The draw of 0, 1 or 2 becomes a shift of -1, 0 or 1, so the range moves back,
                 // stays or moves on.
                 arrangement->shiftPlayRangeByItsLength(which(r) - 1);
             } },
            { "tempo map operation", [this](std::mt19937& r) {
                 std::uniform_int_distribution<int32_t> mode(0, 2);
                 std::uniform_int_distribution<int32_t> operation(0, 4);
                 std::uniform_real_distribution<double> tempo(70.0, 160.0);
                 std::bernoulli_distribution follows(0.5);
                 // A second definition gives the per-definition operations
                 // something to work on.
                 if (timeTrack()->getBarPositions()->getCount() < 2)
                     timeTrack()->toggleBarPositionAtTime(true, 4.0);
                 timeTrack()->setTempoOfBarTimeDefinition(timeTrack()->getLastBarTimeDefinition(), tempo(r), true);
                 arrangement->setPlayRangeFollowsTempo(follows(r));
                 // Mode and operation are drawn independently, so any of the 3 times 5 pairs can
                 // come up.
                 arrangement->changeTempoMap(mode(r), 0.0, 0.0, nullptr, operation(r));
             } },
            { "tempo map from the melody", [this](std::mt19937& r) {
                 std::bernoulli_distribution shift(0.5);
                 arrangement->takeTimeTrackFromMelody(melody, shift(r));
             } },
            { "a marker", [this](std::mt19937& r) {
                 std::uniform_int_distribution<int32_t> quanta(0, 60000);
                 SVTimeMarker* marker = SVTimeMarker::createWithTitleAndStartQuanta(nullptr, quanta(r));
                 timeTrack()->addTimeMarker(marker);
                 marker->setUniqueTitle(nullptr);
                 // The end is the start plus a draw of 0 to 60000, so it is never before the
                 // start, though it may equal it.
                 marker->setEndQuanta(marker->getStartQuanta() + quanta(r));
             } },
            { "a marker changed", [this](std::mt19937& r) {
                 GNList* markers = timeTrack()->getTimeMarkers();
                 // With no markers the upper bound below would be -1, which the distribution does
                 // not allow. The edit then does nothing and the test still goes on.
                 if (markers->getCount() == 0)
                     return;
                 std::uniform_int_distribution<int32_t> which(0, markers->getCount() - 1);
                 std::uniform_real_distribution<double> time(0.0, 10.0);
                 SVTimeMarker* marker = timeTrack()->getTimeMarkerAtIndex(which(r));
                 // A time-based marker gets base 1 and any other gets base 0, so repeated edits of
                 // one marker can switch it back and forth.
                 marker->_setBase(marker->getBase() == SVTimeMarkerBaseTime ? 1 : 0);
                 marker->_setStartTime(time(r));
                 marker->setUniqueTitle(GNString::createWithCString("Verse"));
             } },
        };
    }
};

} // namespace

TEST_F(ArrangementEditUndo, RandomEditSequencesUndoAndRedoBitForBit)
{
    // The seed is part of the trace, so a failure can be repeated from it.
    for (uint32_t seed : { 3u, 64u, 106u, 2026u }) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        generateArrangement(random);
        // The undo steps of building the arrangement are dropped, so that undoing everything ends
        // at the archive taken below and not at an earlier state. Queued notifications are
        // delivered first too, lest they change the document after it was archived.
        manager->removeAllActions();
        center->fireQueuedNotifications();
        const std::string original = arrangementArchive();
        ASSERT_FALSE(original.empty());

        const auto all = edits();
        std::uniform_int_distribution<size_t> pick(0, all.size() - 1);
        std::string trail;
        for (int32_t step = 0; step < 20; ++step) {
            const auto& [name, edit] = all[pick(random)];
            trail += std::string(name) + "; ";
            // The frame encloses the edit alone. Segment updates and notifications follow once it
            // is closed, and they run after every edit, so the next one starts from a settled
            // arrangement.
            manager->openNewUndoFrame();
            edit(random);
            manager->closeCurrentFrame();
            SVWaveSegment::updateWaitingSegments();
            center->fireQueuedNotifications();
        }
        const std::string edited = arrangementArchive();
        // If the edits had no effect, both comparisons below would hold without proving anything.
        ASSERT_NE(edited, original) << "the edits changed nothing";

        // Read once, before undoing, and used for the redos as well. The number is asked for
        // rather than taken to be 20, since an edit may have done nothing.
        const int32_t frames = manager->getUndoFrameCount();
        for (int32_t step = 0; step < frames; ++step)
            manager->undo();
        EXPECT_FALSE(manager->canUndo());
        // Undoing can leave segments waiting and notifications queued just as editing can, so both
        // are settled before the archives are compared. The same holds after the redos.
        SVWaveSegment::updateWaitingSegments();
        center->fireQueuedNotifications();
        EXPECT_EQ(arrangementArchive(), original) << "after undoing " << trail;

        for (int32_t step = 0; step < frames; ++step)
            manager->redo();
        SVWaveSegment::updateWaitingSegments();
        center->fireQueuedNotifications();
        EXPECT_EQ(arrangementArchive(), edited) << "after redoing " << trail;
        startAfreshWithRecording();
    }
}

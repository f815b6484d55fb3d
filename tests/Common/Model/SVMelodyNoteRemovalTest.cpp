// Removing notes from their wave segments, inserting wave segments into a
// melody, and trimming wave segments that overlap; each edit one undo step
// that gives the melody back bit for bit.

#include "tests/support/RecordedMelodyFixtures.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

namespace {

constexpr int32_t kSilence = SVMelodyNote::TypeSilence;

class NoteRemoval : public RecordedMelodyTest {
protected:
    std::vector<double> sourceStarts()
    {
        std::vector<double> starts;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            starts.push_back(note(i)->getStartInSourceWave());
        return starts;
    }
    // Copies of two segments ([1, 2) s in two notes, [3, 3.5) s) placed on
    // the score, outside any melody; `holder` keeps their notes.
    std::pair<SVWaveSegment*, SVWaveSegment*> copiesOfTwoSegments()
    {
        SVWaveSegment* a = addPlacedSegment({ { 1.0, 1.5 }, { 1.5, 2.0 } });
        SVWaveSegment* b = addPlacedSegment({ { 3.0, 3.5 } });
        SVWaveSegment* copyA = SVWaveSegment::createWithCopiesOfNotes(a->getNotes());
        SVWaveSegment* copyB = SVWaveSegment::createWithCopiesOfNotes(b->getNotes());
        holder = GNList::createWithList(copyA->getNotes());
        holder->addObjectsFromList(copyB->getNotes());
        return { copyA, copyB };
    }
    GNRef<GNList> holder;

    void expectUndoneTo(const std::string& before)
    {
        ASSERT_TRUE(manager->canUndo());
        manager->undo();
        SVWaveSegment::updateWaitingSegments();
        EXPECT_EQ(archive(), before) << "undo";
    }
};

} // namespace

TEST_F(NoteRemoval, RemovingNotesCutsTheirSegmentsAndTakesTheirSilences)
{
    struct Case {
        const char* name;
        std::vector<std::vector<TimedNote>> segments;  // each played where it was recorded
        std::vector<int32_t> removed;
        std::vector<double> keptStarts;  // source starts of the notes left
        int32_t segmentsLeft;
    } const cases[] = {
        { "a segment's only note: the segment goes",
            { { { 1.0, 1.5 } }, { { 3.0, 3.5 } } }, { 0 }, { 3.0 }, 1 },
        { "a middle note with silences on both sides: they go too, two segments stay",
            { { { 1.0, 1.4 }, { 1.4, 1.6, kSilence }, { 1.6, 2.0 }, { 2.0, 2.2, kSilence }, { 2.2, 2.6 } } },
            { 2 }, { 1.0, 2.2 }, 2 },
        { "the first note with the silence after it: the rest stays in the segment",
            { { { 1.0, 1.4 }, { 1.4, 1.6, kSilence }, { 1.6, 2.0 } } }, { 0 }, { 1.6 }, 1 },
        { "two runs in two segments at once",
            { { { 1.0, 1.4 }, { 1.4, 1.8 }, { 1.8, 2.2 } }, { { 3.0, 3.4 }, { 3.4, 3.8 } } }, { 1, 3 },
            { 1.0, 1.8, 3.4 }, 3 },
        { "every note", { { { 1.0, 1.4 }, { 1.4, 1.8 } } }, { 0, 1 }, {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        for (const auto& segment : c.segments)
            addSegment(segment.front().start, segment);
        const std::string before = archive();

        inUndoStep([&] { melody->removeNotes(notes(c.removed)); });
        SVWaveSegment::updateWaitingSegments();
        EXPECT_EQ(sourceStarts(), c.keptStarts);
        EXPECT_EQ(melody->getAllWaveSegments()->getCount(), c.segmentsLeft);
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            EXPECT_TRUE(melody->getAllWaveSegments()->containsObjectIdenticalTo(note(i)->getWaveSegment())) << i;
        expectUndoneTo(before);
    }
}

TEST_F(NoteRemoval, DeletingAllNotesEmptiesTheMelodyAndAnnouncesItsTimeRange)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    addSegment(3.0, { { 3.0, 3.5 } });
    posted();
    const std::string before = archive();
    inUndoStep([&] { SVMelody::deleteAllNotes(melody); });
    EXPECT_EQ(melody->getNotes()->getCount(), 0);
    EXPECT_EQ(melody->getAllWaveSegments()->getCount(), 0);
    const std::vector<std::string> names = posted();
    EXPECT_NE(std::find(names.begin(), names.end(), "SVMelodyTimeRangeDidChangeNotification"), names.end());
    expectUndoneTo(before);
}

// Segment A's last note [1.5, 2.0) meets segment B starting at s: a note
// that sounds past s at 0.3 of its length (1.65 s) goes, one that does not
// ends at s.
TEST_F(NoteRemoval, OverlappingSegmentsGiveWayAtThreeTenthsOfTheNote)
{
    struct Case {
        const char* name;
        double laterStart;
        std::vector<double> keptStarts;
        double firstSegmentEnd;
        int32_t shortened;
    } const cases[] = {
        { "starting before 0.3 of the note: the note goes", 1.6, { 1.0, 3.0 }, 1.5, 0 },
        { "starting after it: the note ends where the next segment starts", 1.8, { 1.0, 1.5, 3.0 }, 1.8, 1 },
        { "no overlap: nothing changes", 2.1, { 1.0, 1.5, 3.0 }, 2.0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        SVWaveSegment* first = addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
        addSegment(c.laterStart, { { 3.0, 3.5 } });
        const std::string before = archive();
        GNList* shortened = nullptr;
        inUndoStep([&] { shortened = SVMelody::trimOverlappingWaveSegments(melody); });
        SVWaveSegment::updateWaitingSegments();
        EXPECT_EQ(sourceStarts(), c.keptStarts);
        EXPECT_EQ(shortened->getCount(), c.shortened);
        EXPECT_NEAR(noteAt(first->getNotes(), first->getNotes()->getCount() - 1)->getEndTime(), c.firstSegmentEnd, 1e-6);
        if (c.shortened > 0 || c.keptStarts.size() < 3)
            expectUndoneTo(before);
    }
}

// Copies of two segments inserted into an empty melody at score positions:
// the second keeps its score distance, and where it would start before the
// first one's last note ends, that note ends where it starts.
TEST_F(NoteRemoval, InsertingAtScorePositionsShortensThePreviousNoteByTheOverlap)
{
    struct Case {
        const char* name;
        int32_t secondOffsetQuanta;  // the second copy's position after the first's
        double firstLastEnd;         // end of the first copy's last note after the insertion
    } const cases[] = {
        { "a quarter and a half later: 0.25 s into the first's last note", 3 * 3072 / 2, 4.75 },
        { "a bar later: nothing overlaps", 4 * 3072 + 3072, 5.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        const auto copies = copiesOfTwoSegments();
    SVWaveSegment* copyA = copies.first;
    SVWaveSegment* copyB = copies.second;
        noteAt(copyB->getNotes(), 0)->_setCurrentScorePositionQuanta(
            noteAt(copyA->getNotes(), 0)->getCurrentScorePositionQuanta() + c.secondOffsetQuanta);
        SVMelody* target = arrangement->addNewTrack()->getMelody();
        manager->removeAllActions();
        // Three seconds later: the first copy starts at 4 s.
        const int32_t quanta = timeTrack()->getQuantaForTime(4.0, 1);
        inUndoStep([&] {
            SVMelody::insertWaveSegmentsAtQuanta(nullptr, target, GNList::createWithObjects(copyA, copyB), quanta, 768);
        });
        ASSERT_EQ(target->getNotes()->getCount(), 3);
        SVMelodyNote* firstLast = noteAt(target->getNotes(), 1);
        SVMelodyNote* second = noteAt(target->getNotes(), 2);
        EXPECT_NEAR(noteAt(target->getNotes(), 0)->getStartTime(), 4.0, 1e-6);
        EXPECT_NEAR(firstLast->getEndTime(), c.firstLastEnd, 1e-6);
        EXPECT_LE(firstLast->getEndTime(), second->getStartTime() + 1e-6);
        EXPECT_FALSE(noteAt(target->getNotes(), 2)->getIsGroupedWithNextNote());
    }
}

TEST_F(NoteRemoval, InsertingAtATimeKeepsTheSegmentsDistances)
{
    const auto copies = copiesOfTwoSegments();
    SVWaveSegment* copyA = copies.first;
    SVWaveSegment* copyB = copies.second;
    SVMelody* target = arrangement->addNewTrack()->getMelody();
    manager->removeAllActions();
    inUndoStep([&] { SVMelody::insertWaveSegmentsAtTime(nullptr, target, GNList::createWithObjects(copyA, copyB), 1536, 6.25); });
    ASSERT_EQ(target->getNotes()->getCount(), 3);
    EXPECT_NEAR(noteAt(target->getNotes(), 0)->getStartTime(), 6.25, 1e-6);
    EXPECT_NEAR(noteAt(target->getNotes(), 2)->getStartTime(), 8.25, 1e-6);
    EXPECT_EQ(target->getAllWaveSegments()->getCount(), 2);
    // Found on the grid: an eighth note at 120 bpm is 1536 quanta.
    EXPECT_EQ(noteAt(target->getNotes(), 0)->getCurrentScorePositionQuanta(), 6 * 6144 + 1536);
    manager->undo();
    EXPECT_EQ(target->getNotes()->getCount(), 0);
}

// An edit right after an insertion, before the idle pass computes the
// segments' play data, moves every note with its neighbours: the notes'
// starts and ends come out as when the idle pass ran first.
TEST_F(NoteRemoval, AnEditRightAfterAnInsertionMovesNotesWithTheirNeighbours)
{
    const std::filesystem::path file = folder / "Notes.wav";
    writeFloatWave(file, { std::vector<float>(5 * 8000, 0.0f) }, 8000.0);
    SVSourceWave* notesWave = nullptr;
    struct Insertion {
        const char* name;
        // Inserts into the melody it answers.
        std::function<SVMelody*()> insert;
    } const insertions[] = {
        { "pasted at a time",
            [this] {
                const auto copies = copiesOfTwoSegments();
                SVMelody* target = arrangement->addNewTrack()->getMelody();
                SVMelody::insertWaveSegmentsAtTime(nullptr, target,
                    GNList::createWithObjects(copies.first, copies.second), 1536, 6.25);
                return target;
            } },
        { "pasted at a score position",
            [this] {
                const auto copies = copiesOfTwoSegments();
                SVMelody* target = arrangement->addNewTrack()->getMelody();
                SVMelody::insertWaveSegmentsAtQuanta(nullptr, target,
                    GNList::createWithObjects(copies.first, copies.second), 6 * 6144, 1536);
                return target;
            } },
        { "a sound file's notes",
            [this, &file, &notesWave] {
                notesWave = detectedWaveOfFile(posixFilePath(file), 3);
                EXPECT_NE(notesWave, nullptr);
                SVSourceWavePool::getSharedInstance()->addSourceWave(notesWave, posixFilePath(file));
                SVMelody::insertSoundFileNotesAtTime(melody.get(), posixFilePath(file), 10.0, 5.0, 0.0, 1536,
                    false, false);
                return melody.get();
            } },
    };
    struct Edit {
        const char* name;
        std::function<void(SVMelody*, GNList*)> apply;
    } const edits[] = {
        { "moved later", [](SVMelody* m, GNList* n) { m->moveNotesInTime(n, 0, 0.1); } },
        { "moved earlier", [](SVMelody* m, GNList* n) { m->moveNotesInTime(n, 0, -0.1); } },
        { "start stretched", [](SVMelody* m, GNList* n) { m->stretchNoteTimes(n, true, 0, -0.1); } },
        { "end stretched", [](SVMelody* m, GNList* n) { m->stretchNoteTimes(n, false, 0, 0.1); } },
    };
    using Spans = std::vector<std::pair<double, double>>;
    auto spansOf = [](SVMelody* target) {
        Spans spans;
        for (int32_t i = 0; i < target->getNotes()->getCount(); ++i) {
            SVMelodyNote* n = noteAt(target->getNotes(), i);
            spans.emplace_back(n->getStartTime(), n->getEndTime());
        }
        return spans;
    };
    // The notes' spans before and after the edit.
    auto insertAndEdit = [&](const Insertion& insertion, const Edit& edit, bool idleFirst) {
        startAfreshWithRecording();
        SVMelody* target = insertion.insert();
        std::pair<Spans, Spans> spans;
        if (!target || target->getNotes()->getCount() < 3) {
            ADD_FAILURE() << "too few notes inserted";
            return spans;
        }
        if (idleFirst)
            SVWaveSegment::updateWaitingSegments();
        spans.first = spansOf(target);
        edit.apply(target, GNList::createWithObjects(noteAt(target->getNotes(), 1)));
        SVWaveSegment::updateWaitingSegments();
        spans.second = spansOf(target);
        if (notesWave)
            SVSourceWavePool::getSharedInstance()->removeSourceWave(notesWave);
        notesWave = nullptr;
        return spans;
    };
    for (const Insertion& insertion : insertions)
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(insertion.name) + ", " + edit.name);
            const auto settled = insertAndEdit(insertion, edit, true);
            const auto straight = insertAndEdit(insertion, edit, false);
            ASSERT_GE(settled.second.size(), 3u);
            ASSERT_EQ(straight.second.size(), settled.second.size());
            EXPECT_NE(settled.second[1], settled.first[1]) << "the edit moves the second note";
            for (size_t i = 0; i < settled.second.size(); ++i) {
                EXPECT_NEAR(straight.second[i].first, settled.second[i].first, 1e-6) << "start of note " << i;
                EXPECT_NEAR(straight.second[i].second, settled.second[i].second, 1e-6) << "end of note " << i;
            }
        }
}

// A sound file of 5 s whose detected notes (0.45 s) start at 2.25, 2.75 and
// 3.25 s, put at 10 s: where they lie in the file, or the first note at the
// time; the notes they meet give way.
TEST_F(NoteRemoval, SoundFileNotesGoWhereTheyLieOrFirstAtTheTime)
{
    struct Case {
        const char* name;
        std::vector<TimedNote> present;
        bool alignFirstNote;
        double rangeStart;
        double rangeLength;
        std::vector<double> starts;  // of the melody's notes afterwards
    } const cases[] = {
        { "the whole file from 10 s", {}, false, 0.0, 5.0, { 12.25, 12.75, 13.25 } },
        { "the first note at 10 s", {}, true, 2.0, 2.0, { 10.0, 10.5, 11.0 } },
        { "a note met gives way", { { 12.0, 13.0 } }, false, 0.0, 5.0, { 12.25, 12.75, 13.25 } },
        { "a note before stays", { { 9.0, 9.5 } }, false, 0.0, 5.0, { 9.0, 12.25, 12.75, 13.25 } },
    };
    const std::filesystem::path file = folder / "Notes.wav";
    writeFloatWave(file, { std::vector<float>(5 * 8000, 0.0f) }, 8000.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        SVSourceWave* notesWave = detectedWaveOfFile(posixFilePath(file), 3);
        ASSERT_NE(notesWave, nullptr);
        SVSourceWavePool::getSharedInstance()->addSourceWave(notesWave, posixFilePath(file));
        if (!c.present.empty())
            addSegment(c.present.front().start, c.present);
        placeNotesOnTheScore();
        const std::string before = archive();
        GNList* inserted = nullptr;
        inUndoStep([&] {
            inserted = SVMelody::insertSoundFileNotesAtTime(melody, posixFilePath(file), 10.0, c.rangeLength,
                c.rangeStart, 1536, c.alignFirstNote, false);
        });
        SVWaveSegment::updateWaitingSegments();
        ASSERT_NE(inserted, nullptr);
        EXPECT_EQ(inserted->getCount(), 3);
        std::vector<double> starts;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            starts.push_back(start(i));
        ASSERT_EQ(starts.size(), c.starts.size());
        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i], c.starts[i], 1e-3) << i;
        expectUndoneTo(before);
        SVSourceWavePool::getSharedInstance()->removeSourceWave(notesWave);
    }
}

// Quantizing a segment's note onto the score position 1.75 s, inside the
// last note [1.5, 2) of the segment before: that note ends where it starts.
TEST_F(NoteRemoval, ATimeEditThatMovesSegmentsOverEachOtherTrimsThem)
{
    SVWaveSegment* first = addPlacedSegment({ { 1.0, 1.5 }, { 1.5, 2.0 } });
    addPlacedSegment({ { 3.0, 3.5 } });
    note(2)->setCurrentScorePosition(timeTrack()->getQuantaForTime(1.75, 1), false);
    manager->removeAllActions();
    const std::string before = archive();
    inUndoStep([&] { melody->quantizeNoteTimes(notes({ 2 }), nullptr, 1.0); });
    SVWaveSegment::updateWaitingSegments();
    ASSERT_EQ(melody->getNotes()->getCount(), 3);
    EXPECT_NEAR(note(2)->getStartTime(), 1.75, 1e-6);
    EXPECT_NEAR(noteAt(first->getNotes(), 1)->getEndTime(), 1.75, 1e-6);
    expectUndoneTo(before);
}

// Segments A and B overlap (B starts at 1.8 s, inside A's last note) and
// segment C lies far after them. A time edit of C's note trims only around
// C: A's last note keeps its end and B its notes. Inserting notes trims the
// whole melody, A's last note then ending where B starts.
TEST_F(NoteRemoval, ATimeEditTrimsOnlyAroundTheSegmentsItMoved)
{
    SVWaveSegment* a = addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    addSegment(1.8, { { 3.0, 3.5 } });
    addSegment(6.0, { { 6.0, 6.5 } });
    SVWaveSegment::updateWaitingSegments();
    note(3)->setCurrentScorePosition(timeTrack()->getQuantaForTime(5.5, 1), false);
    manager->removeAllActions();
    inUndoStep([&] { melody->quantizeNoteTimes(notes({ 3 }), nullptr, 1.0); });
    SVWaveSegment::updateWaitingSegments();
    ASSERT_EQ(melody->getNotes()->getCount(), 4);
    EXPECT_NEAR(note(3)->getStartTime(), 5.5, 1e-6) << "the edit moved its note";
    EXPECT_NEAR(noteAt(a->getNotes(), 1)->getEndTime(), 2.0, 1e-6) << "an overlap the edit did not reach stays";

    melody->updateAfterInsertingNotes();
    SVWaveSegment::updateWaitingSegments();
    EXPECT_NEAR(noteAt(a->getNotes(), 1)->getEndTime(), 1.8, 1e-6) << "the whole melody is trimmed";
}

// A recording that keeps the tempo map: the arrangement reads the bars of
// the recording's source again, moved to where its notes went (10 s later
// than in the file). Without the flag the arrangement's bars stay.
TEST_F(NoteRemoval, ARecordingThatKeepsTheTempoMapTakesItsSourcesBarsWhereItsNotesWent)
{
    const std::filesystem::path file = folder / "Take.wav";
    writeFloatWave(file, { std::vector<float>(5 * 8000, 0.0f) }, 8000.0);
    for (const bool keep : { true, false }) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        startAfreshWithRecording();
        SVSourceWave* notesWave = detectedWaveOfFile(posixFilePath(file), 3);
        ASSERT_NE(notesWave, nullptr);
        ASSERT_NE(notesWave->getTimeTrack(), nullptr);
        // The source's bars at 100 bpm, the arrangement's at 120 bpm.
        notesWave->getTimeTrack()->setTempoOfBarTimeDefinition(
            notesWave->getTimeTrack()->getFirstBarTimeDefinition(), 100.0, true);
        SVSourceWavePool::getSharedInstance()->addSourceWave(notesWave, posixFilePath(file));
        const double barBefore = timeTrack()->getTimeForQuanta(6144);
        GNList* inserted = nullptr;
        inUndoStep([&] {
            inserted = SVMelody::insertSoundFileNotes(posixFilePath(file), melody, true, false, false, 1536, keep, 10.0,
                5.0, 0.0);
        });
        SVWaveSegment::updateWaitingSegments();
        ASSERT_NE(inserted, nullptr);
        ASSERT_NEAR(start(0), 12.25, 1e-3);
        for (const int32_t quanta : { 0, 6144, 4 * 6144 }) {
            SCOPED_TRACE(quanta);
            if (keep)
                EXPECT_NEAR(timeTrack()->getTimeForQuanta(quanta),
                    notesWave->getTimeTrack()->getTimeForQuanta(quanta) + 10.0, 1e-6);
        }
        if (!keep)
            EXPECT_NEAR(timeTrack()->getTimeForQuanta(6144), barBefore, 1e-9);
        SVSourceWavePool::getSharedInstance()->removeSourceWave(notesWave);
    }
}

// Copy, cut and paste of notes through the notes record, the transfer of
// copied pitches, and the moves of notes between tracks: the paste results
// of the record's lengths, snapping, replaced selections, the record a
// damaged or foreign program leaves, and random sequences of these edits
// that as many undos give back bit for bit.

#include "Common/Model/RKPosValue.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVNotesPasteboard.h"
#include "Common/Model/SVRandomGenerator.h"
#include "Common/Model/SVSourceWavePool.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNumber.h"

#include "tests/support/LogCapture.h"
#include "tests/support/RecordedMelodyFixtures.h"

#include <functional>
#include <random>

namespace {

constexpr int32_t kSilence = SVMelodyNote::TypeSilence;

class NotesPasteboard : public RecordedMelodyTest {
protected:
    void SetUp() override
    {
        RecordedMelodyTest::SetUp();
        enterWaveIntoPool();
    }
    void TearDown() override
    {
        SVNotesPasteboard::clear();
        SVSourceWavePool::getSharedInstance()->holdSourceWavesForPasteboard(GNList::create());
        RecordedMelodyTest::TearDown();
        emptySourceWavePool();
    }
    // The record names the recording; a paste finds its wave in the pool.
    void enterWaveIntoPool()
    {
        SVSourceWavePool::getSharedInstance()->addSourceWave(wave, posixFilePath(folder / "Take.wav"));
    }
    void startAfreshInPool()
    {
        SVNotesPasteboard::clear();
        startAfreshWithRecording();
        enterWaveIntoPool();
    }

    // A segment of the notes played where they were recorded, in another
    // melody; nothing of it is undoable.
    SVWaveSegment* addSegmentTo(SVMelody* target, const std::vector<TimedNote>& notes)
    {
        std::vector<std::pair<double, double>> spans;
        for (const TimedNote& n : notes)
            spans.emplace_back(n.start, n.end);
        SVWaveSegment* segment = segmentWithNotes(wave, notes.front().start, notes.back().end - notes.front().start, spans);
        for (size_t i = 0; i < notes.size(); ++i) {
            SVMelodyNote* n = noteAt(segment->getNotes(), static_cast<int32_t>(i));
            n->_setNoteType(notes[i].type);
            n->_setOrigPitchCenter(notes[i].cents);
        }
        placeOnTheScore(target, segment);
        return segment;
    }
    SVMelody* sourceMelody()
    {
        if (arrangement->getTrackCount() < 2)
            arrangement->addNewTrack();
        return arrangement->getTrackAtIndex(1)->getMelody();
    }
    // The notes of the other melody copied: two notes of 0.5 s from 1 s.
    void copyTwoNotes()
    {
        SVMelody* source = sourceMelody();
        addSegmentTo(source, { { 1.0, 1.5 }, { 1.5, 2.0 } });
        SVMelody::copyNotesToPasteboard(source, GNList::createWithList(source->getNotes()));
    }
    int32_t paste(int32_t snap, double time, bool keepScorePositions = false, int32_t grid = 1536)
    {
        int32_t code = -1;
        double end = 0.0;
        inUndoStep([&] {
            SVMelody::pasteNotesFromPasteboard(melody, snap, keepScorePositions, &end, false, false, &code, grid, time);
        });
        SVWaveSegment::updateWaitingSegments();
        return code;
    }
    std::vector<double> startTimes(SVMelody* m)
    {
        std::vector<double> starts;
        for (int32_t i = 0; i < m->getNotes()->getCount(); ++i)
            starts.push_back(noteAt(m->getNotes(), i)->getStartTime());
        return starts;
    }
    std::string arrangementArchive()
    {
        GNData* data = archivedGraph(arrangement.get());
        return data ? std::string(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()))
                    : std::string();
    }
};

void expectTimes(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << i;
}

} // namespace

// The copied notes are two notes of 0.5 s: a paste needs 0.5 s + 0.3 x 0.5 s
// from the paste time, and 0.3 of a note's length counts as in the way.
TEST_F(NotesPasteboard, PasteResultsFollowTheRecordsLengths)
{
    struct Case {
        const char* name;
        std::vector<TimedNote> present;  // notes of the target melody, played where recorded
        std::vector<int32_t> selected;
        int32_t snap;
        double time;
        int32_t code;
        std::vector<double> starts;  // the target's note starts afterwards
    } const cases[] = {
        { "into an empty melody", {}, {}, 0, 5.0, 0, { 5.0, 5.5 } },
        { "after a note that ends before", { { 4.0, 4.9 } }, {}, 0, 5.0, 0, { 4.0, 5.0, 5.5 } },
        { "a note sounding at the paste time", { { 5.0, 6.0 } }, {}, 0, 5.1, 5, { 5.0 } },
        { "a note starting inside the pasted length", { { 5.5, 6.0 } }, {}, 0, 5.0, 4, { 5.5 } },
        { "a note starting just after the needed length", { { 5.66, 6.0 } }, {}, 0, 5.0, 0, { 5.0, 5.5, 5.66 } },
        { "snapped to a quarter: a note in the way there and at the next quarter", { { 5.0, 7.0 } }, {}, 3072, 5.1,
            6, { 5.0 } },
        { "snapped to a quarter: the next quarter is free", { { 5.0, 6.0 } }, {}, 3072, 5.1, 0, { 5.0, 5.5, 6.0 } },
        { "over a selection as long as needed", { { 5.0, 5.4 }, { 5.4, 5.65 } }, { 0, 1 }, 0, 0.0, 0, { 5.0, 5.5 } },
        { "over a selection one frame shorter", { { 5.0, 5.4 }, { 5.4, 5.6499 } }, { 0, 1 }, 0, 0.0, 3,
            { 5.0, 5.4 } },
        { "over a selection with a note after it in the way", { { 5.0, 5.2 }, { 5.2, 5.4 }, { 5.4, 6.0 } }, { 0, 1 },
            0, 0.0, 4, { 5.0, 5.2, 5.4 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshInPool();
        if (!c.present.empty())
            addSegment(c.present.front().start, c.present);
        placeNotesOnTheScore();
        if (!c.selected.empty())
            select(c.selected);
        copyTwoNotes();
        const std::string before = archive();
        EXPECT_EQ(paste(c.snap, c.time), c.code);
        expectTimes(startTimes(melody), c.starts);
        if (c.code != 0)
            EXPECT_EQ(archive(), before) << "a refused paste changed the melody";
        else if (manager->canUndo()) {
            manager->undo();
            SVWaveSegment::updateWaitingSegments();
            EXPECT_EQ(archive(), before) << "undo";
        }
    }
}

TEST_F(NotesPasteboard, NothingToPasteAnswersOne)
{
    struct Case {
        const char* name;
        std::function<void()> write;
    } const cases[] = {
        { "no record", [] { SVNotesPasteboard::clear(); } },
        { "a record without notes",
            [] { SVNotesPasteboard::writeRecord(GNDictionary::createWithObjectsAndKeys(GNNumber::createWithDouble(1.0),
                     GNString::createWithCString("ExternalStart"))); } },
        { "an empty note list",
            [] { SVNotesPasteboard::writeRecord(GNDictionary::createWithObjectsAndKeys(GNList::create(),
                     GNString::createWithCString("Notes"))); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshInPool();
        c.write();
        EXPECT_EQ(paste(0, 1.0), 1);
        EXPECT_EQ(melody->getNotes()->getCount(), 0);
        EXPECT_EQ(SVMelody::pasteNotePitchesFromPasteboard(melody), 1);
    }
}

// A record is read only into the classes a notes record holds, and only
// with a record's shape: bytes another program offers under the type, or a
// damaged record, paste nothing (1) and change nothing.
TEST_F(NotesPasteboard, AForeignOrDamagedRecordPastesNothing)
{
    addSegment(1.0, { { 1.0, 1.5 } });
    copyTwoNotes();
    const GNRef<GNData> good = SVNotesPasteboard::encodeRecord(SVNotesPasteboard::readRecord());
    ASSERT_TRUE(good);
    const std::string goodBytes(static_cast<const char*>(good->bytes()), static_cast<size_t>(good->getLength()));
    auto bytes = [](const std::string& s) { return GNData::createWithBytes(s.data(), static_cast<int64_t>(s.size())); };
    auto archived = [](GNObject* root) { return GNArchiver::create()->getDataForRootObject(root); };
    // A good record made to hold itself by `loop`, archived, and the loop
    // broken again by what `loop` gives back.
    auto archivedLoop = [&](const std::function<std::function<void()>(GNDictionary*)>& loop) {
        GNDictionary* record = SVNotesPasteboard::decodeRecord(good);
        const std::function<void()> unloop = loop(record);
        GNData* data = archived(record);
        unloop();
        return data;
    };
    struct Case {
        const char* name;
        std::function<GNData*()> data;
    } const cases[] = {
        { "text", [&] { return bytes("Notes"); } },
        { "cut short", [&] { return bytes(goodBytes.substr(0, goodBytes.size() / 2)); } },
        { "a melody where the notes should be",
            [&] { return archived(GNDictionary::createWithObjectsAndKeys(melody.get(), GNString::createWithCString("Notes"))); } },
        { "a list of strings as notes",
            [&] { return archived(GNDictionary::createWithObjectsAndKeys(
                      GNList::createWithObjects(GNString::createWithCString("a")), GNString::createWithCString("Notes"))); } },
        { "a note without a segment",
            [&] { return archived(GNDictionary::createWithObjectsAndKeys(
                      GNList::createWithObjects(SVMelodyNote::create()), GNString::createWithCString("Notes"))); } },
        { "a start that is not a number",
            [&] { return archived(GNDictionary::createWithObjectsAndKeys(GNString::createWithCString("soon"),
                      GNString::createWithCString("ExternalStart"))); } },
        { "a list as the root", [&] { return archived(GNList::create()); } },
        // Records that hold themselves: read, they would never be let go.
        { "another key's list holding the record",
            [&] { return archivedLoop([](GNDictionary* record) {
                      GNList* list = GNList::createWithObjects(record);
                      record->setObjectForKey(list, GNString::createWithCString("Extra"));
                      return [=] { list->removeAllObjects(); };
                  }); } },
        { "a dictionary holding the record",
            [&] { return archivedLoop([](GNDictionary* record) {
                      GNDictionary* inner = GNDictionary::createWithObjectsAndKeys(record, GNString::createWithCString("Up"));
                      record->setObjectForKey(inner, GNString::createWithCString("Extra"));
                      return [=] { inner->removeObjectForKey(GNString::createWithCString("Up")); };
                  }); } },
        { "the record as a key",
            [&] { return archivedLoop([](GNDictionary* record) {
                      GNList* key = GNList::createWithObjects(record);
                      record->setObjectForKey(GNNumber::createWithInt(1), key);
                      return [=] { key->removeAllObjects(); };
                  }); } },
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNData* data = c.data();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(SVNotesPasteboard::decodeRecord(data), nullptr);
        // Offered through the hook, as another program's bytes would be.
        static GNRef<GNData> offered;
        offered = data;
        static const SVNotesPasteboard::Hook foreign = { [] { return offered.get(); }, [](GNData*) { }, [] { },
            [] { return true; } };
        SVNotesPasteboard::setHook(&foreign);
        const std::string before = archive();
        EXPECT_EQ(paste(0, 3.0), 1);
        EXPECT_EQ(archive(), before);
        SVNotesPasteboard::setHook(nullptr);
        offered.reset();
    }
    // The good record still reads.
    EXPECT_NE(SVNotesPasteboard::decodeRecord(good), nullptr);
}

// The first copied note lies on beat 2 of its bar (2.5 s, bars of 2 s): with
// snap -1 it lands on beat 2 of the bar nearest the paste time.
TEST_F(NotesPasteboard, SnappingToTheBarPositionTakesTheNearestBar)
{
    struct Case {
        double time;
        double start;
    } const cases[] = {
        { 9.2, 8.5 },   // 0.7 s after beat 2 of the bar at 8 s
        { 9.9, 10.5 },  // nearer beat 2 of the next bar
        { 8.3, 8.5 },   // before it in the same bar
        { 7.4, 6.5 },   // more than half a bar before the next
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        startAfreshInPool();
        SVMelody* source = sourceMelody();
        addSegmentTo(source, { { 2.5, 3.0 } });
        SVMelody::copyNotesToPasteboard(source, GNList::createWithList(source->getNotes()));
        EXPECT_EQ(paste(-1, c.time), 0);
        expectTimes(startTimes(melody), { c.start });
    }
}

// Score positions of pasted notes are found on a grid of at most 1536 quanta
// (an eighth note): a grid of 3072 places them as 1536 does.
TEST_F(NotesPasteboard, AScoreGridOf3072IsUsedAs1536)
{
    std::vector<int32_t> positions;
    for (int32_t grid : { 1536, 3072, 6144 }) {
        SCOPED_TRACE(grid);
        startAfreshInPool();
        copyTwoNotes();
        ASSERT_EQ(paste(0, 5.25, false, grid), 0);
        positions.push_back(note(0)->getCurrentScorePositionQuanta());
    }
    // 5.25 s at 6144 quanta a second.
    EXPECT_EQ(positions, (std::vector<int32_t> { 32256, 32256, 32256 }));
}

TEST_F(NotesPasteboard, CopyingKeepsOneSilenceNoteAndTheGapsBetweenSegments)
{
    struct Case {
        const char* name;
        std::vector<std::vector<TimedNote>> segments;
        std::vector<int32_t> copied;
        std::vector<int32_t> types;       // of the record's notes
        std::vector<double> pastedStarts;  // pasted at 6 s
        int32_t pastedSegments;
    } const cases[] = {
        { "one silence note", { { { 1.0, 1.5 }, { 1.5, 2.0, kSilence } } }, { 1 }, { kSilence }, { 6.0 }, 1 },
        { "silences at both ends are left", { { { 1.0, 1.2, kSilence }, { 1.2, 1.5 }, { 1.5, 2.0, kSilence } } },
            { 0, 1, 2 }, { SVMelodyNote::TypeTonal }, { 6.0 }, 1 },
        { "two segments keep their gap", { { { 1.0, 1.5 } }, { { 2.5, 3.0 } } }, { 0, 1 },
            { SVMelodyNote::TypeTonal, SVMelodyNote::TypeTonal }, { 6.0, 7.5 }, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshInPool();
        SVMelody* source = sourceMelody();
        for (const auto& segment : c.segments)
            addSegmentTo(source, segment);
        GNList* chosen = GNList::create();
        for (int32_t i : c.copied)
            chosen->addObject(noteAt(source->getNotes(), i));
        SVMelody::copyNotesToPasteboard(source, chosen);
        GNDictionary* record = SVNotesPasteboard::readRecord();
        ASSERT_NE(record, nullptr);
        auto* copies = dynamic_cast<GNList*>(record->getObjectForKey(GNString::createWithCString("Notes")));
        ASSERT_NE(copies, nullptr);
        std::vector<int32_t> types;
        for (int32_t i = 0; i < copies->getCount(); ++i)
            types.push_back(noteAt(copies, i)->getNoteType());
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(paste(0, 6.0), 0);
        expectTimes(startTimes(melody), c.pastedStarts);
        EXPECT_EQ(melody->getAllWaveSegments()->getCount(), c.pastedSegments);
    }
}

TEST_F(NotesPasteboard, PastingIntoAnEmptyMelodyFromAStereoTrackMakesItsTrackStereo)
{
    struct Case {
        const char* name;
        bool sourceStereo;
        bool targetHasNotes;
        GNAudioChannelFormat format;
    } const cases[] = {
        { "stereo into an empty melody", true, false, GNAudioStereo },
        { "mono into an empty melody", false, false, GNAudioMono },
        { "stereo into a melody with notes", true, true, GNAudioMono },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshInPool();
        if (c.targetHasNotes)
            addSegment(1.0, { { 1.0, 1.5 } });
        SVMelody* source = sourceMelody();
        if (c.sourceStereo)
            source->getTrack()->getMixerTrack()->setChannelFormat(GNAudioStereo);
        addSegmentTo(source, { { 3.0, 3.5 } });
        SVMelody::copyNotesToPasteboard(source, GNList::createWithList(source->getNotes()));
        ASSERT_EQ(paste(0, 6.0), 0);
        EXPECT_EQ(melody->getTrack()->getMixerTrack()->getChannelFormat(), c.format);
    }
}

// More copied pitches than selected notes: three copied quarters (G, A, B
// from the third beat of their bar) onto one selected note on the third beat
// of another bar. It takes G; A and B fall on the next note, which is not
// selected and keeps its pitch.
TEST_F(NotesPasteboard, PitchesBeyondTheSelectionAreNotPasted)
{
    SVMelody* source = sourceMelody();
    addSegmentTo(source,
        { { 1.0, 1.5, SVMelodyNote::TypeTonal, 6700.0f }, { 1.5, 2.0, SVMelodyNote::TypeTonal, 6900.0f },
            { 2.0, 2.5, SVMelodyNote::TypeTonal, 7100.0f } });
    SVMelody::copyNotesToPasteboard(source, GNList::createWithList(source->getNotes()));
    addSegment(5.0, { { 5.0, 5.5 }, { 5.5, 6.0 } });
    placeNotesOnTheScore();
    select({ 0 });
    const float unselected = note(1)->getPitch();
    int32_t result = -1;
    inUndoStep([&] { result = SVMelody::pasteNotePitchesFromPasteboard(melody); });
    EXPECT_EQ(result, 0);
    EXPECT_NEAR(note(0)->getPitch(), 6700.0f, 0.5f);
    EXPECT_EQ(note(1)->getPitch(), unselected);
}

// One copied note at G (6700 cents), a quarter note long, on the third
// beat of its bar; the selected notes at C (6000) on the third beat and a
// quarter later.
TEST_F(NotesPasteboard, PastingPitchesGivesTheSelectedNotesTheCopiedSteps)
{
    SVMelody* source = sourceMelody();
    addSegmentTo(source, { { 1.0, 1.5, SVMelodyNote::TypeTonal, 6700.0f } });
    SVMelody::copyNotesToPasteboard(source, GNList::createWithList(source->getNotes()));
    GNList* pattern = SVMelody::getPitchPatternOfNotes(
        dynamic_cast<GNList*>(SVNotesPasteboard::readRecord()->getObjectForKey(GNString::createWithCString("Notes"))),
        nullptr);
    ASSERT_EQ(pattern->getCount(), 2);  // one entry and the end mark
    EXPECT_EQ(static_cast<RKPosValue*>(pattern->getObjectAtIndex(0))->getValue(), 67.0);
    EXPECT_EQ(static_cast<RKPosValue*>(pattern->getObjectAtIndex(1))->getValue(), -1.0);

    EXPECT_EQ(SVMelody::pasteNotePitchesFromPasteboard(melody), 2) << "no note selected";
    addSegment(5.0, { { 5.0, 5.5 }, { 5.5, 6.0 } });
    placeNotesOnTheScore();
    select({ 0, 1 });
    const std::string before = archive();
    int32_t result = -1;
    inUndoStep([&] { result = SVMelody::pasteNotePitchesFromPasteboard(melody); });
    EXPECT_EQ(result, 0);
    EXPECT_NEAR(note(0)->getPitch(), 6700.0f, 0.5f);
    EXPECT_NEAR(note(1)->getPitch(), 6000.0f, 0.5f) << "the pattern ends before the second note";
    manager->undo();
    EXPECT_EQ(archive(), before);
    EXPECT_EQ(SVMelody::getPitchPatternOfNotes(GNList::create(), nullptr), nullptr);
}

// The selected notes go to the next track down, or up; without a track
// that has room there, to the first empty track, else a new one, put next
// to the source track.
TEST_F(NotesPasteboard, NotesMoveToTheNeighbourTrack)
{
    struct Case {
        const char* name;
        int32_t extraTracks;          // after the first, the second with a note at 1 s
        int32_t direction;
        bool cut;
        int32_t trackCount;           // afterwards
        int32_t targetIndex;          // where the copy is
        int32_t sourceIndex;          // where the source track is then
        int32_t sourceNotes;          // left in the source
    } const cases[] = {
        { "down from the last track: a new track below", 0, 1, false, 2, 1, 0, 2 },
        { "down from the last track, cut", 0, 1, true, 2, 1, 0, 0 },
        { "up from the first track: the first empty track moves to the top", 2, 0, false, 3, 0, 1, 2 },
        { "down into a neighbour with room", 1, 1, false, 2, 1, 0, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshInPool();
        addSegment(3.0, { { 3.0, 3.5 }, { 3.5, 4.0 } });
        placeNotesOnTheScore();
        SVTrack* sourceTrack = melody->getTrack();
        for (int32_t i = 0; i < c.extraTracks; ++i) {
            SVMelody* other = arrangement->addNewTrack()->getMelody();
            if (i == 0)
                addSegmentTo(other, { { 1.0, 1.5 } });
        }
        select({ 0, 1 });
        GNList* moved = nullptr;
        inUndoStep([&] { moved = arrangement->moveNotesToNeighbourTrack(allNotes(), c.cut, c.direction, false, false); });
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(arrangement->getTrackCount(), c.trackCount);
        EXPECT_EQ(arrangement->getTracks()->getIndexOfObjectIdenticalTo(sourceTrack), c.sourceIndex);
        SVMelody* target = arrangement->getTrackAtIndex(c.targetIndex)->getMelody();
        std::vector<double> starts = startTimes(target);
        starts.erase(std::remove_if(starts.begin(), starts.end(), [](double t) { return t < 2.0; }), starts.end());
        expectTimes(starts, { 3.0, 3.5 });
        EXPECT_EQ(melody->getNotes()->getCount(), c.sourceNotes);
    }
}

TEST_F(NotesPasteboard, DuplicatingAllTracksPutsLaterCopiesAnOctaveHigher)
{
    addSegment(1.0, { { 1.0, 1.5, SVMelodyNote::TypeTonal, 6000.0f } });
    SVMelody* second = sourceMelody();
    addSegmentTo(second, { { 3.0, 3.5, SVMelodyNote::TypeTonal, 6000.0f } });
    arrangement->addNewTrack();  // empty: not duplicated
    inUndoStep([&] { arrangement->duplicateAllTracks(10.0f, 0.0f, 0.0, 1, 0.0f, 0.0); });
    ASSERT_EQ(arrangement->getTrackCount(), 5);
    SVMelody* firstCopy = arrangement->getTrackAtIndex(1)->getMelody();
    SVMelody* secondCopy = arrangement->getTrackAtIndex(3)->getMelody();
    ASSERT_EQ(firstCopy->getNotes()->getCount(), 1);
    ASSERT_EQ(secondCopy->getNotes()->getCount(), 1);
    EXPECT_NEAR(noteAt(firstCopy->getNotes(), 0)->getPitch(), 6010.0f, 0.5f);
    EXPECT_NEAR(noteAt(secondCopy->getNotes(), 0)->getPitch(), 7210.0f, 0.5f);
    EXPECT_EQ(std::string(firstCopy->getName()->getCString()), std::string(melody->getTrack()->getName()->getCString()) + "_1");
}

// Random sequences of removals, copies, cuts, pastes, pitch pastes and
// transfers on generated arrangements, each one undo step: as many undos
// give back the arrangement's archive bit for bit.
TEST_F(NotesPasteboard, RandomEditSequencesUndoBitForBit)
{
    for (uint32_t seed : { 3u, 64u, 2024u }) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        SVRandomGenerator::seed(seed);
        startAfreshInPool();
        std::uniform_real_distribution<double> length(0.2, 0.6);
        std::uniform_real_distribution<double> pause(0.3, 1.2);
        std::uniform_int_distribution<int32_t> count(1, 4);
        std::bernoulli_distribution silence(0.2);
        double time = 0.5;
        for (int32_t s = 0; s < 4; ++s) {
            std::vector<TimedNote> notes;
            for (int32_t n = count(random); n > 0; --n) {
                const double end = time + length(random);
                notes.push_back({ time, end, notes.empty() || !silence(random) ? SVMelodyNote::TypeTonal : kSilence });
                time = end;
            }
            addSegment(notes.front().start, notes);
            time += pause(random);
        }
        placeNotesOnTheScore();
        sourceMelody();
        SVWaveSegment::updateWaitingSegments();
        manager->removeAllActions();
        const std::string original = arrangementArchive();
        ASSERT_FALSE(original.empty());

        auto someIndexes = [&] {
            std::vector<int32_t> chosen;
            std::bernoulli_distribution pick(0.35);
            for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
                if (pick(random))
                    chosen.push_back(i);
            if (chosen.empty() && melody->getNotes()->getCount() > 0)
                chosen.push_back(0);
            return chosen;
        };
        std::uniform_real_distribution<double> when(0.0, 20.0);
        const std::vector<std::function<void()>> edits = {
            [&] { melody->removeNotes(notes(someIndexes())); },
            [&] { select(someIndexes()); SVMelody::deleteSelectedNotes(melody, true); },
            [&] { SVMelody::copyNotesToPasteboard(melody, notes(someIndexes())); },
            [&] {
                int32_t code = 0;
                double end = 0.0;
                SVMelody::pasteNotesFromPasteboard(melody, 0, false, &end, false, false, &code, 1536, when(random));
            },
            [&] {
                int32_t code = 0;
                double end = 0.0;
                SVMelody::pasteNotesFromPasteboard(sourceMelody(), -1, false, &end, false, false, &code, 3072,
                    when(random));
            },
            [&] { select(someIndexes()); SVMelody::pasteNotePitchesFromPasteboard(melody); },
            [&] {
                select(someIndexes());
                arrangement->moveNotesToNeighbourTrack(melody->getNotesToEdit(false), false, 1, false, false);
            },
        };
        std::uniform_int_distribution<size_t> pick(0, edits.size() - 1);
        for (int32_t step = 0; step < 16; ++step) {
            if (melody->getNotes()->getCount() == 0)
                break;
            // The views of the melody follow its notes.
            if (root) {
                melody->setCurrentDisplayRep(nullptr);
                root->remove();
                root.reset();
                noteReps.clear();
            }
            manager->openNewUndoFrame();
            edits[pick(random)]();
            manager->closeCurrentFrame();
            SVWaveSegment::updateWaitingSegments();
        }
        ASSERT_NE(arrangementArchive(), original) << "the edits changed nothing";
        const int32_t frames = manager->getUndoFrameCount();
        EXPECT_GT(frames, 4);
        for (int32_t step = 0; step < frames; ++step)
            manager->undo();
        SVWaveSegment::updateWaitingSegments();
        EXPECT_EQ(arrangementArchive(), original);
    }
}

// The questions the views ask of a sound file's notes dictionary (tempo and
// seconds at a beat, time offset) and the cache of the dictionaries used
// last.
#include "Common/Model/RKPosValue.h"
#include "Common/UserInterface/SVMidiInfoDictionary.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"

#include "tests/Common/UserInterface/MidiReaderFixtures.h"

#include <gtest/gtest.h>

namespace {

using SVMidiInfoDictionaryTest = MidiReaderTest;

// Puts questions to notes dictionaries, some read from MIDI fixtures and some built by hand, and
// then watches the cache through which they are fetched by path. A cached dictionary is told from
// one read anew by changing the definition on the disk in between: the old file has 2 notes, the
// new one 6. The cache is shared by whoever asks, so the tests note its count beforehand or fill
// it to its limit instead of expecting it to be empty.
int32_t noteCountOf(GNDictionary* info)
{
    auto* notes = info ? dynamic_cast<GNList*>(info->getObjectForKey(gnText("notes"))) : nullptr;
    return notes ? notes->getCount() : 0;
}

// A dictionary with notes and the tempo changes (beat, beats per minute).
GNDictionary* infoWithTempos(std::initializer_list<std::pair<double, double>> changes)
{
    // The flag has to be true for the tempos and the offset to count at all; a dictionary whose
    // flag is false answers with the defaults, whatever else it holds.
    GNList* list = GNList::create();
    for (const auto& [beat, tempo] : changes)
        list->addObject(RKPosValue::createWithPositionAndValue(beat, tempo));
    return GNDictionary::createWithObjectsAndKeys(GNNumber::createWithBool(true), gnText("hasNotes"), list,
        gnText("tempoChanges"), GNNumber::createWithDouble(0.5), gnText("timeOffset"));
}

TEST_F(SVMidiInfoDictionaryTest, TempoAndSecondsAtABeatFollowTheTempoChanges)
{
    // Changes (0, 100) and (8, 140) as mido wrote them.
    GNDictionary* steps = SVGetMidiInfoForPath(gnText(soundFileWithFixture("tempo-steps")), nullptr, nullptr);
    // Without notes the questions below would get the default tempo of 120, and the failures would
    // point to the wrong place.
    ASSERT_TRUE(SVGetMidiInfoHasNotes(steps));
    const std::vector<MidoNote> notes = fixture("tempo-steps").notesOfTrack(1);
    // The table below uses the second note, so the test must stop here if there are fewer.
    ASSERT_EQ(notes.size(), 2u);
    // Its only change is at beat 2, which shows what holds before the first change: that same
    // tempo, so beat 1 at 60 beats per minute is at 1 second.
    GNDictionary* late = infoWithTempos({ { 2.0, 60.0 } });
    GNDictionary* withoutNotes = GNDictionary::createWithObjectsAndKeys(GNNumber::createWithBool(false),
        gnText("hasNotes"));

    struct Case {
        const char* name;
        GNDictionary* info;
        double beat;
        double tempo;
        double seconds;
    };
    // At 100 beats per minute a beat lasts 0.6 seconds, so beat 7.9 is at 4.74 and beat 8 at 4.8.
    // From there a beat lasts 0.428571 seconds, which puts beat 9 at 5.228571. The second tempo is
    // 140.00014 because the file holds 428571 whole microseconds per beat.
    const Case kCases[] = {
        { "the first tempo at its change", steps, 0.0, 100.0, 0.0 },
        { "just before the second change", steps, 7.9, 100.0, 7.9 * 0.6 },
        { "at the second change", steps, 8.0, 140.00014, 4.8 },
        { "after it, as mido times the note there", steps, 9.0, 140.00014, notes[1].startSeconds },
        { "before the start: never below 0 seconds", steps, -1.0, 100.0, 0.0 },
        { "a first change counts from beat 0", late, 1.0, 60.0, 1.0 },
        { "no notes: 120 and the beat itself", withoutNotes, 3.0, 120.0, 3.0 },
        { "no dictionary: 120 and the beat itself", nullptr, 3.0, 120.0, 3.0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(SVGetMidiInfoTempoAtTime(c.info, c.beat), c.tempo, 1e-9);
        EXPECT_NEAR(SVGetMidiInfoSecondsForBeat(c.info, c.beat), c.seconds, 1e-9);
    }
}

TEST_F(SVMidiInfoDictionaryTest, FlagAndTimeOffsetOfMissingOrEmptyDictionaries)
{
    struct Case {
        const char* name;
        GNDictionary* info;
        bool hasNotes;
        double timeOffset;
    };
    // An offset counts only together with notes: the third dictionary holds 2.0 and still answers
    // 0. The values 0 and 0.5 are exact in binary, so they can be compared without a tolerance.
    const Case kCases[] = {
        { "no dictionary", nullptr, false, 0.0 },
        { "no flag", GNDictionary::create(), false, 0.0 },
        { "no notes, an offset all the same",
            GNDictionary::createWithObjectsAndKeys(GNNumber::createWithBool(false), gnText("hasNotes"),
                GNNumber::createWithDouble(2.0), gnText("timeOffset")),
            false, 0.0 },
        { "notes with an offset", infoWithTempos({ { 0, 120 } }), true, 0.5 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SVGetMidiInfoHasNotes(c.info), c.hasNotes);
        EXPECT_EQ(SVGetMidiInfoTimeOffset(c.info), c.timeOffset);
    }
}

TEST_F(SVMidiInfoDictionaryTest, TheHundredAndFirstFileEvictsTheLeastRecentlyUsed)
{
    // Dictionaries left by earlier requests may still be cached. A hundred new files push them
    // out, so the count reaches 100 whatever it was before.
    const int32_t before = SVGetMidiInfoCacheCount();
    const std::vector<uint8_t> two = readBytes(fixture("tempo-steps").path);  // 2 notes
    const std::vector<uint8_t> six = readBytes(fixture("retrigger").path);    // 6 notes
    // Makes 101 files, take0 to take100, but asks only for the first hundred. The last one is kept
    // for the request that goes over the limit.
    std::vector<std::string> paths;
    for (int i = 0; i <= 100; ++i)
        paths.push_back(soundFileWithMidi("take" + std::to_string(i), two));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(noteCountOf(SVGetMidiInfoForPath(gnText(paths[static_cast<size_t>(i)]), nullptr, nullptr)), 2);
    ASSERT_EQ(SVGetMidiInfoCacheCount(), std::min(before + 100, 100));
    // File 0 is used again, so file 1 is now the least recently used.
    GNDictionary* first = SVGetMidiInfoForPath(gnText(paths[0]), nullptr, nullptr);
    // New notes on the disk show only once a file is read anew.
    for (int i : { 0, 1, 2 })
        writeDefinitionWithMidi(folder / ("take" + std::to_string(i) + ".wav"), dataOfBytes(six));

    // The 101st file needs a place, and file 1 has to give up its own.
    ASSERT_EQ(noteCountOf(SVGetMidiInfoForPath(gnText(paths[100]), nullptr, nullptr)), 2);
    EXPECT_EQ(SVGetMidiInfoCacheCount(), 100);
    struct Case {
        const char* name;
        size_t file;
        int32_t notes;
    };
    // Both definitions now hold 6 notes on the disk, so a count of 2 can only come from the cache.
    // Reading file 1 anew takes a place in its turn, but not that of file 0, which was used just
    // before.
    const Case kCases[] = {
        { "used again: still cached", 0, 2 },
        { "the least recently used: read anew", 1, 6 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(noteCountOf(SVGetMidiInfoForPath(gnText(paths[c.file]), nullptr, nullptr)), c.notes);
    }
    // Compares pointers: it must be the very same dictionary, not an equal one made again.
    EXPECT_EQ(SVGetMidiInfoForPath(gnText(paths[0]), nullptr, nullptr), first);

    // A dropped dictionary is read anew on the next request.
    SVRemoveMidiInfoForPath(gnText(paths[0]));
    // The removal freed a place and this request fills it, so the count is back at 100 with
    // nothing else evicted.
    EXPECT_EQ(noteCountOf(SVGetMidiInfoForPath(gnText(paths[0]), nullptr, nullptr)), 6);
    EXPECT_EQ(SVGetMidiInfoCacheCount(), 100);
}

TEST_F(SVMidiInfoDictionaryTest, FilesWithoutNotesAreNotCachedAndShowNotesOnceTheyHaveThem)
{
    // A definition without notes, and no definition at all: each asked
    // twice (as every repaint asks), then given notes on the disk.
    struct Case {
        const char* name;
        bool withDefinition;
    };
    const Case kCases[] = {
        { "a definition without notes", true },
        { "no definition file", false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Taken anew in each case, because the checks are about the change in the count and not
        // its absolute value.
        const int32_t before = SVGetMidiInfoCacheCount();
        // The second case only names a path in the folder. No sound file and no definition are
        // made for it.
        const std::string path = c.withDefinition ? soundFileWithFixture("no-notes")
                                                  : (folder / (std::string("bare ") + c.name + ".wav")).string();
        // The second request would show whether the first one left an empty dictionary in the
        // cache.
        for (int ask = 0; ask < 2; ++ask) {
            EXPECT_FALSE(SVGetMidiInfoHasNotes(SVGetMidiInfoForPath(gnText(path), nullptr, nullptr))) << ask;
            EXPECT_EQ(SVGetMidiInfoCacheCount(), before) << ask;
        }
        // The file gets notes: the next request reads them.
        ASSERT_TRUE(writeDefinitionWithMidi(path, dataOfBytes(readBytes(fixture("retrigger").path))));
        // Had the empty answer been kept, these notes would stay hidden until something dropped
        // the path from the cache.
        EXPECT_EQ(noteCountOf(SVGetMidiInfoForPath(gnText(path), nullptr, nullptr)), 6);
        EXPECT_EQ(SVGetMidiInfoCacheCount(), before + 1);
        // Takes the new entry out again, so the next case starts from the same count.
        SVRemoveMidiInfoForPath(gnText(path));
    }
}

} // namespace

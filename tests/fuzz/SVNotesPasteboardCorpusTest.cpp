// Every seed of the notes-record reader's fuzz corpus goes through the fuzz
// entry in every test run, under the sanitizers of the test build: records
// the copy wrote read and paste, records holding classes or shapes no notes
// record has are refused, and damaged seeds end in no record or one made of
// what was valid, never in a crash or a sanitizer report. The disabled test
// at the end writes the seeds.
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBezierTimeModifier.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVNotesPasteboard.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNumber.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/SVNotesPasteboardFuzzEntry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/SourceWaveFixtures.h"

#include <fstream>

TEST(SVNotesPasteboardCorpus, EverySeedReadsOrFailsCleanly)
{
    LogCapture log;
    replayCorpus(GN_FUZZ_CORPUS "/notes-record", &SVNotesPasteboardFuzzEntry);
}

namespace {

void writeSeed(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string bytesOf(GNData* data)
{
    return data ? std::string(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()))
                : std::string();
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// A segment of the wave's notes (spans in seconds, played where recorded)
// in the melody.
SVWaveSegment* addSegment(SVMelody* melody, SVSourceWave* wave, const std::vector<std::pair<double, double>>& spans,
    const std::vector<int32_t>& types)
{
    SVWaveSegment* segment = segmentWithNotes(wave, spans.front().first, spans.back().second - spans.front().first, spans);
    for (size_t i = 0; i < types.size(); ++i)
        noteAt(segment->getNotes(), static_cast<int32_t>(i))->_setNoteType(types[i]);
    segment->getTimeModifier()->takeTimeHandlesOfNotes(segment->getNotes());
    segment->_setMelody(melody);
    addNotesToMelody(melody, segment->getNotes());
    melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, melody->getAllWaveSegments()->getCount());
    return segment;
}

std::string recordOf(SVMelody* melody, GNList* notes)
{
    SVNotesPasteboard::setHook(nullptr);
    SVMelody::copyNotesToPasteboard(melody, notes);
    return bytesOf(SVNotesPasteboard::encodeRecord(SVNotesPasteboard::readRecord()));
}

} // namespace

// Writes the seeds into the corpus (run by hand when the format changes:
// SVNotesPasteboardCorpusTest --gtest_also_run_disabled_tests
// --gtest_filter='*WriteSeeds'). Not part of the test run.
TEST(SVNotesPasteboardCorpus, DISABLED_WriteSeeds)
{
    LogCapture log;
    SVSourceWave* wave = prepareNotesFuzzSoundFile();
    ASSERT_NE(wave, nullptr);
    const std::filesystem::path corpus = std::filesystem::path(GN_FUZZ_CORPUS) / "notes-record";
    std::filesystem::create_directories(corpus);
    GNOwned<SVArrangement> arrangement = SVArrangement::allocAndInit();
    arrangement->createUndoManager();
    SVMelody* melody = arrangement->addNewTrack()->getMelody();
    addSegment(melody, wave, { { 1.0, 1.5 }, { 1.5, 2.0 } }, { 0, 0 });
    addSegment(melody, wave, { { 3.0, 3.3 }, { 3.3, 3.6 } }, { 0, SVMelodyNote::TypeSilence });
    GNList* all = GNList::createWithList(melody->getNotes());
    const std::string twoSegments = recordOf(melody, all);
    writeSeed(corpus / "valid-two-segments", twoSegments);
    writeSeed(corpus / "valid-one-segment", recordOf(melody, GNList::createWithObjects(noteAt(all, 0), noteAt(all, 1))));
    writeSeed(corpus / "valid-silence-note", recordOf(melody, GNList::createWithObjects(noteAt(all, 3))));
    GNArchiver* archiver = GNArchiver::create();
    writeSeed(corpus / "valid-without-notes",
        bytesOf(archiver->getDataForRootObject(GNDictionary::createWithObjectsAndKeys(GNNumber::createWithDouble(1.0),
            str("ExternalStart"), RKToneScale::getDefaultToneScale(), str("ToneScale")))));
    writeSeed(corpus / "refused-melody-as-notes",
        bytesOf(GNArchiver::create()->getDataForRootObject(GNDictionary::createWithObjectsAndKeys(melody, str("Notes")))));
    writeSeed(corpus / "refused-strings-as-notes", bytesOf(GNArchiver::create()->getDataForRootObject(
        GNDictionary::createWithObjectsAndKeys(GNList::createWithObjects(str("note")), str("Notes")))));
    // Notes of a record that hold themselves: the record is refused, and
    // goes with its loop.
    GNList* selfHolding = GNList::createWithObjects(str("note"));
    selfHolding->addObject(selfHolding);
    writeSeed(corpus / "refused-notes-that-hold-themselves", bytesOf(GNArchiver::create()->getDataForRootObject(
        GNDictionary::createWithObjectsAndKeys(selfHolding, str("Notes")))));
    selfHolding->removeAllObjects();
    writeSeed(corpus / "refused-note-without-segment", bytesOf(GNArchiver::create()->getDataForRootObject(
        GNDictionary::createWithObjectsAndKeys(GNList::createWithObjects(SVMelodyNote::create()), str("Notes")))));
    writeSeed(corpus / "refused-list-root", bytesOf(GNArchiver::create()->getDataForRootObject(GNList::create())));
    writeSeed(corpus / "refused-start-not-a-number", bytesOf(GNArchiver::create()->getDataForRootObject(
        GNDictionary::createWithObjectsAndKeys(str("soon"), str("ExternalStart")))));
    writeSeed(corpus / "refused-text", "SVNotesPboardType");
    writeSeed(corpus / "damaged-truncated", twoSegments.substr(0, twoSegments.size() / 2));
    std::string flipped = twoSegments;
    for (size_t i = 40; i < flipped.size(); i += 97)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
    writeSeed(corpus / "damaged-flipped-bytes", flipped);

    // A record whose sound file has gone: refused as its segment wakes up,
    // and let go of whole.
    const std::filesystem::path gone = std::filesystem::path(kNotesFuzzSoundFile).parent_path() / "Gone.wav";
    writeFloatWave(gone, { std::vector<float>(8000 * 5, 0.0f) }, 8000.0);
    SVSourceWave* goneWave = detectedWaveOfFile(posixFilePath(gone), 0);
    ASSERT_NE(goneWave, nullptr);
    SVSourceWavePool::getSharedInstance()->addSourceWave(goneWave, posixFilePath(gone));
    SVMelody* other = arrangement->addNewTrack()->getMelody();
    addSegment(other, goneWave, { { 1.0, 1.5 } }, { 0 });
    writeSeed(corpus / "refused-missing-sound-file", recordOf(other, GNList::createWithList(other->getNotes())));
    arrangement->dismantle();
    SVNotesPasteboard::clear();
    SVSourceWavePool::getSharedInstance()->holdSourceWavesForPasteboard(GNList::create());
    std::filesystem::remove(gone);
}

// The arrangement file: its chunks as another program parses them, the
// version question, documents inside archives, the messages about missing
// melody definitions, the classes a reader admits, the atomic save, the copy
// of recorded audio and arrangements with more tracks than the program shows.
#include "Common/Model/SVArrangementFile.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeMarker.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNSimpleReverb.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFileArchiveFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNUndoManager.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The alerts shown ("title: message [buttons]") and the answers given, in
// order; without a scripted answer the first button.
struct Alerts {
    std::vector<std::string> shown;
    std::deque<int32_t> answers;
};

Alerts& alerts()
{
    // One state for the whole program, because the alert function is a plain function and has no
    // access to the fixture. SetUp empties it, so answers left over from one test do not reach the
    // next.
    static Alerts state;
    return state;
}

int32_t scriptedAlert(GNString* title, GNString* message, GNList* buttons)
{
    // Builds one line for each alert, such as "Open: message [Try to Open, Cancel]". The answer is
    // the index of the button, so 1 would be Cancel there.
    std::string line = textOf(title) + ": " + textOf(message) + " [";
    for (int32_t i = 0; i < buttons->getCount(); ++i)
        line += (i ? ", " : "") + textOf(static_cast<GNString*>(buttons->getObjectAtIndex(i)));
    alerts().shown.push_back(line + "]");
    if (alerts().answers.empty())
        return 0;
    // Answers are used up from the front, one for each alert.
    const int32_t answer = alerts().answers.front();
    alerts().answers.pop_front();
    return answer;
}

std::vector<uint8_t> fileBytes(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // The stream is a temporary and closes at the end of the statement, so the bytes can be read
    // back as soon as the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stands in for the detection run, which the pool calls for a sound file
// without a readable definition: a detected wave of the file, in the pool.
SVSourceWave* detectWithoutAnalysis(GNFilePath* path, GNString*, SVDetectSoundfileParameters*)
{
    // A null wave is handed back as it is and never enters the pool.
    SVSourceWave* wave = detectedWaveOfFile(path, 0);
    if (wave)
        SVSourceWavePool::getSharedInstance()->addSourceWave(wave, path);
    return wave;
}

std::string logText(LogCapture& log)
{
    std::string text;
    for (const std::string& line : log.lines())
        text += line + "\n";
    return text;
}

// The fixture gives each test a temporary folder and looks after the state that outlasts a test:
// the alert function and its script, the maximum track count and the shared pool of source waves.
// Arrangements that pass through keep() are held until TearDown, which dismantles them before it
// empties the pool. A test that changes other shared settings has to put them back itself.
class ArrangementFile : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        useTestPreferences();
        SVArrangementFile::setAlertFunction(&scriptedAlert);
        alerts() = Alerts();
    }
    void TearDown() override
    {
        for (GNRef<SVArrangement>& arrangement : made)
            arrangement->dismantle();
        made.clear();
        SVArrangementFile::setAlertFunction(nullptr);
        // The limit belongs to the class and not to an arrangement. Without this, a limit lowered
        // by one test would bring up its alert in later ones.
        SVArrangementFile::setMaximumTrackCount(999999);
        SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
        // The list shrinks with each removal, so the first wave is taken until none is left.
        // Counting an index upwards would skip every other wave.
        while (pool->getSourceWaves()->getCount() > 0)
            pool->removeSourceWave(static_cast<SVSourceWave*>(pool->getSourceWaves()->getObjectAtIndex(0)));
        PoolTest::TearDown();
    }

    SVArrangement* keep(SVArrangement* arrangement)
    {
        // Null is let through without being stored, so the result of a failed or cancelled read
        // can be passed in unchecked.
        if (arrangement)
            made.emplace_back(arrangement);
        return arrangement;
    }

    // Tracks named as given; the first holds a note of a sound file's wave
    // when `sound` is set.
    SVArrangement* arrangementWithTracks(const std::vector<const char*>& names)
    {
        // The temporary reference from allocAndInit lasts until the end of this statement, and by
        // then keep() has stored a reference of its own.
        SVArrangement* arrangement = keep(SVArrangement::allocAndInit().get());
        for (const char* name : names)
            arrangement->addNewTrack()->rename(GNString::createWithCString(name));
        return arrangement;
    }

    // A track whose melody holds one segment of the sound file's wave (in
    // the pool, with a definition file beside it unless told otherwise).
    void addSoundFileNote(SVArrangement* arrangement, int32_t trackIndex, const std::filesystem::path& sound,
        bool writeDefinition)
    {
        // The sound file has to exist before a wave is made from it.
        writeFloatWave(sound, { sineSamples(220.0, 1.0) }, 44100.0);
        SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
        SVSourceWave* wave = detectedWaveOfFile(posixFilePath(sound), 0);
        // A failed ASSERT leaves only this helper, which is why it returns nothing. The calling
        // test carries on with the failure recorded.
        ASSERT_NE(wave, nullptr);
        // Added to the pool before the definition is written, since it is the pool that writes it.
        pool->addSourceWave(wave, posixFilePath(sound));
        if (writeDefinition)
            ASSERT_TRUE(pool->writeSvdFile(wave));
        SVMelody* melody = arrangement->getTrackAtIndex(trackIndex)->getMelody();
        SVWaveSegment* segment = segmentWithNotes(wave, 0.0, 1.0, { { 0.1, 0.6 } });
        // The notes go into the melody first, and their segment then joins its list of all
        // segments.
        addNotesToMelody(melody, segment->getNotes());
        melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, 0);
    }

    GNFilePath* pathOf(const std::filesystem::path& path) { return posixFilePath(path); }

    TemporaryFolder folder;
    std::vector<GNRef<SVArrangement>> made;
};

// Another program's view of the file: the chunks in order with their
// lengths, the version, and the graph holding the document's path.
TEST_F(ArrangementFile, AnotherProgramFindsTheChunksTheVersionAndThePathFirst)
{
    SVArrangement* arrangement = arrangementWithTracks({ "Bass", "Drums" });
    const std::filesystem::path file = folder / "song.sar";
    ASSERT_TRUE(SVArrangementFile::writeArrangementToFile(arrangement, pathOf(file)));
    // The script shares no code with the writer. After the four bytes GNOA it walks chunks made of
    // a four-byte tag, a big-endian length and the contents, with no padding: VRSN at 4, its
    // version at 12 to 15, DATA at 16. A wrong length either breaks the walk or fails the
    // assertion that the last chunk ends with the file.
    const char* script = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'GNOA', data[:4]
at, chunks = 4, []
while at < len(data):
    tag, length = data[at:at + 4].decode('ascii'), struct.unpack('>I', data[at + 4:at + 8])[0]
    chunks.append((tag, data[at + 8:at + 8 + length]))
    at += 8 + length
assert at == len(data), 'chunks end with the file'
print(' '.join(tag for tag, _ in chunks))
version = dict(chunks)['VRSN']
print(len(version), hex(struct.unpack('>I', version)[0]))
body = dict(chunks)['DATA']
print('graph of', 'SVArrangement' if b'SVArrangement' in body else '?', 'with the path' if sys.argv[1].encode() in body else '')
)";
    // With -c, Python puts "-c" in argv[0], so the file's path is argv[1]. A failed assertion in
    // the script shows as a nonzero exit code.
    const ProgramRun run = runProgram({ "python3", "-c", script, file.string() });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The version is four ASCII digits, not a count: 0x31 0x35 0x31 0x32 reads "1512".
    EXPECT_EQ(run.output, "VRSN DATA\n4 0x31353132\ngraph of SVArrangement with the path\n");
    // The arrangement's first value is the path: a reader takes it before
    // anything else of the graph.
    SVArrangement* read = keep(SVArrangement::readFromFile(pathOf(file)));
    ASSERT_NE(read, nullptr);
    // Asked of the class and not of the arrangement, so it has to follow the read it is about.
    EXPECT_EQ(textOf(SVArrangement::getStoredDocumentPath()), file.string());
}

TEST_F(ArrangementFile, ANewerVersionIsOpenedOnlyWhenTheUserTriesTo)
{
    SVArrangement* arrangement = arrangementWithTracks({ "Bass", "Drums", "Voice" });
    const std::filesystem::path file = folder / "newer.sar";
    ASSERT_TRUE(SVArrangementFile::writeArrangementToFile(arrangement, pathOf(file)));
    std::vector<uint8_t> bytes = fileBytes(file);
    // Makes sure that the version chunk comes first, since the byte changed next is found by its
    // fixed position.
    ASSERT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 8), "VRSN");
    // Bytes 0 to 3 are the file's mark, 4 to 7 the tag, 8 to 11 the length and 12 to 15 the
    // version, so byte 15 is its last digit.
    bytes[15] = '3';  // "1513"
    writeFileBytes(file, bytes);
    const std::string question = "Open: This Arrangement was probably written with a newer version of Sonavire. "
                                 "[Try to Open, Cancel]";
    struct Case {
        const char* answer;
        int32_t button;
        SVArrangementFile::ReadResult result;
        int32_t tracks;
    };
    // The buttons are numbered as they appear in the question: 0 is Try to Open and 1 is Cancel.
    // Both cases read the same changed file.
    const Case cases[] = {
        { "Cancel", 1, SVArrangementFile::ReadResult::Cancelled, 0 },
        { "Try to Open", 0, SVArrangementFile::ReadResult::Read, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Cleared for each case, so that the comparison below sees this reading's alerts alone.
        alerts() = Alerts();
        alerts().answers.push_back(c.button);
        SVArrangementFile::Reading reading = SVArrangementFile::readArrangementFromFile(pathOf(file));
        keep(reading.arrangement);
        EXPECT_EQ(reading.result, c.result);
        EXPECT_EQ(alerts().shown, std::vector<std::string> { question }) << "no further alert";
        EXPECT_EQ(reading.arrangement ? reading.arrangement->getTrackCount() : 0, c.tracks);
        // A document path comes exactly when an arrangement does; a cancelled reading leaves both
        // empty.
        EXPECT_EQ(reading.documentPath.get() != nullptr, c.tracks > 0);
    }
}

TEST_F(ArrangementFile, AnArrangementReadFromInsideAnArchiveHasNoDocumentPath)
{
    SVArrangement* arrangement = arrangementWithTracks({ "Phrase" });
    const std::filesystem::path file = folder / "phrase.sar";
    ASSERT_TRUE(SVArrangementFile::writeArrangementToFile(arrangement, pathOf(file)));
    GNFileArchive* archive = GNFileArchive::create();
    archive->openForWritingWithFilePath(pathOf(folder / "bank.gnfa"));
    GNFilePath* inside = archive->getFilePathForPosixPath(GNString::createWithCString("/phrase.sar"));
    // If this were an ordinary path, the test would pass through the plain file system and show
    // nothing about archives.
    ASSERT_NE(dynamic_cast<GNFileArchiveFilePath*>(inside), nullptr);
    // The entry gets the very bytes of the plain file, so any difference between the two readings
    // comes from where the file lies.
    const std::vector<uint8_t> bytes = fileBytes(file);
    GNFile* entry = inside->openFileForWriting();
    ASSERT_NE(entry, nullptr);
    entry->writeBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Closed before the entry is read back.
    entry->close();

    SVArrangementFile::Reading fromArchive = SVArrangementFile::readArrangementFromFile(inside);
    keep(fromArchive.arrangement);
    ASSERT_EQ(fromArchive.result, SVArrangementFile::ReadResult::Read);
    EXPECT_EQ(fromArchive.arrangement->getTrackCount(), 1);
    EXPECT_EQ(fromArchive.documentPath.get(), nullptr) << "saving asks for a path";
    // The counterpart: the same contents read from the plain file do bring their path along.
    SVArrangementFile::Reading plain = SVArrangementFile::readArrangementFromFile(pathOf(file));
    keep(plain.arrangement);
    ASSERT_NE(plain.documentPath.get(), nullptr);
    EXPECT_EQ(textOf(plain.documentPath->getPosixPath()), file.string());
    EXPECT_TRUE(alerts().shown.empty());
}

TEST_F(ArrangementFile, EveryClassTheDocumentHoldsComesBack)
{
    SVArrangement* arrangement = arrangementWithTracks({ "Lead", "Pad" });
    // The definition file is written as well, so reading needs no new detection and raises no
    // alert about one.
    addSoundFileNote(arrangement, 0, folder / "lead.wav", true);
    arrangement->getTimeTrack()->addTimeMarker(SVTimeMarker::allocAndInit().get());
    GNAudioMixerTrack* lead = arrangement->getTrackAtIndex(0)->getMixerTrack();
    // A gain other than the full 1.0 and a tempo other than 1 make it visible if reading fell back
    // to such values.
    lead->setGainFloatValue(0.5f);
    arrangement->_setArrPlayTempo(1.5);
    const std::filesystem::path file = folder / "all.sar";
    ASSERT_TRUE(SVArrangementFile::writeArrangementToFile(arrangement, pathOf(file)));

    LogCapture log;
    SVArrangementFile::Reading reading = SVArrangementFile::readArrangementFromFile(pathOf(file));
    keep(reading.arrangement);
    ASSERT_EQ(reading.result, SVArrangementFile::ReadResult::Read) << logText(log);
    SVArrangement* read = reading.arrangement;
    // Written again with the same document path, the graph is the same.
    SVArrangement::setCurrentDocumentPath(pathOf(file)->getPosixPath());
    GNData* before = archivedGraph(arrangement);
    GNData* after = archivedGraph(read);
    SVArrangement::setCurrentDocumentPath(nullptr);
    // The lengths have to agree before the bytes are compared, because memcmp reads as many bytes
    // as the first archive has and would run past the end of a shorter second one.
    ASSERT_EQ(before->getLength(), after->getLength());
    EXPECT_EQ(std::memcmp(before->bytes(), after->bytes(), static_cast<size_t>(before->getLength())), 0);
    // Two equal archives could both lack the same thing, so a few contents are also checked by
    // value.
    EXPECT_EQ(read->getTrackAtIndex(0)->getMelody()->getNotes()->getCount(), 1);
    EXPECT_EQ(read->getTimeTrack()->getTimeMarkers()->getCount(), 1);
    EXPECT_EQ(read->getTrackAtIndex(0)->getMixerTrack()->getGainFloatValue(), 0.5f);
    EXPECT_NE(read->getPlayer(), nullptr);
    EXPECT_NE(read->getUndoManager(), nullptr);
    EXPECT_TRUE(alerts().shown.empty());
}

TEST_F(ArrangementFile, MissingDefinitionsAreAnnouncedOnceInTheRightNumber)
{
    struct Case {
        const char* what;
        int32_t missing;
        std::string message;
    };
    // With one file missing the message names it, and take0.wav is the name the loop below builds
    // for index 0. With two it speaks of some sound files and names none.
    const Case cases[] = {
        { "one", 1,
            "Missing SVD Files: The SVD file of take0.wav was not found. The sound file was redetected "
            "automatically. Please check if everything still sounds as expected! [OK]" },
        { "two", 2,
            "Missing SVD Files: The SVD files of some sound files were not found. The sound files were "
            "redetected automatically. Please check if everything still sounds as expected! [OK]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a folder of its own, so the second does not come upon the sound files of
        // the first.
        TemporaryFolder here;
        SVArrangement* arrangement = arrangementWithTracks({ "A", "B" });
        for (int32_t i = 0; i < c.missing; ++i)
            addSoundFileNote(arrangement, i, here / ("take" + std::to_string(i) + ".wav"), false);
        const std::filesystem::path file = here / "song.sar";
        ASSERT_TRUE(SVArrangementFile::writeArrangementToFile(arrangement, pathOf(file)));
        // The arrangement lets go of its contents before the pool is emptied. TearDown dismantles
        // it once more, so dismantle has to bear a second call.
        arrangement->dismantle();
        SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
        // With the waves gone from memory, the reader has to go back to the sound files and look
        // for their definitions.
        while (pool->getSourceWaves()->getCount() > 0)
            pool->removeSourceWave(static_cast<SVSourceWave*>(pool->getSourceWaves()->getObjectAtIndex(0)));
        // Removes any definition that saving may have written. The length is tested first, because
        // for a shorter name size() - 4 would wrap round and substr would throw.
        for (const std::string& name : sortedListing(here.path()))
            if (name.size() > 4 && name.substr(name.size() - 4) == ".svd")
                std::filesystem::remove(here / name);
        alerts() = Alerts();
        LogCapture log;
        // Set only around the reading and reset straight afterwards, since the function is shared
        // by the whole program.
        SVSourceWavePool::setDetectFunction(&detectWithoutAnalysis);
        SVArrangementFile::Reading reading = SVArrangementFile::readArrangementFromFile(pathOf(file));
        SVSourceWavePool::setDetectFunction(nullptr);
        keep(reading.arrangement);
        ASSERT_EQ(reading.result, SVArrangementFile::ReadResult::Read) << logText(log);
        std::vector<std::string> shown = alerts().shown;
        // Only lines that begin with the title in question are kept; rfind from position 0 finds a
        // match at the very start or none. Other alerts do not disturb the comparison, but a
        // second one of this kind would.
        shown.erase(std::remove_if(shown.begin(), shown.end(),
                        [](const std::string& line) { return line.rfind("Missing SVD Files", 0) != 0; }),
            shown.end());
        EXPECT_EQ(shown, std::vector<std::string> { c.message });
    }
}

TEST_F(ArrangementFile, AReaderMakesOnlyTheClassesOfAnArrangement)
{
    SVArrangement* arrangement = arrangementWithTracks({ "Bass" });
    // The user info may hold anything a program put there: here an object
    // no arrangement holds.
    arrangement->getUserInfo()->setObjectForKey(GNUndoManager::allocAndInit().get(),
        GNString::createWithCString("stranger"));
    const std::filesystem::path file = folder / "stranger.sar";
    ASSERT_TRUE(SVArrangementFile::writeArrangementToFile(arrangement, pathOf(file)));
    LogCapture log;
    SVArrangementFile::Reading reading = SVArrangementFile::readArrangementFromFile(pathOf(file));
    keep(reading.arrangement);
    // One object of a class that is not admitted fails the whole reading. The arrangement is not
    // handed back with that object left out.
    EXPECT_EQ(reading.result, SVArrangementFile::ReadResult::Failed);
    EXPECT_EQ(reading.arrangement.get(), nullptr);
    ASSERT_EQ(alerts().shown.size(), 1u);
    // Only the beginning of the message is compared. The name of the refused class is looked for
    // in the log.
    EXPECT_EQ(alerts().shown[0].rfind("Open Failed: ", 0), 0u) << alerts().shown[0];
    EXPECT_TRUE(log.contains("GNUndoManager")) << logText(log);
    EXPECT_EQ(SVArrangement::readFromFile(pathOf(file)), nullptr) << "the preview reader admits no more";
}

TEST_F(ArrangementFile, SavingReplacesTheFileWholeAndTouchesNoNeighbour)
{
    const std::filesystem::path file = folder / "song.sar";
    // Differs from the saved file's name only in its last character, so a save that used such a
    // name for its own purposes would destroy it.
    const std::filesystem::path neighbour = folder / "song.sa-";
    writeFileBytes(file, { 'o', 'l', 'd' });
    writeFileBytes(neighbour, { 'm', 'i', 'n', 'e' });
    ASSERT_TRUE(SVArrangementFile::writeArrangementToFile(arrangementWithTracks({ "Bass" }), pathOf(file)));
    EXPECT_EQ(fileBytes(neighbour), (std::vector<uint8_t> { 'm', 'i', 'n', 'e' }));
    // The full listing is compared, so a temporary or backup file left behind fails the test
    // whatever its name. The hyphen sorts before the r.
    EXPECT_EQ(sortedListing(folder.path()), (std::vector<std::string> { "song.sa-", "song.sar" })) << "nothing left beside";
    SVArrangement* read = keep(SVArrangement::readFromFile(pathOf(file)));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getTrackCount(), 1);

    // A file that cannot be replaced (its folder is gone) fails; nothing is
    // claimed.
    EXPECT_FALSE(SVArrangementFile::writeArrangementToFile(arrangementWithTracks({ "Bass" }),
        pathOf(folder / "gone" / "song.sar")));
}

TEST_F(ArrangementFile, RecordedAudioThatCannotBeCopiedFailsTheSave)
{
    const std::filesystem::path recordings = folder / "Recordings";
    std::filesystem::create_directories(recordings);
    // The folder becomes the preferred recording directory, which is what makes the takes below
    // recorded audio that a save copies.
    useTestPreferences()->setObjectForKey(GNString::createWithCString(recordings.c_str()),
        GNString::createWithCString("SVDefaultRecordingDirectory"));
    struct Case {
        const char* what;
        bool soundFileVanishes;
        bool saved;
        size_t alertsShown;
    };
    const Case cases[] = {
        { "a copy that works", false, true, 0 },
        { "a recording whose file is gone", true, false, 1 },
    };
    // Numbers takes and songs across the cases: take0 and song0, then take1 and song1. The failing
    // save therefore cannot find a song or a copy left by the one that worked.
    int32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alerts() = Alerts();
        SVArrangement* arrangement = arrangementWithTracks({ "Take" });
        const std::filesystem::path take = recordings / ("take" + std::to_string(n) + ".wav");
        addSoundFileNote(arrangement, 0, take, true);
        // Removed only after its wave has entered the pool, so the arrangement still refers to a
        // recording that is no longer there.
        if (c.soundFileVanishes)
            std::filesystem::remove(take);
        const std::filesystem::path file = folder / ("song" + std::to_string(n++) + ".sar");
        EXPECT_EQ(SVArrangementFile::writeArrangementToFile(arrangement, pathOf(file)), c.saved);
        // A failed save must leave no arrangement file behind either, not merely report false.
        EXPECT_EQ(std::filesystem::exists(file), c.saved);
        // Has to hold before the next lines, as it guards the access to the first alert.
        ASSERT_EQ(alerts().shown.size(), c.alertsShown);
        if (c.alertsShown)
            EXPECT_NE(alerts().shown[0].find("could not be copied"), std::string::npos) << alerts().shown[0];
        // The copy lies beside the arrangement in a folder named after it, for example "song0
        // Audio" with take0.wav in it.
        if (c.saved)
            EXPECT_TRUE(std::filesystem::exists(folder / (file.stem().string() + " Audio") / take.filename()));
    }
}

TEST_F(ArrangementFile, TracksBeyondTheMaximumAreKeptAndAnnounced)
{
    std::vector<const char*> names(20, "Track");
    SVArrangement* arrangement = arrangementWithTracks(names);
    const std::filesystem::path file = folder / "wide.sar";
    ASSERT_TRUE(SVArrangementFile::writeArrangementToFile(arrangement, pathOf(file)));
    // Lowered only after the file is written, so the limit bears on the reading and on the second
    // save. TearDown raises it again.
    SVArrangementFile::setMaximumTrackCount(16);
    SVArrangementFile::Reading reading = SVArrangementFile::readArrangementFromFile(pathOf(file));
    keep(reading.arrangement);
    ASSERT_EQ(reading.result, SVArrangementFile::ReadResult::Read);
    // The limit of 16 leads to an announcement but cuts nothing off.
    EXPECT_EQ(reading.arrangement->getTrackCount(), 20);
    EXPECT_EQ(alerts().shown,
        std::vector<std::string> { "Open: This arrangement has 20 tracks, more than the 16 this program shows. All "
                                   "tracks are kept and saved with it. [OK]" });
    // Saved again, none is lost.
    ASSERT_TRUE(SVArrangementFile::writeArrangementToFile(reading.arrangement, pathOf(file)));
    // Read back from the file just overwritten, so the count comes from what the second save wrote
    // and not from the arrangement still in memory.
    SVArrangement* again = keep(SVArrangement::readFromFile(pathOf(file)));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getTrackCount(), 20);
}

} // namespace

// The source-wave pool: one wave per sound file, archives found by
// identifier, and the sound-file references of archived wave segments with
// their questions (answered by a script) when a file is missing.
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// Stands for an archived wave segment: it reads its source-wave reference as
// a segment of its class version does, and resolves it through the pool once
// the graph is read.
class PoolSegmentReference : public GNObject {
    GN_DECLARE_CLASS(PoolSegmentReference)
public:
    // The version is asked for under the same class name that readReference forges with version
    // 11, so the pool expects the fields that were put there: the path first, then the identifier.
    // Only the reading happens here; nothing is looked up until awakeFromCoder.
    void initWithCoder(GNCoder* coder) override
    {
        _reference = SVSourceWavePool::readSourceWaveReference(coder,
            coder->getVersionForClassname("PoolSegmentReference"));
    }
    void awakeFromCoder(GNObject* coder) override
    {
        // The pool answers twice: the return value says how the lookup ended, and the wave comes
        // back through this pointer. It starts as null, so a lookup that sets nothing leaves _wave
        // empty.
        SVSourceWave* wave = nullptr;
        result = SVSourceWavePool::getSharedInstance()->getSourceWaveForArchivedSegment(
            static_cast<GNCoder*>(coder), _reference, &wave);
        _wave = wave;
    }
    SVSourceWave* getWave() const { return _wave; }

    // Starts as failed, so a read that stops before awakeFromCoder is not taken for a found or
    // dropped segment.
    SVSourceWavePool::SegmentResult result = SVSourceWavePool::SegmentFailed;

protected:
    // Lets go of the wave and the archived reference first and calls the base class last, so this
    // object's own members are gone before the base does its part.
    void releaseObjects() override
    {
        _wave.reset();
        _reference = SVArchivedWaveReference();
        GNObject::releaseObjects();
    }

private:
    SVArchivedWaveReference _reference;
    // Holds the wave from awakeFromCoder until releaseObjects; getWave hands out the plain pointer
    // without a reference of its own.
    GNRef<SVSourceWave> _wave;
};

GN_DEFINE_CLASS(PoolSegmentReference, GNObject) { }

namespace {

// The answers a test prepares and the questions it got. The two functions installed in SetUp
// capture nothing, so they reach this state through the global below.
struct Script {
    std::vector<std::string> asked;  // the messages, in order
    // Button index, counted from 0 in the order the question lists its buttons. The same number
    // therefore means different things: 1 is "Drop notes" for an unregistered archive, "Cancel"
    // for a missing sound file and "Don't Open" for an invalid SVD file.
    int32_t answer = 1;
    std::string chosen;              // the open panel's choice
};
Script gScript;

// What one call of readReference brought back. The defaults describe a read that produced no
// segment at all, and the two pointers hold no reference of their own.
struct Read {
    SVSourceWavePool::SegmentResult result = SVSourceWavePool::SegmentFailed;
    SVSourceWave* wave = nullptr;
    std::string error;
    bool canceled = false;
    GNDictionary* userInfo = nullptr;
};

// Fixture around the shared pool. Because the pool is one instance for the whole program, its
// waves, its interactive flag, its question functions and its learnt relocations would carry over
// from test to test; SetUp and TearDown bring them back to a known state. Each test starts with
// one sound file, take.wav, which has no SVD file yet.
class SourceWavePool : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        gScript = Script();
        // Records the message and returns the scripted button whatever kind of question is asked,
        // so a test checks both the number of questions and their wording through gScript.asked.
        SVSourceWavePool::setAlertFunction([](SVSourceWavePool::Question, GNString*, GNString* message) {
            gScript.asked.push_back(message->getCString());
            return gScript.answer;
        });
        // An empty choice answers null, which means no file was chosen.
        SVSourceWavePool::setChooseFileFunction([](GNString*) {
            return gScript.chosen.empty() ? nullptr : posixFilePath(gScript.chosen);
        });
        // Off by default, so a test that expects questions has to switch it on itself.
        pool()->setInteractive(false);
        SVSourceWavePool::resetRelocations();
        soundPath = folder / "take.wav";
        writeFloatWave(soundPath, { sineSamples(220.0, 1.0) }, 44100.0);
    }
    void TearDown() override
    {
        // Each removal shortens the list, so the loop takes the first entry again and rereads the
        // count instead of stepping an index, which would skip entries.
        while (pool()->getSourceWaves()->getCount() > 0)
            pool()->removeSourceWave(static_cast<SVSourceWave*>(pool()->getSourceWaves()->getObjectAtIndex(0)));
        // The functions and relocations are static settings of the class, so they would otherwise
        // stay in force for whatever runs next in this program.
        SVSourceWavePool::setAlertFunction(nullptr);
        SVSourceWavePool::setChooseFileFunction(nullptr);
        SVSourceWavePool::resetRelocations();
        pool()->setInteractive(false);
        PoolTest::TearDown();
    }
    static SVSourceWavePool* pool() { return SVSourceWavePool::getSharedInstance(); }

    // Writes the SVD file of a detected wave of the file and lets the wave go.
    void writeSvdFor(const std::filesystem::path& sound)
    {
        // The second argument is the number of notes the wave gets. The ASSERT macros return from
        // the function they stand in, which is why this helper returns void; a failure ends the
        // helper, not the calling test.
        SVSourceWave* wave = detectedWaveOfFile(posixFilePath(sound), 1);
        ASSERT_NE(wave, nullptr);
        ASSERT_TRUE(pool()->writeSvdFile(wave));
    }

    // A segment reference of class version 11: the path and the identifier.
    static Read readReference(const std::string& path, const char* identifier = nullptr)
    {
        // Builds an archive by hand instead of encoding a real segment, then reads it back through
        // a real unarchiver. The fields have to be added in the order the pool reads them.
        ForgedObject* forged = ForgedObject::createAs("PoolSegmentReference", 11);
        forged->addObject(GNString::createWithCString(path.c_str()));
        // A missing identifier is still added, as a null entry, so the number of fields stays the
        // same as in a reference into an archive.
        forged->addObject(identifier ? GNString::createWithCString(identifier) : nullptr);
        GNUnarchiver* reader = GNUnarchiver::create();
        // Has to come before the read, since the read is what creates the object from its class
        // name.
        reader->allowClassname("PoolSegmentReference");
        GNObject* root = reader->getRootObjectForData(archiveForgedGraph(forged));
        Read read;
        read.userInfo = reader->getUserInfo();
        // A null root, or one of another class, fails this cast and leaves the defaults:
        // SegmentFailed and no wave.
        if (auto* reference = dynamic_cast<PoolSegmentReference*>(root)) {
            read.result = reference->result;
            read.wave = reference->getWave();
        }
        // The error text is taken apart from the result, so tests can tell which failure it was
        // and not just that there was one.
        if (GNString* message = reader->getErrorMessage())
            read.error = message->getCString();
        auto* canceled = dynamic_cast<GNNumber*>(read.userInfo->getObjectForKey(
            GNString::createWithCString("SVUserCanceledKey")));
        // No entry under the key counts as not canceled.
        read.canceled = canceled && canceled->getBoolValue();
        return read;
    }

    // Destroyed with the fixture, after TearDown has emptied the pool, so the files outlast the
    // waves made from them.
    TemporaryFolder folder;
    std::filesystem::path soundPath;
};

// Two direct requests and one through an archived reference must all end at one pool entry; the
// final count of 1 shows that the archived path did not add a second wave for the same file.
TEST_F(SourceWavePool, TheSameSoundFileGivesTheSameWave)
{
    writeSvdFor(soundPath);
    SVSourceWave* first = pool()->getSourceWaveForSoundFile(nullptr, nullptr, posixFilePath(soundPath));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pool()->getSourceWaveForSoundFile(nullptr, nullptr, posixFilePath(soundPath)), first);
    const Read read = readReference(soundPath.string());
    EXPECT_EQ(read.result, SVSourceWavePool::SegmentFound) << read.error;
    EXPECT_EQ(read.wave, first);
    EXPECT_EQ(pool()->getSourceWaves()->getCount(), 1);
}

// A missing SVD file leads straight to detection, while an invalid one is replaced only when the
// user agrees. Without interaction nobody can agree, so the request gives no wave and the file is
// left alone.
TEST_F(SourceWavePool, ASoundFileWithoutUsableSvdIsDetectedUnlessDeclined)
{
    struct Case {
        const char* what;
        const char* svdBytes;  // null: no SVD file
        bool interactive;
        // The button scripted for the row; it has no effect in rows where no question is asked.
        int32_t answer;
        size_t questions;
        bool detected;
    };
    const Case cases[] = {
        { "no SVD file", nullptr, false, 0, 0, true },
        { "an invalid SVD without interaction", "GNOA garbage", false, 0, 0, false },
        { "an invalid SVD, \"Don't Open\"", "GNOA garbage", true, 1, 1, false },
        { "an invalid SVD, \"Redetect Sound File\"", "GNOA garbage", true, 0, 1, true },
    };
    const std::filesystem::path svd = folder / "take.wav.svd";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A wave left from the row before would be answered for the same path, and the SVD file of
        // this row would not be looked at.
        while (pool()->getSourceWaves()->getCount() > 0)
            pool()->removeSourceWave(static_cast<SVSourceWave*>(pool()->getSourceWaves()->getLastObject()));
        // The first and last rows leave a freshly written SVD file or garbage behind; removing a
        // file that does not exist is no error here.
        std::filesystem::remove(svd);
        // The length from strlen leaves out the terminating zero, so "GNOA garbage" becomes a file
        // of 12 bytes.
        if (c.svdBytes)
            writeBytes(svd, std::vector<uint8_t>(c.svdBytes, c.svdBytes + std::strlen(c.svdBytes)));
        gScript = Script();
        gScript.answer = c.answer;
        pool()->setInteractive(c.interactive);
        SVSourceWave* wave = pool()->getSourceWaveForSoundFile(nullptr, nullptr, posixFilePath(soundPath));
        // A fatal check, because the next one reads the first recorded question and needs it to
        // exist.
        ASSERT_EQ(gScript.asked.size(), c.questions);
        if (c.questions)
            EXPECT_EQ(gScript.asked[0], "The Detection File (.svd) for Sound File take.wav is not valid.");
        ASSERT_EQ(wave != nullptr, c.detected);
        // Rows that give no wave end here, since the checks below use it. Such a row must have
        // svdBytes: a null there would reach strlen.
        if (!c.detected) {
            EXPECT_EQ(readBytes(svd).size(), std::strlen(c.svdBytes)) << "a declined file stays as it was";
            continue;
        }
        EXPECT_TRUE(wave->isDetected());
        EXPECT_TRUE(pool()->containsSourceWave(wave));
        // The detection wrote a valid SVD file, which a new reader takes.
        pool()->removeSourceWave(wave);
        // Calls the reader directly with both paths instead of asking the pool for the sound file,
        // so a second detection cannot stand in for an unreadable SVD file.
        SVSourceWave* read = pool()->readSvdFile(nullptr, posixFilePath(svd), posixFilePath(soundPath));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getNotes()->getCount(), wave->getNotes()->getCount());
    }
}

// The lookup tries the whole identifier first and falls back on the last path component. The
// fallback is logged, since it answers an archive other than the one literally asked for.
TEST_F(SourceWavePool, ArchivesAreFoundByIdentifierOrByTheirLastComponent)
{
    // The archives get no entries; the test compares which object is answered, not what is inside.
    GNFileArchive* archive = GNFileArchive::create();
    archive->openForWritingWithFilePath(posixFilePath(folder / "bank.gnfa"));
    GNFileArchive* other = GNFileArchive::create();
    other->openForWritingWithFilePath(posixFilePath(folder / "other.gnfa"));
    pool()->registerArchive(archive, GNString::createWithCString("/banks/new/Strings.tessel"));
    pool()->registerArchive(other, GNString::createWithCString("/banks/new/Brass.tessel"));
    struct Case {
        const char* identifier;
        GNFileArchive* expected;
        bool logged;
    };
    // Traced by row: the first identifier matches in full and logs nothing. The second shares only
    // "Strings.tessel" with a registered archive and is relocated. The third has to be split at
    // its backslashes to yield "Brass.tessel". The fourth ends in "Winds.tessel", which nothing
    // registered ends in, so it answers null without a relocation message.
    const Case cases[] = {
        { "/banks/new/Strings.tessel", archive, false },
        { "/old/place/Strings.tessel", archive, true },  // moved: the same last component
        { "C:\\banks\\Brass.tessel", other, true },       // a backslash path
        { "/banks/new/Winds.tessel", nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        // Made anew for each row, so that a message logged for an earlier row does not count for
        // this one.
        LogCapture log;
        EXPECT_EQ(pool()->getArchiveForIdentifier(GNString::createWithCString(c.identifier)), c.expected);
        EXPECT_EQ(log.contains("Relocated archive: Using "), c.logged);
    }
    LogCapture log;
    // The same relocated identifier was already looked up in the loop; the message is expected
    // again, so a relocation is reported on repeated lookups too.
    pool()->getArchiveForIdentifier(GNString::createWithCString("/old/place/Strings.tessel"));
    EXPECT_TRUE(log.contains("Relocated archive: Using /banks/new/Strings.tessel instead of /old/place/Strings.tessel"));
    // The way back, from archive to identifier, gives the name it was registered under.
    EXPECT_STREQ(pool()->getIdentifierForArchive(other)->getCString(), "/banks/new/Brass.tessel");
    archive->close();
    other->close();
}

// A decision to drop is remembered by what was missing: by the identifier for an archive, by the
// path for a sound file. Reading a document with many segments from one lost source thus asks one
// question instead of one per segment.
TEST_F(SourceWavePool, MissingArchivesAndFilesAskOnceAndDrop)
{
    pool()->setInteractive(true);
    gScript.answer = 1;  // "Drop notes" of "Cancel", "Drop notes"
    Read first = readReference("/bank/take.wav", "/nowhere/Unknown.tessel");
    EXPECT_EQ(first.result, SVSourceWavePool::SegmentDropped);
    // Another sound file in the same unknown archive: the earlier answer covers it, so the result
    // is the same and the question count below stays at 1.
    Read second = readReference("/bank/other.wav", "/nowhere/Unknown.tessel");
    EXPECT_EQ(second.result, SVSourceWavePool::SegmentDropped);
    ASSERT_EQ(gScript.asked.size(), 1u);
    EXPECT_EQ(gScript.asked[0], "File archive /nowhere/Unknown.tessel not registered.");

    // Clears the recorded questions so the next count starts from zero; it also puts the answer
    // back to 1, so the answer has to be set afterwards.
    gScript = Script();
    gScript.answer = 2;  // "Drop notes" of "Choose Sound File", "Cancel", "Drop notes"
    // The folder "gone" is not created, so the path cannot exist. The question shows just its last
    // component, a.wav.
    const std::string missing = (folder / "gone" / "a.wav").string();
    EXPECT_EQ(readReference(missing).result, SVSourceWavePool::SegmentDropped);
    EXPECT_EQ(readReference(missing).result, SVSourceWavePool::SegmentDropped);
    ASSERT_EQ(gScript.asked.size(), 1u);
    EXPECT_EQ(gScript.asked[0], "Cannot locate sound file a.wav.");

    gScript = Script();
    gScript.answer = 0;  // "Cancel" of "Cancel", "Drop notes"
    // Needs an identifier not used before: for Unknown.tessel the remembered drop would answer and
    // nothing would be asked.
    const Read canceled = readReference("/bank/take.wav", "/nowhere/Second.tessel");
    // Canceling differs from dropping: the whole read fails, and the text of the question becomes
    // its error message.
    EXPECT_EQ(canceled.result, SVSourceWavePool::SegmentFailed);
    EXPECT_EQ(canceled.error, "File archive /nowhere/Second.tessel not registered.");
}

// With nobody to ask, a missing file ends the read as if the user had canceled: the flag is set
// although no question was shown. The error carries the full path, unlike the question, which
// names the file alone.
TEST_F(SourceWavePool, WithoutInteractionAMissingFileFailsTheRead)
{
    const std::string missing = (folder / "gone" / "a.wav").string();
    LogCapture log;
    const Read read = readReference(missing);
    EXPECT_EQ(read.result, SVSourceWavePool::SegmentFailed);
    EXPECT_EQ(read.error, "Missing soundfile " + missing);
    EXPECT_TRUE(read.canceled);
    EXPECT_TRUE(gScript.asked.empty());
    // An empty path is reported as damage to the document, not as a missing file, since there is
    // nothing to search for.
    EXPECT_EQ(readReference("").error, "Damaged file: Cannot read path of soundfile.");
}

// When the user points to one moved file, the pool compares the new path with the old one and
// keeps the parts that differ, so files moved along with it are found without another question.
TEST_F(SourceWavePool, AChosenFileTeachesWhereTheOthersWent)
{
    // The new path comes first, the old one second. From the end both share "/dir/a.wav"; cutting
    // that off leaves "/new/place" for the new prefix and "/old" for the old one.
    SVSourceWavePool::rememberRelocationPrefixes(GNString::createWithCString("/new/place/dir/a.wav"),
        GNString::createWithCString("/old/dir/a.wav"));
    EXPECT_STREQ(SVSourceWavePool::getOldRelocationPrefix()->getCString(), "/old");
    EXPECT_STREQ(SVSourceWavePool::getNewRelocationPrefix()->getCString(), "/new/place");
    SVSourceWavePool::resetRelocations();
    // One path ends inside the other: nothing is learnt.
    SVSourceWavePool::rememberRelocationPrefixes(GNString::createWithCString("/x/dir/a.wav"),
        GNString::createWithCString("dir/a.wav"));
    // The shared ending "dir/a.wav" uses up the whole old path, so no old prefix is left that
    // could be replaced in other paths.
    EXPECT_EQ(SVSourceWavePool::getOldRelocationPrefix(), nullptr);

    // The files moved from old/dir to new/place/dir.
    const auto moved = folder / "new" / "place" / "dir";
    std::filesystem::create_directories(moved);
    for (const char* name : { "a.wav", "b.wav" }) {
        std::filesystem::copy_file(soundPath, moved / name);
        writeSvdFor(moved / name);
    }
    // Empties the pool so that neither moved file is known to it already when the references below
    // are read.
    while (pool()->getSourceWaves()->getCount() > 0)
        pool()->removeSourceWave(static_cast<SVSourceWave*>(pool()->getSourceWaves()->getObjectAtIndex(0)));
    pool()->setInteractive(true);
    gScript.answer = 0;  // "Choose Sound File"
    gScript.chosen = (moved / "a.wav").string();
    // This folder is never created; it exists just as a path inside the references.
    const std::string oldFolder = (folder / "old" / "dir").string();
    // Asks once and gets moved/a.wav. The common ending "/dir/a.wav" then teaches that "old" in
    // the temporary folder became "new/place".
    const Read first = readReference(oldFolder + "/a.wav");
    EXPECT_EQ(first.result, SVSourceWavePool::SegmentFound);
    ASSERT_NE(first.wave, nullptr);
    EXPECT_STREQ(first.wave->getSoundFilePath()->getPosixPath()->getCString(), gScript.chosen.c_str());
    // The learnt prefixes turn old/dir/b.wav into new/place/dir/b.wav, which exists, so the
    // question count stays at 1.
    const Read second = readReference(oldFolder + "/b.wav");
    EXPECT_EQ(second.result, SVSourceWavePool::SegmentFound);
    ASSERT_NE(second.wave, nullptr);
    EXPECT_STREQ(second.wave->getSoundFilePath()->getPosixPath()->getCString(), (moved / "b.wav").c_str());
    EXPECT_EQ(gScript.asked.size(), 1u);
    // The second was found by the search: the reader lists it.
    auto* found = dynamic_cast<GNList*>(second.userInfo->getObjectForKey(GNString::createWithCString("FoundSoundFiles")));
    ASSERT_NE(found, nullptr);
    // Each readReference uses its own reader, so the list holds b.wav's entry and not the file
    // chosen by hand for the first read.
    EXPECT_EQ(found->getCount(), 1);
}

TEST_F(SourceWavePool, AMissingWaveFileIsDecodedFromTheMp3OfTheAudioFolder)
{
    // The document being read, its audio folder with an MP3 of the take, and
    // a decoder that writes the WAVE file where the document expected it.
    const auto audio = folder / "song Audio";
    std::filesystem::create_directories(audio);
    // Three bytes are enough, because the decoder script below does not look at its input.
    writeBytes(audio / "take.mp3", { 'I', 'D', '3' });
    const std::string missing = (folder / "gone" / "take.wav").string();
    // The script's cp does not create folders, so the target's folder has to be there first.
    std::filesystem::create_directories(folder / "gone");
    const auto decoder = folder / "decoder";
    writeBytes(decoder, [&] {
        // Ignores its arguments and copies take.wav to the missing path, so a successful decoding
        // can be recognised by the file appearing there. The quotes keep paths with spaces in one
        // piece.
        const std::string script = "#!/bin/sh\ncp '" + soundPath.string() + "' '" + missing + "'\necho 100\n";
        return std::vector<uint8_t>(script.begin(), script.end());
    }());
    // The script is started as a program, so it needs the execute permission that a newly written
    // file lacks.
    std::filesystem::permissions(decoder, std::filesystem::perms::owner_all);
    // Leads the search to the audio folder: "song Audio" lies beside song.sar and carries its name
    // without the extension.
    SVSourceWave::setSoundFilePathBeingRead(posixFilePath(folder / "song.sar"));
    struct Case {
        const char* what;
        bool decoderSet;
        bool found;
    };
    // The order matters: the second row creates the missing WAVE file, after which the first could
    // no longer show that nothing is decoded.
    const Case cases[] = {
        { "without a decoder nothing is decoded", false, false },
        { "with the decoder the WAVE file is made again", true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNSoundFile::setDecoderPath(c.decoderSet ? posixFilePath(decoder) : nullptr);
        LogCapture log;
        GNFilePath* found = pool()->findMissingSoundFile(GNString::createWithCString(missing.c_str()));
        EXPECT_EQ(found != nullptr, c.found);
        EXPECT_EQ(log.contains("WAV decoded !"), c.found);
        if (found)
            EXPECT_STREQ(found->getPosixPath()->getCString(), missing.c_str());
    }
    // The decoder path and the path being read are static and TearDown does not reset them, so the
    // test does it here.
    GNSoundFile::setDecoderPath(nullptr);
    SVSourceWave::setSoundFilePathBeingRead(nullptr);
}

// An SVD file beside a sound file in an archive is found and read there, but the pool refuses to
// write one for such a wave.
TEST_F(SourceWavePool, SvdFilesInsideArchivesStayThereAndAreNeverWritten)
{
    writeSvdFor(soundPath);
    while (pool()->getSourceWaves()->getCount() > 0)
        pool()->removeSourceWave(static_cast<SVSourceWave*>(pool()->getSourceWaves()->getObjectAtIndex(0)));
    GNFileArchive* archive = GNFileArchive::create();
    archive->openForWritingWithFilePath(posixFilePath(folder / "bank.gnfa"));
    // Stores both files under "/phrases/", so the SVD entry's name is the sound entry's name with
    // ".svd" added, as on disk.
    for (const char* name : { "take.wav", "take.wav.svd" }) {
        const std::vector<uint8_t> bytes = readBytes(folder / name);
        archive->createFileData(GNString::createWithFormat("/phrases/%s", name),
            GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
    }
    pool()->registerArchive(archive, GNString::createWithCString("/banks/Strings.tessel"));
    GNFilePath* inside = archive->getFilePathForPosixPath(GNString::createWithCString("/phrases/take.wav"));
    GNFilePath* svd = pool()->getSvdPathForSoundFile(inside);
    ASSERT_NE(svd, nullptr);
    EXPECT_FALSE(SVSourceWavePool::isPlainFilePath(svd));
    // The path is the entry's place inside the archive and does not tell which archive that is;
    // the registered identifier supplies it.
    EXPECT_STREQ(svd->getPosixPath()->getCString(), "/phrases/take.wav.svd");
    EXPECT_TRUE(svd->isFile());
    EXPECT_STREQ(pool()->getArchiveIdentifierForPath(inside)->getCString(), "/banks/Strings.tessel");
    // The status entry is read from inside the archive.
    bool detected = false;
    // Both flags start opposite to the expected values, so the call has to set each of them.
    bool needsChecking = true;
    EXPECT_EQ(pool()->getDetectionInfoForSoundFile(inside, nullptr, &detected, &needsChecking), 0);
    EXPECT_TRUE(detected);
    EXPECT_FALSE(needsChecking);
    // A wave whose sound file lies in the archive never writes its SVD file.
    SVSourceWave* wave = detectedWaveOfFile(posixFilePath(soundPath), 1);
    ASSERT_NE(wave, nullptr);
    // The wave comes from the file on disk, where writing its SVD file works, as writeSvdFor
    // showed above. Changing just the sound-file path makes the pool refuse, so the path decides.
    wave->setSoundFilePath(inside);
    EXPECT_FALSE(pool()->canWriteSvdFileForSourceWave(wave));
    EXPECT_FALSE(pool()->writeSvdFile(wave));
    archive->close();
}

// A soundbank made elsewhere: a phrase's WAVE file and its SVD file in a
// "GNFA" archive, whose recorded sound-file path names a folder that is gone,
// so that the only copy of the phrase the pool can find is the archive's.
class PhraseInArchive : public SourceWavePool {
protected:
    // Used both to register the archive and to ask for its phrase; the two have to agree for the
    // lookup to succeed.
    static constexpr const char* kIdentifier = "/banks/Strings.tessel";

    // Writes the phrase and its SVD file (with `notes` notes) in a folder
    // that is removed again, and answers their bytes.
    void makePhrase(const std::vector<std::vector<float>>& channels, int32_t notes)
    {
        const std::filesystem::path made = folder / "made";
        std::filesystem::create_directories(made);
        writeFloatWave(made / "take.wav", channels, 44100.0);
        SVSourceWave* wave = detectedWaveOfFile(posixFilePath(made / "take.wav"), notes);
        ASSERT_NE(wave, nullptr);
        ASSERT_TRUE(pool()->writeSvdFile(wave));
        // Comes before the folder is removed, so the pool keeps no wave whose files are about to
        // vanish.
        dropWaves();
        waveBytes = readBytes(made / "take.wav");
        svdBytes = readBytes(made / "take.wav.svd");
        std::filesystem::remove_all(made);
    }
    // The same bytes as files on disk, in their own folder.
    std::filesystem::path writeOnDisk(const std::string& name, const std::vector<uint8_t>& wave,
        const std::vector<uint8_t>& svd)
    {
        // Each call needs its own folder name, since both files have fixed names and would
        // overwrite those of an earlier call.
        const std::filesystem::path disk = folder / name;
        std::filesystem::create_directories(disk);
        writeBytes(disk / "take.wav", wave);
        writeBytes(disk / "take.wav.svd", svd);
        return disk / "take.wav";
    }
    // An archive holding "/phrases/take.wav" and its SVD file, registered
    // under kIdentifier; read-only (entries streamed from the archive's
    // file) or open for writing (entries read into memory).
    GNFileArchive* makeArchive(const std::string& name, const std::vector<uint8_t>& wave,
        const std::vector<uint8_t>& svd, bool readOnly)
    {
        // Both kinds begin as an archive open for writing. The read-only one is closed first,
        // which completes its file, and is then opened again from that file; if this fails the
        // answer is null and nothing is registered, so callers check the result.
        GNFilePath* file = posixFilePath(folder / name);
        GNFileArchive* archive = GNFileArchive::create();
        archive->openForWritingWithFilePath(file);
        archive->createFileData(GNString::createWithCString("/phrases/take.wav"),
            GNData::createWithBytes(wave.data(), static_cast<int64_t>(wave.size())));
        archive->createFileData(GNString::createWithCString("/phrases/take.wav.svd"),
            GNData::createWithBytes(svd.data(), static_cast<int64_t>(svd.size())));
        if (readOnly) {
            archive->close();
            archive = GNFileArchive::createWithFilePath(file);
        }
        if (archive)
            pool()->registerArchive(archive, GNString::createWithCString(kIdentifier));
        return archive;
    }
    static GNFilePath* phraseIn(GNFileArchive* archive)
    {
        return archive->getFilePathForPosixPath(GNString::createWithCString("/phrases/take.wav"));
    }
    // Disk files pass a null identifier, while phrases in the archive pass kIdentifier along with
    // their path.
    static SVSourceWave* waveOf(GNFilePath* path, const char* identifier)
    {
        return pool()->getSourceWaveForSoundFile(nullptr,
            identifier ? GNString::createWithCString(identifier) : nullptr, path);
    }
    static void dropWaves()
    {
        while (pool()->getSourceWaves()->getCount() > 0)
            pool()->removeSourceWave(static_cast<SVSourceWave*>(pool()->getSourceWaves()->getObjectAtIndex(0)));
    }
    // Every channel of the whole file; empty when the file does not open.
    static std::vector<std::vector<float>> samplesOf(GNSoundFile* file)
    {
        std::vector<std::vector<float>> channels;
        if (!file)
            return channels;
        const int64_t count = file->getSampleCount();
        channels.assign(static_cast<size_t>(file->getChannelCount()), std::vector<float>(static_cast<size_t>(count)));
        // One pointer per channel into the vectors above, which therefore must not be resized
        // until the read is done.
        std::vector<float*> buffers;
        for (auto& channel : channels)
            buffers.push_back(channel.data());
        // The range length is a 32-bit count, so this helper is for short files. EXPECT is used
        // because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(file->readSamplesForRange(buffers.data(), 0, static_cast<int32_t>(count)));
        return channels;
    }
    static std::vector<uint8_t> bytesOf(GNData* data)
    {
        // Null becomes an empty vector, so two missing curves would compare as equal; the tests
        // check that a curve is not empty before comparing it.
        if (!data)
            return {};
        const auto* bytes = static_cast<const uint8_t*>(data->bytes());
        return std::vector<uint8_t>(bytes, bytes + data->getLength());
    }

    // Filled by makePhrase and kept in memory, since the files they come from are removed again.
    std::vector<uint8_t> waveBytes;
    std::vector<uint8_t> svdBytes;
};

// Uses the wave opened from disk as the reference and compares the archive's wave with it in every
// respect a player relies on: samples, curves, notes and queries by time. The comparison is exact,
// as both hold the same bytes.
TEST_F(PhraseInArchive, APhraseInsideAnArchiveReadsLikeTheSameFilesOnDisk)
{
    // Left a sine, right a sawtooth: a channel mixed up or a block read at
    // the wrong offset changes samples.
    const std::vector<float> left = sineSamples(220.0, 3.0);
    std::vector<float> right(left.size());
    // A ramp from -0.5 to just below 0.5 that repeats after 997 frames. As 997 is prime, a shift
    // by a power-of-two block size does not land on the same values.
    for (size_t i = 0; i < right.size(); ++i)
        right[i] = static_cast<float>(i % 997) / 997.0f - 0.5f;
    makePhrase({ left, right }, 3);
    const std::filesystem::path disk = writeOnDisk("disk", waveBytes, svdBytes);
    SVSourceWave* onDisk = waveOf(posixFilePath(disk), nullptr);
    ASSERT_NE(onDisk, nullptr);
    const int64_t n = static_cast<int64_t>(left.size());

    struct Case {
        const char* what;
        bool readOnly;
    };
    const Case cases[] = {
        { "a read-only archive, streamed from its file", true },
        { "an archive open for writing, read from memory", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNFileArchive* archive = makeArchive(c.readOnly ? "bank.gnfa" : "open.gnfa", waveBytes, svdBytes, c.readOnly);
        ASSERT_NE(archive, nullptr);
        // Makes sure that the row really tests the way of reading it names.
        ASSERT_EQ(archive->isReadOnly(), c.readOnly);
        GNFilePath* inside = phraseIn(archive);
        SVSourceWave* wave = waveOf(inside, kIdentifier);
        ASSERT_NE(wave, nullptr);
        // Same bytes and same file name, yet two waves: the pool keeps the archive's phrase apart
        // from the one on disk.
        EXPECT_NE(wave, onDisk);
        EXPECT_EQ(waveOf(inside, kIdentifier), wave);
        // The wave plays the archive's file, not a file of the same name on disk.
        ASSERT_NE(wave->getSoundFilePath(), nullptr);
        EXPECT_FALSE(SVSourceWavePool::isPlainFilePath(wave->getSoundFilePath()));
        EXPECT_TRUE(wave->getSoundFilePath()->isEqual(inside));
        EXPECT_STREQ(pool()->getArchiveIdentifierForPath(wave->getSoundFilePath())->getCString(), kIdentifier);

        GNSoundFile* file = wave->getSoundFile();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getChannelCount(), 2);
        EXPECT_EQ(file->getSampleRate(), 44100.0);
        EXPECT_EQ(file->getSampleCount(), n);
        EXPECT_EQ(wave->getSampleCount(), onDisk->getSampleCount());
        EXPECT_EQ(wave->getFrameCount(), onDisk->getFrameCount());
        const std::vector<std::vector<float>> samples = samplesOf(file);
        ASSERT_EQ(samples.size(), 2u);
        // Equal to the last bit, because the samples are stored as floats and read back without
        // conversion.
        EXPECT_EQ(samples[0], left);
        EXPECT_EQ(samples[1], right);
        EXPECT_EQ(samples, samplesOf(onDisk->getSoundFile()));
        // A range over the end: the file's last frames, then silence.
        std::vector<float> tail(200, 1.0f);
        // Starts 100 frames before the end and asks for 200, so the first half comes from the file
        // and the second half must be zeros; running past the end still counts as success.
        EXPECT_TRUE(file->getSamplesOfChannel(tail.data(), 1, n - 100, 200));
        EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 100, right.end() - 100));
        EXPECT_TRUE(std::all_of(tail.begin() + 100, tail.end(), [](float v) { return v == 0.0f; }));

        // Curves read from the archive's SVD file, and the level curve
        // computed from the archive's samples.
        for (SVSourceWave::Curve curve : { SVSourceWave::PitchPeriodCurve, SVSourceWave::PitchQualityCurve,
                 SVSourceWave::EnergyCurve, SVSourceWave::PitchCentsCurve }) {
            SCOPED_TRACE(curve);
            EXPECT_FALSE(bytesOf(wave->getCurve(curve)).empty());
            EXPECT_EQ(bytesOf(wave->getCurve(curve)), bytesOf(onDisk->getCurve(curve)));
        }
        EXPECT_FALSE(bytesOf(wave->getLevelCurve()).empty());
        EXPECT_EQ(bytesOf(wave->getLevelCurve()), bytesOf(onDisk->getLevelCurve()));
        ASSERT_EQ(wave->getNotes()->getCount(), 3);
        EXPECT_EQ(wave->getNotes()->getCount(), onDisk->getNotes()->getCount());

        // Sample queries, across the ring buffers' refills and past the end.
        for (double time : { 0.0, 0.7431, 1.2345, 2.9999, 3.5 }) {
            SCOPED_TRACE(time);
            // The start values differ between the two waves, so a query that leaves its outputs
            // untouched fails the comparison.
            float first = 9.0f, second = 9.0f, diskFirst = 7.0f, diskSecond = 7.0f;
            wave->getSampleValuesAtTime(time, &first, &second);
            onDisk->getSampleValuesAtTime(time, &diskFirst, &diskSecond);
            EXPECT_EQ(first, diskFirst);
            EXPECT_EQ(second, diskSecond);
            // A time maps to its frame by truncation: 0.7431 s gives 32770.71 and so frame 32770.
            // The time 3.5 s gives frame 154350, past the end, where 0 is expected.
            const int64_t index = static_cast<int64_t>(time * 44100.0);
            EXPECT_EQ(second, index < n ? right[static_cast<size_t>(index)] : 0.0f);
            EXPECT_EQ(wave->getNearestZeroCrossingTime(time), onDisk->getNearestZeroCrossingTime(time));
        }
        // The last index jumps from the end back to frame 5, so the reader has to go backwards as
        // well and cannot rely on rising positions.
        for (int64_t index : { int64_t(0), int64_t(40000), n - 1, int64_t(5) }) {
            SCOPED_TRACE(index);
            EXPECT_EQ(wave->readSample(1, index), right[static_cast<size_t>(index)]);
        }

        // The wave leaves the pool before its archive closes, since in the streamed case its
        // samples come from the archive's file.
        pool()->removeSourceWave(wave);
        archive->close();
    }
}

// Cuts the sound file or the SVD file short and checks two levels: the sound file opened alone,
// and the pool, which must refuse the phrase with a reason in the log.
TEST_F(PhraseInArchive, ADamagedMemberFailsItsReadCleanly)
{
    const std::vector<float> samples = sineSamples(220.0, 1.0);
    makePhrase({ samples }, 1);
    // What remains after taking off four bytes for each sample of the single channel; the first
    // row needs it to cut inside the sound data.
    const size_t header = waveBytes.size() - samples.size() * sizeof(float);
    const int64_t n = static_cast<int64_t>(samples.size());

    struct Case {
        const char* what;
        size_t waveLength;  // bytes of the sound file kept
        size_t svdLength;   // bytes of the SVD file kept
        int64_t sampleCount; // of the sound file opened alone; -1: it does not open
        const char* logged;  // why the pool gives no wave
    };
    // In the first row two bytes per sample remain of four, which is half the frames, too few for
    // the intact SVD file. In the second, 20 bytes cover at most the 12-byte RIFF header and one
    // 8-byte chunk header, so the format is unknown and nothing opens. In the third the sound file
    // is whole and opens with all n frames; the SVD file is at fault.
    const Case cases[] = {
        { "the sound data cut in half", header + samples.size() * 2, svdBytes.size(), n / 2,
            "does not fit the corresponding sound file take.wav." },
        { "a sound file cut inside its header", 20, svdBytes.size(), -1,
            "take.wav.svd cannot be read: Cannot open Sound File" },
        { "the SVD file cut in half", waveBytes.size(), svdBytes.size() / 2, n,
            "/phrases/take.wav.svd is damaged." },
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each row its own folder and archive file, so no row meets the files of an earlier
        // one.
        ++index;
        const std::vector<uint8_t> wave(waveBytes.begin(), waveBytes.begin() + static_cast<ptrdiff_t>(c.waveLength));
        const std::vector<uint8_t> svd(svdBytes.begin(), svdBytes.begin() + static_cast<ptrdiff_t>(c.svdLength));
        const std::filesystem::path disk = writeOnDisk("disk" + std::to_string(index), wave, svd);
        GNFileArchive* archive = makeArchive("bank" + std::to_string(index) + ".gnfa", wave, svd, true);
        ASSERT_NE(archive, nullptr);
        GNFilePath* inside = phraseIn(archive);

        // The sound file alone opens as far as its bytes go, as on disk.
        GNSoundFile* file = GNSoundFile::createForReadingAtPath(inside);
        GNSoundFile* diskFile = GNSoundFile::createForReadingAtPath(posixFilePath(disk));
        EXPECT_EQ(file != nullptr, c.sampleCount >= 0);
        EXPECT_EQ(diskFile != nullptr, c.sampleCount >= 0);
        if (file) {
            EXPECT_EQ(file->getSampleCount(), c.sampleCount);
            const std::vector<std::vector<float>> read = samplesOf(file);
            ASSERT_EQ(read.size(), 1u);
            // Compares as many samples as were read, so a shortened file must match the beginning
            // of the original.
            EXPECT_TRUE(std::equal(read[0].begin(), read[0].end(), samples.begin()));
            EXPECT_EQ(read, samplesOf(diskFile));
            file->close();
        }
        if (diskFile)
            diskFile->close();

        // The pool gives no wave, raises nothing and says why in the log.
        LogCapture log;
        SVSourceWave* read = nullptr;
        // Catches whatever the request raises and reports its name; an empty name means that
        // nothing was raised.
        const Raised raised = raisedBy([&] { read = waveOf(inside, kIdentifier); });
        EXPECT_EQ(raised.name, "");
        EXPECT_EQ(read, nullptr);
        // makePhrase emptied the pool, so a count of 0 shows that the failed request left no
        // half-read wave behind.
        EXPECT_EQ(pool()->getSourceWaves()->getCount(), 0);
        EXPECT_TRUE(log.contains(c.logged));
        archive->close();
    }
}

} // namespace

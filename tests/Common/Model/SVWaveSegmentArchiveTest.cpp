// The wave segment's archive: the current version round-trips bit for bit,
// older versions read as they were written, newer ones are refused.
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVPlaySegStruct.h"

#include "GNFoundation/GNUnarchiver.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The class names that read() lets the unarchiver create; a segment that archives an object of a
// further class needs its name here. At namespace scope the list's array lives as long as the list
// itself.
const std::initializer_list<const char*> kSegmentClasses = { "SVWaveSegment", "SVMelodyNote", "SVBezierTimeHandle",
    "RKBezierSegment", "SVPlayAlgorithmParams", "SVTransformationFilter", "GNFilePath" };

// Gives each test a sound file of four seconds and its wave with three detected notes, open in the
// shared pool. An archive names its wave by path, and the pool leads that path back to this
// object, so tests can compare pointers.
class WaveSegmentArchive : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        SVSourceWavePool::getSharedInstance()->setInteractive(false);
        soundPath = folder / "take.wav";
        writeFloatWave(soundPath, { sineSamples(220.0, 4.0) }, 44100.0);
        wave = detectedWaveOfFile(posixFilePath(soundPath), 3);
        ASSERT_NE(wave, nullptr);
        // Has to stand under the same path that the archives store, or a read would not come back
        // to this object.
        SVSourceWavePool::getSharedInstance()->addSourceWave(wave, posixFilePath(soundPath));
        // Keeps the note lists and the segments read alive until TearDown.
        held = GNList::allocAndInit();
    }
    void TearDown() override
    {
        // The list mixes note lists and segments; the cast picks the segments, which give up their
        // notes before they are released. Only then are waiting segments updated and the waves
        // taken from the pool.
        for (int32_t i = 0; i < held->getCount(); ++i)
            if (auto* segment = dynamic_cast<SVWaveSegment*>(held->getObjectAtIndex(i)))
                segment->_setNotes(nullptr);
        held.reset();
        SVWaveSegment::updateWaitingSegments();
        SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
        // Removing shifts the rest down, so the first is taken until none is left.
        while (pool->getSourceWaves()->getCount() > 0)
            pool->removeSourceWave(static_cast<SVSourceWave*>(pool->getSourceWaves()->getObjectAtIndex(0)));
        PoolTest::TearDown();
    }

    // Copies of the wave's detected notes, held by the test.
    GNList* copiesOfWaveNotes()
    {
        GNList* notes = GNList::create();
        for (int32_t i = 0; i < wave->getNotes()->getCount(); ++i) {
            GNRef<SVMelodyNote> copy = GNRef<SVMelodyNote>::adopt(
                static_cast<SVMelodyNote*>(noteAt(wave->getNotes(), i)->copy()));
            // Each copy is tied to the wave explicitly, as the segment's notes must refer to the
            // same source.
            copy->setSourceWave(wave);
            notes->addObject(copy);
        }
        held->addObject(notes);
        return notes;
    }

    // Unarchives a segment, or returns null if the root is not one or the read is refused. The
    // error is written only when the reader has a message, so a caller's empty string stays empty
    // after a clean read.
    SVWaveSegment* read(GNData* data, std::string* error = nullptr)
    {
        GNUnarchiver* reader = GNUnarchiver::create();
        for (const char* name : kSegmentClasses)
            reader->allowClassname(name);
        auto* segment = dynamic_cast<SVWaveSegment*>(reader->getRootObjectForData(data));
        if (error && reader->getErrorMessage())
            *error = reader->getErrorMessage()->getCString();
        if (segment)
            held->addObject(segment);
        return segment;
    }

    // An archive of the segment as version v wrote it: the wave's reference,
    // the given notes, lead-in and lead-out stored as 0.01 and 0.02.
    GNData* forgedSegment(int32_t v, GNList* notes)
    {
        // The fields carry no names, so their order and types are the format: a field added or
        // left out shifts everything after it. Each condition below marks the versions in which a
        // field exists or has that type. Versions 12 and up share one layout here and differ only
        // in their number.
        ForgedObject* f = ForgedObject::createAs("SVWaveSegment", v);
        if (v < 5) {
            // The file path; detected anew, which finds the open wave.
            f->addObject(posixFilePath(soundPath))->addBool(true);
        } else if (v <= 9) {
            // Versions 5 to 9 hold the path as UTF-16 units with a length in bytes, so ten
            // characters give 20. Each char is widened by itself, which is right for ASCII paths
            // only.
            const std::string path = soundPath.string();
            std::u16string characters(path.begin(), path.end());
            f->addInt(0)->addBytes(characters.data(), static_cast<int32_t>(characters.size() * 2));
        } else {
            f->addObject(GNString::createWithCString(soundPath.c_str()));
            if (v >= 11)
                f->addObject(nullptr);
        }
        f->addObject(notes)->addInt(0);  // no melody
        if (v < 3) {
            f->addDouble(1.5)->addInt(7)->addDouble(2.5)->addInt(8);
        }
        // Leads are doubles from version 6 and floats from 3 to 5. Before that a single float
        // stands here, which must not show up in the leads read.
        if (v >= 6)
            f->addDouble(0.01)->addDouble(0.02);
        else if (v >= 3)
            f->addFloat(0.01f)->addFloat(0.02f);
        else
            f->addFloat(0.5f);
        if (v < 4)
            f->addInt(3)->addFloat(1.0f)->addFloat(2.0f)->addFloat(3.0f);
        if (v >= 8)
            f->addObject(SVPlayAlgorithmParams::createMelodicParams());
        if (v >= 9)
            f->addObject(nullptr);
        // The wave's revision; a reader of older versions reports -1 instead.
        if (v >= 12)
            f->addInt(4);
        return archiveForgedGraph(f);
    }

    TemporaryFolder folder;
    std::filesystem::path soundPath;
    SVSourceWave* wave = nullptr;
    GNRef<GNList> held;
};

TEST_F(WaveSegmentArchive, TheCurrentVersionRoundTripsBitForBit)
{
    SVWaveSegment* segment = SVWaveSegment::create();
    held->addObject(segment);
    segment->_setSourceWave(wave);
    GNList* notes = copiesOfWaveNotes();
    for (int32_t i = 0; i < notes->getCount(); ++i)
        segment->_addNote(noteAt(notes, i));
    // Leads that differ from the fixed 2 ms of old versions, so a fallback would be noticed.
    segment->setTimeRangeForNotes(0.003, 0.004, segment->getNotes());
    segment->_setPlayAlgorithm(SVPlayAlgorithmParams::createMelodicParams());
    // Raised before archiving, so that the revision compared below is not just the wave's initial
    // count.
    wave->incrementSaveCount();

    GNData* written = archivedGraph(segment);
    ASSERT_NE(written, nullptr);
    std::string error;
    SVWaveSegment* copy = read(written, &error);
    ASSERT_NE(copy, nullptr) << error;
    EXPECT_EQ(copy->getSourceWave(), wave);
    EXPECT_EQ(copy->getSourceWaveRevision(), wave->getSaveCount());
    EXPECT_EQ(copy->getNotes()->getCount(), 3);
    EXPECT_EQ(noteAt(copy->getNotes(), 0)->getWaveSegment(), copy);
    EXPECT_EQ(copy->getLeadIn(), 0.003);
    EXPECT_EQ(copy->getLeadOut(), 0.004);
    EXPECT_EQ(copy->getTimeOffsetToSourceWave(), segment->getTimeOffsetToSourceWave());
    EXPECT_EQ(copy->getFrameCount(), segment->getFrameCount());
    EXPECT_EQ(copy->getPlayAlgorithm()->getFourierSize(), 4096);
    EXPECT_EQ(copy->getPlayAlgorithm()->getFormantResolution(), 0.5f);
    EXPECT_EQ(copy->getPlaySegment()->getRenderModeIndex(), 5);
    // Reading also has to connect the copy: the wave knows it as a client and its play segment has
    // its data.
    EXPECT_TRUE(wave->getClients()->containsObjectIdenticalTo(copy));
    EXPECT_TRUE(copy->getPlaySegment()->isDataReady());

    // Writing the copy again catches fields that no getter above looks at. The lengths are
    // compared first, so memcmp stays inside both blocks.
    GNData* again = archivedGraph(copy);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->getLength(), written->getLength());
    EXPECT_EQ(std::memcmp(again->bytes(), written->bytes(), static_cast<size_t>(written->getLength())), 0);
}

TEST_F(WaveSegmentArchive, OlderVersionsReadAsTheyWereWritten)
{
    struct Case {
        int32_t version;
        double leadIn, leadOut;
        int32_t renderMode;          // of the set the play segment got
        float formantResolution;
        int32_t revision;
    };
    // Between them the cases cover the three ways of storing the path and the three of storing the
    // leads. The casts matter: 0.01f is about 2.2e-10 away from 0.01, far more than the tolerance
    // of 1e-12.
    const Case cases[] = {
        // Leads fixed at 2 ms whatever was stored; the default set.
        { 2, 0.002, 0.002, 2, 0.0f, -1 },
        // Leads as floats; no set yet.
        { 4, static_cast<double>(0.01f), static_cast<double>(0.02f), 2, 0.0f, -1 },
        // Leads as doubles; still no set; the path as UTF-16 bytes.
        { 7, 0.01, 0.02, 2, 0.0f, -1 },
        // The set and the revision, formant resolution as stored.
        { 13, 0.01, 0.02, 5, 0.5f, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::string error;
        SVWaveSegment* segment = read(forgedSegment(c.version, copiesOfWaveNotes()), &error);
        ASSERT_NE(segment, nullptr) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(segment->getSourceWave(), wave);
        EXPECT_FALSE(segment->areNotesDropped());
        ASSERT_EQ(segment->getNotes()->getCount(), 3);
        EXPECT_NEAR(segment->getLeadIn(), c.leadIn, 1e-12);
        EXPECT_NEAR(segment->getLeadOut(), c.leadOut, 1e-12);
        // The stretch is fitted around the notes on reading.
        EXPECT_NEAR(segment->getTimeOffsetToSourceWave(), 2.25 - c.leadIn, 1e-9);
        EXPECT_GT(segment->getFrameCount(), 0);
        EXPECT_EQ(segment->getPlaySegment()->getRenderModeIndex(), c.renderMode);
        EXPECT_EQ(segment->getPlayAlgorithm()->getFormantResolution(), c.formantResolution);
        EXPECT_EQ(segment->getSourceWaveRevision(), c.revision);
    }
}

TEST_F(WaveSegmentArchive, ANewerVersionIsRefusedWithAClearError)
{
    std::string error;
    // The fields are those of the current version, so the number alone causes the refusal. The
    // message is checked for a literal 14, which has to change whenever kArchiveVersion does.
    SVWaveSegment* segment = read(forgedSegment(SVWaveSegment::kArchiveVersion + 1, copiesOfWaveNotes()), &error);
    EXPECT_EQ(segment, nullptr);
    EXPECT_NE(error.find("SVWaveSegment: the archive is of version 14"), std::string::npos) << error;
}

TEST_F(WaveSegmentArchive, AMissingSoundFileFailsTheRead)
{
    // Removing the file is not enough: while the wave is open in the pool, its path would still
    // lead to it.
    std::filesystem::remove(soundPath);
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    while (pool->getSourceWaves()->getCount() > 0)
        pool->removeSourceWave(static_cast<SVSourceWave*>(pool->getSourceWaves()->getObjectAtIndex(0)));
    std::string error;
    SVWaveSegment* segment = read(forgedSegment(13, copiesOfWaveNotes()), &error);
    // Either outcome will do, no segment or one without a wave, but the reader must report an
    // error in both.
    if (segment)
        EXPECT_EQ(segment->getSourceWave(), nullptr);
    EXPECT_NE(error, "");
}

TEST_F(WaveSegmentArchive, TheStereoFlagFollowsTheSoundFilesChannels)
{
    struct Case {
        const char* name;
        int32_t channels;
        bool stereo;
    };
    const Case cases[] = { { "mono", 1, false }, { "stereo", 2, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = folder / (std::string(c.name) + ".wav");
        // Every channel gets the same samples, so the files differ only in their channel count.
        writeFloatWave(path, std::vector<std::vector<float>>(static_cast<size_t>(c.channels), sineSamples(220.0, 0.5)),
            44100.0);
        GNRef<SVSourceWave> source = SVSourceWave::allocAndInit();
        ASSERT_TRUE(source->initWithSoundFilePath(posixFilePath(path)));
        SVWaveSegment* segment = SVWaveSegment::create();
        segment->_setSourceWave(source);
        // A running segment stops only when the flag turns.
        segment->getPlaySegment()->setIsRunning(true);
        // Both flags are set by hand first. Mono leaves the stereo flag false and the segment
        // running; two channels turn it and stop the segment, while its data stays ready.
        segment->getPlaySegment()->setDataReady(true);
        segment->updateStereoFlag();
        EXPECT_EQ(segment->getPlaySegment()->isStereo(), c.stereo);
        EXPECT_EQ(segment->getPlaySegment()->isRunning(), !c.stereo);
        EXPECT_TRUE(segment->getPlaySegment()->isDataReady());
        // This segment is not in held, so it lets go of the wave here, before the loop's reference
        // to it ends.
        segment->_setSourceWave(nullptr);
    }
}

} // namespace

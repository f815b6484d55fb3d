// The sound file: pairs of mono files, ranges read around the file's ends,
// appending and background writing with their failures, the vocabulary of
// types and formats, recognition, naming and the spot request.
#include "GNAudio/GNAudioSampleFormatFormatter.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileReader.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// Records the notifications it is sent.
class GNSoundFileTestAppendObserver : public GNObject {
    GN_DECLARE_CLASS(GNSoundFileTestAppendObserver)
public:
    // The user info is cast without a check, so this observer may be registered just for
    // notifications whose dictionary holds sampleCount and valuesPointer as numbers.
    void handleNotification(GNNotification* notification) override
    {
        auto* info = static_cast<GNDictionary*>(notification->getUserInfo());
        // An entry joins name and count, such as "GNSoundFileWillAppendSamplesNotification 4", so
        // one comparison of the vector covers the order of the notifications and their counts.
        seen.push_back(textOf(notification->getName()) + " "
            + std::to_string(static_cast<GNNumber*>(info->getObjectForKey(GNString::createWithCString("sampleCount")))->getIntValue()));
        // The address travels as a 64-bit number. A later notification overwrites an earlier one,
        // so a test sees the pointer of the last one received.
        pointer = static_cast<GNNumber*>(info->getObjectForKey(GNString::createWithCString("valuesPointer")))->getLongLongValue();
    }
    std::vector<std::string> seen;
    int64_t pointer = 0;
};
GN_DEFINE_CLASS(GNSoundFileTestAppendObserver, GNObject) { }

namespace {

// Recognition answers, the preference reader and the timer hooks belong to GNSoundFile itself, not
// to one file object, so the fixture puts them back around each test. Without that, the result of
// a test would depend on which tests ran before it.
class GNSoundFileTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // Answers are kept per path and the preference is read once, so what an earlier test found
        // out has to be forgotten here.
        GNSoundFile::resetFileRecognitionForTesting();
        // With no reader set, recognition falls back to the shared preferences; tests that want
        // another answer install their own function.
        GNSoundFile::setPreferenceReader(nullptr);
    }
    void TearDown() override
    {
        // The hooks are cleared before the base class tears down, so that a later test which sets
        // none does not start the fake timer.
        GNSoundFile::setTimerHooks(nullptr, nullptr);
        PoolTest::TearDown();
    }

    // A mono 16-bit file whose frames are i / 32768 * sign.
    void writeMono(const fs::path& path, int32_t frames, float sign, GNAudioSampleFormat format = 64)
    {
        // The third argument from the end of the helper's call chain is fixed to mono at 44100,
        // and the file format to 2, which is WAVE. The path's extension has no say, so the helper
        // can also put WAVE contents under names such as good.aif or good.txt. A failed assertion
        // leaves the helper but not the calling test.
        GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePathOf(path), 2, GNAudioMono, 44100, format);
        ASSERT_NE(file, nullptr);
        std::vector<float> samples(static_cast<size_t>(frames));
        // A step of 1/32768 is one step of a 16-bit sample, so the values survive the file exactly
        // and tests can compare with equality. With sign -1, frame 13 holds -13/32768. Callers
        // keep the frame count below 32768, which keeps the ramp below full scale.
        for (int32_t i = 0; i < frames; ++i)
            samples[static_cast<size_t>(i)] = sign * static_cast<float>(i) / 32768.0f;
        // Samples are passed as one pointer per channel, hence an array of a single entry for
        // mono.
        const float* buffers[] = { samples.data() };
        file->appendSamples(buffers, frames);
        file->close();
    }

    TemporaryFolder _folder;
};

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// A null path becomes the text "(null)", so that a table of cases can expect the absence of a path
// like any other name.
std::string nameOf(GNFilePath* path)
{
    return path ? textOf(path->getLastPathComponent()) : "(null)";
}


// A flush timer as the user-interface layer would run one.
using FakeTimer = ManualSoundFileTimers;

// Answers yes for this one key and no for others, so switching it on changes nothing but the
// recognition by extension.
bool readsAllFileTypes(const char* key)
{
    return std::string(key) == "GNSoundFileReadsAllFileTypes";
}

} // namespace

// Opening either file of a matching pair gives a stereo file, while a partner that differs in
// length, sample format or channel count leaves the opened file mono. The files are all written
// first because the partner is looked up on disk when a file is opened.
TEST_F(GNSoundFileTest, MonoFilesNamedLeftAndRightOpenAsOneStereoFile)
{
    writeMono(_folder / "take.L.wav", 100, 1);
    writeMono(_folder / "take.R.wav", 100, -1);
    writeMono(_folder / "short-L.wav", 100, 1);
    // One frame less than the left file is enough to refuse the pair.
    writeMono(_folder / "short-R.wav", 99, -1);
    writeMono(_folder / "deep.L.wav", 100, 1);
    writeMono(_folder / "deep.R.wav", 100, -1, 65);
    {
        // A stereo partner is no partner: each reader of a pair reads one channel.
        GNSoundFile* stereo = GNSoundFile::createForWritingAtPath(filePathOf(_folder / "wide.R.wav"), 2,
            GNAudioStereo, 44100, 64);
        std::vector<float> zeros(100, 0.0f);
        // Both channels may point at the same block, since appending leaves the caller's samples
        // as they are.
        const float* buffers[] = { zeros.data(), zeros.data() };
        stereo->appendSamples(buffers, 100);
        stereo->close();
        writeMono(_folder / "wide.L.wav", 100, 1);
    }

    struct Case {
        const char* opened;
        int32_t channels;
        const char* left;  // the file channel 0 reads from
    };
    const Case cases[] = {
        { "take.L.wav", 2, "take.L.wav" },
        { "take.R.wav", 2, "take.L.wav" },   // same roles from the right file
        { "short-L.wav", 1, "short-L.wav" },  // a partner of another length
        { "deep.L.wav", 1, "deep.L.wav" },   // another sample format
        { "wide.L.wav", 1, "wide.L.wav" },   // a stereo partner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(_folder / c.opened));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getChannelCount(), c.channels);
        // The split mode tells a pair from an ordinary file: 1 when two mono files are read as
        // one, 0 when the opened file stands alone.
        EXPECT_EQ(file->getSplitStereoMode(), c.channels == 2 ? 1 : 0);
        EXPECT_EQ(nameOf(file->getFilePathOfChannel(0)), c.left);
        // The file keeps the path it was opened with. For take.R.wav that is the right file,
        // although channel 0 reads from take.L.wav.
        EXPECT_EQ(nameOf(file->getFilePath()), c.opened);
        float left[4];
        float right[4];
        EXPECT_TRUE(file->getSamplesOfChannel(left, 0, 10, 4));
        // The read starts at frame 10, so index 0 holds 10/32768.
        EXPECT_EQ(left[0], 10.0f / 32768);
        if (c.channels == 2) {
            EXPECT_TRUE(file->getSamplesOfChannel(right, 1, 10, 4));
            // Index 3 of a read from frame 10 is frame 13, and the right file was written with the
            // sign turned. A positive value here would mean that the channels were swapped.
            EXPECT_EQ(right[3], -13.0f / 32768);
            float* both[] = { left, right };
            // Reading both channels in one call has to agree with reading them one by one; index 1
            // of a range from 20 is frame 21.
            EXPECT_TRUE(file->readSamplesForRange(both, 20, 4));
            EXPECT_EQ(left[1], 21.0f / 32768);
            EXPECT_EQ(right[1], -21.0f / 32768);
        }
    }
}

// Each file is read twice, once from the archive and once from disk, and the two must agree in
// facts, channel files and samples. This shows that a reader starts from the entry's own place in
// the archive and that the partner lookup works on paths inside it.
TEST_F(GNSoundFileTest, SoundFilesInsideAnArchiveReadAsOnDisk)
{
    // Every format the readers know, and a pair of mono files, written on
    // disk and copied into a read-only archive, whose entries are read
    // through the archive's own file.
    struct Case {
        const char* name;
        GNSoundFileFormat format;
    };
    const Case cases[] = {
        { "take.wav", GNSoundFileFormatWAVE },
        { "take.aif", GNSoundFileFormatAIFF },
        { "take.snd", GNSoundFileFormatNeXTSun },
        { "pair.R.wav", GNSoundFileFormatWAVE },  // opens with pair.L.wav as one stereo file
    };
    const int32_t frames = 3000;
    std::vector<float> up(frames);
    std::vector<float> down(frames);
    for (int32_t i = 0; i < frames; ++i) {
        // The two channels repeat after 1500 and 1001 frames and have opposite signs, so a swapped
        // channel or a shifted read cannot give the expected values by chance. Frame 1499 of the
        // left channel is 1499/32768 and frame 1500 is 0 again.
        up[static_cast<size_t>(i)] = static_cast<float>(i % 1500) / 32768.0f;
        down[static_cast<size_t>(i)] = -static_cast<float>(i % 1001) / 32768.0f;
    }
    for (const Case& c : cases) {
        // The pair is made of mono files, which are written separately below; here the loop would
        // produce a stereo file under that name.
        if (std::string(c.name).find(".R.") != std::string::npos)
            continue;
        GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePathOf(_folder / c.name), c.format,
            GNAudioStereo, 44100, 64);
        ASSERT_NE(file, nullptr);
        const float* buffers[] = { up.data(), down.data() };
        file->appendSamples(buffers, frames);
        file->close();
    }
    writeMono(_folder / "pair.L.wav", frames, 1);
    writeMono(_folder / "pair.R.wav", frames, -1);

    GNFilePath* bank = filePathOf(_folder / "bank.gnfa");
    {
        GNFileArchive* writing = GNFileArchive::create();
        writing->openForWritingWithFilePath(bank);
        for (const char* name : { "take.wav", "take.aif", "take.snd", "pair.L.wav", "pair.R.wav" }) {
            // The finished file's bytes go into the archive unchanged, so the readers meet the
            // same contents in both places.
            const std::vector<uint8_t> bytes = readBytes(_folder / name);
            ASSERT_GT(writing->createFileData(GNString::createWithFormat("/sounds/%s", name),
                          GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size()))),
                0);
        }
        // The archive is closed before it is opened again by path, which is what yields the
        // read-only archive asserted below.
        writing->close();
    }
    GNFileArchive* archive = GNFileArchive::createWithFilePath(bank);
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(archive->isReadOnly());

    auto everySample = [](GNSoundFile* file, int32_t channel) {
        // The lambda returns a value, so it can use just the EXPECT form of the checks; the ASSERT
        // form needs a function that returns nothing.
        std::vector<float> samples(static_cast<size_t>(file->getSampleCount()));
        EXPECT_TRUE(file->getSamplesOfChannel(samples.data(), channel, 0, static_cast<int32_t>(samples.size())));
        return samples;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNFilePath* inside = archive->getFilePathForPosixPath(GNString::createWithFormat("/sounds/%s", c.name));
        GNSoundFile* file = GNSoundFile::createForReadingAtPath(inside);
        GNSoundFile* onDisk = GNSoundFile::createForReadingAtPath(filePathOf(_folder / c.name));
        ASSERT_NE(file, nullptr);
        ASSERT_NE(onDisk, nullptr);
        // The file has to report the path inside the archive, not the path of bank.gnfa, whose
        // file the bytes come from.
        EXPECT_TRUE(file->getFilePath()->isEqual(inside));
        EXPECT_EQ(file->getFileFormat(), c.format);
        ASSERT_EQ(file->getChannelCount(), 2);
        EXPECT_EQ(file->getSampleRate(), 44100.0);
        EXPECT_EQ(file->getSampleCount(), frames);
        EXPECT_EQ(file->getSplitStereoMode(), onDisk->getSplitStereoMode());
        EXPECT_EQ(nameOf(file->getFilePathOfChannel(0)), nameOf(onDisk->getFilePathOfChannel(0)));
        for (int32_t channel = 0; channel < 2; ++channel) {
            SCOPED_TRACE(channel);
            const std::vector<float> samples = everySample(file, channel);
            EXPECT_EQ(samples, everySample(onDisk, channel));
            // The known samples apply just to the stereo files. The pair was written by writeMono
            // as one rising ramp per file, so its samples are compared with the copy on disk.
            if (file->getSplitStereoMode() == 0)
                EXPECT_EQ(samples, channel == 0 ? up : down);
        }
        // A range from the middle, after reads elsewhere.
        float middle[3] = {};
        // Three frames across the point where the pattern starts over: a stereo file gives
        // 1499/32768 and then 0, the pair's ramp goes on to 1500/32768. The whole channels were
        // read just before, so the read has to go back to an earlier position.
        EXPECT_TRUE(file->getSamplesOfChannel(middle, 0, 1499, 3));
        EXPECT_EQ(middle[0], file->getSplitStereoMode() ? 1499.0f / 32768 : up[1499]);
        EXPECT_EQ(middle[1], file->getSplitStereoMode() ? 1500.0f / 32768 : up[1500]);
        file->close();
        onDisk->close();
    }
    archive->close();
}

TEST_F(GNSoundFileTest, SplitStereoWritingMakesTwoMonoFiles)
{
    struct Case {
        const char* path;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        { "mix.wav", "mix.L.wav", "mix.R.wav" },
        { "bounce-R.wav", "bounce-L.wav", "bounce-R.wav" },
        { "vox.L.wave", "vox.L.wave", "vox.R.wave" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The argument before the last asks for the split; 1 is also the value that
        // getSplitStereoMode() returns afterwards.
        GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePathOf(_folder / c.path), 2, GNAudioStereo,
            48000, 65, 1, nullptr);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getSplitStereoMode(), 1);
        EXPECT_EQ(nameOf(file->getFilePathOfChannel(0)), c.left);
        EXPECT_EQ(nameOf(file->getFilePathOfChannel(1)), c.right);
        // Halves and quarters have exact 24-bit values, so the comparison after reopening needs no
        // tolerance.
        const float left[2] = { 0.5f, 0.25f };
        const float right[2] = { -0.5f, -0.25f };
        const float* buffers[] = { left, right };
        file->appendSamples(buffers, 2);
        file->close();
        for (int channel = 0; channel < 2; ++channel) {
            // Either half may be opened, and the channel number still selects left or right.
            // Reading channel 1 after opening the right file therefore checks that its samples
            // went into that file.
            GNSoundFile* mono = GNSoundFile::createForReadingAtPath(filePathOf(_folder / (channel ? c.right : c.left)));
            ASSERT_NE(mono, nullptr);
            // The pair reopens as stereo; each file holds its own channel.
            EXPECT_EQ(mono->getChannelCount(), 2);
            float samples[2];
            EXPECT_TRUE(mono->getSamplesOfChannel(samples, channel, 0, 2));
            EXPECT_EQ(samples[0], channel ? -0.5f : 0.5f);
        }
    }
    // Not stereo: no split.
    GNSoundFile* mono = GNSoundFile::createForWritingAtPath(filePathOf(_folder / "one.wav"), 2, GNAudioMono, 48000,
        64, 1, nullptr);
    // The split was asked for here too, but a mono file has no second channel to put elsewhere, so
    // the request has no effect.
    EXPECT_EQ(mono->getSplitStereoMode(), 0);
}

// A range may start before the file or end after it. The read still succeeds and the frames
// outside hold silence, so callers need not clip their ranges to the file.
TEST_F(GNSoundFileTest, RangesAroundTheFileReadZerosOutside)
{
    writeMono(_folder / "ramp.wav", 50, 1);
    GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(_folder / "ramp.wav"));
    ASSERT_NE(file, nullptr);
    struct Case {
        const char* what;
        int64_t start;
        int32_t count;
        int32_t channel;
    };
    const Case cases[] = {
        { "ten frames before the file", -10, 20, 0 },
        { "past the end", 45, 10, 0 },
        { "entirely before", -30, 20, 0 },
        { "entirely after", 60, 5, 0 },
        { "around the whole file", -3, 60, 0 },
        { "a channel beyond the last reads the last", 5, 5, 7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer starts at 99, so a frame outside the file counts as zero just when the read
        // really wrote the zero.
        std::vector<float> buffer(static_cast<size_t>(c.count), 99.0f);
        EXPECT_TRUE(file->getSamplesOfChannel(buffer.data(), c.channel, c.start, c.count));
        for (int32_t i = 0; i < c.count; ++i) {
            const int64_t frame = c.start + i;
            // For the range from -3 over 60 frames this expects 3 zeros, the 50 frames of the ramp
            // and 7 zeros. For the one from 45 over 10 frames it expects frames 45 to 49 and then
            // 5 zeros.
            const float expected = frame < 0 || frame >= 50 ? 0.0f : static_cast<float>(frame) / 32768.0f;
            EXPECT_EQ(buffer[static_cast<size_t>(i)], expected) << i;
        }
    }
    // Cached reads need the read cache that clients bring: an underrun.
    std::vector<float> cached(8, 5.0f);
    // A read that fails for want of the cache still clears the buffer, here from 5 to 0, so that a
    // caller who plays it anyway gets silence and not old contents.
    EXPECT_FALSE(file->getSamplesOfChannelForRange(cached.data(), 0, 0, 8, false));
    EXPECT_EQ(cached, std::vector<float>(8, 0.0f));

    file->close();
    // The capture begins after the close, so the message found in it comes from the read that
    // follows.
    LogCapture log;
    float buffer[4];
    EXPECT_FALSE(file->getSamplesOfChannel(buffer, 0, 0, 4));
    EXPECT_TRUE(log.contains("GNSoundFile::getSamplesOfChannelForRange(): File already closed."));
}

// The steps share one ring and build on each other: each expected position depends on where the
// step before left the ring, so their order matters.
TEST_F(GNSoundFileTest, RingBufferReadsOnlyWhatItLacks)
{
    writeMono(_folder / "ring.wav", 3000, 1);
    GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(_folder / "ring.wav"));
    GNAudioRingBuffer* ring = GNAudioNewRingBuffer(1024);
    struct Step {
        int64_t start;
        int32_t count;
        int32_t position;  // the ring's first frame afterwards
    };
    // The ring holds 1024 frames. After the first step it covers frames 100 to 1123, which
    // includes 500 to 599. The third step ends at 1300, so the ring moves to 1300 - 1024 = 276.
    // Frame 200 then lies before the ring and it moves back to start there.
    const Step steps[] = {
        { 100, 200, 100 },   // empty: a whole ring from the start
        { 500, 100, 100 },   // inside: nothing to read
        { 1000, 300, 276 },  // past the end: moves to end - size
        { 200, 50, 200 },    // before: moves back
        { -50, 100, 0 },     // the part before 0 is dropped; back to 0
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.start);
        EXPECT_TRUE(file->fillSampleRingBuffer(ring, 0, step.start, step.count));
        EXPECT_EQ(ring->position, step.position);
        // Frames below 0 have no place in the ring, so for the step from -50 the comparison runs
        // from 0 to 49.
        for (int64_t frame = std::max<int64_t>(step.start, 0); frame < step.start + step.count; ++frame)
            EXPECT_EQ(ring->samples[frame & ring->mask], static_cast<float>(frame) / 32768.0f) << frame;
    }
    file->close();
    EXPECT_FALSE(file->fillSampleRingBuffer(ring, 0, 5000, 10));
    // A fill that fails sets the position to -1. Had it stayed at 0, the frames of the last step
    // would still look like valid contents.
    EXPECT_EQ(ring->position, -1);
    GNAudioDeleteRingBuffer(ring);
}

TEST_F(GNSoundFileTest, AppendingLimitsSamplesWithoutChangingTheCallersBuffers)
{
    GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePathOf(_folder / "loud.wav"), 2, GNAudioStereo,
        44100, 64);
    ASSERT_NE(file, nullptr);
    // The owner keeps the observer alive until the end of the test, past its removal from the
    // center below.
    GNOwned<GNSoundFileTestAppendObserver> observer = GNSoundFileTestAppendObserver::allocAndInit();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // Registering with the file as sender keeps out notifications from other sound files.
    center->addObserver(observer.get(), GNSoundFile::getWillAppendSamplesNotificationName(), file);
    center->addObserver(observer.get(), GNSoundFile::getDidAppendSamplesNotificationName(), file);

    // The values lie above full scale, below it, exactly on it and inside, so that both signs of
    // the limit and the untouched case are covered.
    std::vector<float> left = { 1.5f, -2.0f, 0.5f, 1.0f };
    std::vector<float> right = { -1.0f, 0.25f, 3.0f, -0.999f };
    // These are copies taken before the append, since limiting in place would change the very
    // vectors that the file is given.
    const std::vector<float> leftBefore = left;
    const std::vector<float> rightBefore = right;
    const float* buffers[] = { left.data(), right.data() };
    file->appendSamples(buffers, 4);
    EXPECT_EQ(left, leftBefore);
    EXPECT_EQ(right, rightBefore);
    EXPECT_EQ(observer->seen, (std::vector<std::string> { "GNSoundFileWillAppendSamplesNotification 4",
                                  "GNSoundFileDidAppendSamplesNotification 4" }));
    // The notification carries the address of the array of channel pointers, not of the samples,
    // so an observer can reach every channel through it.
    EXPECT_EQ(observer->pointer, reinterpret_cast<intptr_t>(buffers));
    EXPECT_EQ(file->getSampleCount(), 4);
    // Null name and null sender remove both registrations at once.
    center->removeObserver(observer.get(), nullptr, nullptr);
    file->close();

    // Limited to 0.999969 before the conversion.
    GNSoundFile* again = GNSoundFile::createForReadingAtPath(filePathOf(_folder / "loud.wav"));
    float read[4];
    again->getSamplesOfChannel(read, 0, 0, 4);
    // 0.999969 times 32768 is about 32766.98, and the conversion drops the fraction, which gives
    // 32766 and not 32767. The limit is symmetrical, so -2.0 becomes -32766/32768.
    EXPECT_EQ(read[0], 32766.0f / 32768);
    EXPECT_EQ(read[1], -32766.0f / 32768);
    // A value inside the limits passes unchanged: 0.5 is exactly 16384/32768.
    EXPECT_EQ(read[2], 0.5f);
}

// Each file of a split pair is limited as a single file is: both channels
// below full scale, at 100 kHz as at 44.1.
TEST_F(GNSoundFileTest, SplitStereoFilesLimitBothChannels)
{
    GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePathOf(_folder / "loud.wav"), 2, GNAudioStereo,
        100000, 64, 1, nullptr);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->getSplitStereoMode(), 1);
    // The right channel is built with the opposite signs of the left, so one expectation with a
    // sign covers both. It includes an exact 1.0, which is limited just as 1.5 and -3.0 are.
    const float left[3] = { 1.5f, -2.0f, 0.25f };
    const float right[3] = { -3.0f, 1.0f, -0.25f };
    const float* buffers[] = { left, right };
    file->appendSamples(buffers, 3);
    file->close();
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel ? "right" : "left");
        GNSoundFile* half
            = GNSoundFile::createForReadingAtPath(filePathOf(_folder / (channel ? "loud.R.wav" : "loud.L.wav")));
        ASSERT_NE(half, nullptr);
        float read[3];
        // Opening one half brings in the other as its partner, so the channel number is needed
        // even though the path names a mono file.
        ASSERT_TRUE(half->getSamplesOfChannel(read, channel, 0, 3));
        const float sign = channel ? -1.0f : 1.0f;
        EXPECT_EQ(read[0], sign * 32766.0f / 32768);
        // The second frame runs against the channel's sign: -2.0 on the left gives -32766/32768,
        // and 1.0 on the right gives +32766/32768.
        EXPECT_EQ(read[1], -sign * 32766.0f / 32768);
        EXPECT_EQ(read[2], sign * 0.25f);
    }
}

namespace {

// Copies the bits out with memcpy, as reading a float through an integer pointer is undefined.
// Comparing bits is needed because a NaN is unequal to itself and -0.0 equals 0.0.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The inverse of bitsOf(), for values such as NaN payloads that a float literal cannot spell.
float floatOf(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

// Float files keep what they are given bit for bit, whether the samples go
// straight to the file or through the write buffers, and whoever reads
// them: nothing is limited, quieted or flushed to zero.
TEST_F(GNSoundFileTest, FloatSamplesKeepEveryBitOnTheWayToTheFileAndBack)
{
    // Each value is one that ordinary arithmetic or a processor mode may alter. Calculating with
    // the signalling NaN 0x7F800001, for instance, would normally set its quiet bit, and flushing
    // denormals would turn 0x00000001 into 0.
    const uint32_t values[] = {
        0x7F800000,  // +inf
        0xFF800000,  // -inf
        0x7FC00000,  // a quiet NaN
        0xFFC12345,  // a negative NaN with a payload
        0x7F800001,  // a signalling NaN
        0x80000000,  // -0.0
        0x00000001,  // the smallest denormal
        0x807FFFFF,  // the largest negative denormal
        0x7F7FFFFF,  // the largest float
        0x3FC00000,  // 1.5, beyond full scale
    };
    constexpr size_t kCount = std::size(values);
    struct Case {
        const char* what;
        GNSoundFileFormat fileFormat;
        double rate;
        bool throughWriteBuffers;
    };
    const Case cases[] = {
        { "WAVE, appended", GNSoundFileFormatWAVE, 44100, false },
        { "WAVE, written in the background", GNSoundFileFormatWAVE, 96000, true },
        { "AIFC, appended", GNSoundFileFormatAIFF, 48000, false },
        { "AIFC, written in the background", GNSoundFileFormatAIFF, 22050, true },
    };
    // The left channel holds the values, the right one the same backwards.
    std::vector<float> left;
    std::vector<float> right;
    for (size_t i = 0; i < kCount; ++i) {
        left.push_back(floatOf(values[i]));
        // The right channel runs backwards: frame 0 holds +inf on the left and 1.5 on the right,
        // so mixed-up channels show at once.
        right.push_back(floatOf(values[kCount - 1 - i]));
    }
    GNSoundFile::setTimerHooks(&FakeTimer::start, &FakeTimer::stop);
    std::vector<fs::path> paths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The extension is .snd for WAVE and AIFC alike, so reopening relies on the contents and
        // not on the name.
        const fs::path path = _folder / (std::string(c.what) + ".snd");
        paths.push_back(path);
        GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePathOf(path), c.fileFormat, GNAudioStereo,
            c.rate, GNAudioSampleFormatFloat32);
        ASSERT_NE(file, nullptr);
        const float* buffers[] = { left.data(), right.data() };
        if (c.throughWriteBuffers) {
            // Ten frames are more than a buffer of 4 holds, so this block has to be spread over
            // several buffers and put together again in the file.
            file->openWriteBuffers(4, 1.0);
            EXPECT_TRUE(file->enqueueSamples(buffers, static_cast<int32_t>(kCount)));
            file->flushWriteBuffers();
        } else {
            file->appendSamples(buffers, static_cast<int32_t>(kCount));
        }
        file->close();

        GNSoundFile* again = GNSoundFile::createForReadingAtPath(filePathOf(path));
        ASSERT_NE(again, nullptr);
        ASSERT_EQ(again->getSampleCount(), static_cast<int64_t>(kCount));
        // 9 is not among the values written, so a frame that the read left out would be noticed.
        std::vector<float> readLeft(kCount, 9.0f);
        std::vector<float> readRight(kCount, 9.0f);
        float* readBuffers[] = { readLeft.data(), readRight.data() };
        ASSERT_TRUE(again->readSamplesForRange(readBuffers, 0, static_cast<int32_t>(kCount)));
        for (size_t i = 0; i < kCount; ++i) {
            EXPECT_EQ(bitsOf(readLeft[i]), values[i]) << "left " << i;
            EXPECT_EQ(bitsOf(readRight[i]), values[kCount - 1 - i]) << "right " << i;
        }
    }
    // libsndfile reads the same bits from the files.
    const std::vector<IndependentRead> theirs = readEachWithLibsndfile(paths, "float32");
    for (size_t f = 0; f < paths.size(); ++f) {
        SCOPED_TRACE(cases[f].what);
        // The samples come interleaved: frame i has its left value at 2 * i and its right one at 2
        // * i + 1, which makes 20 floats for 10 frames.
        ASSERT_EQ(theirs[f].float32.size(), 2 * kCount);
        for (size_t i = 0; i < kCount; ++i) {
            EXPECT_EQ(bitsOf(theirs[f].float32[2 * i]), values[i]) << "left " << i;
            EXPECT_EQ(bitsOf(theirs[f].float32[2 * i + 1]), values[kCount - 1 - i]) << "right " << i;
        }
    }
}

// A recording in progress keeps its headers' sizes current: every flush of
// the write buffers writes them, and direct appends do once half a second
// of the engine's clock has passed, so that the file reads up to there
// should its process end without closing it.
TEST_F(GNSoundFileTest, RecordingsInProgressKeepTheirHeaderSizesCurrent)
{
    struct Case {
        const char* what;
        GNSoundFileFormat fileFormat;
        GNAudioSampleFormat sampleFormat;
        GNAudioChannelFormat channels;
        double rate;
        bool throughWriteBuffers;
    };
    const Case cases[] = {
        { "WAVE, 16-bit stereo, background", GNSoundFileFormatWAVE, 64, GNAudioStereo, 44100, true },
        { "WAVE, float mono, background", GNSoundFileFormatWAVE, 68, GNAudioMono, 48000, true },
        { "WAVE, 24-bit mono, appended", GNSoundFileFormatWAVE, 65, GNAudioMono, 11025, false },
        { "AIFF, 24-bit stereo, background", GNSoundFileFormatAIFF, 65, GNAudioStereo, 96000, true },
        { "AIFC, float mono, appended", GNSoundFileFormatAIFF, 68, GNAudioMono, 22050, false },
    };
    // With a clock that moves when told to, the half second between header updates is reached by
    // counting and not by waiting, so the result does not depend on the machine's speed.
    TestClock clock;
    ClockScope clockScope(&clock);
    GNSoundFile::setTimerHooks(&FakeTimer::start, &FakeTimer::stop);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = _folder / (std::string(c.what) + ".snd");
        GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePathOf(path), c.fileFormat, c.channels,
            c.rate, c.sampleFormat);
        ASSERT_NE(file, nullptr);
        const int32_t channels = file->getChannelCount();
        // Values every format holds exactly, another run per channel.
        int32_t next = 0;
        auto append = [&](int32_t frames) {
            // Filling a channel completely before taking its pointer matters, since a growing
            // vector may move its samples. The blocks themselves need to last just until the call
            // returns.
            std::vector<std::vector<float>> blocks(static_cast<size_t>(channels));
            std::vector<const float*> buffers;
            for (int32_t channel = 0; channel < channels; ++channel) {
                for (int32_t i = 0; i < frames; ++i)
                    blocks[static_cast<size_t>(channel)].push_back(
                        static_cast<float>((next + i) % 4096 - 2048 + channel * 7) / 4096.0f);
                buffers.push_back(blocks[static_cast<size_t>(channel)].data());
            }
            if (c.throughWriteBuffers) {
                EXPECT_TRUE(file->enqueueSamples(buffers.data(), frames));
            } else {
                // The clock moves before the append, so the time is already counted when the file
                // decides whether its header is due.
                clock.advance(0.3);
                file->appendSamples(buffers.data(), frames);
            }
            next += frames;
        };
        // What another program reads of the file while it is written.
        auto readWhileOpen = [&](int64_t frames) {
            SCOPED_TRACE(frames);
            // soxi reads the header independently of this library, so a mistake shared by its own
            // writer and reader would still be found.
            EXPECT_EQ(soxiFrameCount(path), frames);
            // A second file object reads the path while the first still has it open for writing,
            // so it sees just what has reached the file.
            GNSoundFile* reading = GNSoundFile::createForReadingAtPath(filePathOf(path));
            ASSERT_NE(reading, nullptr);
            ASSERT_EQ(reading->getSampleCount(), frames);
            std::vector<float> samples(static_cast<size_t>(frames));
            for (int32_t channel = 0; channel < channels; ++channel) {
                ASSERT_TRUE(reading->getSamplesOfChannel(samples.data(), channel, 0, static_cast<int32_t>(frames)));
                // Differences are counted and reported once per channel, as an expectation per
                // sample would bury the log when the content is shifted.
                int32_t wrong = 0;
                for (int64_t i = 0; i < frames; ++i)
                    wrong += samples[static_cast<size_t>(i)]
                        != static_cast<float>((i % 4096) - 2048 + channel * 7) / 4096.0f;
                EXPECT_EQ(wrong, 0) << "channel " << channel;
            }
            reading->close();
        };
        if (c.throughWriteBuffers) {
            file->openWriteBuffers(256, 2.0);
            append(1000);
            append(537);
            // The flush also writes a buffer that is not yet full: 1000 + 537 = 1537 frames are
            // six buffers of 256 and one frame more, and all of them must be readable.
            FakeTimer::fire();
            readWhileOpen(1537);
            append(256);
            FakeTimer::fire();
            // 1537 + 256 = 1793: the block starts in the middle of a buffer, so it crosses from
            // one to the next.
            readWhileOpen(1793);
        } else {
            // 0.3 s of the clock before each append: the second one is due.
            append(1001);
            append(300);
            // The clock has moved 0.6 s after the second append, so the sizes cover 1001 + 300 =
            // 1301 frames. In 24-bit mono these are 3903 bytes, an odd size that RIFF pads to an
            // even one, and the frames appended later must still follow without a gap.
            readWhileOpen(1301);
            append(5);
            append(2);
            // The half second counts anew from the last update: 0.3 s is too early for the 5
            // frames, and 0.6 s brings them in together with the 2 after them, to 1308.
            readWhileOpen(1308);
        }
        file->close();
        // Closing must leave the same frames and sizes that a regular end of the recording would
        // have, whichever way they were written.
        readWhileOpen(next);
    }
}

// A lowered limit on the size of files makes writes fail for real. The outcomes of the three steps
// are collected while the limit holds and compared after it is lifted.
TEST_F(GNSoundFileTest, WriteFailuresAreReported)
{
    // Files may grow to 4096 bytes: the header fits, the samples do not.
    struct sigaction ignore = {};
    // Crossing the limit raises SIGXFSZ, which by default ends the process. When the signal is
    // ignored, the write returns an error instead, which the sound file can then report.
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous = {};
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // Just the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);

    GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePathOf(_folder / "big.wav"), 2, GNAudioStereo,
        44100, 64);
    ASSERT_NE(file, nullptr);
    // 4096 frames of 16-bit stereo take 4096 * 2 * 2 = 16384 bytes, four times the limit.
    std::vector<float> samples(4096, 0.25f);
    const float* buffers[] = { samples.data(), samples.data() };
    // raisedBy() catches the exception and keeps its name, so the test goes on to the next step
    // and still reaches the lines that restore the limit.
    Raised appended = raisedBy([&] { file->appendSamples(buffers, 4096); });
    // Background writing reports it at the flush.
    file->openWriteBuffers(4096, 0);
    // Enqueueing succeeds although the disk is full in effect, since it just copies into memory.
    // Even a duration of 0 seconds leaves room for this one buffer.
    EXPECT_TRUE(file->enqueueSamples(buffers, 4096));
    Raised flushed = raisedBy([&] { file->flushWriteBuffers(); });
    Raised closed = raisedBy([&] { file->close(); });

    // Limit and signal handling belong to the whole process, so both go back before the file is
    // opened again and before other tests run.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(appended.name, "GNSoundFileCannotWriteFileException");
    EXPECT_EQ(flushed.name, "GNSoundFileCannotWriteFileException");
    EXPECT_EQ(closed.name, "");  // the sizes fit where the header is
    // What was written is a valid file of the frames that fit.
    GNSoundFile* again = GNSoundFile::createForReadingAtPath(filePathOf(_folder / "big.wav"));
    ASSERT_NE(again, nullptr);
    // Neither the failed append nor the failed flush counts its frames, so the header written at
    // the start with no frames remains true.
    EXPECT_EQ(again->getSampleCount(), 0);
}

TEST_F(GNSoundFileTest, BackgroundWritingReportsWhatItCouldNotKeep)
{
    GNSoundFile::setTimerHooks(&FakeTimer::start, &FakeTimer::stop);
    // The count of stops is shared by the tests that use the fake timer, so it starts from 0 here.
    FakeTimer::stops = 0;
    GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePathOf(_folder / "ring.wav"), 2, GNAudioMono,
        1000, 64);
    ASSERT_NE(file, nullptr);
    // 1000 frames per second for 0.2 s in buffers of 64 frames: 4 buffers.
    file->openWriteBuffers(64, 0.2);
    EXPECT_DOUBLE_EQ(FakeTimer::interval, 0.333333);
    std::vector<float> block(64);
    const float* buffers[] = { block.data() };
    // The number goes on across the whole test, also for frames that are dropped, so a gap in the
    // file shows as a jump in the values.
    int32_t next = 0;
    auto fill = [&] {
        for (float& sample : block)
            sample = static_cast<float>(next++) / 32768.0f;
    };
    bool enqueued[5];
    for (int i = 0; i < 5; ++i) {
        fill();
        // Enqueueing is meant for an audio thread and must not allocate memory. The scope begins
        // after the block is filled and ends with each pass, so it covers the enqueue alone.
        GNNoAllocationScope tripwire;
        // Without a frame count a whole buffer is taken, 64 frames in this case.
        enqueued[i] = file->enqueueSamples(buffers);
    }
    // The flush fell behind: the fifth buffer does not fit.
    EXPECT_EQ(std::vector<bool>(enqueued, enqueued + 5), (std::vector<bool> { true, true, true, true, false }));
    // A refused buffer is dropped as a whole and counted in frames, not in buffers.
    EXPECT_EQ(file->getDroppedFrameCount(), 64);
    // Drops are reported by the flush and not by the enqueue that caused them, so the capture has
    // to exist before the timer fires.
    LogCapture log;
    FakeTimer::function(FakeTimer::argument);  // the timer fires
    EXPECT_TRUE(log.contains("GNSoundFile: background writing fell behind, 64 frames dropped."));
    // Four buffers of 64 frames reached the file; the dropped one does not count.
    EXPECT_EQ(file->getSampleCount(), 256);
    fill();
    // The flush has emptied the buffers, so a partial block of 10 frames is accepted. Its stamps
    // start at 320, since the dropped block used up 256 to 319.
    EXPECT_TRUE(file->enqueueSamples(buffers, 10));  // room again
    // Closing the buffers writes the 10 frames still waiting, 256 + 10 = 266, and stops the timer.
    file->closeWriteBuffers();
    EXPECT_EQ(FakeTimer::stops, 1);
    EXPECT_EQ(file->getSampleCount(), 266);
    EXPECT_FALSE(file->enqueueSamples(buffers, 10));  // closed
    file->close();

    // The frames kept are the first four buffers, then the ten frames after the drop.
    GNSoundFile* again = GNSoundFile::createForReadingAtPath(filePathOf(_folder / "ring.wav"));
    std::vector<float> read(266);
    ASSERT_TRUE(again->getSamplesOfChannel(read.data(), 0, 0, 266));
    EXPECT_EQ(read[255], 255.0f / 32768);
    // Frame 256 directly follows frame 255 in the file but carries stamp 320: dropped frames leave
    // no silence behind, the later ones move up.
    EXPECT_EQ(read[256], 320.0f / 32768);
}

// A timer's last tick may come after the ring closed: flushing then changes
// nothing and only logs.
TEST_F(GNSoundFileTest, FlushingAClosedRingOnlyLogs)
{
    struct Case {
        const char* what;
        // Brings the file into the state in question before the flush; the table then needs no
        // branch per case in the loop.
        std::function<void(GNSoundFile*)> before;
    };
    const Case cases[] = {
        { "never opened", [](GNSoundFile*) {} },
        { "closed", [](GNSoundFile* file) {
             std::vector<float> block(64, 0.5f);
             const float* buffers[] = { block.data() };
             // Enqueues one full buffer and closes the ring, so this case has 64 frames written
             // before the late flush, while the other has none.
             file->openWriteBuffers(64, 0.2);
             EXPECT_TRUE(file->enqueueSamples(buffers));
             file->closeWriteBuffers();
         } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases use the same path, so the second one starts over with a new file in place of
        // the first.
        GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePathOf(_folder / "late.wav"), 2, GNAudioMono,
            1000, 64);
        ASSERT_NE(file, nullptr);
        c.before(file);
        // Taken before the flush, so that the comparisons below show whether the late tick added
        // or lost frames, both in the open file and after it is reopened.
        const int64_t written = file->getSampleCount();
        LogCapture log;
        file->flushWriteBuffers();
        EXPECT_TRUE(log.contains("GNSoundFile: Write buffers are closed, cannot sync file."));
        EXPECT_EQ(file->getSampleCount(), written);
        EXPECT_FALSE(file->hasWriteBuffers());
        file->close();
        GNSoundFile* again = GNSoundFile::createForReadingAtPath(filePathOf(_folder / "late.wav"));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->getSampleCount(), written);
    }
}

// The facts are available through getters and by name, and both ways must agree. The values by
// name are objects, so numbers are unpacked before they are compared.
TEST_F(GNSoundFileTest, FactsByNameAndTheFormatDescription)
{
    writeMono(_folder / "facts.wav", 22050, 1);
    GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(_folder / "facts.wav"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(textOf(file->getFormatDescription()), "WAVE, 16 bit linear PCM, Mono");
    // 22050 frames at 44100 per second last exactly 0.5 s, so no tolerance is needed.
    EXPECT_EQ(static_cast<GNNumber*>(file->getValueForKey(str("duration")))->getDoubleValue(), 0.5);
    EXPECT_EQ(static_cast<GNNumber*>(file->getValueForKey(str("sampleRate")))->getDoubleValue(), 44100);
    EXPECT_EQ(static_cast<GNNumber*>(file->getValueForKey(str("sampleCount")))->getIntValue(), 22050);
    EXPECT_EQ(static_cast<GNNumber*>(file->getValueForKey(str("channelCount")))->getIntValue(), 1);
    EXPECT_EQ(textOf(static_cast<GNString*>(file->getValueForKey(str("formatDescription")))),
        "WAVE, 16 bit linear PCM, Mono");
    // This compares pointers: the value by name is the very path object that the getter returns,
    // not an equal copy.
    EXPECT_EQ(file->getValueForKey(str("filePath")), file->getFilePath());
    // A null path and a missing file both give null and raise nothing to the caller, who therefore
    // has to check the result.
    EXPECT_EQ(GNSoundFile::createForReadingAtPath(nullptr), nullptr);
    EXPECT_EQ(GNSoundFile::createForReadingAtPath(filePathOf(_folder / "missing.wav")), nullptr);
}

// Trying whether a file can be read raises exceptions as a matter of course, so these three names
// stay out of the log. The exceptions are still raised and can be caught as usual.
TEST_F(GNSoundFileTest, FailuresOfProbingAreSilent)
{
    LogCapture log;
    for (const char* name : { "GNSoundFileFormatNotSupportedException", "GNSoundFileCannotReadFileException",
             "GNSoundFileCannotOpenFileException" })
        EXPECT_EQ(raisedBy([&] { GNException::raiseWithName(name); }).name, name);
    // Five bytes of text under a sound extension take the real way through the readers, where the
    // refusal must be as quiet as the exceptions raised by hand above.
    writeBytes(_folder / "text.wav", { 'h', 'e', 'l', 'l', 'o' });
    EXPECT_EQ(GNSoundFile::createForReadingAtPath(filePathOf(_folder / "text.wav")), nullptr);
    EXPECT_FALSE(log.contains("Realexception"));
    // A failed write is no probe.
    raisedBy([] { GNException::raiseWithName("GNSoundFileCannotWriteFileException"); });
    // The same capture serves as the counter-check: it does pick up a logged exception, so its
    // silence before means something.
    EXPECT_TRUE(log.contains("Realexception GNSoundFileCannotWriteFileException"));
}

// The function works in two ways. With forChannel false it finds the other half of a name that
// bears a mark and reports which channel the given name is. With true it builds the name for the
// channel passed in.
TEST_F(GNSoundFileTest, PartnerPathsOfMonoPairs)
{
    struct Case {
        const char* name;
        bool forChannel;
        int32_t channelIn;
        const char* partner;
        int32_t channelOut;
    };
    // In the first four rows the channel returned is that of the given file, not of its partner:
    // take.L.wav gives 0 along with take.R.wav. A mark needs its dot or hyphen, so takeL.wav has
    // no partner and the channel stays -1.
    const Case cases[] = {
        { "take.L.wav", false, -1, "take.R.wav", 0 },
        { "take.R.wav", false, -1, "take.L.wav", 1 },
        { "take-R.AIF", false, -1, "take-L.AIF", 1 },  // the extension's case is kept
        { "take.L", false, -1, "take.R", 0 },           // no extension
        { "take.wav", false, -1, "(null)", -1 },
        { "takeL.wav", false, -1, "(null)", -1 },
        { "mix.wav", true, 0, "mix.L.wav", 0 },
        { "mix.wav", true, 1, "mix.R.wav", 1 },
        { "mix.snd", true, 1, "mix.R.snd", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The channel goes in and out through the same variable, so each case starts with a copy
        // of its own.
        int32_t channel = c.channelIn;
        GNFilePath* partner = GNSoundFile::getPartnerChannelFilePath(filePathOf(_folder / c.name), &channel, c.forChannel);
        EXPECT_EQ(nameOf(partner), c.partner);
        EXPECT_EQ(channel, c.channelOut);
        if (partner) {
            // The partner is looked for beside the file, so its directory must not change.
            EXPECT_EQ(textOf(partner->getDirectory()->getPosixPath()), _folder.path().string());
        }
    }
    // Just the left file exists. The lookup depends on that one, so pair.R.wav leads to it without
    // existing itself, while solo.R.wav finds no left file and comes back unchanged.
    writeMono(_folder / "pair.L.wav", 10, 1);
    EXPECT_EQ(nameOf(GNSoundFile::getLeftChannelFilePath(filePathOf(_folder / "pair.R.wav"))), "pair.L.wav");
    EXPECT_EQ(nameOf(GNSoundFile::getLeftChannelFilePath(filePathOf(_folder / "solo.R.wav"))), "solo.R.wav");
    EXPECT_EQ(nameOf(GNSoundFile::getLeftChannelFilePath(filePathOf(_folder / "pair.L.wav"))), "pair.L.wav");
}

TEST_F(GNSoundFileTest, TypesFormatsAndRatesOnOffer)
{
    auto numbers = [](GNList* list) {
        std::vector<int32_t> values;
        // A null list gives an empty vector, so a format without any rates can be expected as an
        // empty row, whichever of the two is returned.
        for (int32_t i = 0; list && i < list->getCount(); ++i)
            values.push_back(static_cast<GNNumber*>(list->getObjectAtIndex(i))->getIntValue());
        return values;
    };
    GNList* types = GNSoundFile::getSoundFileTypes();
    // The count is asserted, not just expected, because the loop below takes three entries by
    // index.
    ASSERT_EQ(types->getCount(), 3);
    std::vector<std::string> identifiers;
    for (int32_t i = 0; i < 3; ++i)
        identifiers.push_back(textOf(static_cast<GNFileType*>(types->getObjectAtIndex(i))->getIdentifier()));
    EXPECT_EQ(identifiers, (std::vector<std::string> { "global.audio.wave", "global.audio.aiff", "global.audio.sndau" }));

    struct Case {
        GNSoundFileFormat format;
        const char* name;
        const char* defaultExtension;  // null: no type
        std::vector<int32_t> sampleFormats;
        std::vector<int32_t> rates;
    };
    // Formats 2, 3 and 4 offer this full list, while format 1 is limited to two rates.
    const std::vector<int32_t> allRates = { 22050, 44100, 48000, 88200, 96000, 192000 };
    const Case cases[] = {
        { 1, "SND (NeXT/Sun)", "au", { 67, 64, 65, 66 }, { 22050, 44100 } },
        { 2, "WAVE", "wav", { 67, 64, 65, 66, 68 }, allRates },
        { 3, "AIFF", "aif", { 67, 64, 65, 66, 68 }, allRates },
        { 4, "Sound Designer II", "sd2", { 67, 64, 65 }, allRates },
        { 7, "Unknown file format", nullptr, { 67, 64, 65 }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(textOf(GNSoundFile::getFileFormatName(c.format)), c.name);
        GNFileType* type = GNSoundFile::getFileTypeForFileFormat(c.format);
        // A missing type and a null extension in the table both become empty text, so one
        // comparison covers formats with and without a type.
        EXPECT_EQ(type ? textOf(type->getDefaultExtension()) : "", c.defaultExtension ? c.defaultExtension : "");
        EXPECT_EQ(numbers(GNSoundFile::getSampleFormatsForFileFormat(c.format)), c.sampleFormats);
        EXPECT_EQ(numbers(GNSoundFile::getSampleRatesForFileFormat(c.format)), c.rates);
    }
    EXPECT_EQ(numbers(GNSoundFile::getWritableFileFormats()), (std::vector<int32_t> { 1, 2, 3 }));
    // The writable formats are one list shared by all callers, who must not change it, whereas the
    // sample formats below come as a new list from each call.
    EXPECT_EQ(GNSoundFile::getWritableFileFormats(), GNSoundFile::getWritableFileFormats());
    EXPECT_NE(GNSoundFile::getSampleFormatsForFileFormat(2), GNSoundFile::getSampleFormatsForFileFormat(2));
    EXPECT_EQ(GNSoundFile::getDefaultFileFormat(), 2);

    // Several names may stand for one format, such as AU and SND (NeXT/Sun). A name has to match
    // in its case as well: "WAVE" gives 2, but the extension "wav" gives 0, the value for no
    // format.
    const std::pair<const char*, GNSoundFileFormat> typeNames[] = { { "WAVE", 2 }, { "AIFC", 3 },
        { "SND (NeXT/Sun)", 1 }, { "AU", 1 }, { "Sound Designer II", 4 }, { "SD2", 4 }, { "MP3", 0 },
        { "wav", 0 } };
    for (const auto& [text, format] : typeNames)
        EXPECT_EQ(GNSoundFile::getFileFormatForTypeName(str(text)), format) << text;
}

// Recognition first looks at the extension and then at the contents, and it remembers what the
// contents said. The second half of the test depends on the answers that the table has left
// behind, so the order of the steps matters.
TEST_F(GNSoundFileTest, RecognitionByExtensionAndContents)
{
    writeMono(_folder / "good.wav", 10, 1);
    writeMono(_folder / "good.aif", 10, 1);  // WAVE contents under another sound extension
    writeMono(_folder / "good.sd2", 10, 1);
    writeMono(_folder / "good.txt", 10, 1);
    writeMono(_folder / "GOOD.WAV", 10, 1);
    writeBytes(_folder / "bad.wav", { 'n', 'o', 'p', 'e' });
    // A folder with a sound extension passes the first check by its name and has to be refused
    // when its contents are wanted.
    fs::create_directory(_folder / "folder.wav");
    struct Case {
        const char* name;
        bool readable;
    };
    const Case cases[] = {
        { "good.wav", true },
        { "good.aif", true },   // the readers look at the contents only
        { "good.sd2", false },  // not among the recognised types
        { "good.txt", false },
        { "GOOD.WAV", false },  // extensions are told apart by case
        { "bad.wav", false },   // a known sound extension still has its contents read
        { "folder.wav", false },
        { "missing.wav", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GNSoundFile::canReadFileAtPath(filePathOf(_folder / c.name)), c.readable) << c.name;
    EXPECT_FALSE(GNSoundFile::canReadFileAtPath(nullptr));

    // Answers are kept per path: a file that changes keeps its answer.
    writeMono(_folder / "bad.wav", 10, 1);
    EXPECT_FALSE(GNSoundFile::canReadFileAtPath(filePathOf(_folder / "bad.wav")));
    fs::remove(_folder / "folder.wav");
    writeMono(_folder / "folder.wav", 10, 1);
    EXPECT_FALSE(GNSoundFile::canReadFileAtPath(filePathOf(_folder / "folder.wav")));
    // Refusals by extension are not kept; the preference is read once.
    GNSoundFile::setPreferenceReader(&readsAllFileTypes);
    EXPECT_FALSE(GNSoundFile::canReadFileAtPath(filePathOf(_folder / "good.txt")));
    GNSoundFile::resetFileRecognitionForTesting();
    EXPECT_TRUE(GNSoundFile::canReadFileAtPath(filePathOf(_folder / "good.txt")));
    EXPECT_TRUE(GNSoundFile::canReadFileAtPath(filePathOf(_folder / "good.sd2")));
    GNSoundFile::setPreferenceReader(nullptr);
    // Taking the reader away does not undo what is already known; a reset would be needed for
    // that.
    EXPECT_TRUE(GNSoundFile::canReadFileAtPath(filePathOf(_folder / "good.sd2")));
}

// The reader comes from the contents, whatever the name says: the mark at
// the start picks the reader tried first, and a file that bears a mark but
// is not of that format is declined by every reader, as one without a mark.
TEST_F(GNSoundFileTest, TheReaderFollowsTheContentsWhateverTheMarkAndName)
{
    // Name and format are chosen independently here, unlike in writeMono(), which writes WAVE.
    auto writeFormat = [&](const char* name, GNSoundFileFormat format) {
        GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePathOf(_folder / name), format, GNAudioMono, 44100, 64);
        ASSERT_NE(file, nullptr) << name;
        std::vector<float> samples(10, 0.25f);
        const float* buffers[] = { samples.data() };
        file->appendSamples(buffers, 10);
        file->close();
    };
    writeFormat("wave.aif", GNSoundFileFormatWAVE);
    writeFormat("aiff.wav", GNSoundFileFormatAIFF);
    writeFormat("next.wav", GNSoundFileFormatNeXTSun);
    // The first four bytes announce RIFF, but the form type says AVI, so looking at the mark alone
    // would accept the file wrongly. The next one does the same with FORM and WAVE.
    writeBytes(_folder / "riff-not-wave.wav", { 'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' ' });
    writeBytes(_folder / "form-not-aiff.aif", { 'F', 'O', 'R', 'M', 4, 0, 0, 0, 'W', 'A', 'V', 'E' });
    // Two bytes are less than a mark is long, and the empty file has none at all; both must end in
    // a refusal, not in a failed read.
    writeBytes(_folder / "short.wav", { 'R', 'I' });
    writeBytes(_folder / "empty.wav", {});
    struct Case {
        const char* name;
        GNSoundFileFormat format;  // 0: no reader opens it
        const char* raised;
    };
    // A file that exists but suits no reader raises another exception than one that cannot be read
    // at all, so callers can tell the two apart.
    const Case cases[] = {
        { "wave.aif", GNSoundFileFormatWAVE, "" },
        { "aiff.wav", GNSoundFileFormatAIFF, "" },
        { "next.wav", GNSoundFileFormatNeXTSun, "" },
        { "riff-not-wave.wav", 0, "GNSoundFileFormatNotSupportedException" },
        { "form-not-aiff.aif", 0, "GNSoundFileFormatNotSupportedException" },
        { "short.wav", 0, "GNSoundFileFormatNotSupportedException" },
        { "empty.wav", 0, "GNSoundFileFormatNotSupportedException" },
        { "missing.wav", 0, "GNSoundFileCannotReadFileException" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNSoundFileReader* reader = nullptr;
        // The assignment happens inside the call that catches, so if an exception is raised the
        // reader keeps its null.
        const Raised raised = raisedBy([&] { reader = GNSoundFileReader::createReaderForPath(filePathOf(_folder / c.name)); });
        EXPECT_EQ(raised.name, c.raised);
        if (c.format == 0) {
            EXPECT_EQ(reader, nullptr);
            continue;
        }
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->getFileFormat(), c.format);
        EXPECT_EQ(reader->getSampleCount(), 10);
        std::vector<float> read(10);
        float* buffers[] = { read.data() };
        // Reading real samples shows that the reader chosen can do more than recognise the header.
        reader->readSamples(buffers, 0, 10);
        EXPECT_FLOAT_EQ(read[9], 0.25f);
    }
}

// SetUp() has removed the preference reader, so recognition asks the shared preferences, which
// useTestPreferences() supplies for the test.
TEST_F(GNSoundFileTest, WithoutAReaderTheSharedPreferencesSayWhetherEveryTypeIsRead)
{
    writeMono(_folder / "good.txt", 10, 1);
    GNPreferences* preferences = useTestPreferences();
    GNString* key = str("GNSoundFileReadsAllFileTypes");
    for (bool readsAll : { true, false }) {
        SCOPED_TRACE(readsAll ? "on" : "off");
        preferences->setObjectForKey(GNNumber::createWithBool(readsAll), key);
        // Both the preference and the answer for good.txt are kept after the first question, so
        // without this reset the second pass would still see the first one's result.
        GNSoundFile::resetFileRecognitionForTesting();
        EXPECT_EQ(GNSoundFile::canReadFileAtPath(filePathOf(_folder / "good.txt")), readsAll);
    }
    // Removes the key and forgets what was read from it, so that the setting does not reach later
    // tests.
    preferences->setObjectForKey(nullptr, key);
    GNSoundFile::resetFileRecognitionForTesting();
}

// A name is built from the template or the given name, the suffix, a number if the name is taken,
// the channel mark and the template's extension. The three files written first are the ones that
// the cases run into.
TEST_F(GNSoundFileTest, UniqueNamesStayWithinTheirLength)
{
    writeMono(_folder / "Take.wav", 1, 1);
    writeMono(_folder / "Vox.L.wav", 1, 1);
    writeMono(_folder / "Mix_A.wav", 1, 1);
    struct Case {
        const char* what;
        const char* templateName;
        const char* name;
        const char* suffix;
        int32_t reserved;
        bool mustNotExist;
        const char* expected;
    };
    // The limit is 31 characters with the extension: 27 letters and ".wav" make 31. With 10
    // reserved, 21 remain, which are 15 letters, the suffix "-1" and ".aif". The letters are cut
    // and the suffix and extension stay whole. Mix/A first becomes Mix_A, which exists, and then
    // gets its number.
    const Case cases[] = {
        { "existing template", "Take.wav", nullptr, nullptr, 0, true, "Take.1.wav" },
        { "first candidate", "Take.wav", nullptr, nullptr, 0, false, "Take.wav" },
        { "free name", "Song.wav", nullptr, nullptr, 0, true, "Song.wav" },
        { "suffix", "Take.wav", "Take", "Comp", 0, true, "TakeComp.wav" },
        { "channel mark kept last", "Vox.L.wav", nullptr, nullptr, 0, true, "Vox.1.L.wav" },
        { "slashes", "Mix.wav", "Mix/A", nullptr, 0, true, "Mix_A.1.wav" },
        { "other extension dropped", "Notes.txt", "Notes.txt", nullptr, 0, true, "Notes.txt" },
        { "name cut to 31", "x.wav", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij", nullptr, 0, true,
            "ABCDEFGHIJKLMNOPQRSTUVWXYZa.wav" },
        { "reserved characters", "x.aif", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij", "-1", 10, true,
            "ABCDEFGHIJKLMNO-1.aif" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNFilePath* path = GNSoundFile::createUniqueFilePath(filePathOf(_folder / c.templateName),
            c.name ? str(c.name) : nullptr, c.suffix ? str(c.suffix) : nullptr, c.reserved, c.mustNotExist);
        EXPECT_EQ(nameOf(path), c.expected);
        if (path) {
            // The reserved characters are room that the caller wants to fill later, so they come
            // off the limit of 31.
            EXPECT_LE(textOf(path->getLastPathComponent()).size(), static_cast<size_t>(31 - c.reserved));
        }
    }
}

// The request is compared as one whole text, so its order, indentation and line ends of carriage
// return and line feed are all fixed here.
TEST_F(GNSoundFileTest, SpotRequestNamesTheFileAndItsRegion)
{
    writeMono(_folder / "A very long name for a take of the chorus.wav", 480, 1);
    GNSoundFile* file =
        GNSoundFile::createForReadingAtPath(filePathOf(_folder / "A very long name for a take of the chorus.wav"));
    ASSERT_NE(file, nullptr);
    // The offset is cut to 16 bits with a sign: 100000 - 2 * 65536 = -31072. The region runs from
    // 0 to the file's 480 frames. Its name is the first 30 characters of the file name, while the
    // file element holds the full path.
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<request>\r\n"
                                 "    <action>spotRegion</action>\r\n"
                                 "    <file>"
        + (_folder / "A very long name for a take of the chorus.wav").string()
        + "</file>\r\n"
          "    <trackNum>-99</trackNum>\r\n"
          "    <frameFormat>0</frameFormat>\r\n"
          "    <trackOffset>-31072</trackOffset>\r\n"  // 100000 as a 16-bit value
          "    <sampleLoc>0</sampleLoc>\r\n"
          "    <stream>2</stream>\r\n"
          "    <region>\r\n"
          "        <start>0</start>\r\n"
          "        <stop>480</stop>\r\n"
          "        <name>A very long name for a take of</name>\r\n"
          "    </region>\r\n"
          "</request>";
    EXPECT_EQ(textOf(file->createSpotRegionRequest(1, 100000)), expected);
    LogCapture log;
    EXPECT_EQ(file->sendSpotRegionRequest(1, 100000), 0);
    // The request also appears in the log when it is sent, which lets the test see it without
    // anything receiving it.
    EXPECT_TRUE(log.contains("<action>spotRegion</action>"));
}

// Formats pass between numbers and texts in both directions, and each number must come back from
// its own text.
TEST_F(GNSoundFileTest, SampleFormatFormatterShowsAndReadsNames)
{
    GNAudioSampleFormatFormatter* formatter = GNAudioSampleFormatFormatter::create();
    // The text 9999 stands for here is one that settles on no format. A bare "32 bit" fits both 66
    // and 68 and so gives 9999, although a bare "16 bit" is enough for 64 further down.
    const std::pair<const char*, int32_t> texts[] = { { "8 bit linear PCM", 67 }, { "16 bit linear PCM", 64 },
        { "24 bit linear PCM", 65 }, { "32 bit linear PCM", 66 }, { "32 bit floating PCM", 68 }, { "32 bit", 9999 },
        { "PCM", 9999 }, { "128 bit", 67 } };
    for (const auto& [text, format] : texts)
        EXPECT_EQ(formatter->getIntValueForString(str(text)), format) << text;
    for (int32_t format : { 64, 65, 66, 67, 68 })
        EXPECT_EQ(formatter->getIntValueForString(formatter->getStringForIntValue(format)), format);
    EXPECT_EQ(textOf(formatter->getStringForObjectValue(GNNumber::createWithInt(65))), "24 bit linear PCM");
    // The object has to be a number. A string gives empty text even when it spells a valid format.
    EXPECT_EQ(textOf(formatter->getStringForObjectValue(str("65"))), "");
    EXPECT_EQ(static_cast<GNNumber*>(formatter->getObjectValueForString(str("16 bit")))->getIntValue(), 64);
    EXPECT_EQ(formatter->getFloatValueForString(str("32 bit floating PCM")), 68.0f);
    // The fraction is dropped and not rounded: 64.7 is shown as format 64, not as 65.
    EXPECT_EQ(textOf(formatter->getStringForFloatValue(64.7f)), "16 bit linear PCM");
}

// One thread enqueues while another flushes, without any lock in the test. How many buffers are
// refused depends on timing, so the test checks what must hold for any number of them.
TEST_F(GNSoundFileTest, BackgroundWritingBetweenAnAudioThreadAndTheFlush)
{
    GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePathOf(_folder / "threads.wav"), 2, GNAudioMono,
        1000, 64);
    ASSERT_NE(file, nullptr);
    // 1000 frames per second for 0.25 s in buffers of 16 frames: 16 buffers.
    constexpr int32_t kFrames = 16;
    // 400 buffers of 16 frames make 6400 stamps, which stay below 32768 and so are exact as 16-bit
    // samples.
    constexpr int32_t kBuffers = 400;
    // 0.25 s are 250 frames, and 250 / 16 = 15.625 is rounded up to 16 buffers.
    file->openWriteBuffers(kFrames, 0.25);
    std::atomic<bool> done { false };
    // A plain integer is enough, as the producer alone changes it and this thread reads it after
    // the join.
    int32_t refused = 0;
    // The producer stamps every frame with its number and never waits.
    std::thread producer([&] {
        std::vector<float> block(kFrames);
        const float* buffers[] = { block.data() };
        for (int32_t b = 0; b < kBuffers; ++b) {
            for (int32_t i = 0; i < kFrames; ++i)
                block[static_cast<size_t>(i)] = static_cast<float>(b * kFrames + i) / 32768.0f;
            if (!file->enqueueSamples(buffers))
                ++refused;
        }
        // The release here pairs with the acquire in the loop below, so once the loop sees the
        // flag, the producer's enqueues have happened before it.
        done.store(true, std::memory_order_release);
    });
    // This thread stands in for the timer and flushes as fast as it can while the producer is
    // running.
    while (!done.load(std::memory_order_acquire))
        file->flushWriteBuffers();
    producer.join();
    // Buffers that were enqueued after the last flush in the loop are written here, so the count
    // is taken after this call.
    file->closeWriteBuffers();
    const int64_t written = file->getSampleCount();
    // Each frame is either written or counted as dropped: the two numbers add up to 6400, however
    // the threads ran.
    EXPECT_EQ(written + file->getDroppedFrameCount(), kFrames * kBuffers);
    // A refused call loses its whole buffer, so three refusals, for example, mean 48 dropped
    // frames.
    EXPECT_EQ(file->getDroppedFrameCount(), refused * kFrames);
    file->close();

    // What was kept are whole buffers, in the order they were made.
    GNSoundFile* again = GNSoundFile::createForReadingAtPath(filePathOf(_folder / "threads.wav"));
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->getSampleCount(), written);
    std::vector<float> read(static_cast<size_t>(written));
    ASSERT_TRUE(again->getSamplesOfChannel(read.data(), 0, 0, static_cast<int32_t>(written)));
    // Starting at -1 lets the first buffer begin with stamp 0 and still count as greater than the
    // one before.
    int32_t previous = -1;
    for (int64_t i = 0; i < written; ++i) {
        const auto stamp = static_cast<int32_t>(read[static_cast<size_t>(i)] * 32768.0f);
        // At the start of a buffer the stamp may jump but must be a multiple of 16: after 47 may
        // come 48, or 80 if two buffers were dropped. Inside a buffer each stamp follows the last
        // by one, so a torn or mixed buffer would fail.
        if (i % kFrames == 0)
            EXPECT_TRUE(stamp % kFrames == 0 && stamp > previous) << "frame " << i;
        else
            EXPECT_EQ(stamp, previous + 1) << "frame " << i;
        previous = stamp;
    }
}

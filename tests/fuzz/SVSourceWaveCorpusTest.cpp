// Every seed of the melody-definition file and source-wave archive corpora
// goes through its fuzz entry in every test run, under the sanitizers of the
// test build: SVD files of every layout and source waves of class versions 1
// to 27 read; newer files, waves that do not fit the sound file and classes a
// source wave does not hold are refused; damaged seeds end in a failure or a
// wave made of what was valid, never in a crash or a sanitizer report.
// The disabled test at the end writes the seeds.
#include "Common/Model/SVSourceWavePool.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/SVSourceWaveFuzzEntry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TestPreferences.h"

#include <cstring>
#include <string>

TEST(SVSourceWaveCorpus, EverySvdSeedReadsOrFailsCleanly)
{
    LogCapture log;
    replayCorpus(GN_FUZZ_CORPUS "/svd", &SVSvdFileFuzzEntry);
}

TEST(SVSourceWaveCorpus, EverySourceWaveSeedReadsOrFailsCleanly)
{
    LogCapture log;
    replayCorpus(GN_FUZZ_CORPUS "/source-wave", &SVSourceWaveArchiveFuzzEntry);
}

// Writes the seeds into the corpora (run by hand when the formats change:
// SVSourceWaveCorpusTest --gtest_also_run_disabled_tests
// --gtest_filter='*WriteSeeds'). Not part of the test run.
TEST(SVSourceWaveCorpus, DISABLED_WriteSeeds)
{
    TemporaryFolder folder;
    const auto sound = folder / "take.wav";
    writeFloatWave(sound, { sineSamples(220.0, 1.0) }, 44100.0);
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    const std::filesystem::path svd = std::filesystem::path(GN_FUZZ_CORPUS) / "svd";
    const std::filesystem::path waves = std::filesystem::path(GN_FUZZ_CORPUS) / "source-wave";
    std::filesystem::create_directories(svd);
    std::filesystem::create_directories(waves);
    const auto svdOf = [&](SVSourceWave* wave) {
        EXPECT_TRUE(pool->writeSvdFile(wave));
        return readBytes(folder / "take.wav.svd");
    };
    const auto graphOf = [](GNObject* root) {
        GNData* data = root ? GNArchiver::create()->getDataForRootObject(root) : nullptr;
        if (!data)
            return std::vector<uint8_t>();
        data->lock();
        const auto* bytes = static_cast<const uint8_t*>(data->bytes());
        std::vector<uint8_t> result(bytes, bytes + data->getLength());
        data->unlock();
        return result;
    };
    const auto dataOf = [](GNData* data) {
        data->lock();
        const auto* bytes = static_cast<const uint8_t*>(data->bytes());
        std::vector<uint8_t> result(bytes, bytes + data->getLength());
        data->unlock();
        return result;
    };

    SVSourceWave* detected = detectedWaveOfFile(posixFilePath(sound), 1);
    const std::vector<uint8_t> good = svdOf(detected);
    writeBytes(svd / "valid-detected-with-notes", good);
    useTestPreferences()->setObjectForKey(GNNumber::createWithBool(true),
        GNString::createWithCString("SVWritePeriodsToSVD"));
    writeBytes(svd / "valid-with-periods", svdOf(detected));
    useTestPreferences()->setObjectForKey(GNNumber::createWithBool(false),
        GNString::createWithCString("SVWritePeriodsToSVD"));
    writeBytes(svd / "valid-older-file-without-chunks", graphOf(detected));
    std::vector<uint8_t> newer = good;
    newer[15] = 0x34;  // "2614"
    writeBytes(svd / "refused-newer-version", newer);
    SVSourceWave* undetected = detectedWaveOfFile(posixFilePath(sound), 0);
    undetected->setDetected(false);
    writeBytes(svd / "refused-not-detected", svdOf(undetected));
    writeBytes(svd / "damaged-cut", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
    GNList* loop = GNList::createWithObjects(detected);
    loop->addObject(loop);
    const std::vector<uint8_t> loopGraph = graphOf(loop);
    loop->removeAllObjects();
    writeBytes(svd / "refused-root-a-list-that-holds-itself", loopGraph);
    writeBytes(waves / "refused-root-a-list-that-holds-itself", loopGraph);
    std::vector<uint8_t> longer = good;
    longer[good.size() - 1] ^= 0x5A;
    writeBytes(svd / "damaged-last-byte", longer);

    for (int32_t v = 1; v <= 27; ++v) {
        OldWave old;
        const auto number = std::to_string(100 + v).substr(1);
        writeBytes(waves / ("valid-version-" + number), dataOf(archiveForgedGraph(forgeSourceWave(v, old))));
        if (v % 6 == 1)
            writeBytes(svd / ("valid-older-file-version-" + number),
                dataOf(archiveForgedGraph(forgeSourceWave(v, old))));
    }
    OldWave wrongCount;
    wrongCount.sampleCount = 44000;
    writeBytes(waves / "refused-sample-count", dataOf(archiveForgedGraph(forgeSourceWave(27, wrongCount))));
    std::vector<uint8_t> foreign = graphOf(detected);
    for (size_t i = 0; i + 11 <= foreign.size(); ++i)
        if (std::memcmp(foreign.data() + i, "SVTimeTrack", 11) == 0)
            std::memcpy(foreign.data() + i, "GNSoundFile", 11);
    writeBytes(waves / "refused-foreign-class", foreign);
    std::vector<uint8_t> cut = graphOf(detected);
    cut.resize(cut.size() * 2 / 3);
    writeBytes(waves / "damaged-cut", cut);
    while (pool->getSourceWaves()->getCount() > 0)
        pool->removeSourceWave(static_cast<SVSourceWave*>(pool->getSourceWaves()->getObjectAtIndex(0)));
}

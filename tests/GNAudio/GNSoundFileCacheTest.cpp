// The block cache of sound files: requests and fills, underruns with their
// log lines, ring positions, margins, and the cache's life with its clients.
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileCache.h"
#include "GNAudio/GNSoundFileClient.h"
#include "tests/GNAudio/support/CachedSoundFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using GNSoundFileCacheTest = PoolTest;

struct Ring {
    GNAudioRingBuffer* ring = GNAudioNewRingBuffer(32768);
    ~Ring() { GNAudioDeleteRingBuffer(ring); }
};

} // namespace

TEST_F(GNSoundFileCacheTest, CopyStopsAtAMissingBlockAndReportsEveryRequest)
{
    TemporaryFolder folder;
    GNSoundFile* file = makeCachedTestFile(folder / "a.wav", 40000, 2, 44100);
    ASSERT_NE(file, nullptr);
    GNSoundFileClient* client = file->createClient();
    GNSoundFileCache* cache = file->getReadCache();
    ASSERT_NE(cache, nullptr);
    // Block 0 only: requester A asks for frames 0 ... 99.
    ASSERT_TRUE(cache->setRequestRange(client->getRequesterA(), 0, 100));
    cache->fillNow();
    EXPECT_FALSE(cache->hasUnderrun());

    std::vector<float> copied(100, 9.0f);
    LogCapture log;
    EXPECT_FALSE(cache->copySamples(copied.data(), 1, 16380, 100));
    EXPECT_TRUE(cache->hasUnderrun());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(copied[i], cachedFrameValue(16380 + i, 1));
    EXPECT_EQ(copied[4], 9.0f);
    EXPECT_EQ(log.count("GNSoundFileCache: buffer unnderrun at sample index 16384 (96 samples) with pending request "
                        "from 0 to 0"),
        1);
    // A second requester with a range logs its own line.
    ASSERT_TRUE(cache->setRequestRange(client->getRequesterB(), 20000, 10));
    log.clear();
    EXPECT_FALSE(cache->copySamples(copied.data(), 0, 16380, 100));
    EXPECT_EQ(log.count("buffer unnderrun"), 2);
    EXPECT_TRUE(log.contains("pending request from 16384 to 16384"));

    // The next fill brings block 1 and clears the flag.
    cache->fillNow();
    EXPECT_FALSE(cache->hasUnderrun());
    EXPECT_TRUE(cache->copySamples(copied.data(), 0, 16380, 100));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(copied[i], cachedFrameValue(16380 + i, 0));
    // A start at the end, and a count cut at it.
    EXPECT_FALSE(cache->copySamples(copied.data(), 0, 40000, 1));
    EXPECT_FALSE(cache->setRequestRange(client->getRequesterA(), 40000, 5));
    file->removeClient(client);
}

TEST_F(GNSoundFileCacheTest, RingReadsOnlyTheFramesItLacks)
{
    TemporaryFolder folder;
    GNSoundFile* file = makeCachedTestFile(folder / "b.wav", 50000, 1, 44100);
    ASSERT_NE(file, nullptr);
    Ring ring;
    ASSERT_TRUE(file->fillSampleRingBuffer(ring.ring, 0, 0, 100));
    EXPECT_EQ(ring.ring->position, 0);
    // Marks show which frames a later read replaces.
    for (int32_t i = 0; i < 32768; ++i)
        ring.ring->samples[i] = 5.0f;
    ASSERT_TRUE(file->fillSampleRingBuffer(ring.ring, 0, 1000, 1000));
    EXPECT_EQ(ring.ring->position, 0);
    EXPECT_EQ(ring.ring->samples[1500], 5.0f);

    ASSERT_TRUE(file->fillSampleRingBuffer(ring.ring, 0, 40000, 100));
    EXPECT_EQ(ring.ring->position, 7332);
    int replaced = 0;
    int wrong = 0;
    for (int64_t frame = 7332; frame < 40100; ++frame) {
        const float value = ring.ring->samples[frame & ring.ring->mask];
        if (frame >= 32768)
            wrong += value != cachedFrameValue(frame, 0);
        else
            replaced += value != 5.0f;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(replaced, 0);
    // Going back reads the frames before the ring's first one.
    ASSERT_TRUE(file->fillSampleRingBuffer(ring.ring, 0, 7000, 100));
    EXPECT_EQ(ring.ring->position, 7000);
    EXPECT_EQ(ring.ring->samples[7100], cachedFrameValue(7100, 0));
}

TEST_F(GNSoundFileCacheTest, CachedRingReadsRequestTheirMargins)
{
    TemporaryFolder folder;
    GNSoundFile* file = makeCachedTestFile(folder / "c.wav", 100000, 1, 8000);
    ASSERT_NE(file, nullptr);
    GNSoundFileClient* client = file->createClient();
    Ring ring;
    struct Case {
        int64_t start;
        int32_t count;
        int32_t firstBlock;
        int32_t lastBlock;
    };
    // One second (8000 frames) before, four (32000) after, cut to the file.
    const Case cases[] = { { 50000, 1000, 42000 / 16384, 83000 / 16384 }, { 1000, 1000, 0, 34000 / 16384 },
        { 90000, 1000, 82000 / 16384, 99999 / 16384 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        ring.ring->position = -1;
        // Nothing is cached yet: silence, an empty ring and the request.
        EXPECT_FALSE(client->getSamplesOfChannel(ring.ring, 0, c.start, c.count, 1, 4));
        EXPECT_EQ(ring.ring->position, -1);
        file->fillReadCacheNow();
        EXPECT_TRUE(client->getSamplesOfChannel(ring.ring, 0, c.start, c.count, 1, 4));
        EXPECT_EQ(ring.ring->samples[(c.start + 10) & ring.ring->mask], cachedFrameValue(c.start + 10, 0));
        EXPECT_EQ(client->getRequesterA()->firstBlock.load(), c.firstBlock);
        EXPECT_EQ(client->getRequesterA()->lastBlock.load(), c.lastBlock);
        // Blocks not yet needed elsewhere stay cached: reading again from
        // the start of the file needs no fill.
        client->clearRequests();
    }
    // The look-ahead range asks for its seconds after the read range.
    client->setLookAheadRange(10000, 5000, 2, 2);
    EXPECT_EQ(client->getRequesterB()->firstBlock.load(), 10000 / 16384);
    EXPECT_EQ(client->getRequesterB()->lastBlock.load(), 26000 / 16384);
    client->setLookAheadRange(0, 0, 0, 0);
    int64_t start = -1;
    int64_t count = -1;
    client->getReadRange(&start, &count);
    EXPECT_EQ(count, 0);
    file->removeClient(client);
}

TEST_F(GNSoundFileCacheTest, TheCacheLivesFromTheFirstClientToTheLast)
{
    CountingTimerHooks hooks;
    TemporaryFolder folder;
    GNSoundFile* file = makeCachedTestFile(folder / "d.wav", 1000, 1, 44100);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getReadCache(), nullptr);
    GNSoundFileClient* first = file->createClient();
    GNSoundFileClient* second = file->createClient();
    GNSoundFileCache* cache = file->getReadCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(CountingTimerHooks::started(), 1);
    EXPECT_EQ(cache->getRequesterCount(), 4);
    file->removeClient(first);
    EXPECT_EQ(file->getReadCache(), cache);
    EXPECT_EQ(CountingTimerHooks::stopped(), 0);
    // A removed client's requesters are reused.
    GNSoundFileClient* third = file->createClient();
    EXPECT_EQ(cache->getRequesterCount(), 4);
    GNRef<GNSoundFileClient> kept = third;
    file->removeClient(second);
    file->removeClient(third);
    EXPECT_EQ(file->getReadCache(), nullptr);
    EXPECT_EQ(CountingTimerHooks::stopped(), 1);
    EXPECT_EQ(third->getSoundFile(), nullptr);
    // A new client builds a new cache.
    GNSoundFileClient* fourth = file->createClient();
    EXPECT_NE(file->getReadCache(), nullptr);
    EXPECT_EQ(CountingTimerHooks::started(), 2);
    file->removeClient(fourth);
}

TEST_F(GNSoundFileCacheTest, AFileHeldOnlyByItsClientOutlivesTheClientsRemoval)
{
    CountingTimerHooks hooks;
    TemporaryFolder folder;
    GNRef<GNSoundFileClient> client;
    GNSoundFile* file = nullptr;
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        file = makeCachedTestFile(folder / "e.wav", 1000, 1, 44100);
        ASSERT_NE(file, nullptr);
        client = file->createClient();
    }
    // The client's reference is the file's last: the removal lets it go
    // only once it is done (the sanitizer reports a use after that).
    file->removeClient(client);
    EXPECT_EQ(client->getSoundFile(), nullptr);
}

TEST_F(GNSoundFileCacheTest, SizesOfLongMultichannelFilesDoNotOverflow)
{
    // Six channels of 2^28 frames: 6 GB of floats. Only the tables are made.
    GNSoundFileCache* cache = GNSoundFileCache::create();
    cache->setupBlocks(int64_t { 1 } << 33, 0);
    EXPECT_EQ(cache->getBlockLimit(), (int64_t { 1 } << 33) / GNFileCache::kDefaultBlockSize + 2);
    EXPECT_EQ(cache->getRequesterLimit(), GNFileCache::kDefaultRequesterLimit);
    GNFileCache* unsized = GNFileCache::create();
    unsized->setupBlocks(0, 7);
    EXPECT_EQ(unsized->getBlockLimit(), 2 * (1073741824 / GNFileCache::kDefaultBlockSize) + 2);
    EXPECT_EQ(unsized->getRequesterLimit(), 7);
}

TEST_F(GNSoundFileCacheTest, SynchronousFillReadsThroughTheCache)
{
    TemporaryFolder folder;
    GNSoundFile* file = makeCachedTestFile(folder / "e.wav", 30000, 2, 44100);
    ASSERT_NE(file, nullptr);
    GNSoundFileClient* client = file->createClient();
    Ring ring;
    GNSoundFile::setSynchronousCacheFill(true);
    const bool read = client->getSamplesOfChannel(ring.ring, 1, 20000, 500, 1, 1);
    GNSoundFile::setSynchronousCacheFill(false);
    EXPECT_TRUE(read);
    EXPECT_EQ(ring.ring->samples[20100 & ring.ring->mask], cachedFrameValue(20100, 1));
    file->removeClient(client);
}

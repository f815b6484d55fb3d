// Every seed of the region panel's fuzz corpus goes through the fuzz entry
// in every test run, under the sanitizers of the test build: WAVE files
// with region lists, sound and damaged, must be chosen from and copied
// without a crash, a sanitizer report or a file outside their folder.
#include "tests/fuzz/GNSoundFileRegionsFuzzEntry.h"
#include "tests/fuzz/CorpusReplay.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"

#include <filesystem>
#include <string>
#include <vector>

TEST(GNSoundFileRegionsCorpus, EverySeedIsChosenFromAndCopiedCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS, &GNSoundFileRegionsFuzzEntry);
}

namespace {

void writeSeed(const std::filesystem::path& path, int64_t frames, int channels, const std::vector<FixtureRegion>& regions)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(static_cast<int>(i % 200) - 100) / 256.0f;
    writeWaveWithRegions(path, std::vector<std::vector<float>>(static_cast<size_t>(channels), samples), 8000.0, regions);
}

} // namespace

// Writes the seeds into the corpus folder (run by hand).
TEST(GNSoundFileRegionsCorpus, DISABLED_WriteSeeds)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    const std::filesystem::path corpus = GN_FUZZ_CORPUS;
    std::filesystem::create_directories(corpus);
    writeSeed(corpus / "valid-three-unnamed.wav", 3000, 1, { { 0, 1000, 0, nullptr },
        { 1000, 2000, 0, nullptr }, { 2000, 3000, 0, nullptr } });
    writeSeed(corpus / "valid-named-stereo.wav", 2600, 2,
        { { 100, 2600, 5, "Verse" }, { 0, 1100, 0, "../escape" }, { 50, 60, 0, ".." } });
    writeSeed(corpus / "valid-outside-the-file.wav", 500, 1,
        { { 400, 90000, 1, "long" }, { 9000, 10000, 0, "after" }, { 300, 200, 0, "backwards" },
            { -40, 100, -7, "negative" } });
    writeSeed(corpus / "valid-one-region.wav", 100, 1, { { 0, 100, 3, "one" } });
}

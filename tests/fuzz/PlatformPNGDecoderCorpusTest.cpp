// Every seed of the PNG decoder's fuzz corpus goes through the fuzz entry in
// every test run, under the sanitizers of the test build.
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/PlatformPNGDecoderFuzzEntry.h"

TEST(PlatformPNGDecoderCorpus, EverySeedIsReadAlikeByBothReadings)
{
    replayCorpus(GN_FUZZ_CORPUS, &PlatformPNGDecoderFuzzEntry);
}

// Every seed of the bridge record corpus goes through the fuzz entry in
// every test run, under the sanitizers of the test build.
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/GNBridgeHostRecordFuzzEntry.h"

TEST(GNBridgeHostRecordCorpus, EverySeedIsReadWithinItsBytes)
{
    replayCorpus(GN_FUZZ_CORPUS, &GNBridgeHostRecordFuzzEntry);
}

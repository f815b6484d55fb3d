// Every seed of the QBF reader's fuzz corpus goes through the fuzz entry in
// every test run, under the sanitizers of the test build.
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/GNImageQBFFuzzEntry.h"

TEST(GNImageQBFCorpus, EverySeedLoadsOrFailsCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS, &GNImageQBFFuzzEntry);
}

// Every seed of the interface-definition loader's fuzz corpus goes through
// the fuzz entry in every test run, under the sanitizers of the test build.
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/GNUIDLoaderFuzzEntry.h"

TEST(GNUIDLoaderCorpus, EverySeedLoadsOrFailsCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS, &GNUIDLoaderFuzzEntry);
}

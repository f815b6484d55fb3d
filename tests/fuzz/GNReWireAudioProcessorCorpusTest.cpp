// Every seed of the ReWire program corpus goes through the fuzz entry in
// every test run, under the sanitizers of the test build.
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/GNReWireAudioProcessorFuzzEntry.h"

TEST(GNReWireAudioProcessorCorpus, EverySeedOpensOrIsRefusedCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS, &GNReWireAudioProcessorFuzzEntry);
}

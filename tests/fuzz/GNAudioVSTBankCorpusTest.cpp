// Every seed of the VST bank reader's fuzz corpus goes through the fuzz
// entry in every test run, under the sanitizers of the test build.
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/GNAudioVSTBankFuzzEntry.h"

TEST(GNAudioVSTBankCorpus, EverySeedLoadsOrIsRefusedCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS, &GNAudioVSTBankFuzzEntry);
}

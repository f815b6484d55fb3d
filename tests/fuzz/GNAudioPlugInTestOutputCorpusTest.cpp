// Every seed of the plug-in test output's fuzz corpus goes through the fuzz
// entry in every test run, under the sanitizers of the test build.
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/GNAudioPlugInTestOutputFuzzEntry.h"

TEST(GNAudioPlugInTestOutputCorpus, EverySeedDecodesOrIsRefusedCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS, &GNAudioPlugInTestOutputFuzzEntry);
}

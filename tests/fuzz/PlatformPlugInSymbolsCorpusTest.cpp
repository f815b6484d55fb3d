// Every seed of the plug-in symbol check's fuzz corpus goes through the fuzz
// entry in every test run, under the sanitizers of the test build.
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/PlatformPlugInSymbolsFuzzEntry.h"

TEST(PlatformPlugInSymbolsCorpus, EverySeedIsReadWithinItsBounds)
{
    replayCorpus(GN_FUZZ_CORPUS, &PlatformPlugInSymbolsFuzzEntry);
}

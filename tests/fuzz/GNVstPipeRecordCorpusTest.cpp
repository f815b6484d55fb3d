// Every seed of the VST pipe record corpus goes through the fuzz entry in
// every test run, under the sanitizers of the test build.
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/GNVstPipeRecordFuzzEntry.h"

TEST(GNVstPipeRecordCorpus, EverySeedIsReadWithinItsRecord)
{
    replayCorpus(GN_FUZZ_CORPUS, &GNVstPipeRecordFuzzEntry);
}

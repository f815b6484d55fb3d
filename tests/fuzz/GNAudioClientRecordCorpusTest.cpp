// Every seed of the client record corpus goes through the fuzz entry in
// every test run, under the sanitizers of the test build.
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/GNAudioClientRecordFuzzEntry.h"

TEST(GNAudioClientRecordCorpus, EverySeedIsAcceptedOrDroppedCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS, &GNAudioClientRecordFuzzEntry);
}

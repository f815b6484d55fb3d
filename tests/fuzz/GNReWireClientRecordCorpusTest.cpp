// Every seed of the ReWire client record corpus goes through the fuzz entry
// in every test run, under the sanitizers of the test build.
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/GNReWireClientRecordFuzzEntry.h"

TEST(GNReWireClientRecordCorpus, EverySeedIsReadWithinItsRecord)
{
    replayCorpus(GN_FUZZ_CORPUS, &GNReWireClientRecordFuzzEntry);
}

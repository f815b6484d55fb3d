// Every seed of the drop fuzz corpus goes through its fuzz entry in every
// test run, under the sanitizers of the test build: damaged ranges,
// signatures without bars, snaps of 0 and far positions are answered
// without an exception, a loop or a division by zero.
#include "tests/fuzz/SVDropFuzzEntry.h"
#include "tests/fuzz/CorpusReplay.h"

TEST(SVDropCorpus, EverySeedReadsCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS, &SVDropFuzzEntry);
}

// Every seed of the help links' fuzz corpus goes through the fuzz entry in
// every test run, under the sanitizers of the test build.
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/SVHelpLinkFuzzEntry.h"

TEST(SVHelpLinkCorpus, EverySeedGivesANamedActionOrNone)
{
    replayCorpus(GN_FUZZ_CORPUS, &SVHelpLinkFuzzEntry);
}

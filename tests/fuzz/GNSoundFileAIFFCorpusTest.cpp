// Every seed of the AIFF reader's fuzz corpus goes through the fuzz entry in
// every test run, under the sanitizers of the test build: a damaged seed must
// end in a sound-file exception or open with what is valid, never in a crash
// or a sanitizer report.
#include "tests/fuzz/GNSoundFileAIFFFuzzEntry.h"
#include "tests/fuzz/CorpusReplay.h"

TEST(GNSoundFileAIFFCorpus, EverySeedOpensOrFailsCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS, &GNSoundFileAIFFFuzzEntry);
}

// Every seed of the WAVE reader's fuzz corpus goes through the fuzz entry in
// every test run, under the sanitizers of the test build: a damaged seed must
// end in a sound-file exception or open with what is valid, never in a crash
// or a sanitizer report.
#include "tests/fuzz/GNSoundFileWAVEFuzzEntry.h"
#include "tests/fuzz/CorpusReplay.h"

TEST(GNSoundFileWAVECorpus, EverySeedOpensOrFailsCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS, &GNSoundFileWAVEFuzzEntry);
}

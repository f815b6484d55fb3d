// Every seed of the MIDI file corpus goes through the tempo-map fuzz entry in
// every test run, under the sanitizers of the test build.
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/SVMidiFileTimeMapFuzzEntry.h"

TEST(SVMidiFileTimeMapCorpus, EverySeedGivesATempoMapOrFailsCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS, &SVMidiFileTimeMapFuzzEntry);
}

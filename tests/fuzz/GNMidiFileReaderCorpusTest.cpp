// Every seed of the MIDI file reader's fuzz corpus goes through the fuzz
// entry in every test run, under the sanitizers of the test build.
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/GNMidiFileReaderFuzzEntry.h"

TEST(GNMidiFileReaderCorpus, EverySeedParsesOrFailsCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS, &GNMidiFileReaderFuzzEntry);
}

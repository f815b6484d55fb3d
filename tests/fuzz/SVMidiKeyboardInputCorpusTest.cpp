// Every seed of the MIDI keyboard corpus goes through its fuzz entry in
// every test run, under the sanitizers of the test build: any packet, time
// stamp and transport stop keeps the keys, pitch ratios and key frequencies
// sound, without an exception.
#include "tests/fuzz/SVMidiKeyboardInputFuzzEntry.h"
#include "tests/fuzz/CorpusReplay.h"

TEST(SVMidiKeyboardInputCorpus, EverySeedPlaysCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS, &SVMidiKeyboardInputFuzzEntry);
}

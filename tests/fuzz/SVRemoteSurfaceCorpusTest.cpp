// Every seed of the control-surface corpus goes through its fuzz entry in
// every test run, under the sanitizers of the test build: identity replies,
// handshakes, faders, pots, banks, buttons and cut or overlong system
// exclusive for each surface end cleanly, the bank within the tracks.
#include "tests/fuzz/SVRemoteSurfaceFuzzEntry.h"
#include "tests/fuzz/CorpusReplay.h"
#include "tests/support/LogCapture.h"

TEST(SVRemoteSurfaceCorpus, EverySeedPlaysCleanly)
{
    LogCapture log;
    replayCorpus(GN_FUZZ_CORPUS, &SVRemoteSurfaceFuzzEntry);
}

// Every seed of the scripting corpus goes through its fuzz entry in every
// test run: scripts of every batch command with arguments missing, of the
// wrong kind, out of range and naming files that are not there end in
// "ScriptingException" or succeed, never in another failure.
#include "tests/fuzz/SVScriptCommandsFuzzEntry.h"
#include "tests/fuzz/CorpusReplay.h"

TEST(SVScriptCommandsCorpus, EverySeedRunsCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS, &SVScriptCommandsFuzzEntry);
}

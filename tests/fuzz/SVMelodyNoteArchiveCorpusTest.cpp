// Every seed of the melody-note archive reader's fuzz corpus goes through the
// fuzz entry in every test run, under the sanitizers of the test build: every
// class version from 0 to 30 reads, newer versions and classes a note archive
// may not make are refused, and damaged seeds end in a failure result or a
// note made of what was valid, never in a crash or a sanitizer report.
// tests/fuzz/make-archive-seeds.py writes the seeds.
#include "tests/fuzz/SVMelodyNoteArchiveFuzzEntry.h"
#include "tests/fuzz/CorpusReplay.h"
#include "tests/support/LogCapture.h"

TEST(SVMelodyNoteArchiveCorpus, EverySeedReadsOrFailsCleanly)
{
    LogCapture log;
    replayCorpus(GN_FUZZ_CORPUS, &SVMelodyNoteArchiveFuzzEntry);
}

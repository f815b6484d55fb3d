// Every seed of the time-text fuzz corpus goes through its fuzz entry in
// every test run, under the sanitizers of the test build: the formatters
// read any text without an exception, an overflow or a value outside their
// range; the "valid-…" seeds name a region of the file, the "refused-…" ones
// mean the whole file.
#include "tests/fuzz/SVTimeTextFuzzEntry.h"
#include "tests/fuzz/CorpusReplay.h"

TEST(SVTimeTextCorpus, EverySeedReadsCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS, &SVTimeTextFuzzEntry);
}

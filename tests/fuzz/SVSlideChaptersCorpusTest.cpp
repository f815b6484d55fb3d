// Every seed of the slide chapters' fuzz corpus goes through the fuzz entry
// in every test run, under the sanitizers of the test build.
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/SVSlideChaptersFuzzEntry.h"

TEST(SVSlideChaptersCorpus, EverySeedGivesChaptersOfThePicturesOrNone)
{
    replayCorpus(GN_FUZZ_CORPUS, &SVSlideChaptersFuzzEntry);
}

// Every seed of the tone-scale readers' fuzz corpora goes through the fuzz
// entries in every test run, under the sanitizers of the test build: Scala
// files and own files the writer made read, refused and damaged ones end in
// no scale, never in a crash or a sanitizer report. The disabled test at the
// end writes the seeds.
#include "Common/Model/RKToneScale.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNString.h"

#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/RKToneScaleFuzzEntry.h"
#include "tests/support/LogCapture.h"

#include <fstream>
#include <string>

TEST(RKToneScaleCorpus, EveryScalaSeedReadsOrFailsCleanly)
{
    // Declared before the replay, so the capture lives until the last seed has been run.
    LogCapture log;
    replayCorpus(GN_FUZZ_CORPUS "/scala", &RKToneScaleScalaFuzzEntry);
}

TEST(RKToneScaleCorpus, EveryToneScaleFileSeedReadsOrFailsCleanly)
{
    LogCapture log;
    replayCorpus(GN_FUZZ_CORPUS "/tone-scale", &RKToneScaleFileFuzzEntry);
}

namespace {

// Replaces whatever stood at the path. The stream is a temporary, destroyed at the end of the
// statement, so the file is flushed and closed when this returns.
void writeSeed(const std::filesystem::path& path, const void* bytes, size_t size)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

void writeSeed(const std::filesystem::path& path, const std::string& text)
{
    writeSeed(path, text.data(), text.size());
}

// The assertion fails the test on a null archive and leaves this helper before data is
// dereferenced. It returns from the helper alone; the calling test goes on.
void writeSeed(const std::filesystem::path& path, GNData* data)
{
    ASSERT_NE(data, nullptr);
    writeSeed(path, data->bytes(), static_cast<size_t>(data->getLength()));
}

} // namespace

// Writes the seeds into the corpora (run by hand when the formats change:
// RKToneScaleCorpusTest --gtest_also_run_disabled_tests
// --gtest_filter='*WriteSeeds'). It does not run with the tests.
TEST(RKToneScaleCorpus, DISABLED_WriteSeeds)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // These two folder names must stay the ones the replay tests above pass to replayCorpus, or
    // new seeds land where no replay looks.
    const std::filesystem::path scala = std::filesystem::path(GN_FUZZ_CORPUS) / "scala";
    const std::filesystem::path own = std::filesystem::path(GN_FUZZ_CORPUS) / "tone-scale";
    std::filesystem::create_directories(scala);
    std::filesystem::create_directories(own);

    // The loop adds 100.0, 200.0 and so on to 1200.0, twelve lines to match the count of 12. The
    // period matters: a Scala pitch with one is in cents, a pitch without one is a ratio.
    std::string equal = "! equal.scl\n12-tone equal temperament\n 12\n!\n";
    for (int32_t i = 1; i <= 12; ++i)
        equal += std::to_string(i * 100) + ".0\n";
    writeSeed(scala / "valid-equal.scl", equal);
    writeSeed(scala / "valid-just.scl",
        "Just intonation\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n16/9\n15/8\n2/1\n");
    // Mixes CRLF line ends, a leading comment, a blank line among the pitches and a bare "2",
    // which Scala takes as 2/1. The count of 5 fits only if the blank line is not counted.
    writeSeed(scala / "valid-pentatonic-crlf.scl", "! comment\r\nPentatonic\r\n5\r\n9/8\r\n\r\n5/4\r\n3/2\r\n5/3\r\n2\r\n");
    // The first two pitches lie 20 cents apart, much closer than a semitone.
    writeSeed(scala / "valid-close.scl", "Close\n3\n50.0\n70.0\n1200.0\n");
    writeSeed(scala / "valid-octave.scl", "Octave\n1\n2/1\n");
    writeSeed(scala / "refused-one-line.scl", "No line feed");
    // Promises four pitches and holds two.
    writeSeed(scala / "refused-count.scl", "Count\n4\n9/8\n2/1\n");
    // Thirteen equal steps of about 92.3 cents, the last exactly 1200: count and octave agree, so
    // the number of steps is the one unusual thing.
    std::string thirteen = "Thirteen\n13\n";
    for (int32_t i = 1; i <= 13; ++i)
        thirteen += std::to_string(i * 1200.0 / 13) + "\n";
    writeSeed(scala / "refused-thirteen.scl", thirteen);
    // Ends at 1901.955 cents, the ratio 3/1, where an octave would be 1200.
    writeSeed(scala / "refused-tritave.scl", "Fifths\n2\n701.955\n1901.955\n");
    // 1e999 is beyond the largest double, about 1.8e308, so it tests overflow while parsing as
    // well as the spelled-out nan and inf.
    writeSeed(scala / "refused-numbers.scl", "Not numbers\n4\nnan\ninf\n-3\n1e999\n2/1\n");
    writeSeed(scala / "refused-long-line.scl", "Long\n1\n2/1" + std::string(2000, ' ') + "\n");

    RKToneScale* scale = RKToneScale::create()->initWithStepCount(12);
    // Steps deviate from equal tuning by 0, 2 or 4 cents in turn: index 1 gets 102, index 2 gets
    // 204, index 3 gets 300 and index 11 gets 1104.
    for (int32_t i = 0; i < 12; ++i)
        scale->_setScaleNoteCentAtIndex(100.0f * i + 2.0f * (i % 3), i);
    scale->setScaleBaseNoteAndKeyCents(4);
    scale->transposeKeyToBaseNote(9);
    scale->_setTuningOffset(-7.5f);
    scale->_setScaleName(GNString::createWithCString("Seed"));
    scale->_setDefinitionState(2);
    // Kept in a variable because the damaged seeds below are cut and altered from these same
    // bytes.
    GNData* file = GNArchiver::create()->getDataForRootObject(scale);
    writeSeed(own / "valid-scale.sts", file);
    RKToneScale* minor = RKToneScale::create()->initWithStepCount(12);
    minor->setRelativeMinorFlag(true);
    writeSeed(own / "valid-relative-minor.sts", GNArchiver::create()->getDataForRootObject(minor));
    // A well-formed archive whose root is of another class than the scale.
    writeSeed(own / "refused-object.sts", GNArchiver::create()->getDataForRootObject(GNModelObject::create()));
    // Here a real scale is in the archive, but one level down: the root is the list.
    writeSeed(own / "refused-list.sts",
        GNArchiver::create()->getDataForRootObject(GNList::createWithObjects(scale)));
    const auto* bytes = static_cast<const uint8_t*>(file->bytes());
    writeSeed(own / "damaged-cut.sts", bytes, static_cast<size_t>(file->getLength() / 2));
    // Works on a copy, so the archive's own bytes stay as they were.
    std::vector<uint8_t> flipped(bytes, bytes + file->getLength());
    // XOR with a nonzero mask changes the byte whatever it held, and the length stays the same. In
    // a file of 300 bytes these are bytes 100 and 150.
    flipped[flipped.size() / 3] ^= 0x5a;
    flipped[flipped.size() / 2] ^= 0xa5;
    writeSeed(own / "damaged-flipped.sts", flipped.data(), flipped.size());
}

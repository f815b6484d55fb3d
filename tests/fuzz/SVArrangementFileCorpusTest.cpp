// Every seed of the arrangement file readers' fuzz corpus goes through the
// fuzz entry in every test run, under the sanitizers of the test build:
// files the writer made (and a bare graph of an older program) read, a file
// holding a class no arrangement holds is refused, and damaged seeds end in
// no arrangement or one made of what was valid, never in a crash or a
// sanitizer report. The disabled test at the end writes the seeds.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTimeMarker.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"

#include "GNAudio/GNAudioMixerTrack.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNUndoManager.h"

#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/SVArrangementFileFuzzEntry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"

#include <cmath>
#include <fstream>
#include <iterator>

TEST(SVArrangementFileCorpus, EverySeedReadsOrFailsCleanly)
{
    LogCapture log;
    replayCorpus(GN_FUZZ_CORPUS "/arrangement", &SVArrangementFileFuzzEntry);
}

namespace {

std::vector<uint8_t> bytesOfFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeSeed(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

// Writes the seeds into the corpus (run by hand when the format changes:
// SVArrangementFileCorpusTest --gtest_also_run_disabled_tests
// --gtest_filter='*WriteSeeds'). Not part of the test run.
// The seed of a file whose melodies send MIDI with values out of every
// range (channel, controller, map limits, a power that is not a number or
// not positive): reading it limits them.
TEST(SVArrangementFileCorpus, DISABLED_WriteMidiSendSeeds)
{
    TemporaryFolder folder;
    const std::filesystem::path corpus = std::filesystem::path(GN_FUZZ_CORPUS) / "arrangement";
    std::filesystem::create_directories(corpus);
    GNRef<SVArrangement> arrangement = SVArrangement::allocAndInit();
    struct Values {
        int32_t channel, controller;
        float low, high, power;
    };
    for (const Values& v : { Values { 40, 300, -1.0f, 7.0f, std::nanf("") }, Values { -3, -1, 2.0f, -2.0f, -4.0f } }) {
        SVMelody* melody = arrangement->addNewTrack()->getMelody();
        melody->_setShouldSendMidi(true);
        melody->_setMidiSendChannel(v.channel);
        melody->_setEnvelopeCtrlNum(v.controller);
        melody->_setVelocityMapLowLimit(v.low);
        melody->_setVelocityMapHighLimit(v.high);
        melody->_setVelocityMapPower(v.power);
        melody->_setEnvelopeMapLowLimit(v.low);
        melody->_setEnvelopeMapHighLimit(v.high);
        melody->_setEnvelopeMapPower(v.power);
    }
    const std::filesystem::path file = folder / "seed.sar";
    ASSERT_TRUE(SVArrangementFile::writeArrangementToFile(arrangement,
        GNFilePath::createWithPosixPath(GNString::createWithCString(file.c_str()))));
    writeSeed(corpus / "valid-midi-send-values-out-of-range", bytesOfFile(file));
    arrangement->dismantle();
}

TEST(SVArrangementFileCorpus, DISABLED_WriteSeeds)
{
    TemporaryFolder folder;
    const std::filesystem::path corpus = std::filesystem::path(GN_FUZZ_CORPUS) / "arrangement";
    std::filesystem::create_directories(corpus);
    const auto fileOf = [&](SVArrangement* arrangement) {
        const std::filesystem::path file = folder / "seed.sar";
        EXPECT_TRUE(SVArrangementFile::writeArrangementToFile(arrangement,
            GNFilePath::createWithPosixPath(GNString::createWithCString(file.c_str()))));
        return bytesOfFile(file);
    };

    GNRef<SVArrangement> one = SVArrangement::allocAndInit();
    one->addNewTrack();
    writeSeed(corpus / "valid-one-track", fileOf(one));

    GNRef<SVArrangement> full = SVArrangement::allocAndInit();
    for (const char* name : { "Bass", "Drums", "Voice" })
        full->addNewTrack()->rename(GNString::createWithCString(name));
    full->getTimeTrack()->addTimeMarker(SVTimeMarker::allocAndInit().get());
    full->getTrackAtIndex(1)->getMixerTrack()->setGainFloatValue(0.25f);
    full->_setArrPlayTempo(1.5);
    full->setClickState(true);
    const std::vector<uint8_t> good = fileOf(full);
    writeSeed(corpus / "valid-three-tracks-marker-and-mixer", good);
    GNData* graph = GNArchiver::create()->getDataForRootObject(full);
    writeSeed(corpus / "valid-older-bare-graph",
        std::vector<uint8_t>(static_cast<const uint8_t*>(graph->bytes()),
            static_cast<const uint8_t*>(graph->bytes()) + graph->getLength()));
    std::vector<uint8_t> newer = good;
    newer[15] = '3';  // "1513": read on "Try to Open", the first button
    writeSeed(corpus / "valid-newer-version-tried", newer);

    GNRef<SVArrangement> stranger = SVArrangement::allocAndInit();
    stranger->addNewTrack();
    stranger->getUserInfo()->setObjectForKey(GNUndoManager::allocAndInit().get(),
        GNString::createWithCString("stranger"));
    writeSeed(corpus / "refused-foreign-class", fileOf(stranger));
    writeSeed(corpus / "refused-empty", {});

    writeSeed(corpus / "damaged-cut", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
    std::vector<uint8_t> longer = good;
    longer[8] = 0x7F;  // the version chunk claims more than the file holds
    writeSeed(corpus / "damaged-chunk-length", longer);
    std::vector<uint8_t> flipped = good;
    for (size_t i = 40; i < flipped.size(); i += 97)
        flipped[i] ^= 0x5A;
    writeSeed(corpus / "damaged-flipped-bytes", flipped);
    for (SVArrangement* arrangement : { one.get(), full.get(), stranger.get() })
        arrangement->dismantle();
}

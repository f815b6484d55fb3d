// The instrument live on a real JACK server: the test starts `jackd -d
// dummy` under a name of its own, links instrument -> MIDI event mapper ->
// the callback device as the application does, and presses a key whose
// phrase sounds from its first frame: the phrase reaches the server's
// output within two buffers and a millisecond of the key's stamp, counted
// in the server's frames. The keys come from the in-process loop-back port
// where the machine has no ALSA sequencer (/dev/snd/seq), which the test
// then says.
#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/SVPlaySegStruct.h"

#include "GNAudio/GNMidiAudioEventMapper.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiPort.h"
#include "Platform/PlatformMidiLoopback.h"

#include "tests/GNAudio/support/JackFixtures.h"
#include "tests/GNAudio/support/KeyLatency.h"
#include "tests/Orvo/support/PhraseFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

constexpr double kRate = 48000.0;
constexpr uint8_t kKey = 69;

PlatformMidiLoopback* gKeys = nullptr;

class InstrumentJack : public JackHostTest {
protected:
    static void SetUpTestSuite() { gKeys = installLoopbackKeys(); }
};

TEST_F(InstrumentJack, APhraseReachesTheServerWithinTwoBuffersAndAMillisecondOfItsKey)
{
    if (!std::filesystem::exists("/dev/snd/seq"))
        std::printf("/dev/snd/seq is missing: the keys come from the in-process loop-back port\n");
    SVPlaySegStruct::setPlayMargin(128.0);
    TemporaryFolder folder;
    SVSourceWave* wave = recordedPhraseWave(folder / "Hum.wav");
    ASSERT_NE(wave, nullptr);
    GNRef<OVInstrument> instrument = OVInstrument::allocAndInit();
    instrument->setOutputChannelFormat(GNAudioStereo);
    OVProgram* program = instrument->getProgram();
    program->setFollowsHostTempo(false);
    {
        GNOwned<SVArrangement> phrase = phraseArrangement(wave);
        OVKeyMapping* mapping = program->assignArrangementToKey(phrase.get(), kKey);
        // From the middle of the first note: sound from the first frame.
        mapping->getStartTime()->setSongTime(2.4);
        mapping->prepareForPlayback();
    }

    JackServer server(256);
    ASSERT_TRUE(server.isReady()) << server.output();
    KeyLatencyChain chain;
    ASSERT_NE(chain.keys, nullptr);
    GNMidiAudioEventMapper* mapper = chain.mapper;
    BufferTap* tap = chain.tap;
    RecordingComponent* stamps = chain.stamps;
    GNMidiPort* keys = chain.keys;
    device = GNAudioASIODevice::createWithDriverName(GNString::createWithCString("JACK"));
    GNAudioProcessorConnect(instrument, mapper);
    GNAudioProcessorConnect(mapper, tap);
    GNAudioProcessorConnect(tap, device);
    ASSERT_TRUE(GNAudioDevice::activateDevice(device));
    device->run();
    ASSERT_TRUE(device->isRunning()) << textOf(device->getErrorMessage());
    const int32_t frames = device->getBufferSize();
    const int64_t started = tap->count.load();
    ASSERT_TRUE(waitUntil([&] { return tap->count.load() >= started + 20; }));
    gKeys->setStampsOnDelivery(true);

    const int64_t bound = 2 * frames + static_cast<int64_t>(kRate / 1000.0);
    for (const int phase : { 0, 3, 7 }) {
        SCOPED_TRACE(phase);
        // Another process holding the processor can only delay a key: the
        // best of a few presses is the engine's own latency.
        int64_t best = INT64_MAX;
        for (int attempt = 0; attempt < 4 && best > bound; ++attempt) {
            int64_t latency = INT64_MAX;
            pressKeyAndMeasure(tap, gKeys, stamps, kKey, phase, frames, kRate, &latency);
            ASSERT_FALSE(HasFatalFailure());
            best = std::min(best, latency);
        }
        EXPECT_LE(best, bound);
        EXPECT_GE(best, 0) << "no sound before its key";
    }
    gKeys->setStampsOnDelivery(false);
    EXPECT_EQ(mapper->getDroppedEventCount(), 0);
    device->stop();
    stamps->removeAllConnections();
    mapper->disconnectPort(keys);
    mapper->disconnectFromNeighbours();
    tap->disconnectFromNeighbours();
    instrument->disconnectFromNeighbours();
    program->clearMappings();
    program->purgeReleasedMappings();
    SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
    SVPlaySegStruct::setPlayMargin(0.0);
}

} // namespace

// The instrument on a callback device's audio thread, rendering 32 voices
// and the preview under the allocation tripwire, while a MIDI thread
// presses and releases 32 keys through the event mapper and the
// user-interface thread changes programs, parameters and key mappings:
// under ThreadSanitizer too. The audio thread runs a bounded number of
// buffers.
#include "Orvo/OVAuxVoice.h"

#include "GNAudio/GNAudioASIODevice.h"
#include "GNAudio/GNMidiAudioEventMapper.h"
#include "GNAudio/GNMidiComponent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "Platform/PlatformAudioDriver.h"
#include "Platform/PlatformFakeAudioDriver.h"

#include "tests/Orvo/support/InstrumentRig.h"

#include <atomic>
#include <thread>

namespace {

constexpr int32_t kVoices = 32;
constexpr int32_t kFirstKey = 40;
constexpr int32_t kBuffers = 240;

class InstrumentThreads : public InstrumentRig {
protected:
    // A program whose 32 keys each play a phrase of their own, sounding
    // 10 ms after the press.
    GNOwned<OVProgram> fullProgram()
    {
        GNOwned<OVProgram> made = OVProgram::allocAndInit();
        made->setOutputGain(0.5f);
        made->setFollowsHostTempo(false);
        for (int32_t key = kFirstKey; key < kFirstKey + kVoices; ++key) {
            GNOwned<SVArrangement> phrase = phraseArrangement(wave);
            made->assignArrangementToKey(phrase.get(), key)->getStartTime()->setSongTime(2.24);
        }
        return made;
    }
};

void send(GNMidiComponent* keyboard, uint8_t status, int32_t key)
{
    const uint8_t bytes[] = { status, static_cast<uint8_t>(key), 100 };
    GNOwned<GNMidiEventPacket> packet = GNMidiEventPacket::allocAndInit();
    packet->setData(bytes, 3);
    keyboard->sendPacket(packet.get());
}

TEST_F(InstrumentThreads, ThirtyTwoVoicesAndThePreviewRenderWhileProgramsParametersAndKeysChange)
{
    GNOwned<OVProgram> first = fullProgram();
    GNOwned<OVProgram> second = fullProgram();
    GNOwned<SVArrangement> previewed = phraseArrangement(wave);
    instrument->setProgram(first.get());

    PlatformFakeAudioDriver server;
    server.setSampleRate(kRate);
    server.setBufferSize(128);
    server.setPhysicalPorts(0, 2);
    PlatformAudioDriver::setShared(&server);
    GNAudioDevice::setIgnoreBufferUnderruns(true);
    GNRef<GNAudioASIODevice> device = GNAudioASIODevice::createWithDriverName(GNString::createWithCString("JACK"));
    instrument->setOutputChannelFormat(GNAudioStereo);
    GNOwned<GNMidiAudioEventMapper> mapper = GNMidiAudioEventMapper::allocAndInit();
    mapper->setInputChannelFormat(GNAudioStereo);
    mapper->setOutputChannelFormat(GNAudioStereo);
    GNAudioProcessorConnect(instrument.get(), mapper.get());
    GNAudioProcessorConnect(mapper.get(), device);
    GNOwned<GNMidiComponent> keyboard = GNMidiComponent::allocAndInit();
    mapper->connectPort(keyboard.get());
    ASSERT_TRUE(GNAudioDevice::activateDevice(device));
    device->run();
    ASSERT_TRUE(server.runCycle());
    instrument->getAuxVoice()->playArrangement(previewed.get());

    GNAudioDevice::setChecksAudioThread(true);
    std::atomic<bool> done { false };
    std::atomic<int> sounding { 0 };
    // The keys go down at the start of every 42 buffers and up after 40;
    // the audio thread asks for them and waits until they are sent, so that
    // load on the machine moves nothing.
    constexpr int32_t kRound = 42;
    std::atomic<int32_t> asked { -1 };
    std::atomic<int32_t> sent { -1 };
    std::thread audio([&] {
        for (int32_t buffer = 0; buffer < kBuffers; ++buffer) {
            if (buffer % kRound == 0 || buffer % kRound == kRound - 2) {
                asked.store(buffer, std::memory_order_release);
                while (sent.load(std::memory_order_acquire) != buffer)
                    std::this_thread::yield();
            }
            server.runCycle();
            const std::vector<std::vector<float>> outputs = server.getOutputs();
            for (float sample : outputs.front())
                if (sample != 0.0f) {
                    sounding.fetch_add(1, std::memory_order_relaxed);
                    break;
                }
        }
        done.store(true, std::memory_order_release);
    });
    std::thread keys([&] {
        // All 32 keys down, then up, when the audio thread asks.
        int32_t last = -1;
        while (!done.load(std::memory_order_acquire)) {
            const int32_t buffer = asked.load(std::memory_order_acquire);
            if (buffer == last) {
                std::this_thread::yield();
                continue;
            }
            const uint8_t status = buffer % kRound == 0 ? 0x90 : 0x80;
            for (int32_t key = kFirstKey; key < kFirstKey + kVoices; ++key)
                send(keyboard.get(), status, key);
            last = buffer;
            sent.store(buffer, std::memory_order_release);
        }
    });
    // The user-interface thread: programs swapped, parameters moved,
    // phrases of keys replaced and the released ones purged, the preview
    // restarted.
    for (int32_t round = 0; !done.load(std::memory_order_acquire); ++round) {
        instrument->setProgram(round % 2 ? first.get() : second.get());
        for (int32_t i = 0; i < 8; ++i)
            instrument->setParameterValue(static_cast<float>((round + i) % 5) * 0.25f, i);
        GNOwned<SVArrangement> replacement = phraseArrangement(wave);
        instrument->getProgram()->assignArrangementToKey(replacement.get(), kFirstKey + round % kVoices);
        instrument->getProgram()->purgeReleasedMappings();
        if (round % 3 == 0)
            instrument->getAuxVoice()->playArrangement(previewed.get());
    }
    keys.join();
    audio.join();
    GNAudioDevice::setChecksAudioThread(false);

    // Down for 40 buffers of every 42, sounding 10 ms after the press.
    EXPECT_GT(sounding.load(), kBuffers / 2);
    EXPECT_EQ(mapper->getDroppedEventCount(), 0);
    instrument->getAuxVoice()->stop();
    device->stop();
    device->unloadDriver();
    GNAudioDevice::resetCurrentDevice();
    mapper->disconnectPort(keyboard.get());
    mapper->disconnectFromNeighbours();
    instrument->disconnectFromNeighbours();
    PlatformAudioDriver::setShared(nullptr);
    GNAudioDevice::setIgnoreBufferUnderruns(false);
    first->clearMappings();
    second->clearMappings();
    instrument->setProgram(program);
    first->purgeReleasedMappings();
    second->purgeReleasedMappings();
}

} // namespace

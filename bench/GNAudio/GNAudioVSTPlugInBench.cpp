// The VST host's processing next to calling the same plug-in's entries
// directly: a 64-frame stereo buffer with 16 MIDI note events, through
// GNAudioVSTPlugIn::process (events turned into the plug-in's records, then
// processReplacing) against filling the same records by hand and calling
// effProcessEvents and processReplacing. Both give the same samples first;
// ours may take at most 1.2 times the direct calls.
#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"

#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace {

using namespace PlatformPlugIn;

constexpr int32_t kFrames = 64;
constexpr int32_t kEvents = 16;
constexpr int kBuffersPerTiming = 256;

void BM_ProcessAgainstDirectEntries(benchmark::State& state)
{
    GNAudioVSTPlugIn::setSettleTime(0.0);
    GNAudioPlugInBinary* binary = GNAudioPlugInBinary::createWithKind(GNAudioPlugInDescription::KindVST,
        GNString::createWithCString(GN_BENCH_PLUGIN), GNString::createWithCString("BenchGain"), nullptr);
    GNAudioPlugInDescription* description = GNAudioPlugInDescription::createWithBinary(binary);
    description->setValidationState(GNAudioPlugInDescription::StateOK);
    GNRef<GNAudioVSTPlugIn> plugIn = GNAudioVSTPlugIn::loadPlugIn(description);
    if (!plugIn) {
        state.SkipWithError("the benchmark's gain plug-in does not load");
        return;
    }
    plugIn->setInputChannelFormat(2);
    plugIn->setOutputChannelFormat(2);
    plugIn->setBufferSize(kFrames);
    plugIn->setSampleRate(48000.0);
    plugIn->run();
    Effect* effect = plugIn->getEffect();

    GNOwned<GNList> events = GNList::allocAndInit();
    for (int32_t i = 0; i < kEvents; ++i)
        events->addObject(GNAudioProcessorEvent::eventWithMidiEvent(
            GNMidiEvent::createNoteOn(0, static_cast<uint8_t>(48 + i), 100), i * 4));
    std::vector<float> inLeft(kFrames, 0.25f), inRight(kFrames, -0.25f);
    std::vector<float> oursLeft(kFrames), oursRight(kFrames), peerLeft(kFrames), peerRight(kFrames);
    float* in[2] = { inLeft.data(), inRight.data() };
    float* oursOut[2] = { oursLeft.data(), oursRight.data() };
    float* peerOut[2] = { peerLeft.data(), peerRight.data() };

    // The peer: the records and the block filled by hand, the entries called directly.
    std::vector<MidiEvent> records(kEvents);
    std::vector<unsigned char> block(offsetof(Events, events) + sizeof(void*) * kEvents);
    auto* eventBlock = reinterpret_cast<Events*>(block.data());
    auto** pointers = reinterpret_cast<void**>(block.data() + offsetof(Events, events));
    auto peer = [&] {
        for (int32_t i = 0; i < kEvents; ++i) {
            MidiEvent& record = records[static_cast<size_t>(i)];
            record = MidiEvent {};
            record.type = kMidiType;
            record.byteSize = 24;
            record.deltaFrames = i * 4;
            record.midiData[0] = char(0x90);
            record.midiData[1] = char(48 + i);
            record.midiData[2] = 100;
            pointers[i] = &record;
        }
        eventBlock->numEvents = kEvents;
        effect->dispatcher(effect, effProcessEvents, 0, 0, eventBlock, 0.0f);
        effect->processReplacing(effect, in, peerOut, kFrames);
    };
    auto ours = [&] {
        plugIn->setBufferEvents(events.get());
        plugIn->process(in, oursOut, kFrames);
    };
    ours();
    peer();
    if (oursLeft != peerLeft || oursRight != peerRight)
        failBenchmark(state, "the host's samples differ from the direct calls'");

    compareCallsInTurns(state, ours, peer, kBuffersPerTiming, 1.2);
    plugIn->setBufferEvents(nullptr);
    plugIn->stop();
}
BENCHMARK(BM_ProcessAgainstDirectEntries);

}  // namespace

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
    // Every channel starts a cache line, so that neither side's samples
    // straddle more lines than the other's.
    struct alignas(64) Channel {
        float samples[kFrames];
    };
    std::vector<Channel> channels(6);
    std::fill_n(channels[0].samples, kFrames, 0.25f);
    std::fill_n(channels[1].samples, kFrames, -0.25f);
    float* in[2] = { channels[0].samples, channels[1].samples };
    float* oursOut[2] = { channels[2].samples, channels[3].samples };
    float* peerOut[2] = { channels[4].samples, channels[5].samples };

    // The peer: a host written directly against the plug-in's entries. It
    // reads the same event list as ours, fills the records and the block by
    // hand and calls effProcessEvents and processReplacing.
    std::vector<MidiEvent> records(kEvents);
    std::vector<unsigned char> block(offsetof(Events, events) + sizeof(void*) * kEvents);
    auto* eventBlock = reinterpret_cast<Events*>(block.data());
    auto** pointers = reinterpret_cast<void**>(block.data() + offsetof(Events, events));
    GNList* eventList = events.get();
    auto peer = [&] {
        const int32_t count = eventList->getCount();
        int32_t midiCount = 0;
        for (int32_t i = 0; i < count; ++i) {
            auto* event = static_cast<GNAudioProcessorEvent*>(eventList->getObjectAtIndex(i));
            if (event->getSampleOffset() >= kFrames)
                break;
            if (event->isParameterEvent()) {
                plugIn->setParameterValue(event->getParameterValue(), event->getParameterIndex());
                continue;
            }
            const GNMidiEvent* midi = event->getMidiEvent();
            MidiEvent& record = records[static_cast<size_t>(midiCount)];
            record = MidiEvent {};
            record.type = kMidiType;
            record.byteSize = 24;
            record.deltaFrames = event->getSampleOffset();
            record.midiData[0] = char(midi->getStatus());
            record.midiData[1] = char(midi->getParameter1());
            record.midiData[2] = char(midi->getParameter2());
            pointers[midiCount++] = &record;
        }
        eventBlock->numEvents = midiCount;
        effect->dispatcher(effect, effProcessEvents, 0, 0, eventBlock, 0.0f);
        effect->processReplacing(effect, in, peerOut, kFrames);
    };
    auto ours = [&] {
        plugIn->setBufferEvents(events.get());
        plugIn->process(in, oursOut, kFrames);
    };
    ours();
    peer();
    if (!std::equal(oursOut[0], oursOut[0] + kFrames, peerOut[0]) || !std::equal(oursOut[1], oursOut[1] + kFrames, peerOut[1]))
        failBenchmark(state, "the host's samples differ from the direct calls'");

    compareCallsInTurns(state, ours, peer, kBuffersPerTiming, 1.2);
    plugIn->setBufferEvents(nullptr);
    plugIn->stop();
}
BENCHMARK(BM_ProcessAgainstDirectEntries);

}  // namespace

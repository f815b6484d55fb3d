// Buffers flow on an audio thread of their own while other threads queue
// events, watch parameters, route MIDI and hold the runtime's locks. The
// audio thread runs under the allocation tripwire; ThreadSanitizer runs
// these tests again.
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNMidiComponent.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNAudio/GNMidiSender.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNThread.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/TestProcessors.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <thread>
#include <vector>

namespace {

using GNAudioThreadTest = PoolTest;

// The chain's buffer size, its output arrays and each render call share this count; rendering more
// frames than the arrays hold would write past them.
constexpr int32_t kFrames = 128;

// A source and a row of gains, stereo, started as a device would start them.
struct Chain {
    // `gains` must be at least 1, because last() takes the back of the vector, which is undefined
    // when it is empty. The parameter hides the member of the same name, hence `this->gains`
    // below.
    explicit Chain(int32_t gains)
    {
        source = TestSourceProcessor::allocAndInit();
        source->setOutputChannelFormat(GNAudioStereo);
        source->setLevel(0.5f);
        GNAudioProcessor* previous = source;
        for (int32_t i = 0; i < gains; ++i) {
            GNRef<TestGainProcessor> gain = TestGainProcessor::allocAndInit();
            gain->setInputChannelFormat(GNAudioStereo);
            gain->setOutputChannelFormat(GNAudioStereo);
            GNAudioProcessorConnect(previous, gain);
            previous = gain;
            this->gains.push_back(gain);
        }
        origin = GNAudioProcessor::allocAndInit();
        origin->setBufferSize(kFrames);
        origin->setSampleRate(48000);
        // Started from the last gain once the links are made and the origin has its buffer size
        // and rate. The destructor hands the same origin to stopChain().
        last()->startChain(origin, nullptr);
    }
    // Stops the chain before cutting its links. A thread that renders it must have ended by then.
    ~Chain()
    {
        last()->stopChain(origin, nullptr);
        for (auto& gain : gains)
            gain->disconnectFromNeighbours();
    }

    TestGainProcessor* last() const { return gains.back(); }
    void render() { last()->renderOutput(outputs, kFrames); }

    GNRef<TestSourceProcessor> source;
    std::vector<GNRef<TestGainProcessor>> gains;
    GNRef<GNAudioProcessor> origin;
    float left[kFrames] = {};
    float right[kFrames] = {};
    // Points into this very object, so a copied Chain would render into the arrays of the one it
    // was copied from.
    float* outputs[2] = { left, right };
};

// Runs `buffers` buffers on a thread of its own, registered with the runtime
// as a device's callback thread is, draining its pool after every buffer;
// under the tripwire after the first buffer. `running` is cleared when done.
template <typename Buffer>
std::thread audioThread(int32_t buffers, std::atomic<bool>& running, Buffer buffer)
{
    // Set before the thread exists: callers loop while it is true and could otherwise leave the
    // loop before the first buffer.
    running.store(true);
    // The callable is copied into the thread but `running` is held by reference, so the caller
    // must keep it alive until the join.
    return std::thread([buffers, &running, buffer]() mutable {
        GNAutoreleasePool* pool = GNThread::registerRealTimeThread(64);
        buffer();  // warm-up
        pool->drain();
        {
            GNNoAllocationScope tripwire;
            // Counting from 1 allows for the warm-up: 5000 buffers are one outside the tripwire
            // and 4999 under it.
            for (int32_t i = 1; i < buffers; ++i) {
                buffer();
                pool->drain();
            }
        }
        GNThread::unregisterRealTimeThread();
        running.store(false, std::memory_order_release);
    });
}

// Counts the transport's calls; the audio thread walks it.
class CountingSender : public GNMidiSender {
public:
    void timeManagerWillProcessBuffer(GNAudioTimeManager*, int32_t) override
    {
        // Relaxed is enough, since the total is read only after the audio thread is joined.
        calls.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<int64_t> calls { 0 };
};

} // namespace

TEST_F(GNAudioThreadTest, AChainTakesEventsAndFlagsFromOtherThreadsWithoutAllocating)
{
    Chain chain(4);
    GNOwned<GNStorage> watched = GNStorage::allocAndInit();
    chain.gains[1]->addParameterStorage(watched);

    std::atomic<bool> running;
    std::thread audio = audioThread(3000, running, [&chain] { chain.render(); });

    // The user-interface thread meanwhile: parameter edits for every gain,
    // flags read and cleared, observers coming and going, the bypass switch.
    int32_t edits = 0;
    int32_t flagsSeen = 0;
    while (running.load(std::memory_order_acquire)) {
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        ++edits;
        // The values only rise (1.0001, 1.0002 and so on), so a sorted list of applied values
        // shows later that none was taken out of order.
        for (auto& gain : chain.gains)
            gain->addEvent(GNAudioProcessorEvent::eventWithParameter(0, 1.0f + edits * 1e-4f, 0));
        flagsSeen += GNAudioProcessor::takeParameterChange(watched, 0);
        // Added and removed within one pass, so that the observers change while buffers are being
        // rendered.
        GNOwned<GNStorage> passing = GNStorage::allocAndInit();
        chain.gains[2]->addParameterStorage(passing);
        chain.gains[3]->setBypass(edits % 2 == 0);
        chain.gains[2]->removeParameterStorage(passing);
        pool->release();
        std::this_thread::yield();
    }
    audio.join();

    // One more buffer takes what was queued last: every gain ends at the
    // last value queued to it, and saw its values in the order queued.
    chain.render();
    // The same float expression as in the loop, with the final count, so the values can be
    // compared exactly.
    const float last = 1.0f + edits * 1e-4f;
    for (auto& gain : chain.gains) {
        EXPECT_EQ(gain->getParameterValue(0), last);
        const std::vector<float>& applied = gain->getApplied();
        EXPECT_TRUE(std::is_sorted(applied.begin(), applied.end()));
    }
    // A change flagged after the loop's last look is still pending, so one more take is added to
    // the sum.
    EXPECT_GT(flagsSeen + GNAudioProcessor::takeParameterChange(watched, 0), 0);
    EXPECT_FLOAT_EQ(chain.left[0], 0.5f * std::pow(last, 4.0f));
    // `watched` is declared after the chain and goes first at the end of the scope, so it is taken
    // off the gain while both exist.
    chain.gains[1]->removeParameterStorage(watched);
}

TEST_F(GNAudioThreadTest, BuffersFlowWhileAnotherThreadHoldsTheRuntimesLocks)
{
    Chain chain(8);
    int32_t buffers = 0;
    float unsupported[kFrames] = {};
    ASSERT_TRUE(runBuffersWhileTheRuntimesLocksAreTaken([&] { chain.render(); },
        [&](int) {
            chain.render();
            // now and then a path that logs from the audio thread
            if (++buffers % 100 == 0)
                GNAudioConvertSampleFormat(unsupported, 4, 1, 0, unsupported, 68, 1, 0, kFrames);
        },
        2000));
    // Only the second callable counts, so the first one's renders are not in the 2000; the logging
    // path ran in 20 of them.
    EXPECT_EQ(buffers, 2000);
    EXPECT_FLOAT_EQ(chain.left[0], 0.5f);
}

TEST_F(GNAudioThreadTest, ProducersAndTheAudioThreadShareAQueueWithoutLocks)
{
    constexpr int kProducers = 3;
    constexpr int kPackets = 3000;
    GNOwned<GNMidiQueue> queue = GNMidiQueue::allocAndInit();
    std::atomic<int> producing { kProducers };
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
            for (int n = 0; n < kPackets; ++n) {
                // The producer's number travels as the channel and the packet's number as two
                // 7-bit halves: 2999 goes out as 55 and 23, and 55 | (23 << 7) is 2999 again. That
                // holds for packet numbers below 16384.
                GNMidiEvent* event = GNMidiEvent::createWithBytes(static_cast<uint8_t>(0x90 | p),
                    static_cast<uint8_t>(n & 0x7F), static_cast<uint8_t>(n >> 7));
                queue->receivePacket(GNMidiEventPacket::packetWithEvent(event, n));
                if (n % 64 == 63)
                    pool->drain();
                if (n % 16 == 0)
                    std::this_thread::yield();
            }
            pool->release();
            // The release pairs with the consumer's acquire load: once it reads 0, the packets of
            // every producer are visible to it.
            producing.fetch_sub(1, std::memory_order_release);
        });
    }

    std::array<int, kProducers> lastSeen;
    // Starts at -1 so that packet 0 counts as later than nothing seen.
    lastSeen.fill(-1);
    int received = 0;
    bool inOrder = true;
    bool timesMatch = true;
    std::thread consumer([&] {
        GNNoAllocationScope tripwire;
        for (;;) {
            // Read before the queue is emptied, not after. A packet queued between an empty queue
            // and a later look at the count would otherwise be left behind.
            const bool finished = producing.load(std::memory_order_acquire) == 0;
            double time = -1;
            while (GNMidiEvent* event = queue->dequeueEventForAudioThread(&time, nullptr)) {
                const int producer = event->getChannel();
                const int n = event->getParameter1() | (event->getParameter2() << 7);
                // Order is checked for each producer by itself, as the threads interleave freely.
                // A gap is accepted, because a full count is checked below with the dropped
                // packets included.
                inOrder = inOrder && n > lastSeen[producer];
                timesMatch = timesMatch && time == n;
                lastSeen[producer] = n;
                ++received;
            }
            if (finished)
                break;
            std::this_thread::yield();
        }
    });
    for (auto& producer : producers)
        producer.join();
    consumer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(timesMatch);
    EXPECT_EQ(received + queue->getDroppedPacketCount(), kProducers * kPackets);
}

TEST_F(GNAudioThreadTest, RoutingChangesWhileTheMidiThreadSends)
{
    GNOwned<GNMidiComponent> input = GNMidiComponent::allocAndInit();
    GNOwned<GNMidiQueue> kept = GNMidiQueue::allocAndInit();
    GNOwned<GNMidiQueue> passing = GNMidiQueue::allocAndInit();
    // Stays connected throughout, while the link to `passing` is made and cut again; at the end
    // this one destination must remain.
    GNMidiConnection* always = GNMidiConnect(input, kept);
    GNMidiEventPacket* packet = GNMidiEventPacket::packetWithEvent(GNMidiEvent::createWithStatus(0xF8), 0);

    constexpr int kSends = 4000;
    std::atomic<bool> sending { true };
    std::thread midi([&] {
        for (int n = 0; n < kSends; ++n) {
            input->sendPacket(packet);
            if (n % 4 == 0)
                std::this_thread::yield();
        }
        sending.store(false, std::memory_order_release);
    });
    int changes = 0;
    while (sending.load(std::memory_order_acquire)) {
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        GNMidiConnect(input, passing)->disconnect();
        ++changes;
        pool->release();
        // the consumers keep up
        while (kept->dequeuePacket()) { }
        while (passing->dequeuePacket()) { }
    }
    midi.join();
    EXPECT_GT(changes, 0);
    EXPECT_EQ(input->getDestinations()->getCount(), 1);
    always->disconnect();
}

TEST_F(GNAudioThreadTest, TheTransportWalksSendersWhileTheyConnect)
{
    GNOwned<GNMidiComponent> port = GNMidiComponent::allocAndInit();
    std::vector<GNRef<CountingSender>> senders;
    for (int i = 0; i < 4; ++i)
        senders.push_back(GNRef<CountingSender>(GNAllocAndInit<CountingSender>()));
    GNMidiConnection* steady = GNMidiConnect(senders[0], port);

    std::atomic<bool> running;
    std::thread audio = audioThread(5000, running, [] {
        GNMidiSender::forEachActiveSender(
            [](GNMidiSender* sender) { sender->timeManagerWillProcessBuffer(nullptr, kFrames); });
    });
    int round = 0;
    while (running.load(std::memory_order_acquire)) {
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        // Picks senders 1, 2, 3 and 1 again, never 0, so the steady sender stays connected for the
        // whole walk.
        CountingSender* sender = senders[1 + round++ % 3];
        GNMidiConnect(sender, port)->disconnect();
        pool->release();
    }
    audio.join();
    // One call for each buffer, warm-up included: the walk may neither skip nor repeat the steady
    // sender while others come and go.
    EXPECT_EQ(senders[0]->calls.load(), 5000);
    steady->disconnect();
    for (auto& sender : senders)
        EXPECT_FALSE(GNMidiSender::getActiveSenders()->containsObjectIdenticalTo(sender));
}

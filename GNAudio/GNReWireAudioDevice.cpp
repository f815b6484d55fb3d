/*
 * Passes transport changes from the user-interface thread to a worker that sends them to the host.
 * Each host call stores values in a class-wide notice and raises its request count; the worker's
 * idle step finds a notice whose count differs from the answered one, builds a record from it and
 * waits for the answer. The remaining overrides tell the base class which channels, tempo layout
 * and sync mode to use.
 */
#include "GNAudio/GNReWireAudioDevice.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNProcessBridge.h"

#include <cstring>

GN_DEFINE_CLASS(GNReWireAudioDevice, GNAudioPipeClientDevice) { }

namespace {

// A transport notice for the host: a request count the user-interface
// thread raises and the count the worker last had answered, with the
// values of the latest request.
struct Notice {
    // The counts are compared only for equality, so wrapping past the 32-bit limit does no harm.
    std::atomic<uint32_t> requests { 0 };
    std::atomic<uint32_t> answered { 0 };
    std::atomic<double> first { 0.0 };
    std::atomic<double> second { 0.0 };
    std::atomic<int32_t> integer { 0 };
    std::atomic<int32_t> otherInteger { 0 };

    bool isPending() const
    {
        return requests.load(std::memory_order_acquire) != answered.load(std::memory_order_acquire);
    }
    // Stores the values and asks for a send, unless the same values wait.
    void request(double a, double b, int32_t i, int32_t j)
    {
        if (isPending() && first.load(std::memory_order_acquire) == a && second.load(std::memory_order_acquire) == b
            && integer.load(std::memory_order_acquire) == i && otherInteger.load(std::memory_order_acquire) == j)
            return;
        // The values must be stored before the count is raised: a worker that sees the new count
        // then also sees the new values. If it reads a mixture while they are being stored, the
        // later count keeps the notice pending and the full set is sent next.
        first.store(a, std::memory_order_release);
        second.store(b, std::memory_order_release);
        integer.store(i, std::memory_order_release);
        otherInteger.store(j, std::memory_order_release);
        requests.fetch_add(1, std::memory_order_acq_rel);
    }
};

// Class-wide, in the order the worker sends them.
Notice gTransport;
Notice gLocate;
Notice gTempo;
Notice gSignature;
Notice gCycle;

// The caller must leave eight bytes after the offset; nothing is checked here.
void putDouble(std::vector<uint8_t>& record, size_t at, double value)
{
    std::memcpy(record.data() + at, &value, 8);
}

// The notice's 72-byte record from its values.
std::vector<uint8_t> makeNoticeRecord(const Notice& notice, int32_t kind)
{
    std::vector<uint8_t> record = GNAudioClientRecord::makeShortRecord(kind, 0);
    const double first = notice.first.load(std::memory_order_acquire);
    const double second = notice.second.load(std::memory_order_acquire);
    const int32_t integer = notice.integer.load(std::memory_order_acquire);
    // Each kind has its own place in the record, and what a kind does not use stays as
    // makeShortRecord left it. The signature's second integer ends at 68 + 4 = 72, the end of the
    // record.
    switch (kind) {
    case GNReWireAudioDevice::NoticeTransport: GNAudioClientRecord::writeInt(record.data() + 20, integer); break;
    case GNReWireAudioDevice::NoticeLocate: putDouble(record, 32, first); break;
    case GNReWireAudioDevice::NoticeTempo: putDouble(record, 40, first); break;
    case GNReWireAudioDevice::NoticeSignature:
        GNAudioClientRecord::writeInt(record.data() + 64, integer);
        GNAudioClientRecord::writeInt(record.data() + 68, notice.otherInteger.load(std::memory_order_acquire));
        break;
    case GNReWireAudioDevice::NoticeCycle:
        // The cycle switch is a single byte, unlike the transport state, which is written as an
        // integer.
        record[24] = integer != 0 ? 1 : 0;
        putDouble(record, 48, first);
        putDouble(record, 56, second);
        break;
    default: break;
    }
    return record;
}

} // namespace

bool GNReWireAudioDevice::isHostRunning()
{
    return GNProcessBridge::isRunning(kWorkerChannel);
}

bool GNReWireAudioDevice::hasPendingNotices()
{
    for (const Notice* notice : { &gTransport, &gLocate, &gTempo, &gSignature, &gCycle })
        if (notice->isPending())
            return true;
    return false;
}

GNReWireAudioDevice::GNReWireAudioDevice() = default;
GNReWireAudioDevice::~GNReWireAudioDevice() = default;

void GNReWireAudioDevice::initObject()
{
    GNAudioPipeClientDevice::initObject();
    // The qualified call goes straight to GNAudioProcessor's version, past any override in the
    // classes between.
    GNAudioProcessor::setBufferSize(readPreferredBufferSize());
    setOutputChannelCountDirectly(kChannelCount);
}

int32_t GNReWireAudioDevice::getClientSyncMode() const
{
    return GNAudioTimeManager::SyncModeReWireClient;
}

// --- Host transport --------------------------------------------------------------------------

void GNReWireAudioDevice::hostPlay()
{
    // Play followed by stop before the worker looks leaves only the stop: the integer goes from 1
    // to 0 and one record is sent.
    gTransport.request(0.0, 0.0, 1, 0);
}

void GNReWireAudioDevice::hostStop()
{
    gTransport.request(0.0, 0.0, 0, 0);
}

void GNReWireAudioDevice::hostLocate(double beat)
{
    gLocate.request(beat, 0.0, 0, 0);
}

void GNReWireAudioDevice::hostSetTempo(double beatsPerMinute)
{
    if (beatsPerMinute != 0.0)
        gTempo.request(beatsPerMinute, 0.0, 0, 0);
}

void GNReWireAudioDevice::hostSetSignature(int32_t numerator, int32_t denominator)
{
    gSignature.request(0.0, 0.0, numerator, denominator);
}

void GNReWireAudioDevice::hostSetCycle(double startBeat, double stopBeat, bool on)
{
    gCycle.request(startBeat, stopBeat, on ? 1 : 0, 0);
}

// --- The worker ------------------------------------------------------------------------------

void GNReWireAudioDevice::workIdle(GNProcessBridge& bridge)
{
    struct Slot {
        Notice* notice;
        int32_t kind;
    };
    const Slot slots[] = { { &gTransport, NoticeTransport }, { &gLocate, NoticeLocate }, { &gTempo, NoticeTempo },
        { &gSignature, NoticeSignature }, { &gCycle, NoticeCycle } };
    for (const Slot& slot : slots) {
        // The count is read before the values and stored as answered afterwards. If 5 is read and
        // the user raises it to 6 during the send, 5 is answered and the notice stays pending.
        const uint32_t requests = slot.notice->requests.load(std::memory_order_acquire);
        if (requests == slot.notice->answered.load(std::memory_order_acquire))
            continue;
        const std::vector<uint8_t> record = makeNoticeRecord(*slot.notice, slot.kind);
        // Answered: done, unless it was asked for again meanwhile.
        if (sendAndAwait(bridge, record.data(), record.size()))
            slot.notice->answered.store(requests, std::memory_order_release);
        // One notice is tried per call, answered or not. An unanswered one stays first in line on
        // the next call and holds back those after it, as well as the start-up record.
        return;
    }
    sendStartUpWhenDue(bridge);
}

int32_t GNReWireAudioDevice::collectChannelBlocks(ChannelBlock* blocks, int32_t room, const int32_t** trackCounts)
{
    *trackCounts = nullptr;
    int32_t count = 0;
    // Stops at the room the caller has, so a smaller array receives only the first channels.
    for (int32_t channel = 0; channel < kChannelCount && count < room; ++channel)
        blocks[count++] = { channel, 0, getBufferSize() };
    return count;
}

bool GNReWireAudioDevice::readTempoEntries(const uint8_t* record, size_t size,
    std::vector<GNAudioClientRecord::TempoEntry>* entries, bool* last)
{
    return GNAudioClientRecord::readTempoEntries(record, size, kTempoLayout, entries, last);
}

bool GNReWireAudioDevice::queuesTempoMap()
{
    return GNAudioTimeManager::getSharedTimeManager()->recordsMidiClock();
}

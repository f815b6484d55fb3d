#include "Common/Model/SVMelodyMidiSender.h"

#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"

#include <algorithm>

GN_DEFINE_CLASS(SVMelodyMidiSender, GNMidiSender) { }

// One event of the table: when it plays and the packet that carries it.
struct SVMelodyMidiSender::Table {
    struct Entry {
        double songTime;
        GNMidiEventPacket* packet;  // held by `packets`
        uint8_t status;
        uint8_t key;
        uint8_t velocity;
    };
    std::vector<Entry> entries;
    GNRef<GNList> packets;
};

SVMelodyMidiSender::SVMelodyMidiSender() = default;
SVMelodyMidiSender::~SVMelodyMidiSender() = default;

void SVMelodyMidiSender::releaseObjects()
{
    _active.store(false, std::memory_order_release);
    delete _table.exchange(nullptr, std::memory_order_seq_cst);
    for (Table* table : _abandonedTables)
        delete table;
    _abandonedTables.clear();
    GNMidiSender::releaseObjects();
}

void SVMelodyMidiSender::setMelody(SVMelody* melody)
{
    _melody = melody;
}

void SVMelodyMidiSender::setTimeManager(GNAudioTimeManager* timeManager)
{
    _timeManager.store(timeManager, std::memory_order_release);
}

int32_t SVMelodyMidiSender::getEventCount() const
{
    Table* table = _table.load(std::memory_order_acquire);
    return table ? static_cast<int32_t>(table->entries.size()) : 0;
}

bool SVMelodyMidiSender::setEvents(GNList* packets, SVTimeTrack* timeTrack)
{
    Table* table = nullptr;
    // Without a time track the quarter notes have no times.
    if (packets && packets->getCount() > 0 && timeTrack) {
        table = new Table;
        table->packets = GNList::allocAndInit();
        for (int32_t i = 0; i < packets->getCount(); ++i) {
            auto* source = static_cast<GNMidiEventPacket*>(packets->getObjectAtIndex(i));
            GNList* events = source->getEvents();
            if (!events || events->getCount() == 0)
                continue;
            auto* event = static_cast<GNMidiEvent*>(events->getObjectAtIndex(0));
            // A packet of the sender's own, both forms made here: the audio
            // thread only restamps it, and no destination has to convert it.
            GNMidiEventPacket* packet = GNMidiEventPacket::allocAndInit().autorelease();
            packet->setEventWithTime(
                GNMidiEvent::createWithBytes(event->getStatus(), event->getParameter1(), event->getParameter2()), 0.0);
            packet->getData();
            table->packets->addObject(packet);
            const double quarters = source->getTime();
            const double songTime = timeTrack->getTimeForQuarters(quarters);
            table->entries.push_back(
                { songTime, packet, event->getStatus(), event->getParameter1(), event->getParameter2() });
        }
        // The melody makes its events note by note; they play in time order,
        // and at one time in the order they were made.
        std::stable_sort(table->entries.begin(), table->entries.end(),
            [](const Table::Entry& a, const Table::Entry& b) { return a.songTime < b.songTime; });
    }
    Table* old = _table.exchange(table, std::memory_order_seq_cst);
    _position.store(0, std::memory_order_seq_cst);
    _lastEnd.store(0.0, std::memory_order_relaxed);
    if (!old)
        return true;
    // A pass that loaded the old table before the exchange may still read it.
    GNAudioClock* clock = GNAudioClock::getClock();
    const double limit = clock->getTime() + kHandOverTimeout;
    while (_passing.load(std::memory_order_seq_cst)) {
        if (clock->getTime() > limit) {
            GNLog("The MIDI sender of a melody kept its old events: a buffer did not end within %g s",
                kHandOverTimeout);
            _abandonedTables.push_back(old);
            return false;
        }
        clock->waitStep();
    }
    delete old;
    return true;
}

// --- Audio thread ---------------------------------------------------------------------------

void SVMelodyMidiSender::markSounding(uint8_t status, uint8_t key, uint8_t velocity) noexcept
{
    const uint8_t type = status & 0xF0;
    if (type != 0x80 && type != 0x90)
        return;
    const uint64_t bit = uint64_t { 1 } << (key & 63);
    std::atomic<uint64_t>& word = _sounding[status & 0x0F][(key >> 6) & 1];
    if (type == 0x90 && velocity > 0)
        word.fetch_or(bit, std::memory_order_relaxed);
    else
        word.fetch_and(~bit, std::memory_order_relaxed);
}

void SVMelodyMidiSender::sendEventsInSongTimeRange(double from, double to, double systemTime,
    double seconds) noexcept
{
    _passing.store(true, std::memory_order_seq_cst);
    Table* table = _table.load(std::memory_order_seq_cst);
    if (!table || !_active.load(std::memory_order_acquire) || !(to > from)) {
        _passing.store(false, std::memory_order_seq_cst);
        return;
    }
    const auto& entries = table->entries;
    const auto count = static_cast<int32_t>(entries.size());
    int32_t position = std::clamp(_position.load(std::memory_order_acquire), 0, count);
    // Played again from an earlier time: seek.
    if (from < _lastEnd.load(std::memory_order_relaxed) - 1.0e-9)
        position = static_cast<int32_t>(std::lower_bound(entries.begin(), entries.end(), from,
                                            [](const Table::Entry& e, double t) { return e.songTime < t; })
            - entries.begin());
    // Events the transport has passed already (a restart in the middle).
    while (position < count && entries[static_cast<size_t>(position)].songTime < from)
        ++position;
    const double secondsPerSongSecond = seconds / (to - from);
    while (position < count && entries[static_cast<size_t>(position)].songTime < to) {
        const Table::Entry& entry = entries[static_cast<size_t>(position)];
        entry.packet->setTime(systemTime + (entry.songTime - from) * secondsPerSongSecond);
        markSounding(entry.status, entry.key, entry.velocity);
        receivePacket(entry.packet);
        ++position;
    }
    _position.store(position, std::memory_order_release);
    _lastEnd.store(to, std::memory_order_relaxed);
    _passing.store(false, std::memory_order_seq_cst);
}

void SVMelodyMidiSender::sendEventsOfTimeManager(GNAudioTimeManager* timeManager, double from, double to,
    double systemTime, double seconds) noexcept
{
    forEachActiveSender([&](GNMidiSender* sender) {
        auto* melodySender = dynamic_cast<SVMelodyMidiSender*>(sender);
        if (melodySender && timeManager && melodySender->getTimeManager() == timeManager)
            melodySender->sendEventsInSongTimeRange(from, to, systemTime, seconds);
    });
}

void SVMelodyMidiSender::timeManagerWillProcessBuffer(GNAudioTimeManager* timeManager, int32_t frameCount)
{
    // A sender that follows a private transport is sent by it.
    if (!timeManager || getTimeManager())
        return;
    GNAudioTimeStamp* stamp = timeManager->getCurrentTimeStamp();
    GNAudioDevice* device = timeManager->getDevice();
    if (!stamp || !stamp->isSongTimeValid() || !device || device->getSampleRate() <= 0.0)
        return;
    const double from = stamp->getSongTime();
    const double to = from + timeManager->getSongTimeIncrement();
    const double systemTime = stamp->isSystemTimeValid() ? stamp->getSystemTime() : GNAudioGetTime();
    sendEventsInSongTimeRange(from, to, systemTime, frameCount / device->getSampleRate());
}

// --- Closing --------------------------------------------------------------------------------

void SVMelodyMidiSender::sendClosingMessages()
{
    const double now = GNAudioGetTime();
    for (int32_t channel = 0; channel < 16; ++channel) {
        for (int32_t half = 0; half < 2; ++half) {
            uint64_t keys = _sounding[channel][half].exchange(0, std::memory_order_acq_rel);
            while (keys) {
                const int bit = __builtin_ctzll(keys);
                keys &= keys - 1;
                const auto key = static_cast<uint8_t>(half * 64 + bit);
                receivePacket(GNMidiEventPacket::packetWithEvent(
                    GNMidiEvent::createNoteOff(static_cast<uint8_t>(channel), key, 64), now));
            }
        }
    }
}

bool SVMelodyMidiSender::isNoteSounding(int32_t channel, int32_t key) const
{
    if (channel < 0 || channel > 15 || key < 0 || key > 127)
        return false;
    return (_sounding[channel][key >> 6].load(std::memory_order_acquire) >> (key & 63)) & 1;
}

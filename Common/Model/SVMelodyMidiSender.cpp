/*
 * Plays a melody's MIDI events in step with the song. setEvents turns the melody's packets into a
 * table sorted by song time and swaps it in atomically; on the audio thread each buffer then sends
 * the entries that fall into its stretch of the song. Passes over the table count themselves in
 * _readers, and setEvents frees the old table only when that count is zero. Note ons are counted
 * per channel and key, so that a jump or the closing can end exactly what sounds. The melody must
 * be set before its events, because the reset packets are built from its settings at that moment.
 */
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
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>
#include <mutex>

GN_DEFINE_CLASS(SVMelodyMidiSender, GNMidiSender) { }

namespace {

// The pitch-bend mode that plays the notes on two channels by turns.
constexpr int32_t kTwoChannelPitchBendMode = 2;

GNMidiEventPacket* makePacket(uint8_t status, uint8_t first, uint8_t second)
{
    GNMidiEventPacket* packet = GNMidiEventPacket::packetWithEvent(
        GNMidiEvent::createWithBytes(status, first, second), 0.0);
    // Both forms made here: the audio thread only sends it.
    packet->getData();
    return packet;
}

// A note off (velocity 64) for each key of each channel, made once for the
// process on the first user-interface thread that needs it and never changed.
struct KeyOffBank {
    GNMidiEventPacket* packets[16][128] {};
};

KeyOffBank* gKeyOffBank = nullptr;
std::once_flag gKeyOffBankMade;

const KeyOffBank* keyOffBank()
{
    // Callers that arrive while the bank is being filled wait here, so the plain pointer is only
    // ever read after it has been set.
    std::call_once(gKeyOffBankMade, [] {
        auto* bank = new KeyOffBank;
        // Makes 16 * 128 = 2048 packets. Detaching each one gives up the reference without
        // releasing it, which keeps the packets alive for the rest of the process.
        for (int32_t channel = 0; channel < 16; ++channel)
            for (int32_t key = 0; key < 128; ++key)
                bank->packets[channel][key]
                    = GNRef<GNMidiEventPacket>(makePacket(static_cast<uint8_t>(0x80 | channel),
                          static_cast<uint8_t>(key), 64)).detach();
        gKeyOffBank = bank;
    });
    return gKeyOffBank;
}

} // namespace

// What ends the melody's notes, taken from its settings with its events; the
// packets carry time 0 (at once) and are never changed.
struct SVMelodyMidiSender::Resets {
    int32_t channelCount = 0;  // 0 without a melody, 2 in the two-channel mode
    uint8_t channels[2] = { 0, 0 };
    // Every key of the channel off: shared packets of the process.
    GNMidiEventPacket* allOff[2] = { nullptr, nullptr };
    // Null when the melody does not use pitch bend; senders of resets must test for it.
    GNRef<GNMidiEventPacket> bendCentre[2];
    // Null when the melody does not use an envelope controller.
    GNRef<GNMidiEventPacket> envelope[2];
    const KeyOffBank* keyOff = nullptr;
};

// One event of the table: when it plays and the packet that carries it.
struct SVMelodyMidiSender::Table {
    struct Entry {
        // In seconds of the song, worked out from quarter notes when the table is made.
        double songTime;
        GNMidiEventPacket* packet;  // held by `packets`
        // The three bytes are copied out of the event, so the audio thread can count notes without
        // opening the packet.
        uint8_t status;
        uint8_t key;
        uint8_t velocity;
    };
    // Sorted by songTime, which the binary search after a jump relies on. Once the table is
    // swapped in, the entries stay as they are and only the packets' times change.
    std::vector<Entry> entries;
    GNRef<GNList> packets;
    Resets resets;
};

SVMelodyMidiSender::SVMelodyMidiSender() = default;
SVMelodyMidiSender::~SVMelodyMidiSender() = default;

void SVMelodyMidiSender::initObject()
{
    GNMidiSender::initObject();
    GNNotificationCenter::getDefaultCenter()->addObserver(this, GNAudioTimeManagerGetPlayRangeChangedNotification(),
        nullptr);
}

void SVMelodyMidiSender::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (name && name->isEqual(GNAudioTimeManagerGetPlayRangeChangedNotification())) {
        // The next buffer is then treated like a jump: it ends the counted notes and seeks its
        // place by time.
        _positioned.store(false, std::memory_order_release);
        return;
    }
    GNMidiSender::handleNotification(notification);
}

void SVMelodyMidiSender::releaseObjects()
{
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _active.store(false, std::memory_order_release);
    delete _table.exchange(nullptr, std::memory_order_seq_cst);
    // These are the tables setEvents could not free in time; they are kept until the sender is
    // released.
    for (Table* table : _abandonedTables)
        delete table;
    _abandonedTables.clear();
    GNMidiSender::releaseObjects();
}

// Does not touch the current table, whose reset packets still follow the earlier melody until
// setEvents is called again.
void SVMelodyMidiSender::setMelody(SVMelody* melody)
{
    _melody = melody;
}

// A time manager set here ties the sender to a private transport: timeManagerWillProcessBuffer
// then passes it over, and sendEventsOfTimeManager serves it instead. Null returns it to the
// common transport.
void SVMelodyMidiSender::setTimeManager(GNAudioTimeManager* timeManager)
{
    _timeManager.store(timeManager, std::memory_order_release);
}

// This read is not counted in _readers, so it belongs on the thread that calls setEvents, where
// the table cannot be freed meanwhile.
int32_t SVMelodyMidiSender::getEventCount() const
{
    Table* table = _table.load(std::memory_order_acquire);
    return table ? static_cast<int32_t>(table->entries.size()) : 0;
}

// Replaces the events; a null or empty list, or no time track, leaves the sender without any. The
// new table is in use in either case. The result only tells whether the old one could be freed,
// which takes up to kHandOverTimeout of waiting, so this must not run on the audio thread.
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
            // Packets without events are left out, and of the others only the first event is
            // taken.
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
            // The conversion is done once, here. If the time track changes later, the events have
            // to be set again to move with it.
            const double songTime = timeTrack->getTimeForQuarters(quarters);
            table->entries.push_back(
                { songTime, packet, event->getStatus(), event->getParameter1(), event->getParameter2() });
        }
        // The melody makes its events note by note; they play in time order,
        // and at one time in the order they were made.
        std::stable_sort(table->entries.begin(), table->entries.end(),
            [](const Table::Entry& a, const Table::Entry& b) { return a.songTime < b.songTime; });
        makeResets(table);
    }
    Table* old = _table.exchange(table, std::memory_order_seq_cst);
    _position.store(0, std::memory_order_seq_cst);
    // The index belongs to the old table, so the next buffer must not go on from it. With
    // _positioned cleared it seeks by time in the new table and first ends the notes the old one
    // left sounding.
    _positioned.store(false, std::memory_order_release);
    _lastEnd.store(0.0, std::memory_order_relaxed);
    if (!old)
        return true;
    // A pass that loaded the old table before the exchange may still read it.
    GNAudioClock* clock = GNAudioClock::getClock();
    const double limit = clock->getTime() + kHandOverTimeout;
    // A pass raises _readers before it loads the table. With sequentially consistent order, a pass
    // that could still have loaded the old table is therefore visible in the count here, and a
    // count of zero after the exchange means nobody holds it.
    while (_readers.load(std::memory_order_seq_cst) > 0) {
        if (clock->getTime() > limit) {
            GNLog("The MIDI sender of a melody kept its old events: a buffer did not end within %g s",
                kHandOverTimeout);
            // A pass may still be reading the old table, so it is set aside instead of being
            // deleted under that pass.
            _abandonedTables.push_back(old);
            return false;
        }
        clock->waitStep();
    }
    delete old;
    return true;
}

void SVMelodyMidiSender::makeResets(Table* table)
{
    Resets& resets = table->resets;
    // Set before the melody is looked at, so counted notes can be switched off even when there is
    // no melody. The channel count then stays 0 and no other reset is sent.
    resets.keyOff = keyOffBank();
    SVMelody* melody = _melody.get();
    if (!melody)
        return;
    const bool usePitchBend = melody->getShouldUsePitchBend();
    const bool useEnvelope = melody->getShouldUseEnvelope();
    const int32_t channel = std::clamp(melody->getMidiSendChannel(), 0, 15);
    const auto controller = static_cast<uint8_t>(std::clamp(melody->getEnvelopeCtrlNum(), 0, 127));
    const bool twoChannels = usePitchBend && melody->getPitchBendMode() == kTwoChannelPitchBendMode;
    resets.channelCount = twoChannels ? 2 : 1;
    for (int32_t i = 0; i < resets.channelCount; ++i) {
        // The second channel of the last one wraps to the first.
        const auto c = static_cast<uint8_t>((channel + i) & 15);
        resets.channels[i] = c;
        // Fetched here, so that the audio thread never makes it.
        resets.allOff[i] = GNMidiEventPacket::getNoteOffPacketForChannel(c);
        if (usePitchBend)
            resets.bendCentre[i] = makePacket(static_cast<uint8_t>(0xE0 | c), 0, 64);
        if (useEnvelope)
            resets.envelope[i] = makePacket(static_cast<uint8_t>(0xB0 | c), controller, 127);
    }
}

// --- Audio thread ---------------------------------------------------------------------------

void SVMelodyMidiSender::countNote(uint8_t status, uint8_t key, uint8_t velocity) noexcept
{
    // Splits the status byte: 0x93 is type 0x90, a note on, for channel 3. Bends and controllers
    // leave the counts alone.
    const uint8_t type = status & 0xF0;
    if (type != 0x80 && type != 0x90)
        return;
    std::atomic<uint8_t>& count = _noteCounts[status & 0x0F][key & 0x7F];
    const uint8_t now = count.load(std::memory_order_relaxed);
    // By MIDI convention a note on with velocity 0 is a note off, so it falls into the branch that
    // counts down. The limits of 127 and 0 keep the byte from wrapping, as 0 - 1 would give 255.
    if (type == 0x90 && velocity > 0) {
        if (now < 127)
            count.store(static_cast<uint8_t>(now + 1), std::memory_order_relaxed);
    } else if (now > 0) {
        count.store(static_cast<uint8_t>(now - 1), std::memory_order_relaxed);
    }
}

void SVMelodyMidiSender::sendResetControllers(const Resets& resets) noexcept
{
    for (int32_t i = 0; i < resets.channelCount; ++i) {
        if (resets.bendCentre[i])
            sendPacketInRealTime(resets.bendCentre[i]);
        if (resets.envelope[i])
            sendPacketInRealTime(resets.envelope[i]);
    }
}

// Ends what sounds with one note off for each counted note on, so a key struck twice gets two.
// Used at a jump, where the notes of other channels and sources should go on. Without a table the
// counts are still cleared, but nothing is sent.
void SVMelodyMidiSender::switchOffCountedNotes(const Table* table) noexcept
{
    // Returns at once if nothing was sent since the last reset, which spares the scan of all 2048
    // counts. The exchange reads and clears the flag in one step.
    if (!_notesSent.exchange(false, std::memory_order_acq_rel))
        return;
    for (int32_t key = 0; key < 128; ++key) {
        for (int32_t channel = 0; channel < 16; ++channel) {
            const uint8_t count = _noteCounts[channel][key].exchange(0, std::memory_order_relaxed);
            for (uint8_t i = 0; table && table->resets.keyOff && i < count; ++i)
                sendPacketInRealTime(table->resets.keyOff->packets[channel][key]);
        }
    }
    if (table)
        sendResetControllers(table->resets);
}

// The reset for a stopped transport: instead of going by the counts it sends each channel's packet
// that switches all keys off, then the centred bend and the controller. It counts itself as a
// reader, because the packets belong to a table that setEvents may replace at the same time.
void SVMelodyMidiSender::resetNotes() noexcept
{
    _readers.fetch_add(1, std::memory_order_seq_cst);
    const Table* table = _table.load(std::memory_order_seq_cst);
    if (_notesSent.exchange(false, std::memory_order_acq_rel) && table && table->resets.channelCount > 0) {
        const Resets& resets = table->resets;
        for (int32_t i = 0; i < resets.channelCount; ++i) {
            sendPacketInRealTime(resets.allOff[i]);
            if (resets.bendCentre[i])
                sendPacketInRealTime(resets.bendCentre[i]);
            if (resets.envelope[i])
                sendPacketInRealTime(resets.envelope[i]);
        }
    }
    // Done even when nothing was sent, so that the next start begins with counts of zero.
    for (auto& channel : _noteCounts)
        for (auto& count : channel)
            count.store(0, std::memory_order_relaxed);
    _readers.fetch_sub(1, std::memory_order_seq_cst);
}

// Makes the first buffer seek its place by time. As _notesSent is cleared too, that seek sends no
// note offs or resets of its own.
void SVMelodyMidiSender::timeManagerWillStartPlaying(GNAudioTimeManager*)
{
    _positioned.store(false, std::memory_order_release);
    _notesSent.store(false, std::memory_order_release);
}

// A sender with its own time manager ignores the stop of a different one; without one it reacts to
// any stop.
void SVMelodyMidiSender::timeManagerDidStopPlaying(GNAudioTimeManager* timeManager)
{
    // A sender that follows a private transport is reset by it.
    if (timeManager && getTimeManager() && getTimeManager() != timeManager)
        return;
    resetNotes();
}

// Sends the events from `from` up to but not including `to`, so an event on the border of two
// buffers is sent once, with the later one. systemTime is when the buffer starts and seconds is
// how long it lasts in real time, which differs from to - from when the song does not run at
// normal speed.
void SVMelodyMidiSender::sendEventsInSongTimeRange(double from, double to, double systemTime,
    double seconds) noexcept
{
    _readers.fetch_add(1, std::memory_order_seq_cst);
    Table* table = _table.load(std::memory_order_seq_cst);
    // The negated comparison also turns away NaN and makes sure that the division by to - from
    // below is never by zero. This early way out has to lower _readers as well, or setEvents would
    // wait for its full timeout.
    if (!table || !_active.load(std::memory_order_acquire) || !(to > from)) {
        _readers.fetch_sub(1, std::memory_order_seq_cst);
        return;
    }
    const auto& entries = table->entries;
    const auto count = static_cast<int32_t>(entries.size());
    // The stored index may come from a table of another length, so it is limited before it is
    // used.
    int32_t position = std::clamp(_position.load(std::memory_order_acquire), 0, count);
    // The first buffer, or one that does not continue the last: what sounds
    // ends, and the events are sought from here.
    const bool jumped = std::fabs(from - _lastEnd.load(std::memory_order_relaxed)) > kJumpTolerance;
    if (!_positioned.exchange(true, std::memory_order_acq_rel) || jumped) {
        switchOffCountedNotes(table);
        // Finds the first event at or after the start of the buffer, so one that lies exactly on
        // it still plays.
        position = static_cast<int32_t>(std::lower_bound(entries.begin(), entries.end(), from,
                                            [](const Table::Entry& e, double t) { return e.songTime < t; })
            - entries.begin());
    }
    // Events the transport has passed already (a restart in the middle).
    while (position < count && entries[static_cast<size_t>(position)].songTime < from)
        ++position;
    // Stretches song time to real time. For a buffer from 10.0 to 10.005 that lasts 0.01 s the
    // factor is 2, and an event at 10.002 is stamped 0.004 s after systemTime.
    const double secondsPerSongSecond = seconds / (to - from);
    while (position < count && entries[static_cast<size_t>(position)].songTime < to) {
        const Table::Entry& entry = entries[static_cast<size_t>(position)];
        // The packet is stamped anew on each send, because the same one is used again whenever the
        // song passes this place.
        entry.packet->setTime(systemTime + (entry.songTime - from) * secondsPerSongSecond);
        countNote(entry.status, entry.key, entry.velocity);
        sendPacketInRealTime(entry.packet);
        _notesSent.store(true, std::memory_order_release);
        ++position;
    }
    _position.store(position, std::memory_order_release);
    _lastEnd.store(to, std::memory_order_relaxed);
    // Lowered last: from here on setEvents may free the table, so nothing after this may touch the
    // entries.
    _readers.fetch_sub(1, std::memory_order_seq_cst);
}

// The way in for a private transport, which names itself and its song range. Of the active senders
// only the melody senders tied to that very time manager are served.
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
    // Without a valid song time there is no range to send, and without a positive sample rate the
    // length of the buffer cannot be worked out.
    if (!stamp || !stamp->isSongTimeValid() || !device || device->getSampleRate() <= 0.0)
        return;
    const double from = stamp->getSongTime();
    const double to = from + timeManager->getSongTimeIncrement();
    // Falls back to the present time when the stamp has no system time, so that the events are
    // still spread over the buffer.
    const double systemTime = stamp->isSystemTimeValid() ? stamp->getSystemTime() : GNAudioGetTime();
    // The length in real time comes from the frames: 480 frames at 48000 Hz last 0.01 s.
    sendEventsInSongTimeRange(from, to, systemTime, frameCount / device->getSampleRate());
}

// --- Closing --------------------------------------------------------------------------------

void SVMelodyMidiSender::sendClosingMessages()
{
    // One time stamp serves all closing messages. They are new packets handed to receivePacket,
    // not the prepared ones of the table, so this works without a table but allocates and does not
    // belong on the audio thread.
    const double now = GNAudioGetTime();
    _notesSent.store(false, std::memory_order_release);
    for (int32_t channel = 0; channel < 16; ++channel) {
        for (int32_t key = 127; key >= 0; --key) {
            // Takes the count and clears it in one step, so a second call finds nothing left and
            // sends no note off twice.
            const uint8_t count = _noteCounts[channel][key].exchange(0, std::memory_order_acq_rel);
            for (uint8_t i = 0; i < count; ++i)
                receivePacket(GNMidiEventPacket::packetWithEvent(
                    GNMidiEvent::createNoteOff(static_cast<uint8_t>(channel), static_cast<uint8_t>(key), 64), now));
        }
    }
}

int32_t SVMelodyMidiSender::getNoteCount(int32_t channel, int32_t key) const
{
    // Channels and keys outside the table count as silent instead of reading past the array.
    if (channel < 0 || channel > 15 || key < 0 || key > 127)
        return 0;
    return _noteCounts[channel][key].load(std::memory_order_acquire);
}

bool SVMelodyMidiSender::isNoteSounding(int32_t channel, int32_t key) const
{
    return getNoteCount(channel, key) > 0;
}

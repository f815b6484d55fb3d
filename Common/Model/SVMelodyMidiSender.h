#pragma once

#include "GNAudio/GNMidiSender.h"
#include "GNFoundation/GNWeak.h"

#include <atomic>
#include <cstdint>
#include <vector>

class GNAudioTimeManager;
class GNList;
class GNMidiEventPacket;
class SVMelody;
class SVTimeTrack;

// Plays a melody's MIDI events in step with a transport: the events of each
// audio buffer leave through the sender's connections, stamped with the
// system time at which the buffer plays them. The track owns the sender and
// connects it to the melody's destination; the melody hands it new events
// after every rebuild.
//
// Threads. setEvents, setActive, setTimeManager and sendClosingMessages run
// on the user-interface thread; the passes (timeManagerWillProcessBuffer,
// sendEventsInSongTimeRange) on the audio thread. The events are held in a
// table published whole: a new table replaces the old one, and the old one
// is let go only once no pass that may have read it is still running.
class SVMelodyMidiSender : public GNMidiSender {
    GN_DECLARE_CLASS(SVMelodyMidiSender)
public:
    // How long a new table waits for a pass in progress, in seconds of the
    // engine's clock, before it gives up and keeps the old table for good.
    static constexpr double kHandOverTimeout = 0.5;

    SVMelodyMidiSender();
    ~SVMelodyMidiSender() override;

    // Not retained.
    SVMelody* getMelody() const { return _melody.get(); }
    void setMelody(SVMelody* melody);
    // Cleared before the sender is disconnected: an inactive sender sends
    // nothing.
    bool isActive() const { return _active.load(std::memory_order_acquire); }
    void setActive(bool active) { _active.store(active, std::memory_order_release); }
    // The transport whose buffers the sender follows: null for the shared
    // one, else a private one (an arrangement player's), which calls
    // sendEventsOfTimeManager itself. Not retained.
    void setTimeManager(GNAudioTimeManager* timeManager);
    GNAudioTimeManager* getTimeManager() const { return _timeManager.load(std::memory_order_acquire); }

    // The packets (each one event stamped in quarter notes on the time
    // track; null, empty or without a time track: none) become the sender's
    // events, in time order,
    // and the sender restarts at its first event. Waits, yielding, for a
    // pass in progress, at most kHandOverTimeout: false when it gave up.
    // User-interface thread.
    bool setEvents(GNList* packets, SVTimeTrack* timeTrack);
    int32_t getEventCount() const;
    // The index of the next event to send.
    int32_t getEventPosition() const { return _position.load(std::memory_order_acquire); }
    void resetEventPosition() { _position.store(0, std::memory_order_release); }

    // Sends every event whose song time lies in from .. to (not inclusive),
    // once: the buffer plays `from` at `systemTime` and lasts `seconds`. A
    // range that starts before the last one ended seeks anew (a relocation
    // or a loop). Audio thread; allocates nothing, takes no lock.
    void sendEventsInSongTimeRange(double from, double to, double systemTime, double seconds) noexcept;
    // The same for every active melody sender that follows the private
    // transport. Audio thread; allocates nothing, takes no lock.
    static void sendEventsOfTimeManager(GNAudioTimeManager* timeManager, double from, double to,
        double systemTime, double seconds) noexcept;
    // The shared transport's buffer: its current song time and increment.
    // Audio thread; allocates nothing, takes no lock.
    void timeManagerWillProcessBuffer(GNAudioTimeManager* timeManager, int32_t frameCount) override;

    // A note off for every note the sender started and has not ended.
    // User-interface thread, while no pass runs (the sender is inactive or
    // the transport stands).
    void sendClosingMessages();
    // Whether the key sounds on the channel: a note on was sent without its
    // note off. Any thread.
    bool isNoteSounding(int32_t channel, int32_t key) const;

protected:
    void releaseObjects() override;

private:
    struct Table;
    void markSounding(uint8_t status, uint8_t key, uint8_t velocity) noexcept;

    GNWeak<SVMelody> _melody;
    std::atomic<bool> _active { false };
    std::atomic<GNAudioTimeManager*> _timeManager { nullptr };
    std::atomic<Table*> _table { nullptr };
    // Set by the audio thread for the length of a pass.
    std::atomic<bool> _passing { false };
    std::atomic<int32_t> _position { 0 };
    std::atomic<double> _lastEnd { 0.0 };
    // 128 keys of each of the 16 channels, one bit a key.
    std::atomic<uint64_t> _sounding[16][2] = {};
    // Tables a timed-out hand-over could not free: kept until the sender goes.
    std::vector<Table*> _abandonedTables;
};

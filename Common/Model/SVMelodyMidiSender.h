#pragma once

#include "GNAudio/GNMidiSender.h"
#include "GNFoundation/GNWeak.h"

#include <atomic>
#include <cstdint>
#include <vector>

class GNAudioTimeManager;
class GNList;
class GNNotification;
class GNMidiEventPacket;
class SVMelody;
class SVTimeTrack;

// Plays a melody's MIDI events in step with a transport: the events of each
// audio buffer leave through the sender's connections, stamped with the
// system time at which the buffer plays them. The track owns the sender and
// connects it to the melody's destination; the melody hands it new events
// after every rebuild.
//
// The sender counts the notes it switched on per key and channel (0 to
// 127), so that a jump of the transport, a stop or a change of the play
// range ends exactly what sounds. The messages that end notes (note offs,
// the pitch-bend centre, the envelope controller at 127, on the melody's
// channel and, in the two-channel pitch-bend mode 2, on the next one too)
// are made with the events, so the audio thread only sends them.
//
// Threads. setEvents, setActive, setTimeManager and sendClosingMessages run
// on the user-interface thread; the passes (timeManagerWillProcessBuffer,
// sendEventsInSongTimeRange), the start and the stop on the audio thread.
// The events are held in a table published whole: a new table replaces the
// old one, and the old one is let go only once no pass that may have read it
// is still running.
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

    // How far a buffer may start from where the last one ended, in seconds
    // of song time, and still continue it; beyond that the sender ends the
    // notes it counted and seeks anew. The test is against the previous
    // buffer's end, so that large buffers at fast tempi never count as jumps.
    static constexpr double kJumpTolerance = 0.01;

    // Sends every event whose song time lies in from .. to (not inclusive),
    // once: the buffer plays `from` at `systemTime` and lasts `seconds`. The
    // first range after a start or a play-range change, and a range that
    // does not continue the last one (a relocation or a loop), ends the
    // counted notes and seeks anew. Audio thread; allocates nothing, takes
    // no lock.
    void sendEventsInSongTimeRange(double from, double to, double systemTime, double seconds) noexcept;
    // The same for every active melody sender that follows the private
    // transport. Audio thread; allocates nothing, takes no lock.
    static void sendEventsOfTimeManager(GNAudioTimeManager* timeManager, double from, double to,
        double systemTime, double seconds) noexcept;
    // The shared transport's buffer: its current song time and increment.
    // Audio thread; allocates nothing, takes no lock.
    void timeManagerWillProcessBuffer(GNAudioTimeManager* timeManager, int32_t frameCount) override;
    // The next buffer positions afresh and nothing counts as sent. Audio
    // thread; allocates nothing, takes no lock.
    void timeManagerWillStartPlaying(GNAudioTimeManager* timeManager) override;
    // resetNotes. Audio thread; allocates nothing, takes no lock.
    void timeManagerDidStopPlaying(GNAudioTimeManager* timeManager) override;
    // A play-range change: the next buffer positions afresh.
    void handleNotification(GNNotification* notification) override;

    // When something was sent since the last reset: every key of the
    // melody's channel off (one packet), the pitch-bend centre with pitch
    // bend on, the envelope controller at 127 with the envelope on; in the
    // two-channel mode the same on the next channel. The counts go to 0.
    // Any thread; allocates nothing, takes no lock.
    void resetNotes() noexcept;

    // A note off for every note the sender started and has not ended, as
    // many as it started. User-interface thread, while no pass runs (the
    // sender is inactive or the transport stands).
    void sendClosingMessages();
    // Whether the key sounds on the channel: a note on was sent without its
    // note off. Any thread.
    bool isNoteSounding(int32_t channel, int32_t key) const;
    // Note ons sent minus note offs sent, between 0 and 127. Any thread.
    int32_t getNoteCount(int32_t channel, int32_t key) const;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    struct Table;
    struct Resets;
    // The note offs, pitch-bend centres and envelope controllers of the
    // table, from the melody's settings. User-interface thread.
    void makeResets(Table* table);
    void countNote(uint8_t status, uint8_t key, uint8_t velocity) noexcept;
    // A note off (velocity 64) per counted note, then the pitch-bend centre
    // and envelope controller as resetNotes sends them. Audio thread.
    void switchOffCountedNotes(const Table* table) noexcept;
    void sendResetControllers(const Resets& resets) noexcept;

    GNWeak<SVMelody> _melody;
    std::atomic<bool> _active { false };
    std::atomic<GNAudioTimeManager*> _timeManager { nullptr };
    std::atomic<Table*> _table { nullptr };
    // How many passes and resets are reading the table right now.
    std::atomic<int32_t> _readers { 0 };
    std::atomic<int32_t> _position { 0 };
    std::atomic<double> _lastEnd { 0.0 };
    std::atomic<bool> _positioned { false };
    std::atomic<bool> _notesSent { false };
    // Notes on minus notes off of the 128 keys of each of the 16 channels.
    std::atomic<uint8_t> _noteCounts[16][128] = {};
    // Tables a timed-out hand-over could not free: kept until the sender goes.
    std::vector<Table*> _abandonedTables;
};

#pragma once

class PlatformEvent;

// The time the engine reads and the step it takes while it waits for the
// audio thread: by default the monotonic clock and a yield of the processor.
// Load figures, MIDI time stamps, time-outs and every wait on a buffer in
// progress go through the installed clock, so that a test installs one of
// its own and decides what time it is, and no wait of a test takes real
// seconds.
class GNAudioClock {
public:
    virtual ~GNAudioClock();

    // Seconds of the monotonic clock. Any thread, the audio thread included;
    // allocates nothing, takes no lock.
    virtual double getTime() noexcept;
    // One step of a wait on another thread's progress: yields the processor.
    // Never on the audio thread.
    virtual void waitStep();
    // Waits for the event at most `seconds` of this clock (negative: without
    // limit); answers whether the event came. The system's clock sleeps on
    // the event; a test's clock looks at its own time every millisecond, so
    // the wait ends when the test moves its time past the limit. Never on the
    // audio thread.
    virtual bool waitForEvent(PlatformEvent& event, double seconds);

    // The installed clock; the system's until another is installed.
    static GNAudioClock* getClock() noexcept;
    // Null installs the system's again. The caller keeps its clock alive while
    // it is installed, and installs it while no other thread reads the time.
    static void setClock(GNAudioClock* clock);
};

// The installed clock's time.
inline double GNAudioGetTime() noexcept
{
    return GNAudioClock::getClock()->getTime();
}

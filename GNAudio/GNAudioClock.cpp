/*
 * Supplies the system clock and the process-wide pointer through which time is read, so that
 * setClock redirects the time, the yields and the event waits together.
 */
#include "GNAudio/GNAudioClock.h"

#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformEvent.h"

#include <atomic>
#include <cmath>

namespace {

GNAudioClock gSystemClock;
// setClock stores gSystemClock in place of null, so GNAudioGetTime can call through this pointer
// unchecked.
std::atomic<GNAudioClock*> gInstalledClock { &gSystemClock };

} // namespace

GNAudioClock::~GNAudioClock() = default;

double GNAudioClock::getTime() noexcept
{
    return GNGetTimeInSeconds();
}

void GNAudioClock::waitStep()
{
    GNThreadYield();
}

bool GNAudioClock::waitForEvent(PlatformEvent& event, double seconds)
{
    if (seconds < 0)
        return event.wait();
    // Told apart by address: another clock's time may stand still while real time passes, so the
    // limit is checked against its own getTime after each wait.
    if (this != &gSystemClock) {
        const double limit = getTime() + seconds;
        for (;;) {
            if (event.waitMilliseconds(1))
                return true;
            if (getTime() >= limit)
                return false;
        }
    }
    // Whole milliseconds, rounded up: a record is never woken for too early.
    return event.waitMilliseconds(static_cast<int64_t>(std::ceil(seconds * 1000.0)));
}

GNAudioClock* GNAudioClock::getClock() noexcept
{
    return gInstalledClock.load(std::memory_order_acquire);
}

void GNAudioClock::setClock(GNAudioClock* clock)
{
    gInstalledClock.store(clock ? clock : &gSystemClock, std::memory_order_release);
}

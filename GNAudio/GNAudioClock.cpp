#include "GNAudio/GNAudioClock.h"

#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNThread.h"

#include <atomic>

namespace {

GNAudioClock gSystemClock;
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

GNAudioClock* GNAudioClock::getClock() noexcept
{
    return gInstalledClock.load(std::memory_order_acquire);
}

void GNAudioClock::setClock(GNAudioClock* clock)
{
    gInstalledClock.store(clock ? clock : &gSystemClock, std::memory_order_release);
}

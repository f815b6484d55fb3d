#include "Platform/PlatformMidi.h"

#include "Platform/PlatformMidiLoopback.h"
#include "Platform/PlatformServiceChoice.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

PlatformServiceChoice<PlatformMidi> gChoice;

PlatformMidi* choose()
{
    const char* requested = std::getenv("GN_MIDI");
    const bool loopback = requested && std::strcmp(requested, "loopback") == 0;
    const bool alsa = requested && std::strcmp(requested, "alsa") == 0;
    if (!loopback && (alsa || PlatformMidi::hasAlsaSequencer()))
        if (std::unique_ptr<PlatformMidi> sequencer = PlatformCreateAlsaMidi())
            return sequencer.release();
    return new PlatformMidiLoopback({ "Loop-back" });
}

} // namespace

PlatformMidi::~PlatformMidi() = default;

PlatformMidi* PlatformMidi::getShared()
{
    return gChoice.get(&choose);
}

void PlatformMidi::setShared(PlatformMidi* midi)
{
    gChoice.install(midi);
}

bool PlatformMidi::hasAlsaSequencer()
{
    return access("/dev/snd/seq", R_OK | W_OK) == 0;
}

#include "Platform/PlatformMidi.h"

#include "Platform/PlatformMidiLoopback.h"
#include "Platform/PlatformServiceChoice.h"
#include "Platform/PlatformThread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

PlatformServiceChoice<PlatformMidi> gChoice;

constexpr int kTimeCriticalPriority = 63;
std::atomic<bool> gRefusalLogged { false };

PlatformMidi* choose()
{
    const char* requested = std::getenv("GN_MIDI");
    const bool loopback = requested && std::strcmp(requested, "loopback") == 0;
    const bool alsa = requested && std::strcmp(requested, "alsa") == 0;
    if (!loopback && (alsa || PlatformMidi::hasAlsaSequencer()))
        if (std::unique_ptr<PlatformMidi> sequencer = PlatformCreateAlsaMidi())
            return sequencer.release();
    return PlatformCreateLoopbackMidiFromEnvironment().release();
}

} // namespace

std::unique_ptr<PlatformMidiLoopback> PlatformCreateLoopbackMidiFromEnvironment()
{
    const char* feed = std::getenv("GN_MIDI_FEED");
    const bool fed = feed && *feed;
    std::vector<std::string> names = { "Loop-back" };
    if (fed)
        names.emplace_back("Feed");
    auto ports = std::make_unique<PlatformMidiLoopback>(names);
    // A test outside the program plays into a loop-back source through a
    // file or a FIFO: "Feed" when it is named, else "Loop-back" itself.
    if (fed)
        ports->feedSourceFromFile(1, feed);
    else if (const char* input = std::getenv("GN_MIDI_LOOPBACK_INPUT"); input && *input)
        ports->feedSourceFromFile(0, input);
    // What the program sends is measured from outside as its sound is
    // (GN_AUDIO_RENDER).
    if (const char* render = std::getenv("GN_MIDI_RENDER"); render && *render)
        ports->renderSentMessagesTo(render);
    return ports;
}

PlatformMidi::~PlatformMidi() = default;

int PlatformMidi::sendBytesDue(PlatformMidiHandle output, const uint8_t* bytes, int32_t length, double)
{
    return sendBytes(output, bytes, length);
}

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

void PlatformMidi::raiseInputThreadPriority()
{
    PlatformThread::setCurrentThreadPriority(kTimeCriticalPriority);
    // The priority layer falls back to a nice value when the real-time policy
    // is refused; ask the system what the thread got.
    int policy = SCHED_OTHER;
    sched_param param {};
    const bool realTime = pthread_getschedparam(pthread_self(), &policy, &param) == 0
        && (policy == SCHED_FIFO || policy == SCHED_RR);
    if (!realTime && !gRefusalLogged.exchange(true))
        std::fprintf(stderr,
            "PlatformMidi: the MIDI input thread runs at normal priority; the system refused a real-time "
            "policy\n");
}

/*
 * Turns each host-input call into one string, so a test can compare whole calls; a lock lets the
 * calls arrive on one thread and be taken, which empties the list, on another.
 */
#pragma once

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioTimeStamp.h"

#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A mixer that notes the host input handed to it, as the tracks would
// receive it.
class HostInputMixer : public GNAudioMixer {
public:
    void processHostInput(float** buffers, int32_t frameCount, int32_t channel, int32_t channelCount,
        GNAudioTimeStamp* stamp) override
    {
        std::ostringstream call;
        call << frameCount << "@" << channel << "x" << channelCount << ":" << buffers[0][frameCount - 1] << "/"
             << buffers[channelCount - 1][frameCount - 1] << "@" << (stamp && stamp->isBeatValid() ? stamp->getBeat() : -1.0)
             << (stamp && stamp->isSongTimeValid() ? "s" + std::to_string(stamp->getSongTime()) : std::string());
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back(call.str());
    }
    std::vector<std::string> takeCalls()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return std::exchange(calls, {});
    }

private:
    std::mutex mutex;
    std::vector<std::string> calls;
};


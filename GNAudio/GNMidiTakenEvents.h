#pragma once

#include "GNFoundation/GNObject.h"

#include <bitset>
#include <cstdint>
#include <vector>

class GNMidiComponent;

// What the enabled MIDI devices consume, per input port: for each port a
// set of event keys (GNMidiDevice::getEventKey). Built whole on the
// user-interface thread and never changed once published, so that the MIDI
// input and audio threads read it without waiting.
class GNMidiTakenEvents : public GNObject {
    GN_DECLARE_CLASS(GNMidiTakenEvents)
public:
    // User-interface thread, before publishing. Keys outside the table are
    // ignored. The port is compared by address only, never used.
    void addKey(const GNMidiComponent* port, int32_t key);
    bool isEmpty() const { return _ports.empty(); }

    // Any thread; allocates nothing, takes no lock.
    bool containsKey(const GNMidiComponent* port, int32_t key) const noexcept;

private:
    struct Port {
        const GNMidiComponent* port;
        std::bitset<8192> keys;
    };
    std::vector<Port> _ports;
};

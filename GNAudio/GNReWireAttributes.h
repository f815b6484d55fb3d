#pragma once

#include "Platform/PlatformReWire.h"

#include <cstdint>
#include <vector>

// The records of one drive of a ReWire program: what the mixer hands it
// (transport, requested channels, MIDI events) and what it hands back (the
// channels it filled, its events), with the event buffers both point into.
// Plain data; the processor that owns it fills it under its ReWire lock.
class GNReWireAttributes {
public:
    GNReWireAttributes(int32_t inputEventCapacity, int32_t outputEventCapacity);
    ~GNReWireAttributes();
    GNReWireAttributes(const GNReWireAttributes&) = delete;
    GNReWireAttributes& operator=(const GNReWireAttributes&) = delete;

    PlatformReWireDriveInput input {};
    PlatformReWireDriveOutput output {};

private:
    std::vector<PlatformReWireEvent> _inputEvents;
    std::vector<PlatformReWireEvent> _outputEvents;
};

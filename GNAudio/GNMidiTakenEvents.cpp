/*
 * Records event keys as one bit set per port, which addKey finds or appends and containsKey looks
 * up by the same linear search.
 */
#include "GNAudio/GNMidiTakenEvents.h"

GN_DEFINE_CLASS(GNMidiTakenEvents, GNObject) { }

void GNMidiTakenEvents::addKey(const GNMidiComponent* port, int32_t key)
{
    if (!port || key < 0 || key >= 8192)
        return;
    for (Port& entry : _ports)
        if (entry.port == port) {
            entry.keys.set(static_cast<size_t>(key));
            return;
        }
    _ports.push_back(Port { port, {} });
    _ports.back().keys.set(static_cast<size_t>(key));
}

bool GNMidiTakenEvents::containsKey(const GNMidiComponent* port, int32_t key) const noexcept
{
    // bitset::test throws from 8192 up, which would end the program in this noexcept method.
    if (!port || key < 0 || key >= 8192)
        return false;
    for (const Port& entry : _ports)
        if (entry.port == port)
            return entry.keys.test(static_cast<size_t>(key));
    return false;
}

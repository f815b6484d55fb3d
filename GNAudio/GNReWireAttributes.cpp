/*
 * Allocates the event buffers of one drive and points the input and output records at them.
 */
#include "GNAudio/GNReWireAttributes.h"

#include <algorithm>

GNReWireAttributes::GNReWireAttributes(int32_t inputEventCapacity, int32_t outputEventCapacity)
    : _inputEvents(static_cast<size_t>(std::max(0, inputEventCapacity)))
    , _outputEvents(static_cast<size_t>(std::max(1, outputEventCapacity)))
{
    input.events = _inputEvents.data();
    input.eventCapacity = static_cast<int32_t>(_inputEvents.size());
    output.events = _outputEvents.data();
    // The buffer holds at least one event, so its pointer is valid even when the capacity given
    // here is 0.
    output.eventCapacity = std::max(0, outputEventCapacity);
}

GNReWireAttributes::~GNReWireAttributes() = default;

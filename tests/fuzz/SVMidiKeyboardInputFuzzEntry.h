#pragma once

#include <cstddef>
#include <cstdint>

// Feeds the bytes, six at a time, through the melody view's MIDI keyboard
// handler: the MIDI-in mode and channel mode of the record, its status and
// two data bytes as one event, a time-stamp step, whether the transport is
// stopped first and whether the recording timer ticks after it. The melody view shows an
// arrangement whose first track has notes and whose second has none. Every
// held key must stay a key or none, every pitch ratio and key frequency a
// positive finite number (or none); otherwise it raises
// "GNInternalInconsistencyException". Answers true.
bool SVMidiKeyboardInputFuzzEntry(const uint8_t* data, size_t size);

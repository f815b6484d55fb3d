#pragma once

#include <cstddef>
#include <cstdint>

// Plays the bytes into a control surface as its input port would hand them
// over: the first byte picks the surface (Mackie, Logic, SAC), the second the
// number of tracks of the followed arrangement (0..23), the third the time
// display mode; the rest is a MIDI byte stream of short and system-exclusive
// messages, a hundredth of a second apart, with the surface's deferred
// fader moves and expired texts handled between them. Whatever arrives, the
// surface must not crash, hang or raise, its bank must stay within the
// tracks and its display buffers must hold 7-bit characters. Answers whether
// any message was played.
bool SVRemoteSurfaceFuzzEntry(const uint8_t* data, size_t size);

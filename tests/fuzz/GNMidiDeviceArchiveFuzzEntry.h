#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bytes as a MIDI device archive, the forms the device list is
// kept in: a device file (a key-value archive) and a binary object graph
// as the preferences store it. A device read is then asked for the action
// of every event class on every channel; a control surface shows its
// state and performs its keys. A damaged or hostile archive must
// read as null (or as a device of what was valid), never crash, hang or
// make an object of a class a device archive does not hold. Answers whether
// a device was read.
bool GNMidiDeviceArchiveFuzzEntry(const uint8_t* data, size_t size);

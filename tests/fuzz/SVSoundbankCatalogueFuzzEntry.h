#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the bytes as the soundbank catalogue stored in the preferences
// and walks every entry: title, identifier, vendor, status, product page
// and web site. Damage must end in no catalogue, never in a crash, an
// exception, an object of another class or a read out of bounds. Answers
// whether a catalogue was decoded.
bool SVSoundbankCatalogueFuzzEntry(const uint8_t* data, size_t size);

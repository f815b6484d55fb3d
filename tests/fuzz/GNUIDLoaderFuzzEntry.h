#pragma once

#include <cstddef>
#include <cstdint>

// Loads the bytes as an interface definition, owned by a plain view
// controller, with no native windows made. A damaged or hostile definition
// must end as a failed load, never in an exception, a crash, a hang or a
// read out of bounds. Answers whether the definition loaded.
bool GNUIDLoaderFuzzEntry(const uint8_t* data, size_t size);

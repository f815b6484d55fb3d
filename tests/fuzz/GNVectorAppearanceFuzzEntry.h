#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bytes as the key-value archive of a vector look (an appearance
// bundle's "data") and draws a few controls in the look. A damaged or
// hostile archive must end in "GNAppearanceException" or in a look drawn
// from what was valid, never in a crash, a hang or an object of a class an
// appearance does not hold. Answers whether the archive was taken.
bool GNVectorAppearanceFuzzEntry(const uint8_t* data, size_t size);

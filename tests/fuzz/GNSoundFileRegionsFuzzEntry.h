#pragma once

#include <cstddef>
#include <cstdint>

// Writes the bytes as a WAVE file and hands it to the sound-file region
// panel without a display: whether it asks at all, then for each region
// (at most 16) the normal choice, whose stamps must lie inside the file,
// and the destructive copy, whose new file must lie in the source's folder
// and hold exactly the region's frames cut to the file. A damaged file must
// never crash, hang, read out of bounds or write outside the folder.
// Answers whether the bytes opened as a sound file with regions to choose.
bool GNSoundFileRegionsFuzzEntry(const uint8_t* data, size_t size);

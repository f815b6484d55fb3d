/*
 * Runs the shared sound-file fuzz reading with the AIFF reader on the bytes.
 */
#include "tests/fuzz/GNSoundFileAIFFFuzzEntry.h"

#include "GNAudio/GNSoundFileAIFFReader.h"
#include "tests/fuzz/SoundFileFuzzReading.h"

bool GNSoundFileAIFFFuzzEntry(const uint8_t* data, size_t size)
{
    return fuzzSoundFileReader<GNSoundFileAIFFReader>(data, size, "fuzz.aif");
}

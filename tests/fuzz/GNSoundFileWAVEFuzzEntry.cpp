/*
 * Runs the shared sound file fuzz reading with the WAVE reader, under a .wav name.
 */
#include "tests/fuzz/GNSoundFileWAVEFuzzEntry.h"

#include "GNAudio/GNSoundFileWAVEReader.h"
#include "tests/fuzz/SoundFileFuzzReading.h"

bool GNSoundFileWAVEFuzzEntry(const uint8_t* data, size_t size)
{
    return fuzzSoundFileReader<GNSoundFileWAVEReader>(data, size, "fuzz.wav");
}

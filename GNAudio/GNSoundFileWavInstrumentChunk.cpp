/*
 * Converts between the seven-byte body of a WAVE instrument chunk and the values kept by the base
 * class, in both directions with the same byte order.
 */
#include "GNAudio/GNSoundFileWavInstrumentChunk.h"

#include "GNAudio/GNSoundFileByteReader.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNSoundFileWavInstrumentChunk, GNSoundFileInstrumentChunk) { }

void GNSoundFileWavInstrumentChunk::readFromData(GNData* data)
{
    // The length is checked before the lock, so the seven reads below stay inside the data.
    checkData(data, 7, false, "inst");
    data->lock();
    GNSoundFileByteReader reader(data->bytes(), data->getLength(), false, "inst");
    const int32_t baseNote = reader.readInt8();
    const int32_t fineTune = reader.readInt8();
    const int32_t gain = reader.readInt8();
    const int32_t lowNote = reader.readInt8();
    const int32_t highNote = reader.readInt8();
    const int32_t lowVelocity = reader.readInt8();
    const int32_t highVelocity = reader.readInt8();
    data->unlock();
    // Gain is third in the file but last in this call.
    setValues(baseNote, fineTune, lowNote, highNote, lowVelocity, highVelocity, gain);
}

GNData* GNSoundFileWavInstrumentChunk::getDataForPosition(int64_t position)
{
    // Each value keeps its low 8 bits: a fine tune of -5 is stored as 251 and read back as -5.
    const uint8_t bytes[8] = { static_cast<uint8_t>(getBaseNote()), static_cast<uint8_t>(getFineTune()),
        static_cast<uint8_t>(getGain()), static_cast<uint8_t>(getLowNote()), static_cast<uint8_t>(getHighNote()),
        static_cast<uint8_t>(getLowVelocity()), static_cast<uint8_t>(getHighVelocity()), 0 };
    return GNData::createWithBytes(bytes, position % 2 == 0 ? 8 : 7);
}

GNString* GNSoundFileWavInstrumentChunk::getChunkIdentifier()
{
    return GNString::createStaticWithConstCString("inst");
}

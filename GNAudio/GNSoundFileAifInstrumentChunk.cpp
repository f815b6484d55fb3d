/*
 * Converts between the bytes of an AIFF "INST" chunk and the instrument values kept by the base
 * class.
 */
#include "GNAudio/GNSoundFileAifInstrumentChunk.h"

#include "GNAudio/GNSoundFileByteReader.h"
#include "GNAudio/GNSoundFileByteWriter.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNSoundFileAifInstrumentChunk, GNSoundFileInstrumentChunk) { }

void GNSoundFileAifInstrumentChunk::readFromData(GNData* data)
{
    // Eight bytes cover the six single-byte values and the gain, so no read below can raise while
    // the data is locked. Longer chunks pass, and their loops are ignored.
    checkData(data, 8, false, "INST");
    data->lock();
    GNSoundFileByteReader reader(data->bytes(), data->getLength(), true, "INST");
    const int32_t baseNote = reader.readInt8();
    const int32_t fineTune = reader.readInt8();
    const int32_t lowNote = reader.readInt8();
    const int32_t highNote = reader.readInt8();
    const int32_t lowVelocity = reader.readInt8();
    const int32_t highVelocity = reader.readInt8();
    const int32_t gain = reader.readInt16();
    data->unlock();
    setValues(baseNote, fineTune, lowNote, highNote, lowVelocity, highVelocity, gain);
}

GNData* GNSoundFileAifInstrumentChunk::getDataForPosition(int64_t)
{
    GNSoundFileByteWriter writer(true);
    // The order must match readFromData. The cast keeps the bit pattern of a negative value: a
    // fine tune of -5 is written as 0xFB, which readInt8 turns back into -5.
    for (int32_t value : { getBaseNote(), getFineTune(), getLowNote(), getHighNote(), getLowVelocity(),
             getHighVelocity() })
        writer.writeUInt8(static_cast<uint8_t>(value));
    writer.writeUInt16(static_cast<uint16_t>(getGain()));
    writer.writeZeros(12);  // sustain and release loops: play mode, begin and end markers
    return GNData::createWithBytes(writer.getBytes().data(), writer.getLength());
}

GNString* GNSoundFileAifInstrumentChunk::getChunkIdentifier()
{
    return GNString::createStaticWithConstCString("INST");
}

/*
 * Decodes the "acid" chunk of a WAVE file and hands its values to the base class through
 * setReadValues.
 */
#include "GNAudio/GNSoundFileAcidTimeAndScaleChunk.h"

#include "GNAudio/GNSoundFileByteReader.h"
#include "GNFoundation/GNData.h"

GN_DEFINE_CLASS(GNSoundFileAcidTimeAndScaleChunk, GNSoundFileTimeAndScaleChunk) { }

namespace {
constexpr uint32_t kOneShot = 0x01;
constexpr uint32_t kRootNoteSet = 0x02;
} // namespace

void GNSoundFileAcidTimeAndScaleChunk::readFromData(GNData* data)
{
    // The exact length is checked before locking, so the 20 bytes consumed below cannot run out
    // and raise while the data is locked.
    checkData(data, 24, true, "acid");
    data->lock();
    GNSoundFileByteReader reader(data->bytes(), data->getLength(), false, "acid");
    const uint32_t flags = reader.readUInt32();
    const int32_t rootNote = reader.readUInt16();
    reader.skip(2 + 4);
    const int32_t beats = reader.readInt32();
    // The denominator is stored before the numerator, the reverse of the order setReadValues
    // takes.
    const int32_t denominator = reader.readUInt16();
    const int32_t numerator = reader.readUInt16();
    data->unlock();
    const int32_t gender = (flags & kRootNoteSet) && rootNote != 0 ? 3 : 0;
    setReadValues(!(flags & kOneShot), beats, rootNote, gender, numerator, denominator);
}

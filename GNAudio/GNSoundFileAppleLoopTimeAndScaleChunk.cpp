/*
 * Decodes the "basc" chunk of an AIFF file and hands its values to the base class through
 * setReadValues.
 */
#include "GNAudio/GNSoundFileAppleLoopTimeAndScaleChunk.h"

#include "GNAudio/GNSoundFileByteReader.h"
#include "GNFoundation/GNData.h"

GN_DEFINE_CLASS(GNSoundFileAppleLoopTimeAndScaleChunk, GNSoundFileTimeAndScaleChunk) { }

namespace {

// Scale types 1 minor, 2 major, 4 neither or both.
int32_t genderForScaleType(int32_t scaleType)
{
    // The codes differ between file and result: scale type 4 becomes 3, while a scale type of 3
    // falls to the default and becomes 0.
    switch (scaleType) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    default: return 0;
    }
}

constexpr int32_t kOneShotLoopType = 2;

} // namespace

void GNSoundFileAppleLoopTimeAndScaleChunk::readFromData(GNData* data)
{
    // The exact length is checked before locking; the fields use only the first 22 of the 84
    // bytes, so no read can raise while the data is locked.
    checkData(data, 84, true, "basc");
    data->lock();
    GNSoundFileByteReader reader(data->bytes(), data->getLength(), true, "basc");
    reader.skip(4);
    const int32_t beats = reader.readInt32();
    const int32_t rootNote = reader.readUInt16();
    const int32_t scaleType = reader.readUInt16();
    const int32_t numerator = reader.readUInt16();
    const int32_t denominator = reader.readUInt16();
    const int32_t loopType = reader.readUInt16();
    data->unlock();
    setReadValues(loopType != kOneShotLoopType, beats, rootNote, genderForScaleType(scaleType), numerator,
        denominator);
}

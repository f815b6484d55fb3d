#include "GNAudio/GNSoundFileTimeAndScaleChunk.h"

#include "GNAudio/GNSoundFileAcidTimeAndScaleChunk.h"
#include "GNAudio/GNSoundFileAppleLoopTimeAndScaleChunk.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"

#include <utility>

GN_DEFINE_CLASS(GNSoundFileTimeAndScaleChunk, GNSoundFileChunk)
{
    declaration.attribute("_isLoop", &GNSoundFileTimeAndScaleChunk::_isLoop)
        .attribute("_numerator", &GNSoundFileTimeAndScaleChunk::_numerator)
        .attribute("_denominator", &GNSoundFileTimeAndScaleChunk::_denominator)
        .attribute("_beats", &GNSoundFileTimeAndScaleChunk::_beats)
        .attribute("_tonalKey", &GNSoundFileTimeAndScaleChunk::_tonalKey)
        .attribute("_tonalGender", &GNSoundFileTimeAndScaleChunk::_tonalGender);
}

GNSoundFileTimeAndScaleChunk* GNSoundFileTimeAndScaleChunk::createTimeAndScaleChunk(GNSoundFileFormat fileFormat,
    GNData* data)
{
    GNOwned<GNSoundFileTimeAndScaleChunk> chunk;
    if (fileFormat == GNSoundFileFormatWAVE)
        chunk = GNSoundFileAcidTimeAndScaleChunk::allocAndInit();
    else if (fileFormat == GNSoundFileFormatAIFF)
        chunk = GNSoundFileAppleLoopTimeAndScaleChunk::allocAndInit();
    return autoreleaseUnlessRaised(std::move(chunk),
        [data](GNSoundFileTimeAndScaleChunk* loop) { loop->readFromData(data); });
}

GNString* GNSoundFileTimeAndScaleChunk::getChunkKey()
{
    return GNString::createStaticWithConstCString("GNSoundFileTimeAndScaleChunk");
}

void GNSoundFileTimeAndScaleChunk::setValues(int32_t tonalKey, int32_t, int32_t numerator, int32_t denominator,
    int32_t beats, bool isLoop)
{
    _tonalKey = tonalKey;
    _numerator = numerator;
    _denominator = denominator;
    _beats = beats;
    _isLoop = isLoop;
    _tonalGender = 0;
}

void GNSoundFileTimeAndScaleChunk::setReadValues(bool isLoop, int32_t beats, int32_t rootNote, int32_t gender,
    int32_t numerator, int32_t denominator)
{
    _isLoop = isLoop;
    _beats = isLoop ? beats : 0;
    _tonalGender = gender;
    _tonalKey = gender != 0 && rootNote != 0 ? rootNote - 48 : 0;
    _numerator = numerator;
    _denominator = denominator;
}

GNString* GNSoundFileTimeAndScaleChunk::getObjectDescription()
{
    return GNString::createWithFormat("Key:%d Gen:%d Sig:%d/%d Beats:%d Loop:%s", _tonalKey, _tonalGender, _numerator,
        _denominator, _beats, _isLoop ? "YES" : "NO");
}

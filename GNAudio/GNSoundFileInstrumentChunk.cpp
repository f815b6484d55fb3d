/*
 * Makes sampler instrument chunks for WAVE and AIFF files, either from a chunk's bytes or from
 * seven given values. Both factories pick the subclass through allocForFormat and fill it inside
 * an exception frame, so the caller gets a filled, autoreleased chunk or null. The values live
 * here as attributes; reading bytes is left to the subclasses.
 */
#include "GNAudio/GNSoundFileInstrumentChunk.h"

#include "GNAudio/GNSoundFileAifInstrumentChunk.h"
#include "GNAudio/GNSoundFileWavInstrumentChunk.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNSoundFileInstrumentChunk, GNSoundFileChunk)
{
    // Each name is the key of its value in key-value coding and archives, so a renamed string no
    // longer matches values archived under the old one.
    declaration.attribute("_baseNote", &GNSoundFileInstrumentChunk::_baseNote)
        .attribute("_fineTune", &GNSoundFileInstrumentChunk::_fineTune)
        .attribute("_lowNote", &GNSoundFileInstrumentChunk::_lowNote)
        .attribute("_highNote", &GNSoundFileInstrumentChunk::_highNote)
        .attribute("_lowVelocity", &GNSoundFileInstrumentChunk::_lowVelocity)
        .attribute("_highVelocity", &GNSoundFileInstrumentChunk::_highVelocity)
        .attribute("_gain", &GNSoundFileInstrumentChunk::_gain);
}

GNOwned<GNSoundFileInstrumentChunk> GNSoundFileInstrumentChunk::allocForFormat(GNSoundFileFormat fileFormat)
{
    if (fileFormat == GNSoundFileFormatWAVE)
        return GNSoundFileWavInstrumentChunk::allocAndInit();
    if (fileFormat == GNSoundFileFormatAIFF)
        return GNSoundFileAifInstrumentChunk::allocAndInit();
    // Null passes through autoreleaseUnlessRaised, so format 1 or 4 ends in a null chunk, not in
    // an exception.
    return nullptr;
}

GNSoundFileInstrumentChunk* GNSoundFileInstrumentChunk::createInstrumentChunkFromData(GNSoundFileFormat fileFormat,
    GNData* data)
{
    return autoreleaseUnlessRaised(allocForFormat(fileFormat),
        [data](GNSoundFileInstrumentChunk* chunk) { chunk->readFromData(data); });
}

GNSoundFileInstrumentChunk* GNSoundFileInstrumentChunk::createInstrumentChunk(GNSoundFileFormat fileFormat,
    int32_t baseNote, int32_t fineTune, int32_t lowNote, int32_t highNote, int32_t lowVelocity, int32_t highVelocity,
    int32_t gain)
{
    return autoreleaseUnlessRaised(allocForFormat(fileFormat), [&](GNSoundFileInstrumentChunk* chunk) {
        // The call is virtual: an override that raises on a value makes the factory answer null.
        chunk->setValues(baseNote, fineTune, lowNote, highNote, lowVelocity, highVelocity, gain);
    });
}

GNString* GNSoundFileInstrumentChunk::getChunkKey()
{
    // The key does not depend on the file format, so a "chunks" dictionary holds at most one
    // instrument chunk under it.
    return GNString::createStaticWithConstCString("GNSoundFileInstrumentChunk");
}

void GNSoundFileInstrumentChunk::setValues(int32_t baseNote, int32_t fineTune, int32_t lowNote, int32_t highNote,
    int32_t lowVelocity, int32_t highVelocity, int32_t gain)
{
    _baseNote = baseNote;
    _fineTune = fineTune;
    _lowNote = lowNote;
    _highNote = highNote;
    _lowVelocity = lowVelocity;
    _highVelocity = highVelocity;
    _gain = gain;
}

GNString* GNSoundFileInstrumentChunk::getObjectDescription()
{
    return GNString::createWithFormat("BN:%d FT:%d RN:%d/%d LV:%d HV:%d G:%d", _baseNote, _fineTune, _lowNote,
        _highNote, _lowVelocity, _highVelocity, _gain);
}

/*
 * Base of the chunk objects that sound file writers append to a file. A subclass supplies an
 * identifier and a body, and writeToFile puts the name and length before them; readFromData
 * overrides call checkData before they decode.
 */
#include "GNAudio/GNSoundFileChunk.h"

#include "GNAudio/GNSoundFileAcidTimeAndScaleChunk.h"
#include "GNAudio/GNSoundFileAifInstrumentChunk.h"
#include "GNAudio/GNSoundFileAppleLoopTimeAndScaleChunk.h"
#include "GNAudio/GNSoundFileWavInstrumentChunk.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cstring>

GN_DEFINE_CLASS(GNSoundFileChunk, GNObject) { }

void GNSoundFileChunk::initObject()
{
    GNObject::initObject();
    // Archives name the chunk classes: all six are known once any chunk exists.
    GNSoundFileTimeAndScaleChunk::classDescription();
    GNSoundFileAcidTimeAndScaleChunk::classDescription();
    GNSoundFileAppleLoopTimeAndScaleChunk::classDescription();
    GNSoundFileInstrumentChunk::classDescription();
    GNSoundFileWavInstrumentChunk::classDescription();
    GNSoundFileAifInstrumentChunk::classDescription();
}

GNString* GNSoundFileChunk::getChunkKey()
{
    GN_NOT_IMPLEMENTED();
    return nullptr;
}

void GNSoundFileChunk::readFromData(GNData*)
{
    GN_NOT_IMPLEMENTED();
}

// No data by default, which makes writeToFile write nothing; a chunk that is only read need not
// override this.
GNData* GNSoundFileChunk::getDataForPosition(int64_t)
{
    return nullptr;
}

GNString* GNSoundFileChunk::getChunkIdentifier()
{
    return nullptr;
}

// Returns the bytes added to the file, header included, which the AIFF writer sums into its FORM
// size; 0 when the chunk has no identifier or no data.
int64_t GNSoundFileChunk::writeToFile(GNFile* file, GNSoundFileFormat fileFormat)
{
    if (fileFormat != GNSoundFileFormatWAVE && fileFormat != GNSoundFileFormatAIFF)
        GN_NOT_IMPLEMENTED();
    GNString* identifier = getChunkIdentifier();
    if (!identifier)
        return 0;
    // The position passed is that of the chunk's name; the body begins 8 bytes later.
    GNData* data = getDataForPosition(file->getPosition());
    if (!data)
        return 0;
    // A short identifier is filled with spaces, so "abc" becomes "abc ", and a longer one is cut
    // to four characters.
    char name[4] = { ' ', ' ', ' ', ' ' };
    std::memcpy(name, identifier->getCString(), static_cast<size_t>(std::min(identifier->getLength(), 4)));
    const int64_t length = data->getLength();
    bool written = file->writeBytes(name, 4) && file->writeInt(static_cast<int32_t>(length));
    if (written && length > 0) {
        data->lock();
        written = file->writeBytes(data->bytes(), length);
        data->unlock();
    }
    // Raised only after the unlock above, so that a write reported as false does not leave the
    // data locked.
    if (!written)
        GNException::raiseWithFormat(GNSoundFileCannotWriteFileException, "Cannot write the \"%@\" chunk.", identifier);
    return length + 8;
}

void GNSoundFileChunk::checkData(GNData* data, int64_t minimumLength, bool exactLength, const char* chunkName)
{
    if (!data)
        GNException::raiseWithFormat(GNSoundFileCannotReadFileException, "No bytes for the \"%s\" chunk.", chunkName);
    const int64_t length = data->getLength();
    // An exact check for 24 refuses both 20 and 28 bytes, while a minimum of 8 accepts a chunk of
    // 20.
    if (exactLength ? length != minimumLength : length < minimumLength)
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException,
            "A \"%s\" chunk of %d bytes is not supported.", chunkName, length);
}

#pragma once

#include "GNAudio/GNSoundFileFormat.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNOwned.h"

#include <cstdint>

class GNData;
class GNFile;
class GNString;

// A chunk of a sound file carried between formats as an object instead of
// raw bytes: the loop description of loop libraries and the sampler
// instrument chunk. Readers make one from a chunk's bytes and keep it in the
// "chunks" dictionary under its key; writers ask every chunk object of that
// dictionary to write itself. The values are attributes, so chunks are
// key-value coded and archived like any model object.
class GNSoundFileChunk : public GNObject {
    GN_DECLARE_CLASS(GNSoundFileChunk)
public:
    // The key under which the chunk is stored in "chunks"; the base raises
    // "GNNotImplementedException".
    virtual GNString* getChunkKey();
    // Fills the object from a chunk's bytes; the base raises
    // "GNNotImplementedException".
    virtual void readFromData(GNData* data);
    // The bytes to write when the chunk starts at that file position; null
    // (nothing written) in the base.
    virtual GNData* getDataForPosition(int64_t position);
    // The four-letter identifier written; null (nothing written) in the base.
    virtual GNString* getChunkIdentifier();

    // Writes identifier, length (in the file's byte order) and bytes at the
    // file's position and answers the bytes written, 0 when the chunk writes
    // nothing. Only WAVE (2) and AIFF (3) files take chunks: another code
    // raises "GNNotImplementedException"; a failed write raises
    // "GNSoundFileCannotWriteFileException".
    int64_t writeToFile(GNFile* file, GNSoundFileFormat fileFormat);

protected:
    void initObject() override;
    // Checks the data a chunk is read from: none raises
    // "GNSoundFileCannotReadFileException", fewer than the bytes the format
    // needs (or a length other than `exactLength` when that is set)
    // "GNSoundFileFormatNotSupportedException".
    static void checkData(GNData* data, int64_t minimumLength, bool exactLength, const char* chunkName);

    // Runs `fill` on a new chunk inside an exception frame: the chunk
    // autoreleased when it returns, null (the chunk released) when anything
    // was raised, and null for no chunk.
    template <typename Chunk, typename Fill>
    static Chunk* autoreleaseUnlessRaised(GNOwned<Chunk> chunk, Fill fill)
    {
        if (!chunk)
            return nullptr;
        bool filled = false;
        GN_DURING
            fill(chunk.get());
            filled = true;
        GN_HANDLER
        GN_ENDHANDLER
        return filled ? chunk.autorelease() : nullptr;
    }
};

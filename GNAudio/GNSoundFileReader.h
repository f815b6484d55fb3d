#pragma once

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNSoundFileFormat.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNData;
class GNDictionary;
class GNFile;
class GNFilePath;
class GNString;

// The base of every format's reader. A reader claims a file by returning
// from openFile; then it answers the file's facts and reads ranges of frames
// as 32-bit floats, one buffer per channel. Its chunk dictionary holds
// "chunks" (the chunks it decodes) and "privateChunks" (those it keeps
// undecoded). Failures are exceptions raised by name (GNSoundFileFormat.h).
// A reader is used by one thread at a time; GNSoundFile takes its shared read
// lock around every read.
class GNSoundFileReader : public GNObject {
    GN_DECLARE_CLASS(GNSoundFileReader)
public:
    ~GNSoundFileReader() override;

    // The reader factory: tries the readers of each format in a fixed order
    // and answers the first that opens the path, autoreleased. A reader that
    // raises "GNSoundFileFormatNotSupportedException" lets the next one try;
    // any other exception stops the search and passes on; when every reader
    // declined, raises "GNSoundFileFormatNotSupportedException". Readers
    // open the file their path opens (GNFilePath::openFileForReading), so a
    // sound file inside a "GNFA" archive is read from its entry like a file
    // on disk.
    static GNSoundFileReader* createReaderForPath(GNFilePath* path);
    // Whether createReaderForPath opens the path, with the same answer, for
    // a listing that asks of thousands of files: the header alone answers
    // where it decides (no format's mark, a missing file, a WAVE or AIFF
    // file of only the chunks that describe and hold its sound, filling the
    // file exactly, a NeXT/Sun header), and the reader is built only for
    // the files it leaves open (other chunks, whose contents the reader
    // checks).
    static bool canReadPath(GNFilePath* path);

    // What a file's first bytes say of whether its reader opens it.
    enum class HeaderAnswer { Readable, Unreadable, Undecided };

    // The operations of a format; the base raises "GNNotImplementedException".
    virtual void openFile(GNFilePath* path);
    // Closes the reader's file when there is one.
    virtual void closeFile();
    virtual GNSoundFileFormat getFileFormat();
    virtual GNAudioSampleFormat getSampleFormat();
    // 1, 2, or 256 + the count.
    virtual GNAudioChannelFormat getChannelCount();
    virtual double getSampleRate();
    virtual int64_t getSampleCount();
    // The reader's own dictionary; null in the base.
    virtual GNDictionary* getChunks();
    // Stores the reader's "chunks" and "privateChunks", when present, under
    // the same keys in the destination.
    virtual void copyChunks(GNDictionary* destination);
    // Fills `count` frames from frame `start` into one float buffer per
    // channel; null buffers are skipped. Frames the file cannot deliver are
    // 0. The range must lie inside the file.
    virtual void readSamples(float* const* channelBuffers, int64_t start, int32_t count);

    // Replaces the read buffer by one of `size` bytes (assertion "size > 0").
    void allocateReadBuffer(int32_t size);
    int32_t getReadBufferSize() const { return _readBufferSize; }

    // The reading loop of interleaved frames shared by every format's PCM
    // data: reads as many whole frames as the read buffer holds at a time
    // from `dataOffset` and converts each wanted channel to floats. A read
    // that delivers fewer frames than asked logs "Reading sound failed: ..."
    // and leaves the missing frames 0: bytes of an earlier read never
    // become audio.
    void readInterleavedSamples(float* const* channelBuffers, int64_t start, int32_t count,
        GNAudioSampleFormat sampleFormat, GNAudioChannelFormat channelFormat, int64_t dataOffset, GNFile* file);

    // The "regionList" dictionary of a "regn" chunk's bytes, autoreleased:
    // "regions", a list of regions each with "DigiDesign umid", the five
    // 64-bit frame values and "name". A count beyond the chunk raises
    // "GNSoundFileCannotReadFileException".
    static GNDictionary* createRegionList(GNData* data, bool bigEndian);

protected:
    void initObject() override;
    void releaseObjects() override;

    // One chunk of a RIFF or IFF walk: its identifier, size and first byte.
    struct ChunkHeader {
        char identifier[5];
        int64_t size;
        int64_t dataStart;
    };
    // How a format's chunk walk reads headers: the byte order and sign of
    // the size, the identifiers it resynchronises on, and the sound-data
    // chunk, the one chunk that may pass the limit.
    struct ChunkWalk {
        bool bigEndian;
        bool signedSize;
        bool (*isKnownIdentifier)(const char* identifier);
        const char* unlimitedIdentifier;
    };
    // A chunk that the first bytes of a file hold the header of: `body`
    // points at its first byte, of which `bodyRead` bytes were read.
    struct HeaderChunk {
        char identifier[4];
        int64_t size;
        const uint8_t* body;
        int64_t bodyRead;
    };
    // The chunks after a 12-byte form header, when the form's size names
    // the file's end and the chunks lie end to end and fill it: each of an even size below 2 GB, its header among the
    // `length` bytes read. False for any other layout, which only a
    // reader's walk answers, and for more chunks than `capacity`.
    static bool findWholeChunks(const uint8_t* bytes, int64_t length, int64_t fileSize, bool bigEndian,
        HeaderChunk* chunks, int32_t capacity, int32_t* count);
    // Reads the next header from the file's position. An unknown identifier
    // whose size is not positive or passes the limit, or that is a known one
    // shifted by a byte, is read again one byte further on (over a missing
    // or extra pad byte). False at the end of the file, for a negative
    // signed size, and for a chunk other than the sound data that passes
    // the limit.
    bool readChunkHeader(ChunkHeader* header, int64_t limit, const ChunkWalk& walk);
    // Where the header after the chunk begins: past the pad byte that
    // follows a chunk of odd size. A writer that left the pad byte out put
    // the next header's first letter there, never a zero byte, and the
    // header follows the chunk at once; any other damage is left to the
    // header reading's resynchronisation.
    int64_t getNextChunkPosition(const ChunkHeader& header);
    // The chunk's bytes up to the limit; a short read raises
    // "GNSoundFileCannotReadFileException" naming the chunk and `name`.
    GNData* readChunkData(const ChunkHeader& header, int64_t limit, GNString* name);

    GNRef<GNFile> _file;
    GNRef<GNDictionary> _chunks;

private:
    int32_t _readBufferSize = 0;
    uint8_t* _readBuffer = nullptr;
};

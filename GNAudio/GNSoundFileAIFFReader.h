#pragma once

#include "GNAudio/GNSoundFileReader.h"

#include <cstdint>

class GNData;
class GNList;
class GNString;

// Reads Audio Interchange File Format files, plain ("AIFF") and of the
// compressed type ("AIFC"), big-endian: uncompressed integer samples of 8,
// 16, 24 and 32 bits in either byte order ("NONE", "twos", "in24", "in32",
// "sowt", "23ni") and 32-bit float ("fl32", "FL32"). The text, marker,
// comment, application, MIDI, region, instrument and loop chunks are
// decoded into the chunk dictionary; every other chunk is kept undecoded
// under "privateChunks" (identifier to bytes).
//
// Everything read from the file is checked before use: the chunk walk stays
// inside the file, each chunk is read whole and parsed inside its length,
// counts of markers, comments and regions are checked against their chunk,
// and the sound chunk is limited to what the file holds. A damaged file
// raises "GNSoundFileCannotReadFileException" (or
// "GNSoundFileFormatNotSupportedException" when it is no AIFF or AIFC file
// or a kind this reader does not know).
class GNSoundFileAIFFReader : public GNSoundFileReader {
    GN_DECLARE_CLASS(GNSoundFileAIFFReader)
public:
    void openFile(GNFilePath* path) override;
    // The same on a file already open for reading, on disk or in memory;
    // `name` stands for it in log lines.
    void openWithFile(GNFile* file, GNString* name);
    // The answer of a file's first `length` bytes (a FORM mark at least) in
    // a file of `fileSize` bytes: Readable for a common chunk the reader
    // takes and a sound-data chunk (and at most a version chunk), each once
    // and of even size, that fill the FORM and the file exactly; Unreadable
    // for a header too short or of another form; Undecided for everything
    // else, which the reader's full walk answers.
    static HeaderAnswer judgeHeader(const uint8_t* bytes, int64_t length, int64_t fileSize);

    GNSoundFileFormat getFileFormat() override;
    // Little-endian: float 19; 8 bit 67, 16 bit 16, 24 bit 17, 32 bit 18.
    // Big-endian: float 3; 8 bit 67, 16 bit 0, 24 bit 1, 32 bit 2.
    GNAudioSampleFormat getSampleFormat() override;
    GNAudioChannelFormat getChannelCount() override;
    double getSampleRate() override;
    int64_t getSampleCount() override;
    // Frames outside 0 ... sample count - 1 are 0.
    void readSamples(float* const* channelBuffers, int64_t start, int32_t count) override;

    int64_t getDataOffset() const { return _dataOffset; }

    // The integer part of a positive 80-bit extended value stored in 10
    // bytes: 0 for a negative value, 1 below 2, 67108864 and 800000000 for
    // values too large for the 31 bits of mantissa taken.
    static uint32_t extendedToInteger(const uint8_t bytes[10]);
    // The 10 bytes of an 80-bit extended value of an unsigned integer.
    static void integerToExtended(uint32_t value, uint8_t bytes[10]);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    bool readChunkHeader(ChunkHeader* header, int64_t limit);
    GNData* readChunkData(const ChunkHeader& header);
    void handleChunk(ChunkHeader& header, GNDictionary* chunks, GNDictionary* privateChunks);
    void readCommonChunk(GNData* data);
    void readMarkerChunk(GNData* data, GNDictionary* chunks);
    void readCommentChunk(GNData* data, GNDictionary* chunks);
    void readApplicationChunk(GNData* data, GNDictionary* chunks);
    void limitSampleCount();

    GNRef<GNString> _name;
    bool _isAIFC = false;
    int64_t _fileSize = 0;
    int64_t _formLimit = 0;
    int32_t _channels = 0;
    int64_t _sampleCount = 0;
    int32_t _sampleSize = 0;
    uint8_t _rate[10] = {};
    bool _isFloat = false;
    bool _isLittleEndian = false;
    bool _hasCommon = false;
    int64_t _dataOffset = -1;
};

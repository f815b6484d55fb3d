#pragma once

#include "GNAudio/GNSoundFileReader.h"

#include <cstdint>

class GNData;
class GNSoundFileByteReader;
class GNList;
class GNString;

// Reads RIFF WAVE files (little-endian): PCM of 8, 16, 24 and 32 bits, 32-bit
// float (also as the sub-format of WAVE_FORMAT_EXTENSIBLE), Microsoft ADPCM
// and IMA ADPCM. The chunks that carry loops, regions,
// cue points, labels, broadcast metadata and instrument and loop
// descriptions are decoded into the chunk dictionary; every other chunk is
// kept undecoded under "privateChunks".
//
// Everything read from the file is checked before use: the chunk walk stays
// inside the file, every chunk is read whole (never more than the file
// holds) and its fields are parsed inside its length, counts of loops,
// regions and cue points are checked against the chunk before anything is
// made from them, and the format's values are checked before any division
// or allocation. A damaged file raises "GNSoundFileCannotReadFileException"
// (or "GNSoundFileFormatNotSupportedException" when it is no WAVE file or a
// kind this reader does not know); a data chunk longer than the file is read
// as far as it goes.
class GNSoundFileWAVEReader : public GNSoundFileReader {
    GN_DECLARE_CLASS(GNSoundFileWAVEReader)
public:
    ~GNSoundFileWAVEReader() override;

    void openFile(GNFilePath* path) override;
    // The same on a file already open for reading, on disk or in memory;
    // `name` stands for it in log lines.
    void openWithFile(GNFile* file, GNString* name);

    GNSoundFileFormat getFileFormat() override;
    // Tag 1: 8 bit 69, 16 bit 16, 24 bit 17, 32 bit 18; tag 3: 19; Microsoft
    // ADPCM 73; IMA ADPCM 72.
    GNAudioSampleFormat getSampleFormat() override;
    GNAudioChannelFormat getChannelCount() override;
    double getSampleRate() override;
    int64_t getSampleCount() override;
    // The base's copy, then, for PCM and float data,
    // "Sonavire1WaveSampleCount": the sample count minus the data chunk's
    // offset in frames.
    void copyChunks(GNDictionary* destination) override;
    // Frames outside 0 ... sample count - 1 are 0: the bytes after the data
    // chunk never become audio. A failed or short read of an ADPCM block
    // raises "GNSoundFileCannotReadFileException".
    void readSamples(float* const* channelBuffers, int64_t start, int32_t count) override;

    // The answer of a file's first `length` bytes (a RIFF mark at least) in
    // a file of `fileSize` bytes: Readable for PCM or float data whose
    // format chunk and data chunk, each once and of even size, fill the
    // RIFF form and the file exactly; Unreadable for a header too short or
    // not WAVE; Undecided for everything else, which the reader's full
    // walk answers.
    static HeaderAnswer judgeHeader(const uint8_t* bytes, int64_t length, int64_t fileSize);

    // For WAVE_FORMAT_EXTENSIBLE the tag of its sub-format.
    int32_t getFormatTag() const { return _formatTag; }
    int64_t getDataOffset() const { return _dataOffset; }
    // The ADPCM kinds' block facts; 0 for PCM and float data.
    int32_t getFramesPerBlock() const { return _samplesPerBlock; }
    int32_t getBlockAlign() const { return _blockAlign; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    bool readChunkHeader(ChunkHeader* header, int64_t limit);
    GNData* readChunkData(const ChunkHeader& header);
    void handleChunk(ChunkHeader& header, GNDictionary* chunks, GNList* privateChunks);
    void readFormatChunk(GNData* data);
    // WAVE_FORMAT_EXTENSIBLE of PCM or float data reads as its sub-format;
    // any other sub-format raises "GNSoundFileFormatNotSupportedException".
    void readExtensibleFormat(GNSoundFileByteReader& reader);
    void readDataChunk(ChunkHeader& header);
    void readCueChunk(GNData* data, GNDictionary* chunks);
    void readListChunk(const ChunkHeader& header, GNData* data, GNDictionary* chunks, GNList* privateChunks);
    void readSamplerChunk(GNData* data, GNDictionary* chunks);
    void readRegionChunk(GNData* data, GNDictionary* chunks);
    void readBroadcastChunk(GNData* data, GNDictionary* chunks);
    void finishOpening();
    void readBlocks(float* const* channelBuffers, int64_t start, int32_t count);
    // Decodes one block of `length` bytes into the decode buffer and answers
    // how many of its frames its bytes held.
    int32_t decodeMicrosoftBlock(int64_t length);
    int32_t decodeIMABlock(int64_t length);

    GNRef<GNString> _name;
    int64_t _fileSize = 0;
    int64_t _riffLimit = 0;
    int32_t _formatTag = 0;
    int32_t _channels = 0;
    uint32_t _sampleRate = 0;
    int32_t _blockAlign = 0;
    int32_t _bitsPerSample = 0;
    int32_t _bytesPerSample = 0;
    GNAudioSampleFormat _sampleFormat = GNAudioSampleFormatUndefined;
    bool _hasFormat = false;
    int64_t _dataOffset = -1;
    int64_t _dataSize = -1;
    int64_t _sampleCount = 0;
    // ADPCM: frames per block, the coefficient pairs of Microsoft ADPCM, and
    // a block with its decoded frames (interleaved 16-bit values).
    int32_t _samplesPerBlock = 0;
    int32_t _coefficientCount = 0;
    int16_t _coefficients[255][2] = {};
    uint8_t* _blockBuffer = nullptr;
    int16_t* _decodedFrames = nullptr;
};

/*
 * Provides what the writers of the separate file formats share: choosing the writer for a format,
 * turning float channels into interleaved file samples, and building the region list's bytes. A
 * caller gets an opened writer from createWriterForPath, writes samples, and closes it. The
 * scratch buffer and the clip level belong to the writer and serve all its sample writes.
 */
#include "GNAudio/GNSoundFileWriter.h"

#include "GNAudio/GNSoundFileAIFFWriter.h"
#include "GNAudio/GNSoundFileSDIIWriter.h"
#include "GNAudio/GNSoundFileSNDWriter.h"
#include "GNAudio/GNSoundFileWAVEWriter.h"
#include "GNAudio/GNSoundFileByteWriter.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cstring>

GN_DEFINE_CLASS(GNSoundFileWriter, GNObject) { }

namespace {

template <typename T>
T* objectForKey(GNDictionary* dictionary, const char* name)
{
    return dictionary ? dynamic_cast<T*>(dictionary->getObjectForKey(GNString::createStaticWithConstCString(name)))
                      : nullptr;
}

int64_t numberForKey(GNDictionary* dictionary, const char* name, int64_t defaultValue)
{
    GNNumber* number = objectForKey<GNNumber>(dictionary, name);
    return number ? number->getLongLongValue() : defaultValue;
}

constexpr int64_t kScratchSize = 65536;

} // namespace

GNSoundFileWriter::~GNSoundFileWriter()
{
    // The buffer is made by the first sample write and kept for later ones, so it is freed only
    // here.
    GNFree(_scratch);
}

// Meant for a subclass's release, where an exception must not get out: it is caught and logged,
// and the release can continue.
void GNSoundFileWriter::closeWhileReleasing(const char* writerName)
{
    GN_DURING
        closeFile();
    GN_HANDLER
        GNLog("%s: the file released while open could not be completed: %s", writerName,
            localException->getReason() ? localException->getReason()->getCString() : "");
    GN_ENDHANDLER
}

void GNSoundFileWriter::setClipLevel(float level)
{
    _clipLevel = level;
}

// Converts and writes the frames in stretches that fit the scratch buffer, so memory use does not
// grow with the count. A failed write raises, and stretches before it are already in the file.
void GNSoundFileWriter::writeInterleavedSamples(GNFile* file, const float* const* channelBuffers, int32_t count,
    GNAudioSampleFormat sampleFormat, int32_t channels)
{
    const int64_t frameBytes = static_cast<int64_t>(GNAudioGetSampleFormatBytesPerSample(sampleFormat)) * channels;
    if (count <= 0 || frameBytes <= 0)
        return;
    if (!_scratch)
        _scratch = static_cast<uint8_t*>(GNMalloc(kScratchSize));
    // For 16-bit stereo 65536 / 4 = 16384 frames, so 100000 frames take six full stretches and one
    // of 1696. A frame must fit the buffer: with 0 frames per stretch the loop would not advance.
    const int64_t framesPerStretch = kScratchSize / frameBytes;
    for (int64_t done = 0; done < count;) {
        const int64_t frames = std::min<int64_t>(framesPerStretch, count - done);
        GNAudioInterleaveFromFloat(channelBuffers, done, channels, _scratch, sampleFormat,
            static_cast<int32_t>(frames), _clipLevel);
        if (!file->writeBytes(_scratch, frames * frameBytes))
            GNException::raiseWithFormat(GNSoundFileCannotWriteFileException, "Cannot write samples to %@.",
                file->getFilePath());
        done += frames;
    }
}

GNSoundFileWriter* GNSoundFileWriter::createWriterForPath(GNFilePath* path, GNSoundFileFormat fileFormat,
    GNAudioChannelFormat channelFormat, double sampleRate, GNAudioSampleFormat sampleFormat, GNDictionary* chunks)
{
    GNOwned<GNSoundFileWriter> writer;
    switch (fileFormat) {
    case GNSoundFileFormatNeXTSun: writer = GNSoundFileSNDWriter::allocAndInit(); break;
    case GNSoundFileFormatWAVE: writer = GNSoundFileWAVEWriter::allocAndInit(); break;
    case GNSoundFileFormatAIFF: writer = GNSoundFileAIFFWriter::allocAndInit(); break;
    case GNSoundFileFormatSoundDesignerII: writer = GNSoundFileSDIIWriter::allocAndInit(); break;
    default:
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException, "No writer for file format %d.",
            fileFormat);
        return nullptr;
    }
    // The writer is returned only when opening succeeds; an exception from here goes on to the
    // caller.
    writer->openFile(path, fileFormat, channelFormat, sampleRate, sampleFormat, chunks);
    return writer.autorelease();
}

void GNSoundFileWriter::openFile(GNFilePath*, GNSoundFileFormat, GNAudioChannelFormat, double, GNAudioSampleFormat,
    GNDictionary*)
{
    GN_NOT_IMPLEMENTED();
}

void GNSoundFileWriter::closeFile()
{
    GN_NOT_IMPLEMENTED();
}

void GNSoundFileWriter::writeSamples(const float* const*, int32_t)
{
    GN_NOT_IMPLEMENTED();
}

// Does nothing instead of raising, so callers may ask any writer, including one whose format has
// no override.
void GNSoundFileWriter::updateSizes() { }

// Writes a count, then records of one fixed size: 16 bytes of identifier, five 64-bit numbers and
// 32 bytes of name make 88, so two regions take 4 + 176 = 180 bytes.
std::vector<uint8_t> GNSoundFileWriter::createRegionBody(GNDictionary* regionList, int64_t framesWritten,
    bool bigEndian)
{
    GNSoundFileByteWriter body(bigEndian);
    GNList* regions = objectForKey<GNList>(regionList, "regions");
    const int32_t count = regions ? regions->getCount() : 0;
    body.writeUInt32(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // An entry that is no dictionary gives null and is written with default values, which
        // keeps the number of records equal to the count.
        auto* region = dynamic_cast<GNDictionary*>(regions->getObjectAtIndex(i));
        body.writeDataField(objectForKey<GNData>(region, "DigiDesign umid"), 16);
        body.writeUInt64(static_cast<uint64_t>(numberForKey(region, "startFrame", 0)));
        // A region without a stop frame reaches to the end of what was written.
        body.writeUInt64(static_cast<uint64_t>(numberForKey(region, "stopFrame", framesWritten)));
        for (const char* name : { "syncFrame", "userTimeStamp", "timeStamp" })
            body.writeUInt64(static_cast<uint64_t>(numberForKey(region, name, 0)));
        // A length byte and at most 31 characters: longer names are cut.
        std::vector<uint8_t> name = GNSoundFileByteWriter::textBytes(objectForKey<GNString>(region, "name"));
        // A name of 40 bytes is stored with length 31 and no zeros after it; one of 5 bytes is
        // followed by 26 zeros, so the record keeps its size.
        const auto length = static_cast<uint8_t>(std::min<size_t>(name.size(), 31));
        body.writeUInt8(length);
        body.writeBytes(name.data(), length);
        body.writeZeros(31 - length);
    }
    return body.getBytes();
}

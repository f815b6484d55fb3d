#include "GNAudio/GNSoundFileWriter.h"

#include "GNAudio/GNSoundFileWAVEWriter.h"
#include "GNFoundation/GNException.h"

GN_DEFINE_CLASS(GNSoundFileWriter, GNObject) { }

GNSoundFileWriter* GNSoundFileWriter::createWriterForPath(GNFilePath* path, GNSoundFileFormat fileFormat,
    GNAudioChannelFormat channelFormat, double sampleRate, GNAudioSampleFormat sampleFormat, GNDictionary* chunks)
{
    // The NeXT/Sun (1), AIFF (3) and Sound Designer II (4) writers join here
    // as their formats are built.
    GNOwned<GNSoundFileWriter> writer;
    switch (fileFormat) {
    case GNSoundFileFormatWAVE: writer = GNSoundFileWAVEWriter::allocAndInit(); break;
    default:
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException, "No writer for file format %d.",
            fileFormat);
        return nullptr;
    }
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

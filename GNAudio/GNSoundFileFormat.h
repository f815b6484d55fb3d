#pragma once

#include <cstdint>

// The codes and failure names every sound-file reader, writer and the sound
// file itself share.

// The file format of a sound file, a reader, a writer, a recording or an
// export: 2 (WAVE) is the default.
using GNSoundFileFormat = int32_t;
constexpr GNSoundFileFormat GNSoundFileFormatNeXTSun = 1;
constexpr GNSoundFileFormat GNSoundFileFormatWAVE = 2;
constexpr GNSoundFileFormat GNSoundFileFormatAIFF = 3;
constexpr GNSoundFileFormat GNSoundFileFormatSoundDesignerII = 4;

// Raised by name. The first lets the reader factory try the next format; the
// first three happen in ordinary control flow (probing files) and are
// registered as silent by the audio layer's start-up.
constexpr const char* GNSoundFileFormatNotSupportedException = "GNSoundFileFormatNotSupportedException";
constexpr const char* GNSoundFileCannotOpenFileException = "GNSoundFileCannotOpenFileException";
constexpr const char* GNSoundFileCannotReadFileException = "GNSoundFileCannotReadFileException";
constexpr const char* GNSoundFileCannotWriteFileException = "GNSoundFileCannotWriteFileException";

// Whether bit 0x100 of a channel format may carry this many channels in its
// low byte: the channel formats of files are 1, 2 or 256 + n.
constexpr int32_t GNSoundFileMaximumChannelCount = 255;

// The channel format a reader reports for a count of channels.
constexpr int32_t GNSoundFileChannelFormatForCount(int32_t channels)
{
    return channels == 1 || channels == 2 ? channels : 0x100 + channels;
}

// The text fields that open a WAVE "bext" chunk, in order, with their fixed
// lengths in bytes; the reader and the writer walk the same table.
struct GNSoundFileBroadcastTextField {
    const char* name;
    int64_t length;
};
constexpr GNSoundFileBroadcastTextField GNSoundFileBroadcastTextFields[] = { { "Description", 256 },
    { "Originator", 32 }, { "OriginatorRef", 32 }, { "Date", 10 }, { "Time", 8 } };

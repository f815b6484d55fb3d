#pragma once

#include <cstdint>

class GNList;
class GNString;

// The routines the whole audio layer shares: channel formats with their names
// and channel descriptions, sample-format codes with their sizes, conversion
// of sample data between formats, clipping, clearing, copying and mixing of
// channel buffers, a float ring buffer, and the gain laws of every fader.
// Samples inside the engine are 32-bit floats with full scale at ±1.0, one
// buffer per channel; buffer sizes count frames.

// --- Start-up ----------------------------------------------------------------

// The audio layer's start-up: registers the names it raises in ordinary
// control flow (the sound-file readers' "GNSoundFileFormatNotSupportedException",
// "GNSoundFileCannotReadFileException" and "GNSoundFileCannotOpenFileException")
// as silent. It runs when the program starts, from this library's static
// initialisation; calling it again changes nothing.
void GNAudioStartUp();

// --- Channel formats ---------------------------------------------------------

// 0 none, 1 mono, 2 stereo, 4 front and rear stereo pairs, 6 5.1 surround;
// a value with the bus bit set is a bus whose channel count is its low byte.
using GNAudioChannelFormat = int32_t;
constexpr GNAudioChannelFormat GNAudioMono = 1;
constexpr GNAudioChannelFormat GNAudioStereo = 2;
constexpr GNAudioChannelFormat GNAudioBusChannelFormatBit = 0x100;

// The low byte for a bus, else the format itself (so 4 and 6 count 4 and 6).
constexpr int32_t GNAudioGetChannelCount(GNAudioChannelFormat format)
{
    return (format & GNAudioBusChannelFormatBit) ? (format & 0xFF) : format;
}

// 1 "Mono", 2 "Stereo", 6 "Dolby 5.1", exactly 0x100 "Bus (0 channels)",
// 0 null, anything else "Unknown channel format".
GNString* GNAudioGetChannelFormatName(GNAudioChannelFormat format);
// A list of dictionaries with "name" and "channelFormat". The lists of 1, 2,
// 4 and 6 are made once and shared; any other format gets a new autoreleased
// list of one mono entry per channel ("Mono 1", "Mono 2", ...); 0 gives null.
GNList* GNAudioGetChannelDescriptions(GNAudioChannelFormat format);

// --- Sample formats ----------------------------------------------------------

// Codes below 16 are big-endian, 16 to 63 little-endian, 64 and above in
// host order.
using GNAudioSampleFormat = int32_t;
constexpr GNAudioSampleFormat GNAudioSampleFormatInt16 = 64;
constexpr GNAudioSampleFormat GNAudioSampleFormatInt24 = 65;
constexpr GNAudioSampleFormat GNAudioSampleFormatInt32 = 66;
constexpr GNAudioSampleFormat GNAudioSampleFormatInt8 = 67;
constexpr GNAudioSampleFormat GNAudioSampleFormatFloat32 = 68;
constexpr GNAudioSampleFormat GNAudioSampleFormatUInt8 = 69;
constexpr GNAudioSampleFormat GNAudioSampleFormatULaw = 70;
constexpr GNAudioSampleFormat GNAudioSampleFormatALaw = 71;
constexpr GNAudioSampleFormat GNAudioSampleFormatIMAADPCM = 72;
constexpr GNAudioSampleFormat GNAudioSampleFormatMSADPCM = 73;
constexpr GNAudioSampleFormat GNAudioSampleFormatUndefined = 9999;

GNString* GNAudioGetSampleFormatName(GNAudioSampleFormat format);
// The form sound files report: 64, 65, 66, 67, 68 or 9999.
GNAudioSampleFormat GNAudioNormalizeSampleFormat(GNAudioSampleFormat format);
// 0 for formats without a fixed size (compressed or undefined).
int32_t GNAudioGetSampleFormatBytesPerSample(GNAudioSampleFormat format);
int32_t GNAudioGetSampleFormatBitsPerSample(GNAudioSampleFormat format);
// The clip level writers use before converting.
float GNAudioGetSampleFormatMaxValue(GNAudioSampleFormat format);

// Converts `count` samples through 32-bit floats; strides and offsets count
// samples, not bytes. A big-endian input of 2 or 4 bytes is byte-swapped in
// place first (the input serves as scratch space and is left in host order).
// Integer outputs clamp at full scale and take NaN as 0. An unsupported side
// (no fixed size, or 8 bytes) is logged and nothing is written.
// Audio thread; allocates nothing.
void GNAudioConvertSampleFormat(void* input, GNAudioSampleFormat inputFormat, int32_t inputStride,
    int32_t inputOffset, void* output, GNAudioSampleFormat outputFormat, int32_t outputStride,
    int32_t outputOffset, int32_t count) noexcept;
// Converts `frames` interleaved frames of `channels` channels to floats, the
// same floats GNAudioConvertSampleFormat makes of each channel, into one
// buffer per channel from `outputOffset` on (null buffers are skipped), in
// one pass over the input, which is only read. The sound-file readers' inner
// loop. Audio thread; allocates nothing.
void GNAudioDeinterleaveToFloat(const void* input, GNAudioSampleFormat format, int32_t channels,
    float* const* outputs, int64_t outputOffset, int32_t frames) noexcept;
// The other way: `frames` frames of one float buffer per channel, each from
// `inputOffset` on (a null buffer gives silence), to interleaved samples
// of `format`, in one pass. Samples of integer formats are first limited to
// ±`limit` (infinity: not at all); float samples are written bit for bit.
// Every sample gets the bytes GNAudioConvertSampleFormat makes of it. The
// sound-file writers' inner loop. Audio thread; allocates nothing.
void GNAudioInterleaveFromFloat(const float* const* inputs, int64_t inputOffset, int32_t channels, void* output,
    GNAudioSampleFormat format, int32_t frames, float limit) noexcept;

// --- Channel buffers ---------------------------------------------------------

// Mode 1 limits every sample to ±threshold; mode 2 raises
// "GNNotImplementedException"; other modes do nothing.
// Audio thread; allocates nothing (mode 1).
void GNAudioClipBuffer(float* buffer, int32_t count, int32_t mode, float threshold);

// Each output channel takes input channel 0, 1, 2, ... cycling back to 0.
// Audio thread; allocates nothing.
void GNAudioCopyChannels(float* const* inputs, GNAudioChannelFormat inputFormat, float* const* outputs,
    GNAudioChannelFormat outputFormat, int32_t frameCount);
// Audio thread; allocate nothing.
void GNAudioClearBuffer(void* buffer, GNAudioSampleFormat format, int32_t frameCount) noexcept;
void GNAudioClearChannels(float* const* channels, GNAudioSampleFormat format, int32_t frameCount,
    GNAudioChannelFormat channelFormat) noexcept;
// Adds the source floats to the destination floats; the sample format is
// not used.
void GNAudioMixChannels(float* const* destinations, float* const* sources, GNAudioSampleFormat format,
    int32_t frameCount, GNAudioChannelFormat channelFormat) noexcept;

// destination += factor * source, every product rounded to float; the
// measuring form answers the largest magnitude added (0 for no frames), the
// level a meter shows. The blocks must not overlap. Audio thread; allocate nothing.
void GNAudioAddScaled(float* destination, const float* source, float factor, int32_t frameCount) noexcept;
float GNAudioAddScaledMeasuring(float* destination, const float* source, float factor, int32_t frameCount) noexcept;
// buffer *= gain; answers the largest magnitude of the products and `peak`.
float GNAudioScaleMeasuring(float* buffer, float gain, int32_t frameCount, float peak) noexcept;

// One zeroed block: the pointer table, then one buffer per channel, each
// large enough for frameCount samples of the format (floats for formats
// without a fixed size) and 16-byte aligned. Free it with
// GNAudioDeleteChannelBuffers. Not on the audio thread.
float** GNAudioNewChannelBuffers(GNAudioSampleFormat format, int32_t frameCount, GNAudioChannelFormat channelFormat);
void GNAudioDeleteChannelBuffers(float** buffers);

// --- Ring buffer --------------------------------------------------------------

struct GNAudioRingBuffer {
    int32_t position;  // -1 when new
    int32_t size;      // a power of two
    int32_t mask;      // size - 1
    float* samples;    // size floats, zeroed
};

// The size must be a power of two (the assertion "(size & (size - 1)) == 0").
GNAudioRingBuffer* GNAudioNewRingBuffer(int32_t size);
void GNAudioDeleteRingBuffer(GNAudioRingBuffer* ring);

// --- Gains -------------------------------------------------------------------

float GNAudioGainToDecibels(float gain);
// The fader law: linear from 0 up to the knee at position 0.15, then 30 dB
// per unit of travel, so that position 1 is unity gain.
float GNAudioGainFromFaderPosition(float position);
float GNAudioFaderPositionFromGain(float gain);

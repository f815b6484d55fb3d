/*
 * Describes channel and sample formats, converts samples between them, and provides the buffer,
 * ring-buffer and fader helpers built on those descriptions. A format number is first reduced to a
 * byte size and a SampleKind, and a conversion between different formats passes through a float
 * with full scale at 1.0. Single strided channels go through GNAudioConvertSampleFormat(), which
 * swaps bytes in place, while whole interleaved buffers go through templates that swap sample by
 * sample and leave their input alone. Both paths swap big-endian samples without asking, so host
 * order here means little-endian.
 */
#include "GNAudio/GNAudioBase.h"

#include "GNAudio/GNSoundFileFormat.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The names the audio layer shows, in the current language.
GNString* audioString(const char* key)
{
    return GNGetLocalizedString(key);
}

// --- Channel descriptions ----------------------------------------------------

// A description entry owned by the caller (+1): it must not need a pool,
// as the shared lists are made on whichever thread asks first.
GNOwned<GNDictionary> newChannelDescription(GNString* name, GNAudioChannelFormat format)
{
    // Setting objects directly and handing back an owning reference avoids autoreleased helpers
    // for the entry and its number.
    GNOwned<GNDictionary> entry = GNDictionary::allocAndInit();
    GNOwned<GNNumber> number = GNNumber::allocAndInit();
    number->setIntValue(format);
    entry->setObjectForKey(name, GNString::createStaticWithConstCString("name"));
    entry->setObjectForKey(number, GNString::createStaticWithConstCString("channelFormat"));
    return entry;
}

// Makes a list of one or two entries; without a second name, the second format is ignored. The
// reference is detached, so nobody releases the list.
GNList* newSharedDescriptions(const char* first, GNAudioChannelFormat firstFormat, const char* second = nullptr,
    GNAudioChannelFormat secondFormat = 0)
{
    GNList* list = GNList::allocAndInit().detach();  // kept for the life of the process
    list->addObject(newChannelDescription(audioString(first), firstFormat).get());
    if (second)
        list->addObject(newChannelDescription(audioString(second), secondFormat).get());
    return list;
}

// The names are looked up once, when the first caller asks, and keep the language of that moment.
// The four-channel layout is two stereo pairs and the six-channel one a single entry, so the
// number of entries is not the number of channels.
struct SharedDescriptions {
    GNList* mono = newSharedDescriptions("Mono", GNAudioMono);
    GNList* stereo = newSharedDescriptions("Stereo", GNAudioStereo);
    GNList* frontRear = newSharedDescriptions("Stereo Front", GNAudioStereo, "Stereo Rear", GNAudioStereo);
    GNList* surround = newSharedDescriptions("Dolby51", 6);
};

// Made once, kept for the life of the process.
const SharedDescriptions& sharedDescriptions()
{
    // A function-local static is initialised by one thread while others wait, so two first callers
    // cannot build two sets.
    static const SharedDescriptions* shared = new SharedDescriptions();
    return *shared;
}

// --- Sample formats ----------------------------------------------------------

bool isBigEndian(GNAudioSampleFormat format)
{
    // Formats 0 to 15 hold big-endian samples; all other numbers, negative ones included, count as
    // not big-endian.
    return format >= 0 && format < 16;
}

// What a side of a conversion holds.
enum class SampleKind { Int8, UInt8, Int16, Int24, Int32, Float32, Unsupported };

// Goes by the byte size first and looks at the format itself only where one size has two kinds.
// Format 19 has 4 bytes and normalises to float, so it is Float32; format 8 also has 4 bytes but
// normalises to undefined, so it is treated as Int32. Format 4 with its 8 bytes and the compressed
// ones with 0 are Unsupported.
SampleKind classify(GNAudioSampleFormat format)
{
    switch (GNAudioGetSampleFormatBytesPerSample(format)) {
    case 1: return format == GNAudioSampleFormatInt8 ? SampleKind::Int8 : SampleKind::UInt8;
    case 2: return SampleKind::Int16;
    case 3: return SampleKind::Int24;
    case 4:
        return GNAudioNormalizeSampleFormat(format) == GNAudioSampleFormatFloat32 ? SampleKind::Float32
                                                                                  : SampleKind::Int32;
    default: return SampleKind::Unsupported;
    }
}

// Truncates toward zero and clamps at the integer's range; NaN gives 0. A
// plain conversion of a value beyond the range is undefined.
template <typename Int>
Int toInteger(double value)
{
    // NaN is the one value not equal to itself. It must go before the clamp, because the
    // comparisons in max and min are false for it and would let it through.
    value = value == value ? value : 0.0;  // NaN
    constexpr double kMin = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double kMax = static_cast<double>(std::numeric_limits<Int>::max());
    // Both ends are whole numbers, so clamping before the conversion (which
    // truncates) gives what truncating first would; without branches the
    // writers' loops become vector instructions.
    const double clamped = std::min(std::max(value, kMin), kMax);
    return static_cast<Int>(clamped);
}

// Offset, stride and index count samples, not bytes. The right channel of a 16-bit stereo buffer
// has offset 1 and stride 2, so index 3 lies at (1 + 3 * 2) * 2 = byte 14. Widening to 64 bits
// before multiplying keeps long buffers from overflowing.
uint8_t* sampleAt(void* base, int32_t bytes, int32_t offset, int32_t stride, int32_t index)
{
    return static_cast<uint8_t*>(base) + (static_cast<int64_t>(offset) + static_cast<int64_t>(index) * stride) * bytes;
}

// Touches only the samples of one channel. Calling it twice restores the buffer.
void swapAlongStride(void* base, int32_t bytes, int32_t offset, int32_t stride, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* at = sampleAt(base, bytes, offset, stride, i);
        std::reverse(at, at + bytes);
    }
}

// Two- and four-byte samples must already be in host order; bigEndian matters only for 24-bit
// ones, whose bytes are picked one by one. The copies through memcpy are there because a sample in
// a file buffer need not be aligned.
float readSample(const uint8_t* at, SampleKind kind, bool bigEndian)
{
    switch (kind) {
    case SampleKind::Int8: return static_cast<float>(static_cast<int8_t>(at[0]) * 0.0078125);
    // Maps 0 to -1.0 and 255 to 1.0.
    case SampleKind::UInt8: return static_cast<float>(at[0] * 2.0 / 255.0 - 1.0);
    case SampleKind::Int16: {
        int16_t value;
        std::memcpy(&value, at, sizeof value);
        return static_cast<float>(value) * (1.0f / 32768.0f);
    }
    case SampleKind::Int24: {
        // The three bytes go into the top of a 32-bit word, so the sign bit lands in place without
        // a separate extension, and the 32-bit scale fits. Bytes 40 00 00, highest first, give
        // 0x40000000 and thus 0.5. A 24-bit value fits a float's precision, so nothing is rounded.
        const uint32_t high = bigEndian ? at[0] : at[2];
        const uint32_t low = bigEndian ? at[2] : at[0];
        const auto value = static_cast<int32_t>((high << 24) | (uint32_t { at[1] } << 16) | (low << 8));
        return static_cast<float>(value) * (1.0f / 2147483648.0f);
    }
    case SampleKind::Int32: {
        int32_t value;
        std::memcpy(&value, at, sizeof value);
        return static_cast<float>(value) * (1.0f / 2147483648.0f);
    }
    case SampleKind::Float32: {
        float value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    case SampleKind::Unsupported: break;
    }
    return 0.0f;
}

// The counterpart of readSample(), with the same rule: samples of two and four bytes are written
// in host order and swapped by the caller, while 24-bit ones are placed in their final order here.
void writeSample(uint8_t* at, SampleKind kind, bool bigEndian, float x)
{
    switch (kind) {
    // The largest value, 127, stands for 1.0; the cast to uint8_t only stores the signed value's
    // bit pattern.
    case SampleKind::Int8: at[0] = static_cast<uint8_t>(toInteger<int8_t>(x * 127.0)); break;
    case SampleKind::UInt8: at[0] = toInteger<uint8_t>((x + 1.0) * 255.0 * 0.5); break;
    case SampleKind::Int16: {
        // 0.5 becomes 16384 and -1.0 becomes -32768, while 1.0 would be 32768 and is clamped to
        // 32767.
        const int16_t value = toInteger<int16_t>(x * 32768.0);
        std::memcpy(at, &value, sizeof value);
        break;
    }
    case SampleKind::Int24: {
        // Scaled to 32 bits and cut to the upper three bytes, the reverse of the read. Dropping
        // the lowest byte rounds toward minus infinity.
        const auto value = static_cast<uint32_t>(toInteger<int32_t>(x * 2147483648.0));
        at[bigEndian ? 0 : 2] = static_cast<uint8_t>(value >> 24);
        at[1] = static_cast<uint8_t>(value >> 16);
        at[bigEndian ? 2 : 0] = static_cast<uint8_t>(value >> 8);
        break;
    }
    case SampleKind::Int32: {
        // The product is computed in double precision because a float cannot hold 2147483647, the
        // upper end of the clamp.
        const int32_t value = toInteger<int32_t>(x * 2147483648.0);
        std::memcpy(at, &value, sizeof value);
        break;
    }
    case SampleKind::Float32: std::memcpy(at, &x, sizeof x); break;
    case SampleKind::Unsupported: break;
    }
}

// Samples along a buffer: every `stride`th of `bytes` bytes from `offset`.
struct Run {
    // Not const, since the same type describes the input and the output side. The caller's buffer
    // must hold offset + (count - 1) * stride + 1 samples.
    void* base;
    int32_t bytes;
    int32_t offset;
    int32_t stride;
    bool bigEndian;
};

// Always inlined: where the kinds are constants the loop tests neither per
// sample.
[[gnu::always_inline]] inline void convertSamples(
    const Run& input, const Run& output, SampleKind from, SampleKind to, int32_t count)
{
    // Goes forward and handles one sample completely before the next.
    for (int32_t i = 0; i < count; ++i) {
        const float x
            = readSample(sampleAt(input.base, input.bytes, input.offset, input.stride, i), from, input.bigEndian);
        writeSample(sampleAt(output.base, output.bytes, output.offset, output.stride, i), to, output.bigEndian, x);
    }
}

// Below this position the fader is linear so that it reaches a true zero; an exponential curve
// alone never would.
constexpr double kFaderKnee = 0.15;
// Decades of gain over the full travel: each tenth of the fader above the knee is 0.15 decades, or
// 3 dB.
constexpr double kFaderSlope = 1.5;

// 10^-1.275, the gain at the knee.
double faderKneeGain()
{
    // The exponent is (0.15 - 1) * 1.5 = -1.275, about 0.0531 or -25.5 dB. Taking it from the
    // curve itself makes the two pieces meet at the knee. If either constant changes, this
    // exponent must change with it.
    static const double kneeGain = std::pow(10.0, -1.275);
    return kneeGain;
}

// Every program that uses the audio layer links this file.
[[maybe_unused]] const bool gAudioLayerStarted = (GNAudioStartUp(), true);

} // namespace

// --- Start-up ----------------------------------------------------------------

void GNAudioStartUp()
{
    // Probing files raises these all the time: not worth a log line each.
    for (const char* name : { GNSoundFileFormatNotSupportedException, GNSoundFileCannotReadFileException,
             GNSoundFileCannotOpenFileException })
        GNRegisterSilentExceptionName(name);
}

// --- Channel formats ---------------------------------------------------------

GNString* GNAudioGetChannelFormatName(GNAudioChannelFormat format)
{
    // Names the common layouts; the names are looked up in the current language on each call,
    // unlike those in the shared lists.
    switch (format) {
    case 0: return nullptr;
    case GNAudioMono: return audioString("Mono");
    case GNAudioStereo: return audioString("Stereo");
    case 6: return audioString("Dolby 5.1");
    case GNAudioBusChannelFormatBit: return GNString::createWithFormatString(audioString("Bus (%i channels)"), 0);
    default: return audioString("Unknown channel format");
    }
}

GNList* GNAudioGetChannelDescriptions(GNAudioChannelFormat format)
{
    // Callers of the four known layouts receive the same shared list each time and must not change
    // it; other formats get a new list on each call.
    switch (format) {
    case 0: return nullptr;
    case GNAudioMono: return sharedDescriptions().mono;
    case GNAudioStereo: return sharedDescriptions().stereo;
    case 4: return sharedDescriptions().frontRear;
    case 6: return sharedDescriptions().surround;
    default: break;
    }
    GNList* list = GNList::create();
    // A layout without a list of its own is described as separate mono channels: a count of 3
    // gives "Mono 1", "Mono 2" and "Mono 3".
    const int32_t count = GNAudioGetChannelCount(format);
    for (int32_t i = 1; i <= count; ++i)
        list->addObject(
            newChannelDescription(GNString::createWithFormatString(audioString("Mono %d"), i), GNAudioMono).get());
    return list;
}

// --- Sample formats ----------------------------------------------------------

GNString* GNAudioGetSampleFormatName(GNAudioSampleFormat format)
{
    // Several numbers share a name because the name leaves out the byte order: 1, 17 and 65 are
    // all 24-bit linear.
    switch (format) {
    case 0:
    case 16:
    case 64: return audioString("16 bit linear PCM");
    case 1:
    case 17:
    case 65: return audioString("24 bit linear PCM");
    case 2:
    case 18:
    case 66: return audioString("32 bit linear PCM");
    case 3:
    case 19:
    case 68: return audioString("32 bit floating PCM");
    case 67:
    case 69: return audioString("8 bit linear PCM");
    case 70: return audioString("ULaw");
    case 71: return audioString("ALaw");
    case 72: return audioString("IMA ADPCM");
    case 73: return audioString("Microsoft ADPCM");
    default: return audioString("Unknown sample format");
    }
}

// Folds the numbers that differ only in their family onto one constant, so 3, 19 and 68 all give
// the 32-bit float. Byte order is lost, and both 8-bit formats give the same result, so code that
// needs either must look at the original number, as classify() and isBigEndian() do. Compressed
// and unlisted formats come out as undefined.
GNAudioSampleFormat GNAudioNormalizeSampleFormat(GNAudioSampleFormat format)
{
    switch (format) {
    case 0:
    case 16:
    case 64: return GNAudioSampleFormatInt16;
    case 1:
    case 17:
    case 65: return GNAudioSampleFormatInt24;
    case 2:
    case 18:
    case 66: return GNAudioSampleFormatInt32;
    case 3:
    case 19:
    case 68: return GNAudioSampleFormatFloat32;
    case 67:
    case 69: return GNAudioSampleFormatInt8;
    default: return GNAudioSampleFormatUndefined;
    }
}

// The size a sample occupies, which can exceed its significant bits: format 9 has 18 bits but
// takes 4 bytes. Zero means that no fixed size is known, and classify() turns that into
// Unsupported.
int32_t GNAudioGetSampleFormatBytesPerSample(GNAudioSampleFormat format)
{
    // The second family repeats the first one 16 higher, so 17 is looked up as 1 and gives 3
    // bytes, and 20 as 4 gives 8.
    if (format >= 16 && format <= 32)
        format -= 16;
    switch (format) {
    case 0:
    case 64: return 2;
    case 1:
    case 65: return 3;
    case 4: return 8;
    case 67:
    case 69: return 1;
    case 66:
    case 68: return 4;
    // Unlisted numbers from 0 to 63 count as 4-byte containers; negative ones and unlisted ones
    // from 64 up give 0.
    default: return format >= 0 && format < 64 ? 4 : 0;
    }
}

// The significant bits, not the storage. Formats 8 to 11 and 24 to 27 carry 16, 18, 20 or 24 bits
// in a 4-byte container.
int32_t GNAudioGetSampleFormatBitsPerSample(GNAudioSampleFormat format)
{
    switch (format) {
    case 0:
    case 16:
    case 64:
    case 8:
    case 24: return 16;
    case 9:
    case 25: return 18;
    case 10:
    case 26: return 20;
    case 1:
    case 17:
    case 65:
    case 11:
    case 27: return 24;
    case 4:
    case 20: return 64;
    case 67:
    case 69: return 8;
    case 66:
    case 68: return 32;
    default: return format >= 0 && format < 64 ? 32 : 0;
    }
}

// The largest float to write without reaching the integer's clamp. The 8- and 16-bit values lie
// just under 127/128 and 32767/32768.
float GNAudioGetSampleFormatMaxValue(GNAudioSampleFormat format)
{
    // Float formats have headroom beyond 1.0, so they get no practical limit. They are sorted out
    // first because their bit count alone would match that of 32-bit integers.
    switch (format) {
    case 3:
    case 4:
    case 19:
    case 20:
    case 68: return std::numeric_limits<float>::max();
    default: break;
    }
    switch (GNAudioGetSampleFormatBitsPerSample(format)) {
    case 8: return 0.992187f;
    case 16: return 0.999969f;
    case 24:
    case 32: return 0.999999f;
    default: return 1.0f;
    }
}

// Converts one strided channel; strides and offsets count samples. A big-endian input of 2 or 4
// bytes per sample is swapped in place and stays swapped afterwards, so the caller must own the
// buffer and must not convert the same samples twice. An unsupported format on either side is
// logged and leaves both buffers untouched.
void GNAudioConvertSampleFormat(void* input, GNAudioSampleFormat inputFormat, int32_t inputStride,
    int32_t inputOffset, void* output, GNAudioSampleFormat outputFormat, int32_t outputStride,
    int32_t outputOffset, int32_t count) noexcept
{
    const SampleKind inputKind = classify(inputFormat);
    if (inputKind == SampleKind::Unsupported) {
        GNLog("GNAudioConvertSampleFormat(): Unsupported input format.");
        return;
    }
    const SampleKind outputKind = classify(outputFormat);
    if (outputKind == SampleKind::Unsupported) {
        GNLog("GNAudioConvertSampleFormat(): Unsupported output format.");
        return;
    }
    const int32_t inputBytes = GNAudioGetSampleFormatBytesPerSample(inputFormat);
    const int32_t outputBytes = GNAudioGetSampleFormatBytesPerSample(outputFormat);
    const bool inputBigEndian = isBigEndian(inputFormat);
    const bool outputBigEndian = isBigEndian(outputFormat);
    // Samples of 3 bytes are not swapped here because readSample() and writeSample() place their
    // bytes by the byte order they are given; swapping them too would undo that.
    if (inputBigEndian && (inputBytes == 2 || inputBytes == 4))
        swapAlongStride(input, inputBytes, inputOffset, inputStride, count);

    const auto convert = [&](SampleKind from, SampleKind to) {
        convertSamples(Run { input, inputBytes, inputOffset, inputStride, inputBigEndian },
            Run { output, outputBytes, outputOffset, outputStride, outputBigEndian }, from, to, count);
    };
    // Equal formats are copied byte for byte, so no value is rounded and float NaNs survive. For
    // big-endian data the input was swapped above and the copy is swapped back below, which leaves
    // the output in its proper order. memmove allows both sides to be the same buffer.
    if (inputFormat == outputFormat) {
        for (int32_t i = 0; i < count; ++i)
            std::memmove(sampleAt(output, outputBytes, outputOffset, outputStride, i),
                sampleAt(input, inputBytes, inputOffset, inputStride, i), static_cast<size_t>(inputBytes));
    } else if (inputKind == SampleKind::Float32 && outputKind == SampleKind::Int16) {
        // What the writers of 16-bit files do with every buffer.
        convert(SampleKind::Float32, SampleKind::Int16);
    } else {
        // The same loop with kinds known only at run time, so the switches inside may be evaluated
        // for each sample.
        convert(inputKind, outputKind);
    }

    // The output is written in host order first and turned into big-endian only now, along its own
    // stride, so the other channels of an interleaved buffer are left alone.
    if (outputBigEndian && (outputBytes == 2 || outputBytes == 4))
        swapAlongStride(output, outputBytes, outputOffset, outputStride, count);
}

namespace {

// One sample of 2, 3 or 4 bytes in either byte order as a float, as
// readSample makes it of a sample already in host order.
template <SampleKind Kind, bool BigEndian>
float decodeSample(const uint8_t* at)
{
    // Unlike readSample(), this takes the bytes as they lie in the buffer and swaps a copy, so the
    // input can be const and be read again.
    if constexpr (Kind == SampleKind::Int16) {
        uint16_t bits;
        std::memcpy(&bits, at, sizeof bits);
        if constexpr (BigEndian)
            bits = __builtin_bswap16(bits);
        return static_cast<float>(static_cast<int16_t>(bits)) * (1.0f / 32768.0f);
    } else if constexpr (Kind == SampleKind::Int24) {
        const uint32_t high = BigEndian ? at[0] : at[2];
        const uint32_t low = BigEndian ? at[2] : at[0];
        const auto value = static_cast<int32_t>((high << 24) | (uint32_t { at[1] } << 16) | (low << 8));
        return static_cast<float>(value) * (1.0f / 2147483648.0f);
    } else {
        // The swap works on an integer, so a float variable never holds a pattern whose bytes are
        // still in the wrong order.
        uint32_t bits;
        std::memcpy(&bits, at, sizeof bits);
        if constexpr (BigEndian)
            bits = __builtin_bswap32(bits);
        if constexpr (Kind == SampleKind::Float32) {
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        } else {
            return static_cast<float>(static_cast<int32_t>(bits)) * (1.0f / 2147483648.0f);
        }
    }
}

// Mono and stereo, the common cases, in loops over frames of a known size
// that the compiler turns into vector instructions: the buffers never
// overlap.
template <SampleKind Kind, bool BigEndian, int64_t Bytes>
void deinterleaveMonoToFloat(const uint8_t* __restrict input, float* __restrict output, int32_t frames)
{
    // Floats in the host's byte order are the samples themselves: one copy,
    // bit for bit, instead of a copy per sample.
    if constexpr (Kind == SampleKind::Float32 && BigEndian == (std::endian::native == std::endian::big)) {
        // A negative frame count would turn into a huge size_t, hence the test; the loop in the
        // other branch needs none.
        if (frames > 0)
            std::memcpy(output, input, static_cast<size_t>(frames) * sizeof(float));
    } else {
        for (int32_t i = 0; i < frames; ++i)
            output[i] = decodeSample<Kind, BigEndian>(input + i * Bytes);
    }
}

// A frame is 2 * Bytes long with the right sample Bytes into it: for 24-bit samples, frame 5 has
// its left sample at byte 30 and its right one at 33. The __restrict pointers promise that the
// three buffers are distinct, which the caller checks for the two outputs.
template <SampleKind Kind, bool BigEndian, int64_t Bytes>
void deinterleaveStereoToFloat(const uint8_t* __restrict input, float* __restrict left, float* __restrict right,
    int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        left[i] = decodeSample<Kind, BigEndian>(input + i * 2 * Bytes);
        right[i] = decodeSample<Kind, BigEndian>(input + i * 2 * Bytes + Bytes);
    }
}

template <SampleKind Kind, bool BigEndian>
void deinterleaveToFloat(const uint8_t* input, int32_t channels, float* const* outputs, int64_t offset,
    int32_t frames)
{
    constexpr int64_t kBytes = Kind == SampleKind::Int16 ? 2 : (Kind == SampleKind::Int24 ? 3 : 4);
    // Held in 64 bits, so that i * frameBytes below does not overflow with long buffers.
    const int64_t frameBytes = kBytes * channels;
    if (channels == 1 && outputs[0]) {
        deinterleaveMonoToFloat<Kind, BigEndian, kBytes>(input, outputs[0] + offset, frames);
        return;
    }
    // Two equal output pointers would break the __restrict promise. They fall through to the loop
    // below, where the second channel overwrites the first.
    if (channels == 2 && outputs[0] && outputs[1] && outputs[0] != outputs[1]) {
        deinterleaveStereoToFloat<Kind, BigEndian, kBytes>(input, outputs[0] + offset, outputs[1] + offset, frames);
        return;
    }
    for (int32_t channel = 0; channel < channels; ++channel) {
        float* output = outputs[channel];
        // A null output means that the channel is not wanted; its samples are stepped over in the
        // input.
        if (!output)
            continue;
        output += offset;
        const uint8_t* at = input + channel * kBytes;
        for (int32_t i = 0; i < frames; ++i)
            output[i] = decodeSample<Kind, BigEndian>(at + i * frameBytes);
    }
}

// Turns the run-time kind into a template argument, so the loops contain no test of the format.
// False means that nothing was written and the caller must use the general path.
template <bool BigEndian>
bool deinterleaveWideSamples(SampleKind kind, const uint8_t* input, int32_t channels, float* const* outputs,
    int64_t offset, int32_t frames)
{
    switch (kind) {
    case SampleKind::Int16:
        deinterleaveToFloat<SampleKind::Int16, BigEndian>(input, channels, outputs, offset, frames);
        return true;
    case SampleKind::Int24:
        deinterleaveToFloat<SampleKind::Int24, BigEndian>(input, channels, outputs, offset, frames);
        return true;
    case SampleKind::Int32:
        deinterleaveToFloat<SampleKind::Int32, BigEndian>(input, channels, outputs, offset, frames);
        return true;
    case SampleKind::Float32:
        deinterleaveToFloat<SampleKind::Float32, BigEndian>(input, channels, outputs, offset, frames);
        return true;
    default:
        return false;
    }
}

} // namespace

// Splits an interleaved buffer into one float buffer per channel, writing from outputOffset in
// each. Each non-null output must have room for outputOffset + frames floats.
void GNAudioDeinterleaveToFloat(const void* input, GNAudioSampleFormat format, int32_t channels,
    float* const* outputs, int64_t outputOffset, int32_t frames) noexcept
{
    if (channels <= 0 || frames <= 0)
        return;
    const auto* bytes = static_cast<const uint8_t*>(input);
    const SampleKind kind = classify(format);
    // Both branches try the fast path for samples of 2, 3 and 4 bytes; only when it declines do
    // the 8-bit and unsupported formats go on. The const_cast below holds because the converter
    // swaps 2- and 4-byte samples alone, and an unsupported format returns before any swap. For an
    // unsupported format, the outputs keep their contents.
    if (isBigEndian(format) ? deinterleaveWideSamples<true>(kind, bytes, channels, outputs, outputOffset, frames)
                            : deinterleaveWideSamples<false>(kind, bytes, channels, outputs, outputOffset, frames))
        return;
    // 8-bit samples, which need no swapping, and unsupported formats, which
    // are logged, channel by channel.
    for (int32_t channel = 0; channel < channels; ++channel)
        if (float* output = outputs[channel])
            GNAudioConvertSampleFormat(const_cast<uint8_t*>(bytes), format, channels, channel,
                output + outputOffset, GNAudioSampleFormatFloat32, 1, 0, frames);
}

namespace {

// One float as a sample of the kind in either byte order: the bytes
// writeSample and the swap after it make.
template <SampleKind Kind, bool BigEndian>
void encodeSample(uint8_t* at, float x)
{
    // Swaps the finished integer before it is stored, so the output needs no second pass as in
    // GNAudioConvertSampleFormat(). 24-bit samples are left to writeSample(), which places bytes
    // by order itself, and so are 8-bit ones, which have no order.
    if constexpr (Kind == SampleKind::Int16) {
        auto bits = static_cast<uint16_t>(toInteger<int16_t>(x * 32768.0));
        if constexpr (BigEndian)
            bits = __builtin_bswap16(bits);
        std::memcpy(at, &bits, sizeof bits);
    } else if constexpr (Kind == SampleKind::Int32 || Kind == SampleKind::Float32) {
        uint32_t bits;
        if constexpr (Kind == SampleKind::Int32)
            bits = static_cast<uint32_t>(toInteger<int32_t>(x * 2147483648.0));
        else
            std::memcpy(&bits, &x, sizeof bits);
        if constexpr (BigEndian)
            bits = __builtin_bswap32(bits);
        std::memcpy(at, &bits, sizeof bits);
    } else {
        writeSample(at, Kind, BigEndian, x);
    }
}

// The distance between neighbouring samples in the output; it must agree with the number of bytes
// encodeSample() stores for the kind, or samples would overlap or leave gaps.
template <SampleKind Kind>
constexpr int64_t kSampleBytes = Kind == SampleKind::Int16 ? 2
    : Kind == SampleKind::Int24                           ? 3
    : (Kind == SampleKind::Int8 || Kind == SampleKind::UInt8) ? 1
                                                              : 4;

// Float samples are written bit for bit; the others are first limited.
template <SampleKind Kind>
float limited(float x, float limit)
{
    // Floats can carry values beyond full scale, so they pass unchanged. For the others, a limit
    // of 0.5 turns 0.8 into 0.5, which a 16-bit sample stores as 16384. NaN passes through the
    // clamp and becomes 0 in toInteger().
    if constexpr (Kind == SampleKind::Float32)
        return x;
    else
        return std::min(std::max(x, -limit), limit);
}

// Mono and stereo, the common cases, in loops the compiler turns into
// vector instructions; other layouts frame by frame, a missing channel as
// silence (0x80 in unsigned 8-bit samples, zero bytes in the others).
template <SampleKind Kind, bool BigEndian>
void interleaveFromFloat(const float* const* inputs, int64_t offset, int32_t channels, uint8_t* __restrict output,
    int32_t frames, float limit)
{
    constexpr int64_t kBytes = kSampleBytes<Kind>;
    // The two fast cases need all their channels present; a stereo buffer with a null channel
    // takes the general loop at the end.
    if (channels == 1 && inputs[0]) {
        const float* __restrict input = inputs[0] + offset;
        for (int32_t i = 0; i < frames; ++i)
            encodeSample<Kind, BigEndian>(output + i * kBytes, limited<Kind>(input[i], limit));
        return;
    }
    if (channels == 2 && inputs[0] && inputs[1]) {
        const float* __restrict left = inputs[0] + offset;
        const float* __restrict right = inputs[1] + offset;
        for (int32_t i = 0; i < frames; ++i) {
            // Left goes to byte i * 2 * kBytes and right one sample further: in 16-bit stereo,
            // frame 3 occupies bytes 12 to 15.
            encodeSample<Kind, BigEndian>(output + i * 2 * kBytes, limited<Kind>(left[i], limit));
            encodeSample<Kind, BigEndian>(output + i * 2 * kBytes + kBytes, limited<Kind>(right[i], limit));
        }
        return;
    }
    uint8_t* at = output;
    for (int32_t i = 0; i < frames; ++i) {
        // The write position advances for a missing channel as well, so the channels after it stay
        // at their places in the frame.
        for (int32_t channel = 0; channel < channels; ++channel, at += kBytes) {
            if (const float* input = inputs[channel])
                encodeSample<Kind, BigEndian>(at, limited<Kind>(input[offset + i], limit));
            else
                encodeSample<Kind, BigEndian>(at, 0.0f);
        }
    }
}

// Picks the loop for the kind once per buffer. Unlike the reading side it has cases for the 8-bit
// kinds too, so the writing needs no slower path.
template <bool BigEndian>
void interleaveSamples(SampleKind kind, const float* const* inputs, int64_t offset, int32_t channels,
    uint8_t* output, int32_t frames, float limit)
{
    switch (kind) {
    case SampleKind::Int8:
        interleaveFromFloat<SampleKind::Int8, BigEndian>(inputs, offset, channels, output, frames, limit);
        break;
    case SampleKind::UInt8:
        interleaveFromFloat<SampleKind::UInt8, BigEndian>(inputs, offset, channels, output, frames, limit);
        break;
    case SampleKind::Int16:
        interleaveFromFloat<SampleKind::Int16, BigEndian>(inputs, offset, channels, output, frames, limit);
        break;
    case SampleKind::Int24:
        interleaveFromFloat<SampleKind::Int24, BigEndian>(inputs, offset, channels, output, frames, limit);
        break;
    case SampleKind::Int32:
        interleaveFromFloat<SampleKind::Int32, BigEndian>(inputs, offset, channels, output, frames, limit);
        break;
    case SampleKind::Float32:
        interleaveFromFloat<SampleKind::Float32, BigEndian>(inputs, offset, channels, output, frames, limit);
        break;
    case SampleKind::Unsupported: break;
    }
}

} // namespace

// The reverse of GNAudioDeinterleaveToFloat(): reads frames samples from inputOffset in each
// channel and packs them from the start of output, which must hold frames * channels samples of
// the format. The limit should not be negative, as the clamp would then have its ends crossed.
void GNAudioInterleaveFromFloat(const float* const* inputs, int64_t inputOffset, int32_t channels, void* output,
    GNAudioSampleFormat format, int32_t frames, float limit) noexcept
{
    if (channels <= 0 || frames <= 0)
        return;
    const SampleKind kind = classify(format);
    if (kind == SampleKind::Unsupported) {
        // Zero bytes where the size is known, as a writer would otherwise
        // append whatever its buffer held.
        GNLog("GNAudioConvertSampleFormat(): Unsupported output format.");
        // An unsupported format can still have a size: format 4 with 2 channels and 100 frames
        // clears 8 * 2 * 100 = 1600 bytes. For compressed formats the size is 0 and nothing is
        // written.
        std::memset(output, 0,
            static_cast<size_t>(GNAudioGetSampleFormatBytesPerSample(format)) * static_cast<size_t>(channels)
                * static_cast<size_t>(frames));
        return;
    }
    auto* bytes = static_cast<uint8_t*>(output);
    if (isBigEndian(format))
        interleaveSamples<true>(kind, inputs, inputOffset, channels, bytes, frames, limit);
    else
        interleaveSamples<false>(kind, inputs, inputOffset, channels, bytes, frames, limit);
}

// --- Channel buffers ---------------------------------------------------------

void GNAudioClipBuffer(float* buffer, int32_t count, int32_t mode, float threshold)
{
    if (mode == 2)
        GN_NOT_IMPLEMENTED();
    if (mode != 1)
        return;
    // With mode 1 and a threshold of 0.8, 1.3 becomes 0.8 and -2.0 becomes -0.8. The threshold
    // must not be negative. Mode 0 leaves the buffer as it is.
    for (int32_t i = 0; i < count; ++i)
        buffer[i] = std::min(std::max(buffer[i], -threshold), threshold);
}

// Fills each output channel from the inputs in turn and mixes nothing: mono to stereo doubles the
// channel, stereo to six channels gives 0, 1, 0, 1, 0, 1, and stereo to mono keeps only the first
// channel.
void GNAudioCopyChannels(float* const* inputs, GNAudioChannelFormat inputFormat, float* const* outputs,
    GNAudioChannelFormat outputFormat, int32_t frameCount)
{
    const int32_t outputCount = GNAudioGetChannelCount(outputFormat);
    if (outputCount <= 0 || frameCount <= 0)
        return;
    const int32_t inputCount = GNAudioGetChannelCount(inputFormat);
    // The remainder below divides by this count, so an empty input format must not get that far.
    GN_ASSERT_TEXT(inputCount > 0, "inCount > 0");
    for (int32_t channel = 0; channel < outputCount; ++channel) {
        const float* source = inputs[channel % inputCount];
        // Input and output may share buffers, as when a chain works in place: an identical pointer
        // needs no copy, and memmove copes with partly overlapping ones.
        if (source != outputs[channel])
            std::memmove(outputs[channel], source, static_cast<size_t>(frameCount) * sizeof(float));
    }
}

void GNAudioClearBuffer(void* buffer, GNAudioSampleFormat format, int32_t frameCount) noexcept
{
    // The count is in samples of one channel. Checking it first keeps a negative one from becoming
    // a huge size; a format of unknown size clears nothing.
    if (frameCount > 0)
        std::memset(buffer, 0, static_cast<size_t>(frameCount) * GNAudioGetSampleFormatBytesPerSample(format));
}

// Clears separate channel buffers, not an interleaved one; none of the pointers may be null if
// frameCount is positive.
void GNAudioClearChannels(float* const* channels, GNAudioSampleFormat format, int32_t frameCount,
    GNAudioChannelFormat channelFormat) noexcept
{
    const int32_t count = GNAudioGetChannelCount(channelFormat);
    for (int32_t channel = 0; channel < count; ++channel)
        GNAudioClearBuffer(channels[channel], format, frameCount);
}

// Adds the sources onto what the destinations hold, so these must be cleared or filled beforehand.
// The format is not looked at: both sides are taken as floats. Sums are not limited and may exceed
// 1.0.
void GNAudioMixChannels(float* const* destinations, float* const* sources, GNAudioSampleFormat, int32_t frameCount,
    GNAudioChannelFormat channelFormat) noexcept
{
    const int32_t count = GNAudioGetChannelCount(channelFormat);
    for (int32_t channel = 0; channel < count; ++channel) {
        float* destination = destinations[channel];
        const float* source = sources[channel];
        for (int32_t i = 0; i < frameCount; ++i)
            destination[i] += source[i];
    }
}

namespace {

// Eight running maxima instead of one: the loop has no chain from one
// sample to the next and works eight lanes at once.
constexpr int32_t kLanes = 8;

// Joins the lanes at the end. The order in which samples were spread over them does not matter,
// since a maximum is the same in any order.
inline float largestOf(const float (&lanes)[kLanes]) noexcept
{
    float largest = lanes[0];
    for (int32_t k = 1; k < kLanes; ++k)
        largest = std::max(largest, lanes[k]);
    return largest;
}

} // namespace

// The buffers must not overlap: __restrict lets the compiler read several source samples before it
// writes.
void GNAudioAddScaled(float* __restrict destination, const float* __restrict source, float factor,
    int32_t frameCount) noexcept
{
    for (int32_t i = 0; i < frameCount; ++i)
        destination[i] += factor * source[i];
}

// The peak returned is that of the scaled source alone, not of the sum. With a factor of 0.5, a
// source of -0.8 adds -0.4 to a destination of 0.3, which leaves -0.1, and counts as 0.4.
float GNAudioAddScaledMeasuring(float* __restrict destination, const float* __restrict source, float factor,
    int32_t frameCount) noexcept
{
    float lanes[kLanes] = {};
    int32_t i = 0;
    for (; i + kLanes <= frameCount; i += kLanes)
        for (int32_t k = 0; k < kLanes; ++k) {
            const float value = factor * source[i + k];
            destination[i + k] += value;
            lanes[k] = std::max(lanes[k], std::fabs(value));
        }
    // The samples left over when the count is not a multiple of eight: 20 frames make two rounds
    // of eight and four here. They share lane 0, as largestOf() looks at all lanes anyway.
    for (; i < frameCount; ++i) {
        const float value = factor * source[i];
        destination[i] += value;
        lanes[0] = std::max(lanes[0], std::fabs(value));
    }
    return largestOf(lanes);
}

// Scales in place and measures the result. The caller passes in the peak so far and gets back the
// larger one, so a peak can be carried over several calls; with no frames, the given peak is
// returned.
float GNAudioScaleMeasuring(float* __restrict buffer, float gain, int32_t frameCount, float peak) noexcept
{
    // Starting all the lanes at the old peak saves a comparison with it at the end.
    float lanes[kLanes] = { peak, peak, peak, peak, peak, peak, peak, peak };
    int32_t i = 0;
    for (; i + kLanes <= frameCount; i += kLanes)
        for (int32_t k = 0; k < kLanes; ++k) {
            const float value = buffer[i + k] * gain;
            buffer[i + k] = value;
            lanes[k] = std::max(lanes[k], std::fabs(value));
        }
    for (; i < frameCount; ++i) {
        const float value = buffer[i] * gain;
        buffer[i] = value;
        lanes[0] = std::max(lanes[0], std::fabs(value));
    }
    return largestOf(lanes);
}

// One block holds the pointer table followed by the channels, all zeroed. For stereo floats of 512
// frames with 8-byte pointers, the table takes 16 bytes and each channel 2048, 4112 in all. The
// table's address is the block's, so GNAudioDeleteChannelBuffers() needs nothing else to free it.
float** GNAudioNewChannelBuffers(GNAudioSampleFormat format, int32_t frameCount, GNAudioChannelFormat channelFormat)
{
    constexpr size_t kAlignment = 16;
    // Rounds up to the next multiple of 16: 0 stays 0, 6 becomes 16 and 17 becomes 32. Because the
    // table and each channel are padded this way, each channel starts on a 16-byte step from the
    // block.
    auto alignUp = [](size_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; };
    const size_t channels = static_cast<size_t>(std::max(GNAudioGetChannelCount(channelFormat), 0));
    const int32_t bytesPerSample = GNAudioGetSampleFormatBytesPerSample(format);
    // A format of unknown size gets room for floats, so the channels are not empty.
    const size_t sampleSize = bytesPerSample > 0 ? static_cast<size_t>(bytesPerSample) : sizeof(float);
    const size_t channelSize = alignUp(static_cast<size_t>(std::max(frameCount, 0)) * sampleSize);
    // At least one entry even without channels, so the table is never empty; that entry is then
    // null from the clearing below.
    const size_t tableSize = alignUp(std::max<size_t>(channels, 1) * sizeof(float*));
    // GNMalloc's blocks are aligned for any type, so the channels are too.
    auto* block = static_cast<uint8_t*>(GNMalloc(tableSize + channels * channelSize));
    std::memset(block, 0, tableSize + channels * channelSize);
    auto** table = reinterpret_cast<float**>(block);
    for (size_t channel = 0; channel < channels; ++channel)
        table[channel] = reinterpret_cast<float*>(block + tableSize + channel * channelSize);
    return table;
}

void GNAudioDeleteChannelBuffers(float** buffers)
{
    // Frees the table and the samples together. The individual channel pointers lie inside the
    // block and must not be freed on their own.
    GNFree(buffers);
}

// --- Ring buffer --------------------------------------------------------------

GNAudioRingBuffer* GNAudioNewRingBuffer(int32_t size)
{
    // A power of two has a single bit set, so size & (size - 1) is 0: 8 & 7 gives 0, while 12 & 11
    // gives 8. Only then does masking with size - 1 wrap an index correctly.
    GN_ASSERT_TEXT(size > 0 && (size & (size - 1)) == 0, "(size & (size - 1)) == 0");
    auto* ring = static_cast<GNAudioRingBuffer*>(GNMalloc(sizeof(GNAudioRingBuffer)));
    // One before the first sample, so that advancing by one and masking gives index 0.
    ring->position = -1;
    ring->size = size;
    // For a size of 1024 the mask is 1023: index 1024 wraps to 0, and -1 to 1023.
    ring->mask = size - 1;
    ring->samples = static_cast<float*>(GNMalloc(static_cast<size_t>(size) * sizeof(float)));
    std::memset(ring->samples, 0, static_cast<size_t>(size) * sizeof(float));
    return ring;
}

void GNAudioDeleteRingBuffer(GNAudioRingBuffer* ring)
{
    // Null is accepted. The samples are a block of their own and must go first, while the ring
    // still holds their pointer.
    if (!ring)
        return;
    GNFree(ring->samples);
    GNFree(ring);
}

// --- Gains -------------------------------------------------------------------

float GNAudioGainToDecibels(float gain)
{
    // A gain of 1.0 gives 0, and 0.5 about -6.02. A gain of 0 gives minus infinity and a negative
    // one NaN, so callers that show the number must expect both.
    return static_cast<float>(20.0 * std::log10(gain));
}

float GNAudioGainFromFaderPosition(float position)
{
    if (position <= kFaderKnee)
        return static_cast<float>(position * (faderKneeGain() / kFaderKnee));
    return static_cast<float>(std::pow(10.0, (position - 1.0) * kFaderSlope));
}

// The inverse, split at the gain of the knee instead of its position so that each piece undoes its
// counterpart: 0.178 gives -0.75 / 1.5 + 1 = 0.5. The linear piece also takes gains of 0 and
// below, which keeps them away from the logarithm.
float GNAudioFaderPositionFromGain(float gain)
{
    if (gain <= faderKneeGain())
        return static_cast<float>(gain * (kFaderKnee / faderKneeGain()));
    return static_cast<float>(std::log10(gain) / kFaderSlope + 1.0);
}

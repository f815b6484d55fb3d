/*
 * Checks sample conversion, channel buffers, gain laws and measuring loops of GNAudioBase, partly
 * against a second implementation written here in plain scalar code. That reference works in two
 * steps: decode turns stored bytes into a float, encode turns a float into bytes, and both go
 * through readUnsigned and writeUnsigned for the byte order. The conversion tests encode kValues
 * into a buffer, call the library on it and compare the bytes or float bits with the reference.
 * Guard values around the samples show reads and writes in the wrong place. The remaining tests
 * compare with fixed tables or small sums worked out in place.
 */
#include "GNAudio/GNAudioBase.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNumber.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using GNAudioBaseTest = PoolTest;

// --- A reference of the sample formats, written from their definitions ----

enum class Kind { Int8, UInt8, Int16, Int24, Int32, Float32 };

// bytes is the stored size, not the number of significant bits: codes 8 and 24 are described as
// plain 4-byte integers, so the reference uses their full 32 bits.
struct Format {
    int32_t code;
    int bytes;
    Kind kind;
    // False for the host-order codes 64 to 69 as well, which is right only on a little-endian
    // host.
    bool bigEndian;
};

// Every code the conversion handles, with what a sample of it is.
constexpr Format kFormats[] = {
    { 0, 2, Kind::Int16, true },     // big-endian 16-bit
    { 1, 3, Kind::Int24, true },     // big-endian 24-bit
    { 2, 4, Kind::Int32, true },     // big-endian 32-bit
    { 3, 4, Kind::Float32, true },   // big-endian float
    { 8, 4, Kind::Int32, true },     // 16 significant bits in a big-endian 4-byte container
    { 16, 2, Kind::Int16, false },   // little-endian 16-bit
    { 17, 3, Kind::Int24, false },   // little-endian 24-bit
    { 18, 4, Kind::Int32, false },   // little-endian 32-bit
    { 19, 4, Kind::Float32, false }, // little-endian float
    { 24, 4, Kind::Int32, false },   // 16 significant bits in a little-endian 4-byte container
    { 64, 2, Kind::Int16, false },   // host order (the tests run on a little-endian host)
    { 65, 3, Kind::Int24, false },
    { 66, 4, Kind::Int32, false },
    { 67, 1, Kind::Int8, false },
    { 68, 4, Kind::Float32, false },
    { 69, 1, Kind::UInt8, false },
};

// The table marks the host-order codes as not big-endian, and the conversion test gets host order
// by reversing big-endian bytes. Both would be wrong on a big-endian host, so the build stops
// there.
static_assert(std::endian::native == std::endian::little, "the reference assumes a little-endian host");

// The sample values the conversions are tried with: within full scale, at
// it, beyond it, and tiny.
const std::vector<float> kValues = { 0.0f, 0.5f, -0.5f, 0.25f, -0.123456f, 0.999969f, -1.0f, 1.0f, 1.5f, -2.0f,
    1e-6f, 0.7071f, -0.9999999f };

// Returns the bytes as an unsigned number without sign extension; decode restores the sign.
// Example: the little-endian bytes 00 00 C0 give 0xC00000.
uint64_t readUnsigned(const uint8_t* at, int bytes, bool bigEndian)
{
    // The loop runs from the most significant byte down: i = 0 is shifted by 8 * (bytes - 1) and
    // comes from the first place in big-endian order, from the last place otherwise.
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint64_t { at[bigEndian ? i : bytes - 1 - i] } << (8 * (bytes - 1 - i));
    return value;
}

// The inverse of readUnsigned. Bits of value above the given number of bytes are dropped. Example:
// 0x8000 in two little-endian bytes is stored as 00 80.
void writeUnsigned(uint8_t* at, int bytes, bool bigEndian, uint64_t value)
{
    for (int i = 0; i < bytes; ++i)
        at[bigEndian ? i : bytes - 1 - i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// The sample as a 32-bit float of full scale ±1.0.
float decode(const uint8_t* at, const Format& f)
{
    const uint64_t raw = readUnsigned(at, f.bytes, f.bigEndian);
    switch (f.kind) {
    // The cast to int8_t brings the sign back: raw 0x80 is 128, becomes -128 and then -1.0. The
    // largest value, 127, gives 0.9921875 and not 1.0.
    case Kind::Int8: return static_cast<float>(static_cast<int8_t>(raw) / 128.0);
    // The 256 codes are spread evenly from -1.0 to 1.0, so none of them is exactly zero: 127 gives
    // -1/255 and 128 gives +1/255.
    case Kind::UInt8: return static_cast<float>(static_cast<double>(raw) * 2.0 / 255.0 - 1.0);
    case Kind::Int16: return static_cast<float>(static_cast<int16_t>(raw) / 32768.0);
    // Shifting by 8 moves the sample's sign bit to bit 31, so the cast to int32_t yields a signed
    // number. Example: 0xC00000 becomes 0xC0000000, which is -2^30, and scaling by 2^-31 gives
    // -0.5.
    case Kind::Int24: return std::ldexp(static_cast<float>(static_cast<int32_t>(raw << 8)), -31);
    // The rounding happens in the cast to float, which keeps 24 significant bits; the scaling by a
    // power of two is exact. The largest integer, 0x7FFFFFFF, therefore rounds up to 2^31 and
    // decodes to exactly 1.0.
    case Kind::Int32: return std::ldexp(static_cast<float>(static_cast<int32_t>(raw)), -31);
    // The bits are taken over as they are, with no scaling or limiting, so values beyond full
    // scale and not-a-numbers come through.
    case Kind::Float32: return std::bit_cast<float>(static_cast<uint32_t>(raw));
    }
    // Each enumerator returns inside the switch; this only gives the function a value for the path
    // after it.
    return 0.0f;
}

// Scaled, truncated toward zero and held within the integer's range.
int64_t scaled(double x, double scale, double offset, int64_t low, int64_t high)
{
    // A not-a-number fails both range comparisons below and would reach the integer cast, which is
    // undefined for it. It counts as silence, 0.
    if (std::isnan(x))
        return 0;
    // The offset is added before scaling, which is how the unsigned format moves -1.0 to 0: for x
    // = 0 it gives (0 + 1) * 127.5 = 127.5, truncated to 127.
    const double value = std::trunc((x + offset) * scale);
    // The range is checked while the value is still a double, because casting a double that does
    // not fit int64_t is undefined; infinities end here or at the upper bound.
    if (value <= static_cast<double>(low))
        return low;
    if (value >= static_cast<double>(high))
        return high;
    return static_cast<int64_t>(value);
}

// Not an exact inverse of decode for the 8-bit formats, since the scales differ: signed 0.5 is
// stored as 63 (63.5 truncated), and 63 decodes to 63/128. Tests must not expect a round trip to
// return the same bytes.
void encode(uint8_t* at, const Format& f, float x)
{
    uint64_t raw = 0;
    switch (f.kind) {
    // With a scale of 127, -1.0 is stored as -127; -128 appears only for values from about -1.008
    // down. The cast to uint8_t keeps just the sample's own byte of a negative number.
    case Kind::Int8: raw = static_cast<uint8_t>(scaled(x, 127.0, 0.0, -128, 127)); break;
    case Kind::UInt8: raw = static_cast<uint64_t>(scaled(x, 127.5, 1.0, 0, 255)); break;
    // +1.0 scales to 32768, one too many for 16 bits, and is held at 32767; -1.0 fits exactly as
    // -32768.
    case Kind::Int16: raw = static_cast<uint16_t>(scaled(x, 32768.0, 0.0, -32768, 32767)); break;
    case Kind::Int24:
        // The sample is scaled to 32 bits and loses its low byte. The shift is on an unsigned
        // number, so negative samples round down and not toward zero: -1e-6 gives -2147, and after
        // the shift the 24 bits hold -9, where truncation would give -8.
        raw = static_cast<uint32_t>(scaled(x, 2147483648.0, 0.0, INT32_MIN, INT32_MAX)) >> 8;
        break;
    // In double arithmetic 1.0 becomes exactly 2^31 and is then held at INT32_MAX. The 4-byte
    // container codes 8 and 24 pass here too and keep their low bits.
    case Kind::Int32: raw = static_cast<uint32_t>(scaled(x, 2147483648.0, 0.0, INT32_MIN, INT32_MAX)); break;
    case Kind::Float32: raw = std::bit_cast<uint32_t>(x); break;
    }
    writeUnsigned(at, f.bytes, f.bigEndian, raw);
}

// Copies raw memory into a vector, so that buffers compare byte by byte with == and a failed
// expectation can print them.
std::vector<uint8_t> bytesOf(const void* pointer, size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(pointer);
    return std::vector<uint8_t>(bytes, bytes + length);
}

} // namespace

// The rows cover the three byte orders of a format, which share one normalized code, and codes
// with no usable description, which still have to give defined answers instead of failing.
TEST_F(GNAudioBaseTest, SampleFormatsAnswerTheirSizesNamesAndClipLevels)
{
    struct Case {
        int32_t code;
        int32_t bytes;
        int32_t bits;
        // The host-order code the format normalizes to, or 9999 where there is none. Unsigned
        // 8-bit, code 69, is expected to answer the signed code 67.
        int32_t normalized;
        const char* name;
        float maxValue;
    };
    // Formats stored as floating point have no clip level below the largest float, so limiting to
    // this value leaves finite samples alone.
    const float kFloatMax = std::numeric_limits<float>::max();
    const Case cases[] = {
        { 0, 2, 16, 64, "16 bit linear PCM", 0.999969f },
        { 16, 2, 16, 64, "16 bit linear PCM", 0.999969f },
        { 64, 2, 16, 64, "16 bit linear PCM", 0.999969f },
        { 1, 3, 24, 65, "24 bit linear PCM", 0.999999f },
        { 17, 3, 24, 65, "24 bit linear PCM", 0.999999f },
        { 65, 3, 24, 65, "24 bit linear PCM", 0.999999f },
        { 2, 4, 32, 66, "32 bit linear PCM", 0.999999f },
        { 18, 4, 32, 66, "32 bit linear PCM", 0.999999f },
        { 66, 4, 32, 66, "32 bit linear PCM", 0.999999f },
        { 3, 4, 32, 68, "32 bit floating PCM", kFloatMax },
        { 19, 4, 32, 68, "32 bit floating PCM", kFloatMax },
        { 68, 4, 32, 68, "32 bit floating PCM", kFloatMax },
        { 4, 8, 64, 9999, "Unknown sample format", kFloatMax },   // 64-bit float
        { 20, 8, 64, 9999, "Unknown sample format", kFloatMax },
        { 8, 4, 16, 9999, "Unknown sample format", 0.999969f },   // containers with fewer significant bits
        { 9, 4, 18, 9999, "Unknown sample format", 1.0f },
        { 10, 4, 20, 9999, "Unknown sample format", 1.0f },
        { 27, 4, 24, 9999, "Unknown sample format", 0.999999f },
        { 5, 4, 32, 9999, "Unknown sample format", 0.999999f },   // any other code below 64
        { 40, 4, 32, 9999, "Unknown sample format", 0.999999f },
        { 67, 1, 8, 67, "8 bit linear PCM", 0.992187f },
        { 69, 1, 8, 67, "8 bit linear PCM", 0.992187f },
        { 70, 0, 0, 9999, "ULaw", 1.0f },
        { 71, 0, 0, 9999, "ALaw", 1.0f },
        { 72, 0, 0, 9999, "IMA ADPCM", 1.0f },
        { 73, 0, 0, 9999, "Microsoft ADPCM", 1.0f },
        { 9999, 0, 0, 9999, "Unknown sample format", 1.0f },
        { -1, 0, 0, 9999, "Unknown sample format", 1.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GNAudioGetSampleFormatBytesPerSample(c.code), c.bytes);
        EXPECT_EQ(GNAudioGetSampleFormatBitsPerSample(c.code), c.bits);
        EXPECT_EQ(GNAudioNormalizeSampleFormat(c.code), c.normalized);
        EXPECT_EQ(textOf(GNAudioGetSampleFormatName(c.code)), c.name);
        // An exact comparison: the table has to carry the same rounded constants as the library.
        // 127/128 is 0.9921875 and would not equal the 0.992187f expected for 8 bits.
        EXPECT_EQ(GNAudioGetSampleFormatMaxValue(c.code), c.maxValue);
    }
}

// Runs each ordered pair of the sixteen codes, equal codes included. Strides and offsets are
// counted in samples, not in bytes, as the reference's index arithmetic shows.
TEST_F(GNAudioBaseTest, EveryPairOfFormatsConvertsLikeTheReference)
{
    // Input samples every second place from place 1, output samples every
    // third place from place 2; everything between stays as it was.
    constexpr int32_t kInputStride = 2, kInputOffset = 1, kOutputStride = 3, kOutputOffset = 2;
    // Fills the places between, before and after the samples. The output vectors are compared
    // whole, so a write to a wrong stride or one place too far changes a guard byte.
    constexpr uint8_t kUntouched = 0xA5;
    const auto count = static_cast<int32_t>(kValues.size());
    for (const Format& in : kFormats) {
        // With 13 values there are 1 + 2 * 13 = 27 places and the last sample lies at place 25,
        // which leaves a guard place behind it.
        std::vector<uint8_t> original(static_cast<size_t>(in.bytes) * (kInputOffset + kInputStride * count), kUntouched);
        for (int32_t i = 0; i < count; ++i)
            encode(&original[static_cast<size_t>(in.bytes) * (kInputOffset + i * kInputStride)], in, kValues[i]);
        for (const Format& out : kFormats) {
            SCOPED_TRACE(std::to_string(in.code) + " to " + std::to_string(out.code));
            // The conversion may change its input in place, so each output format gets a new copy;
            // original stays intact for the reference.
            std::vector<uint8_t> input = original;
            std::vector<uint8_t> output(static_cast<size_t>(out.bytes) * (kOutputOffset + kOutputStride * count),
                kUntouched);
            // Starts as a copy of the guard bytes, so that only the sample places differ from the
            // untouched buffer.
            std::vector<uint8_t> expected = output;
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* source = &original[static_cast<size_t>(in.bytes) * (kInputOffset + i * kInputStride)];
                uint8_t* target = &expected[static_cast<size_t>(out.bytes) * (kOutputOffset + i * kOutputStride)];
                // Equal codes must copy the bytes. Going through decode and encode would alter
                // some of them: signed 8-bit 64 would come back as 63.
                if (in.code == out.code)
                    std::memcpy(target, source, static_cast<size_t>(in.bytes));
                else
                    encode(target, out, decode(source, in));
            }

            GNAudioConvertSampleFormat(input.data(), in.code, kInputStride, kInputOffset, output.data(), out.code,
                kOutputStride, kOutputOffset, count);

            ASSERT_EQ(output, expected);
            // A big-endian input of 2 or 4 bytes is left in host order.
            std::vector<uint8_t> hostOrder = original;
            // This holds for equal codes too, so a caller cannot use a 2- or 4-byte big-endian
            // buffer again under its old code. The 3-byte input has to stay as it was.
            if (in.bigEndian && in.bytes != 3)
                for (int32_t i = 0; i < count; ++i) {
                    uint8_t* at = &hostOrder[static_cast<size_t>(in.bytes) * (kInputOffset + i * kInputStride)];
                    std::reverse(at, at + in.bytes);
                }
            ASSERT_EQ(input, hostOrder);
        }
    }
}

// The sound-file readers' one pass over interleaved frames gives each
// channel the floats of the reference, leaves the input as it was and
// allocates nothing.
TEST_F(GNAudioBaseTest, DeinterleavingGivesEveryChannelTheFloatsOfTheReference)
{
    // The outputs point at the start of each buffer and the function adds the offset itself, so
    // the first three floats must keep the guard value.
    constexpr int64_t kOffset = 3;
    constexpr float kUntouched = 77.0f;
    const auto frames = static_cast<int32_t>(kValues.size());
    struct Layout {
        int32_t channels;
        std::vector<bool> wanted;  // channels whose buffer is given
    };
    const Layout layouts[] = {
        { 1, { true } },
        { 2, { true, true } },
        { 2, { false, true } },  // one channel of a pair
        { 3, { true, false, true } },
        { 6, { true, true, true, true, true, true } },
    };
    for (const Format& f : kFormats) {
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(testing::Message() << "format " << f.code << ", " << layout.channels << " channels");
            // Channel c of frame i holds value i + c, cyclically.
            std::vector<uint8_t> input(static_cast<size_t>(f.bytes) * frames * layout.channels);
            // Neighbouring channels start one value apart, so swapped channels or a wrong frame
            // step show up: frame 0 holds 0.0 in channel 0 and 0.5 in channel 1.
            for (int32_t i = 0; i < frames; ++i)
                for (int32_t c = 0; c < layout.channels; ++c)
                    encode(&input[static_cast<size_t>(f.bytes) * (i * layout.channels + c)], f,
                        kValues[static_cast<size_t>((i + c) % frames)]);
            const std::vector<uint8_t> original = input;
            std::vector<std::vector<float>> buffers(static_cast<size_t>(layout.channels),
                std::vector<float>(static_cast<size_t>(kOffset + frames), kUntouched));
            std::vector<float*> outputs;
            // An unwanted channel is passed as a null pointer. Its buffer still exists here and
            // has to stay at the guard value, while the channels after it keep their place in the
            // frame.
            for (int32_t c = 0; c < layout.channels; ++c)
                outputs.push_back(layout.wanted[static_cast<size_t>(c)] ? buffers[static_cast<size_t>(c)].data()
                                                                        : nullptr);
            {
                // The scope holds only the call, because the vectors and test messages around it
                // allocate.
                GNNoAllocationScope tripwire;
                GNAudioDeinterleaveToFloat(input.data(), f.code, layout.channels, outputs.data(), kOffset, frames);
            }
            EXPECT_EQ(input, original);
            for (int32_t c = 0; c < layout.channels; ++c) {
                const std::vector<float>& buffer = buffers[static_cast<size_t>(c)];
                for (int64_t i = 0; i < kOffset; ++i)
                    EXPECT_EQ(buffer[static_cast<size_t>(i)], kUntouched);
                for (int32_t i = 0; i < frames; ++i) {
                    const float expected = layout.wanted[static_cast<size_t>(c)]
                        ? decode(&original[static_cast<size_t>(f.bytes) * (i * layout.channels + c)], f)
                        : kUntouched;
                    // Compared as bits, which tells -0.0 from 0.0. ASSERT ends the test at the
                    // first wrong sample instead of reporting each one.
                    ASSERT_EQ(std::bit_cast<uint32_t>(buffer[static_cast<size_t>(kOffset + i)]),
                        std::bit_cast<uint32_t>(expected))
                        << "channel " << c << ", frame " << i;
                }
            }
        }
    }
}

// The sound-file writers' one pass: every sample, limited first for integer
// formats, gets the bytes the reference and the channel-by-channel
// conversion over zeroed frames give it; a missing channel gives silence
// in the format (unsigned 8-bit samples 0x80, not the full negative 0);
// nothing is allocated.
TEST_F(GNAudioBaseTest, InterleavingGivesTheBytesOfTheChannelByChannelConversion)
{
    constexpr int64_t kOffset = 5;
    std::vector<float> values = kValues;
    // The odd values test the order of limiting and scaling. 0.99997 lies just above the limit
    // 0.999969: unlimited it becomes 32767 in 16 bits, limited first it becomes 32766.
    for (float odd : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
             -std::numeric_limits<float>::infinity(), -0.0f, 0.99997f })
        values.push_back(odd);
    const auto frames = static_cast<int32_t>(values.size());
    struct Layout {
        int32_t channels;
        std::vector<bool> given;
    };
    const Layout layouts[] = {
        { 1, { true } },
        { 2, { true, true } },
        { 2, { true, false } },
        { 3, { true, false, true } },
        { 6, { true, true, true, true, true, true } },
    };
    // An infinite limit changes no sample, so that round shows the plain conversion and its
    // clamping at full scale.
    for (const float limit : { std::numeric_limits<float>::infinity(), 0.999969f, 0.5f }) {
        for (const Format& f : kFormats) {
            for (const Layout& layout : layouts) {
                SCOPED_TRACE(testing::Message() << "format " << f.code << ", " << layout.channels
                                                << " channels, limit " << limit);
                // Channel c of frame i holds value i + c, cyclically, after
                // kOffset frames that must not be read.
                std::vector<std::vector<float>> buffers(static_cast<size_t>(layout.channels));
                std::vector<const float*> inputs;
                for (int32_t c = 0; c < layout.channels; ++c) {
                    std::vector<float>& buffer = buffers[static_cast<size_t>(c)];
                    // 9.0 is far beyond full scale, so a routine that read the leading frames
                    // would give clearly different samples.
                    buffer.assign(static_cast<size_t>(kOffset), 9.0f);
                    for (int32_t i = 0; i < frames; ++i)
                        buffer.push_back(values[static_cast<size_t>((i + c) % frames)]);
                    inputs.push_back(layout.given[static_cast<size_t>(c)] ? buffer.data() : nullptr);
                }
                const size_t size = static_cast<size_t>(f.bytes) * frames * layout.channels;
                // Filled with a value other than zero, so that a sample the routine skips, for
                // instance in a missing channel, does not pass as silence.
                std::vector<uint8_t> interleaved(size, 0xA5);
                {
                    GNNoAllocationScope tripwire;
                    GNAudioInterleaveFromFloat(inputs.data(), kOffset, layout.channels, interleaved.data(), f.code,
                        frames, limit);
                }
                std::vector<uint8_t> expected(size, 0);
                std::vector<uint8_t> channelByChannel(size, 0);
                for (int32_t c = 0; c < layout.channels; ++c) {
                    std::vector<float> limited(buffers[static_cast<size_t>(c)].begin() + kOffset,
                        buffers[static_cast<size_t>(c)].end());
                    // A channel without a buffer is expected as the encoding of 0.0, which is not
                    // zero bytes in each format: the reference gives 0x7F for unsigned 8-bit.
                    if (!inputs[static_cast<size_t>(c)])
                        std::fill(limited.begin(), limited.end(), 0.0f);
                    // Float output is not limited, even when a limit is given. The argument order
                    // matters for a not-a-number: with x first in std::max and its result first in
                    // std::min it passes through and is encoded as 0; with the arguments of
                    // std::max swapped it would become -limit.
                    if (f.kind != Kind::Float32)
                        for (float& x : limited)
                            x = std::min(std::max(x, -limit), limit);
                    for (int32_t i = 0; i < frames; ++i)
                        encode(&expected[static_cast<size_t>(f.bytes) * (i * layout.channels + c)], f,
                            limited[static_cast<size_t>(i)]);
                    // Writes one channel of the frame: the output stride is the channel count and
                    // the offset is the channel. Code 68 is host order, so limited needs no byte
                    // swap on input.
                    GNAudioConvertSampleFormat(limited.data(), 68, 1, 0, channelByChannel.data(), f.code,
                        layout.channels, c, frames);
                }
                EXPECT_EQ(interleaved, expected);
                EXPECT_EQ(interleaved, channelByChannel);
            }
        }
    }
}

// Float samples pass through deinterleaving bit for bit, whatever they hold:
// infinities, not-a-numbers with their payloads, the largest and the
// subnormal values.
TEST_F(GNAudioBaseTest, FloatSamplesDeinterleaveBitForBit)
{
    // The comparison has to be on bits, since a not-a-number is unequal even to itself. 0xFFA5A5A5
    // has its quiet bit clear, so arithmetic on the sample would be likely to change it, while a
    // plain move does not.
    const std::vector<uint32_t> bits = { 0x7F800000u, 0xFF800000u, 0x7FC00001u, 0xFFA5A5A5u, 0x7F7FFFFFu,
        0x00000001u, 0x80000000u, 0x3F800000u };
    const auto frames = static_cast<int32_t>(bits.size());
    for (const Format& f : kFormats) {
        if (f.kind != Kind::Float32)
            continue;
        for (int32_t channels : { 1, 2 }) {
            SCOPED_TRACE(testing::Message() << "format " << f.code << ", " << channels << " channels");
            std::vector<uint8_t> input(static_cast<size_t>(4 * frames * channels));
            // The pattern runs over the interleaved samples and not over the frames. With two
            // channels and eight patterns, frame 5 of channel 1 is sample 11 and holds pattern 3,
            // which is the index the check below computes.
            for (int32_t i = 0; i < frames * channels; ++i)
                writeUnsigned(
                    &input[static_cast<size_t>(4 * i)], 4, f.bigEndian, bits[static_cast<size_t>(i % frames)]);
            std::vector<std::vector<float>> buffers(static_cast<size_t>(channels),
                std::vector<float>(static_cast<size_t>(frames)));
            std::vector<float*> outputs;
            for (auto& buffer : buffers)
                outputs.push_back(buffer.data());
            GNAudioDeinterleaveToFloat(input.data(), f.code, channels, outputs.data(), 0, frames);
            for (int32_t c = 0; c < channels; ++c)
                for (int32_t i = 0; i < frames; ++i)
                    EXPECT_EQ(std::bit_cast<uint32_t>(buffers[static_cast<size_t>(c)][static_cast<size_t>(i)]),
                        bits[static_cast<size_t>((i * channels + c) % frames)])
                        << "channel " << c << ", frame " << i;
        }
    }
}

// Fixes the stored bytes by hand, independent of encode, so that an error made both in the
// reference and in the library would still be seen.
TEST_F(GNAudioBaseTest, ConversionsAtFullScaleAndBeyondClampInsteadOfWrapping)
{
    struct Case {
        float value;
        int32_t code;
        std::vector<uint8_t> bytes;  // as stored, host order
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { 1.0f, 64, { 0xFF, 0x7F } },          // +1.0 is the largest 16-bit value, not the most negative
        { 0.999969f, 64, { 0xFE, 0x7F } },     // 32766
        { -1.0f, 64, { 0x00, 0x80 } },         // -32768
        { 2.0f, 64, { 0xFF, 0x7F } },          // beyond full scale
        { -3.0f, 64, { 0x00, 0x80 } },
        { nan, 64, { 0x00, 0x00 } },
        { 1.0f, 66, { 0xFF, 0xFF, 0xFF, 0x7F } },  // 2^31 does not fit a 32-bit integer
        { 1e10f, 66, { 0xFF, 0xFF, 0xFF, 0x7F } },
        { -1e10f, 66, { 0x00, 0x00, 0x00, 0x80 } },
        { 1.0f, 65, { 0xFF, 0xFF, 0x7F } },
        { 1.0f, 1, { 0x7F, 0xFF, 0xFF } },     // big-endian 24-bit
        { 1.0f, 67, { 0x7F } },
        { -4.0f, 67, { 0x80 } },
        { 0.0f, 69, { 0x7F } },                // 127.5 truncates to 127
        { 1.0f, 69, { 0xFF } },
        { 9.0f, 69, { 0xFF } },
        { -9.0f, 69, { 0x00 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " to " + std::to_string(c.code));
        float input = c.value;
        std::vector<uint8_t> output(c.bytes.size(), 0xA5);
        // One host-order float goes in and one sample comes out, so the output vector needs
        // exactly the size of the expected bytes.
        GNAudioConvertSampleFormat(&input, 68, 1, 0, output.data(), c.code, 1, 0, 1);
        EXPECT_EQ(output, c.bytes);
    }
}

TEST_F(GNAudioBaseTest, IntegerSamplesBecomeFloatsOfFullScale)
{
    struct Case {
        int32_t code;
        std::vector<uint8_t> bytes;
        float value;
    };
    const Case cases[] = {
        { 0, { 0x40, 0x00 }, 0.5f },           // big-endian 16384
        { 0, { 0x80, 0x00 }, -1.0f },
        { 69, { 0x00 }, -1.0f },               // unsigned 8-bit
        { 69, { 0xFF }, 1.0f },
        { 67, { 0x80 }, -1.0f },               // signed 8-bit
        { 67, { 0x40 }, 0.5f },
        { 17, { 0x00, 0x00, 0xC0 }, -0.5f },   // little-endian 24-bit
        { 1, { 0xC0, 0x00, 0x00 }, -0.5f },    // big-endian 24-bit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A copy, because the table is const and a big-endian input can be swapped in place.
        std::vector<uint8_t> input = c.bytes;
        // 7.0 lies outside the results expected here, so an output that was never written fails.
        float output = 7.0f;
        GNAudioConvertSampleFormat(input.data(), c.code, 1, 0, &output, 68, 1, 0, 1);
        EXPECT_EQ(output, c.value);
    }
}

// An unsupported code on either side must be found before the first sample is touched: neither
// buffer may change, and the message comes once per call, not once for each of the two samples.
TEST_F(GNAudioBaseTest, UnsupportedFormatsAreLoggedAndWriteNothing)
{
    struct Case {
        int32_t input;
        int32_t output;
        const char* message;
    };
    const Case cases[] = {
        { 4, 68, "GNAudioConvertSampleFormat(): Unsupported input format." },   // 64-bit float
        { 70, 68, "GNAudioConvertSampleFormat(): Unsupported input format." },  // u-law
        { 9999, 4, "GNAudioConvertSampleFormat(): Unsupported input format." }, // the input is checked first
        { 68, 20, "GNAudioConvertSampleFormat(): Unsupported output format." },
        { 68, 73, "GNAudioConvertSampleFormat(): Unsupported output format." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.input) + " to " + std::to_string(c.output));
        LogCapture log;
        uint8_t input[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
        // Room for two samples of 8 bytes, the largest size among these formats.
        uint8_t output[16];
        std::memset(output, 0xA5, sizeof output);
        GNAudioConvertSampleFormat(input, c.input, 1, 0, output, c.output, 1, 0, 2);
        EXPECT_EQ(log.count(c.message), 1);
        EXPECT_EQ(bytesOf(output, sizeof output), std::vector<uint8_t>(16, 0xA5));
        EXPECT_EQ(input[0], 1);
    }
}

TEST_F(GNAudioBaseTest, BufferRoutinesAllocateNothing)
{
    LogCapture log;
    // Called before the tripwire, so that whatever starting the writer costs falls outside the
    // scope; the unsupported conversion below logs from inside it.
    GNLogStartWriter();
    float left[64] = {}, right[64] = {}, mono[64];
    float* stereo[2] = { left, right };
    float* single[1] = { mono };
    int16_t converted[128];
    // Scaled by 1.5, the sine goes beyond full scale, so the clipping and the clamping in the
    // conversion have work to do.
    for (int i = 0; i < 64; ++i)
        mono[i] = std::sin(i * 0.1f) * 1.5f;
    {
        GNNoAllocationScope tripwire;
        GNAudioCopyChannels(single, GNAudioMono, stereo, GNAudioStereo, 64);
        // The buffers are mixed into themselves, which doubles the samples.
        GNAudioMixChannels(stereo, stereo, 68, 64, GNAudioStereo);
        GNAudioClipBuffer(left, 64, 1, 1.0f);
        GNAudioConvertSampleFormat(left, 68, 1, 0, converted, 64, 2, 0, 64);
        GNAudioConvertSampleFormat(right, 68, 1, 0, converted, 64, 2, 1, 64);
        // Unsupported on purpose: the path that logs must do without allocating too.
        GNAudioConvertSampleFormat(left, 4, 1, 0, converted, 64, 1, 0, 64);  // logs
        GNAudioClearChannels(stereo, 68, 64, GNAudioStereo);
    }
    EXPECT_TRUE(log.contains("Unsupported input format"));
    // Sample 10 was about 1.26 before mixing and 1.0 after clipping, so zero here shows that the
    // clearing took place.
    EXPECT_EQ(left[10], 0.0f);
}

TEST_F(GNAudioBaseTest, ChannelsCopyMixClearAndClip)
{
    float a[4] = { 1, 2, 3, 4 }, b[4] = { -1, -2, -3, -4 }, c[4], d[4], e[4];
    float* twoInputs[2] = { a, b };
    float* threeOutputs[3] = { c, d, e };
    // input channels repeat over the output channels
    GNAudioCopyChannels(twoInputs, GNAudioStereo, threeOutputs, 0x103, 4);
    // Output channel i takes input channel i modulo the input count, so the third output repeats
    // the first input.
    EXPECT_EQ(std::vector<float>(c, c + 4), std::vector<float>(a, a + 4));
    EXPECT_EQ(std::vector<float>(d, d + 4), std::vector<float>(b, b + 4));
    EXPECT_EQ(std::vector<float>(e, e + 4), std::vector<float>(a, a + 4));
    // from nothing to something is a caller error
    const Raised noInputs = raisedBy([&] { GNAudioCopyChannels(twoInputs, 0, threeOutputs, 0x103, 4); });
    EXPECT_EQ(noInputs.name, "GNAssertionException");
    // The reason has to name the source file and the condition that failed.
    EXPECT_NE(noInputs.reason.find("GNAudioBase.cpp: inCount > 0."), std::string::npos);

    // The first array is both addend and destination: a holds 1 to 4 and c a copy of it, which
    // gives 2 to 8. The samples are added as floats although the format argument is 0 here.
    GNAudioMixChannels(twoInputs, threeOutputs, 0, 4, GNAudioStereo);
    EXPECT_EQ(std::vector<float>(a, a + 4), (std::vector<float> { 2, 4, 6, 8 }));
    EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float> { -2, -4, -6, -8 }));

    // Mode 1 holds samples within the limit, so 6 and 8 become 5. Mode 0 does nothing, and mode 2
    // raises an exception.
    GNAudioClipBuffer(a, 4, 1, 5.0f);
    EXPECT_EQ(std::vector<float>(a, a + 4), (std::vector<float> { 2, 4, 5, 5 }));
    GNAudioClipBuffer(b, 4, 0, 1.0f);  // other modes leave the samples
    EXPECT_EQ(b[3], -8);
    EXPECT_EQ(raisedBy([&] { GNAudioClipBuffer(b, 4, 2, 1.0f); }).name, "GNNotImplementedException");

    int16_t samples[3] = { 5, 6, 7 };
    // The length counts samples and not bytes; the third sample is the guard.
    GNAudioClearBuffer(samples, 64, 2);
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[1], 0);
    EXPECT_EQ(samples[2], 7);
}

TEST_F(GNAudioBaseTest, ChannelBuffersHoldWhatTheirFormatNeeds)
{
    // An odd count: 37 samples of 2 bytes are 74 bytes, not a multiple of 16, so channels laid end
    // to end would miss the alignment checked below.
    constexpr int32_t kFrames = 37;
    // 2, 3, 4 and 8 bytes per sample; formats without a fixed size hold floats.
    const int32_t formats[] = { 64, 65, 68, 4, 70 };
    const GNAudioChannelFormat channelFormats[] = { GNAudioMono, GNAudioStereo, 6, 0x103 };
    for (int32_t format : formats) {
        for (GNAudioChannelFormat channelFormat : channelFormats) {
            SCOPED_TRACE(std::to_string(format) + " / " + std::to_string(channelFormat));
            const int32_t channels = GNAudioGetChannelCount(channelFormat);
            // Format 70 reports 0 bytes per sample, and the second operand replaces that with the
            // 4 bytes of a float. For the other formats it is 0 and the reported size wins.
            const int32_t sampleSize = std::max(GNAudioGetSampleFormatBytesPerSample(format), 4 * (format == 70));
            const size_t channelBytes = static_cast<size_t>(kFrames) * sampleSize;
            float** buffers = GNAudioNewChannelBuffers(format, kFrames, channelFormat);
            for (int32_t c = 0; c < channels; ++c) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(buffers[c]) % 16, 0u);
                // new buffers are silent
                EXPECT_EQ(bytesOf(buffers[c], channelBytes), std::vector<uint8_t>(channelBytes, 0));
            }
            // Filling every channel whole overruns nothing (AddressSanitizer
            // watches the block) and leaves every other channel as it was.
            for (int32_t c = 0; c < channels; ++c)
                std::memset(buffers[c], c + 1, channelBytes);
            // Checked in a second loop, after the last channel is filled; checking while filling
            // would miss a later channel overwriting an earlier one.
            for (int32_t c = 0; c < channels; ++c)
                EXPECT_EQ(bytesOf(buffers[c], channelBytes), std::vector<uint8_t>(channelBytes, uint8_t(c + 1)));
            GNAudioClearChannels(buffers, format, kFrames, channelFormat);
            // Clearing is checked only where the format has a fixed sample size. The last channel
            // stands for the rest, as a wrong size or channel count would show there first.
            if (GNAudioGetSampleFormatBytesPerSample(format) > 0) {
                EXPECT_EQ(bytesOf(buffers[channels - 1], channelBytes), std::vector<uint8_t>(channelBytes, 0));
            }
            GNAudioDeleteChannelBuffers(buffers);
        }
    }
}

TEST_F(GNAudioBaseTest, ChannelFormatsHaveNamesAndDescriptions)
{
    struct Name {
        GNAudioChannelFormat format;
        const char* name;
    };
    const Name names[] = {
        { 1, "Mono" },
        { 2, "Stereo" },
        { 6, "Dolby 5.1" },
        { 0x100, "Bus (0 channels)" },
        { 0x102, "Unknown channel format" },
        { 4, "Unknown channel format" },
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.format);
        EXPECT_EQ(textOf(GNAudioGetChannelFormatName(n.format)), n.name);
    }
    // Format 0 has no name at all, whereas an unknown format gets a text, so callers have to
    // handle null.
    EXPECT_EQ(GNAudioGetChannelFormatName(0), nullptr);

    struct Descriptions {
        GNAudioChannelFormat format;
        std::vector<std::string> names;
        std::vector<int32_t> formats;
        // Whether a second call returns the same list object. Such a list is common to its callers
        // and must not be changed by one of them.
        bool shared;
    };
    const Descriptions descriptions[] = {
        { 1, { "Mono" }, { 1 }, true },
        { 2, { "Stereo" }, { 2 }, true },
        { 4, { "Stereo Front", "Stereo Rear" }, { 2, 2 }, true },
        { 6, { "Dolby51" }, { 6 }, true },
        { 0x103, { "Mono 1", "Mono 2", "Mono 3" }, { 1, 1, 1 }, false },  // a bus of three
        { 3, { "Mono 1", "Mono 2", "Mono 3" }, { 1, 1, 1 }, false },
        { 0x100, {}, {}, false },
    };
    for (const Descriptions& d : descriptions) {
        SCOPED_TRACE(d.format);
        GNList* list = GNAudioGetChannelDescriptions(d.format);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->getCount(), static_cast<int32_t>(d.names.size()));
        for (int32_t i = 0; i < list->getCount(); ++i) {
            auto* entry = static_cast<GNDictionary*>(list->getObjectAtIndex(i));
            EXPECT_EQ(textOf(static_cast<GNString*>(entry->getObjectForKey(GNString::createWithCString("name")))), d.names[i]);
            EXPECT_EQ(static_cast<GNNumber*>(entry->getObjectForKey(GNString::createWithCString("channelFormat")))->getIntValue(),
                d.formats[i]);
        }
        EXPECT_EQ(GNAudioGetChannelDescriptions(d.format) == list, d.shared);
    }
    // Null and empty differ: format 0 has no description, while a bus of no channels, 0x100, has
    // an empty list.
    EXPECT_EQ(GNAudioGetChannelDescriptions(0), nullptr);
}

TEST_F(GNAudioBaseTest, FaderLawMeetsAtTheKneeAndReachesUnityAtTheTop)
{
    // The knee is at position 0.15. Above it the gain is 10^(1.5 * (position - 1)), so here the
    // exponent is 1.5 * -0.85 = -1.275, or -25.5 dB. Below it the gain rises in a straight line
    // from 0.
    const double kneeGain = std::pow(10.0, -1.275);
    struct Case {
        float position;
        double gain;
    };
    const Case cases[] = {
        { 0.0f, 0.0 },
        { 0.075f, kneeGain / 2 },               // linear below the knee
        { 0.15f, kneeGain },                    // both segments meet
        { 0.5f, std::pow(10.0, -0.75) },        // 30 dB per unit above it
        { 1.0f, 1.0 },
        { 1.2f, std::pow(10.0, 0.3) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The tolerance grows with gains above 1, as at position 1.2, where the law goes on past
        // unity without clamping.
        EXPECT_NEAR(GNAudioGainFromFaderPosition(c.position), c.gain, 1e-6 * std::max(1.0, c.gain));
        EXPECT_NEAR(GNAudioFaderPositionFromGain(static_cast<float>(c.gain)), c.position, 1e-5);
    }
    // Just above the knee the other segment applies; a jump between the two would show here.
    EXPECT_NEAR(GNAudioGainFromFaderPosition(0.15f + 1e-6f), kneeGain, 1e-5);
    // Unity has to be exact, without tolerance, so that a fader at the top leaves samples
    // unchanged.
    EXPECT_EQ(GNAudioGainFromFaderPosition(1.0f), 1.0f);
    EXPECT_EQ(GNAudioFaderPositionFromGain(1.0f), 1.0f);

    EXPECT_EQ(GNAudioGainToDecibels(1.0f), 0.0f);
    EXPECT_NEAR(GNAudioGainToDecibels(10.0f), 20.0f, 1e-5);
    EXPECT_NEAR(GNAudioGainToDecibels(0.5f), -6.0206f, 1e-4);
}

TEST_F(GNAudioBaseTest, RingBuffersArePowersOfTwo)
{
    GNAudioRingBuffer* ring = GNAudioNewRingBuffer(256);
    EXPECT_EQ(ring->position, -1);
    EXPECT_EQ(ring->size, 256);
    // The mask is the size less one, which wraps an index with a single AND: 256 & 255 is 0. This
    // works only for powers of two, hence the sizes refused below.
    EXPECT_EQ(ring->mask, 255);
    EXPECT_EQ(bytesOf(ring->samples, 256 * sizeof(float)), std::vector<uint8_t>(256 * sizeof(float), 0));
    GNAudioDeleteRingBuffer(ring);
    for (int32_t size : { 0, 3, 100, -4 }) {
        SCOPED_TRACE(size);
        // The new ring is passed straight to its delete, so that a size wrongly accepted fails the
        // test without leaking.
        EXPECT_EQ(raisedBy([&] { GNAudioDeleteRingBuffer(GNAudioNewRingBuffer(size)); }).name, "GNAssertionException");
    }
}

TEST_F(GNAudioBaseTest, ScaledSumsMeasureTheLargestMagnitudeTheyAddOverAnyFrameCount)
{
    // Frame counts around the eight lanes of the measuring loops, the loudest
    // sample at the very end (a tail frame) or in the middle of a lane.
    struct Case {
        int32_t frames;
        // Index of the loudest sample, or -1 for an empty buffer. Five frames are all tail, 13 are
        // one group of eight and a tail of five, and index 9 of 64 is lane 1 of the second group.
        int32_t loudest;
    };
    const Case cases[] = { { 0, -1 }, { 5, 4 }, { 8, 3 }, { 13, 12 }, { 64, 63 }, { 64, 9 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        std::vector<float> source(static_cast<size_t>(c.frames));
        // The other samples stay within 0.2 in size. The loudest is negative, so a loop that took
        // the largest value instead of the largest magnitude would fail.
        for (int32_t i = 0; i < c.frames; ++i)
            source[i] = (i % 2 ? -0.1f : 0.1f) * static_cast<float>(i % 3);
        if (c.loudest >= 0)
            source[c.loudest] = -0.9f;
        std::vector<float> destination(source.size(), 0.25f);
        std::vector<float> expected = destination;
        float expectedPeak = 0.0f;
        for (int32_t i = 0; i < c.frames; ++i) {
            const float value = 0.5f * source[i];
            expected[i] += value;
            expectedPeak = std::max(expectedPeak, std::fabs(value));
        }
        // The peak is that of the scaled addend and not of the sum: -0.9 at gain 0.5 measures
        // 0.45, although the destination ends at 0.25 - 0.45 = -0.2. With no frames the result is
        // 0.
        EXPECT_EQ(GNAudioAddScaledMeasuring(destination.data(), source.data(), 0.5f, c.frames), expectedPeak);
        EXPECT_EQ(destination, expected);
        // Scaling starts from the level measured before.
        std::vector<float> scaled = source;
        // The last argument is the starting peak. The loudest sample gives 0.9 * 2 = 1.8, which
        // exceeds 1.5; with no frames the 1.5 comes back unchanged.
        EXPECT_EQ(GNAudioScaleMeasuring(scaled.data(), 2.0f, c.frames, 1.5f), c.loudest >= 0 ? 1.8f : 1.5f);
        for (int32_t i = 0; i < c.frames; ++i)
            EXPECT_EQ(scaled[i], source[i] * 2.0f);
    }
}

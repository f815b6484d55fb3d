/*
 * Hands one record to the bridge record reader and checks what it accepts against the byte count
 * and a fixed buffer of 2048 frames. Input samples are bounds-checked first and then read one by
 * one.
 */
#include "tests/fuzz/GNBridgeHostRecordFuzzEntry.h"

#include "GNAudio/GNBridgeHostRecord.h"
#include "GNFoundation/GNException.h"

#include <algorithm>
#include <vector>

bool GNBridgeHostRecordFuzzEntry(const uint8_t* data, size_t size)
{
    // A copy of exactly the bytes that arrived, aligned as the port's data
    // is, so that a read past them shows under the address sanitizer.
    std::vector<float> storage((size + sizeof(float) - 1) / sizeof(float) + 1);
    auto* received = reinterpret_cast<uint8_t*>(storage.data());
    std::copy(data, data + size, received);
    constexpr int32_t kBufferFrames = 2048;
    GNBridgeHostRecord record;
    // Every status other than Accepted, whatever its reason, answers false.
    if (GNBridgeHostRecord::read(received, size, kBufferFrames, &record) != GNBridgeHostRecord::Status::Accepted)
        return false;
    GN_ASSERT_TEXT(size >= 8 && size <= GNBridgeHostRecord::kMaximumSize, "an accepted record has a size the port carries");
    if (record.inputSamples) {
        GN_ASSERT_TEXT(record.frameCount >= 1 && record.frameCount <= kBufferFrames
                && (record.inputChannelCount == 1 || record.inputChannelCount == 2),
            "host input within the device's buffers");
        // At most 2048 frames times 2 channels, 4096 samples; the range check above must come
        // first.
        const size_t count = static_cast<size_t>(record.frameCount) * static_cast<size_t>(record.inputChannelCount);
        const auto* end = reinterpret_cast<const uint8_t*>(record.inputSamples + count);
        GN_ASSERT_TEXT(end <= received + size, "the samples lie within the bytes that arrived");
        // Volatile keeps the compiler from dropping the loop, whose sum is otherwise unused.
        volatile float sum = 0.0f;
        for (size_t i = 0; i < count; ++i)
            sum = sum + record.inputSamples[i];
    }
    return true;
}

#pragma once
// Sound files too big for detection, without the disk or memory they would
// take: a NeXT/Sun header declaring the frames over a sparse hole, and a limit on
// the address space so that detection's working memory cannot be had.
#include "Common/Model/SVDetectionShared.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

// An 8-bit mono NeXT/Sun file at 192 kHz declaring `frames` samples (at
// most 2^32 - 1, which its unsigned data size holds): only its header is
// written, the data is a hole.
inline void writeSparseSoundFile(const std::filesystem::path& path, int64_t frames)
{
    constexpr uint32_t kDataOffset = 32;
    unsigned char header[kDataOffset] = { '.', 's', 'n', 'd' };
    const auto put32 = [&header](int at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = static_cast<unsigned char>(value >> (8 * (3 - i)));
    };
    put32(4, kDataOffset);
    put32(8, static_cast<uint32_t>(frames));
    put32(12, 2);  // 8-bit linear
    put32(16, 192000);
    put32(20, 1);  // mono
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kDataOffset + frames)), 0) << path;
}

// While it lives, the process may map at most `margin` bytes more than it
// has mapped now: a larger allocation fails (the sanitizers' allocators
// answer null when allocator_may_return_null is set).
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(uint64_t margin)
    {
        getrlimit(RLIMIT_AS, &_saved);
        rlimit limit = _saved;
        limit.rlim_cur = mappedBytes() + margin;
        EXPECT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &_saved); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    static uint64_t mappedBytes()
    {
        std::ifstream status("/proc/self/status");
        std::string word;
        while (status >> word)
            if (word == "VmSize:") {
                uint64_t kilobytes = 0;
                status >> kilobytes;
                return kilobytes * 1024;
            }
        ADD_FAILURE() << "no VmSize in /proc/self/status";
        return 0;
    }
    rlimit _saved {};
};

// Files detection refuses, each with the reason the run logs. With the
// address space held to kDetectionMemoryMargin more than is mapped, the
// largest file detection indexes cannot get its working memory (8 GB of
// samples) while its frame curves (100 MB at 192 kHz) still fit.
struct OversizedDetectionCase {
    int64_t frames;
    const char* reason;
    const char* why;
};

inline constexpr uint64_t kDetectionMemoryMargin = uint64_t { 1 } << 30;

inline const OversizedDetectionCase kOversizedDetectionCases[] = {
    { SVDetectionMaximumSampleCount + 1, "the file has more samples than detection can index",
        "one sample past the 32-bit indices with their tail" },
    { 4294967295, "the file has more samples than detection can index",
        "4 GB of samples: negative once cut to 32 bits" },
    { SVDetectionMaximumSampleCount, "its working memory could not be allocated",
        "the longest file detection indexes, without the memory for it" },
};

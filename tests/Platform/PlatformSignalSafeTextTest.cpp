// The crash handler's text builder: numbers read as the C library writes them.
#include "Platform/PlatformSignalSafeText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

TEST(PlatformSignalSafeTextTest, DecimalsReadAsTheCLibraryWritesThem)
{
    // Zero must still give one digit, 9 and 10 lie on either side of a change in length, and
    // INT64_MIN has no positive counterpart, so negating it would overflow.
    const int64_t values[] = { 0, 9, 10, -1, -10, 1234567890, INT32_MIN, INT64_MAX, INT64_MIN };
    for (int64_t value : values) {
        char expected[32];
        snprintf(expected, sizeof expected, "%lld", static_cast<long long>(value));
        PlatformSignalSafeText text;
        text.append("[").appendDecimal(value).append("]");
        // The brackets reveal a character lost or added at either end of the number.
        EXPECT_EQ(std::string(text.getText(), text.getLength()), "[" + std::string(expected) + "]");
    }
}

TEST(PlatformSignalSafeTextTest, TextBeyondTheBufferIsCutOff)
{
    PlatformSignalSafeText text;
    // Leaves room for three characters, so only "123" of 123456 fits.
    for (size_t i = 0; i < PlatformSignalSafeText::kCapacity - 3; ++i)
        text.append("x");
    text.appendDecimal(123456);
    ASSERT_EQ(text.getLength(), PlatformSignalSafeText::kCapacity);
    EXPECT_EQ(std::string(text.getText() + text.getLength() - 3, 3), "123");
}

} // namespace

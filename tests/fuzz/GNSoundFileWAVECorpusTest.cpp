// Every seed of the WAVE reader's fuzz corpus goes through the fuzz entry in
// every test run, under the sanitizers of the test build: a damaged seed must
// end in a sound-file exception or open with what is valid, never in a crash
// or a sanitizer report.
#include "tests/fuzz/FuzzCorpus.h"
#include "tests/fuzz/GNSoundFileWAVEFuzzEntry.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

} // namespace

TEST(GNSoundFileWAVECorpus, EverySeedOpensOrFailsCleanly)
{
    std::vector<std::filesystem::path> files = corpusFiles(GN_FUZZ_CORPUS);
    ASSERT_FALSE(files.empty());
    // "valid-…" seeds must open, "refused-…" seeds must be refused; a
    // "damaged-…" seed may open with what is valid in it.
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = readCorpusFile(path);
        bool opened = false;
        Raised raised = raisedBy([&] { opened = GNSoundFileWAVEFuzzEntry(bytes.data(), bytes.size()); });
        EXPECT_EQ(raised.name, "") << raised.reason;
        if (startsWith(name, "valid-"))
            EXPECT_TRUE(opened);
        else if (startsWith(name, "refused-"))
            EXPECT_FALSE(opened);
        else
            EXPECT_TRUE(startsWith(name, "damaged-")) << "a seed's name says what it must do";
    }
}

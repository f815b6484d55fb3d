// Every seed of the binary archive and typed-stream readers' fuzz corpora goes
// through the fuzz entries in every test run, under the sanitizers of the test
// build: a damaged seed must end in a failure result, never in a crash, an
// exception or a report. tests/fuzz/make-archive-seeds.py writes the seeds.
#include "tests/fuzz/GNArchiveFuzzEntry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::filesystem::path> corpusFiles(const char* folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(GN_FUZZ_CORPUS) / folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isValidSeed(const std::filesystem::path& path)
{
    return path.filename().string().rfind("valid-", 0) == 0;
}

} // namespace

TEST(GNArchiveCorpus, EveryArchiveSeedReadsOrFailsCleanly)
{
    std::vector<std::filesystem::path> files = corpusFiles("gnoa");
    ASSERT_FALSE(files.empty());
    LogCapture log;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::vector<uint8_t> bytes = readFile(path);
        bool read = false;
        Raised raised = raisedBy([&] { read = GNArchiveFuzzEntry(bytes.data(), bytes.size()); });
        EXPECT_EQ(raised.name, "") << raised.reason;
        EXPECT_EQ(read, isValidSeed(path));
    }
}

TEST(GNArchiveCorpus, EveryTypedStreamSeedReadsOrFailsCleanly)
{
    std::vector<std::filesystem::path> files = corpusFiles("typed-stream");
    ASSERT_FALSE(files.empty());
    LogCapture log;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::vector<uint8_t> bytes = readFile(path);
        int values = -1;
        Raised raised = raisedBy([&] { values = GNTypedStreamFuzzEntry(bytes.data(), bytes.size()); });
        EXPECT_EQ(raised.name, "") << raised.reason;
        EXPECT_EQ(values > 0, isValidSeed(path)) << values;
    }
}

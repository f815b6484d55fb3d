// Every seed of the property-list and key-value archive fuzz corpora goes through its fuzz
// entry in every test run, under the sanitizers of the test build: a damaged
// seed must end as a null result, never in an exception, a crash or a report.
#include "tests/fuzz/GNPropertyListFuzzEntry.h"

#include "GNFoundation/GNPropertyList.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using FuzzEntry = bool (*)(const uint8_t* data, size_t size);

// Seeds named "valid-…" are lists a reader must take; the others must be
// refused.
void replayCorpus(const std::string& folder, FuzzEntry entry)
{
    std::vector<std::filesystem::path> files;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        if (item.is_regular_file())
            files.push_back(item.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        std::string name = path.filename().string();
        SCOPED_TRACE(name);
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bool read = false;
        Raised raised = raisedBy([&] { read = entry(bytes.data(), bytes.size()); });
        EXPECT_EQ(raised.name, "") << raised.reason;
        EXPECT_EQ(read, name.rfind("valid-", 0) == 0);
    }
}

} // namespace

// The entry also holds the one-pass reading to the document's result, in
// either white-space mode.
TEST(GNPropertyListCorpus, EveryXMLSeedReadsOrFailsCleanly)
{
    for (bool preserves : { false, true }) {
        SCOPED_TRACE(preserves ? "white space preserved" : "white space condensed");
        GNSetXMLPropertyListPreservesWhiteSpace(preserves);
        replayCorpus(GN_FUZZ_CORPUS "/plist-xml", &GNXMLPropertyListFuzzEntry);
    }
    GNSetXMLPropertyListPreservesWhiteSpace(false);
}

TEST(GNPropertyListCorpus, EveryTextSeedReadsOrFailsCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS "/plist-text", &GNTextPropertyListFuzzEntry);
}

TEST(GNPropertyListCorpus, EveryKeyValueArchiveSeedReadsOrFailsCleanly)
{
    replayCorpus(GN_FUZZ_CORPUS "/keyvalue-archive", &GNKeyValueArchiveFuzzEntry);
}

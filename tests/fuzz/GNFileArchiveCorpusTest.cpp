// Every seed of the archive reader's fuzz corpus goes through the fuzz entry
// in every test run, under the sanitizers of the test build: a damaged seed
// must end in the archive's own exception, never in a crash or a report.
#include "tests/fuzz/FuzzCorpus.h"
#include "tests/fuzz/GNFileArchiveFuzzEntry.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

TEST(GNFileArchiveCorpus, EverySeedOpensOrFailsCleanly)
{
    std::vector<std::filesystem::path> files = corpusFiles(GN_FUZZ_CORPUS);
    ASSERT_FALSE(files.empty());
    // Seeds named "valid-…" (and the two edge forms) are archives a reader
    // must take; the others are damaged or hostile and must be refused.
    const std::set<std::string> accepted = { "name-at-limit", "empty-archive" };
    for (const auto& path : files) {
        std::string name = path.filename().string();
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = readCorpusFile(path);
        bool opened = false;
        Raised raised = raisedBy([&] { opened = GNFileArchiveFuzzEntry(bytes.data(), bytes.size()); });
        EXPECT_EQ(raised.name, "") << raised.reason;
        bool shouldOpen = name.rfind("valid-", 0) == 0 || accepted.count(name) > 0;
        EXPECT_EQ(opened, shouldOpen);
    }
}

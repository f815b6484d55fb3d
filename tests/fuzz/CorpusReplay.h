#pragma once

#include "tests/fuzz/FuzzCorpus.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Replays every seed of a corpus through its fuzz entry, which answers
// whether the seed opened (or parsed):
// "valid-…" seeds must open, "refused-…" seeds must be refused, and a
// "damaged-…" seed may open with what is valid in it; none may raise past
// the entry.
inline void replayCorpus(const char* folder, bool (*entry)(const uint8_t*, size_t))
{
    std::vector<std::filesystem::path> files = corpusFiles(folder);
    ASSERT_FALSE(files.empty());
    auto startsWith = [](const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; };
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = readCorpusFile(path);
        bool opened = false;
        Raised raised = raisedBy([&] { opened = entry(bytes.data(), bytes.size()); });
        EXPECT_EQ(raised.name, "") << raised.reason;
        if (startsWith(name, "valid-"))
            EXPECT_TRUE(opened);
        else if (startsWith(name, "refused-"))
            EXPECT_FALSE(opened);
        else
            EXPECT_TRUE(startsWith(name, "damaged-")) << "a seed's name says what it must do";
    }
}

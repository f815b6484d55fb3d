// Drags between programs on a virtual X server, moved with xdotool: a file
// from a small GTK drag source arrives at a program of ours as its path,
// and a drag between two instances of a program of ours carries the text
// but never the sender's local data. Xvfb and xdotool are installed by
// scripts/install-deps: without them the test fails.
#include "tests/support/StartedProgram.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/VirtualXServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const kPeer = GN_DRAG_PEER_PROGRAM;
const char* const kFileSource = GN_FILE_DRAG_SOURCE_PROGRAM;
const char* const kXdotool = "/usr/bin/xdotool";

int xdotool(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), kXdotool);
    return runTool(arguments);
}

// Presses on the source's point and drags to the destination's, moving on
// only when the receiver has seen the drag enter and move: a drop before the
// receiver has answered would be cancelled by the source. Answers whether
// the receiver saw both.
bool dragOnto(StartedProgram& receiver, int fromX, int fromY, int toX, int toY, StartedProgram* pressed)
{
    auto point = [](int value) { return std::to_string(value); };
    if (xdotool({ "mousemove", point(fromX), point(fromY), "mousedown", "1" }) != 0)
        return false;
    if (pressed && pressed->readLineContaining("pressed").empty())
        return false;
    // Past the drag threshold, then over the receiver until it notices.
    if (xdotool({ "mousemove", point(fromX + 20), point(fromY + 20) }) != 0)
        return false;
    bool entered = false;
    for (int attempt = 0; attempt < 10 && !entered; ++attempt) {
        if (xdotool({ "mousemove", point(toX + attempt), point(toY) }) != 0)
            return false;
        entered = !receiver.readLineContaining("entered", 1000).empty();
    }
    bool updated = false;
    for (int attempt = 0; entered && attempt < 10 && !updated; ++attempt) {
        if (xdotool({ "mousemove", point(toX + 12 + attempt), point(toY + 3) }) != 0)
            return false;
        updated = !receiver.readLineContaining("updated", 1000).empty();
    }
    xdotool({ "mouseup", "1" });
    return entered && updated;
}

bool waitForWindow(const char* title)
{
    std::string found;
    return runTool({ kXdotool, "search", "--sync", "--onlyvisible", "--name", title }, &found) == 0 && !found.empty();
}

std::string linesStartingWith(const std::string& output, const std::string& prefix)
{
    std::string lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.rfind(prefix, 0) == 0)
            lines += line + "\n";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

class GNDragAndDropGtkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string xvfb = VirtualXServer::findProgram();
        ASSERT_FALSE(xvfb.empty()) << "Xvfb is missing: scripts/install-deps installs it";
        ASSERT_EQ(access(kXdotool, X_OK), 0) << "xdotool is missing: scripts/install-deps installs it";
        ASSERT_TRUE(server.start(xvfb));
    }

    VirtualXServer server;
};

TEST_F(GNDragAndDropGtkTest, DropsFromOtherProgramsArriveAsFilePathsOrTextAndNeverAsLocalData)
{
    TemporaryFolder folder;
    const std::string file = (folder / "dropped take.wav").string();
    std::ofstream(file) << "RIFF";
    struct Case {
        const char* what;
        std::vector<std::string> source;
        const char* sourceTitle;
        bool sourceIsPeer;
        std::vector<std::string> expectedLines;  // of the receiver, in order
        std::vector<std::string> absentTypes;
    };
    const Case kCases[] = {
        { "a file from a GTK program", { kFileSource, "40", "40", file }, "^File drag source$", false,
            { "path: " + file }, {} },
        { "text from another instance of ours", { kPeer, "send", "40", "40" }, "^Drag peer sender$", true,
            { "string: from the sender" }, { "DragPeerLocalType" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        StartedProgram receiver({ kPeer, "receive", "400", "40" }, {});
        StartedProgram source(c.source, {});
        ASSERT_TRUE(receiver.isStarted() && source.isStarted());
        ASSERT_FALSE(receiver.readLineContaining("ready").empty()) << receiver.getOutput();
        if (c.sourceIsPeer)
            ASSERT_FALSE(source.readLineContaining("ready").empty()) << source.getOutput();
        ASSERT_TRUE(waitForWindow(c.sourceTitle));
        EXPECT_TRUE(dragOnto(receiver, 80, 70, 470, 90, c.sourceIsPeer ? &source : nullptr)) << receiver.getOutput();
        EXPECT_EQ(receiver.wait(), 0) << receiver.getOutput();
        const std::string& output = receiver.getOutput();
        EXPECT_NE(output.find("entered with data\n"), std::string::npos) << output;
        for (const std::string& line : c.expectedLines)
            EXPECT_NE(output.find(line + "\n"), std::string::npos) << output;
        std::string types = linesStartingWith(output, "types: ");
        for (const std::string& type : c.absentTypes)
            EXPECT_EQ(types.find(type), std::string::npos) << types;
        if (c.sourceIsPeer) {
            EXPECT_EQ(source.wait(), 0) << source.getOutput();
            EXPECT_NE(source.getOutput().find("drag ended"), std::string::npos) << source.getOutput();
        }
    }
}

} // namespace

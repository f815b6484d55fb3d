// The MIDI render (GN_MIDI_RENDER): what the loop-back ports send is written
// as lines "<due> <port> <hex bytes>", one message a line, so that a test
// outside the program reads what the program sent and when it was due.

#include "Platform/PlatformClock.h"
#include "Platform/PlatformMidiLoopback.h"
#include "Platform/PlatformMidiRender.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty list, so a missing render shows up as a mismatch of
// lines.
std::vector<std::string> readLines(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// One call to sendBytesDue. The port is an index into the three opened outputs, and the due time
// is in seconds.
struct Send {
    int32_t port;
    double due;
    Bytes bytes;
};

// The sends are made in order on one set of ports, so state such as running status carries over
// between them; the lines are the whole file expected afterwards.
struct RenderCase {
    const char* what;
    std::vector<Send> sends;
    std::vector<std::string> lines;
};

} // namespace

TEST(PlatformMidiRender, EachMessageSentIsALineWithItsDueTimePortAndBytes)
{
    // In the chord case the pair 3E 41 has no status byte of its own, so 92 is written again in
    // front of it. In the real-time case F8 closes the line begun by F0, and the rest, 01 F7,
    // follows as a separate line. In the running status case port 2 sends 7F 7F without ever
    // having had a status, so those bytes give no line, while port 0 still remembers E1 half a
    // second later.
    const RenderCase cases[] = {
        { "a message due in the future keeps its due time", { { 0, 5000.25, { 0x90, 0x11, 0x7F } } },
            { "5000.250000 0 90 11 7F" } },
        { "a message due in the past keeps its due time", { { 0, 12.5, { 0xB2, 0x07, 0x64 } } },
            { "12.500000 0 B2 07 64" } },
        { "a chord by running status is one line a note, each with its status",
            { { 0, 100.000001, { 0x92, 0x3C, 0x40, 0x3E, 0x41 } } },
            { "100.000001 0 92 3C 40", "100.000001 0 92 3E 41" } },
        { "program change and channel pressure have one data byte, tune request none",
            { { 0, 1.0, { 0xC3, 0x05, 0xD3, 0x20, 0xF6 } } },
            { "1.000000 0 C3 05", "1.000000 0 D3 20", "1.000000 0 F6" } },
        { "system exclusive is one line from its start to its end",
            { { 1, 2.0, { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 } } }, { "2.000000 1 F0 7E 00 06 01 F7" } },
        { "a real-time byte inside system exclusive is a line of its own",
            { { 1, 3.0, { 0xF0, 0x00, 0xF8, 0x01, 0xF7 } } }, { "3.000000 1 F0 00", "3.000000 1 F8", "3.000000 1 01 F7" } },
        { "system exclusive sent in two parts is two lines",
            { { 0, 4.0, { 0xF0, 0x00, 0x00, 0x66 } }, { 0, 4.5, { 0x10, 0x00, 0xF7 } } },
            { "4.000000 0 F0 00 00 66", "4.500000 0 10 00 F7" } },
        { "running status goes on in the port's next send, never in another port's",
            { { 0, 6.0, { 0xE1, 0x00, 0x40 } }, { 2, 6.0, { 0x7F, 0x7F } }, { 0, 6.5, { 0x70, 0x7F } } },
            { "6.000000 0 E1 00 40", "6.500000 0 E1 70 7F" } },
        { "the messages of several ports carry their port's index",
            { { 2, 7.0, { 0x80, 0x3C, 0x00 } }, { 1, 7.0, { 0xFA } }, { 0, 7.0, { 0xFC } } },
            { "7.000000 2 80 3C 00", "7.000000 1 FA", "7.000000 0 FC" } },
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for every case, so no lines of an earlier render can be in the file.
        TemporaryFolder folder;
        const std::filesystem::path render = folder / "render.txt";
        {
            PlatformMidiLoopback midi({ "Loop-back", "Feed", "Third" });
            midi.renderSentMessagesTo(render.string());
            PlatformMidiHandle outputs[3];
            // A port's index is its place in the list of names above, and that index is what the
            // lines show. A handle of 0 would mean that the port did not open.
            for (int32_t i = 0; i < 3; ++i)
                ASSERT_NE(outputs[i] = midi.openDestination(i, nullptr), 0u);
            for (const Send& send : c.sends)
                ASSERT_EQ(midi.sendBytesDue(outputs[send.port], send.bytes.data(),
                              static_cast<int32_t>(send.bytes.size()), send.due),
                    0);
            // Written as each message leaves, not when the ports end.
            EXPECT_EQ(readLines(render), c.lines);
        }
        // Read again after the ports are gone: ending them must neither add a line nor write one
        // twice.
        EXPECT_EQ(readLines(render), c.lines);
    }
}

// GN_MIDI_RENDER makes the environment's loop-back ports record what they
// send; a send without a due time is written with the time it left.
TEST(PlatformMidiRender, TheEnvironmentsPortsRecordWhatIsSentToFeedAndLoopBack)
{
    TemporaryFolder folder;
    const std::string render = (folder / "out.txt").string();
    const std::string feed = (folder / "feed").string();
    // The variables must be set before the ports are created from them. Both strings are named
    // locals, so the pointers from c_str stay valid for as long as the environment is in place.
    ScopedEnvironment environment { { "GN_MIDI_RENDER", render.c_str() }, { "GN_MIDI_FEED", feed.c_str() } };
    std::unique_ptr<PlatformMidiLoopback> midi = PlatformCreateLoopbackMidiFromEnvironment();
    const PlatformMidiHandle loopBack = midi->openDestination(0, nullptr);
    const PlatformMidiHandle fed = midi->openDestination(1, nullptr);
    ASSERT_NE(loopBack, 0u);
    ASSERT_NE(fed, 0u);
    const Bytes mute { 0x90, 0x11, 0x7F };
    const Bytes identity { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 };
    // These two readings of the clock enclose both sends, so each time written must lie between
    // them.
    const double before = PlatformClock::getMonotonicSeconds();
    ASSERT_EQ(midi->sendBytes(fed, identity.data(), static_cast<int32_t>(identity.size())), 0);
    ASSERT_EQ(midi->sendBytes(loopBack, mute.data(), static_cast<int32_t>(mute.size())), 0);
    const double after = PlatformClock::getMonotonicSeconds();
    const std::vector<std::string> lines = readLines(render);
    ASSERT_EQ(lines.size(), 2u);
    // In the order of sending: the feed, port 1, was sent to first. Each ending starts with the
    // space that separates the time from the rest, because the comparison below starts at that
    // space.
    const std::string endings[] = { " 1 F0 7E 00 06 01 F7", " 0 90 11 7F" };
    double previous = before;
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(lines[i]);
        const size_t space = lines[i].find(' ');
        ASSERT_NE(space, std::string::npos);
        EXPECT_EQ(lines[i].substr(space), endings[i]);
        const double due = std::stod(lines[i].substr(0, space));
        // Six decimals: the time is cut to the microsecond.
        EXPECT_GE(due, previous - 1e-6);
        EXPECT_LE(due, after + 1e-6);
        // The second line is measured against the first, so the times may not run backwards.
        previous = due;
    }
}

// A render that cannot be written is a clear error on standard error; the
// ports go on sending and looping back.
TEST(PlatformMidiRender, AFileThatCannotBeMadeIsLoggedAndThePortsGoOn)
{
    TemporaryFolder folder;
    // The parent folder is never created, so opening the render for writing fails.
    const std::string render = (folder / "missing-folder" / "out.txt").string();
    PlatformMidiLoopback midi({ "Loop-back" });
    testing::internal::CaptureStderr();
    midi.renderSentMessagesTo(render);
    const std::string logged = testing::internal::GetCapturedStderr();
    // The whole captured text is compared, its line end included, so any further output would fail
    // the test too.
    EXPECT_EQ(logged, "PlatformMidiRender: cannot write the MIDI render " + render + ": No such file or directory\n");
    // The callback may run on another thread, hence the atomic. It has no captures and reaches the
    // counter through the context pointer.
    std::atomic<int> arrived { 0 };
    const PlatformMidiHandle input = midi.openSource(
        0,
        [](void* context, const PlatformMidiInputMessage&) noexcept { ++*static_cast<std::atomic<int>*>(context); },
        &arrived, nullptr);
    ASSERT_NE(input, 0u);
    const PlatformMidiHandle output = midi.openDestination(0, nullptr);
    ASSERT_NE(output, 0u);
    const Bytes noteOn { 0x90, 0x3C, 0x40 };
    EXPECT_EQ(midi.sendBytesDue(output, noteOn.data(), 3, 1.0), 0);
    // The count means something only after delivery has finished; read earlier, it could still be
    // 0.
    midi.waitUntilDelivered();
    EXPECT_EQ(arrived.load(), 1);
    EXPECT_FALSE(std::filesystem::exists(render));
    // The counter is declared after the ports and so is destroyed before them. Closing the source
    // here keeps the callback from being handed a counter that no longer exists.
    midi.closeSource(input);
}

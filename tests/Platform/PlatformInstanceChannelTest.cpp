#include "Platform/PlatformInstanceChannel.h"
#include "Platform/PlatformMessageQueue.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr PlatformWindowHandle kFrame = 0x100000007ull;

// A channel of this test's own, listening for this thread's queue.
class PlatformInstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        queue = PlatformMessageQueue::getCurrentThreadQueue();
        drain();
        path = PlatformInstanceChannel::getPath("Orvo Test");
        ASSERT_FALSE(path.empty());
    }

    std::unique_ptr<PlatformInstanceChannel> listen(uint32_t expectedUser)
    {
        return PlatformInstanceChannel::listen(path, queue->getThreadId(), kFrame, expectedUser);
    }

    void drain()
    {
        PlatformMessage ignored;
        while (queue->peek(&ignored, true)) { }
    }

    // The texts of the requests that reached the queue within the time-out
    // (0: those there now; a refusal is answered only after it is counted,
    // and a refused request posts nothing).
    std::vector<std::string> takeRequests(PlatformInstanceChannel* channel, double timeoutSeconds = 5)
    {
        std::vector<std::string> texts;
        PlatformMessage message;
        while (queue->waitForMessage(texts.empty() ? timeoutSeconds : 0) && queue->peek(&message, true)) {
            EXPECT_EQ(message.kind, PlatformMessageKindOpenRequest);
            EXPECT_EQ(message.window, kFrame);
            std::string text;
            if (channel->takeRequest(message.first, &text))
                texts.push_back(text);
            // A request is handed out once.
            EXPECT_FALSE(channel->takeRequest(message.first, &text));
        }
        return texts;
    }

    // A raw connection, for requests the well-behaved sender never makes.
    int connectRaw()
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    static std::string header(uint32_t length)
    {
        return std::string { static_cast<char>(length >> 24), static_cast<char>(length >> 16),
            static_cast<char>(length >> 8), static_cast<char>(length) };
    }

    // Sends the bytes, optionally closes the sending side, and reads the
    // one-byte answer (0 when none came).
    char exchangeRaw(const std::string& bytes, bool closeSending)
    {
        int fd = connectRaw();
        EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        if (closeSending)
            shutdown(fd, SHUT_WR);
        char answer = 0;
        if (recv(fd, &answer, 1, 0) != 1)
            answer = 0;
        close(fd);
        return answer;
    }

    UserFoldersScope folders;
    PlatformMessageQueue* queue = nullptr;
    std::string path;
};

TEST_F(PlatformInstanceChannelTest, ARequestOfTheSameUserReachesTheQueueWhole)
{
    std::unique_ptr<PlatformInstanceChannel> channel = listen(static_cast<uint32_t>(geteuid()));
    ASSERT_NE(channel, nullptr);
    // The socket is the user's alone.
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string request = "[open(\"/tmp/Phrase \xc3\xa4.wav\")]";
    EXPECT_EQ(PlatformInstanceChannel::send(path, request), PlatformInstanceChannel::SendResult::Accepted);
    EXPECT_EQ(takeRequests(channel.get()), std::vector<std::string> { request });
    EXPECT_EQ(channel->getAcceptedCount(), 1u);

    // Gone with the channel: nobody listens any more, and no file is left.
    channel.reset();
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(PlatformInstanceChannel::send(path, request), PlatformInstanceChannel::SendResult::NoListener);
}

TEST_F(PlatformInstanceChannelTest, ASocketLeftByAnEarlierProcessIsReplaced)
{
    // A plain file where the socket goes, as a crash would leave one.
    FILE* stale = std::fopen(path.c_str(), "w");
    ASSERT_NE(stale, nullptr);
    std::fclose(stale);
    std::unique_ptr<PlatformInstanceChannel> channel = listen(static_cast<uint32_t>(geteuid()));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(PlatformInstanceChannel::send(path, "[open(\"/a\")]"), PlatformInstanceChannel::SendResult::Accepted);
    EXPECT_EQ(takeRequests(channel.get()).size(), 1u);
}

TEST_F(PlatformInstanceChannelTest, FaultyRequestsAreAnsweredAndIgnored)
{
    std::unique_ptr<PlatformInstanceChannel> channel = listen(static_cast<uint32_t>(geteuid()));
    ASSERT_NE(channel, nullptr);
    const uint32_t longest = PlatformInstanceChannel::kMaximumRequestLength;
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        { "a header cut short", std::string("\0\0", 2) },
        { "a text shorter than its header says", header(40) + "[open(\"/a\")]" },
        { "an empty request", header(0) },
        // Refused from the header alone: the text after it is never read.
        { "a request over the length limit", header(longest + 1) + std::string(64, 'x') },
        { "a length far beyond any limit", header(0xFFFFFFFFu) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t refusedBefore = channel->getRefusedCount();
        EXPECT_EQ(exchangeRaw(c.bytes, true), PlatformInstanceChannel::kRefused);
        EXPECT_EQ(channel->getRefusedCount(), refusedBefore + 1);
    }
    EXPECT_TRUE(takeRequests(channel.get(), 0).empty());
    EXPECT_EQ(channel->getAcceptedCount(), 0u);

    // The longest request allowed is taken.
    std::string longestText(longest, 'y');
    EXPECT_EQ(PlatformInstanceChannel::send(path, longestText), PlatformInstanceChannel::SendResult::Accepted);
    EXPECT_EQ(takeRequests(channel.get()), std::vector<std::string> { longestText });
}

TEST_F(PlatformInstanceChannelTest, NothingPastTheRequestIsRead)
{
    std::unique_ptr<PlatformInstanceChannel> channel = listen(static_cast<uint32_t>(geteuid()));
    ASSERT_NE(channel, nullptr);
    // A second request follows the first on the same connection: only the
    // first is taken.
    std::string first = "[open(\"/first\")]";
    std::string second = "[open(\"/second\")]";
    std::string bytes = header(static_cast<uint32_t>(first.size())) + first
        + header(static_cast<uint32_t>(second.size())) + second;
    EXPECT_EQ(exchangeRaw(bytes, false), PlatformInstanceChannel::kAccepted);
    EXPECT_EQ(takeRequests(channel.get()), std::vector<std::string> { first });
    EXPECT_EQ(channel->getAcceptedCount(), 1u);
}

TEST_F(PlatformInstanceChannelTest, APeerOfAnotherUserIsRefused)
{
    // The channel expects another user, so this process is a stranger to it.
    std::unique_ptr<PlatformInstanceChannel> channel = listen(static_cast<uint32_t>(geteuid()) + 1);
    ASSERT_NE(channel, nullptr);
    // The listener answers a stranger before reading a byte and hangs up, so
    // the sender often finds the connection closed while still writing; the
    // answer is a refusal all the same, however the two meet.
    constexpr int kAttempts = 300;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        ASSERT_EQ(PlatformInstanceChannel::send(path, "[open(\"/etc/passwd\")]" + std::string(attempt * 20, ' ')),
            PlatformInstanceChannel::SendResult::Refused)
            << "attempt " << attempt;
    }
    EXPECT_EQ(channel->getRefusedCount(), static_cast<uint64_t>(kAttempts));
    EXPECT_TRUE(takeRequests(channel.get(), 0).empty());
}

TEST_F(PlatformInstanceChannelTest, WithoutAListenerNothingIsSent)
{
    EXPECT_EQ(PlatformInstanceChannel::send(path, "[open(\"/a\")]"), PlatformInstanceChannel::SendResult::NoListener);
    EXPECT_EQ(PlatformInstanceChannel::send("", "[open(\"/a\")]"), PlatformInstanceChannel::SendResult::NoListener);
    // A path that cannot be a socket's address makes no channel.
    EXPECT_EQ(PlatformInstanceChannel::listen(std::string(200, 'p'), queue->getThreadId(), kFrame, 0), nullptr);
}

} // namespace

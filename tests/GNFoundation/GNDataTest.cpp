/*
 * Exercises a byte buffer in memory, in files and over HTTP. Small helpers turn buffers into
 * strings and back, so that contents compare by value. The file tests work in a temporary folder
 * made and removed around each test. The download tests talk to a server thread that takes a
 * single connection, under time and size limits that hold while their scope object lives.
 */
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNURL.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformHTTPClient.h"
#include "tests/support/ShortHttpLimits.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace {

// Null and empty both give "", so tests that must tell them apart check the pointer as well. The
// length is looked at first because bytes() on an empty buffer logs a complaint and gives null.
std::string bytesOf(GNData* data)
{
    if (!data || data->getLength() == 0)
        return "";
    return std::string(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
}

// Takes the length from the string and not from a closing zero, so bytes of value 0 get through.
GNData* dataOf(const std::string& bytes)
{
    return GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
}

struct Base64Case {
    std::string bytes;
    const char* text;
};

TEST(GNData, Base64RoundTripsWithPadding)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    const Base64Case cases[] = {
        { "", "" },
        { "f", "Zg==" },            // one byte: two padding characters, decoded to exactly one byte
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },          // three bytes, no padding
        { std::string("\0\xFF\x10", 3), "AP8Q" },
        { "any carnal pleasure.", "YW55IGNhcm5hbCBwbGVhc3VyZS4=" },
    };
    for (const Base64Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case goes both ways. "f" is 01100110: its first six bits are 25, a "Z", the other
        // two filled up with zeros are 32, a "g", and two "=" complete the group of four.
        EXPECT_EQ(textOf(dataOf(c.bytes)->getBase64String()), c.text);
        EXPECT_EQ(bytesOf(GNData::createWithBase64String(GNString::createWithCString(c.text))), c.bytes);
    }
    // Decoding stops at the first character outside the alphabet.
    EXPECT_EQ(bytesOf(GNData::createWithBase64String(GNString::createWithCString("Zm9v!Zm9v"))), "foo");
}

TEST(GNData, LengthsBytesAndAppending)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNData* empty = GNData::createWithLength(0);
    EXPECT_EQ(empty->getLength(), 0);
    {
        // The block ends the capture right after the one call that should log.
        LogCapture log;
        EXPECT_EQ(empty->bytes(), nullptr);
        EXPECT_TRUE(log.contains("GNData::bytes(). Data object doesn't have alloced memory yet."));
    }
    GNData* ten = dataOf("0123456789");
    // A count of 0 writes nothing, and it does not cut the ten bytes down to none either.
    ten->setBytes("x", 0);
    EXPECT_EQ(bytesOf(ten), "0123456789");
    ten->appendData(dataOf("ab"));
    // The buffer holds 12 bytes here and grows to 15. The source points into the buffer itself, so
    // if growing moves the memory, the first three bytes must still be the ones copied.
    ten->appendBytes(ten->bytes(), 3);  // its own bytes, which move as it grows
    EXPECT_EQ(bytesOf(ten), "0123456789ab012");
    // A data gives its bytes up when its length goes to 0.
    ten->setLength(0);
    EXPECT_EQ(ten->getLength(), 0);
    EXPECT_EQ(bytesOf(GNData::createWithData(dataOf("copy"))), "copy");
    // Null is refused when a length comes with it, and the exception's reason names the argument.
    EXPECT_EQ(raisedBy([] { GNData::createWithBytes(nullptr, 3); }).reason.find("bytes") != std::string::npos, true);
}

TEST(GNDataDeathTest, ChangingTheLengthWhileLockedIsFatal)
{
    // EXPECT_EXIT compares the message with what the dying process writes to stderr, so the echo
    // has to be installed before that process is started.
    installFatalErrorEcho();
    // The statement runs in a process of its own and ends there by the fatal error; the lock and
    // the pool do not reach the other tests.
    EXPECT_EXIT(
        {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            GNData* data = GNData::createWithLength(4);
            data->lock();
            data->setLength(8);
        },
        ::testing::ExitedWithCode(1), "GNData: Cannot change size while beeing locked.");
}

// Gives each test an empty folder. The pool is set up first and torn down last, because path()
// creates its objects in between.
class GNDataFileTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // mkdtemp writes the folder's final name over the X characters, so this must be an array
        // that can be changed and not a literal.
        char pattern[] = "/tmp/gn-data-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _folder = pattern;
    }
    void TearDown() override
    {
        std::filesystem::remove_all(_folder);
        PoolTest::TearDown();
    }
    GNFilePath* path(const std::string& name)
    {
        return GNFilePath::createWithPosixPath(GNString::createWithCString((_folder + "/" + name).c_str()));
    }
    // A missing file reads as "" too; names() is what shows whether a file is there.
    std::string read(const std::string& name)
    {
        std::ifstream in(_folder + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Sorted, since a directory is listed in no fixed order. Comparing the full list also catches
    // temporary files left behind.
    std::vector<std::string> names()
    {
        std::vector<std::string> result;
        for (const auto& entry : std::filesystem::directory_iterator(_folder))
            result.push_back(entry.path().filename().string());
        std::sort(result.begin(), result.end());
        return result;
    }
    std::string _folder;
};

TEST_F(GNDataFileTest, WritingReplacesTheFileAtomicallyAndLeavesNothingBeside)
{
    std::ofstream(_folder + "/song.arr") << "old contents";
    // Differs both from the 0644 a new file gets under the common umask 022 and from the 0600 of a
    // file made by mkstemp, so the mode cannot come out right by chance.
    std::filesystem::permissions(_folder + "/song.arr", std::filesystem::perms(0640));
    for (bool atomically : { true, false }) {
        SCOPED_TRACE(atomically);
        EXPECT_TRUE(dataOf("new")->writeToFilePathAtomically(path("song.arr"), atomically));
        EXPECT_EQ(read("song.arr"), "new");
        EXPECT_EQ(names(), std::vector<std::string> { "song.arr" });
        // The file keeps its permissions.
        EXPECT_EQ(std::filesystem::status(_folder + "/song.arr").permissions(), std::filesystem::perms(0640));
    }
    // An empty buffer empties the file.
    EXPECT_TRUE(GNData::createWithLength(0)->writeToFilePath(path("song.arr")));
    EXPECT_EQ(read("song.arr"), "");
    EXPECT_EQ(bytesOf(GNData::createWithContentsOfFilePath(path("song.arr"))), "");
    // bytesOf gives "" for null as well, so only this line tells an empty file from a failed read.
    EXPECT_NE(GNData::createWithContentsOfFilePath(path("song.arr")), nullptr);
}

TEST_F(GNDataFileTest, AFailedWriteLeavesTheOldFileAndIsReported)
{
    std::ofstream(_folder + "/song.arr") << "old contents";
    LogCapture log;
    // Makes the next atomic write fail as if the disk were full. It reaches the call below, which
    // names no mode, so writing atomically is the default.
    PlatformFileSystem::failNextAtomicWriteForTesting(ENOSPC);
    EXPECT_FALSE(dataOf("new contents that do not fit")->writeToFilePath(path("song.arr")));
    EXPECT_EQ(read("song.arr"), "old contents");
    EXPECT_EQ(names(), std::vector<std::string> { "song.arr" });
    // The system's error number has to be in the log line, not just the file's name.
    EXPECT_TRUE(log.contains("Cannot write file '" + _folder + "/song.arr' (Lasterror " + std::to_string(ENOSPC)));
    // A folder that does not exist.
    EXPECT_FALSE(dataOf("x")->writeToFilePath(path("missing/song.arr")));
}

TEST_F(GNDataFileTest, ReadsFilesWholeOrGivesNull)
{
    std::string bytes(100000, '\0');
    // Keeps the low eight bits of i * 7. As 7 is odd, all 256 byte values turn up, zeros and line
    // ends among them, so reading as text or up to a zero would show.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    std::ofstream(_folder + "/big.bin", std::ios::binary) << bytes;
    EXPECT_EQ(bytesOf(GNData::createWithContentsOfFilePath(path("big.bin"))), bytes);
    EXPECT_EQ(GNData::createWithContentsOfFilePath(path("missing.bin")), nullptr);
    EXPECT_EQ(GNData::createWithContentsOfFilePath(nullptr), nullptr);
    std::ofstream(_folder + "/empty.bin", std::ios::binary).flush();
    GNData* empty = GNData::createWithContentsOfFilePath(path("empty.bin"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getLength(), 0);
    GNData* data = dataOf("kept");
    // A failed read gives null and leaves the old contents alone; a successful one gives the
    // object itself.
    EXPECT_EQ(data->readFromFilePath(path("missing.bin")), nullptr);
    EXPECT_EQ(bytesOf(data), "kept");
    // A folder opens on POSIX but is no file to read.
    std::filesystem::create_directory(_folder + "/folder.bin");
    // Opening the folder for reading works, so the failure comes only at a later step, and the
    // buffer must survive that too.
    EXPECT_EQ(data->readFromFilePath(path("folder.bin")), nullptr);
    EXPECT_EQ(bytesOf(data), "kept");
    // Read into data that holds something: the file's bytes replace it.
    EXPECT_EQ(data->readFromFilePath(path("big.bin")), data);
    EXPECT_EQ(bytesOf(data), bytes);
}

// A web server on the loopback address, in a thread of the test. It answers
// one request with the given response, or, without one, holds the connection
// open and silent until the client gives up.
class LoopbackServer {
public:
    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns and waits in the queue until accept.
    explicit LoopbackServer(std::string response, bool answers = true)
    {
        _listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free one; getsockname then tells which, for url() to
        // use.
        address.sin_port = 0;
        bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(_listener, 1);
        socklen_t length = sizeof address;
        getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
        // The response is captured by value because the thread outlives the constructor's
        // parameters. The thread also keeps this, so the object must stay where it is.
        _thread = std::thread([this, response, answers] {
            int connection = accept(_listener, nullptr, nullptr);
            // The way out when no client ever came and the destructor has shut the socket down.
            if (connection < 0)
                return;
            std::string request;
            char buffer[1024];
            // A request may arrive in pieces, so bytes are collected until the blank line that
            // ends the headers, or until the client leaves.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t count = recv(connection, buffer, sizeof buffer, 0);
                if (count <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(count));
            }
            // Stored before the answer goes out, so it is complete once the client has its
            // response. No lock guards it: request() is to be called only after that.
            _request = request;
            // MSG_NOSIGNAL makes sending to a client that has gone an error and not a SIGPIPE,
            // which would end the test program.
            if (answers)
                send(connection, response.data(), response.size(), MSG_NOSIGNAL);
            // Wait until the client closes its end.
            while (recv(connection, buffer, sizeof buffer, 0) > 0) { }
            close(connection);
        });
    }
    ~LoopbackServer()
    {
        // The order matters: the shutdown wakes a thread still waiting in accept, the join waits
        // for its end, and only then is the descriptor closed. A client that keeps its connection
        // open would hold the join up.
        shutdown(_listener, SHUT_RDWR);
        _thread.join();
        close(_listener);
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(_port) + path; }
    const std::string& request() const { return _request; }

private:
    int _listener = -1;
    int _port = 0;
    std::thread _thread;
    std::string _request;
};

GNURL* urlOf(const std::string& text)
{
    return GNURL::createWithString(GNString::createWithCString(text.c_str()));
}

class GNDataDownloadTest : public PoolTest {
protected:
    // A member, so the limits hold for the whole test. The size cap has to stay below the 5000
    // bytes of the oversized case.
    ShortHttpLimits _limits { ShortHttpLimits::kAnsweringServerMilliseconds, 1000,
        ShortHttpLimits::kAnsweringServerMilliseconds };
    // While a server stays silent.
    static constexpr int64_t kSilentServerMilliseconds = 700;
};

TEST_F(GNDataDownloadTest, LoadsADocumentFromALoopbackServer)
{
    std::string body = "<version>1.2</version>";
    LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body);
    GNData* data = GNData::createWithContentsOfURL(urlOf(server.url("/version.xml")),
        GNString::createWithCString("Orvo/1.0"));
    EXPECT_EQ(bytesOf(data), body);
    EXPECT_NE(server.request().find("GET /version.xml HTTP/1.1"), std::string::npos);
    EXPECT_NE(server.request().find("User-Agent: Orvo/1.0"), std::string::npos);
}

// A program loads the HTTP library on its first fetch, not at its start:
// programs that never fetch (the plug-in test, started once per plug-in)
// start without it and the libraries it needs. Run in a fresh process.
TEST_F(GNDataDownloadTest, TheHTTPLibraryIsLoadedOnTheFirstFetchOnly)
{
    // RTLD_NOLOAD gives a handle only for a library that is already loaded, so asking does not
    // load it. The server is made inside the statement because its thread has to live in the same
    // process, and the findings travel back through stderr.
    EXPECT_EXIT(
        {
            bool loadedBefore = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr;
            std::string body = "loaded";
            LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size())
                + "\r\nConnection: close\r\n\r\n" + body);
            PlatformHTTPClient::Response response
                = PlatformHTTPClient::get(server.url("/"), "", PlatformHTTPClient::getDefaultLimits());
            bool loadedAfter = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr;
            std::fprintf(stderr, "before %d after %d body %s\n", loadedBefore, loadedAfter,
                std::string(response.body.begin(), response.body.end()).c_str());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "before 0 after 1 body loaded");
}

struct FailedDownload {
    const char* what;
    std::string response;
    // False leaves the response unused: the server takes the connection and says nothing.
    bool answers;
    bool logged;  // an empty document is a good transfer with nothing in it
};

TEST_F(GNDataDownloadTest, FailuresGiveNullAndALogLine)
{
    const FailedDownload cases[] = {
        { "a server that never answers times out", "", false, true },
        { "an empty response", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true, false },
        { "an error status", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\nConnection: close\r\n\r\nnot", true,
            true },
        { "a body beyond the size cap",
            "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + std::string(5000, 'x'), true,
            true },
    };
    for (const FailedDownload& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server(c.response, c.answers);
        // Stays empty for servers that answer, which keep the fixture's limits. The silent one
        // gets 700 milliseconds, and the end of the round brings the old limits back.
        std::optional<ShortHttpLimits> silentLimits;
        if (!c.answers)
            silentLimits.emplace(kSilentServerMilliseconds, 1000);
        LogCapture log;
        EXPECT_EQ(GNData::createWithContentsOfURL(urlOf(server.url("/doc")), nullptr), nullptr);
        // Compared in both directions: the empty document gives null as well, but must not be
        // logged as a failure.
        EXPECT_EQ(log.contains("InternetOpenUrl fails"), c.logged);
    }
    // Asks the HTTP client directly, since the null that GNData gives does not tell a timeout from
    // other failures.
    LoopbackServer silent("", false);
    ShortHttpLimits silentLimits(kSilentServerMilliseconds, 1000);
    PlatformHTTPClient::Response response
        = PlatformHTTPClient::get(silent.url("/"), "", PlatformHTTPClient::getDefaultLimits());
    EXPECT_FALSE(response.ok);
    EXPECT_TRUE(response.timedOut);
}

TEST_F(GNDataDownloadTest, AnHttpsOnlyDownloadSendsNothingToAPlainHttpServer)
{
    std::string body = "plain";
    LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\n" + body);
    LogCapture log;
    // The last argument allows https only, so the plain address must be refused before anything is
    // sent.
    EXPECT_EQ(GNData::createWithContentsOfURL(urlOf(server.url("/doc")), nullptr, true), nullptr);
    EXPECT_TRUE(log.contains("InternetOpenUrl fails"));
    // The server accepts just one connection. That this download works shows that the refused one
    // did not use it up.
    EXPECT_EQ(bytesOf(GNData::createWithContentsOfURL(urlOf(server.url("/doc")), nullptr)), body);
}

TEST_F(GNDataDownloadTest, OnlyWebAddressesAreLoaded)
{
    // The file exists and can be read, so the null must come from the kind of address and not from
    // a missing file.
    std::ofstream("/tmp/gn-data-local.txt") << "local";
    LogCapture log;
    EXPECT_EQ(GNData::createWithContentsOfURL(urlOf("file:///tmp/gn-data-local.txt"), nullptr), nullptr);
    std::filesystem::remove("/tmp/gn-data-local.txt");
}

} // namespace

/*
 * Passes request texts between processes over a Unix stream socket. On the listening side a thread
 * polls the socket and a wake pipe, serves one connection at a time, stores each accepted text in
 * _requests under a fresh number and posts that number to the target thread, which collects the
 * text with takeRequest. _mutex guards the stored texts and the counters, which both threads
 * touch. The static send is the other end: it connects, writes length and text, and reads the
 * one-byte answer.
 */
#include "Platform/PlatformInstanceChannel.h"

#include "Platform/PlatformCrashHandler.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformSharedMemory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// False for an empty path or one that leaves no room for the closing zero byte, which the memset
// has already put there. With Linux's 108-byte sun_path the longest path is 107 bytes.
bool makeAddress(const std::string& path, sockaddr_un* address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size());
    return true;
}

// 1500 milliseconds become 1 second and 500000 microseconds. A recv or send that waits longer
// returns -1 with EAGAIN, which transferExactly reports as failure.
void setTimeouts(int fd, int milliseconds)
{
    timeval limit {};
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Moves exactly `length` bytes through `step` (one recv or send), resuming
// after interruptions; false on the end of the stream, a time-out or an
// error. Never moves more.
template <typename Step>
bool transferExactly(char* bytes, size_t length, Step step)
{
    size_t done = 0;
    while (done < length) {
        ssize_t count = step(bytes + done, length - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

bool readExactly(int fd, void* buffer, size_t length)
{
    return transferExactly(static_cast<char*>(buffer), length,
        [fd](char* bytes, size_t count) { return recv(fd, bytes, count, 0); });
}

bool writeAll(int fd, const void* buffer, size_t length)
{
    // A peer that went away must not end the program with a signal.
    return transferExactly(const_cast<char*>(static_cast<const char*>(buffer)), length,
        [fd](char* bytes, size_t count) { return send(fd, bytes, count, MSG_NOSIGNAL); });
}

// The kernel fills in the credentials, so this works before a single byte is read and for either
// end of the connection.
bool peerUser(int fd, uint32_t* user)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return false;
    *user = credentials.uid;
    return true;
}

} // namespace

std::string PlatformInstanceChannel::getPath(const std::string& name)
{
    std::string folder = PlatformFileSystem::getApplicationRuntimeDirectory();
    if (folder.empty())
        return std::string();
    std::string path = folder + "/" + PlatformSharedMemory::encodeName(name) + ".socket";
    sockaddr_un address;
    // The address is built only to test the length, so that a path returned here also passes
    // makeAddress in listen and send.
    return makeAddress(path, &address) ? path : std::string();
}

std::unique_ptr<PlatformInstanceChannel> PlatformInstanceChannel::listen(const std::string& path, uint64_t threadId,
    PlatformWindowHandle window, uint32_t expectedUser)
{
    sockaddr_un address;
    if (!makeAddress(path, &address))
        return nullptr;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // The folder is the user's alone, so nobody else reaches the socket
    // before its own mode says so too.
    unlink(path.c_str());
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int wake[2] = { -1, -1 };
    // Each step needs the one before it, and the first failure skips the rest. The file is removed
    // only when bind made it.
    if (bound != 0 || chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0 || pipe2(wake, O_CLOEXEC) != 0) {
        close(fd);
        if (bound == 0)
            unlink(path.c_str());
        return nullptr;
    }
    std::unique_ptr<PlatformInstanceChannel> channel(
        new PlatformInstanceChannel(fd, wake[0], wake[1], path, threadId, window, expectedUser));
    // The thread starts once the object is complete, since run reads its fields at once. The raw
    // pointer stays valid because the destructor joins the thread before the fields go.
    channel->_thread = std::thread([raw = channel.get()] { raw->run(); });
    return channel;
}

PlatformInstanceChannel::PlatformInstanceChannel(int listenFd, int wakeRead, int wakeWrite, std::string path,
    uint64_t threadId, PlatformWindowHandle window, uint32_t expectedUser)
    : _listenFd(listenFd)
    , _wakeRead(wakeRead)
    , _wakeWrite(wakeWrite)
    , _path(std::move(path))
    , _threadId(threadId)
    , _window(window)
    , _expectedUser(expectedUser)
{
}

PlatformInstanceChannel::~PlatformInstanceChannel()
{
    // The byte makes the wake pipe readable, which ends the endless poll in run. The descriptors
    // are closed only after the join; closed earlier, their numbers could be reused while the
    // thread still polls them.
    char stop = 1;
    while (write(_wakeWrite, &stop, 1) < 0 && errno == EINTR) { }
    if (_thread.joinable())
        _thread.join();
    close(_listenFd);
    close(_wakeRead);
    close(_wakeWrite);
    unlink(_path.c_str());
}

void PlatformInstanceChannel::run()
{
    // The listening thread is ours: a crash on it is reported.
    PlatformCrashHandler::prepareThread();
    for (;;) {
        pollfd watched[2] = { { _listenFd, POLLIN, 0 }, { _wakeRead, POLLIN, 0 } };
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake pipe is looked at first, so a stop wins over a connection that is waiting at
        // the same moment.
        if (watched[1].revents)
            return;
        if (!(watched[0].revents & POLLIN))
            continue;
        int connection = accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        serve(connection);
        close(connection);
    }
}

void PlatformInstanceChannel::serve(int connection)
{
    setTimeouts(connection, kRequestTimeoutMilliseconds);
    // Counts before answering, so a peer that has read its refusal already finds it in
    // getRefusedCount.
    auto refuse = [this, connection] {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            ++_refused;
        }
        writeAll(connection, &kRefused, 1);
    };
    uint32_t user = 0;
    if (!peerUser(connection, &user) || user != _expectedUser) {
        refuse();
        return;
    }
    unsigned char header[4];
    if (!readExactly(connection, header, sizeof header)) {
        refuse();
        return;
    }
    // The bytes 0, 0, 1, 44 give 256 + 44 = 300. They are widened before shifting, as a first byte
    // of 128 or more would not fit a signed int shifted by 24.
    uint32_t length = static_cast<uint32_t>(header[0]) << 24 | static_cast<uint32_t>(header[1]) << 16
        | static_cast<uint32_t>(header[2]) << 8 | header[3];
    // An over-long request is refused before a byte of it is read.
    if (length == 0 || length > kMaximumRequestLength) {
        refuse();
        return;
    }
    std::string text(length, '\0');
    if (!readExactly(connection, text.data(), length)) {
        refuse();
        return;
    }
    uint64_t number = 0;
    {
        // The text is stored before its number is posted, so takeRequest finds it however soon the
        // message is handled.
        std::lock_guard<std::mutex> lock(_mutex);
        number = _nextNumber++;
        _requests[number] = std::move(text);
        ++_accepted;
    }
    writeAll(connection, &kAccepted, 1);
    // Without a queue on the target thread nobody would learn the number, so the text is dropped
    // rather than kept for the channel's lifetime.
    if (!PlatformMessageQueue::postToThread(_threadId,
            PlatformMessage { PlatformMessageKindOpenRequest, number, 0, _window })) {
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.erase(number);
    }
}

// Moves the text out and forgets the number, so a second call with it answers false and leaves the
// caller's string alone.
bool PlatformInstanceChannel::takeRequest(uint64_t number, std::string* text)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _requests.find(number);
    if (found == _requests.end())
        return false;
    *text = std::move(found->second);
    _requests.erase(found);
    return true;
}

uint64_t PlatformInstanceChannel::getAcceptedCount()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _accepted;
}

uint64_t PlatformInstanceChannel::getRefusedCount()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _refused;
}

PlatformInstanceChannel::SendResult PlatformInstanceChannel::send(const std::string& path, const std::string& text)
{
    sockaddr_un address;
    if (!makeAddress(path, &address))
        return SendResult::NoListener;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return SendResult::Failed;
    int connected;
    do
        connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        // Saved at once, because close may change errno.
        int error = errno;
        close(fd);
        // ENOENT means there is no file at the path, ECONNREFUSED a socket file that no process
        // listens on any more. Other errors say nothing about a listener and count as Failed.
        return error == ENOENT || error == ECONNREFUSED ? SendResult::NoListener : SendResult::Failed;
    }
    setTimeouts(fd, kRequestTimeoutMilliseconds);
    // The listener must be of this user too.
    uint32_t user = 0;
    if (!peerUser(fd, &user) || user != geteuid() || text.empty() || text.size() > kMaximumRequestLength) {
        close(fd);
        return SendResult::Failed;
    }
    auto length = static_cast<uint32_t>(text.size());
    unsigned char header[4] = { static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
        static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length) };
    char answer = 0;
    // A listener that refuses the sender answers at once and hangs up, so
    // the writing may fail while its answer already waits to be read: the
    // answer is read whether or not the request went out whole.
    bool written = writeAll(fd, header, sizeof header) && writeAll(fd, text.data(), text.size());
    bool answered = readExactly(fd, &answer, 1);
    close(fd);
    // An acceptance counts only if the whole request went out, while a refusal counts even after a
    // broken write.
    if (!answered || (!written && answer == kAccepted))
        return SendResult::Failed;
    return answer == kAccepted ? SendResult::Accepted : SendResult::Refused;
}

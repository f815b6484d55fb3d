#pragma once

#include "Platform/PlatformMessageQueue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The single-instance channel: a Unix socket in the program's private
// runtime folder through which a second start of the program hands its
// requests (the texts of open commands) to the one that runs, as the shell's
// file-open conversation does on the system the program was written for.
//
// A request is a 4-byte big-endian length and that many bytes of text,
// nothing more; it is answered with one byte. Only a peer of the expected
// user is heard (its credentials come from the socket, not from anything it
// says), only a request that arrives whole within the length limit and the
// time limit is taken, and nothing past the request is read. The listener
// runs on a thread of its own; each request taken waits under a number, and a
// PlatformMessageKindOpenRequest message with that number goes to a window of
// the user-interface thread, which takes the text with takeRequest.
class PlatformInstanceChannel {
public:
    // The longest request text in bytes: an open command with a path of the
    // longest length the system allows, with room to spare.
    static constexpr uint32_t kMaximumRequestLength = 8192;
    // How long a peer may take to send its request once connected.
    static constexpr int kRequestTimeoutMilliseconds = 2000;
    // The answers.
    static constexpr char kAccepted = 'A';  // taken and handed to the program
    static constexpr char kRefused = 'R';   // short, over-long, late or foreign: ignored

    // The socket's path for a channel name: in the program's runtime folder
    // (private to the user), the name made safe for a file name. Empty when
    // there is no runtime folder or the path would not fit a socket address.
    static std::string getPath(const std::string& name);

    // Listens at the path, where any file left by an earlier process is
    // replaced by the socket (mode 0600). Requests go as messages to `window`
    // on the thread `threadId`. Only peers whose user id is `expectedUser`
    // are heard. Null when the socket cannot be made.
    static std::unique_ptr<PlatformInstanceChannel> listen(const std::string& path, uint64_t threadId,
        PlatformWindowHandle window, uint32_t expectedUser);

    // What sending a request came to.
    enum class SendResult {
        NoListener,  // nobody listens at the path
        Accepted,
        Refused,
        Failed,  // the listener went away, answered nothing, or is of another user
    };
    // Connects, sends the text as one request and reads the answer.
    static SendResult send(const std::string& path, const std::string& text);

    // Stops listening and removes the socket file.
    ~PlatformInstanceChannel();
    PlatformInstanceChannel(const PlatformInstanceChannel&) = delete;
    PlatformInstanceChannel& operator=(const PlatformInstanceChannel&) = delete;

    // The text of a request, once; false for a number that waits no more.
    bool takeRequest(uint64_t number, std::string* text);
    // How many requests arrived whole (taken or not) and how many were
    // refused, since the channel opened; for tests and diagnostics.
    uint64_t getAcceptedCount();
    uint64_t getRefusedCount();

private:
    PlatformInstanceChannel(int listenFd, int wakeRead, int wakeWrite, std::string path, uint64_t threadId,
        PlatformWindowHandle window, uint32_t expectedUser);
    void run();
    // Reads one request from the connection and answers it.
    void serve(int connection);

    int _listenFd;
    int _wakeRead;
    int _wakeWrite;
    std::string _path;
    uint64_t _threadId;
    PlatformWindowHandle _window;
    uint32_t _expectedUser;
    std::mutex _mutex;
    std::map<uint64_t, std::string> _requests;
    uint64_t _nextNumber = 1;
    uint64_t _accepted = 0;
    uint64_t _refused = 0;
    std::thread _thread;
};

#pragma once

#include "Platform/PlatformProcess.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A program started once that does many short runs, each in a forked child
// of itself: a run costs a fork instead of the program's whole start-up
// (loading its libraries, relocating, static initialisers), and still
// crashes or hangs only its own process.
//
// The host talks to the server over a pair of sequenced-packet sockets that
// only the two of them hold: the server's end is its standard input. A run
// is one request holding its arguments and the two descriptors its child
// writes its standard output and error to; the server answers the child's
// process id, and its status when the server has reaped it. Ending a run
// early is asked of the server, which signals a child it has not reaped, so
// no signal can reach another process that took a reaped child's id.
//
// A run may also go to the server's reused child, which serves such runs
// one after another without a fork each: it stays while its runs end with
// 0 and is ended after any other ending. A host that wants each failure
// seen by a process of its own runs a failed one again in a fresh child.
//
// A host's runs are one at a time: callers on several threads take turns.
class PlatformForkServer {
public:
    // The child of a run: one forked for the run alone, or the reused child
    // (forked for the first such run, and again after one ended it).
    enum ChildChoice { FreshChild, ReusedChild };

    PlatformForkServer() = default;
    // Ends the server: it sees its input end and exits.
    ~PlatformForkServer();
    PlatformForkServer(const PlatformForkServer&) = delete;
    PlatformForkServer& operator=(const PlatformForkServer&) = delete;

    // Starts `path` with `arguments` (argv[0] first), which must make it call
    // serve. False with the system's error number when it cannot start.
    bool start(const std::string& path, const std::vector<std::string>& arguments, int* error);
    // Whether a server was started and has not been found gone.
    bool isRunning() const { return _socket >= 0; }
    // Closes the connection: the server exits when it reads its end. It is
    // reaped now when it has, else at the next start or stop or by the
    // destructor (ended after a second if it has not), so that a host does
    // not wait for the server's exit.
    void stop();

    // One run as PlatformProcess::runCapturing does it, the child given
    // `arguments`; `started` is false when the server is gone (it is then
    // no longer running, and the caller may spawn the program itself).
    // `afterOtherRuns` tells whether the run's child had run others before.
    PlatformProcess::CapturedRun run(const std::vector<std::string>& arguments, double limitSeconds,
        double pollSeconds, size_t cap, const std::function<bool(double)>& keepGoing,
        ChildChoice child = FreshChild, bool* afterOtherRuns = nullptr);

    // The server's side, called by the served program with the descriptor
    // of its end (its standard input): serves runs until the host closes
    // the connection, then answers 0 (1 when the connection fails). Each
    // run's child calls `runOne` with the run's arguments, its standard
    // output and error those of the run and its input /dev/null, and exits
    // with what it answers; the reused child calls it for each of its runs
    // (with the run's streams in place), so `runOne` leaves nothing of a run
    // open behind it. Call it before the program starts any thread.
    static int serve(int socket, const std::function<int(const std::vector<std::string>&)>& runOne);

    // The longest request a host sends and a server reads.
    static constexpr size_t kMaxRequestBytes = 65536;

private:
    // Ends the child the server runs: SIGTERM, SIGKILL after a second;
    // answers its status, or -1 when the server is gone meanwhile.
    int32_t endRun();
    // Waits up to `seconds` (negative: for ever) for the server's next
    // answer; false when none came or the server is gone.
    bool readAnswer(char* tag, int32_t* value, double seconds);

    // Reaps a stopped server that was still exiting; `wait`: up to a second
    // (then it is killed), else only when it has ended.
    void reapStopped(bool wait);

    int _socket = -1;
    int32_t _server = -1;
    int32_t _stopped = -1;  // a stopped server not reaped yet
};

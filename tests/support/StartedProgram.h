#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

// A started program whose standard output and error the test reads line by
// line. The destructor kills and reaps one still running.
class StartedProgram {
public:
    // `extraEnvironment` adds or replaces "NAME=value" entries of the
    // test's; `unset` names variables the program does not get.
    StartedProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
        const std::vector<std::string>& unset = {});
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool isStarted() const { return _pid > 0; }
    // Sends the signal to the program; false once it has ended.
    bool sendSignal(int signalNumber);

    // Reads until a line holds `text`; answers that line, or empty when the
    // output ends or the time has passed, whatever else the program writes
    // meanwhile (a hung program fails the test instead of hanging it).
    std::string readLineContaining(const std::string& text, int timeoutMilliseconds = 30000);
    // Waits for the end (reading what it writes meanwhile) and answers the
    // exit code, or minus the signal's number. A program still running when
    // the time has passed is killed: the answer is then -SIGKILL.
    int wait(int timeoutMilliseconds = 300000);
    // Everything the program wrote so far.
    const std::string& getOutput() const { return _seen; }

private:
    bool readMore(int timeoutMilliseconds);

    pid_t _pid = 0;
    int _output = -1;
    bool _reaped = false;
    std::string _pending;
    std::string _seen;
};

// Runs a tool to its end; answers its exit code and puts its output in
// `output`. `extraEnvironment` as for StartedProgram. A tool that has not
// ended after `timeoutMilliseconds` is killed, and the answer is -SIGKILL.
// Unless given, the time is a minute for the X tools the display checks run
// (xdotool, xwininfo, xclip, import), which answer within seconds, so that
// one stuck on a server or a selection owner that does not answer fails its
// check rather than using up the test's time; five minutes for others.
int runTool(const std::vector<std::string>& arguments, std::string* output = nullptr,
    const std::vector<std::string>& extraEnvironment = {}, int timeoutMilliseconds = -1);

// The command line of the program or tool last started (the first 300
// characters), for a report of where a test that runs long is waiting.
std::string lastStartedCommand();

// The signals with which the system or a user asks a program to end.
struct EndingSignal {
    const char* what;
    int signalNumber;
};
inline constexpr EndingSignal kEndingSignals[] = {
    { "SIGTERM, as a session's end or kill sends it", SIGTERM },
    { "SIGINT, as Control-C in the terminal sends it", SIGINT },
    { "SIGHUP, as a closed terminal sends it", SIGHUP },
};

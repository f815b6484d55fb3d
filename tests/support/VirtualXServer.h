#pragma once

#include <string>
#include <sys/types.h>

// A virtual X server (Xvfb) for the length of a test: started with
// -displayfd, so that it picks a free display and tells which, and stopped
// when the object goes.
class VirtualXServer {
public:
    // The Xvfb program, or empty when it is not installed.
    static std::string findProgram();

    VirtualXServer() = default;
    ~VirtualXServer();
    VirtualXServer(const VirtualXServer&) = delete;
    VirtualXServer& operator=(const VirtualXServer&) = delete;

    // A 1920 x 1080 screen of 24 bits, which DISPLAY then names; false when
    // the server did not start.
    bool start(const std::string& program);
    // Starts the server findProgram finds, marks the calling thread as the
    // user-interface thread and makes the gtk backend the process's display
    // on the server; empty when all went well, else what failed.
    std::string startWithGtkDisplay();
    // ":N".
    const std::string& getDisplay() const { return _display; }

private:
    // Ends the server (killed when it does not end in time) and reaps it.
    void stop();

    pid_t _pid = 0;
    std::string _display;
};

#pragma once

#include <string>
#include <vector>

// Collects what the log writes while it lives. lines() waits for the log to
// write out everything logged so far.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines();
    // How many captured lines contain `text`.
    int count(const std::string& text);
    bool contains(const std::string& text) { return count(text) > 0; }
    void clear();

    struct State;

private:
    State* _state;
};

// Fatal errors in death tests: the message also goes to standard error, where
// EXPECT_EXIT looks for it.
void installFatalErrorEcho();

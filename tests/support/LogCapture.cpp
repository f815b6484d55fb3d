/*
 * Registers an observer with the log that copies each message into a list under a mutex, and takes
 * it off again on destruction. Readers flush the log first, then lock and copy the list.
 */
#include "tests/support/LogCapture.h"

#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRuntime.h"

#include <cstdio>
#include <mutex>

struct LogCapture::State {
    std::mutex mutex;
    std::vector<std::string> lines;
};

namespace {
void observe(const char* message, size_t length, void* context)
{
    auto* state = static_cast<LogCapture::State*>(context);
    std::lock_guard<std::mutex> guard(state->mutex);
    state->lines.emplace_back(message, length);
}

void echoFatalError(const char* message)
{
    fprintf(stderr, "%s\n", message);
    fflush(stderr);
}
} // namespace

LogCapture::LogCapture()
    : _state(new State())
{
    GNSetLogObserver(&observe, _state);
}

LogCapture::~LogCapture()
{
    // The observer goes first, as it writes into the state deleted next.
    GNSetLogObserver(nullptr, nullptr);
    delete _state;
}

std::vector<std::string> LogCapture::lines()
{
    // Flushed before locking: observe needs the same mutex to store a line.
    GNLogFlush();
    std::lock_guard<std::mutex> guard(_state->mutex);
    return _state->lines;
}

int LogCapture::count(const std::string& text)
{
    int found = 0;
    // Counts lines, not occurrences: a line holding the text twice adds one, and an empty text
    // matches every line.
    for (const std::string& line : lines())
        if (line.find(text) != std::string::npos)
            ++found;
    return found;
}

void LogCapture::clear()
{
    GNLogFlush();
    std::lock_guard<std::mutex> guard(_state->mutex);
    _state->lines.clear();
}

void installFatalErrorEcho()
{
    GNSetFatalErrorHandler(&echoFatalError);
}

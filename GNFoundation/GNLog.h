#pragma once

#include "GNFoundation/GNFormatArgument.h"

#include <cstddef>

class GNFilePath;

// The log: standard output and, when a log file is set, the file, where each
// message follows its own header line with the date and time. Any thread may
// log, the audio thread included: messages go through a lock-free queue to a
// writer thread, so a caller never waits on a lock, does I/O or makes a
// system call, and no message is interleaved with another. Only when the
// queue is full does a message wait for room, except on a real-time thread,
// which drops it; the writer then reports how many it lost.
//
// The format follows the standard printf rules (no "%@"): callers that log
// objects build the text first. A format of 8192 bytes or more is written as
// it is, and a format whose conversions do not fit its arguments is written
// unformatted rather than read with the wrong types.
void GNLogWithArguments(const char* format, const GNFormatArgument* arguments, size_t count);

template <typename... Args>
void GNLog(const char* format, const Args&... args)
{
    auto list = GNMakeFormatArguments(args...);
    GNLogWithArguments(format, list.data(), list.size());
}

// Writes one message at once, to standard output and the log file, from a
// signal handler: async-signal-safe, it neither formats, allocates nor locks,
// and it bypasses the queue (messages still queued may follow or be lost).
void GNLogFromSignalHandler(const char* message, size_t length);

// Waits until every message logged before the call has been written.
void GNLogFlush();
// Starts the writer thread now rather than at the first message: a thread
// that will log in real time calls it (through its registration) first.
void GNLogStartWriter();

// The log file, a disk path: null stops writing to a file. The path is
// retained.
void GNSetLogFilePath(GNFilePath* path);
GNFilePath* GNGetLogFilePath();

// Sees every message as the writer handles it, on the writer's thread; for
// tests and diagnostics. Pass null to remove.
using GNLogObserver = void (*)(const char* message, size_t length, void* context);
void GNSetLogObserver(GNLogObserver observer, void* context);

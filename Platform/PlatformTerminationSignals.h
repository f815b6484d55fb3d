#pragma once

#include <cstdint>

// The signals with which the system or a user asks a program to end:
// SIGTERM (the session ends, kill), SIGINT (Control-C in its terminal) and
// SIGHUP (its terminal went away). Instead of ending the process where it
// stands, each is handed to the message loop of the thread that installed
// the service, as a PlatformMessageKindEndSession message whose `first` is
// the signal's number; the loop then quits its own normal way, so that what
// only the quit path writes (preferences, the headers of sound files being
// recorded) is written.
//
// The handlers only write the signal's number to a pipe (async-signal-safe);
// a thread of the service reads it and posts the message. A signal that no
// queue takes any more (the loop has ended) ends the process the system's
// way, and so does one that reaches a child forked without exec, which has
// no loop of its own.
class PlatformTerminationSignals {
public:
    // Installs the handlers and hands the signals to the calling thread's
    // queue from now on. Called again, only the receiving thread changes.
    // False, with the signals left as they were, when the pipe or the
    // thread cannot be had.
    static bool install();
    // The signals take the system's course again; the service's thread
    // stays, idle.
    static void uninstall();
    static bool isInstalled();
    // The thread whose queue gets the messages, 0 when not installed.
    static uint64_t getReceivingThreadId();
};

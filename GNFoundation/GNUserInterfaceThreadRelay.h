#pragma once

#include <cstdint>
#include <string>

// How other threads wake the user-interface thread. They cannot run its
// end-of-event pass themselves: they post a command message to its queue,
// addressed to the main window when the application has set one, and the
// user-interface layer runs the command when its loop takes the message.
// The foundation only posts; the handling belongs to the user-interface
// layer's window procedures.

// The command identifiers of the relay.
enum : uint64_t {
    // Post, at once, the notification whose name the command carries, with
    // the default center as sender; then run the end-of-event pass.
    GNRelayCommandPostNotification = 1031,
    // Run the end-of-event pass.
    GNRelayCommandFinishEvent = 1032,
};

// The window the relay's messages are addressed to: the application's main
// frame window (0 while there is none; the messages then go to the
// user-interface thread itself). Any thread.
void GNSetMainWindowHandle(uint64_t window);
uint64_t GNGetMainWindowHandle();

// From any thread: asks the user-interface thread (the thread whose record
// is marked as such) to run the pass. Answers false when there is no such
// thread or it has no message queue.
bool GNRequestFinishEvent();
// From any thread: asks the user-interface thread to post the notification
// named by the 8-bit text and run the pass. The text is copied: the message
// carries a token for the copy, never a pointer into the caller's memory.
bool GNRequestNotification(const char* name);
// On the user-interface thread: takes the name handed over under the token;
// false when none waits under it.
bool GNTakeRelayedNotificationName(uint64_t token, std::string* name);

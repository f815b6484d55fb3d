#pragma once

#include "GNUserInterface/GNApplication.h"
#include "Platform/PlatformMessageQueue.h"

// Runs the messages waiting on this thread's queue, at most 200: the
// timers of a shown window post again as they are run.
inline void dispatchWaitingMessages()
{
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    PlatformMessage message;
    for (int limit = 200; limit > 0 && queue->peek(&message, true); --limit) {
        if (message.kind != PlatformMessageKindQuit)
            GNApplication::translateAndDispatchMessage(message);
    }
}

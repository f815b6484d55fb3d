#pragma once

#include "GNFoundation/GNNotificationCenter.h"

// The process-wide center: a post goes into the queue of every thread that
// has a default center, and the user-interface thread is woken to fire its
// queue. Observers register in their own thread's default center and so
// receive the posts on the thread that registered them.
//
// What crosses threads: every other thread's queue gets a notification of
// its own, with its own immutable copy of the name and its own dictionary
// holding the user info's entries. The sender and the entries' keys and
// values are shared, retained: post only senders and values that can be
// released from any thread and read without changing them (strings, numbers).
// Posts are queued only; delivery always happens on the observer's thread.
class GNDistributedNotificationCenter : public GNNotificationCenter {
    GN_DECLARE_CLASS(GNDistributedNotificationCenter)
public:
    // Created on the first request, for the life of the process.
    static GNDistributedNotificationCenter* getSharedCenter();

    // GNPostNow is refused with a log line: another thread's observers cannot
    // be called from here.
    void postNotification(GNString* name, GNObject* sender, GNDictionary* userInfo, int32_t postingStyle,
        int32_t coalescingMask) override;
    // Both go to the calling thread's default center.
    void addObserver(GNObject* observer, GNString* name, GNObject* sender) override;
    void removeObserver(GNObject* observer, GNString* name, GNObject* sender) override;
};

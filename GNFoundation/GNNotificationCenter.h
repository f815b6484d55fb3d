#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class GNDictionary;
class GNList;
class GNLock;
class GNNotification;
class GNString;

enum GNPostingStyle : int32_t {
    GNPostWhenIdle = 1,  // queued until the thread's idle pass
    GNPostASAP = 2,      // obsolete: refused with a log line
    GNPostNow = 3,       // delivered before the post returns
};

// Bits of the coalescing mask of a post when idle.
enum : int32_t {
    GNCoalesceOnName = 1,    // a queued notification of the same name is dropped
    GNCoalesceOnSender = 2,  // with the name bit: only one of the same name and sender
};

// Hands notifications to the observers registered for their name (and,
// optionally, their sender). Each thread has its own default center; posts
// when idle wait in the center's queue until the thread fires it.
//
// Observers are not retained: each registration is a weak record (address and
// creation serial) that is checked against the registry of live objects
// before every delivery, so an observer released without removing itself is
// skipped and forgotten rather than called, even when a new object has taken
// its address. An observer should still remove itself in its releaseObjects.
//
// Registration and delivery happen on the center's own thread. The queue is
// locked, so other threads may post into it (the distributed center does).
class GNNotificationCenter : public GNObject {
    GN_DECLARE_CLASS(GNNotificationCenter)
public:
    // The calling thread's center, owned by its thread record.
    static GNNotificationCenter* getDefaultCenter();
    // The process-wide distributed center.
    static GNNotificationCenter* getDistributedCenter();

    GNNotificationCenter();
    ~GNNotificationCenter() override;

    virtual void postNotification(GNString* name, GNObject* sender, GNDictionary* userInfo, int32_t postingStyle,
        int32_t coalescingMask);
    // Coalesces on name and sender.
    virtual void postNotificationWithStyle(GNString* name, GNObject* sender, GNDictionary* userInfo,
        int32_t postingStyle);
    // Posts when idle, coalescing on name and sender.
    virtual void postNotificationWithUserInfo(GNString* name, GNObject* sender, GNDictionary* userInfo);
    virtual void postNotificationWithName(GNString* name, GNObject* sender);
    // A null sender observes every sender. The same observer may register
    // several times; each registration is delivered to separately.
    virtual void addObserver(GNObject* observer, GNString* name, GNObject* sender);
    // Removes every registration of the observer when the name is null;
    // otherwise those of that name, and of that sender unless it is null.
    virtual void removeObserver(GNObject* observer, GNString* name, GNObject* sender);
    // Deprecated form of fireQueuedNotifications.
    virtual void applicationDidBecomeIdle();
    // Delivers the queue, oldest first, including what is queued meanwhile.
    virtual void fireQueuedNotifications();
    virtual bool hasQueuedNotifications();

    // "NotificationCenter (<n> notifications left)".
    GNString* getObjectDescription() override;

protected:
    // Logs and refuses a post without a name or a sender.
    static bool canPost(GNString* name, GNObject* sender);
    void initObject() override;
    void releaseObjects() override;

    // Delivers one notification to the matching observers, last registered
    // first.
    void deliverNotification(GNNotification* notification);

private:
    // Observer and sender are weak: address and creation serial, so that a
    // new object at a freed one's address is neither called nor matched.
    struct Target {
        GNObject* observer;
        uint64_t observerSerial;
        GNObject* sender;       // null for any sender
        uint64_t senderSerial;
        uint64_t registration;  // tells a record apart from a later one at the same place
    };
    struct ObserverRecord {
        Target target;
        GNRef<GNString> name;
    };
    // Records by the hash of their name, each list in order of registration,
    // so that a post looks only at the observers of its name.
    using RecordLists = std::unordered_map<GNHash, std::vector<ObserverRecord>>;

    bool hasObserverRecords();
    bool isRecordRegistered(GNHash nameHash, uint64_t registration);
    // Drops every record of an observer that was freed without removing itself.
    void forgetObserver(GNObject* observer, uint64_t observerSerial);
    // Moves the observer's records of the name (every one when the name is
    // null), and of the sender unless it is null, into `removed`. Under the
    // observer lock.
    void takeRecords(GNObject* observer, uint64_t observerSerial, GNString* name, GNObject* sender,
        std::vector<ObserverRecord>& removed);
    // Calls the observer inside a handler frame on the user-interface thread,
    // so that one failing observer does not stop the others.
    void callObserver(GNObject* observer, GNNotification* notification);

    GNRef<GNList> _idleQueue;
    GNRef<GNLock> _queueLock;
    RecordLists _observers;
    // The name hashes of each observer's records, one per record, by the
    // observer's serial: taking every record of an observer, as each one
    // does when it is released, looks only at the lists of its own names
    // instead of at every list.
    std::unordered_map<uint64_t, std::vector<GNHash>> _namesByObserver;
    size_t _observerCount = 0;
    GNRef<GNLock> _observerLock;
    uint64_t _nextRegistration = 1;
};

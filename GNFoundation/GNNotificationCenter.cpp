/*
 * Registers observers by notification name and delivers posts to them, at once or from a queue
 * emptied by fireQueuedNotifications. Records lie in lists under the hash of their name, and a
 * second index leads from an observer's serial to the hashes it is registered under, so both must
 * change together. Both ways of posting end in deliverNotification, which works on a snapshot and
 * rechecks each record before its call. Observers are not retained; serials tell whether an
 * address still belongs to the object that was registered.
 */
#include "GNFoundation/GNNotificationCenter.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLock.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"

#include <algorithm>

GN_DEFINE_CLASS(GNNotificationCenter, GNObject) { }

namespace {

const char* textOf(GNString* string)
{
    return string ? string->getCString() : "";
}

} // namespace

GNNotificationCenter* GNNotificationCenter::getDefaultCenter()
{
    return GNThread::getCurrentThread()->getNotificationCenter();
}

GNNotificationCenter* GNNotificationCenter::getDistributedCenter()
{
    return GNDistributedNotificationCenter::getSharedCenter();
}

GNNotificationCenter::GNNotificationCenter() = default;

GNNotificationCenter::~GNNotificationCenter() = default;

// One lock guards the idle queue; the other guards the records, their index, the count and the
// registration numbers. No method here holds both at once, and handleNotification is called with
// neither held, so an observer can post, add or remove freely.
void GNNotificationCenter::initObject()
{
    GNObject::initObject();
    _idleQueue = GNList::allocAndInit();
    _queueLock = GNLock::allocAndInit();
    _observerLock = GNLock::allocAndInit();
}

void GNNotificationCenter::releaseObjects()
{
    _idleQueue.reset();
    _queueLock.reset();
    // The records' names go with the records; the observers were never ours.
    _observers.clear();
    _namesByObserver.clear();
    _observerCount = 0;
    _observerLock.reset();
    GNObject::releaseObjects();
}

bool GNNotificationCenter::canPost(GNString* name, GNObject* sender)
{
    if (!name) {
        GNLog("GNNotificationCenter: Cannot post notification with notificationName == 0");
        return false;
    }
    if (!sender) {
        GNLog("GNNotificationCenter: Cannot post notification with sender == 0");
        return false;
    }
    return true;
}

void GNNotificationCenter::postNotification(GNString* name, GNObject* sender, GNDictionary* userInfo,
    int32_t postingStyle, int32_t coalescingMask)
{
    GN_ASSERT_TEXT(_idleQueue, "_idleQueue");
    if (!canPost(name, sender))
        return;
    // Applies to queued posts too: with no record of any name at the time of posting nothing is
    // queued, so an observer added before the queue is fired will not hear of it.
    if (!hasObserverRecords())
        return;
    // The notification retains its sender: a released sender (the validity
    // test has logged it) must not be touched, so the post ends here.
    if (!GNIsValidObject(sender))
        return;

    GNRef<GNNotification> notification = GNNotification::allocAndInit();
    notification->setName(name);
    notification->setSender(sender);
    notification->setUserInfo(userInfo);

    switch (postingStyle) {
    case GNPostWhenIdle: {
        // Dropped notifications are released after the lock is given back:
        // their senders' releases may run any code.
        std::vector<GNRef<GNNotification>> dropped;
        _queueLock->lock();
        // Runs backwards because a removal shifts the entries behind it.
        for (int32_t i = _idleQueue->getCount() - 1; i >= 0; --i) {
            auto* queued = static_cast<GNNotification*>(_idleQueue->getObjectAtIndex(i));
            if (!name->isEqual(queued->getName()))
                continue;
            bool onName = (coalescingMask & GNCoalesceOnName) != 0;
            bool onSender = (coalescingMask & GNCoalesceOnSender) != 0;
            // With both flags, a queued notification goes if name and sender match; with the name
            // flag alone, the sender does not matter; without the name flag nothing is dropped. If
            // "x" from A and "x" from B are queued, posting "x" from A with both flags leaves B's,
            // followed by the new one from A.
            if (onName && (!onSender || queued->getSender() == sender)) {
                // Takes a reference before the list gives up its own, so that the last release
                // cannot happen under the lock.
                dropped.emplace_back(queued);
                _idleQueue->removeObjectAtIndex(i);
            }
        }
        _idleQueue->addObject(notification);
        _queueLock->unlock();
        break;
    }
    case GNPostASAP:
        // This style neither queues nor delivers: the message in the log is all that comes of the
        // post.
        GNLog("postNotification(..., GNPostASAP) is obsolete. Use GNNotificationCenter::getDistributedCenter()");
        break;
    case GNPostNow:
        // Runs the observers on the calling thread before the post returns, ahead of anything
        // still queued.
        deliverNotification(notification);
        break;
    default:
        break;
    }
}

void GNNotificationCenter::postNotificationWithStyle(GNString* name, GNObject* sender, GNDictionary* userInfo,
    int32_t postingStyle)
{
    postNotification(name, sender, userInfo, postingStyle, GNCoalesceOnName | GNCoalesceOnSender);
}

void GNNotificationCenter::postNotificationWithUserInfo(GNString* name, GNObject* sender, GNDictionary* userInfo)
{
    postNotification(name, sender, userInfo, GNPostWhenIdle, GNCoalesceOnName | GNCoalesceOnSender);
}

void GNNotificationCenter::postNotificationWithName(GNString* name, GNObject* sender)
{
    postNotification(name, sender, nullptr, GNPostWhenIdle, GNCoalesceOnName | GNCoalesceOnSender);
}

void GNNotificationCenter::addObserver(GNObject* observer, GNString* name, GNObject* sender)
{
    GN_ASSERT_TEXT(observer, "anObserver");
    GN_ASSERT_TEXT(name, "notificationName");
    // Serials are stored beside the addresses because nothing is retained: a later object at the
    // same address has another serial. A null sender, with serial 0, stands for any sender.
    Target target { observer, observer->getSerial(), sender, sender ? sender->getSerial() : 0, 0 };
    _observerLock->lock();
    // Numbered under the lock, so that the order in each list and the order of the numbers agree;
    // isRecordRegistered searches by halving and needs that.
    target.registration = _nextRegistration++;
    _observers[name->getHash()].push_back(ObserverRecord { target, GNRef<GNString>(name) });
    // One hash per record, repeated if the observer registers for the same name again. takeRecords
    // relies on this one-to-one match.
    _namesByObserver[target.observerSerial].push_back(name->getHash());
    ++_observerCount;
    _observerLock->unlock();
}

void GNNotificationCenter::removeObserver(GNObject* observer, GNString* name, GNObject* sender)
{
    GN_ASSERT_TEXT(observer, "anObserver");
    // The names are released after the lock is given back.
    std::vector<ObserverRecord> removed;
    _observerLock->lock();
    takeRecords(observer, observer->getSerial(), name, sender, removed);
    _observerLock->unlock();
}

// The caller must hold _observerLock. Removed records are moved into the caller's vector instead
// of being destroyed here, which lets the caller release their names after unlocking.
void GNNotificationCenter::takeRecords(GNObject* observer, uint64_t observerSerial, GNString* name,
    GNObject* sender, std::vector<ObserverRecord>& removed)
{
    auto names = _namesByObserver.find(observerSerial);
    if (names == _namesByObserver.end())
        return;
    std::vector<GNHash>& hashes = names->second;
    auto matches = [&](const ObserverRecord& record) {
        const Target& target = record.target;
        if (target.observer != observer || target.observerSerial != observerSerial)
            return false;
        // Without a name every record of the observer matches and the sender is ignored. A name
        // alone matches its records for any sender, and a name with a sender matches just the
        // records made for that sender, leaving one made for all senders in place.
        return !name
            || (name->isEqual(record.name)
                && (!sender || (sender == target.sender && sender->getSerial() == target.senderSerial)));
    };
    // The vector may already hold records, so only those added from here on are taken off the
    // count.
    const size_t before = removed.size();
    auto takeFromList = [&](GNHash hash) {
        auto list = _observers.find(hash);
        if (list == _observers.end())
            return;
        std::vector<ObserverRecord>& records = list->second;
        for (size_t i = records.size(); i-- > 0;) {
            if (!matches(records[i]))
                continue;
            removed.push_back(std::move(records[i]));
            // Erasing keeps the others in ascending registration order. Filling the gap with the
            // last record would be cheaper but would break the search in isRecordRegistered.
            records.erase(records.begin() + static_cast<ptrdiff_t>(i));
            // Done just for a named removal: without a name the loop below is walking this very
            // vector, which is cleared afterwards.
            if (name) {
                // One hash a record: a later record of the same name keeps its own.
                auto entry = std::find(hashes.begin(), hashes.end(), hash);
                *entry = hashes.back();
                hashes.pop_back();
            }
        }
        if (records.empty())
            _observers.erase(list);
    };
    if (name) {
        takeFromList(name->getHash());
    } else {
        // Every record of the observer goes: each of its names once.
        std::sort(hashes.begin(), hashes.end());
        // Sorting puts equal hashes together and upper_bound jumps past them: 7, 3, 7 becomes 3,
        // 7, 7, and lists 3 and 7 are each visited once.
        for (auto hash = hashes.begin(); hash != hashes.end(); hash = std::upper_bound(hash, hashes.end(), *hash))
            takeFromList(*hash);
        hashes.clear();
    }
    if (hashes.empty())
        _namesByObserver.erase(names);
    _observerCount -= removed.size() - before;
}

void GNNotificationCenter::applicationDidBecomeIdle()
{
    GNLog("GNNotificationCenter::applicationDidBecomeIdle() is deprecated. Use fireQueuedNotifications()");
    fireQueuedNotifications();
}

void GNNotificationCenter::fireQueuedNotifications()
{
    GN_ASSERT_TEXT(_idleQueue, "_idleQueue");
    // Takes one notification at a time and unlocks before delivering it. Whatever observers queue
    // meanwhile is delivered in this same call, which ends when the queue is found empty.
    for (;;) {
        GNRef<GNNotification> next;
        _queueLock->lock();
        if (_idleQueue->getCount() > 0) {
            // The reference has to be taken before the removal, which may give up the queue's last
            // one.
            next = static_cast<GNNotification*>(_idleQueue->getObjectAtIndex(0));
            _idleQueue->removeObjectAtIndex(0);
        }
        _queueLock->unlock();
        if (!next)
            return;
        deliverNotification(next);
    }
}

bool GNNotificationCenter::hasQueuedNotifications()
{
    _queueLock->lock();
    bool hasSome = _idleQueue->getCount() > 0;
    _queueLock->unlock();
    return hasSome;
}

GNString* GNNotificationCenter::getObjectDescription()
{
    _queueLock->lock();
    int32_t count = _idleQueue->getCount();
    _queueLock->unlock();
    return GNString::createWithFormat("NotificationCenter (%i notifications left)", count);
}

bool GNNotificationCenter::hasObserverRecords()
{
    _observerLock->lock();
    // The total is kept by addObserver and takeRecords, so a post need not walk the lists to learn
    // that nobody listens.
    bool hasSome = _observerCount > 0;
    _observerLock->unlock();
    return hasSome;
}

// Numbers are handed out in ascending order, so a record removed and added again during a delivery
// has a new number and does not pass for the old one.
bool GNNotificationCenter::isRecordRegistered(GNHash nameHash, uint64_t registration)
{
    _observerLock->lock();
    bool registered = false;
    auto list = _observers.find(nameHash);
    if (list != _observers.end()) {
        // Records keep their order of registration, so registrations ascend.
        const std::vector<ObserverRecord>& records = list->second;
        auto found = std::lower_bound(records.begin(), records.end(), registration,
            [](const ObserverRecord& record, uint64_t wanted) { return record.target.registration < wanted; });
        // lower_bound finds the first number not below the wanted one: among 2, 5 and 9, a search
        // for 6 stops at 9, which differs, so 6 is no longer registered.
        registered = found != records.end() && found->target.registration == registration;
    }
    _observerLock->unlock();
    return registered;
}

// Takes the serial from the record, since the observer may be gone and can no longer be asked for
// it as removeObserver does.
void GNNotificationCenter::forgetObserver(GNObject* observer, uint64_t observerSerial)
{
    std::vector<ObserverRecord> removed;  // names released after the lock is given back
    _observerLock->lock();
    takeRecords(observer, observerSerial, nullptr, nullptr, removed);
    _observerLock->unlock();
}

void GNNotificationCenter::deliverNotification(GNNotification* notification)
{
    GN_ASSERT_TEXT(notification, "n");
    GNString* name = notification->getName();
    if (!name)
        return;
    GNObject* sender = notification->getSender();
    // Observers may add and remove records, their own or others', while they
    // handle the notification. Walking a snapshot of the records of this name
    // and asking before each call whether its record is still registered
    // means every record present at the start is visited once at most,
    // whatever the others do; records added meanwhile wait for the next one.
    const GNHash nameHash = name->getHash();
    constexpr size_t kInline = 8;
    // Up to eight targets stay on the stack. The ninth copies those eight into the vector and
    // joins them there, so the loop below always reads one unbroken array.
    Target inlineTargets[kInline];
    std::vector<Target> moreTargets;
    size_t count = 0;
    _observerLock->lock();
    auto list = _observers.find(nameHash);
    if (list != _observers.end()) {
        for (const ObserverRecord& record : list->second) {
            // A record for another sender would not be called: it is passed
            // over here, by address alone (the sender's serial is checked
            // before each call).
            if ((record.target.sender && record.target.sender != sender) || !name->isEqual(record.name))
                continue;
            if (count < kInline) {
                inlineTargets[count] = record.target;
            } else {
                if (moreTargets.empty())
                    moreTargets.assign(inlineTargets, inlineTargets + kInline);
                moreTargets.push_back(record.target);
            }
            ++count;
        }
    }
    _observerLock->unlock();
    const Target* targets = count <= kInline ? inlineTargets : moreTargets.data();

    // Goes from the newest registration to the oldest.
    for (size_t i = count; i-- > 0;) {
        const Target& target = targets[i];
        // Asked again before each target, because the observer called last may have run any code.
        if (!GNIsValidObject(sender)) {
            GNLog("The sender of a notification is damaged, so we skip sending the notification.");
            return;
        }
        // An earlier observer may have removed this record since the snapshot was taken.
        if (!isRecordRegistered(nameHash, target.registration))
            continue;
        if (!GNIsLiveObject(target.observer, target.observerSerial)) {
            // Released without removing itself: forget every record of it.
            // The validity test logs what it finds at the address.
            GNIsValidObject(target.observer);
            forgetObserver(target.observer, target.observerSerial);
            continue;
        }
        // The snapshot compared addresses only. A record made for an earlier object at the
        // sender's address got through that test and is turned away here by its serial.
        bool senderMatches = !target.sender
            || (target.sender == sender && sender->getSerial() == target.senderSerial);
        if (senderMatches)
            callObserver(target.observer, notification);
    }
}

void GNNotificationCenter::callObserver(GNObject* observer, GNNotification* notification)
{
    // Away from the main thread an exception is not caught here: it leaves deliverNotification,
    // and the remaining observers are not called. On the main thread each call is guarded
    // separately, so one failing observer does not stop the rest.
    if (!GNThread::getCurrentThread()->isMainThread()) {
        observer->handleNotification(notification);
        return;
    }
    GN_DURING
        observer->handleNotification(notification);
    GN_HANDLER
        GNLog("Exception %s while handling the notification %s; the other observers still receive it.",
            textOf(localException->getName()), textOf(notification->getName()));
    GN_ENDHANDLER
}

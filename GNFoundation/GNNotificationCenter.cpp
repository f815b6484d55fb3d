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
    _observers.shrink_to_fit();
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
        for (int32_t i = _idleQueue->getCount() - 1; i >= 0; --i) {
            auto* queued = static_cast<GNNotification*>(_idleQueue->getObjectAtIndex(i));
            if (!name->isEqual(queued->getName()))
                continue;
            bool onName = (coalescingMask & GNCoalesceOnName) != 0;
            bool onSender = (coalescingMask & GNCoalesceOnSender) != 0;
            if (onName && (!onSender || queued->getSender() == sender)) {
                dropped.emplace_back(queued);
                _idleQueue->removeObjectAtIndex(i);
            }
        }
        _idleQueue->addObject(notification);
        _queueLock->unlock();
        break;
    }
    case GNPostASAP:
        GNLog("postNotification(..., GNPostASAP) is obsolete. Use GNNotificationCenter::getDistributedCenter()");
        break;
    case GNPostNow:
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
    _observerLock->lock();
    _observers.push_back(ObserverRecord { observer, observer->getSerial(), GNRef<GNString>(name), sender,
        sender ? sender->getSerial() : 0, _nextRegistration++ });
    _observerLock->unlock();
}

void GNNotificationCenter::removeObserver(GNObject* observer, GNString* name, GNObject* sender)
{
    GN_ASSERT_TEXT(observer, "anObserver");
    // The names are released after the lock is given back.
    std::vector<ObserverRecord> removed;
    _observerLock->lock();
    for (size_t i = _observers.size(); i-- > 0;) {
        ObserverRecord& record = _observers[i];
        if (record.observer != observer || record.observerSerial != observer->getSerial())
            continue;
        bool matches = !name
            || (name->isEqual(record.name)
                && (!sender || (sender == record.sender && sender->getSerial() == record.senderSerial)));
        if (matches) {
            removed.push_back(std::move(record));
            _observers.erase(_observers.begin() + static_cast<ptrdiff_t>(i));
        }
    }
    _observerLock->unlock();
}

void GNNotificationCenter::applicationDidBecomeIdle()
{
    GNLog("GNNotificationCenter::applicationDidBecomeIdle() is deprecated. Use fireQueuedNotifications()");
    fireQueuedNotifications();
}

void GNNotificationCenter::fireQueuedNotifications()
{
    GN_ASSERT_TEXT(_idleQueue, "_idleQueue");
    for (;;) {
        GNRef<GNNotification> next;
        _queueLock->lock();
        if (_idleQueue->getCount() > 0) {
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
    bool hasSome = !_observers.empty();
    _observerLock->unlock();
    return hasSome;
}

bool GNNotificationCenter::isRecordRegistered(uint64_t registration)
{
    // Records keep their order of registration, so registrations ascend.
    _observerLock->lock();
    auto found = std::lower_bound(_observers.begin(), _observers.end(), registration,
        [](const ObserverRecord& record, uint64_t wanted) { return record.registration < wanted; });
    bool registered = found != _observers.end() && found->registration == registration;
    _observerLock->unlock();
    return registered;
}

void GNNotificationCenter::forgetObserver(GNObject* observer, uint64_t observerSerial)
{
    std::vector<ObserverRecord> removed;  // names released after the lock is given back
    _observerLock->lock();
    for (size_t i = _observers.size(); i-- > 0;) {
        if (_observers[i].observer == observer && _observers[i].observerSerial == observerSerial) {
            removed.push_back(std::move(_observers[i]));
            _observers.erase(_observers.begin() + static_cast<ptrdiff_t>(i));
        }
    }
    _observerLock->unlock();
}

void GNNotificationCenter::deliverNotification(GNNotification* notification)
{
    GN_ASSERT_TEXT(notification, "n");
    // Observers may add and remove records, their own or others', while they
    // handle the notification. Walking a snapshot and asking before each call
    // whether its record is still registered means every record present at
    // the start is visited once at most, whatever the others do; records
    // added meanwhile wait for the next notification.
    std::vector<ObserverRecord> snapshot;
    _observerLock->lock();
    snapshot = _observers;
    _observerLock->unlock();

    GNString* name = notification->getName();
    for (auto record = snapshot.rbegin(); record != snapshot.rend(); ++record) {
        GNObject* sender = notification->getSender();
        if (!GNIsValidObject(sender)) {
            GNLog("The sender of a notification is damaged, so we skip sending the notification.");
            return;
        }
        if (!isRecordRegistered(record->registration))
            continue;
        if (!GNIsLiveObject(record->observer, record->observerSerial)) {
            // Released without removing itself: forget every record of it.
            // The validity test logs what it finds at the address.
            GNIsValidObject(record->observer);
            forgetObserver(record->observer, record->observerSerial);
            continue;
        }
        bool senderMatches = !record->sender
            || (record->sender == sender && sender->getSerial() == record->senderSerial);
        if (name && name->isEqual(record->name) && senderMatches)
            callObserver(record->observer, notification);
    }
}

void GNNotificationCenter::callObserver(GNObject* observer, GNNotification* notification)
{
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

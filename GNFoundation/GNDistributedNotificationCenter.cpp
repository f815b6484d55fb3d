#include "GNFoundation/GNDistributedNotificationCenter.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"

GN_DEFINE_CLASS(GNDistributedNotificationCenter, GNNotificationCenter) { }

namespace {

// An immutable copy, owned by the caller (+1), that no other thread holds.
GNOwned<GNString> createOwnedCopyOfName(GNString* name)
{
    GNOwned<GNString> copy = GNString::allocAndInit();
    copy->setString(name);
    copy->setImmutable();
    return copy;
}

// A dictionary of its own with the same entries, owned by the caller (+1).
GNOwned<GNDictionary> createOwnedCopyOfUserInfo(GNDictionary* userInfo)
{
    if (!userInfo)
        return nullptr;
    GNOwned<GNDictionary> copy = GNDictionary::allocAndInit();
    copy->setDictionary(userInfo);
    return copy;
}

} // namespace

GNDistributedNotificationCenter* GNDistributedNotificationCenter::getSharedCenter()
{
    // Kept for the life of the process.
    static GNDistributedNotificationCenter* shared = GNDistributedNotificationCenter::allocAndInit().detach();
    return shared;
}

void GNDistributedNotificationCenter::postNotification(GNString* name, GNObject* sender, GNDictionary* userInfo,
    int32_t postingStyle, int32_t coalescingMask)
{
    if (postingStyle == GNPostNow) {
        GNLog("GNDistributedNotificationCenter::postNotification(..., GNPostNow) is not supported. Use "
              "GNPostWhenIdle.");
        return;
    }
    // Refused once here rather than once per thread.
    if (!canPost(name, sender))
        return;

    GNThread* current = GNThread::getCurrentThread();
    // The table lock keeps every listed record, and so its center, alive
    // until the walk is done.
    GNLockThreadTable();
    int count = GNGetThreadCount();
    for (int i = 0; i < count; ++i) {
        GNThread* record = GNGetThreadAtIndex(i);
        GNNotificationCenter* center = record ? record->getExistingNotificationCenter() : nullptr;
        if (!center)
            continue;
        if (record == current) {
            center->postNotification(name, sender, userInfo, postingStyle, coalescingMask);
            continue;
        }
        GNRef<GNString> ownName = createOwnedCopyOfName(name);
        GNRef<GNDictionary> ownUserInfo = createOwnedCopyOfUserInfo(userInfo);
        center->postNotification(ownName, sender, ownUserInfo, postingStyle, coalescingMask);
    }
    GNUnlockThreadTable();

    // The other threads fire their queues themselves; the user-interface
    // thread sleeps in its message loop and needs the wake-up message.
    if (!current->isMainThread() && !GNRequestFinishEvent())
        GNLog("Cannot create notification event.");
}

void GNDistributedNotificationCenter::addObserver(GNObject* observer, GNString* name, GNObject* sender)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GN_ASSERT_TEXT(center, "center");
    center->addObserver(observer, name, sender);
}

void GNDistributedNotificationCenter::removeObserver(GNObject* observer, GNString* name, GNObject* sender)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GN_ASSERT_TEXT(center, "center");
    center->removeObserver(observer, name, sender);
}

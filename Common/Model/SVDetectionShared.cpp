/*
 * The mutex is a function-local static, so it is built on the first call even when threads race
 * for it; the progress value travels in a one-entry dictionary to the calling thread's center.
 */
#include "Common/Model/SVDetectionShared.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

std::recursive_mutex& SVGetDetectionLock()
{
    static std::recursive_mutex lock;
    return lock;
}

void SVPostDetectionProgress(float progress, GNObject* sender)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GNDictionary* userInfo = GNDictionary::createWithObjectsAndKeys(GNNumber::createWithFloat(progress),
        GNString::createStaticWithConstCString("progress"));
    center->postNotificationWithStyle(GNString::createStaticWithConstCString("GNCodingProgressNotification"),
        sender ? sender : center, userInfo, GNPostNow);
}

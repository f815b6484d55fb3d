#pragma once

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include <cstdio>
#include <string>

// A start-up's progress report as a line of a step record:
// "progress <message> <value>" ("progress <message>" without a value,
// "progress end" for the report without a message); empty for any other
// notification.
inline std::string describeLaunchingProgress(GNNotification* notification)
{
    if (!notification->getName()->isEqualToCString("GNApplicationLaunchingNotification"))
        return std::string();
    GNDictionary* info = notification->getUserInfo();
    auto* message = info ? dynamic_cast<GNString*>(info->getObjectForKey(GNString::createWithCString("message")))
                         : nullptr;
    auto* progress = info ? dynamic_cast<GNNumber*>(info->getObjectForKey(GNString::createWithCString("progress")))
                          : nullptr;
    char value[32] = "";
    if (progress)
        std::snprintf(value, sizeof value, " %.2f", progress->getFloatValue());
    return message ? "progress " + message->getUTF8String() + value : "progress end";
}

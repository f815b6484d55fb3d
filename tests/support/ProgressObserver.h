#pragma once

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNString.h"

#include <vector>

// Records the progress values of the notifications it gets, and their
// senders. One test program includes this header once.
class ProgressObserver : public GNObject {
    GN_DECLARE_CLASS(ProgressObserver)
public:
    void handleNotification(GNNotification* notification) override
    {
        auto* value = static_cast<GNNumber*>(
            notification->getUserInfo()->getObjectForKey(GNString::createWithCString("progress")));
        progress.push_back(value ? value->getFloatValue() : -1.0f);
        senders.push_back(notification->getSender());
    }

    std::vector<float> progress;
    std::vector<GNObject*> senders;
};

GN_DEFINE_CLASS(ProgressObserver, GNObject) { }

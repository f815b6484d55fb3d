#pragma once

#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNFoundation/GNList.h"

// The known VST plug-ins that passed their test and are switched on.
inline int passedPlugIns()
{
    int passed = 0;
    GNList* known = GNAudioPlugInDescription::getKnownPlugIns();
    for (int32_t i = 0; i < known->getCount(); ++i) {
        auto* description = static_cast<GNAudioPlugInDescription*>(known->getObjectAtIndex(i));
        if (description->getKind() == GNAudioPlugInDescription::KindVST
            && description->getValidationState() == GNAudioPlugInDescription::StateOK && description->isEnabled())
            ++passed;
    }
    return passed;
}

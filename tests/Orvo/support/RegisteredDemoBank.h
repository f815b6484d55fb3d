// The demo soundbank in the editor's soundbank catalogue, as the Soundbanks
// preferences keep it after the user added it, stored before the editor
// starts. A test program that includes this defines GN_DEMO_SOUNDBANK.
#pragma once

#include "Common/Model/SVSoundbank.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

inline void registerDemoBank(ShownProgram& started)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    SVSoundbank* bank = SVSoundbank::addSoundbankArchive(
        GNFilePath::createWithPosixPath(GNString::createWithCString(GN_DEMO_SOUNDBANK)));
    ASSERT_NE(bank, nullptr) << GN_DEMO_SOUNDBANK;
    started.storePreference("SVSoundbankPreferences", SVSoundbank::createCatalogueData(), "Sonavire");
    SVSoundbank::removeSoundbank(bank);
}

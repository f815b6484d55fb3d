/*
 * Decodes the input into a list of soundbanks and calls the getters of each entry, discarding the
 * results, so that damaged values which survived decoding are actually used. An empty list still
 * counts as a catalogue.
 */
#include "tests/fuzz/SVSoundbankCatalogueFuzzEntry.h"
#include "tests/fuzz/FuzzIdlePass.h"

#include "Common/Model/SVSoundbank.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

bool SVSoundbankCatalogueFuzzEntry(const uint8_t* data, size_t size)
{
    // Declared before the pool and so destroyed after it, when the pool has already let go of its
    // objects.
    FuzzIdlePass idlePass;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNList* catalogue = SVSoundbank::decodeCatalogueData(GNData::createWithBytes(data, static_cast<int64_t>(size)));
    if (!catalogue)
        return false;
    for (int32_t i = 0; i < catalogue->getCount(); ++i) {
        // The unchecked cast relies on decodeCatalogueData letting through soundbanks only.
        auto* soundbank = static_cast<SVSoundbank*>(catalogue->getObjectAtIndex(i));
        soundbank->getTitle();
        soundbank->getIdentifier();
        soundbank->getVendorTitle();
        soundbank->getStatusDescription();
        soundbank->getProductWebPage();
        soundbank->getVendorWebSite();
        if (GNFilePath* path = soundbank->getFilePath())
            path->getPosixPath();
    }
    return true;
}

#include "tests/fuzz/GNImageQBFFuzzEntry.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNImage.h"

#include <vector>

bool GNImageQBFFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // An exactly sized copy: a read past its end is a sanitizer report.
    std::vector<uint8_t> bytes(data, data + size);
    bool loaded = false;
    GN_DURING
        GNImage* image = GNImage::create();
        image->initWithQBFData(bytes.data(), static_cast<int64_t>(bytes.size()));
        loaded = image->getSurface() != nullptr;
    GN_HANDLER
        // Anything but the reader's own exception is a fault of the reader.
        GNString* name = localException->getName();
        if (!name || !name->isEqualToCString("GNResourceException"))
            localException->raise();
    GN_ENDHANDLER
    return loaded;
}

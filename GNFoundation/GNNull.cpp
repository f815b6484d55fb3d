#include "GNFoundation/GNNull.h"

#include "GNFoundation/GNString.h"

#include <atomic>

GN_DEFINE_CLASS(GNNull, GNObject) { }

namespace {

std::atomic<GNNull*> gSharedNull { nullptr };

} // namespace

GNNull* GNNull::getNull()
{
    if (GNNull* shared = gSharedNull.load(std::memory_order_acquire))
        return shared;
    // Two threads may both build one; the loser gives its own back.
    GNOwned<GNNull> created = allocAndInit();
    GNNull* expected = nullptr;
    if (gSharedNull.compare_exchange_strong(expected, created.get(), std::memory_order_acq_rel))
        return created.detach();  // kept for the whole run
    return expected;
}

GNString* GNNull::getObjectDescription()
{
    return GNString::createStaticWithConstCString("null");
}

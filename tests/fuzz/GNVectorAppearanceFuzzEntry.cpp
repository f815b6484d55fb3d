#include "tests/fuzz/GNVectorAppearanceFuzzEntry.h"
#include "tests/fuzz/FuzzIdlePass.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "GNUserInterface/GNVectorAppearance.h"
#include "Platform/PlatformSurface.h"

bool GNVectorAppearanceFuzzEntry(const uint8_t* data, size_t size)
{
    // A look posts a notification when it changes, which holds it until the
    // idle pass delivers it.
    FuzzIdlePass idlePass;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<GNVectorAppearance> look = GNVectorAppearance::allocAndInit();
    bool taken = false;
    GN_DURING
        look->readArchiveData(GNData::createWithBytes(data, static_cast<int64_t>(size)));
        taken = true;
    GN_HANDLER
        // Anything but the look's own exception is a fault of the reader.
        GNString* name = localException->getName();
        if (!name || !name->isEqualToCString("GNAppearanceException"))
            localException->raise();
    GN_ENDHANDLER
    if (!taken)
        return false;
    // What was read draws: colours, gradients, radii and depths of any value.
    auto* record = new GNGraphicsContextPrivate;
    record->surface = PlatformSurface::create(120, 60, false);
    GNGraphicsContext* context = GNGraphicsContext::createWithPrivate(record);
    context->lockFocus();
    GNRect area { { 4, 4 }, { 100, 22 } };
    for (int32_t style : { 2, 5, 8 })
        look->drawControlBezel(context, GNControlTypePushButton, area, style, 1, true, 0, false);
    look->drawControlKnob(context, GNControlTypeSlider, area, 0.5f, 0, true, 0, false);
    look->drawControlBezel(context, GNControlTypeVerticalScroller, GNRect { { 4, 4 }, { 16, 50 } }, 5, 0, true, 0, false);
    look->drawControlKnob(context, GNControlTypeVerticalScroller, GNRect { { 4, 4 }, { 16, 50 } }, 0.5f, 0.3f, true, 0,
        false);
    look->drawBorder(context, 3, area);
    look->drawWindowBackground(context, GNRect { { 0, 0 }, { 120, 60 } }, GNRect { { 0, 0 }, { 120, 60 } });
    context->unlockFocus();
    return true;
}

/*
 * Looks a colour up by name in the current appearance and uses the caller's RGB values when that
 * appearance is no bitmap skin or lacks the name.
 */
#include "Orvo/OVSkinColor.h"

#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNBitmapAppearance.h"
#include "GNUserInterface/GNColor.h"

GNColor* OVGetSkinColor(const char* name, float red, float green, float blue)
{
    if (auto* skin = dynamic_cast<GNBitmapAppearance*>(GNAppearance::getCurrentAppearance()))
        if (GNColor* colour = skin->getSkinColorWithName(GNString::createWithCString(name)))
            return colour;
    return GNColor::getColorWithRGB(red, green, blue);
}

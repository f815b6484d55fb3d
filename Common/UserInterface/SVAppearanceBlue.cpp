/*
 * Turns the inherited drawing to its blue tones instead of greys.
 */
#include "Common/UserInterface/SVAppearanceBlue.h"

#include "GNFoundation/GNClassDescription.h"

GN_DEFINE_CLASS(SVAppearanceBlue, SVAppearance) { }

bool SVAppearanceBlue::usesGrayShades()
{
    return false;
}

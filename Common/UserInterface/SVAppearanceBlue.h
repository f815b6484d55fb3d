#pragma once

#include "Common/UserInterface/SVAppearance.h"

// The colour scheme of the style "Blue": the engine's note colours with
// blue instead of grey shades in backgrounds, bevels, separators and
// transition layers. User-interface thread only.
class SVAppearanceBlue : public SVAppearance {
    GN_DECLARE_CLASS(SVAppearanceBlue)
public:
    bool usesGrayShades() override;
};

#pragma once

#include "Common/UserInterface/SVAppearance.h"

#include <cstdint>

// The colour scheme of the style "Custom": the user's colours from the
// preferences. The note colour table runs from "SVNoteBorderColor" to
// "SVNoteColor" along a curve whose exponent is "SVNoteBrightness"; the
// background tiles brighten the colour "SVBackgroundColor" towards white
// across their width. A change of any of these preferences rebuilds the
// table at the next drawing and is announced as an appearance change.
// User-interface thread only.
class SVAppearanceX : public SVAppearance {
    GN_DECLARE_CLASS(SVAppearanceX)
public:
    // The table is rebuilt from the preferences at the next drawing.
    void activate() override;
    // Entry i = border + (note − border) × (i / n)^(1 / brightness) per
    // channel; entry 0 is the border. A brightness that is missing, not
    // above 0 or not finite counts as 1.
    void buildNoteColorTable() override;
    void drawBackgroundPattern(float width, float height, int32_t bandType, bool highlighted,
        int32_t drawingKind) override;
    void drawBevelRect(float x1, float y1, float x2, float y2, int32_t drawingKind) override;
    void handleNotification(GNNotification* notification) override;
};

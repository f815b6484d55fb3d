#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNAppearance.h"

#include <cstdint>

class GNColor;
class GNGraphicsContext;
class GNImage;

// The built-in look "Metal" ("MetalAppearance"): the Simple look's controls
// in darker greys, buttons, progress bars and sliders filled with gradients
// (light at the top, or darker at the top while pressed), circular sliders
// as a lit sphere, a blue glow on pushed-in push buttons, and a window
// background of a tiled texture under a shading that darkens both sides.
// It is always registered, second after the Simple look. User-interface
// thread only.
class GNMetalAppearance : public GNAppearance {
    GN_DECLARE_CLASS(GNMetalAppearance)
public:
    GNMetalAppearance();
    ~GNMetalAppearance() override;

    // The window's texture: the image "MetalBG" (the current look's, then
    // the resources'), else built-in image 13; null when there is neither.
    static GNImage* findWindowTexture();
    // Draws the 512 x 128 window shading into the image: vertical lines from
    // the sides' colour at both edges towards the middle's colour.
    static void drawWindowShading(GNImage* image, GNColor* sides, GNColor* middle);
    // The texture tiled from the bounds' origin, only where the dirty
    // rectangle needs it; false (nothing drawn) without a texture.
    static bool tileWindowTexture(GNImage* texture, GNRect bounds, GNRect dirtyRect);

    GNString* getTitle() override;
    GNString* getIdentifier() override;
    // The fonts are the Simple look's: "MS Sans Serif" 12 and 10, "MS Sans
    // Serif" 12, "Courier" 12.
    // Greys of 0.4 and 0.85; every colour the Simple look builds on them
    // follows.
    GNColor* getDarkGrayColor() override;
    GNColor* getLightGrayColor() override;
    // Enabled push, switch, radio, pop-up and pull-down buttons: the strong
    // gradient (light at the top), the soft one (darker at the top) while
    // highlighted; else the Simple look's colour.
    GNColor* getControlBackgroundColor(int32_t controlType, bool enabled, bool highlighted) override;
    // The strong gradient for an enabled progress bar, slider or volume slider.
    GNColor* getControlFillColor(int32_t controlType, bool enabled, bool highlighted) override;
    // Circular sliders become a lit sphere; volume sliders a 6-wide track
    // centred in their rectangle; a push button whose state is 1 glows.
    void drawControlBezel(GNGraphicsContext* context, int32_t controlType, GNRect rect, int32_t borderStyle,
        int32_t state, bool enabled, int32_t highlighted, bool focused) override;
    // A volume slider's knob gets a groove across it.
    void drawControlKnob(GNGraphicsContext* context, int32_t controlType, GNRect rect, float value,
        float proportion, bool enabled, int32_t highlighted, bool spare) override;
    // The texture ("MetalBG", else built-in image 13) tiled where the dirty
    // rectangle needs it, then the shading scaled over the bounds, half
    // transparent over a texture and opaque without one.
    void drawWindowBackground(GNGraphicsContext* context, GNRect bounds, GNRect dirtyRect) override;
    bool getReservedStyleFlag() override;
    bool cachesWindowBackground() override;

    // Kept for looks that extend this one; draws nothing.
    virtual void reservedMetalHook(GNGraphicsContext* context, int32_t controlType, GNRect rect, int32_t state,
        bool enabled, bool highlighted);
    // The glow (a white centre fading to a blue rim) scaled over the rectangle.
    virtual void drawGlow(GNGraphicsContext* context, GNRect rect);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNImage> _tileImage;
    bool _tileImageLooked = false;
};

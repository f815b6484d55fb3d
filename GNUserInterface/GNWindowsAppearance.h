#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNAppearance.h"

#include <array>
#include <cstdint>

class GNColor;
class GNFont;
class GNGraphicsContext;

// The native look, "WindowsAppearance", the default of the registry: the
// classic desktop style of flat button-face fills, two-pixel raised and
// sunken edges and small pixel arrows, in the user's system colours and
// metrics (PlatformSystemScheme) and the system's interface font. Each
// system colour becomes a GNColor once per value and is made again only when
// the scheme's value changes. The visual-styles library of the original
// desktop has no counterpart here: visual styles are always inactive, so the
// look draws every control with its classic renderings, and the few parts
// the library drew (the text fields' arrows) are drawn as equivalent
// classic buttons. User-interface thread only.
class GNWindowsAppearance : public GNAppearance {
    GN_DECLARE_CLASS(GNWindowsAppearance)
public:
    GNWindowsAppearance();
    ~GNWindowsAppearance() override;

    GNString* getTitle() override;
    GNString* getIdentifier() override;
    GNFont* getSystemFont() override;
    GNFont* getSmallSystemFont() override;
    GNFont* getUserFont() override;
    GNFont* getFixedWidthFont() override;
    GNColor* getBlackColor() override;
    GNColor* getWhiteColor() override;
    GNColor* getDarkGrayColor() override;
    GNColor* getLightGrayColor() override;
    GNColor* getBackgroundColor() override;
    GNColor* getFrameColor() override;
    GNColor* getControlBackgroundColor(int32_t controlType, bool enabled, bool highlighted) override;
    GNColor* getControlFillColor(int32_t controlType, bool enabled, bool highlighted) override;
    GNColor* getTextColor(int32_t controlType, bool enabled, bool highlighted) override;
    GNColor* getSelectedTextBackgroundColor(int32_t controlType, bool enabled) override;
    GNColor* getSelectedTextColor(int32_t controlType, bool enabled) override;
    GNColor* getLightEdgeColor() override;
    GNColor* getShadowColor() override;
    GNColor* getMenuBackgroundColor() override;
    GNColor* getMenuTextColor() override;
    GNColor* getMenuSelectedTextColor() override;
    GNColor* getMenuSelectionColor() override;
    GNColor* getTableBackgroundColor() override;
    // Pull-down buttons leave room for their arrow, progress bars and level
    // meters lose 2 on every side, scrollers their two arrow squares (both
    // at the end); other types as the base.
    GNRect getContentRect(int32_t controlType, GNRect rect) override;
    // The rectangle grown by 3.
    GNRect getFocusRingRect(int32_t controlType, GNRect rect) override;
    // A radio button's title rectangle reaches half a font height higher.
    GNRect getTitleRect(int32_t controlType, GNRect rect, GNString* title) override;
    float getVerticalScrollerWidth() override;
    float getHorizontalScrollerHeight() override;
    GNSize getMenuItemSize(GNString* title, GNFont* font, bool hasSubmenu) override;
    float getMenuItemMargin() override;
    bool getReservedStyleFlag() override;
    // Border styles: 0 and 10 none, 1 single line, 2 and 8 sunken, 3
    // etched, 4 to 7 and 9 raised, 11 raised around the grown rectangle, 12
    // raised (single line under visual styles).
    void drawBorder(GNGraphicsContext* context, int32_t borderStyle, GNRect rect) override;
    // An etched border with a title breaks its top line for the title, which
    // stands at x = 8 of the context whatever the rectangle's x.
    void drawTitledBorder(GNGraphicsContext* context, int32_t borderStyle, GNRect rect, GNString* title) override;
    void drawWindowBackground(GNGraphicsContext* context, GNRect bounds, GNRect dirtyRect) override;
    // The face colour fills the background: opaque unless the scheme gives
    // it transparency.
    bool paintsOpaqueWindowBackground() override;
    void drawMenuBackground(GNGraphicsContext* context, GNRect rect, int32_t spare) override;
    void drawMenuItemCheckMark(GNGraphicsContext* context, float x, float y, float width, float height, bool enabled,
        bool checked, bool highlighted) override;
    void drawControlBackground(GNGraphicsContext* context, int32_t controlType, GNRect rect, int32_t state,
        bool enabled, bool highlighted, bool focused) override;
    void drawControlBezel(GNGraphicsContext* context, int32_t controlType, GNRect rect, int32_t borderStyle,
        int32_t state, bool enabled, int32_t highlighted, bool focused) override;
    void drawControlKnob(GNGraphicsContext* context, int32_t controlType, GNRect rect, float value, float proportion,
        bool enabled, int32_t highlighted, bool spare) override;
    // The side of check boxes and radio buttons: 13.
    virtual float getCheckBoxSize();

    // --- Classic renderings ---------------------------------------------------------------
    // The bezel of push, header and default buttons, check boxes, radio
    // buttons, pop-up, pull-down and combo boxes, progress bars, scrollers
    // and their arrows, sliders, circular sliders, text fields, level
    // meters and tabs; false, drawing nothing, for other types.
    bool drawClassicBezel(GNGraphicsContext* context, int32_t controlType, GNRect rect, int32_t borderStyle,
        int32_t state, bool enabled, int32_t highlighted, bool focused);
    // The knob of progress bars, scrollers, sliders and circular sliders;
    // false for other types.
    bool drawClassicKnob(GNGraphicsContext* context, int32_t controlType, GNRect rect, float value, float proportion,
        bool enabled, int32_t highlighted, bool spare);
    // The push-button body: style 6 is the flat button of scroller arrows
    // and thumbs; the others are raised, or pressed while highlighted or
    // on (an on toggle that is not pressed shows the checker fill).
    void drawClassicButton(GNGraphicsContext* context, int32_t borderStyle, GNRect rect, int32_t state, bool enabled,
        bool highlighted, bool focused);
    // The small arrow: direction 0 up, 1 down, 2 left, 3 right; engraved
    // when disabled.
    void drawClassicArrow(GNGraphicsContext* context, int32_t direction, float centreX, float centreY, bool enabled);
    // The 50 % checker of highlight and face.
    void fillClassicHatch(GNGraphicsContext* context, GNRect rect);

    // The cached colour of a system colour index (PlatformSystemScheme).
    GNColor* getSystemColor(int32_t index);

protected:
    void releaseObjects() override;

private:
    struct CachedColor {
        uint32_t value = 0;
        GNRef<GNColor> color;
    };

    GNFont* getGuiFont();
    void drawCheckBox(GNGraphicsContext* context, GNRect rect, int32_t state, bool enabled, bool highlighted);
    void drawRadioButton(GNGraphicsContext* context, GNRect rect, int32_t state, bool enabled, bool highlighted);
    void drawPopUpBox(GNGraphicsContext* context, int32_t controlType, GNRect rect, bool enabled);
    void drawScrollerTrack(GNGraphicsContext* context, GNRect rect, bool enabled, int32_t heldArrow);
    void drawTab(GNGraphicsContext* context, GNRect rect, int32_t state);
    void drawSliderKnob(GNGraphicsContext* context, GNRect rect, float value, bool enabled, bool highlighted);
    void drawCircularSliderBody(GNGraphicsContext* context, GNRect rect);
    void drawCircularSliderDot(GNGraphicsContext* context, GNRect rect, float value, bool enabled);
    // A line in a system colour.
    void line(GNGraphicsContext* context, int32_t colorIndex, float x1, float y1, float x2, float y2);

    std::array<CachedColor, 25> _colors;
    GNRef<GNFont> _guiFont;
    bool _guiFontTried = false;
};

// The two-pixel edge of a border style (see drawBorder) around the
// rectangle; with a gap (gapWidth > 0) both top lines leave out gapWidth
// pixels from gapX on.
void GNWindowsDrawBevel(GNGraphicsContext* context, int32_t borderStyle, GNRect rect, float gapX = 0,
    float gapWidth = 0);
// The grip of a split-view divider: a face fill with four short lines
// across its middle.
void GNWindowsDrawGrip(GNGraphicsContext* context, GNRect rect);
// Whether the platform's visual styles are in use: never here.
bool GNIsVisualStyleActive();

#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"

#include <cstdint>

class GNColor;
class GNFont;
class GNGraphicsContext;
class GNString;

// Control types the menus and windows pass to the painter.
enum : int32_t {
    GNControlTypeMenuItem = 43,
};

// The look of the whole user interface: every menu and window background is
// painted by asking the current appearance. So far this holds the base look
// ("Simple Appearance") for what menus and windows ask of it: the fonts and
// colours they use, the size of a menu item, and the painting of menus and
// of the window background. The registry of looks, the control painters and
// the other looks join it with the drawing subsystem. User-interface thread
// only.
class GNAppearance : public GNObject {
    GN_DECLARE_CLASS(GNAppearance)
public:
    // The current look; the base look until another is registered.
    static GNAppearance* getCurrentAppearance();
    // Fills a small triangle: direction 0 up, 1 down, 2 left, 3 right.
    static void fillArrowInContext(GNGraphicsContext* context, int32_t direction, GNPoint centre, float size);

    virtual GNString* getTitle();
    virtual GNString* getIdentifier();
    // "MS Sans Serif" at 12 pixels.
    virtual GNFont* getSystemFont();
    virtual GNColor* getBlackColor();
    virtual GNColor* getWhiteColor();
    virtual GNColor* getDarkGrayColor();
    virtual GNColor* getLightGrayColor();
    virtual GNColor* getBackgroundColor();
    virtual GNColor* getFrameColor();
    virtual GNColor* getShadowColor();
    virtual GNColor* getMenuBackgroundColor();
    virtual GNColor* getMenuTextColor();
    virtual GNColor* getMenuSelectedTextColor();
    virtual GNColor* getMenuSelectionColor();
    // Border types 1 frame, 2 and 8 sunken, 3 grey frame, 4 and 5 raised.
    virtual void drawBorder(GNGraphicsContext* context, int32_t borderType, GNRect rect);
    // Alignment flags of titles: left for menu items.
    virtual int32_t getTitleAlignment(int32_t controlType);
    virtual void drawWindowBackground(GNGraphicsContext* context, GNRect bounds, GNRect dirtyRect);
    // The title's width in the font (else the system font) + 18, the font's
    // height + 4 (a separator "-" a third of it); a submenu arrow adds the
    // margin + 12; then half the height, truncated.
    virtual GNSize getMenuItemSize(GNString* title, GNFont* font, bool hasSubmenu);
    virtual void drawMenuBackground(GNGraphicsContext* context, GNRect rect, int32_t spare);
    // Alignment 255: the menu item's default. Arrow direction as for
    // fillArrowInContext.
    virtual void drawMenuItem(GNGraphicsContext* context, GNRect rect, GNString* title, GNFont* font,
        int32_t alignment, bool hasSubmenu, bool enabled, bool highlighted, bool checked, bool hasCheckColumn,
        int32_t arrowDirection);
    virtual void drawMenuItemWithDefaultInset(GNGraphicsContext* context, GNRect rect, GNString* title,
        GNFont* font, int32_t alignment, bool hasSubmenu, bool enabled, bool highlighted, bool checked,
        bool hasCheckColumn);
    virtual void drawMenuItemCheckMark(GNGraphicsContext* context, float x, float y, float width, float height,
        bool enabled, bool checked, bool highlighted);
    virtual float getMenuItemMargin();
};

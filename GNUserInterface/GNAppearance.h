#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <array>
#include <cstdint>

class GNColor;
class GNDictionary;
class GNDrawPath;
class GNFileType;
class GNFilePath;
class GNFont;
class GNGraphicsContext;
class GNImage;
class GNList;
class GNString;

// The kinds of control every painter operation is told. 0 to 42 are also
// the names appearance bundles give a control's "type"; 43 and 45 are
// passed by the framework itself. An interface definition may give any
// number: each operation has a rule for the types it does not name.
enum GNControlType : int32_t {
    GNControlTypeGeneric = 0,
    GNControlTypePushButton = 1,
    GNControlTypeSwitchButton = 2,
    GNControlTypeRadioButton = 3,
    GNControlTypePopUpButton = 4,
    GNControlTypePullDownButton = 5,
    GNControlTypeColorWell = 6,
    GNControlTypeLabel = 7,
    GNControlTypeProgressBar = 8,
    GNControlTypeScroller = 9,
    GNControlTypeScrollerLeftButton = 10,
    GNControlTypeScrollerRightButton = 11,
    GNControlTypeScrollerUpButton = 12,
    GNControlTypeScrollerDownButton = 13,
    GNControlTypeSlider = 14,
    GNControlTypeCircularSlider = 15,
    GNControlTypeVolumeSlider = 16,
    GNControlTypeTextField = 17,
    GNControlTypeTextFieldArrowUp = 18,
    GNControlTypeTextFieldArrowDown = 19,
    GNControlTypeTriangle = 20,
    GNControlTypeSeparator = 21,
    GNControlTypeHeaderField = 22,
    GNControlTypeDataField = 23,
    GNControlTypeComboBox = 24,
    GNControlTypeComboBoxButton = 25,
    GNControlTypeHorizontalScrollerButton = 26,
    GNControlTypeVerticalScrollerButton = 27,
    GNControlTypeHorizontalSliderButton = 28,
    GNControlTypeVerticalSliderButton = 29,
    GNControlTypeHorizontalProgressBar = 30,
    GNControlTypeVerticalProgressBar = 31,
    GNControlTypeSquareButton = 32,
    GNControlTypeHorizontalSlider = 33,
    GNControlTypeVerticalSlider = 34,
    GNControlTypeHorizontalScroller = 35,
    GNControlTypeVerticalScroller = 36,
    GNControlTypeHorizontalVolumeSlider = 37,
    GNControlTypeVerticalVolumeSlider = 38,
    GNControlTypeLevelMeter = 39,
    GNControlTypeSplitViewDevider = 40,
    GNControlTypeTab = 41,
    GNControlTypeFontWell = 42,
    GNControlTypeMenuItem = 43,
    GNControlTypeDefaultPushButton = 45,
};

// The name of a control type of 0 to 42 ("PushButton"), null for others.
GNString* GNGetControlTypeName(int32_t controlType);

// The look of the whole user interface: every control, scroller, menu, table
// and window background is painted by asking the current appearance. This
// class keeps the registry of looks and the current one, and is itself a
// complete look, "Simple Appearance": flat grey controls with one-pixel
// bevels, drawn only with the graphics context's rectangles, lines, circles
// and paths. Its virtual operations are the painter interface, which the
// other looks override. A rectangle is in the current context's user space;
// `state` is the control's value as on (1), off (0) or mixed (-1); for the
// scrollers (9, 35, 36) `highlighted` names the pressed arrow (2 the second,
// 3 the first). Alignment flags are the context's string-drawing flags; 255
// asks for getTitleAlignment. User-interface thread only.
class GNAppearance : public GNObject {
    GN_DECLARE_CLASS(GNAppearance)
public:
    GNAppearance();
    ~GNAppearance() override;

    // --- The registry -------------------------------------------------------------
    // The current look. The first call fills the registry and takes the
    // native look ("WindowsAppearance"), or the look whose title the
    // preference "GNAppearanceTitle" names; without either, the first
    // registered look. Neither activate nor a notification follows.
    static GNAppearance* getCurrentAppearance();
    // Deactivates the old look (when it is another), activates the new one
    // and posts "GNAppearanceChangedNotification" with it, queued for the
    // idle time and coalesced by name.
    static void setCurrentAppearance(GNAppearance* appearance);
    // The first registered look of the identifier; loads the registry first
    // when there is none. Logs the identifiers there are when none matches.
    static GNAppearance* getAppearanceWithIdentifier(GNString* identifier);
    // The registry itself, in order of registration; made empty when there
    // is none (nothing is loaded).
    static GNList* getAppearances();
    // Appends; the first look registered watches the preferences.
    static void addAppearance(GNAppearance* appearance);
    // Registers the built-in looks and then the looks of the appearance
    // bundles among the resources; a second call adds nothing. A bundle that
    // cannot be read is skipped; one whose look fails to load is reported in
    // an alert ("Cannot load %s: %s (%s)") and skipped.
    static void loadAppearances();
    static GNFileType* getAppearanceFileType();
    // New lists: the application's resource folder; the ".appearance"
    // folders found in it.
    static GNList* getAppearanceSearchDirectories();
    static GNList* getAppearanceBundlePaths();
    // Fills a small triangle: direction 0 up, 1 down, 2 left, 3 right.
    static void fillArrowInContext(GNGraphicsContext* context, int32_t direction, GNPoint centre, float size);
    // A title line in a rectangle: the font's height + 2 high, at the top
    // (0x10), bottom (0x20) or middle of the rectangle.
    static GNRect getTitleLineRect(GNRect rect, GNFont* font, int32_t alignment);
    // Forgets the registry and the current look (deactivating it): the exit
    // handler the first look installs, and tests that start afresh.
    static void removeAllAppearances();

    // Stored while set: drawControlTitle draws every title in it. Retained.
    void setTitleColor(GNColor* color);
    GNColor* getTitleColor() const { return _titleColor; }

    // Switches to the look of the title when the preference
    // "GNAppearanceTitle" changes.
    void handleNotification(GNNotification* notification) override;

    // --- The painter interface --------------------------------------------------
    virtual bool hasScrollerArrowsTogether();
    virtual void deactivate();
    virtual void activate();
    // The path of the bundle's "Info.plist".
    virtual void loadFromBundle(GNFilePath* infoPath);
    virtual GNString* getTitle();
    virtual GNString* getIdentifier();
    virtual void setUserValue(int32_t value);
    virtual int32_t getUserValue();
    // "MS Sans Serif" at 12 and 10 pixels, "MS Sans Serif" 12, "Courier" 12.
    virtual GNFont* getSystemFont();
    virtual GNFont* getSmallSystemFont();
    virtual GNFont* getUserFont();
    virtual GNFont* getFixedWidthFont();
    virtual GNFont* getTitleFont();
    virtual GNColor* getBlackColor();
    virtual GNColor* getWhiteColor();
    virtual GNColor* getDarkGrayColor();
    virtual GNColor* getLightGrayColor();
    virtual GNColor* getColorWithName(GNString* name);
    virtual void setColorWithName(GNColor* color, GNString* name);
    virtual GNColor* getBackgroundColor();
    virtual GNColor* getFrameColor();
    virtual GNColor* getControlBackgroundColor(int32_t controlType, bool enabled, bool highlighted);
    virtual GNColor* getControlFillColor(int32_t controlType, bool enabled, bool highlighted);
    virtual GNColor* getTextColor(int32_t controlType, bool enabled, bool highlighted);
    virtual GNColor* getSelectedTextBackgroundColor(int32_t controlType, bool enabled);
    virtual GNColor* getSelectionColor(int32_t controlType, bool enabled);
    virtual GNColor* getSelectedTextColor(int32_t controlType, bool enabled);
    virtual GNColor* getLightEdgeColor();
    virtual GNColor* getShadowColor();
    virtual GNColor* getMenuBackgroundColor();
    virtual GNColor* getMenuTextColor();
    virtual GNColor* getMenuSelectedTextColor();
    virtual GNColor* getMenuSelectionColor();
    virtual GNColor* getTableBackgroundColor();
    virtual GNImage* getImageNamed(GNString* name);
    // Border types 1 frame, 2 and 8 sunken, 3 grey frame, 4 and 5 raised.
    virtual void drawBorder(GNGraphicsContext* context, int32_t borderType, GNRect rect);
    // Side 0 top, 1 bottom, 2 left, 3 right.
    virtual float getBezelWidth(int32_t controlType, int32_t side);
    virtual GNRect getInteriorRect(int32_t controlType, GNRect rect);
    // Adds the outline of a scroller part to the path.
    virtual void drawScrollerArrow(GNDrawPath* path, int32_t controlType, GNRect rect);
    virtual void drawControlBezel(GNGraphicsContext* context, int32_t controlType, GNRect rect, int32_t borderStyle,
        int32_t state, bool enabled, int32_t highlighted, bool focused);
    virtual void drawControlKnob(GNGraphicsContext* context, int32_t controlType, GNRect rect, float value,
        float proportion, bool enabled, int32_t highlighted, bool spare);
    virtual void drawControlTitle(GNGraphicsContext* context, int32_t controlType, GNRect rect, GNString* title,
        GNFont* font, int32_t alignment, bool enabled, bool pressed, bool spare);
    virtual void drawCustomPart(GNGraphicsContext* context, int32_t part, GNRect rect, int32_t spare);
    virtual void drawBadge(GNGraphicsContext* context, int32_t controlType, GNRect rect);
    virtual void drawDraggingDestinationIndicator(GNGraphicsContext* context, GNRect rect);
    virtual void drawTitledBorder(GNGraphicsContext* context, int32_t borderType, GNRect rect, GNString* title);
    virtual GNColor* getDraggingDestinationIndicatorColor();
    // A red disc with a white exclamation mark, 13 x 13, drawn once.
    virtual GNImage* getBadgeImage();
    virtual GNRect getBadgeRect(GNGraphicsContext* context, int32_t controlType, GNRect rect);
    virtual GNRect getContentRect(int32_t controlType, GNRect rect);
    virtual GNRect getFocusRingRect(int32_t controlType, GNRect rect);
    virtual GNRect getFocusRingRectForBounds(int32_t controlType, GNRect rect);
    virtual GNRect getPartRect(int32_t controlType, GNRect rect, float value, float proportion);
    virtual GNRect getTitleRect(int32_t borderStyle, GNRect rect, GNString* title);
    virtual bool isPartOpaque(int32_t controlType, GNRect rect);
    virtual float getVerticalScrollerWidth();
    virtual float getHorizontalScrollerHeight();
    virtual bool hasScrollerArrowButtons();
    virtual float getScrollViewBorderWidth();
    virtual GNSize getMinimumControlSize(int32_t controlType);
    virtual GNSize getPreferredControlSize(int32_t controlType);
    virtual GNSize getMaximumControlSize(int32_t controlType);
    // How far the title of a pressed push button moves.
    virtual GNSize getControlImageOffset();
    // Left for text fields, data fields, combo boxes and menu items, else
    // centred.
    virtual int32_t getTitleAlignment(int32_t controlType);
    virtual void drawWindowBackground(GNGraphicsContext* context, GNRect bounds, GNRect dirtyRect);
    virtual void drawControlBackground(GNGraphicsContext* context, int32_t controlType, GNRect rect, int32_t state,
        bool enabled, bool highlighted, bool focused);
    // The title's width in the font (else the system font) + 18, the font's
    // height + 4 (a separator "-" a third of it); a submenu arrow adds the
    // margin + 12; then half the height, truncated.
    virtual GNSize getMenuItemSize(GNString* title, GNFont* font, bool hasSubmenu);
    virtual void drawMenuBackground(GNGraphicsContext* context, GNRect rect, int32_t spare);
    // Arrow direction as for fillArrowInContext.
    virtual void drawMenuItem(GNGraphicsContext* context, GNRect rect, GNString* title, GNFont* font,
        int32_t alignment, bool hasSubmenu, bool enabled, bool highlighted, bool checked, bool hasCheckColumn,
        int32_t arrowDirection);
    virtual void drawMenuItemWithDefaultInset(GNGraphicsContext* context, GNRect rect, GNString* title,
        GNFont* font, int32_t alignment, bool hasSubmenu, bool enabled, bool highlighted, bool checked,
        bool hasCheckColumn);
    virtual void drawMenuItemCheckMark(GNGraphicsContext* context, float x, float y, float width, float height,
        bool enabled, bool checked, bool highlighted);
    virtual bool getReservedStyleFlag();
    virtual float getMenuItemMargin();
    // Whether the root view keeps the window background as an image.
    virtual bool cachesWindowBackground();
    // Whether drawWindowBackground covers every pixel of the rectangle it
    // paints with opaque colour, so that nothing under it shows.
    virtual bool paintsOpaqueWindowBackground();
    virtual bool usesFilledTables();
    virtual void drawResizeHandle(GNGraphicsContext* context, GNRect spare, float x, float y, float width,
        float heightTerm, GNColor* color);
    virtual float getResizeHandleSize();
    virtual void runAppearanceEditor();
    // Whether runAppearanceEditor opens a working editor; no look has one
    // yet (the vector look's editor is unfinished and raises).
    virtual bool canRunAppearanceEditor();

protected:
    void initObject() override;
    void releaseObjects() override;

    // Two colours mixed half and half, from the first towards the second;
    // the same two colours again answer the same object. With one colour
    // missing, the other; with both, null.
    GNColor* mixed(GNColor* a, GNColor* b);

private:
    // The bevel of the button-like types.
    void drawButtonBezel(GNGraphicsContext* context, int32_t controlType, GNRect rect, int32_t state, bool enabled,
        bool highlighted);
    void drawScrollerBezel(GNGraphicsContext* context, int32_t controlType, GNRect rect, bool enabled,
        int32_t pressedPart);
    void drawLevelMeterKnob(GNGraphicsContext* context, GNRect rect, float level, float peak, bool enabled);

    int32_t _userValue = 0;
    GNRef<GNColor> _titleColor;
    GNRef<GNDictionary> _namedColors;
    // The last mixtures: the components of the two colours mixed, and the
    // result. Colours are mutable, so their values are the key.
    struct MixedColor {
        std::array<float, 8> values {};
        GNRef<GNColor> result;
    };
    static constexpr int32_t kMixedColorCount = 4;
    MixedColor _mixedColors[kMixedColorCount];
    int32_t _nextMixedColor = 0;
};

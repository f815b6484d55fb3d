#pragma once

#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNViewController.h"

#include <cstdint>

class GNAction;
class GNCoder;
class GNColor;
class GNColorGradient;
class GNData;
class GNDisplayGroup;
class GNDrawPath;
class GNFilePath;
class GNFont;
class GNGraphicsContext;
class GNImage;

// A look drawn from vector shapes (rounded rectangles, balls, capsules,
// gradients and inner shadows) whose colours, gradients, margins and radii
// are its key-value attributes ("title", "blackColor", ..., "scrollerMargin").
// It is stored by archiving the look itself into an appearance bundle: an
// "Info.plist" whose "classname" is "GNVectorAppearance" and whose "data"
// holds the key-value archive. Setting an attribute by key posts
// "GNAppearanceChangedNotification" (queued for the idle time, coalesced)
// and, for the "window..." keys, makes the window shading be drawn again.
// User-interface thread only.
class GNVectorAppearance : public GNAppearance, public GNKeyValueUnarchiverDelegate {
    GN_DECLARE_CLASS(GNVectorAppearance)
public:
    GNVectorAppearance();
    ~GNVectorAppearance() override;

    // The classes a vector look's archive may hold: the look, colours and
    // gradients, and the value classes every reader allows.
    static void allowClassnamesForAppearances(GNCoder* coder);

    // --- Added to the painter interface ---------------------------------------------
    // Writes the look into the bundle folder (made afresh; a file of that
    // name is replaced, a folder with other files is kept and its
    // "Info.plist" overwritten). Raises "GNAppearanceException" when the
    // folder or its property list cannot be written.
    virtual void saveToBundle(GNFilePath* bundlePath);
    virtual GNColor* getSeparatorColor();
    // A new path (owned by the caller) round the rectangle, whose right edge
    // is x + w - 1 and bottom y + h - 1, with quarter-circle corners of the
    // radius cut to half the width and half the height. "VerticalScroller"
    // starts the outline at another corner; the figure is the same.
    virtual GNOwned<GNDrawPath> createRoundedRectPath(GNGraphicsContext* context, GNString* kind, float radius,
        GNRect rect);

    // --- The painter interface ------------------------------------------------------
    GNString* getTitle() override;
    GNString* getIdentifier() override;
    GNFont* getSystemFont() override;
    GNFont* getSmallSystemFont() override;
    GNFont* getUserFont() override;
    GNFont* getFixedWidthFont() override;
    GNFont* getTitleFont() override;
    GNColor* getBlackColor() override;
    GNColor* getWhiteColor() override;
    GNColor* getDarkGrayColor() override;
    GNColor* getLightGrayColor() override;
    GNColor* getSelectedTextBackgroundColor(int32_t controlType, bool enabled) override;
    GNColor* getSelectedTextColor(int32_t controlType, bool enabled) override;
    GNColor* getMenuSelectionColor() override;
    GNColor* getTableBackgroundColor() override;
    GNColor* getControlBackgroundColor(int32_t controlType, bool enabled, bool highlighted) override;
    GNColor* getControlFillColor(int32_t controlType, bool enabled, bool highlighted) override;
    bool isPartOpaque(int32_t controlType, GNRect rect) override;
    float getScrollViewBorderWidth() override;
    GNSize getControlImageOffset() override;
    bool getReservedStyleFlag() override;
    bool cachesWindowBackground() override;
    // Marks the window shading out of date.
    void activate() override;
    // Reads the archive under "data" into this look; without it the defaults
    // stay. An archive that cannot be read raises "GNAppearanceException".
    void loadFromBundle(GNFilePath* infoPath) override;
    // Reads the look's attributes from its key-value archive (a bundle's
    // "data"), with only the classes a look holds. Raises
    // "GNAppearanceException" when the archive cannot be read or holds no
    // vector look. Margins, radii and depths that are not finite, or
    // beyond 1000, take their defaults; the inner shadow is at most 64
    // lines deep.
    void readArchiveData(GNData* data);
    // Opens the editor, which is not finished: always raises
    // "GNNotImplementedException".
    void runAppearanceEditor() override;
    GNRect getContentRect(int32_t controlType, GNRect rect) override;
    GNRect getFocusRingRect(int32_t controlType, GNRect rect) override;
    GNRect getTitleRect(int32_t borderStyle, GNRect rect, GNString* title) override;
    void drawBorder(GNGraphicsContext* context, int32_t borderType, GNRect rect) override;
    void drawScrollerArrow(GNDrawPath* path, int32_t controlType, GNRect rect) override;
    void drawControlBezel(GNGraphicsContext* context, int32_t controlType, GNRect rect, int32_t borderStyle,
        int32_t state, bool enabled, int32_t highlighted, bool focused) override;
    void drawControlKnob(GNGraphicsContext* context, int32_t controlType, GNRect rect, float value,
        float proportion, bool enabled, int32_t highlighted, bool spare) override;
    void drawControlTitle(GNGraphicsContext* context, int32_t controlType, GNRect rect, GNString* title,
        GNFont* font, int32_t alignment, bool enabled, bool pressed, bool spare) override;
    void drawTitledBorder(GNGraphicsContext* context, int32_t borderType, GNRect rect, GNString* title) override;
    void drawWindowBackground(GNGraphicsContext* context, GNRect bounds, GNRect dirtyRect) override;
    void drawMenuBackground(GNGraphicsContext* context, GNRect rect, int32_t spare) override;

    // --- Key-value coding --------------------------------------------------------------
    void _setValueForKeyDirectly(GNObject* value, GNString* key, bool updateInverse) override;
    void _setScalarValueForKeyDirectly(const void* value, const char* type, GNString* key) override;

    // The archive's own dictionary (its "@isa" is this class) becomes this look.
    GNObject* createObjectForDictionary(GNKeyValueUnarchiver* unarchiver, GNDictionary* dictionary) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void attributeDidChange(GNString* key);
    GNColor* borderColor(bool enabled);
    GNColor* widgetColor(bool enabled);
    void innerShadow(GNGraphicsContext* context, GNDrawPath* path, bool horizontal);
    void ball(GNGraphicsContext* context, float cx, float cy, float radius, bool enabled, GNColor* gradient);
    void fillClipped(GNGraphicsContext* context, GNDrawPath* path, GNColor* color, GNRect rect);
    void strokePath(GNGraphicsContext* context, GNDrawPath* path, GNColor* color, float lineWidth, float dy);
    void drawRoundedButton(GNGraphicsContext* context, int32_t controlType, GNRect rect, float radius, int32_t state,
        bool enabled, bool highlighted);
    void drawTextFieldBezel(GNGraphicsContext* context, GNRect rect, bool enabled);
    void drawScroller(GNGraphicsContext* context, int32_t controlType, GNRect rect, bool enabled,
        int32_t highlighted);
    void drawSliderKnob(GNGraphicsContext* context, GNRect rect, float value, bool enabled);
    GNImage* getShadingImage();

    GNRef<GNString> _title;
    GNRef<GNColor> _blackColor;
    GNRef<GNColor> _whiteColor;
    GNRef<GNColor> _lightGrayColor;
    GNRef<GNColor> _darkGrayColor;
    GNRef<GNColor> _shadowColor;
    GNRef<GNColor> _controlGraveColor;
    GNRef<GNColor> _controlBorderColor;
    GNRef<GNColor> _disabledControlBorderColor;
    GNRef<GNColor> _controlWidgetColor;
    GNRef<GNColor> _disabledControlWidgetColor;
    GNRef<GNColor> _textFieldBackgroundColor;
    GNRef<GNColor> _selectedTextBackgroundColor;
    GNRef<GNColor> _selectedTextColor;
    GNRef<GNColor> _scrollerBackgroundColor;
    GNRef<GNColor> _menuSelectedTextBackgroundColor;
    GNRef<GNColor> _separatorBorderFillColor;
    GNRef<GNColor> _graveBorderColor;
    GNRef<GNColor> _graveTopBorderColor;
    GNRef<GNColor> _windowFillBorderColor;
    GNRef<GNColor> _windowFillCenterColor;
    GNRef<GNColorGradient> _buttonBackgroundColor;
    GNRef<GNColorGradient> _pressedButtonBackgroundColor;
    GNRef<GNColorGradient> _selectedButtonBackgroundColor;
    GNRef<GNColorGradient> _scrollerKnobBackgroundColor;
    GNRef<GNColorGradient> _menuBackgroundColor;
    GNRef<GNColorGradient> _ballFillColor;
    GNRef<GNColorGradient> _disabledBallFillColor;
    GNRef<GNColorGradient> _ballWidgetFillColor;
    GNRef<GNColorGradient> _disabledBallWidgetFillColor;
    GNRef<GNColorGradient> _radioButtonBackgroundColor;
    float _scrollerMargin = 5;
    float _scrollerKnobMargin = 2;
    float _innerShadowDepth = 8;
    float _sliderLineThickness = 1;
    float _separatorBorderRadius = 8;
    float _roundedButtonBorderRadius = 3;
    float _squareButtonBorderRadius = 1;
    float _panelButtonBorderRadius = 20;
    float _textFieldBorderRadius = 2;

    // The window's shading in this look's colours, drawn again when marked
    // out of date.
    GNRef<GNImage> _shadingImage;
    bool _shadingIsCurrent = false;
    GNRef<GNImage> _tileImage;
    bool _tileImageLooked = false;
};

// The vector look's editor: its view is the interface definition
// "GNVectorAppearanceEditor", its display group holds the look edited. The
// editor is not finished: opening it raises before the look reaches it.
// "saveAs" asks for a bundle path with the save panel and saves the one
// look the display group holds there.
class GNVectorAppearanceEditor : public GNViewController {
    GN_DECLARE_CLASS(GNVectorAppearanceEditor)
public:
    GNVectorAppearanceEditor();
    ~GNVectorAppearanceEditor() override;

    void setDisplayGroup(GNDisplayGroup* group);
    GNDisplayGroup* getDisplayGroup() { return _displayGroup; }
    void saveAs(GNAction* action);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNDisplayGroup> _displayGroup;
};

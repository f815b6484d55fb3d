#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNControl.h"

#include <cstdint>

class GNColor;
class GNImage;
class GNMenu;
class GNString;

// The push button: a control that draws a bezel and either its title or an
// image through the current look, tracks the left mouse button itself and
// sends its action when a press ends inside it. Its button type says how:
// 0 momentary (highlighted while the pointer is inside), 1 toggle (the value
// flips with each completed click and the alternate image shows while it is
// on), 2 highlighted for the whole press and sending on press and on
// release. Images set by name follow a change of look: the button listens
// for "GNAppearanceChangedNotification" while its image has a name. The
// check box, the radio button and the pop-up and pull-down buttons build on
// it. User-interface thread only.
class GNButton : public GNControl {
    GN_DECLARE_CLASS(GNButton)
public:
    GNButton();
    ~GNButton() override;

    // Retained. The previous image is autoreleased (it may be the one being
    // drawn); nothing happens for the same image.
    void setImage(GNImage* image);
    GNImage* getImage();
    void setAlternateImage(GNImage* image);
    GNImage* getAlternateImage();
    void setDisabledImage(GNImage* image);
    GNImage* getDisabledImage();
    // Also switches toggling the value on each action on for type 1 and off
    // for every other type.
    void setButtonType(int32_t type);
    int32_t getButtonType();
    void _editButtonType(int32_t type);
    void setBordered(bool flag);
    bool isBordered();
    void setBorderStyle(int32_t style);
    int32_t getBorderStyle();
    void setDefaultButton(bool flag) { _isDefaultButton = flag; }
    bool isDefaultButton() const { return _isDefaultButton; }
    // Retained; null draws the title in the look's colour.
    void setForegroundColor(GNColor* color);
    GNColor* getForegroundColor();

    // The images by their names in the look or the resources: a null or
    // empty name clears the image, a name nothing has leaves it null. The
    // getters answer null for an image without a name.
    void setImageName(GNString* name);
    GNString* getImageName();
    void setAlternateImageName(GNString* name);
    GNString* getAlternateImageName();
    void setDisabledImageName(GNString* name);
    GNString* getDisabledImageName();
    // Listens for changes of look exactly while the image has a name.
    void updateAppearanceObservation();
    bool isObservingAppearance() const { return _isObservingAppearance; }

    // The control type the button paints as: its own, except a momentary
    // button whose action is "performOK", which paints as the default push
    // button (45).
    int32_t getPaintedControlType();
    // The image for the current state: the disabled one while disabled, the
    // alternate one while on (toggle) or pressed (the other types), else
    // the image.
    GNImage* getShownImage();

    // Null is 0; a GNNumber its integer; a GNString 1 when it reads "YES" in
    // any case, else 0; any other object 1.
    void setObjectValue(GNObject* value) override;
    // An autoreleased GNNumber of the integer value.
    GNObject* getObjectValue() override;
    void drawRect(GNRect rect) override;
    // A press of the left button is tracked to its release; everything else
    // goes to the control (Space sends the action).
    bool handleEvent(GNEvent* event) override;
    // A change of look loads the named images again from the new look.
    void handleNotification(GNNotification* notification) override;

    // Binary archives: the control's part, then the three images, an object
    // slot that nothing sets (written as null, read and kept), the bordered
    // flag, the button type, the default-button flag and the border style.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    // A button archived with control type 0 becomes a push button.
    void awakeFromCoder(GNObject* coder) override;

protected:
    void releaseObjects() override;
    // The shown image, drawn at its size, centred, clipped to the bounds.
    void drawImageInBounds(GNGraphicsContext* context);
    bool isFocusedForDrawing();
    // The bezel of the type with the state when bordered; then the shown
    // image when there is one and images are drawn, else the title (in the
    // foreground colour when one is set).
    void drawButton(int32_t controlType, int32_t state, bool drawsImages);
    // The check box's and radio button's drawing: the bezel of the type
    // with the value as its state (border style 0), then the title aligned
    // left; no image.
    void drawCheckMarkButton(int32_t controlType, bool focusedBezel);
    // One press of the left button, to its release.
    void trackMouse(GNEvent* event);

    // What the pop-up and pull-down buttons share. A key-down with the Up or
    // Down arrow opens their menu; Tab goes to the button.
    static bool isMenuOpeningKey(GNEvent* event);
    static bool isTabKey(GNEvent* event);
    // Their binary form: the button's part, then the menu.
    void encodeWithMenu(GNCoder* coder, GNMenu* menu);
    void decodeWithMenu(GNCoder* coder, GNRef<GNMenu>& menu);

    GNRef<GNImage> _image;
    GNRef<GNImage> _alternateImage;
    GNRef<GNImage> _disabledImage;
    GNRef<GNObject> _reservedObject;
    bool _isBordered = true;
    int32_t _type = 0;
    bool _isDefaultButton = false;
    int32_t _borderStyle = 5;
    GNRef<GNColor> _foregroundColor;
    bool _isObservingAppearance = false;
};

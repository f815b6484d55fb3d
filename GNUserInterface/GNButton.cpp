/*
 * Draws a button, tracks the mouse over it and archives it. Setters store a value and ask for a
 * redraw; drawing then reads the type, the integer value and the highlight to choose between the
 * pictures. Mouse tracking changes that highlight and, for a toggle, the value, and finally sends
 * the action. The name of the main image decides whether the button listens for a change of look,
 * so code that replaces this image must bring the observation up to date afterwards.
 */
#include "GNUserInterface/GNButton.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNMenu.h"

GN_DEFINE_CLASS(GNButton, GNControl)
{
    declaration.attribute("_isBordered", &GNButton::_isBordered)
        .attribute("_isDefaultButton", &GNButton::_isDefaultButton)
        .attribute("_type", &GNButton::_type)
        .attribute("_borderStyle", &GNButton::_borderStyle)
        .toOneRelationship("_image", &GNButton::_image, "GNImage")
        .toOneRelationship("_alternateImage", &GNButton::_alternateImage, "GNImage")
        .toOneRelationship("_disabledImage", &GNButton::_disabledImage, "GNImage")
        .toOneRelationship("_foregroundColor", &GNButton::_foregroundColor, "GNColor")
        .method("setImageName", &GNButton::setImageName)
        .method("getImageName", &GNButton::getImageName)
        .method("setAlternateImageName", &GNButton::setAlternateImageName)
        .method("getAlternateImageName", &GNButton::getAlternateImageName)
        .method("setDisabledImageName", &GNButton::setDisabledImageName)
        .method("getDisabledImageName", &GNButton::getDisabledImageName)
        .method("_editButtonType", &GNButton::_editButtonType)
        .method("getButtonType", &GNButton::getButtonType);
}

namespace {

constexpr const char* kAppearanceChanged = "GNAppearanceChangedNotification";

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Null and zero length count as the same thing: no name, hence no image to look up and no reason
// to observe the look.
bool isEmptyName(GNString* name)
{
    return !name || name->getLength() == 0;
}

GNString* nameOf(GNImage* image)
{
    return image ? image->getResourceName() : nullptr;
}

// Hands the old member to the autorelease pool: the image may be the one
// being drawn when a change of look replaces it.
void replaceAutoreleasing(GNRef<GNImage>& member, GNImage* image)
{
    if (GNImage* previous = member.get()) {
        // This extra reference is the one the pool gives back later, so the assignment below can
        // drop the member's own without destroying the image at once.
        previous->retain();
        previous->autorelease();
    }
    member = image;
}

} // namespace

GNButton::GNButton()
{
    _controlType = GNControlTypePushButton;
    _textAlignment = 2;
}

GNButton::~GNButton() = default;

void GNButton::releaseObjects()
{
    // The registration ends before the images go, and the flag is cleared with it so that the two
    // keep agreeing.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _isObservingAppearance = false;
    _foregroundColor.reset();
    _image.reset();
    _alternateImage.reset();
    _disabledImage.reset();
    _reservedObject.reset();
    GNControl::releaseObjects();
}

// --- Images ------------------------------------------------------------------------------

void GNButton::setImage(GNImage* image)
{
    if (image == _image.get())
        return;
    replaceAutoreleasing(_image, image);
    // Has to follow the assignment, because it reads the name of the image now held.
    updateAppearanceObservation();
    setNeedsDisplay();
}

GNImage* GNButton::getImage()
{
    return _image;
}

void GNButton::setAlternateImage(GNImage* image)
{
    replaceAutoreleasing(_alternateImage, image);
    setNeedsDisplay();
}

GNImage* GNButton::getAlternateImage()
{
    return _alternateImage;
}

void GNButton::setDisabledImage(GNImage* image)
{
    if (image == _disabledImage.get())
        return;
    _disabledImage = image;
    setNeedsDisplay();
}

GNImage* GNButton::getDisabledImage()
{
    return _disabledImage;
}

void GNButton::setImageName(GNString* name)
{
    // Clearing repeats the steps of setImage without its test for the same image, so a redraw is
    // requested even if there was no image.
    if (isEmptyName(name)) {
        replaceAutoreleasing(_image, nullptr);
        updateAppearanceObservation();
        setNeedsDisplay();
        return;
    }
    setImage(GNImage::getImageNamed(name));
}

GNString* GNButton::getImageName()
{
    return nameOf(_image);
}

void GNButton::setAlternateImageName(GNString* name)
{
    setAlternateImage(isEmptyName(name) ? nullptr : GNImage::getImageNamed(name));
}

GNString* GNButton::getAlternateImageName()
{
    return nameOf(_alternateImage);
}

void GNButton::setDisabledImageName(GNString* name)
{
    setDisabledImage(isEmptyName(name) ? nullptr : GNImage::getImageNamed(name));
}

GNString* GNButton::getDisabledImageName()
{
    return nameOf(_disabledImage);
}

// Brings the registration in line with the main image. The flag keeps a second named image from
// registering the button twice and an unnamed one from removing a registration that does not
// exist. Names on the alternate or disabled image do not count here.
void GNButton::updateAppearanceObservation()
{
    bool named = !isEmptyName(nameOf(_image));
    if (named && !_isObservingAppearance) {
        GNNotificationCenter::getDefaultCenter()->addObserver(this, str(kAppearanceChanged), nullptr);
        _isObservingAppearance = true;
    } else if (!named && _isObservingAppearance) {
        GNNotificationCenter::getDefaultCenter()->removeObserver(this, str(kAppearanceChanged), nullptr);
        _isObservingAppearance = false;
    }
}

void GNButton::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    // Every image is looked up again by the name it carries. If the lookup finds nothing for the
    // main image, the button is left without an image and a name, and setImage ends the
    // observation.
    if (name && name->isEqualToCString(kAppearanceChanged)) {
        // Each named image comes again, by its name, from the new look.
        if (GNString* imageName = getImageName()) {
            // The name was obtained from the image about to be replaced, so it is held here until
            // the swap is done.
            GNRef<GNString> keep(imageName);
            setImage(GNImage::getImageNamed(imageName));
        }
        if (GNString* alternateName = getAlternateImageName()) {
            GNRef<GNString> keep(alternateName);
            setAlternateImage(GNImage::getImageNamed(alternateName));
        }
        if (GNString* disabledName = getDisabledImageName()) {
            GNRef<GNString> keep(disabledName);
            setDisabledImage(GNImage::getImageNamed(disabledName));
        }
    }
    // The control gets the notification too, including the one already handled above.
    GNControl::handleNotification(notification);
}

// --- Type, border and colour ----------------------------------------------------------------

void GNButton::setButtonType(int32_t type)
{
    _type = type;
    // trackMouse goes by this flag while getShownImage goes by the type, so the two are changed
    // together.
    _toggleValueOnSendingAction = type == 1;
    setNeedsDisplay();
}

int32_t GNButton::getButtonType()
{
    return _type;
}

void GNButton::_editButtonType(int32_t type)
{
    // Announced before the change, while the button still has its old type. setButtonType itself
    // gives no such notice, so code calling it directly changes the type without one.
    notifyWillSetRelationshipForKey(GNNumber::createWithInt(type), str("buttonType"));
    setButtonType(type);
}

void GNButton::setBordered(bool flag)
{
    if (flag == _isBordered)
        return;
    _isBordered = flag;
    setNeedsDisplay();
}

bool GNButton::isBordered()
{
    return _isBordered;
}

void GNButton::setBorderStyle(int32_t style)
{
    if (style == _borderStyle)
        return;
    _borderStyle = style;
    setNeedsDisplay();
}

int32_t GNButton::getBorderStyle()
{
    return _borderStyle;
}

void GNButton::setForegroundColor(GNColor* color)
{
    if (color == _foregroundColor.get())
        return;
    _foregroundColor = color;
    setNeedsDisplay();
}

GNColor* GNButton::getForegroundColor()
{
    return _foregroundColor;
}

// --- Values ----------------------------------------------------------------------------------

void GNButton::setObjectValue(GNObject* value)
{
    // Examples: the string "yes" is uppercased to "YES" and gives 1, while the strings "1" and
    // "true" give 0. A number hands on its integer as it is, so 7 is not reduced to 1 here.
    if (!value) {
        setIntValue(0);
    } else if (value->isMemberOfClassWithName("GNNumber")) {
        setIntValue(static_cast<GNNumber*>(value)->getIntValue());
    } else if (value->isMemberOfClassWithName("GNString")) {
        GNString* upper = static_cast<GNString*>(value)->getUppercaseString();
        setIntValue(upper && upper->isEqualToCString("YES") ? 1 : 0);
    } else {
        setIntValue(1);
    }
}

GNObject* GNButton::getObjectValue()
{
    return GNNumber::createWithInt(getIntValue());
}

// --- Drawing ---------------------------------------------------------------------------------

int32_t GNButton::getPaintedControlType()
{
    // Only the way the button is painted changes; its stored control type stays. A toggle with the
    // action "performOK" still paints as its own type, and the default-button flag is not
    // consulted.
    GNString* action = getActionName();
    if (_type == 0 && action && action->isEqualToCString("performOK"))
        return GNControlTypeDefaultPushButton;
    return getControlType();
}

bool GNButton::isFocusedForDrawing()
{
    // A button that holds the focus but no longer accepts it is drawn without it.
    return isFirstResponder() && acceptsFirstResponder();
}

void GNButton::drawRect(GNRect)
{
    drawButton(getPaintedControlType(), getIntValue(), true);
}

void GNButton::drawButton(int32_t controlType, int32_t state, bool drawsImages)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    GNRect bounds = getBounds();
    bool enabled = isEnabled();
    bool highlighted = isHighlighted();
    bool focused = isFocusedForDrawing();
    // The bezel comes first so that the picture or title lies on top of it.
    if (_isBordered)
        look->drawControlBezel(context, controlType, bounds, _borderStyle, state, enabled, highlighted, focused);
    // The test is on the main image, not on the one shown: a button with only an alternate or
    // disabled image draws its title. With a main image the title is left out, unless the caller
    // wants no images.
    if (_image && drawsImages) {
        drawImageInBounds(context);
        return;
    }
    // The colour is set on the current look, not passed with the title, so it must be taken back
    // after drawing. Otherwise later titles drawn through the same look would keep it; a return
    // added between the two would have that effect.
    if (_foregroundColor)
        look->setTitleColor(_foregroundColor);
    look->drawControlTitle(context, controlType, bounds, getTitle(), getFont(), getTextAlignment(), enabled,
        highlighted, focused);
    if (_foregroundColor)
        look->setTitleColor(nullptr);
}

void GNButton::drawCheckMarkButton(int32_t controlType, bool focusedBezel)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    GNRect bounds = getBounds();
    bool enabled = isEnabled();
    bool highlighted = isHighlighted();
    // The caller decides whether the bezel shows the focus, while the title below takes it from
    // the button itself, so the two can differ.
    look->drawControlBezel(context, controlType, bounds, 0, getIntValue(), enabled, highlighted, focusedBezel);
    look->drawControlTitle(context, controlType, bounds, getTitle(), getFont(), 0, enabled, highlighted,
        isFocusedForDrawing());
}

GNImage* GNButton::getShownImage()
{
    // The order matters. A disabled button with a disabled image shows that one even when it is
    // on; without one it falls through to the tests below.
    if (!isEnabled() && _disabledImage)
        return _disabledImage;
    // For a toggle the value decides, not the highlight. The picture still follows the pointer
    // during a press, because trackMouse flips the value as the pointer enters and leaves.
    if (getIntValue() != 0 && _alternateImage && _type == 1)
        return _alternateImage;
    if (isHighlighted() && _alternateImage && _type != 1)
        return _alternateImage;
    return _image;
}

void GNButton::drawImageInBounds(GNGraphicsContext* context)
{
    GNImage* picture = getShownImage();
    if (!picture)
        return;
    GNRect bounds = getBounds();
    // The clip is added inside a saved state, so that restoring it frees later drawing from these
    // bounds.
    context->saveGraphicsState();
    context->addClipRect(bounds);
    // The picture is not scaled: one of 16 by 16 in bounds of 100 by 30 at the origin is placed at
    // (42, 7), and a larger one is cut at the edges.
    GNRect placed = GNCenterSizeInRect(bounds, picture->getSize());
    picture->compositeToPoint(placed.origin, GNCompositeSourceOver);
    context->restoreGraphicsState();
}

// --- Events ----------------------------------------------------------------------------------

bool GNButton::handleEvent(GNEvent* event)
{
    if (!event || event->getType() != GNEventTypeMouseDown || event->getMouseButton() != 1)
        return GNControl::handleEvent(event);
    // A press on a disabled button counts as handled and goes no further.
    if (!isEnabled())
        return true;
    if (acceptsFirstResponder() && !isFirstResponder())
        makeFirstResponderOfWindow();
    // The action may drop the last other reference to the button, and trackMouse still writes to
    // its members after sending it.
    GNRef<GNButton> keep(this);
    trackMouse(event);
    return true;
}

// Runs its own event loop until the button is released, so handleEvent does not return before
// that. Toggle example with value 0: pressing inside makes it 1, dragging out 0, dragging back in
// 1, and releasing there sends the action with the value already at 1. Releasing outside leaves 0
// and sends nothing.
void GNButton::trackMouse(GNEvent* event)
{
    // This type sends once here and once more after the loop. Its highlight stays on wherever the
    // pointer is, so the second action comes even when the release is outside.
    if (_type == 2) {
        _isHighlighted = true;
        sendAction();
    }
    bool lastSeen = false;
    // The first pass handles the press itself. The release ends the loop before its position is
    // looked at, so the last position seen before it decides; running out of events ends the loop
    // as well.
    for (GNEvent* tracked = event; tracked && (tracked == event || tracked->getType() != GNEventTypeMouseUp);
         tracked = nextTrackingEvent()) {
        GNPoint location = tracked->getMouseLocation();
        // Without a root view there is nothing to convert through, and the location is used as it
        // is.
        GNPoint point = getRootView() ? convertPointFromScreen(location) : location;
        _isHighlighted = GNPointInRect(point, getBounds()) || _type == 2;
        // Only crossing the edge goes on from here. Without this test, each movement inside the
        // button would flip a toggle again.
        if (_isHighlighted == lastSeen)
            continue;
        // A toggle shows its new value while the pointer is inside, and
        // its old one again when the pointer leaves.
        if (_toggleValueOnSendingAction)
            setIntValue(getIntValue() != 0 ? 0 : 1);
        setNeedsDisplay();
        lastSeen = _isHighlighted;
    }
    // Still holds the result of the last pass. It is cleared only after the action, so the button
    // counts as highlighted while the action runs.
    if (_isHighlighted)
        sendAction();
    _isHighlighted = false;
    setNeedsDisplay();
}

bool GNButton::isMenuOpeningKey(GNEvent* event)
{
    // Either arrow is enough, since the mask holds both flags and any common bit counts.
    return event->getType() == GNEventTypeKeyDown
        && (event->getKeyFlags() & (GNKeyFlagDownArrow | GNKeyFlagUpArrow)) != 0;
}

bool GNButton::isTabKey(GNEvent* event)
{
    return event->getType() == GNEventTypeKeyDown && event->getKeySequence()
        && event->getKeySequence()->isEqualToCString("\t");
}

// --- Coding ----------------------------------------------------------------------------------

void GNButton::encodeWithCoder(GNCoder* coder)
{
    GNControl::encodeWithCoder(coder);
    // A keyed archive gets nothing from this class here. The binary form below has no names: its
    // values are found by position alone, so order and kinds must match initWithCoder exactly, and
    // a change in one needs the same change in the other.
    if (coder->isKeyedEncoder())
        return;
    coder->encodeObject(_image);
    coder->encodeObject(_alternateImage);
    coder->encodeObject(_disabledImage);
    coder->encodeObject(_reservedObject);
    coder->encodeBool(_isBordered);
    coder->encodeInt(_type);
    coder->encodeBool(_isDefaultButton);
    coder->encodeInt(_borderStyle);
}

void GNButton::initWithCoder(GNCoder* coder)
{
    GNControl::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    _image.reset();
    _alternateImage.reset();
    _disabledImage.reset();
    _reservedObject.reset();
    // Assigned directly, not through setImage, so nothing is observed yet; awakeFromCoder makes up
    // for it.
    _image = coder->decodeObjectOfClass<GNImage>();
    _alternateImage = coder->decodeObjectOfClass<GNImage>();
    _disabledImage = coder->decodeObjectOfClass<GNImage>();
    _reservedObject = coder->decodeObject();
    _isBordered = coder->decodeBool();
    _type = coder->decodeInt();
    _isDefaultButton = coder->decodeBool();
    _borderStyle = coder->decodeInt();
}

void GNButton::encodeWithMenu(GNCoder* coder, GNMenu* menu)
{
    // The class name in front avoids the virtual call: an override that uses this helper would
    // otherwise be entered again without end.
    GNButton::encodeWithCoder(coder);
    if (!coder->isKeyedEncoder())
        coder->encodeObject(menu);
}

void GNButton::decodeWithMenu(GNCoder* coder, GNRef<GNMenu>& menu)
{
    GNButton::initWithCoder(coder);
    // With a keyed archive the caller's menu stays untouched. In the binary form the menu follows
    // the button's values, so it can be read only after them.
    if (coder->isKeyedDecoder())
        return;
    menu.reset();
    menu = coder->decodeObjectOfClass<GNMenu>();
}

void GNButton::awakeFromCoder(GNObject* coder)
{
    GNControl::awakeFromCoder(coder);
    // Decoding has stored the image without registering, so a named image starts following the
    // look from here.
    updateAppearanceObservation();
    if (_controlType == 0)
        _controlType = GNControlTypePushButton;
}

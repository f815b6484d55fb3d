/*
 * Shows a colour in a bevelled box and lets the user change it by a click, which opens the colour
 * panel, or clear it with Backspace. Changes go through setColor, which updates the drawing, the
 * linked check box and the subwells but sends no action; the paths started by the user call
 * sendAction after it. For a gradient the well lays out one smaller well per colour, and their
 * actions come back through performAction to takeSubwellColor.
 */
#include "GNUserInterface/GNColorWell.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNColorGradient.h"
#include "GNUserInterface/GNColorPanel.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowsAppearance.h"

GN_DEFINE_CLASS(GNColorWell, GNControl)
{
    // The check box is linked without being owned, so something else has to keep it alive.
    declaration.toOneRelationship("_color", &GNColorWell::_color, "GNColor")
        .toOneRelationship("_nullValueIndicatorButton", &GNColorWell::_nullValueIndicatorButton, "GNSwitchButton")
        .sourceOwnsDestination(false)
        .actionName("GNColorWellNullValueIndicatorAction");
}

namespace {

const char* const kChooseSubColorAction = "GNChooseSubColorAction";
const char* const kNullValueIndicatorAction = "GNColorWellNullValueIndicatorAction";

} // namespace

GNColorWell::GNColorWell()
{
    _isContinuous = true;
}

GNColorWell::~GNColorWell() = default;

void GNColorWell::releaseObjects()
{
    _color.reset();
    GNControl::releaseObjects();
}

void GNColorWell::setColor(GNColor* color)
{
    if (_color.get() != color)
        _color = color;
    didUpdate();
    // The box mirrors whether there is a colour: 1 for one, 0 for null.
    if (GNSwitchButton* box = _nullValueIndicatorButton.get())
        box->setIntValue(color ? 1 : 0);
    layOutSubwells();
}

void GNColorWell::setNullValueIndicatorButton(GNSwitchButton* button)
{
    _nullValueIndicatorButton = button;
    if (button)
        button->setIntValue(_color ? 1 : 0);
}

// Makes the subviews match the gradient, reusing those in place by index. That also keeps the
// subwell whose action is being handled, since takeSubwellColor comes back here through setColor.
void GNColorWell::layOutSubwells()
{
    GNList* subviews = getSubviews();
    auto* gradient = _color && !_color->isPlainColor() && _color->isKindOfClassWithName("GNColorGradient")
        ? static_cast<GNColorGradient*>(_color.get())
        : nullptr;
    int32_t count = gradient ? gradient->getColorCount() : 0;
    if (gradient) {
        GNRect bounds = getBounds();
        // Equal shares side by side: a well 90 wide with three colours gets subwells of 30 at 0,
        // 30 and 60.
        float width = bounds.size.width / static_cast<float>(count);
        for (int32_t i = 0; i < count; ++i) {
            GNColorWell* subwell = nullptr;
            if (subviews && i < subviews->getCount())
                subwell = dynamic_cast<GNColorWell*>(subviews->getObjectAtIndex(i));
            if (!subwell) {
                GNRef<GNColorWell> made = GNColorWell::allocAndInit();
                subwell = made;
                addSubview(made);
            }
            subwell->setColor(gradient->getColorAtIndex(i));
            subwell->setFrame(bounds.origin.x + static_cast<float>(i) * width, bounds.origin.y, width,
                bounds.size.height);
            // No responder: the chain takes the action to this well, its
            // superview, without a reference that would keep it alive.
            subwell->setActionName(GNString::createWithCString(kChooseSubColorAction));
        }
    }
    // Goes backwards so that a removal does not shift the indices still to come: from four colours
    // to two, it removes 3 and then 2. With a plain colour or none, count is 0 and every subview
    // goes.
    for (int32_t i = subviews ? subviews->getCount() - 1 : -1; i >= count; --i)
        static_cast<GNView*>(subviews->getObjectAtIndex(i))->removeFromSuperview();
}

GNObject* GNColorWell::getObjectValue()
{
    return _color;
}

void GNColorWell::setObjectValue(GNObject* value)
{
    // A value of another kind is treated like null and clears the well.
    setColor(value && value->isKindOfClassWithName("GNColor") ? static_cast<GNColor*>(value) : nullptr);
}

void GNColorWell::takeSubwellColor(GNColorWell* subwell)
{
    auto* gradient = _color && _color->isKindOfClassWithName("GNColorGradient")
        ? static_cast<GNColorGradient*>(_color.get())
        : nullptr;
    GNList* subviews = getSubviews();
    int32_t index = subviews ? subviews->getIndexOfObjectIdenticalTo(subwell) : -1;
    // A cleared subwell is ignored, since a gradient holds no null colours.
    if (!gradient || index < 0 || index >= gradient->getColorCount() || !subwell->getColor())
        return;
    // The change is made on a copy, because others may hold the same gradient. Creating it from
    // the class description keeps a subclass what it is, and init comes first because
    // copyFromGradient needs the lists to exist.
    auto* copy = static_cast<GNColorGradient*>(gradient->getClassDescription()->createNewObject());
    copy->init();
    copy->autorelease();
    copy->copyFromGradient(gradient);
    copy->setColorAtIndex(subwell->getColor(), index);
    setColor(copy);
    sendAction();
}

void GNColorWell::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (name && name->isEqualToCString(kChooseSubColorAction)) {
        // The name alone is not enough: the sender must be a direct subview, as takeSubwellColor
        // finds the colour by its index.
        if (auto* subwell = dynamic_cast<GNColorWell*>(action->getSender()); subwell && subwell->getSuperview() == this) {
            takeSubwellColor(subwell);
            return;
        }
    }
    if (name && name->isEqualToCString(kNullValueIndicatorAction)) {
        auto* box = dynamic_cast<GNControl*>(action->getSender());
        // Ticking the box starts with black, and clearing it removes the colour.
        setColor(box && box->getIntValue() != 0 ? GNColor::getColorWithRGB(0, 0, 0) : nullptr);
        sendAction();
        return;
    }
    GNControl::performAction(action);
}

bool GNColorWell::handleEvent(GNEvent* event)
{
    if (!event || event->getType() != GNEventTypeMouseDown)
        return GNControl::handleEvent(event);
    if (acceptsFirstResponder() && !isFirstResponder())
        makeFirstResponderOfWindow();
    GNRootView* root = getRootView();
    GNWindow* window = root ? findWindow() : nullptr;
    if (!window || !window->getWindowHandle())
        return true;
    GNPoint point = convertPointFromScreen(event->getMouseLocation());
    GNRect bounds = getBounds();
    if (point.x < bounds.origin.x || point.x >= bounds.origin.x + bounds.size.width || point.y < bounds.origin.y
        || point.y >= bounds.origin.y + bounds.size.height)
        return true;
    // The panel runs a modal loop, in which the last other reference to this well may go.
    GNRef<GNColorWell> keep(this);
    GNColorPanel::Bytes shown = GNColorPanel::getBytesOfColor(_color);
    GNColorPanel::Bytes chosen {};
    if (!GNColorPanel::runColorPanel(window, _color, &chosen))
        return true;
    // Compared as the panel's bytes: a colour confirmed unchanged is the
    // shown one, whatever its components' fractions of a byte.
    if (_color && chosen == shown)
        return true;
    setColor(GNColorPanel::getColorOfBytes(chosen));
    sendAction();
    setNeedsDisplay();
    return true;
}

bool GNColorWell::keyDown(GNString* keySequence, int32_t modifierFlags)
{
    // Backspace counts whether it arrives as a flag or as character 8.
    bool backspace = (modifierFlags & GNKeyFlagBackspace) != 0
        || (keySequence && keySequence->getLength() == 1 && keySequence->getCharacterAtIndex(0) == 8);
    if (!backspace)
        return false;
    setColor(nullptr);
    sendAction();
    return true;
}

void GNColorWell::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    GNRect bounds = getBounds();
    if (_color) {
        // Saved because a gradient's fillRect leaves the line width and colour changed, and the
        // bevel is drawn next.
        context->saveGraphicsState();
        _color->setInCurrentContext();
        _color->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
        context->restoreGraphicsState();
    }
    GNWindowsDrawBevel(context, 2, bounds);
}

bool GNColorWell::acceptsMouseDown()
{
    return true;
}

bool GNColorWell::isPopUpView()
{
    return true;
}

void GNColorWell::willUpdate() { }

void GNColorWell::didUpdate()
{
    setNeedsDisplay();
}

void GNColorWell::encodeWithCoder(GNCoder* coder)
{
    GNControl::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // Follows the control's part, and initWithCoder must read it in the same place.
    coder->encodeObject(_color);
}

void GNColorWell::initWithCoder(GNCoder* coder)
{
    GNControl::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    // Set directly and not through setColor, which would lay out subwells from a gradient whose
    // lists are checked only once the whole archive is read.
    _color = coder->decodeObjectOfClass<GNColor>();
}

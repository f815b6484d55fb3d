/*
 * Gives the right-hand strip of a text field to a pair of arrows and turns mouse presses there
 * into value steps. attachToTextField() links both ways: the field holds the arrows as its
 * accessory view, while the arrows hold a weak pointer back, which is checked for null before use.
 * A press runs its own event loop inside handleEvent() until the button is released. That loop
 * shares _pressedArrow with drawRect(), so each change of it asks for a redraw.
 */
#include "GNUserInterface/GNTextFieldArrows.h"

#include "GNFoundation/GNException.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNTextField.h"

#include <cmath>

GN_DEFINE_CLASS(GNTextFieldArrows, GNView) { }

GNTextFieldArrows* GNTextFieldArrows::attachToTextField(GNTextField* field)
{
    // The arrows are added to the field's superview, so there must be one. A second attachment
    // would narrow the field again and replace the arrows it already holds.
    GN_ASSERT_TEXT(field && field->getSuperview(), "field->getSuperview()");
    GN_ASSERT_TEXT(!field->getAccessoryView(), "!field->getAccessoryView()");
    GNRect frame = field->getFrame();
    field->setFrame(frame.origin.x, frame.origin.y, frame.size.width - kWidth, frame.size.height);
    GNTextFieldArrows* arrows = create();
    // A field at x 10 that was 100 wide is now 85 wide, and the arrows start at 95.
    arrows->setFrame(frame.origin.x + frame.size.width - kWidth, frame.origin.y, kWidth, frame.size.height);
    arrows->setAutoresizingMask(field->getAutoresizingMask());
    field->getSuperview()->addSubview(arrows);
    field->setAccessoryView(arrows);
    arrows->setTextField(field);
    return arrows;
}

void GNTextFieldArrows::setTextField(GNTextField* field)
{
    if (_textField.get() == field)
        return;
    _textField = field;
    setNeedsDisplay();
}

int32_t GNTextFieldArrows::arrowAtPoint(GNPoint point)
{
    GNRect bounds = getBounds();
    if (point.x < bounds.origin.x || point.x >= bounds.origin.x + bounds.size.width || point.y < bounds.origin.y
        || point.y >= bounds.origin.y + bounds.size.height)
        return 0;
    // At height 21 the split is floor(10.5) = 10, so y 9 is up and y 10 is down. drawRect() must
    // split the same way.
    return point.y < bounds.origin.y + std::floor(bounds.size.height / 2) ? 1 : -1;
}

bool GNTextFieldArrows::handleEvent(GNEvent* event)
{
    if (!event || event->getType() != GNEventTypeMouseDown || event->getMouseButton() != 1)
        return GNView::handleEvent(event);
    GNTextField* field = _textField.get();
    if (!field || !field->isEnabled() || !getRootView())
        return true;
    // The action can run code that removes the arrows or the field, so both are held until
    // tracking ends.
    GNRef<GNTextFieldArrows> keep(this);
    GNRef<GNTextField> keepField(field);
    int32_t arrow = arrowAtPoint(convertPointFromScreen(event->getMouseLocation()));
    if (arrow == 0)
        return true;
    // One press makes one step, before tracking starts; holding the button does not repeat it.
    field->incrementValue(field->getTitle(), arrow);
    field->sendAction();
    _pressedArrow = arrow;
    setNeedsDisplay();
    for (;;) {
        GNEvent* tracked = nextTrackingEvent();
        if (!tracked || tracked->getType() == GNEventTypeMouseUp)
            break;
        if (tracked->getType() != GNEventTypeMouseMoved)
            continue;
        // Sliding onto the other arrow counts as outside too: it neither lights up nor steps.
        int32_t over = arrowAtPoint(convertPointFromScreen(tracked->getMouseLocation())) == arrow ? arrow : 0;
        if (over != _pressedArrow) {
            _pressedArrow = over;
            setNeedsDisplay();
        }
    }
    _pressedArrow = 0;
    setNeedsDisplay();
    return true;
}

void GNTextFieldArrows::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    GNRect bounds = getBounds();
    float upper = std::floor(bounds.size.height / 2);
    GNTextField* field = _textField.get();
    bool enabled = field && field->isEnabled();
    GNRect up { bounds.origin, { bounds.size.width, upper } };
    GNRect down { { bounds.origin.x, bounds.origin.y + upper }, { bounds.size.width, bounds.size.height - upper } };
    look->drawControlBezel(context, GNControlTypeTextFieldArrowUp, up, 0, 0, enabled, _pressedArrow == 1, false);
    look->drawControlBezel(context, GNControlTypeTextFieldArrowDown, down, 0, 0, enabled, _pressedArrow == -1, false);
}

bool GNTextFieldArrows::isOpaque()
{
    return true;
}

/*
 * Draws a caption above each of the view's controls, made of the control's name and its present
 * value. The controls and their names sit in two parallel lists, filled from the subviews once the
 * view has been decoded, and an index in one list is valid in the other. Drawing builds each
 * caption afresh from the stored name and the live value, so a changed value shows up at the next
 * redraw without further bookkeeping.
 */
#include "Orvo/OVControlsView.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNTextField.h"

GN_DEFINE_CLASS(OVControlsView, GNView) { }

namespace {

constexpr float kCaptionHeight = 16;

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// A caption's rectangle: the line above its control.
GNRect captionRect(GNRect controlFrame)
{
    // A control at y = 50 gets its caption at 50 - 16 - 2 = 32; the caption ends at 48, which
    // leaves a gap of 2. The width is 160 however wide the control is.
    return rectOf(controlFrame.origin.x, controlFrame.origin.y - kCaptionHeight - 2, 160, kCaptionHeight);
}

} // namespace

void OVControlsView::initObject()
{
    GNView::initObject();
    _controls = GNList::allocAndInit();
    _names = GNList::allocAndInit();
}

void OVControlsView::releaseObjects()
{
    _controls.reset();
    _names.reset();
    GNView::releaseObjects();
}

void OVControlsView::awakeFromCoder(GNObject* coder)
{
    GNView::awakeFromCoder(coder);
    // Both lists are emptied together before they are filled, so that no control is listed twice
    // and the indices keep matching.
    _controls->removeAllObjects();
    _names->removeAllObjects();
    GNList* subviews = getSubviews();
    for (int32_t i = 0; subviews && i < subviews->getCount(); ++i) {
        // Subviews that are not controls are passed over and get no caption. Controls nested
        // deeper in a subview are not found either.
        if (auto* control = dynamic_cast<GNControl*>(subviews->getObjectAtIndex(i))) {
            _controls->addObject(control);
            // A control whose title changes with its value (a pop-up
            // button) is named by its tool tip.
            GNString* name = control->GNView::getToolTip();
            if (!name)
                name = control->getTitle();
            // A control without tool tip and title still adds an empty string; skipping it would
            // shift the names of the controls after it.
            _names->addObject(name ? name : GNString::createWithCString(""));
        }
    }
}

GNString* OVControlsView::getCaptionOfControl(GNControl* control)
{
    // The lookup goes by identity, not equality. A null result means that this view does not list
    // the control.
    int32_t index = _controls->getIndexOfObjectIdenticalTo(control);
    if (index < 0)
        return nullptr;
    auto* name = static_cast<GNString*>(_names->getObjectAtIndex(index));
    // A text field's value is its text.
    if (auto* field = dynamic_cast<GNTextField*>(control)) {
        GNString* caption = GNString::create();
        caption->setString(name);
        caption->appendCString(": ");
        caption->appendString(field->getTitle());
        return caption;
    }
    // Two decimals: a slider named "Slider" at 0.734 reads "Slider: 0.73".
    return GNString::createWithFormat("%s: %.2f", name->getCString(), static_cast<double>(control->getFloatValue()));
}

void OVControlsView::drawRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    // The background goes first, as it would otherwise paint over the captions.
    look->drawWindowBackground(context, getBounds(), rect);
    context->setFont(look->getSystemFont());
    for (int32_t i = 0; i < _controls->getCount(); ++i) {
        auto* control = static_cast<GNControl*>(_controls->getObjectAtIndex(i));
        context->setColor(look->getTextColor(GNControlTypeLabel, control->isEnabled(), false));
        context->drawStringInRect(getCaptionOfControl(control), captionRect(control->getFrame()), 0);
    }
}

bool OVControlsView::isOpaque()
{
    // Goes with drawRect, which starts by painting the window background; without that step this
    // answer would have to change.
    return true;
}

/*
 * Builds a fixed band of controls once, when the view is initialised, and keeps a text caption
 * next to each one in step with its value. A changed control sends its action up the responder
 * chain to this view, which makes a caption from the sender, logs it and asks for a redraw.
 * Drawing walks the view's current subviews instead of the stored list, so controls that arrive
 * later get captions too. The tool tip doubles as the control's name: a control without one is
 * neither captioned nor logged.
 */
#include "Orvo/OVCustomControlsView.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNColorGradient.h"
#include "GNUserInterface/GNColorPanel.h"
#include "GNUserInterface/GNColorWell.h"
#include "GNUserInterface/GNCustomCircularSlider.h"
#include "GNUserInterface/GNCustomSlider.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTextFieldArrows.h"
#include "GNUserInterface/GNTriangle.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(OVCustomControlsView, GNView)
{
    // This name has to stay equal to the action name given to the controls below, since the string
    // is the only link between them and the method.
    declaration.method("controlChanged", &OVCustomControlsView::controlChanged);
}

namespace {

constexpr float kCaptionHeight = 16;
constexpr float kCaptionWidth = 180;
// The height of the triangle's content: two controls under their captions.
constexpr float kContentHeight = 44;

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// A caption's rectangle: the line above its control, or for the triangle
// the line beside it.
GNRect captionRect(GNControl* control)
{
    // With the frames used below, the Pan knob at y 24 gets its caption at y 24 - 16 - 2 = 6, so a
    // control needs 18 units free above it. The triangle, 16 wide at x 16, gets its caption at x
    // 16 + 16 + 6 = 38 on its own line.
    GNRect frame = control->getFrame();
    if (dynamic_cast<GNTriangle*>(control))
        return rectOf(frame.origin.x + frame.size.width + 6, frame.origin.y, kCaptionWidth, kCaptionHeight);
    return rectOf(frame.origin.x, frame.origin.y - kCaptionHeight - 2, kCaptionWidth, kCaptionHeight);
}

GNString* colorText(GNColor* color)
{
    if (!color)
        return str("none");
    // A gradient is itself a GNColor, so it has to be recognised before the general case, which
    // would reduce it to a single set of bytes.
    if (auto* gradient = dynamic_cast<GNColorGradient*>(color))
        return GNString::createWithFormat("%d colours", gradient->getColorCount());
    GNColorPanel::Bytes bytes = GNColorPanel::getBytesOfColor(color);
    // Two upper-case hex digits a byte: 255, 128, 0 prints as "#FF8000".
    return GNString::createWithFormat("#%02X%02X%02X", bytes[0], bytes[1], bytes[2]);
}

} // namespace

void OVCustomControlsView::initObject()
{
    GNView::initObject();
    // The list must exist before buildControls runs, because addCaptionedControl appends to it.
    _controls = GNList::allocAndInit();
    buildControls();
}

void OVCustomControlsView::releaseObjects()
{
    _controls.reset();
    _panKnob.reset();
    _colorWell.reset();
    _gradientWell.reset();
    _stepField.reset();
    _triangle.reset();
    GNView::releaseObjects();
}

// The name becomes the tool tip, which getCaptionOfControl reads back later; that is what makes a
// control captioned. The frame is the control's alone, and its caption is placed from it at
// drawing time.
void OVCustomControlsView::addCaptionedControl(GNControl* control, const char* name, GNRect frame)
{
    control->setFrame(frame);
    control->setToolTip(str(name));
    control->setActionName(str("controlChanged"));
    addSubview(control);
    _controls->addObject(control);
}

// No control gets a responder: their actions come here along the chain,
// and the view holds its controls without being held by them.
void OVCustomControlsView::buildControls()
{
    _panKnob = GNCustomCircularSlider::allocAndInit();
    _panKnob->setMinFloatValue(-1);
    _panKnob->setMaxFloatValue(1);
    _panKnob->setFloatValue(0);
    _panKnob->setDefaultObjectValue(GNNumber::createWithFloat(0));
    addCaptionedControl(_panKnob, "Pan", rectOf(16, 24, 40, 40));

    // The view keeps no field for this knob or for the volume slider; callers reach them through
    // getControls().
    GNRef<GNCustomCircularSlider> gain = GNCustomCircularSlider::allocAndInit();
    gain->setMinFloatValue(0.4f);
    gain->setMaxFloatValue(1);
    gain->setFloatValue(0.7f);
    gain->setDefaultObjectValue(GNNumber::createWithFloat(0.7f));
    addCaptionedControl(gain, "Gain", rectOf(112, 24, 40, 40));

    GNRef<GNCustomSlider> volume = GNCustomSlider::allocAndInit();
    volume->setFloatValue(0.5f);
    addCaptionedControl(volume, "Volume", rectOf(208, 33, 224, 22));

    _stepField = GNTextField::allocAndInit();
    _stepField->setTitle(str("10"));
    addCaptionedControl(_stepField, "Steps", rectOf(448, 33, 184, 22));
    // The arrows do not go through addCaptionedControl, so they get no entry in the controls list.
    GNTextFieldArrows::attachToTextField(_stepField);

    _colorWell = GNColorWell::allocAndInit();
    _colorWell->setColor(GNColor::getColorWithRGB(1, 0, 0));
    addCaptionedControl(_colorWell, "Colour", rectOf(648, 24, 60, 30));
    // The check box bypasses addCaptionedControl on purpose of its role: it has no tool tip, so
    // drawRect gives it no caption, and its action goes straight to the well instead of up the
    // chain to this view.
    GNRef<GNSwitchButton> colourSet = GNSwitchButton::allocAndInit();
    colourSet->setFrame(648, 60, 110, 18);
    colourSet->setTitle(str("Colour set"));
    colourSet->setActionName(str("GNColorWellNullValueIndicatorAction"));
    // The box is the well's sibling: it may hold the well, which does not
    // hold it.
    colourSet->setResponder(_colorWell);
    addSubview(colourSet);
    _colorWell->setNullValueIndicatorButton(colourSet);

    _gradientWell = GNColorWell::allocAndInit();
    GNColorGradient* gradient = GNColorGradient::create();
    // Colours and positions alternate, from 0.0 to 1.0, and a null closes the list. The well's
    // caption then counts three colours.
    gradient->addColorsAndPositions(GNColor::getColorWithRGB(1, 0.8f, 0), 0.0, GNColor::getColorWithRGB(0, 0.6f, 0.2f),
        0.5, GNColor::getColorWithRGB(0.1f, 0.2f, 0.9f), 1.0, nullptr);
    addCaptionedControl(_gradientWell, "Gradient", rectOf(776, 24, 90, 30));
    _gradientWell->setColor(gradient);

    // The triangle's content waits in a window of its own that is never
    // shown; it comes in below the triangle, across the band.
    GNRef<GNWindow> content = GNWindow::allocAndInit();
    content->setRootView(GNRootView::create());
    // The 44 units hold both controls with their captions: the captions start at y 22 - 18 = 4 and
    // 20 - 18 = 2, and the controls end at 22 + 18 = 40 and 20 + 22 = 42.
    content->setContentSize(GNSize { 1000, kContentHeight });
    GNRef<GNSwitchButton> loop = GNSwitchButton::allocAndInit();
    loop->setFrame(40, 22, 100, 18);
    loop->setTitle(str("Loop"));
    // Tool tip and action name are set by hand here and for the slider below, because
    // addCaptionedControl would also make the control a subview of this view and list it in
    // _controls.
    loop->setToolTip(str("Loop"));
    loop->setActionName(str("controlChanged"));
    content->getRootView()->addSubview(loop);
    GNRef<GNCustomSlider> depth = GNCustomSlider::allocAndInit();
    depth->setFrame(208, 20, 224, 22);
    depth->setFloatValue(0.25f);
    depth->setToolTip(str("Depth"));
    depth->setActionName(str("controlChanged"));
    content->getRootView()->addSubview(depth);

    _triangle = GNTriangle::allocAndInit();
    addCaptionedControl(_triangle, "More", rectOf(16, 80, 16, 16));
    _triangle->setContentWindow(content);
}

GNString* OVCustomControlsView::getCaptionOfControl(GNControl* control)
{
    // The qualified call runs GNView's own getToolTip even where a control class overrides it.
    GNString* name = control ? control->GNView::getToolTip() : nullptr;
    if (!name)
        return nullptr;
    GNString* value = nullptr;
    // Wells and text fields are picked out first, as their values are not plain numbers. What
    // remains prints with two decimals: a knob at 0.25 named "Pan" gives "Pan: 0.25".
    if (auto* well = dynamic_cast<GNColorWell*>(control))
        value = colorText(well->getColor());
    else if (auto* field = dynamic_cast<GNTextField*>(control))
        value = field->getTitle();
    else
        value = GNString::createWithFormat("%.2f", static_cast<double>(control->getFloatValue()));
    // The caption grows in a string of its own, so the tool tip stays the bare name.
    GNString* caption = GNString::create();
    caption->setString(name);
    caption->appendCString(": ");
    caption->appendString(value);
    return caption;
}

void OVCustomControlsView::controlChanged(GNAction* action)
{
    // A sender that is null or no control becomes null here, and getCaptionOfControl passes that
    // on as a null caption, which ends the method.
    auto* control = dynamic_cast<GNControl*>(action->getSender());
    GNString* caption = getCaptionOfControl(control);
    if (!caption)
        return;
    GNLog("Controls: %s sent with flags %d", caption->getUTF8String().c_str(), action->getModifierFlags());
    // The whole view is redrawn because the caption lies outside the control's own frame.
    setNeedsDisplay();
}

void OVCustomControlsView::drawRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    look->drawWindowBackground(context, getBounds(), rect);
    context->setFont(look->getSystemFont());
    // The captioned controls, and those the open triangle brought in.
    GNList* subviews = getSubviews();
    for (int32_t i = 0; subviews && i < subviews->getCount(); ++i) {
        // Subviews that are not controls, and controls without a tool tip, are passed over. The
        // captions are made anew on each pass, so they show the values of that moment.
        auto* control = dynamic_cast<GNControl*>(subviews->getObjectAtIndex(i));
        GNString* caption = control ? getCaptionOfControl(control) : nullptr;
        if (!caption)
            continue;
        context->setColor(look->getTextColor(GNControlTypeLabel, control->isEnabled(), false));
        context->drawStringInRect(caption, captionRect(control), 0);
    }
}

bool OVCustomControlsView::isOpaque()
{
    // This rests on drawRect laying the window background before it draws the captions.
    return true;
}

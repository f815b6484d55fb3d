#include "Orvo/OVControlsView.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNSlider.h"

GN_DEFINE_CLASS(OVControlsView, GNView) { }

namespace {

constexpr float kMargin = 16;
constexpr float kCaptionHeight = 16;
constexpr float kRowHeight = 56;
constexpr float kSliderThickness = 22;
constexpr float kVerticalColumn = 88;

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// A caption's rectangle: the line above its control.
GNRect captionRect(GNRect controlFrame)
{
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

OVControlsView* OVControlsView::createWithSize(float width, float height, GNResponder* responder)
{
    OVControlsView* view = create();
    view->setFrame(0, 0, width, height);
    view->setAutoresizesSubviews(true);
    float sliderWidth = width - 2 * kMargin - kVerticalColumn;
    auto row = [sliderWidth](int index) {
        return rectOf(kMargin, kMargin + kCaptionHeight + 2 + kRowHeight * static_cast<float>(index), sliderWidth,
            kSliderThickness);
    };
    auto slider = [responder](float value) {
        GNSlider* made = GNSlider::create();
        made->setActionName(GNString::createWithCString("controlChanged"));
        made->setResponder(responder);
        made->setFloatValue(value);
        return made;
    };

    // Sends while dragged; an Alt-click puts it back to the middle.
    GNSlider* continuous = slider(0.5f);
    continuous->setDefaultObjectValue(GNNumber::createWithFloat(0.5f));
    view->addControl(continuous, "Slider", row(0), GNViewWidthSizable);
    // Sends once, when the button is released; 0 to 100.
    GNSlider* onRelease = slider(0);
    onRelease->setContinuous(false);
    onRelease->setMaxValue(100);
    onRelease->setFloatValue(25);
    view->addControl(onRelease, "Slider on release", row(1), GNViewWidthSizable);
    GNSlider* disabled = slider(0.75f);
    disabled->setEnabled(false);
    view->addControl(disabled, "Disabled slider", row(2), GNViewWidthSizable);
    GNSlider* vertical = slider(0.25f);
    float top = kMargin + kCaptionHeight + 2;
    view->addControl(vertical, "Vertical",
        rectOf(width - kMargin - kVerticalColumn + 24, top, kSliderThickness, height - top - kMargin),
        GNViewMinXMargin | GNViewHeightSizable);
    return view;
}

void OVControlsView::addControl(GNControl* control, const char* name, GNRect frame, int32_t autoresizingMask)
{
    control->setFrame(frame);
    control->setAutoresizingMask(autoresizingMask);
    addSubview(control);
    _controls->addObject(control);
    _names->addObject(GNString::createWithCString(name));
}

GNString* OVControlsView::getCaptionOfControl(GNControl* control)
{
    int32_t index = _controls->getIndexOfObjectIdenticalTo(control);
    if (index < 0)
        return nullptr;
    auto* name = static_cast<GNString*>(_names->getObjectAtIndex(index));
    return GNString::createWithFormat("%s: %.2f", name->getCString(), static_cast<double>(control->getFloatValue()));
}

void OVControlsView::drawRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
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
    return true;
}

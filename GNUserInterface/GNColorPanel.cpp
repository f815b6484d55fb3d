/*
 * Lets the user pick a colour in a modal window and hands it back as four bytes. runColorPanel
 * builds the window, loads the starting colour with setBytes and waits in the modal loop until a
 * button or key reaches endPanel. In between, _bytes is the colour that counts: slider moves and
 * clicks on custom colours write it, and drawRect paints from it. The custom colours and the list
 * of open panels are shared by the whole run and have no lock. An open panel must be in that list
 * for getCurrentColorPanel to find it.
 */
#include "GNUserInterface/GNColorPanel.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowsAppearance.h"

#include <algorithm>
#include <cmath>
#include <string>

GN_DEFINE_CLASS(GNColorPanel, GNView)
{
    // The names must match the action names given to the controls in buildControls, which reach
    // these methods by name.
    declaration.method("colorSliderChanged", &GNColorPanel::colorSliderChanged)
        .method("addCustomColor", &GNColorPanel::addCustomColor)
        .method("confirmColor", &GNColorPanel::confirmColor)
        .method("cancelColor", &GNColorPanel::cancelColor);
}

namespace {

constexpr float kWidth = 300;
constexpr float kHeight = 264;
constexpr float kMargin = 12;
constexpr GNRect kSwatchRect { { kMargin, kMargin }, { 60, 96 } };
constexpr float kRowHeight = 26;
constexpr float kCellSize = 18;
// Cells of 18 at steps of 22 leave gaps of 4, where a click takes no colour.
constexpr float kCellStep = 22;
constexpr float kCustomTop = 146;
constexpr int32_t kCustomColorCount = 16;
constexpr int32_t kConfirmed = 1;
constexpr int32_t kCancelled = 2;

std::array<GNColorPanel::Bytes, kCustomColorCount>& customColors()
{
    // Filled with opaque white on the first call, then kept, so colours stored in one panel are
    // there in the next.
    static std::array<GNColorPanel::Bytes, kCustomColorCount> colors = [] {
        std::array<GNColorPanel::Bytes, kCustomColorCount> white;
        white.fill(GNColorPanel::Bytes { 255, 255, 255, 255 });
        return white;
    }();
    return colors;
}

GNList* shownPanels()
{
    static GNList* panels = GNList::allocAndInit().detach();  // kept for the whole run
    return panels;
}

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

uint8_t byteOf(float component)
{
    // Written as a negated test so that a component that is not a number also gives 0; converting
    // it to a byte would be undefined.
    if (!(component > 0))
        return 0;
    return static_cast<uint8_t>(std::min(component, 1.0f) * 255);
}

uint8_t roundedByteOf(float component)
{
    if (!(component > 0))
        return 0;
    // Rounding keeps a product that falls just short of a whole number: 199.99 gives 200 here,
    // where byteOf gives 199.
    return static_cast<uint8_t>(std::lround(std::min(component, 1.0f) * 255));
}

// Hue, saturation and value in 0 ... 1 of red, green and blue in 0 ... 1.
void convertRGBToHSV(float red, float green, float blue, float* hue, float* saturation, float* value)
{
    float high = std::max({ red, green, blue });
    float low = std::min({ red, green, blue });
    float span = high - low;
    *value = high;
    *saturation = high > 0 ? span / high : 0;
    // Greys have no hue. Returning here also avoids dividing by a span of 0 below.
    if (span <= 0) {
        *hue = 0;
        return;
    }
    float h;
    if (high == red)
        h = (green - blue) / span;
    else if (high == green)
        h = 2 + (blue - red) / span;
    else
        h = 4 + (red - green) / span;
    // The sixths of the colour circle become 0 to 1. Blue (0, 0, 1) gives 4 / 6, about 0.67; red
    // 1, green 0, blue 0.5 gives -0.5 / 6, about -0.08, which wraps to 0.92.
    h /= 6;
    *hue = h < 0 ? h + 1 : h;
}

// The order is that of _sliders, and showBytesOnSliders and colorSliderChanged rely on it by
// index.
const char* const kSliderNames[4] = { "Hue", "Saturation", "Value", "Alpha" };

} // namespace

GNColorPanel::Bytes GNColorPanel::getBytesOfColor(GNColor* color)
{
    if (!color)
        return Bytes { 0, 0, 0, 255 };
    return Bytes { byteOf(color->getRed()), byteOf(color->getGreen()), byteOf(color->getBlue()),
        byteOf(color->getAlpha()) };
}

GNColor* GNColorPanel::getColorOfBytes(const Bytes& bytes)
{
    return GNColor::getColorWithRGBA(bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f);
}

GNColorPanel* GNColorPanel::getCurrentColorPanel()
{
    return static_cast<GNColorPanel*>(shownPanels()->getLastObject());
}

GNColorPanel::Bytes GNColorPanel::getCustomColorAtIndex(int32_t index)
{
    if (index < 0 || index >= kCustomColorCount)
        return Bytes { 255, 255, 255, 255 };
    return customColors()[static_cast<size_t>(index)];
}

void GNColorPanel::setCustomColorAtIndex(int32_t index, const Bytes& bytes)
{
    if (index >= 0 && index < kCustomColorCount)
        customColors()[static_cast<size_t>(index)] = bytes;
}

bool GNColorPanel::runColorPanel(GNWindow* owner, GNColor* color, Bytes* chosen)
{
    GNApplication* application = GNApplication::getApplication();
    if (!application) {
        GNLog("The colour panel needs the application");
        return false;
    }
    // Held until the modal loop, which runs on it, has returned.
    GNRef<GNApplication> keep(application);
    GNRef<GNColorPanel> panel = GNColorPanel::allocAndInit();
    panel->setFrame(0, 0, kWidth, kHeight);
    panel->setBytes(getBytesOfColor(color));

    GNRef<GNWindow> window = GNWindow::create();
    window->setContentSize(GNSize { kWidth, kHeight });
    window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleUtility);
    window->setTitle(GNGetLocalizedString("Colour"));
    window->addView(panel);
    // Without a native window there is nothing to run modally, so this ends before the panel is
    // listed as shown.
    if (!window->getWindowHandle())
        return false;
    if (owner && owner->getWindowHandle()) {
        GNRect frame = owner->getFrame();
        // Centres the panel over the owner and rounds down to whole pixels: an owner at x 100 and
        // 500 wide puts it at 100 + (500 - 300) / 2 = 200.
        window->setContentOrigin(std::floor(frame.origin.x + (frame.size.width - kWidth) / 2),
            std::floor(frame.origin.y + (frame.size.height - kHeight) / 2));
    } else {
        window->center();
    }
    // Keys that no control takes (Escape, Return) reach the panel.
    window->setDefaultFirstResponder(panel);
    // Listed before the loop starts, so getCurrentColorPanel works while the panel is open. A
    // panel opened from within it goes last, and so counts as the current one.
    shownPanels()->addObject(panel);
    window->makeKeyAndOrderFront();
    window->makeFirstResponder(panel);
    // Blocks here until endPanel stops the loop with one of the two codes.
    int32_t result = application->runModalForWindow(window);
    window->orderOut();
    shownPanels()->removeObjectIdenticalTo(panel);
    // Any other code than the confirming one counts as cancelled, and `chosen` is then left
    // untouched.
    if (result != kConfirmed)
        return false;
    // Read after the window is gone; the reference held in `panel` keeps the object alive until
    // here.
    if (chosen)
        *chosen = panel->_bytes;
    return true;
}

void GNColorPanel::initObject()
{
    GNView::initObject();
    buildControls();
}

void GNColorPanel::releaseObjects()
{
    for (GNRef<GNSlider>& slider : _sliders)
        slider.reset();
    GNView::releaseObjects();
}

// The controls send their actions without a responder: the chain takes
// them to this panel, their superview, and nothing holds the panel back.
void GNColorPanel::buildControls()
{
    // The controls start right of the swatch, at 12 + 60 + 12 = 84. A slider then begins at 160
    // and is 128 wide, which ends it at 288, a margin short of the panel's width.
    float left = kSwatchRect.origin.x + kSwatchRect.size.width + kMargin;
    for (int32_t i = 0; i < 4; ++i) {
        float y = kMargin + kRowHeight * static_cast<float>(i);
        GNRef<GNLabel> label = GNLabel::allocAndInit();
        label->setFrame(left, y + 2, 72, 18);
        label->setTitle(GNGetLocalizedString(kSliderNames[i]));
        label->setTextAlignment(0);
        addSubview(label);
        _sliders[i] = GNSlider::allocAndInit();
        _sliders[i]->setFrame(left + 76, y, kWidth - kMargin - left - 76, 22);
        _sliders[i]->setActionName(GNString::createWithCString("colorSliderChanged"));
        _sliders[i]->setTag(i);
        addSubview(_sliders[i]);
    }
    GNRef<GNLabel> customLabel = GNLabel::allocAndInit();
    customLabel->setFrame(kMargin, kCustomTop - 22, 200, 18);
    customLabel->setTitle(GNGetLocalizedString("Custom colours"));
    customLabel->setTextAlignment(0);
    addSubview(customLabel);

    struct PanelButton {
        GNRect frame;
        const char* title;
        const char* action;
    };
    // Placed from the right and bottom margins: OK spans 124 to 202 and Cancel 210 to 288, both at
    // y 230.
    const PanelButton buttons[] = {
        { rectOf(kMargin, kCustomTop + 2 * kCellStep + 4, 172, 22), "Add to custom colours", "addCustomColor" },
        { rectOf(kWidth - kMargin - 164, kHeight - kMargin - 22, 78, 22), "OK", "confirmColor" },
        { rectOf(kWidth - kMargin - 78, kHeight - kMargin - 22, 78, 22), "Cancel", "cancelColor" },
    };
    for (const PanelButton& made : buttons) {
        GNRef<GNButton> button = GNButton::allocAndInit();
        button->setFrame(made.frame);
        button->setTitle(GNGetLocalizedString(made.title));
        button->setActionName(GNString::createWithCString(made.action));
        addSubview(button);
        // Compared as text through std::string, since comparing the two char pointers would
        // compare addresses.
        if (std::string(made.action) == "confirmColor")
            button->setDefaultButton(true);
    }
}

GNSlider* GNColorPanel::getSliderAtIndex(int32_t index)
{
    return index >= 0 && index < 4 ? _sliders[index].get() : nullptr;
}

GNRect GNColorPanel::getCustomColorRect(int32_t index)
{
    // Two rows of eight: index 10 is column 2 of row 1, at x 12 + 2 * 22 = 56 and y 146 + 22 =
    // 168.
    float column = static_cast<float>(index % 8);
    float row = static_cast<float>(index / 8);
    return rectOf(kMargin + column * kCellStep, kCustomTop + row * kCellStep, kCellSize, kCellSize);
}

void GNColorPanel::setBytes(const Bytes& bytes)
{
    _bytes = bytes;
    // The sliders follow the bytes here. colorSliderChanged goes the other way and does not call
    // this method.
    showBytesOnSliders();
    setNeedsDisplay();
}

void GNColorPanel::showBytesOnSliders()
{
    float hue, saturation, value;
    convertRGBToHSV(_bytes[0] / 255.0f, _bytes[1] / 255.0f, _bytes[2] / 255.0f, &hue, &saturation, &value);
    const float values[4] = { hue, saturation, value, _bytes[3] / 255.0f };
    for (int32_t i = 0; i < 4; ++i) {
        // A slider is missing once releaseObjects has run.
        if (_sliders[i])
            _sliders[i]->setFloatValue(values[i]);
    }
}

void GNColorPanel::colorSliderChanged(GNAction*)
{
    float red, green, blue;
    GNConvertHSVToRGB(_sliders[0]->getFloatValue(), _sliders[1]->getFloatValue(), _sliders[2]->getFloatValue(), &red,
        &green, &blue);
    // All four sliders are read, whichever moved. They are not set again from the rounded bytes: a
    // saturation of 0 makes a grey, whose hue converts back to 0, and the hue slider would jump
    // while the user drags another.
    _bytes = Bytes { roundedByteOf(red), roundedByteOf(green), roundedByteOf(blue),
        roundedByteOf(_sliders[3]->getFloatValue()) };
    setNeedsDisplay();
}

void GNColorPanel::addCustomColor(GNAction*)
{
    setCustomColorAtIndex(_nextCustomColor, _bytes);
    // After index 15 comes 0 again, so the seventeenth colour added replaces the first.
    _nextCustomColor = (_nextCustomColor + 1) % kCustomColorCount;
    setNeedsDisplay();
}

void GNColorPanel::endPanel(int32_t code)
{
    GNApplication* application = GNApplication::getApplication();
    GNWindow* window = findWindow();
    // Stops the loop only if this panel's own window is the modal one; otherwise a panel with
    // another modal window above it would end that one instead.
    if (application && window && application->getModalWindow() == window)
        application->stopModal(code);
}

void GNColorPanel::confirmColor(GNAction*)
{
    endPanel(kConfirmed);
}

void GNColorPanel::cancelColor(GNAction*)
{
    endPanel(kCancelled);
}

bool GNColorPanel::handleEvent(GNEvent* event)
{
    // The root view is required because the mouse location is in screen coordinates and has to be
    // converted to the panel's.
    if (event && event->getType() == GNEventTypeMouseDown && event->getMouseButton() == 1 && getRootView()) {
        GNPoint point = convertPointFromScreen(event->getMouseLocation());
        for (int32_t i = 0; i < kCustomColorCount; ++i) {
            GNRect cell = getCustomColorRect(i);
            // The left and top sides belong to the cell, the right and bottom do not: the first
            // cell takes x from 12 up to, but not including, 30.
            if (point.x >= cell.origin.x && point.x < cell.origin.x + cell.size.width && point.y >= cell.origin.y
                && point.y < cell.origin.y + cell.size.height) {
                setBytes(getCustomColorAtIndex(i));
                return true;
            }
        }
    }
    return GNView::handleEvent(event);
}

bool GNColorPanel::keyDown(GNString* keySequence, int32_t modifierFlags)
{
    // With a modifier held, Escape and Return are ordinary keys and go on to the view.
    if (keySequence && keySequence->getLength() == 1 && modifierFlags == 0) {
        char16_t key = keySequence->getCharacterAtIndex(0);
        if (key == 27) {
            endPanel(kCancelled);
            return true;
        }
        if (key == 13) {
            endPanel(kConfirmed);
            return true;
        }
    }
    return GNView::keyDown(keySequence, modifierFlags);
}

bool GNColorPanel::isOpaque()
{
    // Holds because drawRect begins by filling the whole bounds with the background colour.
    return true;
}

void GNColorPanel::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    context->saveGraphicsState();
    GNRect bounds = getBounds();
    context->setColor(look->getBackgroundColor());
    context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    // The swatch: its lower half over black, so that the alpha shows.
    GNRect swatch = kSwatchRect;
    context->setColor(GNColor::getColorWithRGB(1, 1, 1));
    context->fillRect(swatch.origin.x, swatch.origin.y, swatch.size.width, swatch.size.height);
    context->setColor(GNColor::getBlackColor());
    context->fillRect(swatch.origin.x, swatch.origin.y + swatch.size.height / 2, swatch.size.width,
        swatch.size.height / 2);
    context->setColor(getColorOfBytes(_bytes));
    // Drawn over both halves. An opaque colour hides the white and the black alike, while a lower
    // alpha makes the halves differ.
    context->fillRect(swatch.origin.x, swatch.origin.y, swatch.size.width, swatch.size.height);
    GNWindowsDrawBevel(context, 2, swatch);
    for (int32_t i = 0; i < kCustomColorCount; ++i) {
        GNRect cell = getCustomColorRect(i);
        Bytes bytes = getCustomColorAtIndex(i);
        // Changes the local copy, so the cell is painted solid while the stored alpha remains and
        // comes back on a click.
        bytes[3] = 255;
        context->setColor(getColorOfBytes(bytes));
        context->fillRect(cell.origin.x, cell.origin.y, cell.size.width, cell.size.height);
        GNWindowsDrawBevel(context, 2, cell);
    }
    context->restoreGraphicsState();
}

/*
 * Draws a browser row with a play button at its right end and turns a press there into a play and
 * a stop notification. The path set on the row decides through GNSoundFileBrowser whether there is
 * a button at all; drawing and event handling both ask this first. A press is followed in a local
 * tracking loop inside handleEvent, during which the pressed flag only changes how the button
 * looks.
 */
#include "GNAudio/UserInterface/GNSoundFileBrowserDataField.h"

#include "GNAudio/UserInterface/GNSoundFileBrowser.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"

GN_DEFINE_CLASS(GNSoundFileBrowserDataField, GNBrowserDataField)
{
    declaration.toOneRelationship("_filePath", &GNSoundFileBrowserDataField::_filePath, "GNFilePath");
}

namespace {

constexpr float kButtonWidth = 27;
constexpr float kButtonHeight = 18;
constexpr int32_t kPushButton = 1;
constexpr int32_t kPushButtonBorder = 5;
constexpr int32_t kArrowRight = 3;

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// The left and top edges count as inside, the right and bottom ones do not: a rectangle from x 173
// with width 27 holds 173 but not 200.
bool contains(GNRect rect, GNPoint point)
{
    return point.x >= rect.origin.x && point.x < rect.origin.x + rect.size.width && point.y >= rect.origin.y
        && point.y < rect.origin.y + rect.size.height;
}

} // namespace

GNString* GNSoundFileBrowserDataField::getPlayNotificationName()
{
    return str("GNSoundFileBrowserRequestsPlayNotification");
}

GNString* GNSoundFileBrowserDataField::getStopNotificationName()
{
    return str("GNSoundFileBrowserRequestsStopNotification");
}

void GNSoundFileBrowserDataField::releaseObjects()
{
    _filePath.reset();
    GNBrowserDataField::releaseObjects();
}

void GNSoundFileBrowserDataField::setFilePath(GNFilePath* path)
{
    if (path != _filePath.get())
        _filePath = path;
}

float GNSoundFileBrowserDataField::getCellInset()
{
    return 1.0f;
}

// A row without a path has no button. The first question about a path may read the file, later
// ones are answered from the browser's cache.
bool GNSoundFileBrowserDataField::hasPlayButton()
{
    return GNSoundFileBrowser::isSoundFilePath(_filePath);
}

// In a row 200 wide and 18 high at the origin, the button is 27 x 18 and starts at x 172, which is
// 1 + 198 - 27. At a height of 14 it is 23 x 14 and starts at x 176.
GNRect GNSoundFileBrowserDataField::getPlayButtonRect()
{
    const GNRect bounds = getBounds();
    float width = kButtonWidth;
    float height = kButtonHeight;
    if (bounds.size.height < kButtonHeight) {
        height = bounds.size.height;
        width = kButtonWidth - (kButtonHeight - bounds.size.height);
    }
    const GNRect area { { bounds.origin.x + 1, bounds.origin.y + 1 }, { bounds.size.width - 2, bounds.size.height - 2 } };
    return GNRect { { area.origin.x + area.size.width - width, area.origin.y }, { width, height } };
}

void GNSoundFileBrowserDataField::drawPlayButton()
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    const GNRect button = getPlayButtonRect();
    look->drawControlBezel(context, kPushButton, button, kPushButtonBorder, 0, true, _playButtonPressed ? 1 : 0, false);
    context->setColor(look->getBlackColor());
    GNAppearance::fillArrowInContext(context, kArrowRight,
        GNPoint { button.origin.x + button.size.width / 2 - 2, button.size.height / 2 }, 3.0f);
}

void GNSoundFileBrowserDataField::setPlayButtonPressed(bool flag)
{
    if (_playButtonPressed == flag)
        return;
    _playButtonPressed = flag;
    setNeedsDisplay();
}

// Needs a current graphics context, which drawRect checks before calling. The clip keeps a long
// title from running under the button.
void GNSoundFileBrowserDataField::drawTitleLeftOf(float buttonWidth)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    const GNRect bounds = getBounds();
    context->saveGraphicsState();
    context->addClipRect(GNRect { bounds.origin, { bounds.size.width - buttonWidth, bounds.size.height } });
    GNBrowserDataField::drawRect(bounds);
    context->restoreGraphicsState();
}

void GNSoundFileBrowserDataField::drawRect(GNRect rect)
{
    // Without a button or a context the row draws as a plain browser cell.
    if (!hasPlayButton() || !GNGraphicsContext::getCurrentContext()) {
        GNBrowserDataField::drawRect(rect);
        return;
    }
    // The title comes first because its clip ends one unit inside the button: at x 173 in a row
    // 200 wide, while the button starts at 172. The button then covers that strip.
    drawTitleLeftOf(getPlayButtonRect().size.width);
    drawPlayButton();
}

// Based on the row's height and not on the drawn button, so it reaches the row's right edge: a row
// 20 high takes presses on its last 30 units.
GNRect GNSoundFileBrowserDataField::getPlayButtonHotArea()
{
    const GNRect bounds = getBounds();
    const float width = 1.5f * bounds.size.height;
    return GNRect { { bounds.origin.x + bounds.size.width - width, bounds.origin.y }, { width, bounds.size.height } };
}

bool GNSoundFileBrowserDataField::handleEvent(GNEvent* event)
{
    if (!event || event->getType() != GNEventTypeMouseDown || event->getMouseButton() != 1)
        return GNResponder::handleEvent(event);
    const auto pointOf = [this](GNEvent* tracked) {
        // Without a root view there is nothing to convert against, so the location is used as it
        // comes.
        return getRootView() ? convertPointFromScreen(tracked->getMouseLocation()) : tracked->getMouseLocation();
    };
    const GNRect hot = getPlayButtonHotArea();
    // The position is tested before hasPlayButton, so a press elsewhere on the row never causes a
    // file to be read.
    if (!contains(hot, pointOf(event)) || !hasPlayButton())
        return GNResponder::handleEvent(event);
    // The row may leave its table while the preview starts.
    GNRef<GNSoundFileBrowserDataField> keep(this);
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    _playButtonPressed = true;
    setNeedsDisplay();
    GNFilePath* path = _filePath;
    center->postNotificationWithUserInfo(getPlayNotificationName(), this,
        path ? GNDictionary::createWithObjectsAndKeys(path, str("path")) : nullptr);
    GNEvent* tracked = nullptr;
    // Tracking ends at the mouse-up or when no further event comes. Dragging off the button only
    // redraws it as released; the stop request waits for the end of the loop.
    while ((tracked = nextTrackingEvent()) && tracked->getType() != GNEventTypeMouseUp) {
        _playButtonPressed = contains(hot, pointOf(tracked));
        setNeedsDisplay();
    }
    // Posted after either way out of the loop, so each play request is followed by one stop
    // request.
    center->postNotificationWithName(getStopNotificationName(), this);
    _playButtonPressed = false;
    setNeedsDisplay();
    return true;
}

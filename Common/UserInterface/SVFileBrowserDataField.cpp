/*
 * Draws one entry of the browser and turns mouse presses on it into previewing, opening or
 * dragging. Entries with a play button and arrangement documents get a title beside the button,
 * folders a title with an arrow, and the rest is left to the base classes. A press is offered to
 * the overview first, then to the play button, then counted as a double click, and at last
 * followed as a possible drag. Playing itself happens elsewhere: the cell posts a notification
 * with its path, and the controller answers and sets the loading state.
 */
#include "Common/UserInterface/SVFileBrowserDataField.h"

#include "Common/Model/SVSoundbank.h"
#include "Common/UserInterface/SVDefArrangementDocument.h"
#include "Common/UserInterface/SVFileBrowserController.h"
#include "Common/UserInterface/SVFileBrowserOverView.h"
#include "Common/UserInterface/SVSoundbankController.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFileArchiveFilePath.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNRootView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

GN_DEFINE_CLASS(SVFileBrowserDataField, GNSoundFileBrowserDataField)
{
    declaration.toOneRelationship("_overView", &SVFileBrowserDataField::_overView, "SVFileBrowserOverView");
}

namespace {

// The button sizes feed both the drawing and the hit test through getPlayButtonRect; the inset
// also places the titles.
constexpr float kInset = 3;
constexpr float kButtonWidth = 23;
constexpr float kButtonHeight = 16;
constexpr int32_t kPushButton = 1;
constexpr int32_t kPushButtonBorder = 5;
constexpr int32_t kArrowRight = 3;
constexpr float kDragDistance = 4;

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Left and top edges belong to the rectangle, right and bottom do not. A button from x 4 with
// width 23 takes 4 up to but not including 27.
bool contains(GNRect rect, GNPoint point)
{
    return point.x >= rect.origin.x && point.x < rect.origin.x + rect.size.width && point.y >= rect.origin.y
        && point.y < rect.origin.y + rect.size.height;
}

} // namespace

void SVFileBrowserDataField::initObject()
{
    GNSoundFileBrowserDataField::initObject();
    // Needed for the overview, which is a subview and follows the cell's size through its resizing
    // mask.
    setAutoresizesSubviews(true);
}

void SVFileBrowserDataField::releaseObjects()
{
    _overView.reset();
    GNSoundFileBrowserDataField::releaseObjects();
}

// Without keys the order is the format: the base class first, then the overview. initWithCoder
// reads in the same order, so the two must change together.
void SVFileBrowserDataField::encodeWithCoder(GNCoder* coder)
{
    GNSoundFileBrowserDataField::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        coder->encodeObjectForKey(_overView, str("overView"));
    else
        coder->encodeObject(_overView);
}

void SVFileBrowserDataField::initWithCoder(GNCoder* coder)
{
    GNSoundFileBrowserDataField::initWithCoder(coder);
    GNObject* decoded = coder->isKeyedDecoder() ? coder->decodeObjectForKey(str("overView")) : coder->decodeObject();
    // A missing object or one of another class leaves the cell without an overview.
    _overView = dynamic_cast<SVFileBrowserOverView*>(decoded);
}

float SVFileBrowserDataField::getCellInset()
{
    return kInset;
}

// The one source for the button's place: drawFileRow paints it there and handleEvent tests presses
// against it.
GNRect SVFileBrowserDataField::getPlayButtonRect()
{
    const GNRect bounds = getBounds();
    return GNRect { { bounds.origin.x + 1 + kInset, bounds.origin.y + 1 }, { kButtonWidth, kButtonHeight } };
}

void SVFileBrowserDataField::setFilePath(GNFilePath* path)
{
    GNSoundFileBrowserDataField::setFilePath(path);
    // Only readable sound files reach the overview. For folders, arrangement documents and null it
    // is cleared, so it does not keep the picture of the previous file.
    if (SVFileBrowserOverView* overView = _overView)
        overView->setFilePath(path && GNSoundFile::canReadFileAtPath(path) ? path : nullptr);
}

void SVFileBrowserDataField::setOverView(SVFileBrowserOverView* overView)
{
    // The old overview is removed only if it still sits in this cell; it may have been put into
    // another one meanwhile.
    if (_overView && _overView->getSuperview() == this)
        _overView->removeFromSuperview();
    _overView = overView;
    if (!overView)
        return;
    overView->setFilePath(getFilePath());
    const GNRect bounds = getBounds();
    const float height = overView->getFrame().size.height;
    // Placed at the bottom with a margin of one unit. In a cell of 200 by 60, an overview 42 high
    // gets y 19, width 198 and height 40, which ends at 59.
    overView->setFrame(bounds.origin.x + 1, bounds.size.height - height + 1, bounds.size.width - 2, height - 2);
    overView->setAutoresizingMask(10);
    addSubview(overView);
}

// Arrangement documents count even when the base class gives them no play button, so they too can
// be drawn with one and previewed.
bool SVFileBrowserDataField::isFileRow()
{
    return hasPlayButton() || SVFileBrowserController::isArrangementDocument(getFilePath());
}

bool SVFileBrowserDataField::isArchiveRow()
{
    return SVFileBrowserController::isSoundbankArchive(getFilePath());
}

// The suffix is only for display; the stored title stays unchanged. The controller sets the
// loading state around a long read.
GNString* SVFileBrowserDataField::getDisplayedTitle()
{
    GNString* title = getTitle();
    if (_isLoading)
        return GNString::createWithFormat("%@ ... loading.", title);
    return title;
}

// --- Drawing -----------------------------------------------------------------------------

void SVFileBrowserDataField::drawRect(GNRect rect)
{
    // Without a current context the drawing below has nothing to draw into, so the base class
    // handles the call.
    if (!GNGraphicsContext::getCurrentContext()) {
        GNSoundFileBrowserDataField::drawRect(rect);
        return;
    }
    if (isFileRow())
        drawFileRow();
    else if (!isLeaf())
        drawFolderRow();
    else
        GNBrowserDataField::drawRect(rect);
}

// With bounds starting at 0, the text area begins at 29 (two insets of 3 and the button's 23) and
// the title at 32.
void SVFileBrowserDataField::drawFileRow()
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    const GNRect bounds = getBounds();
    const float textLeft = bounds.origin.x + 2 * kInset + kButtonWidth;
    GNFont* font = getEffectiveFont();
    // The title in the colour the table gives the row (the selected-text
    // colour on the highlight); the symbols below are always black.
    if (font)
        context->setFont(font);
    if (GNString* title = getDisplayedTitle())
        context->drawStringAtPoint(title, textLeft + kInset,
            bounds.origin.y + kInset + (font ? font->getAscender() : 12));
    const GNRect button = getPlayButtonRect();
    if (look)
        look->drawControlBezel(context, kPushButton, button, kPushButtonBorder, 0, true,
            isPlayButtonPressed() ? 1 : 0, false);
    context->setColor(GNColor::getBlackColor());
    // A small block marks a playing file, an arrow one at rest. The floor keeps the block on whole
    // units: for a button at x 4, 4 + 11.5 - 2 = 13.5 becomes 13.
    if (_isPlaying)
        context->fillRect(std::floor(button.origin.x + button.size.width / 2 - 2),
            std::floor(button.size.height / 2 - 1), 5, 4);
    else
        GNAppearance::fillArrowInContext(context, kArrowRight,
            GNPoint { button.origin.x + button.size.width / 2 - 2, button.size.height / 2 }, 3.0f);
    // An arrangement document has no waveform, so with overviews shown a fixed picture fills the
    // space below the button.
    if (_showsOverview && SVFileBrowserController::isArrangementDocument(getFilePath()))
        if (GNImage* image = GNImage::getImageNamed(str("FileBrowserArrangement")))
            image->drawAtPoint(GNPoint { 5, 19 });
}

void SVFileBrowserDataField::drawFolderRow()
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    const GNRect bounds = getBounds();
    const float height = bounds.size.height;
    GNFont* font = getEffectiveFont();
    const float ascent = font ? font->getAscender() : 12;
    GNString* title = getTitle();
    context->saveGraphicsState();
    // Keeps a strip as wide as the cell is high free for the arrow; a long title is cut off there.
    // The state is restored before the arrow is drawn, or it would be clipped too.
    context->addClipRect(GNRect { bounds.origin, { bounds.size.width - height, height } });
    if (font)
        context->setFont(font);
    if (title)
        context->drawStringAtPoint(title, bounds.origin.x + kInset, bounds.origin.y + height / 2 + ascent / 2);
    context->restoreGraphicsState();
    const float titleWidth = title && font ? font->getSizeOfString(title).width : 0;
    float arrowX = bounds.origin.x + bounds.size.width - height - 1;
    // The arrow follows the title but stays between 125 and the right strip. In a cell of 200 by
    // 20 the limit is 179: title widths of 60, 150 and 300 put it at 125, 156 and 179.
    arrowX = std::min(arrowX, bounds.origin.x + 2 * kInset + titleWidth);
    arrowX = std::max(arrowX, 125.0f);
    context->setColor(GNColor::getBlackColor());
    GNAppearance::fillArrowInContext(context, kArrowRight, GNPoint { arrowX, bounds.origin.y + height / 2 }, 5.0f);
}

// --- Mouse -------------------------------------------------------------------------------

void SVFileBrowserDataField::openItem()
{
    GNFilePath* path = getFilePath();
    if (!path)
        return;
    if (isArchiveRow()) {
        SVSoundbankController::getSharedInstance()->addSoundbankFromPath(path);
        return;
    }
    if (GNPreferences::getSharedPreferences()->getBoolForKey(str("SVOpenDefineEditorOnDoubleClickInMelodyManager"))) {
        SVDefArrangementDocument::openDefinitionEditor(path, nullptr);
        return;
    }
    if (GNApplication* application = GNApplication::getApplication())
        application->openDocumentAtPath(path);
}

// Handles presses of button 1 only and follows the mouse itself until release or drag. Returning
// true ends the event here; other events go to the base class.
bool SVFileBrowserDataField::handleEvent(GNEvent* event)
{
    if (!event || event->getType() != GNEventTypeMouseDown || event->getMouseButton() != 1)
        return GNSoundFileBrowserDataField::handleEvent(event);
    const auto pointOf = [this](GNEvent* tracked) {
        // Without a root view there is nothing to convert against, so the location is used as it
        // comes.
        return getRootView() ? convertPointFromScreen(tracked->getMouseLocation()) : tracked->getMouseLocation();
    };
    const GNPoint point = pointOf(event);
    // The row may leave its table while the preview starts.
    GNRef<SVFileBrowserDataField> keep(this);
    // The overview must still be a child of this cell; otherwise its frame would be in another
    // view's coordinates. A press inside it is always treated as handled.
    if (hasPlayButton() && _overView && _overView->getSuperview() == this) {
        const GNRect frame = _overView->getFrame();
        if (contains(frame, point)) {
            _overView->handleEvent(event);
            setNeedsDisplay();
            return true;
        }
    }
    if (isFileRow() || isArchiveRow()) {
        const GNRect button = getPlayButtonRect();
        if (contains(button, point)) {
            GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
            setPlayButtonPressed(true);
            GNFilePath* path = getFilePath();
            // Queued for idle time, not delivered on the spot. The sender is this cell, which lets
            // playRequested show the loading text in it.
            center->postNotification(getPlayNotificationName(), this,
                path ? GNDictionary::createWithObjectsAndKeys(path, str("path")) : nullptr, GNPostWhenIdle, 0);
            GNEvent* tracked = nullptr;
            // Only the button's look follows the pointer. Letting go outside does not call off the
            // preview, as the request was posted at the press and the controller ignores the stop
            // notification.
            while ((tracked = nextTrackingEvent()) && tracked->getType() != GNEventTypeMouseUp)
                setPlayButtonPressed(contains(button, pointOf(tracked)));
            center->postNotificationWithName(getStopNotificationName(), this);
            setPlayButtonPressed(false);
            return true;
        }
        // Tested after the button, so fast clicks on the button toggle the preview and do not open
        // the file.
        if (event->getClickCount() == 2 && getFilePath()) {
            openItem();
            return true;
        }
    }
    GNEvent* tracked = nullptr;
    while ((tracked = nextTrackingEvent())) {
        // The release ends the click: the table selected the row before it
        // handed the press over. Only the base cell's own play area takes the
        // press on; anything else handed up the responder chain now would
        // have the table follow the mouse again, its release already taken,
        // and swallow the next press, the second of a double click.
        if (tracked->getType() == GNEventTypeMouseUp)
            return contains(getPlayButtonHotArea(), point) ? GNSoundFileBrowserDataField::handleEvent(event) : true;
        const GNPoint now = pointOf(tracked);
        // Either axis alone is enough, but the distance must be exceeded: from x 100, a move to
        // 104 is still a click and 105 starts a drag.
        if (std::abs(now.x - point.x) > kDragDistance || std::abs(now.y - point.y) > kDragDistance) {
            startDrag(tracked);
            return true;
        }
    }
    // Reached only when tracking ends without a release; the base class then gets the original
    // press.
    return GNSoundFileBrowserDataField::handleEvent(event);
}

// --- Dragging ----------------------------------------------------------------------------

void SVFileBrowserDataField::writeDragToPasteboard(GNPasteboard* pasteboard)
{
    GNFilePath* path = getFilePath();
    if (!pasteboard || !path)
        return;
    // These values stand when the cell has no overview: the range is written as 0 with length 0.
    float start = 0;
    float length = 0;
    int32_t type = 0;
    if (SVFileBrowserOverView* overView = _overView) {
        start = overView->getSelectedTimeLocation();
        length = overView->getSelectedTimeLength();
        type = overView->showsNotes() ? 1 : 0;
    }
    pasteboard->clearContents();
    // A negative start means no selection, so neither range nor type is written. Start 1.5 and
    // length 2 become "1.500000,2.000000".
    if (start >= 0) {
        pasteboard->setObject(GNString::createWithFormat("%f,%f", static_cast<double>(start),
                                  static_cast<double>(length)),
            str("SVTimeRangePBoardType"), 0);
        pasteboard->setObject(GNString::createWithFormat("%d", type), str("SVSelectionTypePBoardType"), 0);
    }
    pasteboard->setObject(GNSoundFile::getLeftChannelFilePath(path), str("GNPosixPathPboardType"), 0);
    // A file inside an archive also carries the archive's identifier, if its info dictionary has
    // one as a string. Otherwise the entry is left out and the path stands alone.
    if (auto* inArchive = dynamic_cast<GNFileArchiveFilePath*>(path)) {
        GNFileArchive* archive = inArchive->getFileArchive();
        GNDictionary* info = archive ? SVSoundbank::readInfoDictionary(archive->getFilePath()) : nullptr;
        if (auto* identifier = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("identifier"))) : nullptr)
            pasteboard->setObject(identifier, str("SVFileArchiveIdentifierPBoardType"), 0);
    }
}

void SVFileBrowserDataField::startDrag(GNEvent* event)
{
    GNFilePath* path = getFilePath();
    GNPasteboard* pasteboard = GNPasteboard::getDragPasteboard();
    if (!path || !pasteboard)
        return;
    // Written before the root view is checked, so the pasteboard is filled even when no drag can
    // begin.
    writeDragToPasteboard(pasteboard);
    GNRootView* root = getRootView();
    if (!root || !event)
        return;
    GNImage* image = GNImage::getImageNamed(str(path->isDirectory() ? "SoundFolderIcon" : "SoundFileIcon"));
    const GNPoint at = event->getMouseLocation();
    // The icon is centred on the pointer: 32 by 32 at (100, 50) starts at (84, 34). A missing
    // image counts as size 0 and does not stop the drag.
    const float width = image ? image->getSize().width : 0;
    const float height = image ? image->getSize().height : 0;
    root->dragPasteboard(image, at.x - width / 2, at.y - height / 2, nullptr, pasteboard, 4);
}

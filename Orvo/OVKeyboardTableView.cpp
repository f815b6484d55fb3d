/*
 * Draws a piano keyboard over the table's first column and turns mouse presses on it into note
 * actions. The lit flags are the state behind it: showHeldKeys, setLitRows and draggingExited
 * rewrite them and ask for a redraw, and drawKeyboard reads them back through isRowLit. The two
 * key images are process-wide, fetched by drawRect when absent and given up by releaseSharedImages
 * or the exit handler. Drawing runs base table first, then tiles, lit keys, labels and row lines
 * on top.
 */
#include "Orvo/OVKeyboardTableView.h"

#include "Orvo/OVSkinColor.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTask.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

#include <algorithm>
#include <cmath>
#include <utility>

GN_DEFINE_CLASS(OVKeyboardTableView, GNTableView) { }

namespace {

// The keyboard's geometry is fixed: 37 rows 16 apart, key 72 on top, an
// octave label on every C. The tile of one octave starts 65 above the first
// row so that its E lies just above key 72's C.
constexpr float kKeyboardWidth = 26;
constexpr float kRowPitch = 16;
constexpr int32_t kDrawnRows = 37;
constexpr float kFirstTileY = -64;
constexpr float kLabelBaseline = 13;
constexpr int32_t kTopOctave = 4;
constexpr float kRedisplayMargin = 12;

// Shared by every key table of the process; looked up on the first drawing.
GNImage* gKeyboardImage = nullptr;
GNImage* gLitKeyImage = nullptr;
bool gExitHandlerRegistered = false;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Each pointer is nulled before its image is released, so a second call finds nothing to release
// and the next drawRect looks the images up again.
void dropImages()
{
    if (GNImage* image = std::exchange(gKeyboardImage, nullptr))
        image->release();
    if (GNImage* image = std::exchange(gLitKeyImage, nullptr))
        image->release();
}

// Clearing the flag lets a table made after this exit register the handler anew;
// releaseSharedImages leaves the flag alone because the handler is still registered then.
void dropImagesAtExit(void*)
{
    dropImages();
    gExitHandlerRegistered = false;
}

// The globals outlive the drawing that fills them, so they hold a reference of their own, which
// dropImages gives back. A null result is passed on, and drawRect asks again at its next call.
GNImage* retainedImageNamed(const char* name)
{
    GNImage* image = GNImage::getImageNamed(str(name));
    if (image)
        image->retain();
    return image;
}

} // namespace

void OVKeyboardTableView::releaseSharedImages()
{
    dropImages();
}

void OVKeyboardTableView::initObject()
{
    // The flag is process-wide like the images: however many tables are made, one handler is
    // registered.
    if (!gExitHandlerRegistered) {
        GNTask::getCurrentTask()->addExitHandler(&dropImagesAtExit, nullptr);
        gExitHandlerRegistered = true;
    }
    GNTableView::initObject();
    _litRows.fill(0);
    setDropFeedback(0);
}

// --- Lit rows ---------------------------------------------------------------------------------

bool OVKeyboardTableView::isRowLit(int32_t row)
{
    return row >= 0 && row < kLitRowCount && _litRows[static_cast<size_t>(row)] != 0;
}

void OVKeyboardTableView::showHeldKeys(const uint8_t* flags, int32_t count)
{
    _litRows.fill(0);
    // Rows run downwards while keys run upwards, hence the reversed index. With 37 rows, flags[0]
    // (key 36) lights row 36 and flags[36] (key 72) lights row 0. A null flags array leaves all
    // rows dark.
    const int32_t rows = std::min(getNumberOfRows(), kLitRowCount);
    for (int32_t i = 0; flags && i < std::min(rows, count); ++i)
        _litRows[static_cast<size_t>(rows - 1 - i)] = flags[i] ? 1 : 0;
    redisplayKeyboard();
}

void OVKeyboardTableView::setLitRows(int32_t first, int32_t count)
{
    _litRows.fill(0);
    // In 64 bits: a count near the int limits must not wrap.
    int64_t from = first;
    int64_t length = count;
    // Rows before 0 are cut off the length too: first -3 with count 5 becomes rows 0 and 1.
    if (from < 0) {
        length += from;
        from = 0;
    }
    // First 120 with count 20 is cut to 8 rows, 120 to 127. A first row past the end gives a
    // negative length, and the loop below does not run.
    if (from + length > kLitRowCount)
        length = kLitRowCount - from;
    for (int64_t row = from; row < from + length; ++row)
        _litRows[static_cast<size_t>(row)] = 1;
    redisplayKeyboard();
}

void OVKeyboardTableView::redisplayKeyboard()
{
    // The strip covers the full height, since any row may have changed; the other columns are not
    // asked to redraw.
    setNeedsDisplayInRect(GNRect { { 0, 0 }, { kKeyboardWidth, getBounds().size.height } });
}

// --- Events -----------------------------------------------------------------------------------

bool OVKeyboardTableView::handleEvent(GNEvent* event)
{
    if (!event || event->getType() != GNEventTypeMouseDown || event->getMouseButton() != 1)
        return GNTableView::handleEvent(event);
    // Without a root view there is nothing to convert from, so the location is used as it stands.
    GNPoint point = getRootView() ? convertPointFromScreen(event->getMouseLocation()) : event->getMouseLocation();
    const int32_t column = getColumnIndexAtX(point.x);
    const int32_t row = getRowAtY(point.y);
    if (column == 0) {
        // The actions may close the window: the table stays until the end.
        GNRef<OVKeyboardTableView> keep(this);
        sendKeyAction("OVKeyboardTableViewNoteOnAction", row);
        // The loop swallows events until the button is released, or until no further event comes;
        // in both cases the note off below is still sent.
        for (GNEvent* next = nextTrackingEvent(); next && next->getType() != GNEventTypeMouseUp;
             next = nextTrackingEvent()) { }
        // The row of the press, wherever the button was let go: every note
        // on is paired with its note off.
        sendKeyAction("OVKeyboardTableViewNoteOffAction", row);
        return true;
    }
    if (column == 1 && event->getClickCount() == 2) {
        GNNotificationCenter::getDefaultCenter()->postNotificationWithName(str("OVKeyboardTableViewInitsEdit"), this);
        return true;
    }
    return GNTableView::handleEvent(event);
}

void OVKeyboardTableView::sendKeyAction(const char* name, int32_t row)
{
    GNAction* action = GNAction::createWithName(str(name));
    action->setSender(this);
    action->getArguments()->setObjectForKey(GNNumber::createWithInt(row), str("row"));
    performAction(action);
}

void OVKeyboardTableView::draggingExited(GNDraggingInfo* info)
{
    // A count of 0 lights nothing, so this clears the rows the drag had lit.
    setLitRows(0, 0);
    GNTableView::draggingExited(info);
}

// --- Drawing ----------------------------------------------------------------------------------

void OVKeyboardTableView::setNeedsDisplayInRect(GNRect rect)
{
    // A rect at y 100 and 16 high becomes one at y 88 and 40 high. Requests from redisplayKeyboard
    // pass through here as well.
    GNTableView::setNeedsDisplayInRect(GNRect { { rect.origin.x, rect.origin.y - kRedisplayMargin },
        { rect.size.width, rect.size.height + 2 * kRedisplayMargin } });
}

void OVKeyboardTableView::drawCell(GNControl* prototype, GNRect rect, int32_t column, int32_t row)
{
    if (column == 0)
        return;
    GNTableView::drawCell(prototype, rect, column, row);
}

void OVKeyboardTableView::drawRect(GNRect rect)
{
    if (!gKeyboardImage)
        gKeyboardImage = retainedImageNamed("keyboard_plain");
    if (!gLitKeyImage)
        gLitKeyImage = retainedImageNamed("keyboard_plain_light");
    // The base draws first; the keyboard would otherwise be covered by the table's own drawing.
    GNTableView::drawRect(rect);
    drawKeyboard(rect);
}

void OVKeyboardTableView::drawKeyboard(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    // The early return stands before this save, so each save is matched by the restore at the end.
    context->saveGraphicsState();
    context->addClipRect(rect);
    // The skin's grid colour, else a dark green for a look without it.
    GNColor* grid = OVGetSkinColor("browserGidColor", 0, 0.42f, 0);
    context->setColor(grid);
    context->setFont(look->getSystemFont());
    context->setLineWidth(1);
    const GNSize size = getBounds().size;
    // Tiles one after the other without a gap; a tile without height would
    // never reach the bottom.
    if (gKeyboardImage && gKeyboardImage->getSize().height >= 1) {
        // With a tile 192 high (12 rows of 16), y runs -64, 128, 320, and the tiles are drawn at
        // -65, 127 and 319. Truncating keeps y whole for a tile of fractional height.
        float y = kFirstTileY;
        do {
            gKeyboardImage->drawAtPoint(GNPoint { 0, y - 1 });
            y = std::trunc(y + gKeyboardImage->getSize().height);
        } while (y < size.height);
    }
    // The row lines start to the right of the keyboard, so they follow the tile's real width; the
    // constant stands in when there is no image.
    const float keyboardWidth = gKeyboardImage ? gKeyboardImage->getSize().width : kKeyboardWidth;
    int32_t octave = kTopOctave;
    for (int32_t i = 0; i < kDrawnRows; ++i) {
        const float top = kRowPitch * static_cast<float>(i);
        // Drawn after the tiles so that the lit key covers the plain one. The flags reach to row
        // 127, but only the 37 drawn rows are asked for.
        if (gLitKeyImage && isRowLit(i))
            gLitKeyImage->drawAtPoint(GNPoint { 0, top });
        // Rows 0, 12, 24 and 36 get C4, C3, C2 and C1; the octave counts down only when a label is
        // drawn. Row 12 has its top at 192 and its baseline at 205.
        if (i % 12 == 0) {
            context->setColor(look->getTextColor(GNControlTypeDataField, true, false));
            context->drawStringAtPoint(GNString::createWithFormat("C%i", octave--), 2, top + kLabelBaseline);
            // The label changed the current colour, and the line below needs the grid's.
            context->setColor(grid);
        }
        context->drawLine(keyboardWidth + 3, top - 1, size.width - 8, top - 1);
    }
    context->restoreGraphicsState();
}

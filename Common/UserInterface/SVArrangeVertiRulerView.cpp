/*
 * Draws a header for each row of the arrangement view and turns mouse input into selecting,
 * switching, resizing, reordering and renaming. The rows' positions and order are asked from that
 * view whenever they are needed. A press decides what the gesture is and keeps it in the resize
 * flags and the pressed track index; dragging follows these, and the release ends it. Switches
 * change the mixer track, whose change notifications redraw the headers. Renaming runs in a text
 * field placed on the window's root view, from startRenaming to endRenaming.
 */
#include "Common/UserInterface/SVArrangeVertiRulerView.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVArrangementView.h"
#include "Common/UserInterface/SVDrawBevelFrame.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNCursor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVArrangeVertiRulerView, SVDazuRulerView) { }

namespace {

// Within this many pixels of the right edge a press drags the width.
constexpr float kEdgeZone = 5.0f;
// A header drag starts once the mouse moved this far vertically.
constexpr float kDragStart = 3.0f;
constexpr float kSwitchSize = 12.0f;
// One pixel more than the drawn square on each side.
constexpr float kSwitchHitSize = 14.0f;
constexpr float kSwitchSpacing = 20.0f;
constexpr float kSwitchTop = 20.0f;
constexpr float kNameLine = 20.0f;
constexpr float kLowerArea = 32.0f;
// Bridge clients play at the host's command: tracks keep their order.
constexpr int32_t kBridgeClientSyncMode = 2;

// The values index the image list, the looked-up signs and the state and fill arrays of the
// drawing, so all of them must keep this order.
enum Switch : int32_t { SwitchSolo = 0, SwitchMute = 1, SwitchRecord = 2 };
// The built-in images of the switches' signs, in switch order.
constexpr int32_t kSwitchImages[] = { 157, 158, 156 };
// The cursors over the right edge (the column's width) and over a row
// border (the row's height), their hot spot in the middle.
constexpr int32_t kWidthCursorImage = 1129;
// The grain laid over the headers' shading, and how: at half its strength.
constexpr int32_t kGrainImage = 13;
// Handed to the compositing call when the column's tile is made.
constexpr int32_t kGrainOperation = GNCompositeSourceOverHalfAlpha;
// The tile's height without the grain picture.
constexpr float kTileHeightWithoutGrain = 64.0f;
constexpr int32_t kHeightCursorImage = 1130;
constexpr GNPoint kResizeCursorHotSpot { 7, 7 };

GNString* localized(const char* text, const char* table)
{
    return GNGetLocalizedString(text, table);
}

GNColor* grey(float value)
{
    return GNColor::getColorWithRGB(value, value, value);
}

float switchesLeft(float width)
{
    // A column 120 wide gives 35, so the squares stand at 35, 55 and 75. Dropping the fraction
    // keeps them on whole pixels.
    return std::trunc((width - 50.0f) / 2.0f);
}

// The switch whose clickable box holds the point, or -1.
int32_t switchAt(float x, float y, float width, float top)
{
    const float left = switchesLeft(width);
    for (int32_t which = SwitchSolo; which <= SwitchRecord; ++which) {
        // In a column 120 wide the solo box covers x from 34 up to, but not including, 48. The
        // next starts at 54, so the boxes never overlap and at most one can match.
        const float boxX = left + kSwitchSpacing * float(which) - 1.0f;
        const float boxY = top + kSwitchTop - 1.0f;
        if (x >= boxX && x < boxX + kSwitchHitSize && y >= boxY && y < boxY + kSwitchHitSize)
            return which;
    }
    return -1;
}

GNString* nameOfTrack(SVArrangement* arrangement, SVTrack* track)
{
    // A track without a melody, or whose melody has no name, falls through to a numbered title.
    if (track && track->getMelody() && track->getMelody()->getName())
        return track->getMelody()->getName();
    // Numbers count from 1, so the first track is "Track 1"; without a track or an arrangement the
    // number is 0.
    const int32_t index = track && arrangement ? arrangement->getTracks()->getIndexOfObjectIdenticalTo(track) + 1 : 0;
    return GNString::createWithFormat(localized("Track %d", "Arrangement")->getCString(), index);
}

} // namespace

SVArrangeVertiRulerView::SVArrangeVertiRulerView() = default;
SVArrangeVertiRulerView::~SVArrangeVertiRulerView() = default;

GNString* SVArrangeVertiRulerView::getWidthPreferenceKey()
{
    static constexpr char kKey[] = "SVArrangementVerticalRulerWidth";
    return GNString::createStaticWithConstCString(kKey);
}

void SVArrangeVertiRulerView::releaseObjects()
{
    // Renaming ends and the mixer is let go before the arrangement is dropped, because
    // observeMixer does nothing once _arrangement is null.
    endRenaming();
    observeMixer(false);
    _arrangement.reset();
    // Points at one of the two cursors below, so it is cleared before they are released.
    _shownCursor = nullptr;
    _widthCursor.reset();
    _heightCursor.reset();
    SVDazuVertiRulerView::releaseObjects();
}

// --- Arrangement and mixer ---------------------------------------------------------------------

void SVArrangeVertiRulerView::observeMixer(bool observe)
{
    if (!_arrangement)
        return;
    // Starting to observe needs a mixer, while stopping accepts that there is none and then has
    // nothing to remove.
    if (observe)
        _arrangement->getMixer()->addChangeObserver(this);
    else if (GNAudioMixer* mixer = _arrangement->getMixerIfAny())
        mixer->removeChangeObserver(this);
}

void SVArrangeVertiRulerView::setArrangement(SVArrangement* arrangement)
{
    if (arrangement == _arrangement)
        return;
    // The old mixer is reached through _arrangement, so the observer must be removed before the
    // pointer changes and added after it.
    observeMixer(false);
    _arrangement = arrangement;
    observeMixer(true);
    setNeedsDisplay();
}

void SVArrangeVertiRulerView::handleNotification(GNNotification* notification)
{
    if (!notification->getName()->isEqual(GNModelObject::getDidChangeNotificationName())) {
        SVDazuVertiRulerView::handleNotification(notification);
        return;
    }
    GNDictionary* info = notification->getUserInfo();
    if (!info) {
        // A change without its kind cannot say what changed: the headers
        // keep what they show. Said once, not for every such change.
        static bool logged = false;
        if (!logged) {
            logged = true;
            GNLog("The track headers ignore a mixer change that names no kind of change.");
        }
        return;
    }
    // Kinds are compared by identity. The four below are what drawSwitchesAndSign shows; another
    // kind of change causes no redraw.
    auto* kind = dynamic_cast<GNModelObjectChangeKind*>(info->getObjectForKey(GNModelObject::getChangeKindKey()));
    if (kind == GNAudioMixerTrack::getSoloChangeKind() || kind == GNAudioMixerTrack::getMuteChangeKind()
        || kind == GNAudioMixerTrack::getChannelFormatChangeKind()
        || kind == GNAudioMixerTrack::getRecordingChangeKind())
        setNeedsDisplay();
}

SVArrangementView* SVArrangeVertiRulerView::getArrangementView()
{
    return dynamic_cast<SVArrangementView*>(getClientView());
}

// --- Width -------------------------------------------------------------------------------------

float SVArrangeVertiRulerView::getRulerThickness()
{
    // Without preferences (before the application made them) the least.
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // Read from the preferences only while no usable width is held; after that the member answers.
    if (_width < kLeastWidth && preferences)
        _width = preferences->getFloatForKey(getWidthPreferenceKey());
    // Written as a negation so that a value that is not a number is replaced too. The least width
    // is stored back, so the preference then holds a usable one.
    if (!(_width >= kLeastWidth)) {
        _width = kLeastWidth;
        if (preferences)
            preferences->setObjectForKey(GNNumber::createWithFloat(kLeastWidth), getWidthPreferenceKey());
    }
    return _width;
}

void SVArrangeVertiRulerView::setWidth(float width)
{
    // Dragging far to the left stops at the least width, and that limited value is what gets
    // stored.
    _width = std::max(kLeastWidth, width);
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences())
        preferences->setObjectForKey(GNNumber::createWithFloat(_width), getWidthPreferenceKey());
    const GNRect frame = getFrame();
    setFrame(frame.origin.x, frame.origin.y, _width, frame.size.height);
    // The tile is made as wide as the column, so the old one no longer fits.
    setHasCachedImages(false);
    // The scroll view has to lay out its parts again, since this column takes a different share of
    // its width.
    if (auto* scrollView = dynamic_cast<GNScrollView*>(getEnclosingScrollView()))
        scrollView->tile();
    setNeedsDisplay();
}

// --- Drawing -----------------------------------------------------------------------------------

void SVArrangeVertiRulerView::drawRect(GNRect rect)
{
    SVArrangementView* view = getArrangementView();
    if (!view)
        return;
    // The base class goes first, so that the headers lie on top of what it paints.
    SVDazuVertiRulerView::drawRect(rect);
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    const float width = getRulerThickness();
    // Looked up once for the whole drawing instead of once per row.
    const HeaderSigns signs = lookUpHeaderSigns();
    SVTrack* dragged = nullptr;
    for (int32_t row = 0; row < view->getRowCount(); ++row) {
        SVTrack* track = view->getRowTrack(row);
        // Held back until the other rows are done, so that it covers those it passes over.
        if (row == _draggedTrackIndex) {
            dragged = track;
            continue;
        }
        const float top = float(view->getRowTop(track, false));
        const float bottom = float(view->getRowBottom(track));
        // Rows wholly above or below the repainted rectangle are skipped.
        if (bottom < rect.origin.y || top > rect.origin.y + rect.size.height)
            continue;
        context->setColor(grey(0.333f));
        context->drawLine(0, top, width - 4, top);
        // The first row has no neighbour above it and goes without the black line.
        if (row > 0) {
            context->setColor(grey(0.0f));
            context->drawLine(0, top + 1, width - 4, top + 1);
        }
        context->setColor(grey(1.0f));
        context->drawLine(0, bottom - 2, width - 4, bottom - 2);
        drawTrackName(track, top);
        drawSwitchesAndSign(track, top, bottom, signs);
        // The frame round the current row is left out while a name is being edited.
        if (track == view->getCurrentRowTrack() && !_nameField) {
            context->setColor(grey(0.3f));
            context->setLineWidth(3);
            context->strokeRect(1, top + 3, width - 6, bottom - top - 8);
            // The lines of the following rows count on a width of 1.
            context->setLineWidth(1);
        }
    }
    // The dragged header last, lifted out of the column where the mouse
    // takes it.
    if (dragged) {
        const float top = float(view->getRowTop(dragged, true));
        // Height is measured at the resting position, so it stays the same while the drawn top
        // follows the mouse.
        const float height = float(view->getRowBottom(dragged)) - float(view->getRowTop(dragged, false));
        const GNRect lifted { { 0, top }, { width - 3, height - 2 } };
        context->setColor(grey(0.333f));
        context->fillRect(lifted.origin.x, lifted.origin.y, lifted.size.width, lifted.size.height);
        SVDrawBevelFrame(lifted.origin.x, lifted.origin.y, lifted.size.width, lifted.size.height, 2);
        const GNRect inside { { 1, top + 1 }, { lifted.size.width - 2, lifted.size.height - 2 } };
        if (GNList* tiles = getCachedImages(); tiles && tiles->getCount() > 0) {
            // The clip holds the tile inside the bevel, and restoring the state lifts it again for
            // the name and the switches.
            context->saveGraphicsState();
            context->addClipRect(inside);
            tileImageInRect(static_cast<GNImage*>(tiles->getObjectAtIndex(0)), inside, GNSize { 0, top });
            context->restoreGraphicsState();
        }
        drawTrackName(dragged, top);
        SVDrawBevelFrame(inside.origin.x, inside.origin.y, inside.size.width, inside.size.height, 1);
        drawSwitchesAndSign(dragged, top, top + height, signs);
    }
    const float height = getBounds().size.height;
    // Three lines in the column's last three pixels go from light grey to black and form its right
    // edge. They come last, so headers do not paint over them.
    const float greys[] = { 0.666f, 0.333f, 0.0f };
    for (int32_t i = 0; i < 3; ++i) {
        context->setColor(grey(greys[i]));
        context->drawLine(width - 3 + float(i), 0, width - 3 + float(i), height);
    }
}

void SVArrangeVertiRulerView::updateCachedImages()
{
    GNImage* grain = GNImage::loadImageWithResourceId(kGrainImage);
    const GNSize grainSize = grain ? grain->getSize() : GNSize { 0, 0 };
    // One grain picture high, so repeating the tile downwards continues the grain without a gap. A
    // missing or empty picture gives the fixed height.
    const float height = grainSize.height >= 1 ? grainSize.height : kTileHeightWithoutGrain;
    resetCachedImages(getRulerThickness(), height);
    addCachedImage(
        [](SVDazuRulerView*, GNSize size, void* info) {
            auto* grain = static_cast<GNImage*>(info);
            GNAppearance* look = GNAppearance::getCurrentAppearance();
            // Without a current appearance, fixed greys stand in for its light and dark ones.
            GNColor* light = look ? look->getLightGrayColor() : grey(0.825f);
            GNColor* dark = look ? look->getDarkGrayColor() : grey(0.6f);
            const auto columns = static_cast<int32_t>(size.width);
            for (int32_t x = 0; x < columns; ++x)
                SVAppearance::drawTileColumn(x, size.height,
                    GNColor::getTemporaryColorByInterpolating(light, dark, float(x) / size.width));
            // The grain at its own size, repeated across the column.
            const GNSize grainSize = grain ? grain->getSize() : GNSize { 0, 0 };
            // The width test covers a missing picture, whose size is 0, and also keeps the loop
            // from running forever on a step of 0.
            for (float x = 0; grainSize.width >= 1 && x < size.width; x += grainSize.width)
                grain->compositeFromRectToRect(GNRect { { 0, 0 }, grainSize }, GNRect { { x, 0 }, grainSize },
                    kGrainOperation);
        },
        grain);
    setHasCachedImages(true);
}

void SVArrangeVertiRulerView::drawTrackName(SVTrack* track, float top)
{
    // The name in the default font (a context starts without one and draws
    // no text), centred in the column on the baseline top + 15 over a white
    // copy a pixel lower right.
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNString* name = nameOfTrack(_arrangement, track);
    GNFont* font = GNFont::getSystemFont();
    context->setFont(font);
    context->setColor(grey(1.0f));
    // A column of 120 and a name 61 wide give 29.5, cut to 29, so the text starts on a whole
    // pixel.
    const float nameX = std::trunc((getRulerThickness() - font->getSizeOfString(name).width) / 2.0f);
    context->drawStringAtPoint(name, nameX + 1, top + 16);
    context->setColor(grey(0.0f));
    context->drawStringAtPoint(name, nameX, top + 15);
}

SVArrangeVertiRulerView::HeaderSigns SVArrangeVertiRulerView::lookUpHeaderSigns()
{
    HeaderSigns signs;
    for (int32_t which = SwitchSolo; which <= SwitchRecord; ++which)
        signs.switches[which] = GNImage::loadImageWithResourceId(kSwitchImages[which]);
    signs.stereo = GNImage::getImageNamed(GNString::createWithCString("Stereo"));
    signs.mono = GNImage::getImageNamed(GNString::createWithCString("Mono"));
    return signs;
}

void SVArrangeVertiRulerView::drawSwitchesAndSign(SVTrack* track, float top, float bottom, const HeaderSigns& signs)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    const float width = getRulerThickness();
    // Drawing manages without a mixer track: all three switches then show as off and the format as
    // mono.
    GNAudioMixerTrack* mixerTrack = track ? track->getMixerTrackIfAny() : nullptr;
    const bool on[] = { mixerTrack && mixerTrack->isSolo(), mixerTrack && mixerTrack->isMuted(),
        mixerTrack && mixerTrack->isRecording() };
    // Yellow for solo, dark red for mute and a brighter red for recording, in switch order.
    const float fills[3][3] = { { 1.0f, 1.0f, 0.0f }, { 0.7f, 0.2f, 0.2f }, { 1.0f, 0.3f, 0.3f } };
    for (int32_t which = SwitchSolo; which <= SwitchRecord; ++which) {
        const float x = switchesLeft(width) + kSwitchSpacing * float(which);
        context->setColor(grey(0.333f));
        context->strokeRect(x, top + kSwitchTop, kSwitchSize, kSwitchSize);
        // The fill is one pixel smaller on each side, 10 by 10, so the outline stays visible.
        if (on[which]) {
            context->setColor(GNColor::getColorWithRGB(fills[which][0], fills[which][1], fills[which][2]));
            context->fillRect(x + 1, top + kSwitchTop + 1, kSwitchSize - 2, kSwitchSize - 2);
        }
        // The switch's sign tells the three apart, on or off.
        if (GNImage* sign = signs.switches[which]) {
            const GNSize size = sign->getSize();
            sign->drawAtPoint(GNPoint { x + std::trunc((kSwitchSize - size.width) / 2.0f),
                top + kSwitchTop + std::trunc((kSwitchSize - size.height) / 2.0f) });
        }
    }
    // The channel format's sign below the switches, while the row has room.
    if (top + 47 < bottom - 2) {
        // The sign's place ends at top + 48, so the test lets it appear from a row height of 50
        // but not at 49. Any format without exactly two channels shows the mono sign.
        const bool stereo = mixerTrack && GNAudioGetChannelCount(mixerTrack->getChannelFormat()) == 2;
        if (GNImage* sign = stereo ? signs.stereo : signs.mono) {
            const GNSize size = sign->getSize();
            sign->drawAtPoint(
                GNPoint { std::trunc((width - size.width) / 2.0f), top + 36 + std::trunc((12 - size.height) / 2.0f) });
        }
    }
}

// --- Mouse -------------------------------------------------------------------------------------

void SVArrangeVertiRulerView::updateCursorForPoint(GNPoint point, int32_t)
{
    // Makes each cursor at its first use and keeps it. If the image cannot be loaded the result is
    // null, and the next call tries again.
    const auto cursorOf = [](GNRef<GNCursor>& cursor, int32_t image) -> GNCursor* {
        if (!cursor)
            if (GNImage* made = GNImage::loadImageWithResourceId(image))
                cursor = GNCursor::getCursorWithImage(made, kResizeCursorHotSpot);
        return cursor;
    };
    SVArrangementView* view = getArrangementView();
    GNCursor* cursor = nullptr;
    // The right edge wins over a row border where both are under the mouse, the same order as in
    // mouseDown.
    if (point.x > getRulerThickness() - kEdgeZone)
        cursor = cursorOf(_widthCursor, kWidthCursorImage);
    else if (view && view->findRowBorderAtY(point.y))
        cursor = cursorOf(_heightCursor, kHeightCursorImage);
    _shownCursor = cursor;
    setCursor(cursor);
}

void SVArrangeVertiRulerView::mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount)
{
    // The drag offset is measured from here, so mouseDragged moves this point on whenever the
    // track changes places.
    _pressPoint = { x, y };
    _draggedTrackIndex = -1;
    _resizingRow = false;
    // In a column 120 wide a press beyond x = 115 starts the resize. Nothing is selected by it, as
    // the method returns at once.
    _resizingWidth = x > getRulerThickness() - kEdgeZone;
    if (_resizingWidth)
        return;
    SVArrangementView* view = getArrangementView();
    if (!view)
        return;
    _resizingRow = view->findRowBorderAtY(y);
    _pressedTrackIndex = view->findRowAtY(y);
    // An index of -1 stops mouseDragged from starting a reorder; selecting and switching still
    // work.
    if (GNAudioTimeManager::getSharedTimeManager()->getSyncMode() == kBridgeClientSyncMode)
        _pressedTrackIndex = -1;
    // Must be read before selectRowAtY changes it, since the last branch tells a click on the
    // current row from one that has just selected it.
    SVTrack* const wasCurrent = view->getCurrentRowTrack();
    SVTrack* track = view->selectRowAtY(y);
    if (track && !_resizingRow) {
        const float top = float(view->getRowTop(track, false));
        // A double click in the top 20 pixels edits the name. While a field is already open it
        // does nothing more.
        if (clickCount == 2 && y < top + kNameLine) {
            if (!_nameField)
                startRenaming(track, int32_t(top));
            return;
        }
        // Switches are tested before the lower area, and only the row's own top decides where they
        // are.
        const int32_t which = switchAt(x, y, getRulerThickness(), top);
        if (which >= 0) {
            toggleSwitch(track, which, modifierFlags);
        } else if (y > top + kLowerArea && clickCount == 2) {
            view->deselectAllNotes();
            view->openEditorForMelody(track->getMelody(), nullptr);
            // Opening the editor also disarms the drag, so moving the mouse before the release
            // does not reorder the track.
            _pressedTrackIndex = -1;
        } else if (y > top + kLowerArea && track == wasCurrent) {
            // A click on the current row's header takes all its notes.
            view->selectAllNotes();
        }
    }
    setNeedsDisplay();
}

void SVArrangeVertiRulerView::toggleSwitch(SVTrack* track, int32_t which, int32_t modifierFlags)
{
    if (!_arrangement)
        return;
    GNAudioMixerTrack* mixerTrack = track->getMixerTrack();
    // May be null, in which case the change is made but no action is named.
    GNUndoManager* manager = mixerTrack->getUndoManager();
    const char* title = nullptr;
    switch (which) {
    case SwitchSolo: {
        // Taken before the other tracks are changed. A plain click on a lit solo switch therefore
        // leaves no track soloed, because the loop also clears the others.
        const bool solo = !mixerTrack->isSolo();
        // A plain click solos this track alone; Shift adds it to the others.
        if ((modifierFlags & GNKeyFlagShift) == 0) {
            GNList* tracks = _arrangement->getMixer()->getTracks();
            for (int32_t i = 0; i < tracks->getCount(); ++i) {
                auto* other = static_cast<GNAudioMixerTrack*>(tracks->getObjectAtIndex(i));
                if (other != mixerTrack && other->isSolo())
                    other->setSoloWithGroup(false);
            }
        }
        // Comes after the loop, so that clearing the others cannot override the state chosen for
        // this track.
        mixerTrack->setSoloWithGroup(solo);
        title = solo ? "Switch Solo On" : "Switch Solo Off";
        break;
    }
    case SwitchMute:
        mixerTrack->setIsMuted(!mixerTrack->isMuted());
        title = "Mute";
        break;
    default:
        mixerTrack->setIsRecording(!mixerTrack->isRecording());
        title = "Activate Recording";
        break;
    }
    if (manager)
        manager->setActionName(localized(title, "Arrangement"));
    setNeedsDisplay();
}

void SVArrangeVertiRulerView::mouseDragged(float x, float y, float previousX, float previousY, int32_t)
{
    if (_resizingWidth) {
        // Adds only the movement since the last event, so the width follows the mouse step by
        // step; setWidth applies the lower limit.
        setWidth(getRulerThickness() + (x - previousX));
        return;
    }
    SVArrangementView* view = getArrangementView();
    if (!view)
        return;
    if (_resizingRow) {
        view->resizeRowBy(y - previousY);
        setNeedsDisplay();
        return;
    }
    // Covers a press outside the rows, a bridge client and a press that opened the editor.
    if (_pressedTrackIndex < 0 || !_arrangement || !view->getRowUnderMouse())
        return;
    if (_draggedTrackIndex < 0) {
        // A move of 3 pixels is still a click and 4 starts the drag. After that the distance is
        // not tested again.
        if (std::fabs(y - _pressPoint.y) <= kDragStart)
            return;
        _draggedTrackIndex = _pressedTrackIndex;
        view->deselectAllNotes();
    }
    const int32_t last = _arrangement->getTracks()->getCount() - 1;
    // The first track cannot be pulled further up nor the last one further down: their offset is 0
    // in that direction.
    auto offsetNow = [&] {
        const float d = y - _pressPoint.y;
        return (d < 0 && _draggedTrackIndex == 0) || (d > 0 && _draggedTrackIndex >= last) ? 0.0f : d;
    };
    float d = offsetNow();
    const float h = view->getNeighbourRowHeight(d);
    // Past half the neighbour's height the two change places. With a height of 60 and an offset of
    // 31 the press point moves down by 60, which makes the offset -29. That is under half again,
    // so the track does not jump back.
    if (h > 0.0f && std::fabs(d) > h / 2.0f) {
        const int32_t step = d > 0 ? 1 : -1;
        view->moveRowTrackBy(step);
        _pressPoint.y += h * float(step);
        // Both indexes follow the track, because drawRect finds the dragged header by this one.
        _draggedTrackIndex += step;
        _pressedTrackIndex += step;
        // The press point and the index have changed, so the offset is worked out afresh for the
        // new place.
        d = offsetNow();
    }
    if (d == 0.0f)
        view->clearRowDragOffset();
    else
        view->setRowDragOffset(d);
    setNeedsDisplay();
}

bool SVArrangeVertiRulerView::mouseUp(float, float, int32_t)
{
    _resizingWidth = false;
    _resizingRow = false;
    // The order was already changed during the drag, so the release only drops the offset and lets
    // the header settle into its row.
    if (_draggedTrackIndex >= 0) {
        if (SVArrangementView* view = getArrangementView())
            view->clearRowDragOffset();
        _draggedTrackIndex = -1;
        setNeedsDisplay();
    }
    return true;
}

// --- Renaming ----------------------------------------------------------------------------------

void SVArrangeVertiRulerView::startRenaming(SVTrack* track, int32_t top)
{
    SVMelody* melody = track->getMelody();
    // Without a window there is no root view to hold the field, and without a melody no name to
    // edit; either way nothing starts.
    GNWindow* window = getWindow() ? getWindow() : findWindow();
    if (!melody || !window)
        return;
    _editedMelody = melody;
    _nameField = GNTextField::create();
    // The null view asks for window coordinates, which fit the root view that will hold the field.
    const GNPoint origin = convertPointToView(GNPoint { 3.0f, float(top) + 4.0f }, nullptr);
    _nameField->setFrame(origin.x, origin.y, getRulerThickness() - 10.0f, 18.0f);
    _nameField->setStringValue(melody->getName());
    // This view becomes the responder, and the action name below is what performAction recognises
    // when the editing is done.
    _nameField->setResponder(this);
    _nameField->setActionName(GNString::createStaticWithConstCString("EditTrackTitle"));
    window->getRootView()->addSubview(_nameField);
    // Editing begins once the field is part of the window.
    _nameField->beginEditing();
}

void SVArrangeVertiRulerView::performAction(GNAction* action)
{
    // Actions with another name, or with none, belong to the base class.
    if (action && action->getName() && action->getName()->isEqualToCString("EditTrackTitle")) {
        finishRenaming();
        return;
    }
    SVDazuVertiRulerView::performAction(action);
}

SVMelody* SVArrangeVertiRulerView::getEditedMelody() const
{
    SVMelody* melody = _editedMelody.get();
    // The track can leave the arrangement while the field is open. The melody then counts as gone,
    // and the typed name is dropped instead of changing a removed track.
    SVTrack* track = melody ? melody->getTrack() : nullptr;
    if (!track || !_arrangement || !_arrangement->getTracks()->containsObjectIdenticalTo(track))
        return nullptr;
    return melody;
}

void SVArrangeVertiRulerView::finishRenaming()
{
    // Melody and text are fetched before endRenaming clears both members.
    SVMelody* melody = getEditedMelody();
    GNString* name = _nameField ? _nameField->getStringValue() : nullptr;
    if (melody && name) {
        melody->_setMelodyName(name);
        // A name typed by the user ends its state as an initial one.
        if (melody->isMelodyNameInital())
            melody->_setMelodyNameIsInital(false);
        // The mixer track's title is kept equal to the melody's name, if there is a mixer track.
        if (SVTrack* track = melody->getTrack())
            if (GNAudioMixerTrack* mixerTrack = track->getMixerTrackIfAny())
                mixerTrack->setTitle(name);
        if (GNUndoManager* manager = melody->getUndoManager())
            manager->setActionName(localized("Editing Track Name", "Arrangement"));
    }
    // Reached in every case, so the field goes away even when no name could be set.
    endRenaming();
    setNeedsDisplay();
}

void SVArrangeVertiRulerView::endRenaming()
{
    // The local reference keeps the field alive until it has left its view. The member is cleared
    // first, so a call to finishRenaming caused by the removal would find no field and change no
    // name.
    if (GNRef<GNTextField> field = _nameField) {
        _nameField.reset();
        field->removeFromSuperview();
    }
    _editedMelody = nullptr;
}

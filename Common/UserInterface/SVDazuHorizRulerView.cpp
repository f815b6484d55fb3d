/*
 * Draws the horizontal time ruler of an SVDazuView and turns mouse input on it into changes of the
 * play range, the sound limits, the time track and the song position. Drawing and hit tests share
 * getXForSeconds, which takes scale and origin from the client view. A mouse down records what was
 * grabbed, drags act on that record, and the release finishes the gesture. Text fields for tempo,
 * signature, anchor and marker titles report back through performAction, told apart by action
 * name. Changes to the time map must also mark the cached images stale.
 */
#include "Common/UserInterface/SVDazuHorizRulerView.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTimeMarker.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVSignatureDenomFormatter.h"
#include "Common/UserInterface/SVSignatureNumFormatter.h"
#include "Common/UserInterface/SVSonavireApplication.h"

#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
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
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTimer.h"
#include "Platform/PlatformSurface.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

GN_DEFINE_CLASS(SVDazuHorizRulerView, SVDazuRulerView) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// One list serves subscribing, unsubscribing and the test in handleNotification, so a name added
// here is covered in all three places.
constexpr const char* kObservedNames[] = {
    "GNAudioTimePlayRangeChangedNotification",
    "GNAudioTimeCycleChangedNotification",
    "ArrangementTimeRangeDidChangeNotification",
};

// Null when the running application is of another class, so callers must test the result.
SVSonavireApplication* sonavireApplication()
{
    return dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
}

// The index of the first bar-time definition starting at or after the
// time; the list is in time order.
int32_t firstDefinitionFrom(GNList* definitions, double seconds)
{
    // Binary search: definitions below low start before the time, those from high on do not. With
    // starts 0, 4, 8 and time 5, middle 1 moves low to 2, then middle 2 moves high to 2, and 2 is
    // returned. The result is the count when all start earlier, and 0 for a null list, so callers
    // must check it against the count before using it.
    int32_t low = 0;
    int32_t high = definitions ? definitions->getCount() : 0;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        auto* definition = static_cast<SVBarTimeDefinition*>(definitions->getObjectAtIndex(middle));
        if (definition && definition->getExternalTime() < seconds)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Height of the locator zone at the ruler's bottom.
constexpr float kLocatorZone = 12;
// How near (pixels) a click must come to a locator's grip.
constexpr float kGripReach = 6;
// A drag in the locator zone sets a range only beyond this many pixels.
constexpr float kRangeDragThreshold = 4;
// How near (pixels) an Alt-click must come to a beat to drag it.
constexpr float kBeatGripReach = 4;
// How near (pixels) a dragged anchor must come to the sound start to
// settle on it.
constexpr float kAnchorSnapReach = 5;

int32_t getTempoPrecision()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNString* key = str("SVTempoFieldPrecision");
    // One decimal is the default when nothing is stored. A stored value is returned as it is;
    // formatTempo brings it down to 1, 2 or 3 decimals itself.
    if (!preferences || !preferences->getObjectForKey(key))
        return 1;
    return preferences->getIntForKey(key);
}

// Whether every pixel of the image is opaque, so that copying it draws what
// blending it would.
bool isWhollyOpaque(GNImage* image)
{
    // An image that is missing or has no surface counts as not opaque, which makes the caller
    // blend, the choice that is right for either kind.
    std::shared_ptr<PlatformSurface> surface = image ? image->getDrawingSurface() : nullptr;
    if (!surface)
        return false;
    if (!surface->hasAlpha())
        return true;
    // One row buffer is reused for the whole scan, which ends at the first pixel whose top byte,
    // the alpha, is not 255: 0xFF203040 passes, 0x80203040 ends it.
    std::vector<uint32_t> row(static_cast<size_t>(surface->getWidth()));
    for (int32_t y = 0; y < surface->getHeight(); ++y) {
        surface->getPixelRow(y, row.data());
        for (uint32_t argb : row)
            if ((argb >> 24) != 0xFF)
                return false;
    }
    return true;
}

void drawText(const std::string& text, float x, float y)
{
    if (GNGraphicsContext* context = GNGraphicsContext::getCurrentContext())
        context->drawStringAtPoint(GNString::createWithCString(text.c_str()), x, y);
}

// A locator gesture is one undo step of the arrangement.
void namePlayRangeStep(SVArrangement* arrangement)
{
    if (GNUndoManager* manager = arrangement->getUndoManager())
        manager->setActionNameIfNotSet(GNGetLocalizedString("Changing Play Range", "Arrangement"));
}

} // namespace

SVDazuHorizRulerView::SVDazuHorizRulerView() = default;
SVDazuHorizRulerView::~SVDazuHorizRulerView() = default;

void SVDazuHorizRulerView::initObject()
{
    SVDazuRulerView::initObject();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    for (const char* name : kObservedNames)
        center->addObserver(this, str(name), nullptr);
    clearHitFlags();
}

// Undoes initObject and whatever is still under way before the base class lets go of its own. The
// timer holds a plain pointer to this ruler, so it must be cancelled or it could fire into a
// destroyed object. Ending the three edits takes the ruler away as the fields' responder, and
// setting a null arrangement removes it from the mixer's observers.
void SVDazuHorizRulerView::releaseObjects()
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    for (const char* name : kObservedNames)
        center->removeObserver(this, str(name), nullptr);
    cancelPlayTimer();
    endEditingDefinition();
    endEditingMarkerTitle();
    endEditingAnchor();
    setArrangement(nullptr);
    _currentMarker.reset();
    _locatorCursor.reset();
    SVDazuRulerView::releaseObjects();
}

// The ruler observes the mixer of the arrangement held here, so it must leave the old mixer before
// _arrangement changes. Setting the same arrangement again returns early and leaves the
// registration as it is.
void SVDazuHorizRulerView::setArrangement(SVArrangement* arrangement)
{
    if (arrangement == _arrangement)
        return;
    // Leaving does not make a mixer (the old arrangement may be on its way out).
    if (_arrangement)
        if (GNAudioMixer* mixer = _arrangement->getMixerIfAny())
            mixer->removeChangeObserver(this);
    _arrangement = arrangement;
    if (_arrangement)
        if (GNAudioMixer* mixer = _arrangement->createMixer())
            mixer->addChangeObserver(this);
}

SVDazuView* SVDazuHorizRulerView::getDazuView()
{
    return dynamic_cast<SVDazuView*>(getClientView());
}

SVArrangement* SVDazuHorizRulerView::getClientArrangement()
{
    SVDazuView* client = getDazuView();
    return client ? client->getArrangement() : nullptr;
}

// Pixels per second. Without an SVDazuView as client it is 0, which the callers that divide by it
// must exclude first.
float SVDazuHorizRulerView::getClientScale()
{
    SVDazuView* client = getDazuView();
    return client ? client->getPixelsPerSecond() : 0;
}

// The x position of time 0 in pixels, which getXForSeconds adds after scaling.
float SVDazuHorizRulerView::getClientOrigin()
{
    SVDazuView* client = getDazuView();
    return client ? client->getRepOrigin().x : 0;
}

void SVDazuHorizRulerView::handleNotification(GNNotification* notification)
{
    GNString* name = notification->getName();
    // A time range shows only in the ruler of its own arrangement: another
    // arrangement's (a browser's preview, a program's phrase) leaves it be.
    if (name->isEqual(SVArrangement::getTimeRangeDidChangeNotificationName())) {
        // The sender is matched by identity against the arrangement set here and the client's, as
        // the two need not be the same. A change without a sender is dropped.
        GNObject* sender = notification->getSender();
        if (sender && (sender == _arrangement.get() || sender == getClientArrangement()))
            setNeedsDisplay();
        return;
    }
    for (const char* observed : kObservedNames)
        if (name->isEqualToCString(observed)) {
            setNeedsDisplay();
            return;
        }
    if (name->isEqual(GNModelObject::getDidChangeNotificationName())) {
        GNDictionary* info = notification->getUserInfo();
        // A change without its kind says nothing the ruler shows.
        if (!info) {
            GNLog("SVDazuHorizRulerView: a model change without user info is ignored");
            return;
        }
        // Kinds are compared by identity, not by their text. Other model changes end here as well,
        // without a redraw and without reaching the base class.
        if (info->getObjectForKey(GNModelObject::getChangeKindKey())
            == GNAudioMixerTrack::getRecordingChangeKind())
            setNeedsDisplay();
        return;
    }
    SVDazuRulerView::handleNotification(notification);
}

// Keys pressed while the ruler has the focus go to the client view; without a client the key is
// reported as not handled.
bool SVDazuHorizRulerView::keyDown(GNString* keySequence, int32_t modifierFlags)
{
    GNView* client = getClientView();
    return client ? client->keyDown(keySequence, modifierFlags) : false;
}

float SVDazuHorizRulerView::getRulerThickness()
{
    return 32;
}

// The ruler runs along x, so only the width counts.
GNSize SVDazuHorizRulerView::convertSizeToAxis(GNSize size)
{
    return GNSize { size.width, 0 };
}

// Rounds to whole pixels so that marks and labels of the same time line up. With scale 100 and
// origin 20, 1.234 s lies at 143.4 and gives 143; getSecondsForX turns 143 back into 1.23, so a
// round trip can lose up to half a pixel.
float SVDazuHorizRulerView::getXForSeconds(double seconds)
{
    return std::round(static_cast<float>(getClientScale() * seconds + getClientOrigin()));
}

double SVDazuHorizRulerView::getSecondsForX(float x)
{
    const float scale = getClientScale();
    // A scale of 0 means there is no client to convert for; time 0 is returned instead of dividing
    // by it.
    return scale > 0 ? (x - getClientOrigin()) / scale : 0.0;
}

// --- Drawing -----------------------------------------------------------------------------------

void SVDazuHorizRulerView::updateCachedImages()
{
    SVDazuView* client = getDazuView();
    SVArrangement* arrangement = getClientArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (!client || !track)
        return;
    const float scale = client->getPixelsPerSecond();
    const bool clock = client->isClockTimeGridForTool();
    // An image is as wide as the widest grid column: one second in the clock grid, else the
    // longest beat. At 100 pixels per second and a longest beat of 0.6 s this gives 60, and images
    // of 61 x 33 are requested. The width therefore depends on both zoom and tempo, which is why
    // changes to the time map mark the images stale.
    const float width = std::trunc(clock ? scale : static_cast<float>(scale * track->getLongestBeatDuration()));
    const float height = getRulerThickness();
    resetCachedImages(width + 1, height + 1);
    struct Shading {
        int32_t kind;
        int32_t shade;
    };
    // The shade is 0 when the ruler does not show snapping, 1 when it does but beat snap is off,
    // and 2 when beat snap is active.
    Shading shading { 0, !client->showsSnapInRuler() ? 0 : (client->isBeatSnapActive() ? 2 : 1) };
    // The order matters: drawItemsInRect takes image 0 for the first beat of a bar and image 1 for
    // the others. The drawing function receives the address of the local shading, whose kind
    // changes between the two rounds, so it must not be kept for later use.
    for (int32_t kind : { 0, 1 }) {
        shading.kind = kind;
        addCachedImage(
            [](SVDazuRulerView*, GNSize size, void* info) {
                auto* s = static_cast<Shading*>(info);
                if (SVAppearance* look = SVAppearance::getCurrentAppearance())
                    look->drawShadedBars(size.width, size.height, s->kind, s->shade, false);
            },
            &shading);
    }
    GNList* images = getCachedImages();
    // Copying is allowed only if there is at least one image and all of them are opaque; one
    // translucent image makes drawItemsInRect blend them all.
    _cachedImagesOpaque = images && images->getCount() > 0;
    for (int32_t i = 0; images && i < images->getCount(); ++i)
        _cachedImagesOpaque = _cachedImagesOpaque && isWhollyOpaque(static_cast<GNImage*>(images->getObjectAtIndex(i)));
    setHasCachedImages(true);
}

void SVDazuHorizRulerView::drawItemsInRect(GNRect rect, GNList* images)
{
    SVDazuView* client = getDazuView();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!client || !context || !images || images->getCount() == 0)
        return;
    auto* barImage = static_cast<GNImage*>(images->getObjectAtIndex(0));
    // If the list holds a single image, the index falls back to 0 and it serves bars and beats
    // alike.
    auto* beatImage = static_cast<GNImage*>(images->getObjectAtIndex(std::min(1, images->getCount() - 1)));
    // 0 asks the client for columns without snap marks. Marks need snapping shown in the ruler,
    // either beat snap or note adaption active, and the consent of drawsSnapGrid.
    int32_t snap = 0;
    if (client->showsSnapInRuler() && (client->isBeatSnapActive() || client->isNoteAdaptionActive())
        && drawsSnapGrid())
        snap = client->getSnapQuanta();
    const bool gridSnap = client->isNoteAdaptionActive();
    const float height = getBounds().size.height;
    // The opacity flag describes only this ruler's own cached images, so any other list is
    // blended.
    const int32_t operation = images == getCachedImages() && _cachedImagesOpaque ? GNCompositeCopy
                                                                                 : GNCompositeSourceOver;
    // The marks' colours, made once for the whole repaint.
    GNColor* gridLight = GNColor::getColorWithRGB(1, 0.5f, 0.5f);
    GNColor* gridDark = GNColor::getColorWithRGB(0.8f, 0, 0);
    GNColor* white = GNColor::getColorWithRGB(1, 1, 1);
    GNColor* grey = GNColor::getColorWithRGB(0.2f, 0.2f, 0.2f);
    client->forEachGridColumn(rect, client->isClockTimeGridForTool(), snap,
        [&](const SVDazuView::GridColumn& column) {
            GNImage* image = column.beatIndex == 0 ? barImage : beatImage;
            // A column narrower than the image cuts it off on the right; in a wider one the image
            // keeps its width and is not stretched.
            const float width = std::min(column.x1 - column.x0, image->getSize().width);
            // The images are a pixel higher than the ruler: their rows are
            // composited as they are, the extra one cut off, rather than
            // scaled down into the ruler's height, which filters every pixel.
            const float rows = std::min(height, image->getSize().height);
            // Columns without width draw no image. An image lower than the ruler is stretched to
            // the ruler's height, while one at least as high is drawn row for row.
            if (width > 0)
                image->compositeFromRectToRect(GNRect { { 0, 0 }, { width, rows } },
                    GNRect { { column.x0, 0 }, { width, rows < height ? height : rows } }, operation);
            context->setLineWidth(1);
            for (float offset : column.snapOffsets) {
                // Adding a half before cutting off the fraction rounds to the nearest pixel, so
                // the one-pixel lines beside each other neither overlap nor leave gaps.
                const float x = std::trunc(column.x0 + offset + 0.5f);
                auto line = [&](float at, GNColor* color) {
                    context->setColor(color);
                    context->drawLine(at, 19, at, 32);
                };
                // While note adaption is active a mark is a red band six pixels wide: for x = 100
                // it covers 99 to 104, with the dark line at 100 and the white one at 101.
                // Otherwise it is a grey line with a white one to its right.
                if (gridSnap) {
                    line(x - 1, gridLight);
                    line(x, gridDark);
                    line(x + 1, white);
                    for (float at = x + 2; at <= x + 4; ++at)
                        line(at, gridLight);
                } else {
                    line(x, grey);
                    line(x + 1, white);
                }
            }
        });
}

void SVDazuHorizRulerView::drawBaseLine(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    const float thickness = getRulerThickness();
    // The lines begin one pixel left of the repainted part. With a thickness of 32 they lie at y
    // 30 in dark grey and y 31 in black.
    const float left = rect.origin.x - 1, right = rect.origin.x + rect.size.width;
    context->setLineWidth(1);
    context->setColor(GNColor::getColorWithRGB(0.333f, 0.333f, 0.333f));
    context->drawLine(left, thickness - 2, right, thickness - 2);
    context->setColor(GNColor::getColorWithRGB(0, 0, 0));
    context->drawLine(left, thickness - 1, right, thickness - 1);
}

// Draws nothing here; drawRect calls it after the labels and before the marker titles, with the
// line width already set to 1.
void SVDazuHorizRulerView::drawTickHook(GNRect) { }

void SVDazuHorizRulerView::drawImageNear(const char* name, float x, GNRect rect)
{
    // The margin of 10 pixels lets an image that starts outside the repainted part still reach
    // into it: for a part from 100 to 300, x from 90 to 310 is drawn.
    if (x < rect.origin.x - 10 || x > rect.origin.x + rect.size.width + 10)
        return;
    if (GNImage* image = GNImage::getImageNamed(str(name)))
        image->compositeToPoint(GNPoint { x, 0 }, GNCompositeSourceOver);
}

void SVDazuHorizRulerView::drawLocator(float startX, float endX, GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    // Two wedges in the locator zone, nine pixels wide, rising towards the
    // range: the start's left of its time, the end's right of it.
    const float bottom = getRulerThickness() - 2;
    context->setLineWidth(1);
    context->setColor(GNColor::getColorWithRGB(0.1f, 0.45f, 0.1f));
    auto wedge = [&](float from, int32_t direction) {
        if (from < rect.origin.x - 10 || from > rect.origin.x + rect.size.width + 10)
            return;
        for (int32_t i = 0; i < 9; ++i) {
            const float x = direction > 0 ? from + i : from + 8 - i;
            // The half pixel puts each one-pixel line on the centre of its pixel column.
            context->drawLine(x + 0.5f, bottom - 2 - (direction > 0 ? 9 - i : i + 1), x + 0.5f, bottom);
        }
    };
    wedge(startX - 9, -1);
    wedge(endX, 1);
}

void SVDazuHorizRulerView::drawLocators(GNRect rect)
{
    if (SVArrangement* arrangement = getClientArrangement())
        drawLocator(getXForSeconds(arrangement->getPlayRangeStart()), getXForSeconds(arrangement->getPlayRangeEnd()),
            rect);
}

GNFont* SVDazuHorizRulerView::getLabelFont()
{
    return GNFont::getSystemFont();
}

GNFont* SVDazuHorizRulerView::getBarNumberFont()
{
    return GNFont::getSystemFont();
}

GNFont* SVDazuHorizRulerView::getTimeLabelFont()
{
    return GNFont::getSystemFont();
}

GNFont* SVDazuHorizRulerView::getSmallFont()
{
    return GNFont::getSystemFontOfSize(9);
}

GNColor* SVDazuHorizRulerView::getTextColor()
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    return look ? look->getBlackColor() : GNColor::getBlackColor();
}

// drawRect uses this for the bar numbers: they turn grey while the ruler shows snapping but beat
// snap is off.
GNColor* SVDazuHorizRulerView::getGridColor()
{
    SVDazuView* client = getDazuView();
    if (client && client->showsSnapInRuler() && !client->isBeatSnapActive())
        return GNColor::getColorWithRGB(0.5f, 0.5f, 0.5f);
    return getTextColor();
}

GNColor* SVDazuHorizRulerView::getClockLabelColor()
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    return look ? look->getDarkGrayColor() : GNColor::getColorWithRGB(0.333f, 0.333f, 0.333f);
}

GNColor* SVDazuHorizRulerView::getDefinitionLabelColor()
{
    return getTextColor();
}

bool SVDazuHorizRulerView::drawsSnapGrid()
{
    return true;
}

std::string SVDazuHorizRulerView::formatTempo(double tempo, int32_t precision)
{
    const int32_t decimals = precision == 3 ? 3 : (precision == 2 ? 2 : 1);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, tempo);
    std::string label = text;
    for (int32_t removed = 0; decimals >= 2 && removed < decimals - 1 && label.back() == '0'; ++removed)
        label.pop_back();
    return label;
}

// Bars are counted from 0 inside and from 1 on the ruler, while bars before the first keep their
// negative number: -1, 0, 1 show as -1, 1, 2, and no bar is called 0.
std::string SVDazuHorizRulerView::formatBarNumber(int32_t bar)
{
    return std::to_string(bar >= 0 ? bar + 1 : bar);
}

// Adds a label for whole seconds counted from the first bar-time definition, not from time 0. The
// caller must have made sure of an arrangement and of a scale above 0, which is divided by here.
void SVDazuHorizRulerView::addClockLabels(std::vector<TextLabel>& labels, GNRect rect)
{
    const float scale = getClientScale();
    const float origin = getClientOrigin();
    SVTimeTrack* track = getClientArrangement()->getTimeTrack();
    SVBarTimeDefinition* first = track ? track->getFirstBarTimeDefinition() : nullptr;
    const double anchor = first ? first->getExternalTime() : 0.0;
    // The view is widened by 18 pixels on the left and 15 on the right, so that a label whose time
    // lies just outside still shows the part that reaches in.
    const double t0 = (rect.origin.x - 18 - origin) / scale;
    const double t1 = (rect.origin.x + rect.size.width + 15 - origin) / scale;
    // At least 30 pixels from one label to the next.
    const int32_t every = 1 + static_cast<int32_t>(30 / scale);
    // s starts at or before the left edge and is negative ahead of the anchor. At 20 pixels per
    // second the spacing is 1 + int(1.5) = 2, so labels stand 40 pixels apart. The remainder test
    // also holds for negative s, which keeps the labels on the same seconds while scrolling.
    for (int32_t s = static_cast<int32_t>(std::floor(t0 - anchor)); anchor + s <= t1; ++s) {
        if (s % every != 0)
            continue;
        const float x = getXForSeconds(anchor + s);
        const int32_t seconds = std::abs(s);
        char text[32];
        // Minutes and seconds come from the absolute value, with the sign written in front: -75
        // becomes "-01:15". The sign makes the text wider, hence the larger shift to the left
        // below.
        std::snprintf(text, sizeof text, s < 0 ? "-%02d:%02d" : "%02d:%02d", seconds / 60, seconds % 60);
        labels.push_back(TextLabel { ClockLabel, text, x - (s < 0 ? 16 : 13), 14 });
    }
}

// Adds the bar numbers in view and, if the client shows them, the signature and tempo of each
// definition. The same preconditions hold as for addClockLabels: an arrangement and a scale above
// 0.
void SVDazuHorizRulerView::addBarLabels(std::vector<TextLabel>& labels, GNRect rect)
{
    const float scale = getClientScale();
    const float origin = getClientOrigin();
    SVDazuView* client = getDazuView();
    SVTimeTrack* track = getClientArrangement()->getTimeTrack();
    if (!track)
        return;
    const double from = (rect.origin.x - 5 - origin) / scale;
    const double to = (rect.origin.x + rect.size.width + 5 - origin) / scale;
    // The columns are asked for in the musical grid and without snap marks, since only their times
    // and beat numbers are needed.
    client->forEachGridColumn(GNRect { { rect.origin.x - 5, 0 }, { rect.size.width + 10, 1 } }, false, 0,
        [&](const SVDazuView::GridColumn& column) {
            // Only the first beat of a bar gets a number. The small tolerance keeps a bar that
            // lies on the left limit from being lost to rounding; the right limit is exclusive.
            if (column.beatIndex != 0 || column.time < from - 1e-9 || column.time >= to)
                return;
            // The lookup is made a microsecond after the bar line, so that a rounded start time
            // cannot fall into the bar before.
            labels.push_back(TextLabel { BarNumberLabel,
                formatBarNumber(track->getBarNumberAtTime(column.time + 1e-6)), getXForSeconds(column.time) + 5, 15 });
        });
    if (!client->showsTimeDefinitionLabels())
        return;
    const int32_t precision = getTempoPrecision();
    GNList* definitions = track->getBarPositions();
    // The definitions lie in time order: the first one in view is looked
    // up, so that a long map costs no more than a short one.
    for (int32_t i = firstDefinitionFrom(definitions, from); definitions && i < definitions->getCount(); ++i) {
        auto* definition = static_cast<SVBarTimeDefinition*>(definitions->getObjectAtIndex(i));
        GN_ASSERT_TEXT(definition, "barDef");
        const double start = definition->getExternalTime();
        // The list is in time order, so nothing after this definition can be in view either.
        if (start >= to)
            break;
        if (start < from)
            continue;
        const float x = getXForSeconds(start);
        // The offsets here must stay in step with the rectangles in findDefinitionLabelAtPoint:
        // the signature 20 pixels and the tempo 35 pixels right of the start, with text at y 11,
        // 19 and 14. If only one side changes, clicks miss the text.
        labels.push_back(TextLabel { NumeratorLabel, std::to_string(definition->getSignatureNum()), x + 20, 11 });
        labels.push_back(TextLabel { DenominatorLabel, std::to_string(definition->getSignatureDenom()), x + 20, 19 });
        labels.push_back(TextLabel { TempoLabel, formatTempo(definition->getTempo(), precision), x + 35, 14 });
    }
}

std::vector<SVDazuHorizRulerView::TextLabel> SVDazuHorizRulerView::getLabelsInRect(GNRect rect)
{
    std::vector<TextLabel> labels;
    SVDazuView* client = getDazuView();
    // This check covers both helpers, which use the arrangement without testing it and divide by
    // the scale.
    if (!client || !getClientArrangement() || getClientScale() <= 0)
        return labels;
    if (client->isClockTimeGridForTool())
        addClockLabels(labels, rect);
    else
        addBarLabels(labels, rect);
    return labels;
}

void SVDazuHorizRulerView::drawRect(GNRect rect)
{
    SVDazuView* client = getDazuView();
    SVArrangement* arrangement = getClientArrangement();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    const float scale = getClientScale();
    if (!client || !arrangement || !context || scale <= 0)
        return;
    // The order of the calls is the stacking order: the base class first, then the base line,
    // indicators, labels, marker titles and, on top, the locators.
    SVDazuRulerView::drawRect(rect);
    drawBaseLine(rect);
    if (client->showsRulerIndicators()) {
        // The start image is placed 9 pixels left of its time and the end image begins at its
        // time. findItemAtPoint looks for the grips on those same outer sides.
        drawImageNear("IndicatorStart", getXForSeconds(arrangement->getSoundStartTime()) - 9, rect);
        drawImageNear("IndicatorEnd", getXForSeconds(arrangement->getSoundEndTime()), rect);
    }
    // Each kind's font and colour looked up once, at its first label.
    struct LabelLook {
        GNFont* font = nullptr;
        GNColor* color = nullptr;
    };
    LabelLook looks[3];
    for (const TextLabel& label : getLabelsInRect(rect)) {
        // Index 0 stands for clock labels, 1 for bar numbers, and 2 for numerators, denominators
        // and tempos, which share one font and colour.
        const int32_t kind = label.kind == ClockLabel ? 0 : (label.kind == BarNumberLabel ? 1 : 2);
        LabelLook& look = looks[kind];
        if (!look.font) {
            look.font = kind == 0 ? getTimeLabelFont() : (kind == 1 ? getBarNumberFont() : getSmallFont());
            look.color = kind == 0 ? getClockLabelColor() : (kind == 1 ? getGridColor() : getDefinitionLabelColor());
        }
        context->setFont(look.font);
        context->setColor(look.color);
        drawText(label.text, label.x, label.y);
    }
    context->setLineWidth(1);
    drawTickHook(rect);
    if (SVTimeTrack* track = arrangement->getTimeTrack()) {
        GNList* markers = track->getTimeMarkers();
        const float height = getBounds().size.height;
        for (int32_t i = 0; markers && i < markers->getCount(); ++i) {
            auto* marker = static_cast<SVTimeMarker*>(markers->getObjectAtIndex(i));
            if (!marker->getTitle())
                continue;
            const float x = getXForSeconds(marker->getStartTime());
            context->setFont(getLabelFont());
            // The title is drawn twice, in white one pixel further right and then in black over
            // it, which gives the letters a light edge on the shaded bars.
            context->setColor(GNColor::getColorWithRGB(1, 1, 1));
            context->drawStringAtPoint(marker->getTitle(), x + 4, height - 3);
            context->setColor(GNColor::getColorWithRGB(0, 0, 0));
            context->drawStringAtPoint(marker->getTitle(), x + 3, height - 3);
        }
    }
    drawLocators(rect);
}

// --- Mouse ---------------------------------------------------------------------------------------

void SVDazuHorizRulerView::clearHitFlags()
{
    // _playPending is not among these flags: mouseDown and mouseUp set and clear it along the path
    // of the upper band.
    _hitPlayRangeStart = _hitPlayRangeEnd = _hitSoundStart = _hitSoundEnd = _hitAnchor = false;
    _inLocatorZone = _isDraggingRange = _isDraggingBeat = false;
}

// The anchor is the start of the first bar-time definition, which is also the earliest, as the
// list is in time order. Without definitions 0 is returned, the same as for an anchor at 0.
double SVDazuHorizRulerView::getAnchorTime()
{
    SVArrangement* arrangement = getClientArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    GNList* definitions = track ? track->getBarPositions() : nullptr;
    if (!definitions || definitions->getCount() == 0)
        return 0;
    return static_cast<SVBarTimeDefinition*>(definitions->getObjectAtIndex(0))->getExternalTime();
}

// Moves the whole time track in steps of the grid while the anchor is dragged. _lastDragX is the
// pointer position up to which the movement has been used; only the rest beyond it is looked at
// here.
void SVDazuHorizRulerView::dragAnchorOnGrid(float x)
{
    SVDazuView* client = getDazuView();
    SVArrangement* arrangement = getClientArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    const float scale = getClientScale();
    if (!client || !track || scale <= 0)
        return;
    _anchorDragPixels = x - _lastDragX;
    const double anchor = getAnchorTime();
    // The snap size, or a bar where there is none (or the bar is the grid).
    int32_t grid = client->getSnapQuanta();
    if (grid <= 0)
        grid = track->getQuantaPerBarAtTime(anchor);
    if (grid <= 0)
        return;
    double snappedTime = anchor;
    // snappedTime starts out as the anchor and receives the grid time for the pointer, so that
    // pixels is the width of the step on screen. If a step is 50 pixels wide, it is taken once the
    // pointer has gone more than 47.
    const int32_t shift = track->getQuantaForTime(anchor + _anchorDragPixels / scale, grid, &snappedTime);
    const float pixels = static_cast<float>((snappedTime - anchor) * scale);
    // A whole grid step, taken once the pointer has come within 3 pixels of
    // where that step puts the anchor (either way).
    if (std::abs(shift) < grid || std::fabs(_anchorDragPixels) <= std::fabs(pixels) - 3)
        return;
    // The setting is switched off only around the shift and then put back, so the play range keeps
    // its times while the map moves and the user's choice survives.
    const bool follows = arrangement->getPlayRangeFollowsTempo();
    arrangement->setPlayRangeFollowsTempo(false);
    client->shiftTimeTrack(shift);
    arrangement->setPlayRangeFollowsTempo(follows);
    client->adaptNotesToChangedTimeItems();
    // Only the step taken is used up. After a step of 50 pixels at a pointer distance of 48, a
    // rest of -2 remains, and the next move is measured from the new position; without this the
    // track would be shifted again on every move.
    _lastDragX += pixels;
    _anchorDragPixels -= pixels;
    setHasCachedImages(false);
}

void SVDazuHorizRulerView::dragTimeItem(double from, double to, int32_t modifierFlags)
{
    SVDazuView* client = getDazuView();
    // The last argument is true unless Alt is held. If the client refuses the move, the undo name
    // and the cached images stay as they are.
    if (!client || !client->moveTimeItem(from, to, (modifierFlags & GNKeyFlagAlt) == 0))
        return;
    if (SVArrangement* arrangement = getClientArrangement())
        if (GNUndoManager* manager = arrangement->getUndoManager())
            manager->setActionName(GNGetLocalizedString("Changing Tempo", "EditorWindow"));
    setHasCachedImages(false);
}

// Sets at most one hit flag and works out _dragOffset from _mouseDownTime, which the caller must
// have set before. It returns false with all five hit flags down when nothing is under the point.
bool SVDazuHorizRulerView::findItemAtPoint(float x, float y)
{
    _hitPlayRangeStart = _hitPlayRangeEnd = _hitSoundStart = _hitSoundEnd = _hitAnchor = false;
    SVDazuView* client = getDazuView();
    SVArrangement* arrangement = getClientArrangement();
    if (!client || !arrangement)
        return false;
    // The height picks the kind of item before x is looked at. With a thickness of 32, y from 20
    // on is the locator zone, 10 to 20 the anchor band, and above that lie the sound indicators.
    const float thickness = getRulerThickness();
    double itemTime = 0;
    if (y >= thickness - kLocatorZone) {
        const double start = arrangement->getPlayRangeStart();
        const double end = arrangement->getPlayRangeEnd();
        // Each grip is centred 4 pixels outside its time and reaches less than 6 pixels to either
        // side: an end at x 200 is caught between 198 and 210, a start there between 190 and 202.
        // Where both lie at the same time, the end wins in the shared pixels because it is tested
        // first.
        if (std::fabs(x - (getXForSeconds(end) + 4)) < kGripReach) {
            _hitPlayRangeEnd = true;
            itemTime = end;
        } else if (std::fabs(x - (getXForSeconds(start) - 4)) < kGripReach) {
            _hitPlayRangeStart = true;
            itemTime = start;
        }
    } else if (y >= thickness - kLocatorZone - 10) {
        // The anchor band: the first definition's start, while the map may
        // be edited in the ruler and the notes do not follow the grid.
        SVTimeTrack* track = arrangement->getTimeTrack();
        GNList* definitions = track ? track->getBarPositions() : nullptr;
        if (definitions && definitions->getCount() > 0 && client->allowsTempoEditingInRuler()
            && !client->isNoteAdaptionActive()) {
            const double anchor = static_cast<SVBarTimeDefinition*>(definitions->getObjectAtIndex(0))->getExternalTime();
            if (std::fabs(x - (getXForSeconds(anchor) - 4)) < kGripReach) {
                _hitAnchor = true;
                itemTime = anchor;
            }
        }
    } else if (client->showsRulerIndicators()) {
        const double start = arrangement->getSoundStartTime();
        const double end = arrangement->getSoundEndTime();
        if (std::fabs(x - (getXForSeconds(start) - 4)) < kGripReach) {
            _hitSoundStart = true;
            itemTime = start;
        } else if (std::fabs(x - (getXForSeconds(end) + 4)) < kGripReach) {
            _hitSoundEnd = true;
            itemTime = end;
        }
    }
    if (!(_hitPlayRangeStart || _hitPlayRangeEnd || _hitSoundStart || _hitSoundEnd || _hitAnchor))
        return false;
    // The offset keeps the item from jumping to the pointer: a start at 2.00 s grabbed at 1.96 s
    // gives 0.04, and dragging the pointer to 3.00 s puts it at 3.04.
    _dragOffset = static_cast<float>(itemTime - _mouseDownTime);
    return true;
}

// Decides what the gesture will do, in this order: a grip under the pointer, a beat grabbed with
// Alt, the upper band with song position and playback, and last the locator zone. Each of the
// first three returns, so a later one is reached only when those before it do not apply.
void SVDazuHorizRulerView::mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount)
{
    SVDazuView* client = getDazuView();
    SVArrangement* arrangement = getClientArrangement();
    if (!client || !arrangement)
        return;
    // The state of the press must be complete before findItemAtPoint, which uses _mouseDownTime.
    // Clearing the flags also drops what an unfinished gesture may have left.
    _mouseDownPoint = GNPoint { x, y };
    _lastDragX = x;
    _anchorDragPixels = 0;
    _dragOffset = 0;
    _mouseDownTime = static_cast<float>(getSecondsForX(x));
    clearHitFlags();
    if (findItemAtPoint(x, y)) {
        // A double click on the anchor opens its text field, and the flag is taken back so that a
        // drag after it does not move the map.
        if (_hitAnchor && clickCount >= 2) {
            _hitAnchor = false;
            beginEditingAnchor();
        } else if (_hitAnchor) {
            // The map as it was, should the notes not follow the drag.
            arrangement->saveTimeTrackEditStart();
        }
        return;
    }
    if (y <= getRulerThickness() - kLocatorZone && (modifierFlags & GNKeyFlagAlt) && client->allowsTempoEditingInRuler()
        && !client->isNoteAdaptionActive()) {
        // Alt on a beat grabs it: the drag changes the tempo before it.
        SVTimeTrack* track = arrangement->getTimeTrack();
        const double beat = track ? track->getNearestBeatTime(_mouseDownTime) : 0;
        // The pointer must be within 4 pixels of the nearest beat, the limit included; otherwise
        // the click is treated as an ordinary one in the upper band.
        if (track && std::fabs(getXForSeconds(beat) - x) <= kBeatGripReach) {
            _isDraggingBeat = true;
            _dragOffset = static_cast<float>(beat - _mouseDownTime);
            // mouseUp returns to this state if the notes cannot follow the changed map.
            arrangement->saveTimeTrackEditStart();
            return;
        }
    }
    if (y <= getRulerThickness() - kLocatorZone) {
        // The upper band moves the song position; a second click plays from
        // there, a held one scrubs.
        SVSonavireApplication* application = sonavireApplication();
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        // While the tempo is edited variably, the labels open their fields.
        const DefinitionLabel label
            = client->forcesMusicalGrid() ? findDefinitionLabelAtPoint(GNPoint { x, y }) : DefinitionLabel {};
        // A click on a signature or tempo label leaves playback running; anywhere else in the band
        // it stops it.
        if (!label.definition && application && manager && manager->isPlaying())
            application->stopPlayback();
        // A timer left from the first click of a double click must not start scrubbing while the
        // second one plays or opens a field.
        cancelPlayTimer();
        _playPending = false;
        if (clickCount >= 2) {
            if (label.definition)
                beginEditingDefinition(label.definition, label.part, label.rect);
            else if (application)
                application->play();
            return;
        }
        // A single click on a label does nothing more, so that the song position stays while the
        // user goes on to the second click.
        if (label.definition)
            return;
        // From here three things can happen: the timer fires and scrubbing starts, a drag starts
        // it earlier, or the release comes first and cancels the timer. startPlaybackFromClick
        // checks both flags, so it starts only once.
        _playPending = true;
        _playStarted = false;
        _playTimer = GNTimer::scheduledTimerWithFunction(&SVDazuHorizRulerView::playTimerFired, this, kScrubDelay, false);
        client->setCurrentPosition(_mouseDownTime);
        return;
    }
    _inLocatorZone = true;
    if (clickCount == 2) {
        // A double click in the locator zone fits the play range around the selected notes, from
        // the earliest start to the latest end whatever their order in the list.
        GNList* notes = client->getSelectedNotes();
        double start = 0, end = 0;
        for (int32_t i = 0; notes && i < notes->getCount(); ++i) {
            auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
            start = i == 0 ? note->getStartTime() : std::min(start, note->getStartTime());
            end = i == 0 ? note->getEndTime() : std::max(end, note->getEndTime());
        }
        // With nothing selected both times are 0, so a span under 0.0001 s falls back to the whole
        // arrangement, from its earliest note start to its latest note end.
        if (end - start < 0.0001) {
            start = arrangement->getEarliestNoteStartTime();
            end = arrangement->getLatestNoteEndTime();
        }
        arrangement->setPlayRange(true, start, end,
            client->isBeatSnapActiveForModifiers(modifierFlags) ? client->getSnapQuanta() : 0);
        namePlayRangeStep(arrangement);
    } else if (modifierFlags & GNKeyFlagShift) {
        // Shift sets the start here and Command the end, and the limit then counts as grabbed, so
        // the same press can go on as a drag. The offset is taken from the value read back, as the
        // arrangement may have settled on another time than the one clicked.
        setPlayRangeStart(_mouseDownTime);
        _hitPlayRangeStart = true;
        _dragOffset = static_cast<float>(arrangement->getPlayRangeStart() - _mouseDownTime);
    } else if (modifierFlags & GNKeyFlagCommand) {
        setPlayRangeEnd(_mouseDownTime);
        _hitPlayRangeEnd = true;
        _dragOffset = static_cast<float>(arrangement->getPlayRangeEnd() - _mouseDownTime);
    } else {
        // A plain click only moves the song position. If the pointer then travels more than 4
        // pixels, mouseDragged sets a range from this point instead.
        client->setCurrentPosition(_mouseDownTime);
    }
    setNeedsDisplay();
}

SVDazuHorizRulerView::DefinitionLabel SVDazuHorizRulerView::findDefinitionLabelAtPoint(GNPoint point)
{
    SVDazuView* client = getDazuView();
    SVArrangement* arrangement = getClientArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    // The clock grid draws no signature or tempo labels, so nothing can be hit there.
    if (!client || !track || client->isClockTimeGridForTool())
        return {};
    auto holds = [point](GNRect rect) {
        return point.x >= rect.origin.x && point.x < rect.origin.x + rect.size.width && point.y >= rect.origin.y
            && point.y < rect.origin.y + rect.size.height;
    };
    GNList* definitions = track->getBarPositions();
    // Only definitions starting at most 70 pixels left of the point have a
    // label under it.
    for (int32_t i = firstDefinitionFrom(definitions, getSecondsForX(point.x - 70));
         definitions && i < definitions->getCount(); ++i) {
        auto* definition = static_cast<SVBarTimeDefinition*>(definitions->getObjectAtIndex(i));
        const float g = getXForSeconds(definition->getExternalTime());
        // Definitions further on start still further right, and their labels with them.
        if (g > point.x)
            break;
        const float h = g + 20;
        // For a definition at x 100 the numerator is hit from 120 to 127 and y 4 to 11, the
        // denominator in the same columns from y 12 to 19, and the tempo from 135 to 165 and y 7
        // to 14. The tempo ends 65 pixels from the start, within the 70 that the search allows; a
        // wider label would need a larger value there.
        const DefinitionLabel parts[] = {
            { definition, NumeratorPart, GNRect { { h, 4 }, { 7, 7 } } },
            { definition, DenominatorPart, GNRect { { h, 12 }, { 7, 7 } } },
            { definition, TempoPart, GNRect { { g + 35, 7 }, { 30, 7 } } },
        };
        for (const DefinitionLabel& part : parts)
            if (holds(part.rect))
                return part;
    }
    return {};
}

// Gives a small label rectangle room for a text field of at least 20 x 13, growing it evenly
// around its middle: 7 x 7 at (120, 4) becomes 20 x 13 at (114, 1). Larger sides are kept.
GNRect SVDazuHorizRulerView::expandHitRect(GNRect rect)
{
    if (rect.size.width < 20) {
        rect.origin.x -= std::floor((20 - rect.size.width) / 2);
        rect.size.width = 20;
    }
    if (rect.size.height < 13) {
        rect.origin.y -= std::floor((13 - rect.size.height) / 2);
        rect.size.height = 13;
    }
    return rect;
}

void SVDazuHorizRulerView::endEditingDefinition()
{
    // The local reference keeps the field alive while the member is cleared first, so a call that
    // comes back here during the removal finds nothing to do. The responder is taken away before
    // the removal, so that the field has no ruler left to report to.
    if (GNRef<GNTextField> field = _definitionField) {
        _definitionField.reset();
        field->setResponder(nullptr);
        if (field->getSuperview())
            field->removeFromSuperview();
    }
    _editedDefinition.reset();
}

// Opens one field over the label for the tempo, numerator or denominator. An edit already open is
// closed without being applied, even if the new request is then turned down.
void SVDazuHorizRulerView::beginEditingDefinition(SVBarTimeDefinition* definition, int32_t part, GNRect rect)
{
    endEditingDefinition();
    // The range test relies on TempoPart being the lowest and DenominatorPart the highest of the
    // part values.
    if (!definition || part < TempoPart || part > DenominatorPart)
        return;
    GNOwned<GNTextField> field = GNTextField::allocAndInit();
    field->setFont(getSmallFont());
    field->setResponder(this);
    field->setFrame(expandHitRect(rect));
    if (part == TempoPart) {
        GNOwned<GNNumberFormatter> formatter = GNNumberFormatter::allocAndInit();
        formatter->setPrecision(getTempoPrecision());
        formatter->setMinValue(static_cast<float>(SVBarTimeDefinition::kMinimumTempo));
        formatter->setMaxValue(static_cast<float>(SVBarTimeDefinition::kMaximumTempo));
        field->setFormatter(formatter.get());
        field->setFloatValue(static_cast<float>(definition->getTempo()));
        // The action name is all that tells performAction which of the three values was edited.
        field->setActionName(str("EditTimeDefinitionTempo"));
    } else if (part == NumeratorPart) {
        field->setFormatter(SVSignatureNumFormatter::allocAndInit().get());
        field->setIntValue(definition->getSignatureNum());
        field->setActionName(str("EditTimeDefinitionNumerator"));
    } else {
        field->setFormatter(SVSignatureDenomFormatter::allocAndInit().get());
        field->setIntValue(definition->getSignatureDenom());
        field->setActionName(str("EditTimeDefinitionDenominator"));
    }
    // Definition and field are remembered before editing begins, because performAction reads both
    // when the field reports.
    _editedDefinition = definition;
    _definitionField = field.get();
    addSubview(field.get());
    field->beginEditing();
}

// Receives the results of the text fields. Each branch takes what it needs from the field and the
// members, closes the edit and then applies the value; names that are not the ruler's own go to
// the base class.
void SVDazuHorizRulerView::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (name && name->isEqualToCString("EditTimeTrackAnchor")) {
        // endEditingAnchor clears the member, so this reference keeps the field alive until its
        // number has been read.
        GNRef<GNTextField> field = _anchorField;
        endEditingAnchor();
        SVDazuView* client = getDazuView();
        SVArrangement* arrangement = getClientArrangement();
        SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
        GNList* definitions = track ? track->getBarPositions() : nullptr;
        const int32_t bars = field ? field->getIntValue() : 0;
        if (!client || !definitions || definitions->getCount() == 0 || bars == 0)
            return;
        // The product is formed in 64 bits, so that a very large number of bars cannot overflow
        // before the limits below are checked.
        const int64_t quanta
            = int64_t(bars) * static_cast<SVBarTimeDefinition*>(definitions->getObjectAtIndex(0))->getQuantaPerBar();
        // Shifts beyond what a time track holds, or that would read as its
        // one-bar steps (1 and -1), change nothing.
        if (quanta == 1 || quanta == -1 || quanta > INT32_MAX / 2 || quanta < INT32_MIN / 2)
            return;
        arrangement->saveTimeTrackEditStart();
        // The play range stays where it is while the map moves under it.
        const bool follows = arrangement->getPlayRangeFollowsTempo();
        arrangement->setPlayRangeFollowsTempo(false);
        client->shiftTimeTrack(static_cast<int32_t>(quanta));
        arrangement->setPlayRangeFollowsTempo(follows);
        client->adaptNotesToChangedTimeItems();
        setHasCachedImages(false);
        setNeedsDisplay();
        return;
    }
    if (name && name->isEqualToCString("EditMarkerTitle")) {
        GNRef<GNTextField> field = _markerTitleField;
        GNRef<SVTimeMarker> marker = _editedMarker;
        GNString* title = field ? field->getStringValue() : nullptr;
        // An empty title is not taken over, so the marker keeps the one it had; the field is
        // closed in either case.
        if (marker && title && title->getLength() > 0) {
            // A copy: the field's text is edited in place by the next edit.
            marker->_setTitle(GNString::createWithString(title));
            if (SVArrangement* arrangement = getClientArrangement())
                if (GNUndoManager* manager = arrangement->getUndoManager(); manager && manager->getCurrentFrame())
                    manager->closeCurrentFrame();  // the next edit is a step of its own
        }
        endEditingMarkerTitle();
        // The field lay in the root view, so that is what must be repainted where it was. The
        // keyboard focus then goes back to the client view.
        if (GNWindow* window = getWindow()) {
            if (GNRootView* root = window->getRootView())
                root->setNeedsDisplay();
            if (GNView* client = getClientView())
                window->makeFirstResponder(client);
        }
        setNeedsDisplay();
        return;
    }
    const bool tempo = name && name->isEqualToCString("EditTimeDefinitionTempo");
    const bool numerator = name && name->isEqualToCString("EditTimeDefinitionNumerator");
    const bool denominator = name && name->isEqualToCString("EditTimeDefinitionDenominator");
    if (!tempo && !numerator && !denominator) {
        SVDazuRulerView::performAction(action);
        return;
    }
    // Both members are cleared by endEditingDefinition, so they are held here first. Closing the
    // field before the change also means that no field is left over a label that is about to move.
    GNRef<GNTextField> field = _definitionField;
    GNRef<SVBarTimeDefinition> definition = _editedDefinition;
    endEditingDefinition();
    SVDazuView* client = getDazuView();
    if (!field || !definition || !client)
        return;
    if (tempo)
        client->setTempoAtPosition(std::clamp<double>(field->getFloatValue(), SVBarTimeDefinition::kMinimumTempo,
            SVBarTimeDefinition::kMaximumTempo), definition, false, true);
    else if (numerator)
        client->setSignatureNumerator(definition, field->getIntValue());
    else
        client->setSignatureDenominator(definition, field->getIntValue());
    // A new tempo or signature can change the longest beat, on which the width of the cached
    // images depends.
    setHasCachedImages(false);
    setNeedsDisplay();
}

void SVDazuHorizRulerView::endEditingAnchor()
{
    if (GNRef<GNTextField> field = _anchorField) {
        _anchorField.reset();
        field->setResponder(nullptr);
        if (field->getSuperview())
            field->removeFromSuperview();
    }
}

// Opens a field in which a number of bars is typed by which the time track is to be shifted.
// Without definitions there is no anchor to move, and no field appears.
void SVDazuHorizRulerView::beginEditingAnchor()
{
    endEditingAnchor();
    SVArrangement* arrangement = getClientArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    GNList* definitions = track ? track->getBarPositions() : nullptr;
    if (!definitions || definitions->getCount() == 0)
        return;
    const double anchor = static_cast<SVBarTimeDefinition*>(definitions->getObjectAtIndex(0))->getExternalTime();
    GNOwned<GNTextField> field = GNTextField::allocAndInit();
    field->setFont(getSmallFont());
    field->setResponder(this);
    // The field starts 4 pixels right of the anchor: for an anchor at x 100 this gives 96 + 8 =
    // 104, which leaves the grip on its left side visible.
    field->setFrame(std::round(getClientScale() * float(anchor) + getClientOrigin() - 4) + 8, 2, 50, 16);
    field->setStringValue(str("+8 bars"));
    field->setActionName(str("EditTimeTrackAnchor"));
    _anchorField = field.get();
    addSubview(field.get());
    field->beginEditing();
}

// Makes the marker current, sets the play range to its span and moves the song position to its
// start. The current marker changes even when the rest cannot be done, so null clears it.
void SVDazuHorizRulerView::selectMarker(SVTimeMarker* marker)
{
    _currentMarker = marker;
    SVDazuView* client = getDazuView();
    SVArrangement* arrangement = getClientArrangement();
    if (!marker || !client || !arrangement || !marker->getTimeTrack())
        return;
    SVSonavireApplication* application = sonavireApplication();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // Running playback is stopped before the range and position change and started again after, so
    // that it goes on from the marker.
    const bool playing = application && manager && manager->isPlaying();
    if (playing)
        application->stopPlayback();
    const double start = marker->getStartTime();
    // An end before the start is raised to the start, which gives an empty range and not a
    // reversed one.
    arrangement->setPlayRange(true, start, std::max(start, marker->getEndTime()), 0);
    client->setCurrentPosition(static_cast<float>(start));
    setNeedsDisplay();
    if (playing)
        application->play();
}

SVTimeMarker* SVDazuHorizRulerView::getNextMarker()
{
    SVArrangement* arrangement = getClientArrangement();
    GNList* markers = arrangement && arrangement->getTimeTrack() ? arrangement->getTimeTrack()->getTimeMarkers() : nullptr;
    if (!markers || markers->getCount() == 0)
        return nullptr;
    // Without a current marker, or with one no longer in the list, the index is -1 and the first
    // marker comes next. After the last marker the result is null; it does not wrap round.
    const int32_t index = _currentMarker ? markers->getIndexOfObjectIdenticalTo(_currentMarker) : -1;
    return index + 1 < markers->getCount() ? static_cast<SVTimeMarker*>(markers->getObjectAtIndex(index + 1)) : nullptr;
}

SVTimeMarker* SVDazuHorizRulerView::getPreviousMarker()
{
    SVArrangement* arrangement = getClientArrangement();
    GNList* markers = arrangement && arrangement->getTimeTrack() ? arrangement->getTimeTrack()->getTimeMarkers() : nullptr;
    if (!markers || markers->getCount() == 0)
        return nullptr;
    int32_t index = _currentMarker ? markers->getIndexOfObjectIdenticalTo(_currentMarker) : -1;
    // Without a current marker the search starts behind the last one: of three markers, index 3
    // leads to marker 2. Before the first marker the result is null.
    if (index < 0)
        index = markers->getCount();
    return index > 0 ? static_cast<SVTimeMarker*>(markers->getObjectAtIndex(index - 1)) : nullptr;
}

GNRect SVDazuHorizRulerView::getMarkerLabelRect(SVTimeMarker* marker)
{
    // A marker that belongs to no time track gets an empty rectangle, which no point can hit.
    if (!marker || !marker->getTimeTrack())
        return GNRect {};
    GNString* title = marker->getTitle();
    // A marker without a title still gets a strip 10 pixels wide, so it can be double-clicked and
    // given one.
    const float width = title ? getLabelFont()->getSizeOfString(title).width : 0;
    return GNRect { { std::round(getXForSeconds(marker->getStartTime())), getBounds().size.height - 12 },
        { width + 10, 12 } };
}

// Where labels overlap, the marker that comes first in the list is found.
SVTimeMarker* SVDazuHorizRulerView::findMarkerAtPoint(GNPoint point)
{
    SVArrangement* arrangement = getClientArrangement();
    GNList* markers = arrangement && arrangement->getTimeTrack() ? arrangement->getTimeTrack()->getTimeMarkers() : nullptr;
    for (int32_t i = 0; markers && i < markers->getCount(); ++i) {
        auto* marker = static_cast<SVTimeMarker*>(markers->getObjectAtIndex(i));
        const GNRect label = getMarkerLabelRect(marker);
        if (point.x >= label.origin.x && point.x < label.origin.x + label.size.width && point.y >= label.origin.y
            && point.y < label.origin.y + label.size.height)
            return marker;
    }
    return nullptr;
}

void SVDazuHorizRulerView::endEditingMarkerTitle()
{
    if (GNRef<GNTextField> field = _markerTitleField) {
        _markerTitleField.reset();
        field->setResponder(nullptr);
        if (field->getSuperview())
            field->removeFromSuperview();
    }
    _editedMarker.reset();
}

void SVDazuHorizRulerView::beginEditingMarkerTitle(SVTimeMarker* marker)
{
    endEditingMarkerTitle();
    // The root view of the ruler's window, else the one its client lies in.
    GNRootView* root = getWindow() ? getWindow()->getRootView() : nullptr;
    for (GNView* view = getClientView(); view && !root; view = view->getSuperview())
        root = dynamic_cast<GNRootView*>(view);
    if (!marker || !root)
        return;
    const GNRect label = getMarkerLabelRect(marker);
    // The field is added to the root view and not to the ruler, so the label's corner has to be
    // converted to that view's coordinates.
    const GNPoint origin = convertPointToView(label.origin, root);
    GNOwned<GNTextField> field = GNTextField::allocAndInit();
    field->setFont(GNFont::getSystemFont());
    field->setResponder(this);
    field->setActionName(str("EditMarkerTitle"));
    // The field gets a copy, so that typing does not change the marker's own title before the edit
    // is confirmed. An untitled marker starts with empty text.
    field->setStringValue(GNString::createWithString(marker->getTitle() ? marker->getTitle() : str("")));
    // The field is centred on the label's height: for a label 12 high it begins 3 pixels above it
    // and is 18 high. It is at least 100 pixels wide, so short titles leave room to type.
    field->setFrame(origin.x, origin.y + label.size.height / 2 - 9, std::max(label.size.width + 12, 100.0f), 18);
    _markerTitleField = field.get();
    _editedMarker = marker;
    root->addSubview(field.get());
    field->beginEditing();
    selectMarker(marker);
}

// Catches a double click of button 1 on a marker label before the usual mouse handling, which
// would otherwise treat it as a click in the locator zone. Other events go on to the base class.
bool SVDazuHorizRulerView::handleEvent(GNEvent* event)
{
    if (event && event->getType() == GNEventTypeMouseDown && event->getMouseButton() == 1 && event->getClickCount() == 2)
        if (SVTimeMarker* marker = findMarkerAtPoint(convertPointFromScreen(event->getMouseLocation()))) {
            beginEditingMarkerTitle(marker);
            return true;
        }
    return SVDazuRulerView::handleEvent(event);
}

void SVDazuHorizRulerView::cancelPlayTimer()
{
    // Does nothing when no timer is waiting. The local reference keeps the timer alive until it
    // has been invalidated.
    if (GNRef<GNTimer> timer = _playTimer) {
        _playTimer.reset();
        timer->invalidate();
    }
}

// Static, as the timer calls a plain function and passes the ruler as an untyped pointer. The
// member is cleared first because the timer does not repeat and is done once it has fired.
void SVDazuHorizRulerView::playTimerFired(void* ruler)
{
    auto* self = static_cast<SVDazuHorizRulerView*>(ruler);
    self->_playTimer.reset();
    self->startPlaybackFromClick();
}

// Called by the timer or by the first drag, whichever comes first; _playStarted keeps the other
// from starting playback a second time. After the release _playPending is down and nothing starts.
void SVDazuHorizRulerView::startPlaybackFromClick()
{
    SVDazuView* client = getDazuView();
    SVSonavireApplication* application = sonavireApplication();
    if (!client || !application || !_playPending || _playStarted)
        return;
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    if (manager && manager->isPlaying()) {
        client->stopFollowTimer();
        application->stopPlayback();
    }
    GNAudioDevice* device = manager ? manager->getDevice() : nullptr;
    // Without a device or an output channel _playStarted stays false, so each further drag tries
    // again.
    if (!device || device->getOutputChannelCount() <= 0)
        return;
    application->setRunningSongTime(client->getCurrentTime());
    application->startPlayingWithMode(GNAudioTimeManager::PlayModeScrubbing);
    _playStarted = true;
}

void SVDazuHorizRulerView::mouseDragged(float x, float, float, float, int32_t modifierFlags)
{
    SVDazuView* client = getDazuView();
    SVArrangement* arrangement = getClientArrangement();
    if (!client || !arrangement)
        return;
    const double t = getSecondsForX(x);
    const bool free = (modifierFlags & GNKeyFlagAlt) != 0;
    // While a click in the upper band is held, the pointer only moves the playing time; no item
    // can be grabbed at the same time.
    if (_playPending) {
        // Dragging before the delay scrubs at once.
        if (!_playStarted)
            startPlaybackFromClick();
        if (SVSonavireApplication* application = sonavireApplication())
            application->setRunningSongTime(t);
        return;
    }
    if (_hitPlayRangeStart)
        setPlayRangeStart(t + _dragOffset);
    else if (_hitPlayRangeEnd)
        setPlayRangeEnd(t + _dragOffset);
    else if (_hitSoundStart) {
        double time = t + _dragOffset;
        // Within 5 pixels of the play range's start the sound start settles on it, unless Alt is
        // held. The distance is measured on screen, so the pull covers less time the further the
        // view is zoomed in.
        if (!free && std::fabs(getXForSeconds(time) - getXForSeconds(arrangement->getPlayRangeStart())) <= 5)
            time = arrangement->getPlayRangeStart();
        setSoundStartTime(time);
        client->setNeedsDisplay();
    } else if (_hitSoundEnd) {
        double time = t + _dragOffset;
        if (!free && std::fabs(getXForSeconds(time) - getXForSeconds(arrangement->getPlayRangeEnd())) <= 5)
            time = arrangement->getPlayRangeEnd();
        setSoundEndTime(time);
        client->setNeedsDisplay();
    } else if (_inLocatorZone && std::fabs(x - _mouseDownPoint.x) > kRangeDragThreshold) {
        // Taking the smaller and larger of the two times lets the range be drawn to the left as
        // well. The grid argument is 0 here; mouseUp snaps the finished range.
        _isDraggingRange = true;
        arrangement->setPlayRange(true, std::min<double>(_mouseDownTime, t), std::max<double>(_mouseDownTime, t), 0);
    } else if (_hitAnchor && client->isBeatSnapActiveForModifiers(modifierFlags)) {
        // With beat snap active the anchor moves in whole grid steps; otherwise the branch below
        // lets it follow the pointer.
        dragAnchorOnGrid(x);
    } else if (_hitAnchor) {
        // The anchor follows the pointer freely, and settles on the sound
        // start when it comes near it (unless Alt is held).
        dragTimeItem(getAnchorTime(), t + _dragOffset, modifierFlags);
        SVTimeTrack* track = arrangement->getTimeTrack();
        const double soundStart = arrangement->getSoundStartTime();
        if (!free && track && std::fabs(getXForSeconds(getAnchorTime()) - getXForSeconds(soundStart)) <= kAnchorSnapReach
            && getAnchorTime() != soundStart) {
            // This sets the start directly and not through dragTimeItem, so the change of the time
            // scale has to be announced here.
            track->setStartTime(soundStart);
            client->postTimeScaleDidChange();
        }
    } else if (_isDraggingBeat) {
        // The grabbed beat goes from where the last move left it to the
        // pointer.
        dragTimeItem(getSecondsForX(_lastDragX) + _dragOffset, t + _dragOffset, modifierFlags);
        _lastDragX = x;
    } else {
        // Nothing was grabbed, or the pointer has not gone far enough yet, so no redraw is needed.
        return;
    }
    setNeedsDisplay();
}

bool SVDazuHorizRulerView::mouseUp(float x, float, int32_t modifierFlags)
{
    SVDazuView* client = getDazuView();
    SVArrangement* arrangement = getClientArrangement();
    if (!client || !arrangement)
        return true;
    if (_playPending) {
        // The release ends what the held click started.
        cancelPlayTimer();
        _playPending = false;
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        SVSonavireApplication* application = sonavireApplication();
        if (application && manager && manager->isPlaying())
            application->stopPlayback();
        return true;
    }
    // A press that moved at most one pixel counts as a click and is not snapped, so touching a
    // grip does not shift a limit that lies off the grid. The modifier keys held at the release
    // decide whether snapping applies.
    if (client->isBeatSnapActiveForModifiers(modifierFlags) && std::fabs(x - _mouseDownPoint.x) > 1) {
        const int32_t grid = client->getSnapQuanta();
        if (_hitPlayRangeStart)
            arrangement->snapPlayRangeStart(grid);
        else if (_hitPlayRangeEnd)
            arrangement->snapPlayRangeEnd(grid);
        else if (_isDraggingRange)
            arrangement->snapPlayRange(grid);
        else if (_hitSoundStart) {
            arrangement->snapSoundStart(grid);
            client->setNeedsDisplay();
        } else if (_hitSoundEnd)
            arrangement->snapSoundEnd(grid);
    }
    if (_hitPlayRangeStart || _hitPlayRangeEnd || _isDraggingRange)
        namePlayRangeStep(arrangement);
    _anchorDragPixels = 0;
    if (_hitAnchor || _isDraggingBeat) {
        // The notes follow the moved map; where they cannot, the map goes
        // back to what it was at the mouse down.
        if (!client->adaptNotesToChangedTimeItems()) {
            // Relies on saveTimeTrackEditStart, which mouseDown calls both for the anchor and for
            // a grabbed beat.
            arrangement->applyTimeTrackChange();
            client->postTimeScaleDidChange();
        }
        setHasCachedImages(false);
    }
    // The flags are cleared last, since the snapping, the undo name and the fitting of the notes
    // above all depend on them.
    clearHitFlags();
    setNeedsDisplay();
    return true;
}

void SVDazuHorizRulerView::setPlayRangeStart(double seconds)
{
    if (SVArrangement* arrangement = getClientArrangement())
        arrangement->setPlayRangeStart(seconds);
}

void SVDazuHorizRulerView::setPlayRangeEnd(double seconds)
{
    if (SVArrangement* arrangement = getClientArrangement())
        arrangement->setPlayRangeEnd(seconds);
}

void SVDazuHorizRulerView::setSoundStartTime(double seconds)
{
    SVArrangement* arrangement = getClientArrangement();
    if (!arrangement)
        return;
    // The end is pushed along first, so the start never lies after it: with a sound from 2 to 5, a
    // start of 6 gives 6 to 6.
    if (seconds > arrangement->getSoundEndTime())
        arrangement->_setSoundEndTime(seconds);
    arrangement->_setSoundStartTime(seconds);
}

void SVDazuHorizRulerView::setSoundEndTime(double seconds)
{
    SVArrangement* arrangement = getClientArrangement();
    if (!arrangement)
        return;
    // The mirror image of setSoundStartTime: with a sound from 2 to 5, an end of 1 first moves the
    // start to 1 and gives 1 to 1.
    if (seconds < arrangement->getSoundStartTime())
        arrangement->_setSoundStartTime(seconds);
    arrangement->_setSoundEndTime(seconds);
}

void SVDazuHorizRulerView::updateCursorForPoint(GNPoint point, int32_t)
{
    // Below this height the pointer is in the locator zone and gets the ruler's own cursor; above
    // it null takes that cursor away again.
    if (point.y > getRulerThickness() - kLocatorZone) {
        if (!_locatorCursor) {
            // A vertical bar with a bracket, made once: the play range is set here.
            if (GNImage* image = GNImage::getImageWithSize(GNSize { 16, 16 })) {
                // Drawing goes into the image only between lockFocus and unlockFocus, which must
                // stay paired even when there is no context.
                image->lockFocus();
                if (GNGraphicsContext* context = GNGraphicsContext::getCurrentContext()) {
                    context->setColor(GNColor::getColorWithRGB(0, 0, 0));
                    context->fillRect(7, 1, 1, 14);
                    context->fillRect(3, 9, 9, 1);
                    context->fillRect(3, 6, 1, 4);
                    context->fillRect(11, 6, 1, 4);
                }
                image->unlockFocus();
                // The hot spot (7, 9) is where the vertical bar at x 7 crosses the horizontal one
                // at y 9.
                _locatorCursor = GNCursor::getCursorWithImage(image, GNPoint { 7, 9 });
            }
        }
        setCursor(_locatorCursor);
    } else {
        setCursor(nullptr);
    }
}

/*
 * Draws the summed frequency response of a set of equalizers and lets the user drag a handle for
 * each. Two lists run in parallel, the equalizers and the flag storage registered with each at the
 * same index, so adding and removing must keep them in step. A drag writes no value directly: it
 * queues parameter events. While the timer runs, each tick takes the change flags and asks for a
 * redisplay if one was set, and drawing then evaluates the responses anew for each pixel column.
 */
#include "GNAudio/UserInterface/GNAudioEqualizerGraphView.h"

#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNParametricEqualizer.h"
#include "GNAudio/GNPeakingEqualizer.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNTimer.h"

#include <cmath>

GN_DEFINE_CLASS(GNAudioEqualizerGraphView, GNControl)
{
}

namespace {

constexpr double kRedrawInterval = 0.05;
// Pixels between two vertical grid lines.
constexpr int32_t kGridSpacing = 60;
// Parameters whose changes redraw the graph: gain, frequency and Q.
constexpr int32_t kWatchedParameters = 3;

// Change of base: 8 gives ln 8 / ln 2 = 3. The argument must be above zero, as zero gives minus
// infinity and a negative value NaN.
float log2Of(float value)
{
    return std::log(value) / std::log(2.0f);
}

GNColor* keptColor(float red, float green, float blue)
{
    // detach gives up the reference without releasing it, so a colour kept in a getter's static
    // pointer is never let go.
    return GNColor::createColorWithRGB(red, green, blue).detach();
}

}  // namespace

GNAudioEqualizerGraphView::GNAudioEqualizerGraphView() = default;

GNAudioEqualizerGraphView::~GNAudioEqualizerGraphView() = default;

void GNAudioEqualizerGraphView::initObject()
{
    GNControl::initObject();
    _equalizers = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
    _flagStorages = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
}

void GNAudioEqualizerGraphView::releaseObjects()
{
    // The timer holds a plain pointer to this view, so it stops first: a tick after the lists were
    // reset would dereference null. The equalizers are then unhooked while both lists still exist.
    stopRedrawTimer();
    if (_equalizers)
        removeAllEqualizers();
    _equalizers.reset();
    _flagStorages.reset();
    _selectedEqualizer.reset();
    GNControl::releaseObjects();
}

void GNAudioEqualizerGraphView::addEqualizer(GNParametricEqualizer* equalizer)
{
    if (!equalizer)
        return;
    _equalizers->addObject(equalizer);
    GNStorage* flags = GNStorage::create();
    equalizer->addParameterStorage(flags);
    _flagStorages->addObject(flags);
    setNeedsDisplay();
}

void GNAudioEqualizerGraphView::removeAllEqualizers()
{
    // Each storage has to be taken off the very equalizer it was registered with, so the lists are
    // cleared only after this loop. It ends with the shorter list, which keeps the index valid in
    // both.
    for (int32_t i = 0; i < _equalizers->getCount() && i < _flagStorages->getCount(); ++i)
        static_cast<GNParametricEqualizer*>(_equalizers->getObjectAtIndex(i))
            ->removeParameterStorage(static_cast<GNStorage*>(_flagStorages->getObjectAtIndex(i)));
    _flagStorages = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
    _equalizers->removeAllObjects();
    setNeedsDisplay();
}

void GNAudioEqualizerGraphView::setSelectedEqualizer(GNParametricEqualizer* equalizer)
{
    // removeAllEqualizers leaves the selection set, so it shows again when the same equalizer is
    // added back.
    _selectedEqualizer = equalizer;
    setNeedsDisplay();
}

// --- Geometry --------------------------------------------------------------------------------------

float GNAudioEqualizerGraphView::xForFrequency(float hertz)
{
    // Every octave takes the same width. The axis spans log2(22050 / 8), about 11.43 octaves, so
    // in a view 300 pixels wide 1000 Hz, 6.97 octaves above the lowest frequency, lies at about
    // 300 × 6.97 / 11.43 = 183.
    const float low = log2Of(kLowestFrequency);
    const float high = log2Of(kHighestFrequency);
    return getBounds().size.width * (log2Of(hertz) - low) / (high - low);
}

float GNAudioEqualizerGraphView::frequencyForX(float x)
{
    // Inverse of xForFrequency: half the width gives the geometric middle, the root of 8 × 22050 =
    // 420 Hz. A view without width gives the lowest frequency instead of dividing by zero. x is
    // not limited, so points outside the view lead beyond the axis.
    const float low = log2Of(kLowestFrequency);
    const float high = log2Of(kHighestFrequency);
    const float width = getBounds().size.width;
    return std::pow(2.0f, low + (high - low) * (width > 0 ? x / width : 0.0f));
}

float GNAudioEqualizerGraphView::yForResponse(float hertz, GNParametricEqualizer* equalizer)
{
    // 0 dB lies at half the height and y grows downwards, hence the subtraction: in a view 200
    // pixels high +12 dB gives 100 - 12 / 24 × 100 = 50.
    const float half = getBounds().size.height / 2;
    return half - (equalizer->getMagnitudeResponse(hertz) / kHalfScale) * half;
}

float GNAudioEqualizerGraphView::yForCombinedResponse(float hertz)
{
    // Decibels add where linear gains multiply: +6 dB and -2 dB draw as +4 dB. An empty list
    // leaves 0, a flat line at half the height.
    float decibels = 0;
    for (int32_t i = 0; i < _equalizers->getCount(); ++i)
        decibels += static_cast<GNParametricEqualizer*>(_equalizers->getObjectAtIndex(i))->getMagnitudeResponse(hertz);
    const float half = getBounds().size.height / 2;
    return half - (decibels / kHalfScale) * half;
}

float GNAudioEqualizerGraphView::gainForPoint(GNPoint point)
{
    const float half = getBounds().size.height / 2;
    return half > 0 ? -kHalfScale * (point.y - half) / half : 0.0f;
}

GNParametricEqualizer* GNAudioEqualizerGraphView::equalizerAtPoint(GNPoint point)
{
    for (int32_t i = 0; i < _equalizers->getCount(); ++i) {
        auto* equalizer = static_cast<GNParametricEqualizer*>(_equalizers->getObjectAtIndex(i));
        const float x = xForFrequency(equalizer->getFrequency());
        // Only x is compared, so a press at any height of the column counts. A handle at 183 is
        // hit between 179 and 187, both excluded; where handles overlap, the earlier one in the
        // list wins.
        if (x - kHandleReach < point.x && point.x < x + kHandleReach)
            return equalizer;
    }
    return nullptr;
}

GNPoint GNAudioEqualizerGraphView::handlePoint(GNParametricEqualizer* equalizer)
{
    const float frequency = equalizer->getFrequency();
    return GNPoint { xForFrequency(frequency), yForResponse(frequency, equalizer) };
}

void GNAudioEqualizerGraphView::moveHandleToPoint(GNParametricEqualizer* equalizer, GNPoint point)
{
    // The pointer can leave the view during a drag, where frequencyForX runs past both ends of the
    // axis.
    const float frequency = std::clamp(frequencyForX(point.x), kLowestFrequency, kHighestFrequency);
    float gain = gainForPoint(point);
    // A shelf dragged to +6 dB is set to +12 dB. The limit applies after the doubling, so a shelf
    // reaches its 18 dB when the pointer is at 9 dB.
    if (!dynamic_cast<GNPeakingEqualizer*>(equalizer))
        gain *= 2;
    gain = std::clamp(gain, -kGainLimit, kGainLimit);
    // Parameter 0 takes the gain in decibels, parameter 1 the frequency converted to the
    // parameter's own scale. Nothing is redisplayed here, since the change flags bring the new
    // values to the screen at a later tick.
    equalizer->addEvent(GNAudioProcessorEvent::eventWithParameter(0, gain, 0));
    equalizer->addEvent(GNAudioProcessorEvent::eventWithParameter(1,
        GNParametricEqualizer::frequencyToParameterValue(frequency), 0));
}

// --- Redraw ticks ----------------------------------------------------------------------------------

void GNAudioEqualizerGraphView::startRedrawTimer()
{
    // A second call while the timer runs does nothing, so showing the window again does not add
    // another timer.
    if (!_redrawTimer)
        _redrawTimer = GNTimer::scheduledTimerWithFunction(&GNAudioEqualizerGraphView::redrawTimerFired, this,
            kRedrawInterval, true);
}

void GNAudioEqualizerGraphView::stopRedrawTimer()
{
    if (_redrawTimer) {
        _redrawTimer->invalidate();
        _redrawTimer.reset();
    }
}

void GNAudioEqualizerGraphView::redrawTimerFired(void* view)
{
    static_cast<GNAudioEqualizerGraphView*>(view)->checkParameterFlags();
}

void GNAudioEqualizerGraphView::checkParameterFlags()
{
    bool changed = false;
    for (int32_t i = 0; i < _flagStorages->getCount(); ++i) {
        auto* flags = static_cast<GNStorage*>(_flagStorages->getObjectAtIndex(i));
        // The |= does not stop at the first hit, so every watched flag is taken; one left behind
        // would cause a needless redisplay at the next tick.
        for (int32_t parameter = 0; parameter < kWatchedParameters && parameter < flags->getCount(); ++parameter)
            changed |= GNAudioProcessor::takeParameterChange(flags, parameter);
    }
    if (changed)
        setNeedsDisplay();
}

// --- Looks -----------------------------------------------------------------------------------------

bool GNAudioEqualizerGraphView::drawsGrid()
{
    return true;
}

GNColor* GNAudioEqualizerGraphView::getBackgroundColor()
{
    // Made at the first call and shared by all graph views; the other colour getters work the same
    // way.
    static GNColor* color = keptColor(0, 0.1f, 0);
    return color;
}

GNColor* GNAudioEqualizerGraphView::getAreaColor()
{
    static GNColor* color = keptColor(0, 0.2f, 0);
    return color;
}

GNColor* GNAudioEqualizerGraphView::getGridColor()
{
    static GNColor* color = keptColor(0, 0.666f, 0);
    return color;
}

GNColor* GNAudioEqualizerGraphView::getCurveColor()
{
    static GNColor* color = keptColor(0.666f, 1, 0.666f);
    return color;
}

GNColor* GNAudioEqualizerGraphView::getSelectionColor()
{
    static GNColor* color = keptColor(1, 1, 1);
    return color;
}

GNString* GNAudioEqualizerGraphView::getFrequencyLabelAtX(float x)
{
    const float frequency = frequencyForX(x);
    // The comparison is strict and the casts cut decimals off: 10000 Hz still reads "10000 Hz",
    // 12700 Hz reads "12 kHz".
    if (frequency > 10000.0f)
        return GNString::createWithFormat("%i kHz", static_cast<int32_t>(frequency / 1000.0f));
    return GNString::createWithFormat("%i Hz", static_cast<int32_t>(frequency));
}

void GNAudioEqualizerGraphView::addCurvePoints(GNGraphicsContext* context, GNParametricEqualizer* only)
{
    const float width = getBounds().size.width;
    for (float x = 0; x < width; x += 1) {
        const float frequency = frequencyForX(x);
        const float y = only ? yForResponse(frequency, only) : yForCombinedResponse(frequency);
        if (x == 0)
            context->moveTo(x, y);
        else
            context->lineTo(x, y);
    }
}

void GNAudioEqualizerGraphView::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    const GNRect bounds = getBounds();
    const float w = bounds.size.width;
    const float h = bounds.size.height;
    GNParametricEqualizer* selected
        = _selectedEqualizer && _equalizers->containsObjectIdenticalTo(_selectedEqualizer) ? _selectedEqualizer.get()
                                                                                           : nullptr;
    context->saveGraphicsState();
    context->setColor(getBackgroundColor());
    context->fillRect(0, 0, w, h);
    GNAppearance* appearance = GNAppearance::getCurrentAppearance();
    GNFont* font = appearance && appearance->getUserFont() ? appearance->getUserFont()->getFontWithHeight(10) : nullptr;
    if (font)
        context->setFont(font);

    // The area is painted before the grid and the curve, which would otherwise vanish beneath it.
    // Two points along the bottom edge turn the open curve into a shape that can be filled.
    context->beginPath();
    addCurvePoints(context, nullptr);
    context->lineTo(w, h - 1);
    context->lineTo(0, h - 1);
    context->closePath();
    context->setColor(getAreaColor());
    context->fillPath();

    if (drawsGrid()) {
        context->setColor(getGridColor());
        context->setLineWidth(1);
        for (int32_t x = 0; float(x) < w; x += kGridSpacing) {
            context->drawLine(float(x), 0, float(x), h);
            // Lines in the last 60 pixels get no label for want of room: at a width of 300 those
            // at 0 to 180 have one, the line at 240 has none.
            if (float(x) < w - kGridSpacing)
                context->drawStringAtPoint(getFrequencyLabelAtX(float(x)), float(x) + 2, h - 2);
        }
        for (int32_t d = 0; float(d) < kHalfScale; d += 6) {
            // In a view 200 pixels high 6 dB gives 200 × 6 / 48 = 25 pixels on either side of the
            // middle.
            const float o = h * float(d) / (2 * kHalfScale);
            if (d == 0) {
                context->drawLine(0, h / 2, w, h / 2);
                continue;
            }
            context->drawLine(0, h / 2 - o, w, h / 2 - o);
            context->drawStringAtPoint(GNString::createWithFormat("+ %i db", d), 2, h / 2 - o + 12);
            context->drawLine(0, h / 2 + o, w, h / 2 + o);
            context->drawStringAtPoint(GNString::createWithFormat("- %i db", d), 2, h / 2 + o - 2);
        }
    }

    context->beginPath();
    addCurvePoints(context, nullptr);
    context->setColor(getCurveColor());
    context->setLineWidth(3);
    context->strokePath();
    if (selected) {
        context->beginPath();
        addCurvePoints(context, selected);
        context->setColor(getSelectionColor());
        context->setLineWidth(1);
        context->strokePath();
    }
    context->setColor(getCurveColor());
    for (int32_t i = 0; i < _equalizers->getCount(); ++i) {
        const float frequency = static_cast<GNParametricEqualizer*>(_equalizers->getObjectAtIndex(i))->getFrequency();
        context->fillCircle(xForFrequency(frequency), yForCombinedResponse(frequency), kHandleReach);
    }
    // The selected handle sits on its equalizer's own curve, the dots above on the combined one.
    // Filling radius 4 and then radius 3 leaves a ring one pixel wide.
    if (selected) {
        const GNPoint handle = handlePoint(selected);
        context->setColor(getSelectionColor());
        context->fillCircle(handle.x, handle.y, kHandleReach);
        context->setColor(getBackgroundColor());
        context->fillCircle(handle.x, handle.y, kHandleReach - 1);
    }
    context->restoreGraphicsState();
}

bool GNAudioEqualizerGraphView::handleEvent(GNEvent* event)
{
    if (!event || event->getType() != GNEventTypeMouseDown || event->getMouseButton() != 1)
        return GNControl::handleEvent(event);
    const GNPoint pressed = convertPointFromScreen(event->getMouseLocation());
    GNParametricEqualizer* equalizer = equalizerAtPoint(pressed);
    if (!equalizer)
        return true;
    // Keeps the equalizer alive through the tracking loop, even if the list and the selection let
    // go of it meanwhile.
    GNRef<GNParametricEqualizer> dragged(equalizer);
    setSelectedEqualizer(equalizer);
    // The handle keeps its distance from the pointer while it follows it.
    const GNPoint handle = handlePoint(equalizer);
    const GNPoint start = event->getMouseLocation();
    // The handle is in view coordinates and the press in screen coordinates, so adding this offset
    // to a screen position gives a view point. With the handle at (100, 50) and the press at (402,
    // 301), a move to (412, 301) yields (110, 50).
    const GNPoint offset { handle.x - start.x, handle.y - start.y };
    GNPoint point = handle;
    for (;;) {
        GNEvent* tracked = nextTrackingEvent();
        // A null event ends the drag like a release, so the loop cannot spin without input.
        if (!tracked || tracked->getType() == GNEventTypeMouseUp)
            break;
        if (tracked->getType() == GNEventTypeMouseMoved) {
            const GNPoint at = tracked->getMouseLocation();
            point = GNPoint { offset.x + at.x, offset.y + at.y };
        }
        moveHandleToPoint(equalizer, point);
        if (getActionName() && getResponder())
            sendActionWithFlags(0);
    }
    return true;
}

/*
 * Turns a stream of pushed levels into the pixel values of a level meter and paints the first
 * channel. setLevels does a refresh's whole work: it moves the levels, derives bar lengths from
 * them, then moves the peak marks. The fall and the hold count calls, not time, so the owner has
 * to push at a steady pace. Drawing reads only the stored pixel values.
 */
#include "GNAudio/UserInterface/GNAudioMeterView.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>

GN_DEFINE_CLASS(GNAudioMeterView, GNView)
{
}

namespace {

// The appearance's bezel state of a meter.
constexpr int32_t kMeterBezelState = 2;

bool isChannelIndex(int32_t channel)
{
    return channel >= 0 && channel < GNAudioMeterView::kMaxChannels;
}

}  // namespace

GNAudioMeterView::GNAudioMeterView() = default;

GNAudioMeterView::~GNAudioMeterView() = default;

void GNAudioMeterView::setLevels(const float* values, int32_t firstChannel, int32_t count)
{
    if (!values || count <= 0 || firstChannel < 0 || firstChannel >= kMaxChannels)
        return;
    // The sum is made in 64 bits, so a huge count cannot overflow before it is limited: first
    // channel 250 with a count of 10 ends at 255, and five values are used.
    const int32_t end = std::min<int64_t>(int64_t(firstChannel) + count, kMaxChannels);
    const int32_t height = static_cast<int32_t>(getBounds().size.height);
    bool changed = false;
    for (int32_t c = firstChannel; c < end; ++c) {
        const float value = values[c - firstChannel];
        float& level = _levels[c];
        // A falling signal is ignored for the call: the bar sinks at a fixed
        // rate, so that short gaps do not make it flicker.
        if (level > value)
            level -= kFallPerRefresh;
        else
            level = std::min(value, kMaxLevel);
        // The negated comparison also catches NaN, which the simpler level < 0 would let through
        // to the cast below. A level of 0.03 that falls by 0.05 ends at 0 here too.
        if (!(level >= 0.0f))
            level = 0.0f;
        // At a height of 130 a level of 1.0 gives 130 / 1.3 = 100 pixels; a level of 2.0 would
        // give 200 and is cut to 130.
        const int32_t bar = std::clamp(static_cast<int32_t>(float(height) * level / _fullScale), 0, std::max(height, 0));
        if (bar != _barLengths[c]) {
            _barLengths[c] = bar;
            changed = true;
        }
    }
    for (int32_t c = firstChannel; c < end; ++c) {
        // A rise restarts the hold, and the same call already counts as its first refresh. The
        // mark therefore stands still for that call and the 19 after it, and sinks from the next
        // one on.
        if (_barLengths[c] > _peakMarks[c]) {
            _peakMarks[c] = _barLengths[c];
            _peakHoldCounters[c] = 0;
            changed = true;
        }
        if (_peakHoldCounters[c] < kPeakHoldRefreshes) {
            ++_peakHoldCounters[c];
        } else if (_peakMarks[c] > 0) {
            --_peakMarks[c];
            changed = true;
        }
    }
    if (changed)
        setNeedsDisplay();
}

void GNAudioMeterView::setLevel(float value, int32_t channel)
{
    setLevels(&value, channel, 1);
}

void GNAudioMeterView::setOverloaded(bool flag)
{
    if (_overloaded == flag)
        return;
    _overloaded = flag;
    setNeedsDisplay();
}

float GNAudioMeterView::getLevelOfChannel(int32_t channel) const
{
    return isChannelIndex(channel) ? _levels[channel] : 0.0f;
}

int32_t GNAudioMeterView::getBarLengthOfChannel(int32_t channel) const
{
    return isChannelIndex(channel) ? _barLengths[channel] : 0;
}

int32_t GNAudioMeterView::getPeakMarkOfChannel(int32_t channel) const
{
    return isChannelIndex(channel) ? _peakMarks[channel] : 0;
}

void GNAudioMeterView::drawChannel(int32_t barLength, int32_t peakMark, GNRect rect)
{
    GNAppearance* appearance = GNAppearance::getCurrentAppearance();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!appearance || !context)
        return;
    // Both fractions relate to the whole view, whatever the rectangle.
    const float height = getBounds().size.height;
    const float level = height > 0.0f ? float(barLength) / height : 0.0f;
    const float peak = height > 0.0f ? float(peakMark) / height : 0.0f;
    appearance->drawControlBezel(context, GNControlTypeLevelMeter, rect, 0, kMeterBezelState, true, _overloaded,
        false);
    appearance->drawControlKnob(context, GNControlTypeLevelMeter, rect, level, peak, true, _overloaded, false);
}

void GNAudioMeterView::drawRect(GNRect rect)
{
    drawImageInWindow(rect);
    drawChannel(_barLengths[0], _peakMarks[0], getBounds());
}

bool GNAudioMeterView::handleEvent(GNEvent* event)
{
    if (!event || event->getType() != GNEventTypeMouseDown || event->getMouseButton() != 1)
        return GNView::handleEvent(event);
    const GNPoint point = convertPointFromScreen(event->getMouseLocation());
    const GNRect bounds = getBounds();
    // The right and lower edges are exclusive: with an origin of 0 and a width of 20, x = 19.5 is
    // inside and 20 is not.
    if (point.x < bounds.origin.x || point.x >= bounds.origin.x + bounds.size.width || point.y < bounds.origin.y
        || point.y >= bounds.origin.y + bounds.size.height)
        return GNView::handleEvent(event);
    setOverloaded(false);
    return true;
}

/*
 * Shows sample envelopes, one highest and one lowest value per pixel column, and turns scrolls,
 * drags and position changes into a scale and a centre time. Those two are the shared state: zoom
 * steps change the scale and scroll back to the centre, while a user's scroll or drag works the
 * centre out again from the visible area. Drawing picks the melodies, maps the rectangle to source
 * samples through the first melody's segment, and passes each wave and layer to one routine, which
 * reads a signal array or the sound file. The arrangement is fetched on demand and compared again
 * at each draw.
 */
#include "Common/UserInterface/SVTestWaveView.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVDazuViewController.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

GN_DEFINE_ROOT_CLASS(SVTestWaveView) { }

namespace {

constexpr int32_t kShiftKey = 4;
constexpr int32_t kAltKey = 8;
// Roughly the square root of two and its inverse: two steps in double the scale, and a step in
// followed by a step out gives back nearly the same one.
constexpr double kZoomIn = 1.4142137;
constexpr double kZoomOut = 0.707107;

SVSonavireApplication* sonavireApplication()
{
    // The cast gives null for an application of another class, which the callers treat as having
    // no arrangement and no edited melody.
    return dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
}

// The first note stands for the whole melody: its segment supplies the wave and the time mapping
// for drawing, clicks and phase steps. The result is null for a missing melody, an empty list, a
// first object that is no SVNote, or a note without a segment.
SVWaveSegment* firstSegmentOf(SVMelody* melody)
{
    GNList* notes = melody ? melody->getNotes() : nullptr;
    auto* note = notes && notes->getCount() > 0 ? dynamic_cast<SVNote*>(notes->getObjectAtIndex(0)) : nullptr;
    return note ? note->getWaveSegment() : nullptr;
}

bool hasNotes(SVMelody* melody)
{
    return melody && melody->getNotes() && melody->getNotes()->getCount() > 0;
}

// The pitch period (seconds) the wave's period curve gives at a frame; 0
// without a curve or a rate.
double periodAtFrame(SVSourceWave* wave, int32_t frame)
{
    GNData* curve = wave ? wave->getCurve(SVSourceWave::PitchPeriodCurve) : nullptr;
    // Written as a negated comparison so that a NaN rate is turned away along with zero and
    // negative ones.
    if (!curve || !(wave->getSampleRate() > 0))
        return 0;
    curve->lock();
    const auto count = static_cast<int32_t>(curve->getLength() / static_cast<int64_t>(sizeof(float)));
    const auto* periods = static_cast<const float*>(curve->bytes());
    // The curve holds one float per frame, counted in samples; a frame beyond either end takes the
    // nearest entry. The value is copied out before the unlock, since the pointer is meant for use
    // under the lock. An entry of 441 at a rate of 44100 gives 0.01 seconds.
    const double samples = periods && count > 0 ? periods[std::clamp(frame, 0, count - 1)] : 0.0;
    curve->unlock();
    return samples / wave->getSampleRate();
}

// With signal arrays present the colour tells the layers apart and is the same for every melody:
// black, red, blue, then green. Otherwise it tells the melodies apart, and black is left to layer
// 0 of the first one.
GNColor* layerColour(int32_t layer, bool firstMelody, bool colouredLayers)
{
    if (colouredLayers) {
        switch (layer) {
        case 0: return GNColor::getColorWithRGB(0, 0, 0);
        case 1: return GNColor::getColorWithRGB(1, 0, 0);
        case 2: return GNColor::getColorWithRGB(0, 0, 1);
        default: return GNColor::getColorWithRGB(0, 1, 0);
        }
    }
    return firstMelody && layer == 0 ? GNColor::getColorWithRGB(0, 0, 0) : GNColor::getColorWithRGB(1, 0, 0);
}

} // namespace

// --- What the view shows ------------------------------------------------------------------------

SVArrangement* SVTestWaveView::getCurrentArrangement()
{
    SVSonavireApplication* application = sonavireApplication();
    return application ? application->getCurrentArrangement() : nullptr;
}

// Follows the application, its current controller and that controller's view; a missing link or a
// controller of another class ends in null.
SVMelody* SVTestWaveView::getEditedMelody()
{
    SVSonavireApplication* application = sonavireApplication();
    auto* controller = application ? dynamic_cast<SVDazuViewController*>(application->getCurrentController()) : nullptr;
    SVDazuView* view = controller ? controller->getDazuView() : nullptr;
    return view ? view->getCurrentMelody() : nullptr;
}

double SVTestWaveView::getCurrentPosition()
{
    SVArrangement* arrangement = getCurrentArrangement();
    return arrangement ? arrangement->getCurrentPosition() : 0.0;
}

void SVTestWaveView::setCurrentPosition(double seconds)
{
    if (SVArrangement* arrangement = getCurrentArrangement())
        arrangement->_setArrCurrentPos(seconds);
}

bool SVTestWaveView::isPlaying()
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // Without a time manager nothing counts as playing, so a click may still move the position.
    return manager && manager->isPlaying();
}

// Also null when the first note has no segment, so callers may use firstSegmentOf() on the result
// without a check of their own.
SVMelody* SVTestWaveView::getEditedMelodyWithNotes()
{
    SVMelody* melody = getEditedMelody();
    return hasNotes(melody) && firstSegmentOf(melody) ? melody : nullptr;
}

// --- Geometry -----------------------------------------------------------------------------------

double SVTestWaveView::getVisibleLeft()
{
    return getVisibleRect().origin.x;
}

// Moves horizontally only, keeping the vertical scroll position. Outside a clip view it does
// nothing.
void SVTestWaveView::scrollLeftEdgeTo(double left)
{
    auto* clip = dynamic_cast<GNClipView*>(getSuperview());
    if (!clip)
        return;
    clip->scrollContentAndScrollersToPoint(static_cast<float>(left), clip->getScrollPosition().y);
}

void SVTestWaveView::setWidthForScale()
{
    setFrameSize(static_cast<float>(_pixelsPerSecond * _duration + 2 * kTimeZeroX), getFrame().size.height);
}

// Looks the arrangement up afresh and may leave _arrangement null, with the old duration and width
// kept; callers that need one must test the pointer again. It does not change _centreTime.
void SVTestWaveView::fitToArrangement()
{
    _arrangement = getCurrentArrangement();
    if (!_arrangement)
        return;
    double latest = _arrangement->getLatestNoteEndTime();
    if (!std::isfinite(latest))
        latest = 1.0;
    // One second is kept free after the last note: an end at 12.5 gives 13.5 seconds, which at
    // 1600 pixels per second makes a width of 23600.
    _duration = std::max(1.0, latest + 1.0);
    setWidthForScale();
    // The width has to be set first, so that the scroll works on the new extent.
    scrollLeftEdgeTo(kTimeZeroX);
    setNeedsDisplay();
}

void SVTestWaveView::followCurrentPosition()
{
    const double position = getCurrentPosition();
    // With phase sync the picture stands still until the position is at least one period from the
    // centre. The negated comparison also lets a NaN distance or period through to the move.
    if (!_syncPhase || !(std::fabs(_centreTime - position) < _period))
        moveCentreToTime(position);
    setNeedsDisplay();
}

// Puts a time in the middle of the visible area, in whole periods when phase sync is on, and then
// takes the period at the new centre for the next move. Without an arrangement even after fitting,
// nothing changes.
void SVTestWaveView::moveCentreToTime(double time)
{
    if (!_arrangement)
        fitToArrangement();
    if (!_arrangement)
        return;
    double delta = time - _centreTime;
    // A period of 0 (or none at all) gives no steps: the centre then moves
    // straight to the time.
    if (_syncPhase && _period > 0 && std::isfinite(_period)) {
        // Rounds the distance to the nearest whole number of periods: with a period of 0.01, a
        // distance of 0.034 gives 3 steps and one of 0.036 gives 4. The sign is put back
        // afterwards, so that moves in both directions round alike.
        const double steps = std::trunc(std::fabs(delta) / _period + 0.5);
        delta = std::copysign(_period * steps, delta >= 0 ? 1.0 : -1.0);
    }
    const auto centre = static_cast<double>(static_cast<float>(_centreTime + delta));
    const double halfWidth = getVisibleRect().size.width / 2;
    const double left = centre * _pixelsPerSecond + kTimeZeroX - halfWidth;
    // A shift of half a pixel or less is dropped before the centre is stored, so the next call
    // still measures its distance from the old centre.
    if (std::fabs(left - getVisibleLeft()) <= 0.5)
        return;
    _centreTime = centre;
    if (SVMelody* melody = getEditedMelodyWithNotes()) {
        SVWaveSegment* segment = firstSegmentOf(melody);
        // The period is read at the source frame that plays at the new centre, so the step follows
        // the pitch along the melody. An unusable value leaves the last period in force.
        const double period = periodAtFrame(segment->getSourceWave(), segment->getSourceFrameForTime(centre));
        if (period > 0 && std::isfinite(period))
            _period = period;
    }
    scrollLeftEdgeTo(left);
}

void SVTestWaveView::keepCentreVisible()
{
    if (!_arrangement)
        fitToArrangement();
    // The inverse of the centre formula in didScrollInClipView(): centre 2 at 1600 pixels per
    // second in an 800 wide area puts the left edge at 3200 + 1000 - 400 = 3800.
    scrollLeftEdgeTo(_centreTime * _pixelsPerSecond + kTimeZeroX - getVisibleRect().size.width / 2);
}

// The horizontal factor goes through the limited scale, so at a limit the width stops changing;
// the vertical factor multiplies the frame height directly. _centreTime stays as it is, which lets
// the scroll afterwards bring the same time back to the middle.
void SVTestWaveView::scaleView(double horizontal, double vertical)
{
    _pixelsPerSecond = std::clamp(_pixelsPerSecond * horizontal, kMinPixelsPerSecond, kMaxPixelsPerSecond);
    setFrameSize(static_cast<float>(_pixelsPerSecond * _duration + 2 * kTimeZeroX),
        static_cast<float>(getFrame().size.height * vertical));
    keepCentreVisible();
    setNeedsDisplay();
}

void SVTestWaveView::zoomInVertically() { scaleView(1, kZoomIn); }
void SVTestWaveView::zoomOutVertically() { scaleView(1, kZoomOut); }
void SVTestWaveView::zoomInHorizontally() { scaleView(kZoomIn, 1); }
void SVTestWaveView::zoomOutHorizontally() { scaleView(kZoomOut, 1); }

void SVTestWaveView::willScrollFromScroller(GNScroller*)
{
    // Set ahead of a user's scroll and used up by didScrollInClipView(). Scrolls the view makes
    // itself leave it false, so they do not replace the exact centre by one read back from the
    // scrolled position.
    _scrolled = true;
}

void SVTestWaveView::didScrollInClipView(GNClipView*)
{
    if (!_scrolled)
        return;
    if (!_arrangement)
        fitToArrangement();
    _scrolled = false;
    const GNRect visible = getVisibleRect();
    _centreTime = (visible.origin.x + visible.size.width / 2 - kTimeZeroX) / _pixelsPerSecond;
}

// --- Mouse --------------------------------------------------------------------------------------

std::string SVTestWaveView::formatClickLine(
    double sourceTime, double distance, double sampleRate, float left, float right)
{
    // Two clicks 0.01 seconds apart in the source read as 100 Hz; two at the same place give 0
    // instead of a division by zero.
    const double frequency = distance != 0 ? 1.0 / distance : 0.0;
    char line[256];
    std::snprintf(line, sizeof line, "  pos: %d  %f   dist: %d  %f   freq: %f   l: %f   r: %f",
        static_cast<int>(sourceTime * sampleRate), sourceTime, static_cast<int>(distance * sampleRate), distance,
        frequency, static_cast<double>(left), static_cast<double>(right));
    return line;
}

void SVTestWaveView::mouseDown(float x, float, int32_t, int32_t)
{
    const double time = getTimeForX(x);
    // During playback the position is left alone, but the samples under the mouse are still
    // logged.
    if (!isPlaying())
        setCurrentPosition(time);
    SVMelody* melody = getEditedMelodyWithNotes();
    if (!melody)
        return;
    SVWaveSegment* segment = firstSegmentOf(melody);
    SVSourceWave* wave = segment->getSourceWave();
    if (!wave)
        return;
    const double sourceTime = segment->getSourceTimeForTime(time);
    // Measured in source time from the last logged click, and from source time 0 for the first
    // one. Clicking the same point of two neighbouring periods thus reads out the pitch period.
    const double distance = std::fabs(_lastClickSourceTime - sourceTime);
    float left = 0, right = 0;
    wave->getSampleValuesAtTime(sourceTime, &left, &right);
    GNLog("%s", formatClickLine(sourceTime, distance, wave->getSampleRate(), left, right).c_str());
    _lastClickSourceTime = sourceTime;
}

void SVTestWaveView::mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags)
{
    if (!_arrangement)
        fitToArrangement();
    if (!_arrangement)
        return;
    const double dx = previousX - x;
    const double dy = previousY - y;
    // Has to be taken before the scale changes below, because getTimeForX() uses the current
    // scale.
    const double anchorTime = getTimeForX(previousX);
    const GNRect visible = getVisibleRect();
    // The time under the previous x comes to lie under the mouse: a zoom
    // keeps it there, a drag without one moves the picture with the mouse.
    const double mouseOffset = x - visible.origin.x;
    // A zoom needs more vertical than horizontal movement and no Shift; equal amounts drag the
    // picture.
    const bool zooms = !(modifierFlags & kShiftKey) && std::fabs(dx) < std::fabs(dy);
    if (zooms) {
        // An exponent makes the zoom depend on the distance alone, not on how many events it
        // arrives in: 10 units give a factor of about 1.22, or 1.01 with Alt, and moving back
        // undoes it while the limits are not reached.
        const double factor = std::pow((modifierFlags & kAltKey) ? 1.001 : 1.02, dy);
        _pixelsPerSecond = std::clamp(_pixelsPerSecond * factor, kMinPixelsPerSecond, kMaxPixelsPerSecond);
        setWidthForScale();
    }
    const double left = anchorTime * _pixelsPerSecond + kTimeZeroX - mouseOffset;
    if (zooms)
        scrollRectToVisible(GNRect { { static_cast<float>(left), visible.origin.y }, visible.size });
    else
        scrollLeftEdgeTo(left);
    const GNRect now = getVisibleRect();
    // Taken from the area really visible after the scroll, not from the wanted left edge, so that
    // the centre matches the picture if the scroll stopped short.
    _centreTime = (now.origin.x + now.size.width / 2 - kTimeZeroX) / _pixelsPerSecond;
}

bool SVTestWaveView::mouseUp(float, float, int32_t)
{
    return true;
}

// --- Drawing ------------------------------------------------------------------------------------

int32_t SVTestWaveView::getLayerCount(SVSourceWave* wave)
{
    // Stereo gives one layer per channel, at most two, and ignores how many signal arrays there
    // are.
    if (_stereo) {
        GNSoundFile* file = wave ? wave->getSoundFile() : nullptr;
        return file && file->getChannelCount() >= 2 ? 2 : 1;
    }
    int32_t layers = 1;
    // Only the unbroken run of arrays from index 0 counts: arrays 0 and 1 give three layers
    // together with the wave itself, while an array after a gap is left out.
    for (int32_t index = 0; wave && index < SVSourceWave::kSignalArrayCount && wave->getSignalArray(index); ++index)
        ++layers;
    return layers;
}

void SVTestWaveView::drawRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    const GNRect bounds = getBounds();
    const GNRect visible = getVisibleRect();
    const float mid = bounds.size.height / 2;
    context->setColor(GNColor::getColorWithRGB(1, 1, 1));
    context->fillRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    // Greys the part before time 0, cut off at the right edge of the rectangle or at time 0,
    // whichever comes first.
    if (rect.origin.x < kTimeZeroX) {
        context->setColor(GNColor::getColorWithRGB(0.7f, 0.7f, 0.7f));
        const float right = std::min(rect.origin.x + rect.size.width, static_cast<float>(kTimeZeroX));
        context->fillRect(rect.origin.x, rect.origin.y, right - rect.origin.x, rect.size.height);
    }
    context->setColor(GNColor::getColorWithRGB(0.5f, 0.5f, 0.5f));
    context->setLineWidth(1);
    context->drawLine(rect.origin.x, mid, rect.origin.x + rect.size.width, mid);
    // The vertical line marks the middle of the visible area, where moveCentreToTime() puts the
    // time it is given.
    const float middle = visible.origin.x + visible.size.width / 2;
    context->drawLine(middle, rect.origin.y, middle, rect.origin.y + rect.size.height);

    // The pointer is not retained, so it is compared with the current arrangement before
    // getTracks() is called on it. A changed arrangement also needs a new duration and width.
    if (!_arrangement || _arrangement != getCurrentArrangement())
        fitToArrangement();
    SVMelody* edited = getEditedMelodyWithNotes();
    if (!_arrangement || !edited || _trackCount < 1)
        return;
    // The melodies from the edited one's track on, in track order.
    GNList* tracks = _arrangement->getTracks();
    const int32_t firstTrack = tracks ? tracks->getIndexOfObjectIdenticalTo(edited->getTrack()) : -1;
    if (firstTrack < 0)
        return;
    std::vector<SVMelody*> melodies;
    // The limit applies to the melodies collected, so tracks without a drawable one are passed
    // over and do not use up the count.
    for (int32_t i = firstTrack; i < tracks->getCount() && static_cast<int32_t>(melodies.size()) < _trackCount; ++i) {
        auto* track = dynamic_cast<SVTrack*>(tracks->getObjectAtIndex(i));
        SVMelody* melody = track ? track->getMelody() : nullptr;
        if (hasNotes(melody) && firstSegmentOf(melody) && firstSegmentOf(melody)->getSourceWave())
            melodies.push_back(melody);
    }
    if (melodies.empty())
        return;
    SVWaveSegment* first = firstSegmentOf(melodies.front());
    // May be null: the edited melody needs a segment to get here but not a wave, and the list then
    // begins with a later track's melody.
    SVSourceWave* editedWave = firstSegmentOf(edited)->getSourceWave();
    double startTime = getTimeForX(rect.origin.x);
    if (startTime > first->getPlayEndTime())
        return;
    startTime = std::max(startTime, first->getPlayStartTime());
    // All melodies are drawn from this one source time, so their waves line up by source position
    // and not by where their own notes play.
    const double sourceStart = first->getSourceTimeForTime(startTime);
    const auto firstColumn = static_cast<int32_t>(startTime * _pixelsPerSecond + kTimeZeroX);
    // Columns begin at the note's start when the rectangle reaches further left: at 1600 pixels
    // per second, a rectangle from 900 to 1300 and a note starting at time 0 give first column
    // 1000 and 300 columns.
    const int32_t columnCount = static_cast<int32_t>(rect.origin.x + rect.size.width) - firstColumn;
    if (columnCount <= 0)
        return;
    // An empty wave gives -1, which leaves the sample loops without a pass and draws a flat line.
    const int64_t lastSample = static_cast<int64_t>(first->getSourceWave()->getSampleCount()) - 1;
    const int32_t layers = getLayerCount(editedWave);
    const bool colouredLayers = editedWave && editedWave->getSignalArray(0);
    for (size_t m = 0; m < melodies.size(); ++m)
        for (int32_t layer = 0; layer < layers; ++layer)
            drawMelodyLayer(firstSegmentOf(melodies[m])->getSourceWave(), layer, m == 0, colouredLayers, sourceStart,
                firstColumn, columnCount, lastSample, mid);
}

// Works in two passes: it first gathers the highest and lowest sample of each column, then fills
// both curves as pixel runs. It needs a wave and at least one column, which drawRect() makes sure
// of, as the second pass reads column 0 at once.
void SVTestWaveView::drawMelodyLayer(SVSourceWave* wave, int32_t layer, bool firstMelody, bool colouredLayers,
    double sourceStart, int32_t firstColumn, int32_t columnCount, int64_t lastSample, float mid)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    const double rate = wave->getSampleRate();
    GNSoundFile* file = wave->getSoundFile();
    const int32_t channel = layer == 0 ? 0 : 1;
    GNAudioRingBuffer* ring = channel == 0 ? wave->getLeftRingBuffer() : wave->getRightRingBuffer();
    // Layers 1 to 3 show signal arrays 0 to 2, and such an array goes before the sound file.
    const float* signal = layer >= 1 && layer <= 3 ? wave->getSignalArray(layer - 1) : nullptr;
    const int64_t signalLength = layer >= 1 && layer <= 3 ? wave->getSignalArrayLength(layer - 1) : 0;
    // Layer 0 is the file's first channel. A higher layer reads the second channel only if the
    // wave has no signal arrays; otherwise a layer whose array is missing stays flat.
    const bool readsFile = file && (layer == 0 || !wave->getSignalArray(0));
    // The last sample the columns show.
    const int64_t lastShown
        = std::min(static_cast<int64_t>(rate * (columnCount / _pixelsPerSecond + sourceStart)), lastSample);
    std::vector<float> maxima(static_cast<size_t>(columnCount));
    std::vector<float> minima(static_cast<size_t>(columnCount));
    for (int32_t j = 0; j < columnCount; ++j) {
        const int64_t from = std::min(static_cast<int64_t>(rate * (j / _pixelsPerSecond + sourceStart)), lastSample);
        // The end is included, so neighbouring columns share a sample and the curve has no gaps:
        // at a rate of 44100 and 1600 pixels per second, from source time 0, the first column
        // covers samples 0 to 27 and the second 27 to 55. When a sample is wider than a pixel, a
        // column still gets one.
        const int64_t to = std::max(from,
            std::min(static_cast<int64_t>(rate * ((j + 1) / _pixelsPerSecond + sourceStart)), lastSample));
        float low = std::numeric_limits<float>::max();
        float high = std::numeric_limits<float>::lowest();
        auto take = [&](float value) {
            low = std::min(low, value);
            high = std::max(high, value);
        };
        if (signal) {
            for (int64_t i = std::max<int64_t>(from, 0); i <= std::min(to, signalLength - 1); ++i)
                take(signal[i]);
        } else if (readsFile && ring) {
            // The ring holds only so many samples: a wide column is read in
            // stretches of at most its size.
            for (int64_t start = std::max<int64_t>(from, 0); start <= to; start += ring->size) {
                const auto count = static_cast<int32_t>(std::min<int64_t>(ring->size, to - start + 1));
                // A column whose samples the ring holds reads nothing; else a
                // ring's worth is asked for from the column on, which the
                // next columns then find in it: asking for more than the
                // column needs on every column would read the file once a
                // column, a few samples at a time.
                const bool held = ring->position >= 0 && start >= ring->position
                    && start + count <= static_cast<int64_t>(ring->position) + ring->size;
                const auto ahead = static_cast<int32_t>(std::min<int64_t>(ring->size, lastShown - start + 1));
                // A failed read ends this column but keeps what it has gathered from earlier
                // stretches.
                if (!held && !file->fillSampleRingBuffer(ring, channel, start, std::max(count, ahead)))
                    break;
                for (int64_t i = start; i < start + count; ++i)
                    take(ring->samples[i & ring->mask]);
            }
        }
        // The limits are still crossed only when no sample was taken; the column then lies on the
        // middle line.
        if (low > high)
            low = high = 0;
        // Full scale reaches the edge of the view: at a height of 570 the middle is 285, and a
        // sample of 0.5 lies 142.5 above it.
        maxima[static_cast<size_t>(j)] = high * mid;
        minima[static_cast<size_t>(j)] = low * mid;
    }
    context->saveGraphicsState();
    context->setColor(layerColour(layer, firstMelody, colouredLayers));
    context->setLineWidth(1);
    context->setAntialiasing(false);
    // The two one-pixel polylines through the columns' maxima and minima,
    // unsmoothed, drawn as the pixels they cover: in each column the run
    // from halfway to the previous column's value through its own to
    // halfway to the next one's, filled as one whole-pixel rectangle. At a
    // close zoom the lines step steeply between the columns of every
    // period, and stroking them as paths costs the rasteriser more than a
    // frame for the four envelopes; the runs are filled at a fraction of it.
    for (const std::vector<float>* values : { &maxima, &minima }) {
        auto yAt = [&](int32_t j) { return std::clamp(mid - (*values)[static_cast<size_t>(j)], -1000.0f, 1000.0f); };
        float previous = yAt(0);
        for (int32_t j = 0; j < columnCount; ++j) {
            const float y = yAt(j);
            const float next = j + 1 < columnCount ? yAt(j + 1) : y;
            const float fromPrevious = (previous + y) / 2;
            const float toNext = (y + next) / 2;
            // With values 10, 20 and 40 in three neighbouring columns, the middle run goes from 15
            // to 30 and fills rows 15 to 30. The next column's run starts at the same halfway
            // value, 30, so the two join. The added 1 keeps a level line one pixel high.
            const float top = std::floor(std::min({ fromPrevious, y, toNext }));
            const float bottom = std::floor(std::max({ fromPrevious, y, toNext })) + 1;
            context->fillRect(static_cast<float>(firstColumn + j), top, 1, bottom - top);
            previous = y;
        }
    }
    context->restoreGraphicsState();
}

#include "Common/UserInterface/SVEditorNotePitchTransRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVData.h"
#include "Common/Model/SVLockedValues.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVEditorNoteSpan.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVEditorNotePitchTransRep, SVNoteDisplayRep) { }

void SVEditorNotePitchTransRep::initObject()
{
    SVNoteDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

void SVEditorNotePitchTransRep::pitchCurveDidChange()
{
    invalidate(1, 1);
}

void SVEditorNotePitchTransRep::computeBounds()
{
    SVEditorNoteSpan span;
    SVMelodyNote* next = SVEditorNoteSpan::nextInSegment(getNote());
    if (!next || !span.takeFrom(this))
        return;
    SVMelodyNote* note = span.note;
    const SVMelodyViewScales& scales = span.scales;
    const auto columnOf = [&](double sourceTime) {
        return std::trunc(static_cast<float>(span.segment->getTimeForSourceTimeRounded(sourceTime))
                * scales.pixelsPerSecond
            + scales.repOrigin.x);
    };
    const bool silent = note->isSilent() || next->isSilent();
    const float xb = columnOf(note->getEndInSourceWave());
    const float u = silent ? xb : columnOf(note->getBestPitchPosition());
    const float v = silent ? xb : columnOf(next->getBestPitchPosition());
    const float width = v - u + 7;
    const SVEditorNoteSpan::TransitionPlace place = SVEditorNoteSpan::placeTransition(scales, u - 3, width, xb,
        note->getDisplayPitch(), next->getDisplayPitch(), !note->getWantsPitchTransition());
    setFrame(place.frame);
    setDisplayRect(place.frame);
    setHitRect(place.hit);
    _rising = note->getDisplayPitch() < next->getDisplayPitch();
    // The glide is laid out with the bounds: the transition weights it
    // follows change with edits of other notes, and what a repaint draws
    // must be what the rep's place was computed for.
    computeGlide();
}

std::vector<GNPoint> SVEditorNotePitchTransRep::getGlidePoints(const float* values, int32_t f0, int32_t f1,
    float scale, float w, float g)
{
    std::vector<GNPoint> points;
    if (!values || f1 <= f0 || w < 1)
        return points;
    // The glide at each frame: g times the running sum of the weights.
    std::vector<float> glide(static_cast<size_t>(f1 - f0));
    // A sum that overshoots 1 (the weights are measured, not normalised)
    // stays within the rep's frame.
    const float low = std::min(0.0f, g);
    const float high = std::max(0.0f, g);
    float sum = 0;
    for (int32_t i = f0; i < f1; ++i) {
        sum += scale * values[i];
        glide[static_cast<size_t>(i - f0)] = std::clamp(g * sum, low, high);
    }
    const double framesPerPixel = double(f1 - f0) / double(w);
    const auto valueAt = [&](int32_t p) {
        const size_t frame = std::min(glide.size() - 1, static_cast<size_t>(std::trunc(p * framesPerPixel)));
        return glide[frame];
    };
    const int32_t columns = static_cast<int32_t>(w);
    int32_t b = 0;
    while (b < columns && std::fabs(valueAt(b)) < 1)
        ++b;
    if (b >= columns)
        return points;
    points.push_back(GNPoint { float(b), 0 });
    if (w < 5) {
        points.push_back(GNPoint { float(b), g });
        return points;
    }
    float previous = 0;
    for (int32_t p = b + 1; p < columns; ++p) {
        const float y = valueAt(p);
        if (std::fabs(y - previous) > 0.5f)
            points.push_back(GNPoint { float(p), y });
        previous = y;
    }
    return points;
}

void SVEditorNotePitchTransRep::computeGlide()
{
    _glide.clear();
    SVMelodyNote* note = getNote();
    SVMelodyNote* next = SVEditorNoteSpan::nextInSegment(note);
    SVWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    if (!segment || !next || note->isSilent() || next->isSilent() || segment->getFrameCount() <= 0)
        return;
    // Only the transition values the glide follows are brought up to date:
    // the rest of the play data (note events, pitch, time tables over the
    // whole segment) waits for the idle pass, so that a layout during an
    // edit costs what the edited notes cost, not what the segment holds.
    segment->updateTransitionData();
    SVLockedValues<const float> weights(segment->getPlayData(SVWaveSegment::TransitionWeightCurve));
    const GNRect frame = getFrame();
    const float w = std::max(1.0f, frame.size.width - 6);
    float g = std::max(1.0f, frame.size.height - 4);
    const float x0 = frame.origin.x + 3;
    float y0 = frame.origin.y + 2;
    if (_rising) {
        y0 = frame.origin.y + frame.size.height - 2;
        g = -g;
    }
    const int32_t frames = static_cast<int32_t>(weights.count());
    const int32_t f0 = std::clamp(segment->getFrameForTime(note->getBestPitchPosition()), 0, frames);
    const int32_t f1 = std::clamp(segment->getFrameForTime(next->getBestPitchPosition()), 0, frames);
    _glide = getGlidePoints(weights.get(), f0, f1, note->getTransitionIntegralScale(), w, g);
    for (GNPoint& point : _glide)
        point = GNPoint { x0 + point.x, y0 + point.y };
}

void SVEditorNotePitchTransRep::drawInRect(GNRect rect)
{
    SVNoteDisplayRep::drawInRect(rect);
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (context && !_glide.empty()) {
        context->saveGraphicsState();
        // Unsmoothed, the wide stroke covers the same pixels however the
        // repaint around it is clipped, so a partial repaint matches a
        // whole one.
        context->setAntialiasing(false);
        for (const bool thin : { false, true }) {
            SVAppearance::setSeparatorColor(isSelected(), SVAppearance::getCurrentAppearance(), thin);
            context->setLineWidth(thin ? 1 : 5);
            context->beginPath();
            context->moveToPoint(_glide.front().x, _glide.front().y);
            for (size_t i = 1; i < _glide.size(); ++i)
                context->lineToPoint(_glide[i].x, _glide[i].y);
            context->strokePath();
        }
        context->restoreGraphicsState();
    }
    finishDrawing();
}

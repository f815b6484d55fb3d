#include "Common/UserInterface/SVArrangementNoteRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVArrangementLaneHost.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVArrangementNoteRep, SVNoteDisplayRep) { }

namespace {

float unselectedLightness()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    auto* value = preferences ? dynamic_cast<GNNumber*>(preferences->getObjectForKey(
                                    GNString::createStaticWithConstCString("SVUnselectedNoteLightness")))
                              : nullptr;
    return value ? value->getFloatValue() : SVArrangementNoteRep::kDefaultLightness;
}

} // namespace

void SVArrangementNoteRep::initObject()
{
    SVNoteDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

bool SVArrangementNoteRep::recordsHitPosition()
{
    return true;
}

void SVArrangementNoteRep::noteDidChange()
{
    invalidate(InvalidAll, ReportUpward);
}

void SVArrangementNoteRep::getColorPosition(bool showsScoreNotes, bool noteSelected, bool laneSelected,
    float lightness, float* position, float* span)
{
    if (noteSelected) {
        *position = 0;
        *span = showsScoreNotes ? 1.0f : 0.5f;
        return;
    }
    if (!showsScoreNotes && laneSelected) {
        *position = 0;
        *span = 1;
        return;
    }
    *position = 0.8f * lightness;
    *span = 1 - *position;
}

void SVArrangementNoteRep::computeBounds()
{
    SVMelodyNote* note = getNote();
    SVWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    SVMelody* melody = note ? note->getMelody() : nullptr;
    RKDisplayRep* lane = getParentRep();
    SVArrangementLaneHost* host = SVArrangementLaneHost::ofRep(this);
    if (!segment || !melody || !lane || !host) {
        SVNoteDisplayRep::computeBounds();
        return;
    }
    // The range is brought up to date after an edit made it invalid; a new
    // highest or lowest pitch places every note of the lane anew.
    const bool rangeChanged = !melody->isPitchRangeFixed() && melody->updatePitchRange();
    const auto laneHeight = static_cast<float>(host->getLaneHeight(lane));
    const float top = host->getLaneTop(lane);
    const float bottom = top + laneHeight;
    const float pixelsPerSecond = host->getLanePixelsPerSecond();
    const GNPoint origin = host->getLaneRepOrigin();
    const auto start = static_cast<float>(segment->getTimeForSourceTimeRounded(note->getStartInSourceWave()));
    const auto end = static_cast<float>(segment->getTimeForSourceTimeRounded(note->getEndInSourceWave()));
    const float x0 = SVRoundedPixel(pixelsPerSecond * start + origin.x);
    const float x1 = SVRoundedPixel(pixelsPerSecond * end + origin.x);
    const float width = std::max(1.0f, x1 - x0 + 1);

    const bool placed = melody->hasOnlyDetectedSourceWaves();
    float span = 1;
    float h0 = laneHeight - 12;
    if (placed) {
        span = std::max(1.0f, static_cast<float>(melody->getHighestPitch() - melody->getLowestPitch()));
        h0 = std::trunc((laneHeight - 6) / std::pow(span / 100 + 1, 0.3f));
    }
    h0 = std::max(1.0f, h0);
    float height = getFrame().size.height;
    if (getInvalidKinds() & InvalidEnvelope) {
        clearInvalidKind(InvalidEnvelope);
        _envelopeScale = 0.4f * h0 * host->getAmplitudeFactor();
        height = std::min(2 * std::trunc(note->getMaximumEnergy() * _envelopeScale) + 2, laneHeight - 12);
        _envelope.clear();
    }
    height = std::max(1.0f, height);
    float y = 0;
    if (!placed) {
        y = top + laneHeight / 2 - height / 2;
    } else {
        const float room = std::max(0.0f, laneHeight - 6 - h0);
        const float above = std::trunc((note->getDisplayPitch() - static_cast<float>(melody->getLowestPitch())) / span * room);
        y = std::trunc(bottom - 3 - h0 / 2) - above - height / 2;
        if (rangeChanged)
            lane->invalidate(InvalidEnvelope, PassDown);
    }
    // Inside the lane by a pixel.
    if (y <= top)
        y = top + 1;
    if (y + height >= bottom)
        y = bottom - height - 1;
    const GNRect frame { { x0, y }, { width, height } };
    setFrame(frame);
    setHitRect(frame);
    setDisplayRect(GNRect { { x0 - 1, y - 1 }, { width + 2, height + 2 } });
}

void SVArrangementNoteRep::buildEnvelopeIfNeeded()
{
    SVMelodyNote* note = getNote();
    SVWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    SVArrangementLaneHost* host = SVArrangementLaneHost::ofRep(this);
    const auto columns = static_cast<int32_t>(getFrame().size.width);
    if (!segment || !host || columns < 1 || static_cast<int32_t>(_envelope.size()) == columns)
        return;
    _envelope = buildEnvelope(note, segment, note->getStartInSourceWave(), columns, host->getLanePixelsPerSecond(),
        1.0f, _envelopeScale);
}

void SVArrangementNoteRep::drawInRect(GNRect rect)
{
    SVNoteDisplayRep::drawInRect(rect);
    SVArrangementLaneHost* host = SVArrangementLaneHost::ofRep(this);
    RKDisplayRep* lane = getParentRep();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    buildEnvelopeIfNeeded();
    if (host && lane && context && !_envelope.empty()) {
        float position = 0;
        float span = 0;
        getColorPosition(host->laneShowsScoreNotes(lane), isSelected(), lane->isSelected(), unselectedLightness(),
            &position, &span);
        const GNRect frame = getFrame();
        const auto layers = static_cast<int32_t>(
            std::sqrt(std::trunc(static_cast<float>(host->getLaneHeight(lane)) + 0.5f) * 0.5f * 1.5f));
        const auto columns = static_cast<int32_t>(_envelope.size());
        SVAppearance* appearance = SVAppearance::getCurrentAppearance();
        context->saveGraphicsState();
        context->translateBy(frame.origin.x, frame.origin.y);
        // The colour table clamps every position into itself: a lightness
        // preference above 1.25 takes its last entry.
        appearance->fillNoteGlow(_envelope.data(), 0, columns, frame.size.height / 2, layers, position, span);
        appearance->strokeNoteOutline(_envelope.data(), 0, columns, frame.size.height / 2, position);
        context->restoreGraphicsState();
    }
    finishDrawing();
}

void SVArrangementNoteRep::drawOverlayAt(float x, float y)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    buildEnvelopeIfNeeded();
    if (!context || _envelope.empty())
        return;
    context->saveGraphicsState();
    context->translateBy(x, y);
    SVAppearance::getCurrentAppearance()->strokeNoteOutline(_envelope.data(), 0,
        static_cast<int32_t>(_envelope.size()), getFrame().size.height / 2, 0);
    context->restoreGraphicsState();
}

#include "Common/UserInterface/SVArrangementNoteRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVArrangementMelodyRep.h"
#include "Common/UserInterface/SVArrangementView.h"
#include "Common/UserInterface/SVMelodyRepHost.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVArrangementNoteRep, SVNoteDisplayRep) { }

namespace {

// Pixels kept free above and below the notes of a row.
constexpr float kRowMargin = 6;
// Notes are at most this much lower than their row.
constexpr float kHeightMargin = 12;
// A note this far (cents) beyond the melody's range re-places the row.
constexpr float kRangeSlack = 50;

float unselectedNoteLightness()
{
    auto* number = dynamic_cast<GNNumber*>(GNPreferences::getSharedPreferences()->getObjectForKey(
        GNString::createWithCString("SVUnselectedNoteLightness")));
    return number ? number->getFloatValue() : 0.9f;
}

} // namespace

void SVArrangementNoteRep::initObject()
{
    SVNoteDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

SVArrangementMelodyRep* SVArrangementNoteRep::getLaneRep()
{
    return dynamic_cast<SVArrangementMelodyRep*>(getParentRep());
}

bool SVArrangementNoteRep::recordsHitPosition()
{
    return true;
}

void SVArrangementNoteRep::noteDidChange()
{
    invalidate(InvalidAll, ReportUpward);
}

void SVArrangementNoteRep::computeBounds()
{
    SVMelodyNote* note = getNote();
    SVWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    SVMelody* melody = note ? note->getMelody() : nullptr;
    SVArrangementMelodyRep* lane = getLaneRep();
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    if (!segment || !melody || !lane || !host)
        return;
    if (!melody->isPitchRangeFixed())
        melody->updatePitchRange();
    const float rowHeight = float(lane->getHeight());
    const float top = float(lane->getTop());
    const float bottom = top + rowHeight;
    const SVMelodyViewScales scales = host->getMelodyViewScales();
    const Columns columns = columnsForSourceSpan(segment, note->getStartInSourceWave(), note->getEndInSourceWave(),
        scales.pixelsPerSecond, scales.repOrigin.x);

    // Placed pitches spread the notes over the row; the wider the melody's
    // range, the flatter each note.
    const bool placed = melody->hasOnlyDetectedSourceWaves();
    float span = 1;
    float noteRoom = rowHeight - kHeightMargin;
    if (placed) {
        span = std::max(1.0f, float(melody->getHighestPitch() - melody->getLowestPitch()));
        noteRoom = std::trunc((rowHeight - kRowMargin) / std::pow(span / 100 + 1, 0.3f));
    }
    noteRoom = std::max(1.0f, noteRoom);

    float height = getFrame().size.height;
    if (getInvalidKinds() & InvalidEnvelope) {
        clearInvalidKind(InvalidEnvelope);
        SVArrangementView* view = lane->getArrangementView();
        _envelopeScale = 0.4f * noteRoom * (view ? view->getLevelGain() : 1.0f);
        height = std::min(2 * std::trunc(note->getLoudness() * _envelopeScale) + 2, rowHeight - kHeightMargin);
        _envelope = {};
        _envelopeBuilt = false;
    }
    height = std::max(1.0f, std::trunc(height));

    float y = 0;
    if (!placed) {
        y = std::trunc(top + rowHeight / 2 - height / 2);
    } else {
        const float room = std::max(0.0f, rowHeight - kRowMargin - noteRoom);
        const float pitch = note->getDisplayPitch();
        y = std::trunc(bottom - 3 - noteRoom / 2)
            - std::trunc((pitch - float(melody->getLowestPitch())) / span * room) - std::trunc(height / 2);
        const bool holdsRange = note == melody->getHighestNote() || note == melody->getLowestNote();
        const bool outside = pitch > float(melody->getHighestPitch()) + kRangeSlack
            || pitch < float(melody->getLowestPitch()) - kRangeSlack;
        // The row is laid out anew when a note that bounds the range moved.
        if (std::trunc(getFrame().origin.y) != y && (holdsRange || outside) && melody->updatePitchRange())
            lane->invalidate(InvalidEnvelope, PassDown);
    }
    if (y <= top)
        y = top + 1;
    if (y + height >= bottom)
        y = bottom - height - 1;
    const GNRect frame { { columns.x, y }, { columns.width, height } };
    setFrame(frame);
    setHitRect(frame);
    setDisplayRect(GNRect { { frame.origin.x - 1, frame.origin.y - 1 }, { frame.size.width + 2, frame.size.height + 2 } });
}

const std::vector<float>& SVArrangementNoteRep::getEnvelope()
{
    if (_envelopeBuilt)
        return _envelope;
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    if (!host || !getNote() || !getNote()->getWaveSegment())
        return _envelope;
    _envelope = buildFrameEnvelope(host->getMelodyViewScales().pixelsPerSecond, _envelopeScale);
    _envelopeBuilt = true;
    return _envelope;
}

void SVArrangementNoteRep::getColourRange(float& position, float& span)
{
    SVArrangementMelodyRep* lane = getLaneRep();
    const bool scoreNotes = lane && lane->showsScoreNotes();
    position = 0;
    if (isSelected()) {
        span = scoreNotes ? 1.0f : 0.5f;
        return;
    }
    if (!scoreNotes && lane && lane->isSelected()) {
        span = 1;
        return;
    }
    position = 0.8f * unselectedNoteLightness();
    span = 1 - position;
}

void SVArrangementNoteRep::drawInRect(GNRect rect)
{
    SVNoteDisplayRep::drawInRect(rect);
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    SVArrangementMelodyRep* lane = getLaneRep();
    SVAppearance* appearance = SVAppearance::getCurrentAppearance();
    const std::vector<float>& envelope = getEnvelope();
    const GNRect frame = getFrame();
    if (context && lane && appearance && !envelope.empty()) {
        float position = 0;
        float span = 0;
        getColourRange(position, span);
        // The glow grows with the row.
        const int32_t layers = int32_t(std::sqrt(float(lane->getHeight()) * 0.5f * 1.5f));
        const int32_t columns = int32_t(envelope.size());
        context->saveGraphicsState();
        context->translateBy(frame.origin.x, frame.origin.y);
        appearance->fillNoteGlow(envelope.data(), 0, columns, frame.size.height / 2, layers, position, span);
        appearance->strokeNoteOutline(envelope.data(), 0, columns, frame.size.height / 2, position);
        context->restoreGraphicsState();
    }
    finishDrawing();
}

void SVArrangementNoteRep::drawOverlayAt(float x, float y)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    SVAppearance* appearance = SVAppearance::getCurrentAppearance();
    const std::vector<float>& envelope = getEnvelope();
    if (!context || !appearance || envelope.empty())
        return;
    context->saveGraphicsState();
    context->translateBy(x, y);
    appearance->strokeNoteOutline(envelope.data(), 0, int32_t(envelope.size()), getFrame().size.height / 2, 0.0f);
    context->restoreGraphicsState();
}

/*
 * Places one note in its lane, turns its sound into an envelope of pixel columns and draws that.
 * Bounds come first: they fix the frame and the envelope scale and mark the envelope stale, and
 * the next drawing then builds it from both. A file-wide pointer to the lane being painted lets
 * the notes of that lane share one look, while notes drawn at other times work out their own.
 */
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

// Pixels kept free above and below the notes of a lane.
constexpr float kLaneMargin = 6;
// Notes are at most this much lower than their lane.
constexpr float kHeightMargin = 12;

// Read anew at each call, so a changed preference shows at the next drawing. A missing value, or
// one that is not a number, gives the default.
float unselectedLightness()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    auto* value = preferences ? dynamic_cast<GNNumber*>(preferences->getObjectForKey(
                                    GNString::createStaticWithConstCString("SVUnselectedNoteLightness")))
                              : nullptr;
    return value ? value->getFloatValue() : SVArrangementNoteRep::kDefaultLightness;
}

// The lane whose notes are being drawn with a look worked out once.
const SVArrangementNoteRep::DrawingLane* gDrawingLane = nullptr;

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

// The note's own selection is tested before the lane's. For an unselected note the run reaches the
// table's end: lightness 0.9 gives position 0.72 and span 0.28.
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

// Without a host the defaults come back with a null host, which drawInRect takes as nothing to
// draw.
SVArrangementNoteRep::LaneLook SVArrangementNoteRep::lookOfLane(RKDisplayRep* lane)
{
    LaneLook look;
    look.host = SVArrangementLaneHost::ofRep(lane);
    if (!look.host || !lane)
        return look;
    // The count grows with the root of the height and is cut to a whole number: a lane 60 high
    // gives the root of 45, about 6.7, so 6 layers.
    look.layers = static_cast<int32_t>(std::sqrt(static_cast<float>(look.host->getLaneHeight(lane)) * 0.5f * 1.5f));
    look.showsScoreNotes = look.host->laneShowsScoreNotes(lane);
    look.selected = lane->isSelected();
    look.lightness = unselectedLightness();
    return look;
}

// Remembers the look that was active before, so that these objects can be nested. They must end in
// the reverse order of their making, as locals do.
SVArrangementNoteRep::DrawingLane::DrawingLane(RKDisplayRep* lane)
    : _lane(lane)
    , _look(lookOfLane(lane))
    , _outer(gDrawingLane)
{
    gDrawingLane = this;
}

SVArrangementNoteRep::DrawingLane::~DrawingLane()
{
    gDrawingLane = _outer;
}

// Gets the column span from the note's time in its source and the vertical place from its pitch.
// Without segment, melody, lane or host the inherited bounds are used and the envelope state stays
// as it was.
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
    const Columns columns = columnsForSourceSpan(segment, note->getStartInSourceWave(), note->getEndInSourceWave(),
        host->getLanePixelsPerSecond(), host->getLaneRepOrigin().x);

    // Placed pitches spread the notes over the lane; the wider the melody's
    // range, the flatter each note.
    const bool placed = melody->hasOnlyDetectedSourceWaves();
    // A span of at least 1 keeps the division by it below defined when all notes have the same
    // pitch.
    float span = 1;
    float noteRoom = laneHeight - kHeightMargin;
    if (placed) {
        span = std::max(1.0f, static_cast<float>(melody->getHighestPitch() - melody->getLowestPitch()));
        // Example: a lane 66 high and a pitch range of 100 leave 60 divided by 2 to the power 0.3,
        // about 48.7, so 48.
        noteRoom = std::trunc((laneHeight - kLaneMargin) / std::pow(span / 100 + 1, 0.3f));
    }
    noteRoom = std::max(1.0f, noteRoom);

    float height = getFrame().size.height;
    // The height is worked out anew just for an envelope change. After a mere move the frame's
    // present height is kept, and the envelope with it.
    if (getInvalidKinds() & InvalidEnvelope) {
        clearInvalidKind(InvalidEnvelope);
        _envelopeScale = 0.4f * noteRoom * host->getAmplitudeFactor();
        // Example: loudness 0.5, room 48 and gain 1 give a scale of 19.2, half of it cut to 9, and
        // a height of 20. The 2 added keeps a silent note visible.
        height = std::min(2 * std::trunc(note->getLoudness() * _envelopeScale) + 2, laneHeight - kHeightMargin);
        _envelopeStale = true;
    }
    // In a lane of 12 pixels or less the cap above falls to zero or below.
    height = std::max(1.0f, height);

    float y = 0;
    if (!placed) {
        y = top + laneHeight / 2 - height / 2;
    } else {
        // What the tallest note leaves free is the range the centres move in. With lane 66 and
        // note room 48 it is 12: the lowest note's centre lies 27 above the bottom, the highest
        // one's 39.
        const float room = std::max(0.0f, laneHeight - kLaneMargin - noteRoom);
        const float above = std::trunc((note->getDisplayPitch() - static_cast<float>(melody->getLowestPitch())) / span * room);
        y = std::trunc(bottom - 3 - noteRoom / 2) - above - height / 2;
        // The other notes were placed with the old range. The envelope kind is passed down because
        // the note room, and so every height, depends on the range too.
        if (rangeChanged)
            lane->invalidate(InvalidEnvelope, PassDown);
    }
    // Inside the lane by a pixel.
    if (y <= top)
        y = top + 1;
    if (y + height >= bottom)
        y = bottom - height - 1;
    const GNRect frame { { columns.x, y }, { columns.width, height } };
    setFrame(frame);
    setHitRect(frame);
    setDisplayRect(GNRect { { frame.origin.x - 1, frame.origin.y - 1 }, { frame.size.width + 2, frame.size.height + 2 } });
}

// Called from the drawing methods, so an envelope is built when it is first needed and not at each
// change of bounds.
void SVArrangementNoteRep::buildEnvelopeIfNeeded(SVArrangementLaneHost* host)
{
    const auto columns = static_cast<size_t>(std::max(0.0f, std::trunc(getFrame().size.width)));
    // An envelope that is not stale survives a missing host or a width of zero.
    if (!_envelopeStale && (!host || columns == 0 || _envelope.size() == columns))
        return;
    // The stale mark stays set here, so the envelope is built once a host and a width are there.
    if (!host || columns == 0) {
        _envelope.clear();
        _shapeReminder.forget();
        return;
    }
    std::vector<float> built = buildFrameEnvelope(host->getLanePixelsPerSecond(), _envelopeScale);
    _envelopeStale = false;
    // A note moved in time has the envelope it had: its picture stays found.
    if (built == _envelope)
        return;
    // The remembered picture belongs to the old values and has to be dropped together with them.
    _envelope.swap(built);
    _shapeReminder.forget();
}

void SVArrangementNoteRep::drawInRect(GNRect rect)
{
    SVNoteDisplayRep::drawInRect(rect);
    RKDisplayRep* lane = getParentRep();
    // The lane's look once for all its notes while the lane draws them.
    const DrawingLane* drawing = gDrawingLane && lane && gDrawingLane->_lane == lane ? gDrawingLane : nullptr;
    // A note drawn outside its lane's paint pass, or during another lane's, finds the look itself.
    const LaneLook look = drawing ? drawing->_look : lookOfLane(lane);
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    SVAppearance* appearance = SVAppearance::getCurrentAppearance();
    buildEnvelopeIfNeeded(look.host);
    if (look.host && lane && context && appearance && !_envelope.empty()) {
        float position = 0;
        float span = 0;
        getColorPosition(look.showsScoreNotes, isSelected(), look.selected, look.lightness, &position, &span);
        const GNRect frame = getFrame();
        const auto columns = static_cast<int32_t>(_envelope.size());
        context->saveGraphicsState();
        // The shape is drawn from its own zero point, so the context is moved to the frame's
        // corner; the saved state undoes this for the next note.
        context->translateBy(frame.origin.x, frame.origin.y);
        // The colour table clamps every position into itself: a lightness
        // preference above 1.25 takes its last entry.
        appearance->drawNoteShape(_envelope.data(), columns, frame.size.height / 2, look.layers, position, span, 0,
            columns, &_shapeReminder);
        context->restoreGraphicsState();
    }
    finishDrawing();
}

void SVArrangementNoteRep::drawOverlayAt(float x, float y)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    SVAppearance* appearance = SVAppearance::getCurrentAppearance();
    // The note may have changed since it was last painted, so the overlay cannot count on a ready
    // envelope.
    buildEnvelopeIfNeeded(SVArrangementLaneHost::ofRep(this));
    if (!context || !appearance || _envelope.empty())
        return;
    context->saveGraphicsState();
    context->translateBy(x, y);
    appearance->strokeNoteOutline(_envelope.data(), 0, static_cast<int32_t>(_envelope.size()),
        getFrame().size.height / 2, 0.0f);
    context->restoreGraphicsState();
}

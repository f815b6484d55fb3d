/*
 * Places and draws the curve that leads one note's value into the next note's within a wave
 * segment. computeBounds gets the length, the pitch shifts and the change test from the virtual
 * methods, so a subclass can send another quantity through the same layout and drawing. It leaves
 * the frame and the direction in _rising, and drawInRect works out the curve's two end points from
 * just these, so a layout has to come first.
 */
#include "Common/UserInterface/SVEditorNoteFormTransRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSupportingTables.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVEditorNoteFormantRep.h"
#include "Common/UserInterface/SVEditorNoteSpan.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVEditorNoteFormTransRep, SVNoteDisplayRep) { }

void SVEditorNoteFormTransRep::initObject()
{
    SVNoteDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

float SVEditorNoteFormTransRep::getTransitionLength(SVMelodyNote* note)
{
    return note->getFormantTransition();
}

float SVEditorNoteFormTransRep::getPitchShift(SVMelodyNote* note)
{
    return SVEditorNoteFormantRep::getFormantShiftCents(note->getFormant());
}

bool SVEditorNoteFormTransRep::hasChangeToNext(SVMelodyNote* note)
{
    return note->hasFormantChangeToNextNote();
}

// Both notes must let the formant follow. If one does not, a changed formant still gets the full
// frame from computeBounds, but no curve is drawn in it.
bool SVEditorNoteFormTransRep::drawsCurveTo(SVMelodyNote* note, SVMelodyNote* next)
{
    return note->wantsFormantAdaption() && next->wantsFormantAdaption();
}

void SVEditorNoteFormTransRep::computeBounds()
{
    SVEditorNoteSpan span;
    SVMelodyNote* next = SVEditorNoteSpan::nextInSegment(getNote());
    // Without a following note in the segment there is nothing to lead to, and the frame stays as
    // it was.
    if (!next || !span.takeFrom(this))
        return;
    SVMelodyNote* note = span.note;
    const SVMelodyViewScales& scales = span.scales;
    const float length = getTransitionLength(note);
    // Each side takes at most half of its note, so the transitions at a note's two ends cannot
    // overlap. A length of 0.2 between notes of 0.3 and 1.0 seconds gives 0.15 on the left and 0.2
    // on the right.
    const double left = std::min<double>(length, note->getDurationInSourceWave() / 2);
    const double right = std::min<double>(length, next->getDurationInSourceWave() / 2);
    const double end = note->getEndInSourceWave();
    const auto columnOf = [&](double sourceTime) {
        return columnsForSourceSpan(span.segment, sourceTime, sourceTime, scales.pixelsPerSecond, scales.repOrigin.x).x;
    };
    const float x0 = columnOf(end - left);
    const float x1 = columnOf(end + right);
    // Three pixels of margin on either side, which leave room for the 5-pixel stroke, and one
    // because both end columns count: x0 100 and x1 140 give 47.
    const float width = x1 - x0 + 7;
    const float xb = columnOf(end);
    const float pitchThis = note->getDisplayPitch() + getPitchShift(note);
    const float pitchNext = next->getDisplayPitch() + getPitchShift(next);
    // No change, or a silent note on either side: a small marker only.
    const SVEditorNoteSpan::TransitionPlace place = SVEditorNoteSpan::placeTransition(scales, x0 - 3, width, xb,
        pitchThis, pitchNext, !hasChangeToNext(note) || note->isSilent() || next->isSilent());
    setFrame(place.frame);
    setDisplayRect(place.frame);
    setHitRect(place.hit);
    _rising = pitchThis < pitchNext;
}

void SVEditorNoteFormTransRep::drawInRect(GNRect rect)
{
    SVNoteDisplayRep::drawInRect(rect);
    SVMelodyNote* note = getNote();
    SVMelodyNote* next = SVEditorNoteSpan::nextInSegment(note);
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    // Repeats the conditions under which computeBounds chose the marker, so a marker's frame never
    // gets a curve.
    if (context && note && next && !note->isSilent() && !next->isSilent() && hasChangeToNext(note)
        && drawsCurveTo(note, next)) {
        const GNRect frame = getFrame();
        // Takes the margins off again: a frame 47 wide and 24 high leaves a curve of 41 by 20.
        const float w = std::max(1.0f, frame.size.width - 6);
        float g = std::max(1.0f, frame.size.height - 4);
        const float x0 = frame.origin.x + 3;
        float y0 = frame.origin.y + 2;
        // View y grows downward, so a rising curve starts at the bottom with a negative height.
        // With the frame at y 50 and 24 high, it runs from 72 to 52.
        if (_rising) {
            y0 = frame.origin.y + frame.size.height - 2;
            g = -g;
        }
        const float* ramp = SVSupportingTables::getSharedInstance()->getRampTable();
        const int32_t size = SVSupportingTables::kTableSize;
        context->saveGraphicsState();
        // The wide stroke goes first; in the other order it would cover the thin one.
        for (const bool thin : { false, true }) {
            SVAppearance::setSeparatorColor(isSelected(), SVAppearance::getCurrentAppearance(), thin);
            context->setLineWidth(thin ? 1 : 5);
            context->beginPath();
            context->moveToPoint(x0, y0);
            // Too narrow for a ramp to show, so a vertical line joins the two heights.
            if (w < 5) {
                context->lineToPoint(x0, y0 + g);
            } else {
                // Column p reads the table at p/w of its size, so column 10 of 40 reads a quarter
                // of the way in. The min keeps float rounding from reaching past the last entry.
                for (int32_t p = 1; p < int32_t(w); ++p)
                    context->lineToPoint(x0 + float(p), y0 + g * ramp[std::min(size - 1, int32_t(float(p) * float(size) / w))]);
            }
            context->strokePath();
        }
        context->restoreGraphicsState();
    }
    finishDrawing();
}

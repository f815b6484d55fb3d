/*
 * Lays out one note, or a whole group, as a tube and draws it with its amplitude outline.
 * computeBounds turns the host's scales into the frame and the outline's rectangle; getEnvelope
 * later fills in the outline's values, at the first drawing that needs them. The two are tied
 * through _blobRect, _envelopeScale and _envelopeBuilt, so bounds have to be computed before the
 * envelope is asked for. Without the instrument's appearance, a host or a wave segment, the
 * methods return early and keep what they had.
 */
#include "Orvo/OVEditorNoteRep.h"

#include "Common/Model/RKRepresentationHost.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVMelodyRepHost.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "Orvo/OVAppearance.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(OVEditorNoteRep, SVNoteDisplayRep) { }

namespace {

SVMelodyNote* noteIn(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

} // namespace

void OVEditorNoteRep::initObject()
{
    SVNoteDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

void OVEditorNoteRep::releaseObjects()
{
    _envelope = {};
    _envelopeBuilt = false;
    SVNoteDisplayRep::releaseObjects();
}

bool OVEditorNoteRep::recordsHitPosition()
{
    return true;
}

void OVEditorNoteRep::noteDidChange()
{
    invalidate(InvalidAll, ReportUpward);
}

void OVEditorNoteRep::drawOverlayAt(float x, float y)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    context->translateBy(x, y);
    context->translateBy(-x, -y);
}

OVAppearance* OVEditorNoteRep::getTubeAppearance()
{
    return dynamic_cast<OVAppearance*>(SVAppearance::getCurrentAppearance());
}

// The note is used without a null check in group mode. computeBounds and getEnvelope call this
// after they have found a wave segment, which implies a note.
GNList* OVEditorNoteRep::getSpannedNotes()
{
    SVMelodyNote* note = getNote();
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    if (host && host->selectsNoteGroupsForTool() && note->isInNoteGroup())
        return note->getNotesOfGroup();
    return GNList::createWithObjects(note);
}

void OVEditorNoteRep::computeBounds()
{
    SVMelodyNote* note = getNote();
    SVWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    OVAppearance* appearance = getTubeAppearance();
    // Leaves before InvalidEnvelope is cleared, so a later call that finds everything in place
    // still rescales the outline.
    if (!segment || !host || !appearance)
        return;
    const SVMelodyViewScales scales = host->getMelodyViewScales();
    GNList* spanned = getSpannedNotes();
    SVMelodyNote* first = noteIn(spanned, 0);
    SVMelodyNote* last = noteIn(spanned, spanned->getCount() - 1);
    // A group has one vertical position, that of its main note, while its horizontal extent runs
    // from the first note's start to the last note's end.
    SVMelodyNote* pitched = spanned->getCount() > 1 ? note->getNoteGroupMainNote() : note;
    const Columns columns = columnsForSourceSpan(segment, first->getStartInSourceWave(), last->getEndInSourceWave(),
        scales.pixelsPerSecond, scales.repOrigin.x);

    // When the envelope is still valid the earlier height is taken over, so a mere move costs no
    // search for the peak.
    float height = _blobRect.size.height;
    if (getInvalidKinds() & InvalidEnvelope) {
        clearInvalidKind(InvalidEnvelope);
        // The product is held at 1 or more before the factor, so the scale does not sink below
        // 0.4. An amplitude scale of 40 at 0.5 pixels per cent gives 0.4 * 20 = 8.
        _envelopeScale = 0.4f * std::max(1.0f, appearance->getAmplitudeScale() * scales.pixelsPerCent);
        float peak = 0;
        for (int32_t i = 0; i < spanned->getCount(); ++i)
            peak = std::max(peak, noteIn(spanned, i)->getLoudness());
        // The tube's outline grows with the raised level, so that quiet
        // notes stay visible beside loud ones.
        height = 2 * SVTruncatedPixel(std::pow(peak, appearance->getAmplitudeExponent()) * _envelopeScale) + 2;
        // The old values belong to the old scale. Emptying them and clearing the flag makes
        // getEnvelope build anew when next called.
        _envelope = {};
        _envelopeBuilt = false;
    }
    const int32_t outlineHeight = std::max(1, static_cast<int32_t>(height));
    const float y = SVTruncatedPixel(scales.repOrigin.y - scales.pixelsPerCent * pitched->getDisplayPitch());
    // The halving is done in integers, so the rectangle starts on a whole pixel when y is whole: a
    // height of 23 puts 11 rows above y and 12 from y on.
    _blobRect = GNRect { { columns.x, y - float(outlineHeight / 2) }, { columns.width, float(outlineHeight) } };

    // The tube is one semitone high, centred on the pitch of the note's
    // step on the editor's scale.
    const int32_t semitone = std::max(1, static_cast<int32_t>(SVTruncatedPixel(scales.pixelsPerCent * 100)));
    const float stepPitch = pitched->getScaleStepPitch(-1, host->getEditorToneScale());
    // Pitch grows upwards and y downwards, hence the subtraction. With the origin at 1000, 0.5
    // pixels per cent and a step at 600 cents, the tube is 50 high and starts at 1000 - 300 - 25 =
    // 675.
    const float top = SVTruncatedPixel(scales.repOrigin.y - scales.pixelsPerCent * stepPitch - float(semitone) / 2);
    const GNRect frame { { columns.x, top }, { columns.width, float(semitone) } };
    setFrame(frame);
    setHitRect(frame);
    setDisplayRect(appearance->getTubeNoteBounds(frame, _blobRect));
}

const std::vector<float>& OVEditorNoteRep::getEnvelope()
{
    if (_envelopeBuilt)
        return _envelope;
    SVMelodyNote* note = getNote();
    SVWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    OVAppearance* appearance = getTubeAppearance();
    if (!segment || !host || !appearance)
        return _envelope;
    // One value per pixel column, counted from the first spanned note's start. The width and scale
    // come from the last computeBounds, so a change of width must arrive together with
    // InvalidEnvelope or the cached values no longer fit the columns.
    _envelope = buildEnvelope(note, segment, noteIn(getSpannedNotes(), 0)->getStartInSourceWave(),
        static_cast<int32_t>(_blobRect.size.width), host->getMelodyViewScales().pixelsPerSecond,
        appearance->getAmplitudeExponent(), _envelopeScale);
    _envelopeBuilt = true;
    return _envelope;
}

void OVEditorNoteRep::drawInRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    OVAppearance* appearance = getTubeAppearance();
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    RKRepresentationHost* view = getView();
    if (!context || !appearance || !host || !view)
        return;
    context->saveGraphicsState();
    // Saving comes after the early return, so each save has its restore below. Without the restore
    // this clip would also cut off whatever is drawn next in the same context.
    context->addClipRect(getDisplayRect());
    SVNoteDisplayRep::drawInRect(rect);
    // At the smallest scales the outline would be a line inside the tube.
    const bool outlined = host->getMelodyViewScales().pixelsPerCent >= kSmallestOutlinedScale;
    const std::vector<float>* values = outlined ? &getEnvelope() : nullptr;
    // An envelope that could not be built is empty and is passed as null with a count of 0, just
    // as when the scale is too small for an outline.
    appearance->drawTubeNote(values && !values->empty() ? values->data() : nullptr,
        values ? static_cast<int32_t>(values->size()) : 0,
        isSelected() ? OVAppearance::HighlightedNote : OVAppearance::PlainNote, view->getDrawingPass(), getFrame(),
        _blobRect);
    context->restoreGraphicsState();
    finishDrawing();
    setHitRectToFrame();
}

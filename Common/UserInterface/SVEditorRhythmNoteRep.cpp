/*
 * Draws the blob of a rhythm note and marks inside it where its later melody notes begin.
 * drawInRect paints on screen, taking its style from the tool and the selection.
 * renderEnvelopeIntoImage leaves the outline to the base class and adds a stroke at each column
 * that getInnerNoteColumns finds. Both rely on the frame and on the envelope, which holds one
 * half-height for each pixel column of the blob.
 */
#include "Common/UserInterface/SVEditorRhythmNoteRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVRhythmNote.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVMelodyRepHost.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

#include <cmath>

GN_DEFINE_CLASS(SVEditorRhythmNoteRep, SVEditorNoteRep) { }

namespace {

// The tools that separate notes or segments show the rhythm notes hollow.
bool isSeparationTool(int32_t tool)
{
    return tool == 3 || tool == 4;
}

// The pitch-centre tool hits the whole drawn area.
constexpr int32_t kPitchCenterTool = 19;

} // namespace

void SVEditorRhythmNoteRep::initObject()
{
    // The base initialisation runs first, so that the type set below is the one that stands.
    SVEditorNoteRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

void SVEditorRhythmNoteRep::drawInRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    SVNote* note = getShownNote();
    if (!context || !host || !note)
        return;
    const GNRect frame = getFrame();
    const int32_t tool = host->getTool();
    RKDisplayRep* melodyRep = getParentRep();
    const bool hollow = isSeparationTool(tool);
    // Style 2 covers both hollow and selected notes, 1 a note whose melody alone is selected, 0
    // the rest.
    const int32_t style = hollow || isSelected() ? 2 : melodyRep && melodyRep->isSelected() ? 1 : 0;
    context->saveGraphicsState();
    // The clip leaves out the last pixel column: a frame from 10 with width 20 is painted up to 29
    // and not 30.
    context->addClipRect(GNRect { frame.origin, { frame.size.width - 1, frame.size.height } });
    SVNoteDisplayRep::drawInRect(rect);
    const SVMelodyViewScales scales = host->getMelodyViewScales();
    SVAppearance::getCurrentAppearance()->drawNoteFrameInRect(frame, getEnvelope(), style, note->isMuted(), !hollow,
        scales.amplitudeScale, scales.pixelsPerCent);
    context->restoreGraphicsState();
    finishDrawing();
    // The hit area is set while drawing, so after a change of tool it stays as it was until the
    // note is drawn again.
    setHitRect(tool == kPitchCenterTool ? getDisplayRect() : frame);
}

std::vector<int32_t> SVEditorRhythmNoteRep::getInnerNoteColumns()
{
    std::vector<int32_t> columns;
    auto* rhythm = dynamic_cast<SVRhythmNote*>(getDisplayedItem());
    SVWaveSegment* segment = rhythm ? rhythm->getWaveSegment() : nullptr;
    GNList* notes = rhythm ? rhythm->getMelodyNotes() : nullptr;
    if (!segment || !notes)
        return columns;
    const double t0 = segment->getTimeForSourceTimeRounded(rhythm->getStartInSourceWave());
    const double t1 = segment->getTimeForSourceTimeRounded(rhythm->getEndInSourceWave());
    // Written as a negation so that NaN is turned away too; the division below needs a positive
    // span.
    if (!(t1 > t0))
        return columns;
    const double width = getFrame().size.width;
    // Starts at 1 because the first note begins at the frame's left edge and needs no stroke.
    for (int32_t i = 1; i < notes->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
        const double t = segment->getTimeForSourceTimeRounded(note->getStartInSourceWave());
        // Scales the time linearly to the frame: a start at 2.5 s in a note from 2 to 4 s, 100
        // pixels wide, gives column 25.
        columns.push_back(static_cast<int32_t>(std::trunc(width * (t - t0) / (t1 - t0))));
    }
    return columns;
}

void SVEditorRhythmNoteRep::renderEnvelopeIntoImage(GNImage* image, float colourPosition, float colourSpan,
    bool withGlow, bool)
{
    SVEditorNoteRep::renderEnvelopeIntoImage(image, colourPosition, colourSpan, withGlow, false);
    const std::vector<float>& envelope = getEnvelope();
    const std::vector<int32_t> columns = getInnerNoteColumns();
    if (!image || columns.empty())
        return;
    const float middle = getFrame().size.height / 2;
    image->lockFocus();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    context->setLineWidth(1);
    context->setColor(SVAppearance::getCurrentAppearance()->getNoteColorAtFraction(colourPosition));
    for (int32_t column : columns) {
        // A start outside the outline's columns has nothing to mark.
        if (column < 0 || column >= static_cast<int32_t>(envelope.size()))
            continue;
        const float half = envelope[static_cast<size_t>(column)];
        context->drawLine(float(column), middle + half, float(column), middle - half);
    }
    image->unlockFocus();
}

/*
 * Turns one melody note into a Layout of score values and draws it from there. computeBounds asks
 * getStaff for the view's scale and origin, has layOutNote fill _layout, and sets the frame from
 * the glyph bounds. drawNote later reads the stored _layout and not the note, so a changed note
 * has to be invalidated and its bounds computed again before it draws correctly. Bounds and
 * drawing hand the same values to the score engraving.
 */
#include "Common/UserInterface/SVScoreNoteRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVMelodyRepHost.h"
#include "Common/UserInterface/SVScoreNoteEngraving.h"
#include "Common/UserInterface/SVScoreNoteImages.h"
#include "Common/UserInterface/SVScoreNoteView.h"

#include <cmath>

GN_DEFINE_CLASS(SVScoreNoteRep, SVNoteDisplayRep) { }

namespace {

constexpr int32_t kQuantaPerQuarter = 3072;
// Glyphs stand this far right of their time's x.
constexpr float kGlyphX = 10;

} // namespace

void SVScoreNoteRep::initObject()
{
    SVNoteDisplayRep::initObject();
    // The view looks its reps up under this same registered type when it adds them and when it
    // searches for a pressed note.
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

int32_t SVScoreNoteRep::getOctaveOffset(int32_t lowestStep, int32_t highestStep)
{
    // Rounds the middle of the range to an octave: 60 and 72 give (66 + 6) / 12 - 1 = 5. The
    // middle then lies 6 to 17 semitones above the staff's C.
    return ((lowestStep + highestStep) / 2 + 6) / 12 - 1;
}

void SVScoreNoteRep::noteDidChange()
{
    invalidate(InvalidAll, ReportUpward);
}

void SVScoreNoteRep::pitchCurveDidChange()
{
    invalidate(InvalidAll, ReportUpward);
}

bool SVScoreNoteRep::getStaff(bool tonalMeaning, Staff* staff)
{
    auto* view = dynamic_cast<SVScoreNoteView*>(getView());
    if (!view)
        return false;
    const GNPoint origin = view->getStaffOrigin();
    SVMelodyRepHost* editor = view->getMelodyRepHost();
    // Without an editor the scale is 0 but the layout still succeeds, with the note and the bar
    // line at the same x.
    staff->pixelsPerSecond = editor ? editor->getMelodyViewScales().pixelsPerSecond : 0;
    staff->originX = origin.x;
    // With tonal meaning the base is the C one ledger line below the staff, three spaces of 6
    // under the middle line; otherwise it is the single line itself.
    staff->referenceY = std::trunc(origin.y) + (tonalMeaning ? kStaffMiddleAboveReference : 0);
    staff->wholeGroups = editor && editor->selectsNoteGroupsForTool();
    staff->toneScale = view->getToneScale();
    return true;
}

bool SVScoreNoteRep::layOutNote(SVMelodyNote* note, Layout* layout)
{
    SVMelody* melody = note ? note->getMelody() : nullptr;
    SVTimeTrack* timeTrack = melody ? melody->getTimeTrack() : nullptr;
    if (!timeTrack)
        return false;
    Staff staff;
    layout->hasTonalMeaning = melody->notesHaveTonalMeaning();
    if (!getStaff(layout->hasTonalMeaning, &staff))
        return false;
    // The range is brought up to date before its ends are read, since they fix the octave shared
    // by the melody's notes.
    melody->updatePitchRange();
    SVMelodyNote* lowest = melody->getLowestNote();
    SVMelodyNote* highest = melody->getHighestNote();
    const int32_t octave = lowest && highest
        ? getOctaveOffset(lowest->getScaleStepIndex(-1, nullptr), highest->getScaleStepIndex(-1, nullptr))
        : 4;
    // Position and length take the same group flag, so a group treated as one note also gets the
    // group's length.
    layout->scorePosition = note->getGroupScorePosition(staff.wholeGroups);
    layout->scoreLength = note->getQuantaToNextNoteOfGroup(staff.wholeGroups);
    layout->isRest = note->isSilent();
    // In octave 5 a note on step 64 gets 64 - 60 = 4.
    layout->staffPitch = layout->isRest ? 0 : note->getScaleStepIndex(-1, nullptr) - 12 * octave;
    RKToneScale* scale = staff.toneScale ? staff.toneScale : RKToneScale::getDefaultToneScale();
    layout->keySignature = scale ? scale->getKeySignature() : 0;
    layout->staffBaseY = staff.referenceY;
    // The quarter is measured from the note's own start, so its width follows the time track
    // there: 0.5 seconds at 100 pixels per second make 50 pixels.
    const double x0 = timeTrack->getTimeForQuanta(layout->scorePosition);
    const double x1 = timeTrack->getTimeForQuanta(layout->scorePosition + kQuantaPerQuarter);
    layout->pixelsPerQuarter = static_cast<float>((x1 - x0) * staff.pixelsPerSecond);
    // The first bar line after the note's start: a note that starts on a bar
    // line and lasts past the next one is tied across that one.
    int32_t nextBar = layout->scorePosition + 1;
    // Passed by address: the search position goes in, and the bar line's position is read back
    // from it below.
    const double barTime = timeTrack->getBarEndForQuanta(&nextBar);
    layout->nextBarPosition = nextBar;
    layout->nextBarX = SVTruncatedPixel(
        SVTruncatedPixel(static_cast<float>(barTime * staff.pixelsPerSecond) + staff.originX) + kGlyphX);
    layout->noteX = SVTruncatedPixel(
        SVTruncatedPixel(staff.originX + static_cast<float>(staff.pixelsPerSecond * x0)) + kGlyphX);
    return true;
}

GNRect SVScoreNoteRep::getGlyphBounds(const Layout& layout)
{
    // This argument list must stay in step with the one in drawNote, or the frame no longer fits
    // the drawn glyphs.
    return SVGetScoreNoteWithTiesBounds(layout.staffPitch, layout.keySignature, layout.nextBarPosition,
        layout.nextBarX, layout.hasTonalMeaning, layout.pixelsPerQuarter, true, true, layout.noteX, layout.staffBaseY,
        layout.isRest, layout.scoreLength, layout.scorePosition);
}

void SVScoreNoteRep::computeBounds()
{
    if (!layOutNote(getNote(), &_layout)) {
        SVNoteDisplayRep::computeBounds();
        return;
    }
    const GNRect bounds = getGlyphBounds(_layout);
    setFrame(bounds);
    setHitRect(bounds);
    setDisplayRect(bounds);
}

void SVScoreNoteRep::drawNote()
{
    const Layout& l = _layout;
    SVDrawScoreNoteWithTies(SVScoreNoteImages::getSharedInstance(), l.staffPitch, l.keySignature, l.nextBarPosition,
        l.nextBarX, l.hasTonalMeaning, l.pixelsPerQuarter, 6, true, true, l.noteX, l.staffBaseY, l.isRest,
        l.scoreLength, l.scorePosition);
}

void SVScoreNoteRep::drawInRect(GNRect rect)
{
    SVNoteDisplayRep::drawInRect(rect);
    // Without a note no glyphs are drawn, but finishDrawing still follows the base class's
    // drawing.
    if (getNote())
        drawNote();
    finishDrawing();
}

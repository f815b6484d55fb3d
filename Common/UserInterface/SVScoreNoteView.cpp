/*
 * Shows one melody as a strip of score notes and turns mouse input into edits made by the editor.
 * setMelody installs a root rep for the melody, whose notes appear through the score note type.
 * mouseDown picks a note and records the press point, mouseDragged chooses an edit by the editor's
 * current tool, and mouseUp ends the drag. The edits go through _dazuView, after which redisplay
 * brings the reps in line with the changed notes. Without an editor the mouse and background
 * methods change no notes and draw nothing.
 */
#include "Common/UserInterface/SVScoreNoteView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTimeTrackClient.h"
#include "Common/UserInterface/SVEditorView.h"
#include "Common/UserInterface/SVScoreMelodyRep.h"
#include "Common/UserInterface/SVScoreNoteRep.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

GN_DEFINE_CLASS(SVScoreNoteView, RKRepresentationView) { }

namespace {

constexpr int32_t kQuantaPerQuarter = 3072;
// A 32nd part of a quarter (3072 / 32). As the lower limit of the drag grid it also keeps the step
// above zero.
constexpr int32_t kSmallestGrid = 96;
// Tools of the melody view.
constexpr int32_t kPitchTool = 6;
constexpr int32_t kQuantizeTool = 12;
constexpr int32_t kPitchAssignmentTool = 18;
constexpr int32_t kScoreNoteTool = 38;

GNNumber* scoreNoteType()
{
    return RKRepresentationTypes::getSharedInstance()->getType(SVScoreNoteRep::kRepresentationType);
}

SVTimeTrack* timeTrackOf(SVEditorView* editor)
{
    SVArrangement* arrangement = editor ? editor->getArrangement() : nullptr;
    return arrangement ? arrangement->getTimeTrack() : nullptr;
}

} // namespace

void SVScoreNoteView::initObject()
{
    RKRepresentationView::initObject();
    // The strip keeps its height: its reps never grow it.
    setGrowsWithReps(false);
}

SVMelodyRepHost* SVScoreNoteView::getMelodyRepHost() const
{
    return _dazuView;
}

RKToneScale* SVScoreNoteView::getToneScale() const
{
    SVArrangement* arrangement = _dazuView ? _dazuView->getArrangement() : nullptr;
    return arrangement ? arrangement->getToneScale() : nullptr;
}

bool SVScoreNoteView::acceptsMouseDown()
{
    return true;
}

bool SVScoreNoteView::linksRepsToItems()
{
    return false;
}

int32_t SVScoreNoteView::getViewKind()
{
    return 4;
}

void SVScoreNoteView::setMelody(SVMelody* melody)
{
    if (RKDisplayRep* current = getCurrentRep())
        current->remove();
    // Both pointers are unretained and belong to the melody being replaced, so they are cleared
    // before another one is shown.
    _draggedNote = nullptr;
    _hitRep = nullptr;
    if (!melody) {
        setNeedsDisplay();
        return;
    }
    GNOwned<SVScoreMelodyRep> rep = SVScoreMelodyRep::allocAndInit();
    // The rep gets its melody and view before it joins the root reps, and its note type before the
    // invalidation that is passed down to its children.
    rep->setDisplayedItem(melody);
    rep->setView(this);
    getRootReps()->addObject(rep.get());
    rep->addRepresentationType(scoreNoteType());
    setCurrentRep(rep.get());
    rep->invalidate(RKDisplayRep::InvalidAll, RKDisplayRep::ReportUpward | RKDisplayRep::PassDown);
    setNeedsDisplay();
}

SVMelody* SVScoreNoteView::getMelody() const
{
    // getCurrentRep is not const, hence the cast. The result is null when there is no current rep
    // or its item is not a melody.
    RKDisplayRep* current = const_cast<SVScoreNoteView*>(this)->getCurrentRep();
    return current ? dynamic_cast<SVMelody*>(current->getDisplayedItem()) : nullptr;
}

GNPoint SVScoreNoteView::getStaffOrigin()
{
    if (!_dazuView)
        return GNPoint { 0, 0 };
    // The x comes from the editor, which keeps the strip aligned with the notes above while
    // scrolling; the y is the strip's own, 32.5 at a height of 65.
    return GNPoint { _dazuView->getRepOrigin().x, getFrame().size.height / 2 };
}

void SVScoreNoteView::redisplay()
{
    // Which notes stand on the score depends on the tool (note groups) and
    // on what sounds: the reps are brought in line with the notes first.
    if (RKDisplayRep* current = getCurrentRep())
        current->updateChildRepsOfAllTypes();
    // Invalidating after the update lets it reach note reps that the update has just added.
    if (RKDisplayRep* current = getCurrentRep())
        current->invalidate(RKDisplayRep::InvalidAll, RKDisplayRep::ReportUpward | RKDisplayRep::PassDown);
    setNeedsFullUpdate();
    setNeedsDisplay();
}

// --- Mouse ------------------------------------------------------------------------------------

double SVScoreNoteView::getTimeOfScorePosition(SVMelodyNote* note)
{
    SVTimeTrack* track = timeTrackOf(_dazuView);
    if (!track || !note)
        return 0;
    // For a tool that works on note groups this is the group's position, matching where the score
    // draws the note.
    return track->getTimeForQuanta(note->getGroupScorePosition(_dazuView->selectsNoteGroupsForTool()));
}

void SVScoreNoteView::selectNote(SVMelodyNote* note)
{
    // Selection happens in the editor's melody rep, not in the strip's own. A note of a melody
    // other than the editor's current one is left alone.
    RKDisplayRep* melodyRep = _dazuView ? _dazuView->getCurrentMelodyRep() : nullptr;
    if (!melodyRep || !melodyRep->getDisplayedItem() || note->getMelody() != melodyRep->getDisplayedItem())
        return;
    // The list holds the whole group when the tool works on groups, otherwise just the pressed
    // note.
    GNList* notes = _dazuView->selectsNoteGroupsForTool() && note->isInNoteGroup() ? note->getNotesOfGroup()
                                                                                   : GNList::createWithObjects(note);
    melodyRep->deselectAllChildReps();
    // The types are the editor's, so the reps selected are those its tool works with and not the
    // score glyphs. With no types the old selection is still cleared.
    if (GNList* types = _dazuView->getHitRepTypes(); types && types->getCount() > 0)
        melodyRep->selectChildRepsOfItems(types, notes);
    melodyRep->invalidate(RKDisplayRep::InvalidRedraw, RKDisplayRep::ReportUpward | RKDisplayRep::PassDown);
    _dazuView->refreshInspectors(0);
}

void SVScoreNoteView::mouseDown(float x, float y, int32_t, int32_t)
{
    // The press point is the baseline from which later drags measure their distance.
    _lastMouseX = x;
    _lastMouseY = y;
    _hitRep = nullptr;
    _draggedNote = nullptr;
    if (!_dazuView)
        return;
    GNList* types = GNList::createWithObjects(scoreNoteType());
    GNList* roots = getRootReps();
    // Roots are searched from last to first and the first hit ends the search; with no root list
    // the loop does not start.
    for (int32_t i = roots ? roots->getCount() - 1 : -1; i >= 0 && !_hitRep; --i)
        _hitRep = static_cast<RKDisplayRep*>(roots->getObjectAtIndex(i))->findRepAtPoint(types, x, y);
    auto* rep = dynamic_cast<SVScoreNoteRep*>(_hitRep);
    if (!rep || !rep->getNote())
        return;
    // Set only when a note's glyphs were hit. A press elsewhere leaves it null, and mouseDragged
    // then does nothing.
    _draggedNote = rep->getNote();
    selectNote(_draggedNote);
    _dazuView->setCurrentPosition(static_cast<float>(getTimeOfScorePosition(_draggedNote)));
}

void SVScoreNoteView::dragNoteInTime(float x, int32_t modifierFlags)
{
    SVTimeTrack* track = timeTrackOf(_dazuView);
    SVMelody* melody = _draggedNote->getMelody();
    // The caller has checked the editor and the dragged note. The scale is a divisor below, so the
    // test lets through nothing but values above zero.
    const float pixelsPerSecond = _dazuView->getPixelsPerSecond();
    if (!track || !melody || !(pixelsPerSecond > 0))
        return;
    const int32_t u = _draggedNote->getGroupScorePosition(_dazuView->selectsNoteGroupsForTool());
    const double noteTime = track->getTimeForQuanta(u);
    SVBarTimeDefinition* definition = track->getBarTimeDefinitionAtTime(noteTime);
    const double tempo = definition ? definition->getTempo() : 120;
    // Pixels become seconds, then quanta at the tempo found at the note. At 100 pixels per second
    // and tempo 120, 50 pixels are 0.5 seconds, or 0.5 * 3072 / 60 * 120 = 3072 quanta, one
    // quarter.
    const auto d = static_cast<int32_t>((x - _lastMouseX) / pixelsPerSecond * kQuantaPerQuarter / 60.0 * tempo);
    const int32_t q = std::max(kSmallestGrid, _dazuView->getSnapStepForZoom(modifierFlags));
    // a and b become the grid positions after and before the note. With u = 1000, q = 768 and a
    // grid value of 768, b is 768 and a is 1536. A note already on the grid gets u + q and u - q.
    int32_t a = track->getQuantaForTime(noteTime, q);
    int32_t b = a - q;
    if (a == u) {
        a = u + q;
    } else if (a < u) {
        b = a;
        a += q;
    }
    int32_t move = 0;
    // The note moves once the pointer reaches a neighbouring grid position, and lands exactly on
    // it. In the example d = 600 reaches 1536 and gives a move of 536, d = -300 passes 768 and
    // gives -232, and d = 200 gives none.
    if (u + d >= a)
        move = a - u;
    else if (u + d <= b)
        move = b - u;
    if (move != 0) {
        _dazuView->moveNoteInTime(_draggedNote, move);
        _dazuView->setUndoActionName(GNGetLocalizedString("Assigning Note Beat", "EditorWindow"), true);
        // The baseline follows only after a move. Until then it stays, so small pointer movements
        // add up over several events.
        _lastMouseX = x;
    }
    // Zero after a move. Otherwise the current position runs ahead of the note by the pointer's
    // distance, though the note itself stays. The note's time is read again because the move may
    // have changed it.
    const double leftover = (x - _lastMouseX) / pixelsPerSecond;
    _dazuView->setCurrentPosition(static_cast<float>(getTimeOfScorePosition(_draggedNote) + leftover));
    redisplay();
}

void SVScoreNoteView::stepPitch(float y, bool assigns)
{
    // Smaller distances leave the baseline alone and add up until they reach 6 pixels.
    if (std::fabs(y - _lastMouseY) < kPitchDragStep)
        return;
    // y grows downwards, so dragging down lowers the pitch. From a press at 40, a drag to 34 steps
    // up by one and makes 34 the new baseline.
    const int32_t steps = y > _lastMouseY ? -1 : 1;
    // Both calls act on the editor's selection, which selectNote set at the press, so a selected
    // group changes together.
    if (assigns)
        _dazuView->assignSelectedNotesPitch(steps);
    else
        _dazuView->transposeSelectedNotesBySteps(steps);
    _lastMouseY = y;
    redisplay();
}

void SVScoreNoteView::mouseDragged(float x, float y, float, float, int32_t modifierFlags)
{
    if (!_dazuView || !_draggedNote)
        return;
    // The tool is read at each event, so the edit follows a tool change during a drag. Tools not
    // listed here change nothing.
    const int32_t tool = _dazuView->getTool();
    if (tool == kScoreNoteTool || tool == kQuantizeTool)
        dragNoteInTime(x, modifierFlags);
    else if (tool == kPitchAssignmentTool)
        stepPitch(y, true);
    else if (tool == kPitchTool)
        stepPitch(y, false);
}

bool SVScoreNoteView::mouseUp(float x, float, int32_t)
{
    if (!_dazuView)
        return true;
    if (_draggedNote) {
        // This position lasts only when the scale is not above zero; otherwise the release point
        // replaces it below.
        _dazuView->setCurrentPosition(static_cast<float>(getTimeOfScorePosition(_draggedNote)));
        redisplay();
    }
    _draggedNote = nullptr;
    _hitRep = nullptr;
    const float pixelsPerSecond = _dazuView->getPixelsPerSecond();
    // Reverses the mapping from time to x: with time 0 at x = 50 and 100 pixels per second, a
    // release at 250 gives 2 seconds. It also runs when no note was pressed, so a click on empty
    // strip sets the position.
    if (pixelsPerSecond > 0)
        _dazuView->setCurrentPosition((x - _dazuView->getRepOrigin().x) / pixelsPerSecond);
    return true;
}

// --- Drawing ------------------------------------------------------------------------------------

void SVScoreNoteView::drawGradient(float height, int32_t from, int32_t to, float x1, float x2)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context || !(height > 0))
        return;
    context->setLineWidth(1);
    // Only the rows asked for are drawn, but the shade depends on the full height, so partial
    // redraws match their surroundings.
    for (int32_t y = std::max(0, from); y < to && static_cast<float>(y) <= height; ++y) {
        // Grey runs from 0.7 at the top to 1 at the bottom. The small exponent puts most of the
        // change near the top: at 1/32 of the height the power is 0.5 and the grey already 0.85.
        const auto grey = static_cast<float>(std::pow(static_cast<float>(y) / height, 0.2f) * 0.3f + 0.7f);
        context->setColor(GNColor::getColorWithRGB(grey, grey, grey));
        context->drawLine(x1, static_cast<float>(y), x2, static_cast<float>(y));
    }
}

void SVScoreNoteView::drawStaffLines(float height, bool tonalMeaning, float x1, float x2)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    context->setColor(GNColor::getBlackColor());
    context->setLineWidth(1);
    const float middle = height / 2;
    if (!tonalMeaning) {
        context->drawLine(x1, middle, x2, middle);
        return;
    }
    // At a height of 65 the lines lie at 20.5, 26.5, 32.5, 38.5 and 44.5.
    for (int32_t i = -2; i <= 2; ++i)
        context->drawLine(x1, middle + 6 * static_cast<float>(i), x2, middle + 6 * static_cast<float>(i));
}

void SVScoreNoteView::drawBackground(GNRect rect, GNList*)
{
    SVArrangement* arrangement = _dazuView ? _dazuView->getArrangement() : nullptr;
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!arrangement || !context)
        return;
    // Paired with the restore at the end, so the clip and the colours set here do not carry over
    // into later drawing.
    context->saveGraphicsState();
    context->addClipRect(rect);
    const float h = getFrame().size.height;
    const float left = rect.origin.x;
    const float right = rect.origin.x + rect.size.width;
    // Rounding outwards includes rows that the rectangle covers only in part.
    drawGradient(h, static_cast<int32_t>(std::floor(rect.origin.y)),
        static_cast<int32_t>(std::ceil(rect.origin.y + rect.size.height)), left - 1, right);
    context->setLineWidth(1);
    context->setColor(GNColor::getColorWithRGB(0.333f, 0.333f, 0.333f));
    context->drawLine(left, h - 2, right, h - 2);
    context->setColor(GNColor::getBlackColor());
    context->drawLine(left, h - 1, right, h - 1);
    SVMelody* melody = getMelody();
    // Without a melody the strip shows the full five-line staff.
    drawStaffLines(h, !melody || melody->notesHaveTonalMeaning(), left, right);
    const float pixelsPerSecond = _dazuView->getPixelsPerSecond();
    SVTimeTrack* track = arrangement->getTimeTrack();
    if (track && pixelsPerSecond > 0) {
        const float originX = getStaffOrigin().x;
        // The client walks the bars for this one drawing pass. It is taken off the track again
        // after the loop, and the reference keeps it alive until then.
        SVTimeTrackClient* client = track->createTimeTrackClient();
        GNRef<SVTimeTrackClient> keep = client;
        // The range is 10 pixels wider than the rectangle on both sides, so a bar line that
        // rounding brings to the edge is not missed.
        const double end = (right + 10 - originX) / pixelsPerSecond;
        double barTime = 0;
        int32_t bar = 0;
        context->setColor(GNColor::getColorWithRGB(0.3f, 0.3f, 0.3f));
        bool more = client->locateBar((left - 10 - originX) / pixelsPerSecond, &barTime, &bar);
        // The loop ends at the right edge, when there are no more bars, or when the time stops
        // advancing; the counter limits it in any case.
        for (int32_t guard = 0; more && barTime < end && guard < 100000; ++guard) {
            // Rounds to the nearest whole pixel, 123.6 to 124. The glyph offset of 10 is not
            // added, so a note on the first beat stands to the right of its bar line.
            const float x = std::trunc(static_cast<float>(barTime) * pixelsPerSecond + originX + 0.5f);
            // Stops at the two lines that form the strip's lower edge.
            context->drawLine(x, 0, x, h - 2);
            const double before = barTime;
            more = client->nextBar(&barTime, &bar) && barTime > before;
        }
        track->removeTimeTrackClient(client);
    }
    context->restoreGraphicsState();
}

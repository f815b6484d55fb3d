/*
 * Shows melodies as note blobs over a grid of pitch bands and beats, and keeps scales, scroll
 * position, tool and inspector in agreement. Each shown melody has one root rep; the current one
 * gets the extra child reps that the tool asks for, the others their blobs alone. The reps read
 * the scales through getMelodyViewScales, so a change of scale or origin has to be followed by
 * invalidating them, as zooming and the frame updates do. The background is drawn from tiles built
 * in setLayoutValid, and partial repaints can copy it from a kept picture.
 */
#include "Common/UserInterface/SVEditorView.h"
#include "Common/UserInterface/SVScoreNoteView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVDazuRulerView.h"
#include "Common/UserInterface/SVEditorMelodyRep.h"
#include "Common/UserInterface/SVDazuViewController.h"
#include "Common/UserInterface/SVDazuViewController.h"
#include "Common/UserInterface/SVEditorVertiRulerView.h"
#include "Common/UserInterface/SVInspectorEditAmp.h"
#include "Common/UserInterface/SVInspectorEditFormant.h"
#include "Common/UserInterface/SVInspectorEditPitch.h"
#include "Common/UserInterface/SVInspectorEditPitchAlign.h"
#include "Common/UserInterface/SVInspectorEditPitchTrans.h"
#include "Common/UserInterface/SVInspectorEditQuant.h"
#include "Common/UserInterface/SVInspectorEditSelect.h"
#include "Common/UserInterface/SVInspectorEditSeparation.h"
#include "Common/UserInterface/SVInspectorEditTime.h"
#include "Common/UserInterface/SVInspectorEditTimeHandle.h"
#include "Common/UserInterface/SVInspectorMidiSend.h"
#include "Common/UserInterface/SVInspectorPlayAlgo.h"
#include "Common/UserInterface/SVInspectorDefPitchAssign.h"
#include "Common/UserInterface/SVInspectorDefPitchTrans.h"
#include "Common/UserInterface/SVInspectorDefRedetect.h"
#include "Common/UserInterface/SVInspectorDefSelect.h"
#include "Common/UserInterface/SVInspectorDefSeparation.h"
#include "Common/UserInterface/SVInspectorDefTimeTrack.h"
#include "Common/UserInterface/SVInspectorDefToneScale.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/UserInterface/SVInspectorEditAmp.h"
#include "Common/UserInterface/SVInspectorEditFormant.h"
#include "Common/UserInterface/SVInspectorEditPitch.h"
#include "Common/UserInterface/SVInspectorEditPitchAlign.h"
#include "Common/UserInterface/SVInspectorEditPitchTrans.h"
#include "Common/UserInterface/SVInspectorEditQuant.h"
#include "Common/UserInterface/SVInspectorEditSelect.h"
#include "Common/UserInterface/SVInspectorEditSeparation.h"
#include "Common/UserInterface/SVInspectorEditTime.h"
#include "Common/UserInterface/SVInspectorEditTimeHandle.h"
#include "Common/UserInterface/SVSonavireApplication.h"

#include "GNFoundation/GNClassDeclaration.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNClassDeclaration.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVEditorView, SVDazuView) { }

namespace {

// Representation types of the note editor's child reps.
enum RepType : int32_t {
    kNoteBlob = 8,
    kQuantize = 9,
    kRhythmNote = 11,
    kFormant = 12,
    kNoteSeparator = 13,
    kPitchTransition = 14,
    kFormantTransition = 15,
    kAmplitudeTransition = 16,
    kRhythmNoteSeparator = 17,
    kAssignment = 18,
    kTimeHandle = 19,
    kBackHandle = 20,
    kSegmentStart = 21,
    kSegmentEnd = 22,
};

// The tool that corrects the detected definition.
constexpr int32_t kCorrectDefinitionTool = 43;
// This tool by itself is not enough: hitting assignments and the ruler's key buttons also require
// showsPitchAssignments.
constexpr int32_t kPitchAssignmentTool = 18;
// The note blobs' representation type.
constexpr int32_t kBlobRepType = 8;
constexpr const char* kShowsScoreNotesKey = "SVDazuViewShowsScoreNotes";
constexpr const char* kNotesWereAddedNotification = "SVNotesWereAddedToMelodyNotification";
// Room above and below the notes when the frame grows.
constexpr float kVerticalContentMargin = 500;
// The frame reaches this far past the latest note.
constexpr double kSecondsPastLastNote = 10.0;

GNNumber* typeNumber(int32_t type)
{
    return RKRepresentationTypes::getSharedInstance()->getType(type);
}

// A type without a registered number is left out silently, so the list holds valid numbers and
// holdsType can read its entries unchecked.
void addType(GNList* list, int32_t type)
{
    if (GNNumber* number = typeNumber(type))
        list->addObject(number);
}

bool holdsType(GNList* list, int32_t type)
{
    for (int32_t i = 0; i < list->getCount(); ++i)
        if (static_cast<GNNumber*>(list->getObjectAtIndex(i))->getIntValue() == type)
            return true;
    return false;
}

bool isOneOf(int32_t tool, std::initializer_list<int32_t> tools)
{
    return std::find(tools.begin(), tools.end(), tool) != tools.end();
}

RKDisplayRep* repAt(GNList* reps, int32_t index)
{
    return static_cast<RKDisplayRep*>(reps->getObjectAtIndex(index));
}

SVMelody* melodyOf(RKDisplayRep* rep)
{
    return rep ? dynamic_cast<SVMelody*>(rep->getDisplayedItem()) : nullptr;
}

float bottomOf(GNRect rect)
{
    return rect.origin.y + rect.size.height;
}

} // namespace

SVEditorView::SVEditorView() = default;
SVEditorView::~SVEditorView() = default;

void SVEditorView::initObject()
{
    SVDazuView::initObject();
    _previousPixelsPerSecond = getPixelsPerSecond();
    _previousPixelsPerCent = _pixelsPerCent;
    setSnapQuanta(kQuantaPerQuarter);
    setPitchSnapMode(3);
    _savedSelection = GNList::allocAndInit();
    // The list does not retain its notes. It is filled in prepareToolChange and emptied in
    // toolDidChange, and the notes have to stay alive between the two.
    _savedSelection->disableRetaining();
    // Twelve steps serve until toneScaleDidChange copies the values of an arrangement's scale. A
    // scale has to exist by then, since that method reads its step count.
    setEditorToneScale(RKToneScale::create()->initWithStepCount(12));
    updateVerticalScale();
    // Notes pasted or inserted into a shown melody are scrolled into view.
    GNNotificationCenter::getDefaultCenter()->addObserver(
        this, GNString::createWithCString(kNotesWereAddedNotification), nullptr);
}

// Moves the two observations from the old scale to the new one. The old ones are removed while
// _toneScale still refers to the old scale; a null scale, as releaseObjects passes, leaves the
// view without one to observe.
void SVEditorView::setEditorToneScale(RKToneScale* scale)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    if (_toneScale) {
        center->removeObserver(this, RKToneScale::getTuningDidChangeNotificationName(), _toneScale);
        center->removeObserver(this, RKToneScale::getKeyStepsDidChangeNotificationName(), _toneScale);
    }
    _toneScale = scale;
    if (scale) {
        center->addObserver(this, RKToneScale::getTuningDidChangeNotificationName(), scale);
        center->addObserver(this, RKToneScale::getKeyStepsDidChangeNotificationName(), scale);
    }
}

void SVEditorView::observeArrangement(SVArrangement* arrangement)
{
    // The melody view hears every arrangement's tone-scale changes and
    // passes on those of getArrangement.
    _arrangement = arrangement;
}

void SVEditorView::handleNotification(GNNotification* notification)
{
    GNString* name = notification->getName();
    GNObject* sender = notification->getSender();
    if (name && name->isEqualToCString(kNotesWereAddedNotification)) {
        notesWereAdded(notification);
        return;
    }
    // Changes announced by other scales go on to the base class; the redraw here is for the scale
    // the editor itself works with.
    if (name && _toneScale && sender == _toneScale.get()) {
        // A key change retunes nothing, but moves the used steps: both
        // redraw the bands and the pitch ruler.
        if (name->isEqual(RKToneScale::getTuningDidChangeNotificationName())
            || name->isEqual(RKToneScale::getKeyStepsDidChangeNotificationName())) {
            setLayoutInvalid();
            redisplayRuler(true);
            setNeedsDisplay();
            refreshInspectors(0);
            return;
        }
    }
    SVDazuView::handleNotification(notification);
}

void SVEditorView::notesWereAdded(GNNotification* notification)
{
    auto* melody = dynamic_cast<SVMelody*>(notification->getSender());
    // The observation names no melody, so one that this view does not show can arrive here as
    // well; it has no root rep and is dropped.
    RKDisplayRep* root = melody ? getRootRepForItem(melody) : nullptr;
    GNDictionary* info = notification->getUserInfo();
    auto* notes = info ? dynamic_cast<GNList*>(info->getObjectForKey(GNString::createWithCString("notes"))) : nullptr;
    if (!root || !notes || notes->getCount() == 0)
        return;
    // Frame and bounds are brought up to date first, because the blob frames read below are
    // positions within the grown frame.
    updateFrameToContent();
    computeRepBounds();
    GNNumber* blobType = typeNumber(kBlobRepType);
    GNRect added {};
    // Joins the frames of the added notes' blobs. An empty rect means that none was found yet, so
    // the first blob replaces it instead of being joined with a rect at (0, 0).
    for (int32_t i = 0; i < notes->getCount(); ++i)
        if (RKDisplayRep* blob = root->getChildRepForItem(dynamic_cast<RKDisplayedItem*>(notes->getObjectAtIndex(i)), blobType))
            added = GNIsEmptyRect(added) ? blob->getFrame() : GNUnionRect(added, blob->getFrame());
    GNRect visible = getVisibleRect();
    if (GNIsEmptyRect(added) || GNContainsRect(visible, added))
        return;
    visible.origin.x = std::trunc(added.origin.x);
    // Centres the notes vertically: notes from y 600 to 700 in a visible height of 400 give 650 -
    // 200 = 450. Near the top the result is held at 0.
    visible.origin.y = std::max(0.0f, std::trunc(added.origin.y + added.size.height / 2 - visible.size.height / 2));
    scrollRectToVisible(visible);
}

void SVEditorView::redisplayRuler(bool vertical)
{
    auto* scrollView = dynamic_cast<GNScrollView*>(getEnclosingScrollView());
    GNView* ruler = scrollView ? (vertical ? scrollView->getVerticalRulerView() : scrollView->getHorizontalRulerView())
                               : nullptr;
    // A ruler that caches its images would go on showing the old ones, so they are marked as
    // missing; other rulers are simply redrawn.
    if (auto* cached = dynamic_cast<SVDazuRulerView*>(ruler)) {
        cached->setHasCachedImages(false);
        cached->setDrawn(false);
    }
    if (ruler)
        ruler->setNeedsDisplay();
}

void SVEditorView::redisplayAll(bool)
{
    redisplayRuler(false);
    redisplayRuler(true);
    redisplayScoreView();
    setLayoutInvalid();
    setNeedsFullUpdate();
    setNeedsDisplay();
}

void SVEditorView::releaseObjects()
{
    _backgroundPicture.reset();
    // The score strip is detached first, which clears its pointer back to this view. Removing the
    // reps still uses the root list and the current rep, so the base class's own release comes
    // last.
    setScoreNoteView(nullptr);
    removeAllReps();
    setEditorToneScale(nullptr);
    observeArrangement(nullptr);
    _savedSelection.reset();
    _toolBox.reset();
    _valueEditMelody.reset();
    _hiddenMelodies.reset();
    // A fresh press drops the references to reps, notes and melodies that an unfinished one may
    // hold.
    _press = SVEditorPress {};
    SVDazuView::releaseObjects();
}

// --- Melodies ----------------------------------------------------------------------

SVArrangement* SVEditorView::getArrangement()
{
    // The arrangement set explicitly wins, then the document's, and last the one that the first
    // shown melody belongs to through its track. The result is null when none of these exists.
    if (_arrangement)
        return _arrangement;
    if (SVArrangement* ofDocument = SVDazuView::getArrangement())
        return ofDocument;
    GNList* roots = getRootReps();
    SVMelody* first = roots && roots->getCount() > 0 ? melodyOf(repAt(roots, 0)) : nullptr;
    SVTrack* track = first ? first->getTrack() : nullptr;
    return track ? track->getArrangement() : nullptr;
}

void SVEditorView::setArrangement(SVArrangement* arrangement)
{
    showMelodiesOfArrangement(arrangement, nullptr);
}

void SVEditorView::showMelodiesOfArrangement(SVArrangement* arrangement, GNList* chosen)
{
    // Decides what to show: the chosen melodies, else those with notes, else the arrangement's
    // first melody, so that an arrangement without notes still shows one. Comparing the pointer
    // with chosen below tells whether a list with entries was given.
    GNList* melodies = chosen && chosen->getCount() > 0 ? chosen : GNList::create();
    if (melodies != chosen && arrangement) {
        melodies = arrangement->getMelodiesWithNotes();
        if (!melodies || melodies->getCount() == 0) {
            GNList* all = arrangement->getMelodies();
            melodies = GNList::create();
            if (all && all->getCount() > 0)
                melodies->addObject(all->getObjectAtIndex(0));
        }
    }
    // If the same melodies of the same arrangement are shown already, nothing is torn down and
    // built again.
    if (arrangement == _arrangement.get() && isShowingExactly(melodies))
        return;
    setCurrentRep(nullptr);
    // The old melodies go before the arrangement is exchanged, because removeMelodies updates the
    // played tracks through getArrangement and must still reach the arrangement they were shown
    // from.
    removeMelodies(getDisplayedMelodies());
    observeArrangement(arrangement);
    if (melodies->getCount() > 0) {
        // The tone scale is taken over ahead of the melodies, since it sets the content offset and
        // the bands they are shown against.
        toneScaleDidChange();
        addMelodies(melodies);
    }
    setNeedsDisplay();
}

void SVEditorView::releaseDisplay()
{
    setInspector(nullptr);
    removeAllReps();
    observeArrangement(nullptr);
    // The tool box holds its target view: it goes with the window.
    _toolBox.reset();
}

GNOwned<RKDisplayRep> SVEditorView::createRootRepForMelody(SVMelody*)
{
    return SVEditorMelodyRep::allocAndInit();
}

void SVEditorView::addMelodyRep(SVMelody* melody)
{
    if (!melody)
        return;
    GNOwned<RKDisplayRep> rep = createRootRepForMelody(melody);
    if (!rep)
        return;
    // The rep gets its item and its view before it becomes current, because setCurrentRep uses the
    // current melody to choose the played tracks, the score strip's melody and the inspector.
    rep->setDisplayedItem(melody);
    rep->setView(this);
    getRootReps()->addObject(rep.get());
    setCurrentRep(rep.get());
    rep->invalidate(RKDisplayRep::InvalidAll, RKDisplayRep::ReportUpward | RKDisplayRep::PassDown);
    updatePlayedTracks();
}

// Adds those melodies that are not shown yet and then sets amplitude scale, pixel scales, frame
// and scroll position in this order, as the later steps measure reps laid out with the scales from
// the earlier ones. The fit and the first scroll happen once, for the first list that is not
// empty.
void SVEditorView::addMelodies(GNList* melodies)
{
    for (int32_t i = 0; melodies && i < melodies->getCount(); ++i)
        if (auto* melody = dynamic_cast<SVMelody*>(melodies->getObjectAtIndex(i)))
            if (!getRootRepForItem(melody))
                addMelodyRep(melody);
    invalidateRootReps(RKDisplayRep::InvalidAll);
    updateAmplitudeScale();
    if (_needsInitialFit && melodies && melodies->getCount() > 0)
        fitToNotes();
    updateFrameToContent();
    if (_needsInitialFit && melodies && melodies->getCount() > 0) {
        computeRepBounds();
        const GNRect bounds = getRepBounds();
        GNRect visible = getVisibleRect();
        // With notes to show, the view starts 50 pixels to their left and is centred on them
        // vertically. Without any, the bounds have no width and the view starts at the time
        // origin.
        if (bounds.size.width >= 1) {
            visible.origin.x = std::trunc(bounds.origin.x - 50);
            visible.origin.y = std::max(0.0f, std::trunc(bounds.origin.y + bounds.size.height / 2 - visible.size.height / 2));
        } else {
            visible.origin.x = std::trunc(getRepOrigin().x);
        }
        scrollRectToVisible(visible);
        _needsInitialFit = false;
    }
    updatePlayedTracks();
    setNeedsFullUpdate();
    setNeedsDisplay();
}

void SVEditorView::removeMelodies(GNList* melodies)
{
    setCurrentRep(nullptr);
    // Works on a copy, since removing a rep changes what is displayed and the given list may
    // change with it.
    GNList* doomed = melodies ? GNList::createWithList(melodies) : GNList::create();
    for (int32_t i = 0; i < doomed->getCount(); ++i)
        if (RKDisplayRep* rep = getRootRepForItem(static_cast<RKDisplayedItem*>(doomed->getObjectAtIndex(i))))
            rep->remove();
    GNList* roots = getRootReps();
    // The first remaining melody becomes current, so that the editor has a current rep as long as
    // something is shown.
    if (roots->getCount() > 0)
        setCurrentRep(repAt(roots, 0));
    updatePlayedTracks();
    computeRepBounds();
    setNeedsFullUpdate();
    setNeedsDisplay();
}

void SVEditorView::removeAllReps()
{
    setCurrentRep(nullptr);
    GNList* roots = getRootReps();
    if (!roots)
        return;
    // remove() takes the rep out of the list and may release it.
    while (roots->getCount() > 0)
        repAt(roots, roots->getCount() - 1)->remove();
    computeRepBounds();
    setNeedsFullUpdate();
}

void SVEditorView::showTrackMelody(int32_t index)
{
    SVArrangement* arrangement = getArrangement();
    if (!arrangement || index < 0 || index >= arrangement->getTrackCount())
        return;
    SVMelody* melody = arrangement->getTrackAtIndex(index)->getMelody();
    if (!melody)
        return;
    // Shown melodies without notes make room for the chosen one.
    GNList* shown = getDisplayedMelodies();
    // The melodies without notes are collected first and removed together, so that the loop does
    // not walk a list that changes under it.
    GNList* empty = GNList::create();
    for (int32_t i = 0; i < shown->getCount(); ++i) {
        auto* other = static_cast<SVMelody*>(shown->getObjectAtIndex(i));
        if (other != melody && (!other->getNotes() || other->getNotes()->getCount() == 0))
            empty->addObject(other);
    }
    if (empty->getCount() > 0)
        removeMelodies(empty);
    // A melody already shown just becomes current. Another one is added if
    // hasOnlyDetectedSourceWaves holds for it or if it has no notes; otherwise nothing is added.
    if (RKDisplayRep* rep = getRootRepForItem(melody))
        setCurrentRep(rep);
    else if (melody->hasOnlyDetectedSourceWaves() || !melody->getNotes() || melody->getNotes()->getCount() == 0)
        addMelodies(GNList::createWithObjects(melody));
    refreshInspectors(0);
}

void SVEditorView::selectNextMelody()
{
    selectNeighbourMelody(1);
}

void SVEditorView::selectPreviousMelody()
{
    selectNeighbourMelody(-1);
}

void SVEditorView::selectNeighbourMelody(int32_t direction)
{
    SVMelody* current = getCurrentMelody();
    GNList* shown = getDisplayedMelodies();
    const int32_t index = current ? shown->getIndexOfObjectIdenticalTo(current) : -1;
    if (index < 0)
        return;
    const int32_t count = shown->getCount();
    // Adding the count before taking the remainder makes the step wrap both ways: among three
    // melodies, one back from index 0 gives (0 - 1 + 3) % 3 = 2, and one forward from 2 gives 0.
    setCurrentMelody(static_cast<SVMelody*>(shown->getObjectAtIndex((index + direction + count) % count)));
}

void SVEditorView::setPlayedTracksMode(int32_t mode)
{
    _playedTracksMode = mode;
    updatePlayedTracks();
}

void SVEditorView::updatePlayedTracks()
{
    SVArrangement* arrangement = getArrangement();
    if (!arrangement)
        return;
    // Mode 0 lists the current melody's track, mode 1 the tracks of the shown melodies. In other
    // modes the list stays null, which differs from the empty list that mode 0 passes when no
    // melody is current.
    GNList* tracks = nullptr;
    if (_playedTracksMode == 0) {
        tracks = GNList::create();
        if (SVMelody* melody = getCurrentMelody())
            if (melody->getTrack())
                tracks->addObject(melody->getTrack());
    } else if (_playedTracksMode == 1) {
        tracks = GNList::create();
        GNList* shown = getDisplayedMelodies();
        for (int32_t i = 0; i < shown->getCount(); ++i)
            if (SVTrack* track = static_cast<SVMelody*>(shown->getObjectAtIndex(i))->getTrack())
                tracks->addObject(track);
    }
    arrangement->muteTracksNotInList(tracks);
}

bool SVEditorView::setCurrentRep(RKDisplayRep* rep)
{
    const bool changed = SVDazuView::setCurrentRep(rep);
    // In mode 0 the played tracks follow the current melody. In mode 1 they depend on the shown
    // melodies, which do not change here.
    if (changed && _playedTracksMode == 0)
        updatePlayedTracks();
    if (changed) {
        updateScoreNoteView();
        updateInspector();
    }
    return changed;
}

void SVEditorView::setScoreNoteView(SVScoreNoteView* view)
{
    if (_scoreNoteView == view)
        return;
    // The old strip loses its melody and its pointer to this view before the new one is stored, so
    // that it cannot refer to an editor it no longer belongs to.
    if (SVScoreNoteView* old = _scoreNoteView) {
        old->setMelody(nullptr);
        old->setDazuView(nullptr);
    }
    _scoreNoteView = view;
    if (view) {
        view->setDazuView(this);
        view->setMelody(getCurrentMelody());
    }
}

void SVEditorView::updateScoreNoteView()
{
    if (_scoreNoteView && _scoreNoteView->getMelody() != getCurrentMelody())
        _scoreNoteView->setMelody(getCurrentMelody());
}

void SVEditorView::redisplayScoreView()
{
    if (_scoreNoteView)
        _scoreNoteView->redisplay();
}

bool SVEditorView::isDisplayingItem(RKDisplayedItem* item)
{
    return item && getRootRepForItem(item) != nullptr;
}

// --- Editing ---------------------------------------------------------------------------

void SVEditorView::deleteSelectedNotes()
{
    SVMelody* melody = getCurrentMelody();
    if (!melody)
        return;
    SVMelody::deleteSelectedNotes(melody, false);
    refreshInspectors(0);
    computeRepBounds();
    setNeedsFullUpdate();
    setNeedsDisplay();
}

void SVEditorView::selectAllNotes()
{
    if (RKDisplayRep* rep = getCurrentMelodyRep())
        rep->selectAllChildReps();
    refreshInspectors(0);
}

// --- Tools ---------------------------------------------------------------------------------

void SVEditorView::updateRepresentationTypes()
{
    // Works out two lists for the tool: the child types that the reps show and those that a press
    // can hit. They are filled separately and may differ: tool 5 shows the rhythm-note separators
    // but hits the rhythm notes.
    const int32_t tool = getTool();
    GNList* shown = getShownRepTypes();
    GNList* hit = getHitRepTypes();
    RKDisplayRep* current = getCurrentMelodyRep();
    GNList* roots = getRootReps();

    // The other melodies show their blobs only.
    shown->removeAllObjects();
    addType(shown, kNoteBlob);
    for (int32_t i = 0; roots && i < roots->getCount(); ++i)
        if (repAt(roots, i) != current)
            repAt(roots, i)->setRepresentationTypes(GNList::createWithList(shown));
    // The other reps were given copies, so the same list can be emptied and filled anew for the
    // current melody.
    shown->removeAllObjects();

    if (current) {
        addType(shown, kNoteBlob);
        // Separators need _separationsEditable as well as a fitting tool. The hit list below tests
        // the same pair; change the two together, or separators could be hit without being seen.
        if ((isOneOf(tool, { 0, 3, 4, kCorrectDefinitionTool })) && _separationsEditable) {
            addType(shown, kNoteSeparator);
            addType(shown, kSegmentStart);
            addType(shown, kSegmentEnd);
        }
        if (tool == 5)
            addType(shown, kRhythmNoteSeparator);
        if (tool == 14 || tool == 32) {
            addType(shown, kFormant);
            addType(shown, kFormantTransition);
        }
        if (tool == 16 || tool == 33)
            addType(shown, kAmplitudeTransition);
        // The melodies here keep no pitch-redetection state, so the edit
        // pitch tool shows no assignment reps.
        if (isOneOf(tool, { 6, 8, 9, 31 }))
            addType(shown, kPitchTransition);
        if (tool == 13) {
            addType(shown, kTimeHandle);
            addType(shown, kBackHandle);
        }
        if (tool == 10)
            addType(shown, kQuantize);
        current->setRepresentationTypes(GNList::createWithList(shown));
        // Drawing order: handles last, transitions and assignments first.
        for (int32_t type : { kBackHandle, kTimeHandle })
            if (holdsType(shown, type))
                current->bringRepresentationTypeToFront(typeNumber(type));
        // Types the tool does not show are skipped. The reordering comes after
        // setRepresentationTypes, which gives the rep the types to be ordered.
        for (int32_t type : { kPitchTransition, kAssignment, kFormantTransition, kAmplitudeTransition })
            if (holdsType(shown, type))
                current->sendRepresentationTypeToBack(typeNumber(type));
        if (holdsType(shown, kFormant))
            current->bringRepresentationTypeToFront(typeNumber(kFormant));
        if (holdsType(shown, kQuantize))
            current->sendRepresentationTypeToBack(typeNumber(kQuantize));
    }

    hit->removeAllObjects();
    if (tool == 5) {
        addType(hit, kRhythmNote);
    } else if (tool == kPitchAssignmentTool && showsPitchAssignments()) {
        addType(hit, kAssignment);
    } else {
        if (isOneOf(tool, { 6, 8, 9, 31 }))
            addType(hit, kPitchTransition);
        else if (tool == 14 || tool == 32)
            addType(hit, kFormantTransition);
        else if (tool == 16 || tool == 33)
            addType(hit, kAmplitudeTransition);
        addType(hit, kNoteBlob);
        if (isOneOf(tool, { 0, 3, 4, kCorrectDefinitionTool }) && _separationsEditable) {
            addType(hit, kNoteSeparator);
            addType(hit, kSegmentStart);
            addType(hit, kSegmentEnd);
        }
        // Tool 32 shows the formants as tool 14 does, but beside the blobs it hits just their
        // transitions.
        if (tool == 14) {
            addType(hit, kFormant);
        } else if (tool == 13) {
            addType(hit, kTimeHandle);
            addType(hit, kBackHandle);
        }
    }

    // Set by a second melody or by a shown type from the list below. Separators, back handles and
    // the quantize type do not set it by themselves.
    _hasOverlayReps = roots && roots->getCount() > 1;
    for (int32_t type : { kFormant, kPitchTransition, kAmplitudeTransition, kFormantTransition, kAssignment, kTimeHandle })
        if (holdsType(shown, type))
            _hasOverlayReps = true;
    setNeedsFullUpdate();
}

void SVEditorView::prepareToolChange(RKDisplayRep* melodyRep, int32_t, int32_t)
{
    // Emptied even when there is no rep, so that toolDidChange cannot reselect notes left from an
    // earlier change.
    _savedSelection->removeAllObjects();
    if (!melodyRep)
        return;
    // The reps of the new tool's types are made anew: the selected notes
    // are reselected with them.
    GNList* selected = melodyRep == getCurrentMelodyRep() ? getSelectedNotes() : GNList::create();
    // The notes are noted before the deselection below, which would leave nothing to copy. Notes
    // are kept and not reps, because the reps are replaced with the tool.
    for (int32_t i = 0; i < selected->getCount(); ++i)
        _savedSelection->addObject(selected->getObjectAtIndex(i));
    melodyRep->deselectAllChildReps();
}

void SVEditorView::toolDidChange(int32_t, int32_t)
{
    RKDisplayRep* rep = getCurrentMelodyRep();
    // The pitch curves widen the notes' display bounds: shown or hidden,
    // the notes are laid out again.
    const bool details = showsNoteDetails();
    if (details != _showedNoteDetails)
        invalidateRootReps(RKDisplayRep::InvalidAll);
    _showedNoteDetails = details;
    // Finds the saved notes among the reps of the hit types, so it needs the hit list to be filled
    // for the new tool already.
    if (rep && _savedSelection->getCount() > 0 && getHitRepTypes()->getCount() > 0)
        rep->selectChildRepsOfItems(getHitRepTypes(), _savedSelection);
    _savedSelection->removeAllObjects();
    // Note groups count as one on the score for some tools only.
    redisplayScoreView();
    setNeedsFullUpdate();
}

// toolDidChange compares this answer with the one from the previous tool and lays the notes out
// again when it flips. A tool added to the cases takes part in that without further work.
bool SVEditorView::showsNoteDetails()
{
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    if ((application && application->isAlwaysShowingPitchCurve()) || isCorrectingDefinition())
        return true;
    switch (getTool()) {
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 13: case 14: case 31: return true;
    default: return false;
    }
}

bool SVEditorView::isCorrectingPitchCenter()
{
    return getTool() == 19 || isCorrectingDefinition();
}

bool SVEditorView::isInDefinitionMode()
{
    return isCorrectingDefinition();
}

// Several tools can share one inspector, as 10 and 11 share type 7. A tool without a case gets
// type 1, for which createInspector takes its default, the selection inspector.
int32_t SVEditorView::getInspectorTypeForTool(int32_t tool)
{
    switch (tool) {
    case 3: case 4: return 10;
    case 6: return 2;
    case 7: return 16;
    case 8: case 9: return 3;
    case 10: case 11: return 7;
    case 12: return 9;
    case 13: return 8;
    case 14: case 32: return 5;
    case 16: case 17: case 33: return 6;
    case 31: return 4;
    case 35: return 25;
    case kCorrectDefinitionTool: return 15;
    default: return 1;
    }
}

// Repeats the choices of createInspector as class names, so a type added to one switch belongs in
// the other as well.
const char* SVEditorView::getInspectorClassName(int32_t type)
{
    switch (type) {
    case 2: return "SVInspectorEditPitch";
    case 3: return "SVInspectorEditPitchAlign";
    case 4: return "SVInspectorEditPitchTrans";
    case 5: return "SVInspectorEditFormant";
    case 6: return "SVInspectorEditAmp";
    case 7: return "SVInspectorEditTime";
    case 8: return "SVInspectorEditTimeHandle";
    case 9: return "SVInspectorEditQuant";
    case 10: return "SVInspectorEditSeparation";
    case 15: return "SVInspectorDefSelect";
    case 16: return "SVInspectorDefRedetect";
    case 17: return "SVInspectorDefSeparation";
    case 18: return "SVInspectorDefTimeTrack";
    case 20: return "SVInspectorDefPitchAssign";
    case 21: return "SVInspectorDefPitchTrans";
    case 22: return "SVInspectorDefToneScale";
    case 23: return "SVInspectorPlayAlgo";
    case 24: return "SVInspectorMidiSend";
    default: return "SVInspectorEditSelect";
    }
}

GNOwned<SVInspector> SVEditorView::createInspector(int32_t type)
{
    switch (type) {
    case 2: return SVInspectorEditPitch::allocAndInit();
    case 3: return SVInspectorEditPitchAlign::allocAndInit();
    case 4: return SVInspectorEditPitchTrans::allocAndInit();
    case 5: return SVInspectorEditFormant::allocAndInit();
    case 6: return SVInspectorEditAmp::allocAndInit();
    case 7: return SVInspectorEditTime::allocAndInit();
    case 8: return SVInspectorEditTimeHandle::allocAndInit();
    case 9: return SVInspectorEditQuant::allocAndInit();
    case 10: return SVInspectorEditSeparation::allocAndInit();
    case 23: return SVInspectorPlayAlgo::allocAndInit();
    case 24: return SVInspectorMidiSend::allocAndInit();
    case 15: return SVInspectorDefSelect::allocAndInit();
    case 16: return SVInspectorDefRedetect::allocAndInit();
    case 17: return SVInspectorDefSeparation::allocAndInit();
    case 18: return SVInspectorDefTimeTrack::allocAndInit();
    case 20: return SVInspectorDefPitchAssign::allocAndInit();
    case 21: return SVInspectorDefPitchTrans::allocAndInit();
    case 22: return SVInspectorDefToneScale::allocAndInit();
    default: return SVInspectorEditSelect::allocAndInit();
    }
}

void SVEditorView::updateInspector()
{
    auto* controller = dynamic_cast<SVDazuViewController*>(getWindowController());
    if (controller)
        controller->updateInspectors(1);
    if (!hasInspectors() || !isShowingInspector())
        return;
    const int32_t tool = getTool();
    const int32_t type = isInDefinitionMode() ? getDefinitionInspectorType() : getInspectorTypeForTool(tool);
    SVInspector* current = getInspector();
    // When the inspector of the wanted type is already in use it is refreshed, which spares
    // building and inserting another.
    if (current && current->getInspectorType() == type) {
        current->refresh(true);
        if (controller)
            controller->updateInspectors(1);
        return;
    }
    // createInspector hands over ownership, so this reference keeps the inspector alive until the
    // method has placed it.
    GNRef<SVInspector> inspector = createInspector(type);
    setInspector(inspector);
    // Without a controller or an accessory area the inspector is set but is not inserted into a
    // view.
    if (!controller)
        return;
    GNView* accessory = controller->getToolBarAccessoryView();
    if (!accessory)
        return;
    inspector->setDazuView(this);
    // Inside the tool bar's accessory area, so that it moves with the bar
    // when inspectors shown above push the bar down.
    const GNRect frame = accessory->getFrame();
    inspector->insertViewIntoView(accessory, 0, 0, frame.size.width, frame.size.height);
    inspector->refresh(true);
}

int32_t SVEditorView::getDefinitionInspectorType()
{
    return 15;
}

// Asks just the source wave of the melody's first note. A missing note, a missing wave and a wave
// without separations all answer false.
bool SVEditorView::canReseparate()
{
    SVMelody* melody = getCurrentMelody();
    SVMelodyNote* first = melody ? melody->getFirstNote() : nullptr;
    SVSourceWave* wave = first ? first->getSourceWave() : nullptr;
    GNList* separations = wave ? wave->getSeparations(0) : nullptr;
    return separations && separations->getCount() > 0;
}

int32_t SVEditorView::getViewKind()
{
    return 2;
}

bool SVEditorView::isNoteEditor()
{
    return true;
}

bool SVEditorView::isCorrectingDefinition()
{
    return getTool() == kCorrectDefinitionTool;
}

bool SVEditorView::isPitchSnapToScale()
{
    return getPitchSnapMode() == 2 || getPitchSnapMode() == 4;
}

bool SVEditorView::isShadedPitchClass(int32_t pitchClass)
{
    return isOneOf(pitchClass, { 1, 3, 6, 8, 10 });
}

// --- Scales ------------------------------------------------------------------------------------

SVMelodyViewScales SVEditorView::getMelodyViewScales()
{
    // The values are read at the time of the call. Whoever changes one of them has to invalidate
    // the reps, or these keep the geometry they computed from the earlier values.
    return SVMelodyViewScales { getPixelsPerSecond(), getRepOrigin(), _pixelsPerCent, _amplitudeScale };
}

void SVEditorView::updateVerticalScale()
{
    // The octave is rounded to whole pixels and the cent scale is derived back from it, so that
    // octave tiles meet without a gap. At 0.1004 pixels per cent, 120.48 becomes 120 and the scale
    // 0.1, unless the lower limit for the octave is greater.
    _pixelsPerOctave = std::max(kLeastPixelsPerOctave, static_cast<int32_t>(_pixelsPerCent * 1200 + 0.5f));
    _pixelsPerCent = static_cast<float>(_pixelsPerOctave) / 1200.0f;
    GNPoint offset = getContentOffset();
    // Moves the pitch origin from class 0 to the lower edge of its band: 50 cents at 0.1 pixels
    // per cent are 5 whole pixels. The result depends on both the scale and the tuning, so this
    // method has to run after a change of either.
    offset.y = static_cast<float>(static_cast<int32_t>(_pixelsPerCent * _pitchGridOffset + 0.5f));
    setContentOffset(offset);
}

void SVEditorView::updateAmplitudeScale()
{
    GNList* roots = getRootReps();
    int32_t counted = 0;
    float sum = 0;
    float peak = 0.00001f;
    for (int32_t i = 0; roots && i < roots->getCount(); ++i) {
        auto* rep = dynamic_cast<SVEditorMelodyRep*>(repAt(roots, i));
        SVMelody* melody = melodyOf(rep);
        if (!rep || !melody || !melody->getNotes() || melody->getNotes()->getCount() == 0)
            continue;
        float repPeak = 0;
        float repMean = 0;
        rep->getEnergyStatistics(repPeak, repMean);
        sum += repMean;
        peak = std::max(peak, repPeak);
        ++counted;
    }
    if (counted == 0)
        return;
    // Scales the average of the melodies' means to 100, unless the highest peak would then pass
    // 240. A mean of 0.5 gives 200; with a peak of 2 that would reach 400, so the scale becomes
    // 120. Nearly silent melodies get 200 instead of a huge quotient.
    const float mean = sum / static_cast<float>(counted);
    float scale = mean < 0.0001f ? 200.0f : 100.0f / mean;
    if (scale * peak > 240)
        scale = 240 / peak;
    // Changes of up to about a tenth are ignored, so that small differences do not lay out all
    // reps again: from 100 to 108 the ratio is 0.93, and 100 stays.
    if (std::fabs(_amplitudeScale / scale - 1) <= 0.1f)
        return;
    _amplitudeScale = scale;
    invalidateRootReps(RKDisplayRep::InvalidGeometry);
}

void SVEditorView::invalidateRootReps(int32_t kinds)
{
    // Passed down only: a report upward would grow the frame again from
    // inside the frame's own update.
    GNList* roots = getRootReps();
    for (int32_t i = roots->getCount() - 1; i >= 0; --i)
        repAt(roots, i)->invalidate(kinds, RKDisplayRep::PassDown);
    setNeedsFullUpdate();
}

float SVEditorView::getAnchorPitch(float y) const
{
    // Inverts y = origin - pixelsPerCent * pitch. Zooming uses it to note the pitch at a place on
    // the screen before the scale changes.
    return (getRepOrigin().y - y) / _pixelsPerCent;
}

// Cuts the factors down or up so that their products with the present scales stay within the
// limits; the scales themselves are not touched. If the most allowed were 300 pixels per second, a
// factor of 4 at 100 would become 3.
void SVEditorView::limitZoomFactors(float* xFactor, float* yFactor, float leastPixelsPerCent) const
{
    const float pps = getPixelsPerSecond();
    if (pps * *xFactor > kMostPixelsPerSecond)
        *xFactor = kMostPixelsPerSecond / pps;
    if (pps * *xFactor < kLeastPixelsPerSecond)
        *xFactor = kLeastPixelsPerSecond / pps;
    if (_pixelsPerCent * *yFactor > kMostPixelsPerCent)
        *yFactor = kMostPixelsPerCent / _pixelsPerCent;
    if (_pixelsPerCent * *yFactor < leastPixelsPerCent)
        *yFactor = leastPixelsPerCent / _pixelsPerCent;
}

// Changes both scales while one time and one pitch stay in place on the screen. The anchor's time
// and pitch are computed from the old scales, then the scales are applied, and the scroll position
// follows from the anchor's new coordinates. Measuring the anchor after applyZoomScales would lose
// the place.
void SVEditorView::zoom(float a, float b, int32_t flags)
{
    const float pps = getPixelsPerSecond();
    limitZoomFactors(&a, &b, kLeastPixelsPerCent);
    // Read ahead of the base class's zoom, which forgets where the cursor was drawn.
    const bool cursorDrawn = getStoredPlayCursorX() != kNoCursor;
    // Forgets the play cursor's strip and redisplays.
    SVDazuView::zoom(a, b, flags);

    const GNRect visible = getVisibleRect();
    const float cursorX = getPlayCursorX();
    const bool cursorVisible = visible.origin.x <= cursorX && cursorX <= visible.origin.x + visible.size.width - 1;
    const float cursorOffset = cursorX - visible.origin.x;
    // The horizontal anchor is the right edge for 0x20, the middle for 4 and the left edge
    // otherwise. 0x20 wins over the others, and 0x10 holds the left edge even when 4 is set.
    const bool rightEdge = (flags & 0x20) != 0;
    const bool centre = !rightEdge && (flags & 4) != 0 && (flags & 0x10) == 0;
    float anchorX = visible.origin.x;
    if (rightEdge)
        anchorX = visible.origin.x + visible.size.width;
    else if (centre)
        anchorX = visible.origin.x + visible.size.width / 2;
    const double anchorTime = (anchorX - getRepOrigin().x) / pps;
    float anchorY = visible.origin.y + visible.size.height / 2;
    // Vertically the middle is kept, or the top edge for 0x40 and the bottom edge for 0x80.
    if (flags & 0x40)
        anchorY = visible.origin.y;
    else if (flags & 0x80)
        anchorY = bottomOf(visible);
    const float anchorPitch = getAnchorPitch(anchorY);
    if (flags & 1)
        redisplayRuler(true);
    if (flags & 2)
        redisplayRuler(false);

    // When 0x10 or 0x20 holds an edge, the lead before the time origin is scaled with the rest;
    // otherwise the origin comes from getTimeOriginX.
    applyZoomScales(a, b, (flags & 0x30) != 0);
    // With one of the four edge flags set, the frame stays as applyZoomScales scaled it and is not
    // fitted to the content.
    if ((flags & 0xF0) == 0)
        updateFrameToContent();
    invalidateAllReps();
    setNeedsFullUpdate();

    GNRect target = visible;
    // Turns the anchor time into its new x and takes off its distance from the left edge. A play
    // cursor in sight replaces the anchor unless an edge is held: a cursor shown 200 pixels from
    // the left that moves to 2400 gives a left edge of 2200.
    float x = static_cast<float>(anchorTime * getPixelsPerSecond() + getRepOrigin().x);
    if (rightEdge)
        x -= visible.size.width;
    else if ((flags & 0x10) == 0) {
        if (cursorVisible)
            x = getPlayCursorX() - cursorOffset;
        else if (centre)
            x -= visible.size.width / 2;
    }
    // While playback is followed smoothly at its steady half-width place,
    // the cursor stays in the middle.
    if (showsPlayCursor() && getSmoothFollowFactor() == 0.5f && !isFollowSuspended() && followsCursor()
        && followsSmoothly() && (flags & 0x30) == 0 && cursorDrawn)
        x = getPlayCursorX() - visible.size.width * 0.5f;
    // The same for the pitch, with the edge or middle chosen above. The origin is read again
    // because applying the scales has moved it.
    float y = getRepOrigin().y - _pixelsPerCent * anchorPitch;
    if (flags & 0x80)
        y -= visible.size.height;
    else if ((flags & 0x40) == 0)
        y -= visible.size.height / 2;
    target.origin.x = std::round(x);
    target.origin.y = std::round(std::max(0.0f, y));
    scrollRectToVisible(target);
    setLayoutInvalid();
    setNeedsDisplay();
}

// Applies the factors and scales origin and frame to match, after noting the scales in force for
// zoomBack. It neither invalidates reps nor scrolls; its callers do both afterwards.
void SVEditorView::applyZoomScales(float a, float b, bool scalesTimeOrigin)
{
    const float pps = getPixelsPerSecond();
    _previousPixelsPerSecond = pps;
    _previousPixelsPerCent = _pixelsPerCent;
    setPixelsPerSecond(pps * a);
    _pixelsPerCent *= b;
    updateVerticalScale();
    // The ratios come from the scales reached and not from the factors, because
    // updateVerticalScale rounds the octave. A factor of 1.004 at 0.1 pixels per cent can leave
    // the scale at 0.1, and then the origin and the height must stay as well.
    const float xRatio = getPixelsPerSecond() / pps;
    const float yRatio = _pixelsPerCent / _previousPixelsPerCent;
    GNPoint origin = getRepOrigin();
    origin.y *= yRatio;
    origin.x = scalesTimeOrigin ? origin.x * xRatio : getTimeOriginX();
    setRepOrigin(origin);
    const GNRect frame = getFrame();
    setFrameSize(frame.size.width * xRatio, frame.size.height * yRatio);
    redisplayScoreView();
}

void SVEditorView::zoomToRect(GNRect rect, bool centre)
{
    // A rect without width gives no factor; its height matters just when the view zooms
    // vertically.
    if (rect.size.width <= 0 || (zoomsVertically() && rect.size.height <= 0))
        return;
    const float pps = getPixelsPerSecond();
    const GNRect visible = getVisibleRect();
    // The factors that make the rect fill the visible area: a rect 200 pixels wide in 800 visible
    // ones gives 4.
    float a = visible.size.width / rect.size.width;
    float b = zoomsVertically() ? visible.size.height / rect.size.height : 1.0f;
    // Both ways, as zoom does: a long item would otherwise zoom out below
    // the scales zoom and the background tiles allow.
    limitZoomFactors(&a, &b, kLeastPixelsPerCent);
    // Forgets the play cursor's strip and redisplays.
    SVDazuView::zoom(a, b, 0);

    // The rect is given in coordinates of the old scales, so its time and pitch are taken before
    // they change. Without vertical zooming, the pitch in the middle of the view is kept instead
    // of the rect's.
    const float anchorX = centre ? rect.origin.x + rect.size.width / 2 : rect.origin.x;
    const double anchorTime = (anchorX - getRepOrigin().x) / pps;
    const float anchorPitch = getAnchorPitch(zoomsVertically() ? rect.origin.y + rect.size.height / 2
                                                               : visible.origin.y + visible.size.height / 2);
    if (zoomsVertically())
        redisplayRuler(true);
    redisplayRuler(false);
    applyZoomScales(a, b, false);
    updateFrameToContent();
    invalidateAllReps();
    setNeedsFullUpdate();

    GNRect target = visible;
    float x = static_cast<float>(anchorTime * getPixelsPerSecond() + getRepOrigin().x);
    if (centre)
        x -= visible.size.width / 2;
    const float y = getRepOrigin().y - _pixelsPerCent * anchorPitch - visible.size.height / 2;
    target.origin.x = std::round(x);
    target.origin.y = std::round(std::max(0.0f, y));
    scrollRectToVisible(target);
    setLayoutInvalid();
    setNeedsDisplay();
}

void SVEditorView::zoomBack()
{
    // The present scales and the earlier time scale are checked because they are divisors or would
    // give a factor of zero.
    if (getPixelsPerSecond() <= 0 || _pixelsPerCent <= 0 || _previousPixelsPerSecond <= 0)
        return;
    // The factors are computed before zoom notes the present scales as the previous ones, so a
    // second call goes back again. At 200 pixels per second, with 100 before, the factor is 0.5.
    // The flags redraw both rulers and keep the middle in place.
    zoom(_previousPixelsPerSecond / getPixelsPerSecond(), _previousPixelsPerCent / _pixelsPerCent, 1 + 2 + 4);
}

bool SVEditorView::updateFrameToContent()
{
    return updateFrameToContentWithRect(GNRect {});
}

// Fits the frame to the reps, to the given rect if it is not empty, and to the times that have to
// be reachable. Returns true just when the size changed in whole pixels; the origin may have moved
// even if the result is false.
bool SVEditorView::updateFrameToContentWithRect(GNRect rect)
{
    GNList* roots = getRootReps();
    if (!roots || roots->getCount() == 0)
        return false;
    const GNRect frame = getFrame();
    const GNSize shown = getSuperview() ? getSuperview()->getFrame().size : getVisibleRect().size;
    computeRepBounds();
    GNRect reps = getRepBounds();
    if (!GNIsEmptyRect(rect))
        reps = GNUnionRect(reps, rect);
    reps.origin.y -= kVerticalContentMargin;
    reps.size.height += 2 * kVerticalContentMargin;

    // The width has to reach the play cursor's limit, ten seconds past the latest note and ten
    // past the first bar-time definition, whichever comes last.
    double end = getPlayCursorTimeLimit();
    if (SVArrangement* arrangement = getArrangement()) {
        end = std::max(end, arrangement->getLatestNoteEndTime() + kSecondsPastLastNote);
        SVTimeTrack* track = arrangement->getTimeTrack();
        if (SVBarTimeDefinition* first = track ? track->getFirstBarTimeDefinition() : nullptr)
            end = std::max(end, first->getExternalTime() + kSecondsPastLastNote);
    }
    const float timeOrigin = getTimeOriginX();
    float width = static_cast<float>(end * getPixelsPerSecond() + timeOrigin);
    width = std::max({ width, reps.origin.x + reps.size.width + 100, shown.width });

    // Frame coordinates are the view's own: its top is 0.
    float top = reps.origin.y < 0 ? -reps.origin.y + 200 : 0;
    // Adds what is missing at the bottom plus 200 spare pixels: reps that end at 1300 with their
    // margin, in a frame of 1000, add 500. The spare room lets small moves pass without another
    // resize. The top is treated alike.
    float bottom = bottomOf(reps) > frame.size.height ? bottomOf(reps) - frame.size.height + 200 : 0;
    // A frame lower than the area shown gets the shortage split between both sides: 400 pixels in
    // 600 add 100 above and 100 below.
    if (frame.size.height < shown.height) {
        top += (shown.height - frame.size.height) / 2;
        bottom += (shown.height - frame.size.height) / 2;
    }
    // Neither addition is negative, so the height can grow here but not shrink. The width follows
    // the content both ways.
    const float height = frame.size.height + top + bottom;
    GNPoint origin = getRepOrigin();
    origin.x = static_cast<float>(static_cast<int32_t>(timeOrigin));
    // Room added at the top pushes the notes down, so the pitch origin moves by the same amount.
    origin.y = static_cast<float>(static_cast<int32_t>(origin.y + top));
    const bool originMoved = origin.x != getRepOrigin().x || origin.y != getRepOrigin().y;
    const float shift = origin.x - getRepOrigin().x;
    // Read before origin and size change, because keepShownTimes scrolls relative to what was in
    // sight until now.
    const GNRect visible = getVisibleRect();
    setRepOrigin(origin);
    // Compared in whole pixels, so that fractions do not count as a new size. If the origin moved
    // while the size stayed, the reps still have to be laid out again.
    if (static_cast<int32_t>(frame.size.width) == static_cast<int32_t>(width)
        && static_cast<int32_t>(height) == static_cast<int32_t>(frame.size.height)) {
        if (originMoved) {
            invalidateRootReps(RKDisplayRep::InvalidGeometry);
            keepShownTimes(visible, shift);
        }
        return false;
    }
    invalidateRootReps(RKDisplayRep::InvalidGeometry);
    setFrameSize(width, height);
    computeRepBounds();
    keepShownTimes(visible, shift);
    return true;
}

void SVEditorView::keepShownTimes(GNRect visible, float shift)
{
    if (shift == 0)
        return;
    // The lead before the first bar is whole bars: a tempo change makes it
    // longer or shorter in pixels. The times shown stay where they are on
    // the screen, the play cursor with them.
    if (getEnclosingClipView()) {
        // The rect was read before the change, so adding the shift brings the same times back to
        // the same place.
        visible.origin.x = std::round(visible.origin.x + shift);
        scrollRectToVisible(visible);
    }
    updatePlayCursor();
}

void SVEditorView::updateFrameToReps()
{
    // The flag stops a second entry: a rep that reports its bounds during the update would
    // otherwise start the update again from inside.
    if (_updatingFrame || GNContainsRect(getBounds(), getRepBounds()))
        return;
    _updatingFrame = true;
    GNRect visible = getVisibleRect();
    const GNPoint before = getRepOrigin();
    updateFrameToContent();
    const GNPoint after = getRepOrigin();
    // Scrolls by the distance the origin moved. The target is measured from the rect read before
    // the update, so a scroll that keepShownTimes has already done is not added a second time.
    visible.origin.x = std::round(visible.origin.x + after.x - before.x);
    visible.origin.y = std::round(visible.origin.y + after.y - before.y);
    scrollRectToVisible(visible);
    _updatingFrame = false;
}

// Chooses the time scale from the first melody and the pitch scale from the bounds of the reps,
// then sets origin, frame size and scroll position. The reps are laid out three times: at origin 0
// to be measured, at the new pitch scale, and at the final origin, because each layout depends on
// the values set before it.
void SVEditorView::fitToNotes()
{
    GNList* roots = getRootReps();
    SVMelody* first = roots->getCount() > 0 ? melodyOf(repAt(roots, 0)) : nullptr;
    GNList* notes = first ? first->getNotes() : nullptr;
    const GNRect visible = getVisibleRect();
    if (notes && notes->getCount() > 0) {
        auto* firstNote = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(0));
        auto* lastNote = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(notes->getCount() - 1));
        // A short melody is stretched to four fifths of the width: 10 seconds in 800 pixels give
        // 640 / 10 = 64 pixels per second. A longer one keeps the present scale, and 512 is the
        // most in either case. Durations up to a millisecond are left alone, which keeps the
        // divisor away from zero.
        const double duration = lastNote->getEndTime() - firstNote->getStartTime();
        if (duration > 0.001 && duration * getPixelsPerSecond() < 0.8 * visible.size.width)
            setPixelsPerSecond(static_cast<float>(0.8 * visible.size.width / duration));
        setPixelsPerSecond(std::min(getPixelsPerSecond(), 512.0f));
    }
    GNPoint origin = getRepOrigin();
    // With the origin at 0, a rep's y is its negated pitch times the scale, so the middle pitch
    // can be read from the bounds: a centre at -100 with 0.1 pixels per cent is 1000 cents.
    origin.y = 0;
    setRepOrigin(origin);
    invalidateRootReps(RKDisplayRep::InvalidAll);
    computeRepBounds();
    GNRect reps = getRepBounds();
    const float centrePitch = -(reps.origin.y + reps.size.height / 2) / _pixelsPerCent;
    // Bounds with practically no height count as 200 pixels, so that the scale below is computed
    // from a usable size.
    float h = std::fabs(reps.size.height) < 1 ? 200 : reps.size.height;
    // Leaves 800 cents of room beside the notes. At 0.1 pixels per cent, notes 120 pixels high
    // need 200; with 400 available the scale doubles to 0.2, as far as the greatest scale allows.
    const float needed = _pixelsPerCent * 800 + h;
    // The score strip under the notes takes 65 pixels of the height.
    const bool showsScore = GNPreferences::getSharedPreferences()
        && GNPreferences::getSharedPreferences()->getBoolForKey(GNString::createWithCString(kShowsScoreNotesKey));
    const float scoreOffset = showsScore ? 32.0f : 0.0f;
    const float available = std::max(getFrame().size.height, visible.size.height) - (showsScore ? 65.0f : 0.0f);
    if (needed > 0 && available > 0)
        _pixelsPerCent = std::min(kMostPixelsPerCent, available / needed * _pixelsPerCent);
    updateVerticalScale();
    // The fitted scales count as the previous ones too, so zoomBack changes nothing until another
    // zoom has taken place.
    _previousPixelsPerCent = _pixelsPerCent;
    _previousPixelsPerSecond = getPixelsPerSecond();
    invalidateRootReps(RKDisplayRep::InvalidAll);
    computeRepBounds();
    reps = getRepBounds();
    h = std::fabs(reps.size.height) < 1 ? 200 : reps.size.height;
    // The frame gets 2400 cents beyond the height of the notes, and the origin set below puts
    // their middle pitch at half of it.
    const float viewHeight = h + _pixelsPerCent * 2400;
    origin.x = static_cast<float>(static_cast<int32_t>(getTimeOriginX()));
    origin.y = static_cast<float>(static_cast<int32_t>(_pixelsPerCent * centrePitch + viewHeight / 2));
    setRepOrigin(origin);
    setFrameSize(getPlayCursorTimeLimit() * getPixelsPerSecond() + origin.x, viewHeight);
    invalidateRootReps(RKDisplayRep::InvalidAll);
    computeRepBounds();
    GNRect target = getVisibleRect();
    target.origin.x = origin.x;
    target.origin.y = std::max(0.0f, std::round(origin.y - centrePitch * _pixelsPerCent - target.size.height / 2 - scoreOffset));
    scrollRectToVisible(target);
    setLayoutInvalid();
}

// --- Pitch axis ------------------------------------------------------------------------------------

float SVEditorView::getPitchOriginY()
{
    // The lower edge of pitch class 0's band, half a step below the class.
    return getRepOrigin().y + getContentOffset().y;
}

bool SVEditorView::isPitchAssignmentActive()
{
    return getTool() == kPitchAssignmentTool && showsPitchAssignments();
}

float SVEditorView::getPitchForY(float y)
{
    // Measured from pitch class 0 of the scale, so that 0 means that class whatever its cents and
    // tuning are. The ruler turns the result into a pitch class when it is clicked.
    const float base = _toneScale ? _toneScale->getScaleNoteCentAtIndex(0) + _toneScale->getTuningOffset() : 0;
    return (getRepOrigin().y - y) / _pixelsPerCent - base;
}

float SVEditorView::getYForPitch(float cents)
{
    // Measured from the rep origin, without taking off the base that getPitchForY subtracts.
    return getRepOrigin().y - _pixelsPerCent * cents;
}

void SVEditorView::changeToneScaleKey(int32_t pitchClass, bool switchMajorAndMinor)
{
    if (!_toneScale)
        return;
    GNRef<RKToneScale> before = _toneScale->copy();  // autoreleased: retained here
    // Major and minor are switched before the transposition, so that the chosen class becomes the
    // base of the scale arrived at and not of the one left behind.
    if (switchMajorAndMinor)
        _toneScale->switchToRelativeMajorOrMinor();
    _toneScale->transposeKeyToBaseNote(pitchClass);
    adaptNotesToEditorToneScale(before);
    setLayoutInvalid();
    setNeedsDisplay();
}

// Converts the selected notes to the changed scale; oldScale is the scale as it was before the
// change. With snapping off or nothing selected, a key change leaves the notes as they are.
void SVEditorView::adaptNotesToEditorToneScale(RKToneScale* oldScale)
{
    SVMelody* melody = getCurrentMelody();
    const int32_t mode = getPitchSnapMode();
    if (!melody || mode == 0)
        return;
    GNList* notes = getSelectedNotes();
    if (notes->getCount() == 0)
        return;
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    const bool keepOffKeyNotes = preferences
        && preferences->getBoolForKey(GNString::createWithCString("SVConsiderOriginalScaleNotesOnScaleSnap"));
    melody->convertNotesToToneScale(_toneScale, notes, mode, false, 0, keepOffKeyNotes, oldScale, 0);
    setUndoActionName(GNGetLocalizedString("Changing Note Pitch", "EditorWindow"), true);
    refreshInspectors(0);
}

void SVEditorView::toneScaleDidChange()
{
    SVArrangement* arrangement = getArrangement();
    RKToneScale* source = arrangement ? arrangement->getToneScale() : nullptr;
    // The editor works on a scale of its own. A different step count needs a new object, which is
    // set through setEditorToneScale so that the observers move along; in either case the
    // arrangement's values are then copied into it.
    if (source) {
        redisplayRuler(true);
        // The copy keeps the arrangement's step count: a scale of other than
        // 12 steps still places its bands by its own cents.
        if (source->getNotesPerOctave() != _toneScale->getNotesPerOctave())
            setEditorToneScale(RKToneScale::create()->initWithStepCount(source->getNotesPerOctave()));
        _toneScale->takeValuesFromToneScale(source);
        // The lower edge of class 0's band lies 50 cents below it, corrected by the tuning: an
        // offset of 20 gives 30. updateVerticalScale turns this into pixels and therefore has to
        // follow.
        _pitchGridOffset = 50 - _toneScale->getTuningOffset();
        updateVerticalScale();
    }
    setLayoutInvalid();
    setNeedsDisplay();
}

// --- Background -------------------------------------------------------------------------------------

void SVEditorView::setLayoutValid()
{
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    GNList* images = getBackgroundImages();
    const bool clockTime = isClockTimeGridForTool();
    // One tile spans the longest beat, and shorter beats show a part of it: 0.5 seconds at 200
    // pixels per second make 100 pixels. On a clock-time grid the unit is one second.
    const int32_t width = static_cast<int32_t>(clockTime ? getPixelsPerSecond()
                                                         : (track ? track->getLongestBeatDuration() : 0) * getPixelsPerSecond());
    const std::vector<float> lines = SVEditorVertiRulerView::getBandBoundaries(
        _toneScale, static_cast<float>(_pixelsPerOctave), _pixelsPerCent);
    // Measured from the bottom of pitch class 0's band, which is the
    // octave's bottom; a scale of other than 12 steps runs on past the
    // octave's top and its upper bands are left out.
    if (lines.size() == 13)
        std::copy(lines.begin(), lines.end(), _pitchLineOffsets.begin());
    _pitchGridOffset = 50 - (_toneScale ? _toneScale->getTuningOffset() : 0);
    // The kept picture shows the old lines, and a change inside the scale would not show in its
    // key.
    _backgroundPicture.reset();
    updateVerticalScale();
    setBackgroundTile(GNRect { { 0, 0 }, { static_cast<float>(width), static_cast<float>(_pixelsPerOctave) } });
    if (images)
        images->removeAllObjects();
    if (track && width > 0 && images) {
        float tallest = 0;
        for (size_t i = 0; i < 12; ++i)
            tallest = std::max(tallest, _pitchLineOffsets[i] - _pitchLineOffsets[i + 1]);
        // Made wider than the longest beat and taller than the tallest band, so that the area of
        // each band can be cut from one tile.
        const GNSize size { static_cast<float>(width + 1), tallest + 2 };
        SVAppearance* appearance = SVAppearance::getCurrentAppearance();
        // drawBackgroundTiles picks the tiles by index, so this order is fixed: highlighted at 0
        // and 1, plain at 2 and 3, with the second of each pair for shaded pitch classes.
        for (bool highlighted : { true, false })
            for (int32_t band : { 1, 2 }) {
                GNImage* image = GNImage::getImageWithSize(size);
                image->lockFocus();
                appearance->drawBackgroundPattern(size.width, size.height, band, highlighted, 0);
                appearance->drawBevelRect(0, 0, size.width, 0, 0);
                image->unlockFocus();
                images->addObject(image);
            }
    }
    SVDazuView::setLayoutValid();
}

void SVEditorView::drawBackground(GNRect rect, GNList* images)
{
    if (!copyBackgroundFromPicture(rect, images))
        drawBackgroundTiles(rect, images);
}

// Collects values that the grid's pixels depend on, so that a picture made with others is not
// reused. Track and scale are compared by address: a change inside one of them leaves the key
// equal, and the picture has to be dropped for it, as setLayoutValid does.
SVEditorView::BackgroundKey SVEditorView::getBackgroundKey()
{
    SVArrangement* arrangement = getArrangement();
    const GNPoint origin = getRepOrigin();
    BackgroundKey key;
    key.values = { getPixelsPerSecond(), _pixelsPerCent, double(_pixelsPerOctave), origin.x, origin.y,
        getPitchOriginY(), double(isBeatSnapActive() || supportsBeatSnap() ? getSnapQuanta() : 0),
        isClockTimeGridForTool() ? 1.0 : 0.0 };
    key.timeTrack = arrangement ? arrangement->getTimeTrack() : nullptr;
    key.toneScale = _toneScale.get();
    return key;
}

// Copies the rect from a picture of the visible area and returns true, or returns false to have
// the caller draw the tiles. The picture is made when first needed and serves until a whole
// repaint, a different key or a rect that reaches outside it.
bool SVEditorView::copyBackgroundFromPicture(GNRect rect, GNList* images)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    const GNRect visible = getVisibleRect();
    const GNPoint at = context ? context->getOrigin() : GNPoint {};
    // A whole repaint draws the tiles and drops the picture, which the
    // change behind it may have made stale.
    if (GNContainsRect(rect, visible) || GNIsEmptyRect(visible)) {
        _backgroundPicture.reset();
        return false;
    }
    // The picture holds the pixels of whole device pixels: drawn at a
    // fraction of one, the lines would fall on other pixels.
    if (!context || std::floor(at.x) != at.x || std::floor(at.y) != at.y || std::floor(visible.origin.x) != visible.origin.x
        || std::floor(visible.origin.y) != visible.origin.y)
        return false;
    const BackgroundKey key = getBackgroundKey();
    if (_backgroundPicture && (key != _backgroundPictureKey || !GNContainsRect(_backgroundPictureRect, rect)))
        _backgroundPicture.reset();
    // The least size is a sixteenth of the visible area: in 800 by 600 pixels a repaint of 200 by
    // 150 builds the picture, while a strip of 2 by 600 does not.
    if (!_backgroundPicture) {
        // Drawn for a repaint of some size only: a thin strip (a scroll's, the
        // play cursor's) costs less than the picture.
        if (rect.size.width * rect.size.height * 16 < visible.size.width * visible.size.height
            || !GNContainsRect(visible, rect))
            return false;
        GNOwned<GNImage> picture = GNImage::allocAndInit();
        picture->initOpaqueWithSize(visible.size);
        picture->lockFocus();
        if (GNGraphicsContext* drawing = GNGraphicsContext::getCurrentContext()) {
            drawing->saveGraphicsState();
            // Moves the visible corner to the picture's (0, 0), so that the tiles can be drawn in
            // the view's own coordinates.
            drawing->translateBy(-visible.origin.x, -visible.origin.y);
            drawBackgroundTiles(visible, images);
            drawing->restoreGraphicsState();
        }
        picture->unlockFocus();
        _backgroundPicture = std::move(picture);
        _backgroundPictureRect = visible;
        _backgroundPictureKey = key;
    }
    // Whole pixels around the rect; the clip keeps the copy to the rect.
    const float left = std::floor(rect.origin.x);
    const float top = std::floor(rect.origin.y);
    const GNRect pixels { { left, top },
        { std::ceil(rect.origin.x + rect.size.width) - left, std::ceil(rect.origin.y + rect.size.height) - top } };
    // Rounding outward may step past the picture's edge, so the area is cut to it. The source is
    // then counted from the picture's corner, the target in view coordinates.
    const GNRect area = GNIntersectionRect(pixels, _backgroundPictureRect);
    _backgroundPicture->compositeFromRectToPoint(
        GNRect { { area.origin.x - _backgroundPictureRect.origin.x, area.origin.y - _backgroundPictureRect.origin.y },
            area.size },
        area.origin, GNCompositeCopy);
    return true;
}

void SVEditorView::drawBackgroundTiles(GNRect rect, GNList* images)
{
    int32_t snap = 0;
    if (isBeatSnapActive() || supportsBeatSnap())
        snap = getSnapQuanta();
    const bool clockTime = isClockTimeGridForTool();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    RKRepresentationView::drawBackground(rect, images);
    // Four tiles are indexed below. With fewer, as setLayoutValid leaves them when there is no
    // time track, the base class's background is all that is drawn.
    if (!context || !images || images->getCount() < 4 || !getArrangement() || _pixelsPerOctave <= 0)
        return;
    const float octave = static_cast<float>(_pixelsPerOctave);
    float firstTop = getPitchOriginY() - octave;
    // Steps by whole octaves to the last octave top at or above the rect: with octaves of 120, a
    // top at 880 and a rect from 500, ceil(380 / 120) = 4 octaves lead to 400. For a rect further
    // down the count is negative and the step goes downward.
    firstTop -= std::ceil((firstTop - rect.origin.y) / octave) * octave;
    const float bottom = bottomOf(rect);
    forEachGridColumn(rect, clockTime, snap, [&](const GridColumn& column) {
        // Beat 0 takes the highlighted tiles, and so do all columns of a clock-time grid.
        const bool highlighted = clockTime || column.beatIndex == 0;
        for (float top = firstTop; top < bottom; top += octave)
            for (int32_t band = 11; band >= 0; --band) {
                // The offsets count downward from the octave's top, so a band begins at the offset
                // of the next higher one: with bands of 10 in an octave of 120, band 0 runs from
                // 110 to 120.
                const float bandTop = top + _pitchLineOffsets[band + 1];
                const float bandHeight = _pitchLineOffsets[band] - _pitchLineOffsets[band + 1];
                const GNRect octaveArea = GNIntersectionRect(rect,
                    GNRect { { column.x0, top }, { column.x1 - column.x0, octave } });
                const GNRect area = GNIntersectionRect(octaveArea,
                    GNRect { { column.x0, bandTop }, { column.x1 - column.x0, bandHeight } });
                if (GNIsEmptyRect(area))
                    continue;
                const bool shaded = isShadedPitchClass(band);
                auto* tile = static_cast<GNImage*>(images->getObjectAtIndex((highlighted ? 0 : 2) + (shaded ? 1 : 0)));
                // The part of the tile the band shows, drawn where it lies:
                // no clip to set up and take down for each band.
                tile->drawFromRectToPoint(GNRect { { area.origin.x - column.x0, area.origin.y - bandTop }, area.size },
                    area.origin);
            }
        // Drawn after the column's tiles, which would cover the lines; the bar-time marks follow
        // last for the same reason.
        applySnapLines(context, rect, column.x0, column.snapOffsets);
    });
    drawBarTimeDefinitionMarks(context, rect);
}

void SVEditorView::drawBarTimeDefinitionMarks(GNGraphicsContext* context, GNRect rect)
{
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    GNList* definitions = track ? track->getBarPositions() : nullptr;
    const float top = rect.origin.y;
    const float bottom = bottomOf(rect);
    for (int32_t i = 0; definitions && i < definitions->getCount(); ++i) {
        auto* definition = dynamic_cast<SVBarTimeDefinition*>(definitions->getObjectAtIndex(i));
        if (!definition)
            continue;
        const float x = std::trunc(getXForTime(definition->getExternalTime()) + 0.5f);
        // A mark covers three columns from x to the right, so one that starts just outside the
        // rect can still reach into it.
        if (x < rect.origin.x - 3 || x > rect.origin.x + rect.size.width + 3)
            continue;
        // A tempo or signature change: three lines fading from black.
        const float greys[] = { 0.0f, 0.2f, 0.4f };
        context->setLineWidth(1);
        for (int32_t k = 0; k < 3; ++k) {
            context->setColor(GNColor::getColorWithRGB(greys[k], greys[k], greys[k]));
            context->drawLine(x + static_cast<float>(k), top, x + static_cast<float>(k), bottom);
        }
    }
}

// --- Edits from the score strip --------------------------------------------------------------

namespace {

// The key's own steps, when the editor snaps no pitches.
constexpr int32_t kKeyStepSnapMode = 3;

} // namespace

void SVEditorView::moveNoteInTime(SVMelodyNote* note, int32_t quanta)
{
    SVMelody* melody = getCurrentMelody();
    if (!melody || !note || quanta == 0)
        return;
    // Marked while it moves, so that the change it announces is known here
    // as this view's own edit; a press of the editor's under way keeps its mark.
    const bool marks = !_press.pastingMelody;
    markChangingMelody();
    melody->moveNoteScorePosition(note, quanta);
    if (marks)
        _press.pastingMelody.reset();
    redisplayEdit();
    redisplayScoreView();
}

// Moves the selected notes by steps of the editor's scale and names the undo step.
// foldPitchCorrections runs before the refresh, so that the inspectors read the notes after it.
void SVEditorView::transposeSelectedNotesBySteps(int32_t steps)
{
    SVMelody* melody = getCurrentMelody();
    if (!melody || steps == 0 || melody->getSelectedNotes()->getCount() == 0)
        return;
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    const bool keepsOffKeyNotes = preferences
        && preferences->getBoolForKey(GNString::createWithCString("SVConsiderOriginalScaleNotesOnScaleSnap"));
    const int32_t mode = getPitchSnapMode() != 0 ? getPitchSnapMode() : kKeyStepSnapMode;
    melody->snapNotesToToneScale(steps, mode, keepsOffKeyNotes, _toneScale, 0);
    nameUndoStep("Changing Note Pitch", true);
    foldPitchCorrections(melody);
    refreshInspectors(0);
    redisplayEdit();
    redisplayScoreView();
}

// Changes the scale steps that the selected notes are assigned to and names an undo step of its
// own, where transposeSelectedNotesBySteps snaps the notes to other steps of the editor's scale.
void SVEditorView::assignSelectedNotesPitch(int32_t steps)
{
    SVMelody* melody = getCurrentMelody();
    if (!melody || steps == 0 || melody->getSelectedNotes()->getCount() == 0)
        return;
    melody->assignSelectedNotesToScaleStepsBy(steps);
    nameUndoStep("Assigning Note Pitch", true);
    // Just the current melody's assignment reps are invalidated, since the change was made to that
    // melody's selected notes.
    if (RKDisplayRep* current = getCurrentMelodyRep())
        current->invalidateChildRepsOfType(2, typeNumber(kAssignment));
    refreshInspectors(0);
    redisplayEdit();
    redisplayScoreView();
}

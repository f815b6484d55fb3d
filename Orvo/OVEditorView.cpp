/*
 * Shows the phrase of a key mapping as tubes and handles its zooming, playing, scale changes and
 * mouse edits. setKeyMapping hands the arrangement to setArrangement, which builds the reps; from
 * then on getArrangement finds the arrangement back through the first rep, so nearly everything
 * depends on those reps being there. A mouse gesture runs from mouseDown, which fixes snapping and
 * the selection, through mouseDragged, which settles on stretching or pitch once, to mouseUp,
 * which finishes the edit. Changes to the notes are followed by prepareKeyMappingForPlayback and a
 * refresh of the undo button.
 */
#include "Orvo/OVEditorView.h"

#include "Orvo/OVAppearance.h"
#include "Orvo/OVEditorMelodyRep.h"
#include "Orvo/OVEditorNoteRep.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/RKToneScaleController.h"
#include "Common/UserInterface/SVDazuHorizRulerView.h"
#include "Common/UserInterface/SVAppearance.h"

#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <cmath>
#include <functional>

GN_DEFINE_CLASS(OVEditorView, SVEditorView)
{
    declaration.toOneRelationship("_toneScalePopUp", &OVEditorView::_toneScalePopUp, "GNControl")
        .toOneRelationship("_toneKeyField", &OVEditorView::_toneKeyField, "GNControl")
        .toOneRelationship("_cycleModeButton", &OVEditorView::_cycleModeButton, "GNControl")
        .toOneRelationship("_gridPopUp", &OVEditorView::_gridPopUp, "GNControl")
        .toOneRelationship("_quantPopUp", &OVEditorView::_quantPopUp, "GNControl")
        .toOneRelationship("_snapModePopUp", &OVEditorView::_snapModePopUp, "GNControl")
        .toOneRelationship("_undoButton", &OVEditorView::_undoButton, "GNControl")
        .toOneRelationship("_nameField", &OVEditorView::_nameField, "GNControl")
        .toOneRelationship("_keyMapping", &OVEditorView::_keyMapping, "OVKeyMapping");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

bool named(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// The base snap size of mouse edits before "takeQuant": a sixteenth note.
constexpr int32_t kDefaultDragSnap = 768;
// Room left of time 0 when a phrase is first shown.
constexpr float kLeftMarginOfNotes = 30;
// A snapped stretch preview is never narrower.
constexpr float kNarrowestPreview = 5;
constexpr float kCentsPerOctave = 1200;

OVAppearance* getInstrumentAppearance()
{
    return dynamic_cast<OVAppearance*>(SVAppearance::getCurrentAppearance());
}

GNPopUpButton* popUpOf(GNControl* control)
{
    return dynamic_cast<GNPopUpButton*>(control);
}

int32_t pitchClassOf(int32_t pitch)
{
    // The remainder of a negative number is negative in C++, so 12 is added before the second
    // remainder: -1 gives 11, 14 gives 2.
    return ((pitch % 12) + 12) % 12;
}

GNRect normalisedRect(GNPoint a, GNPoint b)
{
    return GNRect { { std::min(a.x, b.x), std::min(a.y, b.y) }, { std::fabs(b.x - a.x), std::fabs(b.y - a.y) } };
}

} // namespace

OVEditorView::OVEditorView() = default;
OVEditorView::~OVEditorView() = default;

// Index 0, and any index not listed, means a quarter note. With 768 as a sixteenth, 1536 is an
// eighth, and 1024 and 512 are two thirds of these, their triplets.
int32_t OVEditorView::getQuantaForPopUpIndex(int32_t index)
{
    switch (index) {
    case 1: return 1536;
    case 2: return 1024;
    case 3: return 768;
    case 4: return 512;
    default: return kQuantaPerQuarter;
    }
}

double OVEditorView::normaliseTempo(double tempo)
{
    // Zero, negative and infinite tempos come back unchanged, since doubling or halving would not
    // bring them into range and the loops would not end. NaN is caught by the negated comparison.
    if (!(tempo > 0) || !std::isfinite(tempo))
        return tempo;
    // Brings the tempo into 80 to 160 by octaves: 60 becomes 120, 200 becomes 100. The range spans
    // a full factor of two, so neither loop can overshoot its far end.
    while (tempo < 80)
        tempo *= 2;
    while (tempo > 160)
        tempo /= 2;
    return tempo;
}

void OVEditorView::initObject()
{
    SVEditorView::initObject();
    // A provisional value, as if a beat lasted one second. setArrangement replaces it by a fitted
    // one when the first phrase with notes appears inside a scroll view.
    _pixelsPerBeat = getPixelsPerSecond();
    setSnapQuanta(kDefaultDragSnap);
    setPitchSnapMode(4);
    GNNotificationCenter::getDefaultCenter()->addObserver(this, str("GNAppearanceChangedNotification"), nullptr);
    updateAmplitudeScale();
}

void OVEditorView::releaseObjects()
{
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, str("GNAppearanceChangedNotification"), nullptr);
    // The reps go before the mapping, which may take the phrase with it.
    removeAllReps();
    _pressedNote.reset();
    _keyMapping.reset();
    _toneScalePopUp.reset();
    _toneKeyField.reset();
    _cycleModeButton.reset();
    _gridPopUp.reset();
    _quantPopUp.reset();
    _snapModePopUp.reset();
    _nameField.reset();
    _undoButton.reset();
    SVEditorView::releaseObjects();
}

void OVEditorView::handleNotification(GNNotification* notification)
{
    if (notification && named(notification->getName(), "GNAppearanceChangedNotification")) {
        // The tubes and the background tiles come from the skin.
        setLayoutInvalid();
        invalidateAllReps();
        setNeedsDisplay();
    }
    // The base class gets this notification as well, after the view has invalidated its own reps.
    SVEditorView::handleNotification(notification);
}

void OVEditorView::disconnect()
{
    stopFollowTimer();
    removeAllReps();
    SVEditorView::disconnect();
}

// --- The shown phrase --------------------------------------------------------------------

void OVEditorView::setKeyMapping(OVKeyMapping* keyMapping)
{
    // Stored before setArrangement runs, because that method reads the phrase's name from the
    // mapping.
    _keyMapping = keyMapping;
    setArrangement(keyMapping ? keyMapping->getArrangement() : nullptr);
    setNeedsDisplay();
}

// The arrangement is reached from the first root rep through its melody and track. With no melody
// shown, as for a phrase without notes, the result is null, and with it the undo manager and the
// tone scale.
SVArrangement* OVEditorView::getArrangement()
{
    GNList* roots = getRootReps();
    RKDisplayRep* first = roots && roots->getCount() > 0 ? static_cast<RKDisplayRep*>(roots->getObjectAtIndex(0))
                                                         : nullptr;
    auto* melody = first ? dynamic_cast<SVMelody*>(first->getDisplayedItem()) : nullptr;
    SVTrack* track = melody ? melody->getTrack() : nullptr;
    return track ? track->getArrangement() : nullptr;
}

GNOwned<RKDisplayRep> OVEditorView::createRootRepForMelody(SVMelody*)
{
    return OVEditorMelodyRep::allocAndInit();
}

GNUndoManager* OVEditorView::getUndoManager()
{
    SVArrangement* arrangement = getArrangement();
    return arrangement ? arrangement->getUndoManager() : nullptr;
}

// Swaps the shown phrase. The order matters: the old undo manager is detached and the old reps go
// first, then the new reps are added, then scales, frame and scroll position follow, and last the
// controls, which look up the arrangement through the new reps.
void OVEditorView::setArrangement(SVArrangement* arrangement)
{
    // Every edit here is undoable, also on a phrase made without history.
    if (arrangement && !arrangement->getUndoManager())
        arrangement->createUndoManager();
    GNList* melodies = arrangement ? arrangement->getMelodiesWithNotes() : nullptr;
    if (!melodies)
        melodies = GNList::create();
    // Setting the same melodies again ends here, which keeps the user's zoom, scroll position and
    // selection.
    if (isShowingExactly(melodies))
        return;

    GNRootView* root = _controller && _controller->getView() ? _controller->getView()->getRootView() : nullptr;
    if (root)
        root->setUndoManager(nullptr);
    setCurrentRep(nullptr);
    removeMelodies(getDisplayedMelodies());
    removeAllReps();
    _pressedNote.reset();

    for (int32_t i = 0; i < melodies->getCount(); ++i)
        addMelodyRep(static_cast<SVMelody*>(melodies->getObjectAtIndex(i)));
    updateAmplitudeScale();

    if (melodies->getCount() > 0) {
        GNView* enclosing = getEnclosingScrollView();
        if (!_pixelsPerBeatFitted && enclosing) {
            // A sixteenth of the enclosing width, so 16 beats fill it: 960 pixels give 60 per
            // beat. The flag lets this happen once, so later phrases open at the zoom the user has
            // reached.
            _pixelsPerBeat = enclosing->getFrame().size.width * 0.0625f;
            updateVerticalScale();
            _pixelsPerBeatFitted = true;
        }
        toneScaleDidChange();
        SVTimeTrack* track = arrangement->getTimeTrack();
        SVBarTimeDefinition* first = track ? track->getFirstBarTimeDefinition() : nullptr;
        const double tempo = normaliseTempo(first ? first->getTempoAtTime(0) : 120.0);
        // At 120 beats per minute and 60 pixels per beat this is 120 pixels per second. Because
        // the tempo was normalised, a phrase at 60 gets the same scale, and its beats appear twice
        // as wide.
        if (tempo > 0)
            setPixelsPerSecond(static_cast<float>(tempo / 60.0 * _pixelsPerBeat));
        // Has to precede the scrolling, which reads the time origin and rep bounds that belong to
        // the new frame.
        updateFrameSize();
        scrollToNotes();
    }

    // The time ruler follows the phrase's time track.
    auto* scrollView = dynamic_cast<GNScrollView*>(getEnclosingScrollView());
    if (auto* timeRuler = scrollView ? dynamic_cast<SVDazuHorizRulerView*>(scrollView->getHorizontalRulerView()) : nullptr)
        timeRuler->setArrangement(arrangement);
    redisplayAll(true);
    updateToneScalePopUps();
    if (_cycleModeButton)
        _cycleModeButton->setIntValue(arrangement && arrangement->getLoopMode() ? 1 : 0);
    fillSnapModePopUp();
    if (_nameField) {
        GNString* name = _keyMapping ? _keyMapping->getName() : nullptr;
        _nameField->setStringValue(name ? name : GNString::create());
    }
    // Without an arrangement the root view keeps the null set above, so it holds no undo manager
    // of the phrase that has gone.
    if (arrangement && root)
        root->setUndoManager(arrangement->getUndoManager());
    updateUndoButton();
}

void OVEditorView::fillSnapModePopUp()
{
    GNPopUpButton* popUp = popUpOf(_snapModePopUp);
    if (!popUp)
        return;
    popUp->removeAllItems();
    popUp->addItemWithTitle(GNGetLocalizedString("Semitones"));
    popUp->addItemWithTitle(GNGetLocalizedString("Scale"));
    // Item 1 stands for mode 4 and item 0 for mode 3. mouseDown translates the index back in the
    // same way, so the order of the two items must not change alone.
    popUp->selectItemAtIndex(getPitchSnapMode() == 4 ? 1 : 0);
}

void OVEditorView::scrollToNotes()
{
    computeRepBounds();
    const GNRect bounds = getRepBounds();
    GNRect visible = getVisibleRect();
    visible.origin.x = std::trunc(getTimeOriginX() - kLeftMarginOfNotes);
    // Centres the view on the notes: bounds starting at 400 and 200 high in a view 300 high give
    // 400 + 100 - 150 = 350. A phrase near the top is held at 0.
    visible.origin.y = std::max(0.0f, std::trunc(bounds.origin.y + bounds.size.height / 2 - visible.size.height / 2));
    scrollRectToVisible(visible);
}

// --- Controls --------------------------------------------------------------------------------

void OVEditorView::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (named(name, "GNUndo") || named(name, "GNRedo"))
        undoOrRedo(named(name, "GNUndo"));
    else if (named(name, "play"))
        playKeyMapping();
    else if (named(name, "stop"))
        stopKeyMapping();
    else if (named(name, "SVShowPlayPositionAction"))
        updateWhilePlaying();
    else if (named(name, "takeCycleMode"))
        takeCycleMode(action);
    else if (named(name, "takeKey"))
        takeKey();
    else if (named(name, "takeScale"))
        takeScale();
    else if (named(name, "takeGrid"))
        takeGrid();
    else if (named(name, "takeQuant"))
        takeQuant();
    else if (named(name, "takeSnapMode"))
        ;  // read from the pop-up at each press
    else
        SVEditorView::performAction(action);
    // Runs after every action, since any of them may have opened, undone or redone a step.
    updateUndoButton();
}

// The view's own actions are reported as valid whatever the state, and their handlers return
// quietly when there is nothing to act on. A new action in performAction needs an entry here too,
// unless the base class is to decide on it.
bool OVEditorView::validateAction(GNString* actionName)
{
    for (const char* own : { "GNUndo", "GNRedo", "play", "stop", "takeCycleMode", "takeKey", "takeScale", "takeGrid",
             "takeQuant", "takeSnapMode" })
        if (named(actionName, own))
            return true;
    return SVEditorView::validateAction(actionName);
}

void OVEditorView::undoOrRedo(bool undo)
{
    GNUndoManager* manager = getUndoManager();
    if (!manager)
        return;
    // Whatever the last gesture recorded is one step.
    manager->closeCurrentFrame();
    // Asked after the frame is closed, because changes still in the open frame become an undoable
    // step by that closing.
    if (undo ? !manager->canUndo() : !manager->canRedo())
        return;
    if (undo)
        manager->undo();
    else
        manager->redo();
    // An undone step may have changed notes, the key or the scale. So playback, the scale, its
    // pop-ups and the bounds are all brought up to date here.
    prepareKeyMappingForPlayback();
    toneScaleDidChange();
    updateToneScalePopUps();
    computeRepBounds();
    setNeedsFullUpdate();
    setNeedsDisplay();
}

void OVEditorView::updateUndoButton()
{
    if (!_undoButton)
        return;
    GNUndoManager* manager = getUndoManager();
    if (!manager) {
        _undoButton->setEnabled(false);
        return;
    }
    // Counts the open frame too, since undoOrRedo closes it before undoing. Otherwise the button
    // would stay disabled right after an edit.
    const bool canUndo = manager->canUndo() || manager->currentFrameHasChanges();
    const bool canRedo = manager->canRedo();
    _undoButton->setEnabled(canUndo || canRedo);
    // One button serves both directions. When both are possible it keeps its last meaning: with
    // two steps recorded, the first press undoes one and the button stays "Undo"; after the second
    // only redoing is left and it turns to "Redo".
    if (canUndo && !canRedo) {
        _undoButton->setActionName(str("GNUndo"));
        _undoButton->setTitle(GNGetLocalizedString("Undo"));
    } else if (canRedo && !canUndo) {
        _undoButton->setActionName(str("GNRedo"));
        _undoButton->setTitle(GNGetLocalizedString("Redo"));
    }
}

void OVEditorView::updateToneScalePopUps()
{
    SVArrangement* arrangement = getArrangement();
    RKToneScale* scale = arrangement ? arrangement->getToneScale() : nullptr;
    if (GNPopUpButton* popUp = popUpOf(_toneScalePopUp)) {
        popUp->removeAllItems();
        GNList* templates = RKToneScaleController::getSharedController()->getScaleTemplates();
        int32_t shown = 0;
        for (int32_t i = 0; templates && i < templates->getCount(); ++i) {
            GNString* title = static_cast<RKToneScale*>(templates->getObjectAtIndex(i))->getScaleName();
            // A template without a name still gets an item, which keeps item numbers equal to
            // template numbers. takeScale uses the item's number as an index into the same list.
            popUp->addItemWithTitle(title ? title : GNString::create());
            if (scale && title && scale->getScaleName() && title->isEqual(scale->getScaleName()))
                shown = i;
        }
        // When no template has the scale's name, the first item is selected.
        if (popUp->getItemCount() > 0)
            popUp->selectItemAtIndex(shown);
    }
    GNPopUpButton* keys = popUpOf(_toneKeyField);
    if (!keys || !scale || scale->getNotesPerOctave() != 12)
        return;
    // The pop-up spells with sharps only: a key spelt with a flat selects
    // the item of the same pitch class.
    const int32_t key = pitchClassOf(scale->getKeyBaseNote());
    for (int32_t i = 0; i < keys->getItemCount(); ++i) {
        const int32_t pitch = RKGetPitchForNoteName(keys->getItemTitleAtIndex(i), nullptr);
        if (pitch >= 0 && pitchClassOf(pitch) == key) {
            keys->selectItemAtIndex(i);
            return;
        }
    }
}

void OVEditorView::takeCycleMode(GNAction* action)
{
    SVArrangement* arrangement = getArrangement();
    auto* sender = action ? dynamic_cast<GNControl*>(action->getSender()) : nullptr;
    // The button stands in when the action has no control as its sender, so the value can still be
    // read.
    if (!sender)
        sender = _cycleModeButton;
    if (!arrangement || !_keyMapping || !sender)
        return;
    const int32_t value = sender->getIntValue();
    arrangement->setLoopState(value != 0);
    // The arrangement keeps just on or off, while the player gets the control's value unchanged.
    // Both are set, so a player already running follows at once.
    if (GNAudioTimeManager* player = _keyMapping->getTimeManager())
        player->setCycleMode(value);
}

// Moves notes from the scale they were on to the one now in force. The selected notes are
// converted or, if none are selected, all notes of the first shown melody. The parameter has to be
// a copy made before the change, since the scale itself is altered in place.
void OVEditorView::convertNotesFromToneScale(RKToneScale* before)
{
    // Comes before the conversion so that getEditorToneScale, asked below, reflects the change.
    toneScaleDidChange();
    GNList* notes = getSelectedNotes();
    GNList* shown = getDisplayedMelodies();
    auto* melody = shown->getCount() > 0 ? static_cast<SVMelody*>(shown->getObjectAtIndex(0)) : nullptr;
    if (notes->getCount() == 0 && melody && melody->getNotes())
        notes = GNList::createWithList(melody->getNotes());
    SVMelody* owner = notes->getCount() > 0 ? static_cast<SVMelodyNote*>(notes->getObjectAtIndex(0))->getMelody()
                                            : nullptr;
    if (owner)
        owner->convertNotesToToneScale(getEditorToneScale(), notes, 4, false, 0, false, before, 0.0f);
    prepareKeyMappingForPlayback();
    redisplayAll(true);
}

// The shared frame of takeScale and takeKey: it checks that there is a scale and a pop-up, keeps a
// copy of the old scale, and lets the given function make the change. That function returns false
// when it changed nothing.
void OVEditorView::changeToneScale(GNControl* control,
    const std::function<bool(SVArrangement*, RKToneScale*, GNPopUpButton*)>& apply)
{
    SVArrangement* arrangement = getArrangement();
    RKToneScale* scale = arrangement ? arrangement->getToneScale() : nullptr;
    GNPopUpButton* popUp = popUpOf(control);
    if (!scale || !popUp || !getEditorToneScale())
        return;
    GNRef<RKToneScale> before = getEditorToneScale()->copy();  // autoreleased: retained here
    if (apply(arrangement, scale, popUp))
        convertNotesFromToneScale(before);
    else
        updateToneScalePopUps();
}

void OVEditorView::takeScale()
{
    changeToneScale(_toneScalePopUp, [](SVArrangement* arrangement, RKToneScale* scale, GNPopUpButton* popUp) {
        GNList* templates = RKToneScaleController::getSharedController()->getScaleTemplates();
        const int32_t index = popUp->getIntValue();
        auto* chosen = templates && index >= 0 && index < templates->getCount()
            ? static_cast<RKToneScale*>(templates->getObjectAtIndex(index))
            : nullptr;
        // A template of another step count cannot give this scale its steps.
        if (!chosen || chosen->getNotesPerOctave() != scale->getNotesPerOctave())
            return false;
        arrangement->takeScaleFromToneScale(chosen);
        if (chosen->getScaleName())
            scale->_setScaleName(chosen->getScaleName()->copyIfMutable());
        return true;
    });
}

void OVEditorView::takeKey()
{
    changeToneScale(_toneKeyField, [](SVArrangement*, RKToneScale* scale, GNPopUpButton* popUp) {
        const int32_t index = popUp->getIntValue();
        GNString* title = index >= 0 && index < popUp->getItemCount() ? popUp->getItemTitleAtIndex(index) : nullptr;
        const int32_t pitch = title ? RKGetPitchForNoteName(title, nullptr) : -1;
        // A title that is no note name leaves the key.
        if (scale->getNotesPerOctave() != 12 || pitch < 0)
            return false;
        // Just the pitch class counts, so the base note ends up between 0 and 11 whatever octave
        // the title's note name yields.
        scale->transposeKeyToBaseNote(pitchClassOf(pitch));
        return true;
    });
}

void OVEditorView::takeGrid()
{
    // Without a pop-up, index 0 is used, which gives quarter notes.
    _gridQuanta = getQuantaForPopUpIndex(_gridPopUp ? _gridPopUp->getIntValue() : 0);
    setLayoutInvalid();
    redisplayRuler(false);
    setNeedsFullUpdate();
    setNeedsDisplay();
}

void OVEditorView::takeQuant()
{
    setSnapQuanta(getQuantaForPopUpIndex(_quantPopUp ? _quantPopUp->getIntValue() : 0));
}

// --- Playing -----------------------------------------------------------------------------------

OVInstrument* OVEditorView::getMappingInstrument()
{
    return _keyMapping ? _keyMapping->getInstrument() : nullptr;
}

bool OVEditorView::isMappingPlaying()
{
    GNAudioTimeManager* player = _keyMapping ? _keyMapping->getTimeManager() : nullptr;
    return player && player->isPlaying();
}

// Needs a mapping with an instrument, which both callers check first. The phrase is played by
// sending its own key to the instrument, on channel 0: at full velocity 127 to start, and as a
// note-off to stop.
void OVEditorView::sendKeyEvent(bool noteOn)
{
    OVInstrument* instrument = getMappingInstrument();
    const auto key = static_cast<uint8_t>(_keyMapping->getKey());
    GNMidiEvent* event = noteOn ? GNMidiEvent::createNoteOn(0, key, 127) : GNMidiEvent::createNoteOff(0, key, 0);
    instrument->addEvent(GNAudioProcessorEvent::eventWithMidiEvent(event, 0));
}

void OVEditorView::playKeyMapping()
{
    if (!getMappingInstrument())
        return;
    // Makes "play" a toggle. The question goes to the mapping's player and not to _isPlaying, so a
    // phrase that has ended by itself is started again by the next press.
    if (isMappingPlaying()) {
        stopKeyMapping();
        return;
    }
    _isPlaying = true;
    sendKeyEvent(true);
}

void OVEditorView::stopKeyMapping()
{
    if (!getMappingInstrument() || !isMappingPlaying())
        return;
    _isPlaying = false;
    sendKeyEvent(false);
}

void OVEditorView::updateWhilePlaying()
{
    if (findWindow() && isMappingPlaying())
        showPlayPosition();
}

void OVEditorView::prepareKeyMappingForPlayback()
{
    // Waits for the buffer in progress: the voices never read a phrase
    // while it changes under them.
    if (_keyMapping)
        _keyMapping->prepareForPlayback();
}

// --- Scales and frame ------------------------------------------------------------------------------

float OVEditorView::getTimeOriginX()
{
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    SVBarTimeDefinition* first = track ? track->getFirstBarTimeDefinition() : nullptr;
    if (!first)
        return 100;
    // Time 0 lies one bar's width from the left edge: a bar of 2 seconds at 100 pixels per second
    // puts it at 200. Without a bar definition it lies at 100.
    return static_cast<float>(getPixelsPerSecond() * first->getSecondsPerBar());
}

void OVEditorView::updateAmplitudeScale()
{
    // A fixed scale: the appearance's, not the loudness of the phrase.
    if (OVAppearance* appearance = getInstrumentAppearance())
        SVEditorView::setAmplitudeScale(appearance->getAmplitudeScale());
}

bool OVEditorView::selectsNoteGroupsForTool()
{
    // Group mode depends on the zoom alone. Either limit is enough: fewer than 50 pixels per
    // second, or a semitone lower than 12 pixels (0.12 * 100).
    return getPixelsPerSecond() < 50 || getPixelsPerCent() < 0.12f;
}

void OVEditorView::updateRepresentationTypes()
{
    GNNumber* tube = RKRepresentationTypes::getSharedInstance()->getType(OVEditorNoteRep::kRepresentationType);
    GNList* shown = getShownRepTypes();
    GNList* hit = getHitRepTypes();
    shown->removeAllObjects();
    hit->removeAllObjects();
    if (!tube)
        return;
    shown->addObject(tube);
    hit->addObject(tube);
    // The current rep gets a copy, because the shown list is emptied and refilled in place at the
    // next update.
    if (RKDisplayRep* current = getCurrentMelodyRep())
        current->setRepresentationTypes(GNList::createWithList(shown));
}

// Sizes the view to the phrase and places the origin so that the notes have an octave of room
// above and below. Bounds are computed twice: first at the current scale to learn the notes'
// extent, then again because the origin has moved.
void OVEditorView::updateFrameSize()
{
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (!track)
        return;
    SVBarTimeDefinition* last = track->getLastBarTimeDefinition();
    const double barLength = last && last->getSecondsPerBar() > 0 ? last->getSecondsPerBar() : 2.0;
    const float pps = getPixelsPerSecond();
    const float ppc = getPixelsPerCent();
    const float timeOrigin = getTimeOriginX();
    const GNRect visible = getVisibleRect();
    // Counts whole bars and goes one further when a note ends on a bar line: with bars of 2
    // seconds, an end at 7 gives 4 bars, an end at 8 gives 5.
    const double bars = std::floor(arrangement->getLatestNoteEndTime() / barLength) + 1;
    // The lower limit leaves enough width to scroll even a short phrase. At 100 pixels per second,
    // 4 bars of 2 seconds and an origin at 200 need 1000 pixels, against a minimum of 900 in a
    // view 500 wide.
    const float width = std::max(static_cast<float>(bars * barLength * pps + timeOrigin),
        2 * timeOrigin + visible.size.width);

    invalidateAllReps();
    computeRepBounds();
    GNRect reps = getRepBounds();
    const GNPoint origin = getRepOrigin();
    // The highest note's top as a pitch, kept through the origin's move.
    const float topPitch = reps.size.height > 0 ? (origin.y - reps.origin.y) / ppc : 0.0f;
    const float room = 2 * kCentsPerOctave * ppc;
    float height = std::max(reps.size.height, 0.0f) + room;
    float centring = 0;
    if (height < visible.size.height + room) {
        // At 0.1 pixels per cent the room is 240. Notes 100 high give 340, less than the 540 that
        // a view of 300 asks for, so half of the missing 200 goes above them.
        centring = (visible.size.height + room - height) / 2;
        height = visible.size.height + room;
    }
    // Puts the highest note's top at one octave plus the centring from the view's top. With the
    // figures above and a top pitch of 700 cents, the origin is 120 + 70 + 100 = 290 and the
    // note's top 220.
    const GNPoint newOrigin { std::trunc(timeOrigin), std::trunc(kCentsPerOctave * ppc + topPitch * ppc + centring) };
    setRepOrigin(newOrigin);
    setFrameSize(width, height);
    invalidateAllReps();
    computeRepBounds();
}

// Scales time by a and pitch by b and scrolls so that an anchor keeps its place. All anchors are
// taken as time and pitch before the scales change, since afterwards the old pixel positions mean
// nothing.
void OVEditorView::zoom(float a, float b, int32_t flags)
{
    const float pps = getPixelsPerSecond();
    const float ppc = getPixelsPerCent();
    if (pps <= 0 || ppc <= 0)
        return;
    // May alter both factors, so everything below works with the limited ones.
    limitZoomFactors(&a, &b, kLeastPhrasePixelsPerCent);
    // Forgets the play cursor's strip and redisplays.
    SVDazuView::zoom(a, b, flags);

    const GNRect visible = getVisibleRect();
    const float originX = getRepOrigin().x;
    // With flag 4 the centre of the view is held, otherwise its left edge.
    const float anchorX = (flags & 4) ? visible.origin.x + visible.size.width / 2 : visible.origin.x;
    // For a centre at 700, an origin at 200 and 100 pixels per second, this is 5 seconds.
    const double anchorTime = (anchorX - originX) / pps;
    const float cursorX = getPlayCursorX();
    const bool cursorVisible = visible.origin.x <= cursorX && cursorX <= visible.origin.x + visible.size.width - 1;
    const float cursorOffset = cursorX - visible.origin.x;
    const float anchorPitch = (getRepOrigin().y - (visible.origin.y + visible.size.height / 2)) / ppc;
    if (flags & 1)
        redisplayRuler(true);
    if (flags & 2)
        redisplayRuler(false);

    // The answer depends on the scales set next, so it has to be saved now for the comparison
    // below.
    const bool groupsBefore = selectsNoteGroupsForTool();
    setPixelsPerSecond(pps * a);
    // Kept in step with the time scale, so the next phrase opens at the same zoom, adjusted to its
    // own tempo.
    _pixelsPerBeat *= a;
    setPixelsPerCent(ppc * b);
    updateVerticalScale();
    updateFrameSize();
    // Crossing the limit changes which notes have a tube and how many notes a tube spans, so the
    // melody's reps are invalidated downwards and not merely moved.
    if (groupsBefore != selectsNoteGroupsForTool())
        if (RKDisplayRep* current = getCurrentMelodyRep())
            current->invalidate(RKDisplayRep::InvalidAll, RKDisplayRep::PassDown);
    invalidateAllReps();

    GNRect target = visible;
    // Uses the origin as updateFrameSize has just set it. The 5 seconds from before, zoomed by 2
    // with an origin now at 400, land at 1400; half a view width less gives the new left edge.
    float x = static_cast<float>(anchorTime * getPixelsPerSecond() + getRepOrigin().x);
    // A play cursor in view takes precedence over the anchor and keeps its distance from the left
    // edge, so zooming during playback does not push it away.
    if (cursorVisible)
        x = getPlayCursorX() - cursorOffset;
    else if (flags & 4)
        x -= visible.size.width / 2;
    const float y = getRepOrigin().y - getPixelsPerCent() * anchorPitch - visible.size.height / 2;
    target.origin.x = std::round(x);
    target.origin.y = std::round(std::max(0.0f, y));
    scrollRectToVisible(target);
    setLayoutInvalid();
    setNeedsDisplay();
}

// Picks the time from the first source that has one: the mapping's player while it plays, the
// shared transport while that runs, then the arrangement's resting position. With none of them it
// is time 0.
float OVEditorView::getPlayCursorX()
{
    double time = 0;
    GNAudioTimeManager* player = _keyMapping ? _keyMapping->getTimeManager() : nullptr;
    GNAudioTimeStamp* stamp = player && player->isPlaying() ? player->getCurrentTimeStamp() : nullptr;
    GNAudioTimeManager* transport = GNAudioTimeManager::getSharedTimeManager();
    if (stamp && stamp->isSongTimeValid())
        time = stamp->getSongTime();
    else if (transport && transport->isPlaying())
        time = getCurrentTime();
    else if (SVArrangement* arrangement = getArrangement())
        time = arrangement->getCurrentPosition();
    // Adding 0.5 before the cut rounds positive positions to the nearest pixel.
    return std::trunc(static_cast<float>(time * getPixelsPerSecond() + getTimeOriginX() + 0.5));
}

// --- Drawing ------------------------------------------------------------------------------------------

int32_t OVEditorView::getDrawingPassCount()
{
    OVAppearance* appearance = getInstrumentAppearance();
    // At least one pass is made, also for a style variant of 0 or for another appearance, so the
    // view is still drawn.
    return appearance ? std::max(1, appearance->getStyleVariant()) : 1;
}

void OVEditorView::drawRect(GNRect rect)
{
    if (OVAppearance* appearance = getInstrumentAppearance())
        appearance->setVerticalScale(getPixelsPerCent());
    // The melody view's drawing: the note editor adds nothing here.
    SVDazuView::drawRect(rect);
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (_showsPreview && context && GNIntersectsRect(rect, _previewRect)) {
        context->saveGraphicsState();
        context->addClipRect(rect);
        context->setLineWidth(1);
        context->setColor(GNColor::getColorWithRGB(1, 1, 1));
        // The stroke runs along the last pixel row and column inside the rectangle, hence the 1
        // taken off each side.
        context->strokeRect(_previewRect.origin.x, _previewRect.origin.y, _previewRect.size.width - 1,
            _previewRect.size.height - 1);
        context->restoreGraphicsState();
    }
}

void OVEditorView::drawPlayCursor(float x)
{
    drawPlayCursorLine(x, GNColor::getColorWithRGB(1, 1, 1), 1);
}

void OVEditorView::invalidateSelectionFrame(GNRect rect)
{
    OVAppearance* appearance = getInstrumentAppearance();
    const float m = appearance ? appearance->getFrameMargin() : 15;
    const float x = rect.origin.x;
    const float y = rect.origin.y;
    const float w = rect.size.width;
    const float h = rect.size.height;
    // Four strips along the frame's edges are redrawn, and the inside of a large frame is left
    // alone. With a margin of 15, a frame at 50, 50 and 100 high gets a left strip from x 35 to 65
    // and y 35 to 165.
    setNeedsDisplayInRect(GNRect { { x - m, y - m }, { 2 * m, h + 2 * m } });
    setNeedsDisplayInRect(GNRect { { x + w - m, y - m }, { 2 * m, h + 2 * m } });
    setNeedsDisplayInRect(GNRect { { x - m, y - m }, { w + 2 * m, 2 * m } });
    setNeedsDisplayInRect(GNRect { { x - m, y + h - m }, { w + 2 * m, 2 * m } });
}

void OVEditorView::drawSelectionFrame(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    context->setLineWidth(1);
    context->setColor(GNColor::getColorWithRGB(0.5f, 1.0f, 0.5f));
    context->strokeRect(rect.origin.x, rect.origin.y, rect.size.width - 1, rect.size.height - 1);
}

// --- Mouse editing -------------------------------------------------------------------------------------

GNList* OVEditorView::getSelectedNotes()
{
    GNList* notes = SVDazuView::getSelectedNotes();
    SVMelody* melody = getCurrentMelody();
    if (!melody || notes->getCount() == 0 || !selectsNoteGroupsForTool())
        return notes;
    // A tube that spans a group stands for every note of it.
    GNList* grouped = melody->getNotesOfGroups(GNList::createWithList(notes));
    GNList* ordered = GNList::create();
    GNList* all = melody->getNotes();
    // Walks the melody instead of joining the two lists, which gives the notes in the melody's
    // order and each one once, even if it is both selected and in a group.
    for (int32_t i = 0; all && i < all->getCount(); ++i)
        if (notes->containsObjectIdenticalTo(all->getObjectAtIndex(i))
            || (grouped && grouped->containsObjectIdenticalTo(all->getObjectAtIndex(i))))
            ordered->addObject(all->getObjectAtIndex(i));
    return ordered;
}

SVMelodyNote* OVEditorView::getPressedNote()
{
    return _pressedNote;
}

// Turns the drag's snap size into seconds at the note's start, since the same size lasts
// differently long where the tempo differs. A size of -1 stands for a whole bar. Without a note or
// a time track the length stays 0, and dragTime then moves the preview without stretching
// anything.
void OVEditorView::computeSnapLength(SVMelodyNote* note)
{
    _snapLength = 0;
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (!note || !track || _dragSnapQuanta == 0)
        return;
    const double start = note->getStartTime();
    if (_dragSnapQuanta == -1) {
        _snapLength = track->getSecondsPerBarAtTime(start);
        return;
    }
    const int32_t position = track->getQuantaForTime(start, 1);
    // Measured as the difference of two times from the track. At a steady 120 beats per minute a
    // sixteenth comes out as 0.125 seconds.
    _snapLength = track->getTimeForQuanta(position + _dragSnapQuanta) - track->getTimeForQuanta(position);
}

// Starts a gesture: clears what the last one left, fixes the snapping for the whole drag, and
// settles the selection before any note moves. _pressedNote decides what a drag will do: with a
// note it edits, with null it draws a selection frame.
void OVEditorView::mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount)
{
    _mouseIsDown = true;
    if (GNWindow* window = findWindow())
        window->makeFirstResponder(this);
    _accumulatedTime = 0;
    _accumulatedPitch = 0;
    _pitchChanged = false;
    _dragDirectionChosen = false;
    _showsPreview = false;
    _pressHandled = false;
    _pressPoint = GNPoint { x, y };
    _previousDragPoint = _pressPoint;
    setMouseDownLocation(_pressPoint);

    const bool alternate = (modifierFlags & GNKeyFlagAlt) != 0;
    // Holding Alt makes the drag free in both directions. The stored snap size is untouched, so
    // the next press without Alt snaps again.
    if (alternate) {
        _dragSnapQuanta = 0;
        setPitchSnapMode(0);
    } else {
        // Without a pop-up the mode is 4, the same as that of the "Scale" item.
        setPitchSnapMode(!_snapModePopUp || _snapModePopUp->getIntValue() != 0 ? 4 : 3);
        _dragSnapQuanta = getStoredSnapQuanta();
    }

    _pressedNote.reset();
    RKDisplayRep* pressed = nullptr;
    GNList* roots = getRootReps();
    // Goes from the last root to the first, so where melodies overlap the later one gets the
    // press.
    for (int32_t i = roots->getCount() - 1; i >= 0 && !pressed; --i)
        pressed = static_cast<RKDisplayRep*>(roots->getObjectAtIndex(i))->findRepAtPoint(getHitRepTypes(), x, y);

    RKDisplayRep* melodyRep = getCurrentMelodyRep();
    if (pressed && pressed->getParentRep() != melodyRep) {
        // A tube of another melody makes that melody current.
        setCurrentRep(pressed->getParentRep());
        melodyRep = getCurrentMelodyRep();
    }
    if (!pressed) {
        if (clickCount == 2)
            selectAllNotes();
        else if (melodyRep)
            melodyRep->deselectAllChildReps();
    } else if (modifierFlags & GNKeyFlagShift) {
        if (pressed->isSelected()) {
            melodyRep->deselectChildRep(pressed);
            // A Shift press that takes a note out of the selection leaves no pressed note, so a
            // drag that follows draws a selection frame instead of moving the notes.
            pressed = nullptr;
        } else {
            melodyRep->selectChildRep(pressed);
        }
    } else if (!pressed->isSelected()) {
        melodyRep->deselectAllChildReps();
        melodyRep->selectChildRep(pressed);
    }

    // The note, not its rep, is kept: an edit may make the reps anew.
    _pressedNote = pressed ? dynamic_cast<SVMelodyNote*>(pressed->getDisplayedItem()) : nullptr;
    SVMelodyNote* note = _pressedNote;
    if (note && _dragSnapQuanta != 0) {
        computeSnapLength(note);
        // A drag that stretched last chooses the side again; otherwise the
        // side of the last stretch stays.
        if (getTool() == kStretchTool)
            _stretchFromStart = pressed->getHitFraction().x < 0.5f;
    }
    _previewRect = GNRect {};
    _pressHandled = true;
    updateDisplay();
}

GNRect OVEditorView::getPressedNoteRect()
{
    RKDisplayRep* melodyRep = getCurrentMelodyRep();
    GNNumber* tube = RKRepresentationTypes::getSharedInstance()->getType(OVEditorNoteRep::kRepresentationType);
    // Looked up anew at each call, because the rep may have been replaced by an edit since the
    // press. Without a rep the result is an empty rectangle.
    RKDisplayRep* pressed = melodyRep && _pressedNote ? melodyRep->getChildRepForItem(_pressedNote, tube) : nullptr;
    return pressed ? pressed->getFrame() : GNRect {};
}

void OVEditorView::movePreview(GNRect rect)
{
    // The old place is marked before _previewRect is overwritten; otherwise the former outline
    // would remain on screen.
    if (_showsPreview)
        setNeedsDisplayInRect(GNRect { { _previewRect.origin.x - 1, _previewRect.origin.y - 1 },
            { _previewRect.size.width + 3, _previewRect.size.height + 2 } });
    _previewRect = rect;
    _showsPreview = true;
    setNeedsDisplayInRect(GNRect { { rect.origin.x - 1, rect.origin.y - 1 }, { rect.size.width + 3, rect.size.height + 2 } });
}

void OVEditorView::removePreview()
{
    if (!_showsPreview)
        return;
    setNeedsDisplayInRect(GNRect { { _previewRect.origin.x - 1, _previewRect.origin.y - 1 },
        { _previewRect.size.width + 3, _previewRect.size.height + 2 } });
    _showsPreview = false;
    _previewRect = GNRect {};
}

void OVEditorView::mouseDragged(float x, float y, float previousX, float previousY, int32_t)
{
    RKDisplayRep* melodyRep = getCurrentMelodyRep();
    if (!getArrangement() || !_pressHandled || !melodyRep)
        return;
    if (!_pressedNote) {
        const GNRect band = normalisedRect(_pressPoint, GNPoint { x, y });
        melodyRep->selectChildRepsInRect(getHitRepTypes(), band);
        setSelectionFrame(band);
        updateDisplay();
        return;
    }
    GNPoint previous { previousX, previousY };
    if (!_dragDirectionChosen) {
        const float dx = std::fabs(x - _pressPoint.x);
        const float dy = std::fabs(y - _pressPoint.y);
        // The larger movement decides, once it exceeds a pixel: 3 across and 2 down chooses
        // stretching, 2 and 2 waits for more. The choice then holds until the button is released.
        if (dx > 1 && dy < dx)
            setCurrentTool(kStretchTool);
        else if (dy > 1 && dx < dy)
            setCurrentTool(kPitchTool);
        else
            return;
        _dragDirectionChosen = true;
        // Measures the first step from the press, so the pixels travelled while the direction was
        // open are not lost.
        previous = _pressPoint;
    }
    if (getTool() == kStretchTool)
        dragTime(x, previous.x);
    else if (getTool() == kPitchTool)
        dragPitch(y, previous.y);
}

void OVEditorView::dragTime(float x, float previousX)
{
    const float step = x - previousX;
    SVMelody* melody = getCurrentMelody();
    if (std::fabs(step) < 0.5f || !melody || getPixelsPerSecond() <= 0)
        return;
    const double seconds = step / getPixelsPerSecond();
    bool applied = false;
    // A free drag changes the notes at every step. A snapped one moves a preview and changes them
    // when a full snap length has been gathered.
    if (_dragSnapQuanta == 0) {
        applied = melody->stretchNoteTimes(getSelectedNotes(), _stretchFromStart, 0, seconds);
    } else {
        GNRect rect = _showsPreview ? _previewRect : getPressedNoteRect();
        const float right = rect.origin.x + rect.size.width;
        if (_stretchFromStart) {
            // The right edge stays put and the left one stops 5 pixels short of it: with the right
            // edge at 100, a move to 97 ends at 95.
            rect.origin.x = std::min(rect.origin.x + step, right - kNarrowestPreview);
            rect.size.width = right - rect.origin.x;
        } else {
            rect.size.width = std::max(rect.size.width + step, kNarrowestPreview);
            if (rect.origin.x + rect.size.width > x - kNarrowestPreview && step < 0)
                rect.size.width = std::max(x - kNarrowestPreview - rect.origin.x, kNarrowestPreview);
        }
        movePreview(rect);
        _accumulatedTime += seconds;
        // With a length of 0.125, three steps of 0.05 add up to 0.15 and stretch the notes by
        // 0.125. The rest of 0.025 is dropped with the reset. If the melody refuses the stretch,
        // the sum is kept and the next step tries again.
        if (_snapLength > 0 && std::fabs(_accumulatedTime) > _snapLength) {
            const double snapped = _accumulatedTime > 0 ? _snapLength : -_snapLength;
            applied = melody->stretchNoteTimes(getSelectedNotes(), _stretchFromStart, 0, snapped);
            if (applied) {
                _accumulatedTime = 0;
                // The next step then starts its preview from the note's new frame.
                removePreview();
            }
        }
    }
    if (!applied)
        return;
    // The first step recorded the notes as they were before the press; the
    // rest of the gesture records nothing.
    setUndoActionName(GNGetLocalizedString("Stretching Note Time", "EditorWindow"), true);
    updateDisplay();
}

void OVEditorView::dragPitch(float y, float previousY)
{
    // Turned round against y, so that a move upwards raises the pitch.
    const float step = previousY - y;
    SVMelody* melody = getCurrentMelody();
    if (std::fabs(step) < 0.5f || !melody || getPixelsPerCent() <= 0)
        return;
    const float cents = step / getPixelsPerCent();
    GNList* selected = getSelectedNotes();
    if (getPitchSnapMode() == 0) {
        // In free mode the selected notes move together by the same cents, with no scale involved.
        melody->transposeNotes(selected, cents, 0, false, nullptr, 0.0f);
    } else {
        GNRect rect = _showsPreview ? _previewRect : getPressedNoteRect();
        rect.origin.y -= step;
        movePreview(rect);
        SVMelodyNote* pressed = getPressedNote();
        // The pressed note is moved by itself, and the others in a second call, which passes a
        // different flag. It is taken out of their list so that it is not moved twice.
        bool changed = pressed
            && melody->transposeNotes(GNList::createWithObjects(pressed), cents, getPitchSnapMode(), false,
                getEditorToneScale(), 0.0f);
        GNList* others = GNList::createWithList(selected);
        if (pressed)
            others->removeObjectIdenticalTo(pressed);
        // The other selected notes follow; off-key ones still move.
        if (others->getCount() > 0)
            changed = melody->transposeNotes(others, cents, getPitchSnapMode(), true, getEditorToneScale(), 0.0f)
                || changed;
        if (changed)
            movePreview(getPressedNoteRect());
    }
    _accumulatedPitch += cents;
    _pitchChanged = true;
    setUndoActionName(GNGetLocalizedString("Changing Note Pitch", "EditorWindow"), false);
    updateDisplay();
}

// Ends the gesture. The fold of the corrections has to come before the playback preparation, so
// that the player is made ready for the final notes.
bool OVEditorView::mouseUp(float, float, int32_t)
{
    setSelectionFrame(GNRect {});
    removePreview();
    if (_pitchChanged) {
        // The fold of the corrections into the offsets is recorded in the
        // gesture's step: it touches every note holding a correction, also
        // those the drag left alone, and "Undo" must give all of them back.
        if (SVMelody* melody = getCurrentMelody()) {
            GNUndoManager* manager = getUndoManager();
            if (manager)
                manager->enableUndoRegistration();
            melody->applyPitchCorrectionsToOffsets();
        }
        _pitchChanged = false;
    }
    // A click or a selection frame chooses no direction and changes no note, so playback is left
    // alone.
    if (_dragDirectionChosen)
        prepareKeyMappingForPlayback();
    _accumulatedPitch = 0;
    _dragDirectionChosen = false;
    _pressHandled = false;
    updateDisplay();
    _mouseIsDown = false;
    updateUndoButton();
    return true;
}

bool OVEditorView::handleEvent(GNEvent* event)
{
    if (event && event->getType() == GNEventTypeKeyDown
        && (event->getKeyFlags() & (GNKeyFlagDelete | GNKeyFlagBackspace)) != 0) {
        // The key press counts as handled even without a mapping, so it does not travel on to the
        // base class.
        if (_keyMapping) {
            deleteSelectedNotes();
            prepareKeyMappingForPlayback();
            setNeedsDisplay();
            updateUndoButton();
        }
        return true;
    }
    const bool handled = SVEditorView::handleEvent(event);
    updateUndoButton();
    return handled;
}

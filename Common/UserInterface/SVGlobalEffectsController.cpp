/*
 * Runs a small panel that shows and edits pitch, formant and tempo offsets, either for the whole
 * arrangement or, for pitch and formant, for the selected track. Edits arrive by action name in
 * performAction, which writes them to the arrangement or melody, names the undo step and then
 * refreshes, so the controls are refilled from the model rather than trusted as state.
 * Notifications about undo, selection and remote changes lead to the same refresh. The mode flag
 * decides which object is read and written, and the extra switch exists only in track mode. The
 * window must be created before anything else touches the controls.
 */
#include "Common/UserInterface/SVGlobalEffectsController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVCentFormatter.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVGlobalEffectsController, GNWindowController) { }

namespace {

constexpr int32_t kWindowStyle = 45;
constexpr float kWidth = 282.0f;
constexpr float kHeight = 144.0f;
// The tempo fields take 15 to 960 beats per minute.
constexpr double kLowestTempo = 15.0;
constexpr double kHighestTempo = 960.0;

GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "GlobalOffsets");
}

GNString* name(const char* text)
{
    return GNString::createWithCString(text);
}

// The action string is the only link between a control and its handling: it has to match a name
// tested in performAction, or the action falls through to the base class.
GNRef<GNTextField> makeField(GNResponder* responder, float y, const char* action, GNFormatter* formatter)
{
    GNRef<GNTextField> field = GNTextField::allocAndInit();
    field->setFrame(88.0f, y, 110.0f, 18.0f);
    field->setResponder(responder);
    field->setActionName(name(action));
    field->setTextAlignment(2);
    field->setContinuous(true);
    field->setDragAndEditEnabled(true);
    field->setFormatter(formatter);
    return field;
}

GNRef<GNButton> makeButton(GNResponder* responder, float x, float y, float width, const char* title, const char* action)
{
    GNRef<GNButton> button = GNButton::allocAndInit();
    button->setFrame(x, y, width, 18.0f);
    button->setBorderStyle(4);
    button->setTitle(localized(title));
    button->setResponder(responder);
    button->setActionName(name(action));
    return button;
}

// Does nothing without an arrangement or its undo manager, so callers need no check of their own.
// It is called after the change it names.
void nameUndoStep(SVArrangement* arrangement, const char* title)
{
    if (GNUndoManager* undo = arrangement ? arrangement->getUndoManager() : nullptr)
        undo->setActionName(localized(title));
}

// Falls back to 120 when there is no arrangement, track or definition. The tempo of an existing
// definition is returned unchecked, so code that divides by it has to test for zero first.
double firstBarTempo(SVArrangement* arrangement)
{
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    SVBarTimeDefinition* first = track ? track->getFirstBarTimeDefinition() : nullptr;
    return first ? first->getTempo() : 120.0;
}

} // namespace

// The panel is built once, on first use, and detach keeps its reference for the rest of the
// program. The window is made here, after initialization has finished, and not in initObject.
SVGlobalEffectsController* SVGlobalEffectsController::getSharedInstance()
{
    static SVGlobalEffectsController* shared = [] {
        SVGlobalEffectsController* made = SVGlobalEffectsController::allocAndInit().detach();
        made->createWindow();
        return made;
    }();
    return shared;
}

bool SVGlobalEffectsController::isRatioChanged(double ratio)
{
    if (!(ratio > 0.0))
        return ratio != 1.0;
    return std::min(ratio, 1.0 / ratio) < 0.9999;
}

void SVGlobalEffectsController::initObject()
{
    GNWindowController::initObject();
}

void SVGlobalEffectsController::releaseObjects()
{
    // Observation ends before the controls are released, so no notification handled afterwards can
    // reach half-dismantled state.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _pitchField.reset();
    _formantField.reset();
    _tempoField.reset();
    _fixButton.reset();
    _resetPitchButton.reset();
    _resetFormantButton.reset();
    _resetTempoButton.reset();
    _globalsSwitch.reset();
    _modePopUp.reset();
    GNWindowController::releaseObjects();
}

void SVGlobalEffectsController::createWindow()
{
    // showPanel calls this on each opening; the early return prevents a second set of controls and
    // repeated observer registration.
    if (getWindow())
        return;
    setIsControllingWindow(true);
    createWindowWithStyle(kWindowStyle);
    GNWindow* window = getWindow();
    window->setIsWidthSizable(false);
    window->setIsHeightSizable(false);
    window->setContentSize(GNSize { kWidth, kHeight });
    window->setTitle(localized("Realtime Play Offsets"));
    GNRootView* root = window->getRootView();

    _modePopUp = GNPopUpButton::allocAndInit();
    _modePopUp->setFrame(82.0f, 8.0f, 115.0f, 20.0f);
    _modePopUp->setResponder(this);
    _modePopUp->setActionName(name("SVTakeDisplayModeAction"));
    _modePopUp->addItemWithTitle(localized("Global"));
    _modePopUp->addItemWithTitle(localized("Selected Track"));
    _modePopUp->selectItemAtIndex(0);
    root->addSubview(_modePopUp);

    const char* const labels[] = { "Pitch:", "Formant:", "Tempo:" };
    // The labels share the 24 pixel row pitch of the fields and reset buttons below: 38, 62 and
    // 86. Moving one row means changing all three places.
    for (int32_t i = 0; i < 3; ++i) {
        GNRef<GNLabel> label = GNLabel::allocAndInit();
        label->setFrame(12.0f, 38.0f + 24.0f * i, 70.0f, 14.0f);
        label->setTextAlignment(1);
        label->setTitle(localized(labels[i]));
        root->addSubview(label);
    }
    // Pitch and formant share this one formatter, so a change of its precision, prefix or step
    // shows in both fields. The fields themselves hold ratios, where 1.0 means no offset.
    GNRef<SVCentFormatter> cents = SVCentFormatter::allocAndInit();
    cents->setPrecision(1);
    cents->setPositivePrefix(name("+"));
    cents->setCentStep(10.0f);
    _pitchField = makeField(this, 38.0f, "SVTakeArrangementPitchAction", cents);
    _formantField = makeField(this, 62.0f, "SVTakeArrangementFormantAction", cents);
    GNRef<GNNumberFormatter> bpm = GNNumberFormatter::allocAndInit();
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // A missing preference, or one that is not a number, gives one decimal.
    auto* precision = preferences
        ? dynamic_cast<GNNumber*>(preferences->getObjectForKey(name("SVTempoFieldPrecision")))
        : nullptr;
    bpm->setPrecision(precision ? precision->getIntValue() : 1);
    bpm->setUnit(localized("bpm"));
    bpm->setMinValue(static_cast<float>(kLowestTempo));
    bpm->setMaxValue(static_cast<float>(kHighestTempo));
    _tempoField = makeField(this, 86.0f, "SVTakeArrangementPlayTempoAction", bpm);
    // These values are placeholders until the first refresh, which showPanel triggers after
    // ordering the window front.
    _pitchField->setFloatValue(1.0f);
    _formantField->setFloatValue(1.0f);
    _tempoField->setFloatValue(60.0f);
    root->addSubview(_pitchField);
    root->addSubview(_formantField);
    root->addSubview(_tempoField);

    _resetPitchButton = makeButton(this, 210.0f, 38.0f, 60.0f, "Reset", "SVResetArrangementPitchAction");
    _resetFormantButton = makeButton(this, 210.0f, 62.0f, 60.0f, "Reset", "SVResetArrangementFormantAction");
    _resetTempoButton = makeButton(this, 210.0f, 86.0f, 60.0f, "Reset", "SVResetArrangementTempoAction");
    // The width is derived from the reset column: 210 + 60 - 1 - 88 = 181, so the button runs from
    // the fields' left edge to one pixel short of the reset buttons' right edge.
    _fixButton = makeButton(this, 88.0f, 114.0f, 210.0f + 60.0f - 1.0f - 88.0f, "Fix to Arrangement",
        "SVApplyGlobalOffsetsToArrangementAction");
    _fixButton->setEnabled(false);
    for (GNButton* button : { _resetPitchButton.get(), _resetFormantButton.get(), _resetTempoButton.get(),
             _fixButton.get() })
        root->addSubview(button);

    // Registration comes last, when the controls the handlers write to already exist. A name added
    // here also needs a branch in handleNotification, which otherwise passes it to the base class.
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(this, GNUndoManager::getDidPerformNotificationName(), nullptr);
    for (const char* notification : { "CurrentMelodySelectionDidChangeNotification",
             "SVChangesMadeByRemoteControlNotification", "ArrangementTimeScaleDidTempChangeNotification" })
        center->addObserver(this, name(notification), nullptr);
}

SVArrangement* SVGlobalEffectsController::currentArrangement() const
{
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    return application ? application->getCurrentArrangement() : nullptr;
}

// The melody is looked up afresh on each call through the current view, so track mode follows the
// user's selection. The result is null when there is no application, view or selected melody.
SVMelody* SVGlobalEffectsController::currentMelody() const
{
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    SVDazuView* view = application ? application->getCurrentDazuView() : nullptr;
    return view ? view->getCurrentMelody() : nullptr;
}

void SVGlobalEffectsController::showPanel()
{
    createWindow();
    getWindow()->makeKeyAndOrderFront();
    refresh();
}

bool SVGlobalEffectsController::isPanelVisible()
{
    GNWindow* window = getWindow();
    return window && window->isVisible();
}

void SVGlobalEffectsController::refresh()
{
    refreshForArrangement(currentArrangement());
}

void SVGlobalEffectsController::updateTempoField(SVArrangement* arrangement)
{
    if (_tempoField && arrangement)
        _tempoField->setFloatValue(static_cast<float>(firstBarTempo(arrangement) * arrangement->getPlayTempo()));
}

void SVGlobalEffectsController::refreshForArrangement(SVArrangement* arrangement)
{
    // The pop-up stands for all the fixed controls, which are created and released together, so
    // this single test covers the unguarded uses below.
    if (!_modePopUp)
        return;
    _modePopUp->selectItemAtIndex(_isTrackMode ? 1 : 0);
    if (!arrangement) {
        for (GNButton* button : { _fixButton.get(), _resetPitchButton.get(), _resetFormantButton.get(),
                 _resetTempoButton.get() })
            button->setEnabled(false);
        _pitchField->setFloatValue(0.0f);
        _formantField->setFloatValue(0.0f);
        _tempoField->setEnabled(false);
        return;
    }
    // Stays false throughout track mode, which leaves fixing available in global mode only.
    bool offersFixing = false;
    if (_isTrackMode) {
        SVMelody* melody = currentMelody();
        const double pitch = melody ? melody->getPitchRatio() : 0.0;
        const double formant = melody ? melody->getFormantRatio() : 0.0;
        _pitchField->setFloatValue(static_cast<float>(pitch));
        _formantField->setFloatValue(static_cast<float>(formant));
        // The melody test is needed besides the ratio: with no melody the ratio is 0, which
        // isRatioChanged reports as changed.
        _resetPitchButton->setEnabled(melody && isRatioChanged(pitch));
        _resetFormantButton->setEnabled(melody && isRatioChanged(formant));
        if (_globalsSwitch)
            _globalsSwitch->setIntValue(melody && melody->getTakesGlobalOffsets() ? 1 : 0);
        // Tempo belongs to the arrangement and has no track counterpart, so its reset and, further
        // down, its field are disabled in this mode.
        _resetTempoButton->setEnabled(false);
    } else {
        const double pitch = arrangement->getPitch();
        const double formant = arrangement->getFormant();
        const double tempo = arrangement->getPlayTempo();
        _pitchField->setFloatValue(static_cast<float>(pitch));
        _formantField->setFloatValue(static_cast<float>(formant));
        _resetPitchButton->setEnabled(isRatioChanged(pitch));
        _resetFormantButton->setEnabled(isRatioChanged(formant));
        _resetTempoButton->setEnabled(isRatioChanged(tempo));
        offersFixing = isRatioChanged(pitch) || isRatioChanged(formant) || isRatioChanged(tempo);
        GNList* melodies = arrangement->getMelodiesWithNotes();
        // A track's own offset is enough to offer fixing: with all global ratios at 1.0, one
        // melody at a pitch ratio of 1.5 still enables the button.
        for (int32_t i = 0; i < melodies->getCount(); ++i) {
            auto* melody = static_cast<SVMelody*>(melodies->getObjectAtIndex(i));
            offersFixing = offersFixing || isRatioChanged(melody->getPitchRatio())
                || isRatioChanged(melody->getFormantRatio());
        }
        // A definition window's melody is not fixed.
        if (melodies->getCount() > 0 && static_cast<SVMelody*>(melodies->getObjectAtIndex(0))->isDefinitionMelody())
            offersFixing = false;
    }
    updateTempoField(arrangement);
    _tempoField->setEnabled(!_isTrackMode);
    const double shownTempo = firstBarTempo(arrangement) * arrangement->getPlayTempo();
    // Fixing is also withheld below the lowest tempo: a first bar of 60 played at a ratio of 0.2
    // gives 12, under the limit of 15.
    _fixButton->setEnabled(offersFixing && shownTempo >= kLowestTempo);
}

// Switches the mode and adds or removes the track-only switch. Repeating the current mode is
// harmless, since an existing switch is kept. Nothing is refilled here: the new switch starts at 0
// and the fields keep the old mode's values until the caller refreshes, as performAction does.
void SVGlobalEffectsController::setMode(bool trackMode)
{
    _isTrackMode = trackMode;
    if (!trackMode) {
        if (_globalsSwitch && _globalsSwitch->getSuperview())
            _globalsSwitch->removeFromSuperview();
        _globalsSwitch.reset();
    } else if (!_globalsSwitch) {
        // Beside the mode pop-up, inside the window's 282 pixels.
        _globalsSwitch = GNSwitchButton::allocAndInit();
        _globalsSwitch->setFrame(204.0f, 8.0f, 72.0f, 20.0f);
        _globalsSwitch->setIntValue(0);
        _globalsSwitch->setTitle(localized("Globals"));
        _globalsSwitch->setResponder(this);
        _globalsSwitch->setActionName(name("SVSetTrackTakesGlobalOffsetsAction"));
        if (GNWindow* window = getWindow())
            window->getRootView()->addSubview(_globalsSwitch);
    }
}

// fixOffsets reads the answer by button position, 0 for the whole arrangement and 1 for the part
// between the locators, so the order of these titles must not change alone.
int32_t SVGlobalEffectsController::askHowToFixOffsets()
{
    return GNApplication::runAlertPanel(localized("Fix Play Offsets"),
        localized("Do you really want to change the arrangement constantly with these values?"),
        localized("Change Whole Arrangement"), localized("Change between Locators"), localized("No"));
}

void SVGlobalEffectsController::fixOffsets(SVArrangement* arrangement)
{
    const int32_t answer = askHowToFixOffsets();
    // Every other answer, "No" included, leaves both the notes and playback untouched.
    if (answer != 0 && answer != 1)
        return;
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // The state is remembered before stopping, so that playback pauses while the notes are
    // rewritten and resumes only if it was running.
    const bool wasPlaying = manager && manager->isPlaying();
    if (wasPlaying)
        manager->stopPlaying();
    arrangement->applyGlobalChangesToNotes(answer == 1);
    if (wasPlaying)
        manager->startPlayback();
    nameUndoStep(arrangement, "Applying Global Changes");
}

// Each reset shares the branch of its field's action and differs only in using 1.0 in place of the
// field's value. Handled actions end in refresh, even when the input was refused, so a rejected
// entry is replaced by the model's value. Unknown actions go to the base class and skip the
// refresh.
void SVGlobalEffectsController::performAction(GNAction* action)
{
    GNString* actionName = action ? action->getName() : nullptr;
    auto is = [actionName](const char* text) { return actionName && actionName->isEqualToCString(text); };
    SVArrangement* arrangement = currentArrangement();
    SVMelody* melody = _isTrackMode ? currentMelody() : nullptr;
    const bool forTrack = _isTrackMode;
    // The object needed depends on the mode: a selected melody for a track, an arrangement
    // otherwise. Testing it once here lets the pitch and formant branches use their target without
    // further null checks.
    const bool canChange = forTrack ? melody != nullptr : arrangement != nullptr;
    if (is("SVTakeArrangementPitchAction") || is("SVResetArrangementPitchAction")) {
        const float ratio = is("SVResetArrangementPitchAction") ? 1.0f : _pitchField->getFloatValue();
        // Zero, negative and NaN ratios are dropped, so the model keeps its previous offset.
        if (canChange && ratio > 0.0f) {
            if (forTrack) {
                melody->setPitchRatioAndUpdateNotes(ratio);
            } else {
                arrangement->_setArrPitch(ratio);
                // The setter is followed by an explicit update of the melodies; both calls belong
                // together for a global pitch or formant change.
                arrangement->updateMelodiesForGlobalOffsets();
            }
            const bool reset = is("SVResetArrangementPitchAction");
            nameUndoStep(arrangement, forTrack ? (reset ? "Track Pitch reset" : "Track Pitch change")
                                               : (reset ? "Global Pitch reset" : "Global Pitch change"));
        }
    } else if (is("SVTakeArrangementFormantAction") || is("SVResetArrangementFormantAction")) {
        const float ratio = is("SVResetArrangementFormantAction") ? 1.0f : _formantField->getFloatValue();
        if (canChange && ratio > 0.0f) {
            if (forTrack) {
                melody->_setFormantRatio(ratio);
            } else {
                arrangement->_setArrFormant(ratio);
                arrangement->updateMelodiesForGlobalOffsets();
            }
            const bool reset = is("SVResetArrangementFormantAction");
            nameUndoStep(arrangement, forTrack ? (reset ? "Track Formant reset" : "Track Formant change")
                                               : (reset ? "Global Formant reset" : "Global Formant change"));
        }
    } else if (is("SVTakeArrangementPlayTempoAction") || is("SVResetArrangementTempoAction")) {
        const bool reset = is("SVResetArrangementTempoAction");
        // Read even for a reset, where the value goes unused because the range test is skipped.
        const double bpm = _tempoField->getFloatValue();
        // A tempo outside the field's range (or a definition of no tempo)
        // changes nothing; the field shows the tempo again.
        const double base = firstBarTempo(arrangement);
        if (arrangement && (reset || (bpm >= kLowestTempo && bpm <= kHighestTempo && base > 0.0))) {
            // The arrangement stores a ratio, not beats per minute: entering 90 over a first bar
            // of 120 stores 0.75. A reset stores 1.0 and so works even when the base tempo is 0.
            arrangement->setPlayTempoAndAdaptMelodies(reset ? 1.0 : bpm / base);
            arrangement->updateTempoAdaptionOfMelodies();
            nameUndoStep(arrangement, reset ? "Global Tempo reset" : "Global Tempo change");
        }
    } else if (is("SVApplyGlobalOffsetsToArrangementAction")) {
        if (arrangement)
            fixOffsets(arrangement);
    } else if (is("SVSetTrackTakesGlobalOffsetsAction")) {
        if (forTrack && melody && _globalsSwitch) {
            melody->_setTakesGlobalOffsets(_globalsSwitch->getIntValue() != 0);
            nameUndoStep(arrangement, "Track Global Mode Change");
        }
    } else if (is("SVTakeDisplayModeAction")) {
        // The pop-up's index is the mode, 0 for "Global" and 1 for "Selected Track", matching the
        // order in which createWindow adds the items. The refresh at the end then fills the
        // controls for the new mode.
        setMode(_modePopUp->getIntValue() != 0);
    } else {
        GNWindowController::performAction(action);
        return;
    }
    refresh();
}

void SVGlobalEffectsController::handleNotification(GNNotification* notification)
{
    GNString* notificationName = notification ? notification->getName() : nullptr;
    if (!notificationName) {
        GNWindowController::handleNotification(notification);
        return;
    }
    // A temporary time scale change updates just the tempo field, leaving the other controls as
    // they are; the remaining notifications can affect any of them and need the full refresh.
    if (notificationName->isEqualToCString("ArrangementTimeScaleDidTempChangeNotification"))
        updateTempoField(currentArrangement());
    else if (notificationName->isEqual(GNUndoManager::getDidPerformNotificationName())
        || notificationName->isEqualToCString("CurrentMelodySelectionDidChangeNotification")
        || notificationName->isEqualToCString("SVChangesMadeByRemoteControlNotification"))
        refresh();
    else
        GNWindowController::handleNotification(notification);
}

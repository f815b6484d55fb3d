/*
 * Runs a window that edits one working tone scale, the scale held in _toneScale. Actions from the
 * controls arrive by name in performAction and clicks on the key columns in takeKeyViewRow; both
 * change the working scale, then call updateControls to reread it into the controls, and
 * markEdited where the scale itself was edited. The lists of tunings and templates are sources
 * that get copied into the working scale, and their indexes double as pop-up rows. Changes made
 * elsewhere come in as notifications that only lower _controlsUpToDate, and the refresh waits for
 * the undo manager's notification. The right-hand edit part exists only while it is shown, so code
 * that reaches for its controls has to cope with null.
 */
#include "Common/UserInterface/RKToneScaleController.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVNumericRoutines.h"
#include "Common/UserInterface/RKToneScaleKeyView.h"

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <vector>

GN_DEFINE_CLASS(RKToneScaleController, GNWindowController)
{
    declaration.toOneRelationship("_toneScale", &RKToneScaleController::_toneScale, "RKToneScale")
        .toOneRelationship("_tunings", &RKToneScaleController::_tunings, "GNList")
        .toOneRelationship("_scaleTemplates", &RKToneScaleController::_scaleTemplates, "GNList");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// A null name matches nothing, so a null action or notification runs through the whole chain of
// comparisons without hitting a branch.
bool named(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

constexpr int32_t kSteps = 12;

// The templates in their pop-up order: the name and the mode's steps above
// the tonic ('1' = in the mode).
constexpr std::array<std::pair<const char*, const char*>, RKToneScaleController::kTemplateCount> kTemplates { {
    { "Major", "101011010101" },
    { "Minor (natural)", "101101011010" },
    { "Minor (harmonic)", "101101011001" },
    { "Minor (melodic)", "101101010101" },
    { "Ionian (Major)", "101011010101" },
    { "Dorian", "101101010110" },
    { "Phrygian", "110101011010" },
    { "Lydian", "101010110101" },
    { "Mixolydian", "101011010110" },
    { "Aeolian (nat. Minor)", "101101011010" },
    { "Locrian", "110101101010" },
    { "Major Pentatonic", "101010010100" },
    { "Minor Pentatonic", "100101010010" },
    { "Blues", "100101110010" },
    { "Bop", "101011010111" },
    { "Augmented", "100110011001" },
    { "Diminished", "101101101101" },
    { "Whole Tone", "101010101010" },
    { "Hungarian Major", "100110110110" },
    { "Hungarian Minor", "101100111001" },
    { "Neapolitan Major", "110101010101" },
    { "Neapolitan Minor", "110101011001" },
    { "Spanish", "110011011010" },
    { "Arabian", "101011101010" },
    { "Persian", "110011101001" },
    { "Hindu", "101011011010" },
    { "Oriental", "110011100110" },
    { "Japanese", "110001011000" },
} };

// The factor is 1200 / ln 2, which makes an octave 1200 cents: a ratio of 2 gives 1200 and a ratio
// of 1.5 about 701.96. The ratio must be above 0.
float centsOfRatio(double ratio)
{
    return static_cast<float>(1731.234049 * std::log(ratio));
}

// Cents of a tuning built by stacking fifths of the factor: each step gets
// the cents of the ratio, which then grows by the factor, is brought back
// into the octave and moves a fifth (seven steps) on.
std::array<float, kSteps> stackedFifths(double factor)
{
    // Seven and twelve share no divisor, so the twelve rounds visit the steps 0, 7, 2, 9, 4, 11,
    // 6, 1, 8, 3, 10, 5 and fill each one once. With the factor 3 the ratio goes 1, 1.5, 1.125 and
    // so on, giving 0 cents at step 0, about 702 at step 7 and about 204 at step 2.
    std::array<float, kSteps> cents {};
    double ratio = 1.0;
    int32_t step = 0;
    for (int32_t i = 0; i < kSteps; ++i) {
        cents[static_cast<size_t>(step)] = centsOfRatio(ratio);
        ratio *= factor;
        // A loop rather than a single halving, because a factor of 3 can carry the ratio past 4:
        // 1.5 becomes 4.5, then 2.25, then 1.125.
        while (ratio > 2.0)
            ratio /= 2.0;
        step = (step + 7) % kSteps;
    }
    return cents;
}

// A 12-step tuning of the cents and scale base note, named in the tone-scale
// table. Notifications are off while the controller makes it.
RKToneScale* createTuning(const char* name, const std::array<float, kSteps>& cents, int32_t baseNote)
{
    RKToneScale* tuning = RKToneScale::create()->initWithStepCount(kSteps);
    for (int32_t i = 0; i < kSteps; ++i) {
        tuning->_setScaleNoteCentAtIndex(cents[static_cast<size_t>(i)], i);
        // Writing a step's cents is followed by setting the unchanged base note again, here as in
        // applyTuning and setScaleStepCentsWithinNeighbours. Keep the pair together when adding
        // another place that changes cents, since updateControls reads the key's cents as well as
        // the scale's.
        tuning->setScaleBaseNoteAndKeyCents(tuning->getScaleBaseNote());
    }
    tuning->setScaleBaseNoteAndKeyCents(baseNote);
    tuning->_setScaleName(GNGetLocalizedString(name, "ToneScale"));
    // With the flag off, applyTuning takes only the cents, base note and name from this tuning,
    // unless its caller asks for everything.
    tuning->_setShouldChangeKeyNotes(false);
    return tuning;
}

// Notifications stay off while the controller builds its lists and scales.
class QuietToneScales {
public:
    // The earlier value is saved and put back instead of simply switching to true, so a guard
    // inside the scope of another one does not turn notifications on too early.
    QuietToneScales() : _saved(RKToneScaleNotificationsEnabled) { RKToneScaleNotificationsEnabled = false; }
    ~QuietToneScales() { RKToneScaleNotificationsEnabled = _saved; }

private:
    bool _saved;
};

RKToneScale* createWorkingScale()
{
    // The guard lives until the new scale has been initialised, so making the scale is silent
    // while later edits to it are not.
    QuietToneScales quiet;
    return RKToneScale::create()->initWithStepCount(kSteps);
}

} // namespace

RKToneScaleController* RKToneScaleController::getSharedController()
{
    // Created on the first call. detach() gives up the owning reference without releasing it, so
    // the shared controller stays alive until the process ends.
    static RKToneScaleController* shared = RKToneScaleController::allocAndInit().detach();
    return shared;
}

void RKToneScaleController::initObject()
{
    // The lists must exist before they are filled, and the observers are added last because
    // handleNotification can search the templates and read the working scale. A _referenceNote of
    // -1 means none chosen, and updateControls then measures from the scale's base note. A
    // _currentTemplate of -1 means that no template fits.
    GNWindowController::initObject();
    _tunings = GNList::create();
    _scaleTemplates = GNList::create();
    {
        QuietToneScales quiet;
        createTunings();
        createScaleTemplates();
    }
    _toneScale = createWorkingScale();
    _editPartShown = false;
    _controlsUpToDate = false;
    _referenceNote = -1;
    _currentTemplate = -1;
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    for (const char* name : { "GNUndoManagerDidPerformNotification", "ToneScaleTuningDidChangeNotification",
             "ToneScaleKeyStepsDidChangeNotification", "ToneScaleNameDidChangeNotification" })
        center->addObserver(this, str(name), nullptr);
}

void RKToneScaleController::releaseObjects()
{
    // Observing stops first, so that no notification reaches a controller whose scale and lists
    // are already gone. The columns point back to the controller and are cut loose before it goes;
    // _keyColumns is null when the window was never created.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    if (_keyColumns)
        for (int32_t i = 0; i < _keyColumns->getCount(); ++i)
            static_cast<RKToneScaleKeyView*>(_keyColumns->getObjectAtIndex(i))->setController(nullptr);
    // Has to run before _keyColumns is dropped, because it finds the edit part's columns through
    // that list in order to take them out of the window.
    removeEditPart();
    _keyColumns.reset();
    _frequencyFields.reset();
    _templatePopUp.reset();
    _tuningPopUp.reset();
    _editButton.reset();
    _offsetField.reset();
    _toneScale.reset();
    _tunings.reset();
    _scaleTemplates.reset();
    GNWindowController::releaseObjects();
}

void RKToneScaleController::createTunings()
{
    // The order of the four addObject calls fixes the indexes of the built-in tunings.
    // takeCustomTuningName refuses to rename indexes below kBuiltInTuningCount, so that constant
    // has to agree with the number of tunings added here, and user tunings must come after them.
    std::array<float, kSteps> equal {};
    for (int32_t i = 0; i < kSteps; ++i)
        equal[static_cast<size_t>(i)] = static_cast<float>(i * 100);
    std::array<float, kSteps> pure {};
    const std::array<double, kSteps> ratios { 1.0, 16.0 / 15.0, 9.0 / 8.0, 6.0 / 5.0, 5.0 / 4.0, 4.0 / 3.0, 45.0 / 32.0,
        3.0 / 2.0, 8.0 / 5.0, 5.0 / 3.0, 16.0 / 9.0, 15.0 / 8.0 };
    for (size_t i = 0; i < ratios.size(); ++i)
        pure[i] = centsOfRatio(static_cast<float>(ratios[i]));
    _tunings->addObject(createTuning("Equal Temperament", equal, 0));
    _tunings->addObject(createTuning("Pythagorean", stackedFifths(3.0), 6));
    // The factor is the fourth root of 5, about 1.4953, so four stacked fifths make 5, which folds
    // back to 1.25: step 4 gets a pure major third of about 386.3 cents. The base note 6 places
    // step 0 on pitch class 6.
    _tunings->addObject(createTuning("Meantone", stackedFifths(static_cast<float>(std::pow(5.0, 0.25))), 6));
    _tunings->addObject(createTuning("Pure Ratios", pure, 0));
}

void RKToneScaleController::createScaleTemplates()
{
    // The list keeps the order of kTemplates, and createWindow adds its pop-up rows in the same
    // order behind one extra row, so a template's index is its row minus 1.
    for (const auto& [name, steps] : kTemplates)
        _scaleTemplates->addObject(
            RKToneScale::createWithNameAndScaleSteps(GNGetLocalizedString(name, "ToneScale"), str(steps)));
}

void RKToneScaleController::setToneScale(RKToneScale* scale)
{
    // Null is replaced by a fresh scale. The other methods use _toneScale without a check, so it
    // must never be left null while the controller is in use.
    _toneScale = scale ? scale : createWorkingScale();
    updateControls();
}

// --- Templates -----------------------------------------------------------------------------

void RKToneScaleController::applyTemplate(RKToneScale* scaleTemplate)
{
    // Copies only which steps are in the mode; cents, base note, name and offset stay. Nothing
    // happens for a null template or one with another number of notes per octave. The closing
    // transposition to the key's present base note carries the new mode over to the key without
    // moving it.
    RKToneScale* scale = _toneScale;
    if (!scaleTemplate || scaleTemplate->getNotesPerOctave() != scale->getNotesPerOctave())
        return;
    for (int32_t i = 0; i < scale->getNotesPerOctave(); ++i)
        scale->_setScaleUsedNotesAtIndex(scaleTemplate->getScaleUsedNotesAtIndex(i), i);
    scale->transposeKeyToBaseNote(scale->getKeyBaseNote());
}

void RKToneScaleController::applyTemplateAtIndex(int32_t index)
{
    if (index >= 0 && index < _scaleTemplates->getCount()) {
        applyTemplate(static_cast<RKToneScale*>(_scaleTemplates->getObjectAtIndex(index)));
        // Set after the template is applied, because a key-steps notification runs
        // findCurrentTemplate and may have picked another template with the same steps in the
        // meantime.
        _currentTemplate = index;
    } else {
        // Row 0 of the pop-up arrives here as -1 and leaves the scale as it is. updateControls
        // searches again, so if the scale still fits a template, the pop-up goes back to that
        // template's row.
        _currentTemplate = -1;
    }
    updateControls();
    markEdited();
}

int32_t RKToneScaleController::findTemplateWithScaleSteps(RKToneScale* scale) const
{
    // Returns the first match, so of two templates with equal steps the earlier one wins. A null
    // scale ends the loop at once and gives -1.
    for (int32_t i = 0; scale && i < _scaleTemplates->getCount(); ++i)
        if (static_cast<RKToneScale*>(_scaleTemplates->getObjectAtIndex(i))->hasSameScaleUsedNotes(scale))
            return i;
    return -1;
}

void RKToneScaleController::findCurrentTemplate()
{
    // The present template is kept as long as it still fits, because some templates have equal
    // steps. Major (index 0) and Ionian (index 4) are both 101011010101; without this test a
    // choice of Ionian would jump back to Major at the next refresh.
    if (_currentTemplate >= 0 && _currentTemplate < _scaleTemplates->getCount()
        && static_cast<RKToneScale*>(_scaleTemplates->getObjectAtIndex(_currentTemplate))->hasSameScaleUsedNotes(_toneScale))
        return;
    _currentTemplate = findTemplateWithScaleSteps(_toneScale);
}

// --- Tunings -------------------------------------------------------------------------------

void RKToneScaleController::applyTuning(RKToneScale* tuning, bool applyEverything)
{
    // Copies in two stages. Cents, base note and name are always taken over, and the reference
    // note moves to the new base. Key, masks and offset follow only when the tuning's own flag or
    // the caller asks for them. A null tuning or one with a different number of notes changes
    // nothing.
    RKToneScale* scale = _toneScale;
    if (!tuning || tuning->getNotesPerOctave() != scale->getNotesPerOctave())
        return;
    for (int32_t i = 0; i < tuning->getNotesPerOctave(); ++i) {
        scale->_setScaleNoteCentAtIndex(tuning->getScaleNoteCentAtIndex(i), i);
        scale->setScaleBaseNoteAndKeyCents(scale->getScaleBaseNote());
    }
    scale->setScaleBaseNoteAndKeyCents(tuning->getScaleBaseNote());
    // The working scale gets its own string, so the tuning's name object is not shared with it; a
    // tuning without a name gives an empty string.
    GNString* name = tuning->getScaleName() ? GNString::createWithString(tuning->getScaleName()) : GNString::create();
    name->setImmutable();
    scale->_setScaleName(name);
    _referenceNote = scale->getScaleBaseNote();
    if (tuning->shouldChangeKeyNotes() || applyEverything) {
        // Transposing comes before the masks are copied, so that the tuning's own key mask is what
        // remains in the end.
        scale->transposeKeyToBaseNote(tuning->getKeyBaseNote());
        for (int32_t i = 0; i < tuning->getNotesPerOctave(); ++i) {
            scale->_setScaleUsedNotesAtIndex(tuning->getScaleUsedNotesAtIndex(i), i);
            scale->_setKeyUsedNotesAtIndex(tuning->getKeyUsedNotesAtIndex(i), i);
        }
        scale->_setTuningOffset(tuning->getTuningOffset());
    }
}

GNString* RKToneScaleController::getUniqueTuningName(GNString* name) const
{
    const auto taken = [this](GNString* candidate) {
        for (int32_t i = 0; i < _tunings->getCount(); ++i) {
            GNString* other = static_cast<RKToneScale*>(_tunings->getObjectAtIndex(i))->getScaleName();
            if (other && other->isEqual(candidate))
                return true;
        }
        return false;
    };
    // A free name comes back as a copy. A taken one gets the first free number: with "Meantone" in
    // the list the result is "Meantone_1", and with that taken too, "Meantone_2". The search ends
    // because the list is finite. A null name counts as an empty one.
    GNString* base = name ? name : GNString::create();
    if (!taken(base))
        return GNString::createWithString(base);
    for (int32_t number = 1;; ++number) {
        GNString* candidate = GNString::createWithFormat("%@_%d", base, number);
        if (!taken(candidate))
            return candidate;
    }
}

GNString* RKToneScaleController::registerTuning(RKToneScale* scale)
{
    if (!scale)
        return nullptr;
    // Stays null unless the tuning is added under a new name, so a caller can tell from the result
    // whether a rename took place. Null therefore also covers a tuning added under its own name
    // and one that was not added.
    GNString* uniqueName = nullptr;
    RKToneScale* offered = scale;
    GNString* name = scale->getScaleName();
    bool nameTaken = false;
    for (int32_t i = 0; i < _tunings->getCount(); ++i) {
        auto* tuning = static_cast<RKToneScale*>(_tunings->getObjectAtIndex(i));
        if (name && tuning->getScaleName() && tuning->getScaleName()->isEqual(name))
            nameTaken = true;
    }
    if (nameTaken) {
        // Equal tunings are looked for only when the name is taken, but then in the whole list,
        // whatever they are called. If one is found, neither the list nor the working scale
        // changes.
        for (int32_t i = 0; i < _tunings->getCount(); ++i)
            if (static_cast<RKToneScale*>(_tunings->getObjectAtIndex(i))->hasEqualTuning(scale))
                return nullptr;
        uniqueName = getUniqueTuningName(name);
        // The rename is done on a copy, so the caller's scale keeps its name.
        offered = scale->copy();
        offered->_setScaleName(uniqueName);
    }
    applyTuning(addTuning(offered), false);
    updateControls();
    markEdited();
    return uniqueName;
}

RKToneScale* RKToneScaleController::addTuning(RKToneScale* scale)
{
    // The list holds a copy, so later edits of the working scale do not reach the stored tuning.
    // The flag is cleared in the copy only. The pop-up, when it exists, gets its row at the end as
    // the list does, which keeps row and index equal for takeSelectedTuning.
    RKToneScale* tuning = scale->copy();
    tuning->_setShouldChangeKeyNotes(false);
    _tunings->addObject(tuning);
    if (_tuningPopUp)
        _tuningPopUp->addItemWithTitle(tuning->getScaleName());
    return tuning;
}

void RKToneScaleController::takeSelectedTuning()
{
    // Both controls belong to the edit part and are null while it is hidden. The switch reads as
    // "tuning only", so its value 0 is what makes applyTuning take over everything.
    if (!_tuningPopUp || !_tuningOnlySwitch)
        return;
    const int32_t index = _tuningPopUp->getIntValue();
    if (index < 0 || index >= _tunings->getCount())
        return;
    applyTuning(static_cast<RKToneScale*>(_tunings->getObjectAtIndex(index)), _tuningOnlySwitch->getIntValue() == 0);
    updateControls();
    markEdited();
}

void RKToneScaleController::setScaleStepCentsWithinNeighbours(int32_t step, float cents)
{
    RKToneScale* scale = _toneScale;
    const int32_t n = scale->getNotesPerOctave();
    if (step < 0 || step >= n)
        return;
    // A step must stay at least 10 cents away from both neighbours, which keeps the steps in
    // rising order. The first and last steps look across the octave: in equal temperament step 0
    // may lie from 1100 - 1200 + 10 = -90 to 90, step 4 from 310 to 490, and step 11 from 1010 to
    // 1190.
    const float lower = step == 0 ? scale->getScaleNoteCentAtIndex(n - 1) - 1200.0f + 10.0f
                                  : scale->getScaleNoteCentAtIndex(step - 1) + 10.0f;
    const float upper = step == n - 1 ? scale->getScaleNoteCentAtIndex(0) + 1200.0f - 10.0f
                                      : scale->getScaleNoteCentAtIndex(step + 1) - 10.0f;
    // A value out of range is dropped, not clamped. Written as a negated range test, it turns away
    // NaN too, since NaN fails both comparisons.
    if (!(cents >= lower && cents <= upper))
        return;
    scale->_setScaleNoteCentAtIndex(cents, step);
    scale->setScaleBaseNoteAndKeyCents(scale->getScaleBaseNote());
}

void RKToneScaleController::takeNoteRelationCents(int32_t pitchClass, float cents)
{
    if (pitchClass < 0 || pitchClass >= kSteps)
        return;
    // Turns a pitch class into a step above the base note: with base 7, pitch class 2 becomes (2 -
    // 7 + 12) % 12 = 7. Adding kSteps keeps the left side of the % from going negative.
    const int32_t step = (pitchClass - _toneScale->getScaleBaseNote() + kSteps) % kSteps;
    // Only the difference from the number last shown is applied, so confirming an untouched field
    // changes nothing despite the rounding. If the step holds 701.96, the field shows 702 and the
    // user types 705, the step moves by 3 to 704.96.
    setScaleStepCentsWithinNeighbours(step,
        cents - _displayedNoteRelations[pitchClass] + _toneScale->getScaleNoteCentAtIndex(step));
}

void RKToneScaleController::takeCustomTuningName()
{
    if (!_tuningPopUp)
        return;
    const int32_t index = _tuningPopUp->getIntValue();
    // Built-in tunings keep their names. In that case only updateControls runs, and it puts the
    // scale's real name back into the field.
    if (index >= kBuiltInTuningCount && index < _tunings->getCount() && _nameField) {
        GNString* typed = _nameField->getStringValue();
        GNString* name = typed ? GNString::createWithString(typed) : GNString::create();
        name->setImmutable();
        _toneScale->_setScaleName(name);
        static_cast<RKToneScale*>(_tunings->getObjectAtIndex(index))->_setScaleName(name);
        // The row is replaced by removing it and inserting the new title at the same index, so
        // rows and _tunings stay in step; the selection is then set again.
        _tuningPopUp->removeItemAtIndex(index);
        _tuningPopUp->insertItemWithTitleAtIndex(name, index);
        _tuningPopUp->selectItemAtIndex(index);
    }
    updateControls();
}

void RKToneScaleController::newCustomTuning()
{
    // The name is made unique first, because addTuning copies it into the list and the pop-up, and
    // updateControls then selects the row whose title equals the scale's name.
    _toneScale->_setScaleName(getUniqueTuningName(_toneScale->getScaleName()));
    addTuning(_toneScale);
    updateControls();
}

void RKToneScaleController::openToneScaleFiles()
{
    GNList* chosen = GNApplication::runOpenPanel(nullptr, RKToneScale::getReadableFileTypes(), false, true);
    std::vector<GNRef<GNFilePath>> paths;
    for (int32_t i = 0; chosen && i < chosen->getCount(); ++i)
        if (auto* path = dynamic_cast<GNFilePath*>(chosen->getObjectAtIndex(i)))
            paths.emplace_back(path);
    // Files are handled in the order of their names, and each readable one is applied in turn, so
    // the working scale ends up with the last of them. The sort is stable: files whose names
    // compare equal keep the order the panel gave.
    std::stable_sort(paths.begin(), paths.end(), [](const GNRef<GNFilePath>& a, const GNRef<GNFilePath>& b) {
        return a->getLastPathComponent()->compareWithOptions(b->getLastPathComponent(), 1) < 0;
    });
    for (const GNRef<GNFilePath>& path : paths) {
        RKToneScale* scale = RKToneScale::createFromFile(path);
        if (!scale)
            continue;
        // Worked out inside the loop, after the previous file was added, so two files with the
        // same scale name get different names.
        scale->_setScaleName(getUniqueTuningName(scale->getScaleName()));
        addTuning(scale);
        // A Scala file's scale changes key notes: its key and masks come too.
        applyTuning(scale, false);
        updateControls();
        markEdited();
    }
}

void RKToneScaleController::saveToneScaleFile()
{
    GNFilePath* path
        = GNApplication::runSavePanel(nullptr, GNList::createWithObjects(RKToneScale::getToneScaleFileType()));
    if (!path)
        return;
    if (!_toneScale->writeToToneScaleFile(path))
        GNApplication::runAlertPanel(GNGetLocalizedString("Save Tone Scale", "ToneScale"),
            GNGetLocalizedString("Writing tone scale failed for any reason.", "ToneScale"), nullptr, nullptr, nullptr);
}

// --- Edits and notifications ---------------------------------------------------------------

void RKToneScaleController::markEdited()
{
    // The undo manager may be missing; the definition state is set in either case.
    if (GNUndoManager* undo = _toneScale->getUndoManager())
        undo->setActionName(GNGetLocalizedString("Editing Tone Scale", "ToneScale"));
    _toneScale->_setDefinitionState(2);
}

void RKToneScaleController::updateControls()
{
    // Without a window nothing is refreshed and _controlsUpToDate keeps its value, so a pending
    // refresh stays pending.
    if (!getWindow())
        return;
    for (int32_t kind = RKToneScaleKeyView::KindKey; kind <= RKToneScaleKeyView::KindReference; ++kind)
        if (RKToneScaleKeyView* column = getKeyColumn(kind))
            column->setNeedsDisplay();
    for (int32_t i = 0; _frequencyFields && i < _frequencyFields->getCount(); ++i) {
        const float hertz = SVCentsToHertz(_toneScale->getCentsForKeyStepIndex(60 + i));
        // Adding 0.5 before the cut rounds to the nearest whole number: 261.6 shows as 262.
        getFrequencyField(i)->setIntValue(static_cast<int32_t>(hertz + 0.5f));
    }
    if (_offsetField)
        _offsetField->setIntValue(static_cast<int32_t>(_toneScale->getTuningOffset()));
    if (_tuningPopUp) {
        for (int32_t i = 0; i < _tuningPopUp->getItemCount(); ++i) {
            GNString* title = _tuningPopUp->getItemTitleAtIndex(i);
            // The row is found by title, not by index, and the first equal title wins. When no
            // title fits, the selection stays where it was.
            if (title && _toneScale->getScaleName() && title->isEqual(_toneScale->getScaleName())) {
                _tuningPopUp->selectItemAtIndex(i);
                break;
            }
        }
    }
    // Has to come before the selection is set. Row 0 stands for no template, so index -1 selects
    // row 0 and index 0 selects row 1.
    findCurrentTemplate();
    if (_templatePopUp)
        _templatePopUp->selectItemAtIndex(_currentTemplate + 1);
    if (_editPartShown) {
        // Without a chosen reference note the relations are measured from
        // the scale's base note.
        const int32_t reference
            = _referenceNote >= 0 && _referenceNote < kSteps ? _referenceNote : _toneScale->getScaleBaseNote();
        const float a = _toneScale->getKeyNoteCentAtIndex(reference);
        for (int32_t i = 0; i < kSteps; ++i) {
            // std::round is needed because a step's cents can be negative, as step 0 may go below
            // 0; adding 0.5 and cutting would round such values wrongly.
            if (GNControl* field = getScaleRelationField(i))
                field->setIntValue(static_cast<int32_t>(std::round(_toneScale->getScaleNoteCentAtIndex(i))));
            float relation = _toneScale->getKeyNoteCentAtIndex(i) - a;
            // Notes below the reference are moved up an octave: with a reference at 700 cents, a
            // note at 0 gives -700 and is shown as 500.
            if (relation < 0)
                relation += 1200.0f;
            const auto shown = static_cast<int32_t>(relation + 0.5f);
            // The rounded number is kept, not the exact relation, because takeNoteRelationCents
            // subtracts it from what the user types.
            _displayedNoteRelations[i] = static_cast<float>(shown);
            if (GNControl* field = getNoteRelationField(i))
                field->setIntValue(shown);
        }
        if (_nameField)
            _nameField->setStringValue(_toneScale->getScaleName() ? _toneScale->getScaleName() : GNString::create());
    }
    _controlsUpToDate = true;
}

// --- The window ----------------------------------------------------------------------------

namespace {

// The edit part's controls start at x 140, beyond the narrow width, so the window has to be
// widened for them to be seen.
constexpr float kMainWidth = 120;
constexpr float kEditWidth = 380;
constexpr float kContentHeight = 450;

// The field of row i (0 at the bottom) stands level with its keyboard row.
float fieldY(int32_t row)
{
    // Rows are 26 apart, so twelve of them fill the 312 height of the key columns: row 0 lies at
    // 380 and row 11 at 94.
    return 380.0f - 26.0f * static_cast<float>(row);
}

GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "ToneScale");
}

template <typename Control>
Control* addControl(GNWindow* window, GNRect frame, const char* action, GNResponder* responder)
{
    // The local owner lets go on return, so the raw pointer handed back relies on the window
    // keeping the view. Action and responder are set only for types derived from GNControl, and
    // only when an action is given.
    GNOwned<Control> control = Control::allocAndInit();
    control->setFrame(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    if constexpr (std::is_base_of_v<GNControl, Control>) {
        if (action) {
            control->setActionName(GNString::createWithCString(action));
            control->setResponder(responder);
        }
    }
    window->addView(control.get());
    return control.get();
}

} // namespace


namespace {

GNControl* controlAt(GNList* list, int32_t index)
{
    // A missing list or an index outside it gives null, so updateControls can ask for the edit
    // part's fields without knowing whether they were built.
    if (!list || index < 0 || index >= list->getCount())
        return nullptr;
    return static_cast<GNControl*>(list->getObjectAtIndex(index));
}

void removeControl(GNView* view)
{
    // The responder is cleared before the view leaves the window, so a control that someone still
    // holds cannot send actions to this controller.
    if (auto* control = dynamic_cast<GNControl*>(view))
        control->setResponder(nullptr);
    view->removeFromSuperview();
}

} // namespace

GNControl* RKToneScaleController::getFrequencyField(int32_t pitchClass) const
{
    return controlAt(_frequencyFields, pitchClass);
}

GNControl* RKToneScaleController::getScaleRelationField(int32_t step) const
{
    return controlAt(_scaleRelationFields, step);
}

GNControl* RKToneScaleController::getNoteRelationField(int32_t pitchClass) const
{
    return controlAt(_noteRelationFields, pitchClass);
}

RKToneScaleKeyView* RKToneScaleController::getKeyColumn(int32_t kind) const
{
    for (int32_t i = 0; _keyColumns && i < _keyColumns->getCount(); ++i) {
        auto* column = static_cast<RKToneScaleKeyView*>(_keyColumns->getObjectAtIndex(i));
        if (column->getKind() == kind)
            return column;
    }
    return nullptr;
}

RKToneScaleKeyView* RKToneScaleController::makeKeyColumn(int32_t kind, GNRect frame)
{
    // Needs the window and _keyColumns to exist. The column is given a pointer back to the
    // controller, which removeEditPart or releaseObjects has to clear again.
    RKToneScaleKeyView* column = addControl<RKToneScaleKeyView>(getWindow(), frame, nullptr, nullptr);
    column->setController(this);
    column->setKind(kind);
    column->setEnabled(true);
    _keyColumns->addObject(column);
    return column;
}

void RKToneScaleController::createWindow()
{
    createWindowWithStyle(45);
    GNWindow* window = getWindow();
    window->setIsWidthSizable(false);
    window->setIsHeightSizable(false);
    window->setContentSize(GNSize { kMainWidth, kContentHeight });
    window->setTitle(localized("Tone Scale"));
    // Created before the first makeKeyColumn call, which appends to it.
    _keyColumns = GNList::create();
    _templatePopUp = addControl<GNPopUpButton>(window, { { 10, 10 }, { 100, 21 } }, "SVTakeScaleStepTemplateTypeAction", this);
    _templatePopUp->addItemWithTitle(GNString::createWithCString("- - -"));
    for (int32_t i = 0; i < _scaleTemplates->getCount(); ++i)
        _templatePopUp->addItemWithTitle(static_cast<RKToneScale*>(_scaleTemplates->getObjectAtIndex(i))->getScaleName());
    _editButton = addControl<GNButton>(window, { { 10, 40 }, { 100, 21 } }, "SVShowScaleEditViewAction", this);
    _editButton->setTitle(localized("Edit..."));
    makeKeyColumn(RKToneScaleKeyView::KindKey, { { 10, 94 }, { 50, 312 } });
    _frequencyFields = GNList::create();
    for (int32_t i = 0; i < kSteps; ++i) {
        GNTextField* field = addControl<GNTextField>(window, { { 70, fieldY(i) }, { 40, 18 } }, "SVTakeCurrentScaleFreqAction", this);
        // The tag carries the row number to performAction, which passes it on as the note whose
        // frequency was typed.
        field->setTag(i);
        _frequencyFields->addObject(field);
    }
    GNLabel* label = addControl<GNLabel>(window, { { 10, 419 }, { 60, 18 } }, nullptr, nullptr);
    label->setTitle(localized("Offset:"));
    label->setTextAlignment(2);
    _offsetField = addControl<GNTextField>(window, { { 70, 419 }, { 40, 18 } }, "SVToneScaleTakeCentOffsetAction", this);
    _offsetField->setStringValue(GNString::createWithCString("0"));
    updateControls();
}

void RKToneScaleController::removeEditPart()
{
    // The KindKey column belongs to the main part and stays. The lookups give null for columns
    // that were never built, so this may run while the edit part is hidden, as it does from
    // releaseObjects.
    for (int32_t kind : { RKToneScaleKeyView::KindScaleSteps, RKToneScaleKeyView::KindScaleBase,
             RKToneScaleKeyView::KindReference })
        if (RKToneScaleKeyView* column = getKeyColumn(kind)) {
            column->setController(nullptr);
            column->removeFromSuperview();
            // Comes last, since the list may hold the final reference to the column and the lines
            // above still use it.
            _keyColumns->removeObject(column);
        }
    for (GNList* list : { _scaleRelationFields.get(), _noteRelationFields.get(), _fileButtons.get() })
        for (int32_t i = 0; list && i < list->getCount(); ++i)
            removeControl(static_cast<GNView*>(list->getObjectAtIndex(i)));
    _scaleRelationFields.reset();
    _noteRelationFields.reset();
    _fileButtons.reset();
    for (GNView* control : { static_cast<GNView*>(_tuningPopUp.get()), static_cast<GNView*>(_tuningOnlySwitch.get()),
             static_cast<GNView*>(_nameField.get()) })
        if (control)
            removeControl(control);
    // Dropping the references makes takeSelectedTuning, takeCustomTuningName and addTuning see
    // that the controls are gone.
    _tuningPopUp.reset();
    _tuningOnlySwitch.reset();
    _nameField.reset();
}

void RKToneScaleController::buildEditPart()
{
    GNWindow* window = getWindow();
    _tuningPopUp = addControl<GNPopUpButton>(window, { { 140, 10 }, { 120, 21 } }, "SVTakeScaleTypeAction", this);
    // Rows are added in list order, including tunings added while the edit part was hidden, so a
    // row number is an index into _tunings.
    for (int32_t i = 0; i < _tunings->getCount(); ++i)
        _tuningPopUp->addItemWithTitle(static_cast<RKToneScale*>(_tunings->getObjectAtIndex(i))->getScaleName());
    _tuningOnlySwitch = addControl<GNSwitchButton>(window, { { 270, 10 }, { 100, 21 } }, nullptr, nullptr);
    _tuningOnlySwitch->setTitle(localized("Tuning only"));
    _tuningOnlySwitch->setToolTip(localized("Apply Scale Tuning Only on/off"));
    // Starts switched on, so choosing a tuning leaves key and mode alone until the user turns it
    // off.
    _tuningOnlySwitch->setIntValue(1);
    _nameField = addControl<GNTextField>(window, { { 140, 42 }, { 230, 18 } }, "SVTakeCustomScaleNameAction", this);
    _nameField->setStringValue(localized("Equal Temperament"));
    makeKeyColumn(RKToneScaleKeyView::KindScaleSteps, { { 140, 93 }, { 30, 312 } });
    makeKeyColumn(RKToneScaleKeyView::KindScaleBase, { { 250, 93 }, { 30, 312 } });
    makeKeyColumn(RKToneScaleKeyView::KindReference, { { 285, 93 }, { 30, 312 } });
    _scaleRelationFields = GNList::create();
    _noteRelationFields = GNList::create();
    for (int32_t i = 0; i < kSteps; ++i) {
        GNTextField* scaleField
            = addControl<GNTextField>(window, { { 175, fieldY(i) }, { 50, 18 } }, "SVTakeScaleRelationCentAction", this);
        scaleField->setTag(i);
        _scaleRelationFields->addObject(scaleField);
        GNTextField* noteField
            = addControl<GNTextField>(window, { { 320, fieldY(i) }, { 50, 18 } }, "SVTakeNoteRelationChangeAction", this);
        noteField->setTag(i);
        _noteRelationFields->addObject(noteField);
    }
    _fileButtons = GNList::create();
    const std::array<std::pair<const char*, const char*>, 3> buttons { {
        { "New", "SVNewCustomScaleAction" }, { "Open", "SVOpenScaleAction" }, { "Save", "SVSaveScaleAction" } } };
    float x = 140;
    for (const auto& [title, action] : buttons) {
        GNButton* button = addControl<GNButton>(window, { { x, 419 }, { 70, 18 } }, action, this);
        button->setTitle(localized(title));
        button->setBorderStyle(5);
        _fileButtons->addObject(button);
        x += 80;
    }
}

void RKToneScaleController::toggleEditView()
{
    GNWindow* window = getWindow();
    if (!window)
        return;
    if (_editPartShown) {
        _editButton->setTitle(localized("Edit..."));
        removeEditPart();
        window->setContentSize(GNSize { kMainWidth, kContentHeight });
    } else {
        _editButton->setTitle(localized("Finish Edit"));
        window->setContentSize(GNSize { kEditWidth, kContentHeight });
        buildEditPart();
    }
    // Flipped before updateControls, which fills the relation and name fields only when the flag
    // is set. Otherwise a newly built edit part would show no values.
    _editPartShown = !_editPartShown;
    updateControls();
}

void RKToneScaleController::takeKeyViewRow(int32_t kind, int32_t row, bool shift)
{
    if (row < 0 || row >= kSteps)
        return;
    switch (kind) {
    case RKToneScaleKeyView::KindKey:
        // Shift switches between relative major and minor first, and the clicked row then becomes
        // the base note of the key.
        if (shift)
            _toneScale->switchToRelativeMajorOrMinor();
        _toneScale->transposeKeyToBaseNote(row);
        break;
    case RKToneScaleKeyView::KindScaleSteps: {
        const int32_t used = _toneScale->getScaleUsedNotesAtIndex(row);
        int32_t count = 0;
        for (int32_t i = 0; i < kSteps; ++i)
            count += _toneScale->getScaleUsedNotesAtIndex(i) ? 1 : 0;
        // The last step of the mode stays.
        if (used && count < 2)
            return;
        _toneScale->_setScaleUsedNotesAtIndex(used ? 0 : 1, row);
        // As in applyTemplate, transposing to the present base note brings the key into line with
        // the changed mode.
        _toneScale->transposeKeyToBaseNote(_toneScale->getKeyBaseNote());
        break;
    }
    case RKToneScaleKeyView::KindScaleBase:
        _toneScale->setScaleBaseNoteAndKeyCents(row);
        // The reference moves with the base note, so the relations shown are measured from the new
        // base.
        _referenceNote = _toneScale->getScaleBaseNote();
        break;
    default:
        // The reference note only affects how relations are shown, so the scale is not marked as
        // edited.
        _referenceNote = row;
        updateControls();
        return;
    }
    updateControls();
    markEdited();
}

void RKToneScaleController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // The sender is null when it is not a control. Branches that need its tag or value then do
    // nothing, while the others read the controller's own controls.
    auto* sender = action ? dynamic_cast<GNControl*>(action->getSender()) : nullptr;
    if (named(name, "SVTakeScaleStepTemplateTypeAction")) {
        applyTemplateAtIndex(_templatePopUp ? _templatePopUp->getIntValue() - 1 : -1);
    } else if (named(name, "SVTakeCurrentScaleFreqAction")) {
        if (sender) {
            _toneScale->setTuningFromFrequency(sender->getTag(), sender->getFloatValue());
            updateControls();
            markEdited();
        }
    } else if (named(name, "SVToneScaleTakeCentOffsetAction")) {
        if (_offsetField) {
            _toneScale->_setTuningOffset(_offsetField->getFloatValue());
            updateControls();
            markEdited();
        }
    } else if (named(name, "SVTakeScaleTypeAction")) {
        takeSelectedTuning();
    } else if (named(name, "SVTakeScaleRelationCentAction") || named(name, "SVTakeNoteRelationChangeAction")) {
        if (sender) {
            if (named(name, "SVTakeScaleRelationCentAction"))
                setScaleStepCentsWithinNeighbours(sender->getTag(), sender->getFloatValue());
            else
                takeNoteRelationCents(sender->getTag(), sender->getFloatValue());
            // Runs even when the typed value was refused, so the field returns to the value the
            // scale really has.
            updateControls();
            markEdited();
        }
    } else if (named(name, "SVTakeCustomScaleNameAction")) {
        takeCustomTuningName();
    } else if (named(name, "SVNewCustomScaleAction")) {
        newCustomTuning();
    } else if (named(name, "SVOpenScaleAction")) {
        openToneScaleFiles();
    } else if (named(name, "SVSaveScaleAction")) {
        saveToneScaleFile();
    } else if (named(name, "SVShowScaleEditViewAction")) {
        toggleEditView();
    } else {
        GNWindowController::performAction(action);
    }
}

void RKToneScaleController::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (named(name, "GNUndoManagerDidPerformNotification")) {
        // An edit made through this window has already refreshed the controls and raised the flag,
        // so the work is done only for changes that came another way, such as an undo. Several
        // changes before this notification cost one refresh.
        if (!_controlsUpToDate) {
            findCurrentTemplate();
            updateControls();
        }
    } else if (named(name, "ToneScaleKeyStepsDidChangeNotification")) {
        // The template is looked up at once, while the controls wait for the undo manager's
        // notification.
        findCurrentTemplate();
        _controlsUpToDate = false;
    } else if (named(name, "ToneScaleTuningDidChangeNotification") || named(name, "ToneScaleNameDidChangeNotification")) {
        _controlsUpToDate = false;
    }
}

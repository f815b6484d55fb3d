#include "Common/UserInterface/RKToneScaleController.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVNumericRoutines.h"
#include "Common/UserInterface/RKToneScaleKeyView.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"

#include <array>
#include <cmath>
#include <type_traits>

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

float centsOfRatio(double ratio)
{
    return static_cast<float>(1731.234049 * std::log(ratio));
}

// Cents of a tuning built by stacking fifths of the factor: each step gets
// the cents of the ratio, which then grows by the factor, is brought back
// into the octave and moves a fifth (seven steps) on.
std::array<float, kSteps> stackedFifths(double factor)
{
    std::array<float, kSteps> cents {};
    double ratio = 1.0;
    int32_t step = 0;
    for (int32_t i = 0; i < kSteps; ++i) {
        cents[static_cast<size_t>(step)] = centsOfRatio(ratio);
        ratio *= factor;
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
        tuning->setScaleBaseNoteAndKeyCents(tuning->getScaleBaseNote());
    }
    tuning->setScaleBaseNoteAndKeyCents(baseNote);
    tuning->_setScaleName(GNGetLocalizedString(name, "ToneScale"));
    tuning->_setShouldChangeKeyNotes(false);
    return tuning;
}

// Notifications stay off while the controller builds its lists and scales.
class QuietToneScales {
public:
    QuietToneScales() : _saved(RKToneScaleNotificationsEnabled) { RKToneScaleNotificationsEnabled = false; }
    ~QuietToneScales() { RKToneScaleNotificationsEnabled = _saved; }

private:
    bool _saved;
};

RKToneScale* createWorkingScale()
{
    QuietToneScales quiet;
    return RKToneScale::create()->initWithStepCount(kSteps);
}

} // namespace

RKToneScaleController* RKToneScaleController::getSharedController()
{
    static RKToneScaleController* shared = RKToneScaleController::allocAndInit().detach();
    return shared;
}

void RKToneScaleController::initObject()
{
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
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    if (_keyColumns)
        for (int32_t i = 0; i < _keyColumns->getCount(); ++i)
            static_cast<RKToneScaleKeyView*>(_keyColumns->getObjectAtIndex(i))->setController(nullptr);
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
    _tunings->addObject(createTuning("Meantone", stackedFifths(static_cast<float>(std::pow(5.0, 0.25))), 6));
    _tunings->addObject(createTuning("Pure Ratios", pure, 0));
}

void RKToneScaleController::createScaleTemplates()
{
    for (const auto& [name, steps] : kTemplates)
        _scaleTemplates->addObject(
            RKToneScale::createWithNameAndScaleSteps(GNGetLocalizedString(name, "ToneScale"), str(steps)));
}

void RKToneScaleController::setToneScale(RKToneScale* scale)
{
    _toneScale = scale ? scale : createWorkingScale();
    updateControls();
}

// --- Templates -----------------------------------------------------------------------------

void RKToneScaleController::applyTemplate(RKToneScale* scaleTemplate)
{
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
        _currentTemplate = index;
    } else {
        _currentTemplate = -1;
    }
    updateControls();
    markEdited();
}

int32_t RKToneScaleController::findTemplateWithScaleSteps(RKToneScale* scale) const
{
    for (int32_t i = 0; scale && i < _scaleTemplates->getCount(); ++i)
        if (static_cast<RKToneScale*>(_scaleTemplates->getObjectAtIndex(i))->hasSameScaleUsedNotes(scale))
            return i;
    return -1;
}

void RKToneScaleController::findCurrentTemplate()
{
    if (_currentTemplate >= 0 && _currentTemplate < _scaleTemplates->getCount()
        && static_cast<RKToneScale*>(_scaleTemplates->getObjectAtIndex(_currentTemplate))->hasSameScaleUsedNotes(_toneScale))
        return;
    _currentTemplate = findTemplateWithScaleSteps(_toneScale);
}

// --- Tunings -------------------------------------------------------------------------------

void RKToneScaleController::applyTuning(RKToneScale* tuning, bool applyEverything)
{
    RKToneScale* scale = _toneScale;
    if (!tuning || tuning->getNotesPerOctave() != scale->getNotesPerOctave())
        return;
    for (int32_t i = 0; i < tuning->getNotesPerOctave(); ++i) {
        scale->_setScaleNoteCentAtIndex(tuning->getScaleNoteCentAtIndex(i), i);
        scale->setScaleBaseNoteAndKeyCents(scale->getScaleBaseNote());
    }
    scale->setScaleBaseNoteAndKeyCents(tuning->getScaleBaseNote());
    GNString* name = tuning->getScaleName() ? GNString::createWithString(tuning->getScaleName()) : GNString::create();
    name->setImmutable();
    scale->_setScaleName(name);
    _referenceNote = scale->getScaleBaseNote();
    if (tuning->shouldChangeKeyNotes() || applyEverything) {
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
        for (int32_t i = 0; i < _tunings->getCount(); ++i)
            if (static_cast<RKToneScale*>(_tunings->getObjectAtIndex(i))->hasEqualTuning(scale))
                return nullptr;
        uniqueName = getUniqueTuningName(name);
        offered = scale->copy();
        offered->_setScaleName(uniqueName);
    }
    RKToneScale* tuning = offered->copy();
    tuning->_setShouldChangeKeyNotes(false);
    _tunings->addObject(tuning);
    applyTuning(tuning, false);
    updateControls();
    markEdited();
    return uniqueName;
}

// --- Edits and notifications ---------------------------------------------------------------

void RKToneScaleController::markEdited()
{
    if (GNUndoManager* undo = _toneScale->getUndoManager())
        undo->setActionName(GNGetLocalizedString("Editing Tone Scale", "ToneScale"));
    _toneScale->_setDefinitionState(2);
}

void RKToneScaleController::updateControls()
{
    if (!getWindow())
        return;
    for (int32_t kind = RKToneScaleKeyView::KindKey; kind <= RKToneScaleKeyView::KindReference; ++kind)
        if (RKToneScaleKeyView* column = getKeyColumn(kind))
            column->setNeedsDisplay();
    for (int32_t i = 0; _frequencyFields && i < _frequencyFields->getCount(); ++i) {
        const float hertz = SVCentsToHertz(_toneScale->getCentsForKeyStepIndex(60 + i));
        getFrequencyField(i)->setIntValue(static_cast<int32_t>(hertz + 0.5f));
    }
    if (_offsetField)
        _offsetField->setIntValue(static_cast<int32_t>(_toneScale->getTuningOffset()));
    if (_tuningPopUp) {
        for (int32_t i = 0; i < _tuningPopUp->getItemCount(); ++i) {
            GNString* title = _tuningPopUp->getItemTitleAtIndex(i);
            if (title && _toneScale->getScaleName() && title->isEqual(_toneScale->getScaleName())) {
                _tuningPopUp->selectItemAtIndex(i);
                break;
            }
        }
    }
    findCurrentTemplate();
    if (_templatePopUp)
        _templatePopUp->selectItemAtIndex(_currentTemplate + 1);
    _controlsUpToDate = true;
}

// --- The window ----------------------------------------------------------------------------

namespace {

constexpr float kMainWidth = 120;
constexpr float kEditWidth = 380;
constexpr float kContentHeight = 450;

// The field of row i (0 at the bottom) stands level with its keyboard row.
float fieldY(int32_t row)
{
    return 380.0f - 26.0f * static_cast<float>(row);
}

GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "ToneScale");
}

template <typename Control>
Control* addControl(GNWindow* window, GNRect frame, const char* action, GNResponder* responder)
{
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

GNControl* RKToneScaleController::getFrequencyField(int32_t pitchClass) const
{
    if (!_frequencyFields || pitchClass < 0 || pitchClass >= _frequencyFields->getCount())
        return nullptr;
    return static_cast<GNControl*>(_frequencyFields->getObjectAtIndex(pitchClass));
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
    for (int32_t kind : { RKToneScaleKeyView::KindScaleSteps, RKToneScaleKeyView::KindScaleBase,
             RKToneScaleKeyView::KindReference })
        if (RKToneScaleKeyView* column = getKeyColumn(kind)) {
            column->setController(nullptr);
            column->removeFromSuperview();
            _keyColumns->removeObject(column);
        }
    if (_tuningPopUp) {
        _tuningPopUp->setResponder(nullptr);
        _tuningPopUp->removeFromSuperview();
        _tuningPopUp.reset();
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
        _tuningPopUp = addControl<GNPopUpButton>(window, { { 140, 10 }, { 120, 21 } }, "SVTakeScaleTypeAction", this);
        for (int32_t i = 0; i < _tunings->getCount(); ++i)
            _tuningPopUp->addItemWithTitle(static_cast<RKToneScale*>(_tunings->getObjectAtIndex(i))->getScaleName());
        makeKeyColumn(RKToneScaleKeyView::KindScaleSteps, { { 140, 93 }, { 30, 312 } });
        makeKeyColumn(RKToneScaleKeyView::KindScaleBase, { { 250, 93 }, { 30, 312 } });
        makeKeyColumn(RKToneScaleKeyView::KindReference, { { 285, 93 }, { 30, 312 } });
        // FIXME: the relation fields, the name field, "Tuning only" and the
        // "New", "Open" and "Save" buttons of the edit part.
    }
    _editPartShown = !_editPartShown;
    updateControls();
}

void RKToneScaleController::takeKeyViewRow(int32_t kind, int32_t row, bool shift)
{
    if (row < 0 || row >= kSteps)
        return;
    switch (kind) {
    case RKToneScaleKeyView::KindKey:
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
        _toneScale->transposeKeyToBaseNote(_toneScale->getKeyBaseNote());
        break;
    }
    case RKToneScaleKeyView::KindScaleBase:
        _toneScale->setScaleBaseNoteAndKeyCents(row);
        _referenceNote = _toneScale->getScaleBaseNote();
        break;
    default:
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
        const int32_t index = _tuningPopUp ? _tuningPopUp->getIntValue() : -1;
        if (index >= 0 && index < _tunings->getCount()) {
            applyTuning(static_cast<RKToneScale*>(_tunings->getObjectAtIndex(index)), false);
            updateControls();
            markEdited();
        }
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
        if (!_controlsUpToDate) {
            findCurrentTemplate();
            updateControls();
        }
    } else if (named(name, "ToneScaleKeyStepsDidChangeNotification")) {
        findCurrentTemplate();
        _controlsUpToDate = false;
    } else if (named(name, "ToneScaleTuningDidChangeNotification") || named(name, "ToneScaleNameDidChangeNotification")) {
        _controlsUpToDate = false;
    }
}

#include "Common/UserInterface/RKToneScaleController.h"

#include "Common/Model/RKToneScale.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNWindow.h"

#include <array>
#include <cmath>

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
    // FIXME: RKToneScaleKeyView: the window with its keyboards and fields
    // shows the working scale here.
    if (!getWindow())
        return;
    findCurrentTemplate();
    _controlsUpToDate = true;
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

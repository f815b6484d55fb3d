/*
 * Builds one window by hand and keeps the state behind it: a table of 512 floats, which the curve
 * view writes through a raw pointer, and a buffer of 2048 samples. Controls send their action
 * names here, and performAction picks the method by name. A drag changes curve and table together
 * inside the view, but a reset has to restore both from here.
 */
#include "Common/UserInterface/SVFormantMappingController.h"

#include "Common/UserInterface/SVFormantMappingView.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>

GN_DEFINE_ROOT_CLASS(SVFormantMappingController) { }

namespace {

constexpr const char* kUpdateAction = "UpdateTheTestView";
constexpr const char* kResetAction = "ResetValues";
constexpr const char* kWideAction = "ShowFrequencyMapping";
constexpr const char* kSpectrumAction = "LoadSpectrum";

bool nameIs(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNNumberFormatter* formatter(int32_t precision)
{
    GNNumberFormatter* formatter = GNNumberFormatter::create();
    formatter->setPrecision(precision);
    return formatter;
}

} // namespace

SVFormantMappingController* SVFormantMappingController::getSharedInstance()
{
    // Kept for the life of the program: never released.
    static SVFormantMappingController* shared = [] {
        // detach drops the owning handle without a release, which keeps the controller alive.
        // createWindow runs inside the static's initialiser, so nothing it calls may ask for the
        // shared instance: entering that initialiser again is undefined.
        SVFormantMappingController* controller = SVFormantMappingController::allocAndInit().detach();
        controller->createWindow();
        return controller;
    }();
    return shared;
}

void SVFormantMappingController::initObject()
{
    GNWindowController::initObject();
    // The vector gets its full size once and later code only writes elements, so the pointer from
    // getMapping stays valid.
    _mapping.resize(kMappingCount);
    for (int32_t i = 0; i < kMappingCount; ++i)
        _mapping[i] = static_cast<float>(i);
}

void SVFormantMappingController::releaseObjects()
{
    // The view may live on in the window, so its back pointer is cleared first; without a
    // controller it neither computes nor plots the table.
    if (_mappingView)
        _mappingView->setController(nullptr);
    _mappingActiveSwitch.reset();
    _resetButton.reset();
    _wideViewSwitch.reset();
    _spectrumButton.reset();
    _mappingView.reset();
    _spectralBoostField.reset();
    _hiFreqLimitField.reset();
    _factorLimitField.reset();
    _spectrumSamples.clear();
    GNWindowController::releaseObjects();
}

void SVFormantMappingController::showFormantWindow()
{
    if (!getWindow())
        createWindow();
    getWindow()->makeKeyAndOrderFront();
}

void SVFormantMappingController::createWindow()
{
    GNViewController::createWindow();
    GNWindow* window = getWindow();
    window->setContentSize(GNSize { 604, 664 });
    window->setContentOrigin(400, 400);
    window->setTitle(str("Formant Mapping"));

    GNOwned<SVFormantMappingView> view = SVFormantMappingView::allocAndInit();
    // The frame leaves a margin of 2 and a strip of 62 for the controls: 2 + 600 + 2 = 604 and 62
    // + 600 + 2 = 664, the content size set above.
    view->setFrame(2, 62, 600, 600);
    view->setController(this);
    _mappingView = view.get();

    // A control with an action also gets this object as its responder, so that the action arrives
    // in performAction. Labels and value fields pass no action.
    auto control = [this, window](GNControl* control, GNRect frame, const char* title, const char* action) {
        control->setFrame(frame);
        if (title)
            control->setTitle(str(title));
        if (action) {
            control->setActionName(str(action));
            control->setResponder(this);
        }
        window->addView(control);
    };
    _mappingActiveSwitch = GNSwitchButton::create();
    control(_mappingActiveSwitch, { { 20, 5 }, { 100, 20 } }, "Mapping Active", kUpdateAction);
    _mappingActiveSwitch->setIntValue(1);
    _resetButton = GNButton::create();
    control(_resetButton, { { 20, 30 }, { 100, 20 } }, "Reset", kResetAction);
    _spectrumButton = GNButton::create();
    control(_spectrumButton, { { 170, 30 }, { 100, 20 } }, "Spectrum", kSpectrumAction);
    _wideViewSwitch = GNSwitchButton::create();
    control(_wideViewSwitch, { { 580, 30 }, { 100, 20 } }, " ", kWideAction);
    _wideViewSwitch->setIntValue(0);

    const struct {
        const char* title;
        GNRect frame;
    } labels[] = { { "Spectral Boost", { { 140, 3 }, { 100, 20 } } }, { "Hi Freq Limit", { { 300, 3 }, { 100, 20 } } },
        { "Factor Limit", { { 300, 28 }, { 100, 20 } } } };
    for (const auto& label : labels) {
        GNLabel* field = GNLabel::create();
        field->setTextAlignment(1);
        control(field, label.frame, label.title, nullptr);
    }

    auto valueField = [&](GNRect frame, GNNumberFormatter* numbers, float value) {
        GNTextField* field = GNTextField::create();
        field->setDragAndEditEnabled(true);
        field->setFormatter(numbers);
        control(field, frame, nullptr, nullptr);
        field->setFloatValue(value);
        return field;
    };
    _spectralBoostField = valueField({ { 250, 5 }, { 60, 20 } }, formatter(2), 1);
    GNNumberFormatter* kiloHertz = formatter(1);
    kiloHertz->setUnit(str("KHz"));
    kiloHertz->setMinValue(1);
    kiloHertz->setMaxValue(20);
    _hiFreqLimitField = valueField({ { 410, 5 }, { 60, 20 } }, kiloHertz, 20);
    GNNumberFormatter* factor = formatter(2);
    factor->setMinValue(0);
    factor->setMaxValue(1);
    _factorLimitField = valueField({ { 410, 30 }, { 60, 20 } }, factor, 0.5f);

    window->addView(view.get());
    // A window built again gets a new view whose curve starts as the identity, so the table must
    // start there too.
    for (int32_t i = 0; i < kMappingCount; ++i)
        _mapping[i] = static_cast<float>(i);
}

// The names listed here must match those performAction handles; a new action has to be added to
// both.
bool SVFormantMappingController::validateAction(GNString* actionName)
{
    for (const char* own : { kUpdateAction, kResetAction, kWideAction, kSpectrumAction })
        if (nameIs(actionName, own))
            return true;
    return GNWindowController::validateAction(actionName);
}

void SVFormantMappingController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (nameIs(name, kUpdateAction)) {
        if (_mappingView)
            _mappingView->setNeedsDisplay();
    } else if (nameIs(name, kResetAction)) {
        resetValues();
    } else if (nameIs(name, kWideAction)) {
        showFrequencyMapping();
    } else if (nameIs(name, kSpectrumAction)) {
        loadSpectrum();
    } else {
        GNWindowController::performAction(action);
    }
}

void SVFormantMappingController::resetValues()
{
    // resetCurve rebuilds the curve without computing the table, so the table is set here.
    // Otherwise the old mapping would stay until the next drag.
    for (int32_t i = 0; i < kMappingCount; ++i)
        _mapping[i] = static_cast<float>(i);
    if (_mappingView) {
        _mappingView->resetCurve();
        _mappingView->setNeedsDisplay();
    }
}

void SVFormantMappingController::showFrequencyMapping()
{
    GNWindow* window = getWindow();
    if (!window || !_mappingView)
        return;
    const bool wide = _wideViewSwitch && _wideViewSwitch->getIntValue() != 0;
    window->setContentSize(GNSize { wide ? 1204.0f : 604.0f, 664 });
    // The view's second plot starts 600 to the right of the first, so the extra 600 uncover it.
    // Window and view must change together: 2 + 1200 + 2 = 1204.
    _mappingView->setFrame(2, 62, wide ? 1200 : 600, 600);
    _mappingView->setNeedsDisplay();
}

void SVFormantMappingController::loadSpectrum()
{
    GNList* paths = GNApplication::runOpenPanel(nullptr, GNSoundFile::getSoundFileTypes(), false, false);
    if (!paths || paths->getCount() == 0)
        return;
    loadSpectrumFromPath(dynamic_cast<GNFilePath*>(paths->getObjectAtIndex(0)));
}

bool SVFormantMappingController::loadSpectrumFromPath(GNFilePath* path)
{
    // The file is opened before the buffer is touched, so a failure here keeps the samples read
    // earlier.
    GNSoundFile* file = GNSoundFile::createForReadingAtPath(path);
    if (!file)
        return false;
    if (_spectrumSamples.empty())
        _spectrumSamples.assign(kSpectrumSampleCount, 0.0f);
    // A file shorter than the window gives what it has, then silence.
    std::fill(_spectrumSamples.begin(), _spectrumSamples.end(), 0.0f);
    const int64_t available = std::max<int64_t>(0, file->getSampleCount());
    // The smaller value is taken in 64 bits before the cast, so a long file cannot overflow the
    // count. A file of 500 samples gives 500, and the other 1548 stay zero.
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(available, kSpectrumSampleCount));
    // A failed read may have written part of the buffer, so it is cleared again. The result is
    // still true, as false tells only of a file that did not open.
    if (count > 0 && !file->getSamplesOfChannel(_spectrumSamples.data(), 0, 0, count))
        std::fill(_spectrumSamples.begin(), _spectrumSamples.end(), 0.0f);
    file->close();
    return true;
}

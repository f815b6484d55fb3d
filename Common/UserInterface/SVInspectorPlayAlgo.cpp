/*
 * Offers the playback choices for the selected notes and swaps controls in and out of the view as
 * the choices apply. refresh() asks the melody for the parameters its notes share and arranges the
 * controls from them. It also records which variants are shown and the last formant and period
 * values, and performAction() needs these to encode the next edit. So the controls and the
 * recorded values must always be set together. Controls taken out of the view stay referenced by
 * the inspector or their group and can be put back later.
 */
#include "Common/UserInterface/SVInspectorPlayAlgo.h"

#include "Common/Model/SVMelody.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/UserInterface/SVDazuView.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNBoxView.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNMatrixController.h"
#include "GNUserInterface/GNRadioButton.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNView.h"

#include <cstdlib>

GN_DEFINE_CLASS(SVInspectorPlayAlgo, SVInspector)
{
    declaration.toOneRelationship("_playbackModeMatrix", &SVInspectorPlayAlgo::_playbackModeMatrix, "GNMatrixController")
        .toOneRelationship("_timeModeMatrix", &SVInspectorPlayAlgo::_timeModeMatrix, "GNMatrixController")
        .toOneRelationship("_algorithmMatrix", &SVInspectorPlayAlgo::_algorithmMatrix, "GNMatrixController")
        .toOneRelationship("_formantCorrectionSlider", &SVInspectorPlayAlgo::_formantCorrectionSlider, "GNControl")
        .toOneRelationship("_formantCorrectionLabel", &SVInspectorPlayAlgo::_formantCorrectionLabel, "GNControl")
        .toOneRelationship("_periodMultipleLabel", &SVInspectorPlayAlgo::_periodMultipleLabel, "GNControl")
        .toOneRelationship("_periodMultipleField", &SVInspectorPlayAlgo::_periodMultipleField, "GNControl");
}

namespace {

// Right-aligned text.
constexpr int32_t kAlignRight = 2;
// The time-mode codes of the plain variants are sent above this.
constexpr float kPlainVariantOffset = 8;

GNString* text(const char* key)
{
    return GNGetLocalizedString(key, "PlayAlgorithm");
}

// A control already in the view is left alone, so repeated refreshes do not add it twice. One that
// sits in another view leaves that first.
void putIntoView(GNView* control, GNView* view)
{
    if (control->getSuperview() != view) {
        if (control->getSuperview())
            control->removeFromSuperview();
        view->addSubview(control);
    }
}

void takeOutOfView(GNView* control)
{
    if (control->getSuperview())
        control->removeFromSuperview();
}

} // namespace

void SVInspectorPlayAlgo::releaseObjects()
{
    _playbackModeMatrix.reset();
    _timeModeMatrix.reset();
    _algorithmMatrix.reset();
    _processedButton.reset();
    _timeModeFirstButton.reset();
    _timeModeSecondButton.reset();
    _formantCorrectionLabel.reset();
    _formantCorrectionSlider.reset();
    _periodMultipleLabel.reset();
    _periodMultipleField.reset();
    _periodMultipleFormatter.reset();
    SVInspector::releaseObjects();
}

void SVInspectorPlayAlgo::disconnect()
{
    // Controls out of the view are no longer reached through it.
    for (GNMatrixController* matrix : { _playbackModeMatrix.get(), _timeModeMatrix.get(), _algorithmMatrix.get() }) {
        // The groups exist only after createView(), so a disconnect before that finds null here
        // and goes on to the base class.
        if (!matrix)
            continue;
        GNList* controls = matrix->getControls();
        for (int32_t i = 0; controls && i < controls->getCount(); ++i)
            static_cast<GNControl*>(controls->getObjectAtIndex(i))->disconnect();
        matrix->disconnect();
    }
    for (GNControl* control : { static_cast<GNControl*>(_formantCorrectionSlider.get()),
             static_cast<GNControl*>(_periodMultipleField.get()) })
        if (control)
            control->disconnect();
    SVInspector::disconnect();
}

// Radios are added in the order of the titles, and performAction() and refresh() work with these
// indexes, so swapping two titles would swap the meaning of the codes. The action name and the
// responder are set on the group, not on the single radios. The view must exist already, since the
// radios go straight into it.
GNMatrixController* SVInspectorPlayAlgo::addRadioGroup(const char* actionName, float x, float width,
    const char* firstToolTip, const char* firstTitle, const char* secondToolTip, const char* secondTitle)
{
    GNMatrixController* matrix = GNMatrixController::create();
    matrix->setActionName(GNString::createWithCString(actionName));
    matrix->setResponder(this);
    const char* toolTips[] = { firstToolTip, secondToolTip };
    const char* titles[] = { firstTitle, secondTitle };
    for (int32_t i = 0; i < 2; ++i) {
        GNRadioButton* radio = GNRadioButton::create();
        // Two rows of 20 with their origins at 12 and 29 overlap by 3.
        radio->setFrame(x, i == 0 ? 12 : 29, width, 20);
        radio->setToolTip(text(toolTips[i]));
        radio->setTitle(text(titles[i]));
        matrix->addControl(radio);
        getView()->addSubview(radio);
    }
    matrix->selectControlAtIndex(0);
    return matrix;
}

void SVInspectorPlayAlgo::createView()
{
    if (hasView())
        return;
    // The base class has to make the view first, because everything below is placed into it.
    SVInspector::createView();
    GNView* view = getView();
    view->setFrameSize(402, 36);
    GNBoxView* box = GNBoxView::create();
    // The box reaches 11 beyond the view on each side: 402 + 22 = 424 wide and 36 + 22 = 58 high.
    box->setFrame(-11, -11, 424, 58);
    view->addSubview(box);

    _playbackModeMatrix = addRadioGroup("SVSelectPlaybackModeAction", 12, 75, "Playback Mode", "Plain",
        "Playback Mode", "Processed");
    _processedButton = static_cast<GNRadioButton*>(_playbackModeMatrix->getControls()->getObjectAtIndex(1));
    _timeModeMatrix = addRadioGroup("SVSelectTimeModeAction", 93, 105, "Audio Material", "Percussive",
        "Audio Material", "Melodic");
    // Both radios are kept by themselves because refresh() gives them new titles when the mode
    // changes between plain and processed.
    _timeModeFirstButton = static_cast<GNRadioButton*>(_timeModeMatrix->getControls()->getObjectAtIndex(0));
    _timeModeSecondButton = static_cast<GNRadioButton*>(_timeModeMatrix->getControls()->getObjectAtIndex(1));
    _algorithmMatrix = addRadioGroup("SVSelectPlayAlgorithmAction", 204, 75, "Algorithm Variation", "Smooth",
        "Playback Algorithm", "Crisp");

    _formantCorrectionLabel = GNLabel::create();
    _formantCorrectionLabel->setFrame(280, 10, 85, 14);
    _formantCorrectionLabel->setTextAlignment(kAlignRight);
    _formantCorrectionLabel->setTitle(text("Formant Corr."));
    view->addSubview(_formantCorrectionLabel);
    _formantCorrectionSlider = GNSlider::create();
    _formantCorrectionSlider->setFrame(285, 30, 75, 14);
    _formantCorrectionSlider->setFrameSize(75, 12);
    _formantCorrectionSlider->setToolTip(text("Formant Correction"));
    _formantCorrectionSlider->setActionName(GNString::createWithCString("SVTakeFormantCorrectionAction"));
    _formantCorrectionSlider->setResponder(this);
    _formantCorrectionSlider->setContinuous(false);
    _formantCorrectionSlider->setMinFloatValue(0);
    _formantCorrectionSlider->setMaxFloatValue(1);
    view->addSubview(_formantCorrectionSlider);

    _periodMultipleLabel = GNLabel::create();
    _periodMultipleLabel->setFrame(366, 10, 55, 14);
    _periodMultipleLabel->setTextAlignment(kAlignRight);
    _periodMultipleLabel->setTitle(text("Period"));
    view->addSubview(_periodMultipleLabel);
    _periodMultipleFormatter = GNNumberFormatter::create();
    _periodMultipleFormatter->setPrecision(0);
    // Whole numbers from 1 to 6 are accepted. The field starts at 1, the same value
    // _lastPeriodMultiple starts with, so the first difference is right even before a refresh.
    _periodMultipleFormatter->setMinValue(1);
    _periodMultipleFormatter->setMaxValue(6);
    _periodMultipleField = addTextField(GNRect { { 381, 26 }, { 24, 18 } }, "Period Multiplication",
        "SVTakePeriodMultipleAction", _periodMultipleFormatter, 1, true);
    _periodMultipleField->setToolTip(text("Period Multiplication"));
    _periodMultipleField->setContinuous(false);
}

int32_t SVInspectorPlayAlgo::getInspectorType()
{
    return 23;
}

void SVInspectorPlayAlgo::performAction(GNAction* action)
{
    if (!getDazuView())
        return;
    if (isActionNamed(action, "SVSelectPlaybackModeAction")) {
        // The first radio goes out as 1.5 and the second as 2.5, which cut to the codes 1 and 2.
        takeValue(action, static_cast<float>(_playbackModeMatrix->getSelectedIndex()) + 1.5f);
    } else if (isActionNamed(action, "SVSelectTimeModeAction")) {
        // The same two radios stand for different choices, told apart by what the latest refresh
        // showed: "Percussive" and "Melodic" go out as 1.5 and 2.5, "Original" and "Sampler" as
        // 9.5 and 10.5.
        const float code = static_cast<float>(_timeModeMatrix->getSelectedIndex()) + 1.5f;
        takeValue(action, _showsPlainVariants ? code + kPlainVariantOffset : code);
    } else if (isActionNamed(action, "SVSelectPlayAlgorithmAction")) {
        // The first radio is "Smooth" (2), the second "Crisp" (1).
        takeValue(action, _algorithmMatrix->getSelectedIndex() == 1 ? 1.5f : 2.5f);
    } else if (isActionNamed(action, "SVTakeFormantCorrectionAction")) {
        // The slider shows a median of the notes, so what goes out is the distance moved: from
        // 0.25 to 0.75 sends 0.5. The new value is stored before takeValue(), so that a refresh
        // during that call would have the last word.
        const float value = _formantCorrectionSlider->getFloatValue();
        const float change = value - _lastFormantCorrection;
        _lastFormantCorrection = value;
        takeValue(action, change);
    } else if (isActionNamed(action, "SVTakePeriodMultipleAction")) {
        const int32_t multiple = _periodMultipleField->getIntValue();
        const int32_t steps = multiple - _lastPeriodMultiple;
        if (steps == 0)
            return;
        _lastPeriodMultiple = multiple;
        // The half is added to the size before the sign, so both directions cut to the right
        // count: 2 to 4 sends 2.5, and 4 to 2 sends -2.5. Adding it to the signed count would give
        // -1.5, which cuts to -1.
        const float size = static_cast<float>(std::abs(steps)) + 0.5f;
        takeValue(action, steps > 0 ? size : -size);
    } else {
        passActionToDazuView(action);
    }
}

// Moves the two algorithm radios and the formant and period controls as one set. Calling it again
// with the same argument changes nothing, as both helpers check the superview first.
void SVInspectorPlayAlgo::showAlgorithmControls(bool shown)
{
    GNView* view = getView();
    GNList* radios = _algorithmMatrix->getControls();
    for (int32_t i = 0; i < radios->getCount(); ++i) {
        auto* radio = static_cast<GNView*>(radios->getObjectAtIndex(i));
        shown ? putIntoView(radio, view) : takeOutOfView(radio);
    }
    for (GNView* control : { static_cast<GNView*>(_formantCorrectionLabel.get()),
             static_cast<GNView*>(_formantCorrectionSlider.get()), static_cast<GNView*>(_periodMultipleLabel.get()),
             static_cast<GNView*>(_periodMultipleField.get()) })
        shown ? putIntoView(control, view) : takeOutOfView(control);
}

void SVInspectorPlayAlgo::refresh(bool)
{
    SVDazuView* dazuView = getDazuView();
    if (!dazuView || !hasView())
        return;
    GNView* view = getView();
    SVMelody* melody = dazuView->getCurrentMelody();
    _showsPlainVariants = false;
    view->setNeedsDisplay();
    _playbackModeMatrix->addControlsToView(view);
    if (!melody || !melody->getNotes() || melody->getNotes()->getCount() == 0) {
        // Without notes there is nothing to choose: the mode group shows its second radio,
        // disabled, and the other controls leave the view. The plain flag is set here although no
        // variants are visible.
        _showsPlainVariants = true;
        _playbackModeMatrix->selectControlAtIndex(1);
        _processedButton->setEnabled(false);
        _timeModeMatrix->removeControlsFromSuperviews();
        showAlgorithmControls(false);
        return;
    }
    // This list also feeds the two medians below, so the summary and the shown values describe the
    // same notes.
    GNList* notes = dazuView->getSelectedNotes();
    if (!notes || notes->getCount() == 0)
        notes = melody->getNotes();
    bool detected = false;
    SVPlayAlgorithmParams* summary = melody->getCommonPlayAlgorithmParams(notes, &detected);
    // The melody reports through the second argument whether the processed mode can be offered,
    // apart from which mode is in use now.
    _processedButton->setEnabled(detected);
    // A null summary counts as 0. When the mode is neither plain nor processed, no mode radio is
    // selected and the material radios leave the view.
    const int32_t mode = summary ? summary->getPlaybackMode() : 0;
    bool reduced = false;
    if (mode == SVPlayAlgorithmParams::PlaybackProcessed || mode == SVPlayAlgorithmParams::PlaybackPlain) {
        const bool plain = mode == SVPlayAlgorithmParams::PlaybackPlain;
        _playbackModeMatrix->selectControlAtIndex(plain ? 0 : 1);
        _showsPlainVariants = plain;
        _timeModeFirstButton->setTitle(text(plain ? "Original" : "Percussive"));
        _timeModeSecondButton->setTitle(text(plain ? "Sampler" : "Melodic"));
        _timeModeMatrix->addControlsToView(view);
        const int32_t choice = plain ? summary->getPlainTimeMode() : summary->getAudioMaterial();
        // 2 selects the second radio and 1 the first. Another value selects neither, so the group
        // does not pretend that the notes agree.
        _timeModeMatrix->selectControlAtIndex(choice == 2 ? 1 : choice == 1 ? 0 : -1);
        reduced = choice != 2;
    } else {
        _playbackModeMatrix->selectControlAtIndex(-1);
        _timeModeMatrix->removeControlsFromSuperviews();
        reduced = true;
    }
    // The plain flag has to be tested as well: "Sampler" has the choice 2 just as "Melodic" does,
    // so reduced alone would let the algorithm controls appear for it.
    if (_showsPlainVariants || reduced) {
        showAlgorithmControls(false);
        return;
    }
    _algorithmMatrix->setActionName(GNString::createWithCString("SVSelectPlayAlgorithmAction"));
    showAlgorithmControls(true);
    const int32_t variation = summary->getVariation();
    // Codes and radios run in opposite order, as in performAction(): 1 is the second radio and 2
    // the first, and another value leaves both unselected.
    _algorithmMatrix->selectControlAtIndex(variation == 1 ? 1 : variation == 2 ? 0 : -1);
    // Each median is both shown and stored as the base of the next edit. Setting a control without
    // its stored value would make the next action send a wrong difference.
    _lastFormantCorrection = melody->getMedianFormantCorrection(notes);
    _formantCorrectionSlider->setFloatValue(_lastFormantCorrection);
    _lastPeriodMultiple = melody->getMedianPeriodMultiple(notes);
    _periodMultipleField->setIntValue(_lastPeriodMultiple);
}

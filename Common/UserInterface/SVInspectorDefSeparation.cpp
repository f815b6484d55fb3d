/*
 * Edits how a source wave is split into notes, and offers commands that split a single note.
 * Values pass between model and sliders unscaled; the two static scaling functions, given to the
 * sliders in createView, translate between a value and a position on the track. performAction
 * reads the control that matches the action and sends its value to the view, and refresh brings
 * the stored parameters back into the controls. The selection affects only the items of the
 * actions menu.
 */
#include "Common/UserInterface/SVInspectorDefSeparation.h"

#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelodyNote.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNView.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVInspectorDefSeparation, SVInspector)
{
    declaration.toOneRelationship("_separationLabel", &SVInspectorDefSeparation::_separationLabel, "GNControl")
        .toOneRelationship("_separationSensitivitySlider", &SVInspectorDefSeparation::_separationSensitivitySlider,
            "GNControl")
        .toOneRelationship("_silenceLabel", &SVInspectorDefSeparation::_silenceLabel, "GNControl")
        .toOneRelationship("_silenceLimitSlider", &SVInspectorDefSeparation::_silenceLimitSlider, "GNControl")
        .toOneRelationship("_separateByPitchButton", &SVInspectorDefSeparation::_separateByPitchButton, "GNControl")
        .toOneRelationship("_separationActionsButton", &SVInspectorDefSeparation::_separationActionsButton,
            "GNControl")
        .toOneRelationship("_separationActionsMenu", &SVInspectorDefSeparation::_separationActionsMenu, "GNMenu");
}

namespace {

constexpr const char* kTable = "DefinitionWindow";

GNString* text(const char* key)
{
    return GNGetLocalizedString(key, kTable);
}

// Note types 1 and 2 both count as silent; refresh uses this to ignore silence at the end of a
// selection.
bool isSilent(SVMelodyNote* note)
{
    const int32_t type = note->getNoteType();
    return type == 1 || type == 2;
}

} // namespace

float SVInspectorDefSeparation::scaleSeparationSensitivity(float value, int32_t direction)
{
    // The clamp keeps the square root from yielding NaN for a negative value, which is placed like
    // 0. Example: 2.25 has the root 1.5 and sits at position 0.5; the other direction gives (2 -
    // 0.5)^2 = 2.25 again.
    if (direction == 0)
        return 2.0f - std::sqrt(std::max(value, 0.0f));
    const float distance = 2.0f - value;
    return distance * distance;
}

// A limit of 0.03 sits at position 0.07, and position 0.07 stands for 0.03, so the direction does
// not need to be looked at.
float SVInspectorDefSeparation::scaleSilenceLimit(float value, int32_t)
{
    // The mapping is its own inverse.
    return 0.1f - value;
}

void SVInspectorDefSeparation::releaseObjects()
{
    _separationLabel.reset();
    _separationSensitivitySlider.reset();
    _silenceLabel.reset();
    _silenceLimitSlider.reset();
    _separateByPitchButton.reset();
    _separationActionsButton.reset();
    _separationActionsMenu.reset();
    SVInspector::releaseObjects();
}

void SVInspectorDefSeparation::performAction(GNAction* action)
{
    if (!getDazuView())
        return;
    // The sliders deliver the scaled value, so no conversion is done here.
    if (isActionNamed(action, "SVTakeSeparationSensitivityAction"))
        takeValue(action, _separationSensitivitySlider->getFloatValue());
    else if (isActionNamed(action, "SVTakeSilenceLimitAction"))
        takeValue(action, _silenceLimitSlider->getFloatValue());
    else if (isActionNamed(action, "SVTakeShouldSeparateByPitchAction"))
        takeValue(action, static_cast<float>(_separateByPitchButton->getIntValue()) + 0.5f);
    else if (isActionNamed(action, "SVSeparateTrillAction") || isActionNamed(action, "SVSeparateSlideAction")
        || isActionNamed(action, "SVToggleShouldMakeGroupOnTrillOrSlideSeparationAction"))
        takeValue(action, 0);
    else
        passActionToDazuView(action);
}

void SVInspectorDefSeparation::createView()
{
    if (hasView())
        return;
    SVInspector::createView();
    getView()->setFrameSize(500, 34);
    GNMenu* menu = nullptr;
    _separationActionsButton = addActionsPullDown(GNRect { { 0, 7 }, { 120, 20 } }, kTable,
        "Note Separation Actions", "Edit Separations",
        { { "Separate Note as Trill", "SVSeparateTrillAction" }, { "Separate Note as Slide", "SVSeparateSlideAction" } },
        &menu);
    // The helper hands the menu back through its last argument. It is kept beside the button
    // because refresh enables and disables the menu's items directly.
    _separationActionsMenu = menu;

    // Both sliders differ only in place, texts, maximum and scaling. The maximum is the length of
    // the track in positions, not the largest value.
    auto addSlider = [this](float x, const char* toolTip, const char* action, float maximum,
                         GNSliderScalingFunction scaling) {
        GNSlider* slider = GNSlider::create();
        slider->setFrame(x, 17, 100, 14);
        slider->setToolTip(text(toolTip));
        slider->setActionName(GNString::createWithCString(action));
        slider->setResponder(this);
        slider->setContinuous(false);
        slider->setMinFloatValue(0);
        slider->setMaxFloatValue(maximum);
        slider->setScalingFunction(scaling);
        getView()->addSubview(slider);
        return slider;
    };
    _separationLabel = addLabel(GNRect { { 132, -3 }, { 100, 14 } }, text("Separation"), 2);
    // The maximum of 2 belongs to the scaling function: beyond position 2 the square would grow
    // again, so position 3 would stand for 1 just as position 1 does.
    _separationSensitivitySlider = addSlider(132, "Note Separation Sensitivity", "SVTakeSeparationSensitivityAction",
        2, &scaleSeparationSensitivity);
    _silenceLabel = addLabel(GNRect { { 238, -3 }, { 100, 14 } }, text("Silence"), 2);
    // A track of 0.1 matches the constant in scaleSilenceLimit and keeps the limit between 0 and
    // 0.1; change both together.
    _silenceLimitSlider = addSlider(238, "Silence Detection Sensitivity", "SVTakeSilenceLimitAction", 0.1f,
        &scaleSilenceLimit);
    _separateByPitchButton = addSwitch(GNRect { { 362, 7 }, { 150, 20 } },
        text("Separate Notes by Pitch or by Attack only"), text("Separate by Pitch"), "SVTakeShouldSeparateByPitchAction");
}

int32_t SVInspectorDefSeparation::getInspectorType()
{
    return 17;
}

void SVInspectorDefSeparation::refresh(bool)
{
    if (!getDazuView() || !hasView())
        return;
    GNList* selected = getSelectedNotes();
    // Only silence at the end is dropped, and the list itself is not changed. One sounding note
    // followed by two silent ones counts as 1 and enables the items; a silent note before a
    // sounding one counts as 2 and does not. With nothing but silence the count stops at 0.
    int32_t count = selected->getCount();
    while (count > 0 && isSilent(noteAt(selected, count - 1)))
        --count;
    for (int32_t i = 0; i < _separationActionsMenu->getNumberOfItems(); ++i)
        _separationActionsMenu->getItemAtIndex(i)->setIsEnabled(count == 1);
    SVDetectSoundfileParameters* parameters = getSourceWaveDetectParameters();
    _separationSensitivitySlider->setFloatValue(parameters ? parameters->getSeparationPeakLimit() : 0);
    _silenceLimitSlider->setFloatValue(parameters ? parameters->getSilenceNoteLimit() : 0);
    // On only for mode 0; other modes and a missing set of parameters show it off.
    _separateByPitchButton->setIntValue(parameters && parameters->getNoteSeparationMode() == 0 ? 1 : 0);
}

/*
 * Runs a panel whose two sliders set how strongly note pitches are corrected. A slider action
 * refreshes both labels and may apply the change; apply hands the notes to process to
 * correctNotes, which passes them with the slider values to the target view's current melody.
 * Actions of other names go to the base class.
 */
#include "Common/UserInterface/SVCorrectPitchPanel.h"

#include "Common/Model/SVMelody.h"
#include "Common/UserInterface/SVDazuView.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNSlider.h"

GN_DEFINE_CLASS(SVCorrectPitchPanel, SVEditAssistantPanel)
{
    declaration.toOneRelationship("_centerSlider", &SVCorrectPitchPanel::_centerSlider, "GNSlider")
        .toOneRelationship("_centerLabel", &SVCorrectPitchPanel::_centerLabel, "GNControl")
        .toOneRelationship("_alignLabel", &SVCorrectPitchPanel::_alignLabel, "GNControl")
        .toOneRelationship("_alignSlider", &SVCorrectPitchPanel::_alignSlider, "GNSlider")
        .toOneRelationship("_correctSelectedButton", &SVCorrectPitchPanel::_correctSelectedButton, "GNControl");
}

SVCorrectPitchPanel* SVCorrectPitchPanel::getSharedInstance()
{
    static SVCorrectPitchPanel* const shared = SVCorrectPitchPanel::allocAndInit().detach();
    return shared;
}

void SVCorrectPitchPanel::releaseObjects()
{
    _centerSlider.reset();
    _centerLabel.reset();
    _alignLabel.reset();
    _alignSlider.reset();
    _correctSelectedButton.reset();
    SVEditAssistantPanel::releaseObjects();
}

const char* SVCorrectPitchPanel::getDefinitionName()
{
    return "CorrectPitchPanel";
}

void SVCorrectPitchPanel::createView()
{
    SVEditAssistantPanel::createView();
    // The labels can be filled only once the base class has created the view; this makes them
    // agree with the sliders before the first move.
    showSliderValues();
}

GNString* SVCorrectPitchPanel::getTitle()
{
    return GNGetLocalizedString("Correct Pitch", "CorrectPitchPanel");
}

void SVCorrectPitchPanel::showSliderValues()
{
    showFraction(_centerLabel, _centerSlider);
    showFraction(_alignLabel, _alignSlider);
}

void SVCorrectPitchPanel::correctNotes(GNList* notes)
{
    SVDazuView* view = getTargetView();
    SVMelody* melody = view ? view->getCurrentMelody() : nullptr;
    if (!melody)
        return;
    // A missing slider counts as full centre correction (1) and no alignment (0).
    melody->correctNotePitches(notes, _centerSlider ? _centerSlider->getFloatValue() : 1.0f,
        _alignSlider ? _alignSlider->getFloatValue() : 0.0f);
}

void SVCorrectPitchPanel::apply()
{
    correctNotes(getNotesToProcess());
}

void SVCorrectPitchPanel::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (name && name->isEqualToCString("SVTakeCorrectionParameterAction")) {
        showSliderValues();
        // While the slider is still moving only the labels change; the notes are corrected once,
        // at the end of the move, and only if previewing is on.
        if (previewsChanges() && isEndOfControlMove())
            applyWithUndo();
        return;
    }
    SVEditAssistantPanel::performAction(action);
}

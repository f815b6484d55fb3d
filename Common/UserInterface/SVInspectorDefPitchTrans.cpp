/*
 * Offers two push buttons and a switch for the pitch transitions of the notes. createView builds
 * them on the base view, performAction turns each recognised action into a number for the melody
 * view and passes on the rest, and refresh brings the switch back in line with the notes. The
 * buttons have no state, so refresh leaves them alone.
 */
#include "Common/UserInterface/SVInspectorDefPitchTrans.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNView.h"

GN_DEFINE_CLASS(SVInspectorDefPitchTrans, SVInspector)
{
    declaration
        .toOneRelationship("_wantsTransitionButton", &SVInspectorDefPitchTrans::_wantsTransitionButton, "GNControl")
        .toOneRelationship("_redistributeButton", &SVInspectorDefPitchTrans::_redistributeButton, "GNControl")
        .toOneRelationship("_resetRedistributionButton", &SVInspectorDefPitchTrans::_resetRedistributionButton,
            "GNControl");
}

namespace {

GNString* text(const char* key)
{
    return GNGetLocalizedString(key, "DefinitionWindow");
}

} // namespace

void SVInspectorDefPitchTrans::releaseObjects()
{
    _wantsTransitionButton.reset();
    _redistributeButton.reset();
    _resetRedistributionButton.reset();
    SVInspector::releaseObjects();
}

// State 1 goes out as 1.5 and state 0 as 0.5; truncation gives the state back. The value is read
// from the switch itself, not from the action.
void SVInspectorDefPitchTrans::performAction(GNAction* action)
{
    if (!getDazuView())
        return;
    if (isActionNamed(action, "SVRedistributeNotesAction") || isActionNamed(action, "SVResetRedistributedNotesAction"))
        takeValue(action, 0);
    else if (isActionNamed(action, "SVTakeWantsTransitionAction"))
        takeValue(action, static_cast<float>(_wantsTransitionButton->getIntValue()) + 0.5f);
    else
        passActionToDazuView(action);
}

void SVInspectorDefPitchTrans::createView()
{
    if (hasView())
        return;
    SVInspector::createView();
    // The base makes the view 20 high. At 34, controls 20 high placed at y = 7 have 7 units free
    // above and below.
    getView()->setFrameSize(500, 34);
    auto addPushButton = [this](float x, const char* toolTip, const char* title, const char* actionName) {
        GNButton* button = GNButton::create();
        button->setFrame(x, 7, 90, 20);
        button->setToolTip(text(toolTip));
        button->setTitle(text(title));
        button->setActionName(GNString::createWithCString(actionName));
        button->setResponder(this);
        getView()->addSubview(button);
        // The new button is already a subview when it is returned; the member it is assigned to
        // holds a further reference until releaseObjects.
        return button;
    };
    _redistributeButton = addPushButton(6, "Redistribute Note Pitches", "Change Notes", "SVRedistributeNotesAction");
    _resetRedistributionButton = addPushButton(102, "Reset Note Pitches", "Reset Notes",
        "SVResetRedistributedNotesAction");
    _wantsTransitionButton = addSwitch(GNRect { { 204, 7 }, { 90, 20 } }, text("Portamento Adaptation on/off"),
        text("Transition"), "SVTakeWantsTransitionAction");
}

int32_t SVInspectorDefPitchTrans::getInspectorType()
{
    return 21;
}

// The flag makes no difference here: the switch is brought up to date in either case.
void SVInspectorDefPitchTrans::refresh(bool)
{
    if (!getDazuView() || !hasView())
        return;
    showWantsTransitionState(_wantsTransitionButton);
}

/*
 * Lets the user define the arrangement's tone scale from a row of controls. The scale-type pop-up
 * works through the shared RKToneScaleController, which is first pointed at the arrangement's
 * scale; the other actions handled here become a number that takeValue sends to the melody view.
 * refresh converts the same values the other way, from the model to the controls. The order of
 * items built in createView, the base-note mapping and the extra "- - -" item must therefore agree
 * across createView, performAction and refresh.
 */
#include "Common/UserInterface/SVInspectorDefPitchAssign.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/RKToneScaleController.h"
#include "Common/UserInterface/SVDefEditorView.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNView.h"

GN_DEFINE_CLASS(SVInspectorDefPitchAssign, SVInspector)
{
    declaration
        .toOneRelationship("_toneScaleActionsButton", &SVInspectorDefPitchAssign::_toneScaleActionsButton, "GNControl")
        .toOneRelationship("_toneScaleActionsMenu", &SVInspectorDefPitchAssign::_toneScaleActionsMenu, "GNMenu")
        .toOneRelationship("_scaleTypePopUp", &SVInspectorDefPitchAssign::_scaleTypePopUp, "GNControl")
        .toOneRelationship("_scaleBaseNotePopUp", &SVInspectorDefPitchAssign::_scaleBaseNotePopUp, "GNControl")
        .toOneRelationship("_diatonicSnapRangeField", &SVInspectorDefPitchAssign::_diatonicSnapRangeField, "GNControl")
        .toOneRelationship("_scaleTuningOffsetField", &SVInspectorDefPitchAssign::_scaleTuningOffsetField,
            "GNControl");
}

namespace {

constexpr const char* kTable = "DefinitionWindow";

GNString* text(const char* key)
{
    return GNGetLocalizedString(key, kTable);
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// createView picks these by index for the menu entries, so reordering them would attach actions to
// the wrong titles. performAction loops over the whole array, so a name added here is forwarded
// with 0 without further code there.
constexpr const char* kMenuActions[] = {
    "SVFindScaleAssumingOwnTuningAction",
    "SVFindScaleAssumingStandardTuningAction",
    "SVFindTuningOffsetFromStandardTuning",
    "SVFindNoteAssignsForCurrentTuningAction",
    "SVResetAllManualNoteAssignsAction",
    "SVShowToneScalePanelAction",
};

// The tool tip is a key looked up in the definition window's table, whereas the action name is
// used literally because performAction compares it.
GNPopUpButton* addPopUp(SVInspector* inspector, GNView* view, GNRect frame, const char* toolTip, const char* action)
{
    GNPopUpButton* popUp = GNPopUpButton::create();
    popUp->setFrame(frame);
    popUp->setToolTip(text(toolTip));
    popUp->setActionName(str(action));
    popUp->setResponder(inspector);
    view->addSubview(popUp);
    return popUp;
}

// The name a key on the pitch class gives it: sharp keys spell it with a
// sharp, flat keys with a flat.
GNString* nameOfKeyBaseNote(int32_t pitchClass)
{
    // A scratch scale supplies the spelling, so the arrangement's own scale is never touched just
    // to fill the pop-up.
    RKToneScale* scratch = RKToneScale::createWithNameAndScaleSteps(str("Key"), str("101011010101"));
    scratch->_setKeyBaseNote(pitchClass);
    scratch->transposeKeyToBaseNote(pitchClass);
    GNString* name = scratch->getNoteNameForPitchClass(pitchClass, false);
    // The number stands in when the scale has no name for the pitch class, so there is a title for
    // each of the twelve items and their indices stay in line with the mapping.
    return name ? name : GNString::createWithFormat("%d", pitchClass);
}

} // namespace

int32_t SVInspectorDefPitchAssign::baseNoteItemForPitchClass(int32_t pitchClass)
{
    // In C++ the remainder of a negative number is not positive, so 12 is added and the remainder
    // taken again: -1 becomes 11, and 12 becomes 0.
    const int32_t wrapped = ((pitchClass % 12) + 12) % 12;
    // Pitch class 6 gives 36 % 12 = 0, the first item; 11 gives 61 % 12 = 1 and 0 gives 6. Because
    // 5 and 12 share no factor, the twelve pitch classes land on twelve different items.
    return (5 * wrapped + 6) % 12;
}

int32_t SVInspectorDefPitchAssign::pitchClassOfBaseNoteItem(int32_t item)
{
    // Five fifths and a tritone twice come back to the start: the mapping
    // is its own inverse.
    return baseNoteItemForPitchClass(item);
}

// The references to the controls go first; the base then ends the observation and releases the
// rest.
void SVInspectorDefPitchAssign::releaseObjects()
{
    _toneScaleActionsButton.reset();
    _toneScaleActionsMenu.reset();
    _scaleTypePopUp.reset();
    _scaleBaseNotePopUp.reset();
    _diatonicSnapRangeField.reset();
    _scaleTuningOffsetField.reset();
    SVInspector::releaseObjects();
}

void SVInspectorDefPitchAssign::performAction(GNAction* action)
{
    if (!getDazuView())
        return;
    if (isActionNamed(action, "SVTakeScaleStepTemplateTypeAction")) {
        RKToneScaleController* controller = getToneScaleController();
        if (!controller)
            return;
        // Item 0 is "- - -", so item 3 applies template 2 and "- - -" passes -1, which stands for
        // no template.
        controller->applyTemplateAtIndex(_scaleTypePopUp->getIntValue() - 1);
        // The scale is not null here, because getToneScaleController returns a controller only
        // after giving it the arrangement's scale. The undo manager may be null, and then the step
        // goes unnamed.
        if (GNUndoManager* undo = controller->getToneScale()->getUndoManager())
            undo->setActionName(GNGetLocalizedString("Editing Tone Scale", "ToneScale"));
        // No refresh here: after "- - -" it would find the unchanged
        // scale's template again.
        return;
    }
    if (isActionNamed(action, "SVTakeDiatonicSnapRangeAction")) {
        takeValue(action, _diatonicSnapRangeField->getFloatValue());
        return;
    }
    if (isActionNamed(action, "SVTakeScaleBaseNoteAction")) {
        // The item is turned back into a pitch class before it is sent. Item 1 stands for 11 and
        // goes out as 11.5, from which truncation gives 11 again.
        takeValue(action, static_cast<float>(pitchClassOfBaseNoteItem(_scaleBaseNotePopUp->getIntValue())) + 0.5f);
        return;
    }
    if (isActionNamed(action, "SVTakeScaleTuningOffsetAction")) {
        takeValue(action, _scaleTuningOffsetField->getFloatValue());
        return;
    }
    // These commands carry no value of their own, so the name of the action says everything and 0
    // fills the argument.
    for (const char* name : kMenuActions) {
        if (isActionNamed(action, name)) {
            takeValue(action, 0);
            return;
        }
    }
    passActionToDazuView(action);
}

void SVInspectorDefPitchAssign::createView()
{
    if (hasView())
        return;
    SVInspector::createView();
    GNView* view = getView();
    GNMenu* menu = nullptr;
    _toneScaleActionsButton = addActionsPullDown(GNRect { { 0, 0 }, { 120, 20 } }, kTable,
        "Tone Scale Definition Actions", "Define Tone Scale",
        { { "Find Scale with Standard Tuning considering Tuning Offset", kMenuActions[0] },
            { "Find Scale with Standard Tuning", kMenuActions[1] },
            { "Find Tuning Offset from Standard Tuning", kMenuActions[2] }, { nullptr, nullptr },
            { "Find Note Assignments for Current Tuning", kMenuActions[3] },
            { "Reset all Manual Note Assignments", kMenuActions[4] }, { nullptr, nullptr },
            { "Tone Scale Panel...", kMenuActions[5] } },
        &menu);
    // The raw pointer was filled in by the call above; the member now keeps its own reference to
    // the menu.
    _toneScaleActionsMenu = menu;

    GNNumberFormatter* snapFormatter = makePercentFormatter(0, 1, false);
    // Replaces the one decimal that makePercentFormatter sets. The limits 0 and 1 stay as they
    // are.
    snapFormatter->setPrecision(0);
    _diatonicSnapRangeField = addTextField(GNRect { { 126, 0 }, { 60, 18 } },
        "Diatonic Snap Range for Note Assignment", "SVTakeDiatonicSnapRangeAction", snapFormatter, 0, false);
    // addTextField used the text as it stands; this puts the localized wording in its place.
    _diatonicSnapRangeField->setToolTip(text("Diatonic Snap Range for Note Assignment"));

    _scaleBaseNotePopUp = addPopUp(this, view, GNRect { { 236, 0 }, { 50, 18 } }, "Scale Base Note",
        "SVTakeScaleBaseNoteAction");
    // Titles are added in item order through the same mapping that performAction uses, so what the
    // user reads is the pitch class that gets sent: item 0 is named for 6, item 1 for 11, item 2
    // for 4.
    for (int32_t item = 0; item < 12; ++item)
        _scaleBaseNotePopUp->addItemWithTitle(nameOfKeyBaseNote(pitchClassOfBaseNoteItem(item)));

    _scaleTypePopUp = addPopUp(this, view, GNRect { { 292, 0 }, { 120, 18 } }, "Scale Type",
        "SVTakeScaleStepTemplateTypeAction");
    // This entry must come first, since both directions of the template conversion count on the
    // shift of one.
    _scaleTypePopUp->addItemWithTitle(text("- - -"));
    GNList* templates = RKToneScaleController::getSharedController()->getScaleTemplates();
    for (int32_t i = 0; templates && i < templates->getCount(); ++i) {
        GNString* name = static_cast<RKToneScale*>(templates->getObjectAtIndex(i))->getScaleName();
        // A template without a name still gets an item, an empty one; skipping it would shift all
        // later items against their template indices.
        _scaleTypePopUp->addItemWithTitle(name ? name : GNString::create());
    }

    GNNumberFormatter* offsetFormatter = GNNumberFormatter::create();
    offsetFormatter->setPrecision(0);
    offsetFormatter->setPositivePrefix(str("+"));
    offsetFormatter->setUnit(text("ct"));
    // The field covers one hundred cents, a semitone, either way.
    offsetFormatter->setMinValue(-100);
    offsetFormatter->setMaxValue(100);
    _scaleTuningOffsetField = addTextField(GNRect { { 418, 0 }, { 60, 18 } }, "Scale Tuning Offset",
        "SVTakeScaleTuningOffsetAction", offsetFormatter, 0, false);
    _scaleTuningOffsetField->setToolTip(text("Scale Tuning Offset"));
}

int32_t SVInspectorDefPitchAssign::getInspectorType()
{
    return 20;
}

RKToneScaleController* SVInspectorDefPitchAssign::getToneScaleController()
{
    SVArrangement* arrangement = getArrangement();
    RKToneScale* scale = arrangement ? arrangement->getToneScale() : nullptr;
    if (!scale)
        return nullptr;
    // The shared controller works on the arrangement's scale, so that a
    // template chosen here changes the scale this inspector shows.
    RKToneScaleController* controller = RKToneScaleController::getSharedController();
    // The controller is shared and may be working on another scale, so this is checked on each
    // call, and the scale is set only when it differs.
    if (controller->getToneScale() != scale)
        controller->setToneScale(scale);
    return controller;
}

void SVInspectorDefPitchAssign::refresh(bool)
{
    SVArrangement* arrangement = getArrangement();
    if (!getDazuView() || !arrangement || !hasView())
        return;
    RKToneScale* scale = arrangement->getToneScale();
    if (!scale)
        return;
    // Only the definition editor has a snap range; with another melody view the field keeps its
    // value.
    if (auto* definitionEditor = dynamic_cast<SVDefEditorView*>(getDazuView()))
        _diatonicSnapRangeField->setFloatValue(definitionEditor->getDiatonicSnapRange());
    _scaleBaseNotePopUp->selectItemAtIndex(baseNoteItemForPitchClass(scale->getKeyBaseNote()));
    // Cannot be null at this point, as the arrangement and its scale were checked above.
    RKToneScaleController* controller = getToneScaleController();
    // The search has to run before the index is read, or the pop-up would show the result of an
    // earlier search. The + 1 makes room for "- - -": template 2 selects item 3.
    controller->findCurrentTemplate();
    _scaleTypePopUp->selectItemAtIndex(controller->getCurrentTemplate() + 1);
    _scaleTuningOffsetField->setFloatValue(scale->getTuningOffset());
}

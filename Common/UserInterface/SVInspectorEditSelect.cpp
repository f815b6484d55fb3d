#include "Common/UserInterface/SVInspectorEditSelect.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVNumericRoutines.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVNoteNameFormatter.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNView.h"

GN_DEFINE_CLASS(SVInspectorEditSelect, SVInspector)
{
    declaration.toOneRelationship("_noteNameField", &SVInspectorEditSelect::_noteNameField, "GNControl")
        .toOneRelationship("_hertzField", &SVInspectorEditSelect::_hertzField, "GNControl")
        .toOneRelationship("_noteNameFormatter", &SVInspectorEditSelect::_noteNameFormatter, "GNFormatter")
        .toOneRelationship("_hertzFormatter", &SVInspectorEditSelect::_hertzFormatter, "GNFormatter");
}

void SVInspectorEditSelect::releaseObjects()
{
    _noteNameField.reset();
    _hertzField.reset();
    _noteNameFormatter.reset();
    _hertzFormatter.reset();
    SVInspector::releaseObjects();
}

void SVInspectorEditSelect::performAction(GNAction* action)
{
    passActionToDazuView(action);
}

void SVInspectorEditSelect::createView()
{
    if (hasView())
        return;
    SVInspector::createView();
    getView()->setFrameSize(500, 34);
    const DetectedPitchFields fields = addDetectedPitchFields("EditorWindow");
    _noteNameFormatter = fields.noteNameFormatter;
    _hertzFormatter = fields.hertzFormatter;
    _noteNameField = fields.noteNameField;
    _hertzField = fields.hertzField;
}

int32_t SVInspectorEditSelect::getInspectorType()
{
    return 1;
}

void SVInspectorEditSelect::refresh(bool full)
{
    if (!getDazuView() || !hasView())
        return;
    // Display only: nothing here ever enables the fields.
    if (full) {
        _noteNameField->setEnabled(false);
        _hertzField->setEnabled(false);
    }
    showDetectedPitchOfSelection(_noteNameField, _noteNameFormatter, _hertzField, _hertzFormatter);
}

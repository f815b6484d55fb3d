/*
 * Displays the name and frequency of a single selected note and takes no input of its own. refresh
 * works out one pitch in cents and derives both fields from it, so they agree. With another number
 * of notes it switches the name formatter to offsets and takes the formatter off the hertz field,
 * and the next single note undoes both.
 */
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
    // The base call has to come first, as it makes the view resized here. The fields sit 7 down,
    // and 7 + 18 = 25 leaves room below them within the 34.
    getView()->setFrameSize(500, 34);
    _noteNameFormatter = makeNoteNameFormatter(3);
    _hertzFormatter = makeHertzFormatter();
    _noteNameField = addTextField(GNRect { { 0, 7 }, { 50, 18 } }, "Selected Note", "SVTakeNoteNameAction",
        _noteNameFormatter, 60, false);
    _hertzField = addTextField(GNRect { { 56, 7 }, { 50, 18 } }, "Selected Note Pitch (Hz)", nullptr, _hertzFormatter,
        60, false);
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
    GNList* notes = getSelectedNotes();
    if (notes->getCount() == 1) {
        SVMelodyNote* note = noteAt(notes, 0);
        RKToneScale* scale = getToneScaleOfNote(note);
        // The detection correction is added, which the edit-pitch inspector does not do: a pitch
        // of 6000 with a correction of 20 is named and converted as 6020.
        const float cents = note->getPitch() + note->getPitchDetectCorrection();
        _noteNameFormatter->setIsOffsetMode(false);
        // Leaves the relative mode that a selection of several or no notes sets, so that the index
        // is read as a step of the scale.
        _noteNameFormatter->setToneScale(scale);
        const int32_t key = scale->getKeyStepIndexForCents(cents);
        _noteNameFormatter->setLastValue(key);
        _noteNameField->setIntValue(key);
        // The formatter may have been detached for the dashes, and the number needs it back before
        // it is set.
        _hertzField->setFormatter(_hertzFormatter);
        _hertzField->setFloatValue(SVCentsToHertz(cents));
        return;
    }
    // Reached with no note as well as with several, since neither has one pitch to show.
    _noteNameFormatter->setIsOffsetMode(true);
    _noteNameField->setIntValue(0);
    _noteNameField->setEnabled(false);
    // Detached so that the title's text stands in the field and not a formatted frequency.
    _hertzField->setFormatter(nullptr);
    _hertzField->setTitle(GNString::createWithCString("---"));
    _hertzField->setEnabled(false);
}

#pragma once

#include "GNUserInterface/GNAssociation.h"
#include "GNUserInterface/GNTextView.h"

class GNAction;
class GNControl;
class GNDictionary;

// Keeps one control (button, switch, slider, text field, label and the
// like) in step with a bound value and its enabled, editable and range
// settings, and writes the control's value back when it fires. Aspects:
// "value", "enabled", "editable", "action", "minValue", "maxValue". The
// control fires "GNControlAssocAction" at the association; a text field
// also reports every change of its text to it, which marks the value as
// edited until it is written. Several selected objects are supported.
// User-interface thread only.
class GNControlAssoc : public GNAssociation, public GNTextViewDelegate {
    GN_DECLARE_CLASS(GNControlAssoc)
public:
    GNControlAssoc();
    ~GNControlAssoc() override;

    // "Control".
    GNString* getAssociationName() override;
    // A control that is no qualifier editor.
    bool canAssociateWithObject(GNObject* object) override;
    GNList* getAspects() override;
    GNList* getAspectSignatures() override;

    // With "value" or "action" bound the association becomes the control's
    // responder and, for a text field, its delegate (which the field
    // retains until the connection breaks).
    void establishConnection() override;
    void breakConnection() override;
    void subjectChanged() override;
    bool isAffectedByKey(GNString* key) override;
    bool canBeginEditing() override;
    void beginEditing() override;

    // "GNControlAssocAction": validates the control's value, writes it to
    // "value" and performs the "action" method. A refused value is not
    // written; the control shows the model's message in its invalid mark.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

    // --- The text field's delegate -----------------------------------------------
    // Answers the model's verdict on the field's text; a refusal fills in the
    // badge information ("description": the model's message).
    bool textViewShouldAcceptText(GNTextView* view, GNDictionary** errorInformation) override;
    // Marks the value edited and, when the field validates while typing,
    // shows the model's verdict on the text.
    void textViewTextDidChange(GNTextView* view) override;

protected:
    void initObject() override;

private:
    GNControl* control();
    // The model's verdict on a value for "value"; a refusal sets the
    // control's invalid mark with the model's message, an acceptance clears it.
    bool validateAndMark(GNObject* value);
};

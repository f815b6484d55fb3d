#pragma once

#include "GNUserInterface/GNAssociation.h"
#include "GNUserInterface/GNTextView.h"

// Keeps a multi-line text view in step with a bound value ("value") and its
// editable setting ("enabled"). The view reports every change of its text
// to the association: with takeValuesContinuously each valid text is written
// at once, otherwise the text is marked edited and written when the view
// gives up the keyboard; a text the model refuses is never written and the
// view shows the model's message in its invalid mark. Several selected
// objects are supported. The view does not retain the association; the
// connection is broken before either goes. User-interface thread only.
class GNTextAssoc : public GNAssociation, public GNTextViewDelegate {
    GN_DECLARE_CLASS(GNTextAssoc)
public:
    GNTextAssoc();
    ~GNTextAssoc() override;

    // "Text".
    GNString* getAssociationName() override;
    bool canAssociateWithObject(GNObject* object) override;
    GNList* getAspects() override;
    GNList* getAspectSignatures() override;

    void establishConnection() override;
    void breakConnection() override;
    void subjectChanged() override;
    bool canBeginEditing() override;
    void beginEditing() override;

    // Validates the view's text for "value" and shows the verdict in the
    // view's invalid mark.
    virtual bool validateText();

    void setTakeValuesContinuously(bool flag) { _takeValuesContinuously = flag; }
    bool takesValuesContinuously() const { return _takeValuesContinuously; }

    // --- The text view's delegate -----------------------------------------------
    // Writes an edited text when the model accepts it; a refusal fills in
    // the badge information ("description": the model's message).
    bool textViewShouldAcceptText(GNTextView* view, GNDictionary** errorInformation) override;
    void textViewTextDidChange(GNTextView* view) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNTextView* textView();
    bool validate(GNString* text, GNDictionary** errorInformation);

    bool _savedEditable = false;
    bool _takeValuesContinuously = false;
};

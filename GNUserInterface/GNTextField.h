#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNTextView.h"

#include <cstdint>

class GNClipView;
class GNColor;
class GNFormatter;
class GNTextAutoCompleter;

// The one-line text control. Its value is its text (the control's title);
// numbers and objects go through its formatter, else through GNString's
// shared number formatter. It does not edit by itself: a click or the
// keyboard focus puts the root view's shared field editor (a GNTextView in
// field-editor mode) into a clip view inside the field, and the field, as
// the editor's delegate, validates, notifies and sends its action while the
// user types. Return, Tab, Escape (which drops the typed text), the window
// losing the keyboard and a document being saved or reverted end the
// editing. A single click-and-drag up or down can step the value
// (drag-and-edit). Drawn through the current look as control type 17.
// User-interface thread only.
class GNTextField : public GNControl, public GNTextViewDelegate {
    GN_DECLARE_CLASS(GNTextField)
public:
    GNTextField();
    ~GNTextField() override;

    // The notification posted (queued, coalesced) after every change while
    // editing; its user information holds the editor under "fieldEditor".
    static GNString* getFieldEditorDidReplaceStringNotificationName();

    virtual bool beginEditing();
    // Nothing (false) outside a root view. A given event is typed into the
    // editor; without one the whole text is selected.
    virtual bool beginEditingWithSelection(GNEvent* event);
    // The field's own delegate, asked after the field's own checks; an
    // object that is no GNTextViewDelegate clears it. Retained.
    virtual void setDelegate(GNObject* delegate);
    virtual GNObject* getDelegate();
    // Shows the error badge with the formatter's verdict on the text.
    virtual void validateText();
    // The look's content rectangle, reduced to one title line in the font.
    virtual GNRect getEditingRect(GNRect rect, GNFont* font, int32_t alignment);
    // Ends editing and takes the typed text as the title (sending the
    // action when it changed, or when forced).
    virtual void finishEditing(bool forceSend);
    // Handed to the field editor while the field edits; retained.
    virtual void setAutoCompleter(GNTextAutoCompleter* completer);
    virtual GNTextAutoCompleter* getAutoCompleter();

    // Retained.
    void setFormatter(GNFormatter* formatter);
    GNFormatter* getFormatter() { return _formatter; }
    // The formatter, else GNString's shared number formatter.
    GNFormatter* getEffectiveFormatter();
    void setEditable(bool flag);
    bool isEditable() const { return _isEditable; }
    void setBordered(bool flag);
    bool isBordered() const { return _isBordered; }
    void setDragAndEditEnabled(bool flag) { _dragAndEditEnabled = flag; }
    bool isDragAndEditEnabled() const { return _dragAndEditEnabled; }
    bool isEditing() const { return _fieldEditor != nullptr; }
    GNTextView* getFieldEditor() { return _fieldEditor; }
    // Null: the look's text colour.
    void setForegroundColor(GNColor* color);
    GNColor* getForegroundColor() { return _foregroundColor; }
    void setValidatingWhileTyping(bool flag) { _isValidatingWhileTyping = flag; }
    bool isValidatingWhileTyping() const { return _isValidatingWhileTyping; }
    void setSendingActionsWhileTyping(bool flag) { _isSendingActionsWhileTyping = flag; }
    void setAcceptingInvalidValuesWhenFinishingEditing(bool flag) { _isAccpectingInvalidValuesWhenFinishingEditing = flag; }
    void setRelativeEditingEnabled(bool flag) { _isRelativeEditingEnabled = flag; }
    // The start text stepped by delta through the formatter; a result
    // becomes the title.
    void incrementValue(GNString* startText, int32_t delta);
    void stopEditing();
    // The view attached beside the field (its arrows, GNTextFieldArrows);
    // retained. Only stored: the arrows place themselves.
    void setAccessoryView(GNView* view) { _accessoryView = view; }
    GNView* getAccessoryView() { return _accessoryView; }
    // The accessory view leaves its superview and lets go of the field; the
    // field widens by the 15 pixels it took.
    void removeAccessoryView();

    // --- The control's value is the text -----------------------------------------
    void setIntValue(int32_t value) override;
    int32_t getIntValue() override;
    void setFloatValue(float value) override;
    float getFloatValue() override;
    // Ignored during drag-and-edit; while editing the editor takes the text.
    void setTitle(GNString* title) override;
    // The editor's text while editing.
    GNString* getTitle() override;
    void setObjectValue(GNObject* value) override;
    GNObject* getObjectValue() override;
    void localize(GNLocale* locale) override;

    // --- The view's operations ---------------------------------------------------
    bool acceptsFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFieldEditor() override;
    bool isPopUpView() override;
    void viewWillMoveFromWindow() override;
    void focus() override;
    void selectNextKeyView() override;
    void selectPreviousKeyView() override;
    void handleNotification(GNNotification* notification) override;
    bool handleEvent(GNEvent* event) override;
    void drawRect(GNRect rect) override;
    bool isOpaque() override;

    // --- The field editor's delegate ----------------------------------------------
    GNString* textViewWillInsertText(GNTextView* view, int32_t location, int32_t length, GNString* string) override;
    bool textViewShouldAcceptText(GNTextView* view, GNDictionary** errorInformation) override;
    void textViewTextDidChange(GNTextView* view) override;
    void textViewDidBeginEditing(GNTextView* view) override;

    // Binary archives (class version 2): the control's part, the formatter,
    // two spare object references, the accessory view, the drag-and-edit,
    // bordered and editable flags.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void trackDragAndEdit(GNEvent* event);
    void observeDocuments(bool flag);

    GNRef<GNFormatter> _formatter;
    bool _dragAndEditEnabled = false;
    bool _dragGuard = false;
    bool _isEditable = true;
    GNRef<GNObject> _reference1;
    GNRef<GNObject> _reference2;
    GNRef<GNView> _accessoryView;
    GNRef<GNTextView> _fieldEditor;
    GNRef<GNClipView> _editorClipView;
    bool _isBordered = true;
    bool _isSendingActionsWhileTyping = false;
    bool _isValidatingWhileTyping = true;
    bool _isAccpectingInvalidValuesWhenFinishingEditing = true;
    bool _finishing = false;
    GNRef<GNColor> _foregroundColor;
    GNRef<GNObject> _textViewDelegateObject;
    GNTextViewDelegate* _textViewDelegate = nullptr;
    bool _isRelativeEditingEnabled = false;
    GNRef<GNTextAutoCompleter> _autoCompleter;
};

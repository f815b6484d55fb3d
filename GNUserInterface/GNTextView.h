#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNColor;
class GNDictionary;
class GNFont;
class GNParagraphLayout;
class GNTextAutoCompleter;
class GNTextView;
class GNTimer;

// Questions and notices a text view sends about editing. Every operation
// is optional: the defaults take the text as it is and accept it.
class GNTextViewDelegate {
public:
    virtual ~GNTextViewDelegate() = default;
    // Before every replacement: the string to insert instead; null refuses
    // the change (text and selection stay).
    virtual GNString* textViewWillInsertText(GNTextView* view, int32_t location, int32_t length, GNString* string);
    // When the view gives up the keyboard, and before a document is saved or
    // reverted; false keeps editing going and may fill in the information
    // for an error badge.
    virtual bool textViewShouldAcceptText(GNTextView* view, GNDictionary** errorInformation);
    // After every replacement.
    virtual void textViewTextDidChange(GNTextView* view);
    // When editing begins.
    virtual void textViewDidBeginEditing(GNTextView* view);
};

// The framework's editable text area: one paragraph of text laid out by a
// GNParagraphLayout, with a selection, a caret that blinks every half
// second while the view has the keyboard, editing by keys and mouse, the
// clipboard through the general GNPasteboard, margins, colours, a context
// menu, an optional auto-completer that sees every key first and a delegate
// that may rewrite or refuse input. Indices count UTF-16
// units, but no key or selection ever splits a surrogate pair. One shared
// instance per root view is the field editor of the window's text fields:
// in that mode Return, Tab and Escape end the text field's editing instead
// of being typed. User-interface thread only.
class GNTextView : public GNView {
    GN_DECLARE_CLASS(GNTextView)
public:
    GNTextView();
    ~GNTextView() override;

    // The class-wide switch of the standard Cut/Copy/Paste menu (off at start).
    static void setContextMenuEnabled(bool flag);
    static bool isContextMenuEnabled();
    // The blink interval of the caret, in seconds.
    static constexpr double kCaretBlinkInterval = 0.5;

    // --- Clipboard and editing ---------------------------------------------------
    // The clipboard operations (named apart from GNObject's copy): the
    // selection goes to the general pasteboard as "GNStringPboardType";
    // nothing for an empty selection.
    virtual void copyText();
    // copy, then (editable) the selection is deleted.
    virtual void cutText();
    // The pasteboard's string replaces the selection (editable only).
    virtual void pasteText();
    virtual void selectAll();
    // Nothing unless the view becomes first responder; with an event it is
    // typed, without one the field editor selects everything and a plain
    // view puts the caret at the end.
    virtual void beginEditing(GNEvent* event);
    // In field-editor mode the text field holding the editor finishes.
    virtual void endEditing();
    // The view sits in a view that itself has a superview (a text field's
    // clip view).
    virtual bool isNested();
    virtual void setHasUncommittedEditing(bool flag);
    bool hasUncommittedEditing() override;
    // Takes every key first while set; retained.
    virtual void setAutoCompleter(GNTextAutoCompleter* completer);
    virtual GNTextAutoCompleter* getAutoCompleter();

    // --- Text and attributes ----------------------------------------------------
    GNString* getString();
    // An immutable copy when the layout's string is mutable.
    GNString* copyString();
    void setString(GNString* string);
    // A GNString is copied, null is the empty string, anything else its
    // description.
    void setObjectValue(GNObject* value);
    void setFont(GNFont* font);
    GNFont* getFont() { return _font; }
    void setTextAlignment(int32_t alignment);
    int32_t getTextAlignment() const { return _textAlignment; }
    void setEditable(bool flag);
    bool isEditable() const { return _editable; }
    void setSelectable(bool flag) { _isSelectable = flag; }
    bool isSelectable() const { return _isSelectable; }
    void setBackgroundColor(GNColor* color);
    GNColor* getBackgroundColor() { return _backgroundColor; }
    void setDrawsBackground(bool flag);
    bool drawsBackground() const { return _drawsBackground; }
    void setForegroundColor(GNColor* color);
    GNColor* getForegroundColor() { return _foregroundColor; }
    // Not retained.
    void setDelegate(GNTextViewDelegate* delegate) { _delegate = delegate; }
    GNTextViewDelegate* getDelegate() { return _delegate; }
    // Also sets the paragraph's line spacing to 2.
    void setIsFieldEditor(bool flag);
    bool isFieldEditor() override;
    void setHorizontallyResizable(bool flag) { _isHorizontallyResizable = flag; }
    void setVerticallyResizable(bool flag) { _isVerticallyResizable = flag; }
    void setMarginWidth(float width);
    void setMarginHeight(float height);
    GNSize getMargins() const { return _margins; }
    void setInterpretsTabAsKeyboardNavigation(bool flag) { _interpretTabAsKeyboardNavigation = flag; }
    // Inside a scroll view the scroll view shows the badge.
    void setBadge(bool flag, GNDictionary* information);
    bool hasBadge() const { return _hasBadge; }
    GNParagraphLayout* getTextLayout() { return _textLayout; }

    // --- Selection ----------------------------------------------------------------
    GNRange getSelectedRange() const { return _selectedRange; }
    // Clamped into the text (and widened so that no surrogate pair is
    // split); a caret is scrolled into view.
    void setSelectedRange(int32_t location, int32_t length);
    // The delegate may rewrite or refuse the string; answers the range of
    // what was inserted, (location, 0) when refused.
    GNRange replaceCharactersInRange(int32_t location, int32_t length, GNString* string);
    // Replaces the range and puts the caret after the inserted text.
    void insertText(GNString* string, GNRange range);
    // The range up to the nearest character of the set: direction 0 scans
    // forward from the index, 1 backward.
    GNRange getRangeDelimitedByCharacters(GNString* set, int32_t direction, int32_t index);
    // The run around the character at the point free of the word
    // delimiters; (-1, 0) when no character is hit.
    GNRange getWordRangeAtPoint(GNPoint point);
    GNRange getLineRangeAtPoint(GNPoint point);
    GNRect getCaretRect(int32_t index);
    // The bounds inset by the margins.
    GNRect getTextRect();
    int32_t getCharacterIndexAtPoint(GNPoint point);
    bool isCaretVisible() const { return _caretVisible; }
    // Whether the caret's timer runs.
    bool isCaretBlinking() const { return _caretTimer != nullptr; }

    // --- The view's operations ----------------------------------------------------
    void handleNotification(GNNotification* notification) override;
    // "GNCut", "GNCopy", "GNPaste", "GNSelectAll", "GNTextViewShowSenderInfoAction".
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // Character events are typed.
    bool handleEvent(GNEvent* event) override;
    bool keyDown(GNString* keySequence, int32_t modifierFlags) override;
    using GNView::keyDown;
    void becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool acceptsFirstResponder() override;
    void setFrameSize(float width, float height) override;
    void sizeToFit() override;
    void drawRect(GNRect rect) override;
    void drawImageInWindow(GNRect rect) override;
    bool acceptsMouseDown() override;
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags) override;
    void enclosingClipViewDidResize() override;
    GNMenu* getContextMenuForPoint(GNPoint point) override;
    void selectNextKeyView() override;
    void selectPreviousKeyView() override;
    // Begins editing without an event.
    void focus() override;
    bool isOpaque() override;
    // The blink step of the caret's timer.
    void toggleCaret();

protected:
    void initObject() override;
    void releaseObjects() override;
    void awakeFromCoder(GNObject* coder) override;

private:
    // The text field holding the editor (superview of its clip view), or null.
    GNView* getEditedField();
    void finishEditedField();
    // False when the delegate refused the change.
    bool replace(int32_t location, int32_t length, GNString* string, GNRange* inserted);
    void deleteRange(int32_t location, int32_t length);
    void typeSequence(GNString* sequence);
    void startCaretTimer();
    void stopCaretTimer();
    void applySelectionColors();
    int32_t getTextLength();

    GNRef<GNParagraphLayout> _textLayout;
    GNRef<GNColor> _backgroundColor;
    GNRef<GNColor> _foregroundColor;
    bool _editable = false;
    GNRef<GNFont> _font;
    bool _drawsBackground = false;
    bool _isSelectable = false;
    GNRange _selectedRange { 0, 0 };
    bool _isHorizontallyResizable = false;
    bool _isVerticallyResizable = true;
    bool _smartInsertDeleteEnabled = true;
    int32_t _textAlignment = 0;
    bool _isFieldEditor = false;
    GNSize _margins { 1.0f, 1.0f };
    GNRef<GNTimer> _caretTimer;
    bool _caretVisible = false;
    int32_t _clickCount = 0;
    int32_t _anchorIndex = -1;
    GNRange _anchorRange { 0, 0 };
    bool _scrollsToCaret = true;
    bool _fitsAfterEdit = true;
    GNTextViewDelegate* _delegate = nullptr;
    bool _fillsClipView = true;
    bool _interpretTabAsKeyboardNavigation = false;
    bool _hasBadge = false;
    int32_t _clickLine = -1;
    bool _hasUncommittedEditing = false;
    GNRef<GNTextAutoCompleter> _autoCompleter;
};

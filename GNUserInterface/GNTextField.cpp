/*
 * Implements a text control that edits through a text view borrowed from its root view.
 * beginEditingWithSelection sets up that shared editor and places it in a clip view inside the
 * field; finishEditing hands it back, runs the text through the formatter, stores it and sends the
 * action. While _fieldEditor is set, the editor's string is the field's current text; otherwise it
 * is the title kept by GNControl. The editor reports typing through the delegate methods, which
 * combine the formatter's verdict with that of an outside delegate. Document notices, the loss of
 * key status and leaving the window end editing through finishEditing as well.
 */
#include "GNUserInterface/GNTextField.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextAutoCompleter.h"
#include "GNUserInterface/GNTextFieldArrows.h"

#include <cmath>

GN_DEFINE_CLASS(GNTextField, GNControl)
{
    // The number that initWithCoder compares. A further value in the positional archive needs a
    // higher version here and a matching test there.
    declaration.version(2)
        .toOneRelationship("_formatter", &GNTextField::_formatter, "GNFormatter")
        .toOneRelationship("_foregroundColor", &GNTextField::_foregroundColor, "GNColor")
        .attribute("_dragAndEditEnabled", &GNTextField::_dragAndEditEnabled)
        .attribute("_isBordered", &GNTextField::_isBordered)
        .attribute("_isEditable", &GNTextField::_isEditable)
        .attribute("_isSendingActionsWhileTyping", &GNTextField::_isSendingActionsWhileTyping)
        .attribute("_isValidatingWhileTyping", &GNTextField::_isValidatingWhileTyping)
        .attribute("_isAccpectingInvalidValuesWhenFinishingEditing",
            &GNTextField::_isAccpectingInvalidValuesWhenFinishingEditing)
        .attribute("_isRelativeEditingEnabled", &GNTextField::_isRelativeEditingEnabled)
        .toOneRelationship("_autoCompleter", &GNTextField::_autoCompleter, "GNTextAutoCompleter")
        .toOneRelationship("_textViewDelegate", &GNTextField::_textViewDelegateObject, "GNObject");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// The two notices on which handleNotification stops editing and then starts it afresh.
bool isDocumentNotice(GNString* name)
{
    return name
        && (name->isEqualToCString("GNDocumentWillSaveNotification")
            || name->isEqualToCString("GNDocumentWillRevertNotification"));
}

// Null and empty text answer false. Only the very last character counts: "50%" qualifies, "50% "
// does not.
bool endsInPercent(GNString* text)
{
    int32_t length = text ? text->getLength() : 0;
    return length > 0 && text->getCharacterAtIndex(length - 1) == u'%';
}

} // namespace

GNTextField::GNTextField()
{
    _controlType = GNControlTypeTextField;
}

GNTextField::~GNTextField() = default;

GNString* GNTextField::getFieldEditorDidReplaceStringNotificationName()
{
    return str("GNTextFieldFieldEditorDidReplaceStringNotification");
}

void GNTextField::initObject()
{
    GNControl::initObject();
    // Empty rather than null, because finishEditing takes a null title for a change and would send
    // the action for a field left empty.
    _title = GNString::getEmptyString();
}

void GNTextField::releaseObjects()
{
    // Observation ends first, so no notification reaches the field while its members are being
    // released.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    // The editor is shared, so its delegate is cleared only while it is still this field.
    if (_fieldEditor && _fieldEditor->getDelegate() == this)
        _fieldEditor->setDelegate(nullptr);
    _fieldEditor.reset();
    _editorClipView.reset();
    _foregroundColor.reset();
    _formatter.reset();
    _reference1.reset();
    _reference2.reset();
    _accessoryView.reset();
    _autoCompleter.reset();
    _textViewDelegateObject.reset();
    // Refers to the object released just above, so the two are cleared together.
    _textViewDelegate = nullptr;
    GNControl::releaseObjects();
}

// --- Formatter and attributes ---------------------------------------------------------

void GNTextField::setFormatter(GNFormatter* formatter)
{
    _formatter = formatter;
}

// The number accessors and stepping work without a formatter through the shared one. validateText
// and finishEditing test _formatter itself, so plain text is not held to the rules of numbers.
GNFormatter* GNTextField::getEffectiveFormatter()
{
    if (_formatter)
        return _formatter;
    return GNString::getSharedNumberFormatter();
}

void GNTextField::setEditable(bool flag)
{
    _isEditable = flag;
    if (_fieldEditor)
        _fieldEditor->setEditable(flag);
}

void GNTextField::setBordered(bool flag)
{
    _isBordered = flag;
    setNeedsDisplay();
}

void GNTextField::setForegroundColor(GNColor* color)
{
    _foregroundColor = color;
    if (_fieldEditor) {
        // A null colour stands for the appearance's text colour, which has to be looked up here
        // for the editor. _foregroundColor itself stays null, and drawRect then leaves the title's
        // colour to the appearance.
        GNColor* shown = color;
        if (!shown)
            if (GNAppearance* look = GNAppearance::getCurrentAppearance())
                shown = look->getTextColor(GNControlTypeTextField, true, false);
        _fieldEditor->setForegroundColor(shown);
    }
    setNeedsDisplay();
}

void GNTextField::setDelegate(GNObject* delegate)
{
    _textViewDelegateObject = delegate;
    // An object that is no GNTextViewDelegate is dropped again below, so both members are set or
    // both are null, and getDelegate returns null for it.
    _textViewDelegate = dynamic_cast<GNTextViewDelegate*>(delegate);
    if (!_textViewDelegate)
        _textViewDelegateObject.reset();
}

GNObject* GNTextField::getDelegate()
{
    return _textViewDelegateObject;
}

// --- Value ------------------------------------------------------------------------------

void GNTextField::setIntValue(int32_t value)
{
    setTitle(getEffectiveFormatter()->getStringForIntValue(value));
}

int32_t GNTextField::getIntValue()
{
    // During editing getTitle gives the editor's text, so the number follows typing that has not
    // been stored yet.
    return getEffectiveFormatter()->getIntValueForString(getTitle());
}

void GNTextField::setFloatValue(float value)
{
    setTitle(getEffectiveFormatter()->getStringForFloatValue(value));
}

float GNTextField::getFloatValue()
{
    return getEffectiveFormatter()->getFloatValueForString(getTitle());
}

void GNTextField::setTitle(GNString* title)
{
    // Titles set during a drag, for example by the target of the action, are ignored.
    // trackDragAndEdit lifts the guard just around its own step.
    if (_dragGuard)
        return;
    if (_fieldEditor) {
        // The editor must hold the new text before validateText runs, because getTitle reads the
        // editor while there is one.
        _fieldEditor->setString(title ? GNString::createWithString(title) : GNString::create());
        _fieldEditor->selectAll();
    }
    GNControl::setTitle(title);
    validateText();
}

GNString* GNTextField::getTitle()
{
    if (_fieldEditor)
        return _fieldEditor->getString();
    return GNControl::getTitle();
}

void GNTextField::setObjectValue(GNObject* value)
{
    if (!value) {
        setTitle(GNString::getEmptyString());
    } else if (_formatter) {
        // The formatter comes before the tests of the value's type, so with one set even strings
        // and numbers get their text from it.
        setTitle(_formatter->getStringForObjectValue(value));
    } else if (value->isKindOfClassWithName("GNString")) {
        setStringValue(static_cast<GNString*>(value));
    } else if (auto* number = dynamic_cast<GNNumber*>(value)) {
        setFloatValue(number->getFloatValue());
    } else {
        // Other kinds of value leave the title unchanged and are only logged.
        GNString* description = value->getObjectDescription();
        GNLog("TextField: Cannot set value '%s'", description ? description->getCString() : "");
    }
}

GNObject* GNTextField::getObjectValue()
{
    GNString* text = getStringValue();
    if (_formatter)
        return _formatter->getObjectValueForString(text);
    // The counterpart of setObjectValue, which shows null as empty text: without a formatter,
    // empty text is read back as null.
    if (!text || text->getLength() == 0)
        return nullptr;
    return GNString::createWithString(text);
}

void GNTextField::localize(GNLocale* locale)
{
    // Titles of text fields are what the user typed: never translated.
    GNView::localize(locale);
}

void GNTextField::validateText()
{
    if (!_formatter) {
        setErrorBadge(false, nullptr);
        return;
    }
    // The badge doubles as the result: finishEditing asks hasErrorBadge after calling this method.
    bool acceptable = _formatter->isAcceptableInputString(getTitle());
    setErrorBadge(!acceptable, nullptr);
}

// --- Editing ------------------------------------------------------------------------------

bool GNTextField::beginEditing()
{
    return beginEditingWithSelection(nullptr);
}

void GNTextField::observeDocuments(bool flag)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // Removed even when about to be added, so repeated calls leave one registration per notice and
    // a notice is not handled twice.
    center->removeObserver(this, str("GNDocumentWillSaveNotification"), nullptr);
    center->removeObserver(this, str("GNDocumentWillRevertNotification"), nullptr);
    if (!flag)
        return;
    center->addObserver(this, str("GNDocumentWillSaveNotification"), nullptr);
    center->addObserver(this, str("GNDocumentWillRevertNotification"), nullptr);
}

GNRect GNTextField::getEditingRect(GNRect rect, GNFont* font, int32_t alignment)
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    GNRect content = look ? look->getContentRect(getControlType(), rect) : rect;
    GNRect line = GNAppearance::getTitleLineRect(content, font, alignment);
    // Without a border the line keeps the height and vertical place computed for the title but
    // takes the full width of the bounds, as drawRect draws no bezel that needs room.
    if (!_isBordered) {
        GNRect bounds = getBounds();
        line.origin.x = bounds.origin.x;
        line.size.width = bounds.size.width;
    }
    return line;
}

bool GNTextField::beginEditingWithSelection(GNEvent* event)
{
    GNRootView* root = getRootView();
    if (!root)
        return false;
    // Ending another field's editing or starting this one can run outside code that lets go of the
    // field; this reference holds it until the method returns.
    GNRef<GNTextField> keep(this);
    GNTextView* editor = root->getFieldEditor();
    // A nested editor is in use. If this field holds it, the event is simply passed on; otherwise
    // the current editing is ended before the editor is taken over.
    if (editor->isNested()) {
        if (_fieldEditor.get() == editor) {
            // Already editing here: the event goes to the editor.
            if (event)
                editor->beginEditing(event);
            return true;
        }
        editor->endEditing();
    }
    observeDocuments(true);
    _fieldEditor = editor;
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    // Alignment and font fall back on the appearance. Both are settled before the clip view is
    // made, since its rectangle is computed from them.
    int32_t alignment = getTextAlignment();
    if (alignment == 255 && look)
        alignment = look->getTitleAlignment(getControlType());
    GNFont* font = getFont();
    if (!font && look)
        font = look->getSystemFont();
    // The editor still carries what its previous user set, so font, colours, alignment, margins
    // and flags are set afresh.
    editor->setFont(font);
    GNOwned<GNColor> background = GNColor::createColorWithRGB(0.7f, 1.0f, 0.7f);
    editor->setBackgroundColor(background);
    GNColor* foreground = look ? look->getTextColor(GNControlTypeTextField, true, false) : nullptr;
    if (_foregroundColor)
        foreground = _foregroundColor;
    if (foreground)
        editor->setForegroundColor(foreground);
    editor->setDrawsBackground(false);
    editor->setTextAlignment(alignment & 0xF);
    // Asks GNControl on purpose: _fieldEditor is already set, so getTitle would return the text
    // the shared editor was left with.
    GNString* title = GNControl::getTitle();
    editor->setString(title ? GNString::createWithString(title) : GNString::create());
    editor->setMarginWidth(0);
    editor->setMarginHeight(0);
    editor->setEditable(_isEditable);
    // Set after the string, so that whatever the editor reports while being filled does not arrive
    // here as typing.
    editor->setDelegate(this);

    _editorClipView = GNClipView::allocAndInit();
    _editorClipView->setEnclosingFrame(getEditingRect(getBounds(), font, alignment));
    _editorClipView->setDocumentView(editor);
    _editorClipView->setBackgroundColor(editor->drawsBackground() ? editor->getBackgroundColor() : nullptr);
    _editorClipView->setDrawsBackground(false);
    addSubview(_editorClipView);

    editor->sizeToFit();
    editor->setResignsFirstResponderASAP(true);
    // The completer is in place before a given event is typed.
    editor->setAutoCompleter(getAutoCompleter());
    editor->beginEditing(event);
    setNeedsDisplay();
    return true;
}

void GNTextField::finishEditing(bool forceSend)
{
    // Handing back the editor and sending actions can lead back here; the nested call returns at
    // once.
    if (_finishing)
        return;
    _finishing = true;
    GNRef<GNTextField> keep(this);
    // Clears the flag on each return below and on an exception. It is declared after keep and so
    // destroyed before it, which matters because the flag is a member of the object that keep
    // holds.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard { _finishing };

    observeDocuments(false);
    GNEvent* event = GNEvent::getCurrentEvent();
    bool send = forceSend || resignsFirstResponderASAP();
    // Must be read while the editor is held: once _fieldEditor is reset, getTitle gives the title
    // from before editing.
    GNRef<GNString> text(getTitle());
    if (text)
        text = GNString::createWithString(text);

    if (_fieldEditor) {
        // The local reference keeps the editor for the teardown, while code called from here on
        // already sees a field that is not editing.
        GNRef<GNTextView> editor = _fieldEditor;
        _fieldEditor.reset();
        // The delegate goes first: leaving the window makes the editor give
        // up the keyboard, which must not ask this field again.
        if (editor->getDelegate() == this)
            editor->setDelegate(nullptr);
        // The shared editor keeps no completion of this field.
        if (GNTextAutoCompleter* completer = editor->getAutoCompleter())
            completer->hideCompletionPanel();
        editor->setAutoCompleter(nullptr);
        if (_editorClipView) {
            _editorClipView->setDocumentView(nullptr);
            _editorClipView->removeFromSuperview();
            _editorClipView.reset();
        }
        setNeedsDisplay();
    }

    // A key event whose sequence holds the character 27 drops the typed text: the method returns
    // before storing it, so the title from before editing stays, and the action goes out only if
    // requested.
    if (event && (event->getType() == GNEventTypeKeyDown || event->getType() == GNEventTypeKeyRepeat)) {
        GNString* keys = event->getKeySequence();
        const char16_t* units = keys ? keys->getCharacters() : nullptr;
        for (int32_t i = 0; units && i < keys->getLength(); i++) {
            if (units[i] == 27) {
                if (send)
                    sendAction();
                setNeedsDisplay();
                return;
            }
        }
    }

    if (!_isAccpectingInvalidValuesWhenFinishingEditing) {
        if (_isRelativeEditingEnabled && endsInPercent(text)) {
            GNLog("isAccpectingInvalidValuesWhenFinishingEditing() == NO and isRelativeEditingEnabled() == YES is not "
                  "implemented");
        } else {
            validateText();
            if (hasErrorBadge()) {
                if (send)
                    sendAction();
                setNeedsDisplay();
            }
        }
    }

    if (_formatter) {
        if (_isRelativeEditingEnabled && endsInPercent(text)) {
            GNString* number = text->getSubstringToIndex(text->getLength() - 1);
            float percent = _formatter->getFloatValueForString(number);
            // The percentage applies to the title stored before editing. With "200" stored and
            // "50%" typed, the number is 50, and 50 / 100 * 200 gives 100, whose formatted text
            // becomes the new title.
            float value = percent / 100 * _formatter->getFloatValueForString(GNControl::getTitle());
            text = _formatter->getStringForFloatValue(value);
        } else {
            // The formatter decides what is stored, which may differ from what was typed.
            text = _formatter->getValidatedString(text);
        }
    }

    GNString* title = GNControl::getTitle();
    // A changed text sends the action whether or not sending was requested; an unchanged one only
    // on request. A null text or title counts as changed.
    if (!text || !title || !text->isEqual(title)) {
        // Written directly, because setTitle would validate again and would do nothing during a
        // drag.
        _title = text ? text->copyIfMutable() : nullptr;
        setErrorBadge(false, nullptr);
        sendAction();
    } else if (send) {
        sendAction();
    }
}

void GNTextField::setAutoCompleter(GNTextAutoCompleter* completer)
{
    // Takes effect when editing next begins; an editor already in use keeps the completer it was
    // given.
    _autoCompleter = completer;
}

GNTextAutoCompleter* GNTextField::getAutoCompleter()
{
    return _autoCompleter;
}

void GNTextField::stopEditing()
{
    if (_fieldEditor) {
        if (GNTextAutoCompleter* completer = _fieldEditor->getAutoCompleter())
            completer->hideCompletionPanel();
        _fieldEditor->setAutoCompleter(nullptr);
    }
    finishEditing(false);
}

void GNTextField::incrementValue(GNString* startText, int32_t delta)
{
    // Steps the given text, not the current title, so a caller can pass the total distance from a
    // fixed start. A null result leaves the title as it is.
    GNString* stepped = getEffectiveFormatter()->getStringByIncrementing(startText, delta);
    if (stepped)
        setTitle(stepped);
}

void GNTextField::removeAccessoryView()
{
    if (!_accessoryView)
        return;
    // The local reference keeps the accessory alive until the end of the method, whatever its
    // superview lets go of.
    GNRef<GNView> accessory = std::move(_accessoryView);
    if (accessory->getSuperview())
        accessory->removeFromSuperview();
    if (auto* arrows = dynamic_cast<GNTextFieldArrows*>(accessory.get()))
        arrows->setTextField(nullptr);
    // The field grows by kWidth for any kind of accessory, not only for arrows, and keeps its
    // origin and height.
    GNRect frame = getFrame();
    setFrame(frame.origin.x, frame.origin.y, frame.size.width + GNTextFieldArrows::kWidth, frame.size.height);
}

// --- The field editor's delegate ------------------------------------------------------------

GNString* GNTextField::textViewWillInsertText(GNTextView* view, int32_t location, int32_t length, GNString* string)
{
    // The delegate's answer takes the place of the string to insert; without a delegate it passes
    // unchanged.
    if (_textViewDelegate)
        return _textViewDelegate->textViewWillInsertText(view, location, length, string);
    return string;
}

bool GNTextField::textViewShouldAcceptText(GNTextView* view, GNDictionary** errorInformation)
{
    // The formatter judges the whole text, which getTitle reads from the editor, and not just the
    // last insertion. If it refuses, the delegate is not asked and errorInformation is not
    // written.
    if (_formatter && !_formatter->isAcceptableInputString(getTitle()))
        return false;
    if (_textViewDelegate)
        return _textViewDelegate->textViewShouldAcceptText(view, errorInformation);
    return true;
}

void GNTextField::textViewTextDidChange(GNTextView* view)
{
    // The delegate, the observers and the action's target may each let go of the field. The action
    // comes last, so that its target finds the error badge already up to date.
    GNRef<GNTextField> keep(this);
    if (_textViewDelegate)
        _textViewDelegate->textViewTextDidChange(view);
    if (_isValidatingWhileTyping && _formatter)
        validateText();
    GNDictionary* information = GNDictionary::createWithObjectsAndKeys(view, str("fieldEditor"));
    GNNotificationCenter::getDefaultCenter()->postNotificationWithUserInfo(
        getFieldEditorDidReplaceStringNotificationName(), this, information);
    if (_isSendingActionsWhileTyping)
        sendAction();
}

void GNTextField::textViewDidBeginEditing(GNTextView* view)
{
    if (_textViewDelegate)
        _textViewDelegate->textViewDidBeginEditing(view);
}

// --- The view's operations ---------------------------------------------------------------------

bool GNTextField::acceptsFirstResponder()
{
    // A field that is enabled but not editable still takes the keyboard; beginEditingWithSelection
    // then marks its editor as not editable.
    return isEnabled();
}

bool GNTextField::resignFirstResponder()
{
    return true;
}

bool GNTextField::isFieldEditor()
{
    return true;
}

bool GNTextField::isPopUpView()
{
    return true;
}

void GNTextField::viewWillMoveFromWindow()
{
    // Ends editing before GNControl's own step, so the shared editor is not carried off inside a
    // field that leaves the window.
    if (_fieldEditor)
        finishEditing(false);
    removeAccessoryView();
    GNControl::viewWillMoveFromWindow();
}

void GNTextField::focus()
{
    GNView::focus();
    if (getRootView())
        beginEditing();
    setNeedsDisplay();
    display();
}

void GNTextField::selectNextKeyView()
{
    // A field that resigns at once and has no next target of its own lets the superview continue
    // the search; without a superview the selection stays where it is.
    if (resignsFirstResponderASAP() && !getNextKeyboardNavigationTarget()) {
        if (GNView* superview = getSuperview())
            superview->selectNextKeyView();
        return;
    }
    GNView::selectNextKeyView();
}

void GNTextField::selectPreviousKeyView()
{
    // The rule of selectNextKeyView in the other direction.
    if (resignsFirstResponderASAP() && !getPreviousKeyboardNavigationTarget()) {
        if (GNView* superview = getSuperview())
            superview->selectPreviousKeyView();
        return;
    }
    GNView::selectPreviousKeyView();
}

void GNTextField::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (name && name->isEqualToCString("GNWindowDidResignKeyNotification")) {
        if (_fieldEditor)
            stopEditing();
        return;
    }
    if (isDocumentNotice(name)) {
        if (_fieldEditor) {
            // Stopping gives finishEditing the chance to store the typed text before the document
            // acts. Its action may take the field out of its superview or drop the last reference
            // to it, hence the reference here and the test before editing starts again.
            GNRef<GNTextField> keep(this);
            stopEditing();
            if (getSuperview())
                beginEditing();
        }
        return;
    }
    GNControl::handleNotification(notification);
}

bool GNTextField::handleEvent(GNEvent* event)
{
    if (event && event->getType() == GNEventTypeMouseDown && event->getMouseButton() == 1 && isEnabled()) {
        // A single click starts a drag; the second click of a double click, with a count of 2,
        // goes on to open the editor.
        if (_isEditable && _dragAndEditEnabled && event->getClickCount() == 1) {
            trackDragAndEdit(event);
            return true;
        }
        GNPoint point = getRootView() ? convertPointFromScreen(event->getMouseLocation()) : event->getMouseLocation();
        GNAppearance* look = GNAppearance::getCurrentAppearance();
        GNRect content = look ? look->getContentRect(getControlType(), getBounds()) : getBounds();
        // A click in the content is consumed even while the editor is open; one outside it is left
        // to GNControl.
        if (GNPointInRect(point, content)) {
            if (!_fieldEditor)
                beginEditingWithSelection(nullptr);
            return true;
        }
    }
    return GNControl::handleEvent(event);
}

void GNTextField::trackDragAndEdit(GNEvent* event)
{
    GNRef<GNTextField> keep(this);
    _dragGuard = true;
    auto viewPoint = [this](GNEvent* from) {
        return getRootView() ? convertPointFromScreen(from->getMouseLocation()) : from->getMouseLocation();
    };
    GNPoint start = viewPoint(event);
    // Each move steps from this text by the whole distance so far, so truncated fractions do not
    // add up and returning to the start gives a step of 0.
    GNRef<GNString> startText(GNString::createWithString(getTitle()));
    bool moved = false;
    for (;;) {
        // A missing event ends the drag just like the mouse button's release; events other than
        // moves are skipped.
        GNEvent* tracked = nextTrackingEvent();
        if (!tracked || tracked->getType() == GNEventTypeMouseUp)
            break;
        if (tracked->getType() != GNEventTypeMouseMoved)
            continue;
        moved = true;
        GNPoint point = viewPoint(tracked);
        _dragGuard = false;
        // A smaller y raises the value, and fractions are cut toward zero: from y 100, a move to
        // 92.5 steps by 7 and one to 103.5 by -3.
        incrementValue(startText, static_cast<int32_t>(std::trunc(start.y - point.y)));
        // Raised again before the action is sent, so a title set by its target does not disturb
        // the drag.
        _dragGuard = true;
        setNeedsDisplay();
        if (isContinuous())
            sendAction();
    }
    _dragGuard = false;
    // A click without movement sends nothing. After a drag a final action follows even when a
    // continuous field has sent one per move.
    if (moved)
        sendAction();
}

void GNTextField::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    GNRect bounds = getBounds();
    bool editing = _fieldEditor != nullptr;
    bool focused = editing && acceptsFirstResponder();
    // The bezel depends on _isEditable as well, the title below on isEnabled alone.
    if (_isBordered)
        look->drawControlBezel(context, getControlType(), bounds, 8, 0, isEnabled() && _isEditable, false, focused);
    // While editing, the editor in the clip view shows the text, and the title would appear
    // underneath it.
    if (!editing) {
        // The colour is set on the current appearance, which other controls draw with too, so it
        // is taken back right after the title.
        if (_foregroundColor)
            look->setTitleColor(_foregroundColor);
        look->drawControlTitle(context, getControlType(), bounds, getTitle(), getFont(), _textAlignment, isEnabled(),
            false, focused);
        if (_foregroundColor)
            look->setTitleColor(nullptr);
    }
    if (hasErrorBadge())
        look->drawBadge(context, getControlType(), bounds);
}

bool GNTextField::isOpaque()
{
    // Without a border drawRect paints little more than the title, so what lies behind the field
    // has to be drawn as well.
    return false;
}

// --- Archives -------------------------------------------------------------------------------------

void GNTextField::encodeWithCoder(GNCoder* coder)
{
    GNControl::encodeWithCoder(coder);
    // The values below are positional and meant for coders without keys; initWithCoder has to read
    // them in exactly this order.
    if (coder->isKeyedEncoder())
        return;
    coder->encodeObject(_formatter);
    coder->encodeObject(_reference1);
    coder->encodeObject(_reference2);
    coder->encodeObject(_accessoryView);
    coder->encodeBool(_dragAndEditEnabled);
    coder->encodeBool(_isBordered);
    coder->encodeBool(_isEditable);
}

void GNTextField::initWithCoder(GNCoder* coder)
{
    GNControl::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    int32_t version = coder->getVersionForClassname("GNTextField");
    _formatter = coder->decodeObjectOfClass<GNFormatter>();
    _reference1 = coder->decodeObjectOfClass<GNObject>();
    _reference2 = coder->decodeObjectOfClass<GNObject>();
    _accessoryView = coder->decodeObjectOfClass<GNView>();
    // Arrows read back step this field again.
    if (auto* arrows = dynamic_cast<GNTextFieldArrows*>(_accessoryView.get()))
        arrows->setTextField(this);
    _dragAndEditEnabled = coder->decodeBool();
    // An archive of version 0 ends with the flag above, version 1 adds _isBordered and version 2
    // _isEditable. Reading a value the archive lacks would consume data that follows; the member
    // keeps its present value instead.
    if (version >= 1)
        _isBordered = coder->decodeBool();
    if (version >= 2)
        _isEditable = coder->decodeBool();
}

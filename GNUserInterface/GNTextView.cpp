/*
 * Shows, selects and edits text held by a GNParagraphLayout, either as a view of its own or as the
 * editor lent to a text field. Typing, pasting and deleting meet in replace(), which asks the
 * delegate, changes the layout's string and reports the change; setSelectedRange() then moves the
 * caret and recolours the text. Gaining the keyboard starts the caret timer. Losing it asks the
 * delegate for a verdict, stops the timer and, for a field editor, makes the field finish. Mouse,
 * caret and drawing code convert between view and layout coordinates through getTextRect().
 */
#include "GNUserInterface/GNTextView.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNCharacterFormat.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNLayoutContainer.h"
#include "GNUserInterface/GNParagraphFormat.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNParagraphLayout.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTextAutoCompleter.h"
#include "GNUserInterface/GNTextBase.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNTypographicLayout.h"

#include <algorithm>
#include <cfloat>

// Selection, delegate, auto-completer and the field-editor flag are not registered here: they
// belong to the running view and not to its declared properties.
GN_DEFINE_CLASS(GNTextView, GNView)
{
    declaration.toOneRelationship("_backgroundColor", &GNTextView::_backgroundColor, "GNColor")
        .toOneRelationship("_foregroundColor", &GNTextView::_foregroundColor, "GNColor")
        .toOneRelationship("_textLayout", &GNTextView::_textLayout, "GNParagraphLayout")
        .attribute("_editable", &GNTextView::_editable)
        .attribute("_isSelectable", &GNTextView::_isSelectable)
        .attribute("_drawsBackground", &GNTextView::_drawsBackground)
        .attribute("_isHorizontallyResizable", &GNTextView::_isHorizontallyResizable)
        .attribute("_isVerticallyResizable", &GNTextView::_isVerticallyResizable)
        .attribute("_smartInsertDeleteEnabled", &GNTextView::_smartInsertDeleteEnabled)
        .attribute("_textAlignment", &GNTextView::_textAlignment)
        .attribute("_margins", &GNTextView::_margins)
        .attribute("_interpretTabAsKeyboardNavigation", &GNTextView::_interpretTabAsKeyboardNavigation)
        .method("setFont", &GNTextView::setFont)
        .method("setTextAlignment", &GNTextView::setTextAlignment)
        .method("setEditable", &GNTextView::setEditable);
}

// The return value decides the edit: the same string accepts it, another string is inserted
// instead, and null refuses it. Deletions arrive here too, with an empty string.
GNString* GNTextViewDelegate::textViewWillInsertText(GNTextView*, int32_t, int32_t, GNString* string)
{
    return string;
}

// The second argument can be null: the document notifications ask without wanting error
// information, so an override must check it before writing.
bool GNTextViewDelegate::textViewShouldAcceptText(GNTextView*, GNDictionary**)
{
    return true;
}

void GNTextViewDelegate::textViewTextDidChange(GNTextView*) { }

void GNTextViewDelegate::textViewDidBeginEditing(GNTextView*) { }

namespace {

bool gContextMenuEnabled = false;
// Shared by all text views: while one is drawing, a nested drawRect() of any text view returns at
// once.
bool gDrawing = false;
GNMenu* gStandardContextMenu = nullptr;

// These delimit words for the mouse; the Control-arrow moves go by whitespace alone. In "a.b c" a
// double click on the first letter selects "a", while Control-Right from 0 goes to 3, behind
// "a.b".
constexpr char16_t kWordDelimiters[] = { u' ', u'\n', u'\t', u'\r', u'.', u':', u',', u';', u'-', u'@', u'#', u'+',
    u'*', u'=', u')', u'(', u'/', u'&', u'%', u'$', 0xA4, u'"', u'!', u'<', u'>' };

bool isWordDelimiter(char16_t c)
{
    return std::find(std::begin(kWordDelimiters), std::end(kWordDelimiters), c) != std::end(kWordDelimiters);
}

bool isWhitespace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNString* documentWillSave()
{
    return str("GNDocumentWillSaveNotification");
}

GNString* documentWillRevert()
{
    return str("GNDocumentWillRevertNotification");
}

// The timer takes a plain function and an untyped pointer. The pointer does not keep the view
// alive, so the timer must be stopped before the view goes.
void blink(void* view)
{
    static_cast<GNTextView*>(view)->toggleCaret();
}

} // namespace

GNTextView::GNTextView() = default;

GNTextView::~GNTextView() = default;

// Applies to every text view at once. A view with a context menu of its own shows that one
// whatever this flag says.
void GNTextView::setContextMenuEnabled(bool flag)
{
    gContextMenuEnabled = flag;
}

bool GNTextView::isContextMenuEnabled()
{
    return gContextMenuEnabled;
}

void GNTextView::initObject()
{
    GNView::initObject();
    _textLayout = GNParagraphLayout::allocAndInit();
    _textLayout->setUpDefaultFormats();
    _backgroundColor = GNColor::createColorWithRGB(1, 1, 1);
    _foregroundColor = GNColor::createColorWithRGB(0, 0, 0);
}

void GNTextView::releaseObjects()
{
    // The timer holds a bare pointer to this view, and the view may still have the keyboard at
    // this point, so timer and notification registrations are given up before the members.
    stopCaretTimer();
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _textLayout.reset();
    _backgroundColor.reset();
    _foregroundColor.reset();
    _autoCompleter.reset();
    _font.reset();
    GNView::releaseObjects();
}

void GNTextView::awakeFromCoder(GNObject* coder)
{
    GNView::awakeFromCoder(coder);
    // The other methods mostly use the layout without a null check, so a view decoded without one
    // gets an empty one here.
    if (!_textLayout) {
        _textLayout = GNParagraphLayout::allocAndInit();
        _textLayout->setUpDefaultFormats();
    }
    // Decoding sets the flag without passing through the setter, and the setter is what makes sure
    // the string is mutable.
    if (_editable)
        setEditable(true);
}

// --- Text and attributes ------------------------------------------------------------

int32_t GNTextView::getTextLength()
{
    GNString* text = getString();
    return text ? text->getLength() : 0;
}

GNString* GNTextView::getString()
{
    return _textLayout ? _textLayout->getString() : nullptr;
}

GNString* GNTextView::copyString()
{
    GNString* text = getString();
    return text ? text->copyIfMutable() : nullptr;
}

void GNTextView::setString(GNString* string)
{
    // Equal text changes nothing, so selection and layout survive when a value is set again.
    GNString* current = getString();
    if (current && string && current->isEqual(string))
        return;
    // The delegate is neither asked nor told: setting text from the program is not an edit by the
    // user.
    _textLayout->setStringAndInvalidate(string);
    // The new string may be immutable; setting the flag again swaps it for a mutable copy.
    if (_editable)
        setEditable(true);
    // A selected range collapses to the start, since it says nothing about the new text. A bare
    // caret stays where it is unless the text is now too short: a caret at 8 moves to 5 in a text
    // of five characters.
    int32_t length = getTextLength();
    if (_selectedRange.length != 0)
        _selectedRange = GNRange { 0, 0 };
    else if (_selectedRange.location > length)
        _selectedRange.location = length;
    setNeedsDisplay();
    sizeToFit();
}

void GNTextView::setObjectValue(GNObject* value)
{
    GNString* text;
    // Null shows as empty text, and an object that is no string shows its description.
    if (!value)
        text = GNString::create();
    else if (value->isKindOfClassWithName("GNString"))
        text = GNString::createWithString(static_cast<GNString*>(value));
    else
        text = value->getObjectDescription();
    setString(text);
    // setString() returns early for equal text without sizing, so the size is brought up to date
    // here in either case.
    sizeToFit();
}

void GNTextView::setFont(GNFont* font)
{
    GNCharacterFormat* format = _textLayout->getParagraphFormat()->getDefaultCharacterFormat();
    // A null font leaves the format's font as it was, though _font is still cleared.
    if (format && font)
        format->setFont(font);
    _font = font;
    // Characters already in the text carry a format, so the default one is applied to them again;
    // otherwise the font would not reach them. New glyph sizes then make the old line breaks
    // worthless.
    _textLayout->applyDefaultCharacterFormat();
    _textLayout->invalidateLayoutForRange(0, getTextLength());
    setNeedsDisplay();
}

void GNTextView::setTextAlignment(int32_t alignment)
{
    // The alignment is kept twice: the layout reads the paragraph format, while _textAlignment is
    // the registered attribute. Change both together.
    _textLayout->getParagraphFormat()->setTextAlignment(alignment);
    _textAlignment = alignment;
    _textLayout->invalidateLayoutForRange(0, getTextLength());
    setNeedsDisplay();
}

void GNTextView::setEditable(bool flag)
{
    if (flag) {
        GNString* text = _textLayout->getString();
        // Edits need a mutable string. A string that is absent or immutable is replaced by a
        // mutable copy, which also leaves the caller's string untouched. One that is already
        // mutable stays, so repeated calls do not disturb the layout. Switching editing off keeps
        // the mutable string.
        if (!text || !text->isMutable()) {
            GNString* copy = GNString::create();
            if (text)
                copy->setString(text);
            _textLayout->setStringAndInvalidate(copy);
        }
    }
    _editable = flag;
}

void GNTextView::setBackgroundColor(GNColor* color)
{
    _backgroundColor = color;
}

void GNTextView::setDrawsBackground(bool flag)
{
    _drawsBackground = flag;
}

void GNTextView::setForegroundColor(GNColor* color)
{
    GNCharacterFormat* format = _textLayout->getParagraphFormat()->getDefaultCharacterFormat();
    // A null colour leaves the format's colour alone but clears the stored one, which
    // applySelectionColors() compares with the look's selected-text colour.
    if (format && color)
        format->setTextColor(color);
    _foregroundColor = color;
    applySelectionColors();
}

void GNTextView::setIsFieldEditor(bool flag)
{
    _isFieldEditor = flag;
    _textLayout->getParagraphFormat()->setLineSpacing(2.0f);
}

bool GNTextView::isFieldEditor()
{
    return _isFieldEditor;
}

void GNTextView::setMarginWidth(float width)
{
    _margins.width = width;
    _textLayout->invalidateLayoutForRange(0, getTextLength());
    setNeedsDisplay();
}

void GNTextView::setMarginHeight(float height)
{
    _margins.height = height;
    _textLayout->invalidateLayoutForRange(0, getTextLength());
    setNeedsDisplay();
}

void GNTextView::setBadge(bool flag, GNDictionary* information)
{
    GNView* clip = getSuperview();
    // A scrolled text view sits in a clip view inside the scroll view, two levels up. The badge
    // then belongs to the scroll view and _hasBadge is not touched; otherwise drawRect() paints it
    // here.
    if (auto* scrollView = dynamic_cast<GNScrollView*>(clip ? clip->getSuperview() : nullptr)) {
        scrollView->setBadge(flag, information);
        return;
    }
    if (flag == _hasBadge)
        return;
    _hasBadge = flag;
    setNeedsDisplay();
}

// --- Editing ------------------------------------------------------------------------

GNRange GNTextView::replaceCharactersInRange(int32_t location, int32_t length, GNString* string)
{
    // Inserting "abc" at 2 returns {2, 3}. A refused change returns {2, 0}, the same as inserting
    // an empty string, so a caller that must tell them apart needs the result of replace().
    GNRange inserted { location, 0 };
    replace(location, length, string, &inserted);
    return inserted;
}

bool GNTextView::replace(int32_t location, int32_t length, GNString* string, GNRange* inserted)
{
    GN_ASSERT_TEXT(_textLayout, "_textLayout");
    GN_ASSERT_TEXT(string, "string");
    *inserted = GNRange { location, 0 };
    // The delegate may hand back a different string, so everything below, including the reported
    // length, works with its answer. After a refusal text and flags are unchanged and the inserted
    // range is empty.
    if (_delegate)
        string = _delegate->textViewWillInsertText(this, location, length, string);
    if (!string)
        return false;
    // A string made by the delegate may have no other owner, and it is still needed for its length
    // after the layout work.
    GNRef<GNString> keep(string);
    _hasUncommittedEditing = true;
    _textLayout->replaceCharactersInRange(location, length, string);
    _textLayout->invalidateLayoutForRange(0, getTextLength());
    if (_fitsAfterEdit)
        sizeToFit();
    setNeedsDisplay();
    *inserted = GNRange { location, string->getLength() };
    // Told last, when text and layout are already new. The selection is still the old one, because
    // the callers move the caret after replace() returns.
    if (_delegate)
        _delegate->textViewTextDidChange(this);
    return true;
}

// Typing "x" over the range {2, 3} removes three characters and leaves the caret at 3, behind the
// new one.
void GNTextView::insertText(GNString* string, GNRange range)
{
    GNRange inserted;
    // A refused change leaves text and selection as they were.
    if (replace(range.location, range.length, string, &inserted))
        setSelectedRange(inserted.location + inserted.length, 0);
}

// A deletion is a replacement by the empty string, so the delegate can refuse it like any other
// edit.
void GNTextView::deleteRange(int32_t location, int32_t length)
{
    GNRange inserted;
    if (replace(location, length, GNString::getEmptyString(), &inserted))
        setSelectedRange(location, 0);
}

void GNTextView::typeSequence(GNString* sequence)
{
    // Whole characters at a time: a surrogate pair is one insertion.
    const char16_t* units = sequence->getCharacters();
    int32_t count = sequence->getLength();
    for (int32_t i = 0; i < count;) {
        int32_t next = GNCharacterBoundaryAfter(units, count, i);
        // Character 8, backspace, is dropped, because keyDown() already deletes on the key's flag.
        // Each insertion reads the selection afresh: the first replaces the selected text and the
        // later ones follow the caret.
        if (!(next == i + 1 && units[i] == 8))
            insertText(GNString::createWithCharacters(units + i, next - i), _selectedRange);
        i = next;
    }
}

void GNTextView::copyText()
{
    // Leaving before the pasteboard is cleared keeps its earlier contents when nothing is
    // selected.
    if (_selectedRange.length == 0 || _selectedRange.location < 0)
        return;
    GNString* text = getString();
    if (!text)
        return;
    GNPasteboard* pasteboard = GNPasteboard::getGeneralPasteboard();
    pasteboard->clearContents();
    pasteboard->setObject(text->getSubstringWithRange(_selectedRange.location, _selectedRange.length),
        str("GNStringPboardType"), 0);
}

void GNTextView::cutText()
{
    // Copying comes first, while the text still exists. In a view that is not editable, or when
    // the delegate refuses the deletion, cutting amounts to copying.
    copyText();
    if (_editable && _selectedRange.length != 0)
        deleteRange(_selectedRange.location, _selectedRange.length);
}

void GNTextView::pasteText()
{
    // The cast gives null both for an empty pasteboard and for an object that is no string. Pasted
    // text reaches the delegate as one insertion, unlike typing, which goes character by
    // character.
    auto* text = dynamic_cast<GNString*>(GNPasteboard::getGeneralPasteboard()->getObject(str("GNStringPboardType")));
    if (!text || !_editable)
        return;
    insertText(text, _selectedRange);
}

void GNTextView::selectAll()
{
    if (_isSelectable)
        setSelectedRange(0, getTextLength());
}

bool GNTextView::isNested()
{
    // True with a parent and a grandparent, the arrangement of an editor in its field's clip view
    // and of a text view in a scroll view.
    GNView* superview = getSuperview();
    return superview && superview->getSuperview();
}

void GNTextView::setHasUncommittedEditing(bool flag)
{
    _hasUncommittedEditing = flag;
}

bool GNTextView::hasUncommittedEditing()
{
    return _hasUncommittedEditing;
}

GNView* GNTextView::getEditedField()
{
    if (!_isFieldEditor)
        return nullptr;
    // The path is editor, clip view, field. Once the editor has been taken out of the field this
    // returns null, which is how the key-view methods see that editing has already ended.
    GNView* clip = getSuperview();
    return clip ? clip->getSuperview() : nullptr;
}

void GNTextView::finishEditedField()
{
    GNView* field = getEditedField();
    if (auto* delegate = dynamic_cast<GNTextField*>(field))
        delegate->finishEditing(false);
}

void GNTextView::beginEditing(GNEvent* event)
{
    // Without the keyboard nothing begins: the delegate is not told and the selection stays.
    if (!makeFirstResponderOfWindow())
        return;
    if (_delegate)
        _delegate->textViewDidBeginEditing(this);
    // Cleared before the event is handled, so that a first character typed through it counts as
    // uncommitted.
    _hasUncommittedEditing = false;
    // There are three ways to start: an event is handled as if it had come to this view, a field
    // editor selects everything so that typing replaces the value, and other views put the caret
    // at the end.
    if (event)
        handleEvent(event);
    else if (_isFieldEditor)
        setSelectedRange(0, getTextLength());
    else
        setSelectedRange(getTextLength(), 0);
}

void GNTextView::endEditing()
{
    _hasUncommittedEditing = false;
    if (_isFieldEditor && isNested())
        finishEditedField();
}

void GNTextView::setAutoCompleter(GNTextAutoCompleter* completer)
{
    _autoCompleter = completer;
}

GNTextAutoCompleter* GNTextView::getAutoCompleter()
{
    return _autoCompleter;
}

void GNTextView::focus()
{
    beginEditing(nullptr);
}

// --- Selection ---------------------------------------------------------------------

void GNTextView::setSelectedRange(int32_t location, int32_t length)
{
    // Set before the early return below, so a caret that was in the dark half of its blink shows
    // again after any call.
    _caretVisible = true;
    int32_t textLength = getTextLength();
    // The location is clamped first because the limit for the length depends on it. In a text of
    // 10, (8, 5) becomes {8, 2} and (12, 3) becomes {10, 0}.
    location = std::clamp(location, 0, textLength);
    length = std::clamp(length, 0, textLength - location);
    GNString* text = getString();
    if (text && textLength > 0) {
        // Never half a character: the range widens to whole ones.
        GNRange whole = length > 0 ? GNCharacterRangeForRange(text, GNRange { location, length })
                                   : GNRange { GNCharacterBoundaryAtOrBefore(text, location), 0 };
        location = whole.location;
        length = whole.length;
    }
    if (location == _selectedRange.location && length == _selectedRange.length)
        return;
    _selectedRange = GNRange { location, length };
    // A bare caret is scrolled into view; a range is not.
    if (_scrollsToCaret && length == 0)
        scrollRectToVisible(getCaretRect(location));
    applySelectionColors();
    setNeedsDisplay();
}

void GNTextView::applySelectionColors()
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!look || !_textLayout)
        return;
    GNColor* selected = look->getSelectedTextColor(GNControlTypeTextField, true);
    // When the look's selected colour equals the normal one, there is nothing to tell apart and
    // the formats stay as they are.
    if (!selected || (_foregroundColor && _foregroundColor->isEqual(selected)))
        return;
    GNCharacterFormat* base = _textLayout->getParagraphFormat()->getDefaultCharacterFormat();
    int32_t length = getTextLength();
    if (!base || length == 0)
        return;
    // The base format goes over the whole text first, which wipes the colour of the previous
    // selection. Doing this after colouring the new selection would wipe that as well.
    _textLayout->setCharacterFormatInRange(base, 0, length);
    if (_selectedRange.length != 0) {
        // The rest of the text uses the base format, so the selection gets a format of its own
        // with the same font and rendering style and a different colour.
        GNOwned<GNCharacterFormat> format = GNCharacterFormat::allocAndInit();
        if (GNFont* font = base->getFont())
            format->setFont(font);
        format->setRenderingStyle(base->getRenderingStyle());
        format->setTextColor(selected);
        _textLayout->setCharacterFormatInRange(format, _selectedRange.location, _selectedRange.length);
    }
}

// Direction 0 looks forward from the index to the next delimiter, any other value backward to the
// previous one. In "ab,cd" with the set ",", index 3 forward gives {3, 2} and index 4 backward
// gives {3, 1}; the backward range leaves out the character at the index. Without a set the range
// runs to the edge of the text.
GNRange GNTextView::getRangeDelimitedByCharacters(GNString* set, int32_t direction, int32_t index)
{
    GNString* text = getString();
    int32_t length = getTextLength();
    // An index at or behind the end is moved onto the last character, so index 5 in "ab,cd" is
    // treated as 4.
    if (index >= length && index > 0)
        index = length - 1;
    index = std::max(index, 0);
    const char16_t* units = text ? text->getCharacters() : nullptr;
    const char16_t* delimiters = set ? set->getCharacters() : nullptr;
    int32_t delimiterCount = set ? set->getLength() : 0;
    auto inSet = [&](char16_t c) {
        return std::find(delimiters, delimiters + delimiterCount, c) != delimiters + delimiterCount;
    };
    if (direction == 0) {
        int32_t end = index;
        while (end < length && !inSet(units[end]))
            end++;
        return GNRange { index, end - index };
    }
    int32_t start = index;
    while (start > 0 && !inSet(units[start - 1]))
        start--;
    return GNRange { start, index - start };
}

// The layout works in its own space, whose origin is the text rectangle's.
int32_t GNTextView::getCharacterIndexAtPoint(GNPoint point)
{
    GNRect text = getTextRect();
    return _textLayout->getCharacterIndexAtPoint(GNPoint { point.x - text.origin.x, point.y - text.origin.y });
}

GNRange GNTextView::getWordRangeAtPoint(GNPoint point)
{
    GN_ASSERT_TEXT(_textLayout, "_textLayout");
    int32_t index = getCharacterIndexAtPoint(point);
    // A location of -1 means that no character lies at the point. mouseDragged() tests for it and
    // then keeps the range it started from.
    if (index < 0)
        return GNRange { -1, 0 };
    GNString* text = getString();
    const char16_t* units = text->getCharacters();
    int32_t length = text->getLength();
    int32_t start = index;
    int32_t end = index;
    // In "foo-bar" index 5 gives {4, 3}, "bar". On the hyphen itself, index 3, the backward scan
    // still runs while the forward one stops at once, which gives {0, 3}, the word before it.
    while (start > 0 && !isWordDelimiter(units[start - 1]))
        start--;
    while (end < length && !isWordDelimiter(units[end]))
        end++;
    return GNRange { start, end - start };
}

GNRange GNTextView::getLineRangeAtPoint(GNPoint point)
{
    GN_ASSERT_TEXT(_textLayout, "_textLayout");
    int32_t index = getCharacterIndexAtPoint(point);
    if (index < 0)
        return GNRange { -1, 0 };
    int32_t line = _textLayout->getLineIndexForCharacterIndex(index);
    if (line < 0)
        return GNRange { -1, 0 };
    return _textLayout->getCharacterRangeOfLine(line);
}

GNRect GNTextView::getTextRect()
{
    // The margins are taken off on both sides: bounds 100 wide with a margin of 3 leave 94 for the
    // text, starting 3 from the left. Hit testing, caret and drawing must all use this rectangle
    // to agree.
    GNRect bounds = getBounds();
    return GNRect { { bounds.origin.x + _margins.width, bounds.origin.y + _margins.height },
        { bounds.size.width - 2 * _margins.width, bounds.size.height - 2 * _margins.height } };
}

GNRect GNTextView::getCaretRect(int32_t index)
{
    GNRect caret;
    // Both ends of the text get -1, because the special case below needs a character on either
    // side of the caret.
    int32_t line = index > 0 && index < getTextLength() ? _textLayout->getLineIndexForCharacterIndex(index) : -1;
    if (_clickLine >= 0 && line == _clickLine + 1
        && _textLayout->getCharacterRangeOfLine(line).location == index) {
        // A click behind the end of a line shows the caret there, not at the
        // start of the next line.
        GNRect previous = _textLayout->getRoundedRectOfCharacterAtIndex(index - 1);
        // The caret of the character before it is moved right by that character's width, which
        // puts it behind the end of the clicked line.
        caret = _textLayout->getCaretRectAtIndex(index - 1);
        caret.origin.x += previous.size.width;
    } else {
        caret = _textLayout->getCaretRectAtIndex(std::clamp(index, 0, getTextLength()));
    }
    GNRect text = getTextRect();
    caret.origin.x += text.origin.x;
    caret.origin.y += text.origin.y;
    return caret;
}

// --- Keys --------------------------------------------------------------------------

bool GNTextView::keyDown(GNString* keySequence, int32_t flags)
{
    // False leaves the key to others, so Command shortcuts are not typed as text.
    if (!_editable || (flags & GNKeyFlagCommand))
        return false;
    // The clicked line matters just until the next key; after that an index at a line start shows
    // its caret there.
    _clickLine = -1;
    // The completer sees the key first, so that it can take keys such as the arrows for its list.
    // Both objects are held because handling the key may end the editing or change the completer.
    if (_autoCompleter) {
        GNRef<GNTextView> keep(this);
        GNRef<GNTextAutoCompleter> completer(_autoCompleter.get());
        if (completer->handleKeyDown(this, keySequence ? keySequence : GNString::getEmptyString(), flags))
            return true;
    }
    if (flags & GNKeyFlagFunctionKey)
        return false;
    GNString* text = getString();
    const char16_t* units = text ? text->getCharacters() : u"";
    int32_t n = _selectedRange.location;
    int32_t k = _selectedRange.length;
    int32_t c = n + k;
    int32_t len = getTextLength();
    bool word = (flags & GNKeyFlagControl) != 0;
    bool extend = (flags & GNKeyFlagShift) != 0;
    // Trailing whitespace is skipped first, then the word: in "one two " the start before 8 is 4.
    auto wordStartBefore = [&](int32_t i) {
        while (i > 0 && isWhitespace(units[i - 1]))
            i--;
        while (i > 0 && !isWhitespace(units[i - 1]))
            i--;
        return i;
    };
    // The mirror image: in "one two " the end after 3 is 7.
    auto wordEndAfter = [&](int32_t i) {
        while (i < len && isWhitespace(units[i]))
            i++;
        while (i < len && !isWhitespace(units[i]))
            i++;
        return i;
    };
    if (flags & GNKeyFlagDelete) {
        // A selection is deleted as a whole; otherwise the character behind the caret goes. The
        // boundary function keeps a surrogate pair together, so two units may go at once. At the
        // end of the text the key is used up without effect.
        if (k != 0)
            deleteRange(n, k);
        else if (n < len)
            deleteRange(n, GNCharacterBoundaryAfter(units, len, n) - n);
        return true;
    }
    if (flags & GNKeyFlagBackspace) {
        if (k != 0)
            deleteRange(n, k);
        else if (n > 0) {
            int32_t start = GNCharacterBoundaryBefore(units, len, n);
            deleteRange(start, n - start);
        }
        return true;
    }
    if (flags & GNKeyFlagLeftArrow) {
        int32_t target = word ? wordStartBefore(n) : (n > 0 ? GNCharacterBoundaryBefore(units, len, n) : 0);
        // No moving end is remembered: Shift-Left moves the start and Shift-Right the end. From
        // {4, 2} the first gives {3, 3} and the second {4, 3}. Without Shift, a selection just
        // collapses to the edge on the arrow's side, even with Control.
        if (extend)
            setSelectedRange(target, c - target);
        else if (k != 0)
            setSelectedRange(n, 0);
        else
            setSelectedRange(target, 0);
        return true;
    }
    if (flags & GNKeyFlagRightArrow) {
        if (extend) {
            int32_t end = word ? wordEndAfter(c) : (c < len ? GNCharacterBoundaryAfter(units, len, c) : c);
            setSelectedRange(n, end - n);
        } else if (k != 0) {
            setSelectedRange(c, 0);
        } else if (c < len) {
            setSelectedRange(word ? wordEndAfter(c) : GNCharacterBoundaryAfter(units, len, c), 0);
        }
        return true;
    }
    if (flags & (GNKeyFlagDownArrow | GNKeyFlagUpArrow)) {
        if (extend || len == 0)
            return true;
        GNRect caret = getCaretRect(c);
        bool down = (flags & GNKeyFlagDownArrow) != 0;
        // The new position is found by probing the layout just below the caret or one caret height
        // above it. A caret at y 20 and 12 high probes y 33 for down and y 8 for up. The x comes
        // from the caret each time, so no column is remembered across shorter lines.
        GNPoint point { caret.origin.x,
            down ? caret.origin.y + caret.size.height + 1 : caret.origin.y - caret.size.height };
        int32_t index = getCharacterIndexAtPoint(point);
        // Where the probe meets no character, down goes to the end of the text and up to its
        // start.
        setSelectedRange(index >= 0 ? index : (down ? len : 0), 0);
        return true;
    }
    GNString* sequence = keySequence ? keySequence : GNString::getEmptyString();
    if (sequence->getLength() == 1) {
        char16_t key = sequence->getCharacterAtIndex(0);
        // Line feed, return, tab and escape end the editing in a field. The field may let go of
        // its editor while it finishes, hence the extra reference.
        if (_isFieldEditor && (key == 10 || key == 13 || key == 9 || key == 27)) {
            GNRef<GNTextView> keep(this);
            finishEditedField();
            return true;
        }
        // In a view of its own, Tab moves the keyboard to a neighbour when the view is set up for
        // that, and Alt-Tab still types a tab. The key is used up even if there is no neighbour.
        if (!_isFieldEditor && _interpretTabAsKeyboardNavigation && key == 9 && !(flags & GNKeyFlagAlt)) {
            GNEvent* current = GNEvent::getCurrentEvent();
            GNView* next = current && (current->getKeyFlags() & GNKeyFlagShift) ? getPreviousValidKeyView()
                                                                                : getNextValidKeyView();
            if (next)
                next->focus();
            return true;
        }
    }
    GNRootView* root = getRootView();
    if (!root)
        return true;
    // When the root view delivers character events, the key merely asks for one and the text
    // arrives through handleEvent(). Typing the sequence here as well would insert it twice.
    if (root->deliversCharacterEvents())
        root->requestCharacterEvent(true);
    else
        typeSequence(sequence);
    return true;
}

bool GNTextView::handleEvent(GNEvent* event)
{
    if (event && event->getType() == GNEventTypeCharacter) {
        _clickLine = -1;
        // A character for a view that cannot be edited goes on to the base class and is not
        // swallowed.
        if (!_editable)
            return GNView::handleEvent(event);
        if (GNString* sequence = event->getKeySequence())
            typeSequence(sequence);
        return true;
    }
    return GNView::handleEvent(event);
}

// --- First responder and the caret ----------------------------------------------

bool GNTextView::acceptsFirstResponder()
{
    // A field editor has no say of its own: the field around it decides, and without a field the
    // answer is no.
    if (_isFieldEditor) {
        GNView* field = getEditedField();
        return field && field->acceptsFirstResponder();
    }
    return GNView::acceptsFirstResponder() && _editable;
}

void GNTextView::becomeFirstResponder()
{
    // A running timer means that the view is already set up, so a repeated call does not register
    // the observers twice. A field editor does not watch documents itself, as its field ends the
    // editing when one is saved or reverted.
    if (_editable && !_caretTimer) {
        if (!_isFieldEditor) {
            GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
            center->addObserver(this, documentWillSave(), nullptr);
            center->addObserver(this, documentWillRevert(), nullptr);
        }
        _caretVisible = true;
        startCaretTimer();
    }
    if (_autoCompleter)
        _autoCompleter->hideCompletionPanel();
    setNeedsDisplay();
}

bool GNTextView::resignFirstResponder()
{
    if (!_isFieldEditor) {
        GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
        center->removeObserver(this, documentWillSave(), nullptr);
        center->removeObserver(this, documentWillRevert(), nullptr);
    }
    if (_delegate) {
        GNDictionary* information = nullptr;
        bool accepted = _delegate->textViewShouldAcceptText(this, &information);
        // For a field editor the verdict shows on the field: an accepted text clears the badge, a
        // refused one sets it with the delegate's information.
        if (_isFieldEditor) {
            if (auto* field = dynamic_cast<GNControl*>(getEditedField()))
                field->setErrorBadge(!accepted, accepted ? nullptr : information);
        } else {
            _hasUncommittedEditing = false;
        }
        // A refusal returns before the timer stops and before the selection collapses, so the view
        // keeps the keyboard with its caret blinking.
        if (!accepted)
            return false;
    }
    // Read before the timer stops, to redraw just when a caret is on screen and has to be erased.
    bool wasVisible = _caretVisible;
    stopCaretTimer();
    if (_selectedRange.length == 0 && wasVisible)
        setNeedsDisplay();
    if (_selectedRange.length != 0)
        setSelectedRange(0, 0);
    // endEditing() makes the field finish, which can drop the last reference to this editor, and
    // _autoCompleter is still read afterwards.
    GNRef<GNTextView> keep(this);
    if (_isFieldEditor)
        endEditing();
    if (_autoCompleter)
        _autoCompleter->hideCompletionPanel();
    return true;
}

void GNTextView::startCaretTimer()
{
    // Stopping first means there is at most one timer per view; a second would disturb the
    // blinking.
    stopCaretTimer();
    _caretTimer = GNTimer::scheduledTimerWithFunction(&blink, this, kCaretBlinkInterval, true);
}

void GNTextView::stopCaretTimer()
{
    if (!_caretTimer)
        return;
    _caretTimer->invalidate();
    // The empty reference also tells becomeFirstResponder() that the caret is not running.
    _caretTimer.reset();
}

void GNTextView::toggleCaret()
{
    _caretVisible = !_caretVisible;
    // With a range selected no caret is drawn, so the state flips without a redraw. Otherwise the
    // caret's own rectangle is enough.
    if (_selectedRange.length == 0)
        setNeedsDisplayInRect(getCaretRect(_selectedRange.location));
}

void GNTextView::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (name && (name->isEqual(documentWillSave()) || name->isEqual(documentWillRevert()))) {
        // The delegate gets a last look at the text before the document is written or reverted.
        // Its answer is ignored, since nothing can be held back here, and no error information is
        // requested.
        if (isNested() && !_isFieldEditor) {
            if (_delegate)
                _delegate->textViewShouldAcceptText(this, nullptr);
            _hasUncommittedEditing = false;
        }
        return;
    }
    GNView::handleNotification(notification);
}

// --- Actions and the context menu --------------------------------------------------

void GNTextView::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (!name) {
        GNView::performAction(action);
        return;
    }
    // Shows the description of whatever triggered the action, the menu item if there is one and
    // the sender otherwise, as this view's text.
    if (name->isEqualToCString("GNTextViewShowSenderInfoAction")) {
        GNObject* source = action->getMenuItem();
        if (!source)
            source = action->getSender();
        GNString* description = source ? source->getObjectDescription() : nullptr;
        setString(description ? description : GNString::create());
    } else if (name->isEqualToCString("GNCut")) {
        cutText();
    } else if (name->isEqualToCString("GNCopy")) {
        copyText();
    } else if (name->isEqualToCString("GNPaste")) {
        pasteText();
    } else if (name->isEqualToCString("GNSelectAll")) {
        selectAll();
    } else {
        GNView::performAction(action);
    }
}

bool GNTextView::validateAction(GNString* name)
{
    // The names here must match those in performAction(), which does not ask again. Cutting needs
    // a selection and an editable view, while copying works in a read-only one too.
    if (!name)
        return GNView::validateAction(name);
    if (name->isEqualToCString("GNCopy"))
        return _selectedRange.length >= 1;
    if (name->isEqualToCString("GNCut"))
        return _selectedRange.length >= 1 && _editable;
    if (name->isEqualToCString("GNSelectAll"))
        return _isSelectable;
    if (name->isEqualToCString("GNPaste"))
        return _editable;
    return GNView::validateAction(name);
}

GNMenu* GNTextView::getContextMenuForPoint(GNPoint point)
{
    // The view's own menu wins, then the base class if the standard menu is switched off, and the
    // shared standard menu comes last.
    if (GNMenu* own = getContextMenu())
        return own;
    if (!gContextMenuEnabled)
        return GNView::getContextMenuForPoint(point);
    if (!gStandardContextMenu) {
        // Created on first use and detached from its owner, so the one menu outlives the view that
        // first asked for it.
        gStandardContextMenu = GNMenu::allocAndInit().detach();
        gStandardContextMenu->setAutoenablesItems(true);
    }
    // The items name this view as their responder: rebuilt for each request.
    gStandardContextMenu->removeAllItems();
    GNLocale* locale = GNLocale::getCurrentLocale();
    const char* titles[] = { "Cut", "Copy", "Paste" };
    const char* actions[] = { "GNCut", "GNCopy", "GNPaste" };
    // A title without a translation stays in English.
    for (int i = 0; i < 3; i++) {
        GNString* title = str(titles[i]);
        if (locale)
            if (GNString* translation = locale->getLocalizedStringForKey(title, nullptr))
                title = translation;
        gStandardContextMenu->addItemWithTitle(title, str(actions[i]), nullptr, this);
    }
    return gStandardContextMenu;
}

void GNTextView::selectNextKeyView()
{
    // The editor is a guest inside the field, so it is the field's neighbour that gets the
    // keyboard. A view that is no field editor does nothing here.
    if (GNView* field = getEditedField()) {
        GNRef<GNView> keep(field);
        field->selectNextKeyView();
        // No other view took the keyboard: Tab still ends the editing.
        if (getEditedField() == field)
            finishEditedField();
    }
}

void GNTextView::selectPreviousKeyView()
{
    if (GNView* field = getEditedField()) {
        GNRef<GNView> keep(field);
        field->selectPreviousKeyView();
        // As above: if the editor is still in the same field, the keyboard did not move on and the
        // editing is ended here.
        if (getEditedField() == field)
            finishEditedField();
    }
}

// --- Mouse -----------------------------------------------------------------------------

bool GNTextView::acceptsMouseDown()
{
    return true;
}

void GNTextView::mouseDown(float x, float y, int32_t, int32_t clickCount)
{
    if (!makeFirstResponderOfWindow())
        return;
    GNPoint point { x, y };
    GNRect text = getTextRect();
    // Click count, anchor index and anchor range are kept for mouseDragged(), which extends the
    // selection from them.
    _clickCount = clickCount;
    _anchorIndex = getCharacterIndexAtPoint(point);
    _clickLine = _textLayout->getLineIndexAtPoint(GNPoint { x - text.origin.x, y - text.origin.y });
    GNRange range;
    // Where no character is hit, a double click selects the whole text and other clicks put the
    // caret at its end.
    if (_anchorIndex < 0)
        range = clickCount == 2 ? GNRange { 0, getTextLength() } : GNRange { getTextLength(), 0 };
    else if (clickCount == 2)
        range = getWordRangeAtPoint(point);
    else if (clickCount == 3)
        range = getLineRangeAtPoint(point);
    else
        range = GNRange { _anchorIndex, 0 };
    setSelectedRange(range.location, range.length);
    // Read back after the call, so the anchor is the clamped range of whole characters and not the
    // raw one.
    _anchorRange = _selectedRange;
    if (_autoCompleter)
        _autoCompleter->hideCompletionPanel();
}

void GNTextView::mouseDragged(float x, float y, float, float, int32_t)
{
    GNRect used = _textLayout->getUsedRect();
    GNRect text = getTextRect();
    float left = used.origin.x + text.origin.x;
    float top = used.origin.y + text.origin.y;
    // A pointer outside the text is pulled to its nearest edge, so dragging past the end still
    // selects up to there. The inner max keeps the upper limit from falling below the lower one
    // when the used area is empty, which std::clamp does not allow.
    GNPoint point { std::clamp(x, left, std::max(left, left + used.size.width - 1)),
        std::clamp(y, top, std::max(top, top + used.size.height - 1)) };
    int32_t index = getCharacterIndexAtPoint(point);
    if (index < 0 || _anchorIndex < 0)
        return;
    // Joins the word or line first clicked with the one under the pointer, so the first stays
    // selected whichever way the drag goes. {4, 3} with {10, 2} gives {4, 8}, and with {0, 2}
    // gives {0, 7}.
    auto spanning = [this](GNRange extra) {
        if (extra.location < 0)
            return _anchorRange;
        int32_t start = std::min(_anchorRange.location, extra.location);
        int32_t end = std::max(_anchorRange.location + _anchorRange.length, extra.location + extra.length);
        return GNRange { start, end - start };
    };
    GNRange range;
    switch (_clickCount) {
    case 1:
        // The anchor may be either end: anchor 6 and index 2 give {2, 4}.
        range = GNRange { std::min(_anchorIndex, index), std::abs(index - _anchorIndex) };
        break;
    case 2:
        range = spanning(getWordRangeAtPoint(point));
        break;
    case 3:
        range = spanning(getLineRangeAtPoint(point));
        break;
    default:
        return;
    }
    setSelectedRange(range.location, range.length);
}

// --- Size and drawing ---------------------------------------------------------------

void GNTextView::setFrameSize(float width, float height)
{
    GNView::setFrameSize(width, height);
    // The width decides where lines break, so a new size makes the old layout stale.
    if (_textLayout)
        _textLayout->invalidateLayoutForRange(0, getTextLength());
}

void GNTextView::sizeToFit()
{
    if (!_isHorizontallyResizable && !_isVerticallyResizable)
        return;
    auto* clip = dynamic_cast<GNClipView*>(getEnclosingClipView());
    // A view that grows in height alone takes its width from the clip view before measuring,
    // because the height depends on where the lines break. One pixel is left for the extra one
    // added to the measured width below.
    if (_isVerticallyResizable && !_isHorizontallyResizable && clip && !clip->hasHorizontalScroller())
        GNView::setFrameSize(clip->getBounds().size.width - 1, getBounds().size.height);
    GNLayoutContainer* container = _textLayout->getSingleContainer();
    GNBeginTextMeasuring();
    // A view that can grow sideways is measured without a width limit, so its lines do not wrap.
    container->setWidth(_isHorizontallyResizable ? FLT_MAX : getTextRect().size.width);
    _textLayout->invalidateLayoutForRange(0, getTextLength());
    _textLayout->ensureLayout();
    GNRect used = _textLayout->getSelectionBoundsForRange(0, getTextLength());
    GNEndTextMeasuring();
    // A used area of 80 by 12 with margins of 3 and 2 gives a frame of 87 by 16. The extra pixel
    // leaves room for a caret behind the last character.
    float width = used.size.width + 1 + 2 * _margins.width;
    float height = used.size.height + 2 * _margins.height;
    // Short text still fills the clip view, so clicks below or beside it reach this view.
    if (_fillsClipView && clip) {
        GNRect clipBounds = clip->getBounds();
        width = std::max(width, clipBounds.size.width);
        height = std::max(height, clipBounds.size.height);
    }
    setFrameSize(width, height);
    // The container may still have the unlimited measuring width. It goes back to the real one,
    // and the lines are laid out again for it.
    container->setWidth(getTextRect().size.width);
    _textLayout->invalidateLayoutForRange(0, getTextLength());
}

void GNTextView::enclosingClipViewDidResize()
{
    if (!_isVerticallyResizable)
        return;
    GNView* clip = getEnclosingClipView();
    // The width has to follow the clip view before sizeToFit() measures, since that width sets the
    // line breaks and so the height.
    if (clip)
        GNView::setFrameSize(clip->getBounds().size.width, getBounds().size.height);
    _textLayout->invalidateLayoutForRange(0, getTextLength());
    sizeToFit();
}

void GNTextView::drawImageInWindow(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!_drawsBackground || !context || !_backgroundColor)
        return;
    GNRect bounds = getBounds();
    context->setColor(_backgroundColor);
    context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    (void)rect;
}

bool GNTextView::isOpaque()
{
    // A translucent background lets the views behind show through, so they must still be drawn.
    return _drawsBackground && _backgroundColor && _backgroundColor->getAlpha() >= 1;
}

void GNTextView::drawRect(GNRect rect)
{
    if (gDrawing)
        return;
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    gDrawing = true;
    // The destructor resets the flag however the method is left, including by an exception; a flag
    // left set would stop every text view from drawing.
    struct Clear {
        ~Clear() { gDrawing = false; }
    } clear;
    // Lent to the layout for this drawing pass and taken back at the end, so the layout keeps no
    // pointer to a context that may be gone.
    _textLayout->setGraphicsContext(context);
    GNRect text = getTextRect();
    // The layout must be up to date for the current width before selection rectangles and caret
    // are asked for.
    _textLayout->getSingleContainer()->setWidth(text.size.width);
    _textLayout->ensureLayout();
    context->saveGraphicsState();
    context->addClipRect(text);
    drawImageInWindow(rect);
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    bool firstResponder = isFirstResponder();
    // The selection's background goes below the text, so it is painted before the layout draws.
    // Without the keyboard the range is kept but not highlighted.
    if (_isSelectable && _selectedRange.length != 0 && firstResponder && look) {
        GNStorage* rects = _textLayout->getSelectionRectsForRange(_selectedRange.location, _selectedRange.length,
            nullptr);
        context->setColor(look->getSelectedTextBackgroundColor(GNControlTypeTextField, true));
        for (int32_t i = 0; rects && i < rects->getCount(); i++) {
            GNRect r = *static_cast<GNRect*>(rects->getElementAtIndex(i));
            context->fillRect(r.origin.x + text.origin.x, r.origin.y + text.origin.y, r.size.width, r.size.height);
        }
    }
    // The layout draws in its own space, whose origin is the text rectangle's.
    context->translateBy(text.origin.x, text.origin.y);
    _textLayout->drawInRect(GNRect { { 0, 0 }, text.size });
    context->translateBy(-text.origin.x, -text.origin.y);
    // Drawn after the text and back in view coordinates, which is what getCaretRect() returns. A
    // selected range or the dark half of the blink leaves it out.
    if (_editable && _selectedRange.length == 0 && firstResponder && _caretVisible) {
        GNRect caret = getCaretRect(_selectedRange.location);
        GNOwned<GNColor> black = GNColor::createColorWithRGB(0, 0, 0);
        context->setColor(black);
        context->setLineWidth(1);
        context->drawLine(caret.origin.x, caret.origin.y, caret.origin.x,
            caret.origin.y + caret.size.height - 1);
    }
    context->restoreGraphicsState();
    _textLayout->setGraphicsContext(nullptr);
    // Drawn after the graphics state is restored, as the clip to the text rectangle would
    // otherwise cut the badge off at the margins.
    if (_hasBadge && look)
        look->drawBadge(context, GNControlTypeTextField, getVisibleRect());
}

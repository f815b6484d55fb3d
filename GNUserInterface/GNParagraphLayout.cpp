/*
 * Breaks a formatted stretch of a string into aligned lines, then answers geometry questions and
 * draws from those lines. Edits change the string, the format runs or the paragraph format and
 * invalidate the layout; performLayout() rebuilds it, filling one line at a time with
 * layOutLine(), which hands the finished line to alignLine(). Character indexes count from the
 * start of the substring, so _substringRange.location is added when the string's own characters
 * are read. Run lookup relies on ascending starts, the first at 0, and on at least one run being
 * present.
 */
#include "GNUserInterface/GNParagraphLayout.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNCharacterFormat.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNLayoutContainer.h"
#include "GNUserInterface/GNLayoutLine.h"
#include "GNUserInterface/GNParagraphFormat.h"
#include "GNUserInterface/GNTextBase.h"

#include <algorithm>
#include <cmath>
#include <vector>

GN_DEFINE_CLASS(GNParagraphLayout, GNTypographicLayout)
{
    declaration.attribute("_substringRange", &GNParagraphLayout::_substringRange)
        .toOneRelationship("_paragraphFormat", &GNParagraphLayout::_paragraphFormat, "GNParagraphFormat");
}

namespace {

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
// Edges that lie a whole number apart therefore stay that far apart after rounding.
float roundHalfUp(float value)
{
    return std::floor(value + 0.5f);
}

// A storage passed in is emptied and returned itself, so earlier results in it are lost; with null
// a new one is set up to hold GNRect elements.
GNStorage* storageOfRects(GNStorage* rects)
{
    if (rects) {
        rects->removeAllElements();
        return rects;
    }
    GNStorage* made = GNStorage::create();
    made->setRefersToElements(false);
    made->setElementSize(static_cast<int32_t>(sizeof(GNRect)));
    return made;
}

} // namespace

GNParagraphLayout::GNParagraphLayout() = default;

GNParagraphLayout::~GNParagraphLayout() = default;

void GNParagraphLayout::initObject()
{
    GNTypographicLayout::initObject();
    _lines = GNList::allocAndInit();
    _isEditable = true;
    _runs = GNStorage::allocAndInit();
    _runs->setRefersToElements(false);
    _runs->setElementSize(static_cast<int32_t>(sizeof(GNFormatRun)));
    // One run without a format covers the text from the start, because getRunIndexAtIndex() needs
    // a run to return. applyDefaultCharacterFormat() fills in the format later.
    GNFormatRun first { 0, nullptr };
    _runs->addElement(&first);
    _widths = GNStorage::allocAndInit();
    _widths->setRefersToElements(false);
    _widths->setElementSize(static_cast<int32_t>(sizeof(float)));
}

// The runs are plain structures holding raw format pointers, so each reference taken with retain()
// is given back here by hand before the elements go. Afterwards there are no runs at all; a caller
// that goes on using the layout must add one before the next lookup.
void GNParagraphLayout::releaseRuns()
{
    if (!_runs)
        return;
    for (int32_t i = 0; i < _runs->getCount(); ++i) {
        if (GNCharacterFormat* format = runs()[i].format)
            format->release();
    }
    _runs->removeAllElements();
}

void GNParagraphLayout::releaseObjects()
{
    // Has to come before _runs is reset, since the formats are reached through it.
    releaseRuns();
    _runs.reset();
    _widths.reset();
    _paragraphFormat.reset();
    _string.reset();
    _lines.reset();
    setGraphicsContext(nullptr);
    GNTypographicLayout::releaseObjects();
}

void GNParagraphLayout::awakeFromCoder(GNObject* coder)
{
    GNTypographicLayout::awakeFromCoder(coder);
    // The runs are not among the attributes declared for the class, so the first run takes its
    // format from the decoded paragraph format.
    applyDefaultCharacterFormat();
}

// The pointer leads straight into the storage's elements, so fetch it again after adding or
// removing runs.
GNFormatRun* GNParagraphLayout::runs()
{
    return static_cast<GNFormatRun*>(_runs->getBytes());
}

int32_t GNParagraphLayout::getNumberOfRuns()
{
    return _runs->getCount();
}

GNFormatRun GNParagraphLayout::getRunAtIndex(int32_t index)
{
    GN_ASSERT_TEXT(index >= 0 && index < _runs->getCount(), "index < runs");
    return runs()[index];
}

// --- Text and formats ---------------------------------------------------------------

void GNParagraphLayout::setStringAndInvalidate(GNString* string)
{
    setString(string);
    // The layout now covers the whole new string, and a null string counts as empty. The existing
    // runs are left as they are.
    _substringRange = GNRange { 0, string ? string->getLength() : 0 };
    GNRange full = getFullRange();
    invalidateLayoutForRange(full.location, full.length);
}

GNRange GNParagraphLayout::getFullRange()
{
    return GNRange { 0, _substringRange.length };
}

// Finds the first run starting after the index and returns the one before it. With starts 0, 5 and
// 9, index 7 stops at the run starting at 9 and gives run 1. An index at or past the end gives the
// last run; without runs the result would be -1.
int32_t GNParagraphLayout::getRunIndexAtIndex(int32_t index)
{
    int32_t count = _runs->getCount();
    GNFormatRun* all = runs();
    for (int32_t i = 1; i < count; ++i) {
        if (all[i].start > index)
            return i - 1;
    }
    return count - 1;
}

GNCharacterFormat* GNParagraphLayout::getCharacterFormatAtIndex(int32_t index, GNRange* effectiveRange)
{
    int32_t runIndex = getRunIndexAtIndex(index);
    GNFormatRun* all = runs();
    if (effectiveRange) {
        // A run stores no length: it reaches to the next run's start, or to the end of the text
        // for the last one. With starts 0 and 5 in 12 characters, index 7 yields location 5 and
        // length 7.
        int32_t end = runIndex + 1 < _runs->getCount() ? all[runIndex + 1].start : _substringRange.length;
        *effectiveRange = GNRange { all[runIndex].start, end - all[runIndex].start };
    }
    return all[runIndex].format;
}

// Spreads the runs out to one format per character, overwrites the range and gathers equal
// neighbours into runs again. With ten characters in format A, setting B at location 3 for length
// 2 gives runs starting at 0 (A), 3 (B) and 5 (A). The cost grows with the text length times the
// number of runs. A null format is stored too, but layOutLine() asserts when it meets one.
void GNParagraphLayout::setCharacterFormatInRange(GNCharacterFormat* format, int32_t location, int32_t length)
{
    if (length == 0)
        return;
    int32_t n = _substringRange.length;
    GN_ASSERT_TEXT(location >= 0 && length > 0 && location + length <= n, "range inside the substring");
    // A format never starts or ends inside a surrogate pair.
    GNRange whole = GNCharacterRangeForRange(_string->getCharacters() + _substringRange.location, n,
        GNRange { location, length });
    location = whole.location;
    length = whole.length;

    std::vector<GNCharacterFormat*> perCharacter(static_cast<size_t>(n), nullptr);
    for (int32_t i = 0; i < n; ++i)
        perCharacter[static_cast<size_t>(i)] = getCharacterFormatAtIndex(i, nullptr);
    for (int32_t i = location; i < location + length; ++i)
        perCharacter[static_cast<size_t>(i)] = format;

    // The new runs retain their formats before the old ones let go of theirs.
    std::vector<GNFormatRun> rebuilt;
    for (int32_t i = 0; i < n; ++i) {
        GNCharacterFormat* current = perCharacter[static_cast<size_t>(i)];
        if (i > 0) {
            GNCharacterFormat* previous = perCharacter[static_cast<size_t>(i - 1)];
            // Formats that are different objects but equal in content share a run, which keeps the
            // first of them.
            bool same = previous == current || (previous && current && current->isEqual(previous));
            if (same)
                continue;
        }
        rebuilt.push_back(GNFormatRun { i, current });
    }
    if (rebuilt.empty())
        rebuilt.push_back(GNFormatRun { 0, format });
    for (GNFormatRun& run : rebuilt) {
        if (run.format)
            run.format->retain();
    }
    releaseRuns();
    for (const GNFormatRun& run : rebuilt)
        _runs->addElement(&run);
    invalidateLayoutForRange(location, length);
}

// Replaces text and moves the runs behind it along. The new text takes the format of the run found
// at the location, so inserting exactly where a run starts extends that run.
void GNParagraphLayout::replaceCharactersInRange(int32_t location, int32_t length, GNString* string)
{
    GN_ASSERT_TEXT(_isEditable, "_isEditable");
    GN_ASSERT_TEXT(string, "string");
    GN_ASSERT_TEXT(location >= 0 && length >= 0 && location + length <= _substringRange.length,
        "range inside the substring");
    // Never leave half a character behind.
    GNRange whole = GNCharacterRangeForRange(_string->getCharacters() + _substringRange.location,
        _substringRange.length, GNRange { location, length });
    location = whole.location;
    length = whole.length;

    int32_t stringPosition = location + _substringRange.location;
    // Replacing 2 units with 5 gives a change of 3, so a run that started at 8 behind the replaced
    // part now starts at 11. The change is negative when text shrinks.
    int32_t change = string->getLength() - length;
    int32_t runIndex = getRunIndexAtIndex(location);
    _string->replaceCharactersInRangeWithString(stringPosition, length, string);
    _substringRange.length += change;
    GNFormatRun* all = runs();
    for (int32_t i = runIndex + 1; i < _runs->getCount(); ++i)
        all[i].start += change;
    invalidateLayoutForRange(stringPosition, length);
}

// Alignment and line spacing affect all lines, hence the full invalidation. The runs are not
// touched: a first run without a format gets the new default through
// applyDefaultCharacterFormat(), which is not called here.
void GNParagraphLayout::setParagraphFormat(GNParagraphFormat* format)
{
    _paragraphFormat = format;
    invalidateLayoutForRange(0, _substringRange.length);
}

// Makes sure there is a first run, that it starts at 0 and, if the paragraph format offers one,
// that it has a format. A format already set on the run stays. The retain() pairs with the
// release() in releaseRuns().
void GNParagraphLayout::applyDefaultCharacterFormat()
{
    if (_runs->getCount() == 0) {
        GNFormatRun first { 0, nullptr };
        _runs->addElement(&first);
    }
    GNFormatRun& first = runs()[0];
    first.start = 0;
    if (!first.format && _paragraphFormat) {
        if (GNCharacterFormat* format = _paragraphFormat->getDefaultCharacterFormat()) {
            format->retain();
            first.format = format;
        }
    }
}

void GNParagraphLayout::setUpDefaultFormats()
{
    GNOwned<GNCharacterFormat> format = GNCharacterFormat::allocAndInit();
    format->setFont(GNFont::getSystemFont());
    setStringAndInvalidate(GNString::getEmptyString());
    GNOwned<GNParagraphFormat> paragraph = GNParagraphFormat::allocAndInit();
    paragraph->setDefaultCharacterFormat(format.get());
    _paragraphFormat = paragraph.get();
    applyDefaultCharacterFormat();
}

void GNParagraphLayout::setStringWithFont(GNString* string, GNFont* font)
{
    setStringAndInvalidate(string);
    GNOwned<GNCharacterFormat> format = GNCharacterFormat::allocAndInit();
    format->initWithFont(font);
    GNOwned<GNParagraphFormat> paragraph = GNParagraphFormat::allocAndInit();
    // The character format is held by the paragraph format and the paragraph format by this
    // layout, so both outlive the local owners. The step below needs _paragraphFormat to be set
    // already.
    paragraph->setDefaultCharacterFormat(format.get());
    _paragraphFormat = paragraph.get();
    applyDefaultCharacterFormat();
}

void GNParagraphLayout::setStringWithFontAndColor(GNString* string, GNFont* font, GNColor* color)
{
    setStringWithFont(string, font);
    // Must follow setStringWithFont(), which creates the paragraph format used here. A first run
    // that took over this default format shares the object and so gets the colour too.
    _paragraphFormat->getDefaultCharacterFormat()->setTextColor(color);
}

// Without a paragraph format the spacing equals that of a freshly made GNParagraphFormat.
float GNParagraphLayout::getLineSpacing()
{
    return _paragraphFormat ? _paragraphFormat->getLineSpacing() : 2.0f;
}

// --- Layout -------------------------------------------------------------------------

float GNParagraphLayout::getAdvanceAtIndex(int32_t index)
{
    // An index outside the measured text has no width. Advances are the natural ones, before any
    // justification, and the second unit of a surrogate pair has 0.
    if (index < 0 || index >= _widths->getCount())
        return 0;
    return static_cast<float*>(_widths->getBytes())[index];
}

// Does not trigger a layout, so the caller must have one in place.
GNLayoutLine* GNParagraphLayout::getLineAtIndex(int32_t lineIndex)
{
    return static_cast<GNLayoutLine*>(_lines->getObjectAtIndexChecked(lineIndex));
}

// Ignores the requested range and lays out the whole text again. Lines go into both _lines and the
// container, so both are emptied first. Empty text produces no lines.
void GNParagraphLayout::performLayout(GNRange)
{
    GNTextMeasuringScope measuring;
    int32_t n = _substringRange.length;
    GNLayoutContainer* container = getSingleContainer();
    GN_ASSERT_TEXT(container, "getSingleContainer()");
    _lines->removeAllObjects();
    container->removeAllLines();
    // Sized before any line is filled, because layOutLine() writes advances through a raw pointer
    // into this storage.
    _widths->setCount(n);

    GNRect lineRect = container->getLineRect(
        GNRect { { 0, 0 }, { GNLayoutUnboundedExtent, GNLayoutUnboundedExtent } });
    int32_t index = 0;
    int32_t runIndex = -1;
    float spacing = getLineSpacing();
    // Ends because layOutLine() moves index on by at least one character, however narrow the line
    // is.
    while (index < n) {
        GNOwned<GNLayoutLine> line = GNLayoutLine::allocAndInit();
        layOutLine(line.get(), lineRect, index, runIndex);
        _lines->addObject(line.get());
        container->addLine(line.get());
        // The container is asked for the next rectangle below the finished line: with a height of
        // 14 and spacing of 2, lines starting at 0 are followed by ones asked for at 16 and 32.
        lineRect = container->getLineRect(GNRect { { lineRect.origin.x, lineRect.origin.y + line->_rect.size.height
                                                                            + spacing },
            { GNLayoutUnboundedExtent, GNLayoutUnboundedExtent } });
    }
    setValidLayoutLength(n);
}

// Fills one line from index on: adds characters until a break, the end of the text or a word that
// runs over the limit, then gives back what does not fit. On return index is the first character
// of the next line. The run index is carried over between lines to save lookups.
void GNParagraphLayout::layOutLine(GNLayoutLine* line, GNRect lineRect, int32_t& index, int32_t& runIndex)
{
    int32_t n = _substringRange.length;
    const char16_t* units = _string->getCharacters() + _substringRange.location;
    float* widths = static_cast<float*>(_widths->getBytes());
    int32_t runCount = _runs->getCount();
    GNFormatRun* all = runs();
    float limit = lineRect.size.width;

    int32_t lineStart = index;
    float x = 0;
    float w = 0;
    float tallest = 0;
    float ascender = 0;
    float descender = 0;
    bool previousWhitespace = true;
    GNLayoutSegment* segment = nullptr;
    bool sawBreak = false;
    GNCharacterFormat* format = runIndex >= 0 ? all[runIndex].format : nullptr;
    GNFont* font = format ? format->getFont() : nullptr;

    while (index < n && !sawBreak) {
        bool formatChanged = false;
        int32_t runEnd = runIndex + 1 < runCount ? all[runIndex + 1].start : n;
        // Looks the run up again when the index leaves it in either direction. Backward happens
        // too: the previous line may have read into a later run and then returned those
        // characters.
        if (runIndex < 0 || index < all[runIndex].start || index >= runEnd) {
            runIndex = getRunIndexAtIndex(index);
            format = all[runIndex].format;
            GN_ASSERT_TEXT(format, "currentCharacterFormat");
            font = format->getFont();
            GN_ASSERT_TEXT(font, "font");
            formatChanged = true;
        }
        char16_t c = units[index];
        // A surrogate pair is one character: measured whole, its advance on
        // the first unit and none on the second, never split.
        int32_t unitCount = 1;
        char32_t character = GNCodePointAtIndex(units, n, index, &unitCount);
        char32_t next = 0;
        if (index + unitCount < n)
            next = GNCodePointAtIndex(units, n, index + unitCount, nullptr);
        bool isWhitespace = GNIsTextWhitespaceCharacter(c);
        bool isBreak = GNIsLineBreakCharacter(c);

        GNSize size = GNMeasureCharacter(format, character, next);
        float advance = size.width;
        widths[index] = advance;
        if (unitCount == 2)
            widths[index + 1] = 0;
        // Whitespace adds nothing to the line's height, except that a break does, so that an empty
        // line still takes up room.
        if (!isWhitespace) {
            ascender = std::max(ascender, font->getAscender());
            descender = std::max(descender, font->getDescender());
            tallest = std::max(tallest, size.height);
        } else if (isBreak) {
            tallest = std::max(tallest, size.height);
        }
        // Each whitespace character gets a segment of its own, and a word is one segment unless
        // its format changes midway. So "ab cd" makes three segments. Drawing relies on a segment
        // lying in one run, and justification on the separate gaps.
        if (!isWhitespace && !previousWhitespace && !formatChanged && segment) {
            segment->count += unitCount;
            segment->width += advance;
        } else {
            segment = line->addSegment(GNLayoutSegment { index, unitCount, x, 0, advance, 0, isWhitespace });
        }
        x += advance;
        // The pen position after the last visible character. Whitespace moves x but not w, so
        // trailing spaces alone never end a line.
        if (!isWhitespace)
            w = x;
        index += unitCount;
        previousWhitespace = isWhitespace;
        // The break character still belongs to the line it ends.
        if (isBreak)
            sawBreak = true;
        if (w > limit)
            break;
    }

    // Backtracking: move whole words, then characters of a lone word, to
    // the next line until the pen position fits; the line keeps at least
    // one character.
    if (w > limit) {
        // With a limit of 100, a word ending at 90, a space of 8 and a next letter of 10, w
        // reaches 108. Dropping the letter's segment brings x to 98, which fits, and the line ends
        // after the space.
        int32_t k = line->_segmentCount - 1;
        do {
            GNLayoutSegment* last = line->getSegmentAtIndex(k);
            // While more than one segment is left, the last goes as a whole. The continue jumps to
            // the loop's condition, so a line that now fits stops there.
            if (k > 0) {
                x -= last->width;
                index -= last->count;
                --k;
                continue;
            }
            int32_t lastUnit = last->start + last->count - 1;
            int32_t charStart = lastUnit;
            // Both units of a surrogate pair go together; the pair's advance sits on its first
            // unit, which is why widths[charStart] is subtracted.
            if (GNIsLowSurrogate(units[lastUnit]) && lastUnit > last->start && GNIsHighSurrogate(units[lastUnit - 1]))
                charStart = lastUnit - 1;
            // The first character stays even when it is wider than the line; without this,
            // performLayout() would never advance.
            if (charStart <= last->start)
                break;
            int32_t removed = lastUnit - charStart + 1;
            x -= widths[charStart];
            last->width -= widths[charStart];
            index -= removed;
            last->count -= removed;
        } while (x > limit);
        // Cuts the dropped segments off; the next line measures their characters again.
        line->_segmentCount = k + 1;
    }

    // Runs after backtracking, since the offsets depend on which segments stay.
    alignLine(line, limit);

    line->_rect = GNRect { lineRect.origin, { x, tallest } };
    line->_ascender = ascender;
    line->_descender = descender;
    line->_characterRange = GNRange { lineStart, index - lineStart };
}

// Moves the segments sideways within the line. Left alignment needs no work because layOutLine()
// already places them from 0.
void GNParagraphLayout::alignLine(GNLayoutLine* line, float lineWidth)
{
    int32_t alignment = _paragraphFormat ? _paragraphFormat->getEffectiveAlignment() : GNParagraphAlignmentLeft;
    if (alignment == GNParagraphAlignmentLeft || line->_segmentCount == 0)
        return;
    int32_t lastIndex = line->_segmentCount - 1;
    // Trailing whitespace is left out, so that the last visible word decides where the line ends.
    while (lastIndex > 0 && line->getSegmentAtIndex(lastIndex)->isWhitespace)
        --lastIndex;
    GNLayoutSegment* last = line->getSegmentAtIndex(lastIndex);
    // With a width of 100 and a last word at 60 that is 21 wide, 20 is free: right alignment moves
    // the segments by 20, centring by 10.
    float free = lineWidth - (last->x + last->width - 1);
    if (alignment == GNParagraphAlignmentRight || alignment == GNParagraphAlignmentCenter) {
        float offset = std::floor(free / (alignment == GNParagraphAlignmentRight ? 1.0f : 2.0f));
        for (int32_t i = 0; i < line->_segmentCount; ++i)
            line->getSegmentAtIndex(i)->x += offset;
        return;
    }
    int32_t gaps = 0;
    for (int32_t i = 0; i < lastIndex; ++i) {
        if (line->getSegmentAtIndex(i)->isWhitespace)
            ++gaps;
    }
    // A single word has no gap to stretch, and the division below would be by zero.
    if (gaps == 0)
        return;
    // Each gap grows by the same share and pushes on what follows: 12 free over 3 gaps gives 4
    // each, so the words after them move by 4, 8 and 12. The shares are not rounded.
    float extra = free / static_cast<float>(gaps);
    float shift = 0;
    for (int32_t i = 0; i < line->_segmentCount; ++i) {
        GNLayoutSegment* segment = line->getSegmentAtIndex(i);
        segment->x += shift;
        if (segment->isWhitespace) {
            segment->width += extra;
            shift += extra;
        }
    }
}

// --- Geometry -----------------------------------------------------------------------

GNRect GNParagraphLayout::getUsedRect()
{
    ensureLayout();
    GNRect used {};
    for (int32_t i = 0; i < _lines->getCount(); ++i)
        used = GNUnionRect(used, getLineAtIndex(i)->_rect);
    return used;
}

GNStorage* GNParagraphLayout::getUsedRects(GNStorage* rects)
{
    ensureLayout();
    GNStorage* storage = storageOfRects(rects);
    GNRect used = getUsedRect();
    storage->addElement(&used);
    return storage;
}

int32_t GNParagraphLayout::getNumberOfLines()
{
    ensureLayout();
    return _lines->getCount();
}

// Scans the lines in order and gives -1 for an index in none of them, such as the one just past
// the end of the text.
int32_t GNParagraphLayout::getLineIndexForCharacterIndex(int32_t index)
{
    ensureLayout();
    for (int32_t i = 0; i < _lines->getCount(); ++i) {
        GNRange range = getLineAtIndex(i)->_characterRange;
        if (range.location <= index && index < range.location + range.length)
            return i;
    }
    return -1;
}

GNRect GNParagraphLayout::getRectOfCharacterAtIndex(int32_t index)
{
    GN_ASSERT_TEXT(index >= 0, "index >= 0");
    GN_ASSERT_TEXT(index < _substringRange.length, "index < _substringRange.length");
    ensureLayoutForCharacterRange(index, 0);
    int32_t lineIndex = getLineIndexForCharacterIndex(index);
    if (lineIndex < 0)
        return GNRect { { 0, 0 }, { 1, 12 } };
    GNLayoutLine* line = getLineAtIndex(lineIndex);
    for (int32_t i = 0; i < line->_segmentCount; ++i) {
        GNLayoutSegment* segment = line->getSegmentAtIndex(i);
        if (index < segment->start || index >= segment->start + segment->count)
            continue;
        float x = line->_rect.origin.x + segment->x;
        float width = segment->width;
        // A whitespace segment is a single character whose width may include justification, so its
        // own width is used. Inside a word the advances before the character are added up: for a
        // segment at 20 with advances 5, 6 and 7, the third character lies at 31 and is 7 wide.
        if (!segment->isWhitespace) {
            for (int32_t j = segment->start; j < index; ++j)
                x += getAdvanceAtIndex(j);
            width = getAdvanceAtIndex(index);
        }
        return GNRect { { x, line->_rect.origin.y }, { width, line->_rect.size.height } };
    }
    // Characters moved to the next line by backtracking belong to it, so
    // every character of a line lies in one of its segments.
    return GNRect { { 0, 0 }, { 1, 12 } };
}

// The rectangle for carets, selections and hit testing. Line spacing is added after rounding, so a
// height of 14.4 with spacing 2 becomes 16.
GNRect GNParagraphLayout::getRoundedRectOfCharacterAtIndex(int32_t index)
{
    GNRect rect = getRectOfCharacterAtIndex(index);
    rect.origin.x = roundHalfUp(rect.origin.x);
    rect.origin.y = roundHalfUp(rect.origin.y);
    rect.size.width = roundHalfUp(rect.size.width);
    rect.size.height = roundHalfUp(rect.size.height) + getLineSpacing();
    return rect;
}

// Accepts the index just past the last character as well, where there is no character to measure,
// and then works from the last one or, for empty text, from the default font.
GNRect GNParagraphLayout::getCaretRectAtIndex(int32_t index)
{
    GN_ASSERT_TEXT(index >= 0, "index >= 0");
    GN_ASSERT_TEXT(index <= _substringRange.length, "index <= _substringRange.length");
    int32_t n = _substringRange.length;
    GNRect rect;
    if (index < n) {
        rect = getRoundedRectOfCharacterAtIndex(index);
    } else if (n > 0) {
        // After the last character; after a break, at the start of the line
        // below.
        int32_t lastIndex = GNCharacterBoundaryBefore(_string->getCharacters() + _substringRange.location, n, n);
        rect = getRoundedRectOfCharacterAtIndex(lastIndex);
        rect.origin.x += rect.size.width;
        // No line exists below a final break, so its position is worked out: the height already
        // includes the spacing, and a last line at 0 that is 16 high puts the caret at 16.
        if (GNIsLineBreakCharacter(_string->getCharacterAtIndex(_substringRange.location + lastIndex))) {
            rect.origin.x = 0;
            rect.origin.y += rect.size.height;
        }
    } else {
        float height = 0;
        if (_paragraphFormat && _paragraphFormat->getDefaultCharacterFormat()) {
            if (GNFont* font = _paragraphFormat->getDefaultCharacterFormat()->getFont())
                height = font->getHeight();
        }
        rect = GNRect { { 0, 0 }, { 1, height + getLineSpacing() } };
    }
    rect.size.width = 1;
    return rect;
}

// Gives the caret for an empty range, one rectangle for a range within a line, and otherwise one
// per line touched.
GNStorage* GNParagraphLayout::getSelectionRectsForRange(int32_t location, int32_t length, GNStorage* rects)
{
    ensureLayoutForCharacterRange(location, length);
    GNStorage* storage = storageOfRects(rects);
    if (length == 0) {
        GNRect caret = getCaretRectAtIndex(location);
        storage->addElement(&caret);
        return storage;
    }
    int32_t lastIndex = location + length - 1;
    // The last character is the whole pair when the range ends after one.
    lastIndex = GNCharacterBoundaryAtOrBefore(_string->getCharacters() + _substringRange.location,
        _substringRange.length, lastIndex);
    GNRect first = getRoundedRectOfCharacterAtIndex(location);
    // The range holds one character, possibly a pair, so its rectangle is the whole answer.
    if (lastIndex <= location) {
        storage->addElement(&first);
        return storage;
    }
    GNRect last = getRoundedRectOfCharacterAtIndex(lastIndex);
    int32_t firstLine = getLineIndexForCharacterIndex(location);
    int32_t lastLine = getLineIndexForCharacterIndex(lastIndex);
    if (firstLine == lastLine) {
        GNRect united = GNUnionRect(first, last);
        storage->addElement(&united);
        return storage;
    }
    float spacing = getLineSpacing();
    for (int32_t i = firstLine; i <= lastLine; ++i) {
        GNRect lineRect = getLineAtIndex(i)->_rect;
        // The spacing is included so that the rectangles of successive lines leave no stripe
        // between them.
        GNRect rect { lineRect.origin, { lineRect.size.width, lineRect.size.height + spacing } };
        // The first line is covered from the first selected character to the line's end; lines in
        // between keep their full width.
        if (i == firstLine) {
            rect.size.width = lineRect.origin.x + lineRect.size.width - first.origin.x;
            rect.origin.x = first.origin.x;
        } else if (i == lastLine) {
            rect.size.width = last.origin.x + last.size.width;
        }
        storage->addElement(&rect);
    }
    return storage;
}

GNRect GNParagraphLayout::getSelectionBoundsForRange(int32_t location, int32_t length)
{
    GNStorage* rects = getSelectionRectsForRange(location, length, nullptr);
    GNRect bounds {};
    for (int32_t i = 0; i < rects->getCount(); ++i)
        bounds = GNUnionRect(bounds, *static_cast<GNRect*>(rects->getElementAtIndex(i)));
    return bounds;
}

// Works on the existing lines without bringing the layout up to date, as do the next three methods
// for finding the line.
GNRange GNParagraphLayout::getCharacterRangeOfLine(int32_t lineIndex)
{
    return getLineAtIndex(lineIndex)->_characterRange;
}

GNRect GNParagraphLayout::getLineRectWithSpacing(int32_t lineIndex)
{
    GNRect rect = getLineAtIndex(lineIndex)->_rect;
    rect.size.height += getLineSpacing();
    return rect;
}

// The spacing below a line counts as part of it: with a height of 14 and spacing of 2, a point at
// 15 still hits the first line. A point beside or below the lines gives -1.
int32_t GNParagraphLayout::getLineIndexAtPoint(GNPoint point)
{
    float spacing = getLineSpacing();
    for (int32_t i = 0; i < _lines->getCount(); ++i) {
        GNRect rect = getLineAtIndex(i)->_rect;
        rect.size.height += spacing;
        if (GNPointInRect(point, rect))
            return i;
    }
    return -1;
}

// Gives -1 when no line is hit. When a line is hit but none of its characters, the result is the
// end of its range, which is also the index where the next line starts.
int32_t GNParagraphLayout::getCharacterIndexAtPoint(GNPoint point)
{
    int32_t lineIndex = getLineIndexAtPoint(point);
    if (lineIndex < 0)
        return -1;
    GNRange range = getLineAtIndex(lineIndex)->_characterRange;
    for (int32_t i = range.location; i < range.location + range.length; ++i) {
        if (GNPointInRect(point, getRoundedRectOfCharacterAtIndex(i)))
            return i;
    }
    return range.location + range.length;
}

// --- Drawing ------------------------------------------------------------------------

void GNParagraphLayout::drawInRect(GNRect rect)
{
    ensureLayout();
    GNGraphicsContext* context = getGraphicsContext();
    GN_ASSERT_TEXT(context, "context");
    // Taken before saving, so that restoring to this count undoes the clip and any state left over
    // from drawing a line, both on the normal path and when an exception passes through.
    int32_t count = context->getGraphicsStateCount();
    context->saveGraphicsState();
    try {
        context->addClipRect(rect);
        for (int32_t i = 0; i < _lines->getCount(); ++i) {
            GNLayoutLine* line = getLineAtIndex(i);
            // Lines outside the rectangle are skipped; the clip cuts those partly inside.
            if (GNIntersectsRect(line->_rect, rect))
                drawLine(line);
        }
    } catch (...) {
        context->restoreGraphicsStateToCount(count);
        throw;
    }
    context->restoreGraphicsStateToCount(count);
}

// Draws the visible segments of one line, offset by the origin of the layout's own context or,
// without one, of the current context.
void GNParagraphLayout::drawLine(GNLayoutLine* line)
{
    GNTextMeasuringScope measuring;
    GNPoint base = line->_rect.origin;
    if (GNGraphicsContext* own = getOwnGraphicsContext()) {
        GNPoint origin = own->getOrigin();
        base.x += origin.x;
        base.y += origin.y;
    } else if (GNGraphicsContext* current = GNGraphicsContext::getCurrentContext()) {
        GNPoint origin = current->getOrigin();
        base.x += origin.x;
        base.y += origin.y;
    }
    int32_t runIndex = -1;
    int32_t runEnd = 0;
    GNCharacterFormat* format = nullptr;
    for (int32_t i = 0; i < line->_segmentCount; ++i) {
        GNLayoutSegment* segment = line->getSegmentAtIndex(i);
        if (segment->isWhitespace)
            continue;
        // The run is looked up again just when a segment lies outside the last one. The format at
        // its start serves the whole segment, since layOutLine() begins a new segment where the
        // run changes.
        if (runIndex < 0 || segment->start < runs()[runIndex].start || segment->start >= runEnd) {
            runIndex = getRunIndexAtIndex(segment->start);
            runEnd = runIndex + 1 < _runs->getCount() ? runs()[runIndex + 1].start : _substringRange.length;
            format = runs()[runIndex].format;
            GN_ASSERT_TEXT(format, "currentCharacterFormat");
        }
        // The text's vertical position is the line's top plus its largest ascender, so fonts of
        // different sizes share a baseline: a top of 16 and an ascender of 11 give 27.
        GNDrawTextRun(this, format, _string, *segment, base.x + segment->x, base.y + line->_ascender);
    }
}

/*
 * Supplies the pieces text layouts need to measure and draw: brackets that provide a graphics
 * context and put its state back, the size of one character, the drawing of a laid-out segment,
 * and index arithmetic that keeps surrogate pairs whole. Open brackets sit on one stack shared by
 * all callers, and an end pops the latest begin, so begins and ends must pair up in nested order.
 * The boundary functions on raw UTF-16 units hold the logic, and the string forms hand their units
 * to them.
 */
#include "GNUserInterface/GNTextBase.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNCharacterFormat.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNLayoutLine.h"
#include "GNUserInterface/GNParagraphLayout.h"

#include <algorithm>
#include <vector>

namespace {

// The image whose context measures text outside drawing; made once.
GNImage* gMeasuringImage = nullptr;

// What one open bracket did, so that its end undoes exactly that.
struct MeasuringBracket {
    GNGraphicsContext* context;  // whose state was saved; retained
    int32_t stateCount;          // the state count before the save
    bool focused;                // whether the bracket focused the shared context
};

// The vector is built on the first call, so it exists whichever code opens the first bracket.
std::vector<MeasuringBracket>& brackets()
{
    static std::vector<MeasuringBracket> open;
    return open;
}

} // namespace

GNGraphicsContext* GNGetTextMeasuringContext()
{
    if (!gMeasuringImage) {
        GNOwned<GNImage> image = GNImage::allocAndInit();
        image->initOffscreenWithSize(GNSize { 48, 48 }, 32, true);
        // Stored only after the image is initialised, so a failure above leaves the pointer null
        // and the next call tries again. Detaching keeps the end of this scope from releasing the
        // image.
        gMeasuringImage = image.detach();
    }
    return gMeasuringImage->getGraphicsContext();
}

void GNBeginTextMeasuring()
{
    MeasuringBracket bracket { GNGraphicsContext::getCurrentContext(), 0, false };
    if (!bracket.context) {
        bracket.context = GNGetTextMeasuringContext();
        // Once focused, the shared context is the current one, so a nested begin finds it above
        // and its end leaves the focus alone.
        bracket.context->lockFocus();
        bracket.focused = true;
    }
    // Balanced by the release that ends GNEndTextMeasuring, so the context outlives whatever
    // happens inside the bracket.
    bracket.context->retain();
    // Counted before the save, so that going back to this count drops the bracket's own state and
    // those left open inside it. From a count of 3, the save and two unbalanced inner saves make
    // 6, and the end returns to 3.
    bracket.stateCount = bracket.context->getGraphicsStateCount();
    bracket.context->saveGraphicsState();
    brackets().push_back(bracket);
}

void GNEndTextMeasuring()
{
    if (brackets().empty())
        return;
    MeasuringBracket bracket = brackets().back();
    brackets().pop_back();
    GNGraphicsContext* context = bracket.context;
    // Code inside the bracket may already have restored past this point; then there is nothing
    // left to undo.
    if (context->getGraphicsStateCount() > bracket.stateCount)
        context->restoreGraphicsStateToCount(bracket.stateCount);
    // Only the bracket that focused the shared context unfocuses it, and
    // only while it is on top: a context focused inside the bracket and
    // left focused is its focuser's to end.
    if (bracket.focused && GNGraphicsContext::getCurrentContext() == context)
        context->unlockFocus();
    context->release();
}

int32_t GNGetTextMeasuringDepth()
{
    return static_cast<int32_t>(brackets().size());
}

GNSize GNMeasureCharacter(GNCharacterFormat* format, char32_t character, char32_t next)
{
    GN_ASSERT_TEXT(format, "format");
    GNFont* font = format->getFont();
    GN_ASSERT_TEXT(font, "font");
    return font->getSizeOfCodePoint(character, next);
}

void GNDrawTextRun(GNParagraphLayout* layout, GNCharacterFormat* format, GNString* string,
    const GNLayoutSegment& segment, float x, float baselineY)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "context");
    GN_ASSERT_TEXT(format, "format");
    GNFont* font = format->getFont();
    GN_ASSERT_TEXT(font, "font");
    const char16_t* units = string->getCharacters();
    int32_t length = string->getLength();
    // Segment positions count from the layout's substring, so its location turns them into string
    // indices: a substring at 10 and a segment starting at 4 begin at unit 14.
    int32_t first = layout->getSubstringRange().location + segment.start;
    GN_ASSERT_TEXT(first >= 0 && first + segment.count <= length, "segment inside the string");

    // One code point per character, each with the advance the layout gave
    // its first unit.
    std::vector<char32_t> characters;
    std::vector<float> advances;
    characters.reserve(static_cast<size_t>(segment.count));
    advances.reserve(static_cast<size_t>(segment.count));
    for (int32_t i = 0; i < segment.count;) {
        int32_t unitCount = 1;
        char32_t character = GNCodePointAtIndex(units, length, first + i, &unitCount);
        // A pair whose low unit lies beyond the segment counts as one unit here, so the index
        // stops exactly at the segment's end. The character is still drawn whole.
        unitCount = std::min(unitCount, segment.count - i);
        characters.push_back(character);
        // Advances are indexed within the substring, unlike the string's units, so the substring's
        // location is not added.
        advances.push_back(layout->getAdvanceAtIndex(segment.start + i));
        i += unitCount;
    }
    // Both positions include the context's origin, which is taken off again: x 120 with an origin
    // at 100 is drawn at 20.
    GNPoint origin = context->getOrigin();
    context->drawTextRun(font, format->getTextColor(), format->getRenderingStyle(), characters.data(),
        advances.data(), static_cast<int32_t>(characters.size()), x - origin.x, baselineY - origin.y);
}

bool GNIsLineBreakCharacter(char16_t character, char16_t next, int32_t* breakLength)
{
    switch (character) {
    case u'\r':
        if (breakLength)
            *breakLength = next == u'\n' ? 2 : 1;
        return true;
    // The length is not written for these, so a caller that reads it presets it to 1.
    case u'\n':
    case u'\u2028':
    case u'\u2029':
        return true;
    default:
        return false;
    }
}

bool GNIsTextWhitespaceCharacter(char16_t character)
{
    // Narrower than the line breaks: U+2028 and U+2029 break a line but do not count as white
    // space here.
    return character == u' ' || character == u'\t' || character == u'\n' || character == u'\r';
}

// --- Character boundaries ------------------------------------------------------------

bool GNIsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool GNIsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool GNSplitsSurrogatePair(const char16_t* units, int32_t length, int32_t index)
{
    // Null units and both ends answer false before anything is read, which keeps index - 1 and
    // index inside the array.
    return units && index > 0 && index < length && GNIsHighSurrogate(units[index - 1])
        && GNIsLowSurrogate(units[index]);
}

int32_t GNCharacterBoundaryBefore(const char16_t* units, int32_t length, int32_t index)
{
    index = std::clamp(index, 0, std::max(length, 0));
    if (index == 0)
        return 0;
    // One unit back may land between the halves of a pair, and a second step then reaches its high
    // unit. In the units a, high, low, index 3 goes to 2 and on to 1.
    --index;
    if (GNSplitsSurrogatePair(units, length, index))
        --index;
    return index;
}

int32_t GNCharacterBoundaryAfter(const char16_t* units, int32_t length, int32_t index)
{
    length = std::max(length, 0);
    // Going to the character's start first makes an index inside a pair act like one at its high
    // unit: in a, high, low both 1 and 2 give 3.
    index = GNCharacterBoundaryAtOrBefore(units, length, index);
    if (index >= length)
        return length;
    ++index;
    if (GNSplitsSurrogatePair(units, length, index))
        ++index;
    return index;
}

int32_t GNCharacterBoundaryAtOrBefore(const char16_t* units, int32_t length, int32_t index)
{
    index = std::clamp(index, 0, std::max(length, 0));
    return GNSplitsSurrogatePair(units, length, index) ? index - 1 : index;
}

GNRange GNCharacterRangeForRange(const char16_t* units, int32_t length, GNRange range)
{
    int32_t start = GNCharacterBoundaryAtOrBefore(units, length, range.location);
    // The end comes from the range as given, not from the moved start, so moving the start back
    // lengthens the result. In a, high, low, b the range at 2 of length 1 becomes the one at 1 of
    // length 2. An empty range inside a pair grows to the whole pair.
    int32_t end = std::clamp(range.location + std::max(range.length, 0), 0, std::max(length, 0));
    if (GNSplitsSurrogatePair(units, length, end))
        ++end;
    return GNRange { start, std::max(end - start, 0) };
}

namespace {

// Runs a boundary function on the string's UTF-16 units.
template <typename Result, typename Argument>
Result onUnits(GNString* string, Result (*function)(const char16_t*, int32_t, Argument), Argument argument)
{
    if (!string)
        return function(nullptr, 0, argument);
    return function(string->getCharacters(), string->getLength(), argument);
}

} // namespace

int32_t GNCharacterBoundaryBefore(GNString* string, int32_t index)
{
    // The template arguments are spelled out so that the overloaded name resolves to the form on
    // raw units.
    return onUnits<int32_t, int32_t>(string, &GNCharacterBoundaryBefore, index);
}

int32_t GNCharacterBoundaryAfter(GNString* string, int32_t index)
{
    return onUnits<int32_t, int32_t>(string, &GNCharacterBoundaryAfter, index);
}

int32_t GNCharacterBoundaryAtOrBefore(GNString* string, int32_t index)
{
    return onUnits<int32_t, int32_t>(string, &GNCharacterBoundaryAtOrBefore, index);
}

GNRange GNCharacterRangeForRange(GNString* string, GNRange range)
{
    return onUnits<GNRange, GNRange>(string, &GNCharacterRangeForRange, range);
}

char32_t GNCodePointAtIndex(const char16_t* units, int32_t length, int32_t index, int32_t* unitCount)
{
    // The index must lie in 0 ... length - 1; unlike the boundary functions, this one does not
    // clamp it.
    char16_t unit = units[index];
    if (GNIsHighSurrogate(unit) && index + 1 < length && GNIsLowSurrogate(units[index + 1])) {
        if (unitCount)
            *unitCount = 2;
        // Each half carries ten bits. For D83D DE00 the high unit gives 0x3D << 10 = 0xF400 and
        // the low one 0x200, which with 0x10000 make 0x1F600.
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10)
            + (static_cast<char32_t>(units[index + 1]) - 0xDC00);
    }
    if (unitCount)
        *unitCount = 1;
    return unit;
}

#pragma once

#include "GNFoundation/GNGeometry.h"

#include <cstdint>

class GNCharacterFormat;
class GNGraphicsContext;
class GNParagraphLayout;
class GNString;
struct GNLayoutSegment;

// What the text layouts share: a bracket for measuring and drawing text
// around a shared graphics context, the measuring of one character, the
// drawing of one segment of a laid-out line, the line-break characters, and
// the character boundaries that keep a surrogate pair whole.
// User-interface thread only.

// A bracket around measuring or drawing text. Without a current context the
// bracket focuses a shared 48 x 48 offscreen context (made once), so
// measuring needs no window; inside a drawing pass it uses the drawing
// context. Either way the context's graphics state is saved and restored.
// Brackets nest: each end undoes only what its own begin did, so an inner
// bracket never unfocuses a context an outer one focused. An end without a
// begin does nothing.
void GNBeginTextMeasuring();
void GNEndTextMeasuring();
// The number of brackets open.
int32_t GNGetTextMeasuringDepth();
// The shared measuring context, made on first request.
GNGraphicsContext* GNGetTextMeasuringContext();

// Begins a bracket and ends it when it goes out of scope, an exception
// included: a failing layout pass leaves the focus stack as it found it.
class GNTextMeasuringScope {
public:
    GNTextMeasuringScope() { GNBeginTextMeasuring(); }
    ~GNTextMeasuringScope() { GNEndTextMeasuring(); }
    GNTextMeasuringScope(const GNTextMeasuringScope&) = delete;
    GNTextMeasuringScope& operator=(const GNTextMeasuringScope&) = delete;
};

// The character's box in front of the next character (0: none, measured
// as in front of a space) in the format's font: its width is the advance,
// kerning with the next character included; its height the line height.
// Characters are Unicode code points; a surrogate pair is measured whole.
GNSize GNMeasureCharacter(GNCharacterFormat* format, char32_t character, char32_t next);

// Draws the characters of one segment of a line of the layout, each at the
// advance the layout measured for it, with the format's font and colour;
// the baseline lies at `baselineY`, the first character at `x` (both in the
// current context's user space plus its origin, as the layout computes them).
void GNDrawTextRun(GNParagraphLayout* layout, GNCharacterFormat* format, GNString* string,
    const GNLayoutSegment& segment, float x, float baselineY);

// LF, CR, LINE SEPARATOR and PARAGRAPH SEPARATOR. With `breakLength`, a CR
// gives 2 before an LF and 1 otherwise; the others leave it untouched.
bool GNIsLineBreakCharacter(char16_t character, char16_t next = 0, int32_t* breakLength = nullptr);
// Space, tab, LF and CR.
bool GNIsTextWhitespaceCharacter(char16_t character);

// --- Character boundaries -------------------------------------------------
// Indices count UTF-16 units; a character outside the basic plane takes two
// (a surrogate pair). These keep every step and every edit on whole
// characters. Indices are clamped to 0 ... length.

bool GNIsHighSurrogate(char16_t unit);
bool GNIsLowSurrogate(char16_t unit);
// Whether `index` falls between the two units of a pair.
bool GNSplitsSurrogatePair(const char16_t* units, int32_t length, int32_t index);
// The start of the character before `index` (0 at 0).
int32_t GNCharacterBoundaryBefore(const char16_t* units, int32_t length, int32_t index);
// The end of the character that starts at or holds `index` (length at the end).
int32_t GNCharacterBoundaryAfter(const char16_t* units, int32_t length, int32_t index);
// `index` moved back to the start of the pair it splits, else unchanged.
int32_t GNCharacterBoundaryAtOrBefore(const char16_t* units, int32_t length, int32_t index);
// The range widened so that neither end splits a pair.
GNRange GNCharacterRangeForRange(const char16_t* units, int32_t length, GNRange range);
// The same on a string's UTF-16 units (null is the empty string).
int32_t GNCharacterBoundaryBefore(GNString* string, int32_t index);
int32_t GNCharacterBoundaryAfter(GNString* string, int32_t index);
int32_t GNCharacterBoundaryAtOrBefore(GNString* string, int32_t index);
GNRange GNCharacterRangeForRange(GNString* string, GNRange range);
// The code point at `index` (a pair's code point at its high unit; a lone
// surrogate as itself) and the number of units it takes.
char32_t GNCodePointAtIndex(const char16_t* units, int32_t length, int32_t index, int32_t* unitCount);

#pragma once

#include "GNUserInterface/GNTypographicLayout.h"

#include <cstdint>

class GNColor;
class GNFont;
class GNLayoutLine;
class GNParagraphFormat;

// A run of characters in one format: from `start` (an index in the
// substring) to the next run's start, the last run to the end.
struct GNFormatRun {
    int32_t start;
    GNCharacterFormat* format;  // retained; null only before a default format
};

// Lays out a range of a string, in runs of character formats, into lines
// that fit the width of one container: words move to the next line whole,
// a word wider than the line is broken between characters (a line always
// keeps at least one character), the line-break characters LF, CR, U+2028
// and U+2029 end lines after themselves, and each line is aligned left,
// right, centred or justified by the paragraph format. It answers the
// geometry of text editing (character, caret and selection rectangles, the
// character under a point) and draws its lines. Every character is measured
// in front of its successor and its advance kept, so geometry needs no
// measuring; layout is lazy: edits invalidate, the next question lays out.
// A surrogate pair is one character: its high unit takes the advance, its
// low unit none, and no edit, run or line break splits it.
// Indices count UTF-16 units of the substring. User-interface thread only.
class GNParagraphLayout : public GNTypographicLayout {
    GN_DECLARE_CLASS(GNParagraphLayout)
public:
    GNParagraphLayout();
    ~GNParagraphLayout() override;

    // --- Text and formats -------------------------------------------------
    // The substring becomes the whole string; the runs stay.
    void setStringAndInvalidate(GNString* string) override;
    // Replaces characters of the substring (an empty string deletes); the
    // range is widened to whole characters. Raises "GNAssertionException"
    // ("_isEditable") on a layout that is not editable. Runs after the one
    // holding the location move by the change of length.
    void replaceCharactersInRange(int32_t location, int32_t length, GNString* string) override;
    GNRange getFullRange() override;
    void setCharacterFormatInRange(GNCharacterFormat* format, int32_t location, int32_t length) override;
    GNCharacterFormat* getCharacterFormatAtIndex(int32_t index, GNRange* effectiveRange) override;
    // An empty string and a paragraph format whose default character format
    // uses the system font.
    void setUpDefaultFormats();
    void setStringWithFont(GNString* string, GNFont* font);
    void setStringWithFontAndColor(GNString* string, GNFont* font, GNColor* color);
    void applyDefaultCharacterFormat();
    // Retained.
    void setParagraphFormat(GNParagraphFormat* format);
    GNParagraphFormat* getParagraphFormat() const { return _paragraphFormat; }
    GNRange getSubstringRange() const { return _substringRange; }
    int32_t getNumberOfRuns();
    GNFormatRun getRunAtIndex(int32_t index);

    // --- Layout -----------------------------------------------------------
    // Breaks the whole substring into lines (the range is not used), inside
    // a measuring bracket.
    void performLayout(GNRange range) override;
    // The advance of the substring's character from the last pass.
    float getAdvanceAtIndex(int32_t index);
    GNList* getLines() const { return _lines; }
    GNLayoutLine* getLineAtIndex(int32_t lineIndex);

    // --- Geometry (lays out first) ----------------------------------------
    GNRect getUsedRect() override;
    GNStorage* getUsedRects(GNStorage* rects) override;
    int32_t getNumberOfLines() override;
    int32_t getLineIndexForCharacterIndex(int32_t index) override;
    // 0 <= index < substring length; (0, 0, 1, 12) when no line holds it.
    GNRect getRectOfCharacterAtIndex(int32_t index) override;
    GNRect getRoundedRectOfCharacterAtIndex(int32_t index);
    // 0 <= index <= substring length: one pixel wide, the line's height plus
    // the line spacing.
    GNRect getCaretRectAtIndex(int32_t index);
    // Rectangles (GNRect) covering the range, one per line: the caret for
    // an empty range. Empties the storage given or makes an autoreleased one.
    GNStorage* getSelectionRectsForRange(int32_t location, int32_t length, GNStorage* rects);
    GNRect getSelectionBoundsForRange(int32_t location, int32_t length);

    // --- Geometry of the last pass (no layout) ------------------------------
    GNRange getCharacterRangeOfLine(int32_t lineIndex);
    GNRect getLineRectWithSpacing(int32_t lineIndex);
    // -1 when no line (with its spacing) holds the point.
    int32_t getLineIndexAtPoint(GNPoint point);
    // -1 below the last line or right of a line; the index after the line
    // for a point in the line that no rounded character rectangle holds.
    int32_t getCharacterIndexAtPoint(GNPoint point);

    // --- Drawing ------------------------------------------------------------
    // Draws the lines that meet the rectangle, clipped to it, through
    // getGraphicsContext ("context" assertion without one).
    void drawInRect(GNRect rect);

    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNFormatRun* runs();
    int32_t getRunIndexAtIndex(int32_t index);
    void releaseRuns();
    float getLineSpacing();
    void layOutLine(GNLayoutLine* line, GNRect lineRect, int32_t& index, int32_t& runIndex);
    void alignLine(GNLayoutLine* line, float lineWidth);
    void drawLine(GNLayoutLine* line);

    GNRef<GNStorage> _widths;
    GNRef<GNParagraphFormat> _paragraphFormat;
    GNRef<GNList> _lines;
    GNRange _substringRange {};
    GNRef<GNStorage> _runs;
};

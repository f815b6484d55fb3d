#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNLayoutContainer;
class GNParagraphLayout;
class GNStorage;

// One segment of a laid-out line: a word (characters in one format without
// whitespace) or a single whitespace character (space, tab, LF, CR), with
// its place from the line's x and its width.
struct GNLayoutSegment {
    int32_t start;  // index in the layout's substring
    int32_t count;
    float x;        // from the line's x; alignment shifts it
    float y;        // always 0
    float width;    // the sum of its characters' advances (justification widens whitespace)
    float height;   // always 0
    bool isWhitespace;
};

// A line of a layout pass: its rectangle (x and y from the container's line
// rectangle, the width the pen position after its last character, trailing
// whitespace included, the height its tallest character), the largest
// ascender and descender of its non-whitespace characters, its characters
// and its segments. The paragraph layout fills it. User-interface thread only.
class GNLayoutLine : public GNObject {
    GN_DECLARE_CLASS(GNLayoutLine)
public:
    GNLayoutLine();
    ~GNLayoutLine() override;

    GNRect getRect() const { return _rect; }
    float getAscender() const { return _ascender; }
    float getDescender() const { return _descender; }
    GNRange getCharacterRange() const { return _characterRange; }
    int32_t getSegmentCount() const { return _segmentCount; }
    // 0 <= index < getSegmentCount().
    GNLayoutSegment* getSegmentAtIndex(int32_t index);
    GNLayoutContainer* getContainer() const { return _container; }
    GNParagraphLayout* getParagraphLayout() const;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    friend class GNParagraphLayout;

    // Appends a segment, growing the table eight entries at a time.
    GNLayoutSegment* addSegment(const GNLayoutSegment& segment);

    GNRect _rect {};
    float _ascender = 0;
    float _descender = 0;
    GNRange _characterRange {};
    GNRef<GNStorage> _segments;
    int32_t _segmentCount = 0;
    GNRef<GNLayoutContainer> _container;
    GNRef<GNObject> _paragraphLayout;
};

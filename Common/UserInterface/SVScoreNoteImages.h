#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNGeometry.h"

#include <cstdint>

class GNImage;
class GNList;
class GNString;

// The note, rest, accidental, dot and clef glyphs of the score drawings, in
// a large set for a staff of 6 pixels between lines and a small set (with
// "a" variants of the notes for a note in a space) for staffs of 3 and 2.
// Each image is looked up by name ("Note6_02" ... "Note6_25", "Note3_02" ...
// "Note3_25", "Note3_02a" ... "Note3_14a"): the appearance's image first,
// then a resource image; a name neither knows is drawn here, so that the
// glyph's anchor lies at minus its offset (getGlyphOffset) inside the image.
// Glyph numbers: 1 whole note; 2-7 half to 64th stem up; 8-13 half to 64th
// stem down; 14 whole and half rest; 15-19 quarter to 64th rest; 20 sharp;
// 21 flat; 22 natural; 23 dot; 24 treble clef; 25-37 the notes 1-13 in
// their "a" variant. User-interface thread only.
class SVScoreNoteImages : public GNObject {
    GN_DECLARE_CLASS(SVScoreNoteImages)
public:
    static constexpr int32_t kGlyphImageCount = 62;

    // Made on first use; the first construction registers an exit handler
    // that releases it.
    static SVScoreNoteImages* getSharedInstance();

    // Where a glyph's image goes relative to its anchor (the top-left corner
    // lies at anchor + offset); (0, 0) for combinations without an entry.
    static GNPoint getGlyphOffset(int32_t glyph, int32_t staffSize);
    // The list index of a glyph on a staff of the size: the glyph number on
    // the large staff, 24 more on the small ones.
    static int32_t getGlyphImageIndex(int32_t glyph, int32_t staffSize);
    // The name of the image at a list index ("Note6_02" for 0 and 1).
    static GNString* getGlyphImageName(int32_t index);

    // The 62 images in list order; owned by the receiver.
    GNList* getGlyphImages() const { return _glyphImages; }
    // Draws the image at the list index with its top-left corner at the
    // point on the current graphics context; nothing for an index outside
    // the list.
    virtual void drawGlyphImage(int32_t index, GNPoint topLeft);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    static GNImage* findNamedImage(GNString* name);
    static GNImage* drawGlyphArtwork(int32_t index);

    GNRef<GNList> _glyphImages;
};

#pragma once

#include "GNFoundation/GNGeometry.h"

#include <cstdint>

class SVScoreNoteImages;

// The engraving of score notes: a length, a position and a pitch turned
// into note or rest glyphs on a treble staff, with accidentals against the
// key signature, ledger lines, dots, triplet marks and ties across bar
// lines. A staff size k is the distance between two staff lines (6 for the
// full-size glyphs, 3 and 2 for the small ones); the reference y is the C
// one ledger line below the staff (step 0), step t lies at reference - t x
// k / 2 and the staff lines are steps 2 to 10. Lengths are in 64ths for the
// single note and in quanta (3072 a quarter) with ties. Everything draws on
// the current graphics context; user-interface thread only.

// Draws one note (or rest) of `length` 64ths with its anchor at x and
// answers the anchor (x, the note's y); `unrepresented` (may be null) gets
// the 64ths the glyph and its dots could not represent. A length below 1
// draws nothing and answers (x, referenceY).
GNPoint SVDrawScoreNote(int32_t length, int32_t pitch, SVScoreNoteImages* glyphs, float x, float referenceY,
    bool isTriplet, bool isRest, bool hasTonalMeaning, int32_t keySignature, int32_t staffSize,
    bool showsTripletMark, int32_t* unrepresented);

// Draws a note of `length` quanta at `position`: a triplet (a length or
// position that is no multiple of 3) as the binary value it replaces with
// the mark "3"; a note that crosses the next bar line as two parts joined
// by a tie; with drawsRemainder, the length no glyph represents as a rest
// after the note.
void SVDrawScoreNoteWithTies(SVScoreNoteImages* glyphs, int32_t pitch, int32_t keySignature,
    int32_t nextBarPosition, float nextBarX, bool hasTonalMeaning, float pixelsPerQuarter, int32_t staffSize,
    bool drawsRemainder, bool showsTripletMark, float x, float referenceY, bool isRest, int32_t length,
    int32_t position);

// The united rectangles the two drawings above cover, always on the staff
// of 6 (a glyph 16 x 30 at its top-left corner, the triplet mark 16 x 9
// above it, an accidental 7 x 20, each dot 10 x 10); nothing drawn answers
// a 1 x 1 rectangle at (x, referenceY).
GNRect SVGetScoreNoteBounds(int32_t length, int32_t pitch, float x, float referenceY, bool isTriplet,
    bool isRest, bool hasTonalMeaning, int32_t keySignature, bool showsTripletMark);
GNRect SVGetScoreNoteWithTiesBounds(int32_t pitch, int32_t keySignature, int32_t nextBarPosition,
    float nextBarX, bool hasTonalMeaning, float pixelsPerQuarter, bool drawsRemainder, bool showsTripletMark,
    float x, float referenceY, bool isRest, int32_t length, int32_t position);

// Sharps for a positive count, flats for a negative one, on the staff of 6,
// the first sign at x + 1.
void SVDrawScoreKeySignature(int32_t count, SVScoreNoteImages* glyphs, float x, float referenceY);

// A tie below the notes from x1 to x2 at y, as a closed polyline stroked in
// black.
void SVDrawScoreTie(int32_t staffSize, float x1, float y, float x2);

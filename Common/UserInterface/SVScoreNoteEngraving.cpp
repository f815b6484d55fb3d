/*
 * Turns a length, a pitch and a key signature into placed glyphs and then either draws or measures
 * them. layoutNote works out one note or rest without touching the graphics context, and
 * layoutTiedNote converts quanta to 64ths and splits a note into up to two such layouts. The draw
 * and bounds functions run on the same layouts, so a change to the placement reaches both. Bounds
 * are fixed to a staff of 6, while drawing a note takes the staff size from its caller. Nothing is
 * kept between calls.
 */
#include "Common/UserInterface/SVScoreNoteEngraving.h"

#include "Common/UserInterface/SVScoreNoteImages.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A quarter is 3072 quanta and 16 64ths, so 3072 / 16 = 192.
constexpr int32_t kQuantaPer64th = 192;

constexpr int32_t kSharp = 20;
constexpr int32_t kFlat = 21;
constexpr int32_t kNatural = 22;
constexpr int32_t kDot = 23;

// Spelling of the twelve pitch classes: diatonic step and accidental
// (+1 sharp, -1 flat, 0 none).
struct Spelling {
    int32_t step;
    int32_t accidental;
};
constexpr Spelling kFlatSpellings[12] = { { 0, 0 }, { 1, -1 }, { 1, 0 }, { 2, -1 }, { 2, 0 }, { 3, 0 }, { 4, -1 },
    { 4, 0 }, { 5, -1 }, { 5, 0 }, { 6, -1 }, { 6, 0 } };
constexpr Spelling kSharpSpellings[12] = { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 }, { 2, 0 }, { 3, 0 }, { 3, 1 },
    { 4, 0 }, { 4, 1 }, { 5, 0 }, { 5, 1 }, { 6, 0 } };

// The pitch classes of a key's accidentals, in the order keys add them.
constexpr int32_t kFlatOrder[7] = { 10, 3, 8, 1, 6, 11, 4 };
constexpr int32_t kSharpOrder[7] = { 6, 1, 8, 3, 10, 5, 0 };
// The staff step of each pitch class in a key signature.
constexpr int32_t kFlatSignatureSteps[12] = { 7, 8, 8, 9, 9, 3, 4, 4, 5, 5, 6, 6 };
// Indexed by pitch class, not by the position in the order: the first sharp is class 6 and lands
// on step 10, the top staff line.
constexpr int32_t kSharpSignatureSteps[12] = { 7, 7, 8, 8, 9, 10, 10, 11, 11, 5, 5, 6 };

// Rounds towards negative infinity, where C++ division rounds towards zero. Pitch -1 gives octave
// -1 and so pitch class 11; truncation would give class -1 and index outside the spelling tables.
int32_t floorDivide(int32_t a, int32_t b)
{
    const int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// What one note turns into; drawn by drawLayout, measured by boundsOfLayout.
struct PlacedGlyph {
    int32_t glyph;
    GNPoint topLeft;
};

// Stays empty for a length below 1, and drawing and measuring then skip it. The anchor is the
// point of the note itself, while glyph positions are top-left corners of images.
struct NoteLayout {
    GNPoint anchor;
    int32_t remainder = 0;
    bool empty = true;
    PlacedGlyph main { 0, {} };
    bool hasAccidental = false;
    PlacedGlyph accidental { 0, {} };
    std::vector<PlacedGlyph> dots;
    std::vector<float> ledgerYs;
    float ledgerLeft = 0;
    float ledgerRight = 0;
    bool hasTripletMark = false;
    GNPoint tripletMark;  // the baseline point of the "3"
};

// The accidental glyph a pitch class takes against the key: 0 for none.
int32_t accidentalAgainstKey(int32_t pitchClass, int32_t keySignature, const Spelling& spelling)
{
    const int32_t count = std::min(7, std::abs(keySignature));
    // A key of six flats holds pitch class 11, but that class matches earlier as the natural of
    // the first flat, 10, and takes a natural sign. This agrees with its spelling, the unaltered
    // step 6.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t keyClass = keySignature < 0 ? kFlatOrder[i] : kSharpOrder[i];
        if (pitchClass == keyClass)
            return 0;
        // The natural lies a semitone above a flat and a semitone below a sharp; adding 11 modulo
        // 12 steps down without going negative.
        const int32_t natural = keySignature < 0 ? (keyClass + 1) % 12 : (keyClass + 11) % 12;
        if (pitchClass == natural)
            return kNatural;
    }
    if (spelling.accidental < 0)
        return kFlat;
    if (spelling.accidental > 0)
        return kSharp;
    return 0;
}

NoteLayout layoutNote(int32_t length, int32_t pitch, float x, float referenceY, bool isTriplet, bool isRest,
    bool hasTonalMeaning, int32_t keySignature, int32_t staffSize, bool showsTripletMark)
{
    NoteLayout layout;
    layout.anchor = GNPoint { x, referenceY };
    if (length < 1)
        return layout;
    layout.empty = false;
    const float k = static_cast<float>(staffSize);
    const float s = k / 2;
    const float w = k / 6;

    // The value (1 whole ... 64 a 64th) and the glyph's own length E.
    int32_t value = 64;
    int32_t e = 1;
    // Doubles e to the largest power of two that fits the length, up to the 64 of a whole note. A
    // length of 24 ends with e = 16 and value = 4, a quarter, and leaves 8 for the dots.
    while (length >= 2 * e && value > 1) {
        e *= 2;
        value /= 2;
    }
    int32_t dots = 0;
    int32_t remainder = 0;
    if (e > 1) {
        remainder = length - e;
        e /= 2;
        // Each dot is worth half of the one before. Length 28 is a quarter with 12 left, and two
        // dots take 8 and 4. Length 20 leaves 4, less than the first dot's 8, so it gets no dot
        // and a remainder of 4. A dot worth a single 64th is never placed, as e has to stay above
        // 1.
        while (e > 1 && remainder >= e) {
            ++dots;
            remainder -= e;
            e /= 2;
        }
    }
    // A whole note keeps at most one dot; the 64ths of dropped dots are not
    // given back to the remainder.
    if (value == 1 && dots >= 2)
        dots = 0;
    layout.remainder = remainder;
    // 0 whole, 1 half, ... 6 a 64th.
    const int32_t rank = static_cast<int32_t>(std::log2(value) + 0.5);

    float y = referenceY;
    int32_t glyph = 0;
    if (isRest) {
        y = hasTonalMeaning ? referenceY - 5 * s : referenceY;
        glyph = rank <= 1 ? 14 : 15 + (rank - 2);
        GNPoint offset = SVScoreNoteImages::getGlyphOffset(glyph, staffSize);
        GNPoint topLeft { x + offset.x, y + offset.y };
        // Whole and half rests share glyph 14, so only this shift of two thirds of a staff space
        // tells them apart.
        if ((rank == 0 && !hasTonalMeaning) || (rank == 1 && hasTonalMeaning))
            topLeft.y += 4 * w;
        layout.main = PlacedGlyph { glyph, topLeft };
    } else {
        int32_t step = 6;
        if (hasTonalMeaning) {
            const int32_t octave = floorDivide(pitch, 12);
            const int32_t pitchClass = pitch - 12 * octave;
            const Spelling& spelling = keySignature < 0 ? kFlatSpellings[pitchClass] : kSharpSpellings[pitchClass];
            // Pitch 0 is the reference C. Pitch 13 in a key without signs is octave 1, class 1,
            // spelled as step 0 with a sharp, so it lands on step 7.
            step = spelling.step + 7 * octave;
            y = referenceY - static_cast<float>(step) * s;
            if (const int32_t sign = accidentalAgainstKey(pitchClass, keySignature, spelling)) {
                layout.hasAccidental = true;
                layout.accidental.glyph = sign;
            }
            // Steps 0 and -1 need one ledger line and step -2 a second. Above the staff the lines
            // start at step 12, so step 11 needs none.
            if (step <= 0) {
                for (int32_t i = 0; i < (2 - step) / 2; ++i)
                    layout.ledgerYs.push_back(referenceY + static_cast<float>(i) * k);
            } else if (step > 11) {
                for (int32_t i = 0; i < (step - 10) / 2; ++i)
                    layout.ledgerYs.push_back(referenceY - static_cast<float>(6 + i) * k);
            }
            layout.ledgerLeft = x - 5 * w;
            layout.ledgerRight = x + 5 * w;
        }
        // Glyphs 2 to 7 have the stem up and 8 to 13 the stem down, each from half to 64th. The
        // stem turns down from step 6, the middle line.
        glyph = rank == 0 ? 1 : (step < 6 ? 2 : 8) + (rank - 1);
        // On the staff of 3, notes in the spaces use their own variants, 25 to 37. The number has
        // to change before the offset lookup below, which has separate rows for them.
        if (staffSize == 3 && (step % 2 != 0))
            glyph += 24;
        const GNPoint offset = SVScoreNoteImages::getGlyphOffset(glyph, staffSize);
        layout.main = PlacedGlyph { glyph, GNPoint { x + offset.x, y + offset.y } };
        if (isTriplet && showsTripletMark) {
            layout.hasTripletMark = true;
            layout.tripletMark = GNPoint { layout.main.topLeft.x + 2 * w, layout.main.topLeft.y - w };
        }
        // The sign goes left of the main glyph's edge, but its height follows the note's y, since
        // the image of a stem-up note begins far above the head.
        if (layout.hasAccidental) {
            const GNPoint sign = SVScoreNoteImages::getGlyphOffset(layout.accidental.glyph, staffSize);
            layout.accidental.topLeft = GNPoint { layout.main.topLeft.x + sign.x, y + sign.y };
        }
    }
    // Dots go by the left edge of the main glyph: on the staff of 6 the first lies 9 to the right
    // of it and the next 4 further.
    const GNPoint dotOffset = SVScoreNoteImages::getGlyphOffset(kDot, staffSize);
    for (int32_t i = 0; i < dots; ++i)
        layout.dots.push_back(PlacedGlyph { kDot,
            GNPoint { layout.main.topLeft.x + 9 * w + 4 * w * static_cast<float>(i), y + dotOffset.y } });
    layout.anchor = GNPoint { x, y };
    return layout;
}

void drawLayout(const NoteLayout& layout, SVScoreNoteImages* glyphs, int32_t staffSize)
{
    if (layout.empty)
        return;
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (context && !layout.ledgerYs.empty()) {
        context->setColor(GNColor::getBlackColor());
        context->setLineWidth(1);
        for (float y : layout.ledgerYs)
            context->drawLine(layout.ledgerLeft, y, layout.ledgerRight, y);
    }
    auto draw = [&](const PlacedGlyph& placed) {
        if (glyphs)
            glyphs->drawGlyphImage(SVScoreNoteImages::getGlyphImageIndex(placed.glyph, staffSize), placed.topLeft);
    };
    draw(layout.main);
    if (context && layout.hasTripletMark) {
        context->setColor(GNColor::getBlackColor());
        context->setFont(GNFont::getSystemFont());
        context->drawStringAtPoint(GNString::createStaticWithConstCString("3"), layout.tripletMark.x, layout.tripletMark.y);
    }
    if (layout.hasAccidental)
        draw(layout.accidental);
    for (const PlacedGlyph& dot : layout.dots)
        draw(dot);
}

// Grows `bounds` (empty when `started` is false) by the rectangle.
void unite(GNRect& bounds, bool& started, GNRect rect)
{
    // The first rectangle replaces the caller's 1 x 1 fallback, so the fallback never enlarges a
    // real result.
    if (!started) {
        bounds = rect;
        started = true;
        return;
    }
    const float left = std::min(bounds.origin.x, rect.origin.x);
    const float top = std::min(bounds.origin.y, rect.origin.y);
    const float right = std::max(bounds.origin.x + bounds.size.width, rect.origin.x + rect.size.width);
    const float bottom = std::max(bounds.origin.y + bounds.size.height, rect.origin.y + rect.size.height);
    bounds = GNRect { { left, top }, { right - left, bottom - top } };
}

void uniteLayout(GNRect& bounds, bool& started, const NoteLayout& layout)
{
    if (layout.empty)
        return;
    const GNPoint g = layout.main.topLeft;
    unite(bounds, started, GNRect { g, { 16, 30 } });
    if (layout.hasTripletMark)
        unite(bounds, started, GNRect { { g.x, g.y - 9 }, { 16, 9 } });
    if (layout.hasAccidental)
        unite(bounds, started, GNRect { layout.accidental.topLeft, { 7, 20 } });
    for (const PlacedGlyph& dot : layout.dots)
        unite(bounds, started, GNRect { dot.topLeft, { 10, 10 } });
}

// The single notes a note with ties turns into, shared by drawing and
// measuring.
struct TiedParts {
    NoteLayout first;
    bool hasSecond = false;
    NoteLayout second;
    bool hasTie = false;
    bool hasRemainder = false;
    NoteLayout remainder;
};

TiedParts layoutTiedNote(int32_t pitch, int32_t keySignature, int32_t nextBarPosition, float nextBarX,
    bool hasTonalMeaning, float pixelsPerQuarter, int32_t staffSize, bool drawsRemainder, bool showsTripletMark,
    float x, float referenceY, bool isRest, int32_t length, int32_t position)
{
    TiedParts parts;
    parts.first.anchor = GNPoint { x, referenceY };
    if (length < 1)
        return parts;
    // A quarter's 3072 quanta divide by 3, but its triplet parts do not: an eighth triplet is
    // 1024. Scaled by 3 / 2 it becomes 1536, which is 8 64ths, a plain eighth.
    const bool isTriplet = length % 3 != 0 || position % 3 != 0;
    if (isTriplet)
        length = length * 3 / 2;
    const bool crosses = position < nextBarPosition && nextBarPosition < position + length;
    if (!crosses || isTriplet) {
        const int32_t sixtyFourths = length / kQuantaPer64th;
        parts.first = layoutNote(sixtyFourths, pitch, x, referenceY, isTriplet, isRest, hasTonalMeaning,
            keySignature, staffSize, showsTripletMark);
        const int32_t remainder = parts.first.remainder;
        if (drawsRemainder && remainder > 0 && !isTriplet) {
            // The rest starts where the drawn value ends, a 64th being 1 / 16 of a quarter. 3840
            // quanta are 20 64ths, a quarter with a remainder of 4, so a sixteenth rest begins
            // pixelsPerQuarter to the right, cut to whole pixels.
            const auto restX = x
                + std::trunc(static_cast<float>(sixtyFourths - remainder) * 0.0625f * pixelsPerQuarter);
            parts.hasRemainder = true;
            parts.remainder = layoutNote(remainder, pitch, restX, referenceY, false, true, hasTonalMeaning,
                keySignature, staffSize, showsTripletMark);
        }
        return parts;
    }
    // A note of 6144 quanta at 9216 with the bar line at 12288 becomes two parts of 3072, a
    // quarter on each side.
    parts.first = layoutNote((nextBarPosition - position) / kQuantaPer64th, pitch, x, referenceY, false, isRest,
        hasTonalMeaning, keySignature, staffSize, showsTripletMark);
    parts.hasSecond = true;
    parts.second = layoutNote((position + length - nextBarPosition) / kQuantaPer64th, pitch, nextBarX, referenceY,
        false, isRest, hasTonalMeaning, keySignature, staffSize, showsTripletMark);
    parts.hasTie = !isRest;
    return parts;
}

} // namespace

GNPoint SVDrawScoreNote(int32_t length, int32_t pitch, SVScoreNoteImages* glyphs, float x, float referenceY,
    bool isTriplet, bool isRest, bool hasTonalMeaning, int32_t keySignature, int32_t staffSize,
    bool showsTripletMark, int32_t* unrepresented)
{
    const NoteLayout layout = layoutNote(length, pitch, x, referenceY, isTriplet, isRest, hasTonalMeaning,
        keySignature, staffSize, showsTripletMark);
    drawLayout(layout, glyphs, staffSize);
    if (unrepresented)
        *unrepresented = layout.remainder;
    return layout.anchor;
}

void SVDrawScoreNoteWithTies(SVScoreNoteImages* glyphs, int32_t pitch, int32_t keySignature,
    int32_t nextBarPosition, float nextBarX, bool hasTonalMeaning, float pixelsPerQuarter, int32_t staffSize,
    bool drawsRemainder, bool showsTripletMark, float x, float referenceY, bool isRest, int32_t length,
    int32_t position)
{
    const TiedParts parts = layoutTiedNote(pitch, keySignature, nextBarPosition, nextBarX, hasTonalMeaning,
        pixelsPerQuarter, staffSize, drawsRemainder, showsTripletMark, x, referenceY, isRest, length, position);
    drawLayout(parts.first, glyphs, staffSize);
    if (parts.hasRemainder)
        drawLayout(parts.remainder, glyphs, staffSize);
    if (parts.hasSecond)
        drawLayout(parts.second, glyphs, staffSize);
    if (parts.hasTie)
        SVDrawScoreTie(staffSize, parts.first.anchor.x, parts.first.anchor.y, nextBarX);
}

GNRect SVGetScoreNoteBounds(int32_t length, int32_t pitch, float x, float referenceY, bool isTriplet,
    bool isRest, bool hasTonalMeaning, int32_t keySignature, bool showsTripletMark)
{
    const NoteLayout layout = layoutNote(length, pitch, x, referenceY, isTriplet, isRest, hasTonalMeaning,
        keySignature, 6, showsTripletMark);
    GNRect bounds { { x, referenceY }, { 1, 1 } };
    bool started = false;
    uniteLayout(bounds, started, layout);
    return bounds;
}

GNRect SVGetScoreNoteWithTiesBounds(int32_t pitch, int32_t keySignature, int32_t nextBarPosition,
    float nextBarX, bool hasTonalMeaning, float pixelsPerQuarter, bool drawsRemainder, bool showsTripletMark,
    float x, float referenceY, bool isRest, int32_t length, int32_t position)
{
    const TiedParts parts = layoutTiedNote(pitch, keySignature, nextBarPosition, nextBarX, hasTonalMeaning,
        pixelsPerQuarter, 6, drawsRemainder, showsTripletMark, x, referenceY, isRest, length, position);
    GNRect bounds { { x, referenceY }, { 1, 1 } };
    bool started = false;
    uniteLayout(bounds, started, parts.first);
    if (parts.hasRemainder)
        uniteLayout(bounds, started, parts.remainder);
    if (parts.hasSecond)
        uniteLayout(bounds, started, parts.second);
    return bounds;
}

void SVDrawScoreKeySignature(int32_t count, SVScoreNoteImages* glyphs, float x, float referenceY)
{
    if (count == 0 || !glyphs)
        return;
    const int32_t magnitude = std::min(7, std::abs(count));
    // The signs move closer as their number grows: three take 6 each, four take 5, and five or
    // more take 4, so seven span 28.
    float spacing = 7;
    if (magnitude > 2)
        spacing = 6;
    if (magnitude > 3)
        spacing = 5;
    if (magnitude > 4)
        spacing = 4;
    const int32_t sign = count < 0 ? kFlat : kSharp;
    const GNPoint offset = SVScoreNoteImages::getGlyphOffset(sign, 6);
    float current = x + 1;
    for (int32_t i = 0; i < magnitude; ++i) {
        const int32_t pitchClass = count < 0 ? kFlatOrder[i] : kSharpOrder[i];
        const int32_t step = count < 0 ? kFlatSignatureSteps[pitchClass] : kSharpSignatureSteps[pitchClass];
        // On the staff of 6 the glyph number is also the image index, and a step is 3 high. The
        // first flat lies on step 6, so its image starts 18 + 12 = 30 above the reference.
        glyphs->drawGlyphImage(sign, GNPoint { current, referenceY - 3 * static_cast<float>(step) + offset.y });
        current += spacing;
    }
}

void SVDrawScoreTie(int32_t staffSize, float x1, float y, float x2)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    const double h = staffSize / 6.0;
    const double g = 0.45 * (x2 - x1);
    const double l = 4 * h;
    // m is how far the circle's centre lies above the chord, for an arc of half chord g and depth
    // l. A span of 100 on the staff of 6 gives g = 45, l = 4, m = 251.125 and a radius of 255.125,
    // so the arc dips 4 below its chord.
    double m = (g * g - l * l) / (2 * l);
    // For a short tie the centre moves away, which flattens the arc. A span of 20 gives g = 9 and
    // m = 8.125, a ratio of 1.11, and m becomes 12.86. The test for 0 has to come first, as it
    // guards the division.
    if (m == 0 || std::abs(g / m) > 0.7)
        m = g / 0.7;
    const double r = std::sqrt(g * g + m * m);
    const double centreX = (x1 + x2) / 2.0;
    const double centreY = y + 3 * h - m;
    const double step = std::max(3 * h, 0.5);
    const double right = x2 - 3 * h;
    const double left = x1 + 3 * h;
    auto arcY = [&](double px) {
        const double dx = px - centreX;
        // Larger y is lower, so the positive root takes the bottom half of the circle. The clamp
        // keeps the root real for a point beside the circle.
        return static_cast<float>(centreY + std::sqrt(std::max(0.0, r * r - dx * dx)));
    };
    context->setColor(GNColor::getBlackColor());
    context->setLineWidth(1);
    context->beginPath();
    context->moveToPoint(static_cast<float>(right), arcY(right));
    for (double px = right - step; px > left; px -= step)
        context->lineToPoint(static_cast<float>(px), arcY(px));
    context->lineToPoint(static_cast<float>(left), arcY(left));
    context->closePath();
    context->strokePath();
}

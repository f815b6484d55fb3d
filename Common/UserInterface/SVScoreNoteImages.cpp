/*
 * Keeps the images of the score glyphs in a list and draws them by index. They are gathered when
 * the shared instance is made: a named image from the appearance or the application is preferred,
 * and where there is none the figure is drawn with lines and curves. getGlyphImageIndex turns a
 * glyph number into a list index, glyphOfIndex turns it back, and the offset table ties an image
 * to the anchor of its note. The mappings, the names and the table have to change together.
 */
#include "Common/UserInterface/SVScoreNoteImages.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTask.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

GN_DEFINE_CLASS(SVScoreNoteImages, GNObject)
{
}

namespace {

SVScoreNoteImages* gSharedInstance = nullptr;
bool gExitHandlerRegistered = false;

void releaseSharedInstanceAtExit(void*)
{
    // The global is cleared before the release, so no pointer to a dead object stays behind.
    if (SVScoreNoteImages* images = std::exchange(gSharedInstance, nullptr))
        images->release();
}

// An offset leads from the anchor, which is the head for a note, to the top-left corner of the
// image. A stem-up quarter on the staff of 6, glyph 3, starts 4 left of its anchor and 22 above
// it.
struct OffsetRow {
    int32_t firstGlyph;
    int32_t lastGlyph;
    GNPoint large;   // staff size 6
    GNPoint small;   // staff size 3
    GNPoint tiny;    // staff size 2
};

constexpr GNPoint kNone { 0, 0 };

// The ranges do not overlap, so the order of the rows is free. Together they cover glyphs 1 to 37.
constexpr OffsetRow kOffsets[] = {
    { 1, 1, { -4, -3 }, { -2, -1 }, { -1, -1 } },
    { 8, 14, { -4, -3 }, { -2, -1 }, { -1, -1 } },
    { 2, 2, { -4, -21 }, { -2, -10 }, { -1, -7 } },
    { 3, 5, { -4, -22 }, { -2, -11 }, { -1, -7 } },
    { 6, 6, { -4, -25 }, { -2, -12 }, { -1, -8 } },
    { 7, 7, { -4, -31 }, { -2, -15 }, { -1, -10 } },
    { 15, 15, { -3, -12 }, { -2, -6 }, { -1, -4 } },
    { 16, 16, { -4, -10 }, { -2, -5 }, { -1, -3 } },
    { 17, 17, { -7, -9 }, { -3, -4 }, { -2, -3 } },
    { 18, 19, { -11, -10 }, { -6, -5 }, { -4, -3 } },
    { 20, 20, { -8, -9 }, { -4, -4 }, { -3, -3 } },
    { 21, 21, { -8, -12 }, { -4, -6 }, { -3, -4 } },
    { 22, 22, { -7, -8 }, { -3, -4 }, { -2, -3 } },
    { 23, 23, { -1, -1 }, { -1, -1 }, { -1, -1 } },
    { 24, 24, { -10, -39 }, { -5, -20 }, { -3, -13 } },
    // The "a" variants exist on the staff of 3 only.
    { 25, 25, kNone, { -2, -1 }, kNone },
    { 32, 37, kNone, { -2, -1 }, kNone },
    { 26, 26, kNone, { -2, -10 }, kNone },
    { 27, 29, kNone, { -2, -11 }, kNone },
    { 30, 30, kNone, { -2, -12 }, kNone },
    { 31, 31, kNone, { -2, -15 }, kNone },
};

// --- The drawn artwork -------------------------------------------------------------------
// Each glyph is drawn at the scale of its staff (1 for the large set, 0.5
// for the small one) around its anchor, which lies at minus the glyph's
// offset inside the image.

struct Pen {
    GNGraphicsContext* context;
    GNPoint anchor;
    float scale;

    // Figures are given in the units of the staff of 6 with the anchor at 0, 0; negative y is up.
    GNPoint at(float x, float y) const { return GNPoint { anchor.x + x * scale, anchor.y + y * scale }; }

    // An outline is stroked with the width already set on the context, so callers set it first. A
    // negative tilt lifts the right side of the ellipse.
    void ellipse(float cx, float cy, float rx, float ry, bool filled, float tilt = -0.35f) const
    {
        context->beginPath();
        constexpr int kSteps = 24;
        for (int i = 0; i <= kSteps; ++i) {
            const double a = 2 * std::numbers::pi * i / kSteps;
            const double ex = rx * std::cos(a);
            const double ey = ry * std::sin(a);
            const auto px = static_cast<float>(ex * std::cos(tilt) - ey * std::sin(tilt));
            const auto py = static_cast<float>(ex * std::sin(tilt) + ey * std::cos(tilt));
            const GNPoint p = at(cx + px, cy + py);
            if (i == 0)
                context->moveToPoint(p.x, p.y);
            else
                context->lineToPoint(p.x, p.y);
        }
        context->closePath();
        if (filled)
            context->fillPath();
        else
            context->strokePath();
    }

    void line(float x1, float y1, float x2, float y2, float width) const
    {
        // The width stays set on the context after the call. The floor of 1 keeps half-scale
        // strokes from falling below a full pixel.
        context->setLineWidth(std::max(1.0f, width * scale));
        const GNPoint a = at(x1, y1);
        const GNPoint b = at(x2, y2);
        context->drawLine(a.x, a.y, b.x, b.y);
    }

    void polygon(std::initializer_list<GNPoint> points) const
    {
        context->beginPath();
        bool first = true;
        for (GNPoint point : points) {
            const GNPoint p = at(point.x, point.y);
            if (first)
                context->moveToPoint(p.x, p.y);
            else
                context->lineToPoint(p.x, p.y);
            first = false;
        }
        context->closePath();
        context->fillPath();
    }
};

// A note head with its stem and flags; flags 0 for half and quarter notes.
void drawNote(const Pen& pen, bool hollow, bool stemUp, int32_t flags, float stemLength, bool whole = false)
{
    if (whole) {
        pen.context->setLineWidth(std::max(1.0f, 1.5f * pen.scale));
        pen.ellipse(0, 0, 4.2f, 2.6f, false, 0.3f);
        return;
    }
    if (hollow) {
        pen.context->setLineWidth(std::max(1.0f, 1.3f * pen.scale));
        pen.ellipse(0, 0, 3.6f, 2.3f, false);
    } else {
        pen.ellipse(0, 0, 3.8f, 2.6f, true);
    }
    const float stemX = stemUp ? 3.4f : -3.4f;
    const float tipY = stemUp ? -stemLength : stemLength;
    pen.line(stemX, stemUp ? -0.5f : 0.5f, stemX, tipY, 1.1f);
    for (int32_t i = 0; i < flags; ++i) {
        // Flags start at the stem's tip and follow each other 4 units towards the head. dy mirrors
        // them for a stem that points down, while they stay on its right either way.
        const float y = tipY + (stemUp ? 4.0f : -4.0f) * static_cast<float>(i);
        const float dy = stemUp ? 1 : -1;
        pen.polygon({ GNPoint { stemX, y }, GNPoint { stemX + 4.5f, y + 5 * dy }, GNPoint { stemX + 4.0f, y + 8 * dy },
            GNPoint { stemX + 3.2f, y + 5.8f * dy }, GNPoint { stemX, y + 2.2f * dy } });
    }
}

// A rest with a hooked stroke per flag: 1 for an eighth, up to 4 for a 64th.
void drawFlaggedRest(const Pen& pen, int32_t flags)
{
    const float top = 0;
    for (int32_t i = 0; i < flags; ++i) {
        const float y = top + 4.0f * static_cast<float>(i);
        const float x = -1.5f * static_cast<float>(i);
        pen.ellipse(x, y + 1.5f, 1.6f, 1.6f, true, 0);
        pen.line(x, y + 3, x + 5, y + 1.5f, 1.1f);
    }
    // The stem grows with the hooks: one gives bottom = 9 and a stem down to y = 11, four give 21
    // and 23.
    const float bottom = 4.0f * static_cast<float>(flags) + 5;
    pen.line(5, 1.5f, 5 - 0.4f * bottom, bottom + 2, 1.2f);
}

void drawGlyph(const Pen& pen, int32_t glyph)
{
    if (glyph >= 25)
        glyph -= 24;  // the "a" variants: the same figures on a space
    switch (glyph) {
    case 1:
        drawNote(pen, true, true, 0, 0, true);
        return;
    case 14:
        pen.polygon({ GNPoint { -4, 0.5f }, GNPoint { 4, 0.5f }, GNPoint { 4, 3.5f }, GNPoint { -4, 3.5f } });
        return;
    case 15:  // the quarter rest's zigzag
        pen.context->setLineWidth(std::max(1.0f, 1.8f * pen.scale));
        pen.line(-1, 0, 3, 5, 2.0f);
        pen.line(3, 5, -0.5f, 10, 2.0f);
        pen.line(-0.5f, 10, 3, 15, 2.0f);
        pen.line(3, 15, 0, 16.5f, 1.5f);
        pen.line(0, 16.5f, 2.5f, 21, 1.5f);
        return;
    case 16:
    case 17:
    case 18:
    case 19:
        drawFlaggedRest(pen, glyph - 15);
        return;
    case 20:  // sharp
        pen.line(-1.5f, -7, -1.5f, 8, 1);
        pen.line(1.5f, -8, 1.5f, 7, 1);
        pen.line(-3.5f, -1.5f, 3.5f, -3.5f, 2);
        pen.line(-3.5f, 3.5f, 3.5f, 1.5f, 2);
        return;
    case 21:  // flat
        pen.line(-2.5f, -12, -2.5f, 3, 1.1f);
        // pen.line has just changed the line width, so the bowl needs its own set before the
        // stroke.
        pen.context->setLineWidth(std::max(1.0f, 1.4f * pen.scale));
        pen.context->beginPath();
        {
            const GNPoint a = pen.at(-2.5f, -1.5f);
            const GNPoint b = pen.at(1.5f, -4.5f);
            const GNPoint c = pen.at(3.5f, -1.0f);
            const GNPoint d = pen.at(-2.5f, 3);
            pen.context->moveToPoint(a.x, a.y);
            pen.context->curveToPoint(b.x, b.y, c.x, c.y, d.x, d.y);
        }
        pen.context->strokePath();
        return;
    case 22:  // natural
        pen.line(-2, -8, -2, 4, 1);
        pen.line(2, -4, 2, 8, 1);
        pen.line(-2, -1.5f, 2, -3, 2);
        pen.line(-2, 3, 2, 1.5f, 2);
        return;
    case 23:
        pen.ellipse(0, 0, 1.2f, 1.2f, true, 0);
        return;
    case 24: {  // treble clef: a spiral round the G line (3 steps above the anchor's C, 4 half spaces)
        pen.context->setLineWidth(std::max(1.0f, 1.6f * pen.scale));
        pen.context->beginPath();
        const float gY = -12;
        bool first = true;
        // The radius grows from 1 to 7.4 over 8.8 radians, about 1.4 turns. The path stays open,
        // so the points below carry on from the spiral's end in the same stroke.
        for (int i = 0; i <= 40; ++i) {
            const double a = std::numbers::pi * 0.5 + i * 0.22;
            const double r = 1.0 + 0.16 * i;
            const GNPoint p = pen.at(static_cast<float>(r * std::cos(a)), gY + static_cast<float>(r * std::sin(a)));
            if (first)
                pen.context->moveToPoint(p.x, p.y);
            else
                pen.context->lineToPoint(p.x, p.y);
            first = false;
        }
        for (const GNPoint q : { GNPoint { 3, -24 }, GNPoint { 4, -33 }, GNPoint { 1, -38 }, GNPoint { -2, -33 },
                 GNPoint { 0, -22 }, GNPoint { 1.5f, 2 }, GNPoint { 0, 6 }, GNPoint { -2.5f, 5 } }) {
            const GNPoint p = pen.at(q.x, q.y);
            pen.context->lineToPoint(p.x, p.y);
        }
        pen.context->strokePath();
        pen.ellipse(-2, 4.5f, 1.6f, 1.6f, true, 0);
        return;
    }
    default:
        break;
    }
    if (glyph >= 2 && glyph <= 13) {
        const bool up = glyph <= 7;
        const int32_t value = up ? glyph - 2 : glyph - 8;  // 0 half ... 5 64th
        // Each length is 2 less than the height of the matching stem-up offset in kOffsets, 19
        // against 21 for a half note, so the tip stays inside the image. A longer stem needs a
        // larger offset too.
        const float lengths[] = { 19, 20, 20, 20, 23, 29 };
        // An eighth is value 2 and gets one flag, a 64th is value 5 and gets four; the maximum
        // holds the half note at 0.
        drawNote(pen, value == 0, up, std::max(0, value - 1), lengths[value]);
    }
}

// The glyph number and staff size an image list index stands for.
void glyphOfIndex(int32_t index, int32_t* glyph, int32_t* staffSize)
{
    // Index 0 has no glyph of its own and repeats glyph 1. Index 27 is glyph 3 on the staff of 3,
    // and index 51 is glyph 27, the variant of the same note for the spaces.
    if (index <= 24) {
        *glyph = std::max(1, index);
        *staffSize = 6;
    } else if (index <= 48) {
        *glyph = index - 24;
        *staffSize = 3;
    } else {
        *glyph = index - 24;  // the "a" variants 25 ... 37
        *staffSize = 3;
    }
}

} // namespace

SVScoreNoteImages* SVScoreNoteImages::getSharedInstance()
{
    if (!gSharedInstance) {
        gSharedInstance = SVScoreNoteImages::allocAndInit().detach();
        if (!gExitHandlerRegistered) {
            gExitHandlerRegistered = true;
            GNTask::getCurrentTask()->addExitHandler(&releaseSharedInstanceAtExit, nullptr);
        }
    }
    return gSharedInstance;
}

// An unknown glyph or staff size answers 0, 0, which puts the image's corner on the anchor.
GNPoint SVScoreNoteImages::getGlyphOffset(int32_t glyph, int32_t staffSize)
{
    for (const OffsetRow& row : kOffsets) {
        if (glyph < row.firstGlyph || glyph > row.lastGlyph)
            continue;
        switch (staffSize) {
        case 6:
            return row.large;
        case 3:
            return row.small;
        case 2:
            return row.tiny;
        default:
            return kNone;
        }
    }
    return kNone;
}

int32_t SVScoreNoteImages::getGlyphImageIndex(int32_t glyph, int32_t staffSize)
{
    // The staff of 2 shares the images of the staff of 3 and differs only in its offsets. Variants
    // 25 to 37 become indices 49 to 61.
    return staffSize == 6 ? glyph : glyph + 24;
}

GNString* SVScoreNoteImages::getGlyphImageName(int32_t index)
{
    // Names count one higher than glyphs: index 3 is Note6_04, index 27 is Note3_04 and index 51
    // is Note3_04a.
    char name[16];
    if (index <= 24)
        std::snprintf(name, sizeof name, "Note6_%02d", std::max(1, index) + 1);
    else if (index <= 48)
        std::snprintf(name, sizeof name, "Note3_%02d", index - 24 + 1);
    else
        std::snprintf(name, sizeof name, "Note3_%02da", index - 48 + 1);
    return GNString::createWithCString(name);
}

void SVScoreNoteImages::initObject()
{
    GNObject::initObject();
    GNOwned<GNList> images = GNList::allocAndInit();
    // The position in the list is the image index, so each pass has to add exactly one image, in
    // this order.
    for (int32_t index = 0; index < kGlyphImageCount; ++index) {
        GNImage* image = findNamedImage(getGlyphImageName(index));
        if (!image)
            image = drawGlyphArtwork(index);
        images->addObject(image);
    }
    _glyphImages = std::move(images);
}

void SVScoreNoteImages::releaseObjects()
{
    _glyphImages.reset();
    GNObject::releaseObjects();
}

void SVScoreNoteImages::drawGlyphImage(int32_t index, GNPoint topLeft)
{
    // Without a list, as after releaseObjects, or with an index out of range the call does
    // nothing.
    if (!_glyphImages || index < 0 || index >= _glyphImages->getCount())
        return;
    static_cast<GNImage*>(_glyphImages->getObjectAtIndex(index))->drawAtPoint(topLeft);
}

GNImage* SVScoreNoteImages::findNamedImage(GNString* name)
{
    // Asking for a resource that does not exist logs a failure; the drawn
    // artwork stands in for names nobody supplies, so only names that exist
    // are asked for.
    if (GNAppearance* appearance = GNAppearance::getCurrentAppearance()) {
        // The appearance is asked first, so its images take the place of the application's.
        if (GNImage* image = appearance->getImageNamed(name))
            return image;
    }
    GNApplication* application = GNApplication::getApplication();
    if (application && application->getResourcePathForTypes(name, GNGetImageFileTypes()))
        return GNImage::getImageNamed(name);
    return nullptr;
}

GNImage* SVScoreNoteImages::drawGlyphArtwork(int32_t index)
{
    int32_t glyph = 0;
    int32_t staffSize = 0;
    glyphOfIndex(index, &glyph, &staffSize);
    const float scale = staffSize == 6 ? 1.0f : 0.5f;
    const GNPoint offset = getGlyphOffset(glyph, staffSize);
    // Room for the figure right of and below the anchor as well.
    const float width = std::ceil((glyph == 24 ? 24.0f : 16.0f) * scale);
    // The clef gets 24 x 56 and other figures 16 x 32, halved for the staff of 3.
    const float height = std::ceil((glyph == 24 ? 56.0f : 32.0f) * scale);
    GNImage* image = GNImage::create();
    image->initOffscreenWithSize(GNSize { width, height }, 32, true);
    // Drawing goes to the image between lockFocus and unlockFocus, so the two stay paired even
    // when there is no context.
    image->lockFocus();
    if (GNGraphicsContext* context = image->getGraphicsContext()) {
        context->saveGraphicsState();
        context->setColor(GNColor::getBlackColor());
        // Glyph 3 at full size has its anchor at 4, 22 in the image. A step on the staff of 3 is
        // 1.5 pixels, so notes in the spaces fall on half pixels, and their variants carry that
        // half inside the image.
        Pen pen { context, GNPoint { -offset.x, -offset.y + (glyph >= 25 ? 0.5f : 0.0f) }, scale };
        drawGlyph(pen, glyph);
        context->restoreGraphicsState();
    }
    image->unlockFocus();
    return image;
}

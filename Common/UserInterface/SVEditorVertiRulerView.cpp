/*
 * Draws the pitch ruler beside the note editor and turns clicks on it into key changes.
 * updateCachedImages renders one octave, from band boundaries and labels computed by the same
 * methods that others can ask for, and drawItemsInRect tiles that image and writes the octave
 * numbers on top. The first band's label box is kept from the rendering because the numbers are
 * placed by it, so the image has to be made first. While pitch assignment is active the keys
 * become buttons, numbers and base line are left out, and mouseDown responds.
 */
#include "Common/UserInterface/SVEditorVertiRulerView.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVEngineSettings.h"
#include "Common/UserInterface/SVPitchAxis.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

GN_DEFINE_CLASS(SVEditorVertiRulerView, SVDazuRulerView) { }

namespace {

// Pitch classes drawn as the dark keys of a keyboard.
bool isDarkKey(int32_t pitchClass)
{
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

GNColor* grey(float value)
{
    return GNColor::getColorWithRGB(value, value, value);
}

// A key: a horizontal shading from the start grey to white.
void drawKey(GNGraphicsContext* context, GNRect band, float width, float startGrey)
{
    context->setLineWidth(5);
    // Shades in slices of five pixels, the last one cut to the width. From a start grey of 0.3
    // over 40 pixels, the slice at 20 gets 0.3 + 0.7 * 0.5 = 0.65; the last slice stays a little
    // short of white.
    for (float x = 0; x < width; x += 5) {
        context->setColor(grey(startGrey + (1 - startGrey) * x / std::max(1.0f, width)));
        context->fillRect(x, band.origin.y, std::min(5.0f, width - x), band.size.height);
    }
}

// The label twice: a light copy one pixel right and down, then the dark one.
void drawEngraved(GNGraphicsContext* context, const std::string& text, GNRect rect, GNColor* light, GNColor* dark)
{
    GNString* string = GNString::createWithCString(text.c_str());
    context->setColor(light);
    // The light copy goes first, so that the dark text covers it where the two overlap.
    context->drawStringInRect(string, GNRect { { rect.origin.x + 1, rect.origin.y + 1 }, rect.size }, 0);
    context->setColor(dark);
    context->drawStringInRect(string, rect, 0);
}

} // namespace

SVEditorVertiRulerView::SVEditorVertiRulerView() = default;
SVEditorVertiRulerView::~SVEditorVertiRulerView() = default;

SVPitchAxis* SVEditorVertiRulerView::getPitchAxis()
{
    return dynamic_cast<SVPitchAxis*>(getClientView());
}

float SVEditorVertiRulerView::getRulerThickness()
{
    return 40;
}

std::vector<float> SVEditorVertiRulerView::getBandBoundaries(RKToneScale* scale, float height, float pixelsPerCent)
{
    std::vector<float> boundaries;
    const int32_t steps = scale ? scale->getNotesPerOctave() : 0;
    // No scale, or one without steps, gives an empty list; the callers test for 13 entries before
    // they index it.
    if (steps <= 0)
        return boundaries;
    // Steps beyond the scale's count continue in the next octave: with 7 steps, i = 8 is step 1
    // plus 1200 cents. The tuning offset is part of each term and drops out when step 0 is
    // subtracted.
    auto cents = [&](int32_t i) {
        return (i / steps) * 1200.0f + scale->getScaleNoteCentAtIndex(i % steps) + scale->getTuningOffset();
    };
    // The list runs from the bottom up, with y growing downward. For 12 even steps at 0.1 pixels
    // per cent and a height of 120, the boundaries are 120, 110 and so on down to 0.
    const float base = cents(0);
    for (int32_t i = 0; i <= 12; ++i)
        boundaries.push_back(height - std::round((cents(i) - base) * pixelsPerCent));
    return boundaries;
}

float SVEditorVertiRulerView::getLabelFontSize(float pixelsPerCent)
{
    // At 0.1 pixels per cent the size is 8; from 0.15 on it is 12.
    return std::min(12.0f, std::round(80 * pixelsPerCent));
}

int32_t SVEditorVertiRulerView::getPitchClassForPitch(float cents)
{
    // Rounded down rather than truncated, so that a pitch just below the
    // axis's lowest class still reads as the class below it.
    const int32_t pitch = static_cast<int32_t>(std::floor((cents + 50) / 100));
    // The remainder of a negative number is negative in C++, so 12 is added: pitch -1 becomes
    // class 11.
    return ((pitch % 12) + 12) % 12;
}

// Returns either twelve labels or none, so a caller needs to test just the count.
std::vector<SVEditorVertiRulerView::Label> SVEditorVertiRulerView::getBandLabels()
{
    std::vector<Label> labels;
    SVPitchAxis* axis = getPitchAxis();
    RKToneScale* scale = axis ? axis->getEditorToneScale() : nullptr;
    if (!scale)
        return labels;
    const float height = axis->getOctaveHeight();
    const std::vector<float> y = getBandBoundaries(scale, height, axis->getPixelsPerCent());
    if (y.size() != 13)
        return labels;
    // All label boxes get the height of the tallest band, so that the text has the same room in
    // narrow bands, even if it reaches past their edges.
    float tallest = 0;
    for (int32_t i = 0; i < 12; ++i)
        tallest = std::max(tallest, y[i] - y[i + 1]);
    // While assigning, the buttons are 11 pixels narrower than the ruler; updateCachedImages uses
    // the same width for them.
    const bool assigning = axis->isPitchAssignmentActive();
    const float width = getRulerThickness() - (assigning ? 11 : 0);
    for (int32_t i = 0; i < 12; ++i) {
        GNString* name = scale->getNoteNameForPitchClass(i, false);
        std::string text = name ? name->getCString() : "";
        // The key's base note is reduced to 0..11 before it is compared. A minor key gets an "m"
        // on its button; outside assignment, class 0 gets trailing blanks that match the leading
        // ones of the octave numbers drawn in the same box.
        const bool isKey = assigning && i == ((scale->getKeyBaseNote() % 12) + 12) % 12;
        if (isKey && scale->isMinor())
            text += "m";
        else if (!assigning && i == 0)
            text += "   ";
        // The band's label box, as tall as the tallest band plus two, centred on the band.
        const float middle = (y[i] + y[i + 1]) / 2;
        labels.push_back(Label { text, GNRect { { 0, middle - (tallest + 2) / 2 }, { width, tallest + 2 } } });
    }
    return labels;
}

void SVEditorVertiRulerView::updateCachedImages()
{
    SVPitchAxis* axis = getPitchAxis();
    RKToneScale* scale = axis ? axis->getEditorToneScale() : nullptr;
    const float height = axis ? std::round(axis->getOctaveHeight()) : 0;
    if (!scale || height < 1)
        return;
    const float thickness = getRulerThickness();
    resetCachedImages(thickness, height);
    // The drawing function captures nothing and reaches its objects through this struct, which
    // lives on the stack and is gone when this method returns.
    struct Pass {
        SVEditorVertiRulerView* ruler;
        SVPitchAxis* axis;
        RKToneScale* scale;
    } pass { this, axis, scale };
    addCachedImage(
        [](SVDazuRulerView*, GNSize size, void* info) {
            auto* p = static_cast<Pass*>(info);
            GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
            const std::vector<float> y = getBandBoundaries(p->scale, size.height, p->axis->getPixelsPerCent());
            const std::vector<Label> labels = p->ruler->getBandLabels();
            const bool assigning = p->axis->isPitchAssignmentActive();
            const bool snapping = p->axis->isPitchSnapping();
            const float keyWidth = size.width - (assigning ? 11 : 0);
            context->setFont(GNFont::getSystemFontOfSize(getLabelFontSize(p->axis->getPixelsPerCent())));
            GNAppearance* look = GNAppearance::getCurrentAppearance();
            const int32_t key = ((p->scale->getKeyBaseNote() % 12) + 12) % 12;
            // Both lists are checked because the loop indexes twelve labels and thirteen
            // boundaries.
            for (int32_t i = 0; i < 12 && y.size() == 13 && labels.size() == 12; ++i) {
                // The band's top edge is the boundary with the higher index, since y decreases as
                // the pitch rises.
                const GNRect band { { 0, y[i + 1] }, { keyWidth, y[i] - y[i + 1] } };
                if (assigning) {
                    if (look)
                        look->drawControlBezel(context, GNControlTypePushButton, band, 0, i == key ? 1 : 0, true,
                            i == key ? 1 : 0, false);
                    context->setColor(grey(0));
                    context->drawStringInRect(GNString::createWithCString(labels[i].text.c_str()), band,
                        GNTextAlignmentCenter);
                    continue;
                }
                drawKey(context, band, keyWidth, isDarkKey(i) ? (snapping ? 0.5f : 0.3f) : (snapping ? 0.8f : 0.7f));
                drawEngraved(context, labels[i].text, labels[i].rect, grey(snapping ? 0.8f : 0.9f),
                    grey(snapping ? 0.333f : 0.5f));
            }
            // The separating lines come after the keys, which would paint over them.
            if (!assigning) {
                context->setLineWidth(1);
                context->setColor(grey(0.666f));
                for (float at : y)
                    context->drawLine(0, at, size.width, at);
            }
        },
        &pass);
    const std::vector<Label> labels = getBandLabels();
    // Kept for getOctaveLabels, which shifts this box from octave to octave.
    if (!labels.empty())
        _firstBandRect = labels[0].rect;
    setHasCachedImages(true);
}

std::vector<SVEditorVertiRulerView::Label> SVEditorVertiRulerView::getOctaveLabels()
{
    std::vector<Label> labels;
    SVPitchAxis* axis = getPitchAxis();
    const float height = axis ? std::round(axis->getOctaveHeight()) : 0;
    if (!axis || height < 1)
        return labels;
    // The lowest octave's image ends at the pitch origin.
    const float top = axis->getPitchOriginY() - height;
    for (int32_t octave = 0; octave < 12; ++octave) {
        char text[32];
        std::snprintf(text, sizeof text, "   %d", octave - namedOctaveOffset);
        GNRect rect = _firstBandRect;
        // With the pitch origin at 1000 and octaves of 120 pixels, the box moves by 880 for the
        // lowest octave, by 760 for the next, and so on upward.
        rect.origin.y += top - octave * height;
        labels.push_back(Label { text, rect });
    }
    return labels;
}

void SVEditorVertiRulerView::drawItemsInRect(GNRect rect, GNList* images)
{
    SVPitchAxis* axis = getPitchAxis();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!axis || !context || !images || images->getCount() == 0)
        return;
    // The tiling is shifted by the same pitch origin that getOctaveLabels counts from, so that
    // numbers and tiles agree.
    tileImageInRect(static_cast<GNImage*>(images->getObjectAtIndex(0)), rect,
        convertSizeToAxis(GNSize { 0, axis->getPitchOriginY() }));
    if (axis->isPitchAssignmentActive())
        return;
    const bool snapping = axis->isPitchSnapping();
    context->setFont(GNFont::getSystemFontOfSize(getLabelFontSize(axis->getPixelsPerCent())));
    for (const Label& label : getOctaveLabels()) {
        // Labels outside the repainted rect are skipped; one that is partly inside is drawn whole.
        const GNRect shown = GNIntersectionRect(label.rect, rect);
        if (shown.size.width > 0 && shown.size.height > 0)
            drawEngraved(context, label.text, label.rect, grey(snapping ? 0.8f : 0.9f), grey(snapping ? 0.333f : 0.5f));
    }
}

void SVEditorVertiRulerView::drawRect(GNRect rect)
{
    SVDazuRulerView::drawRect(rect);
    // Drawn after the base class has put down the keys, so that the lines lie over them.
    drawBaseLine(rect);
}

void SVEditorVertiRulerView::drawBaseLine(GNRect rect)
{
    SVPitchAxis* axis = getPitchAxis();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context || (axis && axis->isPitchAssignmentActive()))
        return;
    const float thickness = getRulerThickness();
    const float top = rect.origin.y - 1, bottom = rect.origin.y + rect.size.height;
    context->setLineWidth(1);
    context->setColor(grey(0.333f));
    // The two rightmost columns of the ruler, 38 and 39 of 40: dark grey, then black.
    context->drawLine(thickness - 2, top, thickness - 2, bottom);
    context->setColor(grey(0));
    context->drawLine(thickness - 1, top, thickness - 1, bottom);
}

void SVEditorVertiRulerView::mouseDown(float, float y, int32_t modifierFlags, int32_t)
{
    SVPitchAxis* axis = getPitchAxis();
    if (!axis || !axis->isPitchAssignmentActive())
        return;
    // The image shows which button is the key, so it is discarded before the key changes.
    setDrawn(false);
    setHasCachedImages(false);
    setNeedsDisplay();
    // getPitchForY measures from pitch class 0, so the result can be turned into a class directly.
    // With Shift held the scale also switches between major and minor.
    axis->changeToneScaleKey(getPitchClassForPitch(axis->getPitchForY(y)), (modifierFlags & GNKeyFlagShift) != 0);
}

/*
 * Draws the pitch ruler from one cached octave and turns a press into a selection of notes.
 * updateCachedImages gets the band edges and the font, then renders twelve labels into an image
 * that drawItemsInRect repeats along the axis. An appearance change discards the image, since its
 * colour and font come from there. The press does not use the bands: it rounds pitches to equal
 * steps of 100 cents, so on an uneven scale a label's band and the range a press selects can
 * differ.
 */
#include "Orvo/OVEditorVertiRulerView.h"

#include "Orvo/OVSkinColor.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/UserInterface/SVEditorView.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

#include <algorithm>
#include <cmath>
#include <string>

GN_DEFINE_CLASS(OVEditorVertiRulerView, SVEditorVertiRulerView) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

constexpr const char* kAppearanceChanged = "GNAppearanceChangedNotification";
// The labels start this far from the ruler's left edge.
constexpr float kLabelInset = 5;

// The semitone a pitch (cents above the scale's first step) lies nearest
// to; below the first step the semitones count on downwards.
int32_t semitoneOf(float cents)
{
    // Rounds to the nearest hundred with the half going up: 149 gives 1 and 150 gives 2. Floor is
    // needed because a plain cast cuts towards zero: -60 gives -1 here, where a cast would give 0
    // and merge it with the first step.
    return static_cast<int32_t>(std::floor((cents + 50) / 100));
}

} // namespace

OVEditorVertiRulerView::OVEditorVertiRulerView() = default;
OVEditorVertiRulerView::~OVEditorVertiRulerView() = default;

void OVEditorVertiRulerView::initObject()
{
    SVEditorVertiRulerView::initObject();
    GNNotificationCenter::getDefaultCenter()->addObserver(this, str(kAppearanceChanged), nullptr);
}

void OVEditorVertiRulerView::releaseObjects()
{
    // Takes back the registration made in initObject, with the same name and object, before the
    // base class lets go of its own state.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, str(kAppearanceChanged), nullptr);
    SVEditorVertiRulerView::releaseObjects();
}

void OVEditorVertiRulerView::handleNotification(GNNotification* notification)
{
    // Other notifications go to the base class; the appearance change is dealt with here alone.
    if (!notification->getName()->isEqualToCString(kAppearanceChanged)) {
        SVEditorVertiRulerView::handleNotification(notification);
        return;
    }
    setDrawn(false);
    setHasCachedImages(false);
    setNeedsDisplay();
}

float OVEditorVertiRulerView::getRulerThickness()
{
    return 28;
}

// --- The octave image ------------------------------------------------------------------------

std::vector<float> OVEditorVertiRulerView::getBandEdges(RKToneScale* scale, float height, float pixelsPerCent)
{
    std::vector<float> edges = getBandBoundaries(scale, height, pixelsPerCent);
    // Twelve bands need thirteen edges. Any other count gives an empty result, on which
    // updateCachedImages makes no image.
    if (edges.size() != 13)
        return {};
    // A scale of other than 12 steps reaches past the octave (or stops short
    // of it) at its twelfth step: the upper edges move with that step to the
    // image's top, the bottom one stays.
    const float shift = edges[12];
    // Take a height of 120 with edge 1 at 110 and edge 12 at 10. The shift of 10 puts edge 12 at 0
    // and edge 1 at 100, and the bottom band, whose lower edge stays at 120, grows from 10 to 20
    // pixels.
    for (size_t i = 1; i < edges.size(); ++i)
        edges[i] -= shift;
    edges[0] = height;
    return edges;
}

GNString* OVEditorVertiRulerView::getLabelForPitchClass(RKToneScale* scale, int32_t pitchClass)
{
    GNString* name = scale ? scale->getNoteNameForPitchClass(pitchClass, false) : nullptr;
    std::string text = name ? name->getCString() : "";
    if (pitchClass == 0)
        text += "   ";
    return GNString::createWithCString(text.c_str());
}

GNFont* OVEditorVertiRulerView::getLabelFont(float pixelsPerCent)
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    GNFont* font = look ? look->getUserFont() : nullptr;
    if (!font)
        font = GNFont::getSystemFont();
    const float semitone = 100 * pixelsPerCent;
    // Shrinks a font but does not enlarge one. For a semitone of 8.6 pixels, a font 12 high is
    // replaced by one of trunc(9.1) = 9.
    if (font && font->getHeight() > semitone)
        font = font->getFontWithHeight(std::trunc(semitone + 0.5f));
    return font;
}

void OVEditorVertiRulerView::updateCachedImages()
{
    SVPitchAxis* axis = getPitchAxis();
    RKToneScale* scale = axis ? axis->getEditorToneScale() : nullptr;
    const float height = axis ? std::round(axis->getOctaveHeight()) : 0;
    // Without a scale, or with an octave that rounds to less than a pixel, this returns before
    // setHasCachedImages(true), so no image is reported as ready.
    if (!scale || height < 1)
        return;
    const std::vector<float> edges = getBandEdges(scale, height, axis->getPixelsPerCent());
    if (edges.empty())
        return;
    const float thickness = getRulerThickness();
    // The band of pitch class i: from edge i + 1 down to edge i, never of
    // negative height (a scale whose twelfth step lies far past the octave
    // turns its lowest edges over).
    auto band = [&](int32_t i) {
        const float top = edges[i + 1];
        // The extra pixel of height makes each band overlap the one below it, and it leaves a band
        // that has turned over one pixel high instead of negative.
        return GNRect { { 1, top }, { thickness + 1, std::max(0.0f, edges[i] - top) + 1 } };
    };
    _keyLabelRect = band(0);
    // The drawing function captures nothing and gets its data through the info pointer. This
    // struct and the band function live on the stack, so the image has to be rendered before this
    // method returns.
    struct Pass {
        RKToneScale* scale;
        GNFont* font;
        const decltype(band)& bandOf;
    } pass { scale, getLabelFont(axis->getPixelsPerCent()), band };
    resetCachedImages(thickness, height);
    addCachedImage(
        [](SVDazuRulerView*, GNSize, void* info) {
            auto* p = static_cast<Pass*>(info);
            GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
            context->setFont(p->font);
            context->setColor(OVGetSkinColor("lineColor"));
            for (int32_t i = 11; i >= 0; --i) {
                GNRect rect = p->bandOf(i);
                // The band starts at x = 1, so adding the inset less 1 puts the label's rectangle
                // exactly at kLabelInset.
                rect.origin.x += kLabelInset - 1;
                context->drawStringInRect(getLabelForPitchClass(p->scale, i), rect, GNTextAlignmentCenter);
            }
        },
        &pass);
    setHasCachedImages(true);
}

void OVEditorVertiRulerView::drawItemsInRect(GNRect rect, GNList* images)
{
    SVPitchAxis* axis = getPitchAxis();
    if (!axis || !images || images->getCount() == 0)
        return;
    tileImageInRect(static_cast<GNImage*>(images->getObjectAtIndex(0)), rect,
        convertSizeToAxis(GNSize { 0, axis->getPitchOriginY() }));
}

void OVEditorVertiRulerView::drawBaseLine(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    // The last pixel column inside the ruler's right edge.
    const float x = getBounds().size.width - 1;
    context->setLineWidth(1);
    context->setColor(OVGetSkinColor("lineColor"));
    context->drawLine(x, 0, x, rect.origin.y + rect.size.height);
}

// --- Selecting a pitch -------------------------------------------------------------------------

void OVEditorVertiRulerView::mouseDown(float, float y, int32_t, int32_t)
{
    auto* editor = dynamic_cast<SVEditorView*>(getClientView());
    RKDisplayRep* rep = editor ? editor->getCurrentMelodyRep() : nullptr;
    SVMelody* melody = editor ? editor->getCurrentMelody() : nullptr;
    if (!rep || !melody)
        return;
    // The pitch under the pointer is used as it comes, so it has to count from the scale's first
    // step already. The notes' pitches are brought to the same base in the loop below.
    const int32_t semitone = semitoneOf(editor->getPitchForY(y));
    RKToneScale* scale = editor->getEditorToneScale();
    const float firstStep = scale ? scale->getScaleNoteCentAtIndex(0) + scale->getTuningOffset() : 0;
    GNList* notes = GNList::create();
    GNList* all = melody->getNotes();
    for (int32_t i = 0; all && i < all->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(all->getObjectAtIndex(i));
        // With the first step at 20 cents, a note at 735 lies 715 above it and counts as semitone
        // 7. Octaves stay apart: the same name an octave higher is semitone 19.
        if (semitoneOf(note->getDisplayPitch() - firstStep) == semitone)
            notes->addObject(note);
    }
    // Clearing first makes the press replace the selection. A press on a semitone without notes
    // therefore leaves nothing selected.
    rep->deselectAllChildReps();
    rep->selectChildRepsOfItems(editor->getShownRepTypes(), notes);
    editor->refreshInspectors(0);
    editor->setNeedsDisplay();
}

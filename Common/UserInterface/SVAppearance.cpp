/*
 * Keeps the process's one current appearance and paints tile backgrounds, ruler bars, separators
 * and note colours with it. Style names map to class descriptions; the current object is made from
 * the stored preference on first demand, or as a plain SVAppearance when that yields none. A
 * switch deactivates and releases the old object, activates the new one and then announces the
 * change. Painters draw into the current graphics context and leave their colour and line width
 * set there.
 */
#include "Common/UserInterface/SVAppearance.h"

#include "Common/UserInterface/RKColorTable.h"
#include "Common/UserInterface/SVNoteShapeCache.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVAppearance, GNObject)
{
}

namespace {

constexpr const char* kStylePreference = "SVAppearanceStyle";
constexpr const char* kLightnessPreference = "SVUnselectedNoteLightness";
constexpr const char* kDidChangeNotification = "GNAppearanceDidChangeNotification";
// The built-in texture laid over each ruler tile.
constexpr int32_t kRulerTextureId = 13;
// Half-alpha blending of the ruler texture.
constexpr int32_t kRulerTextureOperation = GNCompositeSourceOverHalfAlpha;

// Style name → class description. Class-wide: one per process.
GNDictionary* gStyles = nullptr;
// Holds an owning reference, given up in setCurrentStyle() and removeAllStyles().
SVAppearance* gCurrent = nullptr;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNColor* rgb(float red, float green, float blue)
{
    return GNColor::getColorWithRGB(red, green, blue);
}

// Hue in turns, saturation and brightness 0..1.
void hsbToRgb(float hue, float saturation, float brightness, float& red, float& green, float& blue)
{
    // The hue is wrapped into one turn, so 1 and 0 are the same red, then split into six sectors
    // and a position f within the sector. The remainder by 6 catches a product that rounds up to
    // 6. For example, hue 0.8 gives h = 4.8: sector 4 with f = 0.8.
    float h = (hue - std::floor(hue)) * 6;
    int sector = static_cast<int>(h) % 6;
    float f = h - std::floor(h);
    float p = brightness * (1 - saturation);
    float q = brightness * (1 - saturation * f);
    float t = brightness * (1 - saturation * (1 - f));
    switch (sector) {
    case 0: red = brightness, green = t, blue = p; break;
    case 1: red = q, green = brightness, blue = p; break;
    case 2: red = p, green = brightness, blue = t; break;
    case 3: red = p, green = q, blue = brightness; break;
    case 4: red = t, green = p, blue = brightness; break;
    default: red = brightness, green = p, blue = q; break;
    }
}

// Painters fetch their context here, so they may be called only while one is current.
GNGraphicsContext* currentContext()
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "a current graphics context");
    return context;
}

void line(GNGraphicsContext* context, GNColor* color, float x1, float y1, float x2, float y2)
{
    context->setColor(color);
    context->drawLine(x1, y1, x2, y2);
}

} // namespace

// --- Styles ----------------------------------------------------------------------

void SVAppearance::registerStyle(GNString* className, GNString* styleName)
{
    // A class name without a description, or a missing style name, registers nothing.
    GNClassDescription* description = className ? getClassDescriptionWithName(className) : nullptr;
    if (!description || !styleName)
        return;
    if (!gStyles)
        gStyles = GNDictionary::allocAndInit().detach();
    // The key is copied if mutable, so a later change to the caller's string can't alter the
    // dictionary's key.
    gStyles->setObjectForKey(description, styleName->copyIfMutable());
}

GNList* SVAppearance::getStyleNames()
{
    return gStyles ? gStyles->getKeys() : GNList::create();
}

void SVAppearance::setCurrentStyle(GNString* styleName)
{
    auto* description = gStyles && styleName ? static_cast<GNClassDescription*>(gStyles->getObjectForKey(styleName))
                                              : nullptr;
    if (!description)
        return;
    // The new object is made before the old one is touched, so an unknown style or a class that is
    // no SVAppearance leaves the current appearance in place.
    auto* made = dynamic_cast<SVAppearance*>(createObjectWithClassName(description->getClassname()->getCString()));
    if (!made)
        return;
    SVAppearance* previous = gCurrent;
    // Cleared before the release so that the global never points to an object being torn down.
    gCurrent = nullptr;
    if (previous) {
        previous->deactivate();
        previous->release();
    }
    gCurrent = made;
    made->activate();
    // Posted only when one appearance replaces another; the first one is installed silently. The
    // new object is already active by then, so observers that ask for the current appearance get
    // it.
    if (previous)
        GNNotificationCenter::getDefaultCenter()->postNotificationWithName(str(kDidChangeNotification), made);
}

SVAppearance* SVAppearance::getCurrentAppearance()
{
    if (gCurrent)
        return gCurrent;
    // Without a preferences location (a headless host) the default style stands.
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // The stored name may belong to no registered style. setCurrentStyle() then does nothing, and
    // the test below falls back to the default.
    if (auto* style = preferences ? dynamic_cast<GNString*>(preferences->getObjectForKey(str(kStylePreference))) : nullptr)
        setCurrentStyle(style);
    if (!gCurrent) {
        gCurrent = SVAppearance::allocAndInit().detach();
        gCurrent->activate();
    }
    return gCurrent;
}

void SVAppearance::removeAllStyles()
{
    // Both globals are emptied before their objects are released. A later getCurrentAppearance()
    // starts over and, with no styles registered, makes the default.
    if (SVAppearance* current = gCurrent) {
        gCurrent = nullptr;
        current->deactivate();
        current->release();
    }
    if (GNDictionary* styles = gStyles) {
        gStyles = nullptr;
        styles->release();
    }
}

// --- Lifecycle -------------------------------------------------------------------

SVAppearance::SVAppearance() = default;
SVAppearance::~SVAppearance() = default;

void SVAppearance::initObject()
{
    GNObject::initObject();
    _colorTable = RKColorTable::allocAndInit();
    _colorTable->initialise();
    _noteShapes = std::make_unique<SVNoteShapeCache>();
}

void SVAppearance::releaseObjects()
{
    // Also covers an appearance released without a preceding deactivate().
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _colorTable.reset();
    _noteShapes.reset();
    GNObject::releaseObjects();
}

void SVAppearance::activate()
{
    GNNotificationCenter::getDefaultCenter()->addObserver(this, GNPreferences::getDidChangeNotificationName(), nullptr);
}

// Undoes activate() and drops the cached note shapes, which an appearance no longer in use doesn't
// need.
void SVAppearance::deactivate()
{
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    if (_noteShapes)
        _noteShapes->clear();
}

void SVAppearance::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    // Only a change of the lightness preference is passed on, as an appearance change. Changes of
    // other preferences end here and don't reach the base class.
    if (name && name->isEqual(GNPreferences::getDidChangeNotificationName())) {
        GNDictionary* info = notification->getUserInfo();
        auto* key = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("key"))) : nullptr;
        if (key && key->isEqualToCString(kLightnessPreference))
            GNNotificationCenter::getDefaultCenter()->postNotificationWithName(str(kDidChangeNotification), this);
        return;
    }
    GNObject::handleNotification(notification);
}

// --- Note colours ----------------------------------------------------------------

void SVAppearance::buildNoteColorTable()
{
    const int32_t count = _colorTable->getColorCount();
    float* red = _colorTable->getRedValues();
    float* green = _colorTable->getGreenValues();
    float* blue = _colorTable->getBlueValues();
    for (int32_t i = 0; i < count; ++i) {
        // Falls from 0.98 at the first entry; in about the last fiftieth of the table it would
        // reach zero or less, so it is held at 0.001.
        float c = (1.0f - static_cast<float>(i) / count) - 0.02f;
        if (c <= 0)
            c = 0.001f;
        // Dividing the arc sine by about half of pi brings f into 0..1. With 100 entries, entry 50
        // has c = 0.48 and f of about 0.32, giving hue 1.07, wrapped to 0.07, saturation 0.56 and
        // brightness 0.90. Over the table the hue runs from about 0.85 up through 1 and on to 0.2.
        float f = std::asin(c) / 1.570795f;
        float hue = 1.2f - 0.4f * f;
        while (hue > 1)
            hue -= 1;
        hsbToRgb(hue, std::sqrt(f), std::pow(1 - 0.9f * f, 0.3f), red[i], green[i], blue[i]);
    }
    // The first entry leaves the curve and becomes a dark red, (0.5, 0, 0).
    if (count > 0)
        hsbToRgb(1, 1, 0.5f, red[0], green[0], blue[0]);
    // Set last, once the channels are filled; getNoteColorAtFraction() tests this flag, so the
    // table is built on first use only.
    _colorTable->setCreatesColors(true);
}

GNColor* SVAppearance::getNoteColorAtFraction(float fraction)
{
    // The pictures of note shapes were drawn in the old colours, whichever
    // scheme builds the table.
    if (!_colorTable->createsColors()) {
        buildNoteColorTable();
        if (_noteShapes)
            _noteShapes->clear();
    }
    GNList* colors = _colorTable->getColors();
    const int32_t count = colors->getCount();
    // Fractions outside 0..1 get the end colours, and exactly 1 needs the clamp too: with 100
    // entries it gives 100, held at 99. The table must have at least one entry.
    int32_t index = std::clamp(static_cast<int32_t>(fraction * count), 0, count - 1);
    return static_cast<GNColor*>(colors->getObjectAtIndex(index));
}

void SVAppearance::setNoteColor(float fraction)
{
    currentContext()->setColor(getNoteColorAtFraction(fraction));
}

// Picks the painters' palette: true gives grey tiles and lines, and orange in setSeparatorColor();
// false gives blue tints.
bool SVAppearance::usesGrayShades()
{
    return true;
}

bool SVAppearance::drawsOpaqueImages()
{
    return true;
}

GNColor* SVAppearance::getAccentColor()
{
    static GNColor* const accent = GNColor::createColorWithRGB(0, 1, 0).detach();  // shared for the whole run
    return accent;
}

// --- Painters --------------------------------------------------------------------

void SVAppearance::drawBackgroundPattern(float width, float height, int32_t bandType, bool highlighted,
    int32_t drawingKind)
{
    // Kinds 1 and 3 are tinted red whatever usesGrayShades() says. Kind 3 with band type 1 is the
    // exception: it gets horizontal grey bands instead of columns.
    const bool definitionKind = drawingKind == 1 || drawingKind == 3;
    if (drawingKind == 3 && bandType == 1) {
        drawBandLines(width, height, 0.95f, 0.05f, [](float step) { return std::pow(step, 0.5f) * 0.4f + 0.6f; });
        return;
    }
    float depth = bandType == 2 ? (drawingKind == 3 ? (highlighted ? 0.3f : 0.45f) : (highlighted ? 0.4f : 0.6f))
                                : (highlighted ? 0.15f : 0.25f);
    float g = depth * 0.5f;
    // Narrow tiles get less contrast. The exponent exceeds 1 below a width of 40, and as g is
    // under 1 the power shrinks it: at width 10, g = 0.3 becomes about 0.20.
    if (width < 40)
        g = std::pow(g, std::pow(40 / width, 0.2f));
    const float m = 1 - g;
    const bool grey = usesGrayShades();
    float shade = g * 0.01f + m;
    for (int32_t x = 0; x < width; ++x) {
        if (grey) {
            // In the grey palette the ramp covers only the left third; beyond it shade keeps its
            // last value, so the rest is flat. With width 100, g = 0.3 and no highlight it rises
            // from about 0.78 to 0.88 at x = 32 and stays there.
            if (x < width * 0.33f)
                shade = highlighted ? std::pow(g * (x + 0.5f) / width + m, 0.7f)
                                    : std::pow(g * (1.4f * x + 0.5f) / width + m, 0.7f);
        } else {
            shade = g * (x + 0.5f) / width + m;
        }
        drawTileColumn(x, height,
            definitionKind ? rgb(1, shade, shade) : (grey ? rgb(shade, shade, shade) : rgb(shade, shade, 1)));
    }
}

void SVAppearance::drawBandLines(float width, float height, float spanFraction, float topFraction,
    float (*grey)(float step))
{
    GNGraphicsContext* context = currentContext();
    context->setLineWidth(1);
    const int32_t span = static_cast<int32_t>(height * spanFraction) & ~1;
    const int32_t top = static_cast<int32_t>(height * topFraction);
    const int32_t count = span / 2;
    for (int32_t i = 0; i < count; ++i) {
        const float shade = grey(static_cast<float>(i) / count);
        GNColor* color = rgb(shade, shade, shade);
        line(context, color, 0, static_cast<float>(top + i), width, static_cast<float>(top + i));
        line(context, color, 0, static_cast<float>(top + span - 1 - i), width, static_cast<float>(top + span - 1 - i));
    }
}

void SVAppearance::drawTileColumn(int32_t x, float height, GNColor* color)
{
    GNGraphicsContext* context = currentContext();
    // The line is wider than the one-unit step of the caller's loop, so columns overlap and leave
    // no gaps; each later column covers the excess of the one before.
    context->setLineWidth(5);
    line(context, color, x + 2.0f, 0, x + 2.0f, height);
}

void SVAppearance::drawShadedBars(float width, float height, int32_t beat, int32_t snapShade, bool highlighted)
{
    GNGraphicsContext* context = currentContext();
    // Each pair: the shade range of a bar's first beat, then of another beat.
    auto range = [beat, snapShade](const float (&noSnap)[2], const float (&withoutBeatSnap)[2],
                     const float (&withBeatSnap)[2]) {
        // A larger range makes a darker left edge, and the first beat (0) has the larger one of
        // each pair. With snapShade 2 and beat 3, the upper part gets 0.35 and the lower 0.65.
        const float(&pair)[2] = snapShade == 1 ? withoutBeatSnap : snapShade == 2 ? withBeatSnap : noSnap;
        return pair[beat ? 1 : 0];
    };
    auto columns = [&](float e, float y1, float y2) {
        for (int32_t x = 0; x < width; ++x) {
            // Rises from about 1 - e at the left to nearly 1 at the right. A highlighted tile
            // keeps red at 1, which turns the same ramp reddish.
            float shade = (x + 0.5f) / width * e + (1 - e);
            line(context, rgb(highlighted ? 1 : shade, shade, shade), x + 2.0f, y1, x + 2.0f, y2);
        }
    };
    context->setLineWidth(5);
    const float upper = range({ 0.5f, 0.25f }, { 0.4f, 0.2f }, { 0.6f, 0.35f });
    columns(upper, 0, height - 13);
    // The last 13 units have a stronger range of their own, unless the look is flat; then both
    // parts match and the dividing line below is left out.
    const float lower = _flat ? upper : range({ 0.8f, 0.6f }, { 0.75f, 0.55f }, { 0.85f, 0.65f });
    columns(lower, height - 13, height);
    context->setLineWidth(1);
    if (!_flat)
        line(context, rgb(0.5f, 0.5f, 0.5f), 0, height - 15, width, height - 15);
    // Stretched over the whole tile, and drawn last so that it lies on the bars and the line.
    // Without the image the tile simply stays untextured.
    if (GNImage* texture = GNImage::getImageWithResourceId(kRulerTextureId)) {
        GNSize size = texture->getSize();
        texture->compositeFromRectToRect(GNRect { { 0, 0 }, size }, GNRect { { 0, 0 }, { width, height } },
            kRulerTextureOperation);
    }
}

void SVAppearance::drawShadedBarsDefault(float width, float height, int32_t beat, int32_t snapShade)
{
    drawShadedBars(width, height, beat, snapShade, false);
}

void SVAppearance::drawBevelRect(float x1, float y1, float x2, float y2, int32_t drawingKind)
{
    GNGraphicsContext* context = currentContext();
    context->setLineWidth(1);
    // Draws a single line, not a rectangle. Only kind 1 is pink here; kind 3 takes the ordinary
    // colour, unlike in drawBackgroundPattern().
    GNColor* color = drawingKind == 1 ? rgb(1, 0.8f, 0.8f) : (usesGrayShades() ? rgb(0.9f, 0.9f, 0.9f) : rgb(0.8f, 0.8f, 1));
    line(context, color, x1, y1, x2, y2);
}

void SVAppearance::drawSeparatorLine(float x1, float y1, float x2, float y2)
{
    GNGraphicsContext* context = currentContext();
    // Made at the first call and kept for the rest of the process.
    static GNColor* const separator = usesGrayShades() ? GNColor::createColorWithRGB(0.85f, 0.85f, 0.85f).detach()
                                                       : GNColor::createColorWithRGB(0.85f, 0.85f, 1.0f).detach();
    context->setLineWidth(1);
    line(context, separator, x1, y1, x2, y2);
    // The white line is shifted in x only, so it gives an engraved edge to vertical separators.
    line(context, rgb(1, 1, 1), x1 + 1, y1, x2 + 1, y2);
}

// Only sets the context's colour; the caller draws the line. A null appearance stands for the
// current one.
void SVAppearance::setSeparatorColor(bool highlighted, SVAppearance* appearance, bool selected)
{
    GNGraphicsContext* context = currentContext();
    if (!appearance)
        appearance = getCurrentAppearance();
    if (appearance->usesGrayShades()) {
        if (selected)
            context->setColor(highlighted ? rgb(1, 0.75f, 0.5f) : rgb(1, 0.9f, 0.8f));
        else
            context->setColor(rgb(1, highlighted ? 0.3f : 0.5f, 0));
        return;
    }
    // Selected lines are paler than unselected ones, and highlighting deepens either, as in the
    // orange palette above.
    const float shade = selected ? (highlighted ? 0.5f : 0.8f) : (highlighted ? 0.0f : 0.3f);
    context->setColor(rgb(shade, shade, 1));
}

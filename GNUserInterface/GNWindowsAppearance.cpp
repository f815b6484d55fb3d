/*
 * Paints controls, borders and menus in the classic Windows manner, using system colours looked up
 * by index. drawControlBezel and drawControlKnob are the entries: each offers the control type to
 * a drawClassic routine, which answers false when it has no rendering, and the call then goes on
 * to GNAppearance. The renderings are built from filled rectangles and one-unit lines, with y
 * growing downwards and light falling from the upper left. Colours are checked against the system
 * at each request, while the GUI font is looked up once. Most drawing leaves its last colour set
 * in the context.
 */
#include "GNUserInterface/GNWindowsAppearance.h"

#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNScroller.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "Platform/PlatformSystemScheme.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(GNWindowsAppearance, GNAppearance) { }

namespace {

namespace Scheme = PlatformSystemScheme;

// The names the classic renderings use.
constexpr int32_t kFace = Scheme::ColorButtonFace;
constexpr int32_t kShadow = Scheme::ColorButtonShadow;
constexpr int32_t kHighlight = Scheme::ColorButtonHighlight;
constexpr int32_t kDarkShadow = Scheme::Color3DDarkShadow;
constexpr int32_t kWindow = Scheme::ColorWindow;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// A negative amount shrinks the rectangle: by -2, a 100 by 20 box at 0,0 becomes 96 by 16 at 2,2.
// Nothing stops a small box from reaching a negative size.
GNRect grown(GNRect rect, float by)
{
    return rectOf(rect.origin.x - by, rect.origin.y - by, rect.size.width + 2 * by, rect.size.height + 2 * by);
}

// The colour of an index through the current native look's cache, else
// made afresh.
GNColor* colorOf(int32_t index)
{
    // The cast gives null when another kind of look is current, and the colour then comes
    // uncached.
    if (auto* look = dynamic_cast<GNWindowsAppearance*>(GNAppearance::getCurrentAppearance()))
        return look->getSystemColor(index);
    return GNWindowsGetSystemColor(index);
}

// The line width for the length of a drawing.
class LineWidthScope {
public:
    LineWidthScope(GNGraphicsContext* context, float width)
        : _context(context)
        , _previous(context->getLineWidth())
    {
        context->setLineWidth(width);
    }
    // Runs on every way out of the enclosing block, so early returns in the drawing code need no
    // restore of their own.
    ~LineWidthScope() { _context->setLineWidth(_previous); }

private:
    // Not owned; the context must outlive the scope.
    GNGraphicsContext* _context;
    float _previous;
};

// Antialiasing on for the length of a drawing (the circular slider's discs).
class SmoothingScope {
public:
    explicit SmoothingScope(GNGraphicsContext* context)
        : _context(context)
        , _previous(context->isAntialiasing())
    {
        context->setAntialiasing(true);
    }
    ~SmoothingScope() { _context->setAntialiasing(_previous); }

private:
    GNGraphicsContext* _context;
    bool _previous;
};

// The four colours of a bevel (outer top-left, outer bottom-right, inner
// top-left, inner bottom-right); -1 draws none.
struct BevelColors {
    int32_t outerTopLeft;
    int32_t outerBottomRight;
    int32_t innerTopLeft;
    int32_t innerBottomRight;
};

constexpr BevelColors kNoBevel { -1, -1, -1, -1 };
constexpr BevelColors kSingleBevel { kShadow, kShadow, -1, -1 };
// Dark above and left with light below and right reads as sunken, since the light is taken to come
// from the upper left. The raised bevel turns this round.
constexpr BevelColors kSunkenBevel { kShadow, kHighlight, kDarkShadow, kFace };
// The inner pair is the outer pair swapped, which makes the frame look like a groove.
constexpr BevelColors kEtchedBevel { kShadow, kHighlight, kHighlight, kShadow };
constexpr BevelColors kRaisedBevel { kFace, kDarkShadow, kHighlight, kShadow };

// Maps a border style to its colours. Styles without a case, such as 0 and 10, get no bevel, so
// GNWindowsDrawBevel draws nothing for them.
BevelColors bevelOf(int32_t style)
{
    switch (style) {
    case 1: return kSingleBevel;
    case 2:
    case 8: return kSunkenBevel;
    case 3: return kEtchedBevel;
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
    case 11: return kRaisedBevel;
    case 12: return GNIsVisualStyleActive() ? kSingleBevel : kRaisedBevel;
    default: return kNoBevel;
    }
}

void setSystemColor(GNGraphicsContext* context, int32_t index)
{
    context->setColor(colorOf(index));
}

// A top line from x1 to x2 at y, leaving out the gap.
void topLine(GNGraphicsContext* context, float x1, float x2, float y, float gapX, float gapWidth)
{
    // No gap means one unbroken line. Otherwise a line from 0 to 99 with a gap of 50 at 8 becomes
    // 0 to 8 and 58 to 99. The pieces are not clipped, so the gap must lie between x1 and x2.
    if (gapWidth <= 0) {
        context->drawLine(x1, y, x2, y);
        return;
    }
    context->drawLine(x1, y, gapX, y);
    context->drawLine(gapX + gapWidth, y, x2, y);
}

} // namespace

// --- Free functions ---------------------------------------------------------------------

bool GNIsVisualStyleActive()
{
    // A fixed answer, so the callers here take their classic branch: style 12 is raised, and a
    // level meter is filled with the face colour.
    return false;
}

void GNWindowsDrawBevel(GNGraphicsContext* context, int32_t style, GNRect rect, float gapX, float gapWidth)
{
    // Style 11 is drawn outside the rectangle it is given, 3 units further out at each side and 4
    // at top and bottom.
    if (style == 11)
        rect = rectOf(rect.origin.x - 3, rect.origin.y - 4, rect.size.width + 6, rect.size.height + 8);
    float x = rect.origin.x;
    float y = rect.origin.y;
    float w = rect.size.width;
    float h = rect.size.height;
    if (w < 1 || h < 1)
        return;
    BevelColors colors = bevelOf(style);
    LineWidthScope width(context, 1);
    // The last column and row inside the box: x 10 with width 20 gives 29. Lines are drawn at
    // these positions, not at x + w.
    float r = x + w - 1;
    float b = y + h - 1;
    if (colors.outerTopLeft >= 0) {
        setSystemColor(context, colors.outerTopLeft);
        context->drawLine(x, b, x, y);
        topLine(context, x, r, y, gapX, gapWidth);
    }
    // Drawn after the top-left pair, so the two corners they share take the bottom-right colour.
    // In a box one unit wide, r equals x and this edge would cover the first one, hence the size
    // test.
    if (colors.outerBottomRight >= 0 && w > 1 && h > 1) {
        setSystemColor(context, colors.outerBottomRight);
        context->drawLine(r, y, r, b);
        context->drawLine(r, b, x, b);
    }
    // The inner pair lies one unit in and needs a third unit, or it would land on the outer edge.
    if (colors.innerTopLeft >= 0 && w > 2 && h > 2) {
        setSystemColor(context, colors.innerTopLeft);
        context->drawLine(x + 1, b - 1, x + 1, y + 1);
        topLine(context, x + 1, r - 1, y + 1, gapX, gapWidth);
    }
    // With a width of 3, r - 1 equals x + 1, so this edge would fall on the inner top-left one; it
    // needs at least a fourth unit.
    if (colors.innerBottomRight >= 0 && w > 3 && h > 3) {
        setSystemColor(context, colors.innerBottomRight);
        context->drawLine(r - 1, y + 1, r - 1, b - 1);
        context->drawLine(r - 1, b - 1, x + 1, b - 1);
    }
}

void GNWindowsDrawGrip(GNGraphicsContext* context, GNRect rect)
{
    // The colour and line width change several times below; the matching restore at the end hands
    // the context back as it came.
    context->saveGraphicsState();
    context->setLineWidth(1);
    float x = rect.origin.x;
    float y = rect.origin.y;
    float w = rect.size.width;
    float h = rect.size.height;
    // Read fresh each time.
    context->setColor(GNWindowsGetSystemColor(kFace));
    context->fillRect(x, y, w, h);
    bool horizontal = w > h;
    // Leaves 4 units free at each end and stops growing at 30: a bar 20 long gets lines of 12, a
    // bar 100 long gets 30. At 8 or less no lines are drawn, only the face.
    float length = std::min((horizontal ? w : h) - 8, 30.0f);
    if (length > 0) {
        float cx = x + w / 2;
        float cy = y + h / 2;
        const int32_t colors[] = { kHighlight, kShadow, kDarkShadow, kShadow };
        const float offsets[] = { -2, -1, 1, 2 };
        // Four parallel lines run along the bar, two on each side of its centre line, which itself
        // stays in the face colour.
        for (int i = 0; i < 4; ++i) {
            context->setColor(GNWindowsGetSystemColor(colors[i]));
            if (horizontal)
                context->drawLine(cx - length / 2, cy + offsets[i], cx + length / 2, cy + offsets[i]);
            else
                context->drawLine(cx + offsets[i], cy - length / 2, cx + offsets[i], cy + length / 2);
        }
    }
    context->restoreGraphicsState();
}

// --- The look ------------------------------------------------------------------------------

GNWindowsAppearance::GNWindowsAppearance() = default;

GNWindowsAppearance::~GNWindowsAppearance() = default;

void GNWindowsAppearance::releaseObjects()
{
    // An empty entry is what getSystemColor takes as not yet made, so clearing the references is
    // enough and the stored values can stay.
    for (CachedColor& cached : _colors)
        cached.color.reset();
    _guiFont.reset();
    GNAppearance::releaseObjects();
}

// Answers a colour from the cache, remaking it when the system value has changed. The cache entry
// holds the object, and a later change replaces it, so callers here ask again for each drawing
// instead of keeping the pointer.
GNColor* GNWindowsAppearance::getSystemColor(int32_t index)
{
    // An index outside the table has no entry to use; its colour is made without caching.
    if (index < 0 || index >= static_cast<int32_t>(_colors.size()))
        return GNWindowsGetSystemColor(index);
    CachedColor& cached = _colors[static_cast<size_t>(index)];
    // Read at every call, so a change of the system colours shows at the next drawing without any
    // notification.
    uint32_t value = Scheme::getColor(index);
    if (!cached.color || cached.value != value) {
        cached.value = value;
        // Red is in the lowest byte, then green, then blue, and the shifts bind before the masks.
        // The value 0x00FF8000 gives red 0, green 128/255 and blue 1.
        cached.color = GNColor::getColorWithRGB(static_cast<float>(value & 0xFF) / 255,
            static_cast<float>(value >> 8 & 0xFF) / 255, static_cast<float>(value >> 16 & 0xFF) / 255);
    }
    return cached.color;
}

GNFont* GNWindowsAppearance::getGuiFont()
{
    // The flag is set before the lookup and is separate from the pointer, so a font that cannot be
    // found is not searched for again at each call. The answer can be null, and the font getters
    // below then turn to the base look.
    if (!_guiFontTried) {
        _guiFontTried = true;
        _guiFont = GNFont::getFontWithName(str(Scheme::getGuiFontFamily()), 0, Scheme::getGuiFontSize());
    }
    return _guiFont;
}

GNString* GNWindowsAppearance::getTitle()
{
    return str("Windows");
}

GNString* GNWindowsAppearance::getIdentifier()
{
    return str("WindowsAppearance");
}

GNFont* GNWindowsAppearance::getSystemFont()
{
    GNFont* font = getGuiFont();
    return font ? font : GNAppearance::getSystemFont();
}

GNFont* GNWindowsAppearance::getSmallSystemFont()
{
    GNFont* font = getGuiFont();
    return font ? font : GNAppearance::getSmallSystemFont();
}

GNFont* GNWindowsAppearance::getUserFont()
{
    GNFont* font = getGuiFont();
    // Falls back to the small system font of the base, as getSmallSystemFont does.
    return font ? font : GNAppearance::getSmallSystemFont();
}

GNFont* GNWindowsAppearance::getFixedWidthFont()
{
    return GNFont::getVariableStockFontOfSize(12);
}

GNColor* GNWindowsAppearance::getBlackColor()
{
    return GNAppearance::getBlackColor();
}

GNColor* GNWindowsAppearance::getWhiteColor()
{
    return GNAppearance::getWhiteColor();
}

GNColor* GNWindowsAppearance::getDarkGrayColor()
{
    return getSystemColor(kDarkShadow);
}

GNColor* GNWindowsAppearance::getLightGrayColor()
{
    return getSystemColor(kShadow);
}

GNColor* GNWindowsAppearance::getBackgroundColor()
{
    return getSystemColor(kFace);
}

GNColor* GNWindowsAppearance::getFrameColor()
{
    return getSystemColor(Scheme::ColorWindowFrame);
}

// Type and states are ignored: every control gets the window colour, which is also what
// getTableBackgroundColor receives while this look is current.
GNColor* GNWindowsAppearance::getControlBackgroundColor(int32_t, bool, bool)
{
    return getSystemColor(kWindow);
}

// Only the triangle takes account of the enabled state. The level meter's highlight colour depends
// on an active visual style; without one it falls through to the face colour like the other types.
GNColor* GNWindowsAppearance::getControlFillColor(int32_t type, bool enabled, bool)
{
    if (type == GNControlTypeLevelMeter && GNIsVisualStyleActive())
        return getSystemColor(Scheme::ColorHighlight);
    if (type == GNControlTypeTriangle)
        return getSystemColor(enabled ? Scheme::ColorButtonText : Scheme::ColorGrayText);
    return getSystemColor(kFace);
}

GNColor* GNWindowsAppearance::getTextColor(int32_t, bool enabled, bool)
{
    return getSystemColor(enabled ? Scheme::ColorButtonText : Scheme::ColorGrayText);
}

GNColor* GNWindowsAppearance::getSelectedTextBackgroundColor(int32_t, bool)
{
    return getSystemColor(Scheme::ColorHighlight);
}

GNColor* GNWindowsAppearance::getSelectedTextColor(int32_t, bool)
{
    return getSystemColor(Scheme::ColorHighlightText);
}

GNColor* GNWindowsAppearance::getLightEdgeColor()
{
    return getSystemColor(Scheme::Color3DLight);
}

GNColor* GNWindowsAppearance::getShadowColor()
{
    return getSystemColor(Scheme::ColorButtonText);
}

GNColor* GNWindowsAppearance::getMenuBackgroundColor()
{
    return getSystemColor(Scheme::ColorMenu);
}

GNColor* GNWindowsAppearance::getMenuTextColor()
{
    return getSystemColor(Scheme::ColorMenuText);
}

GNColor* GNWindowsAppearance::getMenuSelectedTextColor()
{
    return getSystemColor(Scheme::ColorHighlightText);
}

GNColor* GNWindowsAppearance::getMenuSelectionColor()
{
    return getSystemColor(Scheme::ColorHighlight);
}

GNColor* GNWindowsAppearance::getTableBackgroundColor()
{
    // Asks the current look, not this object, so a different look that is current decides the
    // colour. There must be a current look, as the result is used at once.
    return GNAppearance::getCurrentAppearance()->getControlBackgroundColor(GNControlTypeDataField, true, false);
}

GNRect GNWindowsAppearance::getContentRect(int32_t type, GNRect rect)
{
    float x = rect.origin.x;
    float y = rect.origin.y;
    float w = rect.size.width;
    float h = rect.size.height;
    switch (type) {
    case GNControlTypePullDownButton:
        // Keeps the text clear of the arrow at the right by giving up two thirds of the height. A
        // 100 by 24 button at 0,0 first becomes 82 wide at 1, then shrinks by 2 all round to 78 by
        // 20 at 3,2.
        return grown(rectOf(x + 1, y, w - std::trunc(h * 2 / 3) - 2, h), -2);
    case GNControlTypeProgressBar:
    case GNControlTypeLevelMeter:
        // The 2 units are the thickness of a two-line bevel, so the filling stays inside it.
        return grown(rect, -2);
    case GNControlTypeScroller:
        // Both arrow squares sit together at the end.
        if (w > h)
            return rectOf(x, y, w - 2 * h, h);
        // A square rectangle counts as vertical. A 16 by 200 scroller keeps 168 for the thumb's
        // travel; the long side must exceed twice the short one for any room to be left.
        return rectOf(x, y, w, h - 2 * w);
    default:
        return GNAppearance::getContentRect(type, rect);
    }
}

GNRect GNWindowsAppearance::getFocusRingRect(int32_t, GNRect rect)
{
    return grown(rect, 3);
}

GNRect GNWindowsAppearance::getTitleRect(int32_t type, GNRect rect, GNString* title)
{
    // Lifts the top edge by half the font height and adds the same to the height, so the bottom
    // edge stays put. A font height of 16 moves the top up by 8; without a font, 12 is assumed and
    // the lift is 6.
    if (type == GNControlTypeRadioButton && title && title->getLength() > 0) {
        GNFont* font = getSystemFont();
        float lift = std::floor((font ? font->getHeight() : 12) * 0.5f);
        rect.origin.y -= lift;
        rect.size.height += lift;
    }
    return rect;
}

float GNWindowsAppearance::getVerticalScrollerWidth()
{
    return GNScroller::getSystemScrollerWidth();
}

float GNWindowsAppearance::getHorizontalScrollerHeight()
{
    // One value serves both directions, so scrollers are equally thick either way.
    return getVerticalScrollerWidth();
}

GNSize GNWindowsAppearance::getMenuItemSize(GNString* title, GNFont* font, bool hasSubmenu)
{
    GNSize size = GNAppearance::getMenuItemSize(title, font, hasSubmenu);
    size.height += 2;
    return size;
}

float GNWindowsAppearance::getMenuItemMargin()
{
    return 4;
}

bool GNWindowsAppearance::getReservedStyleFlag()
{
    return true;
}

void GNWindowsAppearance::drawBorder(GNGraphicsContext* context, int32_t style, GNRect rect)
{
    GNWindowsDrawBevel(context, style, rect);
}

void GNWindowsAppearance::drawTitledBorder(GNGraphicsContext* context, int32_t style, GNRect rect, GNString* title)
{
    // Only the etched frame, style 3, carries a title. With another style or an empty title the
    // plain border is drawn and the text is left out.
    if (style != 3 || !title || title->getLength() == 0) {
        drawBorder(context, style, rect);
        return;
    }
    GNFont* font = getSystemFont();
    GNSize size = font->getSizeOfString(title);
    // The text width plus 8 units of air is both the width of the text box and the break in the
    // line, so the frame does not run through the title.
    float gapWidth = std::trunc(size.width + 8);
    // Places the text's middle on the frame's top line by starting it half its height above.
    float textY = rect.origin.y - std::trunc(size.height * 0.5f);
    context->setColor(getBlackColor());
    context->setFont(font);
    context->drawStringInRect(title, rectOf(8, textY, gapWidth, size.height), 18);
    // The 8 is an absolute x, not an offset from rect.origin.x. It must match the x of the text
    // rectangle above, or the break and the title drift apart.
    GNWindowsDrawBevel(context, 3, rect, 8, gapWidth);
}

void GNWindowsAppearance::drawWindowBackground(GNGraphicsContext* context, GNRect bounds, GNRect dirtyRect)
{
    // Only the overlap is painted, which spares the parts of the window that need no redrawing.
    GNRect area = GNIntersectionRect(bounds, dirtyRect);
    // Held while another colour is set, so that the same object can be put back afterwards.
    GNRef<GNColor> previous(context->getColor());
    context->setColor(getBackgroundColor());
    context->fillRect(area.origin.x, area.origin.y, area.size.width, area.size.height);
    context->setColor(previous.get());
}

bool GNWindowsAppearance::paintsOpaqueWindowBackground()
{
    GNColor* face = getBackgroundColor();
    // A missing face colour or one with some transparency counts as not opaque.
    return face && face->getAlpha() >= 1.0f;
}

void GNWindowsAppearance::drawMenuBackground(GNGraphicsContext* context, GNRect rect, int32_t)
{
    context->setColor(getMenuBackgroundColor());
    context->fillRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    // The border comes after the fill, which covers the same rectangle and would otherwise wipe it
    // out.
    drawBorder(context, 12, rect);
}

void GNWindowsAppearance::drawMenuItemCheckMark(GNGraphicsContext* context, float x, float y, float width, float,
    bool enabled, bool checked, bool highlighted)
{
    if (!checked)
        return;
    // Highlighting decides first, as the mark then stands on the selection colour and must match
    // the selected text.
    context->setColor(highlighted ? getSelectedTextColor(0, enabled) : getTextColor(0, enabled, false));
    // The width serves for both axes.
    float px = x + width / 2 - 2;
    // With a width of 14 the mark starts at x + 5, y + 6. From there it reaches 7 units right, 3
    // up and 6 down.
    float py = y + width / 2 - 1;
    // A closed outline of six points: down to the foot of the tick, up to its right end, then back
    // 3 to 4 units lower, which gives the strokes their thickness.
    context->beginPath();
    context->moveToPoint(px, py);
    context->lineToPoint(px + 2, py + 3);
    context->lineToPoint(px + 7, py - 3);
    context->lineToPoint(px + 7, py + 1);
    context->lineToPoint(px + 2, py + 6);
    context->lineToPoint(px, py + 3);
    context->closePath();
    context->fillPath();
}

// Does nothing, in place of the base's background. Buttons, fields and scroller tracks fill their
// own area as part of their bezel.
void GNWindowsAppearance::drawControlBackground(GNGraphicsContext*, int32_t, GNRect, int32_t, bool, bool, bool) { }

// Tries four sources in order: the split view grip, the classic renderings, the text field arrows,
// then the base look. Each one that draws returns at once, so a control is painted by a single
// source.
void GNWindowsAppearance::drawControlBezel(GNGraphicsContext* context, int32_t type, GNRect rect, int32_t borderStyle,
    int32_t state, bool enabled, int32_t highlighted, bool focused)
{
    if (type == GNControlTypeSplitViewDevider) {
        GNWindowsDrawGrip(context, rect);
        return;
    }
    if (drawClassicBezel(context, type, rect, borderStyle, state, enabled, highlighted, focused))
        return;
    if (type == GNControlTypeTextFieldArrowUp || type == GNControlTypeTextFieldArrowDown) {
        // The system's classic scroll-arrow button: on whole pixels, pushed
        // while pressed, its arrow engraved while disabled.
        GNRect device = rectOf(std::trunc(rect.origin.x), std::trunc(rect.origin.y),
            std::trunc(rect.origin.x + rect.size.width) - std::trunc(rect.origin.x),
            std::trunc(rect.origin.y + rect.size.height) - std::trunc(rect.origin.y));
        // Both edges were cut to whole numbers before taking the difference, so boxes that share
        // an edge still meet. An x of 10.6 with width 20.6 runs from 10 to 31 and is 21 wide,
        // where cutting the width alone would give 20.
        drawClassicButton(context, 4, device, 0, enabled, highlighted != 0, false);
        // The arrow moves one unit right and down with a pressed button.
        float shift = highlighted ? 1 : 0;
        drawClassicArrow(context, type == GNControlTypeTextFieldArrowUp ? 0 : 1,
            device.origin.x + device.size.width / 2 + shift, device.origin.y + device.size.height / 2 + shift, enabled);
        return;
    }
    GNAppearance::drawControlBezel(context, type, rect, borderStyle, state, enabled, highlighted, focused);
}

void GNWindowsAppearance::drawControlKnob(GNGraphicsContext* context, int32_t type, GNRect rect, float value,
    float proportion, bool enabled, int32_t highlighted, bool spare)
{
    // A false answer means nothing has been drawn yet, so the base can start on a clean area.
    if (!drawClassicKnob(context, type, rect, value, proportion, enabled, highlighted, spare))
        GNAppearance::drawControlKnob(context, type, rect, value, proportion, enabled, highlighted, spare);
}

float GNWindowsAppearance::getCheckBoxSize()
{
    // drawCheckBox and drawRadioButton use this for placing and filling, but their edges and marks
    // are written as fixed coordinates for this size. A new value needs new coordinates there too.
    return 13;
}

// --- Classic renderings ------------------------------------------------------------------

void GNWindowsAppearance::line(GNGraphicsContext* context, int32_t colorIndex, float x1, float y1, float x2, float y2)
{
    // Leaves this colour set in the context. The line width is whatever the caller has chosen,
    // usually through a LineWidthScope.
    context->setColor(getSystemColor(colorIndex));
    context->drawLine(x1, y1, x2, y2);
}

// Draws the fixed part of a control and returns true, or returns false without having drawn when
// the type has no case here. Moving parts such as thumbs and progress fillings belong to
// drawClassicKnob.
bool GNWindowsAppearance::drawClassicBezel(GNGraphicsContext* context, int32_t type, GNRect rect, int32_t borderStyle,
    int32_t state, bool enabled, int32_t highlighted, bool focused)
{
    float x = rect.origin.x;
    float y = rect.origin.y;
    float w = rect.size.width;
    float h = rect.size.height;
    switch (type) {
    case GNControlTypePushButton:
    case GNControlTypeHeaderField:
    case GNControlTypeDefaultPushButton:
        drawClassicButton(context, borderStyle, rect, state, enabled, highlighted != 0, focused);
        return true;
    case GNControlTypeSwitchButton:
        drawCheckBox(context, rect, state, enabled, highlighted != 0);
        return true;
    case GNControlTypeRadioButton:
        drawRadioButton(context, rect, state, enabled, highlighted != 0);
        return true;
    case GNControlTypePopUpButton:
    case GNControlTypeComboBox:
        drawPopUpBox(context, type, rect, enabled);
        return true;
    case GNControlTypePullDownButton:
        drawClassicButton(context, borderStyle, rect, state, enabled, highlighted != 0, focused);
        // Drawn after the button, whose fill would cover it. Its centre is 8 units in from the
        // right and bottom edges, whatever the button's size.
        drawClassicArrow(context, 1, x + w - 8, y + h - 8, enabled);
        return true;
    case GNControlTypeProgressBar: {
        // Only the empty trough with a one-line sunken edge; drawClassicKnob adds the filled part
        // later.
        context->setColor(getSystemColor(kFace));
        context->fillRect(x, y, w, h);
        LineWidthScope width(context, 1);
        line(context, kShadow, x, y + h - 1, x, y);
        line(context, kShadow, x, y, x + w - 1, y);
        line(context, kHighlight, x + w - 1, y, x + w - 1, y + h - 1);
        line(context, kHighlight, x + w - 1, y + h - 1, x, y + h - 1);
        return true;
    }
    case GNControlTypeScroller:
        drawScrollerTrack(context, rect, enabled, highlighted);
        return true;
    case GNControlTypeScrollerLeftButton:
    case GNControlTypeScrollerRightButton:
    case GNControlTypeScrollerUpButton:
    case GNControlTypeScrollerDownButton: {
        drawClassicButton(context, 6, rect, 0, enabled, highlighted != 0, false);
        // Indexed by the distance from the left button's type, so the four types must follow each
        // other as left, right, up, down. The entries are drawClassicArrow's directions: the up
        // button, at distance 2, gets 0.
        static const int32_t kDirections[] = { 2, 3, 0, 1 };
        float shift = highlighted ? 1 : 0;
        drawClassicArrow(context, kDirections[type - GNControlTypeScrollerLeftButton], x + w / 2 + shift,
            y + h / 2 + shift, enabled);
        return true;
    }
    case GNControlTypeSlider:
    case GNControlTypeVolumeSlider: {
        LineWidthScope width(context, 1);
        // The groove is a shadow line with a highlight line beside it. In a width of 100 it runs
        // from 3 to 96, leaving 3 units free at both ends.
        if (w > h) {
            float cy = y + h / 2;
            line(context, kShadow, x + 3, cy, x + w - 4, cy);
            line(context, kHighlight, x + 3, cy + 1, x + w - 4, cy + 1);
        } else {
            float cx = std::trunc(x + w / 2);
            line(context, kShadow, cx, y + 3, cx, y + h - 4);
            line(context, kHighlight, cx + 1, y + 3, cx + 1, y + h - 4);
        }
        return true;
    }
    case GNControlTypeCircularSlider:
        drawCircularSliderBody(context, rect);
        return true;
    case GNControlTypeTextField:
        // A disabled field takes the face colour, so it blends with the window around it.
        context->setColor(getSystemColor(enabled ? kWindow : kFace));
        context->fillRect(x, y, w, h);
        drawBorder(context, 8, rect);
        return true;
    case GNControlTypeLevelMeter:
        context->setColor(getSystemColor(kWindow));
        context->fillRect(x, y, w, h);
        drawBorder(context, 8, rect);
        // In state 1 the top quarter inside the bevel turns red: with a height of 44 the inner
        // height is 40 and the strip is 10 high.
        if (state == 1) {
            context->setColor(GNColor::getColorWithRGB(0.8f, 0.1f, 0.2f));
            context->fillRect(x + 2, y + 2, w - 4, (h - 4) / 4);
        }
        return true;
    case GNControlTypeTab:
        drawTab(context, rect, state);
        return true;
    default:
        // Tells drawControlBezel to look further.
        return false;
    }
}

// Draws the part of a control that depends on its value. The values are used as fractions from 0
// to 1 and are not clamped here, so the caller must keep them in that range.
bool GNWindowsAppearance::drawClassicKnob(GNGraphicsContext* context, int32_t type, GNRect rect, float value,
    float proportion, bool enabled, int32_t highlighted, bool)
{
    switch (type) {
    case GNControlTypeProgressBar: {
        GNRect k = getContentRect(GNControlTypeProgressBar, rect);
        context->setColor(getMenuSelectionColor());
        if (k.size.width > k.size.height) {
            float f = k.size.width * value;
            // A filling under 2 units is left out. In an inner width of 96, a value of 0.5 fills
            // 48, while 0.01 gives 0.96 and draws nothing.
            if (f >= 2)
                context->fillRect(k.origin.x, k.origin.y, f, k.size.height);
        } else {
            float f = k.size.height * value;
            // A vertical bar grows from the bottom, so the top of the filling moves up as the
            // value rises.
            if (f >= 2)
                context->fillRect(k.origin.x, k.origin.y + k.size.height - f, k.size.width, f);
        }
        return true;
    }
    case GNControlTypeScroller: {
        GNRect k = getContentRect(GNControlTypeScroller, rect);
        GNRect thumb;
        if (k.size.width > k.size.height) {
            // The thumb never gets shorter than the track is thick. In a track of 168 by 16, a
            // proportion of 0.25 gives 42, while 0.05 would give 8.4 and is raised to 16.
            float length = std::max(k.size.width * proportion, k.size.height);
            // The value is spread over the travel left beside the thumb, so 1 puts its end exactly
            // at the track's end. With 168 and a thumb of 42, a value of 0.5 starts it at 63.
            thumb = rectOf(k.origin.x + value * (k.size.width - length), k.origin.y, length, k.size.height);
        } else {
            float length = std::max(k.size.height * proportion, k.size.width);
            thumb = rectOf(k.origin.x, k.origin.y + value * (k.size.height - length), k.size.width, length);
        }
        // Passed as not highlighted, so a thumb looks the same while it is dragged.
        drawClassicButton(context, 6, thumb, 0, enabled, false, false);
        return true;
    }
    case GNControlTypeSlider:
    case GNControlTypeVolumeSlider:
        drawSliderKnob(context, rect, value, enabled, highlighted != 0);
        return true;
    case GNControlTypeCircularSlider:
        drawCircularSliderDot(context, rect, value, enabled);
        return true;
    default:
        return false;
    }
}

// Draws the face and edges of a button. The enabled and focused arguments are ignored, so a
// disabled button differs only in what callers put on it, such as the arrow.
void GNWindowsAppearance::drawClassicButton(GNGraphicsContext* context, int32_t style, GNRect rect, int32_t state,
    bool, bool highlighted, bool)
{
    float x = rect.origin.x;
    float y = rect.origin.y;
    float w = rect.size.width;
    float h = rect.size.height;
    float r = x + w - 1;
    float b = y + h - 1;
    LineWidthScope width(context, 1);
    // Style 6 serves scroller arrows and thumbs. It ignores the state, and when pressed it becomes
    // flat with a single shadow outline instead of sunken.
    if (style == 6) {
        context->setColor(getSystemColor(kFace));
        context->fillRect(x, y, w, h);
        if (highlighted) {
            context->setColor(getSystemColor(kShadow));
            context->strokeRect(x, y, w, h);
            return;
        }
        line(context, kFace, x, b, x, y);
        line(context, kFace, x, y, r, y);
        line(context, kDarkShadow, r, y, r, b);
        line(context, kDarkShadow, r, b, x, b);
        line(context, kHighlight, x + 1, b - 1, x + 1, y + 1);
        line(context, kHighlight, x + 1, y + 1, r - 1, y + 1);
        line(context, kShadow, r - 1, y + 1, r - 1, b - 1);
        line(context, kShadow, r - 1, b - 1, x + 1, b - 1);
        return;
    }
    // A button that is on but not held down shows the hatch; while it is pressed the plain face
    // returns, though the edges below stay sunken in both cases.
    if (!highlighted && state != 0) {
        fillClassicHatch(context, rect);
    } else {
        context->setColor(getSystemColor(kFace));
        context->fillRect(x, y, w, h);
    }
    if (highlighted || state != 0) {
        line(context, kDarkShadow, x, b, x, y);
        line(context, kDarkShadow, x, y, r, y);
        line(context, kHighlight, r, y, r, b);
        line(context, kHighlight, r, b, x, b);
        // The inner shadow runs along the top and left only and stops a unit short, so the fill
        // meets the highlight at the lower right.
        line(context, kShadow, x + 1, b - 2, x + 1, y + 1);
        line(context, kShadow, x + 1, y + 1, r - 2, y + 1);
        return;
    }
    // The raised form. The lower-right lines come later and so take the corners shared with the
    // highlight.
    line(context, kHighlight, x, b, x, y);
    line(context, kHighlight, x, y, r, y);
    line(context, kDarkShadow, r, y, r, b);
    line(context, kDarkShadow, r, b, x, b);
    line(context, kShadow, r - 1, y + 1, r - 1, b - 1);
    line(context, kShadow, r - 1, b - 1, x + 1, b - 1);
}

// Draws a solid arrowhead around a centre point. Directions are 0 up, 1 down, 2 left and 3 right;
// others draw nothing. The line width is left at 1 for whatever is drawn next.
void GNWindowsAppearance::drawClassicArrow(GNGraphicsContext* context, int32_t direction, float cx, float cy,
    bool enabled)
{
    if (direction < 0 || direction > 3)
        return;
    context->setLineWidth(1);
    // Whole coordinates keep the rows one unit apart and the arrow even when the centre falls on a
    // half.
    float X = std::trunc(cx);
    float Y = std::trunc(cy);
    // The engraved edge of a disabled arrow.
    struct Segment {
        float x1, y1, x2, y2;
    };
    // One line for each direction, in the order of the direction numbers used as index.
    const Segment kEngraved[] = {
        { X - 2, Y + 3, X + 4, Y + 3 },
        { X + 3, Y, X + 1, Y + 2 },
        { X + 2, Y - 2, X + 2, Y + 4 },
        { X + 2, Y + 1, X, Y + 3 },
    };
    // The highlight goes down first so that the grey arrow covers it where they meet, leaving only
    // the edge visible.
    if (!enabled) {
        const Segment& s = kEngraved[direction];
        line(context, kHighlight, s.x1, s.y1, s.x2, s.y2);
    }
    context->setColor(getTextColor(0, enabled, false));
    // Rows (up, down) or columns (left, right), each one shorter at both
    // ends, the last a single point.
    const float kUp[] = { Y + 2, Y + 1, Y, Y - 1 };
    // Each table runs from the broad base to the tip, which is why the up arrow starts at its
    // lowest row.
    const float kDown[] = { Y - 1, Y, Y + 1, Y + 2 };
    const float kLeft[] = { X + 1, X, X - 1, X - 2 };
    const float kRight[] = { X - 1, X, X + 1, X + 2 };
    const float* across = direction == 0 ? kUp : direction == 1 ? kDown : direction == 2 ? kLeft : kRight;
    for (int i = 0; i < 4; ++i) {
        // Half lengths go 3, 2, 1, 0. A down arrow centred at 10,10 has rows 7 to 13 at y 9, 8 to
        // 12 at y 10, 9 to 11 at y 11, and the point 10 at y 12.
        float half = static_cast<float>(3 - i);
        if (direction <= 1)
            context->drawLine(X - half, across[i], X + half, across[i]);
        else
            context->drawLine(across[i], Y - half, across[i], Y + half);
    }
}

void GNWindowsAppearance::fillClassicHatch(GNGraphicsContext* context, GNRect rect)
{
    // Alternates highlight and face. Buttons that are on, scroller tracks and slider knobs that
    // are held or disabled share this pattern.
    context->fillCheckerRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height,
        getSystemColor(kHighlight), getSystemColor(kFace));
}

void GNWindowsAppearance::drawCheckBox(GNGraphicsContext* context, GNRect rect, int32_t state, bool enabled,
    bool highlighted)
{
    float side = getCheckBoxSize() - 1;
    float l = rect.origin.x + 1;
    // Centres the box in the height and cuts to a whole unit: with y 0 and height 20, the 12-unit
    // side starts at 4.
    float t = std::trunc(rect.origin.y + (rect.size.height - side) / 2);
    context->setColor(getSystemColor(highlighted || !enabled ? kFace : kWindow));
    context->fillRect(l, t, side, side);
    LineWidthScope width(context, 1);
    // Coordinates are counted from the box's upper left corner. They run from 0 to 12, the 13
    // units of getCheckBoxSize.
    auto edge = [&](int32_t color, float x1, float y1, float x2, float y2) { line(context, color, l + x1, t + y1, l + x2, t + y2); };
    edge(kShadow, 0, 12, 0, 0);
    edge(kShadow, 0, 0, 12, 0);
    edge(kHighlight, 12, 0, 12, 12);
    edge(kHighlight, 12, 12, 0, 12);
    edge(kDarkShadow, 1, 11, 1, 1);
    edge(kDarkShadow, 1, 1, 11, 1);
    edge(kFace, 11, 1, 11, 11);
    edge(kFace, 11, 11, 1, 11);
    if (state == 0)
        return;
    // State -1 is ticked in the grey of disabled text even when the box is enabled, which sets it
    // apart from the other ticked states.
    context->setColor(getTextColor(0, enabled && state != -1, false));
    // Three parallel lines for the long arm and three for the short one, each a unit above or
    // below the next, make the tick 3 units thick.
    const float kTick[][4] = { { 5, 9, 9, 5 }, { 5, 8, 9, 4 }, { 5, 7, 9, 3 }, { 3, 5, 5, 7 }, { 3, 6, 5, 8 }, { 3, 7, 5, 9 } };
    for (const auto& s : kTick)
        context->drawLine(l + s[0], t + s[1], l + s[2], t + s[3]);
}

void GNWindowsAppearance::drawRadioButton(GNGraphicsContext* context, GNRect rect, int32_t state, bool enabled,
    bool highlighted)
{
    float side = getCheckBoxSize() - 1;
    float e = rect.origin.x + 1;
    float t = std::trunc(rect.origin.y + (rect.size.height - side) / 2);
    context->setColor(getSystemColor(highlighted ? kFace : enabled ? kWindow : kFace));
    // The well is a plain square, filled first so that the ring drawn afterwards covers its
    // corners.
    context->fillRect(e + 2, t + 2, 8, 8);
    LineWidthScope width(context, 1);
    struct RingLine {
        int32_t color;
        float x1, y1, x2, y2;
    };
    // Short slanted lines within 0 to 11 form the circle. As with a sunken bevel, the upper left
    // has shadow outside and dark shadow inside, and the lower right has highlight outside and
    // face inside.
    const RingLine kRing[] = {
        { kShadow, 1, 9, 0, 5 }, { kShadow, 1, 2, 0, 4 }, { kShadow, 2, 1, 5, 0 }, { kShadow, 6, 0, 9, 1 },
        { kHighlight, 10, 2, 11, 4 }, { kHighlight, 11, 5, 10, 9 }, { kHighlight, 9, 10, 6, 11 },
        { kHighlight, 5, 11, 2, 10 },
        { kFace, 9, 2, 10, 4 }, { kFace, 10, 5, 9, 9 },
        { kDarkShadow, 2, 9, 1, 5 }, { kDarkShadow, 2, 2, 1, 4 }, { kDarkShadow, 2, 2, 5, 1 },
        { kDarkShadow, 6, 1, 9, 2 },
        { kFace, 9, 9, 6, 10 }, { kFace, 5, 10, 2, 9 },
    };
    for (const RingLine& s : kRing)
        line(context, s.color, e + s.x1, t + s.y1, e + s.x2, t + s.y2);
    if (state == 0)
        return;
    // State 1 gives a black dot; any other state than 0 gives a grey one. The enabled flag has no
    // part in it.
    context->setColor(state == 1 ? getBlackColor() : getSystemColor(kShadow));
    context->fillCircle(e + 5.5f, t + 5.5f, 2);
}

void GNWindowsAppearance::drawPopUpBox(GNGraphicsContext* context, int32_t type, GNRect rect, bool enabled)
{
    // The box is a text field bezel, which supplies the fill and the sunken border. The button is
    // then laid over its right end.
    drawClassicBezel(context, GNControlTypeTextField, rect, 8, 0, enabled, 0, false);
    float t = static_cast<float>(Scheme::getScrollThumbHeight());
    // The 2 keeps the button inside the field's bevel. In a box 100 wide at 0, a button 17 wide
    // runs from 81 to 98.
    float bx = rect.origin.x + rect.size.width - 2 - t;
    float by = rect.origin.y + 2;
    float bh = rect.size.height - 4;
    drawClassicButton(context, 4, rectOf(bx, by, t, bh), 0, enabled, false, false);
    if (type == GNControlTypeComboBox) {
        drawClassicArrow(context, 1, bx + t / 2, by + bh / 2 - 1, enabled);
        return;
    }
    // The two arrows are centred 5 units apart, which leaves one row free between them: around a
    // middle of 10, the down arrow takes rows 10 to 13 and the up arrow rows 5 to 8.
    drawClassicArrow(context, 1, bx + t / 2, by + bh / 2 + 1, enabled);
    drawClassicArrow(context, 0, bx + t / 2, by + bh / 2 - 4, enabled);
}

void GNWindowsAppearance::drawScrollerTrack(GNGraphicsContext* context, GNRect rect, bool enabled, int32_t heldArrow)
{
    // The hatch covers the whole rectangle, so the arrow buttons must be drawn after it.
    fillClassicHatch(context, rect);
    bool horizontal = rect.size.width > rect.size.height;
    int32_t first = horizontal ? GNControlTypeScrollerLeftButton : GNControlTypeScrollerUpButton;
    int32_t second = horizontal ? GNControlTypeScrollerRightButton : GNControlTypeScrollerDownButton;
    // A heldArrow of 3 presses the left or up button, 2 the right or down one. The call comes back
    // through drawClassicBezel, whose arrow case uses style 6 whatever border style is passed.
    drawControlBezel(context, first, getPartRect(first, rect, 0, 0), 4, 0, enabled, heldArrow == 3, false);
    drawControlBezel(context, second, getPartRect(second, rect, 0, 0), 4, 0, enabled, heldArrow == 2, false);
}

void GNWindowsAppearance::drawSliderKnob(GNGraphicsContext* context, GNRect rect, float value, bool enabled,
    bool highlighted)
{
    GNRect k = getContentRect(GNControlTypeSlider, rect);
    GNRect knob;
    // The knob is half as long as the slider is thick, and the value covers the remaining travel.
    // In a content area of 100 by 20 the knob is 10 wide, and 0.5 puts it at 45.
    if (k.size.width > k.size.height)
        knob = rectOf(k.origin.x + (k.size.width - k.size.height / 2) * value, k.origin.y, k.size.height / 2,
            k.size.height);
    else
        knob = rectOf(k.origin.x, k.origin.y + value * (k.size.height - k.size.width / 2), k.size.width,
            k.size.width / 2);
    if (highlighted || !enabled) {
        fillClassicHatch(context, knob);
    } else {
        context->setColor(getSystemColor(kFace));
        context->fillRect(knob.origin.x, knob.origin.y, knob.size.width, knob.size.height);
    }
    // The raised edge goes on last, over the hatch or the face fill.
    drawBorder(context, 4, knob);
}

void GNWindowsAppearance::drawCircularSliderBody(GNGraphicsContext* context, GNRect rect)
{
    SmoothingScope smoothing(context);
    float cx = rect.origin.x + rect.size.width / 2;
    float cy = rect.origin.y + rect.size.height / 2;
    float radius = rect.size.width / 2 - 2;
    // Four discs are laid over each other, each shifted a little. The face disc comes last and
    // hides all but thin rims: highlight at the upper left, shadow and dark shadow at the lower
    // right. Another order would bury the rims.
    context->setColor(getSystemColor(kHighlight));
    context->fillCircle(cx - 1, cy - 1, radius + 0.5f);
    context->setColor(getSystemColor(kDarkShadow));
    context->fillCircle(cx + 1.75f, cy + 1.75f, radius + 0.5f);
    context->setColor(getSystemColor(kShadow));
    context->fillCircle(cx + 0.5f, cy + 0.5f, radius + 0.5f);
    context->setColor(getSystemColor(kFace));
    context->fillCircle(cx, cy, radius);
}

void GNWindowsAppearance::drawCircularSliderDot(GNGraphicsContext* context, GNRect rect, float value, bool enabled)
{
    SmoothingScope smoothing(context);
    // The height serves for both axes; 3.141 is the angle's own constant.
    float centreX = rect.origin.x + rect.size.height / 2;
    float centreY = rect.origin.y + rect.size.height / 2;
    // Turns the value into an angle measured from the top: 0 gives about -135 degrees, at the
    // lower left, 0.5 points straight up, and 1 gives about 135 degrees, at the lower right.
    double theta = (value - 0.5) * 3.141 * 0.5 * 3;
    // The halving is done in whole numbers: a height of 41.7 becomes 41, then 20, and less 5 gives
    // 15 from the centre.
    float length = static_cast<float>(static_cast<int32_t>(std::trunc(rect.size.height)) / 2 - 5);
    context->setColor(enabled ? getBlackColor() : getSystemColor(kShadow));
    // The cosine is subtracted because y grows downwards.
    context->fillCircle(centreX + static_cast<float>(std::sin(theta)) * length,
        centreY - static_cast<float>(std::cos(theta)) * length, 2);
}

void GNWindowsAppearance::drawTab(GNGraphicsContext* context, GNRect rect, int32_t state)
{
    float L = std::trunc(rect.origin.x);
    float T = std::trunc(rect.origin.y);
    float W = std::trunc(rect.size.width);
    float H = std::trunc(rect.size.height);
    float E;
    float F;
    // State 1 makes the tab 2 units wider on both sides and taller. With T 0 and H 24, its fill
    // runs from 0 to 23, while that of another tab starts a unit lower and runs from 1 to 20.
    if (state == 1) {
        L -= 2;
        W += 4;
        E = H - 3;
        F = H - 1;
    } else {
        T += 1;
        E = F = H - 5;
    }
    float B = T + E;
    float R = L + W;
    context->setColor(getSystemColor(kFace));
    context->fillRect(L + 1, T, W - 2, F);
    LineWidthScope width(context, 1);
    // Only the left, top and right edges are drawn, so the tab stays open towards what lies below
    // it.
    line(context, kHighlight, L + 1, B - 1, L + 1, T + 1);
    line(context, kHighlight, L + 1, T + 1, R - 1, T + 1);
    // Starts 3 units below the top, which cuts the upper right corner short.
    line(context, kDarkShadow, R, T + 3, R, B);
    line(context, kShadow, R - 1, T + 1, R - 1, B);
}

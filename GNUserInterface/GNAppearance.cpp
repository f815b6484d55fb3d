#include "GNUserInterface/GNAppearance.h"

#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <cmath>

GN_DEFINE_CLASS(GNAppearance, GNObject) { }

namespace {

// The base look's fonts and colours, made once and kept for the whole run.
GNAppearance* gCurrentAppearance = nullptr;
GNColor* gBlack = nullptr;
GNColor* gWhite = nullptr;
GNColor* gDarkGray = nullptr;
GNColor* gLightGray = nullptr;
GNColor* gMenuBackground = nullptr;

GNColor* keptColor(GNColor*& slot, float red, float green, float blue)
{
    if (!slot)
        slot = GNColor::createColorWithRGB(red, green, blue).detach();
    return slot;
}

void strokeLine(GNGraphicsContext* context, float x1, float y1, float x2, float y2)
{
    context->drawLine(x1, y1, x2, y2);
}

} // namespace

GNAppearance* GNAppearance::getCurrentAppearance()
{
    if (!gCurrentAppearance)
        gCurrentAppearance = GNAppearance::allocAndInit().detach();  // kept for the whole run
    return gCurrentAppearance;
}

void GNAppearance::fillArrowInContext(GNGraphicsContext* context, int32_t direction, GNPoint centre, float size)
{
    float x = std::trunc(centre.x + 0.5f);
    float y = std::trunc(centre.y + 0.5f);
    float s = size;
    context->beginPath();
    switch (direction) {
    case 0: {
        float e = s + 1;
        context->moveTo(x - e, y);
        context->lineTo(x + e, y);
        context->lineTo(x, y - e);
        break;
    }
    case 1:
        context->moveTo(x - s, y);
        context->lineTo(x + s, y);
        context->lineTo(x, y + s);
        break;
    case 2:
        context->moveTo(x, y - s);
        context->lineTo(x, y + s);
        context->lineTo(x - s, y);
        break;
    default:
        context->moveTo(x, y - s);
        context->lineTo(x, y + s);
        context->lineTo(x + s, y);
        break;
    }
    context->closePath();
    context->fillPath();
}

GNString* GNAppearance::getTitle()
{
    return GNString::createWithCString("Simple Appearance");
}

GNString* GNAppearance::getIdentifier()
{
    return GNString::createWithCString("SimpleAppearance");
}

GNFont* GNAppearance::getSystemFont()
{
    static GNFont* font = [] {
        GNFont* made = GNFont::getFontWithName(GNString::createWithCString("MS Sans Serif"), 0, 12);
        if (made)
            made->retain();  // kept for the whole run
        return made;
    }();
    return font;
}

GNColor* GNAppearance::getBlackColor()
{
    return keptColor(gBlack, 0, 0, 0);
}

GNColor* GNAppearance::getWhiteColor()
{
    return keptColor(gWhite, 1, 1, 1);
}

GNColor* GNAppearance::getDarkGrayColor()
{
    return keptColor(gDarkGray, 0.6f, 0.625f, 0.65f);
}

GNColor* GNAppearance::getLightGrayColor()
{
    return keptColor(gLightGray, 0.825f, 0.85f, 0.8f);
}

GNColor* GNAppearance::getBackgroundColor()
{
    return getLightGrayColor();
}

GNColor* GNAppearance::getFrameColor()
{
    return getBlackColor();
}

GNColor* GNAppearance::getShadowColor()
{
    return getDarkGrayColor();
}

GNColor* GNAppearance::getMenuBackgroundColor()
{
    if (!gMenuBackground) {
        GNColor* mixed = GNColor::getColorByInterpolating(getLightGrayColor(), getWhiteColor(), 0.5f);
        mixed->retain();
        gMenuBackground = mixed;
    }
    return gMenuBackground;
}

GNColor* GNAppearance::getMenuTextColor()
{
    return getFrameColor();
}

GNColor* GNAppearance::getMenuSelectedTextColor()
{
    return getWhiteColor();
}

GNColor* GNAppearance::getMenuSelectionColor()
{
    return getShadowColor();
}

void GNAppearance::drawBorder(GNGraphicsContext* context, int32_t borderType, GNRect rect)
{
    float x = rect.origin.x;
    float y = rect.origin.y;
    float right = x + rect.size.width - 1;
    float bottom = y + rect.size.height - 1;
    context->setLineWidth(1);
    switch (borderType) {
    case 1:
        context->setColor(getBlackColor());
        context->strokeRect(x, y, rect.size.width, rect.size.height);
        break;
    case 2:
    case 8:
        context->setColor(getBlackColor());
        strokeLine(context, x, y, right, y);
        strokeLine(context, x, y, x, bottom);
        context->setColor(getDarkGrayColor());
        strokeLine(context, right, y, right, bottom);
        strokeLine(context, x, bottom, right, bottom);
        break;
    case 3:
        context->setColor(getDarkGrayColor());
        context->strokeRect(x, y, rect.size.width, rect.size.height);
        break;
    case 4:
    case 5:
        context->setColor(getBlackColor());
        strokeLine(context, right, y, right, bottom);
        strokeLine(context, x, bottom, right, bottom);
        context->setColor(getDarkGrayColor());
        strokeLine(context, x, y, right, y);
        strokeLine(context, x, y, x, bottom);
        context->setColor(getWhiteColor());
        strokeLine(context, x + 1, y + 1, right - 1, y + 1);
        strokeLine(context, x + 1, y + 1, x + 1, bottom - 1);
        break;
    default: break;
    }
}

int32_t GNAppearance::getTitleAlignment(int32_t controlType)
{
    return controlType == 17 || controlType == 23 || controlType == 24 || controlType == GNControlTypeMenuItem
        ? 0
        : GNTextAlignmentCenter;
}

void GNAppearance::drawWindowBackground(GNGraphicsContext* context, GNRect bounds, GNRect)
{
    context->setColor(getBackgroundColor());
    context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
}

GNSize GNAppearance::getMenuItemSize(GNString* title, GNFont* font, bool hasSubmenu)
{
    if (!font)
        font = getSystemFont();
    float width = (font ? font->getSizeOfString(title).width : 0) + 18;
    float height = (font ? font->getHeight() : 12) + 4;
    if (title && title->isEqualToCString("-"))
        height = std::trunc(height / 3);
    if (hasSubmenu)
        width += getMenuItemMargin() + 12;
    width = std::trunc(width + height / 2);
    return GNSize { width, height };
}

void GNAppearance::drawMenuBackground(GNGraphicsContext* context, GNRect rect, int32_t)
{
    context->setColor(getMenuBackgroundColor());
    context->fillRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    drawBorder(context, 4, rect);
}

void GNAppearance::drawMenuItem(GNGraphicsContext* context, GNRect rect, GNString* title, GNFont* font,
    int32_t alignment, bool hasSubmenu, bool enabled, bool highlighted, bool checked, bool hasCheckColumn,
    int32_t arrowDirection)
{
    float margin = getMenuItemMargin();
    rect = GNRect { { rect.origin.x + 1, rect.origin.y + 1 }, { rect.size.width - 2, rect.size.height - 2 } };
    if (alignment == 255)
        alignment = getTitleAlignment(GNControlTypeMenuItem);
    GNColor* textColor = getMenuTextColor();
    if (highlighted) {
        context->setColor(getMenuSelectionColor());
        context->fillRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height + 1);
        textColor = getMenuSelectedTextColor();
    } else if (!enabled) {
        textColor = GNColor::getColorByInterpolating(getMenuTextColor(), getMenuBackgroundColor(), 0.5f);
    }
    rect = GNRect { { rect.origin.x + 1, rect.origin.y + 1 }, { rect.size.width - 2, rect.size.height - 2 } };
    context->setFont(font ? font : getSystemFont());
    float textX = rect.origin.x + margin;
    float textWidth = rect.size.width - 2 * margin;
    if (hasCheckColumn) {
        drawMenuItemCheckMark(context, textX, rect.origin.y, 12, rect.size.height, enabled, checked, highlighted);
        textX += margin + 12;
        textWidth -= margin + 12;
    }
    context->setColor(textColor);
    if (title && !title->isEqualToCString("-"))
        context->drawStringInRect(title, GNRect { { textX, rect.origin.y }, { textWidth, rect.size.height } },
            alignment);
    if (hasSubmenu) {
        float h = rect.size.height;
        fillArrowInContext(context, arrowDirection, GNPoint { textX + textWidth - 1 - h / 2, rect.origin.y + h / 2 },
            4);
    }
}

void GNAppearance::drawMenuItemWithDefaultInset(GNGraphicsContext* context, GNRect rect, GNString* title,
    GNFont* font, int32_t alignment, bool hasSubmenu, bool enabled, bool highlighted, bool checked,
    bool hasCheckColumn)
{
    drawMenuItem(context, rect, title, font, alignment, hasSubmenu, enabled, highlighted, checked, hasCheckColumn, 3);
}

void GNAppearance::drawMenuItemCheckMark(GNGraphicsContext* context, float x, float y, float, float, bool enabled,
    bool checked, bool)
{
    if (!checked)
        return;
    context->setLineWidth(2);
    context->setColor(enabled ? getBlackColor() : getDarkGrayColor());
    context->beginPath();
    context->moveTo(x + 1, y + 7);
    context->lineTo(x + 4, y + 10);
    context->lineTo(x + 11, y + 3);
    context->strokePath();
    context->setLineWidth(1);
}

float GNAppearance::getMenuItemMargin()
{
    return 2;
}

/*
 * Holds the font, text colour and rendering style of a run of characters and keeps the font in
 * step with the description archived in its place. A new format starts in initObject with the
 * shared black and the default style; setFont then stores a font together with its description.
 * Where only the description is known, getFont or awakeFromCoder makes the font from it and passes
 * it through setFont, so fontDidChange runs there too.
 */
#include "GNUserInterface/GNCharacterFormat.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNFontDescription.h"

GN_DEFINE_CLASS(GNCharacterFormat, GNObject)
{
    // _font is left out of the declaration: its description stands for it and is enough to make it
    // again.
    declaration.attribute("_renderingStyle", &GNCharacterFormat::_renderingStyle)
        .toOneRelationship("_textColor", &GNCharacterFormat::_textColor, "GNColor")
        .toOneRelationship("_fontDescription", &GNCharacterFormat::_fontDescription, "GNFontDescription")
        .method("setFont", &GNCharacterFormat::setFont)
        .method("getFont", &GNCharacterFormat::getFont);
}

namespace {

int32_t gDefaultRenderingStyle = 0;
// The text colour of every new format, made once and kept for the run.
GNColor* gBlack = nullptr;

GNColor* sharedBlack()
{
    if (!gBlack)
        gBlack = GNColor::createColorWithRGB(0, 0, 0).detach();
    return gBlack;
}

// Two missing values are equal, one missing value is not.
bool equalOrBothMissing(GNObject* a, GNObject* b)
{
    if (!a || !b)
        return a == b;
    return a->isEqual(b);
}

} // namespace

void GNCharacterFormat::setDefaultRenderingStyle(int32_t style)
{
    gDefaultRenderingStyle = style;
}

int32_t GNCharacterFormat::getDefaultRenderingStyle()
{
    return gDefaultRenderingStyle;
}

GNCharacterFormat::GNCharacterFormat() = default;

GNCharacterFormat::~GNCharacterFormat() = default;

void GNCharacterFormat::initObject()
{
    GNObject::initObject();
    setTextColor(sharedBlack());
    setRenderingStyle(gDefaultRenderingStyle);
}

void GNCharacterFormat::releaseObjects()
{
    _font.reset();
    _textColor.reset();
    _fontDescription.reset();
    GNObject::releaseObjects();
}

void GNCharacterFormat::initWithFont(GNFont* font)
{
    GN_ASSERT_TEXT(font, "font");
    setFont(font);
}

void GNCharacterFormat::setFont(GNFont* font)
{
    GN_ASSERT_TEXT(font, "font");
    // Setting the same font again still reads its description afresh and still calls
    // fontDidChange.
    if (font != _font.get())
        _font = font;
    _fontDescription = font->getFontDescription();
    fontDidChange();
}

GNFont* GNCharacterFormat::getFont()
{
    // This getter can change the object: the new font goes through setFont, which replaces the
    // description by the font's own and calls fontDidChange.
    if (!_font && _fontDescription) {
        if (GNFont* font = _fontDescription->getFont())
            setFont(font);
    }
    return _font;
}

void GNCharacterFormat::fontDidChange() { }

void GNCharacterFormat::setTextColor(GNColor* color)
{
    if (color != _textColor.get())
        _textColor = color;
}

GNColor* GNCharacterFormat::getTextColor()
{
    return _textColor;
}

int32_t GNCharacterFormat::getRenderingStyle()
{
    return _renderingStyle;
}

void GNCharacterFormat::setRenderingStyle(int32_t style)
{
    _renderingStyle = style;
}

bool GNCharacterFormat::isEqual(GNObject* other)
{
    if (other == this)
        return true;
    auto* format = dynamic_cast<GNCharacterFormat*>(other);
    // The cast has turned null and foreign objects into null; comparing class descriptions also
    // keeps a format from equalling one of a subclass.
    if (!format || format->getClassDescription() != getClassDescription())
        return false;
    return equalOrBothMissing(_font.get(), format->getFont())
        && equalOrBothMissing(_textColor.get(), format->getTextColor());
}

void GNCharacterFormat::awakeFromCoder(GNObject* coder)
{
    GNObject::awakeFromCoder(coder);
    // The description is required, the font is not: when none can be made, _font stays null and
    // getFont tries again on its next call.
    GN_ASSERT_TEXT(_fontDescription, "_fontDescription");
    if (GNFont* font = _fontDescription->getFont())
        setFont(font);
}

/*
 * Keeps a font's name, height and style and makes the matching GNFont lazily: each setter drops
 * the cached font, so the next getFont looks it up with the new values.
 */
#include "GNUserInterface/GNFontDescription.h"

#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNFont.h"

GN_DEFINE_CLASS(GNFontDescription, GNObject)
{
    declaration.toOneRelationship("_name", &GNFontDescription::_name, "GNString")
        .attribute("_height", &GNFontDescription::_height)
        .attribute("_style", &GNFontDescription::_style);
}

GNFontDescription::GNFontDescription() = default;

GNFontDescription::~GNFontDescription() = default;

void GNFontDescription::releaseObjects()
{
    _name.reset();
    _font.reset();
    GNObject::releaseObjects();
}

void GNFontDescription::setName(GNString* name)
{
    _font.reset();
    _name = name;
}

void GNFontDescription::setHeight(float height)
{
    _font.reset();
    _height = height;
}

void GNFontDescription::setStyle(int32_t style)
{
    _font.reset();
    _style = style;
}

GNFont* GNFontDescription::getFont()
{
    // Without a name nothing is looked up; a failed lookup leaves _font null, so the next call
    // tries again.
    if (!_font && _name)
        _font = GNFont::getFontWithName(_name, _style, _height);
    return _font;
}

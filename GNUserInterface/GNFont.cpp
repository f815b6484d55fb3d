#include "GNUserInterface/GNFont.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNFontDescription.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "Platform/PlatformFont.h"

#include <memory>
#include <string>

GN_DEFINE_ROOT_CLASS(GNFont) { }

struct GNFontPrivate {
    std::shared_ptr<PlatformFont> font;
    float size = 0;
    int32_t style = 0;
    float ascender = 0;  // 0 until computed
};

namespace {

// The caches: made on first use and kept for the whole run.
GNDictionary* gNamedFonts = nullptr;
GNDictionary* gSystemFonts = nullptr;
GNDictionary* gStockVariableFonts = nullptr;

// The interface fonts of the platform: family and height in pixels.
constexpr const char* kDefaultGuiFontFamily = "MS Sans Serif";
constexpr float kDefaultGuiFontHeight = 11;
constexpr const char* kVariableStockFontFamily = "MS Sans Serif";
constexpr float kVariableStockFontHeight = 13;

GNDictionary* cache(GNDictionary*& slot)
{
    if (!slot)
        slot = GNDictionary::allocAndInit().detach();
    return slot;
}

// Sizes go into the keys in full: "%.9g" tells every float apart, so that a
// font of one size never answers a request for another.
GNString* sizeKey(float size)
{
    return GNString::createWithFormat("%.9g", static_cast<double>(size));
}

GNFont* interfaceFont(GNDictionary*& slot, const char* family, float defaultHeight, float size)
{
    GNString* key = sizeKey(size);
    if (auto* cached = static_cast<GNFont*>(cache(slot)->getObjectForKey(key)))
        return cached;
    GNFont* font = nullptr;
    float height = size == 0 ? defaultHeight : (size < 0 ? -size : size);
    font = GNFont::getFontWithName(GNString::createWithCString(family), 0, height);
    if (!font) {
        GNLog("createEqualyFont failed");
        font = GNFont::create();
    }
    slot->setObjectForKey(font, key);
    return font;
}

} // namespace

GNFont* GNFont::createWithPlatformFont(const char* family, float size, int32_t style)
{
    std::shared_ptr<PlatformFont> platformFont = PlatformFont::create(family, size, style & 3);
    if (!platformFont)
        return nullptr;
    GNFont* font = create();
    font->_private->font = std::move(platformFont);
    font->_private->size = size;
    font->_private->style = style & 3;
    return font;
}

GNFont* GNFont::getFontWithName(GNString* name, int32_t style, float size)
{
    GN_ASSERT_TEXT(name, "name");
    GNString* key = GNString::createWithFormat("%@.%d.%.9g", name, style, static_cast<double>(size));
    if (auto* cached = static_cast<GNFont*>(cache(gNamedFonts)->getObjectForKey(key)))
        return cached;
    GNFont* font = createWithPlatformFont(name->getUTF8String().c_str(), size, style);
    if (!font)
        return nullptr;
    gNamedFonts->setObjectForKey(font, key);
    return font;
}

GNFont* GNFont::getSystemFontOfSize(float size)
{
    if (size > 0 && size < 12) {
        GNString* key = sizeKey(size);
        if (auto* cached = static_cast<GNFont*>(cache(gSystemFonts)->getObjectForKey(key)))
            return cached;
        if (GNFont* font = getFontWithName(GNString::createStaticWithConstCString("Arial"), 0, size)) {
            gSystemFonts->setObjectForKey(font, key);
            return font;
        }
    }
    return interfaceFont(gSystemFonts, kDefaultGuiFontFamily, kDefaultGuiFontHeight, size);
}

GNFont* GNFont::getSystemFont()
{
    return getSystemFontOfSize(0);
}

GNFont* GNFont::getVariableStockFontOfSize(float size)
{
    return interfaceFont(gStockVariableFonts, kVariableStockFontFamily, kVariableStockFontHeight, size);
}

GNFont* GNFont::convertFont(GNFont* font, int32_t, float)
{
    return font;
}

GNFont::GNFont()
    : _private(new GNFontPrivate)
{
}

GNFont::~GNFont()
{
    delete _private;
}

void GNFont::releaseObjects()
{
    _fontDescription.reset();
    GNObject::releaseObjects();
}

PlatformFont* GNFont::getPlatformFont()
{
    return _private->font.get();
}

void GNFont::setInCurrentContext()
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "GNGraphicsContext::getCurrentContext()");
    context->setFont(this);
}

float GNFont::getHeight()
{
    GN_ASSERT_TEXT(_private->font, "_private->font");
    return _private->size;
}

float GNFont::getAscender()
{
    GN_ASSERT_TEXT(_private->font, "_private->font");
    if (_private->ascender == 0)
        _private->ascender = static_cast<float>(_private->font->getAscent());
    return _private->ascender;
}

float GNFont::getDescender()
{
    return getHeight() - getAscender();
}

GNString* GNFont::getFamilyName()
{
    GN_ASSERT_TEXT(_private->font, "_private->font");
    const std::string& family = _private->font->getFamilyName();
    return GNString::createWithBytesAndEncoding(family.data(), static_cast<int32_t>(family.size()), 9999);
}

int32_t GNFont::getStyle()
{
    return _private->style;
}

GNFont* GNFont::getFontWithAddedStyle(int32_t styleBits)
{
    int32_t style = getStyle();
    if (!(style & styleBits))
        style |= styleBits;
    return getFontWithName(getFamilyName(), style, getHeight());
}

GNFont* GNFont::getFontWithHeight(float height)
{
    GN_ASSERT_TEXT(height > 0, "height > 0");
    return getFontWithName(getFamilyName(), getStyle(), height);
}

GNSize GNFont::getSizeOfString(GNString* string)
{
    if (!string || string->getLength() == 0)
        return GNSize { 0, getHeight() };
    GN_ASSERT_TEXT(_private->font, "_private->font");
    PlatformTextSize size = _private->font->measureText(string->getUTF8String(), false);
    return GNSize { static_cast<float>(size.width), static_cast<float>(size.height) };
}

GNSize GNFont::getSizeOfCharacter(char16_t character, char16_t)
{
    GN_ASSERT_TEXT(_private->font, "_private->font");
    // The advance alone: characters are placed without kerning, so the next
    // character does not change it.
    GNString* text = GNString::createWithCharacters(&character, 1);
    PlatformTextSize size = _private->font->measureText(text->getUTF8String(), true);
    return GNSize { static_cast<float>(size.width), static_cast<float>(size.height) };
}

GNFontDescription* GNFont::getFontDescription()
{
    if (!_fontDescription) {
        _fontDescription = GNFontDescription::allocAndInit();
        _fontDescription->setName(getFamilyName());
        _fontDescription->setHeight(getHeight());
        _fontDescription->setStyle(getStyle());
    }
    return _fontDescription;
}

GNString* GNFont::getObjectDescription()
{
    if (!_private->font)
        return GNObject::getObjectDescription();
    return GNString::createWithFormat("GNFont (%@, %d, %.9g)", getFamilyName(), getStyle(),
        static_cast<double>(_private->size));
}

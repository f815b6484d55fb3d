/*
 * Creates, shares, measures and archives fonts. A request becomes a text key that is looked up in
 * process-wide dictionaries before a platform font is made; the system and stock lookups end in
 * getFontWithName, so their dictionaries refer to the same objects as the named one. Measuring is
 * handed to the platform font, with the advances of character pairs cached in each font. Decoding
 * finds a live font and copies its typeface into the object being read. The caches and counters
 * are plain globals without locks, so one thread must do all of this.
 */
#include "GNUserInterface/GNFont.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNHandleTable.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNFontDescription.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "Platform/PlatformFont.h"

#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

GN_DEFINE_ROOT_CLASS(GNFont)
{
    // Keep this equal to the version encodeWithCoder records: initWithCoder reads eight bytes from
    // version 1 on and four before it.
    declaration.version(1);
}

// A new font has no platform font until createWithPlatformFont or becomeCopyOf fills it in, and
// the measuring methods assert that one is there. The shared pointer lets a decoded font use the
// same platform font as the one it copies.
struct GNFontPrivate {
    std::shared_ptr<PlatformFont> font;
    float size = 0;
    int32_t style = 0;
    float ascender = 0;  // 0 until computed
    // Advances by (character << 32 | next), valid for one cache generation.
    std::unordered_map<uint64_t, float> advances;
    // Starts behind the global counter, which begins at 1, so the first measuring adopts the
    // current generation.
    uint64_t advanceGeneration = 0;
};

namespace {

// The caches: made on first use and kept for the whole run.
GNDictionary* gNamedFonts = nullptr;
GNDictionary* gSystemFonts = nullptr;
GNDictionary* gStockVariableFonts = nullptr;
// Emptying the advance caches moves to a new generation; each font drops
// its advances when it sees a generation other than its own.
uint64_t gAdvanceGeneration = 1;
uint64_t gAdvanceHits = 0;
uint64_t gAdvanceMisses = 0;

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
    // The key is the size as requested, not the height it leads to. With a default height of 11,
    // sizes 0 and 11 get separate entries here, yet both hold the one font that getFontWithName
    // keeps for 11.
    GNString* key = sizeKey(size);
    if (auto* cached = static_cast<GNFont*>(cache(slot)->getObjectForKey(key)))
        return cached;
    GNFont* font = nullptr;
    // A negative size counts by its amount: -13 gives a height of 13.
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
    // Only the bold and italic bits pass: a style of 5 becomes 1. The platform font is made first,
    // so a failure leaves no half-filled font object.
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
    // Family, style and size all take part: bold Arial at 12 is "Arial.1.12".
    GNString* key = GNString::createWithFormat("%@.%d.%.9g", name, style, static_cast<double>(size));
    if (auto* cached = static_cast<GNFont*>(cache(gNamedFonts)->getObjectForKey(key)))
        return cached;
    GNFont* font = createWithPlatformFont(name->getUTF8String().c_str(), size, style);
    // A failure is not cached, so the next request tries again.
    if (!font)
        return nullptr;
    gNamedFonts->setObjectForKey(font, key);
    return font;
}

GNFont* GNFont::getSystemFontOfSize(float size)
{
    // 11.5 gives Arial, 12 the interface font at 12. Zero and negative sizes skip this branch too,
    // so -11 is the interface font at 11. Both kinds share one dictionary without clashing,
    // because a size leads to the same choice each time; if Arial cannot be made, the interface
    // font takes its entry.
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

GNFont* GNFont::getUserFont(float)
{
    return GNAppearance::getCurrentAppearance()->getUserFont();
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
    // 0 marks an ascent not yet asked for, so a font whose ascent really is 0 asks the platform
    // each time.
    if (_private->ascender == 0)
        _private->ascender = static_cast<float>(_private->font->getAscent());
    return _private->ascender;
}

float GNFont::getDescender()
{
    // Ascender and descender add up to the height: a font of 13 with an ascent of 11 has a
    // descender of 2, as a positive number.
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
    // A regular font asked for bold gets 1, and a bold one asked for italic gets 3. A bold one
    // asked for both bits at once already has one of them and stays at 1.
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

GNSize GNFont::getSizeOfCharacter(char16_t character, char16_t next)
{
    return getSizeOfCodePoint(character, next);
}

GNSize GNFont::getSizeOfCodePoint(char32_t character, char32_t next)
{
    GN_ASSERT_TEXT(_private->font, "_private->font");
    PlatformFont* font = _private->font.get();
    // Replaced before the key is built, so a character at the end of a text and one before a space
    // share an entry.
    if (next == 0)
        next = U' ';
    // Must come before the lookup, or an advance from before emptyAdvanceCaches would still be
    // answered.
    if (_private->advanceGeneration != gAdvanceGeneration) {
        _private->advances.clear();
        _private->advanceGeneration = gAdvanceGeneration;
    }
    // The character is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // 'A' before 'V' gives 0x4100000056; the order counts, so "VA" is another entry.
    uint64_t key = static_cast<uint64_t>(character) << 32 | next;
    auto found = _private->advances.find(key);
    float advance;
    if (found != _private->advances.end()) {
        ++gAdvanceHits;
        advance = found->second;
    } else {
        ++gAdvanceMisses;
        advance = static_cast<float>(font->getAdvance(character, next));
        _private->advances.emplace(key, advance);
    }
    return GNSize { advance, static_cast<float>(font->getLineSpacing()) };
}

void GNFont::emptyAdvanceCaches()
{
    // Raising the counter makes the advances of all fonts stale at once, without a list of the
    // fonts. Each map is cleared when its font next measures a character; the hit and miss counts
    // go on.
    ++gAdvanceGeneration;
}

uint64_t GNFont::getAdvanceCacheHits()
{
    return gAdvanceHits;
}

uint64_t GNFont::getAdvanceCacheMisses()
{
    return gAdvanceMisses;
}

GNFontDescription* GNFont::getFontDescription()
{
    // A snapshot of name, height and style. It stays right because these change only in
    // becomeCopyOf, which drops it.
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
    // getFamilyName asserts a platform font, so a font without one has to be described by the base
    // class.
    if (!_private->font)
        return GNObject::getObjectDescription();
    return GNString::createWithFormat("GNFont (%@, %d, %.9g)", getFamilyName(), getStyle(),
        static_cast<double>(_private->size));
}

// --- Archives --------------------------------------------------------------------------

void GNFont::becomeCopyOf(GNFont* font)
{
    if (!font || font == this)
        return;
    // The platform font is shared, not made again. This font's own cached advances are left alone,
    // so the copy belongs before its first measuring.
    _private->font = font->_private->font;
    _private->size = font->_private->size;
    _private->style = font->_private->style;
    _private->ascender = font->_private->ascender;
    _fontDescription.reset();
}

void GNFont::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    coder->setVersionForClassname("GNFont", 1);
    // Eight bytes, most significant first.
    uint64_t handle = GNHandleTable::registerObject(this);
    uint8_t bytes[8];
    // The first byte takes the top eight bits (shift 56), the last the lowest (shift 0): a handle
    // of 0x0102 is written as six zero bytes, then 1 and 2.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(handle >> (56 - 8 * i));
    coder->encodeBytes(bytes, sizeof bytes);
}

void GNFont::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    GNFont* found = nullptr;
    // The version decides how many bytes are taken. Each branch must consume exactly what its
    // version wrote, or whatever follows in the archive is read from the wrong place.
    if (coder->getVersionForClassname("GNFont") >= 1) {
        uint8_t bytes[8];
        coder->decodeBytes(bytes, sizeof bytes);
        uint64_t handle = 0;
        // The reverse of the writing loop: each step moves the earlier bytes up by eight bits, so
        // 1 and then 2 give 0x0102.
        for (uint8_t byte : bytes)
            handle = handle << 8 | byte;
        // An incomplete handle is not looked up, and one that belongs to an object of another
        // class counts as not found.
        if (!coder->hasFailed())
            found = dynamic_cast<GNFont*>(GNHandleTable::getObjectForHandle(handle));
    } else {
        // A reference into the process that wrote it, meaningless here.
        uint8_t reference[4];
        coder->decodeBytes(reference, sizeof reference);
    }
    // After a failed read this font stays as it was; the system font stands in only for bytes that
    // were read but lead to no font.
    if (coder->hasFailed())
        return;
    if (!found || !found->_private->font) {
        GNLog("GNFont: an archived font of another process reads as the system font.");
        found = getSystemFont();
    }
    becomeCopyOf(found);
}

bool GNFont::supportsKeyValueCoding()
{
    return true;
}

void GNFont::encodeWithKeyValueCoder(GNCoder* coder)
{
    // The family name and height assert a platform font, so a font without one writes no keys.
    if (!_private->font)
        return;
    coder->encodeObjectForKey(getFamilyName(), GNString::createStaticWithConstCString("name"));
    coder->encodeFloatForKey(getHeight(), GNString::createStaticWithConstCString("height"));
    coder->encodeIntForKey(getStyle(), GNString::createStaticWithConstCString("style"));
}

void GNFont::initWithKeyValueCoder(GNCoder* coder)
{
    auto* name = dynamic_cast<GNString*>(coder->decodeObjectForKey(GNString::createStaticWithConstCString("name")));
    float height = coder->decodeFloatForKey(GNString::createStaticWithConstCString("height"));
    int32_t style = coder->decodeIntForKey(GNString::createStaticWithConstCString("style"));
    GNFont* font = nullptr;
    // Checked before the lookup, so that a NaN, infinite, zero or negative height never reaches
    // the font cache. Masking the style lets stray bits find the usual entry: 7 becomes 3, bold
    // italic.
    if (name && std::isfinite(height) && height > 0)
        font = getFontWithName(name, style & 3, height);
    if (!font || !font->_private->font) {
        GNLog("GNFont: an archived font without a usable description reads as the system font.");
        font = getSystemFont();
    }
    becomeCopyOf(font);
}

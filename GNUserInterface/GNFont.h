#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNFontDescription;
class GNString;
class PlatformFont;
struct GNFontPrivate;

// Style bits of a font.
enum : int32_t {
    GNFontStyleBold = 1,
    GNFontStyleItalic = 2,
};

// A typeface of a family at a size in pixels (its height) with a style,
// shared through process-wide caches so that equal requests answer the same
// object; a request never gets a cached font of another size. Fonts are
// immutable. Text drawing, measuring and every control's font go through
// them. User-interface thread only.
class GNFont : public GNObject {
    GN_DECLARE_CLASS(GNFont)
public:
    // The cached font of that family, style and size; a family the font
    // configuration does not know gives its sans-serif font. Null when no
    // font can be made.
    static GNFont* getFontWithName(GNString* name, int32_t style, float size);
    // Below 12 pixels Arial at the size; otherwise the default interface
    // font at the size (at its own height for 0).
    static GNFont* getSystemFontOfSize(float size);
    static GNFont* getSystemFont();
    // The stock variable-pitch font at the size (its own height for 0).
    static GNFont* getVariableStockFontOfSize(float size);
    // The current look's user font; the size is not used.
    static GNFont* getUserFont(float size);
    // Answers the font: trait and height are not used.
    static GNFont* convertFont(GNFont* font, int32_t trait, float height);

    GNFont();
    ~GNFont() override;

    // Makes the font the current context's font.
    void setInCurrentContext();
    float getHeight();
    // The cell ascent at the font's size, computed once.
    float getAscender();
    float getDescender();
    // Autoreleased.
    GNString* getFamilyName();
    int32_t getStyle();
    // A font of the same family and height; its style gains the bits unless
    // it has any of them already.
    GNFont* getFontWithAddedStyle(int32_t styleBits);
    GNFont* getFontWithHeight(float height);
    // Width and height of the text; trailing spaces are not measured. An
    // empty or null string is (0, height).
    GNSize getSizeOfString(GNString* string);
    // The box of a character in front of the next (0 counts as a space):
    // its width is the advance with the font's kerning of the pair, its
    // height the line height. Advances are cached per font, character and
    // next character.
    GNSize getSizeOfCharacter(char16_t character, char16_t next);
    // The same for code points (a character outside the basic plane whole).
    GNSize getSizeOfCodePoint(char32_t character, char32_t next);
    // Forgets every font's cached advances (the next measuring measures).
    static void emptyAdvanceCaches();
    // Advances answered from the caches and measured, since the start.
    static uint64_t getAdvanceCacheHits();
    static uint64_t getAdvanceCacheMisses();
    // Made on the first call; owned by the font.
    GNFontDescription* getFontDescription();

    // The platform font that draws and measures; null when none could be made.
    PlatformFont* getPlatformFont();

    GNString* getObjectDescription() override;

    // Binary archives, class version 1: a 64-bit handle of the process's
    // handle table (GNHandleTable) as eight bytes, most significant first,
    // which finds the font again only in the process that wrote it; a
    // handle that finds no font, and the four bytes version 0 wrote, read as
    // the system font, logged. Key-value archives and interface definitions
    // hold the font's description ("name", "height", "style"), read back
    // through the font cache.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    bool supportsKeyValueCoding() override;
    void encodeWithKeyValueCoder(GNCoder* coder) override;
    void initWithKeyValueCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    static GNFont* createWithPlatformFont(const char* family, float size, int32_t style);
    // Takes over the typeface of another font (a cached one).
    void becomeCopyOf(GNFont* font);

    GNFontPrivate* _private = nullptr;
    GNRef<GNFontDescription> _fontDescription;
};

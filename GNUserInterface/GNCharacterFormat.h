#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNColor;
class GNFont;
class GNFontDescription;

// Rendering styles of a run of characters: 0 keeps the graphics context's
// text rendering, 1 draws antialiased glyphs, 2 the platform's default
// rendering; other values behave like 0.
enum : int32_t {
    GNCharacterRenderingUnchanged = 0,
    GNCharacterRenderingAntialiased = 1,
    GNCharacterRenderingSystemDefault = 2,
};

// The attributes of a run of characters: font, text colour and rendering
// style. Paragraph formats carry one as their default and paragraph layouts
// keep one per run. The font's description is kept beside the font and is
// what archives hold; the font is made from it on first use.
// User-interface thread only.
class GNCharacterFormat : public GNObject {
    GN_DECLARE_CLASS(GNCharacterFormat)
public:
    // Used by every new format; 0 until the application sets it.
    static void setDefaultRenderingStyle(int32_t style);
    static int32_t getDefaultRenderingStyle();

    GNCharacterFormat();
    ~GNCharacterFormat() override;

    // On a new format (allocAndInit has set the defaults); raises
    // "GNAssertionException" ("font") without a font.
    void initWithFont(GNFont* font);
    // Takes the font and its description; then fontDidChange.
    virtual void setFont(GNFont* font);
    // Makes the font from the description when only that is known; null
    // when the description yields none.
    virtual GNFont* getFont();
    virtual void fontDidChange();
    virtual void setTextColor(GNColor* color);
    virtual GNColor* getTextColor();
    virtual int32_t getRenderingStyle();
    virtual void setRenderingStyle(int32_t style);
    GNFontDescription* getFontDescription() const { return _fontDescription; }
    // The font as set, never made from the description.
    GNFont* getCurrentFont() const { return _font; }

    // Same font and same text colour (missing ones equal only each other);
    // the rendering style does not count.
    bool isEqual(GNObject* other) override;
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNFont> _font;
    GNRef<GNColor> _textColor;
    int32_t _renderingStyle = 0;
    GNRef<GNFontDescription> _fontDescription;
};

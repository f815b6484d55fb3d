#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNFont;
class GNString;

// The storable description of a font (family name, height in pixels, style)
// that skins, preferences and documents keep; it makes its font on demand
// and forgets it whenever a member changes.
class GNFontDescription : public GNObject {
    GN_DECLARE_CLASS(GNFontDescription)
public:
    GNFontDescription();
    ~GNFontDescription() override;

    void setName(GNString* name);
    GNString* getName() const { return _name; }
    void setHeight(float height);
    float getHeight() const { return _height; }
    void setStyle(int32_t style);
    int32_t getStyle() const { return _style; }
    // The cached font, made on first request; null when no font can be made.
    GNFont* getFont();

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _name;
    float _height = 0;
    int32_t _style = 0;
    GNRef<GNFont> _font;
};

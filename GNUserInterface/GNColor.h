#pragma once

#include "GNFoundation/GNObject.h"

// A colour of four float components in 0..1: red, green and blue are clamped
// into that range by the setters and makers, alpha (1 = opaque) is kept as
// given. It is what the graphics context draws with; its subclasses, the
// gradients, fill rectangles in its place through fillRect. Colours are
// mutable values shared by retaining. User-interface thread only.
class GNColor : public GNObject {
    GN_DECLARE_CLASS(GNColor)
public:
    // Autoreleased.
    static GNColor* getColorWithRGB(float red, float green, float blue);
    static GNColor* getColorWithRGBA(float red, float green, float blue, float alpha);
    // Owned by the caller, not autoreleased.
    static GNOwned<GNColor> createColorWithRGB(float red, float green, float blue);
    // Autoreleased: a + (b - a) t for every component; red, green and blue
    // clamped, alpha not.
    static GNColor* getColorByInterpolating(GNColor* a, GNColor* b, float t);
    // The same interpolation, none clamped, written into one of two shared
    // scratch colours in turn: the result stays valid until the second
    // following call. Drawing gradients allocates no colours this way.
    static GNColor* getTemporaryColorByInterpolating(GNColor* a, GNColor* b, float t);
    // Opaque black, shared for the whole run.
    static GNColor* getBlackColor();

    GNColor();
    ~GNColor() override;

    void setRed(float red);
    void setGreen(float green);
    void setBlue(float blue);
    float getRed() const { return _red; }
    float getGreen() const { return _green; }
    float getBlue() const { return _blue; }
    float getAlpha() const { return _alpha; }

    // True; gradients answer false.
    virtual bool isPlainColor();
    // Makes this colour the current context's colour and fills the rectangle.
    virtual void fillRect(float x, float y, float width, float height);
    // Autoreleased: the same colour at alpha 0.5.
    virtual GNColor* getHalfTransparentColor();
    // Makes an opaque copy of this colour the current context's colour.
    void setInCurrentContext();

    // A colour of this class or a subclass with equal red, green and blue;
    // alpha is not compared.
    bool isEqual(GNObject* other) override;
    GNHash getHash() override;

    // Binary archives, class version 1: red, green, blue and alpha as
    // floats; version 0 held no alpha and reads as opaque. Key-value archives
    // hold the four components under "_red", "_green", "_blue", "_alpha".
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    // Writes the scratch result without clamping.
    void setComponents(float red, float green, float blue, float alpha);

    float _red = 0;
    float _green = 0;
    float _blue = 0;
    float _alpha = 1;
};

// HSV to RGB, all in 0..1, in fixed point with the scale 32760.
void GNConvertHSVToRGB(float hue, float saturation, float value, float* red, float* green, float* blue);

/*
 * Keeps a colour as four floats and makes, blends, draws, archives and compares such colours; a
 * separate function converts HSV to RGB. The makers clamp red, green and blue and then store
 * through setComponents, which takes values as given, so a caller that skips clamping must accept
 * components outside 0..1. Drawing needs a current graphics context and asserts one. Archives take
 * two routes: the registered attributes serve keyed coders, and the coder methods read and write
 * the binary form. Black and the two scratch colours are unlocked globals shared by all callers.
 */
#include "GNUserInterface/GNColor.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNPreferences.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

GN_DEFINE_CLASS(GNColor, GNObject)
{
    declaration.attribute("_red", &GNColor::_red)
        .attribute("_green", &GNColor::_green)
        .attribute("_blue", &GNColor::_blue)
        .attribute("_alpha", &GNColor::_alpha)
        .version(1);
}

namespace {

// Colours are settings of their own (a preference row edits one): the
// preferences' readers make them from the program's start on.
[[maybe_unused]] const bool gColorsStored = [] {
    GNPreferences::allowStoredClassname("GNColor");
    return true;
}();

float clamped(float component)
{
    return std::clamp(component, 0.0f, 1.0f);
}

// Made on first use and kept for the whole run.
GNColor* gBlack = nullptr;
GNColor* gScratch[2] = { nullptr, nullptr };
int gScratchIndex = 0;

} // namespace

GNColor* GNColor::getColorWithRGB(float red, float green, float blue)
{
    return getColorWithRGBA(red, green, blue, 1);
}

GNColor* GNColor::getColorWithRGBA(float red, float green, float blue, float alpha)
{
    GNColor* color = create();
    color->setComponents(clamped(red), clamped(green), clamped(blue), alpha);
    return color;
}

GNOwned<GNColor> GNColor::createColorWithRGB(float red, float green, float blue)
{
    GNOwned<GNColor> color = allocAndInit();
    color->setComponents(clamped(red), clamped(green), clamped(blue), 1);
    return color;
}

GNColor* GNColor::getColorByInterpolating(GNColor* a, GNColor* b, float t)
{
    GN_ASSERT(a && b);
    // A t outside 0..1 extrapolates: alphas 0 and 1 at t = 1.5 give 1.5, which is kept, while a
    // red of 1.5 would become 1.
    return getColorWithRGBA(a->_red + (b->_red - a->_red) * t, a->_green + (b->_green - a->_green) * t,
        a->_blue + (b->_blue - a->_blue) * t, a->_alpha + (b->_alpha - a->_alpha) * t);
}

GNColor* GNColor::getTemporaryColorByInterpolating(GNColor* a, GNColor* b, float t)
{
    GN_ASSERT(a && b);
    // Both are made together, so testing the first is enough; detach gives up the owning
    // reference, which leaves them alive.
    if (!gScratch[0]) {
        gScratch[0] = allocAndInit().detach();
        gScratch[1] = allocAndInit().detach();
    }
    // Flipping before use keeps the previous result intact for one more call, so two blends can be
    // held at once but not three.
    gScratchIndex = 1 - gScratchIndex;
    GNColor* scratch = gScratch[gScratchIndex];
    // The arguments are all computed before anything is stored, so a or b may itself be the
    // scratch colour being overwritten.
    scratch->setComponents(a->_red + (b->_red - a->_red) * t, a->_green + (b->_green - a->_green) * t,
        a->_blue + (b->_blue - a->_blue) * t, a->_alpha + (b->_alpha - a->_alpha) * t);
    return scratch;
}

GNColor* GNColor::getBlackColor()
{
    // Callers get the shared object itself: a setter called on it would change black for everyone.
    if (!gBlack)
        gBlack = allocAndInit().detach();
    return gBlack;
}

GNColor::GNColor() = default;

GNColor::~GNColor() = default;

void GNColor::setComponents(float red, float green, float blue, float alpha)
{
    _red = red;
    _green = green;
    _blue = blue;
    _alpha = alpha;
}

void GNColor::setRed(float red)
{
    _red = clamped(red);
}

void GNColor::setGreen(float green)
{
    _green = clamped(green);
}

void GNColor::setBlue(float blue)
{
    _blue = clamped(blue);
}

bool GNColor::isPlainColor()
{
    return true;
}

void GNColor::fillRect(float x, float y, float width, float height)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "GNGraphicsContext::getCurrentContext()");
    context->setColor(this);
    context->fillRect(x, y, width, height);
}

GNColor* GNColor::getHalfTransparentColor()
{
    // Alpha is replaced, not scaled: a colour at 0.2 also becomes 0.5.
    return getColorWithRGBA(_red, _green, _blue, 0.5f);
}

void GNColor::setInCurrentContext()
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "GNGraphicsContext::getCurrentContext()");
    context->setColor(getColorWithRGBA(_red, _green, _blue, 1));
}

void GNColor::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // The reader decides by this version whether a fourth float follows.
    coder->setVersionForClassname("GNColor", 1);
    coder->encodeFloat(_red);
    coder->encodeFloat(_green);
    coder->encodeFloat(_blue);
    coder->encodeFloat(_alpha);
}

void GNColor::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    const int32_t version = coder->getVersionForClassname("GNColor");
    // Components from outside keep the ranges the setters keep.
    auto component = [coder] {
        float value = coder->decodeFloat();
        // The finite test comes first because clamping does not turn NaN into a number; an
        // infinite component therefore reads as 0, not 1.
        return std::isfinite(value) ? clamped(value) : 0.0f;
    };
    _red = component();
    _green = component();
    _blue = component();
    // Version 0 stored three floats, so decoding a fourth would consume data belonging to whatever
    // follows.
    float alpha = version > 0 ? coder->decodeFloat() : 1.0f;
    _alpha = std::isfinite(alpha) ? alpha : 1.0f;
}

bool GNColor::isEqual(GNObject* other)
{
    if (other == this)
        return true;
    // The class test must precede the cast, and it depends on which object is asked: other has to
    // be of this object's class or a subclass.
    if (!other || !other->isKindOfClassOfObject(this))
        return false;
    auto* color = static_cast<GNColor*>(other);
    return _red == color->_red && _green == color->_green && _blue == color->_blue;
}

GNHash GNColor::getHash()
{
    // Equal colours share red, green and blue, so these make the hash.
    uint32_t bits[3];
    std::memcpy(&bits[0], &_red, sizeof(float));
    std::memcpy(&bits[1], &_green, sizeof(float));
    std::memcpy(&bits[2], &_blue, sizeof(float));
    GNHash hash = 1469598103934665603ull;
    for (uint32_t word : bits)
        hash = (hash ^ word) * 1099511628211ull;
    return hash;
}

void GNConvertHSVToRGB(float hue, float saturation, float value, float* red, float* green, float* blue)
{
    // Grey needs no hue, and value is passed on exactly, without rounding to fixed-point steps.
    if (saturation == 0) {
        *red = *green = *blue = value;
        return;
    }
    constexpr uint32_t kScale = 32760;
    constexpr double kHalfStep = 1.0 / 65520.0;
    double h = static_cast<double>(hue) * 6.0;
    // Adding half a step makes the truncating cast round to nearest. Inputs up to 1 give at most
    // 32760, so the products below stay within 32 bits.
    auto V = static_cast<uint16_t>((value + kHalfStep) * kScale);
    auto S = static_cast<uint16_t>((saturation + kHalfStep) * kScale);
    auto sector = static_cast<int32_t>(h);
    auto F = static_cast<uint16_t>((h - sector + kHalfStep) * kScale);
    uint32_t P = static_cast<uint32_t>(V) * (kScale - S) / kScale;
    uint32_t Q = static_cast<uint32_t>(V) * (kScale - static_cast<uint32_t>(S) * F / kScale) / kScale;
    // T rises from P by as much as Q has fallen from V; Q never exceeds V, so the unsigned
    // subtraction cannot wrap.
    uint32_t T = V - Q + P;
    uint32_t r, g, b;
    // Hue 0.25 with full saturation and value gives h = 1.5, sector 1, F = 16380, P = 0 and Q =
    // 16380, hence (0.5, 1, 0). Hue 1 gives sector 6 and falls to the default with F = 0, the same
    // red as hue 0.
    switch (sector) {
    case 1:
        r = Q, g = V, b = P;
        break;
    case 2:
        r = P, g = V, b = T;
        break;
    case 3:
        r = P, g = Q, b = V;
        break;
    case 4:
        r = T, g = P, b = V;
        break;
    case 5:
        r = V, g = P, b = Q;
        break;
    default:
        r = V, g = T, b = P;
        break;
    }
    *red = static_cast<float>(r / 32760.0);
    *green = static_cast<float>(g / 32760.0);
    *blue = static_cast<float>(b / 32760.0);
}

/*
 * Restyles controls and window backgrounds by overriding the colour and drawing hooks of
 * GNAppearance, and hands whatever it does not restyle to that base class. The greys, two
 * gradients and two pre-rendered images sit at file level and are shared by all instances.
 * initObject makes the gradients, so the colour getters return them without a check, while the
 * greys and images are made on first use. Window painting runs from texture lookup through tiling
 * to a scaled shading image, and whether a texture was there decides how opaque the shading is.
 * None of the lazy creation takes a lock, so it relies on a single thread.
 */
#include "GNUserInterface/GNMetalAppearance.h"

#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNColorGradient.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

#include <cmath>

GN_DEFINE_CLASS(GNMetalAppearance, GNAppearance) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// Kept for the whole run: the metal greys, gradients and images depend on
// nothing that changes.
GNColor* gDarkGray = nullptr;
GNColor* gLightGray = nullptr;
GNColorGradient* gStrongGradient = nullptr;
GNColorGradient* gSoftGradient = nullptr;
GNImage* gShadingImage = nullptr;
GNImage* gGlowImage = nullptr;

GNColor* darkGray()
{
    // detach hands the new object's reference to the global and nothing here gives it back, so the
    // plain pointer stays valid for later callers.
    if (!gDarkGray)
        gDarkGray = GNColor::createColorWithRGB(0.4f, 0.4f, 0.4f).detach();
    return gDarkGray;
}

GNColor* lightGray()
{
    if (!gLightGray)
        gLightGray = GNColor::createColorWithRGB(0.85f, 0.85f, 0.85f).detach();
    return gLightGray;
}

// Light grey moved the fraction towards the other colour.
GNColor* lightGrayTowards(GNColor* other, float fraction)
{
    return GNColor::getColorByInterpolating(lightGray(), other, fraction);
}

// Both gradients at angle 0, whose first colour lies on the top edge: the
// strong one light at the top, the soft one darker at the top.
void makeGradients()
{
    // One check covers both gradients because they are made together; a second instance of the
    // look returns here.
    if (gStrongGradient)
        return;
    GNColor* white = GNColor::getColorWithRGB(1, 1, 1);
    gStrongGradient = GNColorGradient::allocAndInit().detach();
    // With light grey at 0.85, the strong gradient goes from 0.85 + 0.4 * 0.15 = 0.91 at position
    // 0 to 0.85 - 0.4 * 0.45 = 0.67 at position 1.
    gStrongGradient->addColorAndPosition(lightGrayTowards(white, 0.4f), 0);
    gStrongGradient->addColorAndPosition(lightGrayTowards(darkGray(), 0.4f), 1);
    gSoftGradient = GNColorGradient::allocAndInit().detach();
    // The soft gradient has a narrower range: 0.85 - 0.2 * 0.45 = 0.76 at position 1 and 0.85 +
    // 0.2 * 0.15 = 0.88 at position 0.
    gSoftGradient->addColorAndPosition(lightGrayTowards(darkGray(), 0.2f), 1);
    gSoftGradient->addColorAndPosition(lightGrayTowards(white, 0.2f), 0);
}

void disc(GNGraphicsContext* context, GNColor* color, float x, float y, float radius)
{
    context->setColor(color);
    context->fillCircle(x, y, radius);
}

// Darker at both sides, light in the middle.
GNImage* shadingImage()
{
    if (!gShadingImage) {
        GNOwned<GNImage> image = GNImage::allocAndInit();
        image->initWithSize(GNSize { 512, 128 });
        GNMetalAppearance::drawWindowShading(image.get(), darkGray(), lightGray());
        gShadingImage = image.detach();
    }
    return gShadingImage;
}

// 21 discs from a blue rim (radius 42) to a white centre (radius 2).
GNImage* glowImage()
{
    if (gGlowImage)
        return gGlowImage;
    GNOwned<GNImage> image = GNImage::allocAndInit();
    image->initWithSize(GNSize { 41, 41 });
    image->lockFocus();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNColor* white = GNColor::getColorWithRGB(1, 1, 1);
    GNColor* blue = GNColor::getColorWithRGB(0.5f, 0.6f, 1);
    // The largest disc comes first, since each smaller one covers the middle of those before it.
    // The image's corners lie about 29 from its centre, so the disc for n = 15 (radius 30) is the
    // last to reach them.
    for (int32_t n = 21; n >= 1; --n)
        disc(context, GNColor::getTemporaryColorByInterpolating(white, blue, n / 21.0f), 20.5f, 20.5f,
            static_cast<float>(2 * n));
    image->unlockFocus();
    gGlowImage = image.detach();
    return gGlowImage;
}

// Tests a range, so it depends on the order of the control type constants: a type inserted between
// these two would get the gradient as well.
bool isGradientButton(int32_t type)
{
    return type >= GNControlTypePushButton && type <= GNControlTypePullDownButton;
}

} // namespace

GNMetalAppearance::GNMetalAppearance() = default;

GNMetalAppearance::~GNMetalAppearance() = default;

void GNMetalAppearance::initObject()
{
    GNAppearance::initObject();
    makeGradients();
}

void GNMetalAppearance::releaseObjects()
{
    // Only this instance's texture is let go; the shared greys, gradients and images stay for
    // other instances.
    _tileImage.reset();
    GNAppearance::releaseObjects();
}

GNString* GNMetalAppearance::getTitle()
{
    return str("Metal");
}

GNString* GNMetalAppearance::getIdentifier()
{
    return str("MetalAppearance");
}

// The gradients, images, sphere and groove in this file call darkGray() directly, so a subclass
// that overrides this getter does not recolour them.
GNColor* GNMetalAppearance::getDarkGrayColor()
{
    return darkGray();
}

GNColor* GNMetalAppearance::getLightGrayColor()
{
    return lightGray();
}

GNColor* GNMetalAppearance::getControlBackgroundColor(int32_t type, bool enabled, bool highlighted)
{
    // The gradients can be returned as colours because GNColorGradient is a kind of GNColor. They
    // exist only once initObject has run.
    if (enabled && isGradientButton(type))
        return highlighted ? gSoftGradient : gStrongGradient;
    return GNAppearance::getControlBackgroundColor(type, enabled, highlighted);
}

GNColor* GNMetalAppearance::getControlFillColor(int32_t type, bool enabled, bool highlighted)
{
    if (enabled
        && (type == GNControlTypeProgressBar || type == GNControlTypeSlider || type == GNControlTypeVolumeSlider))
        return gStrongGradient;
    return GNAppearance::getControlFillColor(type, enabled, highlighted);
}

void GNMetalAppearance::drawControlBezel(GNGraphicsContext* context, int32_t type, GNRect rect, int32_t borderStyle,
    int32_t state, bool enabled, int32_t highlighted, bool focused)
{
    if (type == GNControlTypeCircularSlider) {
        // Only the height counts: the sphere sits in a square at the rectangle's left end. A
        // height of 40 gives a radius of 18 and a centre 20 from the left and top, so the discs
        // shifted by 1 still keep 1 clear of the edges.
        float h = rect.size.height;
        float r = std::trunc(h) * 0.5f - 2;
        float cx = rect.origin.x + h / 2;
        float cy = rect.origin.y + h / 2;
        disc(context, darkGray(), cx - 1, cy + 1, r);
        disc(context, darkGray(), cx + 1, cy - 1, r);
        disc(context, darkGray(), cx - 1, cy - 1, r);
        // Drawn last of the four, so black shows at the lower right and dark grey on the other
        // sides. The state, enabled and focus arguments have no effect on a circular slider.
        disc(context, getBlackColor(), cx + 1, cy + 1, r);
        // Smaller and lighter discs moving up and left: the highlight.
        GNColor* shadow = GNColor::getColorByInterpolating(darkGray(), lightGray(), 0.75f);
        GNColor* white = getWhiteColor();
        float step = 0;
        // The centre moves about 0.85 along the diagonal (0.6 each way) while the radius shrinks
        // by 1, so each disc stays inside the one before. For r = 18 the colour fraction falls
        // from 1 (all shadow) to 1/18 (nearly white). With r below 1 the loop does not run.
        for (auto n = static_cast<int32_t>(r); n >= 1; --n, step += 0.6f)
            disc(context, GNColor::getTemporaryColorByInterpolating(white, shadow, n / r), cx - step, cy - step,
                static_cast<float>(n));
        return;
    }
    if (type == GNControlTypeVolumeSlider) {
        // For a width of 20 the track starts 7 further right. rect is a copy, so the caller's
        // rectangle keeps its width.
        rect.origin.x += (rect.size.width - 6) / 2;
        rect.size.width = 6;
    }
    GNAppearance::drawControlBezel(context, type, rect, borderStyle, state, enabled, highlighted, focused);
    // The glow goes on after the base class has drawn the button, and the inset of 1 leaves the
    // outermost edge of the bezel uncovered.
    if (type == GNControlTypePushButton && state == 1)
        drawGlow(context, rectOf(rect.origin.x + 1, rect.origin.y + 1, rect.size.width - 2, rect.size.height - 2));
}

void GNMetalAppearance::drawControlKnob(GNGraphicsContext* context, int32_t type, GNRect rect, float value,
    float proportion, bool enabled, int32_t highlighted, bool spare)
{
    GNAppearance::drawControlKnob(context, type, rect, value, proportion, enabled, highlighted, spare);
    if (type != GNControlTypeVolumeSlider)
        return;
    GNRect k = getPartRect(type, rect, value, proportion);
    k = rectOf(k.origin.x + 3, k.origin.y + 3, k.size.width - 6, k.size.height - 6);
    // The dark line and the white one below it lie around the knob's middle. A part rectangle at y
    // = 20 with height 10 becomes y = 23 with height 4, which puts the lines at 24 and 25.
    float lineY = k.origin.y - 1 + k.size.height / 2;
    float lineRight = k.origin.x + k.size.width - 1;
    context->setLineWidth(1);
    context->setColor(darkGray());
    context->drawLine(k.origin.x, lineY, lineRight, lineY);
    context->setColor(getWhiteColor());
    context->drawLine(k.origin.x, lineY + 1, lineRight, lineY + 1);
}

void GNMetalAppearance::drawGlow(GNGraphicsContext*, GNRect rect)
{
    // The shared glow is drawn scaled: its own drawn size stays as it is.
    GNImage* glow = glowImage();
    glow->compositeFromRectToRect(glow->getBounds(), rect, GNCompositeSourceOver);
}

void GNMetalAppearance::reservedMetalHook(GNGraphicsContext*, int32_t, GNRect, int32_t, bool, bool) { }

GNImage* GNMetalAppearance::findWindowTexture()
{
    GNImage* texture = GNImage::getImageNamed(str("MetalBG"));
    return texture ? texture : GNImage::loadImageWithResourceId(13);
}

void GNMetalAppearance::drawWindowShading(GNImage* image, GNColor* sides, GNColor* middle)
{
    // The image must already have its size. Locking focus makes it the drawing target, so the
    // current context has to be fetched after this call.
    image->lockFocus();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    context->setLineWidth(1);
    // Each step draws one column from the left and its mirror from the right, and the two meet at
    // x = 256. There the fraction is 256 / 259, about 0.99, so the middle comes very close to the
    // middle colour without quite reaching it.
    for (int32_t i = 0; i <= 256; ++i) {
        context->setColor(GNColor::getTemporaryColorByInterpolating(sides, middle, static_cast<float>(i) / 259));
        context->drawLine(static_cast<float>(i), 0, static_cast<float>(i), 128);
        context->drawLine(static_cast<float>(512 - i), 0, static_cast<float>(512 - i), 128);
    }
    image->unlockFocus();
}

bool GNMetalAppearance::tileWindowTexture(GNImage* texture, GNRect bounds, GNRect dirtyRect)
{
    // A null texture is treated as an empty one. The size test also keeps the loops below finite,
    // since a step of 0 would never reach the end.
    GNSize size = texture ? texture->getSize() : GNSize { 0, 0 };
    if (size.width <= 0 || size.height <= 0)
        return false;
    for (float y = 0; y < bounds.size.height - 1; y += size.height) {
        for (float x = 0; x < bounds.size.width - 1; x += size.width) {
            // Tiles are laid from 0, 0; only the size of bounds is used, not its origin.
            GNRect place = rectOf(x, y, size.width, size.height);
            if (GNIntersectsRect(place, dirtyRect))
                texture->compositeFromRectToRect(texture->getBounds(), place, GNCompositeSourceOver);
        }
    }
    // True means that there was a texture, even if no tile touched the dirty rectangle; the caller
    // picks the shading's opacity by it.
    return true;
}

void GNMetalAppearance::drawWindowBackground(GNGraphicsContext*, GNRect bounds, GNRect dirtyRect)
{
    // The texture is looked up once per look: a missing one is not looked
    // up (and logged) again on every repaint.
    if (!_tileImageLooked) {
        _tileImageLooked = true;
        _tileImage = findWindowTexture();
    }
    bool tiled = tileWindowTexture(_tileImage, bounds, dirtyRect);
    GNImage* shading = shadingImage();
    // The one shading image is stretched to whatever size the window has, so resizing needs no new
    // image. At half alpha the tiles stay visible through it.
    shading->compositeFromRectToRect(shading->getBounds(), rectOf(0, 0, bounds.size.width, bounds.size.height),
        tiled ? GNCompositeSourceOverHalfAlpha : GNCompositeSourceOver);
}

bool GNMetalAppearance::getReservedStyleFlag()
{
    return true;
}

bool GNMetalAppearance::cachesWindowBackground()
{
    return true;
}

#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <memory>

class GNColor;
class GNGraphicsContext;
class GNString;
class PlatformSurface;

// How an image is put onto the current context.
enum GNCompositingOperation : int32_t {
    GNCompositeCopy = 1,                   // the image's pixels, alpha included, replace the target's
    GNCompositeSourceOver = 2,             // alpha blending
    GNCompositeSourceOverHalfAlpha = 3,    // alpha blending at half the image's alpha
    GNCompositeSourceOverHalfAlpha2 = 4,   // the same as 3
};

// A bitmap with a natural size, an optional drawn size and an optional
// colour key (a colour drawn as transparent). Offscreen images have a
// graphics context of their own and are drawn into between lockFocus and
// unlockFocus; every image is drawn onto the current context with a
// compositing operation. User-interface thread only.
class GNImage : public GNObject {
    GN_DECLARE_CLASS(GNImage)
public:
    GNImage();
    ~GNImage() override;

    // Makes the image an offscreen image of the size, cleared; the depth is
    // not used. A size above 10000 x 5000, or below one pixel, ends the
    // process; a size that is not positive raises "GNAssertionException".
    void initOffscreenWithSize(GNSize size, int32_t depth, bool hasAlpha);
    void initWithSize(GNSize size);
    void initOpaqueWithSize(GNSize size);
    void initWithSizeAndClear(GNSize size, int32_t depth, bool hasAlpha);
    // An opaque copy of what the current context shows in the rectangle
    // (user space); raises "GNNotImplementedException" without a context that
    // draws into an image or a window.
    void initWithFocusedRect(GNRect rect);

    GNSize getSize() const { return _size; }
    GNRect getBounds() const { return GNRect { { 0, 0 }, _size }; }
    // (0, 0) stands for the natural size.
    GNSize getDrawnSize() const { return _drawnSize; }
    void setSize(GNSize size);
    void resetDrawnSize();
    // Sets the drawn size so that the image fits the box, keeping its shape.
    void scaleToFit(float maximumWidth, float maximumHeight);
    // Retained.
    void setColorKey(GNColor* color);
    GNColor* getColorKey() const { return _colorKey; }
    void setOpaque(bool opaque);
    bool isOpaque() const { return _isOpaque; }
    bool isDrawable() const { return _isDrawable; }

    // Drawing into an offscreen image; logged and ignored for others.
    void lockFocus();
    void unlockFocus();
    // Clears the whole current context: transparent for an image with
    // alpha, else to the colour key or opaque white.
    void clearRect(GNRect rect);

    void compositeFromRectToPoint(GNRect fromRect, GNPoint point, int32_t operation);
    void compositeToPoint(GNPoint point, int32_t operation);
    void drawFromRectToPoint(GNRect fromRect, GNPoint point);
    void drawAtPoint(GNPoint point);
    // The image itself for depth -2, -1 or 32; otherwise an autoreleased copy.
    GNImage* getCopyWithDepth(int32_t depth);

    GNGraphicsContext* getGraphicsContext() const { return _graphicsContext; }
    // The pixels; null before the image is made.
    PlatformSurface* getSurface();
    const std::shared_ptr<PlatformSurface>& getSharedSurface() const { return _surface; }

    GNString* getObjectDescription() override;

protected:
    void releaseObjects() override;

private:
    bool _isDrawable = false;
    bool _isOpaque = false;
    GNSize _size { 0, 0 };
    GNSize _drawnSize { 0, 0 };
    GNRef<GNColor> _colorKey;
    GNRef<GNGraphicsContext> _graphicsContext;
    GNRef<GNString> _resourceName;
    std::shared_ptr<PlatformSurface> _surface;
};

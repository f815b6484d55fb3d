#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNRulerView.h"

class GNEvent;
class GNImage;
class GNList;

// The common base of the rulers beside a melody view: it renders its labels
// once into cached images and then only tiles or composites them, and turns
// mouse moves into cursor changes. Subclasses clear the cached flag when
// what the images show changes. User-interface thread only.
class SVDazuRulerView : public GNRulerView {
    GN_DECLARE_CLASS(SVDazuRulerView)
public:
    SVDazuRulerView();
    ~SVDazuRulerView() override;

    // Mouse moves become updateCursorForPoint in the ruler's coordinates.
    bool handleEvent(GNEvent* event) override;
    void drawRect(GNRect rect) override;
    bool acceptsMouseDown() override { return true; }
    float getRulerThickness() override;

    // The base renders one 100 x 100 tile of grey 0.666.
    virtual void updateCachedImages();
    // The base tiles the first image over the rect, continuing the client's
    // origin along the ruler's axis.
    virtual void drawItemsInRect(GNRect rect, GNList* images);
    // A horizontal ruler keeps the first component, a vertical one the
    // second; the base keeps both.
    virtual GNSize convertSizeToAxis(GNSize size);
    virtual GNSize convertPointToAxis(GNSize point);
    virtual void updateCursorForPoint(GNPoint point, int32_t modifierFlags);

    bool isDrawn() const { return _isDrawn; }
    void setDrawn(bool flag) { _isDrawn = flag; }
    bool hasCachedImages() const { return _hasCachedImages; }
    // Cleared to have the images rendered again before the next drawing.
    void setHasCachedImages(bool flag) { _hasCachedImages = flag; }
    GNList* getCachedImages() const { return _cachedImages; }
    GNRect getCachedImageRect() const { return _cachedImageRect; }

protected:
    void initObject() override;
    void releaseObjects() override;
    void setCachedImageRect(GNRect rect) { _cachedImageRect = rect; }
    // Empties the image list; the rect becomes (0, 0, width, height).
    void resetCachedImages(float width, float height);
    // An offscreen image of the cached rect's size, drawn into by draw
    // between its focus calls, added to the list; null when no image of
    // that size can be made.
    GNImage* addCachedImage(void (*draw)(SVDazuRulerView* ruler, GNSize size, void* info), void* info);
    // Tiles the image over the rect in both directions so that a tile starts
    // at the origin (taken modulo the image's size).
    void tileImageInRect(GNImage* image, GNRect rect, GNSize origin);

private:
    bool _isDrawn = false;
    bool _hasCachedImages = false;
    GNRef<GNList> _cachedImages;
    GNRect _cachedImageRect {};
};

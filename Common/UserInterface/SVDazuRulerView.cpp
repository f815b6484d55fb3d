/*
 * Paints a ruler from pictures rendered once into an image list, tiling the first of them over the
 * rect that needs drawing. drawRect renders the pictures while the cached flag is off and passes
 * them to drawItemsInRect, which takes the client's bounds origin as the tiling phase so that the
 * ruler scrolls with its client. An override of updateCachedImages has to keep the base's order:
 * reset the list, add images, then set the flag, or the next drawing renders them again.
 */
#include "Common/UserInterface/SVDazuRulerView.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

#include <cmath>

GN_DEFINE_CLASS(SVDazuRulerView, GNRulerView) { }

SVDazuRulerView::SVDazuRulerView() = default;
SVDazuRulerView::~SVDazuRulerView() = default;

void SVDazuRulerView::initObject()
{
    GNRulerView::initObject();
    _cachedImages = GNList::create();
}

void SVDazuRulerView::releaseObjects()
{
    _cachedImages.reset();
    GNRulerView::releaseObjects();
}

float SVDazuRulerView::getRulerThickness()
{
    return 25;
}

bool SVDazuRulerView::handleEvent(GNEvent* event)
{
    if (event && event->getType() == GNEventTypeMouseMoved) {
        updateCursorForPoint(convertPointFromScreen(event->getMouseLocation()), event->getKeyFlags());
        return true;
    }
    return GNRulerView::handleEvent(event);
}

void SVDazuRulerView::drawRect(GNRect rect)
{
    if (!_hasCachedImages)
        updateCachedImages();
    // The top is cut to a whole pixel, 12.7 to 12, while the height stays, so the bottom edge
    // moves up by the same fraction.
    rect.origin.y = std::trunc(rect.origin.y);
    drawItemsInRect(rect, _cachedImages);
    _isDrawn = true;
}

void SVDazuRulerView::resetCachedImages(float width, float height)
{
    if (_cachedImages)
        _cachedImages->removeAllObjects();
    else
        _cachedImages = GNList::create();
    // addCachedImage takes its size from this rect, so a reset has to come before the images are
    // added.
    _cachedImageRect = GNRect { { 0, 0 }, { width, height } };
}

GNImage* SVDazuRulerView::addCachedImage(void (*draw)(SVDazuRulerView*, GNSize, void*), void* info)
{
    const GNSize size = _cachedImageRect.size;
    // A size outside 1 to 10000 by 1 to 5000 returns null before draw is called, and the list
    // stays as it was.
    if (size.width < 1 || size.height < 1 || size.width > 10000 || size.height > 5000)
        return nullptr;
    GNImage* image = GNImage::getImageWithSize(size);
    if (!image)
        return nullptr;
    image->lockFocus();
    draw(this, size, info);
    image->unlockFocus();
    _cachedImages->addObject(image);
    return image;
}

void SVDazuRulerView::updateCachedImages()
{
    resetCachedImages(100, 100);
    addCachedImage(
        [](SVDazuRulerView*, GNSize size, void*) {
            GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
            context->setColor(GNColor::getColorWithRGB(0.666f, 0.666f, 0.666f));
            context->fillRect(0, 0, size.width, size.height);
        },
        nullptr);
    _hasCachedImages = true;
}

void SVDazuRulerView::tileImageInRect(GNImage* image, GNRect rect, GNSize origin)
{
    if (!image)
        return;
    const GNSize size = image->getSize();
    if (size.width <= 0 || size.height <= 0)
        return;
    const float left = rect.origin.x, top = rect.origin.y;
    const float right = left + rect.size.width, bottom = top + rect.size.height;
    // The first tile starts at or before the rect's edge, in step with the origin: left 250,
    // origin 30 and width 100 give 30 + floor(2.2) x 100 = 230. floor also holds left of the
    // origin, where left -20 gives -70.
    const float x0 = origin.width + std::floor((left - origin.width) / size.width) * size.width;
    const float y0 = origin.height + std::floor((top - origin.height) / size.height) * size.height;
    for (float y = y0; y < bottom; y += size.height)
        for (float x = x0; x < right; x += size.width)
            image->compositeToPoint(GNPoint { x, y }, GNCompositeSourceOver);
}

void SVDazuRulerView::drawItemsInRect(GNRect rect, GNList* images)
{
    if (!images || images->getCount() == 0)
        return;
    GNSize origin { 0, 0 };
    if (GNView* client = getClientView()) {
        const GNRect bounds = client->getBounds();
        origin = convertSizeToAxis(GNSize { bounds.origin.x, bounds.origin.y });
    }
    tileImageInRect(static_cast<GNImage*>(images->getObjectAtIndex(0)), rect, origin);
}

GNSize SVDazuRulerView::convertSizeToAxis(GNSize size)
{
    return size;
}

GNSize SVDazuRulerView::convertPointToAxis(GNSize point)
{
    return convertSizeToAxis(point);
}

void SVDazuRulerView::updateCursorForPoint(GNPoint, int32_t) { }

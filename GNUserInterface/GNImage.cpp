#include "GNUserInterface/GNImage.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "Platform/PlatformSurface.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(GNImage, GNObject) { }

namespace {

constexpr float kMaximumWidth = 10000;
constexpr float kMaximumHeight = 5000;

float truncated(float value)
{
    return std::trunc(value);
}

} // namespace

GNImage::GNImage() = default;

GNImage::~GNImage() = default;

void GNImage::releaseObjects()
{
    _resourceName.reset();
    _graphicsContext.reset();
    _surface.reset();
    _colorKey.reset();
    GNObject::releaseObjects();
}

PlatformSurface* GNImage::getSurface()
{
    return _surface.get();
}

void GNImage::initOffscreenWithSize(GNSize size, int32_t, bool hasAlpha)
{
    _isDrawable = true;
    _isOpaque = !hasAlpha;
    GN_ASSERT_TEXT(size.width > 0, "size.width > 0");
    GN_ASSERT_TEXT(size.height > 0, "size.height > 0");
    if (size.width > kMaximumWidth || size.height > kMaximumHeight) {
        GNFatalError("Cannot create offscreen image. Maybe your displayed objects are too large.");
        return;
    }
    auto width = static_cast<int32_t>(size.width);
    auto height = static_cast<int32_t>(size.height);
    if (width < 1 || height < 1) {
        GNFatalError("Cannot create image of size (%f,%f): Too small.", static_cast<double>(size.width),
            static_cast<double>(size.height));
        return;
    }
    _surface = PlatformSurface::create(width, height, hasAlpha);
    auto* record = new GNGraphicsContextPrivate;
    record->image = this;
    _graphicsContext = GNGraphicsContext::createWithPrivate(record);
    _size = size;
    lockFocus();
    clearRect(getBounds());
    unlockFocus();
}

void GNImage::initWithSize(GNSize size)
{
    initOffscreenWithSize(size, 32, true);
}

void GNImage::initOpaqueWithSize(GNSize size)
{
    initOffscreenWithSize(size, 24, false);
}

void GNImage::initWithSizeAndClear(GNSize size, int32_t depth, bool hasAlpha)
{
    initOffscreenWithSize(size, depth, hasAlpha);
    lockFocus();
    clearRect(getBounds());
    unlockFocus();
}

void GNImage::initWithFocusedRect(GNRect rect)
{
    _isOpaque = true;
    GN_ASSERT_TEXT(static_cast<int32_t>(rect.size.width) > 0, "(int)rect.size.width > 0");
    GN_ASSERT_TEXT(static_cast<int32_t>(rect.size.height) > 0, "(int)rect.size.height > 0");
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNGraphicsContextPrivate* record = context ? context->getPrivate() : nullptr;
    std::shared_ptr<PlatformSurface> source;
    PlatformPixelRect from { static_cast<int32_t>(rect.origin.x), static_cast<int32_t>(rect.origin.y),
        static_cast<int32_t>(rect.size.width), static_cast<int32_t>(rect.size.height) };
    if (record && record->image && record->image->_surface) {
        source = record->image->_surface;
    } else if (record && (record->window || record->surface)) {
        // A window's pixels are its backing store, in window coordinates.
        source = record->surface ? record->surface : PlatformDisplay::getDisplay()->getBackingStore(record->window);
        GNPoint origin = context->getOrigin();
        from.x = static_cast<int32_t>(rect.origin.x + origin.x);
        from.y = static_cast<int32_t>(rect.origin.y + origin.y);
    }
    if (!source) {
        GN_NOT_IMPLEMENTED();
        return;
    }
    if (record->canvas)
        record->canvas->flush();
    initWithSizeAndClear(rect.size, 24, false);
    PlatformCanvas canvas(_surface);
    canvas.drawSurface(*source, from, { 0, 0, from.width, from.height }, PlatformCompositing::Copy, 1, false, 0);
}

void GNImage::setSize(GNSize size)
{
    if (GNEqualPoints(size, _drawnSize))
        return;
    _drawnSize = GNSize { 0, 0 };
    if (!GNEqualPoints(size, _size))
        _drawnSize = size;
}

void GNImage::resetDrawnSize()
{
    _drawnSize = GNSize { 0, 0 };
}

void GNImage::scaleToFit(float maximumWidth, float maximumHeight)
{
    float factor = 0;
    if (_size.width > maximumWidth)
        factor = maximumWidth / _size.width;
    if (_size.height > maximumHeight) {
        float ratio = maximumHeight / _size.height;
        factor = factor == 0 ? ratio : std::min(factor, ratio);
    }
    if (factor == 0) {
        setSize(GNSize { 0, 0 });
        return;
    }
    setSize(GNSize { truncated(_size.width * factor), truncated(_size.height * factor) });
}

void GNImage::setColorKey(GNColor* color)
{
    _colorKey = color;
}

void GNImage::setOpaque(bool opaque)
{
    _isOpaque = opaque;
}

void GNImage::lockFocus()
{
    if (!_isDrawable) {
        GNLog("Cannot lock focus on resource images");
        return;
    }
    _graphicsContext->lockFocus();
    _graphicsContext->saveGraphicsState();
}

void GNImage::unlockFocus()
{
    if (!_isDrawable) {
        GNLog("Cannot unlock focus on resource images ");
        return;
    }
    _graphicsContext->restoreGraphicsState();
    _graphicsContext->unlockFocus();
}

void GNImage::clearRect(GNRect rect)
{
    GN_ASSERT_TEXT(rect.size.width >= 0, "rect.size.width >= 0");
    GN_ASSERT_TEXT(rect.size.height >= 0, "rect.size.height >= 0");
    if (!_isDrawable) {
        GNLog("Cannot draw into resource images ");
        return;
    }
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context || !context->getPrivate()->canvas)
        return;
    uint32_t argb;
    if (!_isOpaque)
        argb = 0x00FFFFFFu;
    else if (_colorKey)
        argb = GNColorToARGB(_colorKey);
    else
        argb = 0xFFFFFFFFu;
    context->getPrivate()->canvas->clear(argb);
}

void GNImage::compositeFromRectToPoint(GNRect fromRect, GNPoint point, int32_t operation)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context || !_surface)
        return;
    fromRect = GNRect { { truncated(fromRect.origin.x), truncated(fromRect.origin.y) },
        { truncated(fromRect.size.width), truncated(fromRect.size.height) } };
    point = GNPoint { truncated(point.x), truncated(point.y) };
    GNRect source = GNIntersectionRect(
        GNNormalizeRect(fromRect.origin.x, fromRect.origin.y, fromRect.size.width, fromRect.size.height),
        getBounds());
    if (source.size.width == 0 || source.size.height == 0)
        return;

    GNRect clip = context->getClipRect();
    if (GNIsUnsetClipRect(clip)) {
        GNPoint origin = context->getOrigin();
        clip = GNRect { { -origin.x, -origin.y }, { kMaximumWidth, kMaximumHeight } };
    }
    if (!GNIntersectsRect(GNRect { point, source.size }, clip))
        return;

    auto dw = static_cast<int32_t>(source.size.width);
    auto dh = static_cast<int32_t>(source.size.height);
    if (_drawnSize.width != 0 && _drawnSize.width != _size.width)
        dw = static_cast<int32_t>(_drawnSize.width);
    if (_drawnSize.height != 0 && _drawnSize.height != _size.height)
        dh = static_cast<int32_t>(_drawnSize.height);

    PlatformCanvas* canvas = context->getPrivate()->canvas.get();
    if (!canvas)
        return;
    PlatformCompositing compositing
        = operation == GNCompositeCopy ? PlatformCompositing::Copy : PlatformCompositing::SourceOver;
    double alpha = operation == GNCompositeSourceOverHalfAlpha || operation == GNCompositeSourceOverHalfAlpha2 ? 0.5 : 1;
    PlatformPixelRect from { static_cast<int32_t>(source.origin.x), static_cast<int32_t>(source.origin.y),
        static_cast<int32_t>(source.size.width), static_cast<int32_t>(source.size.height) };
    PlatformPixelRect to { static_cast<int32_t>(point.x), static_cast<int32_t>(point.y), dw, dh };
    canvas->drawSurface(*_surface, from, to, compositing, alpha, _colorKey != nullptr,
        _colorKey ? GNColorToARGB(_colorKey) : 0);
}

void GNImage::compositeToPoint(GNPoint point, int32_t operation)
{
    compositeFromRectToPoint(getBounds(), point, operation);
}

void GNImage::drawFromRectToPoint(GNRect fromRect, GNPoint point)
{
    compositeFromRectToPoint(fromRect, point, GNCompositeSourceOver);
}

void GNImage::drawAtPoint(GNPoint point)
{
    compositeFromRectToPoint(getBounds(), point, GNCompositeSourceOver);
}

GNImage* GNImage::getCopyWithDepth(int32_t depth)
{
    if (depth == -2 || depth == -1 || depth == 32)
        return this;
    GNImage* result = this;
    GN_DURING
        GNRef<GNImage> copy = GNImage::allocAndInit();
        copy->initWithSizeAndClear(_size, depth, !_isOpaque);
        copy->lockFocus();
        compositeToPoint(GNPoint { 0, 0 }, GNCompositeSourceOver);
        copy->unlockFocus();
        result = copy.autorelease();
    GN_HANDLER
        result = this;
    GN_ENDHANDLER
    return result;
}

GNString* GNImage::getObjectDescription()
{
    return GNString::createWithFormat("GNImage (%0.0f x %0.0f)", static_cast<double>(_size.width),
        static_cast<double>(_size.height));
}

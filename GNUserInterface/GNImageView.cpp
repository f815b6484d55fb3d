/*
 * Shows one image, paints it with an optional background and border, and lets it be dragged out or
 * dropped in. Object values, names, drops and changes of look all end in setImage, which swaps the
 * reference and asks for a redisplay. drawRect then works out the image's place from
 * getContentRect, the scaling mode and the image's own bounds. The drop callbacks ask canTakeDrop
 * first and leave what it refuses to GNControl. The view observes the appearance notification from
 * initObject until disconnect or releaseObjects.
 */
#include "GNUserInterface/GNImageView.h"

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNBitmapAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNRootView.h"

#include <cmath>

GN_DEFINE_CLASS(GNImageView, GNControl)
{
    declaration.toOneRelationship("_image", &GNImageView::_image, "GNImage")
        .attribute("_borderStyle", &GNImageView::_borderStyle)
        .attribute("_imageAlignment", &GNImageView::_imageAlignment)
        .attribute("_imageScaling", &GNImageView::_imageScaling)
        .attribute("_dragEnabled", &GNImageView::_dragEnabled)
        .attribute("_dropEnabled", &GNImageView::_dropEnabled)
        .toOneRelationship("_backgroundColor", &GNImageView::_backgroundColor, "GNColor")
        .method("setImageName", &GNImageView::setImageName)
        .method("getImageName", &GNImageView::getImageName);
}

namespace {

constexpr const char* kAppearanceChanged = "GNAppearanceChangedNotification";
constexpr const char* kImageReferenceType = "GNImageRefPBoardType";
constexpr const char* kPathType = "GNPosixPathPboardType";

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Asks only which types are on offer; the path itself is read when the drop is performed.
bool offersPaths(GNPasteboard* pasteboard)
{
    return pasteboard->getAvailableTypeFromList(GNList::createWithObjects(str(kPathType))) != nullptr;
}

} // namespace

void GNImageView::initObject()
{
    GNControl::initObject();
    GNNotificationCenter::getDefaultCenter()->addObserver(this, str(kAppearanceChanged), nullptr);
}

void GNImageView::releaseObjects()
{
    // Repeats the removal in disconnect, so a view released without having been disconnected does
    // not stay registered as an observer.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, str(kAppearanceChanged), nullptr);
    _image.reset();
    _backgroundColor.reset();
    GNControl::releaseObjects();
}

void GNImageView::disconnect()
{
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, str(kAppearanceChanged), nullptr);
    _image.reset();
    setNeedsDisplay();
    GNControl::disconnect();
}

void GNImageView::setImage(GNImage* image)
{
    // Setting the image already shown costs no redisplay. Callers that want one regardless, such
    // as performDragOperation, ask for it themselves.
    if (image == _image)
        return;
    _image = image;
    setNeedsDisplay();
}

void GNImageView::setImageName(GNString* name)
{
    if (!name || name->getLength() == 0) {
        setImage(nullptr);
        return;
    }
    // The result is taken as it comes: a name that finds no image clears the view instead of
    // keeping the old one.
    setImage(GNImage::getImageNamed(name));
}

GNString* GNImageView::getImageName()
{
    // The name is not stored here but read back from the image, so after setImageName with an
    // unknown name this answers null.
    return _image ? _image->getResourceName() : nullptr;
}

void GNImageView::setImageScaling(int32_t scaling)
{
    _imageScaling = scaling;
    setNeedsDisplay();
}

void GNImageView::setBorderStyle(int32_t style)
{
    setNeedsDisplay();
    _borderStyle = style;
}

void GNImageView::setBackgroundColor(GNColor* color)
{
    if (color == _backgroundColor)
        return;
    _backgroundColor = color;
    setNeedsDisplay();
}

GNRect GNImageView::getContentRect()
{
    GNRect bounds = getBounds();
    if (_borderStyle == 0)
        return bounds;
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    // Without a current look the full bounds serve, which fits drawRect: it draws no border then
    // either.
    return look ? look->getInteriorRect(_borderStyle, bounds) : bounds;
}

void GNImageView::setObjectValue(GNObject* value)
{
    auto* image = dynamic_cast<GNImage*>(value);
    setImage(image);
    // setImage returns early when the view is already empty, so clearing asks for the redisplay
    // here.
    if (!image)
        setNeedsDisplay();
}

GNObject* GNImageView::getObjectValue()
{
    return _image;
}

void GNImageView::drawRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    GNRect content = getContentRect();
    context->saveGraphicsState();
    context->addClipRect(rect);
    if (_backgroundColor) {
        context->setColor(_backgroundColor);
        context->fillRect(content.origin.x, content.origin.y, content.size.width, content.size.height);
    }
    // The border is drawn while the clip is still the dirty rectangle alone. Only then is the clip
    // narrowed to the content; done earlier, it would cut the border away.
    if (_borderStyle != 0) {
        if (GNAppearance* look = GNAppearance::getCurrentAppearance())
            look->drawBorder(context, _borderStyle, getBounds());
        context->addClipRect(content);
    }
    if (_image) {
        GNRect whole = _image->getBounds();
        if (_imageScaling == 3) {
            // Stretching aims at the view's full bounds, while the other modes centre in the
            // content. With a border, the clip set above still limits what shows.
            GNBitmapAppearance::drawImageStretched(_image, whole, GNStretchWidth | GNStretchHeight, nullptr, getBounds());
        } else {
            // Shrinking to fit clamps each side on its own; the image is
            // shared, so the shrinking happens here and not on the image.
            GNSize size = whole.size;
            // The sides are limited independently, so proportions may change: a 200 x 50 image in
            // a 100 x 80 content is drawn 100 x 50. A smaller image is not enlarged.
            if (_imageScaling == 1) {
                size.width = std::min(size.width, content.size.width);
                size.height = std::min(size.height, content.size.height);
            }
            GNRect place = GNCenterSizeInRect(content, size);
            // Centring can land between whole coordinates: 15 in a width of 100 starts at 42.5,
            // which becomes 42.
            place.origin.x = std::floor(place.origin.x);
            place.origin.y = std::floor(place.origin.y);
            // A shrunk image is composited whole and left to the clip. One at natural size has
            // only its part inside the dirty rectangle copied.
            if (size.width != whole.size.width || size.height != whole.size.height) {
                _image->compositeFromRectToRect(whole, place, GNCompositeSourceOver);
            } else {
                GNRect shown = GNIntersectionRect(place, rect);
                // Moves the visible part into the image's own coordinates. With the image placed
                // at x 40, 100 wide, and a dirty rectangle from x 60 to 260, shown runs from 60 to
                // 140 and from starts at 20 with width 80.
                GNRect from { { shown.origin.x - place.origin.x, shown.origin.y - place.origin.y }, shown.size };
                if (shown.size.width > 0 && shown.size.height > 0)
                    _image->compositeFromRectToRect(from, shown, GNCompositeSourceOver);
            }
        }
    }
    // Ends both clips. The only early return comes before the state is saved, so save and restore
    // stay paired.
    context->restoreGraphicsState();
}

bool GNImageView::acceptsMouseDown()
{
    return _dragEnabled && _image;
}

void GNImageView::mouseDown(float, float, int32_t, int32_t)
{
    GNRootView* root = getRootView();
    if (!_dragEnabled || !root)
        return;
    GNRect bounds = getBounds();
    GNRef<GNImage> snapshot = GNImage::allocAndInit();
    // The drag picture is read back from the view's own drawing, so it covers the whole bounds and
    // not just the image. The focus has to be locked on this view while that happens.
    lockFocus();
    snapshot->initWithFocusedRect(bounds);
    unlockFocus();
    GNPasteboard* pasteboard = GNPasteboard::getDragPasteboard();
    // Clearing comes first, so that a view without an image does not offer what an earlier drag
    // left behind.
    pasteboard->clearContents();
    if (_image)
        pasteboard->setObjectReference(_image, str(kImageReferenceType));
    GNPoint origin = convertPointToWindow(bounds.origin);
    root->dragPasteboard(snapshot, origin.x, origin.y, nullptr, pasteboard, GNDragOperationGeneric);
}

// The one test shared by the three drop callbacks. An offered path is enough for a yes; whether
// its file gives an image shows only in performDragOperation.
bool GNImageView::canTakeDrop(GNDraggingInfo* info)
{
    GNPasteboard* pasteboard = info ? info->getDraggingPasteboard() : nullptr;
    if (!_dropEnabled || !pasteboard)
        return false;
    // A reference is a handle of our own local store: another program's
    // data under the type is never read as one.
    return dynamic_cast<GNImage*>(pasteboard->getObjectReference(str(kImageReferenceType))) || offersPaths(pasteboard);
}

int32_t GNImageView::draggingUpdated(GNDraggingInfo* info)
{
    if (!canTakeDrop(info))
        return GNControl::draggingUpdated(info);
    return GNDragOperationGeneric;
}

bool GNImageView::prepareForDragOperation(GNDraggingInfo* info)
{
    if (!canTakeDrop(info))
        return GNControl::prepareForDragOperation(info);
    return true;
}

bool GNImageView::performDragOperation(GNDraggingInfo* info)
{
    if (!canTakeDrop(info))
        return GNControl::performDragOperation(info);
    // canTakeDrop has already established that info and its pasteboard are not null.
    GNPasteboard* pasteboard = info->getDraggingPasteboard();
    GNImage* candidate = dynamic_cast<GNImage*>(pasteboard->getObjectReference(str(kImageReferenceType)));
    // A path replaces the reference even when its file cannot be loaded: candidate is then null
    // and the drop fails, although a usable reference may have been offered as well.
    if (auto* path = dynamic_cast<GNFilePath*>(pasteboard->getObject(str(kPathType))))
        candidate = GNImage::getImageWithContentsOfFile(path);
    if (!candidate)
        return false;
    setImage(candidate);
    setNeedsDisplay();
    return true;
}

void GNImageView::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (name && name->isEqualToCString(kAppearanceChanged)) {
        // An image without a resource name cannot be looked up again and stays. For a named one a
        // failed look-up clears the view, as in setImageName.
        if (GNString* imageName = getImageName())
            setImage(GNImage::getImageNamed(imageName));
        return;
    }
    GNControl::handleNotification(notification);
}

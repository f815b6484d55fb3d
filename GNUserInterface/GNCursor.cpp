/*
 * Pairs an image with its hot spot; the factory fills both in, and setImage later swaps the image
 * while the hot spot stays the same.
 */
#include "GNUserInterface/GNCursor.h"

#include "GNUserInterface/GNImage.h"

GN_DEFINE_ROOT_CLASS(GNCursor) { }

GNCursor* GNCursor::getCursorWithImage(GNImage* image, GNPoint hotSpot)
{
    GNCursor* cursor = create();
    cursor->_image = image;
    cursor->_hotSpot = hotSpot;
    return cursor;
}

GNCursor::GNCursor() = default;

GNCursor::~GNCursor() = default;

void GNCursor::releaseObjects()
{
    _image.reset();
    GNObject::releaseObjects();
}

void GNCursor::setImage(GNImage* image)
{
    _image = image;
}

/*
 * Holds the image and title of one icons view item and declares both fields by name to the class
 * description. Either may be null: the icons view association creates its item empty and sets the
 * image later.
 */
#include "GNUserInterface/GNIconsViewItem.h"

#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNImage.h"

GN_DEFINE_CLASS(GNIconsViewItem, GNObject)
{
    declaration.attribute("_title", &GNIconsViewItem::_title, "GNString")
        .toOneRelationship("_image", &GNIconsViewItem::_image, "GNObject");
}

GNIconsViewItem* GNIconsViewItem::createWithImage(GNImage* image, GNString* title)
{
    GNIconsViewItem* item = create();
    item->setImage(image);
    item->setTitle(title);
    return item;
}

void GNIconsViewItem::releaseObjects()
{
    _title.reset();
    _image.reset();
    GNObject::releaseObjects();
}

void GNIconsViewItem::setTitle(GNString* title)
{
    _title = title;
}

void GNIconsViewItem::setImage(GNImage* image)
{
    _image = image;
}

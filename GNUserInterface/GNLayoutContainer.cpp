/*
 * Holds the size limit and the list of lines of a text layout. Lines are appended one by one and
 * dropped together, while getLineRect tells how wide a proposed line may become. The list exists
 * from initObject to releaseObjects, and the methods that change it assert that.
 */
#include "GNUserInterface/GNLayoutContainer.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNLayoutLine.h"

#include <algorithm>

GN_DEFINE_CLASS(GNLayoutContainer, GNObject)
{
    declaration.attribute("_size", &GNLayoutContainer::_size)
        .toManyRelationship("_lines", &GNLayoutContainer::_lines, "GNLayoutLine");
}

GNLayoutContainer::GNLayoutContainer() = default;

GNLayoutContainer::~GNLayoutContainer() = default;

void GNLayoutContainer::initObject()
{
    GNObject::initObject();
    _lines = GNList::allocAndInit();
}

void GNLayoutContainer::releaseObjects()
{
    _lines.reset();
    GNObject::releaseObjects();
}

void GNLayoutContainer::setSize(float width, float height)
{
    _size = GNSize { width, height };
}

void GNLayoutContainer::setWidth(float width)
{
    _size.width = width;
}

void GNLayoutContainer::setLayout(GNTypographicLayout* layout)
{
    _layout = layout;
}

void GNLayoutContainer::addLine(GNLayoutLine* line)
{
    GN_ASSERT_TEXT(_lines, "_lines");
    GN_ASSERT_TEXT(line, "object");
    _lines->addObject(line);
}

void GNLayoutContainer::removeAllLines()
{
    GN_ASSERT_TEXT(_lines, "_lines");
    _lines->removeAllObjects();
}

GNRect GNLayoutContainer::getLineRect(GNRect proposedRect)
{
    if (_size.width == GNLayoutUnboundedExtent)
        return proposedRect;
    // Only the width is limited: in a container 200 wide a proposal of 300 becomes 200 and one of
    // 150 stays, with position and height untouched.
    proposedRect.size.width = std::min(proposedRect.size.width, _size.width);
    return proposedRect;
}

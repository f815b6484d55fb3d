/*
 * Describes one pane to the class system and carries its limits, flags and view through archives.
 * Encoding and decoding run the base class first, then handle the fields here only for coders that
 * are not keyed. That stream holds bare values without names, so both methods must list the same
 * fields in the same order.
 */
#include "GNUserInterface/GNSplitViewItem.h"

#include "GNFoundation/GNCoder.h"
#include "GNUserInterface/GNView.h"

GN_DEFINE_CLASS(GNSplitViewItem, GNObject)
{
    declaration.attribute("_canCollapse", &GNSplitViewItem::_canCollapse)
        .attribute("_isCollapsed", &GNSplitViewItem::_isCollapsed)
        .attribute("_minSize", &GNSplitViewItem::_minSize)
        .attribute("_maxSize", &GNSplitViewItem::_maxSize)
        .toOneRelationship("_view", &GNSplitViewItem::_view, "GNView")
        .attribute("_deviderRect", &GNSplitViewItem::_deviderRect)
        .attribute("_autoscrollingKind", &GNSplitViewItem::_autoscrollingKind)
        .attribute("_preferesResizing", &GNSplitViewItem::_preferesResizing);
}

GNSplitViewItem::GNSplitViewItem() = default;

GNSplitViewItem::~GNSplitViewItem() = default;

void GNSplitViewItem::releaseObjects()
{
    // The pane lets go of its view before the base class releases its own part.
    _view.reset();
    GNObject::releaseObjects();
}

void GNSplitViewItem::setView(GNView* view)
{
    _view = view;
}

void GNSplitViewItem::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    // A keyed coder gets nothing from this method beyond the base class's part.
    if (coder->isKeyedEncoder())
        return;
    coder->encodeBool(_canCollapse);
    coder->encodeBool(_isCollapsed);
    coder->encodeBool(_preferesResizing);
    coder->encodeSize(_minSize);
    coder->encodeSize(_maxSize);
    coder->encodeRect(_deviderRect);
    // Swapping this with the rectangle above, without the same swap in initWithCoder, would make
    // every later read start at the wrong place.
    coder->encodeInt(_autoscrollingKind);
    coder->encodeObject(_view);
}

void GNSplitViewItem::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    // Drops a view held from before, so it does not linger while the fields are read.
    _view.reset();
    _canCollapse = coder->decodeBool();
    _isCollapsed = coder->decodeBool();
    _preferesResizing = coder->decodeBool();
    _minSize = coder->decodeSize();
    _maxSize = coder->decodeSize();
    _deviderRect = coder->decodeRect();
    _autoscrollingKind = coder->decodeInt();
    _view = coder->decodeObjectOfClass<GNView>();
}

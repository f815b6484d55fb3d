/*
 * Keeps the segments of one line in a flat table and counts those in use separately from the
 * table's length. addSegment overwrites entries beyond the used count before it appends new ones,
 * so a table can be filled again without being rebuilt.
 */
#include "GNUserInterface/GNLayoutLine.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNStorage.h"
#include "GNUserInterface/GNLayoutContainer.h"
#include "GNUserInterface/GNParagraphLayout.h"

GN_DEFINE_CLASS(GNLayoutLine, GNObject)
{
    declaration.attribute("_rect", &GNLayoutLine::_rect)
        .attribute("_ascender", &GNLayoutLine::_ascender)
        .attribute("_descender", &GNLayoutLine::_descender)
        .attribute("_characterRange", &GNLayoutLine::_characterRange)
        .toOneRelationship("_container", &GNLayoutLine::_container, "GNLayoutContainer")
        .toOneRelationship("_paragraphLayout", &GNLayoutLine::_paragraphLayout, "GNParagraphLayout");
}

GNLayoutLine::GNLayoutLine() = default;

GNLayoutLine::~GNLayoutLine() = default;

void GNLayoutLine::initObject()
{
    GNObject::initObject();
    _segments = GNStorage::allocAndInit();
    // The elements are plain structs, not objects, and their size has to be known before the first
    // is added.
    _segments->setRefersToElements(false);
    _segments->setElementSize(static_cast<int32_t>(sizeof(GNLayoutSegment)));
}

void GNLayoutLine::releaseObjects()
{
    _container.reset();
    _paragraphLayout.reset();
    _segments.reset();
    GNObject::releaseObjects();
}

GNParagraphLayout* GNLayoutLine::getParagraphLayout() const
{
    return dynamic_cast<GNParagraphLayout*>(_paragraphLayout.get());
}

GNLayoutSegment* GNLayoutLine::getSegmentAtIndex(int32_t index)
{
    // Checked against the used count and not the table's length, since entries past it do not
    // belong to the line.
    GN_ASSERT_TEXT(index >= 0 && index < _segmentCount, "index >= 0 && index < _segmentCount");
    return static_cast<GNLayoutSegment*>(_segments->getElementAtIndex(index));
}

GNLayoutSegment* GNLayoutLine::addSegment(const GNLayoutSegment& segment)
{
    if (_segmentCount == _segments->getCount()) {
        // At 0, 8 or 16 entries room for eight more is made; at the counts between, the last step
        // still suffices.
        if (_segments->getCount() % 8 == 0)
            _segments->setCapacity(_segments->getCount() + 8);
        _segments->addElement(&segment);
    } else {
        _segments->replaceElementAtIndex(&segment, _segmentCount);
    }
    // The count rises only after its old value has served as the index, so the pointer is to the
    // segment just stored.
    return static_cast<GNLayoutSegment*>(_segments->getElementAtIndex(_segmentCount++));
}

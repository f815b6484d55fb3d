/*
 * Holds paragraph-wide settings that a layout reads when it breaks, aligns and spaces lines. The
 * setters just store values and notify nobody, so a layout already made from this object does not
 * learn of a change here. The tab list belongs to the object, and callers' lists are merged into
 * it rather than adopted.
 */
#include "GNUserInterface/GNParagraphFormat.h"

#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNCharacterFormat.h"
#include "GNUserInterface/GNParagraphTab.h"

GN_DEFINE_CLASS(GNParagraphFormat, GNObject)
{
    declaration.attribute("_textAlignment", &GNParagraphFormat::_textAlignment)
        .attribute("_lineSpacing", &GNParagraphFormat::_lineSpacing)
        .toOneRelationship("_defaultCharacterFormat", &GNParagraphFormat::_defaultCharacterFormat, "GNCharacterFormat")
        .toManyRelationship("_tabs", &GNParagraphFormat::_tabs, "GNParagraphTab");
}

GNParagraphFormat::GNParagraphFormat() = default;

GNParagraphFormat::~GNParagraphFormat() = default;

void GNParagraphFormat::initObject()
{
    GNObject::initObject();
    _textAlignment = 0;
    _lineSpacing = 2.0f;
    _tabs = GNList::allocAndInit();
}

void GNParagraphFormat::releaseObjects()
{
    _defaultCharacterFormat.reset();
    _tabs.reset();
    GNObject::releaseObjects();
}

void GNParagraphFormat::setTextAlignment(int32_t alignment)
{
    _textAlignment = alignment;
}

int32_t GNParagraphFormat::getTextAlignment()
{
    return _textAlignment;
}

// Masks off the higher bits before choosing: 0x12 gives 2, centred, while 0x14 gives 4, which
// matches no alignment and falls back to left.
int32_t GNParagraphFormat::getEffectiveAlignment()
{
    int32_t alignment = getTextAlignment() & 0xF;
    if (alignment == GNParagraphAlignmentRight || alignment == GNParagraphAlignmentCenter
        || alignment == GNParagraphAlignmentJustified)
        return alignment;
    return GNParagraphAlignmentLeft;
}

void GNParagraphFormat::setDefaultCharacterFormat(GNCharacterFormat* format)
{
    _defaultCharacterFormat = format;
}

GNCharacterFormat* GNParagraphFormat::getDefaultCharacterFormat()
{
    return _defaultCharacterFormat;
}

void GNParagraphFormat::setLineSpacing(float spacing)
{
    _lineSpacing = spacing;
}

float GNParagraphFormat::getLineSpacing()
{
    return _lineSpacing;
}

void GNParagraphFormat::addTab(GNParagraphTab* tab)
{
    // The list is null after releaseObjects(), so it is made again on demand.
    if (!_tabs)
        _tabs = GNList::allocAndInit();
    _tabs->addObject(tab);
}

void GNParagraphFormat::removeTab(GNParagraphTab* tab)
{
    if (_tabs)
        _tabs->removeObject(tab);
}

void GNParagraphFormat::setTabs(GNList* tabs)
{
    if (!_tabs)
        _tabs = GNList::allocAndInit();
    // Passing back the list from getTabs() must stop here: emptying it below would lose the stops
    // before they could be added again.
    if (tabs == _tabs.get())
        return;
    _tabs->removeAllObjects();
    if (tabs)
        _tabs->addObjectsFromList(tabs);
}

GNList* GNParagraphFormat::getTabs()
{
    return _tabs;
}

GNParagraphFormat* GNParagraphFormat::getParagraphFormat()
{
    return this;
}

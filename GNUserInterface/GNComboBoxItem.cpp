#include "GNUserInterface/GNComboBoxItem.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNComboBoxItem, GNObject)
{
    declaration.attribute("_title", &GNComboBoxItem::_title, "GNString")
        .toOneRelationship("_identifier", &GNComboBoxItem::_identifier, "GNObject")
        .attribute("_enabled", &GNComboBoxItem::_enabled)
        .toManyRelationship("_shortCuts", &GNComboBoxItem::_shortCuts, "GNString");
}

GNComboBoxItem::GNComboBoxItem() = default;

GNComboBoxItem::~GNComboBoxItem() = default;

GNComboBoxItem* GNComboBoxItem::createWithTitle(GNString* title)
{
    GNComboBoxItem* item = create();
    item->setTitle(title);
    return item;
}

void GNComboBoxItem::initObject()
{
    GNObject::initObject();
    _title = GNString::getEmptyString();
    _enabled = true;
    _shortCuts = GNList::allocAndInit();
}

void GNComboBoxItem::releaseObjects()
{
    _title.reset();
    _identifier.reset();
    _shortCuts.reset();
    GNObject::releaseObjects();
}

void GNComboBoxItem::setTitle(GNString* title)
{
    _title = title ? title : GNString::getEmptyString();
}

void GNComboBoxItem::setIdentifier(GNObject* identifier)
{
    _identifier = identifier;
}

void GNComboBoxItem::setShortCuts(GNList* shortCuts)
{
    _shortCuts = shortCuts;
}

void GNComboBoxItem::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // These values carry no names in the archive, so position alone tells them apart:
    // initWithCoder must read the same four in the same order.
    coder->encodeObject(_title);
    coder->encodeObject(_identifier);
    coder->encodeBool(_enabled);
    coder->encodeObject(_shortCuts);
}

void GNComboBoxItem::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    GNString* title = coder->decodeObjectOfClass<GNString>();
    // The field is written directly here, not through setTitle, so the rule that null becomes the
    // empty string has to be repeated.
    _title = title ? title : GNString::getEmptyString();
    _identifier = coder->decodeObject();
    _enabled = coder->decodeBool();
    _shortCuts = coder->decodeObjectOfClass<GNList>();
}

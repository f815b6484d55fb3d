/*
 * Keeps the settings of one table column and passes visible changes on to the table. Most setters
 * store a value and then ask the table or its header view to redraw; changes of the sort state
 * also notify the table that its columns changed. The table is reached through a weak reference,
 * so a column without a table accepts the same calls and just stores. The geometry methods save
 * and restore width and sort state as a dictionary, labelled with an identifier derived from the
 * column's own.
 */
#include "GNUserInterface/GNTableColumn.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAssociation.h"
#include "GNUserInterface/GNTableDataField.h"
#include "GNUserInterface/GNTableHeaderField.h"
#include "GNUserInterface/GNTableHeaderView.h"
#include "GNUserInterface/GNTableView.h"

GN_DEFINE_ROOT_CLASS(GNTableColumn)
{
    declaration.toOneRelationship("_headerPrototype", &GNTableColumn::_headerPrototype, "GNControl")
        .toOneRelationship("_dataPrototype", &GNTableColumn::_dataPrototype, "GNControl")
        .toOneRelationship("_tableView", &GNTableColumn::_tableView, "GNTableView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_identifier", &GNTableColumn::_identifier, "GNControl")
        .attribute("_dataPrototypeTracksMouseDown", &GNTableColumn::_dataPrototypeTracksMouseDown)
        .attribute("_isEditable", &GNTableColumn::_isEditable)
        .attribute("_sortingAllowed", &GNTableColumn::_sortingAllowed)
        .attribute("_isSorting", &GNTableColumn::_isSorting)
        .attribute("_shouldUseFormatterToSort", &GNTableColumn::_shouldUseFormatterToSort)
        .attribute("_width", &GNTableColumn::_width)
        .attribute("_minWidth", &GNTableColumn::_minWidth)
        .attribute("_maxWidth", &GNTableColumn::_maxWidth)
        .attribute("_sortOrderDirection", &GNTableColumn::_sortOrderDirection)
        .attribute("_title", &GNTableColumn::_title, "GNString")
        .attribute("_localizationHint", &GNTableColumn::_localizationHint, "GNString");
}

namespace {

GNString* key(const char* text)
{
    return GNString::createWithCString(text);
}

} // namespace

GNTableColumn::GNTableColumn() = default;

GNTableColumn::~GNTableColumn() = default;

void GNTableColumn::initObject()
{
    GNObject::initObject();
    // The fields are set directly, not through the setters, since a new column has no table to
    // redraw. Both prototypes may later be replaced, even by null, so other methods check them
    // before use.
    _headerPrototype = GNTableHeaderField::create();
    _dataPrototype = GNTableDataField::create();
    _title = key("Column");
}

void GNTableColumn::releaseObjects()
{
    _localizationHint.reset();
    _headerPrototype.reset();
    _dataPrototype.reset();
    _identifier.reset();
    _title.reset();
    // The base class comes last, after the column's own references are gone. The table is held
    // weakly and needs no release.
    GNObject::releaseObjects();
}

void GNTableColumn::setTableView(GNTableView* tableView)
{
    _tableView = tableView;
}

GNTableView* GNTableColumn::getTableView()
{
    return _tableView.get();
}

void GNTableColumn::redisplayTable()
{
    if (GNTableView* table = _tableView.get())
        table->setNeedsDisplay();
}

void GNTableColumn::redisplayHeaderView()
{
    // Two checks, because the column may have no table and the table may have no header view.
    if (GNTableView* table = _tableView.get())
        if (GNTableHeaderView* header = table->getHeaderView())
            header->setNeedsDisplay();
}

void GNTableColumn::tellTable()
{
    if (GNTableView* table = _tableView.get())
        table->notifyColumnsDidChange();
}

void GNTableColumn::setWidth(float width)
{
    // No clamping: with the default limits of 20 and 2000, a width of 5 is stored as 5.
    _width = width;
    redisplayTable();
}

void GNTableColumn::setTitle(GNString* title)
{
    // The pointer comparison also covers null to null. Going from null to a title or back passes
    // the check, and so changes the title and redraws the header.
    if (title == _title.get() || (title && _title && title->isEqual(_title)))
        return;
    _title = title;
    redisplayHeaderView();
}

void GNTableColumn::setIdentifier(GNObject* identifier)
{
    // Compares identity, not equality: an equal but distinct object replaces the old one.
    if (identifier != _identifier.get())
        _identifier = identifier;
}

void GNTableColumn::setHeaderPrototype(GNControl* prototype)
{
    _headerPrototype = prototype;
    redisplayHeaderView();
}

void GNTableColumn::setDataPrototype(GNControl* prototype)
{
    _dataPrototype = prototype;
    redisplayTable();
}

void GNTableColumn::setSortingAllowed(bool flag)
{
    _sortingAllowed = flag;
    redisplayHeaderView();
}

void GNTableColumn::setIsSorting(bool flag)
{
    // The flag is stored before the table is told, so whoever reacts to the notification reads the
    // new state.
    _isSorting = flag;
    tellTable();
    redisplayHeaderView();
}

void GNTableColumn::setSortOrderDirection(int32_t direction)
{
    _sortOrderDirection = direction;
    tellTable();
    redisplayHeaderView();
}

void GNTableColumn::setLocalizationHint(GNString* hint)
{
    _localizationHint = hint;
}

GNFormatter* GNTableColumn::getFormatter()
{
    if (!_dataPrototype)
        return nullptr;
    // Looks the formatter up by key, so any control class can serve as prototype without a common
    // formatter method. A value that is no GNFormatter gives null.
    return dynamic_cast<GNFormatter*>(_dataPrototype->getValueForKey(key("formatter")));
}

GNObject* GNTableColumn::getGeometryIdentifier()
{
    GNObject* identifier = _identifier;
    if (!identifier)
        return nullptr;
    // A string identifier "price" is returned as it is. A column association gives the key bound
    // to its "value" aspect. An association without such a key, or an identifier of another class,
    // falls back to the title, which may be null.
    if (identifier->isKindOfClassWithName("GNString"))
        return identifier;
    if (identifier->isKindOfClassWithName("GNTableColumnAssoc"))
        if (GNString* bound = static_cast<GNAssociation*>(identifier)->getKeyForAspect(key("value")))
            return bound;
    return _title;
}

GNDictionary* GNTableColumn::getGeometry()
{
    GNDictionary* geometry = GNDictionary::create();
    // The entry is left out when there is no identifier, while the other three are always written.
    // The sort flag is stored as a number, which is what setGeometry expects back.
    if (GNObject* identifier = getGeometryIdentifier())
        geometry->setObjectForKey(identifier, key("identifier"));
    geometry->setObjectForKey(GNNumber::createWithFloat(_width), key("width"));
    geometry->setObjectForKey(GNNumber::createWithInt(_sortOrderDirection), key("sortOrderDirection"));
    geometry->setObjectForKey(GNNumber::createWithInt(_isSorting ? 1 : 0), key("isSorting"));
    return geometry;
}

void GNTableColumn::setGeometry(GNObject* geometry)
{
    // Null and subclasses of GNDictionary are ignored altogether.
    if (!geometry || !geometry->isMemberOfClassWithName("GNDictionary"))
        return;
    auto* dictionary = static_cast<GNDictionary*>(geometry);
    // Each entry is applied on its own; a missing one, or one that is no GNNumber, leaves its
    // field alone. The width is taken without applying the limits, and the "identifier" entry is
    // not read, so matching a dictionary to its column is up to the caller.
    if (auto* width = dynamic_cast<GNNumber*>(dictionary->getObjectForKey(key("width")))) {
        _width = width->getFloatValue();
        redisplayTable();
    }
    // Goes through the setters so that the table is notified. With both entries present it is told
    // twice, and at the first notice the sorting flag still has its old value.
    if (auto* direction = dynamic_cast<GNNumber*>(dictionary->getObjectForKey(key("sortOrderDirection"))))
        setSortOrderDirection(direction->getIntValue());
    if (auto* sorting = dynamic_cast<GNNumber*>(dictionary->getObjectForKey(key("isSorting"))))
        setIsSorting(sorting->getIntValue() != 0);
}

void GNTableColumn::localize(GNLocale* locale, GNString*)
{
    // Translations come from the locale's one table; the hint names the
    // table a column's title would come from once locales keep several.
    if (!locale || !_title)
        return;
    // The current title serves as the lookup key. A translation equal to it changes nothing; any
    // other one replaces the title, so a later call looks up the translated text.
    GNString* translation = locale->getLocalizedStringForKey(_title, nullptr);
    if (translation && !translation->isEqual(_title))
        setTitle(translation);
}

void GNTableColumn::prototypesDidChange()
{
    // The prototypes are only disconnected; the column keeps holding them.
    if (_headerPrototype)
        _headerPrototype->disconnect();
    if (_dataPrototype)
        _dataPrototype->disconnect();
}

/*
 * Holds one completion choice and answers what it inserts, what the list shows and how it is
 * described. Title and menu title fall back on the completion, and an alias passes that question
 * on to the item it represents, so a change to the represented item shows in its aliases at once.
 * The own completion stays beside it for matching and for the left side of the menu title.
 */
#include "GNUserInterface/GNTextAutoCompleterItem.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNTextAutoCompleter.h"

GN_DEFINE_CLASS(GNTextAutoCompleterItem, GNObject)
{
    declaration.attribute("_title", &GNTextAutoCompleterItem::_title, "GNString")
        .attribute("_completion", &GNTextAutoCompleterItem::_completion, "GNString")
        .toOneRelationship("_completer", &GNTextAutoCompleterItem::_completer, "GNTextAutoCompleter")
        .sourceOwnsDestination(false)
        .method("getMenuTitle", &GNTextAutoCompleterItem::getMenuTitle);
}

GNTextAutoCompleterItem* GNTextAutoCompleterItem::createWithCompletion(GNString* completion)
{
    GN_ASSERT_TEXT(completion, "completion");
    GNTextAutoCompleterItem* item = create();
    item->setCompletion(completion);
    return item;
}

void GNTextAutoCompleterItem::releaseObjects()
{
    _title.reset();
    _completion.reset();
    _completer = nullptr;
    _representedObject.reset();
    GNObject::releaseObjects();
}

void GNTextAutoCompleterItem::setCompletion(GNString* completion)
{
    _completion = completion;
}

GNString* GNTextAutoCompleterItem::getCompletion()
{
    // Aliases may be chained: the call moves on until it reaches an item that represents nothing,
    // so a chain must not lead back to its start.
    if (_representedObject)
        return _representedObject->getCompletion();
    return _completion;
}

void GNTextAutoCompleterItem::setTitle(GNString* title)
{
    _title = title;
}

GNString* GNTextAutoCompleterItem::getTitle()
{
    return _title ? _title.get() : getCompletion();
}

void GNTextAutoCompleterItem::setCompleter(GNTextAutoCompleter* completer)
{
    _completer = completer;
}

GNTextAutoCompleter* GNTextAutoCompleterItem::getCompleter()
{
    return _completer.get();
}

void GNTextAutoCompleterItem::setRepresentedObject(GNTextAutoCompleterItem* item)
{
    _representedObject = item;
}

GNTextAutoCompleterItem* GNTextAutoCompleterItem::getRepresentedObject()
{
    return _representedObject;
}

GNString* GNTextAutoCompleterItem::getMenuTitle()
{
    GNString* title = getTitle();
    if (!_representedObject)
        return title;
    // An untitled alias with the completion "NY" for an item completing to "New York" gives "NY ->
    // New York". An alias with a title of its own shows that title on the right.
    return GNString::createWithFormat("%@ -> %@", _completion.get(), title);
}

GNString* GNTextAutoCompleterItem::getObjectDescription()
{
    GNString* base = GNObject::getObjectDescription();
    if (!_representedObject)
        return GNString::createWithFormat("%@ %@", base, _completion.get());
    return GNString::createWithFormat("%@ %@ -> %@", base, _completion.get(), getTitle());
}

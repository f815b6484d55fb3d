/*
 * Holds what a tab view needs for one page: its view, the text of its tab, an identifier and the
 * views where keyboard focus enters and leaves. The setters just store, and nothing here tells the
 * tab view about a change. The valid-target methods turn the stored navigation targets into views
 * that can take the focus. Binary archiving writes and reads the fields in one fixed order, so
 * both coder methods must change together.
 */
#include "GNUserInterface/GNTabViewItem.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNTabView.h"
#include "GNUserInterface/GNView.h"

GN_DEFINE_CLASS(GNTabViewItem, GNObject)
{
    // Each modifier belongs to the relationship named just before it. The back pointer to the tab
    // view is transient, and the three focus views are declared as not owned, although the fields
    // retain them.
    declaration.toOneRelationship("_view", &GNTabViewItem::_view, "GNView")
        .attribute("_title", &GNTabViewItem::_title, "GNString")
        .attribute("_additionalTitle", &GNTabViewItem::_additionalTitle, "GNString")
        .attribute("_identifier", &GNTabViewItem::_identifier)
        .toOneRelationship("_tabView", &GNTabViewItem::_tabView, "GNTabView")
        .transient()
        .toOneRelationship("_initialFirstResponder", &GNTabViewItem::_initialFirstResponder, "GNView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_firstKeyboardNavigationTarget", &GNTabViewItem::_firstKeyboardNavigationTarget, "GNView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_lastKeyboardNavigationTarget", &GNTabViewItem::_lastKeyboardNavigationTarget, "GNView")
        .sourceOwnsDestination(false);
}

GNTabViewItem::GNTabViewItem() = default;

GNTabViewItem::~GNTabViewItem() = default;

GNTabViewItem* GNTabViewItem::createWithView(GNView* view, GNString* title)
{
    GNTabViewItem* item = create();
    item->setView(view);
    item->setTitle(title);
    return item;
}

void GNTabViewItem::releaseObjects()
{
    _view.reset();
    _title.reset();
    _additionalTitle.reset();
    _identifier.reset();
    // A weak reference, so nothing is released here; clearing it makes getTabView return null from
    // now on.
    _tabView = nullptr;
    _initialFirstResponder.reset();
    _firstKeyboardNavigationTarget.reset();
    _lastKeyboardNavigationTarget.reset();
    GNObject::releaseObjects();
}

void GNTabViewItem::setView(GNView* view)
{
    // Stores the view and no more: a page already on display is not exchanged by this call.
    _view = view;
}

void GNTabViewItem::setTitle(GNString* title)
{
    _title = title;
}

void GNTabViewItem::setAdditionalTitle(GNString* title)
{
    _additionalTitle = title;
}

void GNTabViewItem::setIdentifier(GNObject* identifier)
{
    _identifier = identifier;
}

void GNTabViewItem::setInitialFirstResponder(GNView* view)
{
    _initialFirstResponder = view;
}

GNString* GNTabViewItem::getTabText()
{
    GNString* title = _title ? _title.get() : GNString::getEmptyString();
    // Without an additional title the caller gets the stored title itself, not a copy, so it must
    // not alter the result.
    if (!_additionalTitle)
        return title;
    // Builds a new string and leaves the title untouched. No space is added: "Mail" with "3" gives
    // "Mail(3)", and a null title with "3" gives "(3)".
    GNString* text = GNString::create();
    text->setString(title);
    text->appendCString("(");
    text->appendString(_additionalTitle);
    text->appendCString(")");
    return text;
}

// --- Keyboard navigation ------------------------------------------------------------------

GNView* GNTabViewItem::getFirstKeyboardNavigationTarget()
{
    return _firstKeyboardNavigationTarget;
}

void GNTabViewItem::setFirstKeyboardNavigationTarget(GNView* view)
{
    _firstKeyboardNavigationTarget = view;
}

GNView* GNTabViewItem::getLastKeyboardNavigationTarget()
{
    return _lastKeyboardNavigationTarget;
}

void GNTabViewItem::setLastKeyboardNavigationTarget(GNView* view)
{
    _lastKeyboardNavigationTarget = view;
}

GNView* GNTabViewItem::getFirstValidKeyboardNavigationTarget()
{
    // Asks through the virtual getter, so a subclass that computes its target is respected here
    // too.
    GNView* target = getFirstKeyboardNavigationTarget();
    if (!target)
        return nullptr;
    return target->acceptsFirstResponder() ? target : target->getNextValidKeyView();
}

GNView* GNTabViewItem::getLastValidKeyboardNavigationTarget()
{
    GNView* target = getLastKeyboardNavigationTarget();
    if (!target)
        return nullptr;
    // Mirrors the first-target search but walks backwards, for navigation that enters the page
    // from its end.
    return target->acceptsFirstResponder() ? target : target->getPreviousValidKeyView();
}

// --- Archiving ------------------------------------------------------------------------------

void GNTabViewItem::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    // Keyed coders get nothing from this method beyond the base class's part; the positional
    // fields below are for binary archives.
    if (coder->isKeyedEncoder())
        return;
    coder->encodeObject(_view);
    coder->encodeObject(_title);
    coder->encodeObject(_additionalTitle);
    coder->encodeObject(_identifier);
    // The focus views go out as references, unlike the page view above, which is encoded as an
    // object.
    coder->encodeObjectReference(_initialFirstResponder);
    coder->encodeObjectReference(_firstKeyboardNavigationTarget);
    coder->encodeObjectReference(_lastKeyboardNavigationTarget);
}

void GNTabViewItem::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    // Same order as in encodeWithCoder: the values carry no names, so exchanging two lines would,
    // for example, swap the two titles.
    _view = coder->decodeObjectOfClass<GNView>();
    _title = coder->decodeObjectOfClass<GNString>();
    _additionalTitle = coder->decodeObjectOfClass<GNString>();
    _identifier = coder->decodeObject();
    _initialFirstResponder = coder->decodeObjectOfClass<GNView>();
    _firstKeyboardNavigationTarget = coder->decodeObjectOfClass<GNView>();
    _lastKeyboardNavigationTarget = coder->decodeObjectOfClass<GNView>();
}

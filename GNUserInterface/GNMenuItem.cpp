/*
 * Keeps the state of one menu entry and turns its choice into a GNAction for a target looked up at
 * that moment. getTarget serves both update, which enables or greys the item, and performAction,
 * so the two follow the same rules. A sender given to setSender stays pending until performAction
 * has used it, so it must be set first. Setters of visible state end in menuChanged, which asks
 * the holding menu to refresh; the action name and key equivalent change silently. Identifiers
 * come from one unlocked counter, so items must be created on a single thread.
 */
#include "GNUserInterface/GNMenuItem.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNResponder.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"

#include <limits>

GN_DEFINE_CLASS(GNMenuItem, GNObject)
{
    declaration.attribute("_isEnabled", &GNMenuItem::_isEnabled)
        .attribute("_isChecked", &GNMenuItem::_isChecked)
        .attribute("_tag", &GNMenuItem::_tag)
        .attribute("_actionName", &GNMenuItem::_actionName, "GNString")
        .attribute("_title", &GNMenuItem::_title, "GNString")
        .attribute("_keyEquivalent", &GNMenuItem::_keyEquivalent, "GNString")
        .toOneRelationship("_responder", &GNMenuItem::_responder, "GNResponder")
        .sourceOwnsDestination(false)
        .toOneRelationship("_submenu", &GNMenuItem::_submenu, "GNMenu")
        .toOneRelationship("_menu", &GNMenuItem::_menu, "GNMenu")
        .sourceOwnsDestination(false)
        .attribute("_localizationHint", &GNMenuItem::_localizationHint, "GNString")
        .attribute("_localizesTitle", &GNMenuItem::_localizesTitle);
}

namespace {

// Items take the identifiers after the main frame's fixed commands (1025 to
// 1032, the wake-up relay's 1031 and 1032 among them), so that every item's
// command reaches the item.
constexpr int32_t kFirstItemCommandIdentifier = GNFrameCommandLast + 1;
int32_t gNextCommandIdentifier = kFirstItemCommandIdentifier;

const char* textOf(GNString* string)
{
    return string ? string->getCString() : "";
}

} // namespace

GNString* GNMenuItem::getSeparatorItemActionName()
{
    static GNString* name = GNString::createStaticWithConstCString("GNSeparatorItemActionName");
    return name;
}

int32_t GNMenuItem::getNextCommandIdentifier()
{
    return gNextCommandIdentifier;
}

void GNMenuItem::initObject()
{
    GNObject::initObject();
    // With the fixed commands ending at 1032, the first item takes 1033 and leaves 1034 for the
    // next. The test for the maximum comes before the addition, since adding 1 to 2147483647 would
    // overflow a signed integer.
    _commandIdentifier = gNextCommandIdentifier;
    // Billions of items later the identifiers start again after the fixed
    // ones rather than run into them.
    gNextCommandIdentifier = gNextCommandIdentifier == std::numeric_limits<int32_t>::max()
        ? kFirstItemCommandIdentifier
        : gNextCommandIdentifier + 1;
}

void GNMenuItem::releaseObjects()
{
    _actionName.reset();
    _title.reset();
    _submenu.reset();
    _keyEquivalent.reset();
    _responder.reset();
    _pendingSender.reset();
    _arguments.reset();
    _localizationHint.reset();
    GNObject::releaseObjects();
}

void GNMenuItem::menuChanged()
{
    // An item outside a menu has nothing to refresh, so the setters can be used before the item is
    // added.
    if (GNMenu* menu = _menu.get())
        menu->refreshItems();
}

void GNMenuItem::setTitle(GNString* title)
{
    GN_ASSERT_TEXT(title, "newTitle != 0");
    _title = title;
    menuChanged();
}

GNString* GNMenuItem::getTitle()
{
    return _title;
}

void GNMenuItem::setActionName(GNString* actionName)
{
    // A separator is known by its action name alone, so replacing the name would turn it into a
    // plain item. Call setIsSeparatorItem(false) first to give it an action.
    if (isSeparatorItem()) {
        GNLog("GNMenuItem::setActionName() is not allowed to be called for separator items.");
        return;
    }
    _actionName = actionName;
}

GNString* GNMenuItem::getActionName()
{
    return _actionName;
}

void GNMenuItem::setKeyEquivalent(GNString* keyEquivalent)
{
    _keyEquivalent = keyEquivalent;
}

GNString* GNMenuItem::getKeyEquivalent()
{
    return _keyEquivalent;
}

bool GNMenuItem::getKeyEquivalentCharacterAndFlags(char16_t* character, int32_t* flags)
{
    GNString* key = _keyEquivalent;
    if (!key) {
        *character = 0;
        *flags = 0;
        return false;
    }
    // The serial tells this string from a later one at the same address.
    if (key->isMutable() || key->getSerial() != _readKeyEquivalentSerial) {
        _readKeyEquivalentParsed = GNEvent::createKeyEventWithKeyDescription(key, &_readKeyEquivalentCharacter,
            &_readKeyEquivalentFlags);
        // A mutable string can change its text under the same serial, so it is parsed on each call
        // and 0 is stored in place of its serial.
        _readKeyEquivalentSerial = key->isMutable() ? 0 : key->getSerial();
    }
    *character = _readKeyEquivalentCharacter;
    *flags = _readKeyEquivalentFlags;
    return _readKeyEquivalentParsed;
}

void GNMenuItem::setResponder(GNResponder* responder)
{
    _responder = responder;
}

GNResponder* GNMenuItem::getResponder()
{
    return _responder;
}

void GNMenuItem::setSender(GNObject* sender)
{
    _pendingSender = sender;
}

GNDictionary* GNMenuItem::getArguments()
{
    if (!_arguments)
        _arguments = GNDictionary::allocAndInit();
    return _arguments;
}

void GNMenuItem::setIsEnabled(bool flag)
{
    if (_isEnabled == flag)
        return;
    _isEnabled = flag;
    menuChanged();
}

void GNMenuItem::setIsChecked(bool flag)
{
    if (_isChecked == flag)
        return;
    _isChecked = flag;
    menuChanged();
}

void GNMenuItem::setSubmenu(GNMenu* submenu)
{
    _submenu = submenu;
    menuChanged();
}

GNMenu* GNMenuItem::getSubmenu()
{
    return _submenu;
}

void GNMenuItem::setMenu(GNMenu* menu)
{
    _menu = menu;
}

GNMenu* GNMenuItem::getMenu()
{
    return _menu.get();
}

void GNMenuItem::setIsSeparatorItem(bool flag)
{
    if (flag) {
        // The fields are set directly because setActionName refuses separators and the other
        // setters could each refresh the menu; one refresh follows at the end. Clearing the flag
        // leaves the item disabled and titled "-" until something sets these anew.
        _actionName = getSeparatorItemActionName();
        _isEnabled = false;
        _title = GNString::createWithCString("-");
    } else {
        _actionName.reset();
    }
    menuChanged();
}

bool GNMenuItem::isSeparatorItem()
{
    // Compares the text, not the pointer, so a name that was decoded or built elsewhere still
    // marks a separator.
    return _actionName && _actionName->isEqual(getSeparatorItemActionName());
}

GNResponder* GNMenuItem::getTarget()
{
    if (!_actionName)
        return nullptr;
    // Returned without validation and before the alert check, so a fixed responder stays reachable
    // while an alert runs.
    if (_responder)
        return _responder;
    // A sender that is no responder, or that refuses the action, is passed over and the search
    // goes on.
    if (auto* sender = dynamic_cast<GNResponder*>(_pendingSender.get())) {
        if (sender->validateAction(_actionName))
            return sender;
    }
    GNApplication* application = GNApplication::getApplication();
    if (!application || application->getAlertNesting() > 0)
        return nullptr;
    if (GNWindow* key = application->getKeyWindow()) {
        GNResponder* first = key->getFirstResponder();
        return first ? first : key;
    }
    return application;
}

void GNMenuItem::update()
{
    if (_submenu) {
        _submenu->update();
        return;
    }
    if (!_actionName)
        return;
    GNResponder* target = getTarget();
    // Items with a submenu or without an action name returned above, so their enabled flag stays
    // as it was set by hand.
    setIsEnabled(target && GNIsValidObject(target) && target->validateAction(_actionName));
}

void GNMenuItem::performAction()
{
    if (!_actionName)
        return;
    // The action may make the menu let go of this item, and _pendingSender is still touched
    // afterwards.
    GNRef<GNMenuItem> keep(this);
    GNOwned<GNAction> action = GNAction::allocAndInit();
    action->setSender(dynamic_cast<GNResponder*>(_pendingSender.get()));
    action->setMenuItem(this);
    if (GNResponder* target = getTarget())
        target->performAction(action.get());
    // Cleared last, since getTarget reads it above; it is dropped even when no target was found.
    _pendingSender.reset();
}

void GNMenuItem::performLater(void* item)
{
    auto* self = static_cast<GNMenuItem*>(item);
    // The cast matches the pointer type passed by performActionLater. The release comes after the
    // action because it may destroy the item.
    self->performAction();
    self->release();
}

void GNMenuItem::performActionLater()
{
    retain();  // given back once the action is performed
    GNTimer::scheduledTimerWithFunction(&GNMenuItem::performLater, this, 0, false);
}

GNString* GNMenuItem::getObjectDescription()
{
    return GNString::createWithFormat("MenuItem: %s", textOf(_title));
}

// --- Localisation and coding -------------------------------------------------------------

void GNMenuItem::localize(GNLocale* locale, GNString*)
{
    if (!locale || !_title || !_localizesTitle)
        return;
    // The title itself is the lookup key. An equal translation is ignored, which avoids a needless
    // menu refresh.
    GNString* translation = locale->getLocalizedStringForKey(_title, nullptr);
    if (translation && !translation->isEqual(_title))
        setTitle(translation);
}

void GNMenuItem::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    // These values carry no keys, so their order and types must mirror encodeWithCoder exactly; a
    // field added to one belongs at the same place in the other.
    _isEnabled = coder->decodeBool();
    _tag = coder->decodeInt();
    _actionName = coder->decodeObjectOfClass<GNString>();
    _title = coder->decodeObjectOfClass<GNString>();
    _submenu = coder->decodeObjectOfClass<GNMenu>();
    _menu = coder->decodeObjectOfClass<GNMenu>();
    _keyEquivalent = coder->decodeObjectOfClass<GNString>();
    _isChecked = coder->decodeBool();
    _responder = coder->decodeObjectOfClass<GNResponder>();
}

void GNMenuItem::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    coder->encodeBool(_isEnabled);
    coder->encodeInt(_tag);
    coder->encodeObject(_actionName);
    coder->encodeObject(_title);
    coder->encodeObject(_submenu);
    coder->encodeObjectReference(_menu.get());
    coder->encodeObject(_keyEquivalent);
    coder->encodeBool(_isChecked);
    coder->encodeObject(_responder);
}

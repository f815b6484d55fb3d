#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNResponderReference.h"

#include <cstdint>

class GNDictionary;
class GNLocale;
class GNMenu;
class GNResponder;
class GNString;

// One entry of a GNMenu: a title, an action name with optional key
// equivalent, tag and arguments, an enabled and a checked state, and
// optionally a submenu. Choosing it builds a GNAction and hands it to the
// item's target along the responder chain; before its menu is shown, the
// item asks the same target whether the action can be performed now and
// enables or greys itself. Every item has a command identifier of its own
// by which the main frame finds it when one of its commands comes; the
// identifiers never meet the main frame's fixed commands (1025 to 1032).
// User-interface thread only.
class GNMenuItem : public GNObject {
    GN_DECLARE_CLASS(GNMenuItem)
public:
    // The action name of separator items.
    static GNString* getSeparatorItemActionName();
    // The identifier the next item will get.
    static int32_t getNextCommandIdentifier();

    // Requires a title; retained.
    void setTitle(GNString* title);
    GNString* getTitle();
    // Refused, with a log line, on a separator item; null allowed.
    void setActionName(GNString* actionName);
    GNString* getActionName();
    // A key description ("Command-S"); retained.
    void setKeyEquivalent(GNString* keyEquivalent);
    GNString* getKeyEquivalent();
    // The key equivalent read as a key description (character and flags as
    // GNEvent::createKeyEventWithKeyDescription gives them); false when there
    // is none or it does not read. The reading is kept while the item holds
    // the same immutable string: the accelerators read every item of the
    // menu bar whenever one key changes.
    bool getKeyEquivalentCharacterAndFlags(char16_t* character, int32_t* flags);
    void setTag(int32_t tag) { _tag = tag; }
    int32_t getTag() { return _tag; }
    // A fixed target (retained), or null.
    void setResponder(GNResponder* responder);
    GNResponder* getResponder();
    // The object the next performed action names as its sender (retained
    // until then).
    void setSender(GNObject* sender);
    // Made on first use.
    GNDictionary* getArguments();

    void setIsEnabled(bool flag);
    bool isEnabled() { return _isEnabled; }
    void setIsChecked(bool flag);
    bool isChecked() { return _isChecked; }

    // Retained.
    void setSubmenu(GNMenu* submenu);
    GNMenu* getSubmenu();
    bool hasSubmenu() { return _submenu != nullptr; }
    // The menu that holds the item (not retained).
    void setMenu(GNMenu* menu);
    GNMenu* getMenu();

    // A separator has the action name "GNSeparatorItemActionName", is
    // disabled and titled "-"; false clears the action name.
    void setIsSeparatorItem(bool flag);
    bool isSeparatorItem();

    int32_t getCommandIdentifier() const { return _commandIdentifier; }

    // The responder that is to receive the item's action: none without an
    // action name; the fixed responder; the pending sender when it validates
    // the action; none while an alert runs; the key window's first responder
    // or the key window; the application.
    GNResponder* getTarget();
    // An item with a submenu updates the submenu; an item with an action is
    // enabled exactly when its target (a live object) validates the action.
    void update();
    // The item was chosen: its target performs a new action that names this
    // item and the pending sender, which is then given up.
    void performAction();
    // performAction from a zero-delay timer, at the next pass of the loop.
    void performActionLater();

    // "MenuItem: %s" with the title.
    GNString* getObjectDescription() override;
    // Translates the title with the item's own table when it names one, else
    // with the given one; a decoded item gets a new command identifier.
    virtual void localize(GNLocale* locale, GNString* table);
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    static void performLater(void* item);
    void menuChanged();

    bool _isEnabled = true;
    int32_t _tag = 0;
    GNRef<GNString> _actionName;
    GNRef<GNString> _title;
    GNRef<GNMenu> _submenu;
    GNWeak<GNMenu> _menu;
    GNRef<GNString> _keyEquivalent;
    // The reading of the key equivalent object with this serial.
    uint64_t _readKeyEquivalentSerial = 0;
    bool _readKeyEquivalentParsed = false;
    char16_t _readKeyEquivalentCharacter = 0;
    int32_t _readKeyEquivalentFlags = 0;
    bool _isChecked = false;
    bool _localizesTitle = true;
    GNResponderReference _responder;
    GNRef<GNObject> _pendingSender;
    GNRef<GNDictionary> _arguments;
    GNRef<GNString> _localizationHint;
    int32_t _commandIdentifier = 0;
};

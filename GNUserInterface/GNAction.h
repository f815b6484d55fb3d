#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class GNDictionary;
class GNMatrixController;
class GNMenuItem;
class GNResponder;
class GNString;

// The message that travels along the responder chain when a command is
// given: it names the action and remembers where it came from (a control, a
// menu item or a radio-button group), so that the method that performs it
// can ask for the sender's value, tag or title, or for extra arguments.
// Senders make one per command and let it go with the autorelease pool.
// User-interface thread only.
class GNAction : public GNObject {
    GN_DECLARE_CLASS(GNAction)
public:
    // Autoreleased, with an explicit name.
    static GNAction* createWithName(GNString* name);

    // Requires a name; retained.
    void setName(GNString* name);
    // Not retained.
    void setMenuItem(GNMenuItem* menuItem);
    void setSender(GNResponder* sender);
    void setMatrix(GNMatrixController* matrix);
    // Sliders put the phase of a drag here; other senders leave 0.
    void setModifierFlags(int32_t flags) { _modifierFlags = flags; }
    int32_t getModifierFlags() const { return _modifierFlags; }

    // The explicit name; else the matrix's action name; else the menu
    // item's; else the sending control's; else null.
    GNString* getName();
    GNMenuItem* getMenuItem();
    GNResponder* getSender();
    GNMatrixController* getMatrix();
    // The index of the matrix's selected control (-1 for none); else the
    // sending control's value; else 0.
    int32_t getIntValue();
    // The sending control's value, else 0.
    float getFloatValue();
    // The sending control's tag; else the menu item's; else 0.
    int32_t getTag();
    // The sending control's title; else the menu item's; else null.
    GNString* getTitle();
    // Made empty on first use; senders put named arguments in it.
    GNDictionary* getArguments();

protected:
    void releaseObjects() override;

private:
    GNWeak<GNMenuItem> _menuItem;
    GNWeak<GNResponder> _sender;
    GNWeak<GNMatrixController> _matrix;
    GNRef<GNString> _name;
    GNRef<GNDictionary> _arguments;
    int32_t _modifierFlags = 0;
};

#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNDictionary;
class GNString;

// What a controller device asks for when one of its controls moves: an
// action name with its argument dictionary ("value", "channel", "index",
// "keyPressed", "GNAudioSystemTimeKey"). The device carries out the bank and
// mixer actions itself and hands every other one to the application, which
// performs it as a menu command (GNMidiControllerDevice::setApplicationHooks).
// User-interface thread.
class GNMidiControllerAction : public GNObject {
    GN_DECLARE_CLASS(GNMidiControllerAction)
public:
    // Autoreleased, with empty arguments.
    static GNMidiControllerAction* createWithName(GNString* name);

    GNString* getName() const { return _name; }
    // Never null; the device adds to it.
    GNDictionary* getArguments() const { return _arguments; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNString> _name;
    GNRef<GNDictionary> _arguments;
};

#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNPopUpPrefCtrl.h"

class GNList;
class GNNotification;
class GNObject;
class GNString;

// A preference row that chooses MIDI ports for its key: "None", "All" or one
// port by name, offered from the input or the output ports. The stored value
// is the chosen text; "None" and "All" are stored localised, and every
// reader takes them in any loaded language, so a language switch keeps the
// choice. The row follows "GNMidiPortConfigurationDidChangeNotification",
// which nothing posts while the ports are enumerated once per run.
// User-interface thread only.
class GNMidiPortPrefCtrl : public GNPopUpPrefCtrl {
    GN_DECLARE_CLASS(GNMidiPortPrefCtrl)
public:
    GNMidiPortPrefCtrl();
    ~GNMidiPortPrefCtrl() override;

    // Take the port list of that kind and make the offered values; the first
    // call of each starts observing the port configuration.
    void setupForSourcePorts();
    void setupForDestinationPorts();
    // "None", "All" (localised, table "MidiPreferences") and the name of every
    // port in enumeration order. A stored "None" or "All" of another loaded
    // language is stored again in the current one, and nothing stored is
    // stored as "None".
    void updateControl() override;
    void handleNotification(GNNotification* notification) override;

    // Whether a stored choice is "None" or "All" in any loaded language.
    static bool isNoneChoice(GNObject* choice);
    static bool isAllChoice(GNObject* choice);
    // The ports of the kind a stored choice names: none for "None", nothing
    // stored or a name no present port has; every port for "All"; else the
    // first port of that name. Autoreleased.
    static GNList* getPortsForChoice(GNObject* choice, bool sources);

protected:
    void releaseObjects() override;

private:
    void setUpForPorts(bool sources);

    GNRef<GNList> _ports;
    bool _offersSources = false;
    bool _offersDestinations = false;
};

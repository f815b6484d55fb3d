#pragma once

#include "GNAudio/GNMidiDevice.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <memory>

class GNAudioMixer;
class GNDictionary;
class GNList;
class GNMidiControllerAction;
class GNMidiControllerBank;
class GNMidiControllerDeviceDelegate;
class GNMidiControllerMapping;
class GNMidiEvent;
class GNNotification;
class GNString;

// What a controller device asks of the application above the audio
// library. The application's start-up installs them; until then actions
// are logged as not handled, no action takes key releases and there is no
// mixer.
struct GNMidiControllerDeviceHooks {
    // Performs the action in the main window, along its responder chain, as
    // a menu command.
    void (*performAction)(GNString* name, GNDictionary* arguments) = nullptr;
    // Whether the action also acts when its key is released.
    bool (*isKeyReleaseSensitiveAction)(GNString* name) = nullptr;
    // The mixer the mixer window shows, or null.
    GNAudioMixer* (*getShownMixer)() = nullptr;
};

// The generic remote-control surface: incoming control changes, notes,
// program changes and pitch bends are looked up in the user's mappings and
// become named actions, performed like menu commands or, for the mixer and
// for switching banks, carried out here. The mappings come in banks that
// list the same controls with jobs of their own; one bank is current, and a
// table of 8192 entries from event to mapping is rebuilt whenever it (or the
// learning state) changes and after loading. While a delegate is set (the
// configuration window learning) the device consumes no event for other
// listeners and hands each event to the delegate first.
//
// Threads: the source queue fills on the MIDI input thread; everything else,
// the draining included, runs on the user-interface thread.
class GNMidiControllerDevice : public GNMidiDevice {
    GN_DECLARE_CLASS(GNMidiControllerDevice)
public:
    GNMidiControllerDevice();
    ~GNMidiControllerDevice() override;

    static void setApplicationHooks(const GNMidiControllerDeviceHooks& hooks);
    static const GNMidiControllerDeviceHooks& getApplicationHooks();
    // Through the hook; false without one.
    static bool isKeyReleaseSensitiveAction(GNString* actionName);

    // --- GNMidiDevice ----------------------------------------------------------------
    void enable() override;
    void disable() override;
    bool acceptsEvent(GNMidiEvent* event) override;
    GNString* getConfigControllerClassname() override;  // "GNMidiCtrlDevConfigCtrl"
    // The queue's "GNMidiQueueDidReceiveEventsNotification" processes the
    // queued events; "GNMidiPortConfigurationDidChangeNotification"
    // reconnects an enabled device.
    void handleNotification(GNNotification* notification) override;

    // --- Banks (each asserts "_banks") ------------------------------------
    GNList* getBanks();
    GNMidiControllerBank* getCurrentBank();
    int32_t getCurrentBankIndex() const { return _currentBank; }
    void insertBank(GNMidiControllerBank* bank, int32_t index);
    void addBank(GNMidiControllerBank* bank);
    // The last bank stays. A current bank beyond the end moves to the last.
    void removeBank(GNMidiControllerBank* bank);
    // A new bank at the end, renumbered, with copies of the first bank's
    // mappings.
    void addBankCopyingFirst();
    // Titles "Bank %i" from 1.
    void renumberBanks();
    // Makes the bank current, rebuilds the table and posts
    // "GNMidiControllerDeviceCurrentBankChangedNotification" when idle.
    // Answers false, changing nothing, for an index outside the banks.
    bool selectBank(int32_t index);
    void selectNextBank();
    void selectPreviousBank();

    // --- Mappings --------------------------------------------------------------------
    void addMappingToAllBanks();
    // Nothing when no bank holds the mapping.
    void removeMappingFromAllBanks(GNMidiControllerMapping* mapping);
    void setMappingTitleInAllBanks(GNString* title, int32_t index);
    void setMappingEventClassInAllBanks(int32_t eventClass, int32_t index);
    void setMappingChannelInAllBanks(int32_t channel, int32_t index);
    void setMappingNumberInAllBanks(int32_t number, int32_t index);

    // --- Events ----------------------------------------------------------------------
    // Not retained; clearing it rebuilds the table.
    void setDelegate(GNMidiControllerDeviceDelegate* delegate);
    GNMidiControllerDeviceDelegate* getDelegate() const { return _delegate; }
    // The first mapping of each key in the current bank wins.
    void rebuildEventTable();
    // The mapping the table holds for the event, or null.
    GNMidiControllerMapping* getMappingForEvent(GNMidiEvent* event);
    // Autoreleased, or null.
    GNMidiControllerAction* getActionForEvent(GNMidiEvent* event);
    // Bank and mixer actions are carried out here; every other one goes to
    // the application.
    void performMappedAction(GNMidiControllerAction* action);
    // Drains the source queue.
    void processQueuedEvents();

    // Version 1 of "GNMidiControllerDevice": the device's part, the banks.
    // Version 0 holds one more object before the banks, read and dropped.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    // Rebuilds the table (a bank list that came empty gets one bank).
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void setMappingFieldInAllBanks(int32_t index, void (*set)(GNMidiControllerMapping*, int32_t), int32_t value);
    void observePortChanges(bool observe);

    GNRef<GNList> _banks;
    // kEventKeyCount entries: the position of the key's mapping in the
    // current bank, or -1. Positions, not pointers, so that a mapping taken
    // out of a bank behind the device's back is never reached.
    std::unique_ptr<int32_t[]> _eventTable;
    int32_t _currentBank = 0;
    GNMidiControllerDeviceDelegate* _delegate = nullptr;
};

// "GNMidiControllerDeviceCurrentBankChangedNotification", made once.
GNString* GNMidiControllerDeviceGetCurrentBankChangedNotification();

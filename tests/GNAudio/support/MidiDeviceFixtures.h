#pragma once

#include "GNAudio/GNMidiControllerBank.h"
#include "GNAudio/GNMidiControllerDevice.h"
#include "GNAudio/GNMidiControllerMapping.h"
#include "GNAudio/GNMidiDevice.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformMidi.h"
#include "Platform/PlatformMidiLoopback.h"

#include <cstdint>
#include <string>
#include <vector>

// The MIDI ports of the device tests: two in-process loop-back ports, put
// in place before anything enumerates the ports (the lists are made once per
// process), so that the cases and their child processes see the same ports
// whether or not the machine has a sequencer.
inline PlatformMidiLoopback& deviceTestPorts()
{
    static PlatformMidiLoopback* ports = [] {
        auto* loopback = new PlatformMidiLoopback({ "Knobs", "Keys" });
        PlatformMidi::setShared(loopback);
        return loopback;
    }();
    return *ports;
}

// No loaded devices and no device lists in the preferences.
inline void clearMidiDevices(GNPreferences* preferences)
{
    GNList* devices = GNMidiDevice::getLoadedDevices();
    while (devices->getCount() > 0)
        GNMidiDevice::removeDevice(static_cast<GNMidiDevice*>(devices->getLastObject()));
    preferences->setObjectForKey(nullptr, GNString::createWithCString("GNEnabledMidiDevices"));
    preferences->setObjectForKey(nullptr, GNString::createWithCString("GNLoadedMidiDevices"));
}

// A mapping of the first bank: the control's event and what it does.
struct MappingRow {
    int32_t eventClass;
    int32_t channel;
    int32_t number;
    const char* action;
    float minimum = 0.0f;
    float maximum = 1.0f;
    int32_t channelIndex = 0;
    int32_t index = 0;
};

inline GNMidiControllerMapping* mappingOf(const MappingRow& row)
{
    GNMidiControllerMapping* mapping = GNMidiControllerMapping::create();
    mapping->setMidiEventClass(row.eventClass);
    mapping->setMidiChannel(row.channel);
    mapping->setNoteOrControllerNumber(row.number);
    mapping->setActionName(row.action ? GNString::createWithCString(row.action) : nullptr);
    mapping->setMinValue(row.minimum);
    mapping->setMaxValue(row.maximum);
    mapping->setChannelIndex(row.channelIndex);
    mapping->setIndex(row.index);
    return mapping;
}

// Autoreleased: a controller device titled and listening on the source
// port named (null: none), whose first bank holds the mappings in order.
inline GNMidiControllerDevice* controllerWith(const char* title, const char* sourcePort,
    const std::vector<MappingRow>& mappings)
{
    GNMidiControllerDevice* device = GNMidiControllerDevice::create();
    device->setTitle(GNString::createWithCString(title));
    if (sourcePort)
        device->setMidiSourceIdentifier(GNString::createWithCString(sourcePort));
    auto* bank = static_cast<GNMidiControllerBank*>(device->getBanks()->getObjectAtIndex(0));
    for (const MappingRow& row : mappings)
        bank->addMapping(mappingOf(row));
    device->rebuildEventTable();
    return device;
}

// What a device handed the application: each action's name and arguments.
struct PerformedAction {
    std::string name;
    GNRef<GNDictionary> arguments;

    float number(const char* key) const
    {
        auto* value = dynamic_cast<GNNumber*>(arguments->getObjectForKey(GNString::createWithCString(key)));
        return value ? value->getFloatValue() : -999.0f;
    }
    bool has(const char* key) const { return arguments->getObjectForKey(GNString::createWithCString(key)); }
};

// The application's hooks as a test installs them: actions are recorded,
// the key-release question answers from a list, the mixer is the test's.
struct RecordingApplication {
    static inline std::vector<PerformedAction> performed;
    static inline std::vector<std::string> keyReleaseActions;
    static inline GNAudioMixer* mixer = nullptr;

    RecordingApplication()
    {
        performed.clear();
        keyReleaseActions.clear();
        mixer = nullptr;
        GNMidiControllerDeviceHooks hooks;
        hooks.performAction = [](GNString* name, GNDictionary* arguments) {
            performed.push_back({ name->getCString(), GNDictionary::createWithDictionary(arguments) });
        };
        hooks.isKeyReleaseSensitiveAction = [](GNString* name) {
            for (const std::string& action : keyReleaseActions)
                if (action == name->getCString())
                    return true;
            return false;
        };
        hooks.getShownMixer = [] { return mixer; };
        GNMidiControllerDevice::setApplicationHooks(hooks);
    }
    ~RecordingApplication() { GNMidiControllerDevice::setApplicationHooks({}); }
};

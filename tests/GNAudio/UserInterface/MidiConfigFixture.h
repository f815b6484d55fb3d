#pragma once

#include "GNAudio/GNMidiControllerDevice.h"
#include "GNAudio/GNMidiDevice.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNFilePath.h"
#include "GNUserInterface/GNActionPool.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "Platform/PlatformProcess.h"
#include "tests/GNAudio/support/MidiDeviceFixtures.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TestPreferences.h"

#include <string>

// Actions the configuration windows offer, registered once for the program:
//   "SetVolume" takes "value" on -1..1 with "channel"
//   "Recall" takes "index" and "channel"
//   "Jump" takes "value" without a range
inline void registerMidiTestActions()
{
    GNActionPool* pool = GNActionPool::getSharedActionPool();
    auto s = [](const char* text) { return GNString::createWithCString(text); };
    if (pool->getGroupWithIdentifier(s("MidiTestActions")))
        return;
    pool->addGroup(s("MidiTestActions"), s("Test"), nullptr);
    GNDictionary* volume = GNDictionary::create();
    volume->setObjectForKey(GNNumber::createWithFloat(0.5f), s("value"));
    volume->setObjectForKey(GNNumber::createWithInt(0), s("channel"));
    volume->setObjectForKey(GNNumber::createWithFloat(-1.0f), s("minValue"));
    volume->setObjectForKey(GNNumber::createWithFloat(1.0f), s("maxValue"));
    pool->registerActionWithArguments(s("SetVolume"), s("Set Volume"), nullptr, volume);
    GNDictionary* recall = GNDictionary::create();
    recall->setObjectForKey(GNNumber::createWithInt(0), s("index"));
    recall->setObjectForKey(GNNumber::createWithInt(0), s("channel"));
    pool->registerActionWithArguments(s("Recall"), s("Recall"), nullptr, recall);
    GNDictionary* jump = GNDictionary::create();
    jump->setObjectForKey(GNNumber::createWithFloat(0.0f), s("value"));
    pool->registerActionWithArguments(s("Jump"), s("Jump"), nullptr, jump);
}

// The item of the action pool's menu, or of a submenu, that carries the
// action's name.
inline GNMenuItem* itemForAction(GNMenu* menu, const char* actionName)
{
    for (int32_t i = 0; menu && i < menu->getNumberOfItems(); ++i) {
        GNMenuItem* item = menu->getItemAtIndex(i);
        GNString* name = GNActionPool::getActionNameOfMenuItem(item);
        if (name && name->isEqualToCString(actionName))
            return item;
        if (GNMenuItem* inner = itemForAction(item->getSubmenu(), actionName))
            return inner;
    }
    return nullptr;
}

// A window test with the loop-back ports "Knobs" and "Keys", preferences of
// its own, the test actions and the controller devices' application hooks
// recording what they perform.
class MidiConfigTest : public WindowTest {
protected:
    void SetUp() override
    {
        deviceTestPorts();
        WindowTest::SetUp();
        preferences = useTestPreferences();
        ASSERT_NE(preferences, nullptr);
        registerMidiTestActions();
        // The program's definitions lie in the "Resources" folder beside it;
        // added once, as the search keeps every folder added.
        static bool searched = [] {
            std::string program = PlatformProcess::getProgramPath();
            std::string resources = program.substr(0, program.rfind('/')) + "/Resources";
            GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(GNString::createWithCString(resources.c_str())));
            return true;
        }();
        (void)searched;
    }

    GNPreferences* preferences = nullptr;
    RecordingApplication recording;
};

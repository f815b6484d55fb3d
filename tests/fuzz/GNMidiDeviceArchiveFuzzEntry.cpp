#include "tests/fuzz/GNMidiDeviceArchiveFuzzEntry.h"

#include "Common/UserInterface/SVRemoteMixerCtrl.h"
#include "GNAudio/GNMidiControllerBank.h"
#include "GNAudio/GNMidiControllerDevice.h"
#include "GNAudio/GNMidiControllerMapping.h"
#include "GNAudio/GNMidiDevice.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNUnarchiver.h"

namespace {

GNMidiDevice* readBinary(GNData* data)
{
    GNUnarchiver* unarchiver = GNUnarchiver::create();
    for (const char* name : { "GNMidiDevice", "GNMidiControllerDevice", "GNMidiControllerBank",
             "GNMidiControllerMapping", "SVRemoteMixerCtrl", "SVRemoteMixerMackie", "SVRemoteMixerLogic",
             "SVRemoteMixerSAC" })
        unarchiver->allowClassname(name);
    return dynamic_cast<GNMidiDevice*>(unarchiver->getRootObjectForData(data));
}

} // namespace

bool GNMidiDeviceArchiveFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // The program admits its control surfaces at start-up.
    static const bool surfacesAdmitted = [] {
        SVRemoteMixerCtrl::registerSurfaceClasses();
        return true;
    }();
    (void)surfacesAdmitted;
    GNData* bytes = GNData::createWithBytes(data, static_cast<int64_t>(size));
    // A device file first, then the binary form the preferences may use.
    GNMidiDevice* device = GNMidiDevice::createWithData(bytes);
    if (!device)
        device = readBinary(bytes);
    auto* controller = dynamic_cast<GNMidiControllerDevice*>(device);
    if (controller) {
        GNOwned<GNMidiEvent> event = GNMidiEvent::allocAndInit();
        for (uint8_t status : { 0xB0, 0x90, 0x80, 0xC0, 0xE0 })
            for (uint8_t channel = 0; channel < 16; ++channel)
                for (uint8_t number = 0; number < 128; number += 7) {
                    event->setBytes(static_cast<uint8_t>(status | channel), number, 64);
                    controller->getActionForEvent(event.get());
                }
        controller->selectNextBank();
        controller->selectPreviousBank();
        // What the configuration window does with an imported device: its
        // banks may hold lists of other lengths than the first.
        const int32_t rows = controller->getCurrentBank()->getMappings()->getCount();
        for (int32_t row = 0; row < rows && row < 64; ++row) {
            controller->setMappingChannelInAllBanks(15, row);
            controller->setMappingNumberInAllBanks(74, row);
            controller->setMappingEventClassInAllBanks(row % 4, row);
        }
        controller->addBankCopyingFirst();
        controller->selectBank(controller->getBanks()->getCount() - 1);
        GNList* last = controller->getCurrentBank()->getMappings();
        if (last->getCount() > 0)
            controller->removeMappingFromAllBanks(static_cast<GNMidiControllerMapping*>(last->getObjectAtIndex(0)));
        controller->addMappingToAllBanks();
        // The bank changes' notifications go now, not with the next input.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    }
    // A surface read from a file: its keys, channel and display as it
    // would show them, without ports.
    if (auto* surface = dynamic_cast<SVRemoteMixerCtrl*>(device)) {
        for (int32_t key = 0; key < surface->getLayout().userKeyCount + 2; ++key)
            surface->performUserAction(key);
        surface->resetState();
        surface->refreshAll();
        surface->setMidiSystemChannel(surface->getMidiSystemChannel());
    }
    return device != nullptr;
}

#pragma once

// The shared transport as the editor's tests drive it: a fake device, a
// time stamp the test's buffers fill, and the application as the time
// manager's delegate; everything put back afterwards.
#include "Common/UserInterface/SVSonavireApplication.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"

#include "tests/GNAudio/support/EngineTestSupport.h"

struct TransportFixture {
    void setUp(SVSonavireApplication* application)
    {
        resetEngine();
        manager = GNAudioTimeManager::getSharedTimeManager();
        device = RecordingDevice::allocAndInit();
        device->loadDriver();
        manager->setDevice(device);
        manager->setCurrentTimeStamp(stamp);
        application->connectTimeManager();
    }

    void tearDown()
    {
        if (manager->isPlaying())
            manager->stopPlaying();
        resetEngine();
        device.reset();
    }

    GNAudioTimeManager* manager = nullptr;
    GNRef<RecordingDevice> device;
    GNRef<GNAudioTimeStamp> stamp = GNRef<GNAudioTimeStamp>::adopt(GNAudioTimeStamp::allocAndInit().detach());
};

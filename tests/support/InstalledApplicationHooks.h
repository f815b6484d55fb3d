#pragma once

#include "Common/Model/SVArrangement.h"
#include "GNAudio/GNMidiControllerDevice.h"

#include <gtest/gtest.h>

// Expects the hooks a program's start-up gives the import (its progress,
// its region question, the transport's stop) and the controller devices
// (their commands) to be installed.
inline void expectImportAndControlSurfaceHooks()
{
    const SVArrangement::ImportHooks& import = SVArrangement::getImportHooks();
    EXPECT_NE(import.progress, nullptr);
    EXPECT_NE(import.chooseRegion, nullptr);
    EXPECT_NE(import.stopPlayback, nullptr);
    const GNMidiControllerDeviceHooks& device = GNMidiControllerDevice::getApplicationHooks();
    EXPECT_NE(device.performAction, nullptr);
    EXPECT_NE(device.isKeyReleaseSensitiveAction, nullptr);
}

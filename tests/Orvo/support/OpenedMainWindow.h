#pragma once

// The instrument's main window in its processor panel on the headless
// display, as the program opens it for a new instrument, with the play
// margin its phrases are made with; closed, its program emptied and the
// instrument released after each case.

#include "Orvo/OVInstrument.h"
#include "Orvo/OVProcessorController.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/SVPlaySegStruct.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/Orvo/support/SkinFolderApplication.h"

#include <gtest/gtest.h>

class OpenedMainWindowTest : public InstrumentWindowTest {
protected:
    void SetUp() override
    {
        InstrumentWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        SVPlaySegStruct::setPlayMargin(128.0);
        instrument = OVInstrument::allocAndInit();
        program = instrument->getProgram();
        panel = GNAudioProcessorPanel::openPanelForProcessor(instrument);
        controller = dynamic_cast<OVProcessorController*>(panel->getController());
        ASSERT_NE(controller, nullptr);
    }

    void TearDown() override
    {
        if (GNAudioProcessorPanel* open = instrument ? GNAudioProcessorPanel::getPanelForProcessor(instrument) : nullptr)
            open->getWindow()->orderOut();
        // Notifications waiting for the idle pass hold their senders.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        if (program) {
            program->clearMappings();
            program->purgeReleasedMappings();
        }
        instrument.reset();
        releaseCaseObjects();
        SVPlaySegStruct::setPlayMargin(0.0);
        InstrumentWindowTest::TearDown();
    }

    // What a case made besides the window, released once the instrument
    // has gone and before the application goes.
    virtual void releaseCaseObjects() { }

    GNRef<OVInstrument> instrument;
    OVProgram* program = nullptr;
    GNAudioProcessorPanel* panel = nullptr;
    OVProcessorController* controller = nullptr;
};

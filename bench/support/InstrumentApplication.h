#pragma once

// The instrument's application for the benchmarks that work in its main
// window, on the headless display, with the resources the build lays out
// beside the program (the window definitions and the skins). One benchmark
// source per program includes this: tests/Orvo/support/SkinFolderApplication.h
// defines the class.

#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/Orvo/support/SkinFolderApplication.h"

#include "Orvo/OVInstrument.h"
#include "Orvo/OVProcessorController.h"
#include "Orvo/OVProgram.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSourceWavePool.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNUserInterface/GNWindow.h"

#include <filesystem>

#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "Platform/PlatformDisplay.h"

#include "bench/support/BenchLimits.h"

// As the application's initialisation: its classes, the definitions from its
// resources and its skin (green); then the program's frame, of which the
// main window is a child, of the size given. False when the frame cannot be
// made.
inline bool prepareInstrumentApplication(SkinFolderApplication* application, float width = 1024, float height = 768)
{
    application->registerClasses();
    GNUIDLoader::addSearchPath(application->getResourceFilePath());
    application->setUpAppearance();
    return application->createFrameWindow(0, 0, width, height, 1);
}

// The calling thread becomes the user-interface thread on the headless
// display, with the application prepared on it (its frame of the size
// given); null, and the benchmark
// failed, when there is no display or no frame.
inline GNOwned<SkinFolderApplication> startInstrumentApplication(
    benchmark::State& state, float width = 1024, float height = 768)
{
    GNThread::getCurrentThread()->setMainThread(true);
    if (!PlatformDisplay::useBackend("headless")) {
        failBenchmark(state, "no headless display");
        return {};
    }
    GNOwned<SkinFolderApplication> application = SkinFolderApplication::allocAndInit();
    if (!prepareInstrumentApplication(application.get(), width, height)) {
        failBenchmark(state, "no frame window");
        return {};
    }
    return application;
}

// The key of the instrument's program plays a phrase of the wave (none
// without a wave); then the instrument's main window opens. Its panel goes
// to `panel`; answers its controller, or null without a window.
inline OVProcessorController* openMainWindowWithPhraseOnKey(
    OVInstrument* instrument, SVSourceWave* wave, int32_t key, GNAudioProcessorPanel** panel)
{
    if (wave) {
        GNOwned<SVArrangement> phrase = phraseArrangement(wave);
        instrument->getProgram()->assignArrangementToKey(phrase.get(), key);
    }
    *panel = GNAudioProcessorPanel::openPanelForProcessor(instrument);
    return *panel ? dynamic_cast<OVProcessorController*>((*panel)->getController()) : nullptr;
}

// The other way: the main window closed, the program's keys emptied, the
// wave (if any) out of the pool, the play margin back to 0 and the
// benchmark's folder removed.
inline void closeMainWindowWithPhrase(OVInstrument* instrument, GNAudioProcessorPanel* panel, SVSourceWave* wave,
    const std::filesystem::path& folder)
{
    if (panel && GNAudioProcessorPanel::getPanelForProcessor(instrument))
        panel->getWindow()->orderOut();
    // Notifications waiting for the idle pass hold their senders.
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    instrument->setBufferEvents(nullptr);
    instrument->getProgram()->clearMappings();
    instrument->getProgram()->purgeReleasedMappings();
    if (wave)
        SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
    SVPlaySegStruct::setPlayMargin(0.0);
    std::filesystem::remove_all(folder);
}

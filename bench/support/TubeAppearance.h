#pragma once

// The instrument's appearance on the green skin the build drew, current as
// the application makes it at start-up, for the benchmarks that draw the
// phrase editor's tubes on the headless display. One benchmark source per
// program includes this: tests/Orvo/support/SkinFolderApplication.h defines
// the application's class.

#include "tests/Orvo/support/SkinFolderApplication.h"

#include "Common/UserInterface/SVAppearance.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNImage.h"
#include "Orvo/OVAppearance.h"
#include "Platform/PlatformDisplay.h"

#include "bench/support/BenchLimits.h"

struct TubeAppearance {
    GNOwned<SkinFolderApplication> application;
    OVAppearance* appearance = nullptr;  // null, and the benchmark failed, when it cannot be made
};

// The calling thread becomes the user-interface thread on the headless
// display.
inline TubeAppearance startTubeAppearance(benchmark::State& state)
{
    TubeAppearance started;
    GNThread::getCurrentThread()->setMainThread(true);
    if (!PlatformDisplay::useBackend("headless")) {
        failBenchmark(state, "no headless display");
        return started;
    }
    started.application = SkinFolderApplication::allocAndInit();
    if (!SkinFolderApplication::useSkin("com.fernquist.tessel.green")) {
        failBenchmark(state, "the green skin is not among the resources");
        return started;
    }
    started.application->setUpAppearance();
    started.appearance = dynamic_cast<OVAppearance*>(SVAppearance::getCurrentAppearance());
    if (!started.appearance)
        failBenchmark(state, "the instrument's appearance is not current");
    return started;
}

// The looks and images loaded go.
inline void stopTubeAppearance()
{
    SVAppearance::removeAllStyles();
    GNImage::releaseImageCaches();
    GNAppearance::removeAllAppearances();
}

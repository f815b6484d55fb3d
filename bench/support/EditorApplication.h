#pragma once

// The editor's application for the benchmarks that work in it, on the
// headless display with the fake audio and loop-back MIDI backends, its
// folders (preferences, log, cache, instance channel) in a folder of the
// benchmark's own. One benchmark source per program includes this: it
// defines the class.

#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNException.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformMessageQueue.h"
#include "bench/support/BenchLimits.h"
#include "tests/support/TestPreferences.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The editor's start-up as the program runs it; its alerts are answered
// with their first button instead of waiting for a user.
class BenchEditorApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(BenchEditorApplication)
public:
    int32_t showAlert(GNString*, GNString*, GNString*, GNString*, GNString*) override { return 0; }
#ifdef GN_BENCH_PROGRAM_RESOURCES
    // The program's resources as its packet holds them (built-in images,
    // looks, skins, definitions): the windows draw what the program's
    // windows draw, instead of asking in vain for their pictures at every
    // paint.
    GNFilePath* getResourceFilePath() override
    {
        return GNFilePath::createWithPosixPath(GNString::createWithCString(GN_BENCH_PROGRAM_RESOURCES));
    }
#endif
};

GN_DEFINE_CLASS(BenchEditorApplication, SVSonavireApplication) { }

// The user's folders under `root` for the rest of the program.
inline void useEditorFolders(const std::filesystem::path& root)
{
    for (const char* name : { "config", "cache", "state", "run" })
        std::filesystem::create_directories(root / name);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    setenv("GN_AUDIO_DRIVER", "fake", 1);
    setenv("GN_AUDIO_OUTPUT", "fake", 1);
    setenv("GN_MIDI", "loopback", 1);
}

// The calling thread becomes the user-interface thread on the headless
// display and the editor starts on it, its start-up run to the end; null,
// and the benchmark failed, when it cannot. The caller releases it.
inline BenchEditorApplication* startEditorApplication(benchmark::State& state, const std::filesystem::path& root)
{
    useEditorFolders(root);
    GNThread::getCurrentThread()->setMainThread(true);
    if (!PlatformDisplay::useBackend("headless")) {
        failBenchmark(state, "no headless display");
        return nullptr;
    }
    useTestPreferences();
#ifdef GN_BENCH_DEFINITIONS
    // The start-up makes the mixer window, whose definition the build lays
    // out beside the programs, not beside the benchmarks.
    GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(GNString::createWithCString(GN_BENCH_DEFINITIONS)));
#endif
    BenchEditorApplication* application = BenchEditorApplication::allocAndInit().detach();
    GNApplicationInitialize(application, 1);
    // The messages the start-up posted, then its idle pass.
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    PlatformMessage message;
    for (int limit = 100; limit > 0 && queue->peek(&message, true); --limit)
        if (message.kind != PlatformMessageKindQuit)
            GNApplication::translateAndDispatchMessage(message);
    application->runIdlePass();
    if (!application->hasFinishedLaunching() || !application->getMainMenu()) {
        failBenchmark(state, "the editor's start-up did not finish");
        application->release();
        return nullptr;
    }
    return application;
}

// Performs the action as a script's command; false when it raised.
inline bool performCommand(SVSonavireApplication* application, GNAction* action)
{
    bool done = true;
    GN_DURING
        application->performAction(action);
    GN_HANDLER
        done = false;
    GN_ENDHANDLER
    return done;
}

// The plug-in scan per plug-in next to the least any scan that keeps plug-in
// code out of the host must do: spawning a program that does nothing and
// loading the library. Ours rebuilds the known list from a folder of four
// copies of the gain plug-in, so every library is found by its symbols and
// tested by PlugInTest outside the host (load, open, process, report an
// archive the host reads back), the list written to the preferences' store
// before each test and at the end. The test program the first scan started
// serves the later ones, as it does in the program, so a timed scan starts
// none (the counter "test_program_starts" says how many the timed scans
// started); the store is left in the page cache for the preferences' idle
// pass to sync, which no scan waits for. The peer spawns /bin/true with
// posix_spawn and waits for it, and loads and unloads the same library with
// dlopen, once per plug-in. Ours may take at most twice the peer's time. One
// call of either side covers all four plug-ins.
#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"

#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"
#include "bench/support/PassedPlugIns.h"
#include "bench/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kPlugIns = 4;
const char* const kNothingProgram = "/bin/true";

bool spawnAndWait(const char* program)
{
    char* arguments[] = { const_cast<char*>(program), nullptr };
    pid_t child = 0;
    if (posix_spawn(&child, program, nullptr, nullptr, arguments, environ) != 0)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool loadLibrary(const std::string& path)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    const bool entry = dlsym(library, "VSTPluginMain") != nullptr;
    dlclose(library);
    return entry;
}

void BM_ScanPerPlugInAgainstSpawnAndLoad(benchmark::State& state)
{
    TemporaryFolder folder("plugin-scan-bench");
    TemporaryFolder preferencesFolder("plugin-scan-bench");
    if (folder.path().empty() || preferencesFolder.path().empty()) {
        failBenchmark(state, "no temporary folder");
        return;
    }
    std::vector<std::string> libraries;
    for (int i = 0; i < kPlugIns; ++i) {
        const fs::path library = folder.path() / ("BenchGain" + std::to_string(i + 1) + ".so");
        std::error_code error;
        fs::copy_file(GN_BENCH_PLUGIN, library, error);
        if (error) {
            failBenchmark(state, "the gain plug-in cannot be copied");
            return;
        }
        libraries.push_back(library.string());
    }
    GNPreferences::setPreferencesFilePath(GNFilePath::createWithPosixPath(
        GNString::createWithCString((preferencesFolder.path() / "Orvo.xml").string().c_str())));
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNAudioPlugInDescription::setKindEnabled(GNAudioPlugInDescription::KindVST, true);
    GNAudioVSTPlugIn::setPlugInFolder(folder.path().string());
    GNAudioPlugInBinary::setTestProgramPath(GN_BENCH_PLUGIN_TEST_PROGRAM);

    // Every library is tested again: the stored list is forgotten first.
    auto ours = [&] {
        preferences->setObjectForKey(nullptr, GNAudioPlugInDescription::getKnownPlugInsKey());
        GNAudioPlugInDescription::rebuildKnownPlugIns();
        GNAudioPlugInDescription::getKnownPlugIns();
    };
    bool peerLoaded = true;
    auto peer = [&] {
        for (const std::string& library : libraries)
            peerLoaded = spawnAndWait(kNothingProgram) && loadLibrary(library) && peerLoaded;
    };

    const int64_t testsBefore = GNAudioPlugInBinary::getTestRunCount();
    ours();
    peer();
    if (GNAudioPlugInBinary::getTestRunCount() - testsBefore != kPlugIns || passedPlugIns() != kPlugIns) {
        failBenchmark(state, "the scan did not test and pass every plug-in");
    } else if (!peerLoaded) {
        failBenchmark(state, "the peer could not spawn its program or load the libraries");
    } else {
        const int64_t startsBefore = GNAudioPlugInBinary::getTestProgramStartCount();
        compareCallsInTurns(state, ours, peer, 1, 2.0);
        state.counters["test_program_starts"] = double(GNAudioPlugInBinary::getTestProgramStartCount() - startsBefore);
    }

    GNAudioPlugInBinary::setTestProgramPath("");
    GNAudioVSTPlugIn::setPlugInFolder("");
}
BENCHMARK(BM_ScanPerPlugInAgainstSpawnAndLoad)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

// A program made from a folder of 92 phrases (the program menu's
// "chooseDefaultProgram": each phrase file read into a looping arrangement
// and mapped to its key from 36 up) against the phrase instrument's own
// preparation of the same program from its saved state (decoding it,
// linking its phrases' play chains and preparing their renderers for the
// device, as a host's preset or a program document does). Both sides run in
// turns in this binary on the same phrase files; ours may take at most 1.5
// times as long.
#include "Orvo/OVApplication.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSourceWavePool.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformDisplay.h"

#include "bench/support/InTurns.h"
#include "bench/support/SinePhrase.h"
#include "tests/Orvo/support/PhraseFixtures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int32_t kPhrases = 92;
constexpr double kRate = 44100.0;

void BM_ProgramFromAPhraseFolderAgainstPreparingTheSavedProgram(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNThread::getCurrentThread()->setMainThread(true);
    if (!PlatformDisplay::useBackend("headless")) {
        failBenchmark(state, "no headless display");
        return;
    }
    SVPlaySegStruct::setPlayMargin(128.0);
    char pattern[] = "/tmp/ovprogramfolderbench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    const std::filesystem::path folder = writeSinePhraseFolder(root, kPhrases, kRate);
    GNOwned<OVApplication> application = OVApplication::allocAndInit();
    GNOwned<OVInstrument> instrument = OVInstrument::allocAndInit();
    instrument->setSampleRate(kRate);
    instrument->setBufferSize(256);
    instrument->setOutputChannelFormat(GNAudioStereo);
    instrument->run();
    GNFilePath* phrases = folder.empty() ? nullptr : posixFilePath(folder);

    const auto ours = [&] {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        application->fillProgramWithPhraseFolder(instrument->getProgram(), phrases);
        instrument->getProgram()->purgeReleasedMappings();
        // What the turn queued for the idle pass goes out, as the program's
        // idle pass sends it after each command: the queue does not grow
        // from turn to turn.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    };
    ours();
    const int32_t mapped = instrument->getProgram()->getMappingForKey(36 + kPhrases - 1) ? kPhrases : 0;
    GNRef<GNData> saved = instrument->createParameterState();
    const auto peer = [&] {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        instrument->setParameterState(saved);
        instrument->getProgram()->purgeReleasedMappings();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    };
    if (mapped != kPhrases || !saved) {
        failBenchmark(state, "the folder's phrases did not fill 92 keys");
    } else {
        compareCallsInTurns(state, ours, peer, 1, 1.5);
        const double oursTime = state.counters["ours_ns_per_buffer"].value;
        const double peerTime = state.counters["peer_ns_per_buffer"].value;
        std::fprintf(stderr, "chooseDefaultProgram on %d phrases: %.1f ms against the instrument's %.1f ms (%.2f)\n",
            kPhrases, oursTime / 1e6, peerTime / 1e6, oursTime / peerTime);
    }
    instrument->getProgram()->clearMappings();
    instrument->getProgram()->purgeReleasedMappings();
    instrument->stop();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_ProgramFromAPhraseFolderAgainstPreparingTheSavedProgram)->Iterations(31)->Unit(benchmark::kMillisecond);

} // namespace

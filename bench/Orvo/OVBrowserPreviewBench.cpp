// The soundbank browser's preview of a 20 s phrase as a press on a row's
// play button makes it: the phrase file read into an arrangement (its
// sound file and melody-definition file through the shared source-wave
// pool) and adapted to the instrument's tempo and to the browser's scale
// and key, in the instrument's main window. The peer, in turns with it in
// this binary on the same file: the same source wave loaded through the
// pool alone, which any preview must do first. Each turn of either side
// starts with the pool empty, as a phrase not heard before. Ours may take
// at most 100 ms and twice the peer's time.
#include "Orvo/OVBrowser.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVProcessorController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSourceWavePool.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindow.h"

#include "bench/support/InTurns.h"
#include "bench/support/InstrumentApplication.h"
#include "bench/support/SinePhrase.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr double kPhraseSeconds = 20.0;
constexpr double kLimitSeconds = 0.1;
constexpr double kRatioLimit = 2.0;

// Every wave leaves the pool: the next turn reads its files again.
void emptyThePool()
{
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    GNList* waves = pool->getSourceWaves();
    while (waves && waves->getCount() > 0)
        pool->removeSourceWave(static_cast<SVSourceWave*>(waves->getLastObject()));
}

void BM_PreviewOfATwentySecondPhraseAgainstLoadingItsWave(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<SkinFolderApplication> application = startInstrumentApplication(state);
    if (!application)
        return;
    SVPlaySegStruct::setPlayMargin(128.0);
    char pattern[] = "/tmp/ovbrowserpreviewbench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    const std::filesystem::path file = root / "Phrase.wav";
    const bool written = writeSinePhrase(file, 44100.0, 3, kPhraseSeconds) != nullptr;
    emptyThePool();
    GNOwned<OVInstrument> instrument = OVInstrument::allocAndInit();
    instrument->setSampleRate(44100.0);
    instrument->setBufferSize(256);
    GNAudioProcessorPanel* panel = GNAudioProcessorPanel::openPanelForProcessor(instrument.get());
    auto* controller = panel ? dynamic_cast<OVProcessorController*>(panel->getController()) : nullptr;
    OVBrowser* browser = controller ? controller->getBrowser() : nullptr;
    GNFilePath* path = posixFilePath(file);

    bool made = true;
    const auto ours = [&] {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        SVArrangement* preview = browser->createArrangementForPath(path);
        made = made && preview;
        if (preview)
            preview->dismantle();
        emptyThePool();
    };
    const auto peer = [&] {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        made = made && SVSourceWavePool::getSharedInstance()->getSourceWaveForSoundFile(nullptr, nullptr, path);
        emptyThePool();
    };
    if (!written || !browser) {
        failBenchmark(state, "no phrase file or no main window with its browser");
    } else {
        compareCallsInTurns(state, ours, peer, 1, kRatioLimit);
        const double oursTime = state.counters["ours_ns_per_buffer"].value;
        const double peerTime = state.counters["peer_ns_per_buffer"].value;
        std::fprintf(stderr, "preview of a %.0f s phrase: %.1f ms against loading its wave %.1f ms (%.2f)\n",
            kPhraseSeconds, oursTime / 1e6, peerTime / 1e6, oursTime / peerTime);
        if (!made)
            failBenchmark(state, "a turn made no preview or loaded no wave");
        else
            checkTimeLimit(state, oursTime / 1e9, kLimitSeconds);
    }
    if (panel && GNAudioProcessorPanel::getPanelForProcessor(instrument.get()))
        panel->getWindow()->orderOut();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_PreviewOfATwentySecondPhraseAgainstLoadingItsWave)->Iterations(31)->Unit(benchmark::kMillisecond);

} // namespace

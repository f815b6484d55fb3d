// The editor switching its current window between two opened phrases (the
// note editor windows of two documents): the old arrangement's mixer leaves
// the device and its tracks stop streaming, the new one's mixer joins it,
// its tracks are activated, and its position, play range and loop go to the
// transport.
//
// The peer connects the same two mixers directly, as a switch must at
// least: the old one off the default device, the new one on it. Held to 1.5x the peer by the median of turns'
// ratios, and to 16 ms a switch.
#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNUserInterface/GNWindowController.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/EditorApplication.h"
#include "bench/support/InTurns.h"
#include "bench/support/SinePhrase.h"
#include "bench/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

constexpr int32_t kSwitchesPerTurn = 20;
constexpr double kLimitMilliseconds = 16.0;

// The mixer window needs the program's resources, which the benchmarks do
// not lay out: the switch and its peer leave it out alike. The member is
// reached through a pointer to it, which a derived class may form.
struct WithoutMixerWindow : SVSonavireApplication {
    static void set(SVSonavireApplication* application)
    {
        application->*(&WithoutMixerWindow::_usesMixerWindow) = false;
    }
};

// The phrase at `path` opened as the editor opens a file: its document, or
// null.
SVArrangementDocument* openPhrase(SVSonavireApplication* application, const std::filesystem::path& path)
{
    const int32_t before = application->getDocuments()->getCount();
    if (!application->openDocumentAtPath(GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str())))
        || application->getDocuments()->getCount() != before + 1)
        return nullptr;
    return dynamic_cast<SVArrangementDocument*>(application->getDocuments()->getLastObject());
}

GNWindowController* firstController(GNDocument* document)
{
    GNList* controllers = document->getWindowControllers();
    return controllers->getCount() > 0 ? static_cast<GNWindowController*>(controllers->getObjectAtIndex(0)) : nullptr;
}

void BM_ControllerSwitchBetweenTwoPhrases(benchmark::State& state)
{
    TemporaryFolder folder("sv-controller-bench");
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    BenchEditorApplication* application = startEditorApplication(state, folder.path());
    if (!application)
        return;
    WithoutMixerWindow::set(application);
    SVArrangementDocument* documents[2] = { nullptr, nullptr };
    for (int32_t i = 0; i < 2; ++i) {
        const std::filesystem::path path = folder.path() / ("Phrase " + std::to_string(i) + ".wav");
        SVSourceWave* wave = writeSinePhrase(path, 44100.0, 3);
        if (wave)
            SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
        documents[i] = wave ? openPhrase(application, path) : nullptr;
    }
    GNWindowController* controllers[2] = { documents[0] ? firstController(documents[0]) : nullptr,
        documents[1] ? firstController(documents[1]) : nullptr };
    if (!controllers[0] || !controllers[1]) {
        failBenchmark(state, "the two phrases do not open in windows of their own");
        application->release();
        return;
    }
    GNAudioMixer* mixers[2] = { documents[0]->getArrangement()->createMixer(),
        documents[1]->getArrangement()->createMixer() };
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();

    int32_t wrongSwitches = 0;
    auto ours = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < kSwitchesPerTurn; ++i) {
            const int32_t to = i % 2;
            application->setCurrentController(controllers[to]);
            if (application->getCurrentArrangement() != documents[to]->getArrangement())
                ++wrongSwitches;
        }
        const double milliseconds = millisecondsSince(start);
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        return milliseconds;
    };
    auto theirs = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < kSwitchesPerTurn; ++i) {
            const int32_t to = i % 2;
            mixers[1 - to]->setDevice(nullptr);
            mixers[to]->setDevice(device);
        }
        return millisecondsSince(start);
    };
    AlternatingTurns turns(ours, theirs);
    const TurnRatios& ratios = turns.run(state);
    if (wrongSwitches > 0)
        failBenchmark(state, "a switch left another arrangement current");
    reportTurnRatios(state, "ratio", ratios, 1.5, "a controller switch is slower than 1.5 times connecting the mixers");
    const double milliseconds = ratios.oursMedian() / kSwitchesPerTurn;
    state.counters["ms_per_switch"] = milliseconds;
    checkTimeLimit(state, milliseconds * 1e-3, kLimitMilliseconds * 1e-3);
    application->setCurrentController(nullptr);
    for (SVArrangementDocument* document : documents) {
        document->closeAllWindows();
        document->close();
    }
    application->release();
}

} // namespace

BENCHMARK(BM_ControllerSwitchBetweenTwoPhrases)->Iterations(41)->Unit(benchmark::kMillisecond);

// The soundbank browser's preview of a 20 s phrase as a press on a row's
// play button makes it: the phrase file read into an arrangement (its
// sound file and melody-definition file through the shared source-wave
// pool) and adapted to the instrument's tempo and to the browser's scale
// and key, in the instrument's main window. The peer, in turns with it in
// this binary on the same file: the same source wave loaded through the
// pool alone, which any preview must do first. Each turn of either side
// starts with the pool empty, as a phrase not heard before. Ours may take
// at most 100 ms and twice the peer's time.
//
// The first paint of a browser column of 40 phrase rows in display mode 2
// (waveforms with notes), whose overviews render their images while the
// rows draw: the column loaded anew and the browser drawn, with the image
// cache emptied first. The peer, in turns with it on the same 40 files: the
// same 40 images rendered alone, at the rows' height, pixels per second,
// mode and width, through the overview of the row prototype. Ours may take
// at most 500 ms and 1.3 times the peer's time.
#include "Orvo/OVBrowser.h"
#include "Orvo/OVBrowserDataField.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVProcessorController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/UserInterface/SVSoundFileOverView.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBrowser.h"
#include "GNUserInterface/GNBrowserColumn.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNWindow.h"

#include "bench/support/InTurns.h"
#include "bench/support/InstrumentApplication.h"
#include "bench/support/SinePhrase.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr double kPhraseSeconds = 20.0;
constexpr double kLimitSeconds = 0.1;
constexpr double kRatioLimit = 2.0;

constexpr int32_t kRows = 40;
constexpr double kPaintLimitSeconds = 0.5;
constexpr double kPaintRatioLimit = 1.3;

// The phrase files of one folder in the browser's first column, titled by
// number as the rows beside waveforms are.
class PhraseFolderSource : public GNObject, public GNBrowserDataSource {
    GN_DECLARE_CLASS(PhraseFolderSource)
public:
    GNList* browserGetChildren(GNBrowser*, GNObject* item) override { return item ? GNList::create() : phrases.get(); }
    GNObject* browserGetObjectValue(GNBrowser*, GNObject* item) override
    {
        return GNString::createWithFormat("%02i", phrases->getIndexOfObject(item) + 1);
    }
    bool browserItemHasChildren(GNBrowser*, GNObject*) override { return false; }

    GNRef<GNList> phrases;
};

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
        // What the turn queued for the idle pass goes out, as the program's
        // idle pass sends it after each press: the queue does not grow from
        // turn to turn.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    };
    const auto peer = [&] {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        made = made && SVSourceWavePool::getSharedInstance()->getSourceWaveForSoundFile(nullptr, nullptr, path);
        emptyThePool();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    };
    if (!written || !browser) {
        failBenchmark(state, "no phrase file or no main window with its browser");
    } else {
        // Each turn takes milliseconds: a time slice another program takes
        // would weigh more than the work, so the sides are timed by the
        // processor time they use; the time limit holds the time waited.
        compareCallsInTurns(state, ours, peer, 1, kRatioLimit, TurnClock::Processor);
        const double oursTime = state.counters["ours_ns_per_buffer"].value;
        const double peerTime = state.counters["peer_ns_per_buffer"].value;
        const double oursWallTime = state.counters["ours_wall_ns_per_buffer"].value;
        std::fprintf(stderr,
            "preview of a %.0f s phrase: %.2f ms against loading its wave %.2f ms of processor time (median of the "
            "turns' ratios %.2f), %.2f ms waited\n",
            kPhraseSeconds, oursTime / 1e6, peerTime / 1e6, state.counters["ratio"].value, oursWallTime / 1e6);
        if (!made)
            failBenchmark(state, "a turn made no preview or loaded no wave");
        else
            checkTimeLimit(state, oursWallTime / 1e9, kLimitSeconds);
    }
    if (panel && GNAudioProcessorPanel::getPanelForProcessor(instrument.get()))
        panel->getWindow()->orderOut();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_PreviewOfATwentySecondPhraseAgainstLoadingItsWave)->Iterations(201)->Unit(benchmark::kMillisecond);

void BM_FirstPaintOfAFortyRowColumnAgainstRenderingItsOverviews(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // A frame as high as the screen, so that the main window can show 40 rows.
    GNOwned<SkinFolderApplication> application = startInstrumentApplication(state, 1200, 1080);
    if (!application)
        return;
    char pattern[] = "/tmp/ovbrowserpaintbench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    const std::filesystem::path folder = writeSinePhraseFolder(root, kRows, 44100.0);
    emptyThePool();
    GNOwned<OVInstrument> instrument = OVInstrument::allocAndInit();
    GNAudioProcessorPanel* panel = GNAudioProcessorPanel::openPanelForProcessor(instrument.get());
    auto* controller = panel ? dynamic_cast<OVProcessorController*>(panel->getController()) : nullptr;
    OVBrowser* browser = controller ? controller->getBrowser() : nullptr;
    GNOwned<PhraseFolderSource> source = PhraseFolderSource::allocAndInit();
    source->phrases = folder.empty() ? GNList::create() : OVBrowser::getFilteredContent(posixFilePath(folder));
    auto* prototype = browser ? dynamic_cast<OVBrowserDataField*>(browser->getDefaultColumnClass()) : nullptr;
    SVSoundFileOverView* rowOverView = prototype ? prototype->getOverView() : nullptr;
    if (!browser || !rowOverView || source->phrases->getCount() != kRows) {
        failBenchmark(state, "no main window with its browser, or no folder of 40 phrases");
    } else {
        // Tall enough for every row: the window, the browser and the views
        // that hold it grow by 400 pixels.
        panel->getWindow()->setContentSizeFloat(1000, 1000);
        for (GNView* view = browser; view && view->getSuperview(); view = view->getSuperview()) {
            const GNRect frame = view->getFrame();
            view->setFrameSize(frame.size.width, frame.size.height + 400);
        }
        browser->setDataSource(source.get());
        browser->setDisplayMode(OVBrowser::ShowWavenotes);
        const auto ours = [&] {
            GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
            SVSoundFileOverView::clearImageCache();
            browser->loadColumnZero();
            browser->display();
        };
        ours();
        GNBrowserColumn* column = browser->getLastColumn();
        const float height = column ? column->getTableView()->getRowHeight() : 0.0f;
        const float pixelsPerSecond = rowOverView->getPixelsPerSecond();
        const int32_t mode = rowOverView->getDisplayMode();
        // The peer renders what the rows rendered: every row's image is
        // cached under the key the peer's parameters make.
        int32_t same = 0;
        for (int32_t i = 0; i < kRows; ++i) {
            rowOverView->setFilePath(static_cast<GNFilePath*>(source->phrases->getObjectAtIndex(i)));
            same += rowOverView->hasCachedImage(height, pixelsPerSecond) ? 1 : 0;
        }
        rowOverView->setFilePath(nullptr);
        const int32_t painted = SVSoundFileOverView::getCachedImageCount();
        const auto peer = [&] {
            GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
            SVSoundFileOverView::clearImageCache();
            for (int32_t i = 0; i < kRows; ++i)
                rowOverView->renderImage(
                    static_cast<GNFilePath*>(source->phrases->getObjectAtIndex(i)), height, pixelsPerSecond, mode);
        };
        if (painted != kRows || same != kRows) {
            static std::string error;
            error = "the first paint rendered " + std::to_string(painted) + " images, " + std::to_string(same)
                + " of them the rows' images at " + std::to_string(height) + " pixels high";
            failBenchmark(state, error.c_str());
        } else {
            compareCallsInTurns(state, ours, peer, 1, kPaintRatioLimit);
            const double oursTime = state.counters["ours_ns_per_buffer"].value;
            const double peerTime = state.counters["peer_ns_per_buffer"].value;
            std::fprintf(stderr,
                "first paint of %d rows: %.1f ms against rendering their images %.1f ms (median of the turns' ratios "
                "%.2f)\n",
                kRows, oursTime / 1e6, peerTime / 1e6, state.counters["ratio"].value);
            checkTimeLimit(state, oursTime / 1e9, kPaintLimitSeconds);
        }
        browser->setDataSource(controller);
    }
    if (panel && GNAudioProcessorPanel::getPanelForProcessor(instrument.get()))
        panel->getWindow()->orderOut();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    SVSoundFileOverView::clearImageCache();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_FirstPaintOfAFortyRowColumnAgainstRenderingItsOverviews)->Iterations(31)->Unit(benchmark::kMillisecond);

} // namespace

GN_DEFINE_CLASS(PhraseFolderSource, GNObject) { }

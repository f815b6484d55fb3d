// The "Plug Ins" page with 1,000 known plug-ins (effects and instruments,
// every validation state, titles in mixed case), sorted by title: the
// page's reload (the rows gathered and sorted ignoring case, the table told)
// and the window's repaint, against its peer: std::sort of the same rows by
// their titles ignoring case, then Cairo replaying what the window draws
// (written down once by the tests' recording graphics context) onto a
// surface of the window's size, the text in the same font file at the same
// size. Held to 2x the peer and to one 60 Hz frame (16 ms). Compared in
// turns by the median of the turns' ratios on the processor clock; the
// wall-clock median is reported.
#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/UserInterface/GNAudioPlugInPrefCtrl.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNWindow.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/WindowReplay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr int kPlugIns = 1000;
// Enough reloads that a turn lasts milliseconds, as the processor clock needs.
constexpr int kReloadsPerTurn = 5;

GNString* gn(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// A row as the peer sorts it.
struct PeerRow {
    std::string title;
    std::string manufacturer;
    int state = 0;
};

// The known plug-ins the page lists, stored where the registry reads them:
// built in (no folder is scanned, every state stays as given), titles of
// random words in mixed case from a fixed seed. The same rows for the peer.
std::vector<PeerRow> storeKnownPlugIns(GNPreferences* preferences)
{
    static const char* const kWords[] = { "reverb", "Delay", "CHORUS", "phaser", "Gate", "compressor", "Limiter",
        "EQ", "flanger", "Synth", "piano", "Strings", "organ", "Bass", "drum", "Pad" };
    static const char* const kMakers[] = { "Quintara", "bluefield", "NORTHWAVE", "Ostinato", "pellucid" };
    std::mt19937 random(1000);
    std::vector<PeerRow> rows;
    GNList* known = GNList::create();
    for (int i = 0; i < kPlugIns; ++i) {
        PeerRow row;
        row.title = std::string(kWords[random() % 16]) + " " + kWords[random() % 16] + " " + std::to_string(i);
        row.manufacturer = kMakers[random() % 5];
        row.state = static_cast<int>(random() % 4);
        const std::string identifier = "bench." + std::to_string(i);
        GNAudioPlugInBinary* binary = GNAudioPlugInBinary::createWithKind(GNAudioPlugInDescription::KindInternal,
            gn(identifier), gn(row.title), nullptr);
        GNAudioPlugInDescription* description = GNAudioPlugInDescription::createWithBinary(binary);
        description->setIdentifier(gn(identifier));
        description->setTitle(gn(row.title));
        description->setManufacturer(gn(row.manufacturer));
        description->setKind(GNAudioPlugInDescription::KindInternal);
        description->setType(i % 5 == 0 ? GNAudioPlugInDescription::TypeInstrument : GNAudioPlugInDescription::TypeEffect);
        description->setValidationState(row.state);
        description->setEnabledQuietly(row.state == GNAudioPlugInDescription::StateOK && i % 3 != 0);
        known->addObject(description);
        rows.push_back(row);
    }
    preferences->setObjectForKey(known, GNAudioPlugInDescription::getKnownPlugInsKey());
    return rows;
}

void BM_PlugInPaneReloadAndRepaint_vs_SortAndCairoReplay(benchmark::State& state)
{
    HeadlessPageStage stage(state);
    if (!stage.ready)
        return;
    // No folder to scan: the list stored is the list shown.
    GNAudioPlugInDescription::setKindEnabled(GNAudioPlugInDescription::KindVST, false);
    GNAudioPlugInDescription::setKindEnabled(GNAudioPlugInDescription::KindInternal, true);
    std::vector<PeerRow> peerRows = storeKnownPlugIns(stage.preferences);
    GNAudioPlugInDescription::rebuildKnownPlugIns();
    dispatchWaitingMessages();

    GNOwned<GNPreferencesPanel> panel = GNPreferencesPanel::allocAndInit();
    GNOwned<GNAudioPlugInPrefCtrl> pane = GNAudioPlugInPrefCtrl::allocAndInit();
    panel->addControllerToGroup(gn("Plug Ins"), pane.get());
    panel->showPanel();
    dispatchWaitingMessages();
    GNTableView* table = pane->getTableView();
    if (!table || table->getNumberOfRows() < kPlugIns) {
        failBenchmark(state, "the page does not list every plug-in");
        panel->close();
        return;
    }
    for (int32_t c = 0; c < table->getNumberOfColumns(); ++c)
        table->getColumnAtIndex(c)->setIsSorting(false);
    pane->getTitleColumn()->setIsSorting(true);
    pane->getTitleColumn()->setSortOrderDirection(0);
    table->notifyColumnsDidChange();
    GNRootView* root = panel->getWindow()->getRootView();
    const GNRect bounds = root->getBounds();
    root->displayRect(bounds);
    {
        CairoWindowPeer painter(root, stage.peerFace, stage.font);
        std::vector<const PeerRow*> order;
        const auto reloadOurs = [&] {
            GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
            pane->reloadPlugIns();
            root->displayRect(bounds);
        };
        const auto sortAndPaintPeer = [&] {
            order.clear();
            for (const PeerRow& row : peerRows)
                order.push_back(&row);
            std::sort(order.begin(), order.end(),
                [](const PeerRow* a, const PeerRow* b) { return strcasecmp(a->title.c_str(), b->title.c_str()) < 0; });
            painter.paint();
        };
        reloadOurs();
        sortAndPaintPeer();
        if (!painter.replaysEverything())
            failBenchmark(state, "the Cairo peer cannot replay every drawing of the page");
        else
            compareWithWindowPeer(state, reloadOurs, sortAndPaintPeer, kReloadsPerTurn, 2.0,
                "Plug Ins reloaded and repainted against std::sort and Cairo", painter.getDrawingCount());
    }
    panel->close();
    dispatchWaitingMessages();
}
BENCHMARK(BM_PlugInPaneReloadAndRepaint_vs_SortAndCairoReplay)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

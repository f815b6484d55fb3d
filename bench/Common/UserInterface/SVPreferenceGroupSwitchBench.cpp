// Switching the editor's preferences panel between two of its groups, as a
// choice in the group pop-up does: the shown group's controls go, the
// chosen group's are made and laid out, and the window is repainted. The
// editor's application is started as the program starts, so the panel holds
// every row the editor gives it.
//
// The peer is Cairo replaying what the window draws with each of the two
// groups shown (written down once by the tests' recording graphics context)
// onto a surface of the window's size, the text in the views' font file at
// the same size: one call switches to the other group, as ours does. Held
// to 2x the peer, compared in turns by the median of the turns' ratios on
// the processor clock, and to one 60 Hz frame (16 ms); the wall-clock
// median is reported.
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "bench/support/EditorApplication.h"
#include "bench/support/PendingMessages.h"
#include "bench/support/WindowReplay.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Enough switches that a turn lasts milliseconds, as the processor clock needs.
constexpr int kSwitchesPerTurn = 10;

// The pairs switched between: two pages of rows, and a page of rows and the
// recording page with its folder row.
constexpr const char* kPairs[][2] = { { "Appearance", "Other" }, { "Recording", "New Arrangements" } };

GNString* groupTitle(const char* title)
{
    return GNGetLocalizedString(title, "Preferences");
}

void BM_PreferenceGroupSwitch_vs_CairoReplay(benchmark::State& state)
{
    const char* first = kPairs[state.range(0)][0];
    const char* second = kPairs[state.range(0)][1];
    state.SetLabel(std::string(first) + " <-> " + second);
    const fs::path folder = fs::temp_directory_path() / ("gn-preference-switch-bench-" + std::to_string(getpid()));
    fs::remove_all(folder);
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    BenchEditorApplication* application = startEditorApplication(state, folder);
    if (!application) {
        fs::remove_all(folder);
        return;
    }
    // The views' font on the display the editor started on (a new display
    // would leave the editor's frame behind).
    GNFont* userFont = GNFont::getUserFont(0);
    PlatformFont* font = userFont ? userFont->getPlatformFont() : nullptr;
    cairo_font_face_t* peerFace = font ? cairoFontFaceOfFile(font->getFilePath()) : nullptr;
    GNPreferencesPanel* panel = GNPreferencesPanel::getSharedPreferencesPanel();
    // The panel shows inside the frame, which the program makes as it shows
    // and the headless start-up leaves to its caller.
    if (!peerFace)
        failBenchmark(state, "Cairo cannot open the user font's file");
    else if (!application->getFrameWindow() && !application->createFrameWindow(0, 0, 800, 600, 1))
        failBenchmark(state, "the frame cannot be made");
    else {
        panel->showPanel();
        dispatchWaitingMessages();
        GNRootView* root = panel->getWindow()->getRootView();
        const GNRect bounds = root->getBounds();
        // Each group's drawing, written down while it shows.
        panel->selectGroup(groupTitle(second));
        root->displayRect(bounds);
        auto secondPeer = std::make_unique<CairoWindowPeer>(root, peerFace, font);
        panel->selectGroup(groupTitle(first));
        root->displayRect(bounds);
        auto firstPeer = std::make_unique<CairoWindowPeer>(root, peerFace, font);
        bool oursShowsFirst = true;
        bool peerShowsFirst = true;
        const auto switchOurs = [&] {
            GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
            oursShowsFirst = !oursShowsFirst;
            // The switch repaints the window itself.
            panel->selectGroup(groupTitle(oursShowsFirst ? first : second));
        };
        const auto switchPeer = [&] {
            peerShowsFirst = !peerShowsFirst;
            (peerShowsFirst ? firstPeer : secondPeer)->paint();
        };
        switchOurs();
        switchOurs();
        switchPeer();
        switchPeer();
        if (!firstPeer->replaysEverything() || !secondPeer->replaysEverything())
            failBenchmark(state, "the Cairo peer cannot replay every drawing of the two groups");
        else
            compareWithWindowPeer(state, switchOurs, switchPeer, kSwitchesPerTurn, 2.0,
                std::string("switch ") + first + " <-> " + second,
                (firstPeer->getDrawingCount() + secondPeer->getDrawingCount()) / 2);
        panel->close();
        dispatchWaitingMessages();
    }
    if (peerFace)
        cairo_font_face_destroy(peerFace);
    application->release();
    fs::remove_all(folder);
}
BENCHMARK(BM_PreferenceGroupSwitch_vs_CairoReplay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

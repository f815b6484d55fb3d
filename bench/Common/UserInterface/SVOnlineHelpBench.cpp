// The help window with the experience tour in the started editor: opening
// it (the window made, the tour page read and laid out, the window shown
// and its first paint) stays within 100 ms; a repaint of the shown page
// stays within one 60 Hz frame (16 ms) and at most 1.5 times Cairo
// replaying what the page draws (written down once by the tests' recording
// graphics context) onto a surface of the window's size, the text in the
// views' font file, compared in turns on the processor clock.
#include "Common/UserInterface/SVOnlineHelp.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNHtmlView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "bench/support/EditorApplication.h"
#include "bench/support/PendingMessages.h"
#include "bench/support/WindowReplay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kOpenLimitSeconds = 0.100;
constexpr int kRepaintsPerTurn = 10;
constexpr double kRepaintRatioLimit = 1.5;

GNFilePath* pathOf(const std::string& path)
{
    return GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
}

GNFilePath* tourPage()
{
    return pathOf(std::string(GN_SOURCE_FOLDER) + "/Resources/Tour/English.lproj/index.html");
}

// A new help window on the tour, shown and painted; the seconds it took.
double openHelpOnTheTour(GNRef<SVOnlineHelp>* help)
{
    const auto start = Clock::now();
    *help = SVOnlineHelp::allocAndInit().get();
    (*help)->setHelpFile(tourPage());
    (*help)->showWindowWithFrame(40, 40, 640, 560);
    if (GNWindow* window = (*help)->getWindow())
        window->getRootView()->displayRect(window->getRootView()->getBounds());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_OnlineHelpOpenAndRepaint_vs_CairoReplay(benchmark::State& state)
{
    const fs::path folder = fs::temp_directory_path() / ("gn-online-help-bench-" + std::to_string(getpid()));
    fs::remove_all(folder);
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    BenchEditorApplication* application = startEditorApplication(state, folder);
    if (!application) {
        fs::remove_all(folder);
        return;
    }
    // The tour's folder is a help folder, as it is beside the installed
    // program: the help window opens only pages there.
    GNHtmlView::setHelpFolders(GNList::createWithObjects(pathOf(std::string(GN_SOURCE_FOLDER) + "/Resources/Tour")));
    GNFont* userFont = GNFont::getUserFont(0);
    PlatformFont* font = userFont ? userFont->getPlatformFont() : nullptr;
    cairo_font_face_t* peerFace = font ? cairoFontFaceOfFile(font->getFilePath()) : nullptr;
    if (!peerFace) {
        failBenchmark(state, "Cairo cannot open the user font's file");
    } else {
        // Opening, in turns of a fresh window each.
        std::vector<double> opening;
        for (int turn = 0; turn < 7; ++turn) {
            GNOwned<GNAutoreleasePool> turnPool = GNAutoreleasePool::allocAndInit();
            GNRef<SVOnlineHelp> help;
            opening.push_back(openHelpOnTheTour(&help));
            dispatchWaitingMessages();
            help->close();
            dispatchWaitingMessages();
        }
        std::sort(opening.begin(), opening.end());
        const double openMedian = opening[opening.size() / 2];
        std::fprintf(stderr, "help window with the tour: opened in %.1f ms (median of %zu)\n", openMedian * 1e3,
            opening.size());
        GNRef<SVOnlineHelp> help;
        openHelpOnTheTour(&help);
        dispatchWaitingMessages();
        GNHtmlView* page = help->getHtmlView();
        const bool tourShown = page && page->getURL() && page->getPageHeight() > 0;
        GNRootView* root = help->getWindow()->getRootView();
        const GNRect bounds = root->getBounds();
        CairoWindowPeer peer(root, peerFace, font);
        const auto repaintOurs = [&] {
            GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
            root->displayRect(bounds);
        };
        const auto repaintPeer = [&] { peer.paint(); };
        repaintOurs();
        repaintPeer();
        if (!tourShown)
            failBenchmark(state, "the help window did not open the tour page");
        else if (!peer.replaysEverything())
            failBenchmark(state, "the Cairo peer cannot replay every drawing of the tour page");
        else
            compareWithWindowPeer(state, repaintOurs, repaintPeer, kRepaintsPerTurn, kRepaintRatioLimit,
                "repaint of the tour page", peer.getDrawingCount());
        state.counters["open_ms"] = openMedian * 1e3;
        checkTimeLimit(state, openMedian, kOpenLimitSeconds);
        help->close();
        dispatchWaitingMessages();
    }
    if (peerFace)
        cairo_font_face_destroy(peerFace);
    application->release();
    fs::remove_all(folder);
}
BENCHMARK(BM_OnlineHelpOpenAndRepaint_vs_CairoReplay)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

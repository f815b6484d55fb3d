// The editor's Edit menu open with its "Paste Special" submenu open beside
// it, painted as the two pop-up windows show them: each menu's view, sized
// and set up as a pop-up makes it (the items' sizes in the look's system
// font, the check column when an item is checked, the item that opened the
// submenu highlighted, the submenu's first item under the pointer), draws
// every item onto a surface of its size. The editor's application is
// started as the program starts, so the menu is its main menu with the
// first start's states.
//
// The peer is Cairo replaying the same drawings (written down once by the
// tests' recording graphics context) onto surfaces of the same sizes, clipped
// as the views clip, the text in the same font file at the same size.
// Held to 2x the peer, compared in turns by the median of the turns'
// ratios on the processor clock (which leaves out the time slices other
// programs take on a busy machine), and to one 60 Hz frame (16 ms) on the
// same clock; the wall-clock median is reported. Both sides paint once before the
// turns: glyphs rendered into the font caches are paid once per program.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNMenuView.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "Platform/PlatformFont.h"
#include "Platform/PlatformSurface.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/CairoReplay.h"
#include "bench/support/EditorApplication.h"
#include "bench/support/InTurns.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Enough paints that a turn lasts milliseconds, as the processor clock needs.
constexpr int kPaintsPerTurn = 20;

// The item of the menu whose submenu holds an item of the action; -1 when
// there is none.
int32_t indexOfSubmenuWithAction(GNMenu* menu, const char* action)
{
    for (int32_t i = 0; i < menu->getNumberOfItems(); ++i) {
        GNMenu* submenu = menu->getItemAtIndex(i)->getSubmenu();
        for (int32_t k = 0; submenu && k < submenu->getNumberOfItems(); ++k) {
            GNString* name = submenu->getItemAtIndex(k)->getActionName();
            if (name && name->isEqualToCString(action))
                return i;
        }
    }
    return -1;
}

// A menu's view as a pop-up makes it: as wide as its widest item, as high
// as its items, the check column when any item is checked.
GNOwned<GNMenuView> popUpView(GNMenu* menu, GNFont* font, int32_t highlighted)
{
    menu->update();
    GNAppearance* appearance = GNAppearance::getCurrentAppearance();
    bool anyChecked = false;
    for (int32_t i = 0; i < menu->getNumberOfItems(); ++i)
        anyChecked = anyChecked || menu->getItemAtIndex(i)->isChecked();
    GNSize size { 1, 0 };
    for (int32_t i = 0; i < menu->getNumberOfItems(); ++i) {
        const GNSize item = appearance->getMenuItemSize(GNWindowsGetMenuItemText(menu->getItemAtIndex(i)), font,
            anyChecked);
        size.width = std::max(size.width, std::trunc(item.width + 0.99f));
        size.height += item.height;
    }
    GNOwned<GNMenuView> view = GNMenuView::allocAndInit();
    view->setMenu(menu);
    view->setHighlightedIndex(highlighted);
    view->setFont(font);
    view->setDirection(3);
    view->setHasCheckMarks(anyChecked);
    view->setFrame(0, 0, size.width, size.height);
    view->layoutItems();
    return view;
}

// What a menu view draws, and how many of its first drawings (the
// background and border) lie outside its inner clip.
struct RecordedMenu {
    GNRect bounds;
    std::vector<RecordingGraphicsContext::Drawing> drawings;
    size_t backgroundDrawings = 0;
};

RecordedMenu recordMenu(GNMenuView* view)
{
    RecordedMenu recorded { view->getBounds(), {}, 0 };
    RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
    recorder->lockFocus();
    GNAppearance::getCurrentAppearance()->drawMenuBackground(recorder, recorded.bounds,
        view->getMenu()->getNumberOfItems());
    recorded.backgroundDrawings = recorder->drawings.size();
    recorder->clear();
    view->drawRect(recorded.bounds);
    recorder->unlockFocus();
    recorded.drawings = recorder->drawings;
    return recorded;
}

void BM_EditMenuWithSubmenuPaint_Editor_vs_CairoReplay(benchmark::State& state)
{
    const fs::path root = fs::temp_directory_path() / ("gn-menu-bench-" + std::to_string(getpid()));
    fs::remove_all(root);
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    BenchEditorApplication* application = startEditorApplication(state, root);
    if (!application) {
        fs::remove_all(root);
        return;
    }
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    GNFont* font = look ? look->getSystemFont() : nullptr;
    PlatformFont* platformFont = font ? font->getPlatformFont() : nullptr;
    cairo_font_face_t* peerFace = platformFont ? cairoFontFaceOfFile(platformFont->getFilePath()) : nullptr;
    GNMenu* bar = application->getMainMenu();
    GNMenu* edit = bar->getNumberOfItems() > 1 ? bar->getItemAtIndex(1)->getSubmenu() : nullptr;
    const int32_t opened = edit ? indexOfSubmenuWithAction(edit, "SVPasteNotePitchesAction") : -1;
    if (!peerFace) {
        failBenchmark(state, "Cairo cannot open the file of the look's system font");
    } else if (opened < 0 || !edit->findItemWithActionName(GNString::createWithCString("GNUndo"))) {
        failBenchmark(state, "the editor's main menu has no Edit menu with a \"Paste Special\" submenu");
    } else {
        GNMenu* submenu = edit->getItemAtIndex(opened)->getSubmenu();
        GNOwned<GNMenuView> editView = popUpView(edit, font, opened);
        GNOwned<GNMenuView> submenuView = popUpView(submenu, font, 0);
        submenuView->setParentView(editView.get());
        const std::vector<GNMenuView*> views { editView.get(), submenuView.get() };
        std::vector<RecordedMenu> recorded;
        size_t drawingCount = 0;
        for (GNMenuView* view : views) {
            recorded.push_back(recordMenu(view));
            drawingCount += recorded.back().drawings.size();
        }

        // Each pop-up window's backing store, white when made.
        std::vector<GNRef<GNGraphicsContext>> contexts;
        std::vector<std::shared_ptr<PlatformSurface>> surfaces;
        std::vector<cairo_t*> peers;
        for (const RecordedMenu& menu : recorded) {
            const auto width = static_cast<int32_t>(menu.bounds.size.width);
            const auto height = static_cast<int32_t>(menu.bounds.size.height);
            auto* record = new GNGraphicsContextPrivate;
            record->surface = PlatformSurface::create(width, height, false);
            record->surface->fill(0xFFFFFFFFu);
            surfaces.push_back(record->surface);
            contexts.emplace_back(GNGraphicsContext::createWithPrivate(record));
            surfaces.push_back(PlatformSurface::create(width, height, false));
            surfaces.back()->fill(0xFFFFFFFFu);
            peers.push_back(cairo_create(static_cast<cairo_surface_t*>(surfaces.back()->getNativeSurface())));
        }
        const auto paintOurs = [&] {
            GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
            for (size_t v = 0; v < views.size(); ++v) {
                contexts[v]->lockFocus();
                views[v]->drawRect(views[v]->getBounds());
                contexts[v]->unlockFocus();
            }
        };
        size_t unknown = 0;
        const auto paintPeer = [&] {
            for (size_t v = 0; v < recorded.size(); ++v) {
                cairo_t* cr = peers[v];
                const RecordedMenu& menu = recorded[v];
                const std::vector<RecordingGraphicsContext::Drawing> background(menu.drawings.begin(),
                    menu.drawings.begin() + static_cast<long>(menu.backgroundDrawings));
                const std::vector<RecordingGraphicsContext::Drawing> items(
                    menu.drawings.begin() + static_cast<long>(menu.backgroundDrawings), menu.drawings.end());
                cairo_save(cr);
                cairo_rectangle(cr, 0, 0, menu.bounds.size.width, menu.bounds.size.height);
                cairo_clip(cr);
                unknown += replayWithCairo(cr, background, peerFace, platformFont->getSize(), platformFont->getAscent());
                cairo_rectangle(cr, 2, 2, menu.bounds.size.width - 4, menu.bounds.size.height - 4);
                cairo_clip(cr);
                unknown += replayWithCairo(cr, items, peerFace, platformFont->getSize(), platformFont->getAscent());
                cairo_restore(cr);
                cairo_surface_flush(cairo_get_target(cr));
            }
        };
        paintPeer();
        paintOurs();
        if (unknown != 0 || drawingCount == 0) {
            failBenchmark(state, "the Cairo peer cannot replay every drawing of the menus");
        } else {
            compareCallsInTurns(state, paintOurs, paintPeer, kPaintsPerTurn, 2.0, TurnClock::Processor);
            // The frame is held on the processor clock too: the time slices other
            // programs take are not the repaint's; the wall clock is reported.
            const double oursWallNanoseconds = state.counters["ours_wall_ns_per_buffer"];
            const double oursNanoseconds = state.counters["ours_ns_per_buffer"];
            const double peerNanoseconds = state.counters["peer_ns_per_buffer"];
            state.counters["ours_ms"] = oursNanoseconds / 1e6;
            state.counters["ours_wall_ms"] = oursWallNanoseconds / 1e6;
            state.counters["cairo_ms"] = peerNanoseconds / 1e6;
            state.counters["drawings"] = static_cast<double>(drawingCount);
            std::fprintf(stderr,
                "Edit menu with \"Paste Special\" open (processor time): ours %.3f ms (wall %.3f ms), Cairo %.3f ms, "
                "%zu drawings\n",
                oursNanoseconds / 1e6, oursWallNanoseconds / 1e6, peerNanoseconds / 1e6, drawingCount);
            if (!anyRatioLimitExceeded())
                checkTimeLimit(state, oursNanoseconds / 1e9, 0.016);
        }
        for (cairo_t* cr : peers)
            cairo_destroy(cr);
    }
    if (peerFace)
        cairo_font_face_destroy(peerFace);
    application->release();
    fs::remove_all(root);
}
BENCHMARK(BM_EditMenuWithSubmenuPaint_Editor_vs_CairoReplay)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

// A table of 10,000 rows (four columns of text) in a clip view of 330 x 490
// in a window of the headless display, as the Controls window shows it.
// Held to:
// - one wheel notch and one page of scrolling, each with the paint pass
//   that follows, within one 60 Hz frame (16 ms) and within 2x Cairo doing
//   the same: moving the pixels that stay by the same distance and
//   replaying, clipped to the table, the drawings the table makes for the
//   rows the scroll exposed (recorded by the recording context after each
//   repaint, untimed). At the end both must show the same pixels;
// - a page of a 100,000-row table painted at most 1.2x a page of a
//   100-row table (only visible cells are asked for and drawn);
// - selecting all of 100,000 rows within one frame and growing linearly:
//   per row at most 1.5x what 10,000 rows take per row. Its peer, reported
//   beside it, fills a vector and a hash set with the same rows.
// An outline of 10,000 items (100 folders of 99 items each) is held to the
// bounds of the table of as many rows:
// - "GNExpandAllRowsAction", showing all 10,000 rows, within one frame and
//   growing linearly: per item at most 2.5x on 100,000 items. The rows and
//   row caches of 100,000 items outgrow the processor's caches and take
//   fresh pages, which costs up to 1.8x per item here; expanding item by
//   item, the square of the rows, cost 12x. Its peer,
//   reported beside it, walks the same tree depth first into a vector of
//   rows with their levels and a hash set of the expanded folders;
// - scrolling it expanded, a notch and a page, as the table above.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "GNUserInterface/GNOutlineView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformFont.h"
#include "Platform/PlatformSurface.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/CairoReplay.h"
#include "bench/support/Timing.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Texts made from the row and the column.
class BenchTableSource : public GNObject, public GNTableViewDataSource {
    GN_DECLARE_CLASS(BenchTableSource)
public:
    int32_t getNumberOfRows(GNTableView*) override { return rows; }
    GNObject* getObjectValue(GNTableView*, int32_t row, GNTableColumn* column) override
    {
        return GNString::createWithFormat("%s %d", column->getTitle()->getCString(), row + 1);
    }
    int32_t rows = 0;
};

GN_DEFINE_CLASS(BenchTableSource, GNObject) { }

// A tree of folders, each holding items, made once: the outline compares
// items by identity.
class BenchTreeSource : public GNObject, public GNOutlineViewDataSource {
    GN_DECLARE_CLASS(BenchTreeSource)
public:
    void makeTree(int32_t folders, int32_t itemsPerFolder)
    {
        roots = GNList::create();
        for (int32_t f = 0; f < folders; ++f) {
            GNString* folder = GNString::createWithFormat("Folder %d", f + 1);
            GNList* items = GNList::create();
            for (int32_t i = 0; i < itemsPerFolder; ++i)
                items->addObject(GNString::createWithFormat("Take %d.%d", f + 1, i + 1));
            roots->addObject(folder);
            children[folder] = items;
        }
    }
    GNList* outlineViewGetChildren(GNOutlineView*, GNObject* item) override
    {
        if (!item)
            return roots.get();
        auto found = children.find(item);
        return found == children.end() ? nullptr : found->second.get();
    }
    GNObject* outlineViewGetObjectValue(GNOutlineView*, GNObject* item, GNTableColumn*) override { return item; }

    GNRef<GNList> roots;
    // The folders are the root list's.
    std::unordered_map<GNObject*, GNRef<GNList>> children;
};

GN_DEFINE_CLASS(BenchTreeSource, GNObject) { }

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kClipWidth = 330;
constexpr float kClipHeight = 490;
constexpr int kTurns = 200;

GNTableView* makeTable(BenchTableSource* source, int32_t rows)
{
    GNTableView* table = GNTableView::create();
    table->setAutoresizesAllColumnsToFit(false);
    for (const char* title : { "Take", "Name", "Length", "Comment" })
        table->addColumnWithIdentifier(GNString::createWithCString(title), 82);
    source->rows = rows;
    table->setDataSource(source);
    table->reloadData();
    return table;
}

// A context drawing into a surface of its own, as a window's does.
GNGraphicsContext* surfaceContext(int32_t width, int32_t height)
{
    auto* record = new GNGraphicsContextPrivate;
    record->surface = PlatformSurface::create(width, height, false);
    record->surface->fill(0xFFFFFFFFu);
    return GNGraphicsContext::createWithPrivate(record);
}

// One wheel notch and one page of scrolling of the view `makeView` makes
// (on the headless display) in a clip view of the window, each with its
// paint pass, timed against Cairo doing the same, and held to the limits
// above; `what` names the view in the report.
void scrollAgainstCairo(benchmark::State& state, const std::function<GNTableView*()>& makeView, const char* what)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    cairo_font_face_t* peerFace = nullptr;
    PlatformFont* font = userFontAndItsCairoFace(state, &peerFace);
    if (!font)
        return;
    GNOwned<GNWindow> window = GNWindow::allocAndInit();
    window->setContentSize(GNSize { kClipWidth + 20, kClipHeight + 20 });
    window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel);
    GNRootView* root = window->getRootView();
    GNClipView* clip = GNClipView::create();
    clip->setEnclosingFrame(GNRect { { 10, 10 }, { kClipWidth, kClipHeight } });
    root->addSubview(clip);
    GNTableView* table = makeView();
    clip->setDocumentView(table);
    window->makeKeyAndOrderFront();
    root->displayRect(root->getBounds());
    const float documentHeight = table->getFrame().size.height;

    // The peer's drawings: what the table draws for the rows a scroll
    // exposes, recorded (untimed) after each of our repaints for exactly the
    // rectangle it exposed, with the values the table loaded.
    auto recorded = [&](GNRect rect) {
        RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
        recorder->lockFocus();
        table->drawRect(rect);
        recorder->unlockFocus();
        return recorder->drawings;
    };
    const int32_t width = static_cast<int32_t>(kClipWidth);
    const int32_t height = static_cast<int32_t>(kClipHeight);
    std::shared_ptr<PlatformSurface> peerSurface = PlatformSurface::create(width, height, false);
    peerSurface->fill(0xFFFFFFFFu);
    cairo_surface_t* peerTarget = static_cast<cairo_surface_t*>(peerSurface->getNativeSurface());
    cairo_t* peer = cairo_create(peerTarget);
    // What a window scrolled in place does with its pixels, as our backing
    // store does: the rows that stay move by the scrolled distance.
    auto peerScroll = [&](int32_t dy) {
        if (dy == 0 || std::abs(dy) >= height)
            return;
        cairo_surface_flush(peerTarget);
        unsigned char* data = cairo_image_surface_get_data(peerTarget);
        const int stride = cairo_image_surface_get_stride(peerTarget);
        const int32_t kept = height - std::abs(dy);
        unsigned char* to = data + static_cast<ptrdiff_t>(std::max(dy, 0)) * stride;
        const unsigned char* from = data + static_cast<ptrdiff_t>(std::max(-dy, 0)) * stride;
        std::memmove(to, from, static_cast<size_t>(kept) * static_cast<size_t>(stride));
        cairo_surface_mark_dirty(peerTarget);
    };
    // Within the table's visible rectangle, as the clip view keeps its
    // document's drawings.
    auto replay = [&](const std::vector<RecordingGraphicsContext::Drawing>& drawings, GNRect visible) {
        cairo_save(peer);
        cairo_translate(peer, 0, -visible.origin.y);
        cairo_rectangle(peer, visible.origin.x, visible.origin.y, visible.size.width, visible.size.height);
        cairo_clip(peer);
        size_t unknown = replayWithCairo(peer, drawings, peerFace, font->getSize(), font->getAscent());
        cairo_restore(peer);
        cairo_surface_flush(peerTarget);
        return unknown;
    };
    // The rows the scroll from one visible rectangle to the next uncovered.
    auto exposed = [](GNRect before, GNRect after) {
        const float beforeBottom = before.origin.y + before.size.height;
        const float afterBottom = after.origin.y + after.size.height;
        if (after.origin.y >= beforeBottom || afterBottom <= before.origin.y)
            return after;
        if (after.origin.y > before.origin.y)
            return GNRect { { after.origin.x, beforeBottom }, { after.size.width, afterBottom - beforeBottom } };
        return GNRect { after.origin, { after.size.width, before.origin.y - after.origin.y } };
    };
    GNRect visible = table->getVisibleRect();
    if (replay(recorded(visible), visible) != 0) {
        cairo_destroy(peer);
        cairo_font_face_destroy(peerFace);
        failBenchmark(state, "the Cairo peer cannot replay every drawing of the table");
        return;
    }

    // Down, or back up at the end, as the wheel does.
    float direction = -5;
    auto notch = [&] {
        if (clip->getScrollPosition().y + kClipHeight + 50 > documentHeight)
            direction = 5;
        else if (clip->getScrollPosition().y < 50)
            direction = -5;
        clip->handleEvent(GNEvent::createWheelEvent(20, 20, static_cast<int32_t>(direction), 0, 0));
    };
    float pageDirection = 1;
    auto pageDown = [&] {
        GNPoint at = clip->getScrollPosition();
        if (at.y + 2 * kClipHeight > documentHeight)
            pageDirection = -1;
        else if (at.y < kClipHeight)
            pageDirection = 1;
        clip->scrollContentAndScrollersToPoint(at.x, at.y + pageDirection * kClipHeight);
    };
    // Our scroll and repaint, timed; then the peer's copy of the same pixels
    // and its replay of the same exposed rows, timed apart from recording.
    size_t unknown = 0;
    auto turn = [&](auto scroll, std::vector<double>& ours, std::vector<double>& theirs) {
        const GNRect before = table->getVisibleRect();
        Clock::time_point start = Clock::now();
        scroll();
        root->displayIfNeeded();
        ours.push_back(millisecondsSince(start));
        const GNRect after = table->getVisibleRect();
        std::vector<RecordingGraphicsContext::Drawing> drawings = recorded(exposed(before, after));
        start = Clock::now();
        peerScroll(static_cast<int32_t>(before.origin.y - after.origin.y));
        unknown += replay(drawings, after);
        theirs.push_back(millisecondsSince(start));
    };
    std::vector<double> notches, notchPeer, pages, pagePeer;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turnPool = GNAutoreleasePool::allocAndInit();
        turn(notch, notches, notchPeer);
        turn(pageDown, pages, pagePeer);
    }
    // Both sides must show the same page: the peer did the same work.
    const GNPoint clipOrigin = clip->convertPointToView(GNPoint { 0, 0 }, root);
    std::shared_ptr<PlatformSurface> backingStore
        = PlatformDisplay::getDisplay()->getBackingStore(window->getWindowHandle());
    int32_t differing = 0;
    for (int32_t y = 0; backingStore && y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (backingStore->getPixel(x + static_cast<int32_t>(clipOrigin.x), y + static_cast<int32_t>(clipOrigin.y))
                != peerSurface->getPixel(x, y))
                ++differing;
    if (unknown != 0 || !backingStore || differing != 0) {
        std::fprintf(stderr, "%d pixels differ; %zu drawings not replayed\n", differing, unknown);
        cairo_destroy(peer);
        cairo_font_face_destroy(peerFace);
        failBenchmark(state, "the Cairo peer does not draw the page the table shows");
        return;
    }
    cairo_destroy(peer);
    cairo_font_face_destroy(peerFace);
    const double notchOurs = medianOf(notches), notchCairo = medianOf(notchPeer);
    const double pageOurs = medianOf(pages), pageCairo = medianOf(pagePeer);
    state.counters["notch_ms"] = notchOurs;
    state.counters["notch_cairo_ms"] = notchCairo;
    state.counters["page_ms"] = pageOurs;
    state.counters["page_cairo_ms"] = pageCairo;
    std::fprintf(stderr,
        "%s (median of %zu turns): notch %.3f ms, Cairo %.3f ms, ratio %.2f; page %.3f ms, "
        "Cairo %.3f ms, ratio %.2f\n",
        what, notches.size(), notchOurs, notchCairo, notchOurs / notchCairo, pageOurs, pageCairo, pageOurs / pageCairo);
    checkTimeLimit(state, notchOurs / 1000, 0.016);
    checkTimeLimit(state, pageOurs / 1000, 0.016);
    checkRatioLimit(state, notchOurs / notchCairo, 2.0);
    checkRatioLimit(state, pageOurs / pageCairo, 2.0);
}

void BM_TableScrollsANotchAndAPageAgainstCairo(benchmark::State& state)
{
    scrollAgainstCairo(
        state, [] { return makeTable(BenchTableSource::create(), 10000); }, "Table of 10,000 rows");
}
BENCHMARK(BM_TableScrollsANotchAndAPageAgainstCairo)->Iterations(kTurns)->Unit(benchmark::kMillisecond);

void BM_APageCostsTheSameWhateverTheRowCount(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    BenchTableSource* fewSource = BenchTableSource::create();
    BenchTableSource* manySource = BenchTableSource::create();
    GNTableView* few = makeTable(fewSource, 100);
    GNTableView* many = makeTable(manySource, 100000);
    GNGraphicsContext* context = surfaceContext(static_cast<int32_t>(kClipWidth), static_cast<int32_t>(kClipHeight));
    // The same page of each: rows 40 to 65, once loaded.
    const GNRect pageRect { { 0, 40 * 19.0f }, { kClipWidth, kClipHeight } };
    auto paint = [&](GNTableView* table) {
        context->lockFocus();
        context->saveGraphicsState();
        context->translateBy(0, -pageRect.origin.y);
        table->drawRect(pageRect);
        context->restoreGraphicsState();
        context->unlockFocus();
    };
    paint(few);
    paint(many);
    std::vector<double> fewTimes, manyTimes;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        Clock::time_point start = Clock::now();
        paint(few);
        fewTimes.push_back(millisecondsSince(start));
        start = Clock::now();
        paint(many);
        manyTimes.push_back(millisecondsSince(start));
    }
    const double fewMedian = medianOf(fewTimes), manyMedian = medianOf(manyTimes);
    state.counters["rows100_ms"] = fewMedian;
    state.counters["rows100000_ms"] = manyMedian;
    std::fprintf(stderr, "A page of a table (median of %zu turns): 100 rows %.3f ms, 100,000 rows %.3f ms, ratio %.2f\n",
        fewTimes.size(), fewMedian, manyMedian, manyMedian / fewMedian);
    checkRatioLimit(state, manyMedian / fewMedian, 1.2);
}
BENCHMARK(BM_APageCostsTheSameWhateverTheRowCount)->Iterations(kTurns)->Unit(benchmark::kMillisecond);

void BM_SelectingAllGrowsLinearly(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    BenchTableSource* smallSource = BenchTableSource::create();
    BenchTableSource* largeSource = BenchTableSource::create();
    GNTableView* small = makeTable(smallSource, 10000);
    GNTableView* large = makeTable(largeSource, 100000);
    small->setMultipleSelectionAllowed(true);
    large->setMultipleSelectionAllowed(true);
    GNAction* selectAll = GNAction::createWithName(GNString::createWithCString("GNSelectAll"));
    auto timed = [&](GNTableView* table) {
        table->deselectAll();
        Clock::time_point start = Clock::now();
        table->performAction(selectAll);
        return millisecondsSince(start);
    };
    std::vector<double> smallTimes, largeTimes, peerTimes;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        smallTimes.push_back(timed(small));
        largeTimes.push_back(timed(large));
        Clock::time_point start = Clock::now();
        std::vector<int32_t> rows;
        std::unordered_set<int32_t> set;
        for (int32_t row = 0; row < 100000; ++row)
            if (set.insert(row).second)
                rows.push_back(row);
        benchmark::DoNotOptimize(rows.data());
        peerTimes.push_back(millisecondsSince(start));
    }
    const double smallMedian = medianOf(smallTimes), largeMedian = medianOf(largeTimes), peerMedian = medianOf(peerTimes);
    const double growth = (largeMedian / 100000) / (smallMedian / 10000);
    state.counters["rows10000_ms"] = smallMedian;
    state.counters["rows100000_ms"] = largeMedian;
    state.counters["peer_ms"] = peerMedian;
    std::fprintf(stderr,
        "Select all (median of %zu turns): 10,000 rows %.3f ms, 100,000 rows %.3f ms (per row %.2fx), peer vector "
        "and set %.3f ms, ratio %.2f\n",
        smallTimes.size(), smallMedian, largeMedian, growth, peerMedian, largeMedian / peerMedian);
    checkTimeLimit(state, largeMedian / 1000, 0.016);
    checkRatioLimit(state, growth, 1.5);
}
BENCHMARK(BM_SelectingAllGrowsLinearly)->Iterations(20)->Unit(benchmark::kMillisecond);

constexpr int32_t kItemsPerFolder = 99;

// An outline of the folders' tree, collapsed, with the table's columns in
// the same width: the first wider by the indentation of its items, whose
// texts then fit their cells as the table's do.
GNOutlineView* makeOutline(int32_t folders)
{
    GNOutlineView* outline = GNOutlineView::create();
    outline->setAutoresizesAllColumnsToFit(false);
    outline->addColumnWithIdentifier(GNString::createWithCString("Take"), 120);
    for (const char* title : { "Name", "Length", "Comment" })
        outline->addColumnWithIdentifier(GNString::createWithCString(title), 70);
    BenchTreeSource* source = BenchTreeSource::create();
    source->makeTree(folders, kItemsPerFolder);
    outline->setDataSource(source);
    outline->reloadData();
    return outline;
}

void BM_OutlineExpandsAllWithinAFrameAndGrowsLinearly(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // 100 and 1,000 folders of 99 items: 10,000 and 100,000 items.
    GNOutlineView* small = makeOutline(100);
    GNOutlineView* large = makeOutline(1000);
    GNAction* expandAll = GNAction::createWithName(GNString::createWithCString("GNExpandAllRowsAction"));
    GNAction* collapseAll = GNAction::createWithName(GNString::createWithCString("GNCollapseAllRowsAction"));
    auto timed = [&](GNOutlineView* outline, int32_t items) {
        outline->performAction(collapseAll);
        Clock::time_point start = Clock::now();
        outline->performAction(expandAll);
        const double milliseconds = millisecondsSince(start);
        return outline->getNumberOfRows() == items ? milliseconds : -1.0;
    };
    // The peer: the same tree walked depth first into the rows it shows,
    // each with its level, and the set of expanded folders.
    auto* tree = static_cast<BenchTreeSource*>(small->getDataSource());
    auto peerExpand = [&] {
        Clock::time_point start = Clock::now();
        std::vector<std::pair<GNObject*, int32_t>> rows;
        std::unordered_set<GNObject*> expanded;
        GNList* roots = tree->outlineViewGetChildren(small, nullptr);
        for (int32_t r = 0; r < roots->getCount(); ++r) {
            GNObject* folder = roots->getObjectAtIndex(r);
            rows.emplace_back(folder, 0);
            GNList* items = tree->outlineViewGetChildren(small, folder);
            if (!items)
                continue;
            expanded.insert(folder);
            for (int32_t i = 0; i < items->getCount(); ++i)
                rows.emplace_back(items->getObjectAtIndex(i), 1);
        }
        benchmark::DoNotOptimize(rows.data());
        benchmark::DoNotOptimize(expanded.size());
        return rows.size() == 10000 ? millisecondsSince(start) : -1.0;
    };
    std::vector<double> smallTimes, largeTimes, peerTimes;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        smallTimes.push_back(timed(small, 10000));
        largeTimes.push_back(timed(large, 100000));
        peerTimes.push_back(peerExpand());
    }
    for (const std::vector<double>* times : { &smallTimes, &largeTimes, &peerTimes })
        if (std::find(times->begin(), times->end(), -1.0) != times->end()) {
            failBenchmark(state, "expanding all does not show every item");
            return;
        }
    const double smallMedian = medianOf(smallTimes), largeMedian = medianOf(largeTimes), peerMedian = medianOf(peerTimes);
    const double growth = (largeMedian / 100000) / (smallMedian / 10000);
    state.counters["items10000_ms"] = smallMedian;
    state.counters["items100000_ms"] = largeMedian;
    state.counters["peer_ms"] = peerMedian;
    std::fprintf(stderr,
        "Expand all of an outline (median of %zu turns): 10,000 items %.3f ms, 100,000 items %.3f ms (per item "
        "%.2fx), peer walk into a vector and a set %.3f ms, ratio %.2f\n",
        smallTimes.size(), smallMedian, largeMedian, growth, peerMedian, smallMedian / peerMedian);
    checkTimeLimit(state, smallMedian / 1000, 0.016);
    checkRatioLimit(state, growth, 2.5);
}
BENCHMARK(BM_OutlineExpandsAllWithinAFrameAndGrowsLinearly)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ExpandedOutlineScrollsANotchAndAPageAgainstCairo(benchmark::State& state)
{
    scrollAgainstCairo(
        state,
        [] {
            GNOutlineView* outline = makeOutline(100);
            outline->expandAll();
            return outline;
        },
        "Outline of 10,000 items, expanded");
}
BENCHMARK(BM_ExpandedOutlineScrollsANotchAndAPageAgainstCairo)->Iterations(kTurns)->Unit(benchmark::kMillisecond);

} // namespace

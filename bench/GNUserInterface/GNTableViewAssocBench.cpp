// A display group of 10,000 objects bound to a table (a table association
// and two column associations) in a clip view of 330 x 490 in a window of
// the headless display. One object's name changes through the group, and
// the table refreshes and repaints. Held to:
// - the change with its repaint within one 60 Hz frame (16.7 ms);
// - the model asked only for the values of the visible rows (each visible
//   cell once, plus the one read that tells the new value from the old);
// - at most 3x its peer: the same table over a plain data source that reads
//   the same objects' fields directly, told of the change by a reload.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableColumnAssoc.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNTableViewAssoc.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"
#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

// A row of the model: a name and a length; counts every value read by key.
class BenchRowObject : public GNObject {
    GN_DECLARE_CLASS(BenchRowObject)
public:
    GNObject* getValueForKey(GNString* key) override
    {
        ++asks;
        return GNObject::getValueForKey(key);
    }
    GNRef<GNString> _name;
    int32_t _length = 0;
    static inline int64_t asks = 0;

protected:
    void releaseObjects() override
    {
        _name.reset();
        GNObject::releaseObjects();
    }
};

GN_DEFINE_CLASS(BenchRowObject, GNObject)
{
    declaration.attribute("_name", &BenchRowObject::_name, "GNString").attribute("_length", &BenchRowObject::_length);
}

// The peer's data source: the same objects' fields, read directly.
class BenchPlainSource : public GNObject, public GNTableViewDataSource {
    GN_DECLARE_CLASS(BenchPlainSource)
public:
    int32_t getNumberOfRows(GNTableView*) override { return static_cast<int32_t>(rows.size()); }
    GNObject* getObjectValue(GNTableView*, int32_t row, GNTableColumn* column) override
    {
        BenchRowObject* object = rows[static_cast<size_t>(row)];
        if (column->getTitle()->isEqualToCString("name"))
            return object->_name;
        return GNNumber::createWithInt(object->_length);
    }
    std::vector<BenchRowObject*> rows;
};

GN_DEFINE_CLASS(BenchPlainSource, GNObject) { }

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kClipWidth = 330;
constexpr float kClipHeight = 490;
constexpr int32_t kObjects = 10000;
constexpr int kTurns = 101;

GNString* gn(const char* text)
{
    return GNString::createWithCString(text);
}

struct Shown {
    GNOwned<GNWindow> window;
    GNClipView* clip = nullptr;
    GNTableView* table = nullptr;
};

Shown showTable()
{
    Shown shown;
    shown.window = GNWindow::allocAndInit();
    shown.window->setContentSize(GNSize { kClipWidth + 20, kClipHeight + 20 });
    shown.window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel);
    shown.clip = GNClipView::create();
    shown.clip->setEnclosingFrame(GNRect { { 10, 10 }, { kClipWidth, kClipHeight } });
    shown.window->getRootView()->addSubview(shown.clip);
    shown.table = GNTableView::create();
    shown.table->setAutoresizesAllColumnsToFit(false);
    for (const char* title : { "name", "length" })
        shown.table->addColumnWithIdentifier(gn(title), 150);
    shown.clip->setDocumentView(shown.table);
    shown.window->makeKeyAndOrderFront();
    return shown;
}

void BM_BoundTableRefreshesAfterOneChangeWithinAFrame(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    if (!PlatformDisplay::useBackend("headless")) {
        failBenchmark(state, "the headless display does not start");
        return;
    }
    GNList* objects = GNList::create();
    GNOwned<BenchPlainSource> plain = GNAllocAndInit<BenchPlainSource>();
    for (int32_t i = 0; i < kObjects; ++i) {
        BenchRowObject* object = BenchRowObject::create();
        object->_name = GNString::createWithFormat("Take %d", i + 1);
        object->_length = i;
        objects->addObject(object);
        plain->rows.push_back(object);
    }
    GNDisplayGroup* group = GNDisplayGroup::create();
    group->setObjectClassDescription(BenchRowObject::classDescription());
    group->setAllObjects(objects);

    Shown ours = showTable();
    GNTableViewAssoc* tableAssociation = GNTableViewAssoc::create();
    tableAssociation->setObject(ours.table);
    tableAssociation->bindAspectToKeyOfDisplayGroup(gn("displayGroup"), nullptr, group);
    std::vector<GNAssociation*> columns;
    for (int32_t i = 0; i < 2; ++i) {
        GNTableColumnAssoc* column = GNTableColumnAssoc::create();
        column->setObject(ours.table->getColumnAtIndex(i));
        column->bindAspectToKeyOfDisplayGroup(gn("value"), ours.table->getColumnAtIndex(i)->getTitle(), group);
        column->establishConnection();
        columns.push_back(column);
    }
    tableAssociation->establishConnection();
    group->redisplay();
    GNRootView* ourRoot = ours.window->getRootView();
    ourRoot->displayRect(ourRoot->getBounds());

    Shown theirs = showTable();
    theirs.table->setDataSource(plain.get());
    theirs.table->reloadData();
    GNRootView* theirRoot = theirs.window->getRootView();
    theirRoot->displayRect(theirRoot->getBounds());

    // The changed object is a visible one: the table must show it.
    const int32_t changed = 5;
    const int32_t visibleRows = static_cast<int32_t>(kClipHeight / ours.table->getRowHeight()) + 2;
    int64_t mostAsks = 0;
    int serial = 0;
    auto ourChange = [&] {
        GNOwned<GNAutoreleasePool> turnPool = GNAutoreleasePool::allocAndInit();
        BenchRowObject::asks = 0;
        group->setValueForKeyAtIndex(GNString::createWithFormat("Renamed %d", ++serial), gn("name"), changed);
        ourRoot->displayRect(ourRoot->getBounds());
        mostAsks = std::max(mostAsks, BenchRowObject::asks);
    };
    auto theirChange = [&] {
        GNOwned<GNAutoreleasePool> turnPool = GNAutoreleasePool::allocAndInit();
        plain->rows[changed]->_name = GNString::createWithFormat("Renamed %d", ++serial);
        theirs.table->reloadData();
        theirRoot->displayRect(theirRoot->getBounds());
    };
    for (auto _ : state) {
        std::vector<double> oursTimes;
        std::vector<double> theirTimes;
        for (int turn = 0; turn < kTurns; ++turn) {
            Clock::time_point start = Clock::now();
            ourChange();
            oursTimes.push_back(millisecondsSince(start));
            start = Clock::now();
            theirChange();
            theirTimes.push_back(millisecondsSince(start));
        }
        double oursMedian = medianOf(oursTimes);
        double theirMedian = medianOf(theirTimes);
        state.counters["ours_ms"] = oursMedian;
        state.counters["peer_ms"] = theirMedian;
        state.counters["model_asks"] = static_cast<double>(mostAsks);
        state.counters["visible_cells"] = static_cast<double>(visibleRows * 2);
        if (mostAsks > visibleRows * 2 + 1) {
            failBenchmark(state, "the model was asked for more than the visible rows");
            break;
        }
        auto* shownName = dynamic_cast<GNString*>(ours.table->getCachedObjectValue(changed, 0));
        if (!shownName || shownName->getUTF8String() != "Renamed " + std::to_string(serial - 1)) {
            failBenchmark(state, "the table does not show the new name");
            break;
        }
        checkTimeLimit(state, oursMedian / 1000.0, 1.0 / 60.0);
        reportRatio(state, "ratio", oursMedian, theirMedian, 3.0, "the bound table refreshes too slowly");
    }
    for (GNAssociation* column : columns)
        column->breakConnection();
    tableAssociation->breakConnection();
}

} // namespace

BENCHMARK(BM_BoundTableRefreshesAfterOneChangeWithinAFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

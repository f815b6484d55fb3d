// The key short-cut page over 1,000 actions (50 groups of 20; every third
// action has a key of its own, the others an empty default) with a menu bar
// of 300 items, 30 in each of 10 menus, shown in the preferences panel with
// every group expanded. A key is given to the selected action as a key
// press would give it: the handler's table and the stored preference, the
// outline's reload, the menu bar's key equivalents and accelerators; then
// the window repaints. Held to:
// - the assignment with its repaint within one 60 Hz frame (16.7 ms);
// - at most 2x its peer: the same tree in a plain outline over a data source
//   that answers titles only, reloaded and its scroll view repainted.
// The two take turns (compareCallsInTurns); the counters give the medians in
// nanoseconds per assignment and per reload.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNActionGroup.h"
#include "GNUserInterface/GNActionPool.h"
#include "GNUserInterface/GNActionRegistration.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNOutlineView.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNShortCutHandler.h"
#include "GNUserInterface/GNShortCutPrefCtrl.h"
#include "GNUserInterface/GNShortCutTableView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableHeaderView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformMessageQueue.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"
#include "tests/support/TestPreferences.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// The peer's data source: the pool's groups and listed actions, titles only.
class BenchTitlesSource : public GNObject, public GNOutlineViewDataSource {
    GN_DECLARE_CLASS(BenchTitlesSource)
public:
    GNList* outlineViewGetChildren(GNOutlineView*, GNObject* item) override
    {
        if (!item)
            return GNActionPool::getSharedActionPool()->getTopLevelGroups();
        auto* group = dynamic_cast<GNActionGroup*>(item);
        return group ? group->getRegistrations() : nullptr;
    }
    GNObject* outlineViewGetObjectValue(GNOutlineView*, GNObject* item, GNTableColumn* column) override
    {
        if (!column->getIdentifier() || !static_cast<GNString*>(column->getIdentifier())->isEqualToCString("title"))
            return nullptr;
        if (auto* group = dynamic_cast<GNActionGroup*>(item))
            return group->getTitle();
        return static_cast<GNActionRegistration*>(item)->getTitle();
    }
};

GN_DEFINE_CLASS(BenchTitlesSource, GNObject) { }

namespace {

constexpr int32_t kGroups = 50;
constexpr int32_t kActionsPerGroup = 20;
constexpr int32_t kMenus = 10;
constexpr int32_t kItemsPerMenu = 30;

GNString* gn(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// The key of the n-th of the 334 keyed actions: letters and digits under
// four sets of modifiers, then function keys.
std::string keyNumber(int32_t n)
{
    static const char* const kModifiers[] = { "Command-", "Command-Shift-", "Command-Alt-", "Alt-Shift-",
        "Command-Alt-Shift-", "Alt-", "Shift-", "" };
    const std::string keys = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const int32_t count = static_cast<int32_t>(keys.size());
    return kModifiers[(n / count) % 8] + std::string(1, keys[static_cast<size_t>(n % count)]);
}

void registerActions(GNMenu* menuBar)
{
    GNActionPool* pool = GNActionPool::getSharedActionPool();
    std::vector<std::pair<std::string, std::string>> keyed;
    for (int32_t g = 0; g < kGroups; ++g) {
        pool->addGroup(gn("BenchGroup" + std::to_string(g)), gn("Group " + std::to_string(g + 1)), nullptr);
        for (int32_t a = 0; a < kActionsPerGroup; ++a) {
            int32_t n = g * kActionsPerGroup + a;
            std::string name = "benchAction" + std::to_string(n);
            std::string key = n % 3 == 0 ? keyNumber(n / 3) : "";
            pool->registerActionWithShortCut(gn(name), gn("Action " + std::to_string(n + 1)), gn(key));
            if (!key.empty())
                keyed.emplace_back(name, key);
        }
    }
    // The menus: the first 300 keyed actions with their keys.
    size_t next = 0;
    for (int32_t m = 0; m < kMenus; ++m) {
        GNMenu* menu = GNMenu::create();
        for (int32_t i = 0; i < kItemsPerMenu && next < keyed.size(); ++i, ++next) {
            menu->addItemWithTitleAndKeyEquivalent(gn("Item " + std::to_string(next + 1)), gn(keyed[next].first),
                gn(keyed[next].second));
        }
        menuBar->addItemWithTitle(gn("Menu " + std::to_string(m + 1)), nullptr, nullptr, nullptr);
        menuBar->getLastItem()->setSubmenu(menu);
    }
}

void dispatchAll()
{
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    PlatformMessage message;
    while (queue->peek(&message, true)) {
        if (message.kind != PlatformMessageKindQuit)
            GNApplication::translateAndDispatchMessage(message);
    }
}

void BM_AKeyGivenOnTheShortCutPageShowsWithinAFrame(benchmark::State& state)
{
    GNThread::getCurrentThread()->setMainThread(true);
    if (!PlatformDisplay::useBackend("headless")) {
        failBenchmark(state, "the headless display does not start");
        return;
    }
    if (!useTestPreferences()) {
        failBenchmark(state, "the preferences cannot be made");
        return;
    }
    GNOwned<GNApplication> application = GNApplication::allocAndInit();
    registerActions(application->getMainMenu());
    GNApplicationInitialize(application, 1);
    GNShortCutHandler* handler = GNShortCutHandler::getSharedShortCutHandler();
    handler->addDefaultShortCutsFromActionPool();
    handler->addDefaultShortCutsFromMenu(application->getMainMenu());
    handler->updateMenuKeyEquivalents(application->getMainMenu());
    dispatchAll();

    // Ours: the page in its panel, the fourth action of the first group
    // selected (a visible row; its item is the second of the first menu).
    GNOwned<GNPreferencesPanel> panel = GNPreferencesPanel::allocAndInit();
    GNOwned<GNShortCutPrefCtrl> page = GNShortCutPrefCtrl::allocAndInit();
    panel->addControllerToGroup(gn("Short Cuts"), page);
    panel->showPanel();
    dispatchAll();
    GNShortCutTableView* outline = page->getOutlineView();
    outline->expandAll();
    GNObject* selected = GNActionPool::getSharedActionPool()->getRegistrationForActionName(gn("benchAction3"));
    outline->selectRow(outline->getRowForItem(selected));
    GNRootView* ourRoot = panel->getWindow()->getRootView();
    ourRoot->displayRect(ourRoot->getBounds());

    // The peer: a plain outline of the same size, columns and header in a
    // window of the same size.
    GNOwned<BenchTitlesSource> titles = GNAllocAndInit<BenchTitlesSource>();
    GNOwned<GNWindow> theirWindow = GNWindow::allocAndInit();
    theirWindow->setContentSize(panel->getWindow()->getContentSize());
    theirWindow->createNativeWindowWithStyleMask(GNWindowStyleTopLevel);
    GNScrollView* scrollView = GNScrollView::create();
    GNRect frame = outline->getEnclosingScrollView() ? outline->getEnclosingScrollView()->getFrame()
                                                      : GNRect { { 24, 38 }, { 252, 300 } };
    scrollView->setFrame(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    scrollView->setHasVerticalScroller(true);
    theirWindow->getRootView()->addSubview(scrollView);
    GNOutlineView* theirOutline = GNOutlineView::create();
    scrollView->setDocumentView(theirOutline);
    scrollView->setHorizontalRulerView(GNTableHeaderView::create());
    theirOutline->addColumnWithIdentifier(gn("Action"), 140)->setIdentifier(gn("title"));
    theirOutline->addColumnWithIdentifier(gn("Key"), 60)->setIdentifier(gn("key"));
    theirOutline->setDataSource(titles.get());
    theirOutline->reloadData();
    theirOutline->expandAll();
    theirWindow->makeKeyAndOrderFront();
    dispatchAll();
    GNRootView* theirRoot = theirWindow->getRootView();
    theirRoot->displayRect(theirRoot->getBounds());
    if (outline->getNumberOfRows() != theirOutline->getNumberOfRows()) {
        failBenchmark(state, "the peer's outline shows other rows");
        return;
    }

    // Both repaint the outline's scroll view, which stands at the same place
    // in both windows (the rest of the panel does not change).
    const GNRect repainted = frame;

    // Two free keys in turn: no question is asked.
    GNEvent* keys[] = { GNEvent::getKeyEventForKeyDescription(gn("Command-Alt-Shift-F9")),
        GNEvent::getKeyEventForKeyDescription(gn("Command-Alt-Shift-F10")) };
    for (GNEvent* key : keys)
        key->retain();
    int serial = 0;
    auto ourAssignment = [&] {
        GNOwned<GNAutoreleasePool> turnPool = GNAutoreleasePool::allocAndInit();
        page->handleEvent(keys[serial++ % 2]);
        ourRoot->displayRect(repainted);
    };
    auto theirReload = [&] {
        GNOwned<GNAutoreleasePool> turnPool = GNAutoreleasePool::allocAndInit();
        theirOutline->reloadData();
        theirRoot->displayRect(repainted);
    };
    compareCallsInTurns(state, ourAssignment, theirReload, 1, 2.0);
    state.counters["rows"] = outline->getNumberOfRows();
    GNEvent* given = handler->getShortCutForActionName(gn("benchAction3"));
    if (!given || !given->isEqual(keys[(serial - 1) % 2]))
        failBenchmark(state, "the selected action does not have the key");
    else if (state.counters.count("ours_ns_per_buffer"))
        checkTimeLimit(state, state.counters["ours_ns_per_buffer"] / 1e9, 1.0 / 60.0);
    for (GNEvent* key : keys)
        key->release();
    page->removeControls();
    panel->close();
    theirWindow->orderOut();
}

} // namespace

BENCHMARK(BM_AKeyGivenOnTheShortCutPageShowsWithinAFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

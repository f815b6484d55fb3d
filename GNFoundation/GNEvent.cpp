/*
 * Keeps the event loop's per-process state and runs the pass that follows each event.
 * GNEventFinishEvent() alternates the observer stages with the host's steps; observers, host steps
 * and queue delivery go through runIdleStep(), so that an exception in one does not cancel the
 * rest. Other threads reach the pass by posting a command to the user-interface thread's queue;
 * notification names wait in RelayTexts under a token, which GNEventHandleRelayCommand() redeems
 * before it runs the pass. The stage lists, host and running mark are unlocked and so belong to
 * one thread, while RelayTexts has its own mutex.
 */
#include "GNFoundation/GNEvent.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRunLoopObserver.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformMessageQueue.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

GN_DEFINE_CLASS(GNEvent, GNObject) { }

namespace {

constexpr int32_t kStageCount = 10;

// The event loop's state. Everything but the relay's texts belongs to the
// user-interface thread.
GNList* gStageObservers[kStageCount] = {};
bool gStagesCreated = false;
GNPoint gLastMouseLocation { 0, 0 };
bool gPassRunning = false;
GNEventHost gDefaultHost;
GNEventHost* gHost = &gDefaultHost;

// Names handed over by GNEventRequestNotification until the user-interface
// thread takes them. Never destroyed: requests may come during process exit.
struct RelayTexts {
    std::mutex mutex;
    std::unordered_map<uint64_t, std::string> texts;
    uint64_t nextToken = 1;

    static RelayTexts& shared()
    {
        static RelayTexts* texts = new RelayTexts();
        return *texts;
    }
};

const char* textOf(GNString* string)
{
    return string ? string->getCString() : "";
}

bool isMouseEventType(int32_t type)
{
    return type == GNEventTypeMouseDown || type == GNEventTypeMouseMoved || type == GNEventTypeMouseUp;
}

// Mouse presses and moves and timer ticks come too often, or in the middle of
// a gesture, for the pool to be drained after them.
bool isOrdinaryEventType(int32_t type)
{
    return type != GNEventTypeMouseDown && type != GNEventTypeTimer && type != GNEventTypeMouseMoved;
}

template <typename Step>
void runIdleStep(const char* what, Step step)
{
    GN_DURING
        step();
    GN_HANDLER
        GNLog("Exception %s in %s of the end-of-event pass; the pass goes on.", textOf(localException->getName()),
            what);
    GN_ENDHANDLER
}

// As a scope object it clears the mark on the early returns of the pass too; a mark left set would
// turn every later pass into a no-op.
class PassMark {
public:
    PassMark() { gPassRunning = true; }
    ~PassMark() { gPassRunning = false; }
    PassMark(const PassMark&) = delete;
    PassMark& operator=(const PassMark&) = delete;
};

// The identifier is copied out while the table is locked, so no thread record is touched after the
// unlock. The parameter is left alone when nothing is found.
bool findUserInterfaceThread(uint64_t* threadId)
{
    bool found = false;
    GNLockThreadTable();
    int count = GNGetThreadCount();
    for (int i = 0; i < count && !found; ++i) {
        GNThread* record = GNGetThreadAtIndex(i);
        if (record && record->isMainThread()) {
            *threadId = record->getThreadId();
            found = true;
        }
    }
    GNUnlockThreadTable();
    return found;
}

bool postRelayCommand(uint64_t commandIdentifier, uint64_t parameter)
{
    uint64_t threadId = 0;
    if (!findUserInterfaceThread(&threadId))
        return false;
    return PlatformMessageQueue::postToThread(threadId,
        PlatformMessage { PlatformMessageKindCommand, commandIdentifier, parameter });
}

} // namespace

// --- Events -------------------------------------------------------------------

GNEvent* GNEvent::createMouseEvent(int32_t type, float x, float y, int32_t clickCount, int32_t button, int32_t flags)
{
    GNOwned<GNEvent> event = GNEvent::allocAndInit();
    event->_type = type;
    event->_mouseLocation = GNPoint { x, y };
    event->_clickCount = clickCount;
    event->_mouseButton = button;
    event->_keyFlags = flags;
    return event.autorelease();
}

GNEvent* GNEvent::createKeyEvent(int32_t type, GNString* keySequence, int32_t flags, char16_t keyTitleCharacter)
{
    GNOwned<GNEvent> event = GNEvent::allocAndInit();
    event->_type = type;
    event->_keySequence = keySequence;
    event->_keyFlags = flags;
    event->_keyTitleCharacter = keyTitleCharacter;
    return event.autorelease();
}

GNEvent* GNEvent::getTimerEvent()
{
    static GNEvent* timerEvent = [] {
        GNOwned<GNEvent> event = GNEvent::allocAndInit();
        event->_type = GNEventTypeTimer;
        return event.detach();  // kept for the whole run
    }();
    return timerEvent;
}

GNPoint GNEvent::getLastMouseLocation()
{
    return gLastMouseLocation;
}

void GNEvent::releaseObjects()
{
    _keySequence.reset();
    GNObject::releaseObjects();
}

// --- Run-loop observer lists ----------------------------------------------------

void GNEvent::addRunLoopObserver(GNRunLoopObserver* observer)
{
    if (!observer)
        return;
    if (!gStagesCreated) {
        // Kept for the whole run.
        for (GNList*& list : gStageObservers)
            list = GNList::allocAndInit().detach();
        gStagesCreated = true;
    }
    // The stage is the index of the list. removeRunLoopObserver() reads it again, so an observer
    // must report the same value both times to be found; a value such as 10 is logged and the
    // observer is not added.
    int32_t stage = observer->getObservedActivities();
    if (stage < 0 || stage >= kStageCount) {
        GNLog("GNEvent::addRunLoopObserver(): there is no stage %d.", stage);
        return;
    }
    gStageObservers[stage]->addObject(observer);
}

void GNEvent::removeRunLoopObserver(GNRunLoopObserver* observer)
{
    if (!gStagesCreated || !observer)
        return;
    int32_t stage = observer->getObservedActivities();
    if (stage < 0 || stage >= kStageCount)
        return;
    // An observer unregistered without having been registered (its hooks
    // came later) is simply not there.
    int32_t index = gStageObservers[stage]->getIndexOfObjectIdenticalTo(observer);
    if (index >= 0)
        gStageObservers[stage]->removeObjectAtIndex(index);
}

void GNEvent::fireRunLoopObservers(GNEvent*, int32_t stage)
{
    if (!gStagesCreated || stage < 0 || stage >= kStageCount)
        return;
    GNList* list = gStageObservers[stage];
    // Observers may unregister themselves or others while the stage fires.
    // Each observer present at the start fires once at most, and only while
    // it is still registered; the snapshot keeps it alive while it fires.
    std::vector<GNRef<GNRunLoopObserver>> snapshot;
    snapshot.reserve(static_cast<size_t>(list->getCount()));
    for (int32_t i = 0; i < list->getCount(); ++i)
        snapshot.emplace_back(static_cast<GNRunLoopObserver*>(list->getObjectAtIndex(i)));
    // With A, B and C registered in that order, C fires first. If C unregisters A, the identity
    // check against the live list skips A later on; an observer added meanwhile is not in the
    // snapshot and waits for the next firing of the stage.
    for (auto observer = snapshot.rbegin(); observer != snapshot.rend(); ++observer) {
        if (!list->containsObjectIdenticalTo(*observer))
            continue;
        GNRunLoopObserver* current = *observer;
        runIdleStep("a run-loop observer", [current, stage] { current->fire(stage); });
    }
}

// --- The end-of-event pass ------------------------------------------------------

void GNEventSetHost(GNEventHost* host)
{
    gHost = host ? host : &gDefaultHost;
}

void GNEventFinishEvent(GNEvent* event)
{
    // A step may call back in here while the pass runs; the nested call returns before it even
    // records the mouse location, so one pass does not start inside another.
    if (gPassRunning)
        return;
    int32_t type = event ? event->getType() : GNEventTypeNone;
    if (event && isMouseEventType(type))
        gLastMouseLocation = event->getMouseLocation();
    PassMark running;
    // Draining the pool below may free an autoreleased event.
    GNRef<GNEvent> keptEvent(event);
    // Read once, so that one pass talks to one host even if a step installs another; the old host
    // must then stay alive until the pass ends.
    GNEventHost* host = gHost;

    GNEvent::fireRunLoopObservers(event, 0);
    runIdleStep("the idle step", [host] { host->performIdleTasks(); });
    GNEvent::fireRunLoopObservers(event, 1);

    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // Tested after stage 1, so what the earlier observers and the idle step queued goes out in
    // this pass, ahead of the window update. Notifications queued from stage 4 on are not looked
    // for again here.
    if (center->hasQueuedNotifications()) {
        GNEvent::fireRunLoopObservers(event, 2);
        runIdleStep("the notification queue", [center] { center->fireQueuedNotifications(); });
        GNEvent::fireRunLoopObservers(event, 3);
    }

    GNEvent::fireRunLoopObservers(event, 4);
    GNEvent::fireRunLoopObservers(event, 5);
    runIdleStep("the window update", [host] { host->updateWindows(); });
    GNEvent::fireRunLoopObservers(event, 6);

    if (host->isPanelOrModalWindowRunning())
        return;
    if (!event) {
        if (GNAutoreleasePool* pool = GNAutoreleasePool::getCurrentPool())
            pool->drain();
        runIdleStep("the closing step", [host] { host->finishPass(); });
        return;
    }
    // After a mouse press (type 1) the pass ends here, past stage 6 but with the pool undrained; a
    // mouse release (type 6) goes on to the drain and stage 9.
    if (!isOrdinaryEventType(type))
        return;
    if (GNAutoreleasePool* pool = GNAutoreleasePool::getCurrentPool()) {
        GNEvent::fireRunLoopObservers(event, 7);
        pool->drain();
        GNEvent::fireRunLoopObservers(event, 8);
    }
    GNEvent::fireRunLoopObservers(event, 9);
    runIdleStep("the closing step", [host] { host->finishPass(); });
}

// --- The wake-up relay ------------------------------------------------------------

bool GNEventRequestFinishEvent()
{
    return postRelayCommand(GNEventRelayCommandFinishEvent, 0);
}

bool GNEventRequestNotification(const char* name)
{
    if (!name)
        return false;
    RelayTexts& relay = RelayTexts::shared();
    uint64_t token = 0;
    {
        // The text is stored before the command is posted, because the user-interface thread may
        // take the command at once. The lock also guards the counter, which gives each request its
        // own token; it is dropped before posting.
        std::lock_guard<std::mutex> guard(relay.mutex);
        token = relay.nextToken++;
        relay.texts.emplace(token, name);
    }
    if (postRelayCommand(GNEventRelayCommandPostNotification, token))
        return true;
    // No command will come to collect the text, so it is removed here instead of staying in the
    // map for the rest of the run.
    std::lock_guard<std::mutex> guard(relay.mutex);
    relay.texts.erase(token);
    return false;
}

bool GNEventHandleRelayCommand(uint64_t commandIdentifier, uint64_t parameter)
{
    if (commandIdentifier == GNEventRelayCommandFinishEvent) {
        GNEventFinishEvent(nullptr);
        return true;
    }
    if (commandIdentifier != GNEventRelayCommandPostNotification)
        return false;

    // The name is moved out under the lock and posted after the lock is released: a receiver that
    // calls GNEventRequestNotification() would otherwise wait for a mutex its own thread holds.
    // Erasing the entry makes a token good for one use.
    std::string name;
    bool found = false;
    {
        RelayTexts& relay = RelayTexts::shared();
        std::lock_guard<std::mutex> guard(relay.mutex);
        auto text = relay.texts.find(parameter);
        if (text != relay.texts.end()) {
            name = std::move(text->second);
            relay.texts.erase(text);
            found = true;
        }
    }
    if (found) {
        GNRef<GNString> notificationName = GNRef<GNString>::adopt(GNString::createRetainedWithCString(name.c_str()));
        GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
        runIdleStep("the relayed notification", [&] {
            center->postNotification(notificationName, center, nullptr, GNPostNow,
                GNCoalesceOnName | GNCoalesceOnSender);
        });
    } else {
        GNLog("GNEventHandleRelayCommand(): no notification name waits under %llu.",
            static_cast<unsigned long long>(parameter));
    }
    // An unknown token is only logged; the pass still runs and the command counts as handled. If a
    // pass is already running, this call returns at once, though the notification has been posted.
    GNEventFinishEvent(nullptr);
    return true;
}

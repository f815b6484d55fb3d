#include "GNUserInterface/GNEvent.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRunLoopObserver.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNTimer.h"

#include <string>
#include <vector>

GN_DEFINE_CLASS(GNEvent, GNObject)
{
    declaration.attribute("_type", &GNEvent::_type)
        .attribute("_keyFlags", &GNEvent::_keyFlags)
        .attribute("_keySequence", &GNEvent::_keySequence, "GNString")
        .attribute("_mouseLocation", &GNEvent::_mouseLocation)
        .attribute("_mouseButton", &GNEvent::_mouseButton)
        .attribute("_clickCount", &GNEvent::_clickCount);
}

namespace {

constexpr int32_t kStageCount = 10;
constexpr double kDeferredPassDelay = 0.1;

// The event loop's state, all of it the user-interface thread's.
GNList* gStageObservers[kStageCount] = {};
bool gStagesCreated = false;
GNPoint gLastMouseLocation { 0, 0 };
bool gPassRunning = false;
GNEvent* gCurrentEvent = nullptr;   // retained
GNTimer* gDeferredTimer = nullptr;  // retained while a deferred pass is pending
// The pool that was current when the deferred pass was asked for: the
// timer's firing pushes a pool of its own, and the deferred pass is there to
// drain the event loop's.
GNWeak<GNAutoreleasePool> gDeferredPool;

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
    return type != GNEventTypeMouseDown && type != GNEventTypeTimer && type != GNEventTypeMouseMoved
        && type != GNEventTypeDeferredPass;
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

class PassMark {
public:
    PassMark() { gPassRunning = true; }
    ~PassMark() { gPassRunning = false; }
    PassMark(const PassMark&) = delete;
    PassMark& operator=(const PassMark&) = delete;
};

// A panel, an alert or a modal window still uses the current pool.
bool isCleanUpHeldOff(GNApplication* application)
{
    return application && (application->getModalNesting() > 0 || application->getModalWindow());
}

void dropDeferredPass()
{
    if (GNTimer* timer = gDeferredTimer) {
        gDeferredTimer = nullptr;
        timer->invalidate();
        timer->release();
    }
}

void drainCurrentPool()
{
    if (GNAutoreleasePool* pool = GNAutoreleasePool::getCurrentPool())
        pool->drain();
}

void runDeferredPass(void*)
{
    GNApplication* application = GNApplication::getApplication();
    if (!gDeferredTimer || isCleanUpHeldOff(application))
        return;
    dropDeferredPass();
    if (application)
        runIdleStep("the window update", [application] { application->updateWindows(); });
    if (GNAutoreleasePool* pool = gDeferredPool.get())
        pool->drain();
    else
        drainCurrentPool();
    if (application)
        runIdleStep("the closing step", [application] { application->finishPass(); });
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

GNEvent* GNEvent::getCurrentEvent()
{
    return gCurrentEvent;
}

void GNEvent::setCurrentEvent(GNEvent* event)
{
    if (event == gCurrentEvent)
        return;
    if (event)
        event->retain();
    GNEvent* old = gCurrentEvent;
    gCurrentEvent = event;
    if (old)
        old->release();
}

int32_t GNEvent::getCurrentEventType()
{
    return gCurrentEvent ? gCurrentEvent->getType() : GNEventTypeNone;
}

bool GNEvent::createKeyEventWithKeyDescription(GNString* description, char16_t* keyCharacter, int32_t* flags)
{
    char16_t character = 0;
    int32_t found = 0;
    if (keyCharacter)
        *keyCharacter = 0;
    if (flags)
        *flags = 0;
    if (!description || description->getLength() == 0)
        return false;
    std::string text = description->getCString();
    struct Word {
        const char* text;
        int32_t flag;
    };
    constexpr Word kWords[] = {
        { "Command-", GNKeyFlagCommand },
        { "Control-", GNKeyFlagControl },
        { "Alt-", GNKeyFlagAlt },
        { "Shift-", GNKeyFlagShift },
    };
    size_t keyStart = 0;
    for (const Word& word : kWords) {
        size_t at = text.find(word.text);
        if (at == std::string::npos)
            continue;
        found |= word.flag;
        keyStart = std::max(keyStart, at + std::char_traits<char>::length(word.text));
    }
    size_t keyEnd = text.size();
    if (text.find(" (Num)") != std::string::npos) {
        found |= GNKeyFlagNumericKeypad;
        keyEnd = text.size() >= 6 ? text.size() - 6 : 0;
    }
    std::string key = keyStart < keyEnd ? text.substr(keyStart, keyEnd - keyStart) : std::string();
    bool parsed = true;
    if (key == "Left")
        found |= GNKeyFlagLeftArrow;
    else if (key == "Right")
        found |= GNKeyFlagRightArrow;
    else if (key == "Down")
        found |= GNKeyFlagDownArrow;
    else if (key == "Up")
        found |= GNKeyFlagUpArrow;
    else if (key == "Return")
        character = 13;
    else if (key == "Esc")
        character = 27;
    else if (key == "Delete")
        found |= GNKeyFlagDelete;
    else if (key == "Backspace")
        found |= GNKeyFlagBackspace;
    else if (key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
        found |= GNKeyFlagFunctionKey;
        character = static_cast<char16_t>(std::atoi(key.c_str() + 1));
    } else if (key.size() == 1) {
        char c = key[0];
        character = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    } else {
        GNLog("GNEvent::createKeyEventWithKeyDescription(): key sequence '%s' is too long", key.c_str());
        parsed = false;
    }
    if (flags)
        *flags = found;
    if (keyCharacter && parsed)
        *keyCharacter = character;
    return parsed;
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
    for (auto observer = snapshot.rbegin(); observer != snapshot.rend(); ++observer) {
        if (!list->containsObjectIdenticalTo(*observer))
            continue;
        GNRunLoopObserver* current = *observer;
        runIdleStep("a run-loop observer", [current, stage] { current->fire(stage); });
    }
}

// --- The end-of-event pass ------------------------------------------------------

void GNEventFinishEvent(GNEvent* event)
{
    if (gPassRunning)
        return;
    int32_t type = event ? event->getType() : GNEventTypeNone;
    if (event && isMouseEventType(type))
        gLastMouseLocation = event->getMouseLocation();
    PassMark running;
    // Draining the pool below may free an autoreleased event.
    GNRef<GNEvent> keptEvent(event);
    // The application may end during a step; the steps after it then skip it.
    GNRef<GNApplication> application(GNApplication::getApplication());

    GNEvent::fireRunLoopObservers(event, 0);
    if (application)
        runIdleStep("the idle step", [&application] { application->idle(); });
    GNEvent::fireRunLoopObservers(event, 1);

    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    if (center->hasQueuedNotifications()) {
        GNEvent::fireRunLoopObservers(event, 2);
        runIdleStep("the notification queue", [center] { center->fireQueuedNotifications(); });
        GNEvent::fireRunLoopObservers(event, 3);
    }

    if (type != GNEventTypeDeferredPass && application) {
        GNEvent::fireRunLoopObservers(event, 4);
        GNEvent::fireRunLoopObservers(event, 5);
        runIdleStep("the window update", [&application] { application->updateWindows(); });
        GNEvent::fireRunLoopObservers(event, 6);
    }

    if (type == GNEventTypeDeferredPass) {
        dropDeferredPass();
        gDeferredPool = GNAutoreleasePool::getCurrentPool();
        gDeferredTimer = GNTimer::scheduledTimerWithFunction(&runDeferredPass, nullptr, kDeferredPassDelay, false);
        gDeferredTimer->retain();
        return;
    }
    if (isCleanUpHeldOff(application))
        return;
    if (!event) {
        drainCurrentPool();
        if (application)
            runIdleStep("the closing step", [&application] { application->finishPass(); });
        return;
    }
    if (!isOrdinaryEventType(type))
        return;
    if (GNAutoreleasePool* pool = GNAutoreleasePool::getCurrentPool()) {
        GNEvent::fireRunLoopObservers(event, 7);
        pool->drain();
        GNEvent::fireRunLoopObservers(event, 8);
    }
    GNEvent::fireRunLoopObservers(event, 9);
    if (application)
        runIdleStep("the closing step", [&application] { application->finishPass(); });
    dropDeferredPass();
}

// --- The wake-up relay ------------------------------------------------------------

bool GNEventHandleRelayCommand(uint64_t commandIdentifier, uint64_t parameter)
{
    if (commandIdentifier == GNRelayCommandFinishEvent) {
        GNEventFinishEvent(nullptr);
        return true;
    }
    if (commandIdentifier != GNRelayCommandPostNotification)
        return false;

    std::string name;
    if (GNTakeRelayedNotificationName(parameter, &name)) {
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
    GNEventFinishEvent(nullptr);
    return true;
}

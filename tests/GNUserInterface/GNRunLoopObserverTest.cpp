/*
 * Checks when run-loop observers fire and in what order the end-of-event pass takes its steps.
 * Observers, the application, a delegate and a notification listener all append short strings to
 * one shared trace, and the tests compare that trace with an expected list. Each test runs in a
 * fixture that installs the registration hooks and creates an application; observers are then
 * registered on a numbered stage and fired directly through GNEvent or by handing an event to
 * GNEventFinishEvent. Retain counts are asserted as exact numbers, so the tests pair their own
 * retains and releases by hand.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRunLoopObserver.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Everything that happened during a test, in order.
std::vector<std::string>& trace()
{
    // Built on first use and kept for the whole process, so entries outlast a test unless SetUp
    // clears them.
    static std::vector<std::string> list;
    return list;
}

// The name each observer writes into the trace.
std::map<GNRunLoopObserver*, std::string>& labels()
{
    static std::map<GNRunLoopObserver*, std::string> table;
    return table;
}

// What each observer does when it fires, by observer.
std::map<GNRunLoopObserver*, std::function<void(GNRunLoopObserver*, int32_t)>>& actions()
{
    // The key is a bare pointer that keeps nothing alive. An entry has to go before its observer's
    // address can be reused, or a new observer would inherit the old action.
    static std::map<GNRunLoopObserver*, std::function<void(GNRunLoopObserver*, int32_t)>> table;
    return table;
}

// The observers' callback: writes "<label>@<stage>", then runs the
// observer's action.
int traceCallback(GNRunLoopObserver* observer, int32_t activity)
{
    // Written before the action runs, so an observer whose action raises still shows up in the
    // trace.
    trace().push_back(labels()[observer] + "@" + std::to_string(activity));
    // find() is used so that an observer without an action gains no entry; the second test skips
    // entries that were set to nullptr. The observer is not touched after its action returns,
    // because the action may have released it.
    auto action = actions().find(observer);
    if (action != actions().end() && action->second)
        action->second(observer, activity);
    return 0;
}

} // namespace

// The application's part of the pass, written into the trace.
class TracingApplication : public GNApplication {
    GN_DECLARE_CLASS(TracingApplication)
public:
    void idle() override
    {
        // Raising comes before the trace entry, so a failed idle step is recognised by "idle"
        // being absent.
        if (failsInIdle)
            GNException::raiseWithFormat("GNTestException", "idle fails");
        trace().push_back("idle");
    }
    void updateWindows() override { trace().push_back("updateWindows"); }
    void finishPass() override { trace().push_back("finishPass"); }

    // A panel runs: the pass leaves the pool alone.
    void setModalRunning(bool running)
    {
        // Only a change of state begins or ends a panel, which keeps the two calls paired. Passing
        // false when no panel runs does nothing, so TearDown can do it unconditionally.
        if (running && !modalRunning)
            beginPanel();
        else if (!running && modalRunning)
            endPanel();
        modalRunning = running;
    }

    bool modalRunning = false;
    bool failsInIdle = false;
};

GN_DEFINE_CLASS(TracingApplication, GNApplication) { }

// A delegate that is an object, as delegates of this system are.
class TracingDelegate : public GNObject, public GNRunLoopObserverDelegate {
    GN_DECLARE_CLASS(TracingDelegate)
public:
    void runLoopObserverFired(GNRunLoopObserver*, int32_t activity) override
    {
        trace().push_back("delegate@" + std::to_string(activity));
    }
};

GN_DEFINE_CLASS(TracingDelegate, GNObject) { }

// Writes the notifications it receives into the trace.
class TracingNotificationObserver : public GNObject {
    GN_DECLARE_CLASS(TracingNotificationObserver)
public:
    void handleNotification(GNNotification*) override { trace().push_back("notification"); }
};

GN_DEFINE_CLASS(TracingNotificationObserver, GNObject) { }

namespace {

// Gives each test a fresh application, empty tables and installed hooks. It owns one reference to
// every observer made through makeObserver() and gives it back in TearDown, so a test that
// releases such an observer itself must first take it out of _observers.
class GNRunLoopObserverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trace().clear();
        actions().clear();
        labels().clear();
        // Registration goes through these hooks to GNEvent's stages. Without them
        // registerObserver() leaves the observer unregistered.
        GNSetRunLoopObserverHooks(&GNEvent::addRunLoopObserver, &GNEvent::removeRunLoopObserver);
        // detach() hands over the single reference, which TearDown releases.
        _application = TracingApplication::allocAndInit().detach();
    }

    void TearDown() override
    {
        // Observers leave their stages before their last fixture reference goes, and while the
        // hooks are still installed; the hooks are cleared at the very end for that reason.
        for (GNRunLoopObserver* observer : _observers) {
            if (observer->isRegistered())
                observer->unregisterObserver();
            observer->release();
        }
        actions().clear();
        labels().clear();
        // Ends a panel that a test left running. The last case of the table in
        // ThePassFiresTheStagesAroundTheApplicationsSteps does leave one.
        _application->setModalRunning(false);
        _application->release();
        GNSetRunLoopObserverHooks(nullptr, nullptr);
    }

    // Owned by the fixture; not registered yet.
    GNRunLoopObserver* makeObserver(const char* label, int32_t stage)
    {
        GNRunLoopObserver* observer = GNRunLoopObserver::allocAndInit().detach();
        observer->setObservedActivities(stage);
        observer->setCallback(&traceCallback);
        labels()[observer] = label;
        _observers.push_back(observer);
        return observer;
    }

    // The stage is set in makeObserver(), before registering, because setObservedActivities()
    // raises on a registered observer.
    GNRunLoopObserver* registered(const char* label, int32_t stage)
    {
        GNRunLoopObserver* observer = makeObserver(label, stage);
        observer->registerObserver();
        return observer;
    }

    // One observer on each of the ten stages, labelled by its stage.
    void registerOnEveryStage()
    {
        // The label is the same for all; the stage number that traceCallback appends tells them
        // apart, giving "S@0" to "S@9".
        for (int32_t stage = 0; stage < 10; ++stage)
            registered("S", stage);
    }

    // A pass with a key event made (and kept) outside the pass's pool.
    void passWithEventOfType(int32_t type)
    {
        // The new event belongs to this pool. The extra retain carries it past the pool's release,
        // so the pass gets an event that no pool drain can free, and the final release balances
        // it. A type other than key down becomes a mouse event at (10, 20).
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        GNEvent* event = type == GNEventTypeKeyDown
            ? GNEvent::createKeyEvent(type, GNString::createWithCString("a"), 0, u'A')
            : GNEvent::createMouseEvent(type, 10, 20, 1, 1, 0);
        event->retain();
        pool->release();
        GNEventFinishEvent(event);
        event->release();
    }

    TracingApplication* _application = nullptr;
    // In order of creation, which lets a test pick an observer by index. Unregistering does not
    // remove an entry.
    std::vector<GNRunLoopObserver*> _observers;
};

using Trace = std::vector<std::string>;

} // namespace

TEST_F(GNRunLoopObserverTest, FiringCallsTheDelegateFirstThenTheCallback)
{
    GNRunLoopObserver* observer = makeObserver("callback", 4);
    TracingDelegate* delegate = TracingDelegate::allocAndInit().detach();
    observer->setDelegate(delegate);
    // One reference is the test's and one the observer's. Setting the same delegate again must
    // leave the count at 2, neither adding a reference nor dropping one.
    EXPECT_EQ(delegate->getRetainCount(), 2);
    observer->setDelegate(delegate);
    EXPECT_EQ(delegate->getRetainCount(), 2);

    observer->fire(4);
    EXPECT_EQ(trace(), (Trace { "delegate@4", "callback@4" }));

    observer->setDelegate(nullptr);
    EXPECT_EQ(delegate->getRetainCount(), 1);
    trace().clear();
    // The observer was made for stage 4 and was never registered. fire() still calls out and
    // passes on the number it is given, hence "callback@7".
    observer->fire(7);
    EXPECT_EQ(trace(), (Trace { "callback@7" }));

    // Releasing the observer gives the delegate back.
    GNRunLoopObserver* owner = GNRunLoopObserver::allocAndInit().detach();
    // This observer is not in _observers, so the test releases it. The count goes from 1 to 2 here
    // and back to 1 when the observer dies.
    owner->setDelegate(delegate);
    owner->release();
    EXPECT_EQ(delegate->getRetainCount(), 1);
    delegate->release();
}

TEST_F(GNRunLoopObserverTest, ANewObserverRepeatsAndHasAnEmptyUserInfoMadeOnce)
{
    GNRunLoopObserver* observer = GNRunLoopObserver::allocAndInit().detach();
    EXPECT_TRUE(observer->getRepeats());
    EXPECT_FALSE(observer->isRegistered());
    GNDictionary* userInfo = observer->getUserInfo();
    ASSERT_NE(userInfo, nullptr);
    EXPECT_EQ(userInfo->getCount(), 0);
    // The same pointer comes back, so the dictionary is created once and not on every call.
    EXPECT_EQ(observer->getUserInfo(), userInfo);
    observer->release();
}

TEST_F(GNRunLoopObserverTest, TheStageCanChangeOnlyWhileNotRegistered)
{
    GNRunLoopObserver* observer = registered("o", 3);
    ASSERT_TRUE(observer->isRegistered());
    // raisedBy() captures the exception; the reason has to contain the text of the violated
    // condition. The stage must still be 3 afterwards, so the check comes before the assignment.
    // An empty name, as expected further down, means nothing was raised.
    Raised raised = raisedBy([&] { observer->setObservedActivities(5); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("!isRegistered()"), std::string::npos) << raised.reason;
    EXPECT_EQ(observer->getObservedActivities(), 3);

    observer->unregisterObserver();
    EXPECT_FALSE(observer->isRegistered());
    EXPECT_EQ(raisedBy([&] { observer->setObservedActivities(5); }).name, "");
    EXPECT_EQ(observer->getObservedActivities(), 5);
}

TEST_F(GNRunLoopObserverTest, WithoutHooksRegisteringDoesNothing)
{
    // Takes away the hooks that SetUp installed.
    GNSetRunLoopObserverHooks(nullptr, nullptr);
    GNRunLoopObserver* observer = makeObserver("silent", 0);
    observer->registerObserver();
    EXPECT_FALSE(observer->isRegistered());
    GNEvent::fireRunLoopObservers(nullptr, 0);
    EXPECT_TRUE(trace().empty());

    // Once the hooks are there, unregistering the never-registered observer
    // is harmless.
    GNSetRunLoopObserverHooks(&GNEvent::addRunLoopObserver, &GNEvent::removeRunLoopObserver);
    observer->unregisterObserver();
    GNEvent::fireRunLoopObservers(nullptr, 0);
    EXPECT_TRUE(trace().empty());
}

TEST_F(GNRunLoopObserverTest, AStageFiresTheLastRegisteredFirstAndObserversRepeat)
{
    registered("a", 2);
    GNRunLoopObserver* b = registered("b", 2);
    registered("c", 2);
    // Sits on stage 3 and must stay silent while stage 2 fires.
    registered("elsewhere", 3);

    // Two firings in a row show that observers stay registered after the first, each round running
    // from c back to a.
    GNEvent::fireRunLoopObservers(nullptr, 2);
    GNEvent::fireRunLoopObservers(nullptr, 2);
    EXPECT_EQ(trace(), (Trace { "c@2", "b@2", "a@2", "c@2", "b@2", "a@2" }));

    trace().clear();
    b->unregisterObserver();
    GNEvent::fireRunLoopObservers(nullptr, 2);
    EXPECT_EQ(trace(), (Trace { "c@2", "a@2" }));

    // Registering twice does not make an observer fire twice.
    trace().clear();
    // Index 2 is c, since the observers were made in the order a, b, c, elsewhere and b kept its
    // slot after unregistering.
    GNRunLoopObserver* c = _observers[2];
    c->registerObserver();
    GNEvent::fireRunLoopObservers(nullptr, 2);
    EXPECT_EQ(trace(), (Trace { "c@2", "a@2" }));
}

// The stage must cope with its list changing under it. With a, b and c registered in that order, c
// fires first. If c removes a, the round is c, b, because a is dropped before its turn. If b
// removes c, which has already fired, the round still goes on to a, and c is absent only from the
// next one.
TEST_F(GNRunLoopObserverTest, ObserversMayUnregisterWhileTheirStageFires)
{
    struct Case {
        const char* what;
        const char* actor;
        std::vector<const char*> unregisters;
        bool releasesItself;  // the actor's owner lets go of it as well
        Trace first;
        Trace second;
    };
    const Case kCases[] = {
        { "itself", "b", { "b" }, false, { "c@1", "b@1", "a@1" }, { "c@1", "a@1" } },
        { "one not yet fired", "c", { "a" }, false, { "c@1", "b@1" }, { "c@1", "b@1" } },
        { "one already fired", "b", { "c" }, false, { "c@1", "b@1", "a@1" }, { "b@1", "a@1" } },
        { "itself, released by its owner", "b", { "b" }, true, { "c@1", "b@1", "a@1" }, { "c@1", "a@1" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, GNRunLoopObserver*> byLabel;
        for (const char* label : { "a", "b", "c" })
            byLabel[label] = registered(label, 1);
        GNRunLoopObserver* actor = byLabel[c.actor];
        // The actor may still be registered in the second round, where it should only be traced
        // and not act again.
        bool acted = false;
        // The lambda refers to locals of this loop iteration, so its entry must be erased before
        // the iteration ends.
        actions()[actor] = [&](GNRunLoopObserver* self, int32_t) {
            if (acted)
                return;
            acted = true;
            for (const char* label : c.unregisters)
                byLabel[label]->unregisterObserver();
            if (c.releasesItself) {
                // Taken out of the fixture's list first, or TearDown would release it a second
                // time. The actor gives up the fixture's reference in the middle of its own
                // callback, and the stage must still go on to fire a.
                std::erase(_observers, self);
                self->release();
            }
        };
        trace().clear();
        GNEvent::fireRunLoopObservers(nullptr, 1);
        EXPECT_EQ(trace(), c.first);
        trace().clear();
        GNEvent::fireRunLoopObservers(nullptr, 1);
        EXPECT_EQ(trace(), c.second);
        // Forget the actor before its address can be handed to a new observer.
        actions().erase(actor);
        // Empties stage 1 for the next case, which registers three observers of its own. The old
        // ones stay in _observers until TearDown.
        for (auto& [label, observer] : byLabel) {
            // The test has given up its reference to this observer, so the pointer must not be
            // used any more.
            if (c.releasesItself && label == c.actor)
                continue;
            if (observer->isRegistered())
                observer->unregisterObserver();
        }
    }
}

TEST_F(GNRunLoopObserverTest, AFailingObserverDoesNotStopTheStage)
{
    registered("a", 6);
    GNRunLoopObserver* failing = registered("failing", 6);
    registered("c", 6);
    // The failing observer is the middle one: c has fired before it, and a can only appear in the
    // trace if the exception is caught for each observer and the round continues.
    actions()[failing] = [](GNRunLoopObserver*, int32_t) {
        GNException::raiseWithFormat("GNTestException", "stage %d fails", 6);
    };
    LogCapture log;
    GNEvent::fireRunLoopObservers(nullptr, 6);
    EXPECT_EQ(trace(), (Trace { "c@6", "failing@6", "a@6" }));
    EXPECT_TRUE(log.contains("Exception GNTestException in a run-loop observer"));
}

TEST_F(GNRunLoopObserverTest, AnObserverOfNoStageIsRefused)
{
    LogCapture log;
    GNRunLoopObserver* observer = registered("nowhere", 12);
    EXPECT_TRUE(log.contains("GNEvent::addRunLoopObserver(): there is no stage 12."));
    // The valid stages are 0 to 9. Firing them all shows that the refused observer did not land on
    // another stage, and firing 12 shows that an unknown stage number calls nobody.
    for (int32_t stage = 0; stage < 10; ++stage)
        GNEvent::fireRunLoopObservers(nullptr, stage);
    GNEvent::fireRunLoopObservers(nullptr, 12);
    EXPECT_TRUE(trace().empty());
    observer->unregisterObserver();
}

// Runs the whole pass for different events and compares complete traces. Stages 2 and 3 appear
// only around a queued notification. Stages 7 to 9 need a key down or mouse up and no modal
// window. A pass without an event still drains and reaches finishPass, but silently. A key down
// with a notification waiting gives S@0, idle, S@1, S@2, notification, S@3, S@4, S@5,
// updateWindows, S@6, S@7, S@8, S@9, finishPass.
TEST_F(GNRunLoopObserverTest, ThePassFiresTheStagesAroundTheApplicationsSteps)
{
    enum class Kind { None, KeyDown, MouseDown, MouseMoved, MouseUp, Timer };
    struct Case {
        const char* what;
        Kind kind;
        bool queued;        // a notification waits in the default center
        bool modalRunning;  // a panel or modal window runs
        Trace expected;
    };
    const Trace head = { "S@0", "idle", "S@1" };
    const Trace queuedPart = { "S@2", "notification", "S@3" };
    const Trace update = { "S@4", "S@5", "updateWindows", "S@6" };
    const Trace drain = { "S@7", "S@8", "S@9", "finishPass" };
    auto join = [](std::initializer_list<Trace> parts) {
        Trace all;
        for (const Trace& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const Case kCases[] = {
        { "key down", Kind::KeyDown, false, false, join({ head, update, drain }) },
        { "key down with a queued notification", Kind::KeyDown, true, false,
            join({ head, queuedPart, update, drain }) },
        { "mouse up", Kind::MouseUp, false, false, join({ head, update, drain }) },
        { "mouse down: no drain", Kind::MouseDown, false, false, join({ head, update }) },
        { "mouse moved: no drain", Kind::MouseMoved, false, false, join({ head, update }) },
        { "timer: no drain", Kind::Timer, true, false, join({ head, queuedPart, update }) },
        { "no event: drain and close without stages", Kind::None, false, false,
            join({ head, update, { "finishPass" } }) },
        { "key down under a modal window", Kind::KeyDown, false, true, join({ head, update }) },
        { "no event under a modal window", Kind::None, true, true, join({ head, queuedPart, update }) },
    };
    // Registered once for all cases, as observers repeat.
    registerOnEveryStage();
    TracingNotificationObserver* listener = TracingNotificationObserver::allocAndInit().detach();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GNString* name = GNString::createRetainedWithCString("PassTest").detach();
    center->addObserver(listener, name, nullptr);

    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        _application->setModalRunning(c.modalRunning);
        if (c.queued)
            center->postNotificationWithName(name, center);
        // An object only the pool keeps: whether it survives the pass tells
        // whether the pool was drained.
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        // The count is 2 after the retain, and autorelease() promises one of the two to the pool.
        // A count of 1 after the pass therefore means the pool was drained, and 2 means it was
        // left alone.
        GNObject* pooled = GNObject::allocAndInit().detach();
        pooled->retain();
        pooled->autorelease();
        GNEvent* event = nullptr;
        switch (c.kind) {
        case Kind::None: break;
        case Kind::KeyDown: event = GNEvent::createKeyEvent(GNEventTypeKeyDown, nullptr, 0, u'A'); break;
        case Kind::MouseDown: event = GNEvent::createMouseEvent(GNEventTypeMouseDown, 1, 2, 1, 1, 0); break;
        case Kind::MouseMoved: event = GNEvent::createMouseEvent(GNEventTypeMouseMoved, 1, 2, 0, 0, 0); break;
        case Kind::MouseUp: event = GNEvent::createMouseEvent(GNEventTypeMouseUp, 1, 2, 0, 1, 0); break;
        case Kind::Timer: event = GNEvent::getTimerEvent(); break;
        }
        // The event lies in the same pool, so without this a draining pass would free it while it
        // is still in use.
        if (event)
            event->retain();
        // Cleared after posting, so a "notification" entry can only come from delivery during the
        // pass.
        trace().clear();
        GNEventFinishEvent(event);
        EXPECT_EQ(trace(), c.expected);
        // Draining and finishPass go together: both happen or neither does, even where stages 7 to
        // 9 stay silent.
        bool drained = pooled->getRetainCount() == 1;
        bool closed = !trace().empty() && trace().back() == "finishPass";
        EXPECT_EQ(drained, closed);
        EXPECT_FALSE(center->hasQueuedNotifications());
        if (event)
            event->release();
        // Drops the pool's share if the pass did not, so the count is 1 either way before the last
        // release.
        pool->release();
        pooled->release();
    }
    // The listener leaves the default center before the test gives up its reference.
    center->removeObserver(listener, nullptr, nullptr);
    listener->release();
    name->release();
}

// At stage 0 the observer hands in a second event while the first pass is still running. If that
// were accepted, stage 0 would fire again and "outer@0" would appear more than once; the trace
// must show a single pass.
TEST_F(GNRunLoopObserverTest, ThePassDoesNotRunInsideItself)
{
    GNRunLoopObserver* nested = registered("outer", 0);
    registered("S", 9);
    actions()[nested] = [](GNRunLoopObserver*, int32_t) {
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        GNEventFinishEvent(GNEvent::createMouseEvent(GNEventTypeMouseUp, 500, 600, 0, 1, 0));
        pool->release();
    };
    // The last location is kept outside the test, so it is compared with its earlier value and not
    // with a fixed one. The outer key event does not change it either.
    GNPoint before = GNEvent::getLastMouseLocation();
    passWithEventOfType(GNEventTypeKeyDown);
    EXPECT_EQ(trace(), (Trace { "outer@0", "idle", "updateWindows", "S@9", "finishPass" }));
    // The ignored event's location was not recorded either.
    EXPECT_EQ(GNEvent::getLastMouseLocation().x, before.x);
    EXPECT_EQ(GNEvent::getLastMouseLocation().y, before.y);

    // The pass runs again once the first is over.
    trace().clear();
    // The observer stays registered and traced; traceCallback skips the empty action.
    actions()[nested] = nullptr;
    passWithEventOfType(GNEventTypeKeyDown);
    EXPECT_EQ(trace(), (Trace { "outer@0", "idle", "updateWindows", "S@9", "finishPass" }));
}

TEST_F(GNRunLoopObserverTest, ThePassKeepsTheLocationOfMouseEventsOnly)
{
    struct Case {
        const char* what;
        int32_t type;
        float x;
        float y;
        bool recorded;
    };
    // Every event is built by createMouseEvent(), so even the key and timer events carry a
    // location and the type alone decides. After the mouse down at (10, 20), the key down at (0,
    // 0) leaves (10, 20) in place; after the move to (30, 40), the timer at (99, 99) leaves (30,
    // 40).
    const Case kCases[] = {
        { "mouse down", GNEventTypeMouseDown, 10, 20, true },
        { "key down", GNEventTypeKeyDown, 0, 0, false },
        { "mouse moved", GNEventTypeMouseMoved, 30, 40, true },
        { "timer", GNEventTypeTimer, 99, 99, false },
        { "mouse up", GNEventTypeMouseUp, 50, 60, true },
    };
    GNPoint expected = GNEvent::getLastMouseLocation();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        GNEvent* event = GNEvent::createMouseEvent(c.type, c.x, c.y, 1, 1, 0);
        event->retain();
        pool->release();
        GNEventFinishEvent(event);
        if (c.recorded)
            expected = GNPoint { c.x, c.y };
        EXPECT_EQ(GNEvent::getLastMouseLocation().x, expected.x);
        EXPECT_EQ(GNEvent::getLastMouseLocation().y, expected.y);
        event->release();
    }
}

TEST_F(GNRunLoopObserverTest, AFailingIdleStepDoesNotEndThePass)
{
    // The trace starts at S@1 because nothing is registered on stage 0 and "idle" is never
    // written. Stage 1 and all later steps still have to follow the failure.
    _application->failsInIdle = true;
    registered("S", 1);
    registered("S", 9);
    LogCapture log;
    passWithEventOfType(GNEventTypeKeyDown);
    EXPECT_EQ(trace(), (Trace { "S@1", "updateWindows", "S@9", "finishPass" }));
    EXPECT_TRUE(log.contains("Exception GNTestException in the idle step of the end-of-event pass"));
}

TEST_F(GNRunLoopObserverTest, TheTimerEventIsOneSharedEventOfTypeTimer)
{
    GNEvent* timerEvent = GNEvent::getTimerEvent();
    ASSERT_NE(timerEvent, nullptr);
    EXPECT_EQ(timerEvent->getType(), GNEventTypeTimer);
    // The same pointer on both calls. The test did not retain the event, so it does not release
    // it.
    EXPECT_EQ(GNEvent::getTimerEvent(), timerEvent);
}

TEST_F(GNRunLoopObserverTest, EventsKeepWhatTheyWereMadeWith)
{
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    // Both coordinates can be held exactly in a float, so comparing them with EXPECT_EQ is sound.
    // The arguments after the location are click count, button and key flags.
    GNEvent* mouse = GNEvent::createMouseEvent(GNEventTypeMouseDown, 12.5f, -3, 2, 3, 0x10);
    EXPECT_EQ(mouse->getType(), GNEventTypeMouseDown);
    EXPECT_EQ(mouse->getMouseLocation().x, 12.5f);
    EXPECT_EQ(mouse->getMouseLocation().y, -3.0f);
    EXPECT_EQ(mouse->getClickCount(), 2);
    EXPECT_EQ(mouse->getMouseButton(), 3);
    EXPECT_EQ(mouse->getKeyFlags(), 0x10);

    // Made with a reference of its own, outside the pool, so its count shows what the event does:
    // 2 while the event holds it, and 1 once the pool's release has destroyed the event. Neither
    // event may be used after that release.
    GNString* sequence = GNString::createRetainedWithCString("q").detach();
    GNEvent* key = GNEvent::createKeyEvent(GNEventTypeKeyDown, sequence, 0x04, u'Q');
    EXPECT_EQ(key->getType(), GNEventTypeKeyDown);
    EXPECT_EQ(key->getKeySequence(), sequence);
    EXPECT_EQ(sequence->getRetainCount(), 2);
    EXPECT_EQ(key->getKeyFlags(), 0x04);
    EXPECT_EQ(key->getKeyTitleCharacter(), u'Q');
    pool->release();
    EXPECT_EQ(sequence->getRetainCount(), 1);
    sequence->release();
}

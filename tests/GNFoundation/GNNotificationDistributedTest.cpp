/*
 * Exercises notifications posted through the distributed center: a post made on one thread is
 * queued in the centers of the threads that observe it, and reaches an observer when that thread
 * fires its own queue. The fixture lets the test thread act as the user-interface thread, so its
 * platform message queue shows whether a post sent a wake-up. Observers copy what they get into
 * plain records, which the tests then compare by text, address and thread id. The tests share one
 * order: add the observer, post, look at the queues, fire, and remove the observer from its own
 * thread before releasing it.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "Platform/PlatformMessageQueue.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What one observer received, copied out while the notification lived.
struct Received {
    std::string name;
    // Addresses are kept as integers because they serve for comparing identity alone. The objects
    // may be gone when a test looks at the record, so they must not be turned back into pointers.
    uintptr_t nameAddress;
    uintptr_t sender;
    uintptr_t userInfoAddress;
    std::string tempo;  // the user info's "bpm" entry, or empty
    uint64_t threadId;
};

// One mutex guards the records of all observers. Both the writing in handleNotification and the
// copying in getReceived take it.
std::mutex gReceivedMutex;

} // namespace

// Keeps what it receives; observers on several threads write at once.
class ThreadObserver : public GNObject {
    GN_DECLARE_CLASS(ThreadObserver)
public:
    void handleNotification(GNNotification* notification) override
    {
        // Collects the temporaries made while copying, such as the "bpm" key string, so that they
        // are let go on the receiving thread before the method returns.
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        Received entry;
        entry.name = textOf(notification->getName());
        entry.nameAddress = reinterpret_cast<uintptr_t>(notification->getName());
        entry.sender = reinterpret_cast<uintptr_t>(notification->getSender());
        entry.userInfoAddress = reinterpret_cast<uintptr_t>(notification->getUserInfo());
        // A notification may come without user info, and tempo then stays empty. The cast is
        // unchecked and relies on the poster having stored a GNString under "bpm", as
        // postFromWorker does.
        if (GNDictionary* userInfo = notification->getUserInfo())
            entry.tempo = textOf(static_cast<GNString*>(userInfo->getObjectForKey(GNString::createWithCString("bpm"))));
        entry.threadId = GNThread::getCurrentThread()->getThreadId();
        pool->release();
        // The lock is taken after the copying is finished, so it covers just the push. The entry
        // holds strings and integers of its own and does not depend on the pool released above.
        std::lock_guard<std::mutex> guard(gReceivedMutex);
        received.push_back(entry);
    }

    // Hands out a copy made under the lock, so the caller can go through it while other threads
    // may still be adding to the original.
    std::vector<Received> getReceived()
    {
        std::lock_guard<std::mutex> guard(gReceivedMutex);
        return received;
    }

private:
    std::vector<Received> received;
};

GN_DEFINE_CLASS(ThreadObserver, GNObject) { }

namespace {

// The test thread plays the user-interface thread: it is marked as such and
// has a message queue, emptied before each test.
class GNNotificationDistributedTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // The flag has to be read before it is overwritten, since TearDown puts this value back.
        _wasMainThread = GNThread::getCurrentThread()->isMainThread();
        GNThread::getCurrentThread()->setMainThread(true);
        _queue = PlatformMessageQueue::getCurrentThreadQueue();
        PlatformMessage ignored;
        // Each successful peek takes one message out, and the loop ends when none is left. The
        // tests compare absolute counts, so a message left by an earlier test would make them
        // fail.
        while (_queue->peek(&ignored, true)) { }
    }

    void TearDown() override
    {
        // Also undoes the setMainThread(false) with which some tests take the mark away again.
        GNThread::getCurrentThread()->setMainThread(_wasMainThread);
        PoolTest::TearDown();
    }

    // Posts once from a new thread that is not the user-interface thread,
    // with a sender and user info of that thread. Answers the addresses of
    // what was posted.
    struct Posted {
        uintptr_t name;
        uintptr_t sender;
        uintptr_t userInfo;
    };
    // The worker is joined before the method returns, so the post is complete and the caller can
    // check the queues at once. The worker's pool has been released by then, so the returned
    // addresses are good for comparison and nothing else.
    static Posted postFromWorker(const char* name, const char* tempo)
    {
        Posted posted {};
        // Capturing by reference works because the join below comes before the parameters and the
        // result go out of scope.
        std::thread worker([&] {
            GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
            GNString* notificationName = GNString::createWithCString(name);
            GNObject* sender = GNObject::createObject();
            GNDictionary* userInfo = GNDictionary::createWithObjectsAndKeys(GNString::createWithCString(tempo),
                GNString::createWithCString("bpm"));
            GNNotificationCenter::getDistributedCenter()->postNotificationWithUserInfo(notificationName, sender,
                userInfo);
            // The addresses are noted before the pool is released, while the three objects still
            // exist.
            posted = { reinterpret_cast<uintptr_t>(notificationName), reinterpret_cast<uintptr_t>(sender),
                reinterpret_cast<uintptr_t>(userInfo) };
            pool->release();
        });
        worker.join();
        return posted;
    }

    // Takes the one message that must be waiting, the wake-up command, and
    // fires the queue as the user-interface thread's pass would.
    void takeTheOneWakeUp()
    {
        // The count is checked first, so that the wait below finds a message already there. A
        // failed assertion here leaves just this helper, without firing, and the caller's own
        // check of what arrived then fails too.
        ASSERT_EQ(_queue->getCount(), 1);
        PlatformMessage message;
        ASSERT_TRUE(_queue->wait(&message));
        EXPECT_EQ(message.kind, PlatformMessageKindCommand);
        EXPECT_EQ(message.first, GNRelayCommandFinishEvent);
        EXPECT_EQ(message.window, GNGetMainWindowHandle());
        // Taking the message delivers nothing by itself. The observers are called from here, on
        // the calling thread.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    }

    static GNString* str(const char* text) { return GNString::createWithCString(text); }

    PlatformMessageQueue* _queue = nullptr;
    bool _wasMainThread = false;
};

} // namespace

TEST_F(GNNotificationDistributedTest, TheSharedCenterIsOneDistributedCenter)
{
    GNNotificationCenter* center = GNNotificationCenter::getDistributedCenter();
    ASSERT_NE(center, nullptr);
    EXPECT_EQ(center, GNDistributedNotificationCenter::getSharedCenter());
    EXPECT_TRUE(center->isKindOfClassWithName("GNDistributedNotificationCenter"));
    EXPECT_TRUE(center->isKindOfClassWithName("GNNotificationCenter"));
    // The default center is the one that holds a thread's own queue, so the tests fire that one
    // and not the distributed center.
    EXPECT_NE(center, GNNotificationCenter::getDefaultCenter());
}

TEST_F(GNNotificationDistributedTest, AWorkerPostReachesEveryThreadAndWakesTheUserInterfaceOnce)
{
    constexpr int kHelpers = 3;
    ThreadObserver* mainObserver = ThreadObserver::allocAndInit().detach();
    GNNotificationCenter::getDistributedCenter()->addObserver(mainObserver, str("TempoChanged"), nullptr);

    // Helper threads observe in their own centers and fire their queues
    // themselves when told to.
    std::latch helpersReady(kHelpers);
    // The latches fix the order of the test. helpersReady holds the post back until all helpers
    // observe, fire keeps their queues untouched until the test thread has checked its own,
    // helpersDone says that their results are complete, and finish keeps the helpers alive and
    // registered until those results are copied.
    std::latch fire(1);
    std::latch helpersDone(kHelpers);
    std::latch finish(1);
    // Sized before the threads start, so that each helper writes its own element and the vector
    // never reallocates under them. The test thread reads the elements after waiting for
    // helpersDone.
    std::vector<ThreadObserver*> helperObservers(kHelpers, nullptr);
    std::vector<uint64_t> helperThreadIds(kHelpers, 0);
    std::vector<char> queuedBeforeFiring(kHelpers, 0);  // not vector<bool>: each thread writes its own element
    std::vector<std::thread> helpers;
    for (int i = 0; i < kHelpers; ++i) {
        helpers.emplace_back([&, i] {
            GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
            // The helper gives up its pointer through helperObservers. The test thread releases
            // the observer after the join.
            ThreadObserver* observer = ThreadObserver::allocAndInit().detach();
            helperObservers[i] = observer;
            helperThreadIds[i] = GNThread::getCurrentThread()->getThreadId();
            GNNotificationCenter::getDistributedCenter()->addObserver(observer, str("TempoChanged"), nullptr);
            helpersReady.count_down();
            fire.wait();
            GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
            // Read before firing, to show that the post waited in this thread's queue and was not
            // delivered from the posting thread.
            queuedBeforeFiring[i] = center->hasQueuedNotifications();
            center->fireQueuedNotifications();
            helpersDone.count_down();
            finish.wait();
            // Removal happens on the helper itself, because an observer is registered in the
            // center of the thread that added it.
            GNNotificationCenter::getDistributedCenter()->removeObserver(observer, nullptr, nullptr);
            pool->release();
        });
    }
    // A helper that had not registered yet would miss the post.
    helpersReady.wait();

    Posted posted = postFromWorker("TempoChanged", "120");

    // The checks run in lambdas, so that a failed assertion still lets the
    // helpers go and be joined.
    std::vector<Received> mine;
    [&] {
        // Exactly one wake-up, however many threads were reached.
        takeTheOneWakeUp();
        mine = mainObserver->getReceived();
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(mine[0].name, "TempoChanged");
        EXPECT_EQ(mine[0].tempo, "120");
        // The sender is handed on as the same object, whereas the name and the user info are
        // copied for the receiving thread.
        EXPECT_EQ(mine[0].sender, posted.sender);
        // The user-interface thread got a name and user info of its own.
        EXPECT_NE(mine[0].nameAddress, posted.name);
        EXPECT_NE(mine[0].userInfoAddress, posted.userInfo);
        EXPECT_EQ(mine[0].threadId, GNThread::getCurrentThread()->getThreadId());
    }();

    fire.count_down();
    helpersDone.wait();
    std::vector<std::vector<Received>> theirs;
    // The results are fetched while the helpers still wait at finish, before any of them starts to
    // remove its observer.
    for (ThreadObserver* observer : helperObservers)
        theirs.push_back(observer->getReceived());
    finish.count_down();
    for (std::thread& helper : helpers)
        helper.join();
    for (ThreadObserver* observer : helperObservers)
        observer->release();

    // Starts with the address seen by the user-interface thread and grows by one with each helper.
    // A helper is thus compared with all before it, which makes 1 + 2 + 3 = 6 comparisons for
    // three helpers.
    std::vector<uintptr_t> names;
    for (const Received& received : mine)
        names.push_back(received.nameAddress);
    for (int i = 0; i < kHelpers; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(queuedBeforeFiring[i]);
        // A fatal failure may return straight from the test here, since the helpers have already
        // been joined.
        ASSERT_EQ(theirs[i].size(), 1u);
        EXPECT_EQ(theirs[i][0].name, "TempoChanged");
        EXPECT_EQ(theirs[i][0].tempo, "120");
        EXPECT_EQ(theirs[i][0].sender, posted.sender);
        EXPECT_EQ(theirs[i][0].threadId, helperThreadIds[i]);
        // No two threads share a name object.
        for (uintptr_t other : names)
            EXPECT_NE(theirs[i][0].nameAddress, other);
        names.push_back(theirs[i][0].nameAddress);
    }
    // The single wake-up was taken above. Helpers firing their queues must not have added another
    // message.
    EXPECT_EQ(_queue->getCount(), 0);
    GNNotificationCenter::getDistributedCenter()->removeObserver(mainObserver, nullptr, nullptr);
    mainObserver->release();
}

TEST_F(GNNotificationDistributedTest, APostOnTheUserInterfaceThreadQueuesWithoutWakingIt)
{
    ThreadObserver* observer = ThreadObserver::allocAndInit().detach();
    GNNotificationCenter* distributed = GNNotificationCenter::getDistributedCenter();
    distributed->addObserver(observer, str("Local"), nullptr);
    GNObject* sender = GNObject::createObject();
    // Kept in a variable because the address of this very string is compared after delivery.
    GNString* name = str("Local");
    distributed->postNotificationWithName(name, sender);

    // The posting thread is the user-interface thread itself, so there is nobody to wake. The
    // notification still waits in the queue until it is fired.
    EXPECT_EQ(_queue->getCount(), 0);
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    EXPECT_TRUE(center->hasQueuedNotifications());
    center->fireQueuedNotifications();
    std::vector<Received> received = observer->getReceived();
    ASSERT_EQ(received.size(), 1u);
    // Its own thread's center gets what was posted as it is.
    EXPECT_EQ(received[0].nameAddress, reinterpret_cast<uintptr_t>(name));
    EXPECT_EQ(received[0].sender, reinterpret_cast<uintptr_t>(sender));
    distributed->removeObserver(observer, nullptr, nullptr);
    observer->release();
}

TEST_F(GNNotificationDistributedTest, RefusedPostsChangeNothing)
{
    ThreadObserver* observer = ThreadObserver::allocAndInit().detach();
    GNNotificationCenter* distributed = GNNotificationCenter::getDistributedCenter();
    distributed->addObserver(observer, str("Refused"), nullptr);
    GNObject* sender = GNObject::createObject();
    // Each row breaks one condition and keeps the others valid, so the logged text can be tied to
    // that condition.
    struct Case {
        const char* what;
        GNString* name;
        GNObject* sender;
        int32_t style;
        const char* logged;
    };
    const Case kCases[] = {
        { "posting now", str("Refused"), sender, GNPostNow,
            "GNDistributedNotificationCenter::postNotification(..., GNPostNow) is not supported. Use GNPostWhenIdle." },
        { "no name", nullptr, sender, GNPostWhenIdle,
            "GNNotificationCenter: Cannot post notification with notificationName == 0" },
        { "no sender", str("Refused"), nullptr, GNPostWhenIdle,
            "GNNotificationCenter: Cannot post notification with sender == 0" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each row, so that the count of one below concerns this post alone.
        LogCapture log;
        // Posting from another thread matters: an accepted post would leave a wake-up in the
        // queue, as the worker test shows, so an empty queue proves the refusal.
        std::thread worker([&] { distributed->postNotification(c.name, c.sender, nullptr, c.style, 3); });
        worker.join();
        EXPECT_EQ(log.count(c.logged), 1);
        EXPECT_FALSE(GNNotificationCenter::getDefaultCenter()->hasQueuedNotifications());
        EXPECT_TRUE(observer->getReceived().empty());
        EXPECT_EQ(_queue->getCount(), 0);
    }
    distributed->removeObserver(observer, nullptr, nullptr);
    observer->release();
}

TEST_F(GNNotificationDistributedTest, WithoutAUserInterfaceThreadTheWakeUpIsLogged)
{
    // From here on the test thread no longer counts as the user-interface thread, so the wake-up
    // has no thread to go to.
    GNThread::getCurrentThread()->setMainThread(false);
    ThreadObserver* observer = ThreadObserver::allocAndInit().detach();
    GNNotificationCenter::getDistributedCenter()->addObserver(observer, str("Orphan"), nullptr);
    LogCapture log;
    postFromWorker("Orphan", "90");
    // Failing to send the wake-up is reported in the log and leaves no message behind, but it does
    // not undo the queueing.
    EXPECT_TRUE(log.contains("Cannot create notification event."));
    EXPECT_EQ(_queue->getCount(), 0);
    // The post itself still reached this thread's queue.
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(observer->getReceived().size(), 1u);
    GNNotificationCenter::getDistributedCenter()->removeObserver(observer, nullptr, nullptr);
    observer->release();
}

TEST_F(GNNotificationDistributedTest, ObserversRegisterInTheirOwnThreadsCenter)
{
    ThreadObserver* observer = ThreadObserver::allocAndInit().detach();
    GNNotificationCenter* distributed = GNNotificationCenter::getDistributedCenter();
    GNNotificationCenter* mine = GNNotificationCenter::getDefaultCenter();
    GNObject* sender = GNObject::createObject();
    distributed->addObserver(observer, str("Here"), nullptr);
    // GNPostNow delivers during the call, without firing a queue. That the observer gets this post
    // from the thread's default center shows that the distributed center had registered it there.
    mine->postNotification(str("Here"), sender, nullptr, GNPostNow, 0);
    EXPECT_EQ(observer->getReceived().size(), 1u);

    distributed->removeObserver(observer, str("Here"), nullptr);
    mine->postNotification(str("Here"), sender, nullptr, GNPostNow, 0);
    // The count stays at 1, so the removal through the distributed center reached the same default
    // center.
    EXPECT_EQ(observer->getReceived().size(), 1u);
    observer->release();
}

TEST_F(GNNotificationDistributedTest, WithoutAUserInterfaceThreadRequestsFailAndLeaveNothing)
{
    GNThread::getCurrentThread()->setMainThread(false);
    EXPECT_FALSE(GNRequestFinishEvent());
    EXPECT_FALSE(GNRequestNotification("Nobody"));
    // A null name is answered with false like the other requests, and none of the three may leave
    // a message in the queue.
    EXPECT_FALSE(GNRequestNotification(nullptr));
    EXPECT_EQ(_queue->getCount(), 0);
}

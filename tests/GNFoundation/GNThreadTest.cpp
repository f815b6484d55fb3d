#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNCondition.h"
#include "GNFoundation/GNLock.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformThread.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

// Counts its frees.
class ThreadEndProbe : public GNObject {
    GN_DECLARE_CLASS(ThreadEndProbe)
public:
    static std::atomic<int>& frees()
    {
        static std::atomic<int> count { 0 };
        return count;
    }
    ~ThreadEndProbe() override { ++frees(); }
};

GN_DEFINE_CLASS(ThreadEndProbe, GNObject) { }

// The sender of a queued notification: its teardown autoreleases a probe,
// as a window's teardown autoreleases what it builds on the way.
class AutoreleasingSender : public GNObject {
    GN_DECLARE_CLASS(AutoreleasingSender)
public:
    ~AutoreleasingSender() override { ++ThreadEndProbe::frees(); }

protected:
    void releaseObjects() override
    {
        ThreadEndProbe::create();
        GNObject::releaseObjects();
    }
};

GN_DEFINE_CLASS(AutoreleasingSender, GNObject) { }

namespace {

using GNThreadTest = PoolTest;

// On the calling thread: queues a notification sent by a new object that
// nothing else holds, under a pool that is gone before the thread ends.
void queueANotificationHoldingTheOnlyReference()
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<AutoreleasingSender> sender = AutoreleasingSender::allocAndInit();
    GNNotificationCenter::getDefaultCenter()->postNotificationWithStyle(
        GNString::createWithCString("ThreadEndTest"), sender.get(), nullptr, GNPostWhenIdle);
}

// On the calling thread: registers it for real-time work, as a device's
// callback thread does on its first buffer, leaves a probe in the real-time
// pool and ends without unregistering, as a driver's thread may.
void endRealTimeWithAProbeInItsPool()
{
    GNThread::registerRealTimeThread(8);
    ThreadEndProbe::create();
}

bool tableContains(GNThread* record)
{
    GNLockThreadTable();
    bool found = false;
    for (int i = 0; i < GNGetThreadCount(); ++i)
        found = found || GNGetThreadAtIndex(i) == record;
    GNUnlockThreadTable();
    return found;
}

} // namespace

TEST_F(GNThreadTest, EachThreadHasOneRecord)
{
    GNThread* mine = GNThread::getCurrentThread();
    EXPECT_EQ(GNThread::getCurrentThread(), mine);
    EXPECT_TRUE(tableContains(mine));

    GNThread* other = nullptr;
    bool otherStable = false;
    std::thread foreign([&] {
        other = GNThread::getCurrentThread();
        otherStable = GNThread::getCurrentThread() == other;
    });
    foreign.join();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, mine);
    EXPECT_TRUE(otherStable);
}

TEST_F(GNThreadTest, AStartedThreadIsInTheTableWhenStartReturns)
{
    struct Shared {
        GNCondition* go;
        std::atomic<GNThread*> seen { nullptr };
    } shared;
    shared.go = GNCondition::allocAndInit().detach();
    GNThread* thread = GNThread::detachNewThread(
        [](void* argument) {
            auto* s = static_cast<Shared*>(argument);
            s->seen = GNThread::getCurrentThread();
            s->go->wait();
        },
        &shared);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->getRetainCount() >= 1, true);
    EXPECT_TRUE(tableContains(thread));
    shared.go->signal();
    thread->join();
    EXPECT_EQ(shared.seen.load(), thread);
    EXPECT_FALSE(thread->isRunning());
    thread->release();
    shared.go->release();
}

TEST_F(GNThreadTest, ReleasingARecordTakesItOutOfTheTable)
{
    GNThread* thread = GNThread::detachNewThread([](void*) {}, nullptr);
    ASSERT_NE(thread, nullptr);
    thread->join();
    GNThread* address = thread;
    thread->release();
    EXPECT_FALSE(tableContains(address));
}

TEST_F(GNThreadTest, RunningFlagIsSetOnlyWhileTheFunctionRuns)
{
    struct Shared {
        GNCondition* started;
        GNCondition* finish;
    } shared { GNCondition::allocAndInit().detach(), GNCondition::allocAndInit().detach() };
    GNThread* thread = GNThread::detachNewThread(
        [](void* argument) {
            auto* s = static_cast<Shared*>(argument);
            s->started->signal();
            s->finish->wait();
        },
        &shared);
    shared.started->wait();
    EXPECT_TRUE(thread->isRunning());
    shared.finish->signal();
    thread->join();
    EXPECT_FALSE(thread->isRunning());
    thread->release();
    shared.started->release();
    shared.finish->release();
}

// The two ways a thread comes to the runtime: one it only meets (a device's
// callback thread) and one it starts. Each runs the work and ends.
const struct ThreadKind {
    const char* what;
    void (*run)(void (*work)());
} kThreadKinds[] = {
    { "a thread the runtime met",
        [](void (*work)()) {
            std::thread foreign(work);
            foreign.join();
        } },
    { "a thread the runtime started",
        [](void (*work)()) {
            GNThread* thread
                = GNThread::detachNewThread([](void* argument) { (*static_cast<void (**)()>(argument))(); }, &work);
            ASSERT_NE(thread, nullptr);
            thread->join();
            thread->release();
        } },
};

// A thread that ends with notifications still queued lets go of them under a
// pool of its own: what they held is freed, and so is what its teardown
// autoreleased (with no pool in place it would never be).
TEST_F(GNThreadTest, AnEndingThreadFreesWhatItsQueuedNotificationsHeld)
{
    for (const ThreadKind& kind : kThreadKinds) {
        SCOPED_TRACE(kind.what);
        ThreadEndProbe::frees() = 0;
        kind.run(&queueANotificationHoldingTheOnlyReference);
        // The sender and the probe its teardown autoreleased.
        EXPECT_EQ(ThreadEndProbe::frees().load(), 2);
    }
}

// A thread registered for real-time work that ends without unregistering
// still empties and releases its real-time pool.
TEST_F(GNThreadTest, AnEndingRealTimeThreadFreesWhatItsPoolHeld)
{
    for (const ThreadKind& kind : kThreadKinds) {
        SCOPED_TRACE(kind.what);
        ThreadEndProbe::frees() = 0;
        kind.run(&endRealTimeWithAProbeInItsPool);
        EXPECT_EQ(ThreadEndProbe::frees().load(), 1);
    }
}

TEST_F(GNThreadTest, TimeCriticalPriorityReachesTheRecordsThread)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a real-time policy needs rights this user lacks";
    struct Shared {
        GNCondition* ready;
        GNCondition* applied;
        std::atomic<int> policy { -1 };
    } shared { GNCondition::allocAndInit().detach(), GNCondition::allocAndInit().detach() };
    GNThread* thread = GNThread::detachNewThread(
        [](void* argument) {
            auto* s = static_cast<Shared*>(argument);
            s->ready->signal();
            s->applied->wait();
            sched_param param {};
            int policy = -1;
            pthread_getschedparam(pthread_self(), &policy, &param);
            s->policy = policy;
        },
        &shared);
    shared.ready->wait();
    thread->setPriority(63);
    shared.applied->signal();
    thread->join();
    EXPECT_EQ(shared.policy.load(), SCHED_FIFO);
    thread->release();
    shared.ready->release();
    shared.applied->release();
}

TEST_F(GNThreadTest, MainThreadFlagBelongsToTheRecord)
{
    GNThread* mine = GNThread::getCurrentThread();
    EXPECT_FALSE(mine->isMainThread());
    mine->setMainThread(true);
    EXPECT_TRUE(GNThread::getCurrentThread()->isMainThread());
    bool otherIsMain = true;
    std::thread foreign([&] { otherIsMain = GNThread::getCurrentThread()->isMainThread(); });
    foreign.join();
    EXPECT_FALSE(otherIsMain);
    mine->setMainThread(false);
}

TEST_F(GNThreadTest, SleepRefusesNegativeTimes)
{
    Raised raised = raisedBy([] { GNThreadSleep(-0.5); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("seconds >= 0"), std::string::npos);
    EXPECT_TRUE(raisedBy([] { GNThreadSleep(0.0015); }).name.empty());
}

TEST_F(GNThreadTest, LocksAreReentrantAndExclusive)
{
    GNLock* lock = GNLock::allocAndInit().detach();
    lock->lock();
    EXPECT_TRUE(lock->tryLock());  // the owner may take it again
    lock->unlock();

    bool otherGotIt = true;
    std::thread other([&] { otherGotIt = lock->tryLock(); });
    other.join();
    EXPECT_FALSE(otherGotIt);

    lock->unlock();
    std::thread again([&] {
        otherGotIt = lock->tryLock();
        if (otherGotIt)
            lock->unlock();
    });
    again.join();
    EXPECT_TRUE(otherGotIt);

    EXPECT_EQ(raisedBy([&] { lock->isLocked(); }).name, "GNNotImplementedException");
    lock->release();
}

TEST_F(GNThreadTest, LockKeepsCountersConsistentAcrossThreads)
{
    GNLock* lock = GNLock::allocAndInit().detach();
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                lock->lock();
                lock->lock();
                ++counter;
                lock->unlock();
                lock->unlock();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 20000);
    lock->release();
}

TEST_F(GNThreadTest, ConditionsAreBinaryAutoResetEvents)
{
    GNCondition* condition = GNCondition::allocAndInit().detach();
    // Not signalled at first.
    EXPECT_FALSE(condition->waitWithTimeout(0.01));
    // A signal before the wait lets the next wait return at once.
    condition->signal();
    EXPECT_TRUE(condition->waitWithTimeout(0));
    // Two signals without a wait between release only one wait.
    condition->signal();
    condition->signal();
    EXPECT_TRUE(condition->waitWithTimeout(0));
    EXPECT_FALSE(condition->waitWithTimeout(0.01));
    condition->release();
}

TEST_F(GNThreadTest, ASignalReleasesAWaitingThread)
{
    GNCondition* condition = GNCondition::allocAndInit().detach();
    std::atomic<bool> woke { false };
    std::thread waiter([&] {
        condition->wait();
        woke = true;
    });
    condition->signal();
    waiter.join();
    EXPECT_TRUE(woke.load());
    condition->release();
}

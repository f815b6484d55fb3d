// The runtime used from several threads at once: key-value reads while the
// class's caches are replaced, pools draining and notifications posted
// everywhere. Run under ThreadSanitizer too.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNWeak.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// The object the threads share. Its count and title are set before any thread starts and stay
// unchanged while they are read, so a differing value can only come from the lookup.
class SharedReadable : public GNObject {
    GN_DECLARE_CLASS(SharedReadable)
public:
    GNString* getTitle() { return _title; }
    int32_t _count = 7;
    GNRef<GNString> _title;

    // May run on several threads at once, so the counter is atomic. Relaxed order is enough
    // because no other data is published through it.
    void handleNotification(GNNotification*) override { _received.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int> _received { 0 };

protected:
    void initObject() override
    {
        GNObject::initObject();
        _title = GNString::createRetainedWithCString("shared");
    }
    void releaseObjects() override
    {
        _title.reset();
        GNObject::releaseObjects();
    }
};

GN_DEFINE_CLASS(SharedReadable, GNObject)
{
    // Declared with the underscore but read below as "count" and "title". The title can be reached
    // through a method as well as its field.
    declaration.attribute("_count", &SharedReadable::_count)
        .attribute("_title", &SharedReadable::_title, "GNString")
        .method("getTitle", &SharedReadable::getTitle);
}

namespace {

constexpr int kReaders = 4;
constexpr int kRounds = 400;

TEST(GNRuntimeThreadTest, KeyValueReadsSurviveCacheReplacementOnOtherThreads)
{
    GNOwned<SharedReadable> shared = SharedReadable::allocAndInit();
    GNClassDescription* description = SharedReadable::classDescription();
    std::atomic<bool> stop { false };
    std::atomic<int> wrongValues { 0 };

    // Flushes without a pause until the readers are done, so lookups keep meeting a cache that has
    // just been emptied.
    std::thread flusher([&] {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        while (!stop.load(std::memory_order_relaxed))
            description->flushKeyCache();
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            // Each thread has its own pool and drains it every round, so the values read must be
            // examined before the drain.
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            GNOwned<GNString> countKey = GNString::createRetainedWithCString("count");
            GNOwned<GNString> titleKey = GNString::createRetainedWithCString("title");
            for (int i = 0; i < kRounds; ++i) {
                auto* count = dynamic_cast<GNNumber*>(shared->getValueForKey(countKey));
                auto* title = dynamic_cast<GNString*>(shared->getValueForKey(titleKey));
                // A missing value, one of another type and a wrong one all count as a failure,
                // because dynamic_cast gives null for the first two. The total is checked once the
                // threads have ended.
                if (!count || count->getIntValue() != 7 || !title || textOf(title) != "shared")
                    wrongValues.fetch_add(1);
                pool->drain();
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    // Set only after all readers have finished, so the flusher competes with them to the end. Both
    // joins must come before the locals captured by reference go away.
    stop.store(true);
    flusher.join();
    EXPECT_EQ(wrongValues.load(), 0);
}

TEST(GNRuntimeThreadTest, PoolsWeakReferencesAndPostsRunOnEveryThreadAtOnce)
{
    // Owns the name created below, which the workers use without retaining it themselves, so this
    // pool must not be drained before they are joined.
    GNOwned<GNAutoreleasePool> mainPool = GNAutoreleasePool::allocAndInit();
    GNOwned<SharedReadable> observer = SharedReadable::allocAndInit();
    GNString* name = GNString::createWithCString("GNRuntimeThreadTestPing");
    GNNotificationCenter::getDefaultCenter()->addObserver(observer, name, nullptr);
    GNWeak<SharedReadable> weakObserver = observer.get();

    std::atomic<int> deadWeakReads { 0 };
    std::vector<std::thread> workers;
    for (int w = 0; w < kReaders; ++w) {
        workers.emplace_back([&] {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            GNNotificationCenter* own = GNNotificationCenter::getDefaultCenter();
            for (int i = 0; i < kRounds; ++i) {
                // Objects of this thread come and go while the others look
                // theirs up in the same registry.
                GNObject* temporary = GNObject::create();
                GNWeak<GNObject> weak = temporary;
                // Both targets must be alive here: the temporary lasts at least until this round's
                // drain, and the observer is owned by the test. A null from either means the weak
                // lookup failed.
                if (!weak.get() || !weakObserver.get())
                    deadWeakReads.fetch_add(1);
                own->postNotification(name, temporary, nullptr, GNPostNow, 0);
                // True for rounds 0, 50 and so on up to 350, which makes 8 idle posts per worker
                // and 32 in all.
                if (i % 50 == 0)
                    GNDistributedNotificationCenter::getDistributedCenter()->postNotification(
                        name, temporary, nullptr, GNPostWhenIdle, 0);
                // Lets go of this round's temporary while weak still refers to it, so weak
                // references lose their targets while other threads look theirs up.
                pool->drain();
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(deadWeakReads.load(), 0);
    // Delivers what is still queued while the observer is registered and alive; it is removed
    // afterwards, before its owner goes out of scope.
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    GNNotificationCenter::getDefaultCenter()->removeObserver(observer, nullptr, nullptr);
}

} // namespace

// Teardown that calls back into the object, and weak references that must not
// take a new object at a freed object's address for the old one.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNLiveObjectRegistry.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNWeak.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <semaphore>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>

namespace {

// Counts its deletions and, while its members are released, does one of the
// things that retain and release the object again.
class TeardownProbe : public GNObject {
    GN_DECLARE_CLASS(TeardownProbe)
public:
    enum class During { Nothing, RefToSelf, KeyValueWrite, Notification, Autorelease, RetainWithoutRelease };

    static int& deletions()
    {
        static int count = 0;
        return count;
    }

    ~TeardownProbe() override { ++deletions(); }
    void handleNotification(GNNotification*) override { GNRef<TeardownProbe> hold(this); ++_notified; }

    During _during = During::Nothing;
    int32_t _level = 0;
    int _notified = 0;

protected:
    void releaseObjects() override
    {
        switch (_during) {
        case During::Nothing:
            break;
        case During::RefToSelf: {
            GNRef<TeardownProbe> self(this);
            GNRef<TeardownProbe> again = self;
            break;
        }
        case During::KeyValueWrite:
            setValueForKey(GNNumber::createWithInt(7), GNString::createWithCString("level"));
            break;
        case During::Notification: {
            GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
            GNString* name = GNString::createWithCString("ProbeTearsDown");
            center->addObserver(this, name, nullptr);
            center->postNotification(name, this, nullptr, GNPostNow, 0);
            center->removeObserver(this, nullptr, nullptr);
            break;
        }
        case During::Autorelease:
            retain()->autorelease();
            break;
        case During::RetainWithoutRelease:
            retain();
            break;
        }
        GNObject::releaseObjects();
    }
};

GN_DEFINE_CLASS(TeardownProbe, GNObject)
{
    declaration.attribute("_level", &TeardownProbe::_level);
}

class GNObjectLifetimeTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        TeardownProbe::deletions() = 0;
    }
};

// A fresh heap block stands for the memory a new object would get at a freed
// object's address: the registry learns of a new object there with a new
// serial, and forgets it again at the end of the scope.
class ObjectTakingAddress {
public:
    explicit ObjectTakingAddress(const void* address)
        : _address(address)
    {
        GNLiveObjectRegistry::add(_address, GNLiveObjectRegistry::takeSerial());
    }
    ~ObjectTakingAddress() { GNLiveObjectRegistry::remove(_address); }

private:
    const void* _address;
};

TEST_F(GNObjectLifetimeTest, TeardownRunsOnceWhateverReleaseObjectsDoes)
{
    using During = TeardownProbe::During;
    struct Case {
        const char* what;
        During during;
    };
    const Case cases[] = {
        { "a GNRef to itself", During::RefToSelf },
        { "a key-value write to itself", During::KeyValueWrite },
        { "a notification it observes and sends", During::Notification },
        { "an autorelease of itself", During::Autorelease },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TeardownProbe::deletions() = 0;
        LogCapture log;
        GNOwned<TeardownProbe> probe = TeardownProbe::allocAndInit();
        probe->_during = c.during;
        GNWeak<TeardownProbe> weak = probe.get();
        probe = nullptr;  // the last release
        // Dead from the last release on, whatever the teardown still holds.
        EXPECT_EQ(weak.get(), nullptr);
        EXPECT_LE(TeardownProbe::deletions(), 1);
        // What the teardown handed to the pool frees the object, once.
        _pool->drain();
        EXPECT_EQ(TeardownProbe::deletions(), 1);
        EXPECT_FALSE(log.contains("skips releasing"));
    }
}

TEST_F(GNObjectLifetimeTest, ATearingDownObjectReportsNoReferences)
{
    struct Seen {
        int32_t count = -1;
        bool tearingDown = false;
    };
    static Seen seen;
    class Reporter : public TeardownProbe {
    protected:
        void releaseObjects() override
        {
            retain();
            seen.count = getRetainCount();
            seen.tearingDown = isTearingDown();
            release();
            TeardownProbe::releaseObjects();
        }
    };
    auto* reporter = new Reporter();
    reporter->init();
    EXPECT_FALSE(reporter->isTearingDown());
    reporter->release();
    EXPECT_EQ(seen.count, 0);
    EXPECT_TRUE(seen.tearingDown);
}

TEST_F(GNObjectLifetimeTest, AWeakReferenceIsNotFooledByANewObjectAtTheSameAddress)
{
    GNOwned<TeardownProbe> probe = TeardownProbe::allocAndInit();
    GNWeak<TeardownProbe> weak = probe.get();
    const void* address = probe.get();
    EXPECT_EQ(weak.get(), probe.get());

    probe = nullptr;
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_TRUE(weak.refersTo(address));

    ObjectTakingAddress newcomer(address);
    EXPECT_TRUE(GNIsValidObject(address));  // the address alone would be fooled
    EXPECT_EQ(weak.get(), nullptr);
}

TEST_F(GNObjectLifetimeTest, APoolNeverReleasesANewObjectAtAFreedObjectsAddress)
{
    LogCapture log;
    auto* probe = TeardownProbe::allocAndInit().detach();
    probe->retain();
    probe->autorelease();  // the pool now holds one reference
    const void* address = probe;
    // A bug elsewhere releases the object twice: it is freed while the pool
    // still holds it, and a new object takes its address.
    probe->release();
    probe->release();
    ASSERT_EQ(TeardownProbe::deletions(), 1);
    ObjectTakingAddress newcomer(address);
    _pool->drain();  // releasing the newcomer would touch freed memory
    EXPECT_EQ(log.count("GNAutoreleasePool skips releasing the damaged object."), 1);
}

// A release too many while pools still hold the object: it dies at once,
// the pools of this thread forget it, and a pool of another thread keeps its
// memory until it skips it. Each pool skips its reference once, with a log
// line; the memory is freed once (AddressSanitizer).
TEST_F(GNObjectLifetimeTest, AnObjectReleasedOnceTooOftenDiesAtOnceAndAnotherThreadsPoolFreesIt)
{
    struct Case {
        const char* what;
        int entriesHere;        // references held by this thread's pools, outer and inner
        bool entryElsewhere;    // one more held by another thread's pool
    };
    const Case cases[] = {
        { "one reference in this thread's pool", 1, false },
        { "references in two nested pools of this thread", 2, false },
        { "one reference in another thread's pool", 0, true },
        { "references here and in another thread's pool", 2, true },
    };
    struct Elsewhere {
        TeardownProbe* probe = nullptr;
        std::binary_semaphore autoreleased { 0 };
        std::binary_semaphore overReleased { 0 };
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TeardownProbe::deletions() = 0;
        LogCapture log;
        GNAutoreleasePool* inner = GNAutoreleasePool::allocAndInit().detach();
        auto* probe = TeardownProbe::allocAndInit().detach();
        GNWeak<TeardownProbe> weak = probe;
        for (int i = 0; i < c.entriesHere + (c.entryElsewhere ? 1 : 0); ++i)
            probe->retain();
        for (int i = 0; i < c.entriesHere; ++i) {
            if (i == 1)
                _pool->addObject(probe);
            else
                probe->autorelease();  // into the inner pool
        }
        Elsewhere elsewhere;
        elsewhere.probe = probe;
        GNThread* thread = nullptr;
        if (c.entryElsewhere) {
            thread = GNThread::detachNewThread(
                [](void* argument) {
                    auto* e = static_cast<Elsewhere*>(argument);
                    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
                    e->probe->autorelease();
                    e->autoreleased.release();
                    e->overReleased.acquire();
                    pool->release();
                },
                &elsewhere);
            ASSERT_NE(thread, nullptr);
            elsewhere.autoreleased.acquire();
        }
        // The creation reference, and then one that nobody holds.
        probe->release();
        probe->release();
        EXPECT_TRUE(log.contains("Released once too often"));
        EXPECT_EQ(weak.get(), nullptr);
        EXPECT_EQ(TeardownProbe::deletions(), c.entryElsewhere ? 0 : 1);
        inner->release();
        _pool->drain();
        if (thread) {
            elsewhere.overReleased.release();
            thread->join();
            thread->release();
        }
        EXPECT_EQ(TeardownProbe::deletions(), 1);
        EXPECT_EQ(log.count("GNAutoreleasePool skips releasing the damaged object."),
            c.entriesHere + (c.entryElsewhere ? 1 : 0));
    }
}

// An autorelease hands one of the caller's references to the pool: one more
// than the caller holds is refused, and the pool releases the object once.
TEST_F(GNObjectLifetimeTest, AnAutoreleaseWithoutAReferenceToHandOverIsRefused)
{
    LogCapture log;
    auto* probe = TeardownProbe::allocAndInit().detach();
    probe->autorelease();
    EXPECT_EQ(probe->getRetainCount(), 1);
    probe->autorelease();
    EXPECT_TRUE(log.contains("Autoreleasing an object without a reference to hand over."));
    EXPECT_EQ(_pool->getCollectedCount(), 1);
    _pool->drain();
    EXPECT_EQ(TeardownProbe::deletions(), 1);
    EXPECT_FALSE(log.contains("skips releasing"));
}

TEST_F(GNObjectLifetimeTest, ANotificationNeverReachesANewObjectAtAFreedObserversAddress)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GNString* name = GNString::createWithCString("LifetimeProbe");
    GNObject* sender = GNObject::create();

    GNOwned<TeardownProbe> observer = TeardownProbe::allocAndInit();
    const void* address = observer.get();
    center->addObserver(observer, name, nullptr);
    observer = nullptr;  // freed without removing itself

    {
        ObjectTakingAddress newcomer(address);
        center->postNotification(name, sender, nullptr, GNPostNow, 0);  // a call would touch freed memory
    }

    // The stale record is gone: a live observer registered later is the only one called.
    GNOwned<TeardownProbe> live = TeardownProbe::allocAndInit();
    center->addObserver(live, name, nullptr);
    center->postNotification(name, sender, nullptr, GNPostNow, 0);
    EXPECT_EQ(live->_notified, 1);
    center->removeObserver(live, nullptr, nullptr);
}

TEST(GNLiveObjectRegistryTest, SerialsTellObjectsAtOneAddressApart)
{
    alignas(16) static char block[16];
    uint64_t first = GNLiveObjectRegistry::takeSerial();
    uint64_t second = GNLiveObjectRegistry::takeSerial();
    ASSERT_NE(first, second);
    ASSERT_NE(first, 0u);

    GNLiveObjectRegistry::add(block, first);
    EXPECT_TRUE(GNLiveObjectRegistry::isLive(block, first));
    EXPECT_EQ(GNLiveObjectRegistry::stateOf(block), GNLiveObjectRegistry::State::Live);
    GNLiveObjectRegistry::remove(block);
    EXPECT_FALSE(GNLiveObjectRegistry::isLive(block, first));
    EXPECT_EQ(GNLiveObjectRegistry::stateOf(block), GNLiveObjectRegistry::State::Released);

    GNLiveObjectRegistry::add(block, second);
    EXPECT_FALSE(GNLiveObjectRegistry::isLive(block, first));
    EXPECT_TRUE(GNLiveObjectRegistry::isLive(block, second));
    GNLiveObjectRegistry::remove(block);
}

TEST(GNLiveObjectRegistryTest, ManyObjectsComeAndGoWithoutLosingTheLiveOnes)
{
    // Enough objects to outgrow the tables several times, and enough churn
    // to reuse their emptied slots.
    static char blocks[20000][16];
    std::vector<uint64_t> serials(std::size(blocks));
    for (size_t round = 0; round < 3; ++round) {
        for (size_t i = 0; i < std::size(blocks); ++i) {
            serials[i] = GNLiveObjectRegistry::takeSerial();
            GNLiveObjectRegistry::add(blocks[i], serials[i]);
        }
        for (size_t i = 0; i < std::size(blocks); i += 2)
            GNLiveObjectRegistry::remove(blocks[i]);
        for (size_t i = 0; i < std::size(blocks); ++i)
            ASSERT_EQ(GNLiveObjectRegistry::isLive(blocks[i], serials[i]), i % 2 == 1) << i;
        for (size_t i = 1; i < std::size(blocks); i += 2)
            GNLiveObjectRegistry::remove(blocks[i]);
    }
    for (size_t i = 0; i < std::size(blocks); ++i)
        ASSERT_NE(GNLiveObjectRegistry::stateOf(blocks[i]), GNLiveObjectRegistry::State::Live) << i;
}

// At its peak the registry holds at most 64 bytes per live object, and the
// tables it outgrew are freed once no reader can hold them: a burst of
// objects released again leaves no more than the table sized for it.
TEST(GNLiveObjectRegistryTest, MemoryStaysInProportionToTheLiveObjects)
{
    for (size_t count : { size_t(100000), size_t(1000000) }) {
        SCOPED_TRACE(count);
        GNLiveObjectRegistry::takePeakTableMemory();
        const size_t before = GNLiveObjectRegistry::getTableMemory();
        std::vector<GNObject*> burst(count);
        for (GNObject*& object : burst)
            object = GNObject::allocAndInit().detach();
        const size_t peak = GNLiveObjectRegistry::takePeakTableMemory();
        EXPECT_LE(peak - std::min(peak, before), 64 * count) << "bytes at the peak: " << peak;
        for (GNObject* object : burst)
            object->release();
        // The next object lets go of outgrown tables no reader holds.
        GNOwned<GNObject> next = GNObject::allocAndInit();
        EXPECT_LE(GNLiveObjectRegistry::getTableMemory(), before + 40 * count)
            << "bytes left: " << GNLiveObjectRegistry::getTableMemory();
    }
}

// Giving back at once (as a fuzz input's end does) frees the tables of pages
// whose objects are all gone without waiting for the tables to double, and
// keeps the table of a page with a live object; a page used again after its
// table went is given back again. The pages lie in a part of the address
// space the registry has not met, so its map grows new nodes for them.
TEST(GNLiveObjectRegistryTest, GivingBackAtOnceFreesTheTablesOfEmptiedPagesOnly)
{
    constexpr uintptr_t kPageBytes = 4096;
    constexpr uintptr_t kPartBytes = uintptr_t(16) << 20;
    constexpr size_t kPages = 8;
    // Addresses only: the registry never reads an object's memory.
    void* reserved = mmap(nullptr, 2 * kPartBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    const uintptr_t base = (reinterpret_cast<uintptr_t>(reserved) + kPartBytes - 1) & ~(kPartBytes - 1);
    // Pages far apart within the part, and the last at its end.
    auto page = [&](size_t index) {
        return reinterpret_cast<const void*>(base + (index + 1) * (kPartBytes / kPages) - kPageBytes);
    };
    using State = GNLiveObjectRegistry::State;

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const size_t before = GNLiveObjectRegistry::getTableMemory();
        for (size_t i = 0; i < kPages; ++i)
            if (round == 0 || i != 0)
                GNLiveObjectRegistry::add(page(i), GNLiveObjectRegistry::takeSerial());
        const size_t filled = GNLiveObjectRegistry::getTableMemory();
        for (size_t i = 1; i < kPages; ++i)
            GNLiveObjectRegistry::remove(page(i));
        EXPECT_EQ(GNLiveObjectRegistry::stateOf(page(1)), State::Released) << "the table went before the look";

        GNLiveObjectRegistry::giveBackEmptiedTablesNow();
        EXPECT_EQ(GNLiveObjectRegistry::stateOf(page(0)), State::Live);
        for (size_t i = 1; i < kPages; ++i)
            EXPECT_EQ(GNLiveObjectRegistry::stateOf(page(i)), State::Unknown) << "page " << i << " kept its table";
        EXPECT_EQ(GNLiveObjectRegistry::getOutgrownTableMemory(), 0u) << "kept with no reader";
        EXPECT_LT(GNLiveObjectRegistry::getTableMemory(), filled);
        if (round == 1)
            EXPECT_EQ(GNLiveObjectRegistry::getTableMemory(), before);
    }
    GNLiveObjectRegistry::remove(page(0));
    GNLiveObjectRegistry::giveBackEmptiedTablesNow();
    EXPECT_EQ(GNLiveObjectRegistry::stateOf(page(0)), State::Unknown);
    munmap(reserved, 2 * kPartBytes);
}

// A removal that found its entry in a table which is then copied empties the
// entry in the copy as well: otherwise a freed object would read as live.
TEST(GNLiveObjectRegistryTest, ARemovalOvertakenByACopyRemovesTheCopiedEntry)
{
    alignas(16) static char block[16];
    const struct {
        const char* what;
        void (*pause)(const void*);
    } cases[] = {
        { "copied once", [](const void* object) { GNLiveObjectRegistry::rebuildForTesting(object); } },
        { "copied twice",
            [](const void* object) {
                GNLiveObjectRegistry::rebuildForTesting(object);
                GNLiveObjectRegistry::rebuildForTesting(object);
            } },
        { "not copied", [](const void*) {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t serial = GNLiveObjectRegistry::takeSerial();
        GNLiveObjectRegistry::add(block, serial);
        GNLiveObjectRegistry::setRemovalPauseForTesting(c.pause);
        GNLiveObjectRegistry::remove(block);
        GNLiveObjectRegistry::setRemovalPauseForTesting(nullptr);
        EXPECT_FALSE(GNLiveObjectRegistry::isAllocated(block, serial));
        EXPECT_EQ(GNLiveObjectRegistry::stateOf(block), GNLiveObjectRegistry::State::Released);
        // The address takes a new object afterwards, which alone reads as live.
        uint64_t next = GNLiveObjectRegistry::takeSerial();
        GNLiveObjectRegistry::add(block, next);
        EXPECT_TRUE(GNLiveObjectRegistry::isLive(block, next));
        GNLiveObjectRegistry::remove(block);
        EXPECT_FALSE(GNLiveObjectRegistry::isLive(block, next));
    }
}

// A question that finds an object's entry hands it to the removal of that
// object that follows on the thread (a pool checks, then releases). Whatever
// happened in between, the removal must empty the entry the registry holds
// now: one left behind in a copied table would keep a freed object live.
TEST(GNLiveObjectRegistryTest, ARemovalAfterAQuestionEmptiesTheEntryWhereverItIsNow)
{
    alignas(16) static char block[16];
    alignas(16) static char other[16];
    const struct {
        const char* what;
        void (*between)(uint64_t otherSerial);
        bool removesOther;
    } cases[] = {
        { "nothing", [](uint64_t) {}, false },
        { "table copied", [](uint64_t) { GNLiveObjectRegistry::rebuildForTesting(block); }, false },
        { "table copied twice",
            [](uint64_t) {
                GNLiveObjectRegistry::rebuildForTesting(block);
                GNLiveObjectRegistry::rebuildForTesting(block);
            },
            false },
        { "another object asked about and removed",
            [](uint64_t otherSerial) {
                EXPECT_TRUE(GNLiveObjectRegistry::isAllocated(other, otherSerial));
                GNLiveObjectRegistry::remove(other);
            },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t serial = GNLiveObjectRegistry::takeSerial();
        const uint64_t otherSerial = GNLiveObjectRegistry::takeSerial();
        GNLiveObjectRegistry::add(block, serial);
        GNLiveObjectRegistry::add(other, otherSerial);
        ASSERT_TRUE(GNLiveObjectRegistry::isAllocated(block, serial));
        c.between(otherSerial);
        GNLiveObjectRegistry::remove(block);
        EXPECT_FALSE(GNLiveObjectRegistry::isAllocated(block, serial));
        EXPECT_EQ(GNLiveObjectRegistry::stateOf(block), GNLiveObjectRegistry::State::Released);
        // The other object is left as the case left it.
        EXPECT_EQ(GNLiveObjectRegistry::isLive(other, otherSerial), !c.removesOther);
        if (!c.removesOther)
            GNLiveObjectRegistry::remove(other);
        // The address takes a new object afterwards, which alone reads as live.
        const uint64_t next = GNLiveObjectRegistry::takeSerial();
        GNLiveObjectRegistry::add(block, next);
        EXPECT_TRUE(GNLiveObjectRegistry::isLive(block, next));
        EXPECT_FALSE(GNLiveObjectRegistry::isLive(block, serial));
        GNLiveObjectRegistry::remove(block);
    }
}

// A reader paused inside the registry between loading its shard's table and
// reading it, while the shard is copied into a new table and the registry
// frees what it can: the outgrown table must stay allocated until the reader
// is done (freed under it, the reader would read freed memory), and go with
// the next reclaim after it.
struct HeldTableCase {
    const char* what;
    bool onAnotherThread;
    bool removal;  // a lock-free removal rather than a question
};

struct HeldTableRun {
    static HeldTableRun& current()
    {
        static HeldTableRun run;
        return run;
    }
    // The copy, which tries to free the table it replaces at once.
    void copyTheShard()
    {
        GNLiveObjectRegistry::rebuildForTesting(block);
        outgrownWhileHeld = GNLiveObjectRegistry::getOutgrownTableMemory();
    }
    static void pause(const void*)
    {
        HeldTableRun& run = current();
        if (!run.armed.exchange(false))
            return;  // a question looks again after the copy
        if (!run.onAnotherThread) {
            run.copyTheShard();
            return;
        }
        run.readerHoldsTheTable.release();
        run.copyDone.acquire();
    }

    alignas(16) char block[16] {};
    std::atomic<bool> armed { false };
    bool onAnotherThread = false;
    size_t outgrownWhileHeld = 0;
    std::binary_semaphore readerHoldsTheTable { 0 };
    std::binary_semaphore copyDone { 0 };
};

TEST(GNLiveObjectRegistryThreadTest, AnOutgrownTableStaysWhileAReaderMayHoldIt)
{
    const HeldTableCase cases[] = {
        { "a question on this thread", false, false },
        { "a question on another thread", true, false },
        { "a removal on another thread", true, true },
    };
    HeldTableRun& run = HeldTableRun::current();
    for (const HeldTableCase& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t serial = GNLiveObjectRegistry::takeSerial();
        GNLiveObjectRegistry::add(run.block, serial);
        GNLiveObjectRegistry::freeOutgrownTables();
        ASSERT_EQ(GNLiveObjectRegistry::getOutgrownTableMemory(), 0u);
        run.onAnotherThread = c.onAnotherThread;
        run.armed.store(true);
        bool answer = false;
        auto read = [&] {
            if (c.removal) {
                GNLiveObjectRegistry::setRemovalPauseForTesting(&HeldTableRun::pause);
                GNLiveObjectRegistry::remove(run.block);
                GNLiveObjectRegistry::setRemovalPauseForTesting(nullptr);
            } else {
                GNLiveObjectRegistry::setQuestionPauseForTesting(&HeldTableRun::pause);
                answer = GNLiveObjectRegistry::isLive(run.block, serial);
                GNLiveObjectRegistry::setQuestionPauseForTesting(nullptr);
            }
        };
        if (c.onAnotherThread) {
            std::thread reader(read);
            run.readerHoldsTheTable.acquire();
            run.copyTheShard();
            run.copyDone.release();
            reader.join();
        } else {
            read();
        }
        EXPECT_FALSE(run.armed.load()) << "the reader never paused";
        EXPECT_GT(run.outgrownWhileHeld, 0u) << "freed while the reader held it";
        GNLiveObjectRegistry::freeOutgrownTables();
        EXPECT_EQ(GNLiveObjectRegistry::getOutgrownTableMemory(), 0u) << "kept after the reader was done";
        if (c.removal) {
            EXPECT_FALSE(GNLiveObjectRegistry::isAllocated(run.block, serial));
        } else {
            EXPECT_TRUE(answer);
            GNLiveObjectRegistry::remove(run.block);
        }
    }
}

// Objects leave the registry without its lock while another thread copies
// their shard into a new table: no removed entry may survive in the copy
// (a freed object would read as live), and no live one may be lost.
TEST(GNLiveObjectRegistryThreadTest, RemovalsAndQuestionsRaceTableCopies)
{
    constexpr size_t kWorkers = 3;
    constexpr size_t kBlocks = 128;
    constexpr int kRounds = 150;
    alignas(16) static char kept[64][16];
    alignas(16) static char blocks[kWorkers][kBlocks][16];
    std::vector<uint64_t> keptSerials(std::size(kept));
    for (size_t i = 0; i < std::size(kept); ++i) {
        keptSerials[i] = GNLiveObjectRegistry::takeSerial();
        GNLiveObjectRegistry::add(kept[i], keptSerials[i]);
    }

    std::atomic<size_t> workersDone { 0 };
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (size_t w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            uint64_t serials[kBlocks];
            for (int round = 0; round < kRounds; ++round) {
                for (size_t i = 0; i < kBlocks; ++i) {
                    serials[i] = GNLiveObjectRegistry::takeSerial();
                    GNLiveObjectRegistry::add(blocks[w][i], serials[i]);
                    if (!GNLiveObjectRegistry::isLive(blocks[w][i], serials[i]))
                        failures.fetch_add(1);
                }
                for (size_t i = 0; i < kBlocks; ++i) {
                    GNLiveObjectRegistry::remove(blocks[w][i]);
                    if (GNLiveObjectRegistry::isAllocated(blocks[w][i], serials[i]))
                        failures.fetch_add(1);
                }
            }
            workersDone.fetch_add(1);
        });
    }
    // Copies the shards the workers use, over and over.
    threads.emplace_back([&] {
        for (size_t n = 0; workersDone.load() < kWorkers && n < 3000; ++n)
            GNLiveObjectRegistry::rebuildForTesting(blocks[n % kWorkers][(n / kWorkers) % kBlocks]);
    });
    // Asks about objects that stay all along.
    threads.emplace_back([&] {
        while (workersDone.load() < kWorkers) {
            for (size_t i = 0; i < std::size(kept); ++i)
                if (!GNLiveObjectRegistry::isLive(kept[i], keptSerials[i]))
                    failures.fetch_add(1);
        }
    });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    for (size_t w = 0; w < kWorkers; ++w)
        for (size_t i = 0; i < kBlocks; ++i)
            EXPECT_NE(GNLiveObjectRegistry::stateOf(blocks[w][i]), GNLiveObjectRegistry::State::Live) << w << " " << i;
    for (size_t i = 0; i < std::size(kept); ++i) {
        EXPECT_TRUE(GNLiveObjectRegistry::isLive(kept[i], keptSerials[i])) << i;
        GNLiveObjectRegistry::remove(kept[i]);
    }
}

// A question paused inside the registry between loading a table and reading
// it, until the test lets it go on.
struct HeldQuestion {
    static HeldQuestion& current()
    {
        static HeldQuestion question;
        return question;
    }
    static void pause(const void*)
    {
        HeldQuestion& question = current();
        if (!question.armed.exchange(false))
            return;  // the question looks again once its table is gone
        question.holding.release();
        question.goOn.acquire();
    }

    std::atomic<bool> armed { false };
    std::binary_semaphore holding { 0 };
    std::binary_semaphore goOn { 0 };
};

const char* stateName(GNLiveObjectRegistry::State state)
{
    switch (state) {
    case GNLiveObjectRegistry::State::Live:
        return "live";
    case GNLiveObjectRegistry::State::Released:
        return "released";
    case GNLiveObjectRegistry::State::Unknown:
        break;
    }
    return "unknown";
}

// Fills pages of addresses the registry has never met with one object each,
// each released at once, until the registry looks for tables to give back
// (which it does as the count of tables doubles); with "held", a question
// on another thread holds the first page's table meanwhile. Runs in a
// process of its own, where the registry holds only what start-up made:
// there the look comes within a few dozen pages. Answers in lines
// "name value".
GN_TEST_CHILD(giveBackEmptiedPages)
{
    const bool held = arguments.at(0) == "held";
    constexpr uintptr_t kPageBytes = 4096;
    // One leaf node of the registry's map covers 16 MiB: all pages in one
    // keeps the nodes out of the table count.
    constexpr uintptr_t kPartBytes = uintptr_t(16) << 20;
    constexpr size_t kMostPages = 2048;
    // Addresses only: the registry never reads an object's memory.
    void* reserved = mmap(nullptr, 2 * kPartBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED)
        return 2;
    const uintptr_t base = (reinterpret_cast<uintptr_t>(reserved) + kPartBytes - 1) & ~(kPartBytes - 1);
    auto page = [&](size_t index) { return reinterpret_cast<const void*>(base + index * kPageBytes); };
    auto send = [](const char* name, auto value) {
        std::ostringstream line;
        line << name << " " << value;
        sendLineToParent(line.str());
    };

    // The bytes of one table: what a second page adds.
    GNLiveObjectRegistry::add(page(0), GNLiveObjectRegistry::takeSerial());
    GNLiveObjectRegistry::remove(page(0));
    const size_t oneTable = GNLiveObjectRegistry::getTableMemory();
    GNLiveObjectRegistry::add(page(1), GNLiveObjectRegistry::takeSerial());
    GNLiveObjectRegistry::remove(page(1));
    const size_t tableBytes = GNLiveObjectRegistry::getTableMemory() - oneTable;
    send("tableBytes", tableBytes);

    HeldQuestion& question = HeldQuestion::current();
    GNLiveObjectRegistry::State heldAnswer = GNLiveObjectRegistry::State::Live;
    std::thread reader;
    if (held) {
        question.armed.store(true);
        GNLiveObjectRegistry::setQuestionPauseForTesting(&HeldQuestion::pause);
        reader = std::thread([&] { heldAnswer = GNLiveObjectRegistry::stateOf(page(0)); });
        question.holding.acquire();
    }

    // Page `last` is live while the registry looks, so its table stays.
    size_t last = 2;
    size_t before = 0;
    for (; last < kMostPages; ++last) {
        before = GNLiveObjectRegistry::getTableMemory();
        GNLiveObjectRegistry::add(page(last), GNLiveObjectRegistry::takeSerial());
        if (GNLiveObjectRegistry::stateOf(page(0)) == GNLiveObjectRegistry::State::Unknown)
            break;
        GNLiveObjectRegistry::remove(page(last));
    }
    send("pagesEmptied", last);
    send("outgrownAtLook", GNLiveObjectRegistry::getOutgrownTableMemory());
    size_t givenBack = 0;
    for (size_t index = 0; index < last; ++index)
        givenBack += GNLiveObjectRegistry::stateOf(page(index)) == GNLiveObjectRegistry::State::Unknown;
    send("pagesGivenBack", givenBack);
    send("lastPage", stateName(GNLiveObjectRegistry::stateOf(page(last))));

    if (held) {
        question.goOn.release();
        reader.join();
        GNLiveObjectRegistry::setQuestionPauseForTesting(nullptr);
        send("heldAnswer", stateName(heldAnswer));
    }
    // The next object entering frees what no reader holds any more.
    GNLiveObjectRegistry::remove(page(last));
    GNLiveObjectRegistry::add(page(last), GNLiveObjectRegistry::takeSerial());
    send("outgrownAfter", GNLiveObjectRegistry::getOutgrownTableMemory());
    const size_t after = GNLiveObjectRegistry::getTableMemory();
    send("bytesFreed", before > after ? before - after : 0);
    GNLiveObjectRegistry::remove(page(last));
    return 0;
}

// The tables of pages whose objects are all gone are given back as the
// tables grow, and freed at once unless a reader may still hold one: then
// with the first object entering after the reader is done.
TEST(GNLiveObjectRegistryThreadTest, TablesOfEmptiedPagesAreGivenBackOnceNoReaderHoldsThem)
{
    const struct {
        const char* what;
        const char* mode;
        bool held;
    } cases[] = {
        { "no reader", "free", false },
        { "a question on another thread holding a table", "held", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestChildProcess child("giveBackEmptiedPages", { c.mode });
        ASSERT_TRUE(child.isStarted());
        std::map<std::string, std::string> seen;
        for (std::string line = child.readLine(); !line.empty(); line = child.readLine()) {
            const size_t space = line.find(' ');
            seen[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
        ASSERT_EQ(child.wait(), 0);
        auto number = [&](const char* name) {
            EXPECT_EQ(seen.count(name), 1u) << name;
            return seen.count(name) ? std::stoull(seen[name]) : 0;
        };
        const uint64_t tableBytes = number("tableBytes");
        const uint64_t emptied = number("pagesEmptied");
        EXPECT_GT(tableBytes, 0u);
        ASSERT_GT(emptied, 2u);
        ASSERT_LT(emptied, 2048u) << "the registry never looked for tables to give back";
        EXPECT_EQ(number("pagesGivenBack"), emptied) << "emptied pages kept their tables";
        EXPECT_EQ(seen["lastPage"], "live") << "the page of a live object lost its table";
        if (c.held) {
            EXPECT_GE(number("outgrownAtLook"), emptied * tableBytes) << "freed while a reader held one";
            EXPECT_EQ(seen["heldAnswer"], "unknown");
        } else {
            EXPECT_EQ(number("outgrownAtLook"), 0u) << "kept with no reader";
        }
        EXPECT_EQ(number("outgrownAfter"), 0u) << "kept after the reader was done";
        // Every emptied page's table, less the one the last page took.
        EXPECT_GE(number("bytesFreed"), (emptied - 1) * tableBytes);
    }
}

} // namespace

// Teardown of any depth runs in bounded stack: releasing the last reference
// to a long chain of objects, each holding the next, frees them all on a
// thread with a small stack. Each case runs in a child process, so that a
// stack overflow fails the case instead of ending the test program.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNRetainCycleDetector.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <pthread.h>
#include <string>

// A link of a chain: it holds the next link directly or through a list.
class ChainLink : public GNObject {
    GN_DECLARE_CLASS(ChainLink)
public:
    static std::atomic<int64_t>& liveCount()
    {
        static std::atomic<int64_t> count { 0 };
        return count;
    }
    ChainLink() { liveCount().fetch_add(1, std::memory_order_relaxed); }
    ~ChainLink() override { liveCount().fetch_sub(1, std::memory_order_relaxed); }

    GNRef<ChainLink> _next;
    GNRef<GNList> _nextInList;

protected:
    void releaseObjects() override
    {
        _next.reset();
        _nextInList.reset();
        GNObject::releaseObjects();
    }
};

GN_DEFINE_CLASS(ChainLink, GNObject)
{
    declaration.toOneRelationship("_next", &ChainLink::_next, "ChainLink")
        .toManyRelationship("_nextInList", &ChainLink::_nextInList, "ChainLink");
}

namespace {

// Each case builds its chain, lets go of it and tells whether every link
// was freed.
struct TeardownCase {
    const char* name;
    int64_t links;
    // Releases the chain the way the case does; the first link is the
    // caller's (+1) reference.
    std::function<void(ChainLink* first, ChainLink* last)> letGo;
    bool throughLists;
};

const TeardownCase kCases[] = {
    { "links, each holding the next", 300000, [](ChainLink* first, ChainLink*) { first->release(); },
        false },
    { "links holding the next in a list", 100000, [](ChainLink* first, ChainLink*) { first->release(); }, true },
    { "a long retain cycle broken by the detector", 100000,
        [](ChainLink* first, ChainLink* last) {
            last->_next = first;  // closes the cycle
            GNOwned<GNRetainCycleDetector> detector = GNRetainCycleDetector::allocAndInit();
            first->release();     // only the cycle holds it now
            detector->breakRetainCycle(last);
        },
        false },
};

// The stack of the thread that lets go: far smaller than a recursion per link
// would need, large enough for a bounded nesting.
constexpr size_t kSmallStack = 512 * 1024;

struct ThreadWork {
    const TeardownCase* teardownCase;
    int64_t leftAlive = -1;
};

void* letGoOnThread(void* argument)
{
    auto* work = static_cast<ThreadWork*>(argument);
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        const TeardownCase& c = *work->teardownCase;
        ChainLink* first = ChainLink::allocAndInit().detach();
        ChainLink* last = first;
        for (int64_t i = 1; i < c.links; ++i) {
            GNOwned<ChainLink> link = ChainLink::allocAndInit();
            if (c.throughLists)
                last->_nextInList = GNList::createWithObjects(link.get());
            else
                last->_next = link.get();
            last = link.get();
        }
        c.letGo(first, last);
    }
    work->leftAlive = ChainLink::liveCount().load();
    return nullptr;
}

} // namespace

GN_TEST_CHILD(LongChainTeardown)
{
    const TeardownCase& c = kCases[std::stoi(arguments.at(0))];
    ThreadWork work { &c };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kSmallStack);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, &letGoOnThread, &work) != 0)
        return 2;
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    sendLineToParent(std::to_string(work.leftAlive));
    return 0;
}

TEST(GNObjectTeardownDepth, LongChainsAreFreedInBoundedStack)
{
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].name);
        TestChildProcess child("LongChainTeardown", { std::to_string(i) });
        ASSERT_TRUE(child.isStarted());
        const std::string leftAlive = child.readLine();
        EXPECT_EQ(child.wait(), 0) << "the teardown overflowed the stack";
        EXPECT_EQ(leftAlive, "0") << "links left alive";
    }
}

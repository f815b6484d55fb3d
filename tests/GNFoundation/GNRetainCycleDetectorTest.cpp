/*
 * Builds small graphs of nodes that retain one another, nominates one node as a candidate and
 * drains an autorelease pool, since the cycle check runs from such a drain on the main thread.
 * Each test then compares the number of living nodes with what the graph's outside owners should
 * allow. Creation references are detached and released by hand, so the tests decide exactly who
 * still owns a node. The fixture marks the current thread as the main one, and at the end expects
 * an empty candidate list and no leaked nodes.
 */
#include "GNFoundation/GNRetainCycleDetector.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNWeak.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

// A node that retains its partner (to-one) and its friends (to-many) and
// only refers to its observer. Counts the nodes alive.
class CycleNode : public GNObject {
    GN_DECLARE_CLASS(CycleNode)
public:
    // One counter serves CycleNode and the classes derived from it, because their constructors run
    // this one too. It is a plain int, so nodes have to be created and destroyed on one thread at
    // a time.
    static int& liveCount()
    {
        static int count = 0;
        return count;
    }
    CycleNode() { ++liveCount(); }
    ~CycleNode() override { --liveCount(); }

    // Creates the list on first use. The same node may be added twice, and each entry then holds
    // its own reference.
    void addFriend(CycleNode* node)
    {
        if (!_friends)
            _friends = GNList::allocAndInit();
        _friends->addObject(node);
    }
    // Drops the retaining links only; _observer owns nothing and can stay. A reset may release the
    // last reference to the partner, which may in turn release this node, so callers must hold the
    // nodes involved, as dismantle() does.
    void clearLinks()
    {
        _partner.reset();
        _friends.reset();
    }

    GNRef<CycleNode> _partner;
    GNRef<GNList> _friends;
    GNWeak<CycleNode> _observer;

protected:
    void releaseObjects() override
    {
        clearLinks();
        GNObject::releaseObjects();
    }
};

GN_DEFINE_CLASS(CycleNode, GNObject)
{
    // _observer is declared in the same way as _partner although it does not retain, so the
    // declaration alone does not tell the check which links own their target.
    declaration.toOneRelationship("_partner", &CycleNode::_partner, "CycleNode")
        .toManyRelationship("_friends", &CycleNode::_friends, "CycleNode")
        .toOneRelationship("_observer", &CycleNode::_observer, "CycleNode");
}

// A node with one more retaining to-one relationship that refuses to be cleared.
class StubbornNode : public CycleNode {
    GN_DECLARE_CLASS(StubbornNode)
public:
    // Raises only when "stubborn" is set to null; the key comes without the field's underscore.
    // Other keys, and values that are not null, go on to CycleNode, so _partner can still be cut.
    void _setValueForKeyDirectly(GNObject* value, GNString* key, bool updateInverse) override
    {
        if (!value && strcmp(key->getCString(), "stubborn") == 0)
            GNException::raiseWithFormat("GNInternalInconsistencyException", "%s", "stays");
        CycleNode::_setValueForKeyDirectly(value, key, updateInverse);
    }

    GNRef<CycleNode> _stubborn;

protected:
    // Resets the field itself instead of going through the setter that raises, so a dying node can
    // still let go of its target.
    void releaseObjects() override
    {
        _stubborn.reset();
        CycleNode::releaseObjects();
    }
};

GN_DEFINE_CLASS(StubbornNode, CycleNode)
{
    declaration.toOneRelationship("_stubborn", &StubbornNode::_stubborn, "CycleNode");
}

// A node whose keys are read through key-value coding, which puts it back
// among the candidates while it is being examined.
class SelfNominatingNode : public CycleNode {
    GN_DECLARE_CLASS(SelfNominatingNode)
public:
    bool canAccessKeyDirectly(GNString*) override { return false; }
    // Nominates itself before it answers, then returns the real value, so the walk still sees the
    // true links.
    GNObject* getValueForKey(GNString* key) override
    {
        GNAddRetainCycleCandidate(this);
        ++_reads;
        return _getValueForKeyDirectly(key);
    }
    int _reads = 0;
};

// Declares nothing of its own: the relationships to walk come from CycleNode, named here as the
// superclass.
GN_DEFINE_CLASS(SelfNominatingNode, CycleNode) { }

namespace {

// The check runs after a drain on the user-interface thread.
class RetainCycleDetectorTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        _wasMainThread = GNThread::getCurrentThread()->isMainThread();
        GNThread::getCurrentThread()->setMainThread(true);
        _liveBefore = CycleNode::liveCount();
    }
    // The base teardown runs while the thread still counts as the main one. The counts are read
    // after it, so whatever it frees is no longer included.
    void TearDown() override
    {
        PoolTest::TearDown();
        GNThread::getCurrentThread()->setMainThread(_wasMainThread);
        EXPECT_EQ(GNGetRetainCycleCandidateCount(), 0);
        EXPECT_EQ(CycleNode::liveCount(), _liveBefore) << "nodes leaked";
    }

    // Drains a pool that holds something, as every idle pass does.
    static void drainOnUserInterfaceThread()
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNObject::createObject();
        pool->drain();
    }

    int liveNodes() const { return CycleNode::liveCount() - _liveBefore; }

    // Frees nodes that the check left alive: every node held, links cut, let go.
    static void dismantle(const std::vector<CycleNode*>& nodes)
    {
        // Three separate passes are needed. In a pair kept only by its own links, each count goes
        // from 1 to 2, back to 1 when the links are cut, then to 0. Without the first pass,
        // cutting node 0 could free node 1 while the loop still has to visit it. References held
        // by the caller are left for the caller to release.
        for (CycleNode* node : nodes)
            node->retain();
        for (CycleNode* node : nodes)
            node->clearLinks();
        for (CycleNode* node : nodes)
            node->release();
    }

private:
    bool _wasMainThread = false;
    int _liveBefore = 0;
};

} // namespace

TEST_F(RetainCycleDetectorTest, CyclesWithoutOutsideOwnersAreBrokenAndOthersKept)
{
    struct Case {
        const char* what;
        int nodes;
        std::function<void(std::vector<CycleNode*>&)> link;
        int candidate;
        // Indices of the nodes whose creation reference is kept during the check, standing in for
        // an outside owner.
        std::vector<int> heldOutside;
        bool freed;
    };
    auto pair = [](std::vector<CycleNode*>& n) {
        n[0]->_partner = n[1];
        n[1]->_partner = n[0];
    };
    // Two cases use this ring from opposite ends. From node 1 the link to cut is _partner, which
    // frees both nodes; from node 0 it is the list, which is left alone, so both stay.
    auto throughFriends = [](std::vector<CycleNode*>& n) {
        n[0]->addFriend(n[1]);
        n[1]->_partner = n[0];
    };
    const Case cases[] = {
        { "two objects retaining each other, no other owner", 2, pair, 0, {}, true },
        { "the pair with an outside reference to the candidate", 2, pair, 0, { 0 }, false },
        { "the pair with an outside reference to the other", 2, pair, 0, { 1 }, false },
        { "a ring of three", 3,
            [](std::vector<CycleNode*>& n) {
                n[0]->_partner = n[1];
                n[1]->_partner = n[2];
                n[2]->_partner = n[0];
            },
            1, {}, true },
        { "a ring through a list, candidate on its to-one side", 2, throughFriends, 1, {}, true },
        { "a ring through a list, candidate on its to-many side: lists are not cut", 2, throughFriends, 0, {},
            false },
        { "the same object twice in a list counts twice", 2,
            [](std::vector<CycleNode*>& n) {
                // The list holds two references to node 1. A walk that counted only one of them
                // would take the other for an outside owner and keep the ring.
                n[0]->addFriend(n[1]);
                n[0]->addFriend(n[1]);
                n[1]->_partner = n[0];
            },
            1, {}, true },
        { "a reference that does not retain makes no cycle", 2,
            [](std::vector<CycleNode*>& n) {
                // Node 0 has one outside owner. If the observer link were counted as retaining, it
                // would seem to account for that reference and node 0 would be freed while still
                // in use.
                n[0]->_partner = n[1];
                n[1]->_observer = n[0];
            },
            0, { 0 }, false },
        { "a candidate held by the list and one outside owner", 1, [](std::vector<CycleNode*>&) {}, 0, { 0 },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CycleNode*> nodes;
        for (int i = 0; i < c.nodes; ++i)
            nodes.push_back(CycleNode::allocAndInit().detach());
        c.link(nodes);
        GNAddRetainCycleCandidate(nodes[size_t(c.candidate)]);
        std::vector<bool> held(nodes.size(), false);
        for (int index : c.heldOutside)
            held[size_t(index)] = true;
        for (size_t i = 0; i < nodes.size(); ++i)
            if (!held[i])
                nodes[i]->release();
        // Letting go of the creation references must not run the check or add further candidates.
        EXPECT_EQ(GNGetRetainCycleCandidateCount(), 1);

        drainOnUserInterfaceThread();

        EXPECT_EQ(GNGetRetainCycleCandidateCount(), 0);
        EXPECT_EQ(liveNodes(), c.freed ? 0 : c.nodes);
        // When the nodes were freed, the pointers in the vector are dangling and must not be
        // touched. Otherwise dismantle() cuts the links, and the nodes held outside need one more
        // release. With no outside owner, as in the ring cut at its list side, dismantle() alone
        // frees everything.
        if (!c.freed) {
            dismantle(nodes);
            for (size_t i = 0; i < nodes.size(); ++i)
                if (held[i])
                    nodes[i]->release();
        }
        EXPECT_EQ(liveNodes(), 0);
    }
}

TEST_F(RetainCycleDetectorTest, ARelationshipThatCannotBeClearedIsLoggedAndTheOthersAreCut)
{
    LogCapture log;
    auto* stubborn = StubbornNode::allocAndInit().detach();
    CycleNode* other = CycleNode::allocAndInit().detach();
    CycleNode* bystander = CycleNode::allocAndInit().detach();
    stubborn->_partner = other;
    other->_partner = stubborn;
    // The bystander is not part of the ring; after the release below, this link is its only owner.
    stubborn->_stubborn = bystander;
    bystander->release();
    GNAddRetainCycleCandidate(stubborn);
    stubborn->release();
    other->release();

    drainOnUserInterfaceThread();

    EXPECT_TRUE(log.contains("GNRetainCycleDetector::breakRetainCycle() cannot beak connection StubbornNode:stubborn"));
    // All three nodes are gone: cutting _partner undoes the ring, and the bystander goes when the
    // stubborn node runs its releaseObjects().
    EXPECT_EQ(liveNodes(), 0);
}

TEST_F(RetainCycleDetectorTest, TheCandidateUnderExaminationCannotBeAddedAgain)
{
    auto* node = SelfNominatingNode::allocAndInit().detach();
    CycleNode* other = CycleNode::allocAndInit().detach();
    node->_partner = other;
    other->_partner = node;
    GNAddRetainCycleCandidate(node);
    other->release();
    node->retain();  // kept alive by an outside owner, so it is walked and kept
    // Cancels the retain above. The owner that remains is the creation reference, which the last
    // line of the test gives up.
    node->release();

    drainOnUserInterfaceThread();

    // Shows that the keys were really read, and so that the node tried to nominate itself;
    // otherwise the empty list below would prove nothing.
    EXPECT_GT(node->_reads, 0);
    EXPECT_EQ(GNGetRetainCycleCandidateCount(), 0);
    dismantle({ node, other });
    node->release();
}

TEST_F(RetainCycleDetectorTest, NoCheckOutsideTheUserInterfaceThread)
{
    GNThread::getCurrentThread()->setMainThread(false);
    CycleNode* a = CycleNode::allocAndInit().detach();
    CycleNode* b = CycleNode::allocAndInit().detach();
    a->_partner = b;
    b->_partner = a;
    GNAddRetainCycleCandidate(a);
    a->release();
    b->release();
    drainOnUserInterfaceThread();
    EXPECT_EQ(GNGetRetainCycleCandidateCount(), 1);
    EXPECT_EQ(liveNodes(), 2);
    // The candidate left over from the first drain is taken up by the next one without being added
    // again.
    GNThread::getCurrentThread()->setMainThread(true);
    drainOnUserInterfaceThread();
    EXPECT_EQ(liveNodes(), 0);
}

// The walk keeps its own stack: a chain far longer than the thread's stack
// could hold in recursive calls is walked to its end.
TEST_F(RetainCycleDetectorTest, LongChainsAreWalkedWithoutRecursion)
{
    const int kChain = 100000;
    std::vector<CycleNode*> nodes;
    nodes.reserve(kChain);
    for (int i = 0; i < kChain; ++i)
        nodes.push_back(CycleNode::allocAndInit().detach());
    // The modulo closes the chain into a ring: node 99999 links to (99999 + 1) % 100000, which is
    // node 0.
    for (int i = 0; i < kChain; ++i)
        nodes[size_t(i)]->_partner = nodes[size_t((i + 1) % kChain)];
    GNAddRetainCycleCandidate(nodes[0]);
    for (int i = 0; i + 1 < kChain; ++i)
        nodes[size_t(i)]->release();
    // Only the last link has an outside owner: the walk reaches it at the
    // far end of the chain and keeps the ring.
    drainOnUserInterfaceThread();
    EXPECT_EQ(liveNodes(), kChain);
    // With every node retained first, cutting a link only lowers a count and each release frees
    // one node without links. Freeing the ring link by link could nest 100000 calls deep.
    dismantle(nodes);
    nodes.back()->release();

    // A shorter ring without an outside owner is freed whole.
    const int kRing = 1000;
    // Here the check does the freeing, and each node lets go of the next from its own
    // releaseObjects(), so the nesting can grow with the length of the ring.
    std::vector<CycleNode*> ring;
    for (int i = 0; i < kRing; ++i)
        ring.push_back(CycleNode::allocAndInit().detach());
    for (int i = 0; i < kRing; ++i)
        ring[size_t(i)]->_partner = ring[size_t((i + 1) % kRing)];
    GNAddRetainCycleCandidate(ring[kRing / 2]);
    for (CycleNode* node : ring)
        node->release();
    drainOnUserInterfaceThread();
    EXPECT_EQ(liveNodes(), 0);
}

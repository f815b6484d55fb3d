/*
 * Checks how a model object announces changes, finds its root and records undo. A change to a node
 * travels through three channels, to its superobject, its dependents and its change observers, and
 * each listener appends a line to one shared list that the tests compare, order included. Edits
 * take another path: the node walks up its owners to the root and registers the old value with the
 * undo manager found there, if there is one. The fixture builds a small owner, node, view and
 * observer graph for both kinds of test.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UndoTreeHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Shared by all listeners and outlives a single test, so it has to be emptied before the change
// whose echoes are compared.
std::vector<std::string> gHeard;  // "<who> <kind>" in the order they were told
}

// A model object with an owner, recording what reaches it.
class TreeNode : public GNModelObject {
    // The class needs its runtime declaration because undo calls are recorded by selector name and
    // must be found again by that name.
    GN_DECLARE_CLASS(TreeNode)
public:
    bool hasSuperobject() override { return _owner != nullptr; }
    GNModelObject* getSuperobject() override { return _owner; }
    void modelObjectDidChange(GNModelObject*, GNModelObjectChangeKind* kind) override
    {
        gHeard.push_back(_label + " " + (kind ? kind->getName()->getCString() : "null"));
    }
    void setLevel(int level)
    {
        // The old level has to be registered before the assignment, since undo works by calling
        // setLevel with it. That call registers in turn the level it replaces, which is what makes
        // redo possible.
        registerUndoWithSelector("setLevel", "vi", _level);
        _level = level;
    }
    void setLevelOnce(int level)
    {
        // Registers setLevel, not setLevelOnce, so undo replays through the plain setter. Only the
        // registration is limited to once per frame; the assignment below happens on each call.
        registerUndoOnce("setLevel", "vi", _level);
        _level = level;
    }

    std::string _label;
    // A plain pointer that retains nothing: a test must clear or replace it before releasing the
    // owner it points to.
    GNModelObject* _owner = nullptr;
    int _level = 0;
};

GN_DEFINE_CLASS(TreeNode, GNModelObject)
{
    // Binds the selector string used in the undo registrations to the member function; the two
    // spellings must match.
    declaration.method("setLevel", &TreeNode::setLevel);
}

// A representation told through the dependent channel.
class NodeView : public GNObject, public GNModelObjectDependent {
    GN_DECLARE_CLASS(NodeView)
public:
    void modelObjectDidChange(GNModelObject*, GNModelObjectChangeKind* kind) override
    {
        gHeard.push_back("view " + std::string(kind->getName()->getCString()));
    }
};

GN_DEFINE_CLASS(NodeView, GNObject) { }

namespace {

GNModelObjectChangeKind* levelKind()
{
    // Created once and detached, so no owner releases it and the same object serves every test.
    // Identity matters because predefined kinds are equal only to themselves.
    static GNModelObjectChangeKind* kind = GNModelObjectChangeKind::createWithName("levelChangeKind").detach();
    return kind;
}

class ModelFixture : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        gHeard.clear();
        owner = TreeNode::create();
        owner->_label = "owner";
        node = TreeNode::create();
        node->_label = "node";
        node->_owner = owner;
        node->addDependent(NodeView::create());
        observer = TreeNode::create();
        observer->_label = "observer";
        node->addChangeObserver(observer);
    }
    void TearDown() override
    {
        // Takes back the one registration made in SetUp, so a test that adds the observer again
        // must remove its extra one itself.
        node->removeChangeObserver(observer);
        PoolTest::TearDown();
    }

    TreeNode* owner = nullptr;
    TreeNode* node = nullptr;
    TreeNode* observer = nullptr;
};

struct ChannelCase {
    const char* disabled;  // "s" superobject, "d" dependents, "o" observers, "all"
    std::vector<std::string> heard;
};

const ChannelCase kChannels[] = {
    { "", { "owner levelChangeKind", "view levelChangeKind", "observer levelChangeKind" } },  // the order
    { "o", { "owner levelChangeKind", "view levelChangeKind" } },
    { "s", { "view levelChangeKind", "observer levelChangeKind" } },
    { "d", { "owner levelChangeKind", "observer levelChangeKind" } },
    { "all", {} },
    { "all all", {} },  // nested: one enable is not enough (see the loop)
};

TEST_F(ModelFixture, DidChangeTellsTheEnabledChannelsInOrder)
{
    for (const ChannelCase& c : kChannels) {
        SCOPED_TRACE(c.disabled);
        std::string disabled = c.disabled;
        int allCount = disabled == "all all" ? 2 : disabled == "all" ? 1 : 0;
        for (int i = 0; i < allCount; ++i)
            node->disableChangeNotification();
        // Disabling counts rather than sets a flag: two disables and one enable leave a count of
        // 1, so the node must still be silent.
        if (allCount == 2)
            node->enableChangeNotification();
        if (disabled == "s")
            node->disableSuperobjectNotification();
        if (disabled == "d")
            node->disableDependentNotification();
        if (disabled == "o")
            node->disableChangeObserverNotification();
        gHeard.clear();
        node->didChange(levelKind());
        EXPECT_EQ(gHeard, c.heard);
        // For the nested row this is the second enable, bringing the count from 1 to 0.
        if (allCount)
            node->enableChangeNotification();
        if (disabled == "s")
            node->enableSuperobjectNotification();
        if (disabled == "d")
            node->enableDependentNotification();
        if (disabled == "o")
            node->enableChangeObserverNotification();
        // All rows share one node, so a channel left disabled here would spoil the expectations of
        // the next row.
        EXPECT_TRUE(node->isSuperobjectNotificationEnabled());
        EXPECT_TRUE(node->isDependentNotificationEnabled());
        EXPECT_TRUE(node->isChangeObserverNotificationEnabled());
    }
}

TEST_F(ModelFixture, EnablingAnEnabledChannelFailsTheAssertion)
{
    // The expected text is the asserted expression itself, so renaming the counter in
    // GNModelObject means changing this string too.
    EXPECT_NE(raisedBy([&] { node->enableSuperobjectNotification(); })
                  .reason.find("_notifyingSuperobjectsAboutChangesDisabled > 0"),
        std::string::npos);
    EXPECT_NE(raisedBy([&] { node->enableDependentNotification(); })
                  .reason.find("_notifyingRepresentationsAboutChangesDisabled > 0"),
        std::string::npos);
    EXPECT_NE(raisedBy([&] { node->enableChangeObserverNotification(); })
                  .reason.find("_notifyingObserversAboutChangesDisabled > 0"),
        std::string::npos);
    // The view is newly made and was never added, so removing it must fail rather than pass
    // unnoticed.
    EXPECT_NE(raisedBy([&] { node->removeDependent(NodeView::create()); })
                  .reason.find("_modelObjectReps->containsObject(representation)"),
        std::string::npos);
}

TEST_F(ModelFixture, AnObserverAddedTwiceIsToldTwice)
{
    node->addChangeObserver(observer);
    gHeard.clear();
    node->didChange(levelKind());
    EXPECT_EQ(std::count(gHeard.begin(), gHeard.end(), "observer levelChangeKind"), 2);
    // One removal drops one of the two registrations; the remaining one is left for TearDown.
    node->removeChangeObserver(observer);
    EXPECT_EQ(node->getChangeObservers()->getCount(), 1);
}

TEST_F(ModelFixture, OnlyTheProcessWideNameObjectIsAModelChange)
{
    GNNotification* notification = GNNotification::create();
    notification->setName(GNString::createWithCString("GNModelObjectDidChangeNotification"));  // equal text, other object
    notification->setSender(node);
    notification->setUserInfo(GNDictionary::createWithObjectsAndKeys(levelKind(), GNModelObject::getChangeKindKey()));
    gHeard.clear();
    observer->handleNotification(notification);
    EXPECT_TRUE(gHeard.empty());
    // Only the name object changes between the two deliveries, so it alone decides whether the
    // observer reacts. The kind it then reports comes from the user info.
    notification->setName(GNModelObject::getDidChangeNotificationName());
    observer->handleNotification(notification);
    EXPECT_EQ(gHeard, std::vector<std::string> { "observer levelChangeKind" });
}

TEST_F(ModelFixture, SuperobjectRingsHaveNoRootAndEditsStillEnd)
{
    // A damaged archive can make owners that own each other; the walk to
    // the root must end, at a chain's real root or, in a ring, at the asker.
    for (int length : { 1, 2, 3, 7, 64 }) {
        std::vector<TreeNode*> ring;
        for (int i = 0; i < length; ++i)
            ring.push_back(TreeNode::create());
        TreeNode* tail = TreeNode::create();
        tail->_owner = ring.front();
        // The modulo closes the ring: with length 3 the owners run 0 to 1 to 2 to 0, and with
        // length 1 the node owns itself.
        for (int i = 0; i < length; ++i)
            ring[i]->_owner = ring[(i + 1) % length];
        for (TreeNode* member : ring)
            EXPECT_EQ(member->getRootObject(), member) << "ring of " << length;
        // The tail leads into the ring but is not part of it, so a walk that stopped only on
        // meeting its starting object again would never end here.
        EXPECT_EQ(tail->getRootObject(), tail) << "ring of " << length;
        EXPECT_EQ(tail->getUndoManager(), nullptr);
        tail->setLevel(3);
        EXPECT_EQ(tail->_level, 3);

        // Broken open, the same objects form a chain with a root again.
        ring.back()->_owner = nullptr;
        // For length 3 the chain is now tail, 0, 1, 2, which is four objects with the last as
        // root.
        EXPECT_EQ(tail->getRootObject(), ring.back()) << "chain of " << length + 1;
        EXPECT_EQ(ring.front()->getRootObject(), ring.back());
    }
}

TEST_F(ModelFixture, EditsRegisterWithTheRootsUndoManager)
{
    // Without an undo manager at the root nothing is registered anywhere.
    EXPECT_EQ(node->getRootObject(), owner);
    EXPECT_EQ(owner->getRootObject(), owner);
    EXPECT_EQ(node->getUndoManager(), nullptr);
    // Nothing is recorded, but the level does become 1, the value the later undo has to return to.
    node->setLevel(1);
    node->openNewUndoFrame();
    node->disableUndoRegistration();

    GNUndoManager* manager = GNUndoManager::create();
    auto* root = InUndoTree<TreeNode>::allocAndInitInTree(manager);
    node->_owner = root;
    EXPECT_EQ(node->getUndoManager(), manager);
    node->setLevelOnce(2);
    node->setLevelOnce(3);  // once per frame: ignored
    node->setLevel(4);
    // Two calls are held: setLevel(1) from the first once-only edit and setLevel(3) from the plain
    // edit. The level went to 3 in between although that edit registered nothing.
    EXPECT_EQ(undoCount(manager), 2);
    manager->closeCurrentFrame();
    manager->undo();
    // The calls run last to first, setLevel(3) and then setLevel(1). Run in the order of
    // registration they would end at 3.
    EXPECT_EQ(node->_level, 1);
    manager->redo();
    // Undoing registered 4 and then 3, so redo, again last to first, passes through 3 and ends at
    // 4.
    EXPECT_EQ(node->_level, 4);
    node->openNewUndoFrame();
    EXPECT_TRUE(node->receivesUndoRegistrations());
    node->disableUndoRegistration();
    // A manager that drops what it is given takes nothing: the edit builds
    // no call for it.
    EXPECT_FALSE(node->receivesUndoRegistrations());
    node->setLevel(5);
    EXPECT_EQ(undoCount(manager), 0);
    // Closing the step takes registrations again.
    manager->closeCurrentFrame();
    EXPECT_TRUE(node->receivesUndoRegistrations());
    node->setLevel(6);
    EXPECT_EQ(undoCount(manager), 1);
    // The node outlives this root and does not retain it, so it is moved back to the fixture's
    // owner before the release.
    node->_owner = owner;
    root->release();
}

// Edits are recorded exactly while the root's manager exists, whatever other
// managers come and go meanwhile: one freed while another lives leaves the
// other's edits recorded.
TEST_F(ModelFixture, EditsAreRecordedWhileTheRootsManagerExistsAsOthersComeAndGo)
{
    GNOwned<GNUndoManager> first = GNUndoManager::allocAndInit();
    // Detached from its owning holder so the test can choose the moment of release, in the middle
    // of its edits.
    GNUndoManager* second = GNUndoManager::allocAndInit().detach();
    auto* firstRoot = InUndoTree<TreeNode>::allocAndInitInTree(first.get());
    auto* secondRoot = InUndoTree<TreeNode>::allocAndInitInTree(second);

    node->_owner = firstRoot;
    EXPECT_TRUE(node->receivesUndoRegistrations());
    node->setLevel(1);
    EXPECT_EQ(undoCount(first.get()), 1);

    // The second manager goes while the first is at the root.
    secondRoot->release();
    second->release();
    EXPECT_TRUE(node->receivesUndoRegistrations());
    node->setLevel(2);
    EXPECT_EQ(undoCount(first.get()), 2);

    // A third made and freed again changes nothing either.
    GNUndoManager::allocAndInit();
    EXPECT_TRUE(node->receivesUndoRegistrations());
    EXPECT_EQ(node->getUndoManager(), first.get());

    // Under a root without a manager nothing is recorded.
    node->_owner = owner;
    EXPECT_FALSE(node->receivesUndoRegistrations());
    EXPECT_EQ(node->getUndoManager(), nullptr);
    node->setLevel(3);
    EXPECT_EQ(undoCount(first.get()), 2);
    EXPECT_EQ(node->_level, 3);
    firstRoot->release();
}

TEST(GNModelObjectChangeKind, EqualityAndDescription)
{
    // This test does not use the fixture, so it brings its own pool. Declared first, the pool is
    // destroyed last, after the owned kinds below.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<GNModelObjectChangeKind> muteA = GNModelObjectChangeKind::createWithName("muteChangeKind");
    GNOwned<GNModelObjectChangeKind> muteB = GNModelObjectChangeKind::createWithName("muteChangeKind");
    GNModelObjectChangeKind* named = GNModelObjectChangeKind::create();
    named->setName(GNString::createWithCString("muteChangeKind"));
    EXPECT_FALSE(muteA->isEqual(muteB.get()));  // predefined kinds are equal only to themselves
    EXPECT_TRUE(muteA->isEqual(muteA.get()));
    // A kind made with create and setName is compared by name, whichever side it stands on, so it
    // equals muteA even though muteB with the same name does not.
    EXPECT_TRUE(named->isEqual(muteA.get()));
    EXPECT_TRUE(muteA->isEqual(named));
    EXPECT_EQ(std::string(muteA->getObjectDescription()->getCString()), "ChangeKind: muteChangeKind");
}

}  // namespace

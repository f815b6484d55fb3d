/*
 * Checks which objects a GNObject reports as owned and what removing one of them does. Small
 * graphs of OwnedNode objects are built by adding children through the relationship key and by
 * assigning the to-one fields directly, then the owned-object lists are flattened to
 * comma-separated names and compared, so order matters as well as membership. What counts as owned
 * comes from the class description, which the tests share: a test that alters a relationship there
 * has to put it back before it ends.
 */
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNString.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>

// A node owns its children (which lead back to it) and its partner, which it
// does not retain; its parent it only refers to. A frozen node is left out of
// every owned-object list.
class OwnedNode : public GNObject {
    GN_DECLARE_CLASS(OwnedNode)
public:
    static OwnedNode* create(const char* name)
    {
        auto* node = create();
        node->_name = name;
        return node;
    }
    bool isFrozen() override { return _frozen; }

    std::string _name;
    bool _frozen = false;
    // The only reference declared here that retains; the to-one ends are weak, so nodes can point
    // at each other in a ring without keeping one another alive.
    GNRef<GNList> _children;
    GNWeak<OwnedNode> _partner;
    GNWeak<OwnedNode> _parent;
    GNWeak<OwnedNode> _anchor;

protected:
    void initObject() override
    {
        GNObject::initObject();
        // Gives every node an empty list from the start, so namesOf() shows a childless node's
        // _children as "" and not as "null".
        _children = GNList::allocAndInit();
    }
    void releaseObjects() override
    {
        _children.reset();
        GNObject::releaseObjects();
    }
};

// Owns, but declares no lower bound of its own: a test makes its anchor mandatory.
GN_DEFINE_CLASS(OwnedNode, GNObject)
{
    // Declaration order decides listing order: children come before the partner, hence "a,b,c"
    // below. Keys drop the underscore, so _children is looked up as "children". Each modifier
    // applies to the relationship declared just before it, which makes _parent the one that does
    // not own its destination.
    declaration.toManyRelationship("_children", &OwnedNode::_children, "OwnedNode")
        .nameToSource("parent")
        .toOneRelationship("_partner", &OwnedNode::_partner, "OwnedNode")
        .toOneRelationship("_parent", &OwnedNode::_parent, "OwnedNode")
        .nameToSource("children")
        .sourceOwnsDestination(false)
        .toOneRelationship("_anchor", &OwnedNode::_anchor, "OwnedNode");
}

namespace {

using ObjectOwnershipTest = PoolTest;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Keeps a missing list ("null") apart from an empty one (""), since the two ownership getters
// differ in exactly that. The cast is unchecked, so the list may hold nothing but OwnedNode
// objects.
std::string namesOf(GNList* nodes)
{
    if (!nodes)
        return "null";
    std::string names;
    for (int32_t i = 0; i < nodes->getCount(); ++i)
        names += (i ? "," : "") + static_cast<OwnedNode*>(nodes->getObjectAtIndex(i))->_name;
    return names;
}

// Goes through the key instead of touching _children, so that the inverse is maintained too:
// afterwards child->_parent is parent, which the removal test relies on.
void adopt(OwnedNode* parent, OwnedNode* child)
{
    parent->addObjectToRelationshipWithKey(child, str("children"));
}

} // namespace

TEST_F(ObjectOwnershipTest, OwnedObjectsFollowOwningRelationshipsOnly)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the builders must be lambdas without captures; all they can
        // work on is the root passed in.
        void (*build)(OwnedNode* root);
        const char* direct;
        const char* all;
    };
    const Case cases[] = {
        { "nothing owned", [](OwnedNode*) {}, "null", "" },
        { "children in order, then the partner",
            [](OwnedNode* root) {
                adopt(root, OwnedNode::create("a"));
                adopt(root, OwnedNode::create("b"));
                root->_partner = OwnedNode::create("c");
            },
            "a,b,c", "a,b,c" },
        { "a parent is not owned",
            [](OwnedNode* root) { root->_parent = OwnedNode::create("p"); }, "null", "" },
        { "owned further down, depth first",
            [](OwnedNode* root) {
                OwnedNode* a = OwnedNode::create("a");
                adopt(root, a);
                // Added before b, yet d is absent from the direct list "a,b"; in the full list it
                // follows its owner a and precedes b, giving "a,d,b".
                adopt(a, OwnedNode::create("d"));
                adopt(root, OwnedNode::create("b"));
            },
            "a,b", "a,d,b" },
        { "an object owned twice is listed once",
            [](OwnedNode* root) {
                OwnedNode* a = OwnedNode::create("a");
                adopt(root, a);
                root->_partner = a;
            },
            "a", "a" },
        { "frozen objects are left out with what they own",
            [](OwnedNode* root) {
                OwnedNode* frozen = OwnedNode::create("f");
                // g can be reached only through f, so leaving out f must hide g as well, and b
                // alone remains.
                adopt(frozen, OwnedNode::create("g"));
                frozen->_frozen = true;
                adopt(root, frozen);
                adopt(root, OwnedNode::create("b"));
            },
            "b", "b" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedNode* root = OwnedNode::create("root");
        c.build(root);
        EXPECT_EQ(namesOf(root->getDirectlyOwnedObjects()), c.direct);
        EXPECT_EQ(namesOf(root->getOwnedObjects()), c.all);
    }
    // With nothing owned, the direct getter returns null while the full one returns an empty list;
    // only the first result needs a null check.
    EXPECT_EQ(GNObject::createObject()->getDirectlyOwnedObjects(), nullptr);
    EXPECT_EQ(GNObject::createObject()->getOwnedObjects()->getCount(), 0);
}

// Walk from x: y is added, then y's child w, then y's partner z, whose partner x is added last.
// Going on from x finds y already listed, which ends the walk.
TEST_F(ObjectOwnershipTest, ACycleOfOwnersListsEachObjectOnce)
{
    OwnedNode* x = OwnedNode::create("x");
    OwnedNode* y = OwnedNode::create("y");
    OwnedNode* z = OwnedNode::create("z");
    x->_partner = y;
    y->_partner = z;
    z->_partner = x;
    adopt(y, OwnedNode::create("w"));
    // x owns itself through y and z
    EXPECT_EQ(namesOf(x->getOwnedObjects()), "y,w,z,x");
    EXPECT_EQ(namesOf(z->getOwnedObjects()), "x,y,w,z");

    // objects already in the list are neither added again nor walked
    GNList* list = GNList::createWithObjects(y);
    // Since y is already present, w and z behind it are not reached either, and the list stays at
    // "y".
    x->addOwnedObjectsToList(list);
    EXPECT_EQ(namesOf(list), "y");
}

TEST_F(ObjectOwnershipTest, RemovingAnOwnedObjectClearsOptionalEndsOnly)
{
    GNRelationship* anchor = OwnedNode::classDescription()->getRelationshipForKey(str("anchor"));
    ASSERT_NE(anchor, nullptr);
    // This changes the class's shared relationship, not one node's. The checks that follow are
    // EXPECTs, which do not leave the function on failure, so the reset at the end is still
    // reached.
    anchor->setDestinationCardinality({ 1, 1 });  // mandatory
    struct Case {
        const char* removed;
        const char* children;
        bool partnerKept;
        bool parentKept;
        bool anchorKept;
    };
    const Case cases[] = {
        { "a", "b", true, true, true },         // from the to-many list
        { "partner", "a,b", false, true, true },  // an optional to-one is cleared
        { "anchor", "a,b", true, true, true },  // a mandatory one stays
        { "parent", "a,b", true, true, true },  // not owned: left alone
        { "stranger", "a,b", true, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        OwnedNode* root = OwnedNode::create("root");
        OwnedNode* a = OwnedNode::create("a");
        adopt(root, a);
        adopt(root, OwnedNode::create("b"));
        // Every to-one end is filled in each case, so an end cleared by mistake shows up even when
        // another object is the one removed.
        root->_partner = OwnedNode::create("partner");
        root->_parent = OwnedNode::create("parent");
        root->_anchor = OwnedNode::create("anchor");
        OwnedNode* stranger = OwnedNode::create("stranger");
        // The row's name selects the object; any name not matched here, such as "stranger", falls
        // through to a node unrelated to root.
        OwnedNode* removed = std::string(c.removed) == "a" ? a
            : std::string(c.removed) == "partner"          ? root->_partner.get()
            : std::string(c.removed) == "anchor"           ? root->_anchor.get()
            : std::string(c.removed) == "parent"           ? root->_parent.get()
                                                           : stranger;
        root->removeFromDirectlyOwnedObjects(removed);
        EXPECT_EQ(namesOf(root->_children), c.children);
        EXPECT_EQ(root->_partner.get() != nullptr, c.partnerKept);
        EXPECT_EQ(root->_parent.get() != nullptr, c.parentKept);
        EXPECT_EQ(root->_anchor.get() != nullptr, c.anchorKept);
        // the removal goes through the remover-less path: the inverse is kept
        if (removed == a) {
            // After removal a is gone from root's children but still names root as its parent, so
            // the two ends disagree until someone clears _parent.
            EXPECT_EQ(a->_parent.get(), root);
        }
    }
    // Back to an optional end, as the class declares it, so later users of the description don't
    // see a mandatory anchor.
    anchor->setDestinationCardinality({ 0, 1 });
}

TEST_F(ObjectOwnershipTest, OwnershipFollowsTheRelationshipsFlag)
{
    GNClassDescription* description = OwnedNode::classDescription();
    // A plain GNObject that has none of these relationships is asked on purpose: the answer
    // depends on the relationship passed in, not on the receiver's class.
    GNObject* object = GNObject::createObject();
    struct Case {
        const char* key;
        bool owns;
    };
    const Case cases[] = {
        { "children", true },
        { "partner", true },
        { "parent", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(object->ownsDestinationOfRelationship(description->getRelationshipForKey(str(c.key))), c.owns);
    }
    EXPECT_FALSE(object->ownsDestinationOfRelationship(nullptr));
}

TEST_F(ObjectOwnershipTest, TheOwnershipGraphIsReachedByName)
{
    OwnedNode* root = OwnedNode::create("root");
    OwnedNode* child = OwnedNode::create("a");
    adopt(root, child);
    struct Case {
        const char* selector;
        const char* names;
    };
    const Case cases[] = {
        { "getOwnedObjects", "a" },
        { "getDirectlyOwnedObjects", "a" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // The signature "@" stands for an object result with no arguments; after invoke() the
        // result is read from index 0 of the argument list.
        GNMethodInvocation* call = GNMethodInvocation::createWithTargetSelectorAndSignature(root, c.selector, "@", nullptr);
        EXPECT_TRUE(call->invoke());
        EXPECT_EQ(namesOf(static_cast<GNList*>(call->getArguments()->getObjectAtIndex(0))), c.names);
    }
    // Runs last because both getter cases need the child still in place. In "v@" the result is
    // void and the one argument is an object.
    GNMethodInvocation* remove = GNMethodInvocation::createWithTargetSelectorAndSignature(root,
        "removeFromDirectlyOwnedObjects", "v@", static_cast<GNObject*>(child));
    EXPECT_TRUE(remove->invoke());
    EXPECT_EQ(namesOf(root->_children), "");
}

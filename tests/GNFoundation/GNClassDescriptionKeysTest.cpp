/*
 * Declares a small family of classes and checks what their class descriptions say about
 * attributes, relationships, inverses and key paths. Each GN_DEFINE_CLASS body records members in
 * a declaration, and the tests then query the resulting description by key, mostly through tables
 * of cases. Later tests edit descriptions by hand, copy them, undo edits and look classes up by
 * name. The descriptions of declared classes are shared by the tests in a process, so a test that
 * changes one has to put it back. Hand-made descriptions are registered under names of their own
 * for that reason.
 */
#include "GNFoundation/GNAttribute.h"
#include "GNFoundation/GNAttributeType.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"
#include "tests/support/EditingContextHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// --- Test classes -------------------------------------------------------------------

class CKLayer;

// A shape has layers, which lead back to it, and an outline of its own kind.
class CKShape : public GNObject {
    GN_DECLARE_CLASS(CKShape)
public:
    GNRef<GNString> _name;
    int32_t _sides = 0;
    // Declared as transient and without a class name, so it stands for two special cases: it is
    // left out of the coding keys, and its type is the general one for objects.
    GNRef<GNString> _cache;
    GNRef<GNList> _layers;
    GNRef<CKShape> _outline;
};

// A square's own "layers" (of tiles) shadows the shape's.
class CKSquare : public CKShape {
    GN_DECLARE_CLASS(CKSquare)
public:
    double _edge = 0;
    // This hides the inherited member in C++ too. A CKSquare therefore holds two lists, and
    // &CKSquare::_layers names the one for tiles.
    GNRef<GNList> _layers;
};

class CKLayer : public GNObject {
    GN_DECLARE_CLASS(CKLayer)
public:
    // The weak link goes with sourceOwnsDestination(false) in the definition below. The shape
    // holds its layers strongly, so a strong link back would form a cycle that keeps both alive.
    GNWeak<CKShape> _shape;
    GNRef<GNString> _title;
    // Leads to the same class, so the one relationship that could lead back is this one itself.
    // The inverse test uses it to show that it is not accepted.
    GNRef<CKLayer> _below;
};

class CKTile : public GNObject {
    GN_DECLARE_CLASS(CKTile)
public:
    GNWeak<CKSquare> _square;
};

// Two classes that own each other.
class CKRight;
class CKLeft : public GNObject {
    GN_DECLARE_CLASS(CKLeft)
public:
    // Both sides hold each other strongly, so linked instances would keep each other alive. The
    // tests here ask for the descriptions only and create no instances.
    GNRef<CKRight> _right;
};
class CKRight : public GNObject {
    GN_DECLARE_CLASS(CKRight)
public:
    GNRef<CKLeft> _left;
};

// Spokes lead back to their hub in two ways: no inverse can be told.
class CKHub : public GNObject {
    GN_DECLARE_CLASS(CKHub)
public:
    GNRef<GNList> _spokes;
};
class CKSpoke : public GNObject {
    GN_DECLARE_CLASS(CKSpoke)
public:
    // Two links to the same class make the way back from the hub ambiguous, though either of them
    // still finds "spokes" as its own inverse.
    GNWeak<CKHub> _hub;
    GNWeak<CKHub> _spareHub;
};

// Renamed by a test; nothing else reads it.
class CKRenamed : public GNObject {
    GN_DECLARE_CLASS(CKRenamed)
public:
    GNRef<CKShape> _target;
};


GN_DEFINE_CLASS(CKShape, GNObject)
{
    // Options such as transient() and nameToSource() apply to the member declared just before
    // them, so moving a line changes which property gets the option. The order of the calls is
    // also the order in which the tests expect the keys, which drop the leading underscore:
    // "_name" becomes "name".
    declaration.attribute("_name", &CKShape::_name, "GNString")
        .attribute("_sides", &CKShape::_sides)
        .attribute("_cache", &CKShape::_cache)
        .transient()
        .toManyRelationship("_layers", &CKShape::_layers, "CKLayer")
        .nameToSource("shape")
        .toOneRelationship("_outline", &CKShape::_outline, "CKShape");
}

GN_DEFINE_CLASS(CKSquare, CKShape)
{
    // Repeating "_layers" with another destination class makes a second relationship of that key,
    // owned by CKSquare. The one in CKShape stays as it was.
    declaration.attribute("_edge", &CKSquare::_edge).toManyRelationship("_layers", &CKSquare::_layers, "CKTile");
}

GN_DEFINE_CLASS(CKLayer, GNObject)
{
    // No nameToSource is given for "_shape", so its inverse has to be worked out from the
    // relationships of CKShape that lead to CKLayer.
    declaration.toOneRelationship("_shape", &CKLayer::_shape, "CKShape")
        .sourceOwnsDestination(false)
        .attribute("_title", &CKLayer::_title, "GNString")
        .toOneRelationship("_below", &CKLayer::_below, "CKLayer")
        .sourceOwnsDestination(false);
}

GN_DEFINE_CLASS(CKTile, GNObject)
{
    // CKSquare has no property called "missing". The name is kept as given, and the search for an
    // inverse falls back to the single relationship from CKSquare to CKTile.
    declaration.toOneRelationship("_square", &CKTile::_square, "CKSquare")
        .nameToSource("missing")
        .sourceOwnsDestination(false);
}

GN_DEFINE_CLASS(CKLeft, GNObject)
{
    declaration.toOneRelationship("_right", &CKLeft::_right, "CKRight");
}

GN_DEFINE_CLASS(CKRight, GNObject)
{
    declaration.toOneRelationship("_left", &CKRight::_left, "CKLeft");
}

GN_DEFINE_CLASS(CKHub, GNObject)
{
    // Without nameToSource there is nothing to choose between "hub" and "spareHub", so this
    // relationship has no inverse.
    declaration.toManyRelationship("_spokes", &CKHub::_spokes, "CKSpoke");
}

GN_DEFINE_CLASS(CKSpoke, GNObject)
{
    declaration.toOneRelationship("_hub", &CKSpoke::_hub, "CKHub")
        .sourceOwnsDestination(false)
        .toOneRelationship("_spareHub", &CKSpoke::_spareHub, "CKHub")
        .sourceOwnsDestination(false);
}

GN_DEFINE_CLASS(CKRenamed, GNObject)
{
    declaration.toOneRelationship("_target", &CKRenamed::_target, "CKShape");
}


namespace {

using ClassDescriptionKeysTest = PoolTest;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Joins keys with commas, as in "name,sides", for lists of properties as well as lists of plain
// key strings. An item that is no GNProperty is taken to be a GNString without a check, so other
// objects must not be passed. A null list gives the same empty text as an empty one.
std::string keysOf(GNList* properties)
{
    std::string keys;
    for (int32_t i = 0; properties && i < properties->getCount(); ++i) {
        GNObject* item = properties->getObjectAtIndex(i);
        auto* property = dynamic_cast<GNProperty*>(item);
        keys += (i ? "," : "") + textOf(property ? property->getKey() : static_cast<GNString*>(item));
    }
    return keys;
}

// A missing description reads "null", which differs from the "(null)" the tables expect from
// textOf for a missing string.
std::string classNameOf(GNClassDescription* description)
{
    return description ? textOf(description->getClassname()) : "null";
}

std::string keyOf(GNProperty* property)
{
    return property ? textOf(property->getKey()) : "null";
}

} // namespace

// --- Declarations ------------------------------------------------------------------------

TEST_F(ClassDescriptionKeysTest, DeclaredAttributesAreTypedByTheirMembers)
{
    struct Case {
        GNClassDescription* description;
        const char* key;
        const char* code;
        // "(null)" in this column means that the type names no class, which holds for scalars and
        // also for an object attribute declared without one.
        const char* className;  // of object values
        bool transient;
    };
    const Case cases[] = {
        { CKShape::classDescription(), "name", "@", "GNString", false },
        { CKShape::classDescription(), "sides", "i", "(null)", false },
        { CKShape::classDescription(), "cache", "@", "(null)", true },  // no class named
        { CKSquare::classDescription(), "edge", "d", "(null)", false },
        { GNRelationship::classDescription(), "destinationCardinality", "C", "(null)", false },
        { GNRelationship::classDescription(), "isDestinationListOrdered", "b", "(null)", false },
        { GNAttributeType::classDescription(), "maxLength", "i", "(null)", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        GNAttribute* attribute = c.description->getAttributeForKey(str(c.key));
        // The lines below call through the attribute, so a missing one ends the whole test and not
        // just this row.
        ASSERT_NE(attribute, nullptr);
        EXPECT_EQ(textOf(attribute->getType()->getCType()), c.code);
        EXPECT_EQ(textOf(attribute->getType()->getClassname()), c.className);
        EXPECT_EQ(attribute->isTransient(), c.transient);
        // Each row asks the description that declares the key, so the owner must be that same
        // description and not a subclass or superclass.
        EXPECT_EQ(attribute->getOwnerClassDescription(), c.description);
        // the member is recorded under the variable's name
        GNInstanceVariable* variable = c.description->getInstanceVariableForKey(str(c.key));
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(variable->getTypeCode(), c.code[0]);
        // the shared type of the code or the class
        EXPECT_EQ(attribute->getType(), std::string(c.className) == "(null)"
                ? GNAttributeType::getTypeForTypeCharacter(c.code[0])
                : GNAttributeType::getTypeForClassName(str(c.className)));
    }
}

TEST_F(ClassDescriptionKeysTest, DeclaredRelationshipsCarryTheirOptions)
{
    struct Case {
        GNClassDescription* description;
        const char* key;
        const char* destination;
        // The three flags are separate columns because owning is an option of the declaration,
        // while retaining depends on the kind of member that holds the destination.
        bool toMany;
        bool owns;
        bool retains;
        const char* nameToSource;
    };
    const Case cases[] = {
        { CKShape::classDescription(), "layers", "CKLayer", true, true, true, "shape" },
        { CKShape::classDescription(), "outline", "CKShape", false, true, true, "(null)" },
        // a plain pointer does not retain; not owning was asked for
        { CKLayer::classDescription(), "shape", "CKShape", false, false, false, "(null)" },
        { CKTile::classDescription(), "square", "CKSquare", false, false, false, "missing" },
        { GNClassDescription::classDescription(), "classModel", "GNClassModel", false, false, false, "(null)" },
        { GNClassDescription::classDescription(), "attributes", "GNAttribute", true, true, true, "(null)" },
        { GNProperty::classDescription(), "ownerClassDescription", "GNClassDescription", false, false, false,
            "(null)" },
        { GNAttribute::classDescription(), "type", "GNAttributeType", false, true, true, "(null)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        GNRelationship* relationship = c.description->getRelationshipForKey(str(c.key));
        ASSERT_NE(relationship, nullptr);
        EXPECT_EQ(textOf(relationship->getDestinationClassname()), c.destination);
        EXPECT_EQ(relationship->isToMany(), c.toMany);
        // To-one and to-many differ in the maximum alone: 1 against kToManyMaximum. The minimum is
        // 0 for both, so an empty relationship is allowed by default.
        EXPECT_EQ(relationship->getDestinationCardinality().maximum,
            c.toMany ? GNRelationship::kToManyMaximum : 1);
        EXPECT_EQ(relationship->getDestinationCardinality().minimum, 0);
        EXPECT_EQ(relationship->sourceOwnsDestination(), c.owns);
        EXPECT_EQ(relationship->sourceRetainsDestination(), c.retains);
        EXPECT_EQ(textOf(relationship->getNameToSource()), c.nameToSource);
        EXPECT_EQ(relationship->getOwnerClassDescription(), c.description);
    }
}

TEST_F(ClassDescriptionKeysTest, FrameworkClassesDeclareTheirKeys)
{
    struct Case {
        GNClassDescription* description;
        const char* keys;
    };
    const Case cases[] = {
        { GNClassDescription::classDescription(),
            "classname,superClassname,isAttributeClass,attributes,relationships,actionNames,classModel" },
        { GNProperty::classDescription(), "key,isTransient,ownerClassDescription,potentialValues" },
        { GNAttribute::classDescription(), "key,isTransient,ownerClassDescription,potentialValues,type,defaultFormatter" },
        { GNAttributeType::classDescription(), "name,cType,classname,maxLength,enumName" },
        { GNRelationship::classDescription(),
            "key,isTransient,ownerClassDescription,potentialValues,nameToSource,sourceClassname,"
            "destinationClassname,sourceCardinality,destinationCardinality,isSourceNavigable,"
            "isDestinationNavigable,sourceOwnsDestination,destinationOwnsSource,sourceRetainsDestination,"
            "isDestinationListOrdered" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(textOf(c.description->getClassname()));
        // The order is part of the check. GNAttribute and GNRelationship start with the four keys
        // of GNProperty, followed by their own, so a key added to GNProperty changes three of
        // these rows.
        EXPECT_EQ(keysOf(c.description->getKeyValueCodingKeys()), c.keys);
    }
}

TEST_F(ClassDescriptionKeysTest, PropertyObjectsAreReadAndWrittenByKey)
{
    // One relationship goes through all the rows and is not reset, so the checks after the loop
    // see the edits of the whole table together.
    GNRelationship* relationship = GNRelationship::createToOneRelationship(str("track"), str("KVTrack"));
    struct Case {
        const char* key;
        // A function without captures makes the value when its row runs, so the table itself holds
        // no objects.
        GNObject* (*value)();
        const char* readBack;
    };
    const Case cases[] = {
        // setter found by name, with the cardinality's shape of a range
        { "destinationCardinality", [] { return static_cast<GNObject*>(GNValue::createWithRange(0, 9)); }, "0,9" },
        // no setter by name: stored directly, from the text's yes word
        { "sourceOwnsDestination", [] { return static_cast<GNObject*>(str("no")); }, "NO" },
        { "isTransient", [] { return static_cast<GNObject*>(str("Yes")); }, "YES" },
        { "nameToSource", [] { return static_cast<GNObject*>(str("notes")); }, "notes" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        relationship->setValueForKey(c.value(), str(c.key));
        GNObject* read = relationship->getValueForKey(str(c.key));
        ASSERT_NE(read, nullptr);
        // The description of the value read back shows the conversion: the text "no" is stored as
        // a flag and returns as "NO", and the range returns as "0,9".
        EXPECT_EQ(textOf(read->getObjectDescription()), c.readBack);
    }
    // The relationship was created as to-one. The range set by the first row has a maximum of 9,
    // which is over 1, and that alone makes it to-many.
    EXPECT_TRUE(relationship->isToMany());
    EXPECT_FALSE(relationship->sourceOwnsDestination());
    EXPECT_TRUE(relationship->isTransient());
}

// --- Properties and their queries -------------------------------------------------------------

TEST_F(ClassDescriptionKeysTest, PropertiesAreFoundOwnFirstThenInherited)
{
    GNClassDescription* square = CKSquare::classDescription();
    GNClassDescription* shape = CKShape::classDescription();
    struct Case {
        const char* key;
        // Comparing the owner tells a shadowing property from the one it shadows, since both have
        // the key "layers".
        GNClassDescription* owner;  // whose property answers, or null
        bool relationship;
    };
    const Case cases[] = {
        { "name", shape, false },     // inherited attribute
        { "edge", square, false },    // own attribute
        { "outline", shape, true },   // inherited relationship
        { "layers", square, true },   // own relationship shadows the inherited one
        { "nothing", nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        GNProperty* property = square->getPropertyForKey(str(c.key));
        // Null is expected where no property answers, so a missing key and a wrong owner fail in
        // the same comparison.
        EXPECT_EQ(property ? property->getOwnerClassDescription() : nullptr, c.owner);
        // A key is either an attribute or a relationship. These two lines demand that exactly one
        // of the typed look-ups finds it, and neither does for "nothing".
        EXPECT_EQ(square->getRelationshipForKey(str(c.key)) != nullptr, c.owner && c.relationship);
        EXPECT_EQ(square->getAttributeForKey(str(c.key)) != nullptr, c.owner && !c.relationship);
    }
    EXPECT_EQ(textOf(square->getRelationshipForKey(str("layers"))->getDestinationClassname()), "CKTile");
    // Asking the superclass again shows that shadowing in CKSquare leaves the relationship of
    // CKShape in place.
    EXPECT_EQ(textOf(shape->getRelationshipForKey(str("layers"))->getDestinationClassname()), "CKLayer");
}

TEST_F(ClassDescriptionKeysTest, CombinedListsPutTheSuperclassFirst)
{
    GNClassDescription* square = CKSquare::classDescription();
    struct Case {
        const char* what;
        GNList* list;
        const char* keys;
    };
    // The combined lists keep both properties called "layers", one from each class. The coding
    // keys hold the name once, at its inherited place: "name,sides,layers,outline" comes from
    // CKShape and "edge" is added by CKSquare.
    const Case cases[] = {
        { "all properties", square->getAllProperties(), "name,sides,cache,layers,outline,edge,layers" },
        { "all relationships", square->getAllRelationships(), "layers,outline,layers" },
        { "relationship names", square->getAllRelationshipNames(), "layers,outline,layers" },
        { "outlets: own relationships", square->getOutlets(), "layers" },
        // transient left out, inherited first, a shadowed key once
        { "coding keys", square->getKeyValueCodingKeys(), "name,sides,layers,outline,edge" },
        { "an object's coding keys", CKSquare::create()->getKeyValueCodingKeys(),
            "name,sides,layers,outline,edge" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keysOf(c.list), c.keys);
    }
    // Outlets can be read but not set: the setter exists and raises. The reason is searched for a
    // part of its text, so the rest of the message may change.
    Raised raised = raisedBy([&] { square->setOutlets(GNList::createWithObjects()); });
    EXPECT_EQ(raised.name, "GNNotImplementedException");
    EXPECT_NE(raised.reason.find("not implemented yet in"), std::string::npos);
}

TEST_F(ClassDescriptionKeysTest, InverseRelationshipsAreNamedOrTheOnlyWayBack)
{
    struct Case {
        const char* what;
        GNClassDescription* description;
        const char* key;
        const char* inverse;
    };
    // The table covers the rules in turn. "layers" names "shape" itself. "shape" names nothing,
    // but CKShape has a single relationship to CKLayer, so that one is taken. "right" has a single
    // way back as well, "left", yet it is refused because both ends own each other.
    const Case cases[] = {
        { "named", CKShape::classDescription(), "layers", "shape" },
        { "the only relationship back", CKLayer::classDescription(), "shape", "layers" },
        { "a missing name falls back", CKTile::classDescription(), "square", "layers" },
        { "a relationship is not its own inverse", CKLayer::classDescription(), "below", "null" },
        { "both ends own", CKLeft::classDescription(), "right", "null" },
        { "two ways back", CKHub::classDescription(), "spokes", "null" },
        { "the destination's list leads back", CKSpoke::classDescription(), "hub", "spokes" },
        { "no such key", CKShape::classDescription(), "nothing", "null" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An unknown key gives null here and does not raise, unlike a key path that is walked.
        EXPECT_EQ(keyOf(c.description->getInverseRelationship(str(c.key))), c.inverse);
    }
    GNList* toLayer = CKShape::classDescription()->getRelationshipsToClassDescription(CKLayer::classDescription());
    EXPECT_EQ(keysOf(toLayer), "layers");
    GNList* toHub = CKSpoke::classDescription()->getRelationshipsToClassDescription(CKHub::classDescription());
    // Both links of the spoke are listed in the order of their declaration. This is the ambiguity
    // that leaves "spokes" without an inverse.
    EXPECT_EQ(keysOf(toHub), "hub,spareHub");
}

TEST_F(ClassDescriptionKeysTest, RelationshipsAnswerThroughTheirOwner)
{
    GNRelationship* layers = CKShape::classDescription()->getRelationshipForKey(str("layers"));
    EXPECT_EQ(layers->getDestinationClassDescription(), CKLayer::classDescription());
    EXPECT_EQ(textOf(layers->getInverseRelationshipKey()), "shape");
    EXPECT_EQ(layers->getInverseRelationship(), CKLayer::classDescription()->getRelationshipForKey(str("shape")));
    // The possible keys are those of the destination's relationships that lead back to the owner.
    // One candidate gives an inverse, whereas the two listed for "spokes" below give none.
    EXPECT_EQ(keysOf(layers->getPossibleInverseRelationshipKeys()), "shape");
    GNRelationship* spokes = CKHub::classDescription()->getRelationshipForKey(str("spokes"));
    EXPECT_EQ(keysOf(spokes->getPossibleInverseRelationshipKeys()), "hub,spareHub");
    EXPECT_EQ(spokes->getInverseRelationshipKey(), nullptr);

    // without an owner there is nothing to ask
    GNRelationship* loose = GNRelationship::createToOneRelationship(str("shape"), str("CKShape"));
    // "CKShape" is a registered class, so the name could be resolved. It is the missing owner that
    // makes the answer null.
    EXPECT_EQ(loose->getDestinationClassDescription(), nullptr);
    EXPECT_EQ(loose->getInverseRelationship(), nullptr);
    // The list is empty here, not null, so callers can count it without a check.
    EXPECT_EQ(loose->getPossibleInverseRelationshipKeys()->getCount(), 0);

    // reached by name as well
    GNMethodInvocation* destination = GNMethodInvocation::createWithTargetSelectorAndSignature(layers,
        "getDestinationClassDescription", "@", nullptr);
    EXPECT_TRUE(destination->invoke());
    // After invoke the returned object is found at index 0 of the arguments.
    EXPECT_EQ(destination->getArguments()->getObjectAtIndex(0), CKLayer::classDescription());
}

TEST_F(ClassDescriptionKeysTest, KeysAndKeyPathsLeadToClassDescriptions)
{
    GNClassDescription* square = CKSquare::classDescription();
    struct Case {
        const char* path;
        const char* className;
    };
    const Case cases[] = {
        { "name", "GNString" },           // an object attribute naming its class
        { "sides", "null" },              // a scalar
        { "cache", "null" },              // an object attribute naming no class
        { "layers", "CKTile" },           // the own relationship
        { "outline", "CKShape" },
        { "nothing", "null" },
        { "outline.layers", "CKLayer" },  // the last property decides
        { "outline.name", "GNString" },
        { "layers.square.edge", "null" },
        { "layers.square", "CKSquare" },
    };
    // The walk starts at CKSquare, so "layers" leads to CKTile, while "outline.layers" first moves
    // to CKShape and there finds the layers of CKLayer. In "layers.square.edge" the last property
    // is a double, which has no class description, so the answer is null.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(classNameOf(square->getClassDescriptionForKeyPath(str(c.path))), c.className);
        // The look-up by single key takes no path, so it is compared only for rows without a dot,
        // where both must agree.
        if (!strchr(c.path, '.')) {
            EXPECT_EQ(classNameOf(square->getClassDescriptionForKey(str(c.path))), c.className);
        }
    }
}

TEST_F(ClassDescriptionKeysTest, KeyPathQueriesFollowTheWalk)
{
    GNClassDescription* shape = CKShape::classDescription();
    struct Case {
        const char* path;
        bool attribute;
        bool relationship;
        bool toMany;
        const char* last;
        // These two columns hold the path up to and including the first relationship of the wanted
        // kind, not just its key.
        const char* toFirstToOne;
        const char* toFirstToMany;
    };
    // In "outline.layers.shape.sides" the walk goes to-one, to-many, to-one and ends at an
    // attribute. The first to-one gives "outline" and the first to-many gives "outline.layers".
    // For "layers.title" the to-one column stays null, because a to-many relationship does not
    // count there.
    const Case cases[] = {
        { "name", true, false, false, "name", "(null)", "(null)" },
        { "outline.name", true, true, false, "name", "outline", "(null)" },
        { "layers.title", true, true, true, "title", "(null)", "layers" },
        { "outline.layers.shape.sides", true, true, true, "sides", "outline", "outline.layers" },
        { "layers", false, true, true, "layers", "(null)", "layers" },
        { "outline", false, true, false, "outline", "outline", "(null)" },
        { "name.length", true, false, false, "name", "(null)", "(null)" },  // an attribute ends the walk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        GNString* path = str(c.path);
        EXPECT_EQ(shape->isAttributeKeyPath(path), c.attribute);
        EXPECT_EQ(shape->keyPathContainsRelationship(path), c.relationship);
        EXPECT_EQ(shape->keyPathContainsToManyRelationship(path), c.toMany);
        EXPECT_EQ(keyOf(shape->getLastPropertyOfKeyPath(path)), c.last);
        // The flag chooses the kind: false looks for the first to-one relationship, true for the
        // first to-many one.
        EXPECT_EQ(textOf(shape->getKeyPathToFirstRelationship(path, false)), c.toFirstToOne);
        EXPECT_EQ(textOf(shape->getKeyPathToFirstRelationship(path, true)), c.toFirstToMany);
    }
}

TEST_F(ClassDescriptionKeysTest, AKeyPathThroughSomethingThatIsNoPropertyRaises)
{
    GNClassDescription* shape = CKShape::classDescription();
    struct Case {
        const char* path;
        const char* key;
        const char* className;
    };
    // The exception names the component that failed and the class reached by then.
    // "layers.missing.title" gets as far as CKLayer and stops at "missing". An empty component
    // counts as a key that is not found, so "layers..title" reports an empty key.
    const Case cases[] = {
        { "nothing", "nothing", "CKShape" },
        { "outline.nothing", "nothing", "CKShape" },
        { "layers.missing.title", "missing", "CKLayer" },
        { "", "", "CKShape" },
        { "layers..title", "", "CKLayer" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (int attempt = 0; attempt < 2; ++attempt) {  // a failed walk is not cached
            Raised raised = raisedBy([&] { shape->getLastPropertyOfKeyPath(str(c.path)); });
            EXPECT_EQ(raised.name, "GNInternalInconsistencyException");
            // The whole text is compared, so the message, with its spacing and the empty key, is
            // fixed by this test.
            EXPECT_EQ(raised.reason, std::string("initWithClassDescriptionAndPath: failed for key:") + c.key
                    + " in classdescription:" + c.className);
        }
    }
}

TEST_F(ClassDescriptionKeysTest, RenamingARelationshipEmptiesItsOwnersKeyCache)
{
    GNClassDescription* description = CKRenamed::classDescription();
    GNRelationship* target = description->getRelationshipForKey(str("target"));
    ASSERT_NE(target, nullptr);
    // Walking the old path before the rename matters. It lets the description remember the result,
    // so the checks below would notice an entry that outlived the rename.
    EXPECT_EQ(keyOf(description->getLastPropertyOfKeyPath(str("target.name"))), "name");
    EXPECT_EQ(keysOf(description->getKeyValueCodingKeys()), "target");

    // The name to the destination is the key of the relationship, so this changes what the owner's
    // look-ups, key paths and coding keys must answer.
    target->setNameToDestination(str("goal"));
    EXPECT_EQ(description->getRelationshipForKey(str("target")), nullptr);
    EXPECT_EQ(description->getRelationshipForKey(str("goal")), target);
    EXPECT_EQ(keyOf(description->getLastPropertyOfKeyPath(str("goal.sides"))), "sides");
    // The old path succeeded before the rename and now has to raise, which shows that the
    // remembered walk was dropped.
    EXPECT_EQ(raisedBy([&] { description->getLastPropertyOfKeyPath(str("target.name")); }).name,
        "GNInternalInconsistencyException");
    EXPECT_EQ(keysOf(description->getKeyValueCodingKeys()), "goal");

    // the walk reads the kind as it is now
    target->setDestinationCardinality({ 0, 4 });
    // The same path is asked twice with different maxima, 4 and then 1. An answer kept from the
    // first time would fail the second check.
    EXPECT_TRUE(description->keyPathContainsToManyRelationship(str("goal")));
    target->setDestinationCardinality({ 0, 1 });
    EXPECT_FALSE(description->keyPathContainsToManyRelationship(str("goal")));

    // CKRenamed's description outlives this test, so the old name is put back, as the maximum of 1
    // was just above. Otherwise a repeated run in the same process would not find "target".
    target->setNameToDestination(str("target"));
    EXPECT_EQ(description->getRelationshipForKey(str("target")), target);
    EXPECT_EQ(description->getRelationshipForKey(str("goal")), nullptr);
}

TEST_F(ClassDescriptionKeysTest, KeyPathsLoseAPrefixOnlyAtAComponentBoundary)
{
    GNClassDescription* description = CKShape::classDescription();
    struct Case {
        const char* path;
        const char* prefix;
        const char* rest;
    };
    // This works on the text alone: CKShape has no property called "track". A path equal to the
    // prefix gives null, whereas "track." gives an empty string, so the two results have to be
    // told apart.
    const Case cases[] = {
        { "track.name", "track", "name" },
        { "track.notes.pitch", "track", "notes.pitch" },
        { "track.notes.pitch", "track.notes", "pitch" },
        { "track.", "track", "" },
        { "track", "track", "(null)" },          // no longer than the prefix
        { "tracks.name", "track", "(null)" },    // not a whole component
        { "other.name", "track", "(null)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " - " + c.prefix);
        EXPECT_EQ(textOf(description->getKeyPathWithoutPrefix(str(c.path), str(c.prefix))), c.rest);
    }
}

TEST_F(ClassDescriptionKeysTest, DisplayNamesOfKeyPathsNameTheLastKey)
{
    GNClassDescription* description = CKShape::classDescription();
    struct Case {
        const char* path;
        const char* displayName;
    };
    // The last key need not exist, as "pitchOffset" shows, but the keys before it must be
    // relationships that can be followed. If they are not, the path comes back unchanged.
    // "MIDIChannel" stays in one piece, while "midiChannel" is split before its capital and starts
    // with one.
    const Case cases[] = {
        { "pitchOffset", "Pitch Offset" },
        { "midiChannel", "Midi Channel" },
        { "MIDIChannel", "MIDIChannel" },
        { "outline.sides", "Sides" },
        { "outline.layers.title", "Title" },
        { "layers.below.midiChannel", "Midi Channel" },
        { "nothing.title", "nothing.title" },   // no relationship to follow
        { "name.title", "name.title" },         // an attribute leads nowhere
        { "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(textOf(description->getDisplayNameForKeyPath(str(c.path))), c.displayName);
    }
}

// --- Editing descriptions -------------------------------------------------------------------

TEST_F(ClassDescriptionKeysTest, PropertiesAddedOrSetBelongToTheDescription)
{
    // The null pointer stands where a declared class would give more, so this description starts
    // without properties and the test builds its lists itself.
    GNClassDescription* description = registerClassDescription("CKHandMade", nullptr, "GNObject");
    GNAttributeType* intType = GNAttributeType::getTypeForTypeCharacter('i');
    GNAttribute* first = GNAttribute::createWithNameAndType(str("first"), intType);
    GNAttribute* second = GNAttribute::createWithNameAndType(str("second"), intType);
    GNRelationship* link = GNRelationship::createToOneRelationship(str("link"), str("CKShape"));
    GNRelationship* other = GNRelationship::createToOneRelationship(str("other"), str("CKShape"));

    // The coding keys are asked for before and after the edits, so a list remembered from an
    // earlier call would show up as a wrong answer.
    EXPECT_EQ(keysOf(description->getKeyValueCodingKeys()), "");
    description->addAttribute(first);
    EXPECT_EQ(keysOf(description->getKeyValueCodingKeys()), "first");
    description->addRelationship(link);
    EXPECT_EQ(first->getOwnerClassDescription(), description);
    EXPECT_EQ(link->getOwnerClassDescription(), description);
    EXPECT_EQ(keysOf(description->getKeyValueCodingKeys()), "first,link");

    // "first" is in the old list and in the new one. It must still have its owner afterwards, so
    // clearing the owners of the old list must not undo the claim of the new one.
    description->setAttributes(GNList::createWithObjects(second, first));
    description->setRelationships(GNList::createWithObjects(other));
    EXPECT_EQ(first->getOwnerClassDescription(), description);  // still there
    EXPECT_EQ(second->getOwnerClassDescription(), description);
    EXPECT_EQ(other->getOwnerClassDescription(), description);
    EXPECT_EQ(link->getOwnerClassDescription(), nullptr);       // left
    // Attributes come before relationships, and within each list the order given to the setter is
    // kept.
    EXPECT_EQ(keysOf(description->getKeyValueCodingKeys()), "second,first,other");
    EXPECT_EQ(description->getRelationshipForKey(str("link")), nullptr);

    // setting a list to itself keeps it
    description->setAttributes(description->getAttributes());
    EXPECT_EQ(keysOf(description->getAttributes()), "second,first");
    // Old and new list are one object here. Emptying the old one or clearing its owners last would
    // lose the properties.
    EXPECT_EQ(first->getOwnerClassDescription(), description);

    // a description read from an archive makes itself the owner again
    first->setOwnerClassDescription(nullptr);
    // Clearing the owners by hand brings about the state that awakeFromCoder has to repair. It
    // manages without a coder, since null is passed.
    other->setOwnerClassDescription(nullptr);
    description->awakeFromCoder(nullptr);
    EXPECT_EQ(first->getOwnerClassDescription(), description);
    EXPECT_EQ(other->getOwnerClassDescription(), description);

    GNList* potentialValues = GNList::createWithObjects(str("low"), str("high"));
    second->setPotentialValues(potentialValues);
    // The very list that was set is returned. An attribute without potential values and a key
    // without a property both give null, so null does not tell them apart.
    EXPECT_EQ(description->getPotentialValuesForKey(str("second")), potentialValues);
    EXPECT_EQ(description->getPotentialValuesForKey(str("first")), nullptr);
    EXPECT_EQ(description->getPotentialValuesForKey(str("nothing")), nullptr);

    for (const char* text : { "attribute", "relationship" }) {
        SCOPED_TRACE(text);
        Raised raised = raisedBy([&] {
            if (std::string(text) == "attribute")
                description->addAttribute(nullptr);
            else
                description->addRelationship(nullptr);
        });
        EXPECT_EQ(raised.name, "GNAssertionException");
        // The reason has to name the kind of property that was missing, which tells the two
        // assertions apart.
        EXPECT_NE(raised.reason.find(text), std::string::npos);
    }
}

// Enough attributes that a look-up goes through the index by name, with
// names that are equal but never the very objects asked with.
TEST_F(ClassDescriptionKeysTest, AttributesAreFoundByNameWhateverChangesTheirList)
{
    GNClassDescription* description = registerClassDescription("CKManyAttributes", nullptr, "GNObject");
    GNAttributeType* intType = GNAttributeType::getTypeForTypeCharacter('i');
    std::vector<GNAttribute*> attributes;
    // "b" appears at positions 1 and 7. A look-up has to return the first, and once the list is
    // replaced below, the later one gets its turn.
    for (const char* name : { "a", "b", "c", "d", "e", "f", "g", "b" })
        attributes.push_back(GNAttribute::createWithNameAndType(str(name), intType));
    GNList* list = GNList::create();
    for (GNAttribute* attribute : attributes)
        list->addObject(attribute);
    description->setAttributes(list);

    const struct {
        const char* key;
        int position;  // -1: none
    } cases[] = { { "a", 0 }, { "g", 6 }, { "b", 1 } /* the first of two equal names */, { "h", -1 }, { "", -1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The position picks the expected object, because with two attributes called "b" a
        // comparison of names could not show which one was found.
        EXPECT_EQ(description->getAttributeForKey(str(c.key)), c.position < 0 ? nullptr : attributes[c.position]);
    }

    // A renamed attribute answers to its new name only.
    attributes[2]->setName(str("renamed"));
    // The attribute was renamed directly, not through the description, so the look-up has to
    // notice a change that the list itself does not show.
    EXPECT_EQ(description->getAttributeForKey(str("c")), nullptr);
    EXPECT_EQ(description->getAttributeForKey(str("renamed")), attributes[2]);
    // An added one is found; one of a list set afresh is found at its place.
    GNAttribute* added = GNAttribute::createWithNameAndType(str("h"), intType);
    description->addAttribute(added);
    EXPECT_EQ(description->getAttributeForKey(str("h")), added);
    // Position 1 is left out and position 7 comes first, so "b" now means the other attribute. "h"
    // was added a moment ago and is gone with the old list.
    description->setAttributes(GNList::createWithObjects(attributes[7], attributes[0], attributes[3], attributes[4],
        attributes[5], attributes[6]));
    EXPECT_EQ(description->getAttributeForKey(str("b")), attributes[7]);
    EXPECT_EQ(description->getAttributeForKey(str("h")), nullptr);
    // The list changed behind the description's back is seen too.
    description->getAttributes()->addObject(added);
    // No method of the description took part in this addition, so a look-up cannot count on its
    // own setters to learn of new attributes.
    EXPECT_EQ(description->getAttributeForKey(str("h")), added);

    // A name that is a mutable string is found by what it holds now, and so
    // is a mutable key.
    GNString* changing = GNString::create();
    // A string made by create and filled with appendFormat can still change after it has been
    // handed over as a name, which the lines below make use of.
    changing->appendFormat("%s", "before");
    attributes[3]->setName(changing);
    GNString* key = GNString::create();
    key->appendFormat("%s", "before");
    EXPECT_EQ(description->getAttributeForKey(key), attributes[3]);
    // The name grows to "before-after" after a look-up has already succeeded with "before". An
    // index still holding the earlier text would find the attribute under the wrong name.
    changing->appendFormat("%s", "-after");
    EXPECT_EQ(description->getAttributeForKey(str("before")), nullptr);
    EXPECT_EQ(description->getAttributeForKey(str("before-after")), attributes[3]);
    // A name that was not touched is still found after its neighbour has changed.
    EXPECT_EQ(description->getAttributeForKey(str("a")), attributes[0]);

    // A subclass finds its superclass's attributes, its own first.
    GNClassDescription* subclass = registerClassDescription("CKManyAttributesBelow", nullptr, "CKManyAttributes");
    // The superclass has an "e" as well, at position 4. The subclass must answer with its own, and
    // still reach "f", which it does not have, in the superclass.
    GNAttribute* own = GNAttribute::createWithNameAndType(str("e"), intType);
    subclass->addAttribute(own);
    EXPECT_EQ(subclass->getAttributeForKey(str("e")), own);
    EXPECT_EQ(subclass->getAttributeForKey(str("f")), attributes[5]);
}

TEST_F(ClassDescriptionKeysTest, ACopiedDescriptionHasCopiesOfEveryProperty)
{
    GNClassDescription* original = CKSquare::classDescription();
    GNClassDescription* copy = createWithClassDescription(original);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_EQ(textOf(copy->getClassname()), "CKSquare");
    EXPECT_EQ(textOf(copy->getSuperClassname()), "CKShape");
    // Keys are compared for the class's own lists only, so the properties inherited from CKShape
    // are not expected in the copy's lists.
    EXPECT_EQ(keysOf(copy->getAttributes()), keysOf(original->getAttributes()));
    EXPECT_EQ(keysOf(copy->getRelationships()), keysOf(original->getRelationships()));
    for (GNList* list : { copy->getAttributes(), copy->getRelationships() }) {
        for (int32_t i = 0; i < list->getCount(); ++i) {
            auto* property = static_cast<GNProperty*>(list->getObjectAtIndex(i));
            SCOPED_TRACE(textOf(property->getKey()));
            // The owner has to be the copy. Copied properties that still pointed to the original
            // would answer queries through the wrong description.
            EXPECT_EQ(property->getOwnerClassDescription(), copy);
            // Asking the original for the same key must give another object, so an edit of a
            // property in the copy does not reach the original.
            EXPECT_NE(original->getPropertyForKey(property->getKey()), property);
        }
    }
    // not registered: the name still finds the original
    EXPECT_EQ(getClassDescriptionWithName("CKSquare"), original);
    // The copied properties all point back to the copy, but that link does not retain, so it adds
    // nothing to the count.
    EXPECT_EQ(copy->getRetainCount(), 1);
}

TEST_F(ClassDescriptionKeysTest, UndoableSettersOfADescriptionRegisterTheirInverse)
{
    using EditedDescription = InEditingContext<GNClassDescription>;
    GNAttributeType* intType = GNAttributeType::getTypeForTypeCharacter('i');
    struct Case {
        const char* selector;
        const char* signature;
        // Each row brings its own edit and a function that turns the edited field into text, so
        // one loop can compare fields of different types before and after.
        void (*edit)(GNClassDescription*);
        std::string (*state)(GNClassDescription*);
    };
    // The letters after "v" follow the argument: "@" for an object, "i" for the integer version
    // and "c" for the bool. The undo call is made by selector and signature, so both have to match
    // the method.
    const Case cases[] = {
        { "_editClassname", "v@", [](GNClassDescription* d) { d->_editClassname(str("After")); },
            [](GNClassDescription* d) { return textOf(d->getClassname()); } },
        { "_editSuperClassname", "v@", [](GNClassDescription* d) { d->_editSuperClassname(str("CKShape")); },
            [](GNClassDescription* d) { return textOf(d->getSuperClassname()); } },
        { "_editVersion", "vi", [](GNClassDescription* d) { d->_editVersion(7); },
            [](GNClassDescription* d) { return std::to_string(d->getVersion()); } },
        { "_editIsAttributeClass", "vc", [](GNClassDescription* d) { d->_editIsAttributeClass(true); },
            [](GNClassDescription* d) { return std::string(d->isAttributeClass() ? "yes" : "no"); } },
        { "_editAttributes", "v@",
            [](GNClassDescription* d) {
                // The new list does not contain "kept", so the edit replaces the attributes as a
                // whole and undo has to bring the old list back, not just take one item out.
                d->_editAttributes(GNList::createWithObjects(
                    GNAttribute::createWithNameAndType(str("added"), GNAttributeType::getTypeForTypeCharacter('f'))));
            },
            [](GNClassDescription* d) { return keysOf(d->getAttributes()); } },
        { "_editRelationships", "v@",
            [](GNClassDescription* d) {
                d->_editRelationships(
                    GNList::createWithObjects(GNRelationship::createToOneRelationship(str("added"), str("CKShape"))));
            },
            [](GNClassDescription* d) { return keysOf(d->getRelationships()); } },
        { "_editActionNames", "v@",
            [](GNClassDescription* d) { d->_editActionNames(GNList::createWithObjects(str("Added"))); },
            [](GNClassDescription* d) { return keysOf(d->getActionNames()); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // A new context for each row starts with no undo entries, so the counts below belong to
        // this row alone.
        GNEditingContext* context = createEditingContext();
        auto* description = EditedDescription::allocAndInitInContext(context);
        // The plain setters and add methods prepare the state without registering undo. The count
        // of exactly 1 after the edit depends on this.
        description->setClassname(str("Before"));
        description->setSuperClassname(str("GNObject"));
        description->setVersion(2);
        description->addAttribute(GNAttribute::createWithNameAndType(str("kept"), intType));
        description->addRelationship(GNRelationship::createToOneRelationship(str("keptLink"), str("CKShape")));
        description->addActionName(str("Kept"));
        const std::string before = c.state(description);

        c.edit(description);
        // The edit has to make a visible difference, or the comparison after the undo would pass
        // without proving anything.
        EXPECT_NE(c.state(description), before);
        // This ends the test if nothing was registered, because the next line reads the entry at
        // index 0.
        ASSERT_EQ(undoCount(context), 1);
        GNMethodInvocation* undo = undoAt(context, 0);
        EXPECT_EQ(selectorOf(undo), c.selector);
        EXPECT_EQ(signatureOf(undo), c.signature);
        // The inverse is the same setter called with the old value, so it registers an entry of
        // its own, and the count goes from 1 to 2.
        EXPECT_TRUE(undo->invoke());
        EXPECT_EQ(c.state(description), before);
        EXPECT_EQ(undoCount(context), 2);  // the redo
        // Balances allocAndInitInContext, which leaves the object to its caller, unlike the
        // objects from the create functions used in the tables.
        description->release();
    }
}

TEST_F(ClassDescriptionKeysTest, DescriptionsAnswerTheirSelectorsByName)
{
    // Held as a GNObject, so the question goes through the interface common to all objects and not
    // through the type of a description.
    GNObject* description = CKShape::classDescription();
    struct Case {
        const char* selector;
        bool responds;
    };
    const Case cases[] = {
        { "getOutlets", true },
        { "setAttributes", true },
        { "setRelationships", true },
        { "setOutlets", true },
        { "getAllRelationshipNames", false },  // callable, not advertised
        { "_editClassname", false },
        { "_editVersion", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(description->respondsToSelector(c.selector), c.responds);
    }
    // respondsToSelector answered false for this selector above, yet the call succeeds. A false
    // answer therefore does not mean that a method cannot be invoked by name.
    GNMethodInvocation* names = GNMethodInvocation::createWithTargetSelectorAndSignature(description,
        "getAllRelationshipNames", "@", nullptr);
    EXPECT_TRUE(names->invoke());
    // The list of CKShape has "layers" once, whereas for CKSquare the combined list tested above
    // has it twice.
    EXPECT_EQ(keysOf(static_cast<GNList*>(names->getArguments()->getObjectAtIndex(0))), "layers,outline");

    struct PropertyCase {
        GNObject* object;
        const char* selector;
        bool responds;
    };
    // Newly created, empty objects are enough here, since the answers depend on the class and not
    // on any property having been set.
    const PropertyCase properties[] = {
        { GNAttribute::create(), "getKey", true },
        { GNAttribute::create(), "getType", true },
        { GNAttribute::create(), "_editType", false },
        { GNAttributeType::create(), "getCType", true },
        { GNAttributeType::create(), "getEnumName", false },
        { GNRelationship::create(), "setDestinationCardinality", true },
        { GNRelationship::create(), "_editSourceOwnsDestination", false },
        { GNRelationship::create(), "getPossibleInverseRelationshipKeys", false },
    };
    for (const PropertyCase& c : properties) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(c.object->respondsToSelector(c.selector), c.responds);
    }
}

TEST_F(ClassDescriptionKeysTest, ClassesNeverUsedAreRegisteredWhenLookedUpByName)
{
    // CKSpoke's destination; no CKHub object or description was asked for
    // before in a fresh process, yet the name finds it
    LogCapture log;
    // The look-up by name has to come before CKHub::classDescription(), which could otherwise make
    // the description itself and leave the look-up nothing to show.
    GNClassDescription* hub = getClassDescriptionWithName("CKHub");
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub, CKHub::classDescription());
    // Checked before the unknown name is tried, because that attempt logs a message that also
    // contains "not registered".
    EXPECT_FALSE(log.contains("not registered"));
    // An unknown class gives null and a log message, and does not raise, so callers have to check
    // the result.
    EXPECT_EQ(getClassDescriptionWithName("CKNoSuchClass"), nullptr);
    EXPECT_TRUE(log.contains("Class with name CKNoSuchClass not registered."));
}

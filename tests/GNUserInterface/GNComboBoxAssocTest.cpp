/*
 * Connects a combo box to display groups of small model objects through a GNComboBoxAssoc and
 * checks both directions. A call of subjectChanged carries the model to the box (its items, the
 * value shown and whether it may be edited), and the box's action carries the choice back to the
 * selected owner. ComboPet and ComboOwner supply the attributes and relationships that the
 * bindings name. The usual path of a test is to set the model, call bind, call subjectChanged and
 * compare. Potential values sit on the class description shared by all owners, so they are set
 * before each test and removed after it.
 */
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNProperty.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAlertPanel.h"
#include "GNUserInterface/GNComboBox.h"
#include "GNUserInterface/GNComboBoxAssoc.h"
#include "GNUserInterface/GNComboBoxItem.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// A pet of the combo-box association tests: a name, which is also its
// global identifier, and friends (another to-many relationship).
class ComboPet : public GNObject {
    GN_DECLARE_CLASS(ComboPet)
public:
    // Gives the pet an empty friends list at once, so a key path through the friends meets a list
    // and not null.
    static ComboPet* createNamed(const char* name)
    {
        ComboPet* pet = create();
        pet->_name = GNString::createWithCString(name);
        pet->_friends = GNList::create();
        return pet;
    }
    // Because the name serves as identifier, a test can put the plain strings "Tom" and "Rex" in a
    // list of identifiers and expect the matching pets to be shown.
    GNObject* getGlobalID() override { return _name; }

protected:
    // Gives up the pet's own references first and calls the base last. A new reference field needs
    // its line here as well.
    void releaseObjects() override
    {
        _name.reset();
        _friends.reset();
        GNObject::releaseObjects();
    }

private:
    GNRef<GNString> _name;
    GNRef<GNList> _friends;
};

GN_DEFINE_CLASS(ComboPet, GNObject)
{
    // Fields are registered with their leading underscore, while the tests ask for "name" or
    // "friends". The ownership setting at the end of the chain follows the friends relationship: a
    // pet does not own its friends.
    declaration.attribute("_name", &ComboPet::_name, "GNString")
        .toManyRelationship("_friends", &ComboPet::_friends, "ComboPet")
        .sourceOwnsDestination(false);
}

// An owner: a name, a mood (potential values "calm" and "busy"), a pet
// (potential values: the pets the test lists), the pets it keeps, the list
// of its nicknames, a nickname to leave out, the number, object, list and
// global identifiers the boxes show and write, and whether it may be edited.
class ComboOwner : public GNObject {
    GN_DECLARE_CLASS(ComboOwner)
public:
    // Only the name and an empty pets list are filled in. The other fields stay null until a test
    // sets them, and several cases rely on that null.
    static ComboOwner* createNamed(const char* name)
    {
        ComboOwner* owner = create();
        owner->_name = GNString::createWithCString(name);
        owner->_pets = GNList::create();
        return owner;
    }
    GNObject* value(const char* key) { return getValueForKey(GNString::createWithCString(key)); }
    // The arguments swap places here: this helper takes the key first, setValueForKey takes the
    // value first.
    void set(const char* key, GNObject* value) { setValueForKey(value, GNString::createWithCString(key)); }

protected:
    // Resets the twelve reference fields, then calls the base. A field added to the class has to
    // appear here and in the class definition below.
    void releaseObjects() override
    {
        _name.reset();
        _mood.reset();
        _pet.reset();
        _pets.reset();
        _nicknames.reset();
        _hidden.reset();
        _text.reset();
        _index.reset();
        _choice.reset();
        _picked.reset();
        _pickedIDs.reset();
        _allowed.reset();
        GNObject::releaseObjects();
    }

private:
    GNRef<GNString> _name;
    GNRef<GNString> _mood;
    GNRef<ComboPet> _pet;
    GNRef<GNList> _pets;
    GNRef<GNList> _nicknames;
    GNRef<GNString> _hidden;
    // Declared as a plain object, like the choice and the allowed flag, because the tests store
    // values of different kinds under one key: strings, numbers or pets.
    GNRef<GNObject> _text;
    GNRef<GNNumber> _index;
    GNRef<GNObject> _choice;
    GNRef<GNList> _picked;
    GNRef<GNList> _pickedIDs;
    GNRef<GNObject> _allowed;
};

GN_DEFINE_CLASS(ComboOwner, GNObject)
{
    // Pet and pets are declared as relationships, while the nicknames are a list held as an
    // attribute. The difference matters to key paths: "pets.name" walks from pet to pet, but
    // "nicknames" gives the list itself as one value.
    declaration.attribute("_name", &ComboOwner::_name, "GNString")
        .attribute("_mood", &ComboOwner::_mood, "GNString")
        .toOneRelationship("_pet", &ComboOwner::_pet, "ComboPet")
        .sourceOwnsDestination(false)
        .toManyRelationship("_pets", &ComboOwner::_pets, "ComboPet")
        .attribute("_nicknames", &ComboOwner::_nicknames, "GNList")
        .attribute("_hidden", &ComboOwner::_hidden, "GNString")
        .attribute("_text", &ComboOwner::_text, "GNObject")
        .attribute("_index", &ComboOwner::_index, "GNNumber")
        .attribute("_choice", &ComboOwner::_choice, "GNObject")
        .attribute("_picked", &ComboOwner::_picked, "GNList")
        .attribute("_pickedIDs", &ComboOwner::_pickedIDs, "GNList")
        .attribute("_allowed", &ComboOwner::_allowed, "GNObject");
}

namespace {

GNString* s(const char* text)
{
    return GNString::createWithCString(text);
}

GNList* strings(std::initializer_list<const char*> texts)
{
    GNList* list = GNList::create();
    for (const char* text : texts)
        list->addObject(s(text));
    return list;
}

// Two owners, Ann (pets Rex and Tom, nicknames A, Annie and Nan, Nan to
// leave out) and Bob, in a group with Ann selected; three pets Rex, Tom and
// Zed as the potential values of "pet"; a combo box in a shown window.
class GNComboBoxAssocTest : public WindowTest {
protected:
    void SetUp() override
    {
        // The base is set up before the window is asked for, and TearDown undoes this in the
        // reverse order.
        WindowTest::SetUp();
        window = makeTopLevelWindow(300, 200);
        rex = ComboPet::createNamed("Rex");
        tom = ComboPet::createNamed("Tom");
        zed = ComboPet::createNamed("Zed");
        ann = ComboOwner::createNamed("Ann");
        bob = ComboOwner::createNamed("Bob");
        ann->set("pets", GNList::createWithObjects(rex, tom));
        ann->set("nicknames", strings({ "A", "Annie", "Nan" }));
        ann->set("hidden", s("Nan"));
        owners = GNDisplayGroup::create();
        // Ties the group to the class whose "mood" and "pet" properties get their potential values
        // further down.
        owners->setObjectClassDescription(ComboOwner::classDescription());
        owners->setAllObjects(GNList::createWithObjects(ann, bob));
        // Ann is the selected owner, so the value bindings read from her and write to her; Bob
        // only shows up where the whole group is listed.
        owners->selectObject(ann);
        // A second group holding just Ann, so the title to leave out comes from a group of its
        // own, apart from the one that supplies the titles.
        hidden = GNDisplayGroup::create();
        hidden->setObjectClassDescription(ComboOwner::classDescription());
        hidden->setSingleObject(ann);
        ComboOwner::classDescription()->getPropertyForKey(s("mood"))->setPotentialValues(strings({ "calm", "busy" }));
        // Zed is in this list but not among Ann's pets, so the expected items tell potential
        // values from the pets of the selection.
        ComboOwner::classDescription()->getPropertyForKey(s("pet"))->setPotentialValues(
            GNList::createWithObjects(rex, tom, zed));
        box = GNComboBox::create();
        box->setFrame(10, 10, 150, 22);
        window->getRootView()->addSubview(box);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        // A test that never calls bind has no association to take down. Otherwise the connection
        // is broken before the bindings go, and both happen while the box and its window still
        // exist.
        if (association) {
            association->breakConnection();
            association->unbindAll();
        }
        // The class description outlives the test, so lists left here would turn up in later tests
        // that use these classes.
        ComboOwner::classDescription()->getPropertyForKey(s("mood"))->setPotentialValues(nullptr);
        ComboOwner::classDescription()->getPropertyForKey(s("pet"))->setPotentialValues(nullptr);
        window->orderOut();
        window->release();
        WindowTest::TearDown();
    }

    struct Binding {
        const char* aspect;
        const char* key;  // null: the group without a key
        GNDisplayGroup* group;
    };

    GNComboBoxAssoc* bind(int32_t mode, std::vector<Binding> bindings)
    {
        // A loop may call this once per case. The earlier association is disconnected first, or
        // two of them would work on the same box.
        if (association) {
            association->breakConnection();
            association->unbindAll();
        }
        // The mode and the bindings are in place before the connection is made, since what is
        // bound decides whether the association takes over the box's action. The model is not read
        // into the box by the caller's wish until subjectChanged is called.
        box->setMode(mode);
        association = GNComboBoxAssoc::create();
        association->setObject(box);
        for (const Binding& b : bindings)
            association->bindAspectToKeyOfDisplayGroup(s(b.aspect), b.key ? s(b.key) : nullptr, b.group);
        association->establishConnection();
        return association;
    }

    // "title=identifier" of every item; an identifier that is a pet or an
    // owner shows its name.
    std::string items()
    {
        std::string text;
        GNList* list = box->getItems();
        for (int32_t i = 0; i < list->getCount(); ++i) {
            auto* item = static_cast<GNComboBoxItem*>(list->getObjectAtIndex(i));
            GNObject* identifier = item->getIdentifier();
            // A string identifier, or a null one, is used as it is; any other object is asked for
            // its name. So a pet prints as "Rex=Rex" and an item without identifier as
            // "own=(null)".
            GNObject* name = identifier && !dynamic_cast<GNString*>(identifier)
                ? identifier->getValueForKey(s("name"))
                : identifier;
            text += (i ? " " : "") + textOf(item->getTitle()) + "=" + textOf(dynamic_cast<GNString*>(name));
        }
        return text;
    }

    // The qualified call runs GNControl's own version, even where the combo box overrides it, and
    // so gives the text the control shows.
    std::string title() { return textOf(box->GNControl::getTitle()); }

    GNWindow* window = nullptr;
    ComboPet* rex = nullptr;
    ComboPet* tom = nullptr;
    ComboPet* zed = nullptr;
    ComboOwner* ann = nullptr;
    ComboOwner* bob = nullptr;
    GNDisplayGroup* owners = nullptr;
    GNDisplayGroup* hidden = nullptr;
    GNComboBox* box = nullptr;
    // Held by a counted reference, so the association stays alive for the whole test and the
    // previous one is let go when bind assigns another.
    GNRef<GNComboBoxAssoc> association;
};

} // namespace

TEST_F(GNComboBoxAssocTest, TheKind)
{
    GNComboBoxAssoc* kind = GNComboBoxAssoc::create();
    EXPECT_EQ(textOf(kind->getAssociationName()), "GNComboBox");
    EXPECT_TRUE(kind->canAssociateWithObject(box));
    EXPECT_FALSE(kind->canAssociateWithObject(nullptr));
    EXPECT_FALSE(kind->canAssociateWithObject(GNView::create()));
    EXPECT_EQ(kind->getAspects()->getCount(), 8);
    EXPECT_EQ(textOf(static_cast<GNString*>(kind->getAspects()->getObjectAtIndex(0))), "globalIDs");
    // Signatures run parallel to the aspects, so index 0 here belongs to "globalIDs" on the line
    // before.
    EXPECT_EQ(textOf(static_cast<GNString*>(kind->getAspectSignatures()->getObjectAtIndex(0))), "1M");
    // The flag is on from the start; the test of items built once has to switch it off for its
    // second round.
    EXPECT_TRUE(kind->shouldResetComboBoxOnSubjectChanged());
}

TEST_F(GNComboBoxAssocTest, ItemsComeFromTheFirstRuleThatApplies)
{
    // This group's objects are plain strings. It is bound without a key, so the objects themselves
    // serve as titles and as identifiers.
    GNDisplayGroup* words = GNDisplayGroup::create();
    words->setAllObjects(strings({ "x", "y" }));
    struct Case {
        const char* what;
        int32_t mode;
        std::vector<Binding> bindings;
        const char* items;
    };
    // As a trace, "pets.name" starts at the selected owner Ann, goes through her pets Rex and Tom
    // and titles an item for each by its name. "pet.name" under "title" ignores her pets and takes
    // the potential values of "pet", which is why Zed appears.
    const Case cases[] = {
        { "mode 1 keeps the definition's items", 1, { { "objects", "name", owners }, { "value", "index", owners } },
            "own=(null)" },
        { "objects titled by a key", 2, { { "objects", "name", owners }, { "value", "choice", owners } },
            "Ann=Ann Bob=Bob" },
        { "objects of the selection's to-many relationship", 2,
            { { "objects", "pets.name", owners }, { "value", "choice", owners } }, "Rex=Rex Tom=Tom" },
        { "a key path ending in a relationship loads nothing", 2,
            { { "objects", "pet", owners }, { "value", "choice", owners } }, "" },
        { "titles by key leave the unselectable one out", 2,
            { { "titles", "nicknames", owners }, { "unselectableTitle", "hidden", hidden },
                { "value", "choice", owners } },
            "A=A Annie=Annie" },
        { "titles as a group's objects", 2, { { "titles", nullptr, words }, { "value", "choice", owners } },
            "x=x y=y" },
        { "titles of potential values by \"value.name\"", 2,
            { { "title", "pet.name", owners }, { "value", "pet", owners } }, "Rex=Rex Tom=Tom Zed=Zed" },
        { "potential values themselves", 0, { { "value", "mood", owners } }, "calm=calm busy=busy" },
        { "nothing bound for items leaves none", 0, { { "enabled", "allowed", owners } }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The box begins each case with an item of its own. Mode 1 has to keep it, and a case that
        // expects the empty text shows that it was removed.
        box->setItemTitles(strings({ "own" }));
        bind(c.mode, c.bindings)->subjectChanged();
        EXPECT_EQ(items(), c.items);
        // Loading counts as done even when it yields no items.
        EXPECT_TRUE(association->areItemsLoaded());
    }
}

TEST_F(GNComboBoxAssocTest, TwoToManyRelationshipsInTheObjectsKeyPathAreRefused)
{
    // Both "pets" and "friends" are to-many, which would give a list of lists. The binding itself
    // is accepted; the exception comes only when subjectChanged loads the items.
    bind(2, { { "objects", "pets.friends.name", owners }, { "value", "choice", owners } });
    Raised raised = raisedBy([this] { association->subjectChanged(); });
    EXPECT_EQ(raised.name, "GNInternalInconsistencyException");
    EXPECT_EQ(raised.reason,
        "multiple toMany relationships in keypath:pets.friends.name for 'objects' aspect of GNComboBoxAssoc");
}

TEST_F(GNComboBoxAssocTest, ItemsAreBuiltOnceWithoutTheResetFlag)
{
    for (bool reset : { true, false }) {
        SCOPED_TRACE(reset);
        // The round before left Zed as the only pet, so Rex and Tom are put back.
        ann->set("pets", GNList::createWithObjects(rex, tom));
        bind(2, { { "objects", "pets.name", owners }, { "value", "choice", owners } });
        // Has to follow bind, which makes a new association with the flag on, and precede the
        // first subjectChanged.
        association->setShouldResetComboBoxOnSubjectChanged(reset);
        association->subjectChanged();
        EXPECT_EQ(items(), "Rex=Rex Tom=Tom");
        ann->set("pets", GNList::createWithObjects(zed));
        // The model has changed by now. With the flag on the items are built again and show Zed;
        // with it off the first two stay.
        association->subjectChanged();
        EXPECT_EQ(items(), reset ? "Zed=Zed" : "Rex=Rex Tom=Tom");
    }
}

TEST_F(GNComboBoxAssocTest, EachModeShowsTheValueAndWritesTheChoiceBack)
{
    struct Case {
        const char* what;
        int32_t mode;
        std::vector<Binding> bindings;
        std::function<void()> model;  // the value the box shows
        const char* shown;
        std::function<void()> choose;  // what the user does
        std::function<std::string()> written;
        const char* expected;
    };
    // Joins the names in a list with blanks: a string stands for itself, another object gives its
    // name. A value that is not a list reads "(null)", while an empty list gives the empty text.
    auto names = [](GNObject* list) {
        std::string text;
        auto* items = dynamic_cast<GNList*>(list);
        for (int32_t i = 0; items && i < items->getCount(); ++i) {
            GNObject* item = items->getObjectAtIndex(i);
            auto* name = dynamic_cast<GNString*>(dynamic_cast<GNString*>(item) ? item : item->getValueForKey(s("name")));
            text += (i ? " " : "") + textOf(name);
        }
        return items ? text : std::string("(null)");
    };
    // In mode 3 the text shown follows the order of the items, so the identifiers Tom, Rex appear
    // as "Rex, Tom". Writing back follows the text instead: typing "Tom, Rex" stores Tom and then
    // Rex.
    const Case cases[] = {
        { "mode 0: the text", 0, { { "value", "text", owners } }, [this] { ann->set("text", s("hello")); }, "hello",
            [this] { box->setStringValue(s("typed")); },
            [this] { return textOf(dynamic_cast<GNString*>(ann->value("text"))); }, "typed" },
        { "mode 0: null is the empty text", 0, { { "value", "text", owners } }, [this] { ann->set("text", nullptr); },
            "", [this] { box->setStringValue(s("again")); },
            [this] { return textOf(dynamic_cast<GNString*>(ann->value("text"))); }, "again" },
        { "mode 1: the index", 1, { { "value", "index", owners } },
            [this] {
                // Mode 1 builds no items, so the box is given its own here. Index 2 then shows
                // "two", and choosing item 1 must write the number 1.
                box->setItemTitles(strings({ "zero", "one", "two" }));
                ann->set("index", GNNumber::createWithInt(2));
            },
            "two", [this] { box->selectItemAtIndex(1); },
            [this] { return std::to_string(static_cast<GNNumber*>(ann->value("index"))->getIntValue()); }, "1" },
        { "mode 2: the identifier", 2, { { "objects", "pets.name", owners }, { "value", "choice", owners } },
            [this] { ann->set("choice", tom); }, "Tom", [this] { box->selectItemAtIndex(0); },
            [this, names] { return names(GNList::createWithObjects(ann->value("choice"))); }, "Rex" },
        { "mode 3: values", 3, { { "objects", "pets.name", owners }, { "values", "picked", owners } },
            [this] { ann->set("picked", GNList::createWithObjects(tom)); }, "Tom",
            [this] { box->setStringValue(s("Tom, Rex")); }, [this, names] { return names(ann->value("picked")); },
            "Tom Rex" },
        { "mode 3: global identifiers", 3, { { "objects", "pets.name", owners }, { "globalIDs", "pickedIDs", owners } },
            [this] { ann->set("pickedIDs", strings({ "Tom", "Rex" })); }, "Rex, Tom",
            [this] { box->setStringValue(s("Tom")); }, [this, names] { return names(ann->value("pickedIDs")); },
            "Tom" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.model();
        bind(c.mode, c.bindings)->subjectChanged();
        EXPECT_EQ(title(), c.shown);
        // Connecting has made the association the box's responder, under the action name checked
        // next; sendAction below relies on both.
        EXPECT_EQ(box->getResponder(), association.get());
        EXPECT_EQ(textOf(box->getActionName()), "GNComboBoxAssocAction");
        c.choose();
        // Changing the box writes nothing to the model in these checks until its action is sent,
        // so the value is read only after this line.
        box->sendAction();
        EXPECT_EQ(c.written(), c.expected);
    }
}

TEST_F(GNComboBoxAssocTest, TheBoxIsEditableByEnabledOrBySelection)
{
    struct Case {
        const char* what;
        std::vector<Binding> bindings;
        std::function<void()> model;
        bool editable;
    };
    // Under "enabled", null and a false number lock the box, and any object that is not a number
    // opens it, even the string "no". Without that binding a value group decides by its selection,
    // and with nothing bound the box is editable.
    const Case cases[] = {
        { "enabled null", { { "enabled", "allowed", owners } }, [this] { ann->set("allowed", nullptr); }, false },
        { "enabled a false number", { { "enabled", "allowed", owners } },
            [this] { ann->set("allowed", GNNumber::createWithBool(false)); }, false },
        { "enabled a true number", { { "enabled", "allowed", owners } },
            [this] { ann->set("allowed", GNNumber::createWithBool(true)); }, true },
        { "enabled any other object", { { "enabled", "allowed", owners } }, [this] { ann->set("allowed", s("no")); },
            true },
        { "a value group with a selection", { { "value", "text", owners } }, [] {}, true },
        { "a value group without one", { { "value", "text", owners } }, [this] { owners->setSelectedObjects(nullptr); },
            false },
        { "nothing bound", {}, [] {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One case clears the selection, so Ann is selected again before each model step.
        owners->selectObject(ann);
        ann->set("text", nullptr);
        c.model();
        // The box starts with the opposite of the expected state, so a subjectChanged that did
        // nothing would fail.
        box->setEditable(!c.editable);
        bind(0, c.bindings)->subjectChanged();
        EXPECT_EQ(box->isEditable(), c.editable);
    }
}

TEST_F(GNComboBoxAssocTest, ABoxBoundOnlyThroughEnabledSendsNothingBack)
{
    ann->set("allowed", GNNumber::createWithBool(true));
    ann->set("text", s("kept"));
    box->setActionName(s("ownAction"));
    bind(0, { { "enabled", "allowed", owners } })->subjectChanged();
    // With only "enabled" bound there is nothing to write, so connecting leaves the box's
    // responder and action name alone.
    EXPECT_NE(box->getResponder(), association.get());
    EXPECT_EQ(textOf(box->getActionName()), "ownAction");
    box->setStringValue(s("typed"));
    // The action is handed to the association directly, since the box no longer leads to it. Even
    // then "typed" must not reach the text, which stays "kept".
    association->performAction(GNAction::createWithName(s("GNComboBoxAssocAction")));
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(ann->value("text"))), "kept");
}

TEST_F(GNComboBoxAssocTest, ANonTextValueInMode0IsReportedAndLeavesTheText)
{
    struct Case {
        std::vector<Binding> bindings;
        const char* message;
    };
    // Mode 0 shows text, but the index is a number. The message names the value key when only the
    // value is bound, and the objects key when objects are bound too.
    const Case cases[] = {
        { { { "value", "index", owners } }, "typemismatch on setting value by comboboxassociation with value key 'index'" },
        { { { "objects", "name", owners }, { "value", "index", owners } },
            "typemismatch on setting value by comboboxassociation with objects key 'name'" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ann->set("index", GNNumber::createWithInt(4));
        box->setStringValue(s("before"));
        LogCapture log;
        // The answer is prepared before subjectChanged because the mismatch also raises an alert,
        // and that happens inside the call. The last check of the loop makes sure that no alert
        // window is left.
        answerNextAlert(0);
        bind(0, c.bindings)->subjectChanged();
        EXPECT_TRUE(log.contains(c.message));
        // The rejected number must not clear the box: the text set before the call is still shown.
        EXPECT_EQ(title(), "before");
        EXPECT_EQ(GNAlertPanel::getCurrentAlertWindow(), nullptr);
    }
}

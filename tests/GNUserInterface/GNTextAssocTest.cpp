/*
 * Checks the association that ties a text view to a property of the objects selected in a display
 * group. Values travel from the model through the group into the view when the selection changes,
 * and back when the view gives up the keyboard or, if asked, with every change typed. On the way
 * back the group's delegate can refuse a text, which then stays in the view and keeps the keyboard
 * there. The fixture builds the chain, and the tests bind the association, select objects, type,
 * and compare the view with the model.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextAssoc.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformFont.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/EditableModelFixtures.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

// A shown window with an editable text view bound to the names of Ann, Bea
// and Cid in an editing context whose display group refuses names in lower
// case.
class GNTextAssocTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Detached from its reference, so the fixture owns the context itself and releases it in
        // TearDown.
        context = GNEditingContext::allocAndInit().detach();
        window = makeTopLevelWindow(300, 200);
        people = GNList::createWithObjects(EditablePerson::createNamed("Ann", "Oslo", 1, context),
            EditablePerson::createNamed("Bea", "Oslo", 2, context), EditablePerson::createNamed("Cid", "Rome", 2, context));
        group = GNDisplayGroup::create();
        group->setObjectClassDescription(EditablePerson::classDescription());
        group->setEditingContext(context);
        group->setAllObjects(people);
        rules = ModelRulesDelegate::create();
        group->setDelegate(rules);
        view = GNTextView::create();
        view->setFrame(10, 10, 200, 100);
        view->setFont(GNFont::getFontWithName(str(PlatformFont::kFixedTestFamily), 0, 12));
        view->setEditable(true);
        view->setSelectable(true);
        window->getRootView()->addSubview(view);
        // The window has to be key for typed characters to reach the view.
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        // Tests that never call bind have no association. Where there is one, it is disconnected
        // while the view, the group and the context it links are still alive.
        if (association) {
            association->breakConnection();
            association->unbindAll();
        }
        window->orderOut();
        window->release();
        context->release();
        WindowTest::TearDown();
    }

    // The object and the bindings are set before the connection is established. The fixture
    // remembers only the latest association, so a test that binds again must first disconnect the
    // earlier one.
    GNTextAssoc* bind(bool continuously, bool withEnabled = false)
    {
        association = GNTextAssoc::create();
        association->setTakeValuesContinuously(continuously);
        association->setObject(view);
        association->bindAspectToKeyOfDisplayGroup(str("value"), str("name"), group);
        if (withEnabled)
            association->bindAspectToKeyOfDisplayGroup(str("enabled"), str("isActive"), group);
        association->establishConnection();
        return association;
    }

    EditablePerson* person(int index) { return static_cast<EditablePerson*>(people->getObjectAtIndex(index)); }

    void select(std::initializer_list<int> indexes)
    {
        GNList* selected = GNList::create();
        for (int index : indexes)
            selected->addObject(person(index));
        // The redisplay after the new selection makes the group pass its values on, so the view is
        // up to date when this returns.
        group->setSelectedObjects(selected);
        group->redisplay();
    }

    // Puts the caret at the end of the text and types.
    void append(const char* text)
    {
        view->focus();
        view->setSelectedRange(view->getString()->getLength(), 0);
        type(text);
    }

    // Asks for the keyboard on behalf of the root view; the result is false when the text view
    // refuses to let go.
    bool giveUpKeyboard() { return window->getRootView()->makeFirstResponder(window->getRootView()); }

    std::string shown() { return textOf(view->getString()); }
    GNUndoManager* undo() { return context->getUndoManager(); }

    // The context and the window are plain pointers released by hand in TearDown; the references
    // below let go of their objects by themselves.
    GNEditingContext* context = nullptr;
    GNWindow* window = nullptr;
    GNRef<GNList> people;
    GNRef<GNDisplayGroup> group;
    GNRef<ModelRulesDelegate> rules;
    GNRef<GNTextView> view;
    GNRef<GNTextAssoc> association;
};

} // namespace

TEST_F(GNTextAssocTest, TheKind)
{
    GNTextAssoc* kind = GNTextAssoc::create();
    EXPECT_EQ(textOf(kind->getAssociationName()), "Text");
    // The two aspects match those bind uses, "value" and "enabled".
    EXPECT_EQ(kind->getAspects()->getCount(), 2);
    EXPECT_TRUE(kind->isMultipleSelectionSupported());
    EXPECT_FALSE(kind->takesValuesContinuously());
    EXPECT_TRUE(kind->canAssociateWithObject(view));
    EXPECT_FALSE(kind->canAssociateWithObject(GNView::create()));
}

TEST_F(GNTextAssocTest, TheViewShowsTheSelectionsValueTheCommonValueOrAMarker)
{
    struct Case {
        const char* what;
        std::initializer_list<int> selection;
        const char* expected;
        bool editable;
    };
    // Ann and Cid have different names, so the marker appears, yet the view stays editable; with
    // nothing selected it is empty and read-only.
    const Case cases[] = {
        { "one object", { 1 }, "Bea", true },
        { "two names", { 0, 2 }, "<multiple selection>", true },
        { "nothing selected", {}, "", false },
    };
    bind(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.selection);
        EXPECT_EQ(shown(), c.expected);
        EXPECT_EQ(view->isEditable(), c.editable);
    }
    // A false "enabled" value makes the view read-only.
    association->breakConnection();
    association->unbindAll();
    bind(false, true);
    // Set before the selection is made, so that the group passes the false value on when it
    // redisplays.
    person(1)->setValueForKey(GNNumber::createWithBool(false), str("isActive"));
    select({ 1 });
    EXPECT_FALSE(view->isEditable());
}

TEST_F(GNTextAssocTest, EditsAreWrittenWhenTheViewGivesUpTheKeyboardOrAsTyped)
{
    struct Case {
        const char* what;
        bool continuously;
        const char* typed;
        const char* expectedBeforeLeaving;  // the model's name while the view still edits
        const char* expectedAfterLeaving;
        int32_t expectedSteps;  // undo steps the edit made before the frame closed
    };
    // The first case leaves the model at "Ann" until the keyboard is given up. The second writes
    // both letters at once but still makes a single undo step.
    const Case cases[] = {
        { "written when the view gives up the keyboard", false, "y", "Ann", "Anny", 1 },
        { "written as typed", true, "ie", "Annie", "Annie", 1 },
    };
    bind(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        association->setTakeValuesContinuously(c.continuously);
        person(0)->setValueForKey(str("Ann"), str("name"));
        // Restoring the name is itself an undoable change. Its frame is closed and then thrown
        // away, so that the count further down covers the typed edit only.
        undo()->closeCurrentFrame();
        undo()->removeAllActions();
        select({ 0 });
        append(c.typed);
        EXPECT_EQ(textOf(person(0)->getName()), c.expectedBeforeLeaving);
        EXPECT_TRUE(giveUpKeyboard());
        // Closes the frame that collected the edit, which makes it a finished step that can be
        // counted and undone.
        undo()->closeCurrentFrame();
        EXPECT_EQ(textOf(person(0)->getName()), c.expectedAfterLeaving);
        EXPECT_EQ(undo()->getUndoFrameCount(), c.expectedSteps);
        if (c.expectedSteps) {
            // One undo brings back the whole name, also after two letters were written one by one.
            undo()->undo();
            EXPECT_EQ(textOf(person(0)->getName()), "Ann");
        }
    }
}

TEST_F(GNTextAssocTest, ARefusedTextKeepsTheKeyboardAndShowsTheModelsMessage)
{
    bind(false);
    select({ 0 });
    view->focus();
    // With the whole text selected, typing replaces it; "ann" in lower case is what the delegate
    // refuses.
    view->setSelectedRange(0, view->getString()->getLength());
    type("ann");
    EXPECT_TRUE(view->hasBadge());
    // The refusal keeps the view first responder, and the model still has its old name.
    EXPECT_FALSE(giveUpKeyboard());
    EXPECT_EQ(textOf(person(0)->getName()), "Ann");
    EXPECT_TRUE(association->isEdited());
    GNDictionary* information = nullptr;
    // Asks the same question directly: on refusal the method returns false and fills the
    // dictionary, whose "description" entry holds the delegate's message.
    EXPECT_FALSE(association->textViewShouldAcceptText(view, &information));
    ASSERT_NE(information, nullptr);
    EXPECT_EQ(textOf(static_cast<GNString*>(information->getObjectForKey(str("description")))),
        ModelRulesDelegate::message());
    // A refresh keeps the user's text while it is unwritten.
    group->redisplay();
    EXPECT_EQ(shown(), "ann");

    // Replaces only the first letter, turning "ann" into the acceptable "Ann"; the badge goes away
    // while typing, before the keyboard is given up.
    view->setSelectedRange(0, 1);
    type("A");
    EXPECT_FALSE(view->hasBadge());
    EXPECT_TRUE(giveUpKeyboard());
    EXPECT_EQ(textOf(person(0)->getName()), "Ann");
    // Once the text is accepted nothing is left unwritten, so the association no longer counts as
    // edited.
    EXPECT_FALSE(association->isEdited());
}

/*
 * Ties controls to the properties of model objects and checks both directions: the selection of a
 * display group appears in the control, and an edit goes back to the model unless the model
 * refuses it. Most tests call bind once, then select to change the selection and refresh the
 * control, then edit by typing or by sending the action. People, group and undo steps share one
 * editing context, which is made anew for each test. The associations are taken apart before the
 * window and the context are released.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControlAssoc.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformFont.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/EditableModelFixtures.h"
#include "tests/support/EditingContextHelpers.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

// A shown window with a text field bound to the names of three people in an
// editing context: "Ann" and "Bea" of Oslo and "Cid" of Rome.
class GNControlAssocTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // detach passes the reference to the raw pointer, so TearDown has to release the context
        // itself.
        context = GNEditingContext::allocAndInit().detach();
        window = makeTopLevelWindow(300, 200);
        people = GNList::createWithObjects(EditablePerson::createNamed("Ann", "Oslo", 1, context),
            EditablePerson::createNamed("Bea", "Oslo", 2, context), EditablePerson::createNamed("Cid", "Rome", 2, context));
        group = GNDisplayGroup::create();
        group->setObjectClassDescription(EditablePerson::classDescription());
        group->setEditingContext(context);
        group->setAllObjects(people);
        field = GNTextField::create();
        field->setFrame(10, 10, 150, 22);
        field->setFont(GNFont::getFontWithName(str(PlatformFont::kFixedTestFamily), 0, 12));
        window->getRootView()->addSubview(field);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        // This comes first because the associations refer to controls, group and context, all of
        // which still exist here. A test may already have broken a connection, so breaking it a
        // second time has to be harmless.
        for (GNControlAssoc* association : associations) {
            association->breakConnection();
            association->unbindAll();
        }
        window->orderOut();
        window->release();
        context->release();
        WindowTest::TearDown();
    }

    // Bound (aspect, key) pairs to the group, then established.
    GNControlAssoc* bind(GNControl* control, std::initializer_list<std::pair<const char*, const char*>> bindings)
    {
        GNControlAssoc* association = GNControlAssoc::create();
        association->setObject(control);
        // All aspects are bound before the connection is established. A null key binds the aspect
        // to the group without naming a property, as the "action" aspect does.
        for (const auto& [aspect, key] : bindings)
            association->bindAspectToKeyOfDisplayGroup(str(aspect), key ? str(key) : nullptr, group);
        association->establishConnection();
        // The reference held here keeps the association until TearDown, whatever the test does
        // with the returned pointer.
        associations.push_back(association);
        return association;
    }

    // Index 0 is Ann, 1 is Bea and 2 is Cid; the cast is unchecked.
    EditablePerson* person(int index) { return static_cast<EditablePerson*>(people->getObjectAtIndex(index)); }

    void select(std::initializer_list<int> indexes)
    {
        GNList* selected = GNList::create();
        for (int index : indexes)
            selected->addObject(person(index));
        // Callers read the control right after this, so the group is told to redisplay at once. An
        // empty list selects nobody.
        group->setSelectedObjects(selected);
        group->redisplay();
    }

    // Replaces the field's text as the user would: select all, type, Return.
    void enter(const char* text)
    {
        ASSERT_TRUE(field->beginEditing());
        type(text);
        key(PlatformKeyReturn, U'\r');
    }

    // Reads the title held by GNControl, past any override in the text field.
    std::string shown() { return textOf(field->GNControl::getTitle()); }

    GNUndoManager* undo() { return context->getUndoManager(); }

    GNEditingContext* context = nullptr;
    GNWindow* window = nullptr;
    GNRef<GNList> people;
    GNRef<GNDisplayGroup> group;
    GNRef<GNTextField> field;
    std::vector<GNRef<GNControlAssoc>> associations;
};

} // namespace

TEST_F(GNControlAssocTest, TheKindAndItsAspects)
{
    GNControlAssoc* association = GNControlAssoc::create();
    EXPECT_EQ(textOf(association->getAssociationName()), "Control");
    // Comparing the two descriptions checks the names and their order in one step.
    EXPECT_EQ(textOf(association->getAspects()->getObjectDescription()),
        textOf(GNList::createWithObjects(str("value"), str("enabled"), str("editable"), str("action"), str("minValue"),
                   str("maxValue"))
                   ->getObjectDescription()));
    EXPECT_EQ(association->getAspectSignatures()->getCount(), 6);
    EXPECT_TRUE(association->isMultipleSelectionSupported());

    struct Case {
        const char* what;
        GNObject* object;
        bool expected;
    };
    const Case cases[] = {
        { "a text field", GNTextField::create(), true },
        { "a slider", GNSlider::create(), true },
        { "a plain view", GNView::create(), false },
        { "nothing", nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Null is a valid argument and is answered with false.
        EXPECT_EQ(association->canAssociateWithObject(c.object), c.expected);
    }
}

TEST_F(GNControlAssocTest, TheFieldShowsTheSelectionsValueTheCommonValueOrAMarker)
{
    struct Case {
        const char* what;
        std::initializer_list<int> selection;
        const char* expected;
        bool enabled;
    };
    // Ann and Bea both live in Oslo, so their common city is shown; Bea and Cid differ, which
    // gives the marker. The marker leaves the field enabled, and only an empty selection disables
    // it.
    const Case cases[] = {
        { "one object", { 2 }, "Rome", true },
        { "two with one city", { 0, 1 }, "Oslo", true },
        { "two cities", { 1, 2 }, "<multiple selection>", true },
        { "nothing selected", {}, "", false },
    };
    // One binding serves all cases, so each also tests the change from the state before it: the
    // last has to clear the marker and disable the field.
    bind(field, { { "value", "city" } });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.selection);
        EXPECT_EQ(shown(), c.expected);
        EXPECT_EQ(field->isEnabled(), c.enabled);
    }
}

TEST_F(GNControlAssocTest, UnwrittenEditsSurviveARefreshAndWrittenOnesDoNot)
{
    struct Case {
        const char* what;
        const char* typed;  // null: editing begins, nothing is typed
        const char* expected;
    };
    const Case cases[] = {
        { "typed text is kept", "Lim", "Lim" },
        { "an untouched editor takes the model's value", nullptr, "Bergen" },
    };
    GNControlAssoc* association = bind(field, { { "value", "city" } });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        select({ 0 });
        ASSERT_TRUE(field->beginEditing());
        if (c.typed)
            type(c.typed);
        // Opening the editor does not count as an edit; only typing does, and the refresh below
        // depends on that difference.
        EXPECT_EQ(association->isEdited(), c.typed != nullptr);
        // Another window changes the model; the group refreshes.
        person(0)->setValueForKey(str("Bergen"), str("city"));
        group->redisplay();
        // The edit is still open, so the text is read from the field editor and not from the
        // control.
        EXPECT_EQ(textOf(field->getFieldEditor()->getString()), c.expected);
        // The edit is left before the city is put back, so the next case starts with a closed
        // editor and with Oslo in the model.
        key(PlatformKeyEscape, 27);
        person(0)->setValueForKey(str("Oslo"), str("city"));
    }
}

TEST_F(GNControlAssocTest, EveryAcceptedEditIsOneUndoStepAndARefusedOneIsNotWritten)
{
    struct Case {
        const char* what;
        const char* typed;
        const char* expectedName;
        bool refused;
    };
    // The cases build on each other: Ann becomes Amy, "amy" is refused and leaves Amy, then Amy
    // becomes Ada. Reordering them changes the expected names.
    const Case cases[] = {
        { "accepted", "Amy", "Amy", false },
        { "refused by the model", "amy", "Amy", true },
        { "accepted after a refusal", "Ada", "Ada", false },
    };
    auto* rules = ModelRulesDelegate::create();
    group->setDelegate(rules);
    bind(field, { { "value", "name" } });
    select({ 0 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Name and step count are read anew for each case, since accepted edits stay in the model
        // and on the undo stack.
        const std::string before = textOf(person(0)->getName());
        const int32_t steps = undo()->getUndoFrameCount();
        enter(c.typed);
        // Closing the frame ends the step here, so the edit of the next case cannot join it.
        undo()->closeCurrentFrame();
        EXPECT_EQ(textOf(person(0)->getName()), c.expectedName);
        EXPECT_EQ(field->hasErrorBadge(), c.refused);
        // There is no information without a badge; null is compared as an empty message.
        GNDictionary* badge = field->getErrorBadgeInformation();
        EXPECT_EQ(badge ? textOf(static_cast<GNString*>(badge->getObjectForKey(str("description")))) : "",
            c.refused ? ModelRulesDelegate::message() : "");
        EXPECT_EQ(undo()->getUndoFrameCount(), steps + (c.refused ? 0 : 1));
        // A refused edit has added no step, so an undo here would take back the accepted edit of
        // the case before, turning Amy into Ann.
        if (c.refused)
            continue;
        // The step undoes and redoes the edit alone.
        undo()->undo();
        EXPECT_EQ(textOf(person(0)->getName()), before);
        // Redo also leaves the accepted name in place for the next case.
        undo()->redo();
        EXPECT_EQ(textOf(person(0)->getName()), c.expectedName);
    }
}

TEST_F(GNControlAssocTest, TypingShowsTheModelsVerdictAndAcceptanceAsksTheModel)
{
    auto* rules = ModelRulesDelegate::create();
    group->setDelegate(rules);
    GNControlAssoc* association = bind(field, { { "value", "name" } });
    select({ 1 });
    ASSERT_TRUE(field->beginEditing());
    // The badge appears while the edit is still open: the typed text is checked against the model
    // before anything is written.
    type("b");
    EXPECT_TRUE(field->hasErrorBadge());
    // Starting from null proves that the refusal itself filled in the information.
    GNDictionary* information = nullptr;
    EXPECT_FALSE(association->textViewShouldAcceptText(field->getFieldEditor(), &information));
    ASSERT_NE(information, nullptr);
    EXPECT_EQ(textOf(static_cast<GNString*>(information->getObjectForKey(str("description")))),
        ModelRulesDelegate::message());
    // Backspace removes the refused "b", so the editor holds just "B", which the model accepts,
    // and the badge goes away during the same edit.
    key(PlatformKeyBackspace, 8);
    type("B");
    EXPECT_FALSE(field->hasErrorBadge());
    EXPECT_TRUE(association->textViewShouldAcceptText(field->getFieldEditor(), &information));
    // Leaves the edit without Return, so no editor is open when TearDown breaks the connection.
    key(PlatformKeyEscape, 27);
}

TEST_F(GNControlAssocTest, EnabledEditableAndActionAspectsGateTheControl)
{
    struct Case {
        const char* what;
        bool active;           // the "enabled" and "editable" key's value
        bool canCelebrate;     // whether the selection answers the action
        bool expectedEnabled;
        bool expectedEditable;
    };
    // One flag feeds both aspects, so false turns off both. Being enabled also needs an action
    // that the selection can perform, while being editable depends on the flag alone, as the last
    // case shows.
    const Case cases[] = {
        { "all on", true, true, true, true },
        { "a false flag", false, true, false, false },
        { "an action the selection cannot perform", true, false, false, true },
    };
    group->setDelegate(ModelRulesDelegate::create());
    GNControlAssoc* association = bind(field, { { "value", "name" }, { "enabled", "isActive" },
        { "editable", "isActive" }, { "action", nullptr } });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The selector is exchanged while the connection is down, and establishing it again puts
        // the new one into effect.
        association->breakConnection();
        association->setSelector(str(c.canCelebrate ? "celebrate" : "forbiddenCelebration"));
        association->establishConnection();
        // The flag is set before select, whose redisplay carries it to the field.
        person(0)->setValueForKey(GNNumber::createWithBool(c.active), str("isActive"));
        select({ 0 });
        EXPECT_EQ(field->isEnabled(), c.expectedEnabled);
        EXPECT_EQ(field->isEditable(), c.expectedEditable);
    }
}

TEST_F(GNControlAssocTest, RangeAspectsReachASlider)
{
    GNSlider* slider = GNSlider::create();
    window->getRootView()->addSubview(slider);
    bind(slider, { { "value", "kind" }, { "minValue", "kind" }, { "maxValue", "kind" } });
    // Cid was created with kind 2, and both ends of the range are bound to that key, so each
    // becomes 2.
    select({ 2 });
    EXPECT_FLOAT_EQ(slider->getMinFloatValue(), 2.0f);
    EXPECT_FLOAT_EQ(slider->getMaxFloatValue(), 2.0f);
}

TEST_F(GNControlAssocTest, ASwitchWritesItsStateAndBreakingTheConnectionLetsTheControlGo)
{
    GNSwitchButton* check = GNSwitchButton::create();
    window->getRootView()->addSubview(check);
    GNControlAssoc* association = bind(check, { { "value", "isActive" } });
    // A connected switch reports to the association through responder and action name; the text
    // field further down does so as its delegate.
    EXPECT_EQ(check->getResponder(), association);
    EXPECT_EQ(textOf(check->getActionName()), "GNControlAssocAction");
    select({ 1 });
    const int32_t steps = undo()->getUndoFrameCount();
    // Setting the state and sending the action takes the place of a click, and together they have
    // to make a single undo step.
    check->setIntValue(0);
    check->sendAction();
    undo()->closeCurrentFrame();
    EXPECT_FALSE(static_cast<GNNumber*>(person(1)->getValueForKey(str("isActive")))->getBoolValue());
    EXPECT_EQ(undo()->getUndoFrameCount(), steps + 1);
    undo()->undo();
    EXPECT_TRUE(static_cast<GNNumber*>(person(1)->getValueForKey(str("isActive")))->getBoolValue());

    GNControlAssoc* fieldAssociation = bind(field, { { "value", "name" } });
    EXPECT_EQ(field->getDelegate(), fieldAssociation);
    // Breaking the connection takes back what establishing it had set, so neither control still
    // points to its association.
    for (GNControlAssoc* each : { association, fieldAssociation })
        each->breakConnection();
    EXPECT_EQ(check->getResponder(), nullptr);
    EXPECT_EQ(check->getActionName(), nullptr);
    EXPECT_EQ(field->getDelegate(), nullptr);
}

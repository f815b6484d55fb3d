// A panel loaded from a definition written by the definition generator: a
// table bound through a display group to model objects of an editing
// context, edited with injected events. Each edit is one undo step.
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNRunLoopObserver.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/AssociationFixture.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/BindingFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class GNAssociationPanelTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        GNUIDLoader::allowClassname("AssocItem");
        owner = RecordingOwner::create();
        names = GNDictionary::createWithObjectsAndKeys(owner, gn("Files Owner"));
        std::string folder = std::string(GN_TEST_DEFINITIONS) + "/newer";
        GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(gn(folder.c_str())));
        // As a window controller loads its panel: closing it lets the
        // panel's objects go.
        owner->loadUserInterface(gn("BoundPanel"), names);
        people = dynamic_cast<GNDisplayGroup*>(names->getObjectForKey(gn("People")));
        table = dynamic_cast<GNTableView*>(names->getObjectForKey(gn("Table")));
        field = dynamic_cast<GNTextField*>(names->getObjectForKey(gn("NameField")));
        popUp = dynamic_cast<GNPopUpButton*>(names->getObjectForKey(gn("KindPopUp")));
        window = dynamic_cast<GNWindow*>(names->getObjectForKey(gn("Window")));
        ASSERT_TRUE(people && table && window && field && popUp);
        // As the application's start-up does: editing contexts announce
        // their changes in the pass after each event.
        GNSetRunLoopObserverHooks(&GNEvent::addRunLoopObserver, &GNEvent::removeRunLoopObserver);
        context = GNEditingContext::create();
        GNList* items = GNList::createWithObjects(AssocItem::createNamed("ann", 1, "singer"),
            AssocItem::createNamed("bob", 2, "drummer"), AssocItem::createNamed("cid", 3, "singer"));
        context->registerObjectTrees(items);
        people->setEditingContext(context);
        people->setObjectClassDescription(AssocItem::classDescription());
        people->setAllObjects(items);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        if (window)
            window->orderOut();
        if (owner)
            owner->close();
        names.reset();
        owner.reset();
        context.reset();
        GNSetRunLoopObserverHooks(nullptr, nullptr);
        WindowTest::TearDown();
    }

    void clickCell(int32_t row, int32_t column, bool doubleClick = false)
    {
        float x = column == 0 ? 20 : 170;
        pointAt(table, x, table->getRowHeight() * static_cast<float>(row) + 9 + static_cast<float>(row));
        display->pressButton(1, doubleClick);
        display->releaseButton(1);
        dispatchPending();
    }

    // The pass after an event (an undo from the menu is one): the editing
    // context announces its changed objects and the bound views refresh.
    void idle() { GNEventFinishEvent(nullptr); }

    std::string shown(int32_t row, int32_t column)
    {
        return textOf(dynamic_cast<GNString*>(table->getCachedObjectValue(row, column)));
    }

    std::string nameOf(int32_t index)
    {
        return textOf(static_cast<AssocItem*>(people->getAllObjects()->getObjectAtIndex(index))->getName());
    }

    // Kept by the fixture: every event's pass drains the pool.
    GNRef<RecordingOwner> owner;
    GNRef<GNDictionary> names;
    GNRef<GNEditingContext> context;
    GNDisplayGroup* people = nullptr;
    GNTableView* table = nullptr;
    GNTextField* field = nullptr;
    GNPopUpButton* popUp = nullptr;
    GNWindow* window = nullptr;
};

TEST_F(GNAssociationPanelTest, EachEditOfTheBoundTableIsOneUndoStep)
{
    EXPECT_EQ(table->getNumberOfRows(), 3);
    EXPECT_EQ(shown(1, 1), "drummer");

    // Clicking a row selects its object.
    clickCell(2, 1);
    EXPECT_EQ(namesOf(people->getSelectedObjects()), "cid");

    struct Case {
        const char* what;
        int32_t row;
        const char* typed;
        std::string name;
    };
    const Case cases[] = {
        { "a new name", 1, "Bert", "Bert" },
        { "another row", 0, "Ada", "Ada" },
    };
    GNUndoManager* undo = context->getUndoManager();
    undo->closeCurrentFrame();
    int32_t stepsBefore = undo->getUndoFrameCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string old = nameOf(c.row);
        clickCell(c.row, 0);
        clickCell(c.row, 0, true);
        ASSERT_NE(table->getFieldEditor(), nullptr) << "a double click edits the name in place";
        type(c.typed);
        key(PlatformKeyReturn, 13);
        EXPECT_EQ(nameOf(c.row), c.name);
        idle();
        EXPECT_EQ(shown(c.row, 0), c.name);
        // The idle pass closes the step.
        undo->closeCurrentFrame();
        EXPECT_EQ(undo->getUndoFrameCount(), stepsBefore + 1);
        undo->undo();
        idle();
        EXPECT_EQ(nameOf(c.row), old);
        EXPECT_EQ(shown(c.row, 0), old);
        undo->redo();
        idle();
        EXPECT_EQ(shown(c.row, 0), c.name);
        stepsBefore = undo->getUndoFrameCount();
    }
}

TEST_F(GNAssociationPanelTest, TheFieldAndThePopUpEditTheSelectedRowOneUndoStepEach)
{
    GNUndoManager* undo = context->getUndoManager();
    clickCell(1, 1);
    EXPECT_EQ(textOf(field->getStringValue()), "bob");
    EXPECT_EQ(textOf(popUp->getStringValue()), "drummer");
    undo->closeCurrentFrame();
    int32_t steps = undo->getUndoFrameCount();

    // A new name typed into the field and Return: the table shows it.
    // As the keyboard focus does: the whole text is selected.
    ASSERT_TRUE(field->beginEditingWithSelection(nullptr));
    type("Bert");
    key(PlatformKeyReturn, 13);
    EXPECT_EQ(nameOf(1), "Bert");
    idle();
    EXPECT_EQ(shown(1, 0), "Bert");
    undo->closeCurrentFrame();
    EXPECT_EQ(undo->getUndoFrameCount(), steps + 1);

    // The pop-up chosen with the keyboard changes the row's kind.
    // Down opens the menu on the current item, Down moves on, Return
    // chooses: the menu reads the keys in its own loop.
    window->getRootView()->makeFirstResponder(popUp);
    for (uint64_t code : { PlatformKeyDown, PlatformKeyDown, PlatformKeyReturn }) {
        display->pressKey(code, code == PlatformKeyReturn ? 13 : 0);
        display->releaseKey(code);
    }
    dispatchPending();
    EXPECT_EQ(textOf(popUp->getStringValue()), "bassist");
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(
                  static_cast<AssocItem*>(people->getAllObjects()->getObjectAtIndex(1))->getValueForKey(gn("kind")))),
        "bassist");
    idle();
    EXPECT_EQ(shown(1, 1), "bassist");
    undo->closeCurrentFrame();
    EXPECT_EQ(undo->getUndoFrameCount(), steps + 2);

    // Undo takes them back one at a time.
    undo->undo();
    idle();
    EXPECT_EQ(shown(1, 1), "drummer");
    EXPECT_EQ(textOf(popUp->getStringValue()), "drummer");
    undo->undo();
    idle();
    EXPECT_EQ(shown(1, 0), "bob");
    EXPECT_EQ(textOf(field->getStringValue()), "bob");
}

} // namespace

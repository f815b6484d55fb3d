#pragma once

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAssociation.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/EditableModelFixtures.h"

#include <initializer_list>
#include <string>
#include <vector>

// The titles of a pop-up's items, in order.
inline std::vector<std::string> itemTitles(GNPopUpButton* popUp)
{
    std::vector<std::string> titles;
    for (int32_t i = 0; i < popUp->getItemCount(); ++i)
        titles.push_back(textOf(popUp->getItemTitleAtIndex(i)));
    return titles;
}

// A shown window of 300 x 200 and three people in an editing context, "Ann"
// and "Bea" of Oslo and "Cid" of Rome (kinds 1, 2 and 2), for the tests of
// the associations that bind controls of the window to them. Every change
// made through key-value coding is an undo step of the context's manager.
class BoundModelTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        context = GNEditingContext::allocAndInit().detach();
        window = makeTopLevelWindow(300, 200);
        people = GNList::createWithObjects(EditablePerson::createNamed("Ann", "Oslo", 1, context),
            EditablePerson::createNamed("Bea", "Oslo", 2, context),
            EditablePerson::createNamed("Cid", "Rome", 2, context));
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        for (GNAssociation* association : established) {
            association->breakConnection();
            association->unbindAll();
        }
        established.clear();
        window->orderOut();
        window->release();
        context->release();
        WindowTest::TearDown();
    }

    // A group of the context's objects; autoreleased.
    GNDisplayGroup* makeGroup(GNClassDescription* description, GNList* objects)
    {
        GNDisplayGroup* group = GNDisplayGroup::create();
        group->setObjectClassDescription(description);
        group->setEditingContext(context);
        group->setAllObjects(objects);
        return group;
    }

    EditablePerson* person(int index) { return static_cast<EditablePerson*>(people->getObjectAtIndex(index)); }

    // Selects the people at the indexes and refreshes the group's controls.
    void select(GNDisplayGroup* group, std::initializer_list<int> indexes)
    {
        GNList* selected = GNList::create();
        for (int index : indexes)
            selected->addObject(person(index));
        group->setSelectedObjects(selected);
        group->redisplay();
    }

    void key(uint64_t code, char32_t character = 0)
    {
        display->pressKey(code, character);
        display->releaseKey(code);
        dispatchPending();
    }

    void type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            key(PlatformKeyTyped, static_cast<char16_t>(*c));
    }

    GNUndoManager* undo() { return context->getUndoManager(); }

    // Establishes the association and breaks it when the test ends: a
    // connected control keeps its association alive.
    template <typename Association>
    Association* establish(Association* association)
    {
        association->establishConnection();
        established.push_back(association);
        return association;
    }

    // A pop-up of 120 x 22 at (10, 10) in the window.
    GNPopUpButton* addPopUp()
    {
        GNPopUpButton* popUp = GNPopUpButton::create();
        popUp->setFrame(10, 10, 120, 22);
        window->getRootView()->addSubview(popUp);
        return popUp;
    }

    GNEditingContext* context = nullptr;
    GNWindow* window = nullptr;
    GNRef<GNList> people;
    std::vector<GNRef<GNAssociation>> established;
};

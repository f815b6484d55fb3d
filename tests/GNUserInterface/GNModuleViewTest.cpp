/*
 * Checks how a module view fills itself from a named definition: when the load happens, how
 * objects reach it, and what is left after a change of name or a release. A load needs both a name
 * and a window, so the order in which a test names a view, adds it to its parent and hands it
 * objects decides what it proves. The association tests put a display group in front of the view,
 * and its selection then supplies the objects and, if bound, the module's name. Whether the
 * application counts as a designer is a static flag shared by the tests, so the fixture resets it
 * before and after each one.
 */
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNModuleView.h"
#include "GNUserInterface/GNModuleViewAssoc.h"
#include "GNUserInterface/GNModuleViewAssocDelegate.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/BindingFixtures.h"
#include "tests/support/EditableModelFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An application that says whether it edits its user interface, as the
// interface designer's does.
class DesigningApplication : public GNApplication {
public:
    bool isEditingUserInterface() override { return designing; }
    // Static, so a test can switch it without getting hold of the application that
    // makeApplication() created.
    static inline bool designing = false;
};

// Swaps the interface name the association found for one of its own.
class RenamingDelegate : public GNObject, public GNModuleViewAssocDelegate {
    GN_DECLARE_CLASS(RenamingDelegate)
public:
    // Only "Person" is replaced; another name, or null, is handed back as it came.
    GNString* moduleViewAssocGetUIName(GNModuleViewAssoc*, GNList* objects, GNString* name) override
    {
        seenObjects = objects ? objects->getCount() : -1;
        return name && name->isEqualToCString("Person") ? GNString::createWithCString("ModulePerson") : name;
    }
    // Stays -2 until the delegate is first asked; a call with a null list leaves -1, other calls
    // the length of their list.
    int32_t seenObjects = -2;
};

} // namespace

GN_DEFINE_CLASS(RenamingDelegate, GNObject) { }

namespace {

// A shown window of 600 x 400 whose root view holds a container of
// 300 x 200 at (10, 10); the module views go into the container.
class GNModuleViewTest : public WindowTest {
protected:
    // detach() hands the reference to the caller; the owning temporary would otherwise release the
    // application at the end of the statement.
    GNApplication* makeApplication() override
    {
        return GNAllocAndInit<DesigningApplication>().detach();
    }

    void SetUp() override
    {
        // The base fixture goes first, since the window and views below are built on what it sets
        // up; TearDown() accordingly calls it last.
        WindowTest::SetUp();
        // SetUp() runs for each test, but the flag is static, so the search path is added once per
        // process, by whichever test comes first.
        static bool added = false;
        if (!added)
            GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(str(GN_TEST_DEFINITIONS "/newer")));
        added = true;
        DesigningApplication::designing = false;
        window = makeTopLevelWindow(600, 400);
        container = GNView::create();
        container->setFrame(10, 10, 300, 200);
        window->getRootView()->addSubview(container);
        // Ann of Oslo is at index 0 and Bea of Rome at index 1; the tests tell by name or city
        // which of the two a module shows.
        people = GNList::createWithObjects(EditablePerson::createNamed("Ann", "Oslo", 1),
            EditablePerson::createNamed("Bea", "Rome", 2));
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        // The views are taken out and disconnected while their window still exists. A view the
        // test has already removed has no superview and is only disconnected.
        for (GNModuleView* view : made) {
            if (view->getSuperview())
                view->removeFromSuperview();
            view->disconnect();
        }
        made.clear();
        container.reset();
        people.reset();
        window->orderOut();
        window->release();
        // Delivers what this test left in the queue now, so that it does not arrive in the middle
        // of the next test.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        DesigningApplication::designing = false;
        WindowTest::TearDown();
    }

    // The new view is in no window yet, so a test can still set it up before anything loads. A
    // null name leaves it unnamed, and the default size fills the container exactly. The view is
    // also recorded in made, which is how TearDown() finds it.
    GNModuleView* makeModuleView(const char* name, float width = 300, float height = 200)
    {
        GNModuleView* view = GNModuleView::create();
        view->setFrame(0, 0, width, height);
        if (name)
            view->setUIName(str(name));
        made.push_back(view);
        return view;
    }

    // Goes through the owner and the named objects of the loaded module, so the result means
    // something only after a load.
    static GNDisplayGroup* moduleGroup(GNModuleView* view)
    {
        return GNUIDLoader::findDisplayGroupOfModule(view->getModuleOwner(), view->getNamedObjects());
    }

    // Gives null when the view has no named objects, when the name is unknown and when the object
    // is not a text field; callers check for null before using a field they expect.
    static GNTextField* moduleField(GNModuleView* view, const char* name)
    {
        GNDictionary* named = view->getNamedObjects();
        return named ? dynamic_cast<GNTextField*>(named->getObjectForKey(str(name))) : nullptr;
    }

    GNWindow* window = nullptr;
    GNRef<GNView> container;
    GNRef<GNList> people;
    // These references keep a view alive after its superview drops it, until TearDown() has
    // disconnected it.
    std::vector<GNRef<GNModuleView>> made;
};

} // namespace

TEST_F(GNModuleViewTest, AModuleWaitsForItsWindowAndForRequiredObjects)
{
    struct Case {
        const char* what;
        bool requiresObjects;
        bool loadedInWindow;      // after joining the window, before objects arrive
        bool loadedWithNoObjects; // after an empty list
    };
    const Case cases[] = {
        { "loads in a window", false, true, true },
        { "waits for objects", true, false, false },
    };
    // Each case takes a fresh view through the same steps: asked to load outside a window, added
    // to one, given an empty list, then given Bea.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNModuleView* view = makeModuleView("ModulePerson");
        view->setRequiresObjectsForLoadingUI(c.requiresObjects);
        view->loadUIIfNeeded();
        EXPECT_FALSE(view->isLoaded());  // not in a window yet
        container->addSubview(view);
        EXPECT_EQ(view->isLoaded(), c.loadedInWindow);
        // An empty list does not count as having objects: the view that requires them still has no
        // subview, while the other keeps the one it got on joining the window.
        view->setRequiredObjects(GNList::create());
        EXPECT_EQ(view->isLoaded(), c.loadedWithNoObjects);
        EXPECT_EQ(view->getSubviews()->getCount(), c.loadedWithNoObjects ? 1 : 0);

        view->setRequiredObjects(GNList::createWithObjects(people->getObjectAtIndex(1)));
        ASSERT_TRUE(view->isLoaded());
        ASSERT_EQ(view->getSubviews()->getCount(), 1);
        GNDisplayGroup* group = moduleGroup(view);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->getAllObjects()->getCount(), 1);
        view->setRequiredObjects(view->getRequiredObjects());  // its own list again keeps the objects
        EXPECT_EQ(group->getAllObjects()->getCount(), 1);
        GNTextField* field = moduleField(view, "NameField");
        ASSERT_NE(field, nullptr);
        // Sharing the window's root view shows that the loaded views really joined the window's
        // tree, rather than just being decoded.
        EXPECT_EQ(field->getRootView(), window->getRootView());
        // The GNControl:: prefix selects that class's version of the call and bypasses virtual
        // dispatch.
        EXPECT_EQ(textOf(field->GNControl::getTitle()), "Bea");
        // The module's view takes the module view's size.
        auto* shown = static_cast<GNView*>(view->getSubviews()->getObjectAtIndex(0));
        EXPECT_EQ(shown->getFrame().size.width, 300);
        EXPECT_EQ(shown->getFrame().size.height, 200);
        // Leaves the container empty for the next case's view.
        view->removeFromSuperview();
    }
}

TEST_F(GNModuleViewTest, ANewNameUnloadsTheModuleAndLoadsTheOtherInPlace)
{
    GNModuleView* view = makeModuleView("ModulePerson");
    container->addSubview(view);
    view->setRequiredObjects(GNList::createWithObjects(people->getObjectAtIndex(0)));
    ASSERT_TRUE(view->isLoaded());
    // Holding the old owner keeps its address from being reused, so comparing it with the new
    // owner's pointer is reliable. The old field is held so that it can be examined after its
    // module is unloaded.
    GNRef<GNObject> oldOwner(view->getModuleOwner());
    GNRef<GNTextField> oldField(moduleField(view, "NameField"));
    ASSERT_NE(oldField.get(), nullptr);

    // No explicit load follows: on a view that is loaded and in a window, the change of name alone
    // brings in the other module.
    view->setUIName(str("ModuleCity"));
    ASSERT_TRUE(view->isLoaded());
    EXPECT_NE(view->getModuleOwner(), oldOwner.get());
    EXPECT_EQ(oldField->getRootView(), nullptr);        // the old module left the window
    EXPECT_EQ(oldField->getDelegate(), nullptr);        // and its bindings are broken
    // The named objects are those of the new module alone, so a name known only to the old one is
    // no longer found.
    EXPECT_EQ(moduleField(view, "NameField"), nullptr);
    GNTextField* city = moduleField(view, "CityField");
    ASSERT_NE(city, nullptr);
    EXPECT_EQ(view->getSubviews()->getCount(), 1);
    EXPECT_EQ(textOf(city->GNControl::getTitle()), "Oslo");  // the same objects are shown
    EXPECT_EQ(view->getFrame().origin.x, 0);
}

TEST_F(GNModuleViewTest, AModuleLargerThanTheViewGrowsItWhenItMay)
{
    struct Case {
        const char* what;
        bool fixedSiblingBelow;  // a view under the module view that cannot stretch
        float expectedWidth;
        float expectedHeight;
        int expectedSubviews;
        bool logged;
    };
    // The view starts at 200 x 100 in a host of 220 x 220, and the module wants 400 x 300. With
    // room to grow, the view takes the module's size; with the fixed sibling it keeps 200 x 100
    // and shows no subview.
    const Case cases[] = {
        { "room to grow", false, 400, 300, 1, false },
        { "a fixed sibling", true, 200, 100, 0, true },
    };
    container->removeFromSuperview();  // the hosts below take its place
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNView* host = GNView::create();
        host->setFrame(0, 0, 220, 220);
        window->getRootView()->addSubview(host);
        GNModuleView* view = makeModuleView(nullptr, 200, 100);
        host->addSubview(view);
        if (c.fixedSiblingBelow) {
            GNView* sibling = GNView::create();
            // The module view ends at y = 100 and the sibling covers 110 to 130, so only 10 units
            // lie between them, far less than the 200 more the module needs in height.
            sibling->setFrame(0, 110, 200, 20);
            sibling->setAutoresizingMask(0);
            host->addSubview(sibling);
        }
        LogCapture log;
        // The name is set last, because the sibling must already be in the host when the load
        // measures the room.
        view->setUIName(str("ModuleWide"));
        view->loadUIIfNeeded();
        // True in both cases: a module that found no room still counts as loaded, although none of
        // its views is shown.
        EXPECT_TRUE(view->isLoaded());
        EXPECT_EQ(view->getFrame().size.width, c.expectedWidth);
        EXPECT_EQ(view->getFrame().size.height, c.expectedHeight);
        ASSERT_EQ(view->getSubviews()->getCount(), c.expectedSubviews);
        EXPECT_EQ(log.contains("GNModuleView: Not enough space to load module ModuleWide"), c.logged);
        if (!c.logged) {
            // The host was 220 wide, so the growth is passed on to the superview and does not stop
            // at the module view.
            EXPECT_GE(host->getFrame().size.width, 400);
            auto* shown = static_cast<GNView*>(view->getSubviews()->getObjectAtIndex(0));
            EXPECT_EQ(shown->getFrame().size.width, 400);
            EXPECT_EQ(shown->getFrame().size.height, 300);
        }
        host->removeFromSuperview();
    }
}

TEST_F(GNModuleViewTest, DefinitionsThatCannotServeAreReported)
{
    GNModuleView* view = makeModuleView("NoOwner");
    LogCapture log;
    // Joining the window starts the load. A definition without an owner is only logged and leaves
    // the view empty, whereas the one below that cannot be found raises an exception.
    container->addSubview(view);
    EXPECT_TRUE(log.contains("No files owner in module NoOwner"));
    EXPECT_FALSE(view->isLoaded());
    EXPECT_EQ(view->getSubviews()->getCount(), 0);

    GNModuleView* missing = makeModuleView("Missing");
    // The exception comes out of addSubview() itself, as the load runs inside that call.
    Raised raised = raisedBy([&] { container->addSubview(missing); });
    EXPECT_EQ(raised.name, "GNResourceException");
    EXPECT_EQ(raised.reason, "Missing not found.");
    // This setting is static, so a value left changed by the interrupted load would carry over to
    // definitions decoded later.
    EXPECT_TRUE(GNWindow::createsNativeWindowsOnDecode());
    EXPECT_FALSE(missing->isLoaded());
}

TEST_F(GNModuleViewTest, TheDesignerShowsAPlaceholderInsteadOfTheModule)
{
    struct Case {
        const char* what;
        bool designing;
        const char* name;
        std::vector<std::string> expectedTexts;
        // Each fill is written as "x,y widthxheight"; the placeholder covers the whole 120 x 40
        // view.
        std::vector<std::string> expectedFills;
    };
    const Case cases[] = {
        { "named, in the designer", true, "ModulePerson", { "ModulePerson" }, { "0,0 120x40" } },
        { "unnamed, in the designer", true, nullptr, { "Module View" }, { "0,0 120x40" } },
        { "outside the designer", false, "ModulePerson", {}, {} },
    };
    GNEditingContext* context = GNEditingContext::create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DesigningApplication::designing = c.designing;
        GNModuleView* view = makeModuleView(c.name, 120, 40);
        context->insertObject(view);  // the designer's views belong to its context
        view->loadUIIfNeeded();
        EXPECT_EQ(view->isLoaded(), false);  // not in a window, and never while designed
        RecordingGraphicsContext* recording = RecordingGraphicsContext::create();
        // drawRect() is given no context and draws on the current one, so the recording has to be
        // focused around the call.
        recording->lockFocus();
        view->drawRect(view->getBounds());
        recording->unlockFocus();
        std::vector<std::string> texts;
        for (const auto& drawing : recording->drawingsOf("drawString")) {
            texts.push_back(drawing.text);
            EXPECT_EQ(drawing.alignment, 2);
            EXPECT_EQ(drawing.rect().origin.x, 4);
            // The text is inset by 4 on both sides: 120 - 2 * 4 = 112.
            EXPECT_EQ(drawing.rect().size.width, 112);
        }
        // The lists are compared whole, so the case outside the designer, which expects empty
        // ones, also proves that no text or fill is drawn there.
        EXPECT_EQ(texts, c.expectedTexts);
        std::vector<std::string> fills;
        for (const auto& fill : recording->drawingsOf("fillRect")) {
            GNRect r = fill.rect();
            fills.push_back(std::to_string(int(r.origin.x)) + "," + std::to_string(int(r.origin.y)) + " "
                + std::to_string(int(r.size.width)) + "x" + std::to_string(int(r.size.height)));
        }
        EXPECT_EQ(fills, c.expectedFills);
        context->unregisterObject(view);
    }
    // In a window, a view in the designer still does not load its module.
    DesigningApplication::designing = true;
    // Here the name and the window are both present, so the designing flag is the only thing left
    // that can hold the load back.
    GNModuleView* designed = makeModuleView("ModulePerson");
    context->insertObject(designed);
    container->addSubview(designed);
    EXPECT_FALSE(designed->isLoaded());
    context->unregisterObject(designed);
}

TEST_F(GNModuleViewTest, GeometryPathsOfTwoModulesStayApart)
{
    GNModuleView* left = makeModuleView("ModulePerson", 140, 200);
    GNModuleView* right = makeModuleView("ModuleCity", 140, 200);
    // The left view covers 0 to 140 and this one 150 to 290, so both fit side by side in the
    // container's 300.
    right->setFrame(150, 0, 140, 200);
    container->addSubview(left);
    container->addSubview(right);
    ASSERT_TRUE(left->isLoaded());
    ASSERT_TRUE(right->isLoaded());
    struct Case {
        const char* what;
        GNView* view;
        const char* geometryName;
        const char* expectedPath;
    };
    // A path is the module's name, a dot and the geometry name; a view outside modules has just
    // its own name, and one without a name has no path. The order matters: the last case clears
    // the name that the first gave to the same field, which is why it is set again before saving.
    const Case cases[] = {
        { "in the first module", moduleField(left, "NameField"), "Field", "ModulePerson.Field" },
        { "in the second module", moduleField(right, "CityField"), "Field", "ModuleCity.Field" },
        { "outside modules", container, "Field", "Field" },
        { "unnamed", moduleField(left, "NameField"), nullptr, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.view, nullptr);
        c.view->setGeometryName(c.geometryName ? str(c.geometryName) : nullptr);
        GNString* path = c.view->getGeometryPath();
        // "(none)" stands in for a null path on both sides, so that null and text can be compared
        // as strings.
        EXPECT_EQ(path ? textOf(path) : "(none)", c.expectedPath ? c.expectedPath : "(none)");
    }
    // Both named alike, the window saves both without the duplicate assertion.
    moduleField(left, "NameField")->setGeometryName(str("Field"));
    GNDictionary* geometries = GNDictionary::create();
    // raisedBy() leaves the name empty when nothing was raised, which is what the check below
    // relies on.
    Raised raised = raisedBy([&] { window->getRootView()->saveGeometry(geometries); });
    EXPECT_EQ(raised.name, "");
}

TEST_F(GNModuleViewTest, TheAssociationChoosesTheModuleAndFeedsItTheSelection)
{
    GNModuleView* view = makeModuleView(nullptr);
    container->addSubview(view);
    GNDisplayGroup* group = GNDisplayGroup::create();
    group->setObjectClassDescription(EditablePerson::classDescription());
    group->setAllObjects(people);
    // The selected person's city names the module: "Person" is renamed by
    // the delegate, "ModuleCity" is taken as it is.
    EditablePerson* ann = static_cast<EditablePerson*>(people->getObjectAtIndex(0));
    EditablePerson* bea = static_cast<EditablePerson*>(people->getObjectAtIndex(1));
    ann->setValueForKey(str("Person"), str("city"));
    bea->setValueForKey(str("ModuleCity"), str("city"));
    auto* renaming = RenamingDelegate::create();
    GNModuleViewAssoc* association = GNModuleViewAssoc::create();
    association->setObject(view);
    association->setDelegate(renaming);
    // The null key picks no attribute: this binding supplies the selected objects themselves,
    // while the next one reads the single attribute city.
    association->bindAspectToKeyOfDisplayGroup(str("displayGroup"), nullptr, group);
    association->bindAspectToKeyOfDisplayGroup(str("uiName"), str("city"), group);
    association->establishConnection();

    struct Case {
        const char* what;
        EditablePerson* selected;
        const char* expectedModule;
        bool sameModule;  // the module loaded before stays
    };
    // The cases build on each other. The first loads a module into the empty view, the second must
    // leave that module alone, and the third must replace it.
    const Case cases[] = {
        { "a name the delegate replaces", ann, "ModulePerson", false },
        { "the same name again", ann, "ModulePerson", true },
        { "another name", bea, "ModuleCity", false },
    };
    // Null at first, so the first loaded owner counts as a new one. Later it holds the previous
    // owner, whose address therefore cannot be reused by the next module.
    GNRef<GNObject> owner;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        group->selectObject(c.selected);
        group->redisplay();
        ASSERT_TRUE(view->isLoaded());
        EXPECT_EQ(textOf(view->getUIName()), c.expectedModule);
        EXPECT_EQ(view->getModuleOwner() == owner.get(), c.sameModule);
        owner = view->getModuleOwner();
        // The delegate is given the selected objects and not the whole group, which would have
        // been 2.
        EXPECT_EQ(renaming->seenObjects, 1);
        ASSERT_EQ(view->getRequiredObjects()->getCount(), 1);
        EXPECT_EQ(view->getRequiredObjects()->getObjectAtIndex(0), c.selected);
        EXPECT_EQ(moduleGroup(view)->getAllObjects()->getObjectAtIndex(0), c.selected);
    }

    // A name that is no string is logged and changes nothing.
    ann->setValueForKey(nullptr, str("city"));
    LogCapture log;
    // The old connection and bindings go before the new ones are made. uiName now reads kind,
    // which does not yield a string, as the expected log message shows.
    association->breakConnection();
    association->unbindAll();
    association->bindAspectToKeyOfDisplayGroup(str("displayGroup"), nullptr, group);
    association->bindAspectToKeyOfDisplayGroup(str("uiName"), str("kind"), group);
    association->establishConnection();
    group->selectObject(ann);
    group->redisplay();
    EXPECT_TRUE(log.contains("GNModuleViewAssoc: uiName aspect should return a string"));
    // The owner is still the one from the last case, so Bea's ModuleCity stays loaded although Ann
    // is now selected.
    EXPECT_EQ(view->getModuleOwner(), owner.get());
    // Breaking the connection leaves the module loaded.
    association->breakConnection();
    association->unbindAll();
    EXPECT_TRUE(view->isLoaded());
}

TEST_F(GNModuleViewTest, WithoutANameBindingTheViewKeepsItsOwnModule)
{
    GNModuleView* view = makeModuleView("ModulePerson");
    container->addSubview(view);
    GNDisplayGroup* group = GNDisplayGroup::create();
    group->setAllObjects(people);
    GNModuleViewAssoc* association = GNModuleViewAssoc::create();
    association->setObject(view);
    // Only the objects are bound and uiName is not, so a change of selection swaps the person
    // shown and leaves the module's name alone.
    association->bindAspectToKeyOfDisplayGroup(str("objects"), nullptr, group);
    association->establishConnection();
    for (int index : { 0, 1 }) {
        SCOPED_TRACE(index);
        group->selectObject(people->getObjectAtIndex(index));
        group->redisplay();
        EXPECT_TRUE(view->isLoaded());
        EXPECT_EQ(textOf(view->getUIName()), "ModulePerson");
        EXPECT_EQ(textOf(moduleField(view, "NameField")->GNControl::getTitle()),
            textOf(static_cast<EditablePerson*>(people->getObjectAtIndex(index))->getName()));
    }
    association->breakConnection();
    association->unbindAll();
}

TEST_F(GNModuleViewTest, ANamedDisplayGroupOfTheModuleReceivesTheObjects)
{
    struct Case {
        const char* what;
        const char* groupName;
        bool bindName;
        const char* expectedLog;       // empty: none
        const char* expectedRaise;     // empty: none
        int32_t expectedGroupObjects;  // in the module's group afterwards
    };
    // The group name is looked up among the module's loaded objects. An object of the wrong kind
    // and a missing one are logged with different messages, and in both cases nothing is
    // delivered. Naming a group while uiName is bound raises instead.
    const Case cases[] = {
        { "a display group", "DisplayGroup", false, "", "", 1 },
        { "an object of another kind", "NameField", false,
            "GNModuleViewAssoc: Object named NameField is not a display group.", "", 0 },
        { "no such object", "Nothing", false, "GNModuleViewAssoc: No object named Nothing loaded.", "", 0 },
        { "together with a bound name", "DisplayGroup", true, "", "GNNotImplementedException", 0 },
    };
    GNDisplayGroup* group = GNDisplayGroup::create();
    group->setObjectClassDescription(EditablePerson::classDescription());
    group->setAllObjects(people);
    group->selectObject(people->getObjectAtIndex(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNModuleView* view = makeModuleView("ModulePerson");
        container->addSubview(view);
        ASSERT_TRUE(view->isLoaded());
        // Both cities get the name the view already has. In the case that binds uiName, no other
        // module is asked for, so the exception comes from the combination itself.
        for (int32_t i = 0; i < people->getCount(); ++i)
            static_cast<EditablePerson*>(people->getObjectAtIndex(i))->setValueForKey(str("ModulePerson"), str("city"));
        GNRef<GNModuleViewAssoc> association(GNModuleViewAssoc::create());
        association->setObject(view);
        association->setDisplayGroupName(str(c.groupName));
        association->bindAspectToKeyOfDisplayGroup(str("objects"), nullptr, group);
        if (c.bindName)
            association->bindAspectToKeyOfDisplayGroup(str("uiName"), str("city"), group);
        association->establishConnection();
        LogCapture log;
        // Calling subjectChanged() directly makes the association act at once, inside the wrapper
        // that catches the exception.
        Raised raised = raisedBy([&] { association->subjectChanged(); });
        EXPECT_EQ(raised.name, c.expectedRaise);
        if (*c.expectedLog)
            EXPECT_TRUE(log.contains(c.expectedLog));
        // For the bound name the count is 0, so the exception is raised before any object is
        // handed over.
        EXPECT_EQ(moduleGroup(view)->getAllObjects()->getCount(), c.expectedGroupObjects);
        // The objects went to the named group, not to the view.
        EXPECT_EQ(view->getRequiredObjects()->getCount(), 0);
        // The display group is shared by the cases, so each association lets go of it before the
        // next one is connected.
        association->breakConnection();
        association->unbindAll();
        view->removeFromSuperview();
    }
}

TEST_F(GNModuleViewTest, TheModuleJoinsTheKeyboardLoopAndListsItsObjects)
{
    GNModuleView* view = makeModuleView("ModulePerson");
    container->addSubview(view);
    ASSERT_TRUE(view->isLoaded());
    GNTextField* field = moduleField(view, "NameField");
    ASSERT_NE(field, nullptr);
    // With nothing to show the field is disabled and takes no keyboard.
    EXPECT_EQ(view->getModuleInitialFirstResponder(), nullptr);
    view->setRequiredObjects(GNList::createWithObjects(people->getObjectAtIndex(0)));
    // NameField is the only target, so it is both the first and the last.
    EXPECT_EQ(view->getModuleFirstKeyboardNavigationTarget(), field);
    EXPECT_EQ(view->getModuleLastKeyboardNavigationTarget(), field);
    EXPECT_EQ(view->getModuleInitialFirstResponder(), field);
    view->linkModuleKeyboardNavigation();
    EXPECT_EQ(window->getRootView()->getNextKeyboardNavigationTarget(), field);
    // With a single field the loop closes on itself: the root view leads to the field, and the
    // field leads back to itself.
    EXPECT_EQ(field->getNextKeyboardNavigationTarget(), field);
    view->focus();
    EXPECT_TRUE(field->isEditing());

    struct Case {
        const char* className;
        int32_t expectedCount;
    };
    const Case cases[] = {
        { "GNTextField", 1 },
        { "GNDisplayGroup", 1 },
        { "GNView", 1 },  // kinds count: the field is a view
        { "GNSlider", 0 },
        { "NoSuchClass", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        // A class name that matches nothing, even an unknown one, gives an empty list and no
        // exception.
        EXPECT_EQ(view->getLoadedObjectsOfClass(str(c.className))->getCount(), c.expectedCount);
    }
    // Without a module nothing is listed.
    GNModuleView* empty = makeModuleView(nullptr);
    container->addSubview(empty);
    EXPECT_EQ(empty->getLoadedObjectsOfClass(str("GNView"))->getCount(), 0);
}

TEST_F(GNModuleViewTest, AHostDefinitionsModuleLoadsWhenItsGroupHasASelection)
{
    // The loader puts the definition's objects into this table under their names, from which they
    // are fetched below.
    GNDictionary* table = GNDictionary::create();
    ASSERT_TRUE(GNUIDLoader::loadUserInterface(str("ModuleHost"), table));
    // The casts turn a missing object and one of the wrong type alike into null, so one assertion
    // covers both for all four.
    auto* hostWindow = dynamic_cast<GNWindow*>(table->getObjectForKey(str("Window")));
    auto* view = dynamic_cast<GNModuleView*>(table->getObjectForKey(str("Module")));
    auto* group = dynamic_cast<GNDisplayGroup*>(table->getObjectForKey(str("People")));
    auto* link = dynamic_cast<GNModuleViewAssoc*>(table->getObjectForKey(str("ModuleLink")));
    ASSERT_TRUE(hostWindow && view && group && link);
    // The view comes from the definition and not from makeModuleView(), so it is recorded by hand
    // to be removed and disconnected in TearDown().
    made.push_back(view);
    // The definition's settings were read.
    EXPECT_EQ(textOf(view->getUIName()), "ModulePerson");
    EXPECT_TRUE(view->requiresObjectsForLoadingUI());
    EXPECT_TRUE(view->trimsLoadedView());
    EXPECT_EQ(view->getTrimMargins().width, 5);
    EXPECT_EQ(view->getRootView(), hostWindow->getRootView());
    // The view has a name and a window by now, but it requires objects, and the group has not been
    // given any yet.
    EXPECT_FALSE(view->isLoaded());

    // Nothing is set on the view directly: the selection reaches it through the definition's own
    // association, and that starts the load.
    group->setAllObjects(people);
    group->selectObject(people->getObjectAtIndex(1));
    group->redisplay();
    ASSERT_TRUE(view->isLoaded());
    GNTextField* field = moduleField(view, "NameField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getRootView(), hostWindow->getRootView());
    EXPECT_EQ(textOf(field->GNControl::getTitle()), "Bea");
    // Trimmed: the field's frame starts the loaded view, which keeps the margins.
    auto* shown = static_cast<GNView*>(view->getSubviews()->getObjectAtIndex(0));
    EXPECT_EQ(field->getFrame().origin.x, 0);
    EXPECT_EQ(shown->getFrame().size.width, 300);  // then sized to the module view

    // The link is cut while the group, the view and the window are all still there.
    link->breakConnection();
    hostWindow->orderOut();
}

TEST_F(GNModuleViewTest, AModuleGoesWithItsView)
{
    struct Case {
        const char* what;
        bool disconnected;
    };
    const Case cases[] = {
        { "disconnected first", true },
        { "only released", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Weak references do not keep the module alive and read as null once it is destroyed,
        // which is what the end of the loop checks.
        GNWeak<GNObject> owner;
        GNWeak<GNObject> field;
        // What the load and the refreshes autorelease goes with this pool.
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        {
            // Created directly, because makeModuleView() would store a second reference in made
            // and keep the view alive. This one ends with the inner block.
            GNRef<GNModuleView> view(GNModuleView::create());
            view->setFrame(0, 0, 300, 200);
            view->setUIName(str("ModulePerson"));
            container->addSubview(view);
            view->setRequiredObjects(GNList::createWithObjects(people->getObjectAtIndex(0)));
            ASSERT_TRUE(view->isLoaded());
            owner = view->getModuleOwner();
            field = moduleField(view, "NameField");
            // Makes the container give up its reference, so that the local one is the last this
            // test holds.
            view->removeFromSuperview();
            if (c.disconnected)
                view->disconnect();
        }
        // Notifications still queued could refer to the module's objects, so they are delivered
        // before the pool goes.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        // The pool was detached so that it can be released here, before the checks; autoreleased
        // references would otherwise still hold the owner and the field.
        pool->release();
        EXPECT_EQ(owner.get(), nullptr);
        EXPECT_EQ(field.get(), nullptr);
    }
}

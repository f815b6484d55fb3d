// Documents and windows opened from interface modules: the application's
// openDocumentWithUIName, openDocumentWithQualifier and
// openDocumentWithRootObjects, and the document's openWindowWithRootObjects.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNAssociation.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNDocument.h"
#include "GNUserInterface/GNMasterSyncAssoc.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/EditableModelFixtures.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

GNString* text(const char* value)
{
    return GNString::createWithCString(value);
}

// Passes the people of one city.
class CityQualifier : public GNQualifier {
public:
    bool acceptsAllObjects() override { return false; }
    bool acceptsObject(GNObject* object) override
    {
        // An object that is not an EditablePerson, and a person without a city, is turned down by
        // these checks before anything is read through a null pointer. With city "Oslo" the shared
        // list yields Ann and Cy, with "Rome" only Bea.
        auto* person = dynamic_cast<EditablePerson*>(object);
        return person && person->getCity() && person->getCity()->isEqualToCString(city);
    }
    // The pointer is kept, not the characters, so the text has to live as long as the qualifier.
    // The tests here pass string literals, which last for the whole run.
    const char* city = "";
};

CityQualifier* cityQualifier(const char* city)
{
    CityQualifier* qualifier = GNAllocAndInit<CityQualifier>().autorelease();
    qualifier->city = city;
    return qualifier;
}

// The people every fetch starts from.
GNList* everybody()
{
    // Built on the first call and shared by later ones. The extra retain keeps the list past the
    // autorelease pool of the first test to use it. The order counts too: a test below takes Bea
    // by her index, 1.
    static GNList* people = [] {
        GNList* list = GNList::createWithObjects(EditablePerson::createNamed("Ann", "Oslo", 1),
            EditablePerson::createNamed("Bea", "Rome", 2), EditablePerson::createNamed("Cy", "Oslo", 3));
        list->retain();
        return list;
    }();
    return people;
}

// Joins the names with single spaces in list order, so Ann and Cy give "Ann Cy". A null list and
// an empty one both give "", and an object of another class shows as "?".
std::string namesOf(GNList* objects)
{
    std::string names;
    for (int32_t i = 0; objects && i < objects->getCount(); ++i) {
        auto* person = dynamic_cast<EditablePerson*>(objects->getObjectAtIndex(i));
        names += (names.empty() ? "" : " ") + (person ? person->getName()->getUTF8String() : std::string("?"));
    }
    return names;
}

GNList* fetchFromEverybody(GNQualifier* qualifier)
{
    // Without a qualifier the answer is a new list, not the shared one, so a group that changes
    // what it fetched cannot alter the people later fetches start from.
    return qualifier ? everybody()->getFilteredListWithQualifier(qualifier) : GNList::createWithList(everybody());
}

} // namespace

// The display group of the test module: it shows people and fetches them
// itself, so that a window without a document has something to fetch from.
class FetchingGroup : public GNDisplayGroup {
    GN_DECLARE_CLASS(FetchingGroup)
public:
    // The settings follow the base class call so that nothing done there can replace them. The
    // class description says what to fetch and the provider answers the fetch, which is what lets
    // this group work without a document.
    void awakeFromCoder(GNObject* coder) override
    {
        GNDisplayGroup::awakeFromCoder(coder);
        setObjectClassDescription(EditablePerson::classDescription());
        setObjectProvider(provider());
        setRevertsObjectsByKeepingGlobalIDs(keepsGlobalIDs);
        // Set only here, so a null `last` after SetUp has cleared it means that no module was
        // loaded, which the failing cases below check. It is a bare pointer and keeps nothing
        // alive.
        last = this;
    }
    static GNObjectProvider* provider();
    // Static because the loader makes the group: a test has no instance to set beforehand and must
    // choose the value before it opens the module.
    static inline bool keepsGlobalIDs = false;
    static inline FetchingGroup* last = nullptr;
};

GN_DEFINE_CLASS(FetchingGroup, GNDisplayGroup) { }

// Answers fetches from everybody, noting the class and qualifier asked for.
class PeopleProvider : public GNEditingContext {
    GN_DECLARE_CLASS(PeopleProvider)
public:
    // The call is counted and its arguments noted before the answer is made. The class name does
    // not narrow the result: people come back even when another class is asked for.
    GNList* fetchObjects(GNString* className, GNQualifier* qualifier, GNList*) override
    {
        ++fetches;
        lastClassName = className ? className->getUTF8String() : "";
        lastQualifier = qualifier;
        return fetchFromEverybody(qualifier);
    }
    int fetches = 0;
    std::string lastClassName;
    GNQualifier* lastQualifier = nullptr;
};

GN_DEFINE_CLASS(PeopleProvider, GNEditingContext) { }

GNObjectProvider* FetchingGroup::provider()
{
    // Made on the first call and detached, so no holder releases it and it lasts for the rest of
    // the process. Its fetch count therefore carries over from test to test.
    static PeopleProvider* shared = PeopleProvider::allocAndInit().detach();
    return shared;
}

// A document whose display group holds its people in an editing context of
// its own that fetches from everybody.
class PeopleDocument : public GNDocument {
    GN_DECLARE_CLASS(PeopleDocument)
public:
    // Null when the context is of another class. Since each document makes a provider of its own,
    // the count starts at 0 and holds this document's fetches alone.
    PeopleProvider* getContext() { return dynamic_cast<PeopleProvider*>(getEditingContext()); }
    static inline bool keepsGlobalIDs = false;

protected:
    void initObject() override
    {
        // The base class goes first because the code after it uses the document's display group.
        // The flag is read here, once, so a test has to set it before it creates the document.
        GNDocument::initObject();
        setEditingContext(PeopleProvider::create());
        getDisplayGroup()->setRevertsObjectsByKeepingGlobalIDs(keepsGlobalIDs);
    }
};

GN_DEFINE_CLASS(PeopleDocument, GNDocument) { }

// Makes people documents, or none while `makesNone` is set.
class PeopleApplication : public GNApplication {
    GN_DECLARE_CLASS(PeopleApplication)
public:
    GNDocument* createNewDocument() override
    {
        return makesNone ? GNApplication::createNewDocument() : PeopleDocument::create();
    }
    bool makesNone = false;
};

GN_DEFINE_CLASS(PeopleApplication, GNApplication) { }

namespace {

class DocumentModuleTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return PeopleApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        WindowTest::SetUp();
        // The search path and the allowed class names belong to the loader, not to a fixture, so
        // they are set up once however many tests of this class run in the process.
        static bool added = false;
        if (!added) {
            GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(text(GN_TEST_DEFINITIONS "/newer")));
            GNUIDLoader::allowClassname("FetchingGroup");
        }
        added = true;
        FetchingGroup::last = nullptr;
        FetchingGroup::keepsGlobalIDs = false;
        PeopleDocument::keepsGlobalIDs = false;
    }

    void TearDown() override
    {
        // Closing a document's windows takes it out of the application's list, so the loop walks a
        // copy; over the live list the indexes would shift and documents be skipped.
        GNRef<GNList> documents = GNList::createWithList(application->getDocuments());
        for (int32_t i = 0; i < documents->getCount(); ++i)
            static_cast<GNDocument*>(documents->getObjectAtIndex(i))->closeAllWindows();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        WindowTest::TearDown();
    }

    PeopleApplication* people() { return static_cast<PeopleApplication*>(application); }

    PeopleDocument* lastDocument()
    {
        // Null both when no document is open and when the last one is not a PeopleDocument. The
        // count is checked so that an empty list is not asked for its last object.
        GNList* documents = application->getDocuments();
        return documents->getCount() ? dynamic_cast<PeopleDocument*>(documents->getLastObject()) : nullptr;
    }

    static GNWindow* windowOf(GNDocument* document)
    {
        GNList* controllers = document->getWindowControllers();
        return controllers->getCount() ? static_cast<GNViewController*>(controllers->getObjectAtIndex(0))->getWindow()
                                       : nullptr;
    }

    // The window whose controller loaded the group.
    GNWindow* windowShowing(GNDisplayGroup* group)
    {
        GNList* windows = application->getWindows();
        for (int32_t i = 0; windows && i < windows->getCount(); ++i) {
            auto* window = static_cast<GNWindow*>(windows->getObjectAtIndex(i));
            GNViewController* controller = window->getWindowController();
            // A window matches when its controller's name table holds this very group under
            // "DisplayGroup", compared by pointer, so two open PeopleWindow modules are told
            // apart. Windows without a controller or a name table are passed over.
            GNDictionary* names = controller ? controller->getNameTable() : nullptr;
            if (names && names->getObjectForKey(text("DisplayGroup")) == group)
                return window;
        }
        return nullptr;
    }

    static std::string geometryNameOf(GNWindow* window)
    {
        return window && window->getRootView() ? textOf(window->getRootView()->getGeometryName()) : "(no window)";
    }
};

} // namespace

// The first three cases share one line naming openDocumentWithQualifier, openDocumentWithUIName
// included; the other two name the method called. Each case must also leave the document list
// empty and load no module.
TEST_F(DocumentModuleTest, WithoutAnInterfaceNameEachOperationLogsAndOpensNothing)
{
    struct Case {
        const char* what;
        std::function<bool()> open; // true when something was opened
        const char* line;
    };
    GNList* someone = GNList::createWithObjects(EditablePerson::createNamed("Dee", "Oslo", 1));
    const Case cases[] = {
        { "a module window", [&] { return application->openDocumentWithUIName(true, nullptr, nullptr); },
            "GNApplication::openDocumentWithQualifier() should be implemented for uiName==0 by concrete subclasses" },
        { "a document with a qualifier",
            [&] { return application->openDocumentWithQualifier(nullptr, nullptr, nullptr); },
            "GNApplication::openDocumentWithQualifier() should be implemented for uiName==0 by concrete subclasses" },
        { "a document by class only",
            [&] { return application->openDocumentWithQualifierAndName(EditablePerson::classDescription(), nullptr); },
            "GNApplication::openDocumentWithQualifier() should be implemented for uiName==0 by concrete subclasses" },
        { "a document of root objects",
            [&] { return application->openDocumentWithRootObjects(someone, nullptr) != nullptr; },
            "GNApplication::openDocumentWithRootObjects() should be implemented for uiName==0 by concrete "
            "subclasses" },
        { "a window of a document",
            [&] { return PeopleDocument::create()->openWindowWithRootObjects(someone, nullptr); },
            "GNDocument::openWindowWithRootObjects() should be implemented for uiName==0 by concrete subclasses" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_FALSE(c.open());
        EXPECT_EQ(log.count(c.line), 1);
        EXPECT_EQ(application->getDocuments()->getCount(), 0);
        EXPECT_EQ(FetchingGroup::last, nullptr);
    }
}

// The argument check comes before any lasting effect: with a null or empty list no module is
// loaded and no document joins the application's list, whether the application or a document is
// asked.
TEST_F(DocumentModuleTest, AnEmptyOrMissingListOfRootObjectsRaisesTheAssertion)
{
    struct Case {
        const char* what;
        bool empty; // else missing
        bool fromDocument;
    };
    const Case cases[] = {
        { "application, empty list", true, false },
        { "application, no list", false, false },
        { "document, empty list", true, true },
        { "document, no list", false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNList* roots = c.empty ? GNList::create() : nullptr;
        Raised raised = raisedBy([&] {
            if (c.fromDocument)
                PeopleDocument::create()->openWindowWithRootObjects(roots, text("PeopleWindow"));
            else
                application->openDocumentWithRootObjects(roots, text("PeopleWindow"));
        });
        EXPECT_EQ(raised.name, "GNAssertionException");
        // The reason quotes the expression that failed. The closing dot keeps the two apart: ":
        // rootObjects." is not found inside ": rootObjects->getCount().", so a null list cannot
        // pass for an empty one.
        std::string failed = c.empty ? ": rootObjects->getCount()." : ": rootObjects.";
        EXPECT_NE(raised.reason.find(failed), std::string::npos) << raised.reason;
        EXPECT_EQ(FetchingGroup::last, nullptr) << "nothing is loaded";
        EXPECT_EQ(application->getDocuments()->getCount(), 0);
    }
}

// With no document in play the module's own group does the fetching. The class name it asks for
// comes from the description set in awakeFromCoder, and the qualifier passed to the call must
// reach the fetch and stay on the group as its fetch qualifier.
TEST_F(DocumentModuleTest, AModuleWindowShowsUnderItsInterfaceNameAndFetchesWithTheQualifier)
{
    CityQualifier* oslo = cityQualifier("Oslo");
    auto* provider = static_cast<PeopleProvider*>(FetchingGroup::provider());
    // The provider is shared by the whole process, so fetches are counted from here and not from
    // zero.
    int fetchesBefore = provider->fetches;
    ASSERT_TRUE(application->openDocumentWithUIName(false, oslo, text("PeopleWindow")));
    FetchingGroup* group = FetchingGroup::last;
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(provider->fetches, fetchesBefore + 1) << "one fetch";
    EXPECT_EQ(provider->lastQualifier, oslo);
    EXPECT_EQ(provider->lastClassName, "EditablePerson");
    EXPECT_EQ(namesOf(group->getAllObjects()), "Ann Cy");
    EXPECT_EQ(group->getFetchQualifier(), oslo);
    GNWindow* window = windowShowing(group);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(geometryNameOf(window), "PeopleWindow") << "its frame is remembered under the interface name";
    EXPECT_EQ(application->getDocuments()->getCount(), 0) << "no document";
    window->getWindowController()->close();
    // Without a qualifier a group that has none does not fetch.
    int fetchesNow = provider->fetches;
    ASSERT_TRUE(application->openDocumentWithUIName(false, nullptr, text("PeopleWindow")));
    ASSERT_NE(FetchingGroup::last, group);
    EXPECT_EQ(provider->fetches, fetchesNow);
    // Null, not an empty list: the group has not been given any objects, and namesOf would not
    // show the difference.
    EXPECT_EQ(FetchingGroup::last->getAllObjects(), nullptr);
    ASSERT_NE(windowShowing(FetchingGroup::last), nullptr);
    windowShowing(FetchingGroup::last)->getWindowController()->close();
}

// Three parts have to line up: the document's group fetches through the document's own context, a
// GNMasterSyncAssoc ties the module's group to it under the aspect "displayGroup", and the
// module's group then shows the same objects. Without a given class the document's group takes the
// class description from the module.
TEST_F(DocumentModuleTest, ADocumentWithAQualifierFollowsItsModuleThroughAMasterSyncAssociation)
{
    struct Case {
        const char* what;
        bool givesClass;
        const char* city; // null: no qualifier
        const char* fetched; // the document group's objects
    };
    const Case cases[] = {
        { "the module's class, Oslo", false, "Oslo", "Ann Cy" },
        { "a given class, Rome", true, "Rome", "Bea" },
        { "no qualifier: no fetch", false, nullptr, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CityQualifier* qualifier = c.city ? cityQualifier(c.city) : nullptr;
        // EditableTeam differs from the class the module sets, so the check on the description
        // shows which of the two was used. The fetched people stay the same because the provider
        // ignores the class.
        GNClassDescription* given = c.givesClass ? EditableTeam::classDescription() : nullptr;
        ASSERT_TRUE(application->openDocumentWithQualifier(given, qualifier, text("PeopleWindow")));
        PeopleDocument* document = lastDocument();
        ASSERT_NE(document, nullptr);
        GNDisplayGroup* documentGroup = document->getDisplayGroup();
        FetchingGroup* moduleGroup = FetchingGroup::last;
        ASSERT_NE(moduleGroup, nullptr);
        EXPECT_EQ(documentGroup->getObjectProvider(), document->getEditingContext());
        EXPECT_EQ(documentGroup->getObjectClassDescription(),
            c.givesClass ? EditableTeam::classDescription() : EditablePerson::classDescription());
        EXPECT_EQ(document->getContext()->fetches, c.city ? 1 : 0);
        EXPECT_EQ(document->getContext()->lastQualifier, qualifier);
        EXPECT_EQ(namesOf(documentGroup->getAllObjects()), c.fetched);
        // The module's group is bound to the document's and shows what it holds.
        GNMasterSyncAssoc* sync = nullptr;
        // The association is listed with the group it watches, the document's, while its object is
        // the group it keeps in step, the module's.
        for (int32_t i = 0; i < documentGroup->getAssociations()->getCount(); ++i)
            if (auto* found = dynamic_cast<GNMasterSyncAssoc*>(documentGroup->getAssociations()->getObjectAtIndex(i)))
                sync = found;
        ASSERT_NE(sync, nullptr);
        EXPECT_EQ(sync->getObject(), moduleGroup);
        EXPECT_EQ(sync->getDisplayGroupForAspect(text("displayGroup")), documentGroup);
        EXPECT_TRUE(sync->isEstablished());
        EXPECT_EQ(namesOf(moduleGroup->getAllObjects()), c.fetched);
        // Replacing the document group's objects by hand, without a fetch, shows that the tie is
        // live: in the Oslo case the module's group goes from "Ann Cy" to "Bea".
        documentGroup->setAllObjects(GNList::createWithObjects(everybody()->getObjectAtIndex(1)));
        EXPECT_EQ(namesOf(moduleGroup->getAllObjects()), "Bea");
        // The document's window shows under the interface name and the document starts unedited.
        GNWindow* window = windowOf(document);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(geometryNameOf(window), "PeopleWindow");
        EXPECT_EQ(static_cast<GNViewController*>(document->getWindowControllers()->getObjectAtIndex(0))->getDocument(),
            document);
        EXPECT_FALSE(document->isDocumentEdited());
        document->closeAllWindows();
        EXPECT_EQ(application->getDocuments()->getCount(), 0);
    }
}

TEST_F(DocumentModuleTest, WithoutADocumentClassNothingOpens)
{
    people()->makesNone = true;
    LogCapture log;
    EXPECT_FALSE(application->openDocumentWithQualifier(nullptr, nullptr, text("PeopleWindow")));
    EXPECT_EQ(application->openDocumentWithRootObjects(everybody(), text("PeopleWindow")), nullptr);
    // One line for each of the two calls. Both give up before loading the module, so `last` stays
    // null although the interface name is one that loads elsewhere.
    EXPECT_EQ(log.count("GNApplication::createNewDocument() should be implemented by a concrete subclass"), 2);
    EXPECT_EQ(FetchingGroup::last, nullptr) << "no module is loaded";
    EXPECT_EQ(application->getDocuments()->getCount(), 0);
}

// Which group takes the root objects depends on who opens them: the document's own group when the
// application does, the module's group when a document opens the window itself. The warning is
// about that group, and it is logged once if the group's revert flag is off.
TEST_F(DocumentModuleTest, RootObjectsFillTheGroupAndAGroupThatForgetsThemOnRevertIsReported)
{
    const char* warning = "Warning: PeopleWindow DisplayGroup EditablePerson seems to be root, but does not keep "
                          "global ids on revert.";
    struct Case {
        const char* what;
        bool fromDocument; // else from the application
        bool keepsGlobalIDs;
    };
    const Case cases[] = {
        { "application, group forgets ids", false, false },
        { "application, group keeps ids", false, true },
        { "document, group forgets ids", true, false },
        { "document, group keeps ids", true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNList* roots = GNList::createWithObjects(EditablePerson::createNamed("Eve", "Oslo", 1),
            EditablePerson::createNamed("Flo", "Rome", 2));
        // Both flags are set, so that the group under test has the wanted value in either branch,
        // and they are set before the document and the module are made, which is when they are
        // read.
        PeopleDocument::keepsGlobalIDs = c.keepsGlobalIDs;
        FetchingGroup::keepsGlobalIDs = c.keepsGlobalIDs;
        LogCapture log;
        GNRef<PeopleDocument> document;
        GNDisplayGroup* rootGroup = nullptr;
        if (c.fromDocument) {
            document = PeopleDocument::create();
            ASSERT_TRUE(document->openWindowWithRootObjects(roots, text("PeopleWindow")));
            rootGroup = FetchingGroup::last;
            ASSERT_NE(rootGroup, nullptr);
            EXPECT_EQ(document->getWindowControllers()->getCount(), 1);
        } else {
            GNDocument* opened = application->openDocumentWithRootObjects(roots, text("PeopleWindow"));
            document = dynamic_cast<PeopleDocument*>(opened);
            ASSERT_NE(document.get(), nullptr);
            EXPECT_EQ(lastDocument(), document.get());
            rootGroup = document->getDisplayGroup();
            EXPECT_EQ(namesOf(FetchingGroup::last->getAllObjects()), "Eve Flo") << "the module follows";
            EXPECT_FALSE(document->isDocumentEdited());
        }
        EXPECT_EQ(namesOf(rootGroup->getAllObjects()), "Eve Flo") << "exactly the root objects";
        for (int32_t i = 0; i < roots->getCount(); ++i)
            EXPECT_TRUE(document->getEditingContext()->isObjectRegistered(roots->getObjectAtIndex(i)));
        EXPECT_EQ(document->getContext()->fetches, 0) << "root objects are not fetched";
        GNWindow* window = windowOf(document);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(geometryNameOf(window), "PeopleWindow");
        EXPECT_EQ(log.count(warning), c.keepsGlobalIDs ? 0 : 1);
        document->closeAllWindows();
    }
}

// The load fails with an exception that passes through openDocumentWithQualifier to the caller,
// and a document made on the way must not stay in the application's list without a window.
TEST_F(DocumentModuleTest, AMissingDefinitionRaisesAndAddsNoDocument)
{
    Raised raised = raisedBy([&] { application->openDocumentWithQualifier(nullptr, nullptr, text("NoSuchModule")); });
    EXPECT_EQ(raised.name, "GNResourceException");
    EXPECT_EQ(application->getDocuments()->getCount(), 0);
}

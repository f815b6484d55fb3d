/*
 * Loads interface definitions and checks the objects made from them, the order of steps in a load
 * and what remains afterwards. The fixture's load() fills a table of named objects, which begins
 * with the owner or empty, and tests fetch objects from it through named(). Later tests take a
 * working definition, change its top dictionary through damaged() and helpers that add elements by
 * id, and load the result from a temporary folder. Failed loads are judged by the log, the owner
 * and the table, and teardown by weak references and a count of live connections.
 */
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNClassModel.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNAssociationBinding.h"
#include "GNUserInterface/GNBoxView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNColorWell.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNCustomCircularSlider.h"
#include "GNUserInterface/GNCustomSlider.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNSplitView.h"
#include "GNUserInterface/GNSplitViewItem.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNTabView.h"
#include "GNUserInterface/GNTabViewItem.h"
#include "GNUserInterface/GNTriangle.h"
#include "GNUserInterface/GNUIDesignerDoc.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNUIDObjectConnection.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/BindingFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Counts the live connections that the definitions of the teardown tests
// make, from construction to teardown.
class CountedConnection : public GNUIDObjectConnection {
    GN_DECLARE_CLASS(CountedConnection)
public:
    CountedConnection() { ++live(); }
    ~CountedConnection() override { --live(); }
    // The counter sits inside the function so that it is set up at first use, whatever the order
    // in which other static objects start. The reference lets constructor and destructor change it
    // directly.
    static int& live()
    {
        static int count = 0;
        return count;
    }
};

// The class is defined under this name so that an element whose "@isa" is "CountedConnection" is
// read as one, which is how the teardown tests get their connections counted.
GN_DEFINE_CLASS(CountedConnection, GNUIDObjectConnection) { }

namespace {

std::string definition(const char* variant, const char* name)
{
    // The variant is a folder: "newer" and "LoaderWindow" give ".../newer/LoaderWindow.gnui".
    return std::string(GN_TEST_DEFINITIONS) + "/" + variant + "/" + name + ".gnui";
}

GNFilePath* pathOf(const std::string& path)
{
    return GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
}

class GNUIDLoaderTest : public WindowTest {
protected:
    void TearDown() override
    {
        // The hook is shared by all probe views of the process, so it is emptied here; otherwise a
        // later test's probe would run the function of a test that has ended.
        AwakeProbeView::onAwake() = nullptr;
        WindowTest::TearDown();
    }

    // Loads the file with a recording owner; the table is kept in `table`.
    bool load(const std::string& path, bool withOwner = true, bool marksOwner = false)
    {
        // Without an owner the table starts empty, and the loader has to make the owner from the
        // placeholder in the file. With one, the caller's object is already entered under the name
        // the definition uses.
        owner = withOwner ? RecordingOwner::create() : nullptr;
        table = withOwner ? GNDictionary::createWithObjectsAndKeys(owner, str("Files Owner")) : GNDictionary::create();
        loader = GNUIDLoader::create();
        // Set before the load, as the mark is given to an owner that is made during it.
        loader->setMarksControllingOwner(marksOwner);
        bool loaded = loader->loadFromResource(pathOf(path), table);
        // Taken after a failed load too; the document is null then, which the tests of damaged
        // definitions check.
        document = loader->getDocument();
        return loaded;
    }

    // As the program does with a definition it is done with: its owner
    // closes, letting go of the window, whose views hold the owner.
    void closeLoaded()
    {
        // After a failed load without an owner the table has no such entry, and there is nothing
        // to close.
        if (auto* made = named<GNViewController>("Files Owner"))
            made->close();
    }

    template <typename T>
    T* named(const char* name)
    {
        // The result is null both when the name is not in the table and when its object is of
        // another class, so tests assert on it before use.
        return dynamic_cast<T*>(table->getObjectForKey(str(name)));
    }

    RecordingOwner* owner = nullptr;
    GNDictionary* table = nullptr;
    GNUIDesignerDoc* document = nullptr;
    GNUIDLoader* loader = nullptr;  // autoreleased: lives as long as the test's pool
};

TEST_F(GNUIDLoaderTest, EveryFormOfADefinitionLoadsTheSameObjects)
{
    // The same checks run against each stored form, so a difference between the forms shows up as
    // a failure under that variant's name.
    for (const char* variant : { "newer", "older", "reverse" }) {
        SCOPED_TRACE(variant);
        // The number of establishments runs on across loads, so it is noted before each one and
        // only the difference is compared.
        int establishedBefore = RecordingAssociation::establishments();
        ASSERT_TRUE(load(definition(variant, "LoaderWindow")));

        // Outlets in connection order; the deferred one and the containment
        // records are never established.
        EXPECT_EQ(owner->outlets,
            (std::vector<std::string> { "window", "firstKeyboardNavigationTarget", "lastKeyboardNavigationTarget" }));
        EXPECT_EQ(owner->getView(), owner->getView());
        auto* window = named<GNWindow>("Window");
        ASSERT_NE(window, nullptr);
        // This compares identity: the outlet and the table must lead to the same window, not to
        // two windows with equal values.
        EXPECT_EQ(owner->getWindow(), window);
        EXPECT_EQ(textOf(window->getTitle()), "Controls");
        EXPECT_EQ(window->getContentSize().width, 300);
        EXPECT_EQ(window->getContentSize().height, 200);
        EXPECT_EQ(window->getMinContentSize().width, 100);
        EXPECT_EQ(window->getStyleMask(), 0x2E);
        EXPECT_NE(window->getWindowHandle(), 0u);  // made when it awoke

        auto* probe = named<AwakeProbeView>("Probe");
        auto* slider = named<GNControl>("Slider");
        ASSERT_NE(probe, nullptr);
        ASSERT_NE(slider, nullptr);
        // The probe lies directly in the window's root view and the slider in the probe, so both
        // levels of the view tree are covered.
        EXPECT_EQ(probe->getSuperview(), window->getRootView());
        EXPECT_EQ(probe->getSubviews()->getCount(), 2);
        EXPECT_EQ(slider->getSuperview(), probe);
        EXPECT_EQ(slider->getResponder(), owner);
        EXPECT_FALSE(slider->isEnabled());
        EXPECT_EQ(slider->getFloatValue(), 0.5f);
        EXPECT_EQ(slider->getFrame().size.width, 200);
        EXPECT_EQ(owner->getFirstKeyboardNavigationTarget(), slider);

        // The association was established before any object awoke.
        auto* association = named<RecordingAssociation>("Link");
        auto* group = named<GNDisplayGroup>("People");
        ASSERT_NE(association, nullptr);
        ASSERT_NE(group, nullptr);
        EXPECT_TRUE(association->isEstablished());
        // The probe noted the count at the moment it awoke. One more than before the load means
        // that this load's association was already in place by then; had the probe awoken first,
        // it would have noted the old count.
        EXPECT_EQ(probe->establishmentsWhenAwoken, establishedBefore + 1);
        EXPECT_EQ(association->getObject(), slider);
        // There are two bindings, for "value" and "action", but both belong to one association, so
        // the group lists it once.
        EXPECT_EQ(association->getBindings()->getCount(), 2);
        EXPECT_EQ(textOf(association->getKeyForAspect(str("value"))), "name");
        EXPECT_EQ(association->getDisplayGroupForAspect(str("action")), group);
        EXPECT_EQ(group->getAssociations()->getCount(), 1);

        auto* menu = named<GNMenu>("Menu");
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->getNumberOfItems(), 1);
        GNMenu* fileMenu = menu->getItemAtIndex(0)->getSubmenu();
        ASSERT_NE(fileMenu, nullptr);
        EXPECT_EQ(textOf(fileMenu->getItemAtIndex(0)->getKeyEquivalent()), "Command-o");
        // An item must also point back to the menu that holds it, not only the menu to its items.
        EXPECT_EQ(fileMenu->getItemAtIndex(0)->getMenu(), fileMenu);

        // The registered description stands for the owner's class.
        ASSERT_NE(document, nullptr);
        GNList* descriptions = document->getClassDescriptions();
        ASSERT_EQ(descriptions->getCount(), 1);
        // The document refers to the process's own description of the class and not to a copy read
        // from the file. The test on changing a registered description depends on this sharing.
        EXPECT_EQ(descriptions->getObjectAtIndex(0), RecordingOwner::classDescription());
        // The link is broken and the window taken off the screen before the owner closes. The
        // teardown test further down uses the same order and finds nothing of the definition alive
        // after it.
        association->breakConnection();
        window->orderOut();
        closeLoaded();
    }
}

// Split views as interface files store them: the panes' limits and divider
// rectangles are texts under the keys "minSize", "maxSize" and
// "deviderRect", the preference under "preferesResizing".
TEST_F(GNUIDLoaderTest, ASplitViewReadsItsPanesWithTheStoredKeys)
{
    for (const char* variant : { "newer", "older", "reverse" }) {
        SCOPED_TRACE(variant);
        ASSERT_TRUE(load(definition(variant, "SplitPanes")));
        auto* split = named<GNSplitView>("Split");
        auto* left = named<GNBoxView>("Left");
        auto* middle = named<GNView>("Middle");
        auto* right = named<GNView>("Right");
        ASSERT_NE(split, nullptr);
        ASSERT_NE(left, nullptr);
        EXPECT_TRUE(split->isVertical());
        ASSERT_EQ(split->getItems()->getCount(), 3);
        // The cast is unchecked and relies on the list holding nothing but split view items; the
        // count asserted above keeps the indexes 0 to 2 in range.
        auto item = [split](int32_t index) { return static_cast<GNSplitViewItem*>(split->getItems()->getObjectAtIndex(index)); };
        // The items follow the order of the panes: left, middle, right.
        EXPECT_EQ(item(0)->getView(), left);
        EXPECT_EQ(item(1)->getView(), middle);
        EXPECT_EQ(item(2)->getView(), right);
        EXPECT_EQ(item(0)->getMinSize().width, 50);
        EXPECT_EQ(item(0)->getMaxSize().width, 300);
        EXPECT_EQ(item(0)->getMaxSize().height, 16000);
        EXPECT_FALSE(item(0)->prefersResizing());
        EXPECT_EQ(item(0)->getAutoscrollingKind(), 2);
        EXPECT_EQ(item(0)->getDividerRect().origin.x, 100);
        EXPECT_EQ(item(0)->getDividerRect().size.height, 200);
        // The middle pane is stored as collapsed. Reading alone sets the flag; the view leaves the
        // split view with the layout below.
        EXPECT_TRUE(item(1)->isCollapsed());
        EXPECT_TRUE(item(1)->canCollapse());
        EXPECT_TRUE(item(2)->prefersResizing());
        EXPECT_EQ(item(2)->getMinSize().width, 80);
        // Laid out, the collapsed pane leaves and the geometry reads so.
        split->resizeSubviews();
        EXPECT_EQ(middle->getSuperview(), nullptr);
        auto* geometry = dynamic_cast<GNDictionary*>(split->getGeometry());
        ASSERT_NE(geometry, nullptr);
        auto* items = dynamic_cast<GNList*>(geometry->getObjectForKey(str("items")));
        ASSERT_NE(items, nullptr);
        ASSERT_EQ(items->getCount(), 3);
        EXPECT_EQ(static_cast<GNNumber*>(items->getObjectAtIndex(0))->getIntValue(), 100);
        // The collapsed pane keeps its place in the list as -1, so that an index still means the
        // same pane in the geometry and among the items.
        EXPECT_EQ(static_cast<GNNumber*>(items->getObjectAtIndex(1))->getIntValue(), -1);
        EXPECT_EQ(static_cast<GNNumber*>(items->getObjectAtIndex(2))->getIntValue(), 300);
    }
}

// A tab view reads its items with their titles and pages; the stored
// selection shows its page as the tab view's only page, under the tab strip.
TEST_F(GNUIDLoaderTest, ATabViewReadsItsItemsAndShowsTheStoredPage)
{
    for (const char* variant : { "newer", "older", "reverse" }) {
        SCOPED_TRACE(variant);
        ASSERT_TRUE(load(definition(variant, "TabPages")));
        auto* tabs = named<GNTabView>("Tabs");
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->getNumberOfItems(), 3);
        // Titles and pages are listed in the same order as the items, so one index serves both
        // arrays and the tab view.
        const char* const kPages[] = { "SoundPage", "KeysPage", "FilesPage" };
        const char* const kTexts[] = { "Sound", "Keys(88)", "Files" };
        for (int32_t i = 0; i < 3; ++i) {
            GNTabViewItem* item = tabs->getItemAtIndex(i);
            EXPECT_EQ(item->getView(), named<GNView>(kPages[i])) << i;
            EXPECT_EQ(item->getTabText()->getUTF8String(), kTexts[i]);
            EXPECT_EQ(item->getTabView(), tabs);
        }
        // The selected item is the second, not the first, so a tab view that ignored the stored
        // selection would fail here.
        EXPECT_EQ(tabs->getIndexOfSelectedItem(), 1);
        GNView* keys = named<GNView>("KeysPage");
        EXPECT_EQ(keys->getSuperview(), tabs);
        EXPECT_EQ(keys->getFrame().origin.y, 28);
        // 28 + 172 = 200: the page starts below the strip and takes all the height that is left.
        EXPECT_EQ(keys->getFrame().size.height, 172);
        // Pages that are not selected have no superview, but the table still names them, since
        // their items hold them for a later selection.
        EXPECT_EQ(named<GNView>("SoundPage")->getSuperview(), nullptr);
        EXPECT_EQ(named<GNView>("FilesPage")->getSuperview(), nullptr);
        EXPECT_EQ(tabs->getSubviews()->getCount(), 1);
        // The unselected page keeps its own subviews.
        EXPECT_EQ(named<GNView>("Volume")->getSuperview(), named<GNView>("SoundPage"));
    }
}

// A view of a class the program does not carry is made as the base the
// definition names for it, so that a definition naming a newer class still
// loads; without such a base the definition does not load. A matrix read
// from a definition makes its cells from its prototype.
TEST_F(GNUIDLoaderTest, AMissingClassIsMadeAsItsNamedBaseAndAMatrixAsItsPrototype)
{
    for (const char* variant : { "newer", "older", "reverse" }) {
        SCOPED_TRACE(variant);
        ASSERT_TRUE(load(definition(variant, "StandIns")));
        auto* keys = named<GNTableView>("Keys");
        ASSERT_NE(keys, nullptr);
        // The made object reports the base as its class, so the name of the class it replaced is
        // gone from its description.
        EXPECT_EQ(keys->getClassDescription()->getClassname()->getUTF8String(), "GNTableView");
        EXPECT_EQ(keys->getNumberOfColumns(), 2);
        EXPECT_EQ(keys->getRowHeight(), 15);
        auto* rows = named<GNControlMatrix>("Rows");
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->getSubviews()->getCount(), 4);
        // The four cells are found through the tags 0 to 3, and the cast shows that each was made
        // as a slider like the prototype.
        for (int32_t tag = 0; tag < 4; ++tag)
            EXPECT_NE(dynamic_cast<GNSlider*>(rows->getControlWithTag(tag)), nullptr) << tag;
        closeLoaded();
    }
    // One form is enough here, for the refusal does not depend on how the file is stored.
    EXPECT_FALSE(load(definition("newer", "MissingClass")));
}

// The custom controls read from a definition with the keys the program's
// definitions set: a knob's float range and action, a well's check box,
// which then follows and sets the well.
TEST_F(GNUIDLoaderTest, CustomControlsReadTheirKeys)
{
    for (const char* variant : { "newer", "older", "reverse" }) {
        SCOPED_TRACE(variant);
        ASSERT_TRUE(load(definition(variant, "CustomControls")));
        auto* knob = named<GNCustomCircularSlider>("Knob");
        auto* volume = named<GNCustomSlider>("Volume");
        auto* well = named<GNColorWell>("Well");
        auto* box = named<GNSwitchButton>("Box");
        auto* triangle = named<GNTriangle>("More");
        ASSERT_NE(knob, nullptr);
        ASSERT_NE(volume, nullptr);
        ASSERT_NE(well, nullptr);
        ASSERT_NE(box, nullptr);
        ASSERT_NE(triangle, nullptr);
        // The value of 0.5 lies inside the range of -1 to 1, so it can be kept whichever of the
        // three is set first.
        EXPECT_EQ(knob->getMinFloatValue(), -1.0f);
        EXPECT_EQ(knob->getMaxFloatValue(), 1.0f);
        EXPECT_EQ(knob->getFloatValue(), 0.5f);
        EXPECT_TRUE(knob->isContinuous());
        EXPECT_EQ(textOf(knob->getActionName()), "takeAuditionGain");
        EXPECT_EQ(volume->getMaxFloatValue(), 2.0f);
        EXPECT_EQ(volume->getFloatValue(), 1.5f);
        // The tie runs both ways: the well knows the box so that it can update it, and the box
        // sends its action to the well.
        EXPECT_EQ(well->getNullValueIndicatorButton(), box);
        EXPECT_EQ(box->getResponder(), well);
        EXPECT_EQ(triangle->getIntValue(), 0);
        box->setIntValue(1);
        // Setting the value is not yet a click, so the action is sent explicitly; it is what makes
        // the well take a color.
        box->sendAction();
        ASSERT_NE(well->getColor(), nullptr);
        // The other direction: taking the color away from the well must clear the box without any
        // action being sent by the test.
        well->setColor(nullptr);
        EXPECT_EQ(box->getIntValue(), 0);
        closeLoaded();
    }
}

TEST_F(GNUIDLoaderTest, AnOwnerMadeFromTheFileIsEnteredUnderItsName)
{
    struct Case {
        bool withOwner;
        bool marksOwner;
        bool controlling;
    };
    // Only an owner made from the file and asked to be marked is the controlling one. In the last
    // row the caller brings the owner, and the same request leaves it unmarked.
    const Case cases[] = { { false, true, true }, { false, false, false }, { true, true, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.withOwner) + std::to_string(c.marksOwner));
        ASSERT_TRUE(load(definition("newer", "LoaderWindow"), c.withOwner, c.marksOwner));
        auto* made = named<RecordingOwner>("Files Owner");
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->isControllingWindow(), c.controlling);
        // Whether made or brought along, the owner must have received the "window" outlet.
        EXPECT_EQ(made->getWindow(), named<GNWindow>("Window"));
        named<RecordingAssociation>("Link")->breakConnection();
        closeLoaded();
    }
}

TEST_F(GNUIDLoaderTest, FindsTheTypedNameFirstAndTheFolderAddedLast)
{
    TemporaryFolder first;
    TemporaryFolder second;
    // The file exists in both folders under one name, and in the second also with an upper case
    // extension, so both the order of folders and the order of extensions are decided. Two names
    // that differ only in case need a file system that keeps them apart, as the copy throws if the
    // target exists.
    std::filesystem::copy(definition("newer", "LoaderWindow"), first / "Searched.gnui");
    std::filesystem::copy(definition("newer", "LoaderWindow"), second / "Searched.gnui");
    std::filesystem::copy(definition("newer", "LoaderWindow"), second / "Searched.GNUI");
    std::filesystem::copy(definition("newer", "LoaderWindow"), first / "OnlyFirst.gnui");
    // The second folder is added last and is therefore searched first.
    GNUIDLoader::addSearchPath(pathOf(first.path()));
    GNUIDLoader::addSearchPath(pathOf(second.path()));

    struct Case {
        const char* name;
        std::filesystem::path expected;
    };
    // "Searched" carries no extension, and in the second folder "GNUI" is preferred to "gnui".
    // "Searched.gnui" is taken as typed. "OnlyFirst" is not in the second folder at all, so the
    // search goes on to the first.
    const Case cases[] = {
        { "Searched", second / "Searched.GNUI" },
        { "Searched.gnui", second / "Searched.gnui" },
        { "OnlyFirst", first / "OnlyFirst.gnui" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNFilePath* found = GNUIDLoader::findUserInterfaceFile(str(c.name));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(textOf(found->getPosixPath()), c.expected.string());
    }

    // The log is captured only from here on, so the lines checked below belong to the failed
    // searches.
    LogCapture log;
    EXPECT_EQ(GNUIDLoader::findUserInterfaceFile(str("Nowhere")), nullptr);
    // The load by name uses the same search, so a name that is not found gives false and does not
    // raise.
    EXPECT_FALSE(GNUIDLoader::loadUserInterfaceWithOwner(str("Nowhere"), RecordingOwner::create()));
    EXPECT_TRUE(log.contains("GNUIDLoader: Nowhere not found in the following folders:"));
    EXPECT_TRUE(log.contains(first.path().string()));
}

TEST_F(GNUIDLoaderTest, ALanguageFolderAndItsParentAreResourceFoldersOnlyDuringTheLoad)
{
    TemporaryFolder root;
    std::filesystem::create_directory(root / "German.lproj");
    std::filesystem::copy(definition("newer", "LoaderWindow"), root / "German.lproj" / "Window.gnui");
    // Both variables are static so that the function set as the hook can use them without
    // capturing anything; they keep their values for the checks after the load.
    static std::vector<std::string> during;
    static bool raises = false;
    AwakeProbeView::onAwake() = [](AwakeProbeView*) {
        // The list is emptied at the start of each call, so it describes only the latest awakening
        // and not the load of the round before.
        during.clear();
        GNList* folders = GNApplication::getApplication()->getResourceDirectories();
        for (int32_t i = 0; i < folders->getCount(); ++i)
            during.push_back(textOf(static_cast<GNFilePath*>(folders->getObjectAtIndex(i))->getPosixPath()));
        // The exception comes after the folders were noted, so the raising load fills the list as
        // well and can be checked in the same way.
        if (raises)
            GNException::raiseWithFormat("GNTestException", "the probe raises");
    };

    for (bool raising : { false, true }) {
        SCOPED_TRACE(raising ? "a load that raises" : "a load");
        raises = raising;
        Raised raised = raisedBy([&] { load((root / "German.lproj" / "Window.gnui").string()); });
        // When nothing is raised the name stays empty, which lets one line check both rounds.
        EXPECT_EQ(raised.name, raising ? "GNTestException" : "");
        // The parent comes before the language folder, and the comparison covers that order.
        EXPECT_EQ(during, (std::vector<std::string> { root.path().string(), (root / "German.lproj").string() }));
        // Both folders must be gone again after the load, also when the exception left it in the
        // middle. If they stayed, later searches for resources would look in the folders of this
        // definition.
        EXPECT_EQ(GNApplication::getApplication()->getResourceDirectories()->getCount(), 0);
        // The same holds for the caching of parsed files, which must be off again on both ways
        // out.
        EXPECT_FALSE(GNKeyValueUnarchiver::cachesParsedFiles());
        // The raising load may have ended before the table was filled, so the link is only broken
        // if it is there.
        if (auto* association = named<RecordingAssociation>("Link"))
            association->breakConnection();
        closeLoaded();
    }
}

TEST_F(GNUIDLoaderTest, TitlesComeTranslatedFromTheCurrentLanguage)
{
    GNLocale* previous = GNLocale::getCurrentLocale();
    // Objects come before their keys in this call: "Regler" is stored under "Controls", the title
    // as the definition has it.
    GNDictionary* translations = GNDictionary::createWithObjectsAndKeys(str("Regler"), str("Controls"),
        str("Oeffnen"), str("Open"), str("Lautstaerke"), str("Volume"));
    GNOwned<GNLocale> locale = GNLocale::allocAndInit();
    locale->initWithLanguageAndDictionary(str("Testish"),
        GNDictionary::createWithObjectsAndKeys(translations, str("Translations")));
    GNLocale::setCurrentLocale(locale);

    bool loaded = load(definition("newer", "LoaderWindow"));
    // The former locale is put back before the assertion, because a failing assertion leaves the
    // test at once and would hand the test language to the tests after it.
    GNLocale::setCurrentLocale(previous);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(textOf(named<GNWindow>("Window")->getTitle()), "Regler");
    EXPECT_EQ(textOf(named<GNMenuItem>("Open")->getTitle()), "Oeffnen");
    EXPECT_EQ(textOf(named<GNControl>("Other")->getTitle()), "Lautstaerke");
    EXPECT_EQ(textOf(named<GNControl>("Slider")->getTitle()), "Slider");  // no translation: kept
    named<RecordingAssociation>("Link")->breakConnection();
}

// --- Damaged definitions ---------------------------------------------------------------------

// The generated definition with one change made to its top dictionary.
std::string damaged(const TemporaryFolder& folder, const char* name, void (*change)(GNDictionary* top))
{
    // The file is parsed anew for each call, so the changes of one case never add up with those of
    // another.
    GNDictionary* top = GNDictionary::createWithContentsOfFile(pathOf(definition("newer", "LoaderWindow")));
    // The change is a plain function pointer, so the functions passed in cannot capture variables
    // and have to reach their data in other ways.
    change(top);
    GNData* data = top->createXMLPropertyListData();
    std::filesystem::path path = folder / name;
    // The byte vector is built from a pair of pointers, the start and the start plus the length,
    // because the data may not be treated as text ending at a zero.
    writeBytes(path, std::vector<uint8_t>(static_cast<const uint8_t*>(data->bytes()),
                         static_cast<const uint8_t*>(data->bytes()) + data->getLength()));
    return path.string();
}

// Returns the first element with that "@isa", or null if there is none. Callers use the result
// unchecked, so they may only ask for classes the definition holds. The casts are unchecked too:
// the elements up to the match must be dictionaries with a class name.
GNDictionary* elementOfClass(GNDictionary* top, const char* isa)
{
    auto* objects = static_cast<GNList*>(top->getObjectForKey(GNString::createWithCString("objects")));
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        auto* element = static_cast<GNDictionary*>(objects->getObjectAtIndex(i));
        if (textOf(static_cast<GNString*>(element->getObjectForKey(GNString::createWithCString("@isa")))) == isa)
            return element;
    }
    return nullptr;
}

TEST_F(GNUIDLoaderTest, ADamagedDefinitionFailsAndLeavesTheOwnerAsItWas)
{
    struct Case {
        const char* what;
        void (*change)(GNDictionary* top);
        const char* logged;
    };
    // The third column is the text that tells the cases apart in the log; the general line with
    // the path is checked for each of them as well.
    const Case cases[] = {
        { "no objects", [](GNDictionary* top) { top->removeObjectForKey(GNString::createWithCString("objects")); },
            "Cannot load resource from" },
        { "objects of the wrong kind",
            [](GNDictionary* top) {
                // The key stays but leads to a string, so finding something under "objects" is not
                // enough for the loader.
                top->setObjectForKey(GNString::createWithCString("many"), GNString::createWithCString("objects"));
            },
            "Cannot load resource from" },
        { "an unknown reference",
            [](GNDictionary* top) {
                // No element of the definition has the id 999, so the window's reference to its
                // root view leads nowhere.
                elementOfClass(top, "GNWindow")
                    ->setObjectForKey(GNNumber::createWithInt(999), GNString::createWithCString("@rootView"));
            },
            "Cannot load resource from" },
        { "an unknown class",
            [](GNDictionary* top) {
                elementOfClass(top, "GNSlider")
                    ->setObjectForKey(GNString::createWithCString("GNNoSuchSlider"), GNString::createWithCString("@isa"));
            },
            "GNNoSuchSlider" },
        { "a class definitions may not hold",
            [](GNDictionary* top) {
                elementOfClass(top, "GNDisplayGroup")
                    ->setObjectForKey(GNString::createWithCString("GNTask"), GNString::createWithCString("@isa"));
            },
            "GNTask" },
        { "an element that is no dictionary",
            [](GNDictionary* top) {
                static_cast<GNList*>(top->getObjectForKey(GNString::createWithCString("objects")))
                    ->addObject(GNString::createWithCString("stray"));
            },
            "Cannot load resource from" },
        { "a menu among its own submenus",
            [](GNDictionary* top) {
                // The file menu takes the main menu's items, whose one item
                // has the file menu as its submenu.
                GNDictionary* main = elementOfClass(top, "GNMenu");
                auto* objects = static_cast<GNList*>(top->getObjectForKey(GNString::createWithCString("objects")));
                // Elements are picked by their name because the file menu has the same class as
                // the main menu, and the search by class only gives the first one.
                for (int32_t i = objects->getCount() - 1; i >= 0; --i) {
                    auto* element = static_cast<GNDictionary*>(objects->getObjectAtIndex(i));
                    // Elements without a name give null here, which the cast passes on and the
                    // condition below skips.
                    auto* name = dynamic_cast<GNString*>(
                        element->getObjectForKey(GNString::createWithCString("UIDObjectName")));
                    if (name && name->isEqualToCString("FileMenu"))
                        element->setObjectForKey(main->getObjectForKey(GNString::createWithCString("@items")),
                            GNString::createWithCString("@items"));
                }
            },
            "GNUIDLoader: a menu of the definition is among its own submenus." },
        // An owner made under a name the caller never reads would hold the
        // window whose controls hold it.
        { "an owner placeholder under another name",
            [](GNDictionary* top) {
                elementOfClass(top, "GNObject")
                    ->setObjectForKey(GNString::createWithCString("Files Ownex"), GNString::createWithCString("UIDObjectName"));
            },
            "the owner's placeholder \"Files Ownex\" names no object of the caller's" },
        // Any element naming a custom class makes an owner, whatever its "@isa".
        { "an owner placeholder of another class under another name",
            [](GNDictionary* top) {
                // The element is fetched once and kept: as soon as its "@isa" is changed, a search
                // for "GNObject" would no longer find it.
                GNDictionary* placeholder = elementOfClass(top, "GNObject");
                placeholder->setObjectForKey(GNString::createWithCString("GNView"), GNString::createWithCString("@isa"));
                placeholder->setObjectForKey(
                    GNString::createWithCString("Files Ownex"), GNString::createWithCString("UIDObjectName"));
            },
            "the owner's placeholder \"Files Ownex\" names no object of the caller's" },
        { "an owner placeholder without a name",
            [](GNDictionary* top) {
                elementOfClass(top, "GNObject")->removeObjectForKey(GNString::createWithCString("UIDObjectName"));
            },
            "the owner's placeholder \"\" names no object of the caller's" },
    };
    TemporaryFolder folder;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The running number gives each case a file of its own, Damaged0.gnui, Damaged1.gnui and
        // so on, so no case writes over another's.
        std::string path = damaged(folder, ("Damaged" + std::to_string(index++) + ".gnui").c_str(), c.change);
        LogCapture log;
        EXPECT_FALSE(load(path));
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_TRUE(log.contains("GNUIDLoader: Cannot load resource from " + path));
        // An owner brought by the caller must not be left half connected, so none of its outlets
        // may be set when the load fails, however late the damage is noticed.
        EXPECT_TRUE(owner->outlets.empty());
        EXPECT_EQ(owner->getWindow(), nullptr);
        EXPECT_EQ(table->getCount(), 1);  // the owner only
        EXPECT_EQ(document, nullptr);
    }
}

// --- What a load leaves behind --------------------------------------------------------------

// Appends an element to the definition: "@id" and "@isa", then key-value
// pairs (a number for a key starting with "@", else a string).
GNDictionary* addElement(GNDictionary* top, int id, const char* isa,
    std::vector<std::pair<const char*, std::string>> values)
{
    GNDictionary* element = GNDictionary::create();
    element->setObjectForKey(GNNumber::createWithInt(id), GNString::createWithCString("@id"));
    element->setObjectForKey(GNString::createWithCString(isa), GNString::createWithCString("@isa"));
    // A key starting with "@" refers to another element by id, so its text is turned into a
    // number: "@0" with "40" becomes a reference to element 40. Other keys, "count" among them,
    // stay strings. A text that is no number would make the conversion throw.
    for (const auto& [key, value] : values)
        element->setObjectForKey(key[0] == '@' ? static_cast<GNObject*>(GNNumber::createWithInt(std::stoi(value)))
                                               : GNString::createWithCString(value.c_str()),
            GNString::createWithCString(key));
    static_cast<GNList*>(top->getObjectForKey(GNString::createWithCString("objects")))->addObject(element);
    // The element is returned so that a caller can go on adding keys to it after it has been
    // entered.
    return element;
}

// Appends an element to the list the document names under `listKey`.
void appendToDocumentList(GNDictionary* top, const char* listKey, int id)
{
    GNDictionary* document = elementOfClass(top, "GNUIDesignerDoc");
    // The document does not hold the list itself but the id of the list's element, so that element
    // has to be looked up among all objects.
    auto* listId = static_cast<GNNumber*>(document->getObjectForKey(GNString::createWithCString(listKey)));
    auto* objects = static_cast<GNList*>(top->getObjectForKey(GNString::createWithCString("objects")));
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        auto* list = static_cast<GNDictionary*>(objects->getObjectAtIndex(i));
        auto* number = static_cast<GNNumber*>(list->getObjectForKey(GNString::createWithCString("@id")));
        if (number->getIntValue() != listId->getIntValue())
            continue;
        // Entries are stored under "@0", "@1" and so on, and the old count is the next free index.
        // With a count of 4, adding id 40 sets "@4" to 40 and the count to 5. Both keys have to
        // change together, or the new entry would lie outside the counted range.
        auto* count = static_cast<GNNumber*>(list->getObjectForKey(GNString::createWithCString("count")));
        list->setObjectForKey(GNNumber::createWithInt(id), GNString::createWithFormat("@%d", count->getIntValue()));
        list->setObjectForKey(GNNumber::createWithInt(count->getIntValue() + 1), GNString::createWithCString("count"));
    }
}

// Enters an element in the document's list of connections.
void listConnection(GNDictionary* top, int id)
{
    appendToDocumentList(top, "@connections", id);
}

// A counted connection element, entered in the document's connections
// unless it is only referred to from elsewhere.
void addConnection(GNDictionary* top, int id, int object, const char* propertyName, int target, bool established,
    bool listed = true)
{
    // With "needsToBeEstablished" at "NO" the connection is read and held but never set on its
    // object, so a strange target cannot upset the load by being assigned.
    addElement(top, id, "CountedConnection",
        { { "@object", std::to_string(object) }, { "propertyName", propertyName },
            { "@target", std::to_string(target) }, { "needsToBeEstablished", established ? "YES" : "NO" },
            { "ownsTarget", "NO" } });
    // An unlisted connection is reached only through the element that refers to it, and the
    // document knows nothing of it.
    if (listed)
        listConnection(top, id);
}

// The owner's "window" outlet under a name the owner does not have: the
// owner never gets the window, and nothing outside the definition holds it
// once the caller's table is gone.
void renameWindowOutlet(GNDictionary* top)
{
    auto* objects = static_cast<GNList*>(top->getObjectForKey(GNString::createWithCString("objects")));
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        auto* element = static_cast<GNDictionary*>(objects->getObjectAtIndex(i));
        // Many elements have no such key; the cast then gives null and they are passed over.
        auto* property = dynamic_cast<GNString*>(element->getObjectForKey(GNString::createWithCString("propertyName")));
        if (property && property->isEqualToCString("window"))
            element->setObjectForKey(GNString::createWithCString("winlow"), GNString::createWithCString("propertyName"));
    }
}

// Points the slider's reference under `key` at the window it is in.
void pointSliderAtItsWindow(GNDictionary* top, const char* key)
{
    // The window's own id is taken from its element and stored as the reference, so the helper
    // does not depend on a fixed number.
    elementOfClass(top, "GNSlider")
        ->setObjectForKey(elementOfClass(top, "GNWindow")->getObjectForKey(GNString::createWithCString("@id")),
            GNString::createWithCString(key));
}

// Sliders outside every view from id 42 on, each referring under `key` to
// the next and the last to the first; the first is a root object.
void addSlidersInARing(GNDictionary* top, int count, const char* key)
{
    // The remainder closes the ring. For three sliders 42 refers to 43, 43 to 44 and 44 back to
    // 42; for two they refer to each other.
    for (int i = 0; i < count; ++i)
        addElement(top, 42 + i, "GNSlider", { { key, std::to_string(42 + (i + 1) % count) } });
    // Only the first is listed as a root object; the others are held by nothing but the ring, so
    // they are reached and let go only through it.
    appendToDocumentList(top, "@rootObjects", 42);
}

// In the generated definition: 1 the document, 3 the owner's registered
// class description, 6 the probe view, 18 the root view's subviews (the
// probe), 31 the root objects; nothing uses ids from 40.

// Definitions whose connections hold themselves, each other, a list or the
// document in a loop (or whose document holds itself, or whose views send
// to each other) load, or are refused, one after the other: after each, once
// its owner has closed and the loader is released, neither its window nor
// any of its views or connections is left (nor, under the leak checker,
// anything they held).
TEST_F(GNUIDLoaderTest, EveryLoadLetsGoOfItsConnectionsWhateverLoopsTheyHold)
{
    struct Case {
        const char* what;
        void (*change)(GNDictionary* top);
        bool loads;
    };
    // The last column says whether the load succeeds. What must be gone afterwards is the same
    // either way, so a refused definition has to clear up as fully as a loaded one.
    const Case cases[] = {
        { "a connection that is its own target",
            [](GNDictionary* top) { addConnection(top, 40, 6, "toolTip", 40, false); }, true },
        { "two connections targeting each other",
            [](GNDictionary* top) {
                // 40 names 41 before that element is added. This works because references are ids
                // that are looked up when the finished file is read.
                addConnection(top, 40, 6, "toolTip", 41, false);
                addConnection(top, 41, 6, "toolTip", 40, false);
            },
            true },
        { "a connection whose target is the document",
            [](GNDictionary* top) { addConnection(top, 40, 6, "toolTip", 1, false); }, true },
        { "a list outside the document holding a connection whose target is the list",
            [](GNDictionary* top) {
                // The list 41 holds the connection 40, whose target is the list again. The
                // connection is not entered with the document, so going through the document's own
                // connections would not find this loop.
                addElement(top, 41, "GNList", { { "count", "1" }, { "@0", "40" } });
                addConnection(top, 40, 6, "toolTip", 41, false, false);
            },
            true },
        // The document's connections go with it, this one too.
        { "the document among its own root objects",
            [](GNDictionary* top) {
                // Id 1 is the document itself, which then holds itself through its list of root
                // objects.
                appendToDocumentList(top, "@rootObjects", 1);
                addConnection(top, 40, 6, "toolTip", 6, false);
            },
            true },
        { "a connection that is its own target, then an unknown reference",
            [](GNDictionary* top) {
                addConnection(top, 40, 6, "toolTip", 40, false);
                // The reference to 999 makes the reading fail, and by then the connection above
                // may already hold itself. A load that gives up has to take such loops apart too.
                addElement(top, 41, "GNView", { { "@superview", "999" } });
            },
            false },
        // The reader accepts the graph; the loader refuses it.
        { "a view among its own subviews, and a connection that is its own target",
            [](GNDictionary* top) {
                // 18 is the list that contains the probe, so the probe gets itself as a subview.
                elementOfClass(top, "AwakeProbeView")
                    ->setObjectForKey(GNNumber::createWithInt(18), GNString::createWithCString("@subviews"));
                addConnection(top, 40, 6, "toolTip", 40, false);
            },
            false },
        // Only the caller's table holds the window, which the slider in it
        // sends to.
        { "a slider whose target is its own window, the window's outlet renamed",
            [](GNDictionary* top) {
                // Both steps are needed: without the owner as a second holder, the only thing left
                // to keep the window alive is the slider inside it.
                renameWindowOutlet(top);
                pointSliderAtItsWindow(top, "@responder");
            },
            true },
        { "a slider whose next responder is its own window, the window's outlet renamed",
            [](GNDictionary* top) {
                renameWindowOutlet(top);
                pointSliderAtItsWindow(top, "@nextResponder");
            },
            true },
        // Found by fuzzing: an element outside every view, so no disconnect
        // reaches it.
        { "a slider outside every view that is its own target",
            [](GNDictionary* top) {
                addElement(top, 42, "GNSlider", { { "@responder", "42" } });
                appendToDocumentList(top, "@rootObjects", 42);
            },
            true },
        // Found by fuzzing: views outside every window send to each other,
        // and no window's teardown disconnects them.
        { "two sliders outside every view, each the other's target",
            [](GNDictionary* top) { addSlidersInARing(top, 2, "@responder"); }, true },
        { "three sliders outside every view in a ring of targets",
            [](GNDictionary* top) { addSlidersInARing(top, 3, "@responder"); }, true },
        { "two sliders outside every view, each the other's next keyboard target",
            [](GNDictionary* top) { addSlidersInARing(top, 2, "@nextKeyboardNavigationTarget"); }, true },
        // A view, window or other responder is never a control's default
        // object value: the load leaves those values empty.
        { "two sliders outside every view, each the other's default object value",
            [](GNDictionary* top) { addSlidersInARing(top, 2, "@defaultObjectValue"); }, true },
        { "a slider whose default object value is its own window, the window's outlet renamed",
            [](GNDictionary* top) {
                renameWindowOutlet(top);
                pointSliderAtItsWindow(top, "@defaultObjectValue");
            },
            true },
        // The reader fills each list after its slider took it: the values
        // are checked again once the graph is read.
        { "two sliders outside every view, each with a list holding the other as its default object value",
            [](GNDictionary* top) {
                // The loop runs through four elements: slider 42 holds list 44, which holds slider
                // 43, which holds list 45, which holds slider 42 again.
                addElement(top, 42, "GNSlider", { { "@defaultObjectValue", "44" } });
                addElement(top, 43, "GNSlider", { { "@defaultObjectValue", "45" } });
                addElement(top, 44, "GNList", { { "count", "1" }, { "@0", "43" } });
                addElement(top, 45, "GNList", { { "count", "1" }, { "@0", "42" } });
                appendToDocumentList(top, "@rootObjects", 42);
            },
            true },
        { "a view outside every window whose slider targets it",
            [](GNDictionary* top) {
                // View 42 holds slider 43 through the list 44, and the slider sends to view 42.
                // The slider also names the view as its superview, so parent and child agree.
                addElement(top, 42, "GNView", { { "@subviews", "44" } });
                addElement(top, 44, "GNList", { { "count", "1" }, { "@0", "43" } });
                addElement(top, 43, "GNSlider", { { "@responder", "42" }, { "@superview", "42" } });
                appendToDocumentList(top, "@rootObjects", 42);
            },
            true },
        { "a list and a connection holding each other, then an unknown reference",
            [](GNDictionary* top) {
                // The list and the connection hold each other as in the earlier case, but here the
                // connection is also listed and the unknown reference stops the load.
                addElement(top, 41, "GNList", { { "count", "1" }, { "@0", "40" } });
                addConnection(top, 40, 6, "toolTip", 41, false);
                addElement(top, 42, "GNView", { { "@superview", "999" } });
            },
            false },
    };
    TemporaryFolder folder;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = damaged(folder, ("Loops" + std::to_string(index++) + ".gnui").c_str(), c.change);
        // The count may not be 0 at this point, so each case is measured against the number it
        // started with.
        const int liveBefore = CountedConnection::live();
        // These references are weak: they watch the objects without keeping them alive and read as
        // null once the objects are gone.
        std::vector<GNWeak<GNView>> views;
        GNWeak<GNWindow> window;
        {
            // The inner pool ends with this block and takes the loader, the table and the owner of
            // this round with it. With the test's own pool they would live until the end of the
            // test, and the checks below the block would come too early.
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            LogCapture log;
            EXPECT_EQ(load(path), c.loads);
            // When the load was refused the table holds no window and the reference is null from
            // the start; the decoded objects below then carry the check.
            window = named<GNWindow>("Window");
            // The loader's list is used because it also names views that are in no window or not
            // in the table, even after a refused load.
            GNList* decoded = loader->getDecodedObjects();
            for (int32_t i = 0; i < decoded->getCount(); ++i)
                if (auto* view = dynamic_cast<GNView*>(decoded->getObjectAtIndex(i)))
                    views.emplace_back(view);
            if (auto* association = named<RecordingAssociation>("Link"))
                association->breakConnection();
            // This inner name hides the weak reference of the same name, which stays set for the
            // check after the block.
            if (auto* window = named<GNWindow>("Window"))
                window->orderOut();
            closeLoaded();
            // These members are plain pointers to objects that go with the pool, so they are
            // cleared and cannot be used by mistake afterwards.
            owner = nullptr;
            table = nullptr;
            loader = nullptr;
            document = nullptr;
            // The notifications of its closing hold the window until they go out.
            GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        }
        // The count and the weak references are read only after the pool has ended; any difference
        // means that some loop is still holding on.
        EXPECT_EQ(CountedConnection::live(), liveBefore) << "a connection of the definition outlived its load";
        EXPECT_EQ(window.get(), nullptr) << "the definition's window outlived its load";
        for (const GNWeak<GNView>& view : views)
            EXPECT_EQ(view.get(), nullptr) << "a view of the definition outlived its load";
    }
}

// Registered class descriptions serve every load of the process: an outlet
// that would set a value of one is damage, and the description keeps its
// name and properties.
TEST_F(GNUIDLoaderTest, ADefinitionCannotChangeARegisteredClassDescription)
{
    struct Case {
        const char* property;
        const char* value;  // an element's id, or an inline string
    };
    // A leading "@" marks the id of an element, as in "@31"; anything else is used as a string.
    // The rows so cover plain names as well as lists and other objects put where the description
    // keeps its own.
    const Case cases[] = {
        { "classname", "Renamed" },
        { "superClassname", "GNWindow" },
        { "attributes", "@31" },     // the root objects: views where attributes belong
        { "relationships", "@31" },
        { "actionNames", "@40" },    // the connection itself
    };
    GNClassDescription* registered = RecordingOwner::classDescription();
    // The lists may be null, which counts as 0 both here and in the checks after the load.
    const int32_t attributes = registered->getAttributes() ? registered->getAttributes()->getCount() : 0;
    const int32_t relationships = registered->getRelationships() ? registered->getRelationships()->getCount() : 0;
    TemporaryFolder folder;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        // The function given to damaged() cannot capture the loop variable, so the current row is
        // passed through a static pointer, which is set anew before each call.
        static const Case* current;
        current = &c;
        std::string name = "Shared" + std::to_string(index++) + ".gnui";
        std::string path = damaged(folder, name.c_str(), [](GNDictionary* top) {
            // The object is id 3, the registered description, and the connection asks to be
            // established, so the loader would have to set the value if it did not refuse.
            GNDictionary* connection = addElement(top, 40, "GNUIDObjectConnection",
                { { "@object", "3" }, { "propertyName", current->property }, { "needsToBeEstablished", "YES" },
                    { "ownsTarget", "NO" } });
            // A reference goes under "@target" and a string under "target". The mark is skipped
            // before the conversion, so "@31" gives 31.
            if (current->value[0] == '@')
                connection->setObjectForKey(GNNumber::createWithInt(std::stoi(current->value + 1)),
                    GNString::createWithCString("@target"));
            else
                connection->setObjectForKey(GNString::createWithCString(current->value),
                    GNString::createWithCString("target"));
            listConnection(top, 40);
        });
        LogCapture log;
        EXPECT_FALSE(load(path));
        EXPECT_TRUE(
            log.contains(std::string("a connection sets \"") + c.property + "\" of the shared GNClassDescription"));
        EXPECT_EQ(textOf(registered->getClassname()), "RecordingOwner");
        EXPECT_EQ(textOf(registered->getSuperClassname()), "GNViewController");
        // The lookup by name must still find the same object: a changed name would have broken it
        // for every later load.
        EXPECT_EQ(getClassDescriptionWithName(str("RecordingOwner")), registered);
        EXPECT_EQ(registered->getAttributes() ? registered->getAttributes()->getCount() : 0, attributes);
        EXPECT_EQ(registered->getRelationships() ? registered->getRelationships()->getCount() : 0, relationships);
        // The definition's other outlets are in order, yet none of them is set, because one bad
        // connection refuses the whole load.
        EXPECT_TRUE(owner->outlets.empty());
    }
}

TEST_F(GNUIDLoaderTest, AnOwnerClassDefinitionsMayNotCreateIsRefused)
{
    TemporaryFolder folder;
    std::string path = damaged(folder, "Task.gnui", [](GNDictionary* top) {
        // Only the custom class name is changed; the element's own "@isa" stays "GNObject", so the
        // check has to look at both names.
        elementOfClass(top, "GNObject")
            ->setObjectForKey(GNString::createWithCString("GNTask"), GNString::createWithCString("UIDCustomClassName"));
    });
    LogCapture log;
    // The plain placeholder made instead cannot be the controls' responder.
    EXPECT_FALSE(load(path, false));
    EXPECT_TRUE(log.contains("GNUIDLoader: an interface definition may not create a GNTask."));
    // The table started empty and must stay so, for a refused load enters none of the objects it
    // had already made.
    EXPECT_EQ(table->getCount(), 0);
}

TEST_F(GNUIDLoaderTest, ModuleWindowsAreFoundByOutletCountOrName)
{
    GNWindow* a = GNWindow::create();
    GNWindow* b = GNWindow::create();
    struct Case {
        const char* what;
        GNDictionary* table;
        GNWindow* expected;
        bool logged;
    };
    // A single window is taken whatever its name. With two, the one called "Window" wins; if
    // neither is called that, the result is null and a line is logged. Having no window at all
    // gives null without a log line, since it need not be an error.
    const Case cases[] = {
        { "one window", GNDictionary::createWithObjectsAndKeys(a, str("Main")), a, false },
        { "two, one named Window", GNDictionary::createWithObjectsAndKeys(a, str("Main"), b, str("Window")), b, false },
        { "two, none named Window", GNDictionary::createWithObjectsAndKeys(a, str("Main"), b, str("Other")), nullptr,
            true },
        { "none", GNDictionary::create(), nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // A null owner is allowed and leaves only the table to search.
        EXPECT_EQ(GNUIDLoader::findWindowOfModule(nullptr, c.table), c.expected);
        // An owner without a "window" outlet leaves the search to the table.
        EXPECT_EQ(GNUIDLoader::findWindowOfModule(GNObject::create(), c.table), c.expected);
        // The text is matched letter for letter, including the two spaces after "nor", so it has
        // to change together with the message it stands for.
        EXPECT_EQ(log.contains("loaded module was more than one window, but none is connected to the file owner, "
                               "nor  do we have one named 'Window'"),
            c.logged);
    }
}

} // namespace

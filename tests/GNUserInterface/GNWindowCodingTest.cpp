/*
 * Builds small window and menu graphs, sends them through an archive and back, and checks what the
 * reading side returns. A builder makes the source graph, a round-trip function writes and reads
 * it with a list of class names, and the test compares the result with the builder's values.
 * Table-driven tests choose the round trip by function pointer, so one set of checks covers the
 * binary and the key-value form. Other tests read a forged older archive, look at the version in a
 * new one, and translate titles without any archive. The decode flag on GNWindow is static, so it
 * is shared by all tests here.
 */
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/ForgedArchive.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class GNWindowCodingTest : public WindowTest {
protected:
    void TearDown() override
    {
        // The flag belongs to the class and not to a window, so a test that turned it off would
        // change the next one. Restoring it here also covers a test that an ASSERT ended early.
        GNWindow::setCreatesNativeWindowsOnDecode(true);
        WindowTest::TearDown();
    }

    // A window without a native window: a root view with one subview, a
    // title and its sizes.
    static GNWindow* makeWindow()
    {
        // Width and height differ in each size, so a reader that swapped them would fail the
        // checks. Width sizing is turned off explicitly so that the tests can see a set value
        // survive.
        GNWindow* window = GNWindow::create();
        window->setContentSize(GNSize { 320, 240 });
        window->setMinContentSize(GNSize { 100, 50 });
        window->setTitle(str("Mixer"));
        window->setIsWidthSizable(false);
        GNRootView* root = GNRootView::create();
        root->setFrame(0, 0, 320, 240);
        window->setRootView(root);
        GNView* strip = GNView::create();
        strip->setFrame(10, 20, 100, 200);
        root->addSubview(strip);
        return window;
    }

    // A menu bar: File > Open (Command-o), Edit > Undo (Command-z).
    static GNMenu* makeMenuBar()
    {
        // Each row holds the bar title, the title of the submenu's one item, and that item's key
        // equivalent. The item is added to the bar before the submenu is attached, because
        // getLastItem must return the entry of this same row.
        GNMenu* bar = GNMenu::create();
        bar->setIsMenuBar(true);
        const char* menus[][3] = { { "File", "Open", "Command-o" }, { "Edit", "Undo", "Command-z" } };
        for (auto& entry : menus) {
            GNMenu* submenu = GNMenu::create();
            submenu->addItemWithTitleAndKeyEquivalent(str(entry[1]), str("pick"), str(entry[2]));
            bar->addItemWithTitleAndAction(str(entry[0]), nullptr);
            bar->getLastItem()->setSubmenu(submenu);
        }
        return bar;
    }
};

using WindowReader = GNWindow* (*)(GNWindow*);
using MenuReader = GNMenu* (*)(GNMenu*);

// The names are those of the classes makeWindow puts in its graph. A builder that adds another
// class needs it here, in the key-value twin and in the version test.
GNWindow* windowThroughBinary(GNWindow* window)
{
    return binaryRoundTrip<GNWindow>(window, { "GNWindow", "GNRootView", "GNView" });
}

GNWindow* windowThroughKeyValue(GNWindow* window)
{
    // The unarchiver's result is not typed as a window, hence the cast. A null or an object of
    // another class becomes null, which the callers' ASSERT_NE reports.
    return dynamic_cast<GNWindow*>(
        keyValueUnarchivedGraph(keyValueArchivedGraph(window), { "GNWindow", "GNRootView", "GNView" }));
}

GNMenu* menuThroughBinary(GNMenu* menu)
{
    return binaryRoundTrip<GNMenu>(menu, { "GNMenu", "GNMenuItem" });
}

GNMenu* menuThroughKeyValue(GNMenu* menu)
{
    return dynamic_cast<GNMenu*>(keyValueUnarchivedGraph(keyValueArchivedGraph(menu), { "GNMenu", "GNMenuItem" }));
}

TEST_F(GNWindowCodingTest, AWindowKeepsItsViewsTitleAndSizes)
{
    struct Case {
        const char* what;
        WindowReader read;
        // Serves twice: as the flag set before decoding and as the expected answer to whether the
        // decoded window has a handle.
        bool nativeOnDecode;
    };
    const Case cases[] = {
        { "binary", windowThroughBinary, true },
        { "key-value", windowThroughKeyValue, true },
        { "binary, views only", windowThroughBinary, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to come before the read, since the flag acts while the window is decoded.
        GNWindow::setCreatesNativeWindowsOnDecode(c.nativeOnDecode);
        GNWindow* read = c.read(makeWindow());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(textOf(read->getTitle()), "Mixer");
        EXPECT_EQ(read->getContentSize().width, 320);
        EXPECT_EQ(read->getContentSize().height, 240);
        EXPECT_EQ(read->getMinContentSize().width, 100);
        EXPECT_FALSE(read->isWidthSizable());
        ASSERT_NE(read->getRootView(), nullptr);
        // The links upwards are checked as well as those downwards: the root view must point to
        // the decoded window, and the strip to the decoded root view, not to the source objects.
        EXPECT_EQ(read->getRootView()->getWindow(), read);
        ASSERT_EQ(read->getRootView()->getSubviews()->getCount(), 1);
        auto* strip = static_cast<GNView*>(read->getRootView()->getSubviews()->getObjectAtIndex(0));
        EXPECT_EQ(strip->getFrame().size.height, 200);
        EXPECT_EQ(strip->getSuperview(), read->getRootView());
        // Holds in both directions: a handle must exist when the flag is on, and must be zero when
        // it is off.
        EXPECT_EQ(read->getWindowHandle() != 0, c.nativeOnDecode);
    }
}

// Archives of versions 0 and 1 keep one more object between the
// closes-controller flag and the minimum content size; it is read and
// dropped.
TEST_F(GNWindowCodingTest, AnOlderWindowArchiveReadsAndDropsItsExtraObject)
{
    for (int32_t version : { 0, 1 }) {
        SCOPED_TRACE(version);
        // The values have no names, so their order is the format. If the reader failed to drop the
        // extra object for versions 0 and 1, it would meet the string "dropped" where it expects
        // the point 40, 30, and everything after it would be out of step. The title comes last, so
        // reading "Older" correctly shows that the whole sequence stayed aligned.
        ForgedObject* older = ForgedObject::createAs("GNWindow", version)
                                  ->addBool(false)           // resigns first responder at once
                                  ->addObject(GNRootView::create())
                                  ->addObject(nullptr)       // the controller
                                  ->addPoint(300, 150)       // content size
                                  ->addObject(nullptr)       // initial first responder
                                  ->addBool(true)
                                  ->addBool(false)
                                  ->addInt(0x2E)
                                  ->addBool(true)            // closes the controller
                                  ->addObject(str("dropped"))
                                  ->addPoint(40, 30)         // minimum content size
                                  ->addObject(nullptr)
                                  ->addObject(nullptr)
                                  ->addObject(str("Older"));
        GNWindow::setCreatesNativeWindowsOnDecode(false);
        auto* read = dynamic_cast<GNWindow*>(unarchivedGraph(archiveForgedGraph(older), { "GNWindow", "GNRootView" }));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(textOf(read->getTitle()), "Older");
        EXPECT_EQ(read->getContentSize().width, 300);
        EXPECT_EQ(read->getMinContentSize().height, 30);
        // The forged mask must come back unchanged.
        EXPECT_EQ(read->getStyleMask(), 0x2E);
        EXPECT_FALSE(read->isHeightSizable());
        EXPECT_NE(read->getRootView(), nullptr);
    }
}

// A window's archive tables GNWindow at version 2, whose values have no
// object between the closes-controller flag and the minimum content size:
// read with the typed stream itself, the values follow each other as
// written, and the window reads back from them.
TEST_F(GNWindowCodingTest, AWindowIsArchivedAtVersionTwo)
{
    GNWindow* window = makeWindow();
    GNData* data = archivedGraph(window);
    ASSERT_NE(data, nullptr);
    GraphStreamHead head = readGraphStreamHead(data);
    ASSERT_TRUE(head.valid);
    // Asserted before the lookup below, because operator[] on a map adds a missing key with a zero
    // value, which would hide an absent class behind a wrong version.
    ASSERT_EQ(head.versions.count("GNWindow"), 1u);
    EXPECT_EQ(head.versions["GNWindow"], 2);
    GNWindow::setCreatesNativeWindowsOnDecode(false);
    auto* read = dynamic_cast<GNWindow*>(unarchivedGraph(data, { "GNWindow", "GNRootView", "GNView" }));
    ASSERT_NE(read, nullptr);
    // Compared with the source window because makeWindow never sets a mask itself, so there is no
    // constant to expect.
    EXPECT_EQ(read->getStyleMask(), window->getStyleMask());
    EXPECT_EQ(read->getMinContentSize().width, 100);
    EXPECT_EQ(read->getMinContentSize().height, 50);
    EXPECT_EQ(textOf(read->getTitle()), "Mixer");
}

TEST_F(GNWindowCodingTest, AMenuBarKeepsItsSubmenusAndKeyEquivalents)
{
    struct Case {
        const char* what;
        MenuReader read;
    };
    const Case cases[] = { { "binary", menuThroughBinary }, { "key-value", menuThroughKeyValue } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNMenu* bar = makeMenuBar();
        GNMenu* read = c.read(bar);
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->getNumberOfItems(), 2);
        const char* expected[][3] = { { "File", "Open", "Command-o" }, { "Edit", "Undo", "Command-z" } };
        // One index serves the decoded bar, the expected rows and the source bar, so the order of
        // the items is tested along with their contents.
        for (int32_t i = 0; i < 2; ++i) {
            GNMenuItem* item = read->getItemAtIndex(i);
            EXPECT_EQ(textOf(item->getTitle()), expected[i][0]);
            // The item must belong to the decoded menu, not to the source bar.
            EXPECT_EQ(item->getMenu(), read);
            GNMenu* submenu = item->getSubmenu();
            ASSERT_NE(submenu, nullptr);
            GNMenuItem* inner = submenu->getItemAtIndex(0);
            EXPECT_EQ(textOf(inner->getTitle()), expected[i][1]);
            EXPECT_EQ(textOf(inner->getKeyEquivalent()), expected[i][2]);
            EXPECT_EQ(textOf(inner->getActionName()), "pick");
            // A decoded item takes a command identifier of its own.
            EXPECT_NE(inner->getCommandIdentifier(), bar->getItemAtIndex(i)->getSubmenu()->getItemAtIndex(0)
                                                         ->getCommandIdentifier());
        }
    }
}

TEST_F(GNWindowCodingTest, TitlesTranslateWithTheLocale)
{
    // Arguments come in pairs, object first and key second: "Mischpult" is stored under "Mixer".
    // "Edit" is left out on purpose of the lookup, so its title has to stay as it was.
    GNDictionary* translations = GNDictionary::createWithObjectsAndKeys(str("Mischpult"), str("Mixer"),
        str("Datei"), str("File"), str("Oeffnen"), str("Open"));
    GNOwned<GNLocale> locale = GNLocale::allocAndInit();
    locale->initWithLanguageAndDictionary(str("Testish"),
        GNDictionary::createWithObjectsAndKeys(translations, str("Translations")));
    GNWindow* window = makeWindow();
    GNMenu* bar = makeMenuBar();
    window->localize(locale, nullptr);
    bar->localize(locale, nullptr);
    // The File submenu gets a call of its own, and its item is checked below. The Edit submenu
    // gets none, and nothing is expected of its item.
    bar->getItemAtIndex(0)->getSubmenu()->localize(locale, nullptr);
    EXPECT_EQ(textOf(window->getTitle()), "Mischpult");
    EXPECT_EQ(textOf(bar->getItemAtIndex(0)->getTitle()), "Datei");
    EXPECT_EQ(textOf(bar->getItemAtIndex(1)->getTitle()), "Edit");  // no translation
    EXPECT_EQ(textOf(bar->getItemAtIndex(0)->getSubmenu()->getItemAtIndex(0)->getTitle()), "Oeffnen");
}

} // namespace

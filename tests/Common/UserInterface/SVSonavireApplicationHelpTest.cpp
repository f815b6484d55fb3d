// The editor's help beside a stand-in program file in a folder of the
// test's own: the language folders of a help page, the tutorials, the
// manuals of "Documentation" in the "?" menu and their opening, the display
// names, the keys that open the slide show, and the question about a newer
// melody-definition file.
#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/UserInterface/SVOnlineHelp.h"
#include "Common/UserInterface/SVPictureViewer.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNHtmlView.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNImageView.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNShortCutHandler.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowController.h"
#include "GNUserInterface/GNWorkspace.h"
#include "Platform/PlatformShell.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/ManualQueueClock.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TinyPng.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/ToneTitleLocales.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

GNString* text(const std::string& value)
{
    return GNString::createWithCString(value.c_str());
}

// A null string becomes "(null)", so a comparison with an expected text fails with something
// readable instead of calling a method on a null pointer.
std::string utf8(GNString* value)
{
    return value ? value->getUTF8String() : std::string("(null)");
}

// Creates the folders above the file first, so a test can name a deep path at once, and replaces a
// file that is already there. The stream is a temporary that closes at the end of its statement,
// so the bytes are written out before the caller goes on. Binary mode keeps PNG bytes unchanged.
void write(const fs::path& path, const std::string& bytes = "<html><body>Page</body></html>")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The German locale, made once per process and kept, as the locale tables
// are.
GNLocale* germanLocale()
{
    static GNLocale* locale = [] {
        englishToneTitleLocale();
        GNLocale* made = GNLocale::allocAndInit().detach();
        // The dictionary is the default one, so what makes this locale German here is the language
        // name. The tests rely on that name for "German.lproj" folders and "Manual.German.pdf".
        made->initWithLanguageAndDictionary(text("German"), GNLocale::createDefaultLocaleDictionary());
        return made;
    }();
    return locale;
}

// The editor's application whose program file is a stand-in in the test's
// folder; its slide show and alerts are recorded, not run.
class HelpApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(HelpApplication)
public:
    // Must be set before the editor is asked for its folders, because they are looked up beside
    // this file. SetUp sets it right after the application exists.
    std::string programPath;
    int32_t slideShowRuns = 0;
    std::vector<std::string> alerts;
    // The index of the button that showAlert reports as pressed: 0 for the first, 1 for the
    // second.
    int32_t alertAnswer = 0;

    GNFilePath* getApplicationFilePath() override { return GNFilePath::createWithPosixPath(text(programPath)); }
    // Returns at once after counting, so a key or menu action that starts the show comes back to
    // the test, which can then look at the viewer.
    void runSlideShowWindow(GNWindow*) override { ++slideShowRuns; }
    int32_t showAlert(GNString* title, GNString* message, GNString* first, GNString* second, GNString* third) override
    {
        // One line per alert, parts joined by " | ". A null third button leaves the line ending in
        // " | ", while a null in another place would read "(null)".
        alerts.push_back(utf8(title) + " | " + utf8(message) + " | " + utf8(first) + " | " + utf8(second) + " | "
            + (third ? utf8(third) : ""));
        return alertAnswer;
    }
};

GN_DEFINE_CLASS(HelpApplication, SVSonavireApplication) { }

// Gives each test an editor of its own whose program folder holds just an empty program file. A
// test writes the help folders it needs below "program" and then asks the editor. German is the
// current language and English the one fallen back to, so both steps of a lookup can be seen.
class SVSonavireApplicationHelpTest : public WindowTest {
protected:
    // The fixture's application has to be a HelpApplication, because editor() casts to it without
    // a check.
    GNApplication* makeApplication() override { return HelpApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        // The base goes first: it sets up the application that editor() needs a few lines below.
        WindowTest::SetUp();
        GNRegisterImageFileTypes();
        PlatformShell::useBackend("test");
        // Calls recorded before this test would otherwise be counted among its opened addresses.
        PlatformShell::get()->clearRecordedCalls();
        // A folder name that an address must escape.
        program = folder / "Sonavire 1.5 #2";
        // Writing the empty program file also creates the program folder around it.
        write(program / "sonavire", "");
        editor()->programPath = (program / "sonavire").string();
        // Taken before the locale is changed below, so that TearDown can put back what was current
        // before the test.
        previousLocale = GNLocale::getCurrentLocale();
        englishToneTitleLocale();
        GNLocale::setCurrentLocale(germanLocale());
    }

    void TearDown() override
    {
        GNLocale::setCurrentLocale(previousLocale);
        // The help folders and the shortcuts belong to shared objects, not to this fixture, so
        // they are reset here; otherwise a tutorial folder or a bound key would reach the next
        // test. The base is torn down after that.
        GNHtmlView::setHelpFolders(nullptr);
        GNShortCutHandler::getSharedShortCutHandler()->resetShortCuts();
        WindowTest::TearDown();
    }

    HelpApplication* editor() { return static_cast<HelpApplication*>(application); }

    // Gives a path as seen from the program folder, for short expected values. The calculation
    // works on the text of the two paths alone, so the file need not exist, and a path outside the
    // folder would show up with a leading "..".
    std::string relative(GNFilePath* path)
    {
        if (!path)
            return "(none)";
        return fs::path(utf8(path->getPosixPath())).lexically_relative(program).string();
    }

    // Runs the workspace's timers until it handed every address on.
    std::vector<std::string> openedAddresses()
    {
        // Addresses are handed on by timers, so the manual clock is moved on by a millisecond a
        // step and the events that fall due are dispatched. The loop ends when nothing is pending;
        // the limit of 10000 steps, ten seconds of clock time, keeps a stuck queue from hanging
        // the test.
        GNWorkspace* workspace = GNWorkspace::getSharedWorkspace();
        for (int step = 0; step < 10000 && workspace->getPendingCount() > 0; ++step) {
            clock.advance(0.001);
            dispatchPending();
        }
        std::vector<std::string> addresses;
        for (const auto& call : PlatformShell::get()->getRecordedCalls())
            if (call.operation == "openAddress")
                addresses.push_back(call.argument);
        // Clears the whole record, not just the addresses, so the next call reports only what was
        // opened after this one.
        PlatformShell::get()->clearRecordedCalls();
        return addresses;
    }

    ManualQueueClock clock;
    TemporaryFolder folder;
    // The folder that holds the program file, not the file itself.
    fs::path program;
    GNLocale* previousLocale = nullptr;
};

} // namespace

// Walks the search order of a help page by taking one candidate away after another. The fourth row
// shows that the search goes by the page and not by the folder: "German.lproj" exists there but
// holds only "other.html", so "index.html" of "Tour" itself is found.
TEST_F(SVSonavireApplicationHelpTest, AHelpPageIsTheCurrentLanguagesThenTheDefaultOnesThenTheFoldersOwn)
{
    const struct {
        const char* what;
        std::vector<const char*> pages;  // below "Tour"
        const char* expected;            // below the program folder
    } cases[] = {
        { "the current language's page", { "German.lproj/index.html", "English.lproj/index.html", "index.html" },
            "Tour/German.lproj/index.html" },
        { "without it the default language's", { "English.lproj/index.html", "index.html" },
            "Tour/English.lproj/index.html" },
        { "without both the folder's own", { "index.html" }, "Tour/index.html" },
        { "a language folder without its page leaves the next", { "German.lproj/other.html", "index.html" },
            "Tour/index.html" },
        { "no page at all", { "German.lproj/other.html", "start.html" }, "(none)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Pages of the row before would still be found, so the folder is emptied. It is made again
        // even for a row whose pages all have the wrong name.
        fs::remove_all(program / "Tour");
        fs::create_directories(program / "Tour");
        for (const char* page : c.pages)
            write(program / "Tour" / page);
        EXPECT_EQ(relative(editor()->getHelpStartPage()), c.expected);
        // Whether there is help must agree with whether a start page was found: of the five rows,
        // only the last expects false.
        EXPECT_EQ(editor()->hasOnlineHelp(), std::string(c.expected) != "(none)");
    }
    // Without "Tour" there is no help, and a null folder has no page.
    fs::remove_all(program / "Tour");
    EXPECT_FALSE(editor()->hasOnlineHelp());
    EXPECT_EQ(editor()->getHelpFile(nullptr), nullptr);
}

TEST_F(SVSonavireApplicationHelpTest, TutorialsWithoutAPageAreUnlistedAndReopeningOneReusesItsWindow)
{
    // Four kinds of entry: a folder with its own page, a folder without a page, a folder whose
    // page lies only in a language folder, and a plain file. Only the first and the third count as
    // tutorials.
    write(program / "Tutorials" / "A First Phrase" / "index.html");
    write(program / "Tutorials" / "B Unfinished" / "notes.txt", "later");
    write(program / "Tutorials" / "C Tuning" / "English.lproj" / "index.html");
    write(program / "Tutorials" / "D.html");
    editor()->installHelpFolders();
    // "Tutorials" is the one help folder present here, so one folder is registered; the absent
    // "Tour" adds none.
    ASSERT_EQ(GNHtmlView::getHelpFolders()->getCount(), 1);
    GNList* tutorials = editor()->getTutorials();
    ASSERT_EQ(tutorials->getCount(), 2);
    EXPECT_EQ(relative(static_cast<GNFilePath*>(tutorials->getObjectAtIndex(0))), "Tutorials/A First Phrase");
    EXPECT_EQ(relative(static_cast<GNFilePath*>(tutorials->getObjectAtIndex(1))), "Tutorials/C Tuning");
    // Made once: a tutorial added later waits for the next start.
    write(program / "Tutorials" / "E Later" / "index.html");
    EXPECT_EQ(editor()->getTutorials(), tutorials);
    EXPECT_EQ(editor()->getTutorials()->getCount(), 2);

    EXPECT_EQ(relative(editor()->getTutorialNamed(text("C Tuning"))), "Tutorials/C Tuning");
    EXPECT_EQ(editor()->getTutorialNamed(text("B Unfinished")), nullptr);
    // Opening a null tutorial does nothing, not even create the window list, which is still null
    // afterwards. This is also what a name without a tutorial leads to, since getTutorialNamed
    // gives null for it.
    editor()->openTutorial(nullptr);
    EXPECT_EQ(editor()->getHelpWindows(), nullptr);
    editor()->openTutorial(editor()->getTutorialNamed(text("C Tuning")));
    editor()->openTutorial(editor()->getTutorialNamed(text("A First Phrase")));
    ASSERT_EQ(editor()->getHelpWindows()->getCount(), 2);
    auto* first = static_cast<SVOnlineHelp*>(editor()->getHelpWindows()->getObjectAtIndex(0));
    // The German locale has no page in "C Tuning", so the window shows the English one. Windows
    // are listed in the order they were opened, not in the order of the tutorials.
    EXPECT_EQ(relative(first->getHelpFile()), "Tutorials/C Tuning/English.lproj/index.html");
    // The page shows, whatever the folder names hold.
    dispatchPending();
    EXPECT_FALSE(first->getHtmlView()->getShownAddress().empty());
    // The first one again comes forward instead of a third window.
    first->getWindow()->orderOut();
    editor()->openTutorial(editor()->getTutorialNamed(text("C Tuning")));
    EXPECT_EQ(editor()->getHelpWindows()->getCount(), 2);
    EXPECT_TRUE(first->getWindow()->isVisible());
}

TEST_F(SVSonavireApplicationHelpTest, TheManualsOfTheLanguageReplaceTheEnglishOnesInTheDocumentationMenu)
{
    // Seven files give three entries. "Manual.English.pdf" gives way to the German one,
    // "Manual.French.pdf" is in neither language, "Notes.txt" is no PDF, and "Guide.English.PDF"
    // fails because the suffix is compared with its case.
    for (const char* name : { "Manual.English.pdf", "Manual.German.pdf", "Tutorial.English.pdf", "Manual.French.pdf",
             "Notes.txt", "Guide.English.PDF", "Quick_Start.1.2.Guide.English.pdf" })
        write(program / "Documentation" / name, "%PDF-1.4\n");
    GNMenu* menu = GNMenu::create();
    editor()->openDocumentation(menu);
    // The entries come sorted by title. A title is the file name without language and suffix, made
    // readable: "Quick_Start.1.2.Guide.English.pdf" loses ".English.pdf" and becomes "Quick Start
    // 1.2 Guide".
    const struct {
        const char* title;
        const char* file;
    } expected[] = {
        { "Manual", "Documentation/Manual.German.pdf" },
        { "Quick Start 1.2 Guide", "Documentation/Quick_Start.1.2.Guide.English.pdf" },
        { "Tutorial", "Documentation/Tutorial.English.pdf" },
    };
    ASSERT_EQ(menu->getNumberOfItems(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].title);
        GNMenuItem* item = menu->getItemAtIndex(i);
        EXPECT_EQ(utf8(item->getTitle()), expected[i].title);
        EXPECT_EQ(utf8(item->getActionName()), "openDocumentation");
        // The item carries the full path in its arguments, and the action later reads it from
        // there. Were the entry absent or no string, the cast would give null and the comparison
        // would show "(null)".
        auto* path = dynamic_cast<GNString*>(item->getArguments()->getObjectForKey(text("posixPath")));
        EXPECT_EQ(utf8(path), (program / expected[i].file).string());
    }
    // Under English the French and German manuals are both ignored.
    GNLocale::setCurrentLocale(englishToneTitleLocale());
    // A fresh menu, because openDocumentation fills the one it is given and the three German
    // entries are still in the first.
    GNMenu* english = GNMenu::create();
    editor()->openDocumentation(english);
    ASSERT_EQ(english->getNumberOfItems(), 3);
    EXPECT_EQ(utf8(dynamic_cast<GNString*>(english->getItemAtIndex(0)->getArguments()->getObjectForKey(
                  text("posixPath")))),
        (program / "Documentation/Manual.English.pdf").string());
    // A missing folder adds nothing.
    fs::remove_all(program / "Documentation");
    GNMenu* none = GNMenu::create();
    editor()->openDocumentation(none);
    EXPECT_EQ(none->getNumberOfItems(), 0);
}

// The path in a menu item is checked when the action is performed. Just the first row may reach
// the desktop. The ".." row is the subtle one: its text begins with the program folder, yet it
// leads to "Elsewhere.pdf" one level above, so comparing the beginnings of the paths would not be
// enough.
TEST_F(SVSonavireApplicationHelpTest, AManualOpensAsAnEncodedFileAddressOnlyWhenItIsAPdfBesideTheProgram)
{
    write(program / "Documentation" / "Manual.German.pdf", "%PDF-1.4\n");
    write(program / "Documentation" / "Manual.German.PDF", "%PDF-1.4\n");
    write(folder / "Elsewhere.pdf", "%PDF-1.4\n");
    const std::string manual = (program / "Documentation" / "Manual.German.pdf").string();
    const struct {
        const char* what;
        std::string posixPath;  // empty: no "posixPath" in the item
        bool opens;
    } cases[] = {
        { "a manual beside the program", manual, true },
        { "an item without a path", "", false },
        { "a PDF outside the program folder", (folder / "Elsewhere.pdf").string(), false },
        { "a way out through ..", (program / ".." / "Elsewhere.pdf").string(), false },
        { "another suffix", (program / "Documentation" / "Manual.German.PDF").string(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNMenu* menu = GNMenu::create();
        menu->addItemWithTitleAndAction(text("Manual"), text("openDocumentation"));
        GNMenuItem* item = menu->getLastItem();
        // An empty path in the table stands for an argument that is not set at all, rather than
        // one set to an empty string.
        if (!c.posixPath.empty())
            item->getArguments()->setObjectForKey(text(c.posixPath), text("posixPath"));
        GNAction* action = GNAction::createWithName(text("openDocumentation"));
        // The action finds the path through its menu item, so the item must be attached before the
        // action is performed.
        action->setMenuItem(item);
        // The action counts as valid in every row, even where nothing opens: a path that is
        // refused is turned down by performing, not by validating.
        EXPECT_TRUE(editor()->validateAction(text("openDocumentation")));
        editor()->performAction(action);
        // Also empties the record, so an address opened in one row cannot be taken for one of the
        // next.
        const std::vector<std::string> opened = openedAddresses();
        if (c.opens) {
            ASSERT_EQ(opened.size(), 1u);
            // Blanks and "#" of the folder name are escaped: the desktop
            // finds the file itself.
            EXPECT_EQ(opened[0], PlatformShell::makeFileAddress(fs::canonical(manual).string()));
            // "Sonavire 1.5 #2" becomes "Sonavire%201.5%20%232": each blank turns into %20 and "#"
            // into %23, followed by the plain 2. An unescaped "#" would start the fragment of the
            // address and cut the path short.
            EXPECT_NE(opened[0].find("Sonavire%201.5%20%232"), std::string::npos) << opened[0];
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
}

// A dot survives only between two numbers; a dot with a word on either side becomes a blank, as
// does an underscore. In "Quick_Start.1.2.Guide" just the dot between 1 and 2 stays. In
// "Guide.10.x.3" the "x" touches two of the dots and "Guide" the third, so none is left.
TEST_F(SVSonavireApplicationHelpTest, DisplayNamesKeepTheDotsOfVersionNumbersOnly)
{
    const struct {
        const char* name;
        const char* display;
    } cases[] = {
        { "Version_2.0.1", "Version 2.0.1" },                   // a version after a word
        { "a.b", "a b" },                                       // dots between words become blanks
        { "1.2", "1.2" },                                       // only numbers
        { "Quick_Start.1.2.Guide", "Quick Start 1.2 Guide" },  // a version between words
        { "Guide.10.x.3", "Guide 10 x 3" },                     // numbers split by a word stay apart
        { "Release_7", "Release 7" },                           // a number without dots
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8(editor()->makeDisplayName(text(c.name))), c.display) << c.name;
    EXPECT_EQ(editor()->makeDisplayName(nullptr), nullptr);
}

// The argument is ignored, even null, and the same list object comes back each time, which is why
// pointers are compared.
TEST_F(SVSonavireApplicationHelpTest, TheHelpActionListIsOneListWhateverSetIsAskedFor)
{
    GNList* list = editor()->getHelpActionSets(text("any"));
    EXPECT_EQ(editor()->getHelpActionSets(nullptr), list);
    EXPECT_EQ(editor()->getHelpActionSets(text("other")), list);
    const char* expected[] = { "GNOpenPreferencesPanel", "SVShowTransportBarAction", "SVShowGlobalOffsetsPanelAction",
        "SVShowFileBrowserAction", "SVShowFileBrowserAndSelectTourFolderAction" };
    ASSERT_EQ(list->getCount(), 6);
    // The first entry is a marker object, recognized by its identity and not by its text. The five
    // action names follow it, hence the six entries and the "i + 1" below.
    EXPECT_EQ(list->getObjectAtIndex(0), SVSonavireApplication::getHelpLinkParametersMarker());
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(utf8(static_cast<GNString*>(list->getObjectAtIndex(i + 1))), expected[i]);
}

// Covers the two cases without chapters: no slides folder at all, where neither key does anything,
// and slides without "Chapters.txt", where Tab works but a digit does not.
TEST_F(SVSonavireApplicationHelpTest, DigitsAndTabOpenTheSlideShowOnlyWhileTheKeyIsFreeAndTheSlidesAllowIt)
{
    auto digit = [](char16_t c) {
        return GNEvent::createKeyEvent(GNEventTypeKeyDown, GNString::createWithCharacters(&c, 1), 0, c);
    };
    GNEvent* tab = GNEvent::createKeyEvent(GNEventTypeKeyDown, text("\t"), 0, 9);
    // Without a slides folder nothing opens.
    editor()->handleEvent(digit(u'5'));
    editor()->handleEvent(tab);
    EXPECT_EQ(editor()->slideShowRuns, 0);

    write(program / "Slides" / "01.png", tinyPng());
    write(program / "Slides" / "02.png", tinyPng());
    // Slides without chapters: the digit 5 goes to the shell; Tab opens
    // the show at the next picture.
    editor()->handleEvent(digit(u'5'));
    EXPECT_EQ(editor()->slideShowRuns, 0);
    EXPECT_FALSE(editor()->hasSlideChapters());
    EXPECT_TRUE(editor()->handleEvent(tab));
    EXPECT_EQ(editor()->slideShowRuns, 1);
    // On the first opening, the next picture is the first one, so the index is 0.
    EXPECT_EQ(editor()->getPictureViewer()->getCurrentIndex(), 0);
}

TEST_F(SVSonavireApplicationHelpTest, ADigitTypedIntoTextOrBoundToAnActionKeepsItsMeaning)
{
    write(program / "Slides" / "01.png", tinyPng());
    write(program / "Slides" / "02.png", tinyPng());
    // Each line names the picture that starts a chapter, so the digit 2 stands for the second
    // line, "02.png", which has index 1 among the pictures.
    write(program / "Slides" / "Chapters.txt", "01.png\n02.png\n");
    auto digit = [](char16_t c, int32_t flags = 0) {
        return GNEvent::createKeyEvent(GNEventTypeKeyDown, GNString::createWithCharacters(&c, 1), flags, c);
    };
    ASSERT_TRUE(editor()->hasSlideChapters());
    // A free digit opens the show at its chapter.
    EXPECT_TRUE(editor()->handleEvent(digit(u'2')));
    EXPECT_EQ(editor()->slideShowRuns, 1);
    EXPECT_EQ(editor()->getPictureViewer()->getCurrentIndex(), 1);

    // A key the user bound to an action (the keypad's 1) is that action's.
    GNEvent* keypadOne = digit(u'1', 0x20);
    // The shortcut is bound to the event with its flags, so the same event has to be sent below
    // for the binding to apply.
    GNShortCutHandler::getSharedShortCutHandler()->setShortCut(keypadOne, text("SVNoSuchTestAction"));
    editor()->handleEvent(digit(u'1', 0x20));
    EXPECT_EQ(editor()->slideShowRuns, 1);
    // Had the digit reached the slide show, chapter 1 would have moved the index to 0. Staying at
    // 1 shows that the viewer was left alone.
    EXPECT_EQ(editor()->getPictureViewer()->getCurrentIndex(), 1);

    // A digit typed into a text field stays there.
    GNRef<GNWindowController> controller = GNWindowController::allocAndInit().get();
    controller->createWindowWithStyle(GNWindowStyleClosable | GNWindowStyleTopLevel);
    GNWindow* window = controller->getWindow();
    ASSERT_NE(window, nullptr);
    GNTextField* field = GNTextField::create();
    field->setFrame(10, 10, 100, 20);
    field->setEditable(true);
    window->addView(field);
    // The field has to be in the window and the window has to be the key window first: the editor
    // decides by the key window's first responder whether a digit is text.
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(window->makeFirstResponder(field));
    ASSERT_EQ(editor()->getKeyWindow(), window);
    EXPECT_TRUE(editor()->keyWindowTakesText());
    // Flags are 0 here, unlike the event bound above, so this checks the text field and not the
    // shortcut.
    editor()->handleEvent(digit(u'1'));
    EXPECT_EQ(editor()->slideShowRuns, 1);
    controller->close();
}

TEST_F(SVSonavireApplicationHelpTest, TheHelpMenuListsWhatLiesBesideTheProgram)
{
    write(program / "Documentation" / "Manual.German.pdf", "%PDF-1.4\n");
    write(program / "Tour" / "index.html");
    write(program / "Tutorials" / "First Steps" / "index.html");
    write(program / "Tutorials" / "Unfinished" / "notes.txt", "");
    write(program / "Slides" / "01.png", tinyPng());
    GNPreferences* preferences = useTestPreferences();
    // Stored preferences are cleared before the editor creates its own, so the menu is built from
    // defaults and the files written above.
    preferences->getDictionary()->removeAllObjects();
    editor()->createPreferences();
    editor()->createMainMenu();
    GNMenuItem* helpItem = editor()->getMainMenu()->getItemWithTitle(text("?"));
    ASSERT_NE(helpItem, nullptr);
    GNMenu* help = helpItem->getSubmenu();
    // Turns the menu into lines that are easy to compare: a separator is "-", and the titles of a
    // submenu follow their item after " / ". The "Report" submenu is left out, so its entries do
    // not matter here.
    std::vector<std::string> titles;
    for (int32_t i = 0; i < help->getNumberOfItems(); ++i) {
        GNMenuItem* item = help->getItemAtIndex(i);
        std::string line = item->isSeparatorItem() ? "-" : utf8(item->getTitle());
        if (GNMenu* submenu = item->getSubmenu())
            for (int32_t j = 0; j < submenu->getNumberOfItems() && line != "Report"; ++j)
                line += " / " + utf8(submenu->getItemAtIndex(j)->getTitle());
        titles.push_back(line);
    }
    // Only the first six entries are fixed by this test, so more may follow them. "Unfinished" has
    // no page and must not appear beside "First Steps".
    ASSERT_GE(titles.size(), 6u);
    EXPECT_EQ(titles[0], "Info");
    EXPECT_EQ(titles[1], "Documentation / Manual");
    EXPECT_EQ(titles[2], "Show Experience Tour");
    EXPECT_EQ(titles[3], "Tutorials / First Steps");
    EXPECT_EQ(titles[4], "-");
    EXPECT_EQ(titles[5], "Show Slide Show");
    for (const char* name : { "SVShowExperienceTourAction", "SVShowSlideShowAction", "SVOpenTutorialAction",
             "SVShowManualAction", "openDocumentation" })
        EXPECT_TRUE(editor()->validateAction(text(name))) << name;
}

TEST_F(SVSonavireApplicationHelpTest, ANewerDefinitionFileIsOpenedOnlyWhenTheUserTriesIt)
{
    // The file is never written: the question needs just the path, and its last part, "Flute.svd",
    // appears in the message.
    GNFilePath* path = GNFilePath::createWithPosixPath(text((folder / "Phrases" / "Flute.svd").string()));
    const struct {
        int32_t answer;
        bool opens;
    } cases[] = { { 0, true }, { 1, false } };
    for (const auto& c : cases) {
        // Alerts pile up in the list, so it is emptied to let the check below expect exactly one
        // for this answer.
        editor()->alerts.clear();
        editor()->alertAnswer = c.answer;
        EXPECT_EQ(editor()->askOpenNewerDefinition(path), c.opens);
        ASSERT_EQ(editor()->alerts.size(), 1u);
        EXPECT_EQ(editor()->alerts[0],
            "Open | The SVD File Flute.svd was written by a newer version of Sonavire. | Try to Open SVD | Cancel | ");
    }
}

TEST_F(SVSonavireApplicationHelpTest, TheHelpComesBackAtTheNextStartOnlyWhenItWasLeftOpen)
{
    write(program / "Tour" / "English.lproj" / "index.html");
    GNPreferences* preferences = useTestPreferences();
    preferences->getDictionary()->removeAllObjects();
    editor()->createPreferences();
    // Sends the notification of the end straight to the editor. It stores its state as it would
    // when quitting, yet stays usable for the next step.
    auto terminate = [this] {
        GNOwned<GNNotification> notification = GNNotification::allocAndInit();
        notification->setName(text("GNApplicationWillTerminateNotification"));
        editor()->handleNotification(notification.get());
    };
    // A first start shows the tour, from the top-left corner.
    editor()->showInitialOnlineHelp();
    SVOnlineHelp* help = SVOnlineHelp::getSharedInstanceIfAny();
    ASSERT_NE(help, nullptr);
    ASSERT_NE(help->getWindow(), nullptr);
    EXPECT_TRUE(help->getWindow()->isVisible());
    EXPECT_EQ(relative(help->getHelpFile()), "Tour/English.lproj/index.html");
    // The view may open the tour's pages.
    ASSERT_NE(GNHtmlView::getHelpFolders(), nullptr);
    EXPECT_EQ(GNHtmlView::getHelpFolders()->getCount(), 1);
    terminate();
    // The preference records whether the help is visible at the end. Below, the same instance
    // still exists but is hidden, and the stored value turns to false.
    EXPECT_TRUE(preferences->getBoolForKey(text("SVShowInitialOnlineHelp")));
    // Closed before the end: the next start shows nothing.
    help->getWindow()->orderOut();
    terminate();
    EXPECT_FALSE(preferences->getBoolForKey(text("SVShowInitialOnlineHelp")));
    // The hidden instance must go before the second start is played through; otherwise the null
    // check below would find the old one and say nothing about the start.
    SVOnlineHelp::releaseSharedInstance();
    editor()->showInitialOnlineHelp();
    EXPECT_EQ(SVOnlineHelp::getSharedInstanceIfAny(), nullptr);
    // "Show Experience Tour" opens it whatever the preference.
    editor()->performAction(GNAction::createWithName(text("SVShowExperienceTourAction")));
    ASSERT_NE(SVOnlineHelp::getSharedInstanceIfAny(), nullptr);
    EXPECT_TRUE(SVOnlineHelp::getSharedInstanceIfAny()->getWindow()->isVisible());
}

// Closing takes the window away from the viewer but keeps the viewer itself, so the same pointer
// is used before and after. The second opening has to make a window again, show the first picture
// in it and run the show a second time.
TEST_F(SVSonavireApplicationHelpTest, ASlideShowClosedFromItsMenuOpensAgain)
{
    write(program / "Slides" / "01.png", tinyPng());
    editor()->showSlideShow();
    SVPictureViewer* viewer = editor()->getPictureViewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_NE(viewer->getWindow(), nullptr);
    EXPECT_EQ(editor()->slideShowRuns, 1);
    viewer->close();
    EXPECT_EQ(viewer->getWindow(), nullptr);
    editor()->performAction(GNAction::createWithName(text("SVShowSlideShowAction")));
    ASSERT_NE(viewer->getWindow(), nullptr);
    EXPECT_TRUE(viewer->getWindow()->isVisible());
    EXPECT_EQ(viewer->getImageView()->getImage(), viewer->getImages()->getObjectAtIndex(0));
    EXPECT_EQ(editor()->slideShowRuns, 2);
}

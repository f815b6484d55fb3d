// The Setup sheet and the agreement sheet over the instrument's main window on
// the headless display: adding soundbank files (other kinds, damaged banks,
// banks installed already, banks with an agreement), the agreement queue and
// its decisions, the agreement's size limit, the colours offered and taken,
// deleting with its confirmation, sorting, reordering and re-locating moved
// files.
#include "Orvo/OVAgreementController.h"
#include "Orvo/OVApplication.h"
#include "Orvo/OVBrowser.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVPreferences.h"
#include "Orvo/OVProcessorController.h"
#include "Orvo/OVProgram.h"
#include "Orvo/OVSetupController.h"
#include "Orvo/OVSoundbank.h"
#include "tools/OVSoundbankWriter.h"

#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNFoundation/GNArchivePacker.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAlertPanel.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDialogs.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/Orvo/support/SkinFolderApplication.h"
#include "tests/support/AlertAnswerer.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

GNString* text(const std::string& bytes)
{
    return GNString::createWithCString(bytes.c_str());
}

std::string textOf(GNObject* value)
{
    auto* string = dynamic_cast<GNString*>(value);
    return string ? string->getUTF8String() : std::string("<not a text>");
}

// Counts the configuration notifications that reach it.
class ConfigurationObserver : public GNObject {
    GN_DECLARE_CLASS(ConfigurationObserver)
public:
    void handleNotification(GNNotification*) override { ++heard; }
    int32_t heard = 0;
};

// The instrument's own alert for a file that does not load, as the
// application installs it at start-up.
void showSoundbankAlert(GNString* message, GNString* button)
{
    GNApplication::runAlertPanel(nullptr, message, button, nullptr, nullptr);
}

class SetupSheetTest : public InstrumentWindowTest {
protected:
    void SetUp() override
    {
        InstrumentWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        OVSetupController::classDescription();
        OVAgreementController::classDescription();
        preferences = useTestPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->setObjectForKey(nullptr, OVPreferences::getSoundbanksKey());
        preferences->setObjectForKey(nullptr, text("OVDefaultColorName"));
        OVSoundbank::setAlertFunction(&showSoundbankAlert);
        instrument = OVInstrument::allocAndInit();
        panel = GNAudioProcessorPanel::openPanelForProcessor(instrument);
        controller = dynamic_cast<OVProcessorController*>(panel->getController());
        ASSERT_NE(controller, nullptr);
        observer = ConfigurationObserver::allocAndInit();
        GNNotificationCenter::getDefaultCenter()->addObserver(
            observer.get(), text("OVSoundbankConfigurationChangedNotification"), nullptr);
    }

    void TearDown() override
    {
        GNNotificationCenter::getDefaultCenter()->removeObserver(observer.get(), nullptr, nullptr);
        OVSoundbank::setAlertFunction(nullptr);
        if (GNAudioProcessorPanel* open = GNAudioProcessorPanel::getPanelForProcessor(instrument))
            open->getWindow()->orderOut();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        observer.reset();
        instrument.reset();
        InstrumentWindowTest::TearDown();
    }

    OVApplication* instrumentApplication() { return static_cast<OVApplication*>(application); }

    // A soundbank file packed from a folder holding its "/Info.plist"
    // (identifier, title, and the colour when given) and, when given, its
    // "agreement.txt".
    std::string buildBank(const std::string& fileName, const std::string& identifier,
        const std::optional<std::string>& agreement = std::nullopt, GNObject* colour = nullptr)
    {
        const fs::path content = folder / ("content-" + identifier + "-" + fileName);
        fs::create_directories(content);
        OVSoundbankWriter::writeInfo(content.string(), identifier, fileName, colour);
        if (agreement)
            OVSoundbankWriter::writeAgreement(content.string(), *agreement);
        fs::create_directories(folder / "banks");
        const fs::path bank = folder / "banks" / fileName;
        GNArchivePacker::pack(content.string(), bank.string());
        return bank.string();
    }

    OVSetupController* showSetup()
    {
        send("setup");
        OVSetupController* setup = controller->getSetupController();
        EXPECT_EQ(shownSheet(), setup ? setup->getView() : nullptr);
        return setup;
    }

    void send(const char* name, GNResponder* to = nullptr)
    {
        (to ? to : controller)->performAction(GNAction::createWithName(text(name)));
    }

    GNView* shownSheet() { return panel->getWindow()->getRootView()->getSheetView(); }

    // The alerts' messages shown while the paths were added.
    std::vector<std::string> addPaths(const std::vector<std::string>& paths)
    {
        GNList* list = GNList::create();
        for (const std::string& path : paths)
            list->addObject(text(path));
        return AlertAnswerer::messagesDuring(0, [&] { controller->getSetupController()->addSoundbankPaths(list); });
    }

    // The installed banks' file names, in order.
    std::vector<std::string> installedNames()
    {
        std::vector<std::string> names;
        GNList* banks = instrumentApplication()->getSoundbanks();
        for (int32_t i = 0; i < banks->getCount(); ++i)
            names.push_back(textOf(
                static_cast<OVSoundbank*>(banks->getObjectAtIndex(i))->getSourceFilePosixPath()->getLastPathComponent()));
        return names;
    }

    // The stored list's file names, in order.
    std::vector<std::string> storedNames()
    {
        std::vector<std::string> names;
        auto* stored = dynamic_cast<GNList*>(preferences->getObjectForKey(OVPreferences::getSoundbanksKey()));
        for (int32_t i = 0; stored && i < stored->getCount(); ++i) {
            auto* entry = static_cast<GNDictionary*>(stored->getObjectAtIndex(i));
            names.push_back(fs::path(textOf(entry->getObjectForKey(text("path")))).filename().string());
        }
        return names;
    }

    // The file names of the banks selected in the sheet's table.
    std::vector<std::string> selectedNames()
    {
        std::vector<std::string> names;
        GNList* selected = controller->getSetupController()->getSoundBanks()->getSelectedObjects();
        for (int32_t i = 0; selected && i < selected->getCount(); ++i)
            names.push_back(textOf(
                static_cast<OVSoundbank*>(selected->getObjectAtIndex(i))->getSourceFilePosixPath()->getLastPathComponent()));
        return names;
    }

    // The file names of the banks waiting on the agreement sheet.
    std::vector<std::string> queuedNames()
    {
        std::vector<std::string> names;
        GNList* queue = controller->getAgreementController()->getSoundbankQueue();
        for (int32_t i = 0; i < queue->getCount(); ++i)
            names.push_back(textOf(
                static_cast<OVSoundbank*>(queue->getObjectAtIndex(i))->getSourceFilePosixPath()->getLastPathComponent()));
        return names;
    }

    int32_t postedConfigurationChanges()
    {
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        const int32_t heard = observer->heard;
        observer->heard = 0;
        return heard;
    }

    // Nothing installed, queued or shown.
    void forgetEverything()
    {
        if (shownSheet())
            panel->getWindow()->getRootView()->endSheet();
        instrumentApplication()->getSoundbanks()->removeAllObjects();
        instrumentApplication()->getPendingSoundbanks()->removeAllObjects();
        controller->getAgreementController()->getSoundbankQueue()->removeAllObjects();
        OVPreferences::storeSoundbanks();
        postedConfigurationChanges();
    }

    std::string agreementShown()
    {
        GNTextView* view = controller->getAgreementController()->getTextView();
        return view ? textOf(view->getString()) : "<no text view>";
    }

    TemporaryFolder folder;
    GNPreferences* preferences = nullptr;
    GNRef<OVInstrument> instrument;
    GNAudioProcessorPanel* panel = nullptr;
    OVProcessorController* controller = nullptr;
    GNRef<ConfigurationObserver> observer;
};

} // namespace

GN_DEFINE_CLASS(ConfigurationObserver, GNObject) { }

// "Setup" brings the sheet with its table and settings, "OK" takes it away;
// the agreement sheet's text only shows.
TEST_F(SetupSheetTest, TheSheetsConnectTheirControls)
{
    OVSetupController* setup = showSetup();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->getView()->getFrame().size.width, 650);
    EXPECT_EQ(setup->getView()->getFrame().size.height, 560);
    ASSERT_NE(setup->getSoundBanksTableView(), nullptr);
    ASSERT_NE(setup->getSoundBanks(), nullptr);
    ASSERT_NE(setup->getAutosyncTempoButton(), nullptr);
    ASSERT_NE(setup->getColorPopUpButton(), nullptr);
    ASSERT_NE(setup->getDisplayModePopUpButton(), nullptr);
    EXPECT_EQ(setup->getValueMatrix(), nullptr) << "the sheet shows no parameter rows";
    GNTableView* table = setup->getSoundBanksTableView();
    EXPECT_TRUE(table->isMultipleSelectionAllowed());
    EXPECT_TRUE(table->isDropEnabled());
    EXPECT_TRUE(table->isRowReorderingAllowed());
    ASSERT_EQ(table->getNumberOfColumns(), 1);
    GNTableColumn* paths = table->getColumnAtIndex(0);
    EXPECT_EQ(textOf(paths->getTitle()), "Path");
    // The one column fills the table; it never gets narrower than 351.
    EXPECT_EQ(paths->getMinWidth(), 351);
    EXPECT_EQ(paths->getMaxWidth(), 4000);
    EXPECT_FALSE(paths->isEditable());
    EXPECT_EQ(setup->getSoundBanks()->getDelegate(), setup);
    GNPopUpButton* modes = setup->getDisplayModePopUpButton();
    ASSERT_EQ(modes->getItemCount(), 3);
    EXPECT_EQ(textOf(modes->getItemTitleAtIndex(2)), "Wavenotes");

    send("closeSheet", setup);
    EXPECT_EQ(shownSheet(), nullptr);
    // Shown again, it is the same sheet.
    EXPECT_EQ(showSetup(), setup);
    send("closeSheet", setup);

    controller->showAgreementSheet(nullptr);
    OVAgreementController* agreement = controller->getAgreementController();
    EXPECT_EQ(shownSheet(), agreement->getView());
    ASSERT_NE(agreement->getTextView(), nullptr);
    EXPECT_FALSE(agreement->getTextView()->isEditable());
    EXPECT_EQ(agreementShown(), "") << "nothing queued, nothing shown";
}

// Adding files: other kinds are skipped without a word, a damaged bank and
// a bank installed already each get their alert with the path, a bank with
// an agreement waits for the agreement sheet while the others are installed,
// selected and stored at once.
TEST_F(SetupSheetTest, AddedFilesAreInstalledQueuedOrRefusedWithTheirPath)
{
    const std::string plain = buildBank("plain.tessel", "org.example.plain");
    const std::string second = buildBank("second.tessel", "org.example.second");
    const std::string agreed = buildBank("agreed.tessel", "org.example.agreed", std::string("Terms of the agreed bank.\n"));
    const std::string copy = (folder / "copy.tessel").string();
    fs::copy_file(plain, copy);
    const std::string notes = (folder / "notes.txt").string();
    fs::copy_file(plain, notes);
    const std::string damaged = (folder / "damaged.tessel").string();
    OVSoundbankWriter::writeFile(damaged, std::string(4096, 'Z'));

    struct Case {
        const char* name;
        std::vector<std::string> installedBefore;
        std::vector<std::string> added;
        std::vector<std::string> alerts;
        std::vector<std::string> installed;
        std::vector<std::string> queued;
    };
    const Case cases[] = {
        { "one bank", {}, { plain }, {}, { "plain.tessel" }, {} },
        { "two banks, both selected", {}, { plain, second }, {}, { "plain.tessel", "second.tessel" }, {} },
        { "another extension", {}, { notes }, {}, {}, {} },
        { "a damaged bank", {}, { damaged, plain },
            { "The soundbank '" + damaged + "' is not loadable !" }, { "plain.tessel" }, {} },
        { "the same bank again", { plain }, { plain }, { "The soundbank '" + plain + "' is already registered !" },
            { "plain.tessel" }, {} },
        { "a copy of an installed bank", { plain }, { copy },
            { "The soundbank '" + copy + "' is already registered !" }, { "plain.tessel" }, {} },
        { "one with an agreement, one without", {}, { agreed, second }, {}, { "second.tessel" },
            { "agreed.tessel" } },
    };
    OVSetupController* setup = showSetup();
    ASSERT_NE(setup, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetEverything();
        if (!c.installedBefore.empty()) {
            addPaths(c.installedBefore);
            postedConfigurationChanges();
        }
        if (!shownSheet())
            send("setup");
        EXPECT_EQ(addPaths(c.added), c.alerts);
        EXPECT_EQ(installedNames(), c.installed);
        EXPECT_EQ(storedNames(), c.installed);
        EXPECT_EQ(queuedNames(), c.queued);
        EXPECT_EQ(postedConfigurationChanges(), 1);
        if (c.queued.empty()) {
            EXPECT_EQ(shownSheet(), setup->getView());
            // What was added now is selected, else the first bank.
            std::vector<std::string> selected = c.installed;
            if (c.installed.size() == c.installedBefore.size())
                selected.resize(std::min<size_t>(selected.size(), 1));
            EXPECT_EQ(selectedNames(), selected);
        } else {
            EXPECT_EQ(shownSheet(), controller->getAgreementController()->getView());
            EXPECT_EQ(agreementShown(), "Terms of the agreed bank.\n");
        }
    }
}

// Three banks with agreements show one after the other in the order they
// were added; only accepted banks are installed, and the Setup sheet comes
// back, with the bank selected, only when the last decision accepts.
TEST_F(SetupSheetTest, QueuedAgreementsShowInOrderAndOnlyAcceptedBanksAreInstalled)
{
    const std::vector<std::string> banks = {
        buildBank("first.tessel", "org.example.first", std::string("First terms.\n")),
        buildBank("second.tessel", "org.example.second", std::string("Second terms.\n")),
        buildBank("third.tessel", "org.example.third", std::string("Third terms.\n")),
    };
    const std::vector<std::string> texts = { "First terms.\n", "Second terms.\n", "Third terms.\n" };
    struct Case {
        const char* name;
        std::vector<const char*> decisions;
        std::vector<std::string> installed;
        bool setupBack;
    };
    const Case cases[] = {
        { "the first accepted", { "accept", "acceptNot", "acceptNot" }, { "first.tessel" }, false },
        { "the last accepted", { "acceptNot", "acceptNot", "accept" }, { "third.tessel" }, true },
        { "all accepted", { "accept", "accept", "accept" }, { "first.tessel", "second.tessel", "third.tessel" }, true },
        { "none accepted", { "acceptNot", "acceptNot", "acceptNot" }, {}, false },
    };
    OVSetupController* setup = showSetup();
    ASSERT_NE(setup, nullptr);
    OVAgreementController* agreement = controller->getAgreementController();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetEverything();
        send("setup");
        EXPECT_TRUE(addPaths(banks).empty());
        EXPECT_TRUE(installedNames().empty());
        EXPECT_EQ(postedConfigurationChanges(), 1);
        int32_t accepted = 0;
        for (size_t i = 0; i < c.decisions.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(shownSheet(), agreement->getView());
            EXPECT_EQ(agreementShown(), texts[i]);
            send(c.decisions[i], agreement);
            accepted += std::string(c.decisions[i]) == "accept" ? 1 : 0;
        }
        EXPECT_EQ(installedNames(), c.installed);
        EXPECT_EQ(storedNames(), c.installed);
        EXPECT_EQ(postedConfigurationChanges(), accepted > 0 ? 1 : 0) << "posted when idle, once";
        EXPECT_TRUE(queuedNames().empty());
        if (c.setupBack) {
            EXPECT_EQ(shownSheet(), setup->getView());
            EXPECT_EQ(selectedNames(), c.installed) << "the banks accepted now are selected";
            EXPECT_TRUE(instrumentApplication()->getPendingSoundbanks()->getCount() == 0);
        } else {
            EXPECT_EQ(shownSheet(), nullptr);
        }
    }
}

// "agreement.txt" is shown up to 1 MiB; a longer one shows an empty text,
// and so does one that is no readable file.
TEST_F(SetupSheetTest, TheAgreementShowsOnlyUpToTheSizeLimit)
{
    const auto filled = [](int64_t size) {
        std::string content(static_cast<size_t>(size), 'a');
        for (size_t i = 79; i < content.size(); i += 80)
            content[i] = '\n';
        return content;
    };
    struct Case {
        const char* name;
        int64_t size;
        bool shown;
    };
    const Case cases[] = {
        { "a short text", 120, true },
        { "exactly the limit", OVSoundbank::kAgreementSizeLimit, true },
        { "one byte over the limit", OVSoundbank::kAgreementSizeLimit + 1, false },
    };
    showSetup();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetEverything();
        send("setup");
        const std::string content = filled(c.size);
        const std::string name = "long" + std::to_string(index++) + ".tessel";
        addPaths({ buildBank(name, "org.example." + std::to_string(index), content) });
        ASSERT_EQ(queuedNames(), std::vector<std::string> { name });
        const std::string shown = agreementShown();
        if (c.shown) {
            EXPECT_EQ(shown.size(), content.size());
        } else {
            EXPECT_EQ(shown, "");
        }
        // Accepting installs it all the same.
        send("accept", controller->getAgreementController());
        EXPECT_EQ(installedNames(), std::vector<std::string> { name });
    }
}

// The pop-up offers "green" and the installed banks' colours that have a
// skin; choosing one repaints in that skin and stores it.
TEST_F(SetupSheetTest, TheColourPopUpOffersSkinnedBankColoursAndStoresTheChoice)
{
    struct Case {
        const char* name;
        std::vector<const char*> colours;  // one bank for each
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        { "no bank", {}, { "green" } },
        { "a bank in blue", { "blue" }, { "blue", "green" } },
        { "a colour without a skin", { "purple" }, { "green" } },
        { "blue twice and red", { "blue", "red", "blue" }, { "blue", "green", "red" } },
    };
    OVSetupController* setup = showSetup();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetEverything();
        send("setup");
        std::vector<std::string> paths;
        for (const char* colour : c.colours) {
            ++index;
            paths.push_back(buildBank("bank" + std::to_string(index) + ".tessel", "org.example.colour" + std::to_string(index),
                std::nullopt, text(colour)));
        }
        addPaths(paths);
        std::vector<std::string> offered;
        GNPopUpButton* popUp = setup->getColorPopUpButton();
        for (int32_t i = 0; i < popUp->getItemCount(); ++i)
            offered.push_back(textOf(popUp->getItemTitleAtIndex(i)));
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(textOf(popUp->getTitle()), "green") << "the current colour shows";
    }
    // A bank whose colour is no name offers nothing more.
    forgetEverything();
    send("setup");
    addPaths({ buildBank("listed.tessel", "org.example.listed", std::nullopt,
        GNList::createWithObjects(text("blue"))) });
    EXPECT_EQ(setup->getColorPopUpButton()->getItemCount(), 1);

    addPaths({ buildBank("blue.tessel", "org.example.blue", std::nullopt, text("blue")) });
    GNPopUpButton* popUp = setup->getColorPopUpButton();
    popUp->setStringValue(text("blue"));
    popUp->sendAction();
    EXPECT_EQ(textOf(instrumentApplication()->getColorName()), "blue");
    EXPECT_EQ(textOf(GNAppearance::getCurrentAppearance()->getIdentifier()), "com.fernquist.tessel.blue");
    EXPECT_EQ(textOf(preferences->getObjectForKey(text("OVDefaultColorName"))), "blue");
    // Once the change is announced, the window's logos come from the blue skin.
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    for (const auto& [button, image] : { std::pair { "LogoLeft", "logo_tessel" }, std::pair { "LogoRight", "logo_wave" } }) {
        SCOPED_TRACE(button);
        auto* logo = dynamic_cast<GNButton*>(controller->getNameTable()->getObjectForKey(text(button)));
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logo->getImage(), GNAppearance::getCurrentAppearance()->getImageNamed(text(image)));
    }
    // Shown again, the sheet shows the stored colour.
    send("closeSheet", setup);
    send("setup");
    EXPECT_EQ(textOf(setup->getColorPopUpButton()->getTitle()), "blue");
    instrumentApplication()->setColorName(text("green"));
}

// "Delete" asks first: "Cancel" keeps list, table and store as they were;
// "Delete" removes the selected banks, stores and announces it.
TEST_F(SetupSheetTest, DeletingAsksFirstAndACancelledDeleteKeepsEverything)
{
    const std::vector<std::string> banks
        = { buildBank("a.tessel", "org.example.a"), buildBank("b.tessel", "org.example.b"),
              buildBank("c.tessel", "org.example.c") };
    struct Case {
        const char* name;
        int32_t button;
        std::vector<std::string> left;
        int32_t posted;
    };
    const Case cases[] = {
        { "cancelled", 0, { "a.tessel", "b.tessel", "c.tessel" }, 0 },
        { "confirmed", 1, { "a.tessel", "c.tessel" }, 1 },
    };
    OVSetupController* setup = showSetup();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetEverything();
        send("setup");
        addPaths(banks);
        postedConfigurationChanges();
        GNDisplayGroup* group = setup->getSoundBanks();
        group->selectObject(instrumentApplication()->getSoundbanks()->getObjectAtIndex(1));
        EXPECT_TRUE(setup->validateAction(text("performDeleteSoundbanks")));
        const std::vector<std::string> asked
            = AlertAnswerer::messagesDuring(c.button, [&] { send("performDeleteSoundbanks", setup); });
        EXPECT_EQ(asked, std::vector<std::string> { "Do you want really delete the selected soundbanks ?" });
        EXPECT_EQ(installedNames(), c.left);
        EXPECT_EQ(storedNames(), c.left);
        EXPECT_EQ(group->getDisplayedObjects()->getCount(), static_cast<int32_t>(c.left.size()));
        EXPECT_EQ(setup->getSoundBanksTableView()->getNumberOfRows(), static_cast<int32_t>(c.left.size()));
        EXPECT_EQ(postedConfigurationChanges(), c.posted);
    }
}

// Sorting orders by file name whatever the folders, stores and posts
// nothing; rows moved in the table give the list their order, stored and
// announced.
TEST_F(SetupSheetTest, SortingStoresWithoutAnnouncingAndMovedRowsAreAnnounced)
{
    std::vector<std::string> banks;
    for (const char* name : { "c", "a", "b" }) {
        const fs::path place = folder / (std::string("in-") + (name[0] == 'a' ? "z" : name));
        fs::create_directories(place);
        const std::string built = buildBank(std::string(name) + ".tessel", std::string("org.example.sort.") + name);
        fs::rename(built, place / (std::string(name) + ".tessel"));
        banks.push_back((place / (std::string(name) + ".tessel")).string());
    }
    OVSetupController* setup = showSetup();
    addPaths(banks);
    postedConfigurationChanges();
    ASSERT_EQ(installedNames(), (std::vector<std::string> { "c.tessel", "a.tessel", "b.tessel" }));

    send("performSortSoundbanks", setup);
    EXPECT_EQ(installedNames(), (std::vector<std::string> { "a.tessel", "b.tessel", "c.tessel" }));
    EXPECT_EQ(storedNames(), installedNames());
    EXPECT_EQ(postedConfigurationChanges(), 0);
    EXPECT_EQ(textOf(setup->getSoundBanks()->getDisplayedObjects()->getFirstObject()->getValueForKey(
                  text("sourceFilePosixPath"))),
        banks[1]);

    GNDisplayGroup* group = setup->getSoundBanks();
    group->moveObjects(GNList::createWithObjects(group->getAllObjects()->getObjectAtIndex(2)), 0);
    EXPECT_EQ(installedNames(), (std::vector<std::string> { "c.tessel", "a.tessel", "b.tessel" }));
    EXPECT_EQ(storedNames(), installedNames());
    EXPECT_EQ(postedConfigurationChanges(), 1);
}

// "Reassign Soundbanks" is offered only while a bank is unusable; then the
// folder of the chosen file gives each unusable bank the file of its name,
// but only one of its own identifier: another bank of the same file name is
// not taken.
TEST_F(SetupSheetTest, MovedBanksAreFoundByFileNameAndIdentifier)
{
    PlatformDialogs* dialogs = PlatformDialogs::useBackend("headless");
    ASSERT_NE(dialogs, nullptr);
    OVSetupController* setup = showSetup();
    const std::string strings = buildBank("strings.tessel", "org.example.strings");
    const std::string drums = buildBank("drums.tessel", "org.example.drums");
    addPaths({ strings, drums });
    EXPECT_FALSE(setup->validateAction(text("performReassignSoundbanks")));
    // A double click on a row while all banks are usable asks nothing.
    const size_t asked = dialogs->getRequests().size();
    send("performReassignSoundbanks", setup);
    EXPECT_EQ(dialogs->getRequests().size(), asked);

    // Both files moved away before the program started again: the stored
    // list gives paths and identifiers of banks that do not open. The new
    // folder holds the strings bank and a different bank under the drums'
    // file name.
    const fs::path moved = folder / "moved";
    fs::create_directories(moved);
    fs::rename(strings, moved / "strings.tessel");
    fs::remove(drums);
    const std::string impostor = buildBank("drums-other.tessel", "org.example.other-drums");
    fs::rename(impostor, moved / "drums.tessel");
    GNList* installed = instrumentApplication()->getSoundbanks();
    installed->removeAllObjects();
    for (const auto& [path, identifier] : { std::pair { strings, "org.example.strings" },
             std::pair { drums, "org.example.drums" } }) {
        OVSoundbank* bank = OVSoundbank::create();
        bank->setSourceFilePosixPath(text(path));
        bank->setIdentifier(text(identifier));
        installed->addObject(bank);
    }
    send("OVUpdateSoundbankAction", setup);
    EXPECT_TRUE(setup->validateAction(text("performReassignSoundbanks")));
    GNObject* hint = setup->getSoundBanks()->getDisplayHintForKeyAtIndex(text("sourceFilePosixPath"), 0, false);
    EXPECT_EQ(textOf(hint), "invalidTextColor");
    postedConfigurationChanges();

    dialogs->scriptAnswer({ true, { (moved / "strings.tessel").string() } });
    send("performReassignSoundbanks", setup);
    auto* stringsBank = static_cast<OVSoundbank*>(installed->getObjectAtIndex(0));
    auto* drumsBank = static_cast<OVSoundbank*>(installed->getObjectAtIndex(1));
    EXPECT_EQ(textOf(stringsBank->getSourceFilePosixPath()), (moved / "strings.tessel").string());
    EXPECT_NE(stringsBank->openArchive(), nullptr);
    EXPECT_EQ(textOf(drumsBank->getSourceFilePosixPath()), drums) << "another bank of the file name is not taken";
    EXPECT_EQ(drumsBank->openArchive(), nullptr);
    EXPECT_EQ(setup->getSoundBanks()->getDisplayHintForKeyAtIndex(text("sourceFilePosixPath"), 0, false), nullptr);
    auto* stored = dynamic_cast<GNList*>(preferences->getObjectForKey(OVPreferences::getSoundbanksKey()));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(textOf(static_cast<GNDictionary*>(stored->getObjectAtIndex(0))->getObjectForKey(text("path"))),
        (moved / "strings.tessel").string());
    EXPECT_EQ(postedConfigurationChanges(), 1);
    EXPECT_TRUE(setup->validateAction(text("performReassignSoundbanks"))) << "the drums are still missing";
}

// The switch follows the host's tempo in the program; the display mode is
// stored.
TEST_F(SetupSheetTest, TheTempoSwitchAndTheDisplayModeTakeTheirValues)
{
    OVSetupController* setup = showSetup();
    OVProgram* program = controller->getProgram();
    ASSERT_NE(program, nullptr);
    for (int32_t value : { 0, 1 }) {
        SCOPED_TRACE(value);
        setup->getAutosyncTempoButton()->setIntValue(value);
        setup->getAutosyncTempoButton()->sendAction();
        EXPECT_EQ(program->getFollowsHostTempo(), value == 1);
    }
    OVBrowser* browser = controller->getBrowser();
    ASSERT_NE(browser, nullptr);
    for (int32_t index : { OVBrowser::ShowTitles, OVBrowser::ShowWavenotes, OVBrowser::ShowWaveform }) {
        SCOPED_TRACE(index);
        setup->getDisplayModePopUpButton()->selectItemAtIndex(index);
        setup->getDisplayModePopUpButton()->sendAction();
        EXPECT_EQ(browser->getDisplayMode(), index);
        auto* mode = dynamic_cast<GNNumber*>(preferences->getObjectForKey(text("OVDefaultBrowserDisplayMode")));
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->getIntValue(), index);
    }
    // The sheet shows the browser's mode each time it is refreshed.
    browser->setDisplayMode(OVBrowser::ShowTitles);
    setup->refresh();
    EXPECT_EQ(setup->getDisplayModePopUpButton()->getIntValue(), OVBrowser::ShowTitles);
}

// A main window opened later shows its browser in the stored display mode;
// a stored value that names no mode leaves the browser's own (waveforms
// with notes).
TEST_F(SetupSheetTest, AMainWindowOpenedLaterShowsTheStoredDisplayMode)
{
    struct Case {
        const char* name;
        GNObject* stored;
        int32_t shown;
    };
    const Case cases[] = {
        { "titles", GNNumber::createWithInt(0), OVBrowser::ShowTitles },
        { "waveforms", GNNumber::createWithInt(1), OVBrowser::ShowWaveform },
        { "past the modes", GNNumber::createWithInt(7), OVBrowser::ShowWavenotes },
        { "negative", GNNumber::createWithInt(-1), OVBrowser::ShowWavenotes },
        { "a text", text("1"), OVBrowser::ShowWavenotes },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preferences->setObjectForKey(c.stored, text("OVDefaultBrowserDisplayMode"));
        GNOwned<OVInstrument> other = OVInstrument::allocAndInit();
        GNAudioProcessorPanel* opened = GNAudioProcessorPanel::openPanelForProcessor(other.get());
        ASSERT_NE(opened, nullptr);
        auto* otherController = dynamic_cast<OVProcessorController*>(opened->getController());
        ASSERT_NE(otherController, nullptr);
        ASSERT_NE(otherController->getBrowser(), nullptr);
        EXPECT_EQ(otherController->getBrowser()->getDisplayMode(), c.shown);
        opened->getWindow()->orderOut();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    }
}

// Files dropped on the table from another program are added once the drop
// has finished, at the next pass of the loop, as if chosen in the open
// panel; a drop that holds no paths is refused.
TEST_F(SetupSheetTest, FilesDroppedOnTheTableAreAddedAfterTheDrop)
{
    OVSetupController* setup = showSetup();
    const std::string plain = buildBank("dropped.tessel", "org.example.dropped");
    const std::string notes = (folder / "dropped.txt").string();
    fs::copy_file(plain, notes);
    GNPasteboard* pasteboard = GNPasteboard::getDragPasteboard();
    GNDisplayGroup* group = setup->getSoundBanks();

    pasteboard->clearContents();
    pasteboard->setObjects(GNList::createWithObjects(text("plain text")), text("GNStringPboardType"), 0);
    EXPECT_FALSE(setup->displayGroupAcceptDrop(group, pasteboard, 0, setup->getSoundBanksTableView()));

    pasteboard->clearContents();
    pasteboard->setObjects(GNList::createWithObjects(GNFilePath::createWithPosixPath(text(plain)),
                               GNFilePath::createWithPosixPath(text(notes))),
        text("GNPosixPathPboardType"), 0);
    EXPECT_TRUE(setup->displayGroupAcceptDrop(group, pasteboard, 0, setup->getSoundBanksTableView()));
    EXPECT_TRUE(installedNames().empty()) << "nothing is added while the drop runs";
    dispatchPending();
    EXPECT_EQ(installedNames(), std::vector<std::string> { "dropped.tessel" });
    EXPECT_EQ(selectedNames(), std::vector<std::string> { "dropped.tessel" });
    EXPECT_EQ(postedConfigurationChanges(), 1);
}

/*
 * Tests how GNAppearance fills its registry of looks, takes looks from bundle folders, finds them
 * by title or identifier, and switches and announces the current one. TitledLook writes its
 * activations into the vector gEvents points at, and ChangeListener gathers the senders of the
 * change notification. The fixture owns both records and renews them for each test. Notifications
 * are queued, so a test has to call fireQueuedNotifications() before it looks at the listener.
 * Most tests first ask for the current look, because that question loads the registry.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "tests/GNUserInterface/ImageResourceFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Points at the running fixture's events from SetUp() to TearDown() and is null otherwise, so a
// look that is activated outside a test writes nothing instead of reaching a destroyed vector.
std::vector<std::string>* gEvents = nullptr;

// A look with a title and identifier of its own that writes down when it is
// activated and deactivated. From a bundle it takes its title from
// "Info.plist", which must have one, as skins do.
class TitledLook : public GNAppearance {
    GN_DECLARE_CLASS(TitledLook)
public:
    // Falls back on "Titled" while no title is set, so record() and titles() have a string to
    // read.
    GNString* getTitle() override { return title ? title.get() : GNString::createWithCString("Titled"); }
    GNString* getIdentifier() override { return identifier ? identifier.get() : GNString::createWithCString("Titled"); }
    void activate() override { record("activate"); }
    void deactivate() override { record("deactivate"); }
    void loadFromBundle(GNFilePath* infoPath) override
    {
        GNDictionary* info = GNDictionary::createWithContentsOfFile(infoPath);
        // An unreadable file, a missing key and a value that is not a string all end as null here,
        // and so in the one exception below.
        auto* named = info ? dynamic_cast<GNString*>(info->getObjectForKey(gnStr("title"))) : nullptr;
        if (!named)
            GNException::raiseWithFormat("GNAppearanceException", "'title' is required.");
        title = named;
    }

    void record(const char* what)
    {
        if (gEvents)
            gEvents->push_back(std::string(what) + " " + getTitle()->getUTF8String());
    }

    GNRef<GNString> title;
    GNRef<GNString> identifier;
};

// The bundles written below name this class as text under "classname", so a new name has to be
// changed there too.
GN_DEFINE_CLASS(TitledLook, GNAppearance) { }

// Without an identifier the title serves as both: lookTitled("Other") answers "Other" to either
// question.
TitledLook* lookTitled(const char* title, const char* identifier = nullptr)
{
    TitledLook* look = TitledLook::create();
    look->title = gnStr(title);
    look->identifier = gnStr(identifier ? identifier : title);
    return look;
}

// Counts the appearance changes the notification center delivers.
class ChangeListener : public GNObject {
    GN_DECLARE_CLASS(ChangeListener)
public:
    void handleNotification(GNNotification* notification) override
    {
        senders.push_back(notification->getSender());
    }
    // Bare pointers, compared by identity and not followed; they keep no look alive.
    std::vector<GNObject*> senders;
};

GN_DEFINE_CLASS(ChangeListener, GNObject) { }

class GNAppearanceTest : public ImageResourceTest {
protected:
    void SetUp() override
    {
        ImageResourceTest::SetUp();
        gEvents = &events;
        // Delivers what was queued before this test while the listener is not yet registered, so
        // senders starts without foreign entries.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        listener = ChangeListener::allocAndInit();
        // The null sender lets the listener hear the notification from whichever look sends it.
        GNNotificationCenter::getDefaultCenter()->addObserver(listener.get(), gnStr("GNAppearanceChangedNotification"),
            nullptr);
    }

    // The order matters. The listener leaves the center before it is released, the preferred title
    // is cleared so that it does not choose the next test's look, and gEvents is reset after the
    // last queued notifications, while events still exists.
    void TearDown() override
    {
        GNNotificationCenter::getDefaultCenter()->removeObserver(listener.get(), nullptr, nullptr);
        listener = GNOwned<ChangeListener>();
        if (GNPreferences* preferences = GNPreferences::getSharedPreferences())
            preferences->setObjectForKey(nullptr, gnStr("GNAppearanceTitle"));
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        gEvents = nullptr;
        ImageResourceTest::TearDown();
    }

    // Keeps the registry's order, which the tests compare as the order of loading.
    std::vector<std::string> titles()
    {
        std::vector<std::string> found;
        GNList* looks = GNAppearance::getAppearances();
        for (int32_t i = 0; i < looks->getCount(); ++i)
            found.push_back(static_cast<GNAppearance*>(looks->getObjectAtIndex(i))->getTitle()->getUTF8String());
        return found;
    }

    // Adds the property list's envelope, so info is the bare dict element. The folder's extension
    // is the caller's choice and decides whether the folder counts as a look.
    void writeBundle(const std::string& folder, const std::string& info)
    {
        writeResourceText(folder + "/Info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                + info + "\n</plist>\n");
    }

    std::vector<std::string> events;
    GNOwned<ChangeListener> listener;
};

// Asking for the list does not load it; asking for the current look does. A pointer to the list
// taken earlier stays good, its count going from 0 to 3.
TEST_F(GNAppearanceTest, TheRegistryStartsEmptyAndTheFirstQuestionFillsIt)
{
    GNList* registry = GNAppearance::getAppearances();
    EXPECT_EQ(registry->getCount(), 0);
    GNAppearance* current = GNAppearance::getCurrentAppearance();
    ASSERT_TRUE(current);
    // The same list, filled: the Simple look, the metal look, then the
    // native one, which is the current look.
    EXPECT_EQ(GNAppearance::getAppearances(), registry);
    EXPECT_EQ(titles(), (std::vector<std::string> { "Simple Appearance", "Metal", "Windows" }));
    EXPECT_EQ(textOf(current->getIdentifier()), "WindowsAppearance");
    // The first choice neither activates nor announces.
    EXPECT_TRUE(events.empty());
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_TRUE(listener->senders.empty());
    // Loading again adds nothing.
    GNAppearance::loadAppearances();
    EXPECT_EQ(titles(), (std::vector<std::string> { "Simple Appearance", "Metal", "Windows" }));
}

TEST_F(GNAppearanceTest, BundlesJoinInOrderAndABrokenOneIsNamedInAnAlert)
{
    writeBundle("A.appearance", "<dict><key>classname</key><string>TitledLook</string><key>title</key><string>Ash</string></dict>");
    writeBundle("B.appearance", "<dict><key>classname</key><string>TitledLook</string></dict>");
    writeBundle("C.appearance", "<dict><key>classname</key><string>TitledLook</string><key>title</key><string>Cedar</string></dict>");
    // Skipped without a word of their own: no class, a class that is no
    // look, a class that does not exist, no Info.plist, not a bundle.
    writeBundle("D.appearance", "<dict><key>title</key><string>Nameless</string></dict>");
    writeBundle("E.appearance", "<dict><key>classname</key><string>GNTask</string></dict>");
    writeBundle("F.appearance", "<dict><key>classname</key><string>NoSuchLook</string></dict>");
    writeResourceText("G.appearance/readme.txt", "no Info.plist");
    // Complete but for its extension: "Hazel" is missing from the titles expected below.
    writeBundle("H.skin", "<dict><key>classname</key><string>TitledLook</string><key>title</key><string>Hazel</string></dict>");
    LogCapture log;
    // Set before the load, because B's alert comes up inside getCurrentAppearance().
    answerNextAlert(0);
    GNAppearance::getCurrentAppearance();
    EXPECT_EQ(GNAlertPanel::getCurrentAlertWindow(), nullptr);
    // The bundles follow the three built-in looks in the order of their names, and B's failure
    // does not keep C from loading.
    EXPECT_EQ(titles(), (std::vector<std::string> { "Simple Appearance", "Metal", "Windows", "Ash", "Cedar" }));
    // Put together from the bundle's path and from the reason and name of the exception that
    // TitledLook::loadFromBundle() raises.
    std::string alert = "Alert \"Appearance\": Cannot load " + pathOf("B.appearance")
        + ": 'title' is required. (GNAppearanceException)";
    EXPECT_TRUE(log.contains(alert)) << alert;
    // One alert in total: the folders from D to H raised none.
    EXPECT_EQ(log.count("Alert \""), 1);
}

// addAppearance() does not refuse a second look with the same identifier. Both stay in the
// registry, which is why "TwinLook" is listed twice in the log, and the lookup returns the one
// added first.
TEST_F(GNAppearanceTest, TheFirstLookOfAnIdentifierOrTitleWins)
{
    TitledLook* first = lookTitled("Twin", "TwinLook");
    TitledLook* second = lookTitled("Twin", "TwinLook");
    GNAppearance::getCurrentAppearance();
    GNAppearance::addAppearance(first);
    GNAppearance::addAppearance(second);
    EXPECT_EQ(GNAppearance::getAppearanceWithIdentifier(gnStr("TwinLook")), first);
    LogCapture log;
    EXPECT_EQ(GNAppearance::getAppearanceWithIdentifier(gnStr("Missing")), nullptr);
    // Compared letter for letter, so the wording here and in GNAppearance has to change together.
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "Appearance with identifer Missing not found. Available idnetifiers are:",
                               "SimpleAppearance", "MetalAppearance", "WindowsAppearance", "TwinLook", "TwinLook" }));
}

TEST_F(GNAppearanceTest, ThePreferredTitleSwitchesLooksWithOneNotification)
{
    GNPreferences* preferences = useTestPreferences();
    ASSERT_TRUE(preferences);
    GNAppearance::getCurrentAppearance();
    GNAppearance* simple = static_cast<GNAppearance*>(GNAppearance::getAppearances()->getObjectAtIndex(0));
    TitledLook* other = lookTitled("Other");
    GNAppearance::addAppearance(other);
    GNAppearance::setCurrentAppearance(other);
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    // Drops "activate Other" and its notification, so that what is checked next comes from the
    // preference alone.
    events.clear();
    listener->senders.clear();

    // The Simple look watches the preferences: naming it switches at once.
    preferences->setObjectForKey(gnStr("Simple Appearance"), gnStr("GNAppearanceTitle"));
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(GNAppearance::getCurrentAppearance(), simple);
    // The Simple look is no TitledLook and writes nothing, so its own activation does not show
    // here.
    EXPECT_EQ(events, (std::vector<std::string> { "deactivate Other" }));
    EXPECT_EQ(listener->senders, (std::vector<GNObject*> { simple }));

    // A title no look has changes nothing; other keys are not looked at.
    listener->senders.clear();
    preferences->setObjectForKey(gnStr("Nobody"), gnStr("GNAppearanceTitle"));
    // "Other" is the title of a registered look, so it is the key alone that prevents a switch.
    preferences->setObjectForKey(gnStr("Other"), gnStr("SomethingElse"));
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(GNAppearance::getCurrentAppearance(), simple);
    EXPECT_TRUE(listener->senders.empty());
}

TEST_F(GNAppearanceTest, TheCurrentLookSetAgainIsActivatedAndAnnouncedAgain)
{
    GNAppearance::getCurrentAppearance();
    TitledLook* look = lookTitled("Again");
    GNAppearance::addAppearance(look);
    GNAppearance::setCurrentAppearance(look);
    GNAppearance::setCurrentAppearance(look);
    // No "deactivate Again" stands between the two: setting the current look again does not
    // deactivate it first.
    EXPECT_EQ(events, (std::vector<std::string> { "activate Again", "activate Again" }));
    // Queued notifications of the same name coalesce: one per idle pass.
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(listener->senders, (std::vector<GNObject*> { look }));
    GNAppearance::setCurrentAppearance(look);
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    // Three settings give two notifications, as the first two shared one idle pass.
    EXPECT_EQ(listener->senders.size(), 2u);
}

TEST_F(GNAppearanceTest, ThePreferredTitleChoosesTheFirstLookAtStart)
{
    GNPreferences* preferences = useTestPreferences();
    // Written before the first question for the current look, since that is when bundles are read.
    writeBundle("Pine.appearance", "<dict><key>classname</key><string>TitledLook</string><key>title</key><string>Pine</string></dict>");
    preferences->setObjectForKey(gnStr("Pine"), gnStr("GNAppearanceTitle"));
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    GNAppearance* current = GNAppearance::getCurrentAppearance();
    EXPECT_EQ(textOf(current->getTitle()), "Pine");
    // A look chosen at the start is current without having been activated, even when a preference
    // names it.
    EXPECT_TRUE(events.empty());
}

TEST_F(GNAppearanceTest, NamedColoursAndTheTitleColour)
{
    // This look is not added to the registry; named colours and the user value work without that.
    GNAppearance* look = GNAppearance::create();
    GNColor* teal = GNColor::getColorWithRGB(0, 0.5f, 0.5f);
    look->setColorWithName(teal, gnStr("Accent"));
    EXPECT_EQ(look->getColorWithName(gnStr("Accent")), teal);
    EXPECT_EQ(look->getColorWithName(gnStr("Other")), nullptr);
    EXPECT_EQ(look->getColorWithName(nullptr), nullptr);
    // raisedBy() runs the function and hands back what it raised, so both null arguments can be
    // checked by the exception's name.
    EXPECT_EQ(raisedBy([&] { look->setColorWithName(nullptr, gnStr("Accent")); }).name, "GNAssertionException");
    EXPECT_EQ(raisedBy([&] { look->setColorWithName(teal, nullptr); }).name, "GNAssertionException");
    look->setUserValue(42);
    EXPECT_EQ(look->getUserValue(), 42);
    EXPECT_EQ(textOf(GNAppearance::getAppearanceFileType()->getIdentifier()), "com.tolvark.appearance");
    EXPECT_EQ(textOf(GNGetControlTypeName(40)), "SplitViewDevider");
    EXPECT_EQ(GNGetControlTypeName(43), nullptr);
}

} // namespace

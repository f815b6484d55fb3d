// The engine's preferences object: its shared instance, the defaults and
// forced values it stores, the cache times it derives, and the engine's
// actions filed in the action pool for the short-cut page.
#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNBridgeAudioDevice.h"
#include "GNFoundation/GNNotificationCenter.h"

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNUserInterface/GNActionGroup.h"
#include "GNUserInterface/GNActionPool.h"
#include "GNUserInterface/GNActionRegistration.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Keys and string values go into the preferences as GNString objects, so the tests wrap their
// literals here.
GNString* text(const char* value)
{
    return GNString::createWithCString(value);
}

// Gives a test its own preferences store and no shared SVPreferences at the start. The shared
// object and the cache times it sets belong to the process, not to the fixture, so a test that
// changes other shared state has to put it back itself.
class SVPreferencesTest : public PoolTest {
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so that what this fixture does stays within
        // the base's span.
        PoolTest::SetUp();
        preferences = useTestPreferences();
        // An object left over from an earlier test would otherwise be handed out again. After
        // this, the first getSharedPreferences call in a test has to make a new one, with the test
        // store already in place.
        SVPreferences::discardSharedPreferences();
    }
    void TearDown() override
    {
        SVPreferences::discardSharedPreferences();
        PoolTest::TearDown();
    }
    // Borrowed from useTestPreferences and not released here. The tests write keys through it and
    // expect SVPreferences to read the same store.
    GNPreferences* preferences = nullptr;
};

// Every group in registration order, each as "title/parent title".
std::vector<std::string> groupTitles()
{
    std::vector<std::string> titles;
    GNList* groups = GNActionPool::getSharedActionPool()->getGroups();
    for (int32_t i = 0; i < groups->getCount(); ++i) {
        auto* group = static_cast<GNActionGroup*>(groups->getObjectAtIndex(i));
        // The action pool is shared by the process and may hold groups that are not the engine's,
        // so those whose identifier does not start with "SV" are left out of the list.
        if (!group->getIdentifier()->getUTF8String().starts_with("SV"))
            continue;
        // A group without a parent gives its title alone, as in "Mixer". One with a parent gives
        // both, as in "Paste Special/Edit Commands", so a group filed under the wrong parent
        // changes the text.
        titles.push_back(textOf(group->getTitle())
            + (group->getParentGroup() ? "/" + textOf(group->getParentGroup()->getTitle()) : ""));
    }
    return titles;
}

} // namespace

TEST_F(SVPreferencesTest, TheFirstObjectMadeSharedStaysShared)
{
    SVPreferences* made = SVPreferences::create();
    // With no shared object yet, the call takes the one offered and returns true. The next call
    // finds one in place, returns false and drops its argument, which is why the getter still
    // gives the first.
    EXPECT_TRUE(SVPreferences::setSharedPreferencesIfNone(made));
    EXPECT_FALSE(SVPreferences::setSharedPreferencesIfNone(SVPreferences::create()));
    EXPECT_EQ(SVPreferences::getSharedPreferences(), made);
    SVPreferences::discardSharedPreferences();
    // Without one made by the application, a plain one on first use.
    SVPreferences* plain = SVPreferences::getSharedPreferences();
    ASSERT_NE(plain, nullptr);
    // Compares addresses only: nothing is read through the old pointer after the discard.
    EXPECT_NE(plain, made);
}

// The cache times follow "SVAudioCacheDuration": a fifth ahead, four
// fifths kept, half read ahead (the play segments' start margin); 0 or none
// gives the fallback 2, 2 and 4.
TEST_F(SVPreferencesTest, TheCacheDurationGivesTheCacheTimes)
{
    // For a duration of 10 the times are 10 / 5 = 2, 10 x 4 / 5 = 8 and 10 / 2 = 5. The fallback
    // is a set of its own that no duration gives: a fifth and four fifths of the same value cannot
    // both be 2.
    const struct {
        GNObject* duration;
        double after;
        double before;
        double readAhead;
    } cases[] = {
        { GNNumber::createWithInt(10), 2, 8, 5 },
        { GNNumber::createWithFloat(20), 4, 16, 10 },
        { GNNumber::createWithInt(0), 2, 2, 4 },
        { nullptr, 2, 2, 4 },
    };
    // The order matters. The 0 comes after 20, so the fallback has to replace 4, 16 and 10; code
    // that merely ignored a 0 would leave those times standing and fail.
    for (const auto& c : cases) {
        preferences->setObjectForKey(c.duration, text("SVAudioCacheDuration"));
        // Called directly, so the check does not depend on a change notification being delivered
        // first.
        SVPreferences::getSharedPreferences()->applyCacheDuration();
        EXPECT_DOUBLE_EQ(GNSoundFile::getCacheTimeAfterPosition(), c.after);
        EXPECT_DOUBLE_EQ(GNSoundFile::getCacheTimeBeforePosition(), c.before);
        EXPECT_DOUBLE_EQ(SVPreferences::getCacheReadAheadTime(), c.readAhead);
        EXPECT_DOUBLE_EQ(SVPlaySegStruct::getPlayMargin(), c.readAhead);
    }
    // Takes the key out again. The times applied last stay in force, since they live in static
    // state outside the store.
    preferences->setObjectForKey(nullptr, text("SVAudioCacheDuration"));
}

// While render-thread playback runs (the time manager's playback timer
// off), a changed cache duration leaves its times as they are until it
// ends.
TEST_F(SVPreferencesTest, RenderThreadPlaybackKeepsItsCacheTimes)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // Sets a known starting point while the timer is still on: 20 gives 4 ahead and a margin of
    // 10. Were the timer switched off first, this duration would not be taken over and the checks
    // below would have nothing to compare with.
    preferences->setObjectForKey(GNNumber::createWithInt(20), text("SVAudioCacheDuration"));
    SVPreferences::getSharedPreferences()->applyCacheDuration();
    manager->setPlaybackTimerEnabled(false);
    preferences->setObjectForKey(GNNumber::createWithFloat(2.5f), text("SVAudioCacheDuration"));
    SVPreferences::getSharedPreferences()->applyCacheDuration();
    // Still 20 / 5 and 20 / 2. Had the 2.5 been applied at once, these would be 0.5 and 1.25.
    EXPECT_DOUBLE_EQ(GNSoundFile::getCacheTimeAfterPosition(), 4.0);
    EXPECT_DOUBLE_EQ(SVPlaySegStruct::getPlayMargin(), 10.0);
    // Needed for the second half of the check and also to put the shared time manager back for
    // whatever runs later in the process. The duration is then applied by a further call, now
    // giving 2.5 / 5 = 0.5 and 2.5 / 2 = 1.25.
    manager->setPlaybackTimerEnabled(true);
    SVPreferences::getSharedPreferences()->applyCacheDuration();
    EXPECT_DOUBLE_EQ(GNSoundFile::getCacheTimeAfterPosition(), 0.5);
    EXPECT_DOUBLE_EQ(SVPlaySegStruct::getPlayMargin(), 1.25);
    preferences->setObjectForKey(nullptr, text("SVAudioCacheDuration"));
}

// The panel's start: defaults for missing keys, stored values kept, the
// developer switches forced off, old values replaced.
TEST_F(SVPreferencesTest, BuildingThePanelStoresDefaultsAndForcesTheDeveloperSwitches)
{
    // The values are stored before the defaults are registered, so that the table below can tell a
    // replaced value from one that was kept. 25 undo levels have to survive both calls.
    preferences->setObjectForKey(text("Classic"), text("SVAppearanceStyle"));
    preferences->setObjectForKey(GNNumber::createWithInt(2), text("SVFollowModeNumber"));
    preferences->setObjectForKey(GNNumber::createWithBool(true), text("SVWritePeriodsToSVD"));
    preferences->setObjectForKey(GNNumber::createWithFloat(0.5f), text("SVFormantFollowRatio"));
    preferences->setObjectForKey(GNNumber::createWithInt(25), text("SVMaximumUndoLevels"));
    // Clears the key, so the 10 expected below can come only from a default.
    preferences->setObjectForKey(nullptr, text("SVAudioCacheDuration"));
    // Runs ahead of the panel: the file browser's display mode in the table comes from this call.
    SVPreferences::getSharedPreferences()->registerDefaults();
    SVPreferences::getSharedPreferences()->buildPreferencePanel();
    const struct {
        const char* key;
        // Held as text so that string and number settings fit one table.
        std::string value;
    } stored[] = {
        { "SVAppearanceStyle", "Gray" },                // "Classic" replaced
        { "SVFollowModeNumber", "1" },                  // anything but 0 is 1
        { "SVWritePeriodsToSVD", "0" },                 // forced off
        { "SVFormantFollowRatio", "0" },                // forced to 0
        { "SVMaximumUndoLevels", "25" },                // the user's kept
        { "SVAudioCacheDuration", "10" },               // default
        { "SVFileBrowserDisplayMode", "2" },            // registerDefaults
        { "SVFileBrowserControllerWindowFrame", "374.000000,418.000000,650.000000,350.000000" },
    };
    for (const auto& s : stored) {
        SCOPED_TRACE(s.key);
        GNObject* value = preferences->getObjectForKey(text(s.key));
        // Ends the test when a key has no value, before the pointer is used.
        ASSERT_NE(value, nullptr);
        // Strings are compared as they are. Other values are read as a float and lose their
        // fraction on the way to text, so 10.0 becomes "10".
        if (auto* string = dynamic_cast<GNString*>(value))
            EXPECT_EQ(textOf(string), s.value);
        else
            EXPECT_EQ(std::to_string(static_cast<int>(preferences->getFloatForKey(text(s.key)))), s.value);
    }
    EXPECT_FALSE(SVPreferences::isSmoothAutoscrolling());
    // Half of the default 10. The test does not call applyCacheDuration itself, so storing the
    // default is not enough: the setup calls have to apply it too.
    EXPECT_DOUBLE_EQ(SVPreferences::getCacheReadAheadTime(), 5.0);
}

TEST_F(SVPreferencesTest, TheEngineActionsAreFiledInTheirGroups)
{
    SVPreferences::getSharedPreferences()->registerShortcutGroups();
    // Once per process, however often asked.
    SVPreferences::getSharedPreferences()->registerShortcutGroups();
    // The comparison is of whole lists, so the order of registration counts as well as the titles.
    // Groups with a parent stand after that parent.
    const std::vector<std::string> expected = { "Mixer", "Windows", "File Commands", "Melody Manager Commands",
        "Edit Commands", "Paste Special/Edit Commands", "Select (Notes)/Edit Commands",
        "Select (Tracks)/Edit Commands", "Define Melody/Edit Commands", "Define Tempo/Edit Commands",
        "Change Tempo (Autostretch)/Edit Commands", "Edit Pitch/Edit Commands", "Edit Formant/Edit Commands",
        "Edit Amplitude/Edit Commands", "Edit Notes Time/Edit Commands", "Edit Note Separations/Edit Commands",
        "Correction Macros/Edit Commands", "Arrow Key Defaults/Edit Commands", "Tools Commands",
        "Transport and Navigation", "Locators/Transport and Navigation", "Markers/Transport and Navigation",
        "Scroll/Transport and Navigation", "Zoom/Transport and Navigation", "Go to.../Transport and Navigation",
        "Realtime Play Offsets", "Various Options", "MIDI Remote Control" };
    EXPECT_EQ(groupTitles(), expected);
    // Sums the registrations over the engine's groups. An action added to or taken from such a
    // group changes the total, and a second registration of everything would double it.
    int32_t actions = 0;
    GNList* groups = GNActionPool::getSharedActionPool()->getGroups();
    for (int32_t i = 0; i < groups->getCount(); ++i) {
        auto* group = static_cast<GNActionGroup*>(groups->getObjectAtIndex(i));
        if (group->getIdentifier()->getUTF8String().starts_with("SV"))
            actions += group->getRegistrations()->getCount();
    }
    EXPECT_EQ(actions, 232);

    const struct {
        // The exact key of the lookup, so a trailing blank is part of the name.
        const char* action;
        const char* title;
        const char* shortCut;  // null: none
        // NaN marks the rows without a range because 0 is a real lower limit, as for the global
        // tempo.
        float minValue;        // NaN: no range
        float maxValue;
    } registrations[] = {
        { "GNScrollLeft", "Scroll Right", "6 (Num)", NAN, NAN },      // titled the other way round
        { "GNScrollDown", "Scroll Up", "8 (Num)", NAN, NAN },
        { "GMToggleQuantizeAction", "Time Grid Snap on/off", nullptr, NAN, NAN },
        { "SVSelectAndPlayNextNoteAction", "Select and Play next Note", nullptr, NAN, NAN },
        { "SVScrollToLeftLocatorAction ", "Scroll to Left Locator", nullptr, NAN, NAN },  // trailing blank
        { "SVTogglePlayingAction", "Play/Stop", " ", NAN, NAN },
        { "GNOpenPreferencesPanel", "Show Preferences", "Command-,", NAN, NAN },
        { "SVChangeGlobalTempoAction", "Change Global Tempo", nullptr, 0.0f, 1.984375f },
        { "GNMixerSetTrackEQGainAction", "Equalizer Gain", nullptr, -18.0f, 18.0f },
        { "SVChangeTrackPitchAction", "Change Track Pitch", nullptr, -24.0f, 23.625f },
    };
    GNActionPool* pool = GNActionPool::getSharedActionPool();
    for (const auto& r : registrations) {
        SCOPED_TRACE(r.action);
        GNActionRegistration* registration = pool->getRegistrationForActionName(text(r.action));
        // A name that is not registered ends the test here, before the pointer is used.
        ASSERT_NE(registration, nullptr);
        EXPECT_EQ(textOf(registration->getTitle()), r.title);
        GNString* shortCut = registration->getDefaultShortCut();
        // A null and an empty short cut both count as none. The single blank of Play/Stop has
        // length 1 and is compared as a real short cut.
        EXPECT_EQ(shortCut && shortCut->getLength() > 0 ? textOf(shortCut) : "", r.shortCut ? r.shortCut : "");
        GNDictionary* arguments = registration->getArgumentDescription();
        // NaN is unequal even to itself, so == could not find these rows. Such an action may still
        // describe arguments, as long as it gives no minimum.
        if (std::isnan(r.minValue)) {
            EXPECT_TRUE(!arguments || !arguments->getObjectForKey(text("minValue")));
            continue;
        }
        ASSERT_NE(arguments, nullptr);
        EXPECT_FLOAT_EQ(static_cast<GNNumber*>(arguments->getObjectForKey(text("minValue")))->getFloatValue(), r.minValue);
        EXPECT_FLOAT_EQ(static_cast<GNNumber*>(arguments->getObjectForKey(text("maxValue")))->getFloatValue(), r.maxValue);
    }
    // Fast forward and rewind run when their key goes down and again when it
    // comes up.
    EXPECT_TRUE(pool->isKeyReleaseSensitiveAction(text("SVPerformFastForewindAction")));
    EXPECT_TRUE(pool->isKeyReleaseSensitiveAction(text("SVPerformFastRewindAction")));
    // The counterexample: an ordinary action must not run a second time when its key comes up.
    EXPECT_FALSE(pool->isKeyReleaseSensitiveAction(text("SVStartPlayingAction")));
}

// The bridge client's hardware switch follows its stored value once the
// panel is built (the transport stands, so nothing is stopped); a stored
// host latency reaches the client clock in seconds. The client devices'
// defaults are stored only for those devices: with the fake hardware
// device there is none.
TEST_F(SVPreferencesTest, TheClientDeviceSwitchesFollowTheirStoredValues)
{
    SVPreferences::getSharedPreferences()->buildPreferencePanel();
    // Checked before the loops below, because the last of them stores a host latency itself.
    for (const char* key : { "SVEnableToStartPlaybackInRenderThread", "SVOpeningFilesTakesTempoFromReWireHost",
             "SVHostLatencyOption" })
        EXPECT_EQ(preferences->getObjectForKey(text(key)), nullptr) << key;
    // The values alternate, so after the first step the switch has to change each time; a switch
    // stuck in one position fails.
    for (bool on : { true, false, true, false }) {
        SCOPED_TRACE(on);
        preferences->setObjectForKey(GNNumber::createWithBool(on), text("SVAutoswitchHardwareDeviceEnabled"));
        // A stored value reaches the device through a queued notification. The test delivers the
        // queue by hand, or the check would still see the old state.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        EXPECT_EQ(GNBridgeAudioDevice::playsLocally(), on);
    }
    // Naming std::pair in the first element fixes the list's element type, which the bare braces
    // after it then take. The values are milliseconds over 1000: 12.5 gives 0.0125. The 0 in
    // between shows that an offset can be cleared again.
    for (const auto& [milliseconds, seconds] : { std::pair { 250.0f, 0.25 }, { 0.0f, 0.0 }, { 12.5f, 0.0125 } }) {
        preferences->setObjectForKey(GNNumber::createWithFloat(milliseconds), text("SVHostLatencyOption"));
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        EXPECT_NEAR(GNAudioClientDevice::getHostLatencyOffset(), seconds, 1e-9);
    }
    // The offset is static and outlives the test, so the 0.0125 set last is taken back.
    GNAudioClientDevice::setHostLatencyOffset(0.0);
}

#pragma once

#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

inline GNString* gnStr(const char* text)
{
    return GNString::createWithCString(text);
}

// The engine's styles registered as the application registers them, with
// the preferences of the test program (the colour keys removed); forgotten
// again afterwards.
class AppearanceStyles : public DrawingTestWith<PoolTest> {
protected:
    void SetUp() override
    {
        DrawingTestWith<PoolTest>::SetUp();
        preferences = useTestPreferences();
        ASSERT_NE(preferences, nullptr);
        for (const char* key : { "SVAppearanceStyle", "SVNoteColor", "SVNoteBorderColor", "SVNoteBrightness",
                 "SVBackgroundColor", "SVUnselectedNoteLightness" })
            preferences->setObjectForKey(nullptr, gnStr(key));
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        SVAppearance::removeAllStyles();
        SVSonavireApplication::create()->registerAppearances();
    }
    void TearDown() override
    {
        SVAppearance::removeAllStyles();
        DrawingTestWith<PoolTest>::TearDown();
    }

    // The style made current, as the preferences switch it; the switch's
    // announcement is delivered.
    static SVAppearance* styled(const char* style)
    {
        SVAppearance::setCurrentStyle(gnStr(style));
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        return SVAppearance::getCurrentAppearance();
    }

    // Stores the preference and delivers its announcement.
    void store(const char* key, GNObject* value)
    {
        preferences->setObjectForKey(value, gnStr(key));
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    }

    // The colour of the pixel, 0..255 per channel.
    static std::array<int, 3> rgbAt(PlatformSurface& surface, int32_t x, int32_t y)
    {
        const uint32_t p = surface.getPixel(x, y);
        return { static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF) };
    }
    // The surface keeps bytes: a colour reads back within a step, or within
    // two where a column shares its pixels with the next one.
    static bool closeTo(std::array<int, 3> pixel, std::array<int, 3> expected)
    {
        return closeWithin(pixel, expected, 1);
    }
    static bool closeWithin(std::array<int, 3> pixel, std::array<int, 3> expected, int steps)
    {
        for (int channel = 0; channel < 3; ++channel)
            if (std::abs(pixel[channel] - expected[channel]) > steps)
                return false;
        return true;
    }
    static std::array<int, 3> bytes(float red, float green, float blue)
    {
        auto byte = [](float v) { return static_cast<int>(v * 255 + 0.5f); };
        return { byte(red), byte(green), byte(blue) };
    }

    GNPreferences* preferences = nullptr;
};

// Notes the senders of the appearance changes announced while it observes.
class AppearanceChanges : public GNObject {
    GN_DECLARE_CLASS(AppearanceChanges)
public:
    void handleNotification(GNNotification* notification) override { senders.push_back(notification->getSender()); }
    std::vector<GNObject*> senders;
};

GN_DEFINE_CLASS(AppearanceChanges, GNObject) { }

// The changes heard while the body runs, queued ones delivered.
template <typename Body>
std::vector<GNObject*> changesDuring(Body body)
{
    GNOwned<AppearanceChanges> changes = AppearanceChanges::allocAndInit();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(changes.get(), gnStr("GNAppearanceDidChangeNotification"), nullptr);
    body();
    center->fireQueuedNotifications();
    center->removeObserver(changes.get(), nullptr, nullptr);
    return changes->senders;
}

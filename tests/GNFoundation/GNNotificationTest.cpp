/*
 * Checks the notification object by itself, without posting it through a center. The tests compare
 * its descriptions with texts put together by hand, follow retain counts through the setters and
 * the final release, let a notification outlive its sender, and look at how the class is
 * registered. The counts are exact, so an extra retain or release in a setter shows up at once.
 */
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNString.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

// A sender whose description is fixed, so that descriptions can be checked
// letter by letter.
class DescribedSender : public GNObject {
    GN_DECLARE_CLASS(DescribedSender)
public:
    GNString* getObjectDescription() override { return GNString::createWithCString("the mixer"); }
};

GN_DEFINE_CLASS(DescribedSender, GNObject) { }

namespace {

using GNNotificationTest = PoolTest;

// Lowers the letters of hexAddress to match the short description. The lambda takes unsigned char
// because std::tolower is undefined for negative values other than EOF.
std::string lowerHexAddress(const void* pointer)
{
    std::string text = hexAddress(pointer);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

TEST_F(GNNotificationTest, DescriptionsNameTheSenderAndTheUserInfo)
{
    struct Case {
        const char* what;
        bool withSender;
        bool withUserInfo;
    };
    const Case kCases[] = {
        { "sender and user info", true, true },
        { "no sender", false, true },
        { "no user info", true, false },
        { "neither", false, false },
    };
    DescribedSender* sender = DescribedSender::allocAndInit().detach();
    GNDictionary* userInfo = GNDictionary::createWithObjectsAndKeys(GNString::createWithCString("120"),
        GNString::createWithCString("bpm"));
    // The dictionary supplies its own text, so this test does not depend on how dictionaries are
    // written out.
    std::string userInfoText = textOf(userInfo->getObjectDescription());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNNotification* notification = GNNotification::allocAndInit().detach();
        notification->setName(GNString::createWithCString("TempoChanged"));
        notification->setSender(c.withSender ? sender : nullptr);
        notification->setUserInfo(c.withUserInfo ? userInfo : nullptr);

        // With a sender and no user info, for example, this gives "TempoChanged from the mixer
        // with no special information".
        std::string expected = std::string("TempoChanged from ") + (c.withSender ? "the mixer" : "anyone") +
            " with " + (c.withUserInfo ? userInfoText : "no special information");
        EXPECT_EQ(textOf(notification->getObjectDescription()), expected);
        EXPECT_EQ(textOf(notification->getShortDescription()), "0x" + lowerHexAddress(notification) + " TempoChanged");
        notification->release();
    }
    sender->release();
}

TEST_F(GNNotificationTest, SettersKeepTheirOwnershipRules)
{
    // The test holds one reference to each of the six objects. A count of 2 further down therefore
    // means one more holder or a release still pending.
    GNString* firstName = GNString::createRetainedWithCString("First").detach();
    GNString* secondName = GNString::createRetainedWithCString("Second").detach();
    GNObject* firstSender = GNObject::allocAndInit().detach();
    GNObject* secondSender = GNObject::allocAndInit().detach();
    GNDictionary* firstInfo = GNDictionary::allocAndInit().detach();
    GNDictionary* secondInfo = GNDictionary::allocAndInit().detach();

    GNNotification* notification = GNNotification::allocAndInit().detach();
    // Opened before the setters run, so that releases they postpone land in this pool and take
    // effect when the test drains it.
    GNAutoreleasePool* inner = GNAutoreleasePool::allocAndInit().detach();
    notification->setName(firstName);
    notification->setSender(firstSender);
    notification->setUserInfo(firstInfo);
    EXPECT_EQ(notification->getName(), firstName);
    EXPECT_EQ(notification->getSender(), firstSender);
    EXPECT_EQ(notification->getUserInfo(), firstInfo);
    EXPECT_EQ(firstName->getRetainCount(), 2);
    EXPECT_EQ(firstSender->getRetainCount(), 2);
    EXPECT_EQ(firstInfo->getRetainCount(), 2);

    // Setting the same user info again changes nothing.
    notification->setUserInfo(firstInfo);
    // A second retain without a release would show as 3 here.
    EXPECT_EQ(firstInfo->getRetainCount(), 2);

    notification->setName(secondName);
    notification->setSender(secondSender);
    notification->setUserInfo(secondInfo);
    // The old name and sender wait in the pool; the old user info is released at once.
    EXPECT_EQ(firstName->getRetainCount(), 2);
    EXPECT_EQ(firstSender->getRetainCount(), 2);
    EXPECT_EQ(firstInfo->getRetainCount(), 1);
    // Draining the pool carries out the postponed releases and brings the old name and sender from
    // 2 to 1.
    inner->release();
    EXPECT_EQ(firstName->getRetainCount(), 1);
    EXPECT_EQ(firstSender->getRetainCount(), 1);

    // Releasing the notification gives back all it held.
    notification->release();
    EXPECT_EQ(secondName->getRetainCount(), 1);
    EXPECT_EQ(secondSender->getRetainCount(), 1);
    EXPECT_EQ(secondInfo->getRetainCount(), 1);

    // Gives back the test's own references. The casts are needed because a braced list in a
    // range-based for must have elements of one type.
    for (GNObject* object : { static_cast<GNObject*>(firstName), static_cast<GNObject*>(secondName), firstSender,
             secondSender, static_cast<GNObject*>(firstInfo), static_cast<GNObject*>(secondInfo) })
        object->release();
}

TEST_F(GNNotificationTest, ADamagedSenderIsNotReleasedAgainButEverythingElseIs)
{
    GNString* name = GNString::createRetainedWithCString("Damaged").detach();
    GNDictionary* userInfo = GNDictionary::allocAndInit().detach();
    GNObject* sender = GNObject::allocAndInit().detach();
    GNNotification* notification = GNNotification::allocAndInit().detach();
    notification->setName(name);
    notification->setSender(sender);
    notification->setUserInfo(userInfo);
    LogCapture log;
    // Someone releases the sender once too often: it is gone.
    sender->release();
    // The sender had two references, the test's and the notification's. The first release gives
    // back the test's, and this one uses up the notification's, so the notification is left with
    // the address of a destroyed object.
    sender->release();
    notification->release();
    EXPECT_TRUE(log.contains("Notification is refering to a damaged sender. Skipping release..."));
    // The name and user info are back at the test's single reference, so skipping the sender did
    // not cut the rest of the cleanup short.
    EXPECT_EQ(name->getRetainCount(), 1);
    EXPECT_EQ(userInfo->getRetainCount(), 1);
    name->release();
    userInfo->release();
}

TEST_F(GNNotificationTest, IsRegisteredWithoutASuperclassName)
{
    GNClassDescription* description = GNNotification::classDescription();
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->getSuperclassDescription(), nullptr);
    GNNotification* notification = GNNotification::allocAndInit().detach();
    EXPECT_EQ(notification->getClassDescription(), description);
    EXPECT_TRUE(notification->isKindOfClassWithName("GNNotification"));
    // With no superclass description to go on to, the check by name knows the notification's own
    // class and not GNObject.
    EXPECT_FALSE(notification->isKindOfClassWithName("GNObject"));
    notification->release();
}

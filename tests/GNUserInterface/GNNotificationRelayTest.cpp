/*
 * Checks how a request made on a worker thread becomes a notification in the application, followed
 * by one pass of its loop. A worker calls GNRequestNotification(), the test takes the resulting
 * message off the platform queue and dispatches it, and observers record what arrived and when.
 * The second test calls the relay's handler directly, to see which commands it claims and whether
 * the pass runs after them. Both tests use the default notification center, so observers are
 * removed from it before they are released.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "Platform/PlatformMessageQueue.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// Keeps the names and senders of what it receives.
class RelayObserver : public GNObject {
    GN_DECLARE_CLASS(RelayObserver)
public:
    void handleNotification(GNNotification* notification) override
    {
        names.push_back(textOf(notification->getName()));
        senders.push_back(notification->getSender());
        userInfos.push_back(notification->getUserInfo());
    }

    std::vector<std::string> names;
    // Plain pointers, held without a reference. The tests compare them by identity and do not
    // follow them.
    std::vector<GNObject*> senders;
    std::vector<GNObject*> userInfos;
};

GN_DEFINE_CLASS(RelayObserver, GNObject) { }

// The application's idle step, the first step of the pass, tells whether a
// notification was delivered before the pass began.
class IdleProbeApplication : public GNApplication {
    GN_DECLARE_CLASS(IdleProbeApplication)
public:
    void idle() override
    {
        ++idleCount;
        // Overwritten at each idle step, so it tells the count as of the latest pass. Without an
        // observer it is 0.
        receivedAtIdle = observer ? observer->names.size() : 0;
    }

    RelayObserver* observer = nullptr;
    size_t receivedAtIdle = 0;
    int idleCount = 0;
};

GN_DEFINE_CLASS(IdleProbeApplication, GNApplication) { }

namespace {

class GNNotificationRelayTest : public WindowTest {
protected:
    // The fixture's application is of this class, which is what makes the static_cast in probe()
    // valid.
    GNApplication* makeApplication() override { return IdleProbeApplication::allocAndInit().detach(); }
    IdleProbeApplication* probe() { return static_cast<IdleProbeApplication*>(application); }

    // Takes the one waiting message and runs it as the loop would.
    void dispatchTheOneWaitingMessage(uint64_t expectedCommand)
    {
        // A fatal assertion leaves this helper but not the test that called it, so the checks
        // after the call still run.
        ASSERT_EQ(queue->getCount(), 1);
        PlatformMessage message;
        ASSERT_TRUE(queue->wait(&message));
        EXPECT_EQ(message.kind, PlatformMessageKindCommand);
        EXPECT_EQ(message.first, expectedCommand);
        EXPECT_TRUE(GNApplication::dispatchMessage(message));
    }
};

} // namespace

TEST_F(GNNotificationRelayTest, TheRelayPostsANamedNotificationThenRunsThePass)
{
    RelayObserver* named = RelayObserver::allocAndInit().detach();
    RelayObserver* queued = RelayObserver::allocAndInit().detach();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GNString* relayedName = str("Transport\xE9stopped");  // 8-bit text, Windows Latin 1
    center->addObserver(named, relayedName, nullptr);
    center->addObserver(queued, str("Waiting"), nullptr);
    center->postNotificationWithName(str("Waiting"), center);
    probe()->observer = named;

    bool requested = false;
    std::thread worker([&] { requested = GNRequestNotification("Transport\xE9stopped"); });
    // The join orders the worker's write to requested before the read below, and the request has
    // returned before the queue is counted.
    worker.join();
    EXPECT_TRUE(requested);
    dispatchTheOneWaitingMessage(GNRelayCommandPostNotification);
    EXPECT_EQ(probe()->idleCount, 1);
    // One name at the idle step means the delivery came first. Had the pass run before it, this
    // would be 0.
    EXPECT_EQ(probe()->receivedAtIdle, 1u);

    ASSERT_EQ(named->names.size(), 1u);
    EXPECT_EQ(named->names[0], "Transport\xE9stopped");
    EXPECT_EQ(named->senders[0], center);
    EXPECT_EQ(named->userInfos[0], nullptr);
    // The pass that followed fired the queue.
    EXPECT_EQ(queued->names.size(), 1u);
    EXPECT_FALSE(center->hasQueuedNotifications());

    center->removeObserver(named, nullptr, nullptr);
    center->removeObserver(queued, nullptr, nullptr);
    named->release();
    queued->release();
}

TEST_F(GNNotificationRelayTest, TheRelayRefusesWhatItCannotRun)
{
    RelayObserver* queued = RelayObserver::allocAndInit().detach();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(queued, str("Waiting"), nullptr);

    struct Case {
        const char* what;
        uint64_t command;
        uint64_t parameter;
        bool handled;
        bool passRuns;
        const char* logged;
    };
    // 3735928559 is 0xDEADBEEF in decimal, so the log line names the parameter it was given. An
    // unknown name is still handled and still runs the pass; a foreign command does neither.
    const Case kCases[] = {
        { "another command", 1030, 0, false, false, nullptr },
        { "a name nobody handed over", GNRelayCommandPostNotification, 0xDEADBEEFull, true, true,
            "GNEventHandleRelayCommand(): no notification name waits under 3735928559." },
        { "the wake-up", GNRelayCommandFinishEvent, 0, true, true, nullptr },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The observer's names add up over the cases, so each case compares with the count at its
        // own start.
        size_t before = queued->names.size();
        center->postNotificationWithName(str("Waiting"), center);
        LogCapture log;
        EXPECT_EQ(GNEventHandleRelayCommand(c.command, c.parameter), c.handled);
        EXPECT_EQ(queued->names.size(), before + (c.passRuns ? 1 : 0));
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
        // The first case runs no pass and leaves its notification queued. Firing it here keeps it
        // out of the next case's count.
        center->fireQueuedNotifications();
    }
    center->removeObserver(queued, nullptr, nullptr);
    queued->release();
}

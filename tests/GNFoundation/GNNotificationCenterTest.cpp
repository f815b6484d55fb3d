/*
 * Drives a notification center through registering, posting, queueing, coalescing and removing,
 * and checks who heard what and in which order. A test registers RecordingObserver objects and
 * posts; the center calls their handleNotification(), which appends to the list behind
 * deliveries() and then runs the observer's optional action, where a test can change the center in
 * mid-delivery. That list is shared by the whole process, so SetUp() empties it and a test with
 * several rounds empties it again between them. Observers come from makeObserver() and are
 * released in TearDown(), unless the test has called forget() first.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// What one observer received.
struct Delivery {
    std::string observer;
    // Copied out as text, so it can still be compared after the notification itself is gone.
    std::string name;
    // The sender and the dictionary are kept as bare addresses without a reference; the tests
    // compare them and do not call through them.
    GNObject* sender;
    GNDictionary* userInfo;
};

std::vector<Delivery>& deliveries()
{
    // One list for the process, without a lock: the deliveries recorded here all run on the thread
    // of the test.
    static std::vector<Delivery> list;
    return list;
}

std::vector<std::string> observersReached()
{
    // Keeps the order of delivery and any repeats, so an observer with two matching records shows
    // up twice.
    std::vector<std::string> names;
    for (const Delivery& delivery : deliveries())
        names.push_back(delivery.observer);
    return names;
}

} // namespace

// Writes every notification it receives into deliveries(), then runs its
// action, if it has one.
class RecordingObserver : public GNObject {
    GN_DECLARE_CLASS(RecordingObserver)
public:
    void handleNotification(GNNotification* notification) override
    {
        // Recorded before the action runs. An action that raises an exception, as in the failing
        // observer test, would otherwise leave no trace of its delivery.
        deliveries().push_back({ label, textOf(notification->getName()), notification->getSender(),
            notification->getUserInfo() });
        if (action)
            action(this, notification);
    }

    std::string label;
    // Receives the observer itself and the notification. The object outlives the test's local
    // variables, so an action that captures them by reference must not be called once they are
    // gone.
    std::function<void(RecordingObserver*, GNNotification*)> action;
};

GN_DEFINE_CLASS(RecordingObserver, GNObject) { }

namespace {

class GNNotificationCenterTest : public PoolTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the first object is made here and torn down after the
        // last one is released.
        PoolTest::SetUp();
        deliveries().clear();
        // detach() leaves the reference with the fixture, and TearDown() gives it back.
        _center = GNNotificationCenter::allocAndInit().detach();
    }

    void TearDown() override
    {
        // The center goes first, while the observers it may still have records of are alive.
        _center->release();
        for (RecordingObserver* observer : _observers)
            observer->release();
        PoolTest::TearDown();
    }

    // Owned by the fixture.
    RecordingObserver* makeObserver(const char* label)
    {
        // The fixture holds this one reference and releases it in TearDown(). A test that calls
        // release() on the observer itself has to pair that with forget(), or the same reference
        // would be given back twice.
        RecordingObserver* observer = RecordingObserver::allocAndInit().detach();
        observer->label = label;
        _observers.push_back(observer);
        return observer;
    }

    // Hands the fixture's reference back early, as a test that releases an
    // observer itself must.
    void forget(RecordingObserver* observer) { std::erase(_observers, observer); }

    static GNString* str(const char* text) { return GNString::createWithCString(text); }

    GNNotificationCenter* _center = nullptr;
    std::vector<RecordingObserver*> _observers;
};

// Marks the calling thread as the user-interface thread while it lives.
class UserInterfaceThreadMark {
public:
    // Remembers the former state rather than assuming it was false, so marks can nest: an inner
    // one leaves the thread marked for the outer one.
    UserInterfaceThreadMark()
        : _previous(GNThread::getCurrentThread()->isMainThread())
    {
        GNThread::getCurrentThread()->setMainThread(true);
    }
    // Acts on whichever thread runs the destructor, so a mark has to end on the thread that made
    // it.
    ~UserInterfaceThreadMark() { GNThread::getCurrentThread()->setMainThread(_previous); }
    // A copy would put the old state back a second time, possibly while another mark is in force.
    UserInterfaceThreadMark(const UserInterfaceThreadMark&) = delete;
    UserInterfaceThreadMark& operator=(const UserInterfaceThreadMark&) = delete;

private:
    bool _previous;
};

} // namespace

TEST_F(GNNotificationCenterTest, APostWithoutObserversQueuesNothing)
{
    GNObject* sender = GNObject::createObject();
    // No observer of any name is registered yet, and in that state the center does not queue the
    // post.
    _center->postNotificationWithName(str("Nobody"), sender);
    EXPECT_FALSE(_center->hasQueuedNotifications());

    _center->addObserver(makeObserver("o"), str("Somebody"), nullptr);
    // One observer of an unrelated name is enough for the post to be queued: whether somebody
    // listens to this very name is settled when the queue is fired.
    _center->postNotificationWithName(str("Nobody"), sender);
    EXPECT_TRUE(_center->hasQueuedNotifications());
    // The text does not adapt to the number, hence the plural after 1.
    EXPECT_EQ(textOf(_center->getObjectDescription()), "NotificationCenter (1 notifications left)");
    // Nobody observes that name: firing delivers it to no one and empties the queue.
    _center->fireQueuedNotifications();
    EXPECT_FALSE(_center->hasQueuedNotifications());
    EXPECT_TRUE(deliveries().empty());
}

TEST_F(GNNotificationCenterTest, RefusedPostsAreLoggedAndChangeNothing)
{
    GNObject* sender = GNObject::createObject();
    struct Case {
        const char* what;
        GNString* name;
        GNObject* sender;
        int32_t style;
        // Text the log has to contain. With null the row still demands that nothing is queued or
        // delivered, but leaves the log unchecked.
        const char* logged;  // null: nothing particular
    };
    const Case kCases[] = {
        { "no name", nullptr, sender, GNPostNow,
            "GNNotificationCenter: Cannot post notification with notificationName == 0" },
        { "no sender", str("Tick"), nullptr, GNPostNow,
            "GNNotificationCenter: Cannot post notification with sender == 0" },
        { "obsolete style", str("Tick"), sender, GNPostASAP,
            "postNotification(..., GNPostASAP) is obsolete. Use GNNotificationCenter::getDistributedCenter()" },
        { "unknown style", str("Tick"), sender, 7, nullptr },
    };
    // Listens to the very name the rows post, so a missing delivery comes from the refusal and not
    // from a lack of observers.
    _center->addObserver(makeObserver("o"), str("Tick"), nullptr);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        _center->postNotification(c.name, c.sender, nullptr, c.style, GNCoalesceOnName);
        // Second attempt of the row. Rows with GNPostNow are tried again through the queue, to
        // show that both ways refuse the same arguments; the other rows repeat their own style,
        // since that style is what gets them refused.
        _center->postNotification(c.name, c.sender, nullptr, c.style == GNPostNow ? GNPostWhenIdle : c.style,
            GNCoalesceOnName);
        EXPECT_FALSE(_center->hasQueuedNotifications());
        EXPECT_TRUE(deliveries().empty());
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

TEST_F(GNNotificationCenterTest, APostFromAReleasedSenderIsDropped)
{
    _center->addObserver(makeObserver("o"), str("Tick"), nullptr);
    // Made ahead of the loop because str() creates an object, which between release() and the post
    // could take over the released sender's address.
    GNString* name = str("Tick");
    LogCapture log;
    for (int32_t style : { GNPostNow, GNPostWhenIdle }) {
        SCOPED_TRACE(style);
        // Without this, the message logged for the first style would satisfy the check for the
        // second.
        log.clear();
        // Nothing is allocated between the release and the post, so the
        // address cannot have been handed to a new object.
        GNObject* released = GNObject::allocAndInit().detach();
        // Gives back the one reference detach() handed over, so the sender is gone before the post
        // names it.
        released->release();
        _center->postNotification(name, released, nullptr, style, GNCoalesceOnName);
        EXPECT_TRUE(log.contains("Released object detected."));
        EXPECT_FALSE(_center->hasQueuedNotifications());
        EXPECT_TRUE(deliveries().empty());
    }
}

TEST_F(GNNotificationCenterTest, PostsWhenIdleCoalesceAsTheMaskSays)
{
    struct Post {
        const char* name;
        int sender;  // index into the senders
    };
    struct Case {
        const char* what;
        // Bit 1 compares names and bit 2 narrows that to the same sender, so 3 needs both to
        // match. Bit 2 without bit 1 merges nothing.
        int32_t mask;
        std::vector<Post> posts;
        // A newer post takes out the queued one it matches and goes to the end, rather than
        // filling the old place. With mask 3 and the posts A, B, A from one sender, post 2 removes
        // post 0 and the order is { 1, 2 }; replacing in place would give { 2, 1 }.
        std::vector<int> delivered;  // which posts arrive, by index, in order
    };
    const Case kCases[] = {
        { "same name and sender: the last stays", 3, { { "A", 0 }, { "A", 0 }, { "A", 0 } }, { 2 } },
        { "name and sender: one per sender", 3, { { "A", 0 }, { "A", 1 }, { "A", 0 }, { "A", 1 } }, { 2, 3 } },
        { "name alone: one for all senders", 1, { { "A", 0 }, { "A", 1 }, { "A", 0 } }, { 2 } },
        { "sender bit alone coalesces nothing", 2, { { "A", 0 }, { "A", 0 } }, { 0, 1 } },
        { "no bits coalesce nothing", 0, { { "A", 0 }, { "A", 0 } }, { 0, 1 } },
        { "other names are left alone", 3, { { "A", 0 }, { "B", 0 }, { "A", 0 } }, { 1, 2 } },
        { "name alone across names", 1, { { "A", 0 }, { "B", 1 }, { "A", 1 }, { "B", 0 } }, { 2, 3 } },
    };
    GNObject* senders[] = { GNObject::createObject(), GNObject::createObject() };
    RecordingObserver* observer = makeObserver("o");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        deliveries().clear();
        // A center of its own for each case, so no queued post or record is carried over from the
        // case before.
        GNNotificationCenter* center = GNNotificationCenter::allocAndInit().detach();
        center->addObserver(observer, str("A"), nullptr);
        center->addObserver(observer, str("B"), nullptr);
        // Each post carries a dictionary of its own, to tell the posts apart.
        std::vector<GNDictionary*> markers;
        for (const Post& post : c.posts) {
            // Looked up by address later, so what matters is that each post gets a separate
            // object; the contents play no part.
            markers.push_back(GNDictionary::createWithDictionary(nullptr));
            center->postNotification(str(post.name), senders[post.sender], markers.back(), GNPostWhenIdle, c.mask);
        }
        // Posts made with GNPostWhenIdle wait in the queue until it is fired, however many there
        // are.
        EXPECT_TRUE(deliveries().empty());
        center->fireQueuedNotifications();
        std::vector<int> delivered;
        for (const Delivery& delivery : deliveries()) {
            auto found = std::find(markers.begin(), markers.end(), delivery.userInfo);
            // Has to stop the test here: for a dictionary that is not among the markers, the index
            // below would be one past the last post.
            ASSERT_NE(found, markers.end());
            // The position among the markers equals the position among the posts, since the loop
            // above adds one marker per post.
            int index = static_cast<int>(found - markers.begin());
            delivered.push_back(index);
            EXPECT_EQ(delivery.name, c.posts[index].name);
            EXPECT_EQ(delivery.sender, senders[c.posts[index].sender]);
        }
        EXPECT_EQ(delivered, c.delivered);
        center->release();
    }
}

TEST_F(GNNotificationCenterTest, ShortFormsQueueAndCoalesceOnNameAndSender)
{
    GNObject* first = GNObject::createObject();
    GNObject* second = GNObject::createObject();
    GNDictionary* info = GNDictionary::createWithDictionary(nullptr);
    _center->addObserver(makeObserver("o"), str("A"), nullptr);
    _center->postNotificationWithName(str("A"), first);
    _center->postNotificationWithUserInfo(str("A"), second, info);
    // Same name and sender as the first post, so it replaces that one and moves behind the post
    // from second. The queue is now second, first. Coalescing on the name alone would have left a
    // single post.
    _center->postNotificationWithStyle(str("A"), first, nullptr, GNPostWhenIdle);
    EXPECT_TRUE(deliveries().empty());
    // Delivered at once, past the two waiting posts. It also leaves the queued post with the same
    // name and sender in place: one delivery now and two on firing make the three counted below.
    _center->postNotificationWithStyle(str("A"), second, info, GNPostNow);
    ASSERT_EQ(deliveries().size(), 1u);
    _center->fireQueuedNotifications();
    ASSERT_EQ(deliveries().size(), 3u);
    EXPECT_EQ(deliveries()[1].sender, second);
    EXPECT_EQ(deliveries()[1].userInfo, info);
    EXPECT_EQ(deliveries()[2].sender, first);
    EXPECT_EQ(deliveries()[2].userInfo, nullptr);
}

TEST_F(GNNotificationCenterTest, ObserversHearTheLastRegisteredFirstAndTheQueueOldestFirst)
{
    GNObject* sender = GNObject::createObject();
    for (const char* label : { "first", "second", "third" })
        _center->addObserver(makeObserver(label), str("A"), nullptr);
    // Gives the observer labelled "first" a second name, so that a single observer hears both
    // kinds of post.
    _center->addObserver(_observers[0], str("B"), nullptr);

    // Within one notification the latest registration is served first, the reverse of the order in
    // the loop above.
    _center->postNotification(str("A"), sender, nullptr, GNPostNow, 0);
    EXPECT_EQ(observersReached(), (std::vector<std::string> { "third", "second", "first" }));

    deliveries().clear();
    // B is posted before A although A was registered before B. The result thus shows that the
    // queue follows the order of posting, while the observers of A are still served latest first.
    _center->postNotificationWithName(str("B"), sender);
    _center->postNotificationWithName(str("A"), sender);
    _center->fireQueuedNotifications();
    std::vector<std::string> names;
    for (const Delivery& delivery : deliveries())
        names.push_back(delivery.name + ":" + delivery.observer);
    EXPECT_EQ(names, (std::vector<std::string> { "B:first", "A:third", "A:second", "A:first" }));
}

TEST_F(GNNotificationCenterTest, SenderFiltersPickTheirSender)
{
    GNObject* mixer = GNObject::createObject();
    GNObject* transport = GNObject::createObject();
    // Given a sender, the record matches posts from that object alone; the null sender in the next
    // record matches any.
    _center->addObserver(makeObserver("mixer only"), str("Changed"), mixer);
    _center->addObserver(makeObserver("anyone"), str("Changed"), nullptr);
    _center->addObserver(makeObserver("other name"), str("Other"), nullptr);

    struct Case {
        GNObject* sender;
        std::vector<std::string> reached;
    };
    // The post from mixer reaches both records for "Changed", the one registered later first.
    // "other name" is expected in neither row, as it listens to a different name.
    const Case kCases[] = {
        { mixer, { "anyone", "mixer only" } },
        { transport, { "anyone" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sender == mixer ? "mixer" : "transport");
        deliveries().clear();
        _center->postNotification(str("Changed"), c.sender, nullptr, GNPostNow, 0);
        EXPECT_EQ(observersReached(), c.reached);
    }
}

TEST_F(GNNotificationCenterTest, RemoveObserverTakesTheMatchingRecords)
{
    GNObject* s1 = GNObject::createObject();
    GNObject* s2 = GNObject::createObject();
    struct Case {
        const char* what;
        const char* name;
        GNObject* sender;
        std::vector<std::string> stillHeard;  // "name from sender" of the posts below
    };
    // The row for B with s1 is the subtle one. The record for B was made with a null sender, and
    // naming s1 does not match it, although that record does hear posts from s1. A null sender in
    // the call, by contrast, matches records for any sender, so A with null takes both the s1 and
    // the s2 record.
    const Case kCases[] = {
        { "everything", nullptr, nullptr, {} },
        { "no name: the sender is not looked at", nullptr, s1, {} },
        { "one name, any sender", "A", nullptr, { "B/s1" } },
        { "one name and sender", "A", s1, { "A/s2", "B/s1" } },
        { "a sender the any-sender record does not name", "B", s1, { "A/s1", "A/s2", "B/s1" } },
        { "a name never registered", "C", nullptr, { "A/s1", "A/s2", "B/s1" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        deliveries().clear();
        GNNotificationCenter* center = GNNotificationCenter::allocAndInit().detach();
        RecordingObserver* observer = makeObserver("removed");
        RecordingObserver* bystander = makeObserver("bystander");
        // Registered ahead of the other observer and therefore served last, which is why the loop
        // below looks for it at the end of the list. It also shows that a removal leaves other
        // observers' records under the same names alone.
        center->addObserver(bystander, str("A"), nullptr);
        center->addObserver(bystander, str("B"), nullptr);
        center->addObserver(observer, str("A"), s1);
        center->addObserver(observer, str("A"), s2);
        center->addObserver(observer, str("B"), nullptr);

        // A null name takes all records of the observer and makes the sender argument irrelevant,
        // as the first two rows show.
        center->removeObserver(observer, c.name ? str(c.name) : nullptr, c.sender);

        struct Sent {
            const char* name;
            GNObject* sender;
            const char* text;
        };
        const Sent kPosts[] = { { "A", s1, "A/s1" }, { "A", s2, "A/s2" }, { "B", s1, "B/s1" } };
        std::vector<std::string> heard;
        for (const Sent& post : kPosts) {
            // Emptied per post, so that the check on the last observer reached concerns this post
            // and not an earlier one.
            deliveries().clear();
            center->postNotification(str(post.name), post.sender, nullptr, GNPostNow, 0);
            for (const Delivery& delivery : deliveries())
                if (delivery.observer == "removed")
                    heard.push_back(post.text);
            EXPECT_EQ(observersReached().back(), "bystander");
        }
        EXPECT_EQ(heard, c.stillHeard);
        center->release();
    }
}

// Records taken by name one at a time and added again, then taken whole:
// each step leaves exactly the records not taken, and a whole removal finds
// every record left, also under a name of which another record was taken.
TEST_F(GNNotificationCenterTest, PartialRemovalsKeepTheRestAndAWholeRemovalTakesAll)
{
    GNObject* s1 = GNObject::createObject();
    RecordingObserver* observer = makeObserver("observer");
    RecordingObserver* bystander = makeObserver("bystander");
    // These records share their names with those that come and go below, and must survive even the
    // removal of every record of the other observer.
    for (const char* name : { "A", "B", "C" })
        _center->addObserver(bystander, str(name), nullptr);
    // Posts A, B and C from s1 and adds a letter for each delivery to the observer. Two records
    // that match the same post count twice: A for s1 plus A for any sender gives "AA".
    auto heard = [&] {
        std::string text;
        for (const char* name : { "A", "B", "C" }) {
            deliveries().clear();
            _center->postNotification(str(name), s1, nullptr, GNPostNow, 0);
            EXPECT_EQ(observersReached().back(), "bystander");
            for (const Delivery& delivery : deliveries())
                if (delivery.observer == "observer")
                    text += name;
        }
        return text;
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* heard;  // the names heard from s1, once per delivery
    };
    // The steps build on one another, so their order matters. From "AAB", taking A for s1 leaves
    // the any-sender record and "AB"; taking B and adding C then gives "AC".
    const Step kSteps[] = {
        { "registered under A for s1 and any sender, and under B",
            [&] {
                _center->addObserver(observer, str("A"), s1);
                _center->addObserver(observer, str("A"), nullptr);
                _center->addObserver(observer, str("B"), nullptr);
            },
            "AAB" },
        { "A for s1 taken", [&] { _center->removeObserver(observer, str("A"), s1); }, "AB" },
        { "B taken, C added", [&] {
             _center->removeObserver(observer, str("B"), nullptr);
             _center->addObserver(observer, str("C"), nullptr);
         }, "AC" },
        { "a name it never had taken", [&] { _center->removeObserver(observer, str("D"), nullptr); }, "AC" },
        { "every record taken", [&] { _center->removeObserver(observer, nullptr, nullptr); }, "" },
        { "registered again under A twice and B", [&] {
             // The two records for A go in the other way round than in the first step, so the s1
             // record is now the newer of the two when it is taken.
             _center->addObserver(observer, str("A"), nullptr);
             _center->addObserver(observer, str("A"), s1);
             _center->addObserver(observer, str("B"), nullptr);
         }, "AAB" },
        { "A for s1 taken again", [&] { _center->removeObserver(observer, str("A"), s1); }, "AB" },
        { "taken whole again", [&] { _center->removeObserver(observer, nullptr, nullptr); }, "" },
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(heard(), step.heard);
    }
}

TEST_F(GNNotificationCenterTest, ChangesDuringADeliveryNeitherSkipNorRepeat)
{
    struct Case {
        const char* what;
        const char* actor;                // the observer that acts on its first notification
        std::vector<const char*> removes; // whose records it removes
        bool addsLate;                    // it registers a fourth observer
        std::vector<std::string> first;   // who hears the first post
        std::vector<std::string> second;  // who hears the second
    };
    // Registration runs a, b, c, so delivery runs c, b, a. When c removes a, the running delivery
    // already leaves a out. When c adds d, the running delivery does not include d, and the next
    // post reaches d first as the newest record.
    const Case kCases[] = {
        { "removes itself", "b", { "b" }, false, { "c", "b", "a" }, { "c", "a" } },
        { "removes one not yet reached", "c", { "a" }, false, { "c", "b" }, { "c", "b" } },
        { "removes one already reached", "b", { "c" }, false, { "c", "b", "a" }, { "b", "a" } },
        { "removes everyone", "c", { "a", "b", "c" }, false, { "c" }, {} },
        { "adds an observer", "c", {}, true, { "c", "b", "a" }, { "d", "c", "b", "a" } },
    };
    GNObject* sender = GNObject::createObject();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNNotificationCenter* center = GNNotificationCenter::allocAndInit().detach();
        std::map<std::string, RecordingObserver*> byLabel;
        // All four are made up front, but "d" is registered by the action alone, in the row that
        // adds an observer.
        for (const char* label : { "a", "b", "c", "d" })
            byLabel[label] = makeObserver(label);
        for (const char* label : { "a", "b", "c" })
            center->addObserver(byLabel[label], str("A"), nullptr);
        // Limits the change to the first post. The second post usually reaches the actor again and
        // has to show the result of one change, not of two.
        bool acted = false;
        byLabel[c.actor]->action = [&](RecordingObserver*, GNNotification*) {
            if (acted)
                return;
            acted = true;
            for (const char* removed : c.removes)
                center->removeObserver(byLabel[removed], nullptr, nullptr);
            if (c.addsLate)
                center->addObserver(byLabel["d"], str("A"), nullptr);
        };
        deliveries().clear();
        center->postNotification(str("A"), sender, nullptr, GNPostNow, 0);
        EXPECT_EQ(observersReached(), c.first);
        deliveries().clear();
        center->postNotification(str("A"), sender, nullptr, GNPostNow, 0);
        EXPECT_EQ(observersReached(), c.second);
        // The action refers to variables of this round of the loop, while the observer lives until
        // TearDown(); clearing it keeps a later call from reaching variables that are gone.
        byLabel[c.actor]->action = nullptr;
        center->release();
    }
}

TEST_F(GNNotificationCenterTest, AReleasedObserverIsSkippedAndForgotten)
{
    GNObject* sender = GNObject::createObject();
    RecordingObserver* kept = makeObserver("kept");
    RecordingObserver* gone = makeObserver("gone");
    _center->addObserver(kept, str("A"), nullptr);
    _center->addObserver(gone, str("A"), nullptr);
    _center->addObserver(gone, str("B"), nullptr);
    // Created before the release, so that no new string can land on the released observer's
    // address ahead of the post.
    GNString* name = str("A");
    LogCapture log;
    // Taken off the fixture's list first, since TearDown() would release it once more.
    forget(gone);
    gone->release();  // without removing itself
    _center->postNotification(name, sender, nullptr, GNPostNow, 0);
    EXPECT_EQ(observersReached(), (std::vector<std::string> { "kept" }));
    // Logged once although the observer had two records: finding it released under "A" drops the
    // record for "B" as well.
    EXPECT_EQ(log.count("Released object detected."), 1);

    // Every record of it went, the one for "B" included: nothing is left to
    // test, so nothing more is logged.
    log.clear();
    _center->postNotification(str("B"), sender, nullptr, GNPostNow, 0);
    _center->postNotification(str("A"), sender, nullptr, GNPostNow, 0);
    EXPECT_FALSE(log.contains("Released object detected."));
}

TEST_F(GNNotificationCenterTest, AnObserverReleasedDuringADeliveryIsNotCalled)
{
    GNObject* sender = GNObject::createObject();
    RecordingObserver* last = makeObserver("registered first");
    RecordingObserver* victim = makeObserver("released by the first to hear");
    RecordingObserver* releaser = makeObserver("registered last");
    _center->addObserver(last, str("A"), nullptr);
    _center->addObserver(victim, str("A"), nullptr);
    _center->addObserver(releaser, str("A"), nullptr);
    // The action below gives back the fixture's reference, so the fixture must no longer hold it.
    forget(victim);
    // Releases on each call, so this test can post only once. Being registered last, the releaser
    // is served first, and the victim, next in line, is gone by the time its turn comes.
    releaser->action = [victim](RecordingObserver*, GNNotification*) { victim->release(); };

    _center->postNotification(str("A"), sender, nullptr, GNPostNow, 0);
    EXPECT_EQ(observersReached(), (std::vector<std::string> { "registered last", "registered first" }));
}

TEST_F(GNNotificationCenterTest, NotificationsQueuedWhileFiringArriveInTheSameFiring)
{
    GNObject* sender = GNObject::createObject();
    RecordingObserver* chain = makeObserver("chain");
    chain->action = [this, sender](RecordingObserver*, GNNotification* notification) {
        // The test on the name ends the chain. Without it each "Second" would queue another one,
        // and since firing goes on with what is queued meanwhile, it would not come to an end.
        if (notification->getName()->isEqualToCString("First"))
            _center->postNotificationWithName(str("Second"), sender);
    };
    _center->addObserver(chain, str("First"), nullptr);
    _center->addObserver(chain, str("Second"), nullptr);
    _center->postNotificationWithName(str("First"), sender);

    // A single call has to deliver both: the second notification enters the queue while the first
    // is being handled.
    _center->fireQueuedNotifications();
    ASSERT_EQ(deliveries().size(), 2u);
    EXPECT_EQ(deliveries()[0].name, "First");
    EXPECT_EQ(deliveries()[1].name, "Second");
    EXPECT_FALSE(_center->hasQueuedNotifications());
}

TEST_F(GNNotificationCenterTest, TheDeprecatedIdleCallFiresTheQueue)
{
    GNObject* sender = GNObject::createObject();
    _center->addObserver(makeObserver("o"), str("A"), nullptr);
    _center->postNotificationWithName(str("A"), sender);
    LogCapture log;
    // Logs its message and still does the work, so a caller that has not moved to the new name
    // loses no notifications.
    _center->applicationDidBecomeIdle();
    EXPECT_TRUE(log.contains("GNNotificationCenter::applicationDidBecomeIdle() is deprecated. Use "
                             "fireQueuedNotifications()"));
    EXPECT_EQ(deliveries().size(), 1u);
    EXPECT_FALSE(_center->hasQueuedNotifications());
}

TEST_F(GNNotificationCenterTest, OnTheUserInterfaceThreadAFailingObserverDoesNotStopTheOthers)
{
    GNObject* sender = GNObject::createObject();
    _center->addObserver(makeObserver("registered first"), str("A"), nullptr);
    RecordingObserver* failing = makeObserver("failing");
    // Raises on each call, once for the post on the marked thread and once for the post after it.
    failing->action = [](RecordingObserver*, GNNotification*) {
        GNException::raiseWithFormat("GNTestException", "observer %d fails", 2);
    };
    _center->addObserver(failing, str("A"), nullptr);
    _center->addObserver(makeObserver("registered last"), str("A"), nullptr);

    {
        // Holds until the end of this block; the post after the block runs with the thread's
        // former state.
        UserInterfaceThreadMark mark;
        LogCapture log;
        _center->postNotification(str("A"), sender, nullptr, GNPostNow, 0);
        // Delivery goes on past the failure: the observer registered first is served after the
        // failing one and is still reached. The exception ends up in the log instead of with the
        // poster.
        EXPECT_EQ(observersReached(),
            (std::vector<std::string> { "registered last", "failing", "registered first" }));
        EXPECT_TRUE(log.contains("Exception GNTestException while handling the notification A"));
    }

    // Elsewhere the exception reaches the poster's own handler.
    deliveries().clear();
    // Without the mark the exception leaves postNotification() and cuts the delivery short, so
    // "registered first" is missing from the list checked below.
    Raised raised = raisedBy([&] { _center->postNotification(str("A"), sender, nullptr, GNPostNow, 0); });
    EXPECT_EQ(raised.name, "GNTestException");
    EXPECT_EQ(raised.reason, "observer 2 fails");
    EXPECT_EQ(observersReached(), (std::vector<std::string> { "registered last", "failing" }));
}

TEST_F(GNNotificationCenterTest, RegistrationErrorsRaise)
{
    struct Case {
        const char* what;
        std::function<void()> call;
        // Looked for anywhere in the reason, so the rest of the assertion's wording may change.
        const char* text;
    };
    RecordingObserver* observer = makeObserver("o");
    // Adding insists on a name, whereas removing takes a null name to mean all names; that is why
    // there is no row for a removal without one.
    const Case kCases[] = {
        { "add without observer", [&] { _center->addObserver(nullptr, str("A"), nullptr); }, "anObserver" },
        { "add without name", [&] { _center->addObserver(observer, nullptr, nullptr); }, "notificationName" },
        { "remove without observer", [&] { _center->removeObserver(nullptr, str("A"), nullptr); }, "anObserver" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Raised raised = raisedBy(c.call);
        EXPECT_EQ(raised.name, "GNAssertionException");
        EXPECT_NE(raised.reason.find(c.text), std::string::npos) << raised.reason;
    }
}

TEST_F(GNNotificationCenterTest, EachThreadHasItsOwnDefaultCenter)
{
    GNNotificationCenter* mine = GNNotificationCenter::getDefaultCenter();
    EXPECT_EQ(GNNotificationCenter::getDefaultCenter(), mine);
    // The center made on request is also the one the thread itself reports, so both ways lead to
    // the same object.
    EXPECT_EQ(GNThread::getCurrentThread()->getExistingNotificationCenter(), mine);

    GNNotificationCenter* before = nullptr;
    GNNotificationCenter* theirs = nullptr;
    std::thread other([&] {
        // Has to be read before the next line, because asking for the default center is what
        // creates it. A new thread starts without one, and merely looking does not make one.
        before = GNThread::getCurrentThread()->getExistingNotificationCenter();
        theirs = GNNotificationCenter::getDefaultCenter();
    });
    // The join comes before the checks: it makes the other thread's writes to both variables
    // visible here.
    other.join();
    EXPECT_EQ(before, nullptr);
    EXPECT_NE(theirs, nullptr);
    // Compares addresses and nothing more; the thread that center belonged to has already ended.
    EXPECT_NE(theirs, mine);
}

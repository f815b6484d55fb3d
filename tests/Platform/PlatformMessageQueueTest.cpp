/*
 * Checks the per-thread message queue in three ways: the order in which it hands messages over,
 * how a post from another thread reaches a waiting one, and what happens to posts aimed at threads
 * that have no queue. Posted messages come first, a paint message comes before due timers, and a
 * quit request comes after the posts. Several tests run on the same thread and so share one queue,
 * which they empty before use. Whatever a test adds to that queue, such as a timer or a paint
 * source, has to be removed before it ends, or it would turn up in a later test.
 */
#include "Platform/PlatformMessageQueue.h"
#include "Platform/PlatformThread.h"
#include "tests/support/ManualQueueClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

namespace {

// Takes whatever earlier tests of this process left in the calling thread's
// queue, so that each test starts from an empty queue.
PlatformMessageQueue* emptyQueueOfThisThread()
{
    // The loop ends once peek finds nothing. A timer of zero interval, or a paint source that
    // still names a window, would have a message ready at every peek and keep it running, so tests
    // that set these up undo them.
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    PlatformMessage ignored;
    while (queue->peek(&ignored, true)) { }
    return queue;
}

// The window field is left out, so two messages that differ in their window alone count as the
// same.
bool sameMessage(const PlatformMessage& a, const PlatformMessage& b)
{
    return a.kind == b.kind && a.first == b.first && a.second == b.second;
}

} // namespace

TEST(PlatformMessageQueue, EachThreadHasOneQueueOfItsOwn)
{
    PlatformMessageQueue* mine = PlatformMessageQueue::getCurrentThreadQueue();
    EXPECT_EQ(PlatformMessageQueue::getCurrentThreadQueue(), mine);
    EXPECT_EQ(mine->getThreadId(), PlatformThread::getCurrentThreadId());
    EXPECT_TRUE(PlatformMessageQueue::threadHasQueue(PlatformThread::getCurrentThreadId()));

    // The foreign thread's queue ends with its thread, so after the join the pointer is compared
    // as an address and not followed.
    PlatformMessageQueue* other = nullptr;
    uint64_t otherThreadId = 0;
    std::thread foreign([&] {
        otherThreadId = PlatformThread::getCurrentThreadId();
        other = PlatformMessageQueue::getCurrentThreadQueue();
    });
    foreign.join();
    EXPECT_NE(other, mine);
    // The queue went with its thread.
    EXPECT_FALSE(PlatformMessageQueue::threadHasQueue(otherThreadId));
}

TEST(PlatformMessageQueue, MessagesComeOutInTheOrderTheyWentIn)
{
    // The last entry takes the array's address inside its own initializer, which is allowed
    // because nothing is read through it there.
    const PlatformMessage kMessages[] = {
        { PlatformMessageKindCommand, 1032, 0 },                          // the wake-up command
        { PlatformMessageKindCommand, 1031, 7 },                          // a command with a parameter
        { 0x0200, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000001ull },         // parameters use all 64 bits
        { 0x0100, 0, reinterpret_cast<uintptr_t>(&kMessages) },           // a pointer-sized value
    };
    PlatformMessageQueue* queue = emptyQueueOfThisThread();
    for (const PlatformMessage& message : kMessages)
        queue->post(message);
    EXPECT_EQ(queue->getCount(), 4);

    // Each round looks first and takes second. Both must give the same message, which shows that
    // peek with false leaves the message at the front.
    for (const PlatformMessage& expected : kMessages) {
        SCOPED_TRACE(expected.first);
        PlatformMessage looked;
        ASSERT_TRUE(queue->peek(&looked, false));
        EXPECT_TRUE(sameMessage(looked, expected));
        PlatformMessage taken;
        ASSERT_TRUE(queue->wait(&taken));
        EXPECT_TRUE(sameMessage(taken, expected));
    }
    PlatformMessage none;
    EXPECT_FALSE(queue->peek(&none, false));
    EXPECT_EQ(queue->getCount(), 0);
}

TEST(PlatformMessageQueue, QuitComesAfterEveryOtherMessage)
{
    PlatformMessageQueue* queue = emptyQueueOfThisThread();
    // The quit request is made between two posts, yet the order out is 1, 2, quit: the later post
    // overtakes it.
    queue->post({ PlatformMessageKindCommand, 1, 0 });
    queue->postQuit(3);
    queue->post({ PlatformMessageKindCommand, 2, 0 });

    PlatformMessage message;
    ASSERT_TRUE(queue->wait(&message));
    EXPECT_EQ(message.first, 1u);
    ASSERT_TRUE(queue->wait(&message));
    EXPECT_EQ(message.first, 2u);
    // Looking does not take the quit request; waiting does, and says so.
    ASSERT_TRUE(queue->peek(&message, false));
    EXPECT_EQ(message.kind, PlatformMessageKindQuit);
    // A false result from wait means quit, but the message is still filled in, with the exit code
    // given to postQuit in its first parameter.
    EXPECT_FALSE(queue->wait(&message));
    EXPECT_EQ(message.kind, PlatformMessageKindQuit);
    EXPECT_EQ(message.first, 3u);
    EXPECT_FALSE(queue->peek(&message, false));
}

TEST(PlatformMessageQueue, APostFromAnotherThreadWakesTheWaitingThread)
{
    // The waiter makes its queue and stores its id before it counts the latch down. Without that
    // order the post could go to id 0 or to a thread with no queue yet, and the waiter would wait
    // for ever.
    std::atomic<uint64_t> waiterId { 0 };
    std::latch queueReady(1);
    PlatformMessage received;
    bool receivedIsNotQuit = false;
    std::thread waiter([&] {
        PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
        waiterId = queue->getThreadId();
        queueReady.count_down();
        receivedIsNotQuit = queue->wait(&received);
    });
    queueReady.wait();
    EXPECT_TRUE(PlatformMessageQueue::postToThread(waiterId, { PlatformMessageKindCommand, 1032, 0 }));
    // The waiter writes received and receivedIsNotQuit without a lock, so they may be read only
    // after this join.
    waiter.join();
    EXPECT_TRUE(receivedIsNotQuit);
    EXPECT_TRUE(sameMessage(received, { PlatformMessageKindCommand, 1032, 0 }));
}

TEST(PlatformMessageQueue, PostingToAThreadWithoutAQueueFails)
{
    uint64_t withoutQueue = 0;
    uint64_t ended = 0;
    std::thread plain([&] { withoutQueue = PlatformThread::getCurrentThreadId(); });
    plain.join();
    std::thread finished([&] {
        ended = PlatformThread::getCurrentThreadId();
        // Asking for the queue is what creates it, so this thread had one until it ended, unlike
        // the thread above.
        PlatformMessageQueue::getCurrentThreadQueue();
    });
    finished.join();

    struct Case {
        const char* what;
        uint64_t threadId;
    };
    const Case kCases[] = {
        { "a thread that never made a queue", withoutQueue },
        { "a thread that ended", ended },
        { "no thread at all", 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(PlatformMessageQueue::threadHasQueue(c.threadId));
        EXPECT_FALSE(PlatformMessageQueue::postToThread(c.threadId, { PlatformMessageKindCommand, 1032, 0 }));
    }
}

// Each message carries its poster in the first parameter and a running number from 0 to 199 in the
// second, so the receiver can follow four sequences however they interleave.
TEST(PlatformMessageQueue, ManyPostersLoseNothingAndKeepEachPostersOrder)
{
    constexpr int kPosters = 4;
    constexpr int kEach = 200;
    PlatformMessageQueue* queue = emptyQueueOfThisThread();
    uint64_t target = queue->getThreadId();
    std::vector<std::thread> posters;
    for (int poster = 0; poster < kPosters; ++poster) {
        posters.emplace_back([target, poster] {
            for (int i = 0; i < kEach; ++i)
                PlatformMessageQueue::postToThread(target,
                    { PlatformMessageKindCommand, static_cast<uint64_t>(poster), static_cast<uint64_t>(i) });
        });
    }
    std::vector<uint64_t> nextExpected(kPosters, 0);
    for (int received = 0; received < kPosters * kEach; ++received) {
        PlatformMessage message;
        ASSERT_TRUE(queue->wait(&message));
        // The first parameter is used as an index just below, so it must be in range before the
        // test goes on.
        ASSERT_LT(message.first, static_cast<uint64_t>(kPosters));
        EXPECT_EQ(message.second, nextExpected[message.first]);
        // Set from the number received rather than counted up, so one gap is reported once: if 5
        // is missing, 6 fails and 7 is expected next.
        nextExpected[message.first] = message.second + 1;
    }
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_EQ(queue->getCount(), 0);
    for (uint64_t next : nextExpected)
        EXPECT_EQ(next, static_cast<uint64_t>(kEach));
}

namespace {

// Names one window to paint until it is told otherwise.
class OnePaint : public PlatformPaintSource {
public:
    // Zero means that no window needs painting. Taking a paint message does not change the answer;
    // the test must reset the field itself.
    PlatformWindowHandle findWindowToPaint() override { return window; }
    PlatformWindowHandle window = 0;
};

// Takes every message there is, without waiting: kind and first parameter.
std::vector<std::pair<uint32_t, uint64_t>> drain(PlatformMessageQueue* queue, int limit = 16)
{
    std::vector<std::pair<uint32_t, uint64_t>> taken;
    PlatformMessage message;
    // The limit is tested before peek, so no message is taken and then dropped when it runs out.
    // It also ends the loop when a zero-interval timer is always due.
    while (limit-- > 0 && queue->peek(&message, true))
        taken.emplace_back(message.kind, message.first);
    return taken;
}

} // namespace

TEST(PlatformMessageQueue, TimersFireOnlyWhenNothingElseWaits)
{
    // Timer intervals are given in milliseconds, while this clock is advanced by hand in seconds.
    ManualQueueClock clock;
    PlatformMessageQueue* queue = emptyQueueOfThisThread();
    uint64_t immediate = queue->setTimer(0);
    uint64_t slow = queue->setTimer(50);
    // Identifiers are wider than 32 bits and never reused.
    EXPECT_GT(immediate, uint64_t { 0xFFFFFFFF });
    EXPECT_NE(immediate, slow);
    queue->post({ PlatformMessageKindCommand, 1, 0 });
    queue->post({ PlatformMessageKindCommand, 2, 0 });

    using Taken = std::vector<std::pair<uint32_t, uint64_t>>;
    // The posted messages first, then the due timer, once per empty queue.
    EXPECT_EQ(drain(queue, 3), (Taken { { PlatformMessageKindCommand, 1 }, { PlatformMessageKindCommand, 2 },
                                   { PlatformMessageKindTimer, immediate } }));
    EXPECT_TRUE(queue->killTimer(immediate));
    EXPECT_FALSE(queue->killTimer(immediate));
    EXPECT_TRUE(drain(queue).empty());

    // 50 milliseconds later the slow timer is due, once; its next interval
    // starts when its message is taken.
    clock.advance(0.049);
    EXPECT_TRUE(drain(queue).empty());
    clock.advance(0.001);
    EXPECT_EQ(drain(queue), (Taken { { PlatformMessageKindTimer, slow } }));
    clock.advance(0.030);
    EXPECT_TRUE(drain(queue).empty());
    clock.advance(0.020);
    // A post made meanwhile still goes first.
    queue->post({ PlatformMessageKindCommand, 3, 0 });
    EXPECT_EQ(drain(queue), (Taken { { PlatformMessageKindCommand, 3 }, { PlatformMessageKindTimer, slow } }));
    EXPECT_TRUE(queue->killTimer(slow));
}

TEST(PlatformMessageQueue, TheEarliestDueTimerComesFirstAndPaintComesBeforeTimers)
{
    ManualQueueClock clock;
    PlatformMessageQueue* queue = emptyQueueOfThisThread();
    uint64_t later = queue->setTimer(20);
    // Set second but due first: at 25 ms both timers are due, this one since 10 ms and the other
    // since 20 ms, so the order follows the due time and not the order of creation.
    uint64_t sooner = queue->setTimer(10);
    OnePaint paint;
    queue->setPaintSource(&paint);
    clock.advance(0.025);
    paint.window = 77;
    PlatformMessage message;
    ASSERT_TRUE(queue->peek(&message, true));
    EXPECT_EQ(message.kind, PlatformMessageKindPaint);
    EXPECT_EQ(message.window, 77u);
    paint.window = 0;
    ASSERT_TRUE(queue->peek(&message, true));
    EXPECT_EQ(message.first, sooner);
    ASSERT_TRUE(queue->peek(&message, true));
    EXPECT_EQ(message.first, later);
    // The paint source is a local object and the queue outlives this test, so the queue must let
    // go of it here.
    queue->setPaintSource(nullptr);
    queue->killTimer(later);
    queue->killTimer(sooner);
    // Paint and timer messages are not counted as waiting.
    EXPECT_EQ(queue->getCount(), 0);
}

TEST(PlatformMessageQueue, AWaitForAMessageEndsWithAPostOrItsTime)
{
    PlatformMessageQueue* queue = emptyQueueOfThisThread();
    // Nothing comes: the wait gives up once its time is over.
    EXPECT_FALSE(queue->waitForMessage(0.01));
    // The latch holds the post back until this thread is about to wait. The post may still land
    // just before the wait begins, and the wait must succeed either way.
    std::latch waiting(1);
    std::thread poster([&] {
        waiting.wait();
        queue->post({ PlatformMessageKindCommand, 5, 0 });
    });
    waiting.count_down();
    EXPECT_TRUE(queue->waitForMessage());
    poster.join();
    // Unlike wait, waitForMessage only reports that a message is there, so the post is still
    // counted and has to be taken afterwards.
    EXPECT_EQ(queue->getCount(), 1);
    emptyQueueOfThisThread();
}

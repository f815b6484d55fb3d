#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

// One message of a thread's queue: what it is and two parameters, wide enough
// for a pointer-sized value each.
struct PlatformMessage {
    uint32_t kind = 0;
    uint64_t first = 0;
    uint64_t second = 0;
};

// Message kinds the framework posts. The numbers are those the window
// procedures of the framework were written against.
enum : uint32_t {
    PlatformMessageKindQuit = 0x0012,
    PlatformMessageKindCommand = 0x0111,
};

// A per-thread message queue. A thread gets its queue on its first call of
// getCurrentThreadQueue and keeps it until it ends; only that thread peeks and
// waits. Any thread may post to it through postToThread, which finds the queue
// by thread identifier, so no thread ever holds a pointer to another thread's
// queue that could outlive it.
//
// This is the in-process queue: it needs no display, so tests and headless
// runs use it as it is. A display backend that runs its own event loop hangs
// its windows' messages onto the same queues.
class PlatformMessageQueue {
public:
    // The calling thread's queue, created on the first call.
    static PlatformMessageQueue* getCurrentThreadQueue();
    // Whether the thread has a queue; never creates one.
    static bool threadHasQueue(uint64_t threadId);
    // Appends the message to the queue of the thread; answers false, posting
    // nothing, when that thread has no queue (it never made one or it ended).
    // Safe from any thread.
    static bool postToThread(uint64_t threadId, const PlatformMessage& message);

    ~PlatformMessageQueue();
    PlatformMessageQueue(const PlatformMessageQueue&) = delete;
    PlatformMessageQueue& operator=(const PlatformMessageQueue&) = delete;

    uint64_t getThreadId() const { return _threadId; }

    // Appends a message to this queue (the owning thread's own post).
    void post(const PlatformMessage& message);
    // Asks the owning thread's loop to end: once every message posted before
    // or after has been taken, the next take answers a quit message whose
    // first parameter is the exit code. Later requests replace the code.
    void postQuit(int exitCode);
    // Looks at the oldest message without waiting; answers false when there
    // is none. With `remove` the message is taken out.
    bool peek(PlatformMessage* message, bool remove);
    // Takes the oldest message, waiting for one as long as it takes. Answers
    // false when the message taken is the quit message, true otherwise.
    bool wait(PlatformMessage* message);
    // How many messages wait, a pending quit counted as one.
    int getCount();

private:
    explicit PlatformMessageQueue(uint64_t threadId);
    friend struct PlatformMessageQueueRegistry;

    // The caller holds the mutex.
    bool takeLocked(PlatformMessage* message, bool remove);

    uint64_t _threadId;
    std::mutex _mutex;
    std::condition_variable _arrived;
    std::deque<PlatformMessage> _messages;
    bool _quitPending = false;
    int _quitCode = 0;
};

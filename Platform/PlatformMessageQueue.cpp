/*
 * Gives each thread that asks for one a message queue, which other threads reach by thread id
 * through a shared registry. Taking follows a fixed order: posted messages, then a pending quit,
 * then a paint named by the paint source, then the timer longest due. Paints and timer messages
 * are never stored; they are made when asked for. peek looks once, waitForMessage sleeps until
 * something is there or time runs out, and wait joins the two. Methods ending in Locked need
 * _mutex held by the caller.
 */
#include "Platform/PlatformMessageQueue.h"

#include "Platform/PlatformClock.h"
#include "Platform/PlatformThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <unordered_map>

// Which threads have queues. Posters find a queue here and keep it alive for
// the length of their post, so a thread that ends meanwhile cannot free the
// queue under them.
struct PlatformMessageQueueRegistry {
    std::mutex mutex;
    std::unordered_map<uint64_t, std::shared_ptr<PlatformMessageQueue>> queues;

    static PlatformMessageQueueRegistry& shared()
    {
        // Never destroyed: threads may end during process exit.
        static PlatformMessageQueueRegistry* registry = new PlatformMessageQueueRegistry();
        return *registry;
    }

    static std::shared_ptr<PlatformMessageQueue> make(uint64_t threadId)
    {
        return std::shared_ptr<PlatformMessageQueue>(new PlatformMessageQueue(threadId));
    }
};

namespace {

// The calling thread's hold on its queue; the queue leaves the registry when
// the thread ends.
struct ThreadQueue {
    std::shared_ptr<PlatformMessageQueue> queue;

    ~ThreadQueue()
    {
        if (!queue)
            return;
        // The registry lets go of its reference here, while this object still holds its own, so
        // the queue is not destroyed with the registry's mutex held.
        PlatformMessageQueueRegistry& registry = PlatformMessageQueueRegistry::shared();
        std::lock_guard<std::mutex> guard(registry.mutex);
        registry.queues.erase(queue->getThreadId());
    }
};
thread_local ThreadQueue tThreadQueue;

std::atomic<PlatformQueueClock> gClock { nullptr };

// Timer identifiers are unique in the process and start above 32 bits, so
// that any code that keeps one in 32 bits loses it at once.
std::atomic<uint64_t> gNextTimerIdentifier { (uint64_t { 1 } << 32) + 1 };

// Timers and time-outs read the time here, often with the queue's mutex held, so a test clock must
// not call back into the queue.
double now()
{
    PlatformQueueClock clock = gClock.load(std::memory_order_acquire);
    return clock ? clock() : PlatformClock::getMonotonicSeconds();
}

// A button or key pressed or let go: what a user waits to see taken.
bool isPressOrRelease(const PlatformMessage& message)
{
    switch (message.kind) {
    case PlatformMessageKindKeyDown:
    case PlatformMessageKindKeyUp:
    case PlatformMessageKindSysKeyDown:
    case PlatformMessageKindSysKeyUp:
    case PlatformMessageKindLeftButtonDown:
    case PlatformMessageKindLeftButtonUp:
    case PlatformMessageKindLeftButtonDoubleClick:
    case PlatformMessageKindRightButtonDown:
    case PlatformMessageKindRightButtonUp:
    case PlatformMessageKindRightButtonDoubleClick:
    case PlatformMessageKindMiddleButtonDown:
    case PlatformMessageKindMiddleButtonUp:
    case PlatformMessageKindMiddleButtonDoubleClick:
        return true;
    default:
        return false;
    }
}

} // namespace

PlatformMessageQueue* PlatformMessageQueue::getCurrentThreadQueue()
{
    // A thread gets its queue on its first call here; until then postToThread answers false for
    // it. The pointer is thread-local, so later calls take no lock.
    if (!tThreadQueue.queue) {
        uint64_t threadId = PlatformThread::getCurrentThreadId();
        std::shared_ptr<PlatformMessageQueue> queue = PlatformMessageQueueRegistry::make(threadId);
        PlatformMessageQueueRegistry& registry = PlatformMessageQueueRegistry::shared();
        std::lock_guard<std::mutex> guard(registry.mutex);
        registry.queues[threadId] = queue;
        tThreadQueue.queue = std::move(queue);
    }
    return tThreadQueue.queue.get();
}

bool PlatformMessageQueue::threadHasQueue(uint64_t threadId)
{
    PlatformMessageQueueRegistry& registry = PlatformMessageQueueRegistry::shared();
    std::lock_guard<std::mutex> guard(registry.mutex);
    return registry.queues.count(threadId) != 0;
}

bool PlatformMessageQueue::postToThread(uint64_t threadId, const PlatformMessage& message)
{
    std::shared_ptr<PlatformMessageQueue> queue;
    {
        PlatformMessageQueueRegistry& registry = PlatformMessageQueueRegistry::shared();
        std::lock_guard<std::mutex> guard(registry.mutex);
        auto found = registry.queues.find(threadId);
        if (found == registry.queues.end())
            return false;
        queue = found->second;
    }
    // Posted after the registry's mutex is released, so the two mutexes are not held together.
    // True means the message was queued, not that it will be taken: the thread may be ending.
    queue->post(message);
    return true;
}

void PlatformMessageQueue::setClockForTesting(PlatformQueueClock clock)
{
    gClock.store(clock, std::memory_order_release);
}

double PlatformMessageQueue::getTime()
{
    return now();
}

PlatformMessageQueue::PlatformMessageQueue(uint64_t threadId)
    : _threadId(threadId)
{
}

PlatformMessageQueue::~PlatformMessageQueue() = default;

void PlatformMessageQueue::post(const PlatformMessage& message)
{
    enqueue(message, false);
}

// Goes ahead of everything posted, so A and then B put in this way come out as B, A.
void PlatformMessageQueue::postNext(const PlatformMessage& message)
{
    enqueue(message, true);
}

void PlatformMessageQueue::enqueue(const PlatformMessage& message, bool first)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (first)
            _messages.push_front(message);
        else
            _messages.push_back(message);
        // Woken under the mutex, so setEventPump cannot swap the pump in between. The pump's wake
        // must therefore not call back into this queue.
        if (_pump)
            _pump->wake();
    }
    _arrived.notify_one();
}

void PlatformMessageQueue::postQuit(int exitCode)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _quitPending = true;
        _quitCode = exitCode;
        if (_pump)
            _pump->wake();
    }
    _arrived.notify_one();
}

bool PlatformMessageQueue::takePostedLocked(PlatformMessage* message, bool remove)
{
    if (!_messages.empty()) {
        *message = _messages.front();
        if (remove)
            _messages.pop_front();
        return true;
    }
    // Quit is a flag, not an entry, so it comes after all posted messages, even those posted later
    // than it. A second postQuit before it is taken just replaces the code.
    if (_quitPending) {
        *message = PlatformMessage { PlatformMessageKindQuit, static_cast<uint64_t>(static_cast<int64_t>(_quitCode)),
            0 };
        if (remove)
            _quitPending = false;
        return true;
    }
    return false;
}

bool PlatformMessageQueue::takeTimerLocked(PlatformMessage* message, bool remove)
{
    double time = now();
    auto chosen = _timers.end();
    for (auto timer = _timers.begin(); timer != _timers.end(); ++timer) {
        // The earliest due first; on a tie the older timer (map order).
        if (timer->second.due <= time && (chosen == _timers.end() || timer->second.due < chosen->second.due))
            chosen = timer;
    }
    if (chosen == _timers.end())
        return false;
    *message = PlatformMessage { PlatformMessageKindTimer, chosen->first, 0 };
    // The next due time counts from now, so missed intervals are not made up: a timer of 0.1 s due
    // at 5.0 and taken at 5.35 is next due at 5.45.
    if (remove)
        chosen->second.due = time + chosen->second.interval;
    return true;
}

double PlatformMessageQueue::secondsToNextTimerLocked()
{
    if (_timers.empty())
        return -1;
    double earliest = _timers.begin()->second.due;
    for (const auto& [identifier, timer] : _timers)
        earliest = std::min(earliest, timer.due);
    // An overdue timer gives 0, never a negative number, because -1 stands for no timers at all.
    return std::max(0.0, earliest - now());
}

// Nothing is removed for a paint: the same window comes again until the source stops naming it.
bool PlatformMessageQueue::findPaint(PlatformMessage* message)
{
    if (!_paintSource)
        return false;
    PlatformWindowHandle window = _paintSource->findWindowToPaint();
    if (!window)
        return false;
    *message = PlatformMessage { PlatformMessageKindPaint, 0, 0, window };
    return true;
}

bool PlatformMessageQueue::take(PlatformMessage* message, bool remove)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (takePostedLocked(message, remove))
            return true;
    }
    // The paint source is asked without the lock: it may post.
    if (findPaint(message))
        return true;
    std::lock_guard<std::mutex> guard(_mutex);
    // Something may have been posted meanwhile; it goes first.
    return takePostedLocked(message, remove) || takeTimerLocked(message, remove);
}

bool PlatformMessageQueue::peek(PlatformMessage* message, bool remove)
{
    if (_pump) {
        // The callback tells the pump whether a press or release is already waiting. It takes the
        // mutex itself, so the pump must be called without it.
        _pump->pumpPending([this] {
            std::lock_guard<std::mutex> guard(_mutex);
            return std::any_of(_messages.begin(), _messages.end(), isPressOrRelease);
        });
    }
    PlatformMessage taken;
    if (!take(&taken, remove))
        return false;
    if (message)
        *message = taken;
    return true;
}

bool PlatformMessageQueue::waitForMessage(double timeoutSeconds)
{
    PlatformMessage ignored;
    // The deadline is on the timers' clock, so that a test clock steps
    // time-outs as it steps timers.
    double deadline = timeoutSeconds >= 0 ? now() + timeoutSeconds : -1;
    for (;;) {
        if (peek(&ignored, false))
            return true;
        // peek has let go of the mutex, so a message may have come since. Testing again under the
        // lock closes that gap: its notification is already past and would not end the sleep
        // below.
        std::unique_lock<std::mutex> lock(_mutex);
        if (!_messages.empty() || _quitPending)
            return true;
        double seconds = secondsToNextTimerLocked();
        // With 0.2 s left and a timer due in 0.05 s the sleep is 0.05 s; without timers it is 0.2
        // s.
        if (deadline >= 0) {
            double left = deadline - now();
            if (left <= 0)
                return false;
            seconds = seconds < 0 ? left : std::min(seconds, left);
        }
        // A test clock does not follow the wall clock: look at it again soon.
        if (seconds > 0 && gClock.load(std::memory_order_acquire))
            seconds = std::min(seconds, 0.005);
        if (_pump) {
            PlatformEventPump* pump = _pump;
            lock.unlock();
            // Rounded up, so that 0.0004 s waits 1 ms; rounded down to 0 it would spin until the
            // timer is due. -1 waits without limit.
            pump->waitForEvents(seconds < 0 ? -1 : static_cast<int32_t>(std::ceil(seconds * 1000)));
            continue;
        }
        if (seconds < 0)
            _arrived.wait(lock, [this] { return !_messages.empty() || _quitPending; });
        else if (seconds > 0)
            _arrived.wait_for(lock, std::chrono::duration<double>(seconds));
    }
}

bool PlatformMessageQueue::wait(PlatformMessage* message)
{
    PlatformMessage taken;
    // Loops because waitForMessage only reports that something is there, and a paint may be gone
    // by the next peek.
    while (!peek(&taken, true))
        waitForMessage();
    if (message)
        *message = taken;
    return taken.kind != PlatformMessageKindQuit;
}

int PlatformMessageQueue::getCount()
{
    std::lock_guard<std::mutex> guard(_mutex);
    // Due timers and windows to paint are not counted.
    return static_cast<int>(_messages.size()) + (_quitPending ? 1 : 0);
}

// An interval of 0 is due at every look, yet it cannot hold up posted messages or paints, which
// are taken first.
uint64_t PlatformMessageQueue::setTimer(uint32_t milliseconds)
{
    uint64_t identifier = gNextTimerIdentifier.fetch_add(1);
    std::lock_guard<std::mutex> guard(_mutex);
    Timer& timer = _timers[identifier];
    timer.interval = milliseconds / 1000.0;
    timer.due = now() + timer.interval;
    return identifier;
}

// Since timer messages are not stored, none for this identifier can be taken after the timer is
// erased.
bool PlatformMessageQueue::killTimer(uint64_t identifier)
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _timers.erase(identifier) != 0;
}

bool PlatformMessageQueue::hasTimer(uint64_t identifier)
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _timers.count(identifier) != 0;
}

void PlatformMessageQueue::setPaintSource(PlatformPaintSource* source)
{
    // Neither this nor findPaint locks, so the source is to be set on the thread that takes from
    // the queue.
    _paintSource = source;
}

void PlatformMessageQueue::setEventPump(PlatformEventPump* pump)
{
    // Locked because posting threads read the pump to wake it.
    std::lock_guard<std::mutex> guard(_mutex);
    _pump = pump;
}

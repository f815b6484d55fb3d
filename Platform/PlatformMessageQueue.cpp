#include "Platform/PlatformMessageQueue.h"

#include "Platform/PlatformThread.h"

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
        PlatformMessageQueueRegistry& registry = PlatformMessageQueueRegistry::shared();
        std::lock_guard<std::mutex> guard(registry.mutex);
        registry.queues.erase(queue->getThreadId());
    }
};
thread_local ThreadQueue tThreadQueue;

} // namespace

PlatformMessageQueue* PlatformMessageQueue::getCurrentThreadQueue()
{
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
    queue->post(message);
    return true;
}

PlatformMessageQueue::PlatformMessageQueue(uint64_t threadId)
    : _threadId(threadId)
{
}

PlatformMessageQueue::~PlatformMessageQueue() = default;

void PlatformMessageQueue::post(const PlatformMessage& message)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _messages.push_back(message);
    }
    _arrived.notify_one();
}

void PlatformMessageQueue::postQuit(int exitCode)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _quitPending = true;
        _quitCode = exitCode;
    }
    _arrived.notify_one();
}

bool PlatformMessageQueue::takeLocked(PlatformMessage* message, bool remove)
{
    if (!_messages.empty()) {
        *message = _messages.front();
        if (remove)
            _messages.pop_front();
        return true;
    }
    if (_quitPending) {
        *message = PlatformMessage { PlatformMessageKindQuit, static_cast<uint64_t>(static_cast<int64_t>(_quitCode)),
            0 };
        if (remove)
            _quitPending = false;
        return true;
    }
    return false;
}

bool PlatformMessageQueue::peek(PlatformMessage* message, bool remove)
{
    PlatformMessage taken;
    std::lock_guard<std::mutex> guard(_mutex);
    if (!takeLocked(&taken, remove))
        return false;
    if (message)
        *message = taken;
    return true;
}

bool PlatformMessageQueue::wait(PlatformMessage* message)
{
    PlatformMessage taken;
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _arrived.wait(lock, [this] { return !_messages.empty() || _quitPending; });
        takeLocked(&taken, true);
    }
    if (message)
        *message = taken;
    return taken.kind != PlatformMessageKindQuit;
}

int PlatformMessageQueue::getCount()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return static_cast<int>(_messages.size()) + (_quitPending ? 1 : 0);
}

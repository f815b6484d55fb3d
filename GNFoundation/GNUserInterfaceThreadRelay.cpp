/*
 * Lets other threads post command messages to the user-interface thread, which is found by
 * scanning the thread table. A request to finish the event carries no data. A notification request
 * stores a copy of its name in a shared map under a new token and sends the token as the message's
 * parameter; the receiver trades the token for the name. A mutex guards the map, and the window
 * handle is an atomic.
 */
#include "GNFoundation/GNUserInterfaceThreadRelay.h"

#include "GNFoundation/GNThread.h"
#include "Platform/PlatformMessageQueue.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

std::atomic<uint64_t> gMainWindow { 0 };

// Names handed over by GNRequestNotification until the user-interface thread
// takes them. Never destroyed: requests may come during process exit.
struct RelayTexts {
    std::mutex mutex;
    std::unordered_map<uint64_t, std::string> texts;
    // Counted up under the mutex, so two waiting names do not share a token.
    uint64_t nextToken = 1;

    static RelayTexts& shared()
    {
        static RelayTexts* texts = new RelayTexts();
        return *texts;
    }
};

// Leaves threadId untouched when it answers false. Only the number is copied out, so no record is
// used after the table is unlocked.
bool findUserInterfaceThread(uint64_t* threadId)
{
    bool found = false;
    GNLockThreadTable();
    int count = GNGetThreadCount();
    for (int i = 0; i < count && !found; ++i) {
        GNThread* record = GNGetThreadAtIndex(i);
        if (record && record->isMainThread()) {
            *threadId = record->getThreadId();
            found = true;
        }
    }
    GNUnlockThreadTable();
    return found;
}

bool postRelayCommand(uint64_t commandIdentifier, uint64_t parameter)
{
    uint64_t threadId = 0;
    if (!findUserInterfaceThread(&threadId))
        return false;
    return PlatformMessageQueue::postToThread(threadId,
        PlatformMessage { PlatformMessageKindCommand, commandIdentifier, parameter,
            gMainWindow.load(std::memory_order_acquire) });
}

} // namespace

void GNSetMainWindowHandle(uint64_t window)
{
    gMainWindow.store(window, std::memory_order_release);
}

uint64_t GNGetMainWindowHandle()
{
    return gMainWindow.load(std::memory_order_acquire);
}

bool GNRequestFinishEvent()
{
    return postRelayCommand(GNRelayCommandFinishEvent, 0);
}

bool GNRequestNotification(const char* name)
{
    if (!name)
        return false;
    RelayTexts& relay = RelayTexts::shared();
    uint64_t token = 0;
    {
        // The name is stored before the message is posted, because the user-interface thread may
        // take the message before the post returns. The scope ends first, so the mutex is not held
        // while posting.
        std::lock_guard<std::mutex> guard(relay.mutex);
        token = relay.nextToken++;
        relay.texts.emplace(token, name);
    }
    if (postRelayCommand(GNRelayCommandPostNotification, token))
        return true;
    // No message will come for this token, so the name would otherwise stay in the map for the
    // whole run.
    std::lock_guard<std::mutex> guard(relay.mutex);
    relay.texts.erase(token);
    return false;
}

bool GNTakeRelayedNotificationName(uint64_t token, std::string* name)
{
    RelayTexts& relay = RelayTexts::shared();
    std::lock_guard<std::mutex> guard(relay.mutex);
    auto text = relay.texts.find(token);
    if (text == relay.texts.end())
        return false;
    if (name)
        *name = std::move(text->second);
    // A token works once: the entry goes even when the caller passed a null name, and a second
    // call answers false.
    relay.texts.erase(text);
    return true;
}

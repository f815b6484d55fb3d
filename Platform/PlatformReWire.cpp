/*
 * Gives the mixer a ReWire library object to call even though Linux has none. Callers get it from
 * getShared, which answers the library put in place by setShared or, without one, a built-in
 * object that reports "not installed". The pointer between the two is atomic, as they may run on
 * different threads.
 */
#include "Platform/PlatformReWire.h"

#include <atomic>

PlatformReWireLibrary::~PlatformReWireLibrary() = default;

namespace {

// No ReWire library exists on Linux: the mixer finds it not installed.
class NotInstalledReWireLibrary final : public PlatformReWireLibrary {
public:
    int32_t open(int32_t, int32_t) override { return PlatformReWireErrorNotInstalled; }
    bool isCloseOK() override { return true; }
    int32_t close() override { return PlatformReWireErrorNotInstalled; }
    // The count is cleared as well as the error answered, so a caller that loops over it visits no
    // device. `count` must not be null.
    int32_t getDeviceCount(int32_t* count) override
    {
        *count = 0;
        return PlatformReWireErrorNotInstalled;
    }
    int32_t getDeviceInfo(int32_t, PlatformReWireDeviceInfo*) override { return PlatformReWireErrorNotInstalled; }
    int32_t openDevice(int32_t, int32_t*) override { return PlatformReWireErrorNotInstalled; }
    bool isCloseDeviceOK(int32_t) override { return true; }
    int32_t closeDevice(int32_t) override { return PlatformReWireErrorNotInstalled; }
    // Neither record is touched, so the output keeps what the caller put there.
    int32_t driveAudio(int32_t, PlatformReWireDriveInput*, PlatformReWireDriveOutput*) override
    {
        return PlatformReWireErrorNotInstalled;
    }
    int32_t idle() override { return PlatformReWireErrorNotInstalled; }
    int32_t launchPanelApp(int32_t) override { return PlatformReWireErrorNotInstalled; }
    bool isPanelAppLaunched(int32_t) override { return false; }
    int32_t quitPanelApp(int32_t) override { return PlatformReWireErrorNotInstalled; }
    int32_t getEventInfo(int32_t, PlatformReWireEventInfo*) override { return PlatformReWireErrorNotInstalled; }
    int32_t getEventBusName(int32_t, int32_t, char*) override { return PlatformReWireErrorNotInstalled; }
    int32_t getEventChannelName(int32_t, int32_t, int32_t, char*) override { return PlatformReWireErrorNotInstalled; }
    int32_t setAudioInfo(int32_t, int32_t) override { return PlatformReWireErrorNotInstalled; }
};

std::atomic<PlatformReWireLibrary*> gInstalledLibrary { nullptr };

} // namespace

// Never null, and the caller does not own the result.
PlatformReWireLibrary* PlatformReWireLibrary::getShared()
{
    if (PlatformReWireLibrary* installed = gInstalledLibrary.load(std::memory_order_acquire))
        return installed;
    // Built at the first call that needs it; it holds no data, so threads can share it.
    static NotInstalledReWireLibrary system;
    return &system;
}

// The release store pairs with the acquire load in getShared: a thread that sees the pointer also
// sees the library fully built. Nothing here waits for callers that already took the earlier
// pointer.
void PlatformReWireLibrary::setShared(PlatformReWireLibrary* library)
{
    gInstalledLibrary.store(library, std::memory_order_release);
}

/*
 * Gives out the shared callback driver through gChoice: getShared() hands it choose(), which reads
 * the environment, and setShared() installs a given driver.
 */
#include "Platform/PlatformAudioDriver.h"

#include "Platform/PlatformFakeAudioDriver.h"
#include "Platform/PlatformServiceChoice.h"

#include <cstdlib>
#include <cstring>

namespace {

PlatformServiceChoice<PlatformAudioDriver> gChoice;

PlatformAudioDriver* choose()
{
    const char* requested = std::getenv("GN_AUDIO_DRIVER");
    // The comparison is exact: unset, empty or "Fake" all lead to JACK.
    if (requested && std::strcmp(requested, "fake") == 0)
        return new PlatformFakeAudioDriver();
    return PlatformCreateJackAudioDriver().release();
}

} // namespace

PlatformAudioClient::~PlatformAudioClient() = default;
PlatformAudioDriver::~PlatformAudioDriver() = default;

PlatformAudioDriver* PlatformAudioDriver::getShared()
{
    return gChoice.get(&choose);
}

void PlatformAudioDriver::setShared(PlatformAudioDriver* driver)
{
    gChoice.install(driver);
}

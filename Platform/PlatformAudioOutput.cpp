/*
 * Gives out the shared buffered output through gChoice: getShared() hands it choose(), which reads
 * the environment, and setShared() installs a given output.
 */
#include "Platform/PlatformAudioOutput.h"

#include "Platform/PlatformFakeAudioOutput.h"
#include "Platform/PlatformServiceChoice.h"

#include <cstdlib>
#include <cstring>

namespace {

PlatformServiceChoice<PlatformAudioOutput> gChoice;

PlatformAudioOutput* choose()
{
    const char* requested = std::getenv("GN_AUDIO_OUTPUT");
    if (requested && std::strcmp(requested, "fake") == 0)
        return new PlatformFakeAudioOutput();
    // Ownership is released here, so gChoice receives a plain pointer, as with the fake.
    return PlatformCreateAlsaAudioOutput().release();
}

} // namespace

PlatformAudioStream::~PlatformAudioStream() = default;
PlatformAudioOutput::~PlatformAudioOutput() = default;

PlatformAudioOutput* PlatformAudioOutput::getShared()
{
    return gChoice.get(&choose);
}

void PlatformAudioOutput::setShared(PlatformAudioOutput* output)
{
    gChoice.install(output);
}

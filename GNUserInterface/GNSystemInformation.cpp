/*
 * Turns what PlatformHost and PlatformMemory read from the system into strings. The operating
 * system and processor texts go through a KeptText, which runs its work once per backend
 * generation and remembers a failure as well as a success. The other texts are read afresh at each
 * call.
 */
#include "GNUserInterface/GNSystemInformation.h"

#include "GNFoundation/GNString.h"
#include "Platform/PlatformHost.h"
#include "Platform/PlatformMemory.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A text worked out once per host backend; a test that changes the backend
// gets its answers asked again.
struct KeptText {
    uint64_t generation = 0;
    // Tells "never asked" from "asked under generation 0", which the number alone could not.
    bool known = false;
    // False while known is true means that the system had no answer; get then gives null without
    // asking again.
    bool present = false;
    std::string text;

    template <typename Work>
    GNString* get(Work work);
};

GNString* makeString(const std::string& text)
{
    return GNString::createWithCStringInEncoding(text.c_str(), GNStringEncodingUTF8);
}

template <typename Work>
GNString* KeptText::get(Work work)
{
    uint64_t current = PlatformHost::getBackendGeneration();
    if (!known || generation != current) {
        present = work(&text);
        generation = current;
        known = true;
    }
    // Just the std::string is kept; each call makes a new string object from it.
    return present ? makeString(text) : nullptr;
}

KeptText gOperatingSystem;
KeptText gProcessor;

std::string joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    // The separator goes in front of a part once there is text: "a" and "b" give "a, b", and one
    // part alone gets none.
    for (const std::string& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

} // namespace

GNString* GNGetOperatingSystemDescription()
{
    return gOperatingSystem.get([](std::string* text) {
        PlatformHost::KernelName kernel;
        if (!PlatformHost::readKernelName(&kernel))
            return false;
        std::string system = kernel.system + " " + kernel.release + " " + kernel.machine;
        // Without a distribution name the kernel's text stands alone, with no brackets.
        std::string name = PlatformHost::parseOsReleaseName(PlatformHost::readOsRelease());
        *text = name.empty() ? system : name + " (" + system + ")";
        return true;
    });
}

GNString* GNGetComputerName()
{
    std::string name = PlatformHost::readHostName();
    return name.empty() ? nullptr : makeString(name);
}

GNString* GNGetProcessorBrand()
{
    return gProcessor.get([](std::string* text) {
        *text = PlatformHost::parseProcessorModelName(PlatformHost::readCpuInfo());
        return !text->empty();
    });
}

GNString* GNGetPhysicalMemoryDescription()
{
    PlatformMemory::Status status;
    if (!PlatformMemory::getStatus(&status) || status.total == 0)
        return nullptr;
    // Shifting by 20 bits divides by 1048576 and rounds down: 8589934592 bytes give "8192 MB".
    return GNString::createWithFormat("%d MB", static_cast<int32_t>(status.total >> 20));
}

GNString* GNGetAudioHardwareDescription()
{
    std::string text = joined(PlatformHost::parseSoundCardNames(PlatformHost::readSoundCards()), ", ");
    std::vector<std::string> ports = PlatformHost::parseSequencerPorts(PlatformHost::readSequencerClients());
    // Ports without a card start the text with "MIDI: ", so that no stray "; " leads it.
    if (!ports.empty())
        text += (text.empty() ? "MIDI: " : "; MIDI: ") + joined(ports, ", ");
    return makeString(text);
}

GNString* GNGetAudioHardwareDriverDescription()
{
    return makeString(PlatformHost::parseSoundDriverVersion(PlatformHost::readSoundDriverVersion()));
}

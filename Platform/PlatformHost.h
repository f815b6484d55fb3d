#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the machine tells about itself: its identity (the processor's
// description and the hardware addresses of its network adapters) and, for
// bug reports and tester records, the operating system, the computer's name,
// the processor's brand and the sound hardware. Nothing is made up: a text
// the system does not give is empty.
//
// Backends, chosen at run time (GN_HOST=test at the first request, or
// useBackend): "system" asks uname and gethostname and reads os-release,
// /proc and /sys; "test" answers fixed values and counts the questions for
// the description, so that callers that keep an answer can show they ask
// once. Any thread.
namespace PlatformHost {

struct ProcessorDescription {
    std::string identifier;        // family, model and stepping
    std::string vendorIdentifier;  // e.g. "GenuineIntel"
};

struct KernelName {
    std::string system;   // "Linux"
    std::string release;  // "6.1.0-18-amd64"
    std::string machine;  // "x86_64"
};

// The texts the test backend answers for the description.
struct Texts {
    KernelName kernel;
    std::string hostName;
    std::string osRelease;
    std::string cpuInfo;
    std::string soundCards;
    std::string sequencerClients;
    std::string soundDriverVersion;
};

void useBackend(const char* name);
// The test backend answering `texts` (the identity keeps its fixed values).
void useTestTexts(const Texts& texts);
// The system backend reading os-release and /proc below `root` instead of
// "/"; an empty folder is a machine that tells nothing but uname and its name.
void useSystemRoot(const std::string& root);
// Changes with every change of backend, so that a caller that keeps an
// answer knows to ask again.
uint64_t getBackendGeneration();
// The fixed texts of the "test" backend: a Debian machine with one sound
// card and a USB keyboard.
Texts getFixedTexts();
// How many description questions the test backend was asked since it was
// chosen; 0 on the system's.
int getQuestionCount();

// Empty texts when the system does not tell.
ProcessorDescription getProcessorDescription();
// Six bytes per adapter, adapters sorted by interface name; loop-back and
// all-zero addresses left out.
std::vector<std::vector<uint8_t>> getAdapterAddresses();

// False when the system cannot tell.
bool readKernelName(KernelName* name);
// The whole name; empty when the system gives none.
std::string readHostName();
// /etc/os-release, else /usr/lib/os-release.
std::string readOsRelease();
std::string readCpuInfo();
// /proc/asound/cards, /proc/asound/seq/clients, /proc/asound/version.
std::string readSoundCards();
std::string readSequencerClients();
std::string readSoundDriverVersion();

// PRETTY_NAME, else NAME and VERSION joined by a space; empty when none of
// them is set. Values may be quoted as a shell would.
std::string parseOsReleaseName(const std::string& text);
// The first "model name" of /proc/cpuinfo, whatever the vendor or family;
// empty when there is none.
std::string parseProcessorModelName(const std::string& cpuInfo);
// The long names of the cards, in card order; none for
// "--- no soundcards ---".
std::vector<std::string> parseSoundCardNames(const std::string& cards);
// The ports of the kernel's sequencer clients, leaving out the sequencer's
// own ("System") and the loop-back ("Midi Through"); user clients are
// programs, not hardware.
std::vector<std::string> parseSequencerPorts(const std::string& clients);
// The first line, trimmed.
std::string parseSoundDriverVersion(const std::string& version);

}  // namespace PlatformHost

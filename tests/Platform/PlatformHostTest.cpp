/*
 * Feeds literal copies of Linux system texts to the PlatformHost parsers and compares what each
 * one extracts. Each of the four larger parsers has a table of named rows and one test that walks
 * it, so a new input form needs only a new row. The parser tests touch no backend. The last test
 * does: it installs its own texts, reads them back through the ordinary read calls, then selects
 * the system backend, which is the one left in place when it ends.
 */
#include "Platform/PlatformHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

struct OsReleaseCase {
    const char* what;
    const char* text;
    const char* name;
};

// The rows fix an order of preference: a non-empty PRETTY_NAME wins wherever it stands in the
// text, then NAME and VERSION joined by one space, then NAME alone, then an empty string. An empty
// PRETTY_NAME must fall through, so "Arch" and "rolling" give "Arch rolling".
const OsReleaseCase kOsReleaseCases[] = {
    { "pretty name wins", "NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
        "Debian GNU/Linux 12 (bookworm)" },
    { "no pretty name: name and version", "NAME=Fedora\nVERSION=\"39 (Workstation Edition)\"\n",
        "Fedora 39 (Workstation Edition)" },
    { "empty pretty name counts as none", "PRETTY_NAME=\"\"\nNAME=Arch\nVERSION=rolling\n", "Arch rolling" },
    { "name alone", "NAME='Alpine Linux'\nID=alpine\n", "Alpine Linux" },
    { "escaped quote inside double quotes", "PRETTY_NAME=\"Say \\\"hi\\\" OS\"\n", "Say \"hi\" OS" },
    { "comments and blank lines", "# PRETTY_NAME=\"commented\"\n\n  NAME=Gentoo  \n", "Gentoo" },
    { "nothing told", "ID=unknown\n", "" },
    { "empty file", "", "" },
};

TEST(PlatformHost, OsReleaseGivesThePrettyNameElseNameAndVersion)
{
    for (const auto& c : kOsReleaseCases) {
        // Names the row in a failure message. The check below is an EXPECT, so one failing row
        // does not hide the rows after it.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlatformHost::parseOsReleaseName(c.text), c.name);
    }
}

struct CpuInfoCase {
    const char* what;
    const char* text;
    const char* brand;
};

// The key has to match as a whole, with the tab before the colon left out of it: "old model name
// x" contains the words but gives nothing. With several processors the first entry decides.
const CpuInfoCase kCpuInfoCases[] = {
    { "first model name, trimmed", "processor\t: 0\nmodel name\t: AMD Ryzen 7 5800X 8-Core Processor  \n"
                                   "processor\t: 1\nmodel name\t: other\n",
        "AMD Ryzen 7 5800X 8-Core Processor" },
    // Every vendor and family is read: an old Intel family gives its brand too.
    { "any vendor and family", "vendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel name\t: Pentium III\n", "Pentium III" },
    { "no model name (an ARM board)", "processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\n", "" },
    { "a key that merely contains the words", "old model name x\t: no\n", "" },
    { "empty", "", "" },
};

TEST(PlatformHost, CpuInfoGivesTheFirstModelName)
{
    for (const auto& c : kCpuInfoCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlatformHost::parseProcessorModelName(c.text), c.brand);
    }
}

struct CardsCase {
    const char* what;
    const char* text;
    // Compared as a whole vector, so order and number count as well as the names.
    Names names;
};

// The long name starts after the spaced " - ", not at the first hyphen: "HDA-Intel - HDA Intel
// PCH" gives "HDA Intel PCH". The indented second line of a card adds no entry.
const CardsCase kCardsCases[] = {
    { "two cards with their address lines",
        " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n                      HDA Intel PCH at 0xf7f10000 irq 32\n"
        " 1 [Device         ]: USB-Audio - USB Audio Device\n                      C-Media USB Audio at usb-1, full speed\n",
        { "HDA Intel PCH", "USB Audio Device" } },
    { "no cards", "--- no soundcards ---\n", {} },
    { "card number of two digits", "10 [Loop           ]: Loopback - Loopback\n                      Loopback 1\n",
        { "Loopback" } },
    { "empty", "", {} },
};

TEST(PlatformHost, SoundCardsGiveTheirLongNames)
{
    for (const auto& c : kCardsCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlatformHost::parseSoundCardNames(c.text), c.names);
    }
}

struct ClientsCase {
    const char* what;
    const char* text;
    Names ports;
};

// The [Kernel] mark alone does not make a port hardware: clients 0 and 14 carry it and are still
// left out, as is the [User] client 128, so only the two ports of client 20 remain. The mark may
// also hold more words, as in "[Kernel Legacy]".
const ClientsCase kClientsCases[] = {
    { "a USB keyboard beside the sequencer's own clients and a program",
        "Client info\n  cur  clients : 4\n\n"
        "Client   0 : \"System\" [Kernel]\n  Port   0 : \"Timer\" (Rwe-)\n  Port   1 : \"Announce\" (R-e-)\n"
        "    Connecting To: 15:0\n"
        "Client  14 : \"Midi Through\" [Kernel]\n  Port   0 : \"Midi Through Port-0\" (RWe-)\n"
        "Client  20 : \"USB MIDI (keys)\" [Kernel]\n  Port   0 : \"USB MIDI (keys) MIDI 1\" (RWeX)\n"
        "  Port   1 : \"USB MIDI (keys) MIDI 2\" (RWeX)\n"
        "Client 128 : \"TiMidity\" [User]\n  Port   0 : \"TiMidity port 0\" (-We-)\n",
        { "USB MIDI (keys) MIDI 1", "USB MIDI (keys) MIDI 2" } },
    { "newer kernels mark the client's protocol", "Client  24 : \"Keystation\" [Kernel Legacy]\n"
                                                  "  Port   0 : \"Keystation MIDI 1\" (RWeX) [In/Out]\n",
        { "Keystation MIDI 1" } },
    { "only the sequencer's own clients", "Client   0 : \"System\" [Kernel]\n  Port   0 : \"Timer\" (Rwe-)\n", {} },
    { "empty", "", {} },
};

TEST(PlatformHost, SequencerClientsGiveTheHardwarePortsOnly)
{
    for (const auto& c : kClientsCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlatformHost::parseSequencerPorts(c.text), c.ports);
    }
}

TEST(PlatformHost, DriverVersionIsItsFirstLine)
{
    // The closing full stop stays; the line break and what follows it go.
    EXPECT_EQ(PlatformHost::parseSoundDriverVersion("Advanced Linux Sound Architecture Driver Version k6.1.0.\nmore\n"),
        "Advanced Linux Sound Architecture Driver Version k6.1.0.");
    EXPECT_EQ(PlatformHost::parseSoundDriverVersion(""), "");
}

TEST(PlatformHost, TheTestBackendAnswersItsTextsAndCountsTheQuestions)
{
    PlatformHost::Texts texts = PlatformHost::getFixedTexts();
    texts.hostName = "bench";
    PlatformHost::useTestTexts(texts);
    PlatformHost::KernelName kernel;
    // An ASSERT, since the kernel fields mean nothing to the next check if the read failed.
    ASSERT_TRUE(PlatformHost::readKernelName(&kernel));
    EXPECT_EQ(kernel.system, "Linux");
    EXPECT_EQ(PlatformHost::readHostName(), "bench");
    EXPECT_EQ(PlatformHost::readSoundCards(), texts.soundCards);
    // Three reads so far: kernel name, host name and sound cards. The count is exact, so a read
    // added above changes it.
    EXPECT_EQ(PlatformHost::getQuestionCount(), 3);
    // The identity keeps its fixed values beside the texts.
    EXPECT_EQ(PlatformHost::getProcessorDescription().vendorIdentifier, "GenuineIntel");
    // Taken before the switch, and compared only for being different afterwards.
    uint64_t generation = PlatformHost::getBackendGeneration();
    PlatformHost::useBackend("system");
    EXPECT_NE(PlatformHost::getBackendGeneration(), generation);
    EXPECT_FALSE(PlatformHost::readHostName().empty());
    // Still 0 although the host name was just read: the switch dropped the earlier three, and
    // reads from the system backend are not counted.
    EXPECT_EQ(PlatformHost::getQuestionCount(), 0);
}

} // namespace

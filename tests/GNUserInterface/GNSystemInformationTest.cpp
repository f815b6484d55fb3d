/*
 * Checks the texts that describe the machine (system, processor, name, sound hardware, memory)
 * against three kinds of source: fixed texts handed to PlatformHost, files written below a
 * temporary root folder, and the output of the machine's own tools. A test first chooses its
 * source, then calls the description functions and compares what they return as plain UTF-8. The
 * chosen source and the memory override are set through static calls and outlast the test body, so
 * the fixture puts both back afterwards. The system and processor answers are remembered between
 * calls, while the audio answers follow the files as they change.
 */
#include "GNUserInterface/GNSystemInformation.h"

#include "GNFoundation/GNString.h"
#include "Platform/PlatformHost.h"
#include "Platform/PlatformMemory.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Turns a null result into the word "(null)", so a table can name a missing answer as ordinary
// text and a failure prints it instead of crashing. An empty string stays "" and remains distinct
// from null.
std::string utf8(GNString* string)
{
    return string ? string->getUTF8String() : "(null)";
}

// The first line a tool prints; the test fails when the tool is missing.
std::string firstLineOf(const std::vector<std::string>& arguments)
{
    ProgramRun run = runProgram(arguments);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. The caller
    // goes on with whatever the tool printed.
    EXPECT_EQ(run.exitCode, 0) << arguments[0] << " is needed: " << run.output;
    // Without a newline find gives npos, and substr then returns the whole output.
    return run.output.substr(0, run.output.find('\n'));
}

class GNSystemInformationTest : public PoolTest {
protected:
    // Runs also after an ASSERT has ended a test early, so a test may leave its backend and
    // override in place.
    void TearDown() override
    {
        PlatformMemory::clearOverride();
        PlatformHost::useBackend("system");
        PoolTest::TearDown();
    }
};

struct FixtureCase {
    const char* what;
    // Edits a copy of the fixed texts in place. The lambdas in the table capture nothing, which is
    // what lets them convert to this plain function pointer.
    void (*change)(PlatformHost::Texts*);
    const char* system;
    const char* processor;  // "(null)": none
    const char* audio;
};

// A row changes at most one source text, so an expected column differs from the first row just
// where that text is used. With NAME=Fedora and VERSION="39" the two are joined without their
// quotes to "Fedora 39", followed by the kernel text in parentheses; with no os-release the kernel
// text stands alone, without parentheses.
const FixtureCase kFixtureCases[] = {
    { "the fixed machine", [](PlatformHost::Texts*) {}, "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64 x86_64)",
        "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "HDA Intel PCH; MIDI: Keystation 49 MIDI 1" },
    { "no pretty name", [](PlatformHost::Texts* t) { t->osRelease = "NAME=Fedora\nVERSION=\"39\"\n"; },
        "Fedora 39 (Linux 6.1.0-18-amd64 x86_64)", "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz",
        "HDA Intel PCH; MIDI: Keystation 49 MIDI 1" },
    { "no os-release at all", [](PlatformHost::Texts* t) { t->osRelease.clear(); }, "Linux 6.1.0-18-amd64 x86_64",
        "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "HDA Intel PCH; MIDI: Keystation 49 MIDI 1" },
    { "no model name", [](PlatformHost::Texts* t) { t->cpuInfo = "processor\t: 0\nBogoMIPS\t: 48.00\n"; },
        "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64 x86_64)", "(null)",
        "HDA Intel PCH; MIDI: Keystation 49 MIDI 1" },
    { "no sound cards, a keyboard still",
        [](PlatformHost::Texts* t) { t->soundCards = "--- no soundcards ---\n"; },
        "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64 x86_64)", "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz",
        "MIDI: Keystation 49 MIDI 1" },
    { "cards without MIDI ports",
        [](PlatformHost::Texts* t) { t->sequencerClients = "Client   0 : \"System\" [Kernel]\n  Port   0 : \"Timer\" (Rwe-)\n"; },
        "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64 x86_64)", "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz",
        "HDA Intel PCH" },
};

TEST_F(GNSystemInformationTest, DescribesTheMachineFromWhatItTells)
{
    for (const auto& c : kFixtureCases) {
        SCOPED_TRACE(c.what);
        // A fresh copy per row keeps one row's change out of the next.
        PlatformHost::Texts texts = PlatformHost::getFixedTexts();
        c.change(&texts);
        // Must come before the questions. System and processor answers are remembered, yet the
        // rows expect different ones, so installing texts has to drop what was remembered.
        PlatformHost::useTestTexts(texts);
        EXPECT_EQ(utf8(GNGetOperatingSystemDescription()), c.system);
        EXPECT_EQ(utf8(GNGetProcessorBrand()), c.processor);
        EXPECT_EQ(utf8(GNGetComputerName()), "studio");
        EXPECT_EQ(utf8(GNGetAudioHardwareDescription()), c.audio);
        EXPECT_EQ(utf8(GNGetAudioHardwareDriverDescription()),
            "Advanced Linux Sound Architecture Driver Version k6.1.0-18-amd64.");
    }
}

TEST_F(GNSystemInformationTest, WhatTheSystemDoesNotTellIsNull)
{
    // Default-constructed texts play a machine that tells nothing about itself.
    PlatformHost::Texts texts;
    PlatformHost::useTestTexts(texts);
    EXPECT_EQ(GNGetOperatingSystemDescription(), nullptr);
    EXPECT_EQ(GNGetComputerName(), nullptr);
    EXPECT_EQ(GNGetProcessorBrand(), nullptr);
    // The audio description is the exception: it answers with an empty string, not null, since
    // null would read "(null)" here.
    EXPECT_EQ(utf8(GNGetAudioHardwareDescription()), "");
}

TEST_F(GNSystemInformationTest, SystemAndProcessorAreAskedOnce)
{
    // The second round checks that a missing brand is remembered too, and does not lead to a new
    // question at every call.
    for (bool hasBrand : { true, false }) {
        SCOPED_TRACE(hasBrand ? "with a brand" : "without a brand");
        PlatformHost::Texts texts = PlatformHost::getFixedTexts();
        if (!hasBrand)
            texts.cpuInfo.clear();
        PlatformHost::useTestTexts(texts);
        GNString* system = GNGetOperatingSystemDescription();
        GNString* brand = GNGetProcessorBrand();
        int asked = PlatformHost::getQuestionCount();
        // Shows that the counter moves at all; if it stayed at 0, the comparison at the end would
        // hold without proving anything.
        EXPECT_GT(asked, 0);
        EXPECT_EQ(utf8(GNGetOperatingSystemDescription()), utf8(system));
        EXPECT_EQ(utf8(GNGetProcessorBrand()), utf8(brand));
        EXPECT_EQ(PlatformHost::getQuestionCount(), asked);
    }
}

TEST_F(GNSystemInformationTest, MemoryIsTheTotalInMebibytes)
{
    // Bytes are divided by 1048576 and rounded down: 1073741824 + 1048575 is one byte short of
    // 1025 MB and gives 1024. The last row is 16 times 2^30, which would become 0 if cut to 32
    // bits.
    struct {
        uint64_t bytes;
        const char* text;
    } const cases[] = {
        { 1073741824ull, "1024 MB" },       // exactly one gibibyte
        { 1073741824ull + 1048575, "1024 MB" }, // a part of a mebibyte is dropped
        { 17179869184ull, "16384 MB" },     // beyond 32-bit byte counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        PlatformMemory::setOverride({ c.bytes, 0 });
        EXPECT_EQ(utf8(GNGetPhysicalMemoryDescription()), c.text);
    }
}

TEST_F(GNSystemInformationTest, TheTextsAgreeWithTheMachinesOwnTools)
{
    PlatformHost::useBackend("system");
    EXPECT_EQ(utf8(GNGetComputerName()), firstLineOf({ "hostname" }));
    std::string prettyName = firstLineOf({ "python3", "-c",
        "import platform; r = platform.freedesktop_os_release(); print(r.get('PRETTY_NAME') or '')" });
    // Stops here because the next comparison is built on this name; an empty one would make it
    // expect a text starting with " (".
    ASSERT_FALSE(prettyName.empty());
    EXPECT_EQ(utf8(GNGetOperatingSystemDescription()), prettyName + " (" + firstLineOf({ "uname", "-srm" }) + ")");
    // The script prints "(null)" when no line is called "model name", to agree with what utf8
    // makes of a null brand.
    std::string model = firstLineOf({ "python3", "-c",
        "print(next((l.split(':', 1)[1].strip() for l in open('/proc/cpuinfo') if l.split(':')[0].strip() == 'model name'), '(null)'))" });
    EXPECT_EQ(utf8(GNGetProcessorBrand()), model);
    // MemTotal is in units of 1024 bytes, so 16384000 becomes 16384000 * 1024 >> 20 = 16000 MB,
    // rounded down as in the description.
    std::string memory = firstLineOf({ "python3", "-c",
        "print('%d MB' % (int(next(l.split()[1] for l in open('/proc/meminfo') if l.startswith('MemTotal:'))) * 1024 >> 20))" });
    EXPECT_EQ(utf8(GNGetPhysicalMemoryDescription()), memory);
    if (!std::filesystem::exists("/proc/asound")) {
        EXPECT_EQ(utf8(GNGetAudioHardwareDescription()), "");
        EXPECT_EQ(utf8(GNGetAudioHardwareDriverDescription()), "");
    } else {
        std::string cards = firstLineOf({ "python3", "-c",
            "import re; print(', '.join(m.group(1).strip() for m in re.finditer(r'^\\s*\\d+ \\[[^]]*\\]: .*? - (.*)$', open('/proc/asound/cards').read(), re.M)))" });
        // Compares the beginning alone, since a "; MIDI: ..." part may follow the card names.
        EXPECT_EQ(utf8(GNGetAudioHardwareDescription()).substr(0, cards.size()), cards);
    }
}

// The system backend reading below a folder of its own: without
// /proc/asound the audio fields stay empty; with it they name the cards.
TEST_F(GNSystemInformationTest, AudioFieldsComeFromProcAsoundOnly)
{
    TemporaryFolder root;
    PlatformHost::useSystemRoot(root.path().string());
    EXPECT_EQ(utf8(GNGetAudioHardwareDescription()), "");
    EXPECT_EQ(utf8(GNGetAudioHardwareDriverDescription()), "");
    // The root folder has no proc/cpuinfo, so the brand is missing as well.
    EXPECT_EQ(GNGetProcessorBrand(), nullptr);
    EXPECT_NE(GNGetOperatingSystemDescription(), nullptr) << "uname answers without files";

    std::filesystem::create_directories(root / "proc/asound/seq");
    PlatformHost::Texts fixed = PlatformHost::getFixedTexts();
    // The unnamed stream is destroyed at the end of the statement, which writes and closes the
    // file before the descriptions are asked for.
    std::ofstream(root / "proc/asound/cards") << fixed.soundCards;
    std::ofstream(root / "proc/asound/seq/clients") << fixed.sequencerClients;
    std::ofstream(root / "proc/asound/version") << fixed.soundDriverVersion;
    // Asked a second time under the same root with no reset between, so the earlier empty answer
    // must not have been remembered.
    EXPECT_EQ(utf8(GNGetAudioHardwareDescription()), "HDA Intel PCH; MIDI: Keystation 49 MIDI 1");
    EXPECT_EQ(utf8(GNGetAudioHardwareDriverDescription()),
        "Advanced Linux Sound Architecture Driver Version k6.1.0-18-amd64.");
}

} // namespace

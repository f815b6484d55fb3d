/*
 * Answers questions about the machine either from the running system or from fixed texts, and
 * turns the raw texts into names. The choice of backend, its root folder and its test texts live
 * in one shared record behind a mutex; each question takes a copy of that record and then works
 * without the lock. The read functions return texts as they come, and the parse functions are
 * pure, so a caller passes the result of one to the other. Two counters beside the record tell
 * callers when a kept answer is stale and how often the test backend was asked.
 */
#include "Platform/PlatformHost.h"

#include "Platform/PlatformFileSystem.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/utsname.h>
#include <unistd.h>

namespace PlatformHost {

namespace {

// Unchosen lasts only until the first request or an explicit choice; after that nothing sets it
// again, so GN_HOST is read at most once.
enum class Backend { Unchosen, System, Test };

// All fields are read and written under the mutex, so a backend is never seen with the root or
// texts of another.
struct State {
    std::mutex mutex;
    Backend backend = Backend::Unchosen;
    std::string root;  // of the system backend's files
    Texts texts;       // the test backend's answers
};

// Built on first use, and C++ makes that initialisation thread-safe, so even code running before
// main can ask.
State& state()
{
    static State shared;
    return shared;
}

// Atomic because both are read without the mutex, and counted() raises the second one after the
// lock is released.
std::atomic<uint64_t> gGeneration { 0 };
std::atomic<int> gQuestions { 0 };

// The kernel's texts are small; a longer one is cut rather than read on
// without end (a /proc file has no size to ask for).
constexpr size_t kLongestText = 256 * 1024;

// Reads up to the limit and returns what it has. A file that cannot be opened gives an empty text,
// and an error part-way keeps the bytes read before it, so callers cannot tell a missing file from
// an empty one.
std::string readText(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[4096];
    while (text.size() < kLongestText) {
        int64_t count = PlatformFileSystem::read(fd, buffer, sizeof buffer);
        if (count <= 0)
            break;
        text.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    // The size is tested before each read, so the last read can overshoot: with 262,143 bytes
    // held, another 4096 may arrive. The surplus is cut here.
    if (text.size() > kLongestText)
        text.resize(kLongestText);
    return text;
}

// Replaces the whole record in one step. The question count restarts at 0, while the generation
// only grows, so choosing the same backend again also makes kept answers stale.
void choose(Backend backend, const std::string& root, const Texts& texts)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.backend = backend;
    s.root = root;
    s.texts = texts;
    gQuestions.store(0, std::memory_order_release);
    gGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// The backend in use, chosen from GN_HOST at the first request, with the
// root of the system backend's files and the test backend's answers.
struct Choice {
    Backend backend = Backend::System;
    std::string root;
    Texts texts;
};

// Returns a copy, so that files are read and answers built outside the lock. The first call
// settles the backend if nobody has; any GN_HOST value but "test", or none, means the system.
Choice current()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.backend == Backend::Unchosen) {
        const char* choice = getenv("GN_HOST");
        bool test = choice && strcmp(choice, "test") == 0;
        s.backend = test ? Backend::Test : Backend::System;
        if (test)
            s.texts = getFixedTexts();
        // Settling counts as a change too: the generation goes from 0 to 1 here if nothing was
        // chosen before.
        gGeneration.fetch_add(1, std::memory_order_acq_rel);
    }
    return { s.backend, s.root, s.texts };
}

bool usesTestBackend()
{
    return current().backend == Backend::Test;
}

// The test backend's answer to a question, counted.
template <typename Answer>
Answer counted(const Answer& answer)
{
    gQuestions.fetch_add(1, std::memory_order_acq_rel);
    return answer;
}

// A text of the description: the test backend's answer, or the file below
// the system backend's root.
std::string describe(std::string Texts::*field, const char* path)
{
    Choice choice = current();
    if (choice.backend == Backend::Test)
        return counted(choice.texts.*field);
    return readText(choice.root + path);
}

// Without a newline, find gives npos and substr returns the whole text.
std::string firstLine(const std::string& path)
{
    std::string text = readText(path);
    return text.substr(0, text.find('\n'));
}

std::string trim(const std::string& text)
{
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// Blank lines are kept, as two parsers here take them as the end of a block, but a final newline
// adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// An os-release value: unquoted, or in single quotes taken as they stand,
// or in double quotes where a backslash escapes the next character.
std::string unquote(const std::string& value)
{
    // The length test matters for a lone quote, which is both the first and the last character.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return value.substr(1, value.size() - 2);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        std::string out;
        for (size_t i = 1; i + 1 < value.size(); ++i) {
            // The bound keeps the closing quote out of reach: a backslash just before it is copied
            // as it stands instead of escaping it. Elsewhere the backslash is dropped, so "a\$b"
            // in double quotes gives a$b.
            if (value[i] == '\\' && i + 2 < value.size())
                ++i;
            out.push_back(value[i]);
        }
        return out;
    }
    return value;
}

// The text between the first pair of double quotes after `from`.
bool quotedName(const std::string& line, size_t from, std::string* name)
{
    // The name ends at the last quote of the line, not the next one, so quotes inside a name
    // survive. Callers therefore cut off what follows the name first. With one quote only, both
    // positions are equal and the answer is false, leaving `name` untouched.
    size_t open = line.find('"', from);
    size_t close = open == std::string::npos ? open : line.rfind('"');
    if (open == std::string::npos || close <= open)
        return false;
    *name = line.substr(open + 1, close - open - 1);
    return true;
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

// Raw texts in the layout of the system's own files, so they pass through the same parsers. The
// processor text holds two blocks with the same model name, and of the three sequencer clients
// only the last yields a port.
Texts getFixedTexts()
{
    Texts texts;
    texts.kernel = { "Linux", "6.1.0-18-amd64", "x86_64" };
    texts.hostName = "studio";
    texts.osRelease = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                      "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n";
    texts.cpuInfo = "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
                    "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n\n"
                    "processor\t: 1\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
                    "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n";
    texts.soundCards = " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                       "                      HDA Intel PCH at 0xf7f10000 irq 32\n";
    texts.sequencerClients = "Client info\n  cur  clients : 3\n  peak clients : 3\n  max  clients : 192\n\n"
                             "Client   0 : \"System\" [Kernel]\n  Port   0 : \"Timer\" (Rwe-)\n"
                             "  Port   1 : \"Announce\" (R-e-)\n"
                             "Client  14 : \"Midi Through\" [Kernel]\n  Port   0 : \"Midi Through Port-0\" (RWe-)\n"
                             "Client  24 : \"Keystation 49\" [Kernel]\n  Port   0 : \"Keystation 49 MIDI 1\" (RWeX)\n";
    texts.soundDriverVersion = "Advanced Linux Sound Architecture Driver Version k6.1.0-18-amd64.\n";
    return texts;
}


// Null or any name other than "test" selects the system backend with no root prefix, and GN_HOST
// is no longer consulted.
void useBackend(const char* name)
{
    bool test = name && strcmp(name, "test") == 0;
    choose(test ? Backend::Test : Backend::System, "", test ? getFixedTexts() : Texts {});
}

void useTestTexts(const Texts& texts)
{
    choose(Backend::Test, "", texts);
}

void useSystemRoot(const std::string& root)
{
    choose(Backend::System, root, {});
}

// Settles the backend before reading the number. Otherwise a caller could note 0, ask its
// question, and find the number changed by that very question.
uint64_t getBackendGeneration()
{
    current();
    return gGeneration.load(std::memory_order_acquire);
}

int getQuestionCount()
{
    return gQuestions.load(std::memory_order_acquire);
}

// Test answers here are not counted, and the system's files are read from their absolute paths
// whatever root was set. The same holds for getAdapterAddresses.
ProcessorDescription getProcessorDescription()
{
    if (usesTestBackend())
        return { "x86 Family 6 Model 158 Stepping 10", "GenuineIntel" };
    std::string cpuinfo = readText("/proc/cpuinfo");
    std::string vendor, family, model, stepping;
    for (const std::string& line : splitLines(cpuinfo)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            if (!vendor.empty())
                break;  // the first processor's block has ended
            continue;
        }
        // Names are padded with tabs before the colon, so they are trimmed and then compared
        // whole; "model name" is thus not taken for "model".
        std::string name = trim(line.substr(0, colon));
        std::string value = trim(line.substr(colon + 1));
        if (name == "vendor_id")
            vendor = value;
        else if (name == "cpu family")
            family = value;
        else if (name == "model")
            model = value;
        else if (name == "stepping")
            stepping = value;
    }
    // Model and stepping may be missing and then leave gaps in the text; vendor and family may
    // not.
    if (!vendor.empty() && !family.empty())
        return { "Family " + family + " Model " + model + " Stepping " + stepping, vendor };
    // Processors that describe themselves otherwise: the machine's id stands in.
    std::string machine = trim(firstLine("/etc/machine-id"));
    if (!machine.empty())
        return { machine, "Machine" };
    return {};
}

std::vector<std::vector<uint8_t>> getAdapterAddresses()
{
    if (usesTestBackend())
        return { { 0x00, 0x0C, 0x29, 0x1A, 0x2B, 0x3C }, { 0x00, 0x0C, 0x29, 0x4D, 0x5E, 0x6F } };
    std::vector<std::string> names;
    if (DIR* folder = opendir("/sys/class/net")) {
        while (dirent* entry = readdir(folder)) {
            if (entry->d_name[0] != '.' && strcmp(entry->d_name, "lo") != 0)
                names.emplace_back(entry->d_name);
        }
        closedir(folder);
    }
    // readdir promises no order; sorting keeps the list the same from call to call.
    std::sort(names.begin(), names.end());
    std::vector<std::vector<uint8_t>> addresses;
    for (const std::string& name : names) {
        std::string text = trim(firstLine("/sys/class/net/" + name + "/address"));
        unsigned int bytes[6];
        // An adapter with an empty or shorter address fails to give six numbers and is skipped.
        // Each number has at most two hex digits, so it fits the byte it is stored in below.
        if (sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4],
                &bytes[5])
            != 6)
            continue;
        std::vector<uint8_t> address(bytes, bytes + 6);
        if (std::all_of(address.begin(), address.end(), [](uint8_t byte) { return byte == 0; }))
            continue;
        addresses.push_back(address);
    }
    return addresses;
}

// On a failed uname `name` is left as it was. The root does not matter here, as the kernel is
// asked directly.
bool readKernelName(KernelName* name)
{
    Choice choice = current();
    if (choice.backend == Backend::Test) {
        *name = counted(choice.texts.kernel);
        return !name->system.empty();
    }
    struct utsname system {};
    if (uname(&system) != 0)
        return false;
    name->system = system.sysname;
    name->release = system.release;
    name->machine = system.machine;
    return true;
}

std::string readHostName()
{
    if (usesTestBackend())
        return describe(&Texts::hostName, "");
    // HOST_NAME_MAX is 64 on Linux; the buffer has room for a longer one and
    // its terminator, so the name is never cut.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// Two candidate paths are why this does not go through describe(). An empty first file counts as
// missing, and the test backend counts one question either way.
std::string readOsRelease()
{
    Choice choice = current();
    if (choice.backend == Backend::Test)
        return counted(choice.texts.osRelease);
    std::string text = readText(choice.root + "/etc/os-release");
    return text.empty() ? readText(choice.root + "/usr/lib/os-release") : text;
}

std::string readCpuInfo()
{
    return describe(&Texts::cpuInfo, "/proc/cpuinfo");
}

std::string readSoundCards()
{
    return describe(&Texts::soundCards, "/proc/asound/cards");
}

std::string readSequencerClients()
{
    return describe(&Texts::sequencerClients, "/proc/asound/seq/clients");
}

std::string readSoundDriverVersion()
{
    return describe(&Texts::soundDriverVersion, "/proc/asound/version");
}

// Splits at the first equals sign, so a value may contain more of them, and a key given twice
// keeps its last value. Without PRETTY_NAME, the fixed texts would give "Debian GNU/Linux 12
// (bookworm)" from NAME and VERSION.
std::string parseOsReleaseName(const std::string& text)
{
    std::string pretty;
    std::string name;
    std::string version;
    for (const std::string& raw : splitLines(text)) {
        std::string line = trim(raw);
        size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        std::string value = unquote(line.substr(equals + 1));
        if (key == "PRETTY_NAME")
            pretty = value;
        else if (key == "NAME")
            name = value;
        else if (key == "VERSION")
            version = value;
    }
    if (!pretty.empty())
        return pretty;
    // With only one of the two set, that one is returned alone, without a stray space.
    if (name.empty() || version.empty())
        return name.empty() ? version : name;
    return name + " " + version;
}

std::string parseProcessorModelName(const std::string& cpuInfo)
{
    for (const std::string& line : splitLines(cpuInfo)) {
        size_t colon = line.find(':');
        if (colon != std::string::npos && trim(line.substr(0, colon)) == "model name")
            return trim(line.substr(colon + 1));
    }
    return {};
}

std::vector<std::string> parseSoundCardNames(const std::string& cards)
{
    // " 0 [PCH            ]: HDA-Intel - HDA Intel PCH": number, short
    // name, driver and long name; the next line holds the card's address.
    std::vector<std::string> names;
    for (const std::string& line : splitLines(cards)) {
        std::string text = trim(line);
        size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
            ++digits;
        size_t bracket = text.find('[');
        // A card line must be digits, blanks, then a bracketed short name closed by "]:". The
        // address line and "--- no soundcards ---" start with no digit and drop out. The npos
        // tests come first because the substr after them needs a real bracket position.
        size_t close = text.find("]:");
        if (digits == 0 || bracket == std::string::npos || close == std::string::npos || bracket > close
            || trim(text.substr(digits, bracket - digits)).size() != 0)
            continue;
        std::string rest = trim(text.substr(close + 2));
        // The spaces around the dash matter: "HDA-Intel - HDA Intel PCH" splits after the driver,
        // not inside it, and gives "HDA Intel PCH". Only the first such dash splits, so a long
        // name may hold another.
        size_t dash = rest.find(" - ");
        std::string name = trim(dash == std::string::npos ? rest : rest.substr(dash + 3));
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

// `keep` carries the verdict on a client line to the port lines below it. Ports of a client that
// was turned down are passed over until the next client line decides anew.
std::vector<std::string> parseSequencerPorts(const std::string& clients)
{
    std::vector<std::string> ports;
    bool keep = false;
    for (const std::string& line : splitLines(clients)) {
        std::string name;
        if (startsWith(line, "Client ")) {
            // Client  24 : "Keystation 49" [Kernel]
            size_t type = line.rfind('[');
            // The heading "Client info" also gets here, but has no bracket and so turns `keep`
            // off. Comparing only "[Kernel" also accepts a bracket with more text after that word.
            keep = type != std::string::npos && line.compare(type, 7, "[Kernel") == 0
                && quotedName(line.substr(0, type), 0, &name) && name != "System" && name != "Midi Through";
        } else if (keep && startsWith(trim(line), "Port ")) {
            // The flags are cut off before the name is taken: the port line of client 24 gives
            // "Keystation 49 MIDI 1".
            size_t flags = line.rfind('(');
            if (quotedName(flags == std::string::npos ? line : line.substr(0, flags), 0, &name) && !name.empty())
                ports.push_back(name);
        } else if (!startsWith(line, "  ")) {
            // A blank or unindented line ends the client; other indented lines leave `keep` as it
            // is, so ports after them still count.
            keep = false;
        }
    }
    return ports;
}

std::string parseSoundDriverVersion(const std::string& version)
{
    return trim(version.substr(0, version.find('\n')));
}

}  // namespace PlatformHost

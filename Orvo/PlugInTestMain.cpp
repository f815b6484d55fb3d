// PlugInTest: examines one VST 2 plug-in (or each plug-in of a shell library)
// in a process of its own, so that a plug-in that crashes or hangs takes
// down only this program. Called by the plug-in scan as
// `PlugInTest -testVst <library path>`; writes a log, the marker
// "{E6E3E535-892F-40cc-A733-606E675B2D91}" and a key-value archive (XML) of
// a list of plug-in descriptions to standard output, and ends with 0 when
// every plug-in loaded, opened and processed audio to finite samples.
// `PlugInTest -serveTests` does the same for each run a scan asks for (see main).
#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformForkServer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The report goes to the program's standard output as it was started; the
// descriptor 1 itself is pointed at standard error, so that nothing the
// plug-in or the log prints can land inside the archive.
FILE* gReport = stdout;
const char* const kMarker = "{E6E3E535-892F-40cc-A733-606E675B2D91}";
constexpr int32_t kFrames = 512;
constexpr int32_t kBuffers = 8;

GNString* text(const std::string& characters)
{
    return GNString::createWithCString(characters.c_str());
}

// The sine every test runs through its plug-in, buffer after buffer: made
// once, before the program serves, so that each test's process has it
// without computing it again.
const std::vector<float>& testSignal()
{
    static const std::vector<float> signal = [] {
        std::vector<float> samples(size_t(kBuffers) * size_t(kFrames));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(0.5 * std::sin(2.0 * M_PI * 441.0 * double(i) / 44100.0));
        return samples;
    }();
    return signal;
}

// Runs a sine through the processor; false when anything it writes is not finite.
bool processesFinitely(GNAudioVSTPlugIn* plugIn, int32_t inputs, int32_t outputs)
{
    plugIn->setInputChannelFormat(inputs);
    plugIn->setOutputChannelFormat(outputs);
    plugIn->setBufferSize(kFrames);
    plugIn->setSampleRate(44100.0);
    plugIn->run();
    std::vector<std::vector<float>> in(size_t(std::max(inputs, 1)), std::vector<float>(kFrames));
    std::vector<std::vector<float>> out(size_t(std::max(outputs, 1)), std::vector<float>(kFrames));
    std::vector<float*> inPointers, outPointers;
    for (auto& channel : in)
        inPointers.push_back(channel.data());
    for (auto& channel : out)
        outPointers.push_back(channel.data());
    bool finite = true;
    for (int32_t b = 0; b < kBuffers; ++b) {
        const float* signal = testSignal().data() + size_t(b) * size_t(kFrames);
        for (auto& channel : in)
            std::copy(signal, signal + kFrames, channel.begin());
        plugIn->process(inputs > 0 ? inPointers.data() : nullptr, outPointers.data(), kFrames);
        for (int32_t c = 0; c < outputs; ++c)
            for (float sample : out[size_t(c)])
                finite = finite && std::isfinite(sample);
    }
    plugIn->stop();
    return finite;
}

// "-" and the eight hexadecimal digits of a unique ID.
std::string idSuffix(int32_t uniqueID)
{
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08x", uint32_t(uniqueID));
    return suffix;
}

// The library's plug-in that `uniqueID` names (0: the one its entry gives
// unasked), opened as the host opens it; null when it cannot be opened.
GNAudioVSTPlugIn* openPlugIn(const std::string& path, const std::string& fileName, const std::string& title,
    int32_t uniqueID)
{
    GNAudioPlugInBinary* binary = GNAudioPlugInBinary::createWithKind(GNAudioPlugInDescription::KindVST, text(path),
        text(title), nullptr);
    GNAudioPlugInDescription* loading = GNAudioPlugInDescription::createWithBinary(binary);
    loading->setValidationState(GNAudioPlugInDescription::StateOK);
    if (uniqueID != 0)
        loading->setIdentifier(text(fileName + idSuffix(uniqueID)));
    return GNAudioVSTPlugIn::loadPlugIn(loading);
}

// Describes the opened plug-in under `title` and runs it; `passed` tells
// whether it ran to finite samples.
GNAudioPlugInDescription* testOpenedPlugIn(GNAudioVSTPlugIn* plugIn, const std::string& fileName,
    const std::string& title, int32_t uniqueID, bool* passed)
{
    PlatformPlugIn::Effect* effect = plugIn->getEffect();
    GNAudioPlugInDescription* description = GNAudioPlugInDescription::create();
    // A shell's plug-in keeps the ID it was opened by, which reopens it.
    description->setIdentifier(text(fileName + idSuffix(uniqueID != 0 ? uniqueID : effect->uniqueID)));
    description->setTitle(text(title));
    description->setKind(GNAudioPlugInDescription::KindVST);
    const bool synth = effect->flags & PlatformPlugIn::effFlagsIsSynth;
    description->setType(synth ? GNAudioPlugInDescription::TypeInstrument : GNAudioPlugInDescription::TypeEffect);
    description->setManufacturer(plugIn->getVendorName());
    const int32_t inputs = std::max(0, effect->numInputs);
    const int32_t outputs = std::max(0, effect->numOutputs);
    description->addSupportedChannelFormat(inputs, outputs);
    if ((effect->flags & PlatformPlugIn::effFlagsCanMono) && inputs != 1)
        description->addSupportedChannelFormat(1, outputs);
    std::fprintf(gReport, "%s: unique ID %08x, version %d, %d inputs, %d outputs, %d parameters, %d programs%s\n",
        title.c_str(), uint32_t(effect->uniqueID), plugIn->getVstVersion(), inputs, outputs, effect->numParams,
        effect->numPrograms, synth ? ", instrument" : "");
    *passed = outputs > 0 && processesFinitely(plugIn, inputs, outputs);
    std::fprintf(gReport, *passed ? "Processing passed.\n" : "Processing failed: no outputs, or samples that are not finite.\n");
    description->setValidationState(*passed ? GNAudioPlugInDescription::StateOK : GNAudioPlugInDescription::StateInvalid);
    return description;
}

// Opens the library's plug-in that `uniqueID` names, describes it under
// `title` and runs it. Null when it cannot be opened; `passed` tells whether
// it ran to finite samples.
GNAudioPlugInDescription* testPlugIn(const std::string& path, const std::string& fileName, const std::string& title,
    int32_t uniqueID, bool* passed)
{
    *passed = false;
    GNAudioVSTPlugIn* plugIn = openPlugIn(path, fileName, title, uniqueID);
    return plugIn ? testOpenedPlugIn(plugIn, fileName, title, uniqueID, passed) : nullptr;
}

// Tests the library's plug-in, or each plug-in of a shell library in turn
// (each released before the next is opened), and reports their
// descriptions; 0 when every one of them passed.
int test(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = fileName.rfind('.');
    const std::string title = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    std::fprintf(gReport, "Testing %s\n", path.c_str());

    GNList* descriptions = GNList::create();
    bool passed = false;
    std::vector<GNAudioVSTPlugIn::ShellPlugIn> shell;
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNAudioVSTPlugIn* plugIn = openPlugIn(path, fileName, title, 0);
        if (!plugIn) {
            std::fprintf(stderr, "The library could not be opened as a VST plug-in.\n");
            return 1;
        }
        shell = plugIn->getShellPlugIns();
        // A plain plug-in is tested as it was opened: its library is loaded
        // and the plug-in opened once.
        if (shell.empty())
            descriptions->addObject(testOpenedPlugIn(plugIn, fileName, title, 0, &passed));
    }
    if (!shell.empty()) {
        std::fprintf(gReport, "A shell of %d plug-ins.\n", int(shell.size()));
        passed = true;
        for (const GNAudioVSTPlugIn::ShellPlugIn& member : shell) {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            const std::string name = member.name.empty() ? title + idSuffix(member.uniqueID) : member.name;
            bool memberPassed = false;
            GNAudioPlugInDescription* description = testPlugIn(path, fileName, name, member.uniqueID, &memberPassed);
            if (description)
                descriptions->addObject(description);
            else
                std::fprintf(stderr, "The shell's plug-in %s (%08x) could not be opened.\n", name.c_str(),
                    uint32_t(member.uniqueID));
            passed = passed && memberPassed;
        }
    }

    GNKeyValueArchiver* archiver = GNKeyValueArchiver::create();
    GNData* archive = archiver->getDataForRootObject(descriptions);
    if (!archive) {
        std::fprintf(stderr, "The descriptions could not be archived.\n");
        return 1;
    }
    GNLogFlush();
    std::fputs(kMarker, gReport);
    archive->lock();
    std::fwrite(archive->bytes(), 1, size_t(archive->getLength()), gReport);
    archive->unlock();
    std::fflush(gReport);
    return passed && descriptions->getCount() > 0 ? 0 : 1;
}

// One examination, as `PlugInTest -testVst <library>` runs it.
int runTest(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 3 || arguments[1] != "-testVst") {
        std::fputs("usage: PlugInTest -testVst <plug-in library>\n", stderr);
        return 2;
    }
    const int report = dup(STDOUT_FILENO);
    if (report < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0 || !(gReport = fdopen(report, "w"))) {
        std::fputs("PlugInTest: standard output cannot be set up.\n", stderr);
        return 2;
    }
    GNThreadAllocateSlot();
    int code;
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNAudioVSTPlugIn::setSettleTime(0.0);
        code = test(arguments[2]);
    }
    GNLogFlush();
    // A served run's process may run the next one: nothing of this run's
    // report stays open.
    std::fclose(gReport);
    gReport = stdout;
    return code;
}

}  // namespace

// `PlugInTest -serveTests`, started by a host's first scan and serving its
// later ones until the host ends, runs each examination a scan asks for in a
// forked child of itself (the host's end of the connection is its standard
// input): the program starts once per host, not per examination. The
// examinations share one child while they pass; one that fails there is run
// again in a child of its own, which gives its verdict.
int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "-serveTests") == 0) {
        testSignal();
        return PlatformForkServer::serve(STDIN_FILENO, runTest);
    }
    return runTest(std::vector<std::string>(argv, argv + argc));
}

#include "GNAudio/GNAudioPlugInBinary.h"

#include "GNAudio/GNAudioPlugInChannelFormat.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioPlugInScanProgress.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformForkServer.h"
#include "Platform/PlatformProcess.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

GN_DEFINE_CLASS(GNAudioPlugInBinary, GNObject)
{
    declaration.version(1)
        .attribute("_identifier", &GNAudioPlugInBinary::_identifier, "GNString")
        .attribute("_version", &GNAudioPlugInBinary::_version, "GNString")
        .attribute("_title", &GNAudioPlugInBinary::_title, "GNString")
        .attribute("_kind", &GNAudioPlugInBinary::_kind);
}

namespace {

const char* const kOutputMarker = "{E6E3E535-892F-40cc-A733-606E675B2D91}";
constexpr double kPollSeconds = 0.1;
// A test program's streams are kept up to this much each.
constexpr size_t kOutputCap = 4 * 1024 * 1024;

struct TestSettings {
    std::mutex lock;
    std::string programPath;
    double seconds = 30.0;
    double shellSeconds = 1200.0;
};
TestSettings& testSettings()
{
    static TestSettings settings;
    return settings;
}
std::atomic<int64_t> gTestRuns { 0 };
std::atomic<int64_t> gProgramStarts { 0 };

// The test program serving the scans' tests: started by the first test of a
// session and kept for the rest of the host's life, so that a later scan
// starts no program. It ends when the test program changes, or with the
// host (it sees its connection close).
struct TestServer {
    std::mutex lock;  // one test at a time
    int32_t sessions = 0;
    PlatformForkServer server;
    std::string program;
    // A program that could not serve is not started again in the session.
    bool refused = false;
};
TestServer& testServer()
{
    static TestServer server;
    return server;
}

// Runs the test program with `arguments`: in a child of the server when a
// session is held and the program serves, else started on its own. `note`
// gets a line for the log when the test ran twice.
PlatformProcess::CapturedRun runTestProgram(const std::string& program, const std::vector<std::string>& arguments,
    double limit, const std::function<bool(double)>& keepGoing, std::string* note)
{
    TestServer& shared = testServer();
    std::unique_lock<std::mutex> guard(shared.lock);
    if (shared.sessions > 0 && shared.program != program) {
        shared.server.stop();
        shared.program = program;
        shared.refused = false;
    }
    // A server kept from an earlier scan may have been ended meanwhile: when
    // it cannot run the test, one is started anew; one just started that
    // cannot run it refuses for the session.
    for (int attempt = 0; shared.sessions > 0 && !shared.refused && attempt < 2; ++attempt) {
        const bool startedNow = !shared.server.isRunning();
        if (startedNow) {
            int error = 0;
            shared.refused = !shared.server.start(program, { program, "-serveTests" }, &error);
            if (shared.refused)
                break;
            gProgramStarts.fetch_add(1);
        }
        // The tests share one child while they pass. A test that fails
        // there, by its answer, a crash or a hang, may have failed over what
        // an earlier plug-in left in that process: it runs again in a child
        // of its own, whose ending is the verdict.
        bool afterOthers = false;
        PlatformProcess::CapturedRun run = shared.server.run(arguments, limit, kPollSeconds, kOutputCap, keepGoing,
            PlatformForkServer::ReusedChild, &afterOthers);
        if (run.started && afterOthers && !run.cancelled && (run.timedOut || run.status != 0)) {
            const std::string ending = run.timedOut ? "took longer than its time limit"
                : run.status < 0 ? "was ended by signal " + std::to_string(-run.status)
                                 : "ended with exit code " + std::to_string(run.status);
            run = shared.server.run(arguments, limit, kPollSeconds, kOutputCap, keepGoing);
            if (run.started && note)
                *note = "The plug-in test " + ending
                    + " in a process shared with earlier tests and ran again in a process of its own.\n";
        }
        if (run.started)
            return run;
        shared.server.stop();
        // A server that cannot fork or that ended at once: this test starts
        // the program itself, and so do the session's later ones.
        shared.refused = startedNow;
    }
    guard.unlock();
    gProgramStarts.fetch_add(1);
    return PlatformProcess::runCapturing(program, arguments, limit, kPollSeconds, kOutputCap, keepGoing);
}

}  // namespace

GNAudioPlugInBinary::TestSession::TestSession()
{
    std::lock_guard<std::mutex> guard(testServer().lock);
    ++testServer().sessions;
}

GNAudioPlugInBinary::TestSession::~TestSession()
{
    TestServer& shared = testServer();
    std::lock_guard<std::mutex> guard(shared.lock);
    // The server stays for the next scan; a program that refused is tried
    // again then.
    if (--shared.sessions == 0)
        shared.refused = false;
}

int64_t GNAudioPlugInBinary::getTestProgramStartCount()
{
    return gProgramStarts.load();
}

GNAudioPlugInBinary* GNAudioPlugInBinary::createWithKind(int32_t kind, GNString* identifier, GNString* title,
    GNString* version)
{
    GNAudioPlugInBinary* binary = GNAudioPlugInBinary::create();
    binary->_kind = kind;
    binary->_identifier = identifier;
    binary->_title = title;
    binary->_version = version;
    return binary;
}

void GNAudioPlugInBinary::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    coder->encodeObject(_identifier);
    coder->encodeObject(_version);
    coder->encodeObject(_title);
    coder->encodeInt(_kind);
}

void GNAudioPlugInBinary::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    _identifier = dynamic_cast<GNString*>(coder->decodeObject());
    _version = dynamic_cast<GNString*>(coder->decodeObject());
    _title = dynamic_cast<GNString*>(coder->decodeObject());
    _kind = coder->decodeInt();
}

void GNAudioPlugInBinary::releaseObjects()
{
    _identifier.reset();
    _title.reset();
    _version.reset();
    _log.reset();
    GNObject::releaseObjects();
}

// --- Testing --------------------------------------------------------------------------------------

void GNAudioPlugInBinary::setTestProgramPath(const std::string& path)
{
    {
        std::lock_guard<std::mutex> guard(testSettings().lock);
        testSettings().programPath = path;
    }
    // A server of another program ends now rather than at the next test.
    const std::string program = getTestProgramPath();
    TestServer& shared = testServer();
    std::lock_guard<std::mutex> guard(shared.lock);
    if (shared.program != program) {
        shared.server.stop();
        shared.program.clear();
        shared.refused = false;
    }
}

std::string GNAudioPlugInBinary::getTestProgramPath()
{
    {
        std::lock_guard<std::mutex> guard(testSettings().lock);
        if (!testSettings().programPath.empty())
            return testSettings().programPath;
    }
    const std::string program = PlatformProcess::getProgramPath();
    const size_t slash = program.rfind('/');
    return (slash == std::string::npos ? std::string(".") : program.substr(0, slash)) + "/PlugInTest";
}

void GNAudioPlugInBinary::setTestTimeLimits(double seconds, double shellSeconds)
{
    std::lock_guard<std::mutex> guard(testSettings().lock);
    testSettings().seconds = seconds;
    testSettings().shellSeconds = shellSeconds;
}

int64_t GNAudioPlugInBinary::getTestRunCount()
{
    return gTestRuns.load();
}

GNList* GNAudioPlugInBinary::decodeTestOutput(const std::string& output, std::string* log)
{
    std::string archive = output;
    const size_t marker = output.find(kOutputMarker);
    if (marker != std::string::npos) {
        if (log)
            log->append(output, 0, marker);
        archive = output.substr(marker + std::strlen(kOutputMarker));
    }
    if (archive.size() <= 1)
        return nullptr;
    GNList* result = nullptr;
    GN_DURING
    {
        GNKeyValueUnarchiver* unarchiver = GNKeyValueUnarchiver::create();
        // The value classes every reader admits, and these two.
        unarchiver->allowClassname("GNAudioPlugInDescription");
        unarchiver->allowClassname("GNAudioPlugInChannelFormat");
        unarchiver->setRootClassname("GNList");
        GNData* data = GNData::createWithBytes(archive.data(), int64_t(archive.size()));
        // Only descriptions count, each with a list of channel formats: they
        // are taken, and the rest of the graph goes whole, whatever loops it
        // holds (the list among its own members).
        GNList* descriptions = GNList::create();
        bool taken = false;
        unarchiver->setRootCheck([descriptions, &taken](GNObject* root) {
            auto* list = static_cast<GNList*>(root);
            for (int32_t i = 0; i < list->getCount(); ++i)
                if (auto* description = dynamic_cast<GNAudioPlugInDescription*>(list->getObjectAtIndex(i)))
                    descriptions->addObject(description);
            taken = true;
            return false;
        });
        unarchiver->getRootObjectForData(data);
        if (taken)
            result = descriptions;
    }
    GN_HANDLER
    {
        result = nullptr;
    }
    GN_ENDHANDLER
    return result;
}

bool GNAudioPlugInBinary::runPlugInTest(GNList** descriptions, GNAudioPlugInScanProgress* progress, bool* cancelled)
{
    if (descriptions)
        *descriptions = nullptr;
    if (cancelled)
        *cancelled = false;
    if (_kind != GNAudioPlugInDescription::KindVST && _kind != GNAudioPlugInDescription::KindAudioUnit)
        return true;
    if (progress)
        progress->setProgress(0.0);
    const std::string identifier = _identifier ? _identifier->getUTF8String() : std::string();
    double limit;
    {
        std::lock_guard<std::mutex> guard(testSettings().lock);
        const size_t slash = identifier.rfind('/');
        const std::string file = slash == std::string::npos ? identifier : identifier.substr(slash + 1);
        const bool shell = _kind == GNAudioPlugInDescription::KindVST
            && (file.find("Shell") != std::string::npos || file.find("shell") != std::string::npos);
        limit = shell ? testSettings().shellSeconds : testSettings().seconds;
    }
    const std::string program = getTestProgramPath();
    std::string log;
    GNList* list = nullptr;
    int32_t status = -1;
    struct stat programStatus;
    if (stat(program.c_str(), &programStatus) != 0 || !S_ISREG(programStatus.st_mode)) {
        // Never the host itself with an option it does not know.
        log = "The plug-in test program " + program + " is missing.\n";
        GNLog("The plug-in test program %s is missing; %s is not tested.", program.c_str(), identifier.c_str());
    } else {
        gTestRuns.fetch_add(1);
        const char* option = _kind == GNAudioPlugInDescription::KindVST ? "-testVst" : "-testAU";
        std::string note;
        const PlatformProcess::CapturedRun run = runTestProgram(program, { program, option, identifier }, limit,
            [progress](double fraction) {
                if (!progress)
                    return true;
                progress->setProgress(fraction);
                return !progress->isCancelRequested();
            },
            &note);
        if (run.cancelled) {
            if (cancelled)
                *cancelled = true;
            _log = GNString::createWithCString("");
            return false;
        }
        if (progress)
            progress->setProgress(1.0);
        status = run.started ? run.status : -1;
        if (!run.started)
            log = "The plug-in test program could not be started.\n";
        if (run.timedOut)
            log += "The plug-in test took longer than its time limit and was ended.\n";
        list = decodeTestOutput(run.output, &log);
        if (run.error.size() > 1)
            log += run.error;
        if (run.outputCut)
            log += "\nThe plug-in test wrote more than the host keeps; the rest was dropped.\n";
        if (run.timedOut)
            list = nullptr;
        // A test that failed without a word says how it ended.
        if (log.empty() && run.started && status < 0)
            log = "The plug-in test was ended by signal " + std::to_string(-status) + ".\n";
        else if (log.empty() && run.started && status != 0)
            log = "The plug-in test ended with exit code " + std::to_string(status) + ".\n";
        log += note;
    }
    _log = GNString::createWithCStringAndLength(log.data(), int32_t(std::min<size_t>(log.size(), INT32_MAX)));
    for (int32_t i = 0; list && i < list->getCount(); ++i)
        static_cast<GNAudioPlugInDescription*>(list->getObjectAtIndex(i))->setLog(_log);
    if (descriptions)
        *descriptions = list;
    return status == 0;
}

GNList* GNAudioPlugInBinary::createDescriptions(GNAudioPlugInScanProgress* progress, bool* cancelled)
{
    GNList* descriptions = nullptr;
    const bool passed = runPlugInTest(&descriptions, progress, cancelled);
    GNList* result = GNList::create();
    for (int32_t i = 0; descriptions && i < descriptions->getCount(); ++i) {
        auto* description = static_cast<GNAudioPlugInDescription*>(descriptions->getObjectAtIndex(i));
        description->setBinary(this);
        description->setEnabledQuietly(passed);
        result->addObject(description);
    }
    if (result->getCount() == 0) {
        GNAudioPlugInDescription* description = GNAudioPlugInDescription::createWithBinary(this);
        description->setLog(_log);
        result->addObject(description);
    }
    return result;
}

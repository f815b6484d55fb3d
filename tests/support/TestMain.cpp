#include "GNFoundation/GNThread.h"
#include "Platform/PlatformRealFFT.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StartedProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// "Suite.Case" as CTest names a test case ("Instance/Suite.Case/0" for a
// parameterised one).
std::vector<std::string> testNames()
{
    std::vector<std::string> names;
    const testing::UnitTest* tests = testing::UnitTest::GetInstance();
    for (int i = 0; i < tests->total_test_suite_count(); ++i) {
        const testing::TestSuite* suite = tests->GetTestSuite(i);
        for (int j = 0; j < suite->total_test_count(); ++j)
            names.push_back(std::string(suite->name()) + "." + suite->GetTestInfo(j)->name());
    }
    return names;
}

// With GN_TEST_SELECTION (an extended regular expression over test names)
// and no filter on the command line, the program runs only the tests it
// matches, less those GN_TEST_EXCLUSION matches: the thread-sanitizer pass
// runs each program once with its selection.
void selectTestsFromEnvironment()
{
    const char* selection = std::getenv("GN_TEST_SELECTION");
    if (!selection || !*selection || GTEST_FLAG_GET(filter) != "*")
        return;
    const char* exclusion = std::getenv("GN_TEST_EXCLUSION");
    const std::regex selected(selection, std::regex::extended);
    const bool excludes = exclusion && *exclusion;
    const std::regex excluded(excludes ? exclusion : "x", std::regex::extended);
    // A filter that matches no test when none is selected.
    std::string filter = "-*";
    for (const std::string& name : testNames()) {
        if (!std::regex_search(name, selected) || (excludes && std::regex_search(name, excluded)))
            continue;
        filter = filter == "-*" ? name : filter + ":" + name;
    }
    GTEST_FLAG_SET(filter, filter);
}

// With GN_TEST_NAMES set to a folder, the program writes the names of all
// its tests there, one a line, to "<program>.txt": a build's list of tests
// without starting each program once more to ask for it.
void writeTestNames(const char* programPath)
{
    const char* folder = std::getenv("GN_TEST_NAMES");
    if (!folder || !*folder)
        return;
    std::string program = programPath;
    program = program.substr(program.find_last_of('/') + 1);
    const std::string path = std::string(folder) + "/" + program + ".txt";
    // Written aside and renamed: cases of one program may run side by side.
    const std::string temporary = path + "." + std::to_string(getpid());
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file)
        return;
    for (const std::string& name : testNames())
        std::fprintf(file, "%s\n", name.c_str());
    if (std::fclose(file) == 0)
        std::rename(temporary.c_str(), path.c_str());
    else
        std::remove(temporary.c_str());
}

// Reports on standard error a test case that has run two minutes, and
// again every two minutes after: its name and the program or tool it
// started last. A case that hangs until CTest's time ends is killed with
// nothing of its own said; this says where it waits. The state lives as
// long as the process: its thread may look at it until the very end.
class LongCaseReporter : public testing::EmptyTestEventListener {
public:
    LongCaseReporter()
    {
        static Watched* const watched = new Watched;
        _watched = watched;
        std::thread([] { watch(*watched); }).detach();
    }

private:
    struct Watched {
        std::mutex lock;
        std::string name;
        std::chrono::steady_clock::time_point started;
        int reports = 0;
    };

    void OnTestStart(const testing::TestInfo& test) override
    {
        const std::lock_guard<std::mutex> locked(_watched->lock);
        _watched->name = std::string(test.test_suite_name()) + "." + test.name();
        _watched->started = std::chrono::steady_clock::now();
        _watched->reports = 0;
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        const std::lock_guard<std::mutex> locked(_watched->lock);
        _watched->name.clear();
    }

    [[noreturn]] static void watch(Watched& watched)
    {
        constexpr auto kEvery = std::chrono::seconds(120);
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::string report;
            {
                const std::lock_guard<std::mutex> locked(watched.lock);
                const auto ran = std::chrono::steady_clock::now() - watched.started;
                if (watched.name.empty() || ran < kEvery * (watched.reports + 1))
                    continue;
                ++watched.reports;
                report = "[ RUNNING  ] " + watched.name + " has run for "
                    + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(ran).count())
                    + " s; the program or tool started last: " + lastStartedCommand() + "\n";
            }
            std::fputs(report.c_str(), stderr);
        }
    }

    Watched* _watched = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    // A helper process of a cross-process test runs instead of the tests.
    int childExitCode = 0;
    if (argc > 1 && GNThreadAllocateSlot() && runTestChildIfAsked(argc, argv, &childExitCode))
        return childExitCode;
    ::testing::InitGoogleTest(&argc, argv);
    writeTestNames(argv[0]);
    selectTestsFromEnvironment();
    // A pinned time zone and language, the headless display and the platform
    // layer's test backends: special folders inside a temporary folder, a
    // shell that records its calls, a registry in memory. Set here rather
    // than through CTest's environment, which test discovery cuts to its
    // first entry.
    setenv("TZ", "UTC", 1);
    setenv("LANG", "C", 1);
    setenv("LC_ALL", "C", 1);
    tzset();
    setenv("GN_DISPLAY", "headless", 0);
    setenv("GN_FILESYSTEM", "test", 0);
    setenv("GN_SHELL", "test", 0);
    setenv("GN_REGISTRY", "memory", 0);
    setenv("GN_HOST", "test", 0);
    // Fourier transform plans made without timing runs: the same in every
    // run, and no test program spends seconds planning its sizes.
    PlatformRealFFT::setPlanningSecondsForTesting(0);
    // Death tests start a fresh process: the log's writer thread must exist
    // in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GNThreadAllocateSlot();
    // Left to the end of the process: its thread may report until then.
    testing::UnitTest::GetInstance()->listeners().Append(new LongCaseReporter);
    return RUN_ALL_TESTS();
}

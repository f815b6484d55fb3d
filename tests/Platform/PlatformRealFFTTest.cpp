#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformRealFFT.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fftw3.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Whether FFTW can make both plans of size n from the wisdom it holds alone,
// without timing a candidate: what a measured plan of that size then costs.
bool wisdomHoldsPlansOfSize(int32_t n)
{
    float* samples = fftwf_alloc_real(static_cast<size_t>(n));
    fftwf_complex* spectrum = fftwf_alloc_complex(static_cast<size_t>(n) / 2 + 1);
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, samples, spectrum, FFTW_MEASURE | FFTW_WISDOM_ONLY);
    fftwf_plan inverse
        = fftwf_plan_dft_c2r_1d(n, spectrum, samples, FFTW_MEASURE | FFTW_DESTROY_INPUT | FFTW_WISDOM_ONLY);
    const bool held = forward && inverse;
    if (forward)
        fftwf_destroy_plan(forward);
    if (inverse)
        fftwf_destroy_plan(inverse);
    fftwf_free(samples);
    fftwf_free(spectrum);
    return held;
}

} // namespace

// A fresh process that plans sizes as the program does: arguments are the
// file its standard error goes to, then the sizes. For every size it tells
// the parent "size held seconds": whether the wisdom it started with held
// that size's plans, and how long getForSize took.
GN_TEST_CHILD(planFourierSizes)
{
    if (arguments.empty() || !std::freopen(arguments[0].c_str(), "w", stderr))
        return 2;
    // The first plan reads the wisdom file; a size above the measured ones
    // is planned without timing runs, so it adds no wisdom of its own.
    if (!PlatformRealFFT::getForSize(2 * PlatformRealFFT::kLargestMeasuredSize))
        return 3;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const int32_t n = std::atoi(arguments[i].c_str());
        const bool held = wisdomHoldsPlansOfSize(n);
        const auto start = std::chrono::steady_clock::now();
        if (!PlatformRealFFT::getForSize(n))
            return 4;
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        sendLineToParent(std::to_string(n) + " " + (held ? "1" : "0") + " " + std::to_string(seconds.count()));
    }
    std::fflush(stderr);
    return 0;
}

namespace {

struct PlanningRun {
    int exitCode = -1;
    std::vector<bool> held;  // per size: planned from the wisdom it started with
    double seconds = 0.0;    // getForSize over all sizes
    std::string errors;      // what it wrote on standard error
};

class PlatformRealFFTWisdomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wisdomPath = PlatformRealFFT::getWisdomFilePath();
        ASSERT_FALSE(wisdomPath.empty());
        std::filesystem::remove_all(wisdomPath);
    }
    void TearDown() override { std::filesystem::remove_all(wisdomPath); }

    // A fresh process sharing this one's folders plans `sizes`, timing
    // candidates as GN_FFT_PLANNING_SECONDS says ("-1": without a limit, the
    // program's planning).
    PlanningRun plan(const std::vector<int32_t>& sizes, const char* planningSeconds = "-1")
    {
        const std::string errorsPath = wisdomPath + ".errors-" + std::to_string(++runs);
        std::vector<std::string> arguments { errorsPath };
        for (int32_t n : sizes)
            arguments.push_back(std::to_string(n));
        TestChildProcess child("planFourierSizes", arguments,
            { "GN_FILESYSTEM=test", "GN_FILESYSTEM_ROOT=" + PlatformFileSystem::getTestRoot(),
                std::string("GN_FFT_PLANNING_SECONDS=") + planningSeconds });
        PlanningRun run;
        for (size_t i = 0; i < sizes.size(); ++i) {
            std::istringstream line(child.readLine());
            int32_t n = 0;
            int held = 0;
            double seconds = 0.0;
            if (!(line >> n >> held >> seconds) || n != sizes[i])
                break;
            run.held.push_back(held == 1);
            run.seconds += seconds;
        }
        run.exitCode = child.wait();
        std::ifstream errors(errorsPath);
        run.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
        std::filesystem::remove(errorsPath);
        return run;
    }

    std::string wisdomPath;
    int runs = 0;
};

const std::vector<int32_t> kSizes { 512, 2048 };

const char* const kDamaged = "ignoring the damaged FFT wisdom file ";

// What the cache folder holds where the wisdom goes before the first start.
enum class Before { Nothing, Text, Folder };

struct WisdomCase {
    const char* name;
    Before before;
    std::string contents;     // the file's bytes for Before::Text
    const char* logged;       // what the first start says of the file, or null
    bool secondStartPlansNothing;
};

const WisdomCase kWisdomCases[] = {
    { "no file yet", Before::Nothing, "", nullptr, true },
    { "words, not wisdom", Before::Text, "these are not the plans you are looking for\n", kDamaged, true },
    { "wisdom cut short", Before::Text, "(fftw-3.3.10 fftwf_wisdom #x5e3a\n  (fftwf_codelet_r2cf_32 0 #x1040",
        kDamaged, true },
    { "an empty file", Before::Text, "", kDamaged, true },
    { "bytes with zeros", Before::Text, std::string("(fftw\0\xff\x01", 8), kDamaged, true },
    // The file can be neither read nor replaced: every start plans, none
    // fails, and the failed save is told once.
    { "a folder in its place", Before::Folder, "", "cannot read the FFT wisdom file ", false },
};

} // namespace

// A measured plan is saved as wisdom in the program's cache folder: the next
// process takes every size the first one measured from it and times no
// candidate. A file that is not wisdom is reported, ignored and replaced.
TEST_F(PlatformRealFFTWisdomTest, ASecondStartPlansNothing)
{
    for (const WisdomCase& c : kWisdomCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(wisdomPath);
        if (c.before == Before::Text)
            std::ofstream(wisdomPath, std::ios::binary) << c.contents;
        if (c.before == Before::Folder)
            std::filesystem::create_directory(wisdomPath);

        const PlanningRun first = plan(kSizes);
        ASSERT_EQ(first.exitCode, 0) << first.errors;
        EXPECT_EQ(first.held, std::vector<bool>(kSizes.size(), false)) << "the first start had no wisdom to take";
        if (c.logged)
            EXPECT_NE(first.errors.find(c.logged + wisdomPath), std::string::npos) << first.errors;
        else
            EXPECT_EQ(first.errors, "");

        const PlanningRun second = plan(kSizes);
        ASSERT_EQ(second.exitCode, 0) << second.errors;
        EXPECT_EQ(second.held, std::vector<bool>(kSizes.size(), c.secondStartPlansNothing));
        std::cout << c.name << ": planning took " << first.seconds << " s at the first start, " << second.seconds
                  << " s at the second\n";
        if (!c.secondStartPlansNothing) {
            const auto saves = [](const std::string& errors) {
                size_t count = 0;
                for (size_t at = errors.find("cannot save"); at != std::string::npos;
                     at = errors.find("cannot save", at + 1))
                    ++count;
                return count;
            };
            EXPECT_EQ(saves(first.errors), 1u) << first.errors;
            EXPECT_EQ(saves(second.errors), 1u) << second.errors;
            continue;
        }
        EXPECT_EQ(second.errors, "");
        struct stat info {};
        ASSERT_EQ(stat(wisdomPath.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
}

// Planning without timing runs (what test programs ask for) or under a time
// limit neither takes wisdom nor leaves any: its plans do not depend on what
// an earlier process measured, and a plan cut short is never kept.
TEST_F(PlatformRealFFTWisdomTest, OnlyUnlimitedPlanningKeepsWisdom)
{
    struct Case {
        const char* planningSeconds;
        bool keeps;
    };
    const Case cases[] = {
        { "0", false },     // no timing runs
        { "0.05", false },  // timing cut short
        { "-1", true },     // the program's planning
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planningSeconds);
        std::filesystem::remove_all(wisdomPath);
        const PlanningRun run = plan({ 1024 }, c.planningSeconds);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(std::filesystem::exists(wisdomPath), c.keeps);
    }
    // Wisdom saved by the program's planning is not taken without timing runs.
    ASSERT_TRUE(std::filesystem::exists(wisdomPath));
    const PlanningRun estimated = plan({ 1024 }, "0");
    ASSERT_EQ(estimated.exitCode, 0);
    EXPECT_EQ(estimated.held, std::vector<bool> { false });
}

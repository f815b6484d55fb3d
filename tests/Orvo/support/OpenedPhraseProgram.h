#pragma once

// The editor program under a virtual X server with the fake devices, its
// sound rendered on the render clock (GN_AUDIO_RENDER: each buffer's first
// frame and its start on the monotonic clock in "<render>.times"), and a
// demo phrase opened from a fresh profile in its note editor. A test
// program that includes this defines GN_SONAVIRE_PROGRAM, GN_DEMO_STAGE and
// what tests/support/ShownProgram.h needs.

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <memory>
#include <initializer_list>
#include <string>
#include <utility>

inline constexpr const char* kDemoPhrase = "/Melodic/C Major Scale.wav";

// Now on the monotonic clock, the render's time table's clock.
inline double monotonicNow()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// Python that reads the render `wave` (samples, rate, mono) and its time
// table and defines frame_at(t): the render's frame that sounded at the
// monotonic time t. Measuring scripts start with it and read `wave` from
// their first argument.
inline constexpr const char* kRenderClockScript = R"(
import sys, numpy, soundfile
wave = sys.argv[1]
samples, rate = soundfile.read(wave, dtype='float32', always_2d=True)
mono = numpy.ascontiguousarray(samples.mean(axis=1))
table = numpy.loadtxt(wave + '.times', ndmin=2)
buffer = int(table[1][0] - table[0][0]) if len(table) > 1 else 256
def frame_at(t):
    i = numpy.searchsorted(table[:, 1], t)
    i = min(max(i, 0), len(table) - 1)
    return table[i][0] + (t - table[i][1]) * rate
)";

class OpenedPhraseProgram : public testing::Test {
protected:
    void SetUp() override { render = started.folders.pathOf("out.wav"); }

    std::string render;
    ScopedEnvironment environment { { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" },
        { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" }, { "VST_PATH", "/tmp" } };
    std::unique_ptr<ScopedEnvironment> rendering;
    ShownProgram started;

    // Starts the program rendering into `render` and opens the demo phrase
    // (a copy, with its .svd) through File > Open, until its note editor
    // shows it: on a loaded machine the editor comes a while after the
    // chooser has gone, and a key before it finds no melody to play.
    void startWithPhraseOpened()
    {
        rendering = std::make_unique<ScopedEnvironment>(
            std::initializer_list<std::pair<const char*, const char*>> { { "GN_AUDIO_RENDER", render.c_str() } });
        const std::string wave = started.folders.pathOf("C Major Scale.wav");
        std::filesystem::copy_file(std::string(GN_DEMO_STAGE) + kDemoPhrase, wave);
        std::filesystem::copy_file(std::string(GN_DEMO_STAGE) + kDemoPhrase + ".svd", wave + ".svd");
        ASSERT_NO_FATAL_FAILURE(started.start(GN_SONAVIRE_PROGRAM));
        const std::shared_ptr<PlatformSurface> empty = started.capture("empty.png");
        ASSERT_TRUE(empty);
        started.choose(kFileMenuX, kOpenItemY);
        ShownProgram::waitUntilNoMenuShows();
        const std::string opener = findWindow("^Open");
        ASSERT_FALSE(opener.empty()) << started.program->getOutput();
        ShownProgram::typeIntoChooser(opener, wave);
        ShownProgram::pressReturnWhileShown("^Open");
        EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^Open$", kWindowWaitMilliseconds))
            << started.program->getOutput();
        ASSERT_TRUE(opened(*empty)) << started.program->getOutput();
    }

    // Ends the program with SIGTERM, which completes the render. With
    // `discarding`, the document has unsaved changes: the quit review
    // shows, and its Discard (the third button) lets the program end.
    void quit(bool discarding = false)
    {
        ASSERT_TRUE(started.program->sendSignal(SIGTERM));
        if (discarding) {
            const std::string review = findWindow("^Quit$");
            ASSERT_FALSE(review.empty()) << started.program->getOutput();
            ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", review, kDiscardButton[0], kDiscardButton[1],
                          "click", "1" }),
                0);
        }
        EXPECT_EQ(started.program->wait(60000), 0) << started.program->getOutput();
    }

private:
    static constexpr const char* kFileMenuX = "14";
    static constexpr const char* kOpenItemY = "25";
    // The quit review's Discard button ("Show", "Cancel", "Discard").
    static constexpr const char* kDiscardButton[] = { "262", "71" };

    // Whether the frame's note editor area comes to differ from `empty`, the
    // frame before a document opened (waited for, about 15 s at most).
    bool opened(PlatformSurface& empty)
    {
        constexpr PixelArea kEditorArea { 51, 89, 893, 553 };
        std::shared_ptr<PlatformSurface> shown = started.captureUntilChanged("opened.png", kEditorArea, empty);
        return shown && pixelsOf(*shown, kEditorArea) != pixelsOf(empty, kEditorArea);
    }
};

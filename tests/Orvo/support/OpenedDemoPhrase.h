#pragma once

// The editor program under a virtual X server with the fake audio and MIDI
// devices, its sound rendered into a WAVE file (GN_AUDIO_RENDER), and a
// demo phrase with its .svd copied into the test's folder and opened with
// File > Open... until its note editor shows in the frame. A test program
// that includes this defines GN_SONAVIRE_PROGRAM and GN_DEMO_STAGE besides
// what ShownProgram.h needs.

#include "tests/Orvo/support/NoteEditorPicture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

// The time on the monotonic clock, which the render's time table uses.
inline double monotonicNow()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

class OpenedDemoPhrase : public testing::Test {
protected:
    void SetUp() override { render = started.folders.pathOf("out.wav"); }

    std::string render;
    ScopedEnvironment environment { { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" },
        { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" }, { "VST_PATH", "/tmp" } };
    ShownProgram started;

    // Starts the editor rendering into `render` and opens the demo phrase
    // `phrase` ("/Melodic/C Major Scale.wav") copied with its .svd; the
    // frame with the phrase in its note editor, or a failure. On a loaded
    // machine the editor that shows the phrase comes a while after the
    // chooser has gone, and a key before it finds no melody to play.
    std::shared_ptr<PlatformSurface> openPhrase(const char* phrase)
    {
        const std::string wave = started.folders.pathOf(std::filesystem::path(phrase).filename().string());
        std::filesystem::copy_file(std::string(GN_DEMO_STAGE) + phrase, wave);
        std::filesystem::copy_file(std::string(GN_DEMO_STAGE) + phrase + ".svd", wave + ".svd");
        started.start(GN_SONAVIRE_PROGRAM);
        if (testing::Test::HasFatalFailure())
            return nullptr;
        const std::shared_ptr<PlatformSurface> empty = started.capture("empty.png");
        EXPECT_TRUE(empty);
        if (!empty)
            return nullptr;

        started.choose("14", "25");
        ShownProgram::waitUntilNoMenuShows();
        const std::string opener = findWindow("^Open");
        EXPECT_FALSE(opener.empty()) << started.program->getOutput();
        if (opener.empty())
            return nullptr;
        ShownProgram::typeIntoChooser(opener, wave);
        ShownProgram::pressReturnWhileShown("^Open");
        EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^Open$", kWindowWaitMilliseconds))
            << started.program->getOutput();
        // The note editor area comes to differ from the frame before a
        // document opened (about 15 s at most).
        std::shared_ptr<PlatformSurface> shown = started.captureUntilChanged("opened.png", kEditorArea, *empty);
        const bool opened = shown && pixelsOf(*shown, kEditorArea) != pixelsOf(*empty, kEditorArea);
        EXPECT_TRUE(opened) << started.program->getOutput();
        return opened ? shown : nullptr;
    }
};

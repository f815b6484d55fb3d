#pragma once

// The editor program under a virtual X server with the fake audio and MIDI
// devices, its sound rendered into a WAVE file (GN_AUDIO_RENDER), and a
// demo phrase with its .svd copied into the test's folder and opened with
// File > Open... until its note editor shows in the frame. A test program
// that includes this defines GN_SONAVIRE_PROGRAM and GN_DEMO_STAGE besides
// what ShownProgram.h needs.

#include "tests/Orvo/support/NoteEditorPicture.h"
#include "tests/Orvo/support/OpenedDemoPhrase.h"
#include "tests/support/ScopedEnvironment.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

class PhraseOpenedInEditor : public testing::Test {
protected:
    void SetUp() override { render = started.folders.pathOf("out.wav"); }

    std::string render;
    ScopedEnvironment environment { { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" },
        { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" }, { "VST_PATH", "/tmp" } };
    ShownProgram started;

    // Starts the editor rendering into `render` and opens the demo phrase
    // (by default "C Major Scale") copied with its .svd; the frame with the
    // phrase in its note editor, or a failure.
    std::shared_ptr<PlatformSurface> openPhrase(const std::string& phrase = OpenedDemoPhrase::kPhrase)
    {
        return openWave(OpenedDemoPhrase::copyPhrase(started, GN_DEMO_STAGE, phrase));
    }

    // Starts the editor and opens the sound file `wave` (with the .svd
    // beside it, or detected as it opens when there is none); the frame
    // with it in its note editor, or a failure.
    std::shared_ptr<PlatformSurface> openWave(const std::string& wave)
    {
        started.start(GN_SONAVIRE_PROGRAM);
        if (testing::Test::HasFatalFailure())
            return nullptr;
        const std::shared_ptr<PlatformSurface> empty = started.capture("empty.png");
        EXPECT_TRUE(empty);
        if (!empty)
            return nullptr;
        OpenedDemoPhrase::openInEditor(started, *empty, wave);
        if (testing::Test::HasFatalFailure())
            return nullptr;
        return started.capture("opened.png");
    }

    // The frame once `shows` holds for its picture (read again for about
    // 30 s), or null.
    std::shared_ptr<PlatformSurface> shownWhen(const std::function<bool(PlatformSurface&)>& shows)
    {
        for (int attempt = 0; attempt < 150; ++attempt) {
            std::shared_ptr<PlatformSurface> shown = started.capture("shown.png");
            if (shown && shows(*shown))
                return shown;
            usleep(200000);
        }
        return nullptr;
    }

    // A click in the time ruler at `column` of the frame; whether the play
    // cursor then showed at that column (looked for about 30 s).
    bool putCursorAt(int32_t column)
    {
        EXPECT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(column),
                      std::to_string(kTimeRulerY), "click", "1" }),
            0);
        return shownWhen([&](PlatformSurface& picture) { return std::abs(cursorColumn(picture) - column) <= 1; })
            != nullptr;
    }

    // Space pressed in the frame; the monotonic time just before the press.
    // Then waits until the play cursor has passed `past` and stops it with
    // Space again.
    double playPast(int32_t past)
    {
        const double before = monotonicNow();
        EXPECT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
        EXPECT_TRUE(shownWhen([&](PlatformSurface& picture) { return cursorColumn(picture) > past; }))
            << started.program->getOutput();
        EXPECT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
        return before;
    }
};

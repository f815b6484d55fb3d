#pragma once

// The editor program with the demo soundbank's "Demo Song.sar" (the scale
// on track 1, the arpeggio on track 2) open in its arrangement window, its
// sound rendered on the render clock (see OpenedPhraseProgram.h). The bank
// is registered in the editor's soundbank catalogue first: the song's
// tracks name their phrases by the bank's identifier and paths inside it.
// A test program that includes this defines GN_DEMO_SOUNDBANK besides what
// OpenedPhraseProgram.h needs.

#include "tests/Orvo/support/OpenedDemoPhrase.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"
#include "tests/Orvo/support/RegisteredDemoBank.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

class OpenedDemoSong : public OpenedPhraseProgram {
protected:
    // The song as the bank's stage folder holds it.
    static constexpr const char* kSong = "/Arrangements/Demo Song.sar";

    // Starts the editor rendering into `render` with the demo bank
    // registered and opens the song copied
    // beside the test's files with File > Open; the frame once the
    // arrangement window shows it as the golden picture
    // "SonavireDemoSongArrangement" has it, or null with a failure.
    std::shared_ptr<PlatformSurface> openSong()
    {
        const std::string song = started.folders.pathOf("Demo Song.sar");
        std::filesystem::copy_file(std::string(GN_DEMO_STAGE) + kSong, song);
        registerDemoBank(started);
        if (testing::Test::HasFatalFailure())
            return nullptr;
        rendering = std::make_unique<ScopedEnvironment>(
            std::initializer_list<std::pair<const char*, const char*>> { { "GN_AUDIO_RENDER", render.c_str() } });
        started.start(GN_SONAVIRE_PROGRAM);
        if (testing::Test::HasFatalFailure())
            return nullptr;
        OpenedDemoPhrase::openWithFileMenu(started, song);
        if (testing::Test::HasFatalFailure())
            return nullptr;
        EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^Open$", kWindowWaitMilliseconds))
            << started.program->getOutput();
        // The window titled by the file, on the song's start: the scale's
        // row over the arpeggio's, with their names in the headers.
        EXPECT_EQ(started.captureUntilShowing("SonavireDemoSongArrangement"), "") << started.program->getOutput();
        if (testing::Test::HasFailure())
            return nullptr;
        EXPECT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
        return started.capture("song.png");
    }
};

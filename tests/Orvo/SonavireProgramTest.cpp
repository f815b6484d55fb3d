// The editor program as a user starts it under a virtual X server, with a
// fresh profile: its frame with the eight menus, the File menu opened
// (goldens), and Alt-F4, the File menu's "Quit" key, which ends it with the
// exit code 0. Its preferences go into its own file.
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Where the File menu lies on the frame's menu bar.
constexpr const char* kFileMenuX = "14";

} // namespace

TEST(SonavireProgramTest, AFreshStartShowsTheFrameWithItsMenusAndAltF4QuitsWithExitCodeZero)
{
    // The fake devices: the machine running the test may have no sound card,
    // and a start without a device stops at the alert that says so.
    ScopedEnvironment environment { { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" },
        { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" } };
    ShownProgram started;
    started.start(GN_SONAVIRE_PROGRAM);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_EQ(started.captureUntilShowing("SonavireFrame"), "");

    // The File menu, as a user opens it with the pointer.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kFileMenuX, "8", "click", "1" }), 0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(started.captureUntilShowing("SonavireFileMenu", menu), "");
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Escape" }), 0);
    ShownProgram::waitUntilNoMenuShows();

    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "alt+F4" }), 0);
    EXPECT_EQ(started.program->wait(60000), 0) << started.program->getOutput();
    // The editor's own preferences file, apart from the instrument's.
    std::vector<std::string> preferenceFiles;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(started.folders.getRoot()))
        if (entry.path().extension() == ".pref")
            preferenceFiles.push_back(entry.path().filename().string());
    EXPECT_EQ(preferenceFiles, std::vector<std::string> { "Sonavire.pref" });
}

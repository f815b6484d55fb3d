// The demo phrase "C Major Scale" with its .svd, copied into a started
// editor's folders and opened with File > Open: done once the frame's note
// editor area shows the phrase (on a loaded machine the editor comes a
// while after the chooser has gone, and keys before it find no melody).
#pragma once

#include "tests/Orvo/support/NoteEditorPicture.h"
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

namespace OpenedDemoPhrase {

constexpr const char* kFileMenuX = "14";
constexpr const char* kOpenItemY = "25";
constexpr const char* kPhrase = "/Melodic/C Major Scale.wav";

// The phrase (by default the scale) and its .svd copied from `stage` beside
// the test's files; the copy's path.
inline std::string copyPhrase(ShownProgram& started, const std::string& stage, const std::string& phrase = kPhrase)
{
    const std::string wave = started.folders.pathOf(std::filesystem::path(phrase).filename().string());
    std::filesystem::copy_file(stage + phrase, wave);
    std::filesystem::copy_file(stage + phrase + ".svd", wave + ".svd");
    return wave;
}

// Whether the frame's note editor area comes to differ from `empty`, the
// frame before a document opened (waited for, about 15 s at most).
inline bool opened(ShownProgram& started, PlatformSurface& empty)
{
    std::shared_ptr<PlatformSurface> shown = started.captureUntilChanged("opened.png", kEditorArea, empty);
    return shown && pixelsOf(*shown, kEditorArea) != pixelsOf(empty, kEditorArea);
}

// The menu item at (x of the bar, y of the menu) whose open panel then
// takes the file's path, Return until the chooser has gone.
inline void openWithMenuItem(ShownProgram& started, const char* x, const char* y, const std::string& path)
{
    started.choose(x, y);
    ShownProgram::waitUntilNoMenuShows();
    const std::string opener = findWindow("^Open");
    ASSERT_FALSE(opener.empty()) << started.program->getOutput();
    ShownProgram::typeIntoChooser(opener, path);
    ShownProgram::pressReturnWhileShown("^Open");
}

// File > Open..., the file's path typed into the chooser.
inline void openWithFileMenu(ShownProgram& started, const std::string& path)
{
    openWithMenuItem(started, kFileMenuX, kOpenItemY, path);
}

// `wave` opened through File > Open in the started program, whose frame
// was `empty` before; the frame is focused once the note editor shows it.
inline void openInEditor(ShownProgram& started, PlatformSurface& empty, const std::string& wave)
{
    ASSERT_NO_FATAL_FAILURE(openWithFileMenu(started, wave));
    EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^Open$", kWindowWaitMilliseconds))
        << started.program->getOutput();
    ASSERT_TRUE(opened(started, empty)) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
}

} // namespace OpenedDemoPhrase

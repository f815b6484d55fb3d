// The editor's "?" menu under German, the program started from a copy of
// it with help folders beside the copy, as a user's installation holds
// them: "Documentation" lists the German manual as "Manual" and the English
// one as "Tutorial" (a French manual, a ".PDF" and other files left out);
// "Tutorials" lists the tutorial folders that hold a start page, the one
// without a page left out (goldens, checked by eye).
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The "?" menu on the frame's menu bar under German, whose "File" and
// "Edit" menus are "Datei" and "Bearbeiten"; in it "Documentation" and
// "Tutorials", each opening its submenu.
constexpr const char* kHelpMenuX = "443";
constexpr const char* kDocumentationItemY = "25";
constexpr const char* kTutorialsItemY = "42";

// The fake devices, the German language and nothing else of the machine's
// languages.
ScopedEnvironment germanWithFakeDevices()
{
    return ScopedEnvironment { { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" }, { "GN_MIDI", "loopback" },
        { "GN_FFT_PLANNING_SECONDS", "0" }, { "LC_ALL", nullptr }, { "LC_MESSAGES", nullptr },
        { "LANG", "de_DE.UTF-8" } };
}

void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A copy of the editor in the folder, with "Documentation" and "Tutorials"
// beside it; answers the copy's path.
std::string programWithHelpFolders(const fs::path& folder)
{
    const fs::path copy = folder / "Sonavire";
    fs::create_directories(folder);
    fs::copy_file(GN_SONAVIRE_PROGRAM, copy);
    const fs::path documentation = folder / "Documentation";
    for (const char* name : { "Manual.English.pdf", "Manual.German.pdf", "Tutorial.English.pdf", "Manual.French.pdf",
             "Guide.English.PDF", "Notes.txt" })
        writeFile(documentation / name, "%PDF-1.4\n");
    const fs::path tutorials = folder / "Tutorials";
    writeFile(tutorials / "First Steps" / "index.html", "<html><body>First Steps</body></html>\n");
    writeFile(tutorials / "Recording" / "German.lproj" / "index.html", "<html><body>Aufnehmen</body></html>\n");
    writeFile(tutorials / "Unfinished" / "notes.txt", "no start page yet\n");
    return copy.string();
}

} // namespace

TEST(SonavireHelpProgramTest, UnderGermanTheHelpMenuListsTheManualsAndTutorialsBesideTheProgram)
{
    ScopedEnvironment environment = germanWithFakeDevices();
    ShownProgram started;
    const std::string program = programWithHelpFolders(started.folders.pathOf("program"));
    ASSERT_NO_FATAL_FAILURE(started.start(program));

    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kHelpMenuX, "8", "click", "1" }), 0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireHelpMenuBesideFolders", menu), "") << started.program->getOutput();

    const std::string documentation = submenuOf(menu, kDocumentationItemY);
    ASSERT_FALSE(documentation.empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireDocumentationMenuGerman", documentation), "")
        << started.program->getOutput();

    const std::string tutorials = submenuOf(menu, kTutorialsItemY, documentation);
    ASSERT_FALSE(tutorials.empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireTutorialsMenu", tutorials), "") << started.program->getOutput();

    ASSERT_EQ(ShownProgram::xdotool({ "key", "Escape", "Escape" }), 0);
    ShownProgram::waitUntilNoMenuShows();
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "alt+F4" }), 0);
    EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
}

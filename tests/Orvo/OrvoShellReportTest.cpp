// The shell program's Report menu as a tester uses it, under a virtual X
// server with xdotool: a new report shows this machine's description, is
// saved as a bzip2 file and handed to the mail program (a recording
// stand-in here, named through GN_MAIL_PROGRAM) after the alert that says
// what goes; a new checklist comes from the program's template and shows the
// state chosen for a line; a script of "-9999" opens Object Allocation.
// What differs per machine or per run (the description, the saved file's
// path and size) is masked in the pictures and checked as text. The
// pictures were checked by eye.
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNNumber.h"
#include "GNUserInterface/GNBetaChecklistChapterTemplate.h"
#include "GNUserInterface/GNBetaChecklistLineTemplate.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The Report menu on the frame's menu bar (File, Edit, Report, Window,
// Help); its items are 17 high. Without a template: "New Report" first; with
// one, "New Check-List" third.
constexpr const char* kReportMenuX = "110";
constexpr const char* kNewReportY = "8";
constexpr const char* kNewCheckListY = "42";
// The menu the preference "GNScriptingEnabled" adds after Help.
constexpr const char* kScriptingMenuX = "284";

// In the report window (560 x 470): the "Test machine" box with this
// machine's description, and the buttons "Send by Mail..." and "Save".
constexpr PixelArea kDescriptionBox { 10, 318, 550, 428 };
constexpr const char* kMailButton[] = { "260", "448" };
constexpr const char* kSaveButton[] = { "375", "448" };
// In the alert of "Send by Mail...": its buttons "Open Mail Program" and
// "Cancel", and the attached file's path and size after "Attached:", masked:
// the test's folder and the description's length differ per run.
constexpr const char* kOpenMailProgramButton[] = { "155", "147" };
constexpr const char* kCancelMailButton[] = { "248", "147" };
constexpr PixelArea kAttachedFile { 112, 37, 379, 51 };

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A stand-in for the mail program: each call appends a line "call" and then
// its arguments, one a line, to `record`.
std::string writeRecordingMailer(const UserFoldersScope& folders, const std::string& record)
{
    const std::string path = folders.writeFile("record-mail",
        "#!/bin/sh\n{ echo call; for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done; } >> '" + record
            + "'\n");
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    return path;
}

// What the X server's clipboard holds after Ctrl+A and Ctrl+C in the view
// under (x, y) of the window, read until it is not empty (at most 200 times:
// the program takes the clipboard once it has handled the keys).
std::string copiedFromView(const std::string& window, int x, int y)
{
    EXPECT_EQ(ShownProgram::xdotool({ "mousemove", "--window", window, std::to_string(x), std::to_string(y),
                  "click", "1", "key", "--clearmodifiers", "ctrl+a", "ctrl+c" }),
        0);
    std::string copied;
    for (int attempt = 0; attempt < 200 && copied.empty(); ++attempt) {
        if (runTool({ "/usr/bin/xclip", "-o", "-selection", "clipboard" }, &copied) != 0)
            copied.clear();
    }
    return copied;
}

} // namespace

// Report > New Report: the report window shows this machine's description
// (naming this host and system, as the saved file does). "Save" saves it
// through GTK's chooser as a file bzip2 accepts. "Send by Mail..." saves
// again and shows its alert; "Open Mail Program" starts the mail program
// once, with the subject and the saved file as single arguments; asked
// again and cancelled, it starts nothing.
TEST(OrvoShellReportTest, ANewReportShowsThisMachineAndIsSavedAndHandedToTheMailProgram)
{
    ShownProgram started;
    const std::string record = started.folders.pathOf("mail-calls");
    const std::string mailer = writeRecordingMailer(started.folders, record);
    // The program asks this machine and starts programs: the system's host
    // and shell, not the fixed ones the tests' own processes use.
    ScopedEnvironment environment { { "GN_MAIL_PROGRAM", mailer.c_str() }, { "GN_HOST", nullptr },
        { "GN_SHELL", nullptr } };
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    ASSERT_TRUE(isExecutable("/usr/bin/xclip")) << "xclip is missing: scripts/install-deps installs it";
    ASSERT_TRUE(isExecutable("/usr/bin/bzip2")) << "bzip2 is missing: scripts/install-deps installs it";
    // The start-up has logged it before the frame was captured.
    EXPECT_NE(program.getOutput().find("Mail is handed to " + mailer), std::string::npos) << program.getOutput();

    started.choose(kReportMenuX, kNewReportY);
    ShownProgram::waitUntilNoMenuShows();
    // The report window, a window of its own: the description fills the
    // "Test machine" box, masked in the picture.
    const std::string reportWindow = findWindow("^Bug Report$");
    ASSERT_FALSE(reportWindow.empty()) << program.getOutput();
    EXPECT_EQ(started.captureMaskedUntilShowing("ReportNew", { kDescriptionBox }, reportWindow), "")
        << program.getOutput();
    const std::string shownDescription = copiedFromView(reportWindow, 200, 380);
    std::string host;
    ASSERT_EQ(runTool({ "/usr/bin/hostname" }, &host), 0);
    std::string system;
    ASSERT_EQ(runTool({ "/usr/bin/uname", "-srm" }, &system), 0);
    EXPECT_NE(shownDescription.find("Computer:" + trimmed(host) + "\n"), std::string::npos) << shownDescription;
    EXPECT_NE(shownDescription.find("(" + trimmed(system) + ")"), std::string::npos) << shownDescription;

    // "Save": the report has no file yet, so GTK's chooser asks for one.
    const std::string saved = started.folders.pathOf("R 1.gnbr");
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", reportWindow, kSaveButton[0], kSaveButton[1], "click",
                  "1" }),
        0);
    const std::string chooser = findWindow("^Save$");
    ASSERT_FALSE(chooser.empty()) << program.getOutput();
    ShownProgram::typeIntoChooser(chooser, saved);
    ShownProgram::pressReturnWhileShown("^Save$");
    EXPECT_EQ(waitForFileHolding(saved, "BZh5").rfind("BZh5", 0), 0u) << program.getOutput();
    std::string checked;
    EXPECT_EQ(runTool({ "/usr/bin/bzip2", "-t", saved }, &checked), 0) << checked;
    std::string archive;
    ASSERT_EQ(runTool({ "/usr/bin/bzip2", "-dc", saved }, &archive), 0);
    EXPECT_NE(archive.find("Computer:" + trimmed(host)), std::string::npos) << archive;

    // "Send by Mail...": the alert names nobody, the subject and the file.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", reportWindow, kMailButton[0], kMailButton[1], "click",
                  "1" }),
        0);
    const std::string alert = findWindow("^Send by Mail$");
    ASSERT_FALSE(alert.empty()) << program.getOutput();
    EXPECT_EQ(started.captureMaskedUntilShowing("ReportMailAlert", { kAttachedFile }, alert), "");
    EXPECT_EQ(fileText(record), "") << "nothing goes before the answer";
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", alert, kOpenMailProgramButton[0],
                  kOpenMailProgramButton[1], "click", "1" }),
        0);
    const std::string call = waitForFileHolding(record, saved + "\n");
    EXPECT_EQ(call, "call\n--utf8\n--subject\nBug Report R 1.gnbr\n--attach\n" + saved + "\n");

    // Asked again and cancelled: the alert goes, and the mail program has
    // still been started once.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", reportWindow, kMailButton[0], kMailButton[1], "click",
                  "1" }),
        0);
    const std::string again = findWindow("^Send by Mail$");
    ASSERT_FALSE(again.empty()) << program.getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", again, kCancelMailButton[0], kCancelMailButton[1],
                  "click", "1" }),
        0);
    for (int wait = 0; wait < 200 && isWindowShown(again); ++wait)
        usleep(50000);
    EXPECT_FALSE(isWindowShown(again)) << program.getOutput();
    EXPECT_EQ(countOf(fileText(record), "call\n"), 1u) << fileText(record);
}

namespace {

// In the checklist window: the State cell of the outline's second row.
constexpr const char* kSecondStateCell[] = { "321", "39" };

// A copy of the program in the test's folder "program", its "Resources"
// folder beside it: links to what the packet holds, and the checklist
// template the program looks for under its title, "TesselInstrument". Its
// top level: the lines "Starts" and "Plays a key", then the chapter "Sounds"
// with the line "Phrase in time". Answers the copy's path.
std::string programWithTemplate(const UserFoldersScope& folders)
{
    namespace fs = std::filesystem;
    const fs::path folder = folders.pathOf("program");
    const fs::path resources = folder / "Resources";
    fs::create_directories(resources);
    for (const fs::directory_entry& entry : fs::directory_iterator(GN_ORVO_RESOURCE_STAGE))
        fs::create_symlink(entry.path(), resources / entry.path().filename());
    const fs::path copy = folder / "Orvo";
    fs::copy_file(kProgram, copy);
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    auto line = [](const char* title) {
        GNBetaChecklistLineTemplate* made = GNBetaChecklistLineTemplate::create();
        made->setTitle(GNString::createWithCString(title));
        return made;
    };
    GNBetaChecklistChapterTemplate* sounds = GNBetaChecklistChapterTemplate::create();
    sounds->setTitle(GNString::createWithCString("Sounds"));
    sounds->addSubitem(line("Phrase in time"));
    GNBetaChecklistChapterTemplate* root = GNBetaChecklistChapterTemplate::create();
    root->setTitle(GNString::createWithCString("Orvo beta"));
    root->addSubitems(GNList::createWithObjects(line("Starts"), line("Plays a key"), sounds));
    GNOwned<GNKeyValueArchiver> writer = GNKeyValueArchiver::allocAndInit();
    EXPECT_TRUE(writer->writeRootObjectToFilePath(root,
        GNFilePath::createWithPosixPath(GNString::createWithCString((resources / "TesselInstrument.bctemplate").c_str()))));
    return copy.string();
}

} // namespace

// Report > New Check-List with the program's template: GTK's chooser asks
// where the new checklist goes at once; the checklist window lists the
// template's top level; "crash" typed into the second line's State cell
// shows there, and Ctrl+S keeps it in the file.
TEST(OrvoShellReportTest, ANewChecklistComesFromTheTemplateAndShowsTheChosenState)
{
    ShownProgram started;
    const std::string copy = programWithTemplate(started.folders);
    if (testing::Test::HasFailure())
        return;
    started.start(copy);
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;

    const std::string saved = started.folders.pathOf("Beta.gnbc");
    started.choose(kReportMenuX, kNewCheckListY);
    const std::string chooser = findWindow("^Save$");
    ASSERT_FALSE(chooser.empty()) << program.getOutput();
    ShownProgram::typeIntoChooser(chooser, saved);
    ShownProgram::pressReturnWhileShown("^Save$");
    EXPECT_NE(waitForFileHolding(saved, "Plays a key").find("Plays a key"), std::string::npos) << program.getOutput();
    // The checklist's window is named after its file.
    const std::string checklistWindow = findWindow("^Beta\\.gnbc$");
    ASSERT_FALSE(checklistWindow.empty()) << program.getOutput();
    EXPECT_EQ(started.captureUntilShowing("ChecklistNew", checklistWindow), "") << program.getOutput();

    // The second line's State cell takes the key typed into it.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", checklistWindow, kSecondStateCell[0],
                  kSecondStateCell[1], "click", "1" }),
        0);
    const std::string stateMenu = shownMenuWindow();
    ASSERT_FALSE(stateMenu.empty()) << program.getOutput();
    EXPECT_EQ(started.captureUntilShowing("ChecklistStateMenu", stateMenu), "");
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", stateMenu, "20", "59", "click", "1" }), 0);
    EXPECT_EQ(started.captureUntilShowing("ChecklistLineCrashed", checklistWindow), "") << program.getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+s" }), 0);
    EXPECT_NE(waitForFileHolding(saved, "crash").find("crash"), std::string::npos) << program.getOutput();
}

// With the scripting menu offered (the preference "GNScriptingEnabled"), a
// script whose one action is "-9999", chosen in GTK's chooser from
// Scripting > Open Script, opens the Object Allocation window.
TEST(OrvoShellReportTest, AScriptOfMinus9999OpensObjectAllocation)
{
    ShownProgram started;
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        started.storePreference("GNScriptingEnabled", GNNumber::createWithBool(true));
    }
    const std::string script = started.folders.writeFile("Allocation.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>actions</key><array>"
        "<dict><key>action</key><string>-9999</string></dict></array></dict>\n</plist>\n");
    started.start();
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;

    started.choose(kScriptingMenuX, "8");
    const std::string chooser = findWindow("^Open$");
    ASSERT_FALSE(chooser.empty()) << program.getOutput();
    ShownProgram::typeIntoChooser(chooser, script);
    ShownProgram::pressReturnWhileShown("^Open$");
    EXPECT_EQ(started.captureUntilShowing("ObjectAllocationFromScript"), "") << program.getOutput();
}

// The instrument as a user runs it under a virtual X server, with the demo
// soundbank installed as `make run` installs it and its sound rendered in
// real time into a WAVE file: programs and keys saved and loaded through
// GTK's file chooser, and a key's phrase exported as a sound file. What it
// plays is measured with aubio, python3-soundfile and sox (installed by
// scripts/install-deps: without them the test fails).

#include "tests/support/ShownProgram.h"

#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVSoundbank.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The rendering device's buffer, in frames (GNAudioClockedNullDevice).
constexpr int kRenderFrames = 256;

// The melodic folder maps its phrases from key 36 up in the order the
// bank lists them, by name: key 37 the A4 B4 trill (phrase 3 of the truth
// tables, 2.2 s at 120 bpm), key 39 the C major scale (phrase 0, 4 s).
constexpr int kBottomKey = 36;
constexpr int kTrillKey = 37;
constexpr int kTrillPhrase = 3;
constexpr int kScaleKey = 39;
constexpr int kScalePhrase = 0;
// The empty row the trill's saved key is loaded onto.
constexpr int kLoadedKey = 45;
constexpr double kScaleSeconds = 4.0;
constexpr double kTrillSeconds = 2.2;

// The main window's content starts at (4, 44) of the frame. The keyboard
// table, scrolled to its end, shows key 36 in its bottom row at y 622 of the
// frame, the keys above 16 apart; its keyboard strip is at x 505 to 530, the
// names from x 535.
std::string rowY(int key)
{
    return std::to_string(621 - 16 * (key - kBottomKey));
}
const char* const kKeyboardX = "517";
const char* const kNameX = "600";
constexpr PixelArea kKeyTableArea { 488, 176, 790, 640 };
// The main window's "File" pull-down; its items are 16 high: "Load", "Save",
// "New", "Load Key", "Save Key", "Export Sound".
const char* const kFileX = "40";
const char* const kFileY = "64";
enum FileItem { kLoad, kSave, kNew, kLoadKey, kSaveKey, kExportSound };
// The program-name combo box's arrow: its menu lists the bank's folders by
// name, 16 high: "Arrangements", "Formats", "Melodic", "Percussive".
const char* const kProgramArrowX = "430";
const char* const kProgramArrowY = "64";
const char* const kMelodicY = "40";
// The export's sheet (320 x 104) stands centred at the top of the main
// window; its "Cancel" at (224, 70), 80 x 24, of the sheet.
constexpr PixelArea kSheetArea { 250, 50, 560, 140 };
const char* const kCancelX = "508";
const char* const kCancelY = "126";

double monotonicSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void sleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void requireSoundTools()
{
    ASSERT_EQ(runTool({ kPython, "-c", "import aubio, numpy, soundfile" }), 0)
        << "python3-aubio, python3-numpy or python3-soundfile is missing: scripts/install-deps installs them";
    ASSERT_TRUE(isExecutable("/usr/bin/soxi")) << "sox is missing: scripts/install-deps installs it";
}

// A key of the table pressed on its keyboard cell and held; the monotonic
// seconds just before the press and just after the release.
struct Press {
    double down = 0.0;
    double up = 0.0;
};

Press holdKey(const std::string& frame, int key, double seconds)
{
    Press press;
    EXPECT_EQ(ShownProgram::xdotool({ "mousemove", "--window", frame, kKeyboardX, rowY(key) }), 0);
    press.down = monotonicSeconds();
    EXPECT_EQ(ShownProgram::xdotool({ "mousedown", "1" }), 0);
    sleepSeconds(seconds);
    EXPECT_EQ(ShownProgram::xdotool({ "mouseup", "1" }), 0);
    press.up = monotonicSeconds();
    return press;
}

std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

std::string liveTake(const char* name, int phrase, const Press& press)
{
    return std::string("live:") + name + ":" + std::to_string(phrase) + ":" + seconds(press.down) + ":"
        + seconds(press.up);
}

// What python3-soundfile reads of a sound file: "<frames> <rate> <channels>
// <subtype>", or empty.
std::string soundFileInfo(const std::string& path)
{
    std::string info;
    if (runTool({ kPython, "-c",
                    "import soundfile, sys; i = soundfile.info(sys.argv[1]); "
                    "print(i.frames, i.samplerate, i.channels, i.subtype)",
                    path },
            &info)
        != 0)
        return {};
    return trimmed(info);
}

bool fileComplete(const std::string& path, long frames)
{
    const std::string info = soundFileInfo(path);
    return !info.empty() && std::stol(info) == frames;
}

// Whether the WAVE file's header gives the whole file as its RIFF chunk
// (its writer sets the sizes when it closes the file) and the file holds at
// least `frames` frames of one 24-bit channel.
bool waveHeaderComplete(const std::string& path, long frames)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size < 44 + static_cast<uintmax_t>(frames) * 3)
        return false;
    std::ifstream in(path, std::ios::binary);
    unsigned char header[8] {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header) || std::memcmp(header, "RIFF", 4) != 0)
        return false;
    const uintmax_t riff = header[4] | header[5] << 8 | header[6] << 16 | static_cast<uintmax_t>(header[7]) << 24;
    return riff + 8 == size;
}

// The frames an export of the key document at `path` holds at `rate`: the
// play range of its phrase at its play tempo, truncated (-1 when the
// document cannot be read).
long exportFramesOfKeyDocument(const std::string& path, double rate)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // The document names its phrase's sound in the demo bank's archive.
    SVSoundbank* bank = SVSoundbank::addSoundbankArchive(
        GNFilePath::createWithPosixPath(GNString::createWithCString(GN_DEMO_SOUNDBANK)));
    if (!bank)
        return -1;
    SVSoundbank::registerArchive(bank);
    auto* mapping = dynamic_cast<OVKeyMapping*>(
        OVKeyMapping::readDocumentAtPath(GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()))));
    SVArrangement* phrase = mapping ? mapping->getArrangement() : nullptr;
    if (!phrase || !(phrase->getPlayTempo() > 0.0))
        return -1;
    return static_cast<long>(rate * (phrase->getPlayRangeEnd() - phrase->getPlayRangeStart()) / phrase->getPlayTempo());
}

struct InstrumentWithDemoBank : ShownProgram {
    // Installs the demo bank into the user's preferences as `make run`
    // does, then starts the instrument rendering into `render`.
    void startRendering(const std::string& render)
    {
        StartedProgram registering({ GN_REGISTER_BANK_PROGRAM, GN_DEMO_SOUNDBANK }, {}, { "GN_REGISTRY" });
        ASSERT_EQ(registering.wait(60000), 0) << registering.getOutput();
        startInstrument({ "GN_AUDIO_DRIVER=fake", "GN_AUDIO_OUTPUT=fake", "GN_MIDI=loopback", "GN_AUDIO_RENDER=" + render });
    }

    void chooseFileItem(FileItem item)
    {
        ASSERT_EQ(xdotool({ "mousemove", "--window", frame, kFileX, kFileY, "click", "1" }), 0);
        const std::string menu = shownMenuWindow();
        ASSERT_FALSE(menu.empty()) << program->getOutput();
        ASSERT_EQ(xdotool({ "mousemove", "--window", menu, "30", std::to_string(8 + 16 * item), "click", "1" }), 0);
        waitUntilNoMenuShows();
    }

    // The item of the main window's File pull-down, then the path typed into
    // GTK's chooser titled `title` and taken with Return.
    void chooseFileItemWithPath(FileItem item, const char* title, const std::string& path)
    {
        chooseFileItem(item);
        if (testing::Test::HasFatalFailure())
            return;
        const std::string chooser = findWindow(std::string("^") + title + "$");
        ASSERT_FALSE(chooser.empty()) << program->getOutput();
        typeIntoChooser(chooser, path);
        // GTK completes a typed path in the background: a Return before it
        // has done so may open a folder of the path instead.
        sleepSeconds(0.5);
        pressReturnWhileShown(std::string("^") + title + "$");
    }

    void clickName(int key)
    {
        EXPECT_EQ(xdotool({ "mousemove", "--window", frame, kNameX, rowY(key), "click", "1" }), 0);
    }
};

bool waitForFile(const std::string& path, double seconds)
{
    const double until = monotonicSeconds() + seconds;
    while (!std::filesystem::exists(path) && monotonicSeconds() < until)
        usleep(20000);
    return std::filesystem::exists(path);
}

} // namespace

// The melodic folder chosen from the program menu maps its phrases to keys 36
// up. Saved through GTK's chooser with a typed path, emptied with "New" (key
// 39 then plays nothing) and loaded from that file, the program's key table
// shows what it showed (the first picture checked by eye) and key 39 plays
// the same notes at the same times as before, those of its truth table. The
// trill's key saved with "Save Key" and loaded with "Load Key" onto the
// empty row of key 45 names that row and plays the trill there. "Export
// Sound" of that key writes a 24-bit WAVE file holding the play range at the
// play tempo and the notes the live key played, done within the phrase's
// length and 0.7 s of its sound's start; "Cancel" during a second export
// takes the sheet away and leaves no file.
TEST(OrvoInstrumentDocuments, ProgramsAndKeysSavedAndLoadedPlayAsBeforeAndAKeyExportsItsPhrase)
{
    requireSoundTools();
    if (testing::Test::HasFatalFailure())
        return;
    InstrumentWithDemoBank started;
    const std::string render = started.folders.pathOf("render.wav");
    started.startRendering(render);
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    std::vector<std::string> takes;

    // The program menu's folder "Melodic"; then the key table scrolled to
    // its end with the wheel, where the mapped keys are.
    ASSERT_EQ(started.captureUntilShowing("InstrumentMainWindow"), "") << program.getOutput();
    ASSERT_EQ(ShownProgram::xdotool(
                  { "mousemove", "--window", started.frame, kProgramArrowX, kProgramArrowY, "click", "1" }),
        0);
    const std::string folderMenu = shownMenuWindow();
    ASSERT_FALSE(folderMenu.empty()) << program.getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", folderMenu, "30", kMelodicY, "click", "1" }), 0);
    ShownProgram::waitUntilNoMenuShows();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kNameX, "400", "click", "--repeat", "20",
                  "--delay", "20", "5" }),
        0);
    EXPECT_EQ(started.captureUntilShowing("DocumentMelodicKeys"), "") << program.getOutput();
    std::shared_ptr<PlatformSurface> chosen = started.capture("chosen.png");
    ASSERT_NE(chosen, nullptr);
    takes.push_back(liveTake("chosen", kScalePhrase, holdKey(started.frame, kScaleKey, kScaleSeconds + 0.3)));

    // Save, New, Load.
    const std::string programFile = started.folders.pathOf("Melodic Copy.tsld");
    started.chooseFileItemWithPath(kSave, "Save", programFile);
    ASSERT_TRUE(waitForFile(programFile, 10.0)) << program.getOutput();
    started.chooseFileItem(kNew);
    EXPECT_EQ(started.captureUntilShowing("DocumentNewProgram"), "") << program.getOutput();
    const Press emptied = holdKey(started.frame, kScaleKey, 0.5);
    takes.push_back("silent:new:" + seconds(emptied.down) + ":" + seconds(emptied.up));
    started.chooseFileItemWithPath(kLoad, "Open", programFile);
    // The key table shows what it showed of the chosen folder.
    const std::vector<uint32_t> chosenKeys = pixelsOf(*chosen, kKeyTableArea);
    std::shared_ptr<PlatformSurface> loaded;
    for (int attempt = 0; attempt < 50 && !(loaded && pixelsOf(*loaded, kKeyTableArea) == chosenKeys); ++attempt)
        loaded = started.capture("loaded.png");
    EXPECT_TRUE(loaded && pixelsOf(*loaded, kKeyTableArea) == chosenKeys) << program.getOutput();
    takes.push_back(liveTake("loaded", kScalePhrase, holdKey(started.frame, kScaleKey, kScaleSeconds + 0.3)));
    takes.push_back("same:chosen:loaded");

    // Save Key of the trill's row, Load Key onto the empty row of key 45.
    const std::string keyFile = started.folders.pathOf("Trill.tslk");
    started.clickName(kTrillKey);
    started.chooseFileItemWithPath(kSaveKey, "Save", keyFile);
    ASSERT_TRUE(waitForFile(keyFile, 10.0)) << program.getOutput();
    started.clickName(kLoadedKey);
    started.chooseFileItemWithPath(kLoadKey, "Open", keyFile);
    EXPECT_EQ(started.captureUntilShowing("DocumentKeyLoaded"), "") << program.getOutput();
    takes.push_back(liveTake("trill", kTrillPhrase, holdKey(started.frame, kTrillKey, kTrillSeconds + 0.3)));
    takes.push_back(liveTake("key 45", kTrillPhrase, holdKey(started.frame, kLoadedKey, kTrillSeconds + 0.3)));
    takes.push_back("same:trill:key 45");

    // Export Sound of the loaded key (the selected one).
    std::shared_ptr<PlatformSurface> beforeExport = started.capture("before export.png");
    ASSERT_NE(beforeExport, nullptr);
    const std::vector<uint32_t> withoutSheet = pixelsOf(*beforeExport, kSheetArea);
    const double rate = 48000.0;
    const long frames = exportFramesOfKeyDocument(keyFile, rate);
    ASSERT_GT(frames, 0) << "the saved key cannot be read";
    const std::string exported = started.folders.pathOf("Trill export.wav");
    const double asked = monotonicSeconds();
    started.chooseFileItemWithPath(kExportSound, "Save", exported);
    // The file is closed, its header's sizes written, just before the sheet
    // goes: watched closely, that is when the export is done.
    double closed = 0.0;
    while (closed == 0.0 && monotonicSeconds() < asked + kTrillSeconds + 10.0) {
        if (waveHeaderComplete(exported, frames))
            closed = monotonicSeconds();
        else
            usleep(5000);
    }
    ASSERT_GT(closed, 0.0) << soundFileInfo(exported) << " for " << frames << " frames\n" << program.getOutput();
    EXPECT_TRUE(fileComplete(exported, frames)) << soundFileInfo(exported) << " for " << frames << " frames";
    std::shared_ptr<PlatformSurface> after;
    for (int attempt = 0; attempt < 50 && !(after && pixelsOf(*after, kSheetArea) == withoutSheet); ++attempt)
        after = started.capture("exported.png");
    EXPECT_TRUE(after && pixelsOf(*after, kSheetArea) == withoutSheet) << "the export's sheet stays";
    std::string format;
    EXPECT_EQ(runTool({ "/usr/bin/soxi", "-t", exported }, &format), 0);
    EXPECT_EQ(trimmed(format), "wav");
    std::string bits;
    EXPECT_EQ(runTool({ "/usr/bin/soxi", "-b", exported }, &bits), 0);
    EXPECT_EQ(trimmed(bits), "24");
    // Done within the phrase's length and 0.7 s of the start of its sound,
    // which the device plays as the voice records it.
    takes.push_back("within:export:" + seconds(asked) + ":" + seconds(closed) + ":" + seconds(kTrillSeconds + 0.7));
    std::printf("export of %ld frames done %.3f s after it was chosen\n", frames, closed - asked);
    takes.push_back("file:export:" + std::to_string(kTrillPhrase) + ":" + exported);
    takes.push_back("same:key 45:export");

    // A second export, cancelled on its sheet once it shows: no file is
    // left, and the sheet goes.
    const std::string cancelled = started.folders.pathOf("Cancelled export.wav");
    started.chooseFileItemWithPath(kExportSound, "Save", cancelled);
    std::shared_ptr<PlatformSurface> sheet = started.captureUntilChanged("sheet.png", kSheetArea, *beforeExport);
    ASSERT_TRUE(sheet && pixelsOf(*sheet, kSheetArea) != withoutSheet) << program.getOutput();
    sleepSeconds(0.3);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kCancelX, kCancelY, "click", "1" }), 0);
    std::shared_ptr<PlatformSurface> afterCancel;
    for (int attempt = 0; attempt < 50 && !(afterCancel && pixelsOf(*afterCancel, kSheetArea) == withoutSheet); ++attempt)
        afterCancel = started.capture("cancelled.png");
    EXPECT_TRUE(afterCancel && pixelsOf(*afterCancel, kSheetArea) == withoutSheet) << "the cancelled export's sheet stays";
    sleepSeconds(kTrillSeconds);
    EXPECT_FALSE(std::filesystem::exists(cancelled));

    // File > Quit of the frame: the render file is complete.
    started.choose("14", "25");
    ASSERT_EQ(program.wait(30000), 0) << program.getOutput();
    std::vector<std::string> measure { kPython, GN_MEASURE_SCRIPT, GN_DEMO_TRUTH, render,
        std::to_string(kRenderFrames) };
    measure.insert(measure.end(), takes.begin(), takes.end());
    std::string heard;
    EXPECT_EQ(runTool(measure, &heard), 0) << heard;
    std::printf("%s", heard.c_str());
    const std::string info = soundFileInfo(render);
    EXPECT_NE(info.find(" 48000 "), std::string::npos) << "the render is not at the rate the export assumed: " << info;
}

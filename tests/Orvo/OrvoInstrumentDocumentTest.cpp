// The instrument as a user runs it under a virtual X server, with the demo
// soundbank installed and its sound rendered in real time into a WAVE file
// ("Render Clock", 256 frames at 48 kHz): programs and keys saved and loaded
// through GTK's file chooser with typed paths, and a key's phrase exported
// as a sound file. What it plays is listened to with
// tests/tools/check-demo-soundbank.py; the export is read with sox and
// python3-soundfile (all installed by scripts/install-deps: a missing one
// fails the test).
#include "tests/Orvo/support/PlayedMainWindow.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVSoundbank.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The melodic folder's phrases from key 36 up, as the bank lists them by
// name: key 39 the C major scale. Key 45 stays empty.
constexpr int kScaleKey = 39;
constexpr int kLoadedKey = 45;
const char* const kScale = "/Melodic/C Major Scale.wav";
constexpr double kScaleSeconds = 4.0;
constexpr double kRate = 48000.0;

// The key table's row of a key (row 0 is key 72) and the x of its names.
int rowOfKey(int key)
{
    return 72 - key;
}
const char* const kNameX = "600";
// The key table in the frame: its keyboard strip, the names and the "IO"
// column, without the scroller's thumb.
constexpr PixelArea kKeyTableArea { 488, 176, 790, 640 };
// The main window's "File" pull-down, its items 17 high: "Load", "Save",
// "New", "Load Key", "Save Key", "Export Sound".
const char* const kFileMenu[] = { "40", "63" };
enum FileItem { kLoad, kSave, kNew, kLoadKey, kSaveKey, kExportSound };
// The export's sheet stands centred at the top of the main window, its
// "Cancel" at the bottom right.
constexpr PixelArea kSheetArea { 250, 50, 560, 140 };
const char* const kSheetCancel[] = { "508", "126" };

double monotonicSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void requireSoundTools()
{
    ASSERT_EQ(runTool({ "/usr/bin/python3", "-c", "import aubio, numpy, soundfile, mido" }), 0)
        << "python3-aubio, python3-numpy, python3-soundfile or python3-mido is missing: scripts/install-deps "
           "installs them";
    ASSERT_TRUE(isExecutable("/usr/bin/soxi")) << "sox is missing: scripts/install-deps installs it";
}

// What python3-soundfile reads of a sound file: "<frames> <rate> <channels>
// <subtype>", or empty.
std::string soundFileInfo(const std::string& path)
{
    std::string info;
    if (runTool({ "/usr/bin/python3", "-c",
                    "import soundfile, sys; i = soundfile.info(sys.argv[1]); "
                    "print(i.frames, i.samplerate, i.channels, i.subtype)",
                    path },
            &info)
        != 0)
        return {};
    return trimmed(info);
}

std::string soxi(const char* what, const std::string& path)
{
    std::string answer;
    EXPECT_EQ(runTool({ "/usr/bin/soxi", what, path }, &answer), 0) << path;
    return trimmed(answer);
}

// Whether the WAVE file's RIFF chunk gives the whole file and the file
// holds `frames` frames of two 24-bit channels at least: the writer keeps
// the sizes current while it writes, so only the whole export passes.
bool waveFileClosed(const std::string& path, long frames)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size < 44 + static_cast<uintmax_t>(frames) * 6)
        return false;
    std::ifstream in(path, std::ios::binary);
    unsigned char header[8] {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header) || std::memcmp(header, "RIFF", 4) != 0)
        return false;
    const uintmax_t riff = header[4] | header[5] << 8 | header[6] << 16 | static_cast<uintmax_t>(header[7]) << 24;
    return riff + 8 == size;
}

// The frames an export of the key saved at `path` holds at `rate`: its
// phrase's play range at its tempo ratio, truncated; -1 when the saved key
// cannot be read.
long exportFramesOfSavedKey(const std::string& path, double rate)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // The saved key names its phrase's sound in the demo bank's archive.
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

// Whether the file is there and written: not empty, and its size the same
// over half a second (the program writes it after the chooser has gone).
bool waitForFile(const std::string& path, double seconds)
{
    const double until = monotonicSeconds() + seconds;
    std::uintmax_t last = 0;
    int steady = 0;
    while (steady < 5 && monotonicSeconds() < until) {
        usleep(100000);
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        steady = !error && size > 0 && size == last ? steady + 1 : 0;
        last = error ? 0 : size;
    }
    return steady >= 5;
}

struct InstrumentDocuments : ShownProgram {
    void chooseFileItem(FileItem item)
    {
        ASSERT_EQ(xdotool({ "mousemove", "--window", frame, kFileMenu[0], kFileMenu[1], "click", "1" }), 0);
        const std::string menu = shownMenuWindow();
        ASSERT_FALSE(menu.empty()) << program->getOutput();
        ASSERT_EQ(xdotool({ "mousemove", "--window", menu, "30", std::to_string(8 + 17 * item), "click", "1" }), 0);
        waitUntilNoMenuShows();
    }

    // The File item, then `path` typed into GTK's chooser titled `title`
    // and taken with Return. Answers the monotonic time at which the chooser
    // was last seen shown: what the choice starts comes after it.
    double chooseFileItemWithPath(FileItem item, const char* title, const std::string& path)
    {
        chooseFileItem(item);
        if (testing::Test::HasFatalFailure())
            return 0.0;
        const std::string pattern = std::string("^") + title + "$";
        const std::string chooser = findWindow(pattern);
        EXPECT_FALSE(chooser.empty()) << program->getOutput();
        if (chooser.empty())
            return 0.0;
        // GTK completes a typed path in the background: a Return before it
        // has done so may open a folder of the path instead, and the entry
        // then no longer holds the path. So the path is typed again when
        // the chooser stays after a few Returns.
        double lastShown = monotonicSeconds();
        for (int round = 0; round < 3; ++round) {
            typeIntoChooser(chooser, path);
            if (testing::Test::HasFatalFailure())
                return 0.0;
            usleep(500000);
            lastShown = monotonicSeconds();
            if (returnUntilGone(pattern, 4, &lastShown))
                return lastShown;
        }
        ADD_FAILURE() << "the chooser " << title << " stays after the path was typed three times";
        return lastShown;
    }

    void clickName(int key)
    {
        EXPECT_EQ(xdotool({ "mousemove", "--window", frame, kNameX, std::to_string(kKey36Y - 16 * (key - 36)),
                      "click", "1" }),
            0);
    }

    // Pictures until the area shows what `pixels` hold (at most 50); the
    // last one, null when none was taken.
    std::shared_ptr<PlatformSurface> captureUntilAreaIs(
        const char* name, PixelArea area, const std::vector<uint32_t>& pixels)
    {
        std::shared_ptr<PlatformSurface> shown;
        for (int attempt = 0; attempt < 50 && !(shown && pixelsOf(*shown, area) == pixels); ++attempt)
            shown = capture(name);
        return shown;
    }

    // The key held for `seconds` on its keyboard cell; with `like`, it must
    // sound as that earlier press did.
    void press(std::vector<Press>& presses, const char* name, const char* phrase, int key, double seconds,
        int like = -1)
    {
        presses.push_back({ name, phrase });
        presses.back().like = like;
        pressKeyboardRow(*this, rowOfKey(key), seconds, presses.back());
    }
};

} // namespace

// The melodic folder chosen from the program menu maps its phrases to keys
// 36 up. Saved through GTK's chooser with a typed path, emptied with "New"
// (the picture checked by eye) and loaded from that file, the key table
// shows what it showed before, and key 39 plays the C major scale as it
// did before: the same notes, pitches and starts. Key 39 saved with "Save
// Key" and loaded with "Load Key" onto the empty row of key 45 (the picture
// checked by eye) plays the same scale there. "Export Sound" of that key
// writes a 24-bit WAVE file of the play range at the tempo ratio with the
// scale's pitches, as the key plays it: not before the phrase's length has
// passed. "Cancel" during a second export takes the sheet away and leaves
// no file.
TEST(OrvoInstrumentDocuments, ProgramsAndKeysSavedAndLoadedPlayAsBeforeAndAKeyExportsItsPhrase)
{
    requireSoundTools();
    if (testing::Test::HasFatalFailure())
        return;
    InstrumentDocuments started;
    const std::string wave = started.folders.pathOf("played.wav");
    startWithMelodicProgram(started, wave);
    if (testing::Test::HasFatalFailure())
        return;
    StartedProgram& program = *started.program;
    std::vector<Press> presses;

    std::shared_ptr<PlatformSurface> chosen = started.capture("chosen.png");
    ASSERT_NE(chosen, nullptr);
    started.press(presses, "key 39 of the chosen folder", kScale, kScaleKey, kScaleSeconds + 0.3);

    // Save, New, Load.
    const std::string programFile = started.folders.pathOf("Melodic Copy.tsld");
    started.chooseFileItemWithPath(kSave, "Save", programFile);
    ASSERT_TRUE(waitForFile(programFile, 10.0)) << program.getOutput();
    started.chooseFileItem(kNew);
    EXPECT_EQ(started.captureUntilShowing("DocumentNewProgram"), "") << program.getOutput();
    started.chooseFileItemWithPath(kLoad, "Open", programFile);
    std::shared_ptr<PlatformSurface> loaded
        = started.captureUntilAreaIs("loaded.png", kKeyTableArea, pixelsOf(*chosen, kKeyTableArea));
    EXPECT_TRUE(loaded && pixelsOf(*loaded, kKeyTableArea) == pixelsOf(*chosen, kKeyTableArea))
        << program.getOutput();
    started.press(presses, "key 39 of the loaded program", kScale, kScaleKey, kScaleSeconds + 0.3, 0);

    // Save Key of key 39's row, Load Key onto the empty row of key 45.
    const std::string keyFile = started.folders.pathOf("Scale.tslk");
    started.clickName(kScaleKey);
    started.chooseFileItemWithPath(kSaveKey, "Save", keyFile);
    ASSERT_TRUE(waitForFile(keyFile, 10.0)) << program.getOutput();
    started.clickName(kLoadedKey);
    started.chooseFileItemWithPath(kLoadKey, "Open", keyFile);
    EXPECT_EQ(started.captureUntilShowing("DocumentKeyLoaded"), "") << program.getOutput();
    started.press(presses, "key 45 loaded from key 39", kScale, kLoadedKey, kScaleSeconds + 0.3, 0);
    // The exports play the key as well: the presses are listened to up to
    // here.
    presses.back().until = GNAudioGetTime();

    // Export Sound of the loaded key (the selected one): the file is closed,
    // its header's sizes written, just before the sheet goes.
    std::shared_ptr<PlatformSurface> beforeExport = started.capture("before export.png");
    ASSERT_NE(beforeExport, nullptr);
    const std::vector<uint32_t> withoutSheet = pixelsOf(*beforeExport, kSheetArea);
    const long frames = exportFramesOfSavedKey(keyFile, kRate);
    ASSERT_GT(frames, 0) << "the saved key cannot be read";
    const std::string exported = started.folders.pathOf("Scale export.wav");
    // The export starts as the chooser goes and closes its file, its
    // header's sizes written, once the voice has handed over its last
    // frames (the instrument looks every half second).
    const double asked = started.chooseFileItemWithPath(kExportSound, "Save", exported);
    double closed = 0.0;
    while (closed == 0.0 && monotonicSeconds() < asked + kScaleSeconds + 10.0) {
        if (waveFileClosed(exported, frames))
            closed = monotonicSeconds();
        else
            usleep(5000);
    }
    ASSERT_GT(closed, 0.0) << soundFileInfo(exported) << " for " << frames << " frames\n" << program.getOutput();
    std::printf("the export of %ld frames was done %.3f s after the chooser went\n", frames, closed - asked);
    // The voice hands its frames over as the device plays them, so the file
    // cannot be whole before the phrase's length has passed, less the few
    // buffers a late device tick renders at once (at most 8 of 256 frames).
    // How much later it is whole depends on how the machine keeps up, which
    // the wait's own limit above bounds.
    EXPECT_GE(closed - asked, frames / kRate - 0.1);
    // The instrument's two outputs.
    EXPECT_EQ(soundFileInfo(exported), std::to_string(frames) + " 48000 2 PCM_24");
    EXPECT_EQ(soxi("-t", exported), "wav");
    EXPECT_EQ(soxi("-b", exported), "24");
    std::shared_ptr<PlatformSurface> after = started.captureUntilAreaIs("exported.png", kSheetArea, withoutSheet);
    EXPECT_TRUE(after && pixelsOf(*after, kSheetArea) == withoutSheet) << "the export's sheet stays";
    const ProgramRun heardExport
        = runProgram({ "/usr/bin/python3", GN_CHECK_SCRIPT, "--recorded", exported, GN_DEMO_TRUTH, kScale });
    EXPECT_EQ(heardExport.exitCode, 0) << heardExport.output;
    std::printf("the export: %s", heardExport.output.c_str());

    // A second export, cancelled on its sheet once it shows: the sheet goes
    // and no file is left, also after the phrase's length. The cancel means
    // something only while the export runs: on a loaded machine the export
    // can have handed over its last frame before the click arrives, and then
    // it has ended by itself, its file whole. That export is removed and the
    // cancel tried on a new one; an export the cancel never stops fails.
    const std::string cancelled = started.folders.pathOf("Cancelled export.wav");
    bool cancelledWhileRunning = false;
    for (int attempt = 0; attempt < 3 && !cancelledWhileRunning; ++attempt) {
        std::filesystem::remove(cancelled);
        started.chooseFileItemWithPath(kExportSound, "Save", cancelled);
        std::shared_ptr<PlatformSurface> sheet = started.captureUntilChanged("sheet.png", kSheetArea, *beforeExport);
        ASSERT_TRUE(sheet && pixelsOf(*sheet, kSheetArea) != withoutSheet) << program.getOutput();
        usleep(300000);
        clickAt(started, kSheetCancel);
        std::shared_ptr<PlatformSurface> afterCancel
            = started.captureUntilAreaIs("cancelled.png", kSheetArea, withoutSheet);
        EXPECT_TRUE(afterCancel && pixelsOf(*afterCancel, kSheetArea) == withoutSheet)
            << "the cancelled export's sheet stays";
        usleep(static_cast<useconds_t>(kScaleSeconds * 1e6));
        if (waveFileClosed(cancelled, frames)) {
            std::printf("the export ended before its cancel arrived; cancelling another\n");
            continue;
        }
        cancelledWhileRunning = true;
        EXPECT_FALSE(std::filesystem::exists(cancelled)) << soundFileInfo(cancelled) << " for " << frames
                                                         << " frames\n"
                                                         << program.getOutput();
    }
    EXPECT_TRUE(cancelledWhileRunning) << "no export was cancelled before it ended by itself\n"
                                       << program.getOutput();

    quitAndListen(started, wave, presses);
}

/*
 * Writes the bytes to one input file in a scratch folder, opens it as a sound file and drives a
 * region panel through a normal and a destructive choice for each region. Folder and panel are
 * made on first use and serve every later input, so each run releases the sound file and clears
 * away its copies. A broken expectation aborts the process.
 */
#include "tests/fuzz/GNSoundFileRegionsFuzzEntry.h"
#include "tests/fuzz/FuzzScratchFolder.h"

#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/UserInterface/GNSoundFileRegionPanel.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A panel whose window is no native window: the choice and the copy need
// none, and a fuzz target has no display.
class HeadlessRegionPanel : public GNSoundFileRegionPanel {
public:
    void createWindow() override
    {
        GNWindow::NoNativeWindowsScope scope;
        createWindowWithStyle(0);
    }
};

// Kept at namespace scope because the exit handler takes no arguments.
std::string gFolder;

void removeFolder()
{
    // The error_code form reports a failed removal without throwing; an exception leaving an exit
    // handler would terminate the process.
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
}

const std::string& folder()
{
    static const std::string made = [] {
        std::string path = fuzzScratchFolder() + "/regions-fuzz-XXXXXX";
        // mkdtemp replaces the six X characters in place, so the path needs its own writable
        // buffer and is stored only afterwards.
        if (!mkdtemp(path.data()))
            std::abort();
        gFolder = path;
        std::atexit(&removeFolder);
        return gFolder;
    }();
    return made;
}

HeadlessRegionPanel* panel()
{
    static HeadlessRegionPanel* made = GNAllocAndInit<HeadlessRegionPanel>().detach();  // kept for the process
    return made;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Removes everything in the folder but the input.
void removeCopies(const std::string& input)
{
    // The iterator's paths start with folder(), as input does, so the comparison finds the input
    // file.
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        if (entry.path() != input)
            std::filesystem::remove(entry.path());
}

} // namespace

bool GNSoundFileRegionsFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    const std::string input = folder() + "/Input.wav";
    FILE* file = std::fopen(input.c_str(), "wb");
    if (!file)
        return false;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    GNFilePath* path = GNFilePath::createWithPosixPath(GNString::createWithCString(input.c_str()));
    GNSoundFile* sound = GNSoundFile::createForReadingAtPath(path);
    HeadlessRegionPanel* regions = panel();
    regions->setDestructiveMode(false);
    // A negative answer ends the run before sound is dereferenced below; the panel gives up the
    // file on this way out as well.
    if (regions->prepareForSoundFile(sound) < 0) {
        regions->releaseSoundFile();
        return false;
    }
    const int64_t length = std::max<int64_t>(sound->getSampleCount(), 0);
    const int32_t count = std::min(regions->getRegions()->getCount(), 16);
    for (int32_t index = 0; index < count; ++index) {
        regions->getRegionTitle(index);
        regions->setDestructiveMode(false);
        regions->prepareForSoundFile(sound);
        regions->chooseRegion(true, index);
        regions->confirm();
        // The start is a frame in the file and the stop lies one past the last frame: with 1000
        // frames, the start may be 0 to 999 and the stop 1 to 1000. A missing stamp is not
        // checked.
        if (GNAudioTimeStamp* start = regions->getStartTimeStamp())
            check(start->getSampleIndex() >= 0 && start->getSampleIndex() < length);
        if (GNAudioTimeStamp* stop = regions->getStopTimeStamp())
            check(stop->getSampleIndex() > 0 && stop->getSampleIndex() <= length);

        // The panel is prepared afresh for each mode, so the destructive choice does not build on
        // the normal one.
        regions->setDestructiveMode(true);
        regions->prepareForSoundFile(sound);
        regions->chooseRegion(true, index);
        regions->confirm();
        if (regions->isNewFileCreated()) {
            GNFilePath* copy = regions->getNewFilePath();
            check(copy != nullptr);
            check(std::filesystem::path(copy->getPosixPath()->getUTF8String()).parent_path() == folder());
            // Rounding recovers the whole frame count from a floating-point duration: 1100 frames
            // at 8000 Hz last 0.1375 seconds, and a product slightly below 1100 would be cut to
            // 1099.
            const int64_t frames = static_cast<int64_t>(std::llround(regions->getDuration() * sound->getSampleRate()));
            check(frames > 0 && frames <= length);
        }
        // Up to 16 copies would otherwise gather here, and later regions and inputs would find
        // them in the folder.
        removeCopies(input);
    }
    regions->releaseSoundFile();
    return true;
}

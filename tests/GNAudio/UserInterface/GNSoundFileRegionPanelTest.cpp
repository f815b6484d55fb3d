// The region panel over WAVE files with region lists written by our writer:
// whether it asks at all, the pop-up's titles and the fields, the time
// stamps of a chosen region, the destructive copy (its blocks, its samples
// against sox, its name in the source's folder) and what it does with
// regions a damaged file describes.
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/UserInterface/GNSoundFileRegionPanel.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "Platform/PlatformProcess.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

GNString* gn(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

using Region = FixtureRegion;

// A stereo WAVE file of 16-bit samples (a ramp per channel that differs in
// every frame) with the regions in its "regn" chunk.
GNFilePath* writeWaveWithRegions(const fs::path& path, int64_t frames, double rate, const std::vector<Region>& regions)
{
    // Both ramps are whole multiples of 1/32768, from -15000 to 15010 on the left and from -12000
    // to 12000 on the right, so a float holds each one exactly and a 16-bit copy can be compared
    // sample for sample.
    std::vector<std::vector<float>> channels(2, std::vector<float>(static_cast<size_t>(frames)));
    for (int64_t frame = 0; frame < frames; ++frame) {
        channels[0][static_cast<size_t>(frame)] = static_cast<float>((frame % 30011) - 15000) / 32768.0f;
        // Falls by 7 a frame while the left channel rises by 1, so swapped or mixed-up channels
        // show in a comparison. At frame 0 it is 12000, at frame 1 it is 11993, and it wraps after
        // reaching -12000.
        channels[1][static_cast<size_t>(frame)] = static_cast<float>(12000 - (frame * 7) % 24001) / 32768.0f;
    }
    ::writeWaveWithRegions(path, channels, rate, regions);
    return filePathOf(path);
}

// Counts the frames of every append to any sound file, in order.
class AppendRecorder : public GNObject {
public:
    // Expects the notification to carry a user info dictionary, which it reads without a check.
    void handleNotification(GNNotification* notification) override
    {
        auto* count = dynamic_cast<GNNumber*>(notification->getUserInfo()->getObjectForKey(gn("sampleCount")));
        // A missing count, or one that is not a number, is noted as -1, which no expected block
        // length equals, so the comparison fails instead of skipping the append.
        blocks.push_back(count ? count->getIntValue() : -1);
    }
    std::vector<int32_t> blocks;
};

// The song times of the panel's three time stamps, in seconds. An empty value means that the panel
// holds no such stamp, which is not the same as a stamp at 0.
struct Stamps {
    std::optional<double> user;
    std::optional<double> start;
    std::optional<double> stop;
};

// Turns a null stamp into an empty value, so the tests can compare "no stamp" like any other
// result.
std::optional<double> songTime(GNAudioTimeStamp* stamp)
{
    if (!stamp)
        return std::nullopt;
    return stamp->getSongTime();
}

class GNSoundFileRegionPanelTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(application->createFrameWindow(0, 0, 800, 600, 1));
        // The program's definitions lie in the "Resources" folder beside it.
        const std::string program = PlatformProcess::getProgramPath();
        // Cuts the program's path at its last slash: "/build/tests" gives "/build/Resources". The
        // folder is registered before the panel is created, so it is already known to the loader
        // by then.
        GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(
            gn(program.substr(0, program.rfind('/')) + "/Resources")));
        // The suffix belongs to the class and not to one panel, so it outlives a test. It is
        // cleared here and again in TearDown to keep one test's suffix out of the file names of
        // the next.
        GNSoundFileRegionPanel::setCopySuffix(nullptr);
        panel = GNSoundFileRegionPanel::create();
    }

    void TearDown() override
    {
        GNSoundFileRegionPanel::setCopySuffix(nullptr);
        // The panel may have no window, so it is closed only if there is one, and before the base
        // class takes the window system down.
        if (panel->getWindow())
            panel->close();
        WindowTest::TearDown();
    }

    GNSoundFile* open(const fs::path& path) { return GNSoundFile::createForReadingAtPath(filePathOf(path)); }

    // Fills the struct by position, so the calls must keep the order user, start, stop.
    Stamps stamps() const
    {
        return { songTime(panel->getUserTimeStamp()), songTime(panel->getStartTimeStamp()),
            songTime(panel->getStopTimeStamp()) };
    }

    // Runs the panel modally; `step` runs inside the modal loop.
    int32_t runModally(GNSoundFile* file, void (*step)(void*))
    {
        // The timer has to be set up before the run, because runForSoundFile returns only after
        // the modal loop has ended. The step must end that loop itself, with performOK or
        // performCancel. The panel travels as a void pointer, so the step has to cast it back to
        // exactly GNSoundFileRegionPanel.
        GNTimer::scheduledTimerWithFunction(step, panel, 0, false);
        return panel->runForSoundFile(file);
    }

    // Each test gets its own fixture object and so its own folder, which lets the tests compare
    // the folder's whole listing.
    TemporaryFolder folder;
    GNSoundFileRegionPanel* panel = nullptr;
};

// --- Whether the panel asks -----------------------------------------------------------------

TEST_F(GNSoundFileRegionPanelTest, AsksOnlyWhenTheFileOffersAChoice)
{
    // An answer of -1 means there is nothing to choose, 0 that the panel has a choice to offer. A
    // region is written as start frame, stop frame, user time in frames and name, the last two
    // optional.
    struct Case {
        const char* what;
        std::vector<Region> regions;
        int32_t answer;
    };
    const Case cases[] = {
        { "a region list without regions", {}, -1 },
        { "one region from 0 with user time 0", { { 0, 500 } }, -1 },
        { "one region from 0 with a user time", { { 0, 500, 7 } }, 0 },
        { "one region further in", { { 10, 500 } }, 0 },
        { "two regions", { { 0, 500 }, { 500, 900 } }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case writes over the same path and opens it anew, so an answer kept from the
        // previous case would show up as a failure.
        const fs::path path = folder / "asks.wav";
        writeWaveWithRegions(path, 1000, 44100, c.regions);
        EXPECT_EQ(panel->prepareForSoundFile(open(path)), c.answer);
    }
    // A file without a region list, and no file at all.
    const fs::path plain = folder / "plain.wav";
    writeFloatWave(plain, { std::vector<float>(100, 0.25f) }, 44100);
    EXPECT_EQ(panel->prepareForSoundFile(open(plain)), -1);
    EXPECT_EQ(panel->prepareForSoundFile(nullptr), -1);
    // No timer is set here to end a modal loop, so the run has to give its answer without entering
    // one.
    EXPECT_EQ(panel->runForSoundFile(open(plain)), -1);
}

// --- Titles and fields ------------------------------------------------------------------------

TEST_F(GNSoundFileRegionPanelTest, ThePopUpTitlesRegionsByNameOrNumber)
{
    const fs::path path = folder / "three.wav";
    // Only the middle region has a name. The last one is still "Region 3", because the number is
    // the region's place in the list and not a count of the unnamed ones.
    writeWaveWithRegions(path, 3000, 44100, { { 0, 1000 }, { 1000, 2000, 0, "Chorus" }, { 2000, 3000 } });
    panel->setDestructiveMode(false);
    ASSERT_EQ(panel->prepareForSoundFile(open(path)), 0);
    auto* popUp = dynamic_cast<GNPopUpButton*>(panel->getRangePullDownButton());
    ASSERT_NE(popUp, nullptr);
    std::vector<std::string> titles;
    for (int32_t i = 0; i < popUp->getItemCount(); ++i)
        titles.push_back(textOf(popUp->getItemTitleAtIndex(i)));
    EXPECT_EQ(titles, (std::vector<std::string> { "Region 1", "Chorus", "Region 3" }));

    const fs::path unnamed = folder / "unnamed.wav";
    writeWaveWithRegions(unnamed, 3000, 44100, { { 0, 1000 }, { 1000, 2000 }, { 2000, 3000 } });
    // The same panel takes a second file, and the pop-up fetched earlier is read again. Its old
    // items must be gone: titles that were added to them would make six.
    ASSERT_EQ(panel->prepareForSoundFile(open(unnamed)), 0);
    titles.clear();
    for (int32_t i = 0; i < popUp->getItemCount(); ++i)
        titles.push_back(textOf(popUp->getItemTitleAtIndex(i)));
    EXPECT_EQ(titles, (std::vector<std::string> { "Region 1", "Region 2", "Region 3" }));
}

TEST_F(GNSoundFileRegionPanelTest, TheFieldsShowTheChoiceAsMinutesAndSeconds)
{
    const fs::path path = folder / "fields.wav";
    // 80 s at 8000 Hz; the second region starts at 75.5 s.
    writeWaveWithRegions(path, 640000, 8000, { { 8000, 16000, 4000 }, { 604000, 640000, 12 } });
    panel->setDestructiveMode(false);
    ASSERT_EQ(panel->prepareForSoundFile(open(path)), 0);
    // Reads the three fields afresh at each call, in the order start, end, user time.
    auto fields = [this] {
        return std::vector<std::string> { textOf(panel->getRangeStartField()->getTitle()),
            textOf(panel->getRangeEndField()->getTitle()), textOf(panel->getUserTimeField()->getTitle()) };
    };
    using Texts = std::vector<std::string>;
    // The first region is shown without a call to chooseRegion. At 8000 Hz, frame 8000 is 1 s,
    // frame 16000 is 2 s and the user time of 4000 frames is 0.5 s.
    EXPECT_EQ(fields(), (Texts { "0:1.000000", "0:2.000000", "0:0.500000" }));
    EXPECT_TRUE(panel->getRangePullDownButton()->isEnabled());
    panel->chooseRegion(true, 1);
    // 604000 / 8000 is 75.5 s, shown as 1:15.5; 640000 / 8000 is 80 s, shown as 1:20; 12 / 8000 is
    // 0.0015 s.
    EXPECT_EQ(fields(), (Texts { "1:15.500000", "1:20.000000", "0:0.001500" }));
    // The entire file: the pop-up off, start and user time 0, the end the
    // file's length.
    panel->getOpenMatrix()->setIntValue(0);
    // The matrix value 0 stands for the entire file. takeChoice then carries the state of the
    // controls over to the fields, as it does for the pop-up in the modal test.
    panel->takeChoice(nullptr);
    EXPECT_EQ(fields(), (Texts { "0:0.000000", "1:20.000000", "0:0.000000" }));
    EXPECT_FALSE(panel->getRangePullDownButton()->isEnabled());
}

TEST_F(GNSoundFileRegionPanelTest, TheChoicesAreTitledForTheMode)
{
    struct Case {
        bool destructive;
        const char* first;
        const char* second;
    };
    // The first mode comes back at the end, so titles that changed once and then stayed would be
    // caught.
    const Case cases[] = {
        { false, "Open entire file", "Open region:" },
        { true, "Open original file (edit destructively)", "Create new file by copy:" },
        { false, "Open entire file", "Open region:" },
    };
    for (const Case& c : cases) {
        panel->setDestructiveMode(c.destructive);
        auto* matrix = dynamic_cast<GNControlMatrix*>(panel->getOpenMatrix());
        ASSERT_NE(matrix, nullptr);
        EXPECT_EQ(textOf(matrix->getControlWithTag(0)->getTitle()), c.first);
        EXPECT_EQ(textOf(matrix->getControlWithTag(1)->getTitle()), c.second);
        EXPECT_EQ(matrix->getIntValue(), 1);  // a region is offered first
    }
}

using GNSoundFileRegionPanelTimeText = PoolTest;

// The text comes from a static method, so this test needs neither a window nor a panel and runs on
// the plain pool fixture.
TEST_F(GNSoundFileRegionPanelTimeText, MinutesAndSixDecimalsOfSeconds)
{
    struct Case {
        int64_t frame;
        double rate;
        const char* text;
    };
    // Minutes do not roll over into hours: 3600 s stays 60:0. The largest frame number ends in 808
    // and not 807 because it becomes 2^63 when converted to a double.
    const Case cases[] = {
        { 0, 44100, "0:0.000000" },
        { 3329550, 44100, "1:15.500000" },   // 75.5 s
        { 44100, 44100, "0:1.000000" },
        { 48000 * 3600, 48000, "60:0.000000" },
        { 12, 8000, "0:0.001500" },
        { 100, 0, "" },                      // no rate: no text
        { INT64_MAX, 1, "0:9223372036854775808.000000" },  // a damaged file: seconds alone, no overflow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(textOf(GNSoundFileRegionPanel::getTimeText(c.frame, c.rate)), c.text);
    }
}

// --- The normal mode's stamps ------------------------------------------------------------------

TEST_F(GNSoundFileRegionPanelTest, AChosenRegionComesBackAsSampleIndexAndSongTime)
{
    // Expected times are frames divided by the rate: 44100 / 48000 is 0.91875 s and 88200 / 48000
    // is 1.8375 s. An empty Stamps expects all three stamps to be missing.
    struct Case {
        const char* what;
        double rate;
        Region region;
        bool entireFile;
        Stamps expected;
        int64_t startIndex;
    };
    const Case cases[] = {
        { "44100 to 88200 at 44100 Hz", 44100, { 44100, 88200, 22050 }, false, { 0.5, 1.0, 2.0 }, 44100 },
        { "the same frames at 48000 Hz", 48000, { 44100, 88200, 0 }, false, { 0.0, 0.91875, 1.8375 }, 44100 },
        { "the entire file sets nothing", 44100, { 44100, 88200 }, true, {}, 0 },
        // A damaged file: frames beyond the file are cut to its 2 s.
        { "a stop beyond the file", 44100, { 44100, 500000 }, false, { 0.0, 1.0, 2.0 }, 44100 },
        { "a start beyond the file is empty", 44100, { 300000, 500000 }, false, {}, 0 },
        { "a stop before its start is empty", 44100, { 60000, 50000 }, false, {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = folder / "stamps.wav";
        // The file lasts 2 s at any rate, so at 44100 Hz it has 88200 frames and a stop at 500000
        // is cut to 2.0 s. The short region in front makes two, so the panel has a choice to offer
        // and the region under test has index 1.
        writeWaveWithRegions(path, static_cast<int64_t>(c.rate * 2), c.rate, { { 0, 100 }, c.region });
        ASSERT_EQ(panel->prepareForSoundFile(open(path)), 0);
        panel->chooseRegion(!c.entireFile, 1);
        panel->confirm();
        // One panel serves all cases, so the cases that expect nothing also show that the stamps
        // of an earlier case are cleared.
        const Stamps got = stamps();
        EXPECT_EQ(got.user, c.expected.user);
        EXPECT_EQ(got.start, c.expected.start);
        EXPECT_EQ(got.stop, c.expected.stop);
        // Without a start stamp there is no index to compare; the 0 in those cases is not looked
        // at.
        if (panel->getStartTimeStamp())
            EXPECT_EQ(panel->getStartTimeStamp()->getSampleIndex(), c.startIndex);
    }
}

TEST_F(GNSoundFileRegionPanelTest, ModalRunAnswersOKAndCancel)
{
    const fs::path path = folder / "modal.wav";
    writeWaveWithRegions(path, 88200, 44100, { { 0, 44100 }, { 44100, 88200 } });
    panel->setDestructiveMode(false);
    EXPECT_EQ(runModally(open(path),
                  [](void* p) {
                      auto* shown = static_cast<GNSoundFileRegionPanel*>(p);
                      // Picks the second region, as items count from 0, and then reports the
                      // choice the way a click would, before OK ends the loop.
                      shown->getRangePullDownButton()->setIntValue(1);
                      shown->takeChoice(nullptr);
                      shown->performOK(nullptr);
                  }),
        0);
    EXPECT_EQ(stamps().start, 1.0);
    EXPECT_EQ(stamps().stop, 2.0);
    EXPECT_FALSE(panel->getWindow()->isVisible());

    // The run before left stamps behind on this same panel, so the cancelled run has to clear them
    // as well as answer 1.
    EXPECT_EQ(runModally(open(path), [](void* p) { static_cast<GNSoundFileRegionPanel*>(p)->performCancel(nullptr); }),
        1);
    EXPECT_FALSE(stamps().user);
    EXPECT_FALSE(stamps().start);
    EXPECT_FALSE(stamps().stop);
}

// --- The destructive copy ------------------------------------------------------------------------

TEST_F(GNSoundFileRegionPanelTest, ACopyGoesInBlocksAndEqualsSoxTrim)
{
    const fs::path path = folder / "Song.wav";
    writeWaveWithRegions(path, 10000, 44100, { { 0, 1000 }, { 3000, 5500, 700, "Verse" }, { 6000, 9000 } });
    GNSoundFileRegionPanel::setCopySuffix(gn(".sonv"));
    panel->setDestructiveMode(true);
    ASSERT_EQ(panel->prepareForSoundFile(open(path)), 0);
    panel->chooseRegion(true, 1);
    GNRef<AppendRecorder> recorder = GNAllocAndInit<AppendRecorder>();
    // Observing starts after the source file has been written, so its own samples are not counted
    // and the blocks are those of the copy.
    GNNotificationCenter::getDefaultCenter()->addObserver(recorder, GNSoundFile::getWillAppendSamplesNotificationName(),
        nullptr);
    panel->confirm();
    // Removed ahead of the ASSERT lines, which leave the test at once on failure and would leave
    // the recorder registered.
    GNNotificationCenter::getDefaultCenter()->removeObserver(recorder, nullptr, nullptr);
    // The region has 5500 - 3000 = 2500 frames: two full blocks of 1024 and the remaining 452.
    EXPECT_EQ(recorder->blocks, (std::vector<int32_t> { 1024, 1024, 452 }));
    ASSERT_TRUE(panel->isNewFileCreated());
    ASSERT_NE(panel->getNewFilePath(), nullptr);
    EXPECT_EQ(panel->getNewRightFilePath(), nullptr);
    const fs::path copy = textOf(panel->getNewFilePath()->getPosixPath());
    EXPECT_EQ(copy.parent_path(), path.parent_path());
    // rfind with position 0 can match only at the beginning, so this asks whether the name starts
    // with the region's name and the suffix; whatever follows is left open.
    EXPECT_EQ(copy.filename().string().rfind("Verse.sonv", 0), 0u) << copy;
    EXPECT_DOUBLE_EQ(panel->getDuration(), 2500.0 / 44100.0);
    // The copy begins at the region's first frame, so no start stamp goes with it, while the
    // region's user time of 700 frames is still handed back.
    EXPECT_EQ(stamps().user, 700.0 / 44100.0);
    EXPECT_FALSE(stamps().start);

    // sox cuts the same frames out of the source.
    const fs::path trimmed = folder / "trimmed.wav";
    // The "s" makes sox count in samples instead of seconds, and the second number is a length and
    // not an end: 2500 frames from frame 3000.
    const ProgramRun sox = runProgram({ "sox", path.string(), trimmed.string(), "trim", "3000s", "2500s" });
    ASSERT_EQ(sox.exitCode, 0) << sox.output;
    // The results come in the order of the paths, copy first. Both are read as 16-bit integers, so
    // equal means identical samples; 2500 frames of two channels make 5000 values.
    const std::vector<IndependentRead> reads = readEachWithLibsndfile({ copy, trimmed }, "int16");
    EXPECT_EQ(reads[0].channels, 2);
    EXPECT_EQ(reads[0].sampleRate, 44100);
    EXPECT_EQ(reads[0].frames, 2500);
    EXPECT_EQ(reads[0].int16, reads[1].int16);
    EXPECT_EQ(reads[0].int16.size(), 5000u);
}

TEST_F(GNSoundFileRegionPanelTest, RegionNamesBecomeFileNamesInTheSourcesFolder)
{
    struct Case {
        const char* name;
        const char* startsWith;  // of the copy's file name
    };
    // The expected names fit separators and control characters becoming "_" and leading dots and
    // blanks being dropped: "../../escape" turns into ".._.._escape" and then "_.._escape". From
    // ".." nothing remains, so the region's number is used.
    const Case cases[] = {
        { "../../escape", "_.._escape" },   // separators never leave the folder
        { "a/b\\c", "a_b_c" },
        { "..", "Region 2" },               // nothing left: the number names it
        { " .hidden", "hidden" },           // no hidden file
        { "tab\tand\nline", "tab_and_line" },  // no control characters
        { "Verse 2. ", "Verse 2" },
    };
    const fs::path path = folder / "Names.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeWaveWithRegions(path, 3000, 44100, { { 0, 1000 }, { 1000, 2000, 0, c.name } });
        panel->setDestructiveMode(true);
        ASSERT_EQ(panel->prepareForSoundFile(open(path)), 0);
        panel->chooseRegion(true, 1);
        panel->confirm();
        ASSERT_TRUE(panel->isNewFileCreated());
        const fs::path copy = textOf(panel->getNewFilePath()->getPosixPath());
        EXPECT_EQ(copy.parent_path(), path.parent_path());
        EXPECT_EQ(copy.filename().string().rfind(c.startsWith, 0), 0u) << copy;
        EXPECT_TRUE(fs::is_regular_file(copy));
        // Each copy is deleted before the next case, so names cannot collide and the final listing
        // shows just the source, plus anything written there by mistake.
        fs::remove(copy);
    }
    // Nothing was written outside the folder.
    EXPECT_EQ(sortedListing(folder.path()), (std::vector<std::string> { "Names.wav" }));
}

TEST_F(GNSoundFileRegionPanelTest, AnEmptyRegionCopiesNothing)
{
    struct Case {
        const char* what;
        Region region;
    };
    // The file has 3000 frames and none of these regions covers one of them. Each has a user time
    // of 10, so a stamp set in spite of the empty region would be noticed below.
    const Case cases[] = {
        { "a start beyond the file", { 5000, 6000, 10 } },
        { "a stop before the start", { 2000, 1500, 10 } },
        { "no frames", { 1200, 1200, 10 } },
        { "negative frames", { -500, -100, 10 } },
    };
    const fs::path path = folder / "Empty.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeWaveWithRegions(path, 3000, 44100, { { 0, 1000 }, c.region });
        panel->setDestructiveMode(true);
        ASSERT_EQ(panel->prepareForSoundFile(open(path)), 0);
        panel->chooseRegion(true, 1);
        panel->confirm();
        EXPECT_FALSE(panel->isNewFileCreated());
        EXPECT_EQ(panel->getNewFilePath(), nullptr);
        EXPECT_FALSE(stamps().user);
        // Not even a file without samples may be left behind.
        EXPECT_EQ(sortedListing(folder.path()), (std::vector<std::string> { "Empty.wav" }));
    }
    // A stop beyond the file copies up to its end.
    writeWaveWithRegions(path, 3000, 44100, { { 0, 1000 }, { 2000, 90000 } });
    // The panel is still in destructive mode from the loop above.
    ASSERT_EQ(panel->prepareForSoundFile(open(path)), 0);
    panel->chooseRegion(true, 1);
    panel->confirm();
    ASSERT_TRUE(panel->isNewFileCreated());
    GNSoundFile* copy = GNSoundFile::createForReadingAtPath(panel->getNewFilePath());
    ASSERT_NE(copy, nullptr);
    // The stop at 90000 is cut to the file's 3000 frames, which leaves 3000 - 2000 = 1000.
    EXPECT_EQ(copy->getSampleCount(), 1000);
}

TEST_F(GNSoundFileRegionPanelTest, TheOriginalFileChoiceWritesNothing)
{
    const fs::path path = folder / "Original.wav";
    writeWaveWithRegions(path, 3000, 44100, { { 0, 1000 }, { 1000, 2000 } });
    panel->setDestructiveMode(true);
    ASSERT_EQ(panel->prepareForSoundFile(open(path)), 0);
    // The region index is passed along but has no effect, since the first argument selects the
    // file itself.
    panel->chooseRegion(false, 1);
    panel->confirm();
    EXPECT_FALSE(panel->isNewFileCreated());
    EXPECT_EQ(sortedListing(folder.path()), (std::vector<std::string> { "Original.wav" }));
}

} // namespace

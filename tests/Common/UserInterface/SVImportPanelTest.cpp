// The import panel: each file's tempo text from its melody definition
// (truncated, at other tempi than the default too; "Undetected" without an
// analysis), and the modal run ended by OK (0) or Cancel (1) as a user
// clicks them, with the options the user switched read back.
#include "Common/UserInterface/SVImportPanel.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformProcess.h"
#include "tests/Common/UserInterface/MidiReaderFixtures.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/GNUserInterface/ClickControl.h"
#include "tests/GNUserInterface/TimerSteps.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The definition's MIDI entry with the tempo track's tempo replaced.
std::vector<uint8_t> midiAtTempo(double beatsPerMinute)
{
    std::vector<uint8_t> midi = definitionMidi();
    // A MIDI tempo event stores microseconds per quarter note, so 98.7 bpm becomes 60,000,000 /
    // 98.7, rounded to 607903. Read back, that is about 98.69996 bpm, which still truncates to 98.
    // The tempo must not be zero; soundFile therefore calls this only when a definition is wanted.
    const auto micros = static_cast<uint32_t>(std::lround(60e6 / beatsPerMinute));
    // Header (14 bytes), track head (8), delta 0, FF 51 03, then the value.
    midi[26] = static_cast<uint8_t>(micros >> 16);
    // The value is 24 bits, most significant byte first, and each cast keeps just the low eight
    // bits of the shifted number. 607903 is written as 09 46 9F.
    midi[27] = static_cast<uint8_t>(micros >> 8);
    midi[28] = static_cast<uint8_t>(micros);
    return midi;
}

// Keeps one import panel per test, and remembers the path of every sound file it writes so that
// TearDown can undo what was registered for them.
class SVImportPanelTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        const std::string program = PlatformProcess::getProgramPath();
        // The definitions folder is made known before the panel is created, so that the views and
        // windows the tests build later can be found there.
        GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(
            gnText(program.substr(0, program.rfind('/')) + "/Resources")));
        // The reference given up by detach is taken over by the member, so the panel lives until
        // TearDown resets it.
        panel = GNRef<SVImportPanel>::adopt(SVImportPanel::allocAndInit().detach());
    }
    void TearDown() override
    {
        // Tempo information is dropped path by path, so that nothing read for one test's files
        // carries over to the next test.
        for (const std::string& path : used)
            SVRemoveMidiInfoForPath(gnText(path));
        // The panel is closed and released while the window fixture is still set up; the base
        // class ends last.
        panel->close();
        panel.reset();
        WindowTest::TearDown();
    }

    // A sound file of the folder, with a definition when `info` is given:
    // {detected, needs checking} and the tempo of its MIDI entry.
    GNFilePath* soundFile(const std::string& name, const std::vector<uint8_t>* info, double tempo)
    {
        const std::filesystem::path path = folder / (name + ".wav");
        // One channel of 4410 zero samples at 44100 Hz, a tenth of a second of silence. The
        // content does not matter, since the tempo comes from the definition beside the sound.
        writeFloatWave(path, { std::vector<float>(4410, 0.0f) }, 44100.0);
        // Without `info` no definition is written at all and `tempo` goes unused, which is why
        // such cases can pass 0.
        if (info) {
            EXPECT_TRUE(writeDefinitionWithMidi(path, dataOfBytes(midiAtTempo(tempo))));
            // The flags as the pool writes them: rewrite the INFO chunk.
            GNFilePath* svd = GNFilePath::createWithPosixPath(gnText(path.string() + ".svd"));
            // This dictionary is written over the definition made just above, so the MIDI entry
            // has to be put in again along with the version and the two flag bytes.
            GNDictionary* chunks = GNDictionary::create();
            chunks->setObjectForKey(GNNumber::createWithInt(static_cast<int32_t>(SVSourceWavePool::kSvdVersion)),
                gnText("VRSN"));
            chunks->setObjectForKey(dataOfBytes(*info), gnText("INFO"));
            chunks->setObjectForKey(dataOfBytes(midiAtTempo(tempo)), gnText("MIDI"));
            EXPECT_TRUE(GNArchiver::create()->writeObjectsToFile(chunks, svd));
        }
        used.push_back(path.string());
        return GNFilePath::createWithPosixPath(gnText(path.string()));
    }

    // Finds a control by the name it has in the interface definition. An entry of another kind
    // gives null, because of the dynamic cast.
    GNControl* control(const char* name)
    {
        return dynamic_cast<GNControl*>(panel->getNameTable()->getObjectForKey(gnText(name)));
    }

    TemporaryFolder folder;
    std::vector<std::string> used;
    GNRef<SVImportPanel> panel;
};

} // namespace

TEST_F(SVImportPanelTest, TheTempoColumnShowsTheDetectedTempoTruncatedOrUndetected)
{
    // First byte: detected; second byte: needs checking. The two vectors are exact opposites of
    // each other.
    const std::vector<uint8_t> detected = { 1, 0 };
    const std::vector<uint8_t> notDetected = { 0, 1 };
    struct Case {
        const char* name;
        const std::vector<uint8_t>* info;
        double tempo;
        const char* text;
    };
    // 98.7 and 141.9 tell truncation from rounding, which would give 99 and 142. The last row has
    // a usable tempo of 98.7 in its MIDI entry, yet must read "Undetected" because its flags say
    // so.
    const Case cases[] = {
        { "truncated", &detected, 98.7, "98 bpm" },
        { "slow", &detected, 63.2, "63 bpm" },
        { "fast", &detected, 141.9, "141 bpm" },
        { "no definition", nullptr, 0.0, "Undetected" },
        { "a definition not yet detected", &notDetected, 98.7, "Undetected" },
    };
    GNList* paths = GNList::create();
    for (const Case& c : cases)
        paths->addObject(soundFile(c.name, c.info, c.tempo));
    // The view alone is enough here; no window is created for this test.
    panel->createView();
    panel->setFilePaths(paths);
    GNDisplayGroup* group = panel->getDisplayGroup();
    ASSERT_NE(group, nullptr);
    // Stops the test if a file is missing or doubled, since the loop below pairs row i with case
    // i.
    ASSERT_EQ(group->getDisplayedObjects()->getCount(), static_cast<int32_t>(std::size(cases)));
    EXPECT_TRUE(panel->hasUndetectedFiles());
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto* text = dynamic_cast<GNString*>(group->getValueForKeyAtIndex(gnText("tempo"), i));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->getUTF8String(), cases[i].text);
        auto* name = dynamic_cast<GNString*>(group->getValueForKeyAtIndex(gnText("lastPathComponent"), i));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->getUTF8String(), std::string(cases[i].name) + ".wav");
    }
    // Only detected files: nothing is left undetected.
    GNList* onlyDetected = GNList::create();
    // Path 0 is the "truncated" case, which is detected. Setting the shorter list must replace the
    // five earlier files, or the undetected ones among them would still count.
    onlyDetected->addObject(paths->getObjectAtIndex(0));
    panel->setFilePaths(onlyDetected);
    EXPECT_FALSE(panel->hasUndetectedFiles());
}

TEST_F(SVImportPanelTest, OKAndCancelEndTheModalRunWithZeroAndOne)
{
    GNList* paths = GNList::create();
    paths->addObject(soundFile("take", nullptr, 0.0));
    panel->setFilePaths(paths);
    panel->createWindow();
    ASSERT_NE(panel->getWindow(), nullptr);
    struct Case {
        const char* button;
        bool switchOptions;
        int32_t result;
    };
    // The same panel and window serve all three runs, so the rows also show that the panel can run
    // again after either button.
    const Case cases[] = {
        { "OK", false, 0 },
        { "Cancel", false, 1 },
        { "OK", true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.switchOptions ? " after switching the options" : ""));
        // The panel keeps its options between runs. Resetting them gives each run a known start,
        // from which one click turns a switch on.
        panel->setShouldDetectTempo(false);
        panel->setShouldAdaptTempo(false);
        panel->setInsertMode(SVImportPanel::InsertIntoNewTracks);
        TimerSteps steps;
        // runModalPanel does not return until a button ends it, so the checks and clicks are
        // queued beforehand and carried out while it runs. The lambda uses `c` by reference, which
        // stays valid for the whole pass of the loop.
        steps.run({ [&] {
            // The running panel shows the place in effect as the chosen one.
            auto* shown = dynamic_cast<GNControlMatrix*>(control("InsertMode"));
            ASSERT_NE(shown, nullptr);
            // The matrix acts as a set of radio buttons: the control whose tag is the current mode
            // reads 1, the other 0.
            EXPECT_EQ(shown->getControlWithTag(SVImportPanel::InsertIntoNewTracks)->getIntValue(), 1);
            EXPECT_EQ(shown->getControlWithTag(SVImportPanel::InsertAtCurrentPosition)->getIntValue(), 0);
            if (c.switchOptions) {
                EXPECT_TRUE(clickControl(control("DetectTempo")));
                EXPECT_TRUE(clickControl(control("AdaptTempo")));
                auto* places = dynamic_cast<GNControlMatrix*>(control("InsertMode"));
                ASSERT_NE(places, nullptr);
                EXPECT_TRUE(clickControl(places->getControlWithTag(SVImportPanel::InsertAtCurrentPosition)));
            }
            // This click comes last because it ends the modal run; options have to be switched
            // before it.
            EXPECT_TRUE(clickControl(control(c.button)));
        } });
        EXPECT_EQ(panel->runModalPanel(), c.result);
        EXPECT_FALSE(panel->getWindow()->isVisible());
        // Both switches start off and are clicked only when switchOptions is true, so the flag
        // itself is the expected state.
        EXPECT_EQ(panel->shouldDetectTempo(), c.switchOptions);
        EXPECT_EQ(panel->shouldAdaptTempo(), c.switchOptions);
        EXPECT_EQ(panel->getInsertMode(),
            c.switchOptions ? SVImportPanel::InsertAtCurrentPosition : SVImportPanel::InsertIntoNewTracks);
    }
}

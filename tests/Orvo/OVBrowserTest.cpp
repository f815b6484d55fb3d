// The soundbank browser of the instrument's main window on the headless
// display: how it adapts a phrase to the instrument (transposition to the
// preview key with its formant shift, the play tempo folded into 0.5 to 2,
// the key names it shows, the sync switch), which folders are section
// folders with a play button, how "sort.plist" orders a folder, and the
// requests it refuses (several items dragged at once, a reveal in a bank
// that is not there).
#include "Orvo/OVAuxVoice.h"
#include "Orvo/OVBrowser.h"
#include "Orvo/OVBrowserDataField.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProcessorController.h"
#include "Orvo/OVProgram.h"
#include "Orvo/OVSoundbank.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVEngineSettings.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/RKToneScaleController.h"
#include "Common/UserInterface/SVSoundFileOverView.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNBrowserColumn.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/Orvo/support/SkinFolderApplication.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

GNString* text(const char* bytes)
{
    return GNString::createWithCString(bytes);
}

void writeText(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

// An XML property list of one key.
void writePlist(const fs::path& path, const std::string& key, const std::string& valueXml)
{
    writeText(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>" + key + "</key>"
            + valueXml + "</dict></plist>\n");
}

void writeShortWave(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    writeFloatWave(path, { sineSamples(440.0, 0.1) }, 44100.0);
}

std::vector<std::string> namesOf(GNList* paths)
{
    std::vector<std::string> names;
    for (int32_t i = 0; paths && i < paths->getCount(); ++i)
        names.push_back(textOf(static_cast<GNFilePath*>(paths->getObjectAtIndex(i))->getLastPathComponent()));
    return names;
}

std::vector<float> pitchesOf(SVArrangement* arrangement)
{
    std::vector<float> pitches;
    GNList* melodies = arrangement->getMelodiesWithNotes();
    for (int32_t i = 0; i < melodies->getCount(); ++i) {
        GNList* notes = static_cast<SVMelody*>(melodies->getObjectAtIndex(i))->getNotes();
        for (int32_t k = 0; k < notes->getCount(); ++k)
            pitches.push_back(static_cast<SVMelodyNote*>(notes->getObjectAtIndex(k))->getPitch());
    }
    return pitches;
}

// The English locale with the engine's note names, as the application sets
// it up, made once per process.
GNLocale* englishLocale()
{
    static GNLocale* locale = [] {
        GNLocale* made = GNLocale::allocAndInit().detach();
        made->initWithLanguageAndDictionary(text("English"),
            GNDictionary::createWithObjectsAndKeys(SVCreateDefaultToneTitles(), text("ToneTitles")));
        return made;
    }();
    return locale;
}

// The main window of an instrument in its processor panel, as the program
// opens it, with the browser its definition holds.
class BrowserTest : public InstrumentWindowTest {
protected:
    void SetUp() override
    {
        InstrumentWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        previousLocale = GNLocale::getCurrentLocale();
        GNLocale::setCurrentLocale(englishLocale());
        SVPlaySegStruct::setPlayMargin(128.0);
        instrument = OVInstrument::allocAndInit();
        panel = GNAudioProcessorPanel::openPanelForProcessor(instrument);
        controller = dynamic_cast<OVProcessorController*>(panel->getController());
        ASSERT_NE(controller, nullptr);
        browser = controller->getBrowser();
        ASSERT_NE(browser, nullptr);
    }

    void TearDown() override
    {
        if (GNAudioProcessorPanel* open = GNAudioProcessorPanel::getPanelForProcessor(instrument))
            open->getWindow()->orderOut();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        for (SVSourceWave* wave : waves)
            SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
        instrument.reset();
        SVPlaySegStruct::setPlayMargin(0.0);
        GNLocale::setCurrentLocale(previousLocale);
        InstrumentWindowTest::TearDown();
    }

    template <typename T>
    T* control(const char* name)
    {
        return dynamic_cast<T*>(controller->getNameTable()->getObjectForKey(text(name)));
    }

    // A recorded phrase in C (the key of its scale C), with the formant
    // following upward transpositions by `up` and downward ones by `down`.
    SVSourceWave* phraseInC(const fs::path& path, float up, float down)
    {
        fs::create_directories(path.parent_path());
        SVSourceWave* wave = recordedPhraseWave(path);
        if (!wave)
            return nullptr;
        waves.push_back(wave);
        wave->setStoredValues(up, down);
        if (RKToneScale* scale = wave->getToneScale())
            scale->transposeKeyToBaseNote(0);
        return wave;
    }

    // The demo bank among the application's banks, which the browser lists.
    OVSoundbank* installDemoBank()
    {
        auto* instrumentApplication = dynamic_cast<OVApplication*>(application);
        OVSoundbank* bank = OVSoundbank::createSoundbankForFilePath(posixFilePath(GN_DEMO_SOUNDBANK));
        if (!instrumentApplication || !bank)
            return nullptr;
        instrumentApplication->getSoundbanks()->addObject(bank);
        controller->rebuildUsableSoundbanks();
        return bank;
    }

    void removeBank(OVSoundbank* bank)
    {
        static_cast<OVApplication*>(application)->getSoundbanks()->removeObject(bank);
        controller->rebuildUsableSoundbanks();
    }

    void chooseSync(bool on, int32_t mode)
    {
        control<GNSwitchButton>("Autosync")->setIntValue(on ? 1 : 0);
        control<GNPopUpButton>("ScaleMode")->selectItemAtIndex(mode);
        browser->updateScaleSyncControls();
    }

    void chooseKey(const char* name)
    {
        control<GNPopUpButton>("PreviewKey")->setStringValue(text(name));
        browser->takeKey();
    }

    TemporaryFolder folder;
    GNLocale* previousLocale = nullptr;
    std::vector<SVSourceWave*> waves;
    GNRef<OVInstrument> instrument;
    GNAudioProcessorPanel* panel = nullptr;
    OVProcessorController* controller = nullptr;
    OVBrowser* browser = nullptr;
};

} // namespace

// "Transpose" moves a phrase in C to the preview key by at most a tritone
// up or five semitones down; the formant follows by the wave's upward or
// downward factor, and the offset is left for the key mapping.
TEST_F(BrowserTest, TransposeMovesAPhraseToTheKeyWithItsFormantFactor)
{
    constexpr float kUp = 0.5f;
    constexpr float kDown = 0.25f;
    SVSourceWave* wave = phraseInC(folder / "Phrases" / "Hum.wav", kUp, kDown);
    ASSERT_NE(wave, nullptr);
    struct Case {
        const char* key;
        int32_t semitones;
        float factor;
    };
    const Case cases[] = {
        { "D", 2, kUp },     // up two
        { "G", -5, kDown },  // seven up folds to five down
        { "F#", 6, kUp },    // the tritone goes up
        { "C", 0, kDown },   // its own key: no offset, no formant shift
    };
    chooseSync(true, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        chooseKey(c.key);
        GNOwned<SVArrangement> unadapted = phraseArrangement(wave);
        const std::vector<float> before = pitchesOf(unadapted.get());
        GNOwned<SVArrangement> phrase = phraseArrangement(wave);
        browser->adaptArrangement(phrase.get());
        EXPECT_EQ(phrase->getToneScale()->getKeyBaseNote() % 12, (c.semitones + 12) % 12);
        EXPECT_NEAR(phrase->getFormant(), std::exp2(c.semitones * c.factor / 12.0), 1e-5);
        auto* offset = dynamic_cast<GNNumber*>(phrase->getUserInfo()->getObjectForKey(
            text("OVArrangementUserInfoTransposeOffset")));
        if (c.semitones == 0) {
            EXPECT_EQ(offset, nullptr);
        } else {
            ASSERT_NE(offset, nullptr);
            EXPECT_EQ(offset->getIntValue(), c.semitones);
        }
        const std::vector<float> after = pitchesOf(phrase.get());
        ASSERT_EQ(after.size(), before.size());
        ASSERT_FALSE(after.empty());
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_NEAR(after[i] - before[i], 100.0f * c.semitones, 1.0f) << "note " << i;
        unadapted->dismantle();
        phrase->dismantle();
    }
}

// "Map Scale" puts a phrase's notes onto the scale template chosen in the
// pop-up (the tone-scale controller's list, in its order) in the preview
// key: the phrase's A (220 Hz) stays in C major and in A minor, and becomes
// A flat in C minor.
TEST_F(BrowserTest, MapScalePutsTheNotesOntoTheChosenTemplateInTheKey)
{
    SVSourceWave* wave = phraseInC(folder / "Phrases" / "Hum.wav", 0.5f, 0.5f);
    ASSERT_NE(wave, nullptr);
    auto* templates = control<GNPopUpButton>("PreviewScale");
    ASSERT_NE(templates, nullptr);
    GNList* listed = RKToneScaleController::getSharedController()->getScaleTemplates();
    ASSERT_EQ(templates->getItemCount(), listed->getCount());
    auto indexOf = [templates](const char* name) {
        for (int32_t index = 0; index < templates->getItemCount(); ++index)
            if (textOf(templates->getItemTitleAtIndex(index)) == name)
                return index;
        return -1;
    };
    struct Case {
        const char* scale;
        const char* key;
        float cents;
    };
    const Case cases[] = {
        { "Major", "C", 0.0f },
        { "Minor (natural)", "C", -100.0f },
        { "Minor (natural)", "A", 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scale) + " in " + c.key);
        const int32_t index = indexOf(c.scale);
        ASSERT_GE(index, 0);
        templates->selectItemAtIndex(index);
        chooseSync(true, 1);
        chooseKey(c.key);
        EXPECT_EQ(browser->getScaleTemplate(), listed->getObjectAtIndex(index));
        GNOwned<SVArrangement> unadapted = phraseArrangement(wave);
        GNOwned<SVArrangement> phrase = phraseArrangement(wave);
        browser->adaptArrangement(phrase.get());
        const std::vector<float> before = pitchesOf(unadapted.get());
        const std::vector<float> after = pitchesOf(phrase.get());
        ASSERT_EQ(after.size(), before.size());
        ASSERT_FALSE(after.empty());
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_NEAR(after[i] - before[i], c.cents, 1.0f) << "note " << i;
        unadapted->dismantle();
        phrase->dismantle();
    }
}

// A phrase under a folder whose name ends in "=" keeps its notes and its
// formant whatever the sync settings say; with sync off every phrase does.
// Tempo and key are still taken over.
TEST_F(BrowserTest, AFolderEndingInEqualsOrSyncOffKeepsNotesAndFormant)
{
    SVSourceWave* kept = phraseInC(folder / "Fixed=" / "Hum.wav", 0.5f, 0.5f);
    SVSourceWave* plain = phraseInC(folder / "Plain" / "Hum.wav", 0.5f, 0.5f);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(plain, nullptr);
    struct Case {
        const char* what;
        SVSourceWave* wave;
        bool sync;
        int32_t mode;
    };
    const Case cases[] = {
        { "\"=\" folder, transpose", kept, true, 0 },
        { "\"=\" folder, map scale", kept, true, 1 },
        { "sync off", plain, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chooseSync(c.sync, c.mode);
        chooseKey("D");
        GNOwned<SVArrangement> unadapted = phraseArrangement(c.wave);
        GNOwned<SVArrangement> phrase = phraseArrangement(c.wave);
        browser->adaptArrangement(phrase.get());
        EXPECT_EQ(pitchesOf(phrase.get()), pitchesOf(unadapted.get()));
        EXPECT_FLOAT_EQ(phrase->getFormant(), unadapted->getFormant());
        EXPECT_EQ(phrase->getUserInfo()->getObjectForKey(text("OVArrangementUserInfoTransposeOffset")), nullptr);
        EXPECT_EQ(phrase->getToneScale()->getKeyBaseNote() % 12, 2);
        unadapted->dismantle();
        phrase->dismantle();
    }
}

// The play tempo follows the instrument's, folded by octaves into 0.5 to 2.
TEST_F(BrowserTest, ThePlayTempoFollowsTheInstrumentFoldedIntoHalfToDouble)
{
    SVSourceWave* wave = phraseInC(folder / "Phrases" / "Hum.wav", 0.0f, 0.0f);
    ASSERT_NE(wave, nullptr);
    instrument->setTempo(120.0);
    ASSERT_DOUBLE_EQ(instrument->getTempo(), 120.0);
    struct Case {
        double phraseTempo;
        double ratio;
    };
    const Case cases[] = {
        { 90.0, 4.0 / 3.0 },  // within the range as it is
        { 40.0, 1.5 },        // 3 halves once
        { 300.0, 0.8 },       // 0.4 doubles once
        { 120.0, 1.0 },       // the instrument's own tempo
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phraseTempo);
        GNOwned<SVArrangement> phrase = phraseArrangement(wave);
        phrase->getTimeTrack()->getFirstBarTimeDefinition()->_setTempo(c.phraseTempo);
        browser->adaptArrangement(phrase.get());
        EXPECT_NEAR(phrase->getPlayTempo(), c.ratio, 1e-9);
        EXPECT_NEAR(OVBrowser::foldTempoRatio(120.0 / c.phraseTempo), c.ratio, 1e-9);
        phrase->dismantle();
    }
    EXPECT_EQ(OVBrowser::foldTempoRatio(0.0), 0.0);
}

// The key shows as the scale's sharp name of what was typed or chosen; a
// text that names no note shows as "C".
TEST_F(BrowserTest, TheKeyShowsAsItsSharpNameAndNoNoteNameAsC)
{
    struct Case {
        const char* typed;
        const char* shown;
        int32_t pitch;
    };
    const Case cases[] = {
        { "Db", "C#", 1 },
        { "D", "D", 2 },
        { "A#", "A#", 10 },
        { "Bb", "A#", 10 },
        { "?!", "C", 0 },
        { "", "C", 0 },
    };
    GNPopUpButton* key = control<GNPopUpButton>("PreviewKey");
    ASSERT_NE(key, nullptr);
    // The pop-up lists "B" down to "C".
    ASSERT_EQ(key->getItemCount(), 12);
    EXPECT_EQ(textOf(key->getItemTitleAtIndex(0)), "B");
    EXPECT_EQ(textOf(key->getItemTitleAtIndex(11)), "C");
    EXPECT_EQ(textOf(key->getTitle()), "C");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        chooseKey(c.typed);
        EXPECT_EQ(textOf(key->getTitle()), c.shown);
        EXPECT_EQ(browser->getKeyPitch(), c.pitch);
    }
}

// Sync off disables the sync controls, the scale pop-up with the
// tone-scale controller's templates among them; sync on enables them.
TEST_F(BrowserTest, SyncOffDisablesTheSyncControls)
{
    GNPopUpButton* mode = control<GNPopUpButton>("ScaleMode");
    GNPopUpButton* key = control<GNPopUpButton>("PreviewKey");
    GNPopUpButton* scale = control<GNPopUpButton>("PreviewScale");
    ASSERT_TRUE(mode && key && scale);
    // As the window opens: sync on, "Map Scale".
    EXPECT_EQ(control<GNSwitchButton>("Autosync")->getIntValue(), 1);
    EXPECT_EQ(mode->getIntValue(), 1);
    EXPECT_EQ(scale->getItemCount(), RKToneScaleController::getSharedController()->getScaleTemplates()->getCount());
    EXPECT_GT(scale->getItemCount(), 0);
    for (bool on : { false, true, false }) {
        SCOPED_TRACE(on);
        control<GNSwitchButton>("Autosync")->setIntValue(on ? 1 : 0);
        browser->performAction(GNAction::createWithName(text("takeScaleAutosync")));
        EXPECT_EQ(mode->isEnabled(), on);
        EXPECT_EQ(key->isEnabled(), on);
        EXPECT_EQ(scale->isEnabled(), on);
    }
}

// A folder is a section folder by its own "Info.plist" or, without an
// answer there, by the nearest folder above; only a section folder that
// holds sound files and no sub-folder gets a play button.
TEST_F(BrowserTest, SectionFlagsComeFromTheFolderOrItsParents)
{
    struct Flag {
        const char* what;
        const char* folder;    // inside the temporary folder
        const char* plist;     // the folder's own "section" value, or null
        bool section;
    };
    const fs::path root = folder / "Flags";
    writePlist(root / "Inherited" / "Info.plist", "section", "<integer>1</integer>");
    const Flag flags[] = {
        { "\"Yes\"", "Yes", "<string>Yes</string>", true },
        { "the number 1", "One", "<integer>1</integer>", true },
        { "\"1\" as text", "OneText", "<string>1st</string>", true },
        { "\"No\"", "No", "<string>No</string>", false },
        { "\"0\"", "Zero", "<string>0</string>", false },
        { "\"true\" begins with neither Y nor 1", "True", "<string>true</string>", false },
        { "the number 0", "NumberZero", "<integer>0</integer>", false },
        { "a date is no answer of either kind", "Date", "<date>2020-01-01T00:00:00Z</date>", false },
        { "one level inherited", "Inherited/Inner", nullptr, true },
        { "two levels inherited", "Inherited/Inner/Deeper", nullptr, true },
        { "no info anywhere", "Bare/Inner", nullptr, false },
    };
    for (const Flag& f : flags) {
        fs::create_directories(root / f.folder);
        if (f.plist)
            writePlist(root / f.folder / "Info.plist", "section", f.plist);
    }
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(OVBrowserDataField::isSectionFolder(posixFilePath(root / f.folder)), f.section);
    }

    // The play button of a section folder's row.
    struct Row {
        const char* what;
        std::vector<std::string> files;  // inside the section folder
        bool playButton;
    };
    const Row rows[] = {
        { "two sound files", { "Low.wav", "High.wav" }, true },
        { "sound files and a sub-folder", { "Low.wav", "High.wav", "More/Other.wav" }, false },
        { "only other files", { "notes.txt", "cover.png" }, false },
        { "a sound file among other files", { "Low.wav", "notes.txt" }, true },
    };
    int32_t index = 0;
    GNOwned<OVBrowserDataField> cell = OVBrowserDataField::allocAndInit();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const fs::path section = folder / ("Section" + std::to_string(index++));
        writePlist(section / "Info.plist", "section", "<string>Yes</string>");
        for (const std::string& file : r.files) {
            if (file.ends_with(".wav"))
                writeShortWave(section / file);
            else
                writeText(section / file, "not a sound");
        }
        cell->setFilePath(posixFilePath(section));
        EXPECT_EQ(cell->hasPlayButton(), r.playButton);
        cell->setFilePath(nullptr);
        EXPECT_FALSE(cell->hasPlayButton());
    }
    // A sound file has its button; a text file has none.
    writeShortWave(folder / "Loose" / "Tone.wav");
    writeText(folder / "Loose" / "read me.txt", "text");
    cell->setFilePath(posixFilePath(folder / "Loose" / "Tone.wav"));
    EXPECT_TRUE(cell->hasPlayButton());
    cell->setFilePath(posixFilePath(folder / "Loose" / "read me.txt"));
    EXPECT_FALSE(cell->hasPlayButton());
}

// "sort.plist" in the folder or above orders it by name prefixes; the first
// one found decides, even when it orders nothing.
TEST_F(BrowserTest, SortPlistOneLevelUpOrdersAndOneWithoutSortStopsTheSearch)
{
    const std::vector<std::string> listed { "A Arpeggio.wav", "B Bass.wav", "C Chord.wav", "D Drone.wav" };
    const std::string ordered = "<array><string>C</string><string>A</string></array>";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> plists;  // folder below the case's root, "sort" value
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "none anywhere", {}, listed },
        { "one level up", { { ".", ordered } }, { "C Chord.wav", "A Arpeggio.wav", "B Bass.wav", "D Drone.wav" } },
        { "in the folder itself", { { "Phrases", "<array><string>D</string></array>" } },
            { "D Drone.wav", "A Arpeggio.wav", "B Bass.wav", "C Chord.wav" } },
        { "without \"sort\" one level up stops the search", { { ".", "" }, { "..", ordered } }, listed },
        { "a \"sort\" of numbers counts as absent", { { ".", "<array><integer>1</integer></array>" }, { "..", ordered } },
            listed },
        { "a \"sort\" that is one text counts as absent", { { ".", "<string>C</string>" } }, listed },
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path caseRoot = folder / ("Sort" + std::to_string(index++)) / "Bank";
        const fs::path phrases = caseRoot / "Phrases";
        for (const std::string& name : listed)
            writeShortWave(phrases / name);
        for (const auto& [where, value] : c.plists) {
            const fs::path at = where == "." ? caseRoot : where == ".." ? caseRoot.parent_path() : caseRoot / where;
            if (value.empty())
                writePlist(at / "sort.plist", "order", "<string>none</string>");
            else
                writePlist(at / "sort.plist", "sort", value);
        }
        GNFilePath* path = posixFilePath(phrases);
        GNList* content = OVBrowser::getFilteredContent(path);
        ASSERT_EQ(namesOf(content), listed);
        EXPECT_EQ(namesOf(OVBrowser::sortFolderContent(content, path)), c.expected);
    }
}

// Several browser items dragged at once start no drag: the refusal is
// logged, nothing is raised, and nothing is written.
TEST_F(BrowserTest, DraggingSeveralItemsAtOnceStartsNoDragAndLogs)
{
    writeShortWave(folder / "Drag" / "One.wav");
    writeShortWave(folder / "Drag" / "Two.wav");
    GNList* items = GNList::createWithObjects(posixFilePath(folder / "Drag" / "One.wav"),
        posixFilePath(folder / "Drag" / "Two.wav"));
    GNPasteboard* pasteboard = GNPasteboard::getGeneralPasteboard();
    pasteboard->clearContents();
    LogCapture log;
    EXPECT_FALSE(controller->browserWriteItemsToPasteboard(browser, items, pasteboard));
    EXPECT_TRUE(log.contains("2 browser items cannot be dragged at once")) << ::testing::PrintToString(log.lines());
    GNList* types = pasteboard->getTypes();
    EXPECT_EQ(types ? types->getCount() : 0, 0);
}

// Revealing a phrase opens the columns from its bank down to it; an
// identifier of no usable bank leaves the columns as they are and says so.
TEST_F(BrowserTest, RevealingInABankThatIsNotThereLeavesTheColumns)
{
    OVSoundbank* bank = installDemoBank();
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(controller->getUsableSoundbanks()->getCount(), 1);
    GNFileArchive* archive = bank->openArchive();
    ASSERT_NE(archive, nullptr);
    GNFilePath* scale = archive->getRootFilePath()->getPathToFileWithName(text("Melodic"));
    ASSERT_NE(scale, nullptr);
    scale = scale->getPathToFileWithName(text("C Major Scale.wav"));
    browser->revealPathInSoundbank(scale, bank->getIdentifier());
    GNList* path = browser->getSelectionPath();
    ASSERT_EQ(path->getCount(), 3);
    EXPECT_EQ(path->getObjectAtIndex(0), bank);
    EXPECT_EQ(textOf(static_cast<GNFilePath*>(path->getObjectAtIndex(1))->getLastPathComponent()), "Melodic");
    EXPECT_EQ(textOf(static_cast<GNFilePath*>(path->getObjectAtIndex(2))->getLastPathComponent()), "C Major Scale.wav");
    const int32_t columns = browser->getColumns()->getCount();

    GNFilePath* arpeggio = scale->getDirectory()->getPathToFileWithName(text("A Minor Arpeggio.wav"));
    LogCapture log;
    browser->revealPathInSoundbank(arpeggio, text("org.example.nowhere"));
    EXPECT_TRUE(log.contains("Bank org.example.nowhere not found")) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(browser->getColumns()->getCount(), columns);
    GNList* kept = browser->getSelectionPath();
    ASSERT_EQ(kept->getCount(), 3);
    EXPECT_EQ(textOf(static_cast<GNFilePath*>(kept->getObjectAtIndex(2))->getLastPathComponent()), "C Major Scale.wav");
    removeBank(bank);
}

// A row's play and stop requests in the three play modes: "One Shot" plays
// while the button is held; "Cycle" loops, a stop request leaves it
// running and the next press anywhere only stops it; "Folder" plays the
// file with the one after it queued, none after the folder's last.
// Requests of rows outside this browser are not its own.
TEST_F(BrowserTest, PlayRequestsFollowThePlayMode)
{
    OVSoundbank* bank = installDemoBank();
    ASSERT_NE(bank, nullptr);
    GNFileArchive* archive = bank->openArchive();
    ASSERT_NE(archive, nullptr);
    GNFilePath* melodic = archive->getRootFilePath()->getPathToFileWithName(text("Melodic"));
    GNFilePath* scale = melodic->getPathToFileWithName(text("C Major Scale.wav"));
    GNFilePath* glide = melodic->getPathToFileWithName(text("C4 G4 Glide.wav"));
    GNFilePath* last = melodic->getPathToFileWithName(text("Voice 120 Hz.wav"));
    browser->revealPathInSoundbank(scale, bank->getIdentifier());
    // Prepared as a device prepares it; no buffer needs to flow.
    instrument->setSampleRate(44100.0);
    instrument->setBufferSize(256);
    instrument->setOutputChannelFormat(GNAudioStereo);
    instrument->run();
    OVAuxVoice* preview = instrument->getAuxVoice();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // Posted as a row posts them, delivered in the idle pass.
    const auto request = [&](GNObject* sender, GNFilePath* path) {
        center->postNotificationWithUserInfo(GNSoundFileBrowserDataField::getPlayNotificationName(), sender,
            GNDictionary::createWithObjectsAndKeys(path, text("path")));
        center->fireQueuedNotifications();
    };
    const auto release = [&](GNObject* sender) {
        center->postNotificationWithName(GNSoundFileBrowserDataField::getStopNotificationName(), sender);
        center->fireQueuedNotifications();
    };
    const auto playingFile = [&]() -> std::string {
        SVArrangement* playing = preview->getPlayingArrangement();
        GNList* played = playing ? playing->getSourceWaves() : nullptr;
        return played && played->getCount() > 0
            ? textOf(static_cast<SVSourceWave*>(played->getLastObject())->getSoundFilePath()->getLastPathComponent())
            : std::string("none");
    };
    const auto chooseMode = [&](int32_t mode) {
        control<GNPopUpButton>("PlayMode")->selectItemAtIndex(mode);
        browser->performAction(GNAction::createWithName(text("takePlayMode")));
        ASSERT_EQ(browser->getPlayMode(), mode);
    };

    // A phrase starts with the play data of its adapted notes: none of its
    // segments waits for the idle pass, which a busy machine can hold back
    // past the first note, so that the note would sound in the phrase's own
    // key.
    const auto segmentsWaitingIn = [](SVArrangement* arrangement) {
        int32_t waiting = 0;
        GNList* melodies = arrangement ? arrangement->getMelodiesWithNotes() : nullptr;
        for (int32_t i = 0; melodies && i < melodies->getCount(); ++i) {
            GNList* segments = static_cast<SVMelody*>(melodies->getObjectAtIndex(i))->getAllWaveSegments();
            for (int32_t k = 0; segments && k < segments->getCount(); ++k)
                waiting += SVWaveSegment::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(
                    segments->getObjectAtIndex(k));
        }
        return waiting;
    };
    chooseSync(true, 0);
    chooseKey("D");

    // One Shot: held, then let go.
    request(browser, scale);
    EXPECT_EQ(playingFile(), "C Major Scale.wav");
    EXPECT_EQ(segmentsWaitingIn(preview->getPlayingArrangement()), 0);
    EXPECT_EQ(preview->getPlayingArrangement()->getLoopMode(), false);
    EXPECT_TRUE(browser->isItemPlaying(scale));
    EXPECT_FALSE(browser->isItemPlaying(glide));
    EXPECT_EQ(browser->getPreviewedPath(), scale);
    release(browser);
    EXPECT_EQ(playingFile(), "none");
    EXPECT_EQ(browser->getPreviewedPath(), nullptr);

    // Another browser's row starts nothing here.
    GNOwned<OVBrowserDataField> stranger = OVBrowserDataField::allocAndInit();
    request(stranger.get(), scale);
    EXPECT_EQ(playingFile(), "none");

    // Cycle: loops past the release; the next press, on any row, stops.
    chooseMode(OVBrowser::PlayCycle);
    request(browser, scale);
    EXPECT_EQ(playingFile(), "C Major Scale.wav");
    EXPECT_EQ(preview->getPlayingArrangement()->getLoopMode(), true);
    release(browser);
    EXPECT_EQ(playingFile(), "C Major Scale.wav");
    request(browser, glide);
    EXPECT_EQ(playingFile(), "none");

    // Folder: the file after it waits in the other slot; after the last
    // there is none.
    chooseMode(OVBrowser::PlayFolder);
    request(browser, scale);
    EXPECT_EQ(playingFile(), "C Major Scale.wav");
    OVKeyMapping* queued = preview->getSecondSlot();
    ASSERT_NE(queued->getArrangement(), nullptr);
    EXPECT_EQ(segmentsWaitingIn(preview->getPlayingArrangement()), 0);
    EXPECT_EQ(segmentsWaitingIn(queued->getArrangement()), 0);
    GNList* next = queued->getArrangement()->getSourceWaves();
    ASSERT_EQ(next->getCount(), 1);
    EXPECT_EQ(textOf(static_cast<SVSourceWave*>(next->getObjectAtIndex(0))->getSoundFilePath()->getLastPathComponent()),
        "C4 G4 Glide.wav");
    release(browser);
    EXPECT_EQ(playingFile(), "C Major Scale.wav");
    request(browser, last);  // stops the folder
    EXPECT_EQ(playingFile(), "none");
    request(browser, last);
    EXPECT_EQ(playingFile(), "Voice 120 Hz.wav");
    EXPECT_EQ(preview->getSecondSlot()->getArrangement(), nullptr);
    preview->stop();
    instrument->stop();
    removeBank(bank);
}

// The display modes: titles only show the phrases' names and take the
// overview out of the rows; waveforms (with or without notes) number the
// rows "01" on and put the overview back with the skin's colours.
TEST_F(BrowserTest, TheDisplayModeChoosesTitlesOrNumberedWaveformRows)
{
    OVSoundbank* bank = installDemoBank();
    ASSERT_NE(bank, nullptr);
    GNFilePath* melodic = bank->openArchive()->getRootFilePath()->getPathToFileWithName(text("Melodic"));
    GNFilePath* scale = melodic->getPathToFileWithName(text("C Major Scale.wav"));
    auto* row = dynamic_cast<OVBrowserDataField*>(browser->getDefaultColumnClass());
    ASSERT_NE(row, nullptr);
    struct Case {
        const char* action;
        int32_t mode;
        const char* title;
        bool overview;
        int32_t overviewMode;  // the overview's own: 0 waveform, 3 with notes
    };
    const Case cases[] = {
        { "OVShowTitlesAction", OVBrowser::ShowTitles, "C Major Scale", false, -1 },
        { "OVShowWaveformAction", OVBrowser::ShowWaveform, "04", true, 0 },
        { "OVShowTitlesAction", OVBrowser::ShowTitles, "C Major Scale", false, -1 },
        { "OVShowWavenotesAction", OVBrowser::ShowWavenotes, "04", true, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_TRUE(browser->validateAction(text(c.action)));
        browser->performAction(GNAction::createWithName(text(c.action)));
        EXPECT_EQ(browser->getDisplayMode(), c.mode);
        EXPECT_EQ(textOf(dynamic_cast<GNString*>(controller->browserGetObjectValue(browser, scale))), c.title);
        EXPECT_EQ(row->getOverView()->getSuperview() == row, c.overview);
        if (c.overview)
            EXPECT_EQ(row->getOverView()->getDisplayMode(), c.overviewMode);
    }
    // A folder's title is its name in every mode; a bank's its title.
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(controller->browserGetObjectValue(browser, melodic))), "Melodic");
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(controller->browserGetObjectValue(browser, bank))), "Demo Basics");
    removeBank(bank);
}

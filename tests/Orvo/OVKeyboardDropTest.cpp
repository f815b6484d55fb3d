// Drags onto the key table of the instrument's main window on the headless
// display: key rows dragged onto other rows (Alt copies, Control moves,
// neither starts no drag, a phrase back on its own key changes nothing),
// a phrase of the demo soundbank dragged from the browser (mapped adapted,
// and selected), its melodic folder (keys filled upward in the order of
// "sort.plist", no further than key 127, with the rows it will fill lit),
// and files of other programs, which map nothing.
#include "Orvo/OVBrowser.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVKeyboardTableView.h"
#include "Orvo/OVProcessorController.h"
#include "Orvo/OVProgram.h"
#include "Orvo/OVSoundbank.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVSourceWave.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/Orvo/support/OpenedMainWindow.h"
#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/Orvo/support/SkinFolderApplication.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

GNString* text(const char* bytes)
{
    return GNString::createWithCString(bytes);
}

// The melodic folder of the demo bank in the order its "sort.plist" gives
// ("C Major", "C4", "A Minor", "A4", "Voice"; the two "A4" phrases keep
// their listing order).
const std::vector<std::string> kMelodicInSortOrder = { "C Major Scale.wav", "C4 G4 Glide.wav",
    "A Minor Arpeggio.wav", "A4 B4 Trill.wav", "A4 Vibrato.wav", "Voice 120 Hz.wav" };

class KeyboardDropTest : public OpenedMainWindowTest {
protected:
    void SetUp() override
    {
        OpenedMainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        browser = controller->getBrowser();
        ASSERT_NE(browser, nullptr);
        table = dynamic_cast<OVKeyboardTableView*>(controller->getKeyTableView());
        ASSERT_NE(table, nullptr);
        bank = OVSoundbank::createSoundbankForFilePath(posixFilePath(GN_DEMO_SOUNDBANK));
        ASSERT_NE(bank, nullptr);
        static_cast<OVApplication*>(application)->getSoundbanks()->addObject(bank);
        controller->rebuildUsableSoundbanks();
        GNFileArchive* archive = bank->openArchive();
        ASSERT_NE(archive, nullptr);
        melodic = archive->getRootFilePath()->getPathToFileWithName(text("Melodic"));
        ASSERT_NE(melodic, nullptr);
        pasteboard = GNPasteboard::getDragPasteboard();
        pasteboard->clearContents();
    }

    void TearDown() override
    {
        GNEvent::setCurrentEvent(nullptr);
        if (pasteboard)
            pasteboard->clearContents();
        OpenedMainWindowTest::TearDown();
    }

    void releaseCaseObjects() override
    {
        if (bank && application)
            static_cast<OVApplication*>(application)->getSoundbanks()->removeObject(bank);
    }

    OVKeyMapping* mapKey(int32_t key, const char* name)
    {
        GNFilePath* phrase = melodic->getPathToFileWithName(text("C Major Scale.wav"));
        OVKeyMapping* mapping = program->assignArrangementToKey(browser->createArrangementForPath(phrase), key);
        mapping->setName(text(name));
        return mapping;
    }

    // The modifier keys held while the pointer moves.
    void holdKeys(int32_t flags)
    {
        GNEvent::setCurrentEvent(GNEvent::createMouseEvent(GNEventTypeMouseMoved, 10, 10, 0, 1, flags));
    }

    bool dragBrowserItem(GNObject* item)
    {
        pasteboard->clearContents();
        return controller->browserWriteItemsToPasteboard(browser, GNList::createWithObjects(item), pasteboard);
    }

    // The name of the sound file the key's phrase plays; "" for none.
    std::string phraseOnKey(int32_t key)
    {
        OVKeyMapping* mapping = program->getMappingForKey(key);
        SVArrangement* arrangement = mapping ? mapping->getArrangement() : nullptr;
        GNList* waves = arrangement ? arrangement->getSourceWaves() : nullptr;
        auto* wave = waves && waves->getCount() ? dynamic_cast<SVSourceWave*>(waves->getLastObject()) : nullptr;
        GNFilePath* path = wave ? wave->getSoundFilePath() : nullptr;
        return path ? textOf(path->getLastPathComponent()) : std::string();
    }

    static SVMelody* firstMelodyOf(SVArrangement* arrangement)
    {
        GNList* melodies = arrangement ? arrangement->getMelodiesWithNotes() : nullptr;
        return melodies && melodies->getCount() ? dynamic_cast<SVMelody*>(melodies->getObjectAtIndex(0)) : nullptr;
    }

    static SVMelodyNote* firstNoteOf(SVArrangement* arrangement)
    {
        SVMelody* melody = firstMelodyOf(arrangement);
        return melody ? melody->getFirstNote() : nullptr;
    }

    static int32_t noteCountOf(SVArrangement* arrangement)
    {
        SVMelody* melody = firstMelodyOf(arrangement);
        return melody && melody->getNotes() ? melody->getNotes()->getCount() : -1;
    }

    std::vector<int32_t> litRows()
    {
        std::vector<int32_t> rows;
        for (int32_t row = -1; row <= OVKeyboardTableView::kLitRowCount; ++row)
            if (table->isRowLit(row))
                rows.push_back(row);
        return rows;
    }

    OVBrowser* browser = nullptr;
    OVKeyboardTableView* table = nullptr;
    OVSoundbank* bank = nullptr;
    GNFilePath* melodic = nullptr;
    GNPasteboard* pasteboard = nullptr;
};

} // namespace

// A key row drags its phrase only with Alt (a copy: the source key keeps
// its mapping, and the target gets a phrase of its own, so that editing one
// leaves the other alone) or Control (a move: the source key loses it and
// the target plays the very phrase); both carry the mapping's settings and
// name. A phrase dropped back on its own key changes nothing.
TEST_F(KeyboardDropTest, AltCopiesControlMovesAndNeitherStartsNoDrag)
{
    struct Case {
        const char* what;
        int32_t flags;
        int32_t targetKey;
        bool drags;
        int32_t operation;      // the validation's answer
        bool dropped;           // the acceptance's answer
        bool sourceKeeps;       // key 50 keeps its own mapping
        bool targetGetsPhrase;  // the target key plays the phrase with its settings
        bool samePhrase;        // ... the very arrangement of key 50, not a copy of it
    };
    const Case cases[] = {
        { "no modifier", 0, 60, false, 0, false, true, false, false },
        { "Shift alone", GNKeyFlagShift, 60, false, 0, false, true, false, false },
        { "Alt copies", GNKeyFlagAlt, 60, true, GNDragOperationCopy, true, true, true, false },
        { "Control moves", GNKeyFlagCommand, 60, true, GNDragOperationGeneric, true, false, true, true },
        { "Alt and Control copy", GNKeyFlagAlt | GNKeyFlagCommand, 60, true, GNDragOperationCopy, true, true, true,
            false },
        { "Alt back on its own key", GNKeyFlagAlt, 50, true, GNDragOperationCopy, false, true, true, true },
        { "Control back on its own key", GNKeyFlagCommand, 50, true, GNDragOperationGeneric, false, true, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program->clearMappings();
        OVKeyMapping* source = mapKey(50, "Bells");
        source->setVolume(0.5f);
        source->setPan(-0.25f);
        SVArrangement* phrase = source->getArrangement();
        table->selectRow(OVProcessorController::getRowForKey(50));
        holdKeys(c.flags);
        pasteboard->clearContents();
        EXPECT_EQ(controller->tableViewWriteRowsToPasteboard(table, pasteboard), c.drags);
        if (!c.drags) {
            EXPECT_EQ(pasteboard->getTypes()->getCount(), 0);
            continue;
        }
        const int32_t row = OVProcessorController::getRowForKey(c.targetKey);
        EXPECT_EQ(controller->tableViewValidateDrop(table, pasteboard, row), c.operation);
        EXPECT_EQ(table->getSelectedRow(), row);
        EXPECT_EQ(litRows(), std::vector<int32_t> { row });
        EXPECT_EQ(controller->tableViewAcceptDrop(table, pasteboard, row), c.dropped);
        EXPECT_EQ(program->getMappingForKey(50) == source, c.sourceKeeps);
        OVKeyMapping* target = program->getMappingForKey(c.targetKey);
        ASSERT_EQ(target != nullptr, c.targetGetsPhrase);
        if (c.samePhrase) {
            EXPECT_EQ(target->getArrangement(), phrase);
        } else {
            SVArrangement* copy = target->getArrangement();
            ASSERT_NE(copy, nullptr);
            EXPECT_NE(copy, phrase);
            EXPECT_EQ(phraseOnKey(c.targetKey), phraseOnKey(50));
            SVMelodyNote* copied = firstNoteOf(copy);
            SVMelodyNote* original = firstNoteOf(phrase);
            ASSERT_TRUE(copied && original);
            EXPECT_EQ(noteCountOf(copy), noteCountOf(phrase));
            EXPECT_FLOAT_EQ(copied->getPitch(), original->getPitch());
            EXPECT_DOUBLE_EQ(copied->getStartTime(), original->getStartTime());
            // The copy plays: its play chain is linked to its own renderer.
            SVTrack* track = copy->getTrackAtIndex(0);
            ASSERT_NE(track, nullptr);
            ASSERT_NE(track->getPlayChain(), nullptr);
            EXPECT_EQ(track->getRenderer()->getFirstSegment(), track->getPlayChain());
            // An edit of the copy stays on the copy's key.
            copied->_setPitchOffset(100.0f);
            EXPECT_FLOAT_EQ(original->getPitchOffset(), 0.0f);
            EXPECT_FLOAT_EQ(copied->getPitchOffset(), 100.0f);
        }
        EXPECT_FLOAT_EQ(target->getVolume(), 0.5f);
        EXPECT_FLOAT_EQ(target->getPan(), -0.25f);
        EXPECT_EQ(textOf(target->getName()), "Bells");
        if (c.dropped) {
            EXPECT_EQ(controller->getSelectedKey(), c.targetKey);
            EXPECT_EQ(controller->getCurrentKeyMapping(), target);
        }
        EXPECT_TRUE(litRows().empty());
    }
}

// A key without a phrase, or no selected row, starts no drag whatever is
// held.
TEST_F(KeyboardDropTest, ARowWithoutAPhraseStartsNoDrag)
{
    mapKey(50, "Bells");
    holdKeys(GNKeyFlagAlt);
    for (int32_t row : { OVProcessorController::getRowForKey(51), -1 }) {
        SCOPED_TRACE(row);
        if (row < 0)
            table->deselectAll();
        else
            table->selectRow(row);
        pasteboard->clearContents();
        EXPECT_FALSE(controller->tableViewWriteRowsToPasteboard(table, pasteboard));
        EXPECT_EQ(pasteboard->getTypes()->getCount(), 0);
    }
}

// A phrase row dropped on row 12 maps key 60 with the phrase as the
// browser adapts it (here moved to "D" by "Transpose", which leaves its
// offset for the key mapping), and selects key 60.
TEST_F(KeyboardDropTest, APhraseDroppedOnARowMapsItsKeyAdaptedAndSelectsIt)
{
    auto* sync = dynamic_cast<GNSwitchButton*>(controller->getNameTable()->getObjectForKey(text("Autosync")));
    auto* mode = dynamic_cast<GNPopUpButton*>(controller->getNameTable()->getObjectForKey(text("ScaleMode")));
    auto* key = dynamic_cast<GNPopUpButton*>(controller->getNameTable()->getObjectForKey(text("PreviewKey")));
    ASSERT_TRUE(sync && mode && key);
    sync->setIntValue(1);
    mode->selectItemAtIndex(0);
    browser->updateScaleSyncControls();
    key->setStringValue(text("D"));
    browser->takeKey();

    GNFilePath* scale = melodic->getPathToFileWithName(text("C Major Scale.wav"));
    ASSERT_TRUE(dragBrowserItem(scale));
    SVArrangement* dragged = browser->getCurrentArrangement();
    ASSERT_NE(dragged, nullptr);
    auto* offset = dynamic_cast<GNNumber*>(
        dragged->getUserInfo()->getObjectForKey(text("OVArrangementUserInfoTransposeOffset")));
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->getIntValue(), 2);

    EXPECT_EQ(controller->tableViewValidateDrop(table, pasteboard, 12), GNDragOperationGeneric);
    EXPECT_EQ(litRows(), std::vector<int32_t> { 12 });
    EXPECT_TRUE(controller->tableViewAcceptDrop(table, pasteboard, 12));
    OVKeyMapping* mapping = program->getMappingForKey(60);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->getArrangement(), dragged);
    EXPECT_EQ(phraseOnKey(60), "C Major Scale.wav");
    EXPECT_EQ(controller->getSelectedKey(), 60);
    EXPECT_EQ(controller->getCurrentKeyMapping(), mapping);
    EXPECT_EQ(table->getSelectedRow(), 12);
    for (int32_t other = 0; other < OVProgram::kSlotCount; ++other)
        if (other != 60)
            EXPECT_EQ(program->getMappingForKey(other), nullptr) << other;
}

// The browser drags one phrase or one folder of phrases: a bank, a folder
// holding folders, and the bank's root are not dragged.
TEST_F(KeyboardDropTest, OnlyAPhraseOrAFolderOfPhrasesIsDragged)
{
    GNFilePath* root = bank->openArchive()->getRootFilePath();
    struct Case {
        const char* what;
        GNObject* item;
        bool drags;
        const char* type;  // the type the drag carries
    };
    const Case cases[] = {
        { "a phrase", melodic->getPathToFileWithName(text("A4 Vibrato.wav")), true, "OVArrangementPboardType" },
        { "a folder of phrases", melodic, true, "GNPosixPathPboardType" },
        { "the bank", bank, false, nullptr },
        { "the bank's root, which holds folders", root, false, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dragBrowserItem(c.item), c.drags);
        GNList* types = pasteboard->getTypes();
        if (!c.type) {
            EXPECT_EQ(types->getCount(), 0);
            continue;
        }
        EXPECT_TRUE(types->containsObject(text(c.type))) << c.type;
    }
    ASSERT_TRUE(dragBrowserItem(melodic));
    auto* count = dynamic_cast<GNNumber*>(pasteboard->getObject(text("count")));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->getIntValue(), 6);
    auto* identifier = dynamic_cast<GNString*>(pasteboard->getObject(text("archiveIdentifier")));
    ASSERT_NE(identifier, nullptr);
    EXPECT_EQ(textOf(identifier), textOf(bank->getIdentifier()));
}

// The melodic folder dropped on a row fills its key and the keys above in
// the order of "sort.plist"; while it hovers, the rows it will fill are
// lit, up to the top row (key 72) and never past it.
TEST_F(KeyboardDropTest, AFolderFillsKeysUpwardInSortOrderWithItsRowsLit)
{
    struct Case {
        int32_t row;  // as the table answers it: 37 is the boundary below the last row
        int32_t key;
        std::vector<int32_t> lit;
    };
    const Case cases[] = {
        { 36, 36, { 31, 32, 33, 34, 35, 36 } },  // the bottom row, key 36
        { 37, 36, { 31, 32, 33, 34, 35, 36 } },  // below the last row: the last row
        { 24, 48, { 19, 20, 21, 22, 23, 24 } },
        { 3, 69, { 0, 1, 2, 3 } },               // keys 73 and up have no row
        { 0, 72, { 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        program->clearMappings();
        ASSERT_TRUE(dragBrowserItem(melodic));
        EXPECT_EQ(controller->tableViewValidateDrop(table, pasteboard, c.row), GNDragOperationGeneric);
        EXPECT_EQ(litRows(), c.lit);
        EXPECT_TRUE(controller->tableViewAcceptDrop(table, pasteboard, c.row));
        EXPECT_TRUE(litRows().empty());
        for (size_t i = 0; i < kMelodicInSortOrder.size(); ++i)
            EXPECT_EQ(phraseOnKey(c.key + static_cast<int32_t>(i)), kMelodicInSortOrder[i]) << i;
        EXPECT_EQ(program->getMappingForKey(c.key - 1), nullptr);
        EXPECT_EQ(program->getMappingForKey(c.key + 6), nullptr);
        EXPECT_EQ(controller->getSelectedKey(), c.key);
    }
}

// Keys end at 127: a folder mapped from key 124 takes 124 to 127 and logs
// each phrase left out.
TEST_F(KeyboardDropTest, AFolderNearTheTopFillsToKey127AndLogsTheRest)
{
    LogCapture log;
    EXPECT_EQ(controller->mapPhraseFolderFromKey(melodic, 124), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(phraseOnKey(124 + i), kMelodicInSortOrder[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(program->getMappingForKey(123), nullptr);
    for (const char* left : { "\"A4 Vibrato.wav\" of \"Melodic\" is left out",
             "\"Voice 120 Hz.wav\" of \"Melodic\" is left out" })
        EXPECT_TRUE(log.contains(left)) << left << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("\"A4 B4 Trill.wav\" of \"Melodic\" is left out"));
}

// Files from other programs arrive as a list of paths without a bank:
// a folder of sound files on disk, or a bank's folder path without its
// bank, is not dropped and the program stays as it was.
TEST_F(KeyboardDropTest, FilesOfOtherProgramsMapNothing)
{
    TemporaryFolder folder;
    fs::create_directories(folder / "Loops");
    writeFloatWave(folder / "Loops" / "Hum.wav", { sineSamples(440.0, 0.1) }, 44100.0);
    OVKeyMapping* kept = mapKey(60, "Kept");
    struct Case {
        const char* what;
        GNList* paths;
    };
    const Case cases[] = {
        { "a folder of sound files", GNList::createWithObjects(posixFilePath(folder / "Loops")) },
        { "a sound file", GNList::createWithObjects(posixFilePath(folder / "Loops" / "Hum.wav")) },
        { "a bank's folder path alone", GNList::createWithObjects(GNFilePath::createWithPosixPath(text("/Melodic"))) },
        { "two paths", GNList::createWithObjects(posixFilePath(folder / "Loops"),
                           posixFilePath(folder / "Loops" / "Hum.wav")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pasteboard->clearContents();
        pasteboard->setObjects(c.paths, text("GNPosixPathPboardType"), 0);
        EXPECT_EQ(controller->tableViewValidateDrop(table, pasteboard, 12), 0);
        EXPECT_TRUE(litRows().empty());
        LogCapture log;
        EXPECT_FALSE(controller->tableViewAcceptDrop(table, pasteboard, 12));
        EXPECT_TRUE(log.contains("only phrases and folders of an installed soundbank")) << ::testing::PrintToString(log.lines());
        EXPECT_EQ(program->getMappingForKey(60), kept);
        for (int32_t key = 0; key < OVProgram::kSlotCount; ++key)
            if (key != 60)
                EXPECT_EQ(program->getMappingForKey(key), nullptr) << key;
    }
}

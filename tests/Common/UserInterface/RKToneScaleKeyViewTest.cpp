// The tone-scale window on the headless display: the template pop-up and
// the key column show the working scale, clicks into the keyboard columns
// change the key's tonic (with Shift the relative mode first), the steps of
// the mode (never the last one) and the reference note, and the typed
// frequency and offset retune the scale as one named, user-defined edit; the
// edit part's relation fields move single steps between their neighbours,
// its tuning pop-up and "Tuning only" switch apply tunings, its name field
// renames user tunings, and "New", "Open" and "Save" add, read and write
// tunings.
#include "Common/UserInterface/RKToneScaleKeyView.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/RKToneScaleController.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNWindow.h"

#include "GNFoundation/GNList.h"
#include "Platform/PlatformDialogs.h"

#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/AlertAnswerer.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/ToneTitleLocales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class ToneScaleWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        controller = RKToneScaleController::getSharedController();
        // An arrangement's scale: its edits go into the arrangement's history.
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        manager = arrangement->createUndoManager();
        scale = arrangement->getToneScale();
        controller->setToneScale(scale);
        if (!controller->getWindow())
            controller->createWindow();
        controller->updateControls();
        tuningCount = controller->getTunings()->getCount();
    }
    void TearDown() override
    {
        if (controller->isEditPartShown())
            controller->toggleEditView();
        // The tunings a case made or opened live as long as the process:
        // the next case starts from the same list.
        while (controller->getTunings()->getCount() > tuningCount)
            controller->getTunings()->removeLastObject();
        controller->setToneScale(nullptr);
        manager->removeAllActions();
        arrangement->dismantle();
        arrangement.reset();
        WindowTest::TearDown();
    }
    // A click into row r of a column (row 0 at the bottom).
    void click(int32_t kind, int32_t row, int32_t flags = 0)
    {
        RKToneScaleKeyView* column = controller->getKeyColumn(kind);
        ASSERT_NE(column, nullptr);
        const float h = column->getFrame().size.height / 12.0f;
        manager->openNewUndoFrame();
        column->mouseDown(5, column->getFrame().size.height - (row + 0.5f) * h, flags, 1);
        manager->closeCurrentFrame();
    }
    void perform(const char* name, GNControl* sender)
    {
        manager->openNewUndoFrame();
        GNAction* action = GNAction::createWithName(GNString::createWithCString(name));
        action->setSender(sender);
        controller->performAction(action);
        manager->closeCurrentFrame();
    }
    std::vector<int32_t> usedSteps()
    {
        std::vector<int32_t> used;
        for (int32_t i = 0; i < 12; ++i)
            if (scale->getScaleUsedNotesAtIndex(i))
                used.push_back(i);
        return used;
    }

    RKToneScaleController* controller = nullptr;
    int32_t tuningCount = 0;
    RKToneScale* scale = nullptr;
    GNRef<SVArrangement> arrangement;
    GNUndoManager* manager = nullptr;
};

TEST_F(ToneScaleWindow, ShowsTheWorkingScaleAndItsTemplate)
{
    EXPECT_EQ(textOf(controller->getWindow()->getTitle()), "Tone Scale");
    controller->applyTemplateAtIndex(1);  // "Minor (natural)"
    EXPECT_EQ(controller->getTemplatePopUp()->getIntValue(), 2);
    EXPECT_EQ(textOf(controller->getTemplatePopUp()->getItemTitleAtIndex(2)), "Minor (natural)");
    struct Field {
        int32_t pitchClass;
        int32_t hertz;
    };
    // The octave above middle C at the standard tuning.
    for (const Field& f : { Field { 0, 262 }, Field { 9, 440 }, Field { 11, 494 } })
        EXPECT_EQ(controller->getFrequencyField(f.pitchClass)->getIntValue(), f.hertz) << f.pitchClass;
    // The key column's tonic row is pressed and names the minor key.
    RKToneScaleKeyView* key = controller->getKeyColumn(RKToneScaleKeyView::KindKey);
    EXPECT_TRUE(key->isRowPressed(scale->getKeyBaseNote()));
    const std::string minor = textOf(key->getRowTitle(scale->getKeyBaseNote()));
    ASSERT_FALSE(minor.empty());
    EXPECT_EQ(minor.back(), 'm');
    controller->applyTemplateAtIndex(0);  // "Major"
    EXPECT_EQ(controller->getTemplatePopUp()->getIntValue(), 1);
    EXPECT_EQ(textOf(key->getRowTitle(scale->getKeyBaseNote())) + "m", minor);
}

// The key column redrawn on its own, as choosing a template from the pop-up
// redraws it without the rest of the window (no other control has set a
// font in that context): every row still shows its note name, whatever the
// template and the key.
TEST_F(ToneScaleWindow, TheKeyColumnRedrawnAloneNamesEveryRow)
{
    struct Case {
        int32_t templateIndex;
        int32_t keyBaseNote;
    };
    const Case cases[] = {
        { 1, 0 },   // "Minor (natural)" on C
        { 0, 9 },   // "Major" on A
        { 5, 6 },   // "Dorian" on F#
        { 11, 3 },  // "Major Pentatonic" on Eb
    };
    GNRef<GNLocale> previousLocale(GNLocale::getCurrentLocale());
    GNLocale::setCurrentLocale(englishToneTitleLocale());
    // The column alone in a window of its own.
    GNWindow* window = makeTopLevelWindow(70, 332);
    GNOwned<RKToneScaleKeyView> key = RKToneScaleKeyView::allocAndInit();
    key->setFrame(10, 10, 50, 312);
    key->setController(controller);
    key->setKind(RKToneScaleKeyView::KindKey);
    key->setEnabled(true);
    window->addView(key.get());
    window->makeKeyAndOrderFront();
    dispatchPending();
    const float h = 312.0f / 12.0f;
    // Dark pixels inside the middle of the row's button, away from its edges.
    const auto darkPixelsOfRow = [&](PlatformSurface& pixels, int32_t row) {
        int32_t dark = 0;
        const GNPoint origin = key->convertPointToWindow(GNPoint { 0, 312.0f - (row + 1) * h });
        for (int32_t y = static_cast<int32_t>(origin.y) + 5; y < static_cast<int32_t>(origin.y + h) - 10; ++y)
            for (int32_t x = static_cast<int32_t>(origin.x) + 8; x < static_cast<int32_t>(origin.x) + 42; ++x) {
                const uint32_t pixel = pixels.getPixel(x, y);
                dark += ((pixel >> 16) & 0xFF) < 0x50 && ((pixel >> 8) & 0xFF) < 0x50 && (pixel & 0xFF) < 0x50 ? 1 : 0;
            }
        return dark;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "template " << c.templateIndex << " key " << c.keyBaseNote);
        scale->transposeKeyToBaseNote(c.keyBaseNote);
        controller->applyTemplateAtIndex(c.templateIndex);
        key->display();
        std::shared_ptr<PlatformSurface> pixels = pixelsOfWindow(window->getWindowHandle());
        for (int32_t row = 0; row < 12; ++row) {
            ASSERT_FALSE(textOf(key->getRowTitle(row)).empty()) << row;
            EXPECT_GT(darkPixelsOfRow(*pixels, row), 0) << "row " << row << " shows no name";
        }
    }
    key->setController(nullptr);
    window->orderOut();
    window->release();
    GNLocale::setCurrentLocale(previousLocale);
}

TEST_F(ToneScaleWindow, KeyboardClicksEditTheKeyAndTheMode)
{
    // Tonic D, then with Shift the relative minor first.
    click(RKToneScaleKeyView::KindKey, 2);
    EXPECT_EQ(scale->getKeyBaseNote(), 2);
    EXPECT_FALSE(scale->isMinor());
    EXPECT_EQ(textOf(manager->getUndoMenuItemTitle()), "Undo Editing Tone Scale");
    EXPECT_EQ(scale->getDefinitionState(), 2);
    click(RKToneScaleKeyView::KindKey, 9, GNKeyFlagShift);
    EXPECT_EQ(scale->getKeyBaseNote(), 9);
    EXPECT_TRUE(scale->isMinor());

    controller->toggleEditView();
    ASSERT_TRUE(controller->isEditPartShown());
    EXPECT_EQ(controller->getWindow()->getContentSize().width, 380);
    // Down to one step of the mode, which stays.
    controller->applyTemplateAtIndex(11);  // "Major Pentatonic": 0 2 4 7 9
    ASSERT_EQ(usedSteps(), (std::vector<int32_t> { 0, 2, 4, 7, 9 }));
    for (int32_t step : { 2, 4, 7, 9, 0 })
        click(RKToneScaleKeyView::KindScaleSteps, step);
    EXPECT_EQ(usedSteps(), (std::vector<int32_t> { 0 }));
    click(RKToneScaleKeyView::KindScaleSteps, 5);
    EXPECT_EQ(usedSteps(), (std::vector<int32_t> { 0, 5 }));
    click(RKToneScaleKeyView::KindReference, 4);
    EXPECT_EQ(controller->getReferenceNote(), 4);
    controller->toggleEditView();
    EXPECT_EQ(controller->getKeyColumn(RKToneScaleKeyView::KindScaleSteps), nullptr);
    EXPECT_EQ(controller->getWindow()->getContentSize().width, 120);
}

TEST_F(ToneScaleWindow, TypedFrequencyAndOffsetRetuneTheScale)
{
    GNControl* a = controller->getFrequencyField(9);
    a->setIntValue(442);
    perform("SVTakeCurrentScaleFreqAction", a);
    EXPECT_NEAR(scale->getTuningOffset(), 1200.0 * std::log2(442.0 / 440.0), 0.05);
    EXPECT_EQ(a->getIntValue(), 442);
    controller->getOffsetField()->setIntValue(-30);
    perform("SVToneScaleTakeCentOffsetAction", controller->getOffsetField());
    EXPECT_FLOAT_EQ(scale->getTuningOffset(), -30.0f);
    EXPECT_EQ(controller->getFrequencyField(9)->getIntValue(), 432);
    manager->undo();
    EXPECT_NEAR(scale->getTuningOffset(), 1200.0 * std::log2(442.0 / 440.0), 0.05);
}

// The edit part's relation fields on equal temperament: a step typed into
// its scale-relation field is taken only while at least 10 cents from both
// neighbours (the octave wraps at steps 0 and 11), else the field shows the
// step's cents again; a note relation typed against the reference note moves
// its step by the difference. Each edit is one undo step.
TEST_F(ToneScaleWindow, RelationFieldsMoveAStepBetweenItsNeighbours)
{
    controller->toggleEditView();
    ASSERT_NE(controller->getScaleRelationField(1), nullptr);
    controller->applyTuning(static_cast<RKToneScale*>(controller->getTunings()->getObjectAtIndex(0)), false);
    controller->updateControls();
    struct Case {
        const char* action;
        int32_t tag;
        int32_t typed;
        int32_t step;
        float cents;  // of the step afterwards
    };
    const Case cases[] = {
        { "SVTakeScaleRelationCentAction", 1, 50, 1, 50.0f },        // between 10 and 190
        { "SVTakeScaleRelationCentAction", 1, 195, 1, 100.0f },      // within 10 of step 2
        { "SVTakeScaleRelationCentAction", 1, 5, 1, 100.0f },        // within 10 of step 0
        { "SVTakeScaleRelationCentAction", 1, 10, 1, 10.0f },        // exactly 10 from step 0
        { "SVTakeScaleRelationCentAction", 0, -95, 0, 0.0f },        // wraps to step 11 - 1200
        { "SVTakeScaleRelationCentAction", 0, -85, 0, -85.0f },
        { "SVTakeScaleRelationCentAction", 11, 1195, 11, 1100.0f },  // wraps to step 0 + 1200
        { "SVTakeScaleRelationCentAction", 11, 1185, 11, 1185.0f },
        { "SVTakeNoteRelationChangeAction", 1, 120, 1, 120.0f },     // moved by +20
        { "SVTakeNoteRelationChangeAction", 4, 350, 4, 350.0f },     // moved by -50
        { "SVTakeNoteRelationChangeAction", 2, 95, 2, 200.0f },      // would pass step 1
    };
    // Reference note C: the note relations are the pitch classes' cents.
    click(RKToneScaleKeyView::KindReference, 0);
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(controller->getNoteRelationField(i)->getIntValue(), 100 * i) << i;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + std::to_string(c.tag) + " " + std::to_string(c.typed));
        GNControl* field = std::string(c.action) == "SVTakeScaleRelationCentAction"
            ? controller->getScaleRelationField(c.tag)
            : controller->getNoteRelationField(c.tag);
        field->setIntValue(c.typed);
        perform(c.action, field);
        EXPECT_FLOAT_EQ(scale->getScaleNoteCentAtIndex(c.step), c.cents);
        EXPECT_EQ(controller->getScaleRelationField(c.step)->getIntValue(), static_cast<int32_t>(std::round(c.cents)));
        EXPECT_EQ(scale->getDefinitionState(), 2);
        manager->undo();
        EXPECT_FLOAT_EQ(scale->getScaleNoteCentAtIndex(c.step), 100.0f * static_cast<float>(c.step));
    }
    // Measured from the reference note E the relations turn round the octave.
    click(RKToneScaleKeyView::KindReference, 4);
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(controller->getNoteRelationField(i)->getIntValue(), 100 * ((i + 8) % 12)) << i;
}

// 262 Hz typed for C sets the offset to about +2.48 cents; the octave above
// middle C then reads as rounded hertz of the shifted equal temperament.
TEST_F(ToneScaleWindow, ATypedFrequencyShowsTheShiftedOctave)
{
    GNControl* c = controller->getFrequencyField(0);
    c->setIntValue(262);
    perform("SVTakeCurrentScaleFreqAction", c);
    EXPECT_NEAR(scale->getTuningOffset(), 2.48, 0.01);
    const int32_t expected[12] = { 262, 278, 294, 312, 330, 350, 371, 393, 416, 441, 467, 495 };
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(controller->getFrequencyField(i)->getIntValue(), expected[i]) << i;
}

// The tuning pop-up applies a tuning's cents; with "Tuning only" off also
// its key, mode and offset. A user tuning made by "New" takes a typed name
// in the pop-up and the scale; a built-in tuning keeps its name.
TEST_F(ToneScaleWindow, TuningsApplyAndUserTuningsTakeTheirNames)
{
    controller->toggleEditView();
    GNPopUpButton* tunings = controller->getTuningPopUp();
    ASSERT_NE(tunings, nullptr);
    ASSERT_NE(controller->getTuningOnlySwitch(), nullptr);
    EXPECT_EQ(controller->getTuningOnlySwitch()->getIntValue(), 1);
    click(RKToneScaleKeyView::KindKey, 2);
    controller->applyTemplateAtIndex(1);  // D minor
    controller->getOffsetField()->setIntValue(-30);
    perform("SVToneScaleTakeCentOffsetAction", controller->getOffsetField());
    auto* pythagorean = static_cast<RKToneScale*>(controller->getTunings()->getObjectAtIndex(1));
    ASSERT_NE(pythagorean->getKeyBaseNote(), 2);
    struct Case {
        int32_t tuningOnly;
        int32_t keyBase;
        float offset;
        const char* name;
    };
    const Case cases[] = {
        { 1, 2, -30.0f, "Pythagorean" },                            // the key and offset stay
        { 0, pythagorean->getKeyBaseNote(), 0.0f, "Pythagorean" },  // everything of the tuning
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tuningOnly);
        controller->getTuningOnlySwitch()->setIntValue(c.tuningOnly);
        tunings->selectItemAtIndex(1);
        perform("SVTakeScaleTypeAction", tunings);
        EXPECT_NEAR(scale->getScaleNoteCentAtIndex(7), 701.955f, 0.001f);
        EXPECT_EQ(scale->getScaleBaseNote(), 6);
        EXPECT_EQ(scale->getKeyBaseNote(), c.keyBase);
        EXPECT_FLOAT_EQ(scale->getTuningOffset(), c.offset);
        EXPECT_EQ(textOf(controller->getNameField()->getStringValue()), c.name);
        EXPECT_EQ(scale->hasSameScaleUsedNotes(pythagorean), c.tuningOnly == 0);
    }

    const int32_t before = tunings->getItemCount();
    perform("SVNewCustomScaleAction", nullptr);
    ASSERT_EQ(tunings->getItemCount(), before + 1);
    EXPECT_EQ(textOf(scale->getScaleName()), textOf(tunings->getItemTitleAtIndex(before)));
    EXPECT_NE(textOf(scale->getScaleName()), "Pythagorean");
    struct Rename {
        int32_t item;
        const char* typed;
        const char* itemTitle;  // afterwards
    };
    for (const Rename& r : { Rename { before, "Mine", "Mine" }, Rename { 0, "Not Equal", "Equal Temperament" } }) {
        SCOPED_TRACE(r.typed);
        tunings->selectItemAtIndex(r.item);
        controller->getNameField()->setStringValue(GNString::createWithCString(r.typed));
        perform("SVTakeCustomScaleNameAction", controller->getNameField());
        EXPECT_EQ(textOf(tunings->getItemTitleAtIndex(r.item)), r.itemTitle);
        EXPECT_EQ(textOf(static_cast<RKToneScale*>(controller->getTunings()->getObjectAtIndex(r.item))->getScaleName()),
            r.itemTitle);
    }
    EXPECT_EQ(textOf(scale->getScaleName()), "Mine");
}

// "Open" reads the chosen files in name order, ignoring case, and skips an
// unreadable one; two files of one name become that name and name_1; the
// last one read is applied. "Save" writes the working scale where the save
// panel says, or alerts when it cannot.
TEST_F(ToneScaleWindow, TuningFilesAreOpenedInNameOrderAndSaved)
{
    namespace fs = std::filesystem;
    PlatformDialogs* dialogs = PlatformDialogs::useBackend("headless");
    ASSERT_NE(dialogs, nullptr);
    TemporaryFolder folder;
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "b");
    const auto scala = [](const fs::path& path, const char* fifth) {
        std::ofstream(path) << "! tuning\nA tuning\n 12\n 16/15\n 9/8\n 6/5\n 5/4\n 4/3\n 45/32\n " << fifth
                            << "\n 8/5\n 5/3\n 16/9\n 15/8\n 2/1\n";
    };
    scala(folder / "b" / "Just.scl", "3/2");
    scala(folder / "a" / "Just.scl", "3/2");
    scala(folder / "Zed.scl", "3/2");
    scala(folder / "arc.scl", "40/27");
    std::ofstream(folder / "a" / "junk.scl") << "no scale";
    controller->toggleEditView();
    const int32_t before = controller->getTunings()->getCount();
    dialogs->scriptAnswer(PlatformFileChooserAnswer { true,
        { (folder / "Zed.scl").string(), (folder / "b" / "Just.scl").string(), (folder / "a" / "junk.scl").string(),
            (folder / "a" / "Just.scl").string(), (folder / "arc.scl").string() } });
    manager->openNewUndoFrame();
    controller->performAction(GNAction::createWithName(GNString::createWithCString("SVOpenScaleAction")));
    manager->closeCurrentFrame();
    std::vector<std::string> added;
    for (int32_t i = before; i < controller->getTunings()->getCount(); ++i)
        added.push_back(textOf(static_cast<RKToneScale*>(controller->getTunings()->getObjectAtIndex(i))->getScaleName()));
    EXPECT_EQ(added, (std::vector<std::string> { "arc", "Just", "Just_1", "Zed" }));
    EXPECT_EQ(controller->getTuningPopUp()->getItemCount(), controller->getTunings()->getCount());
    EXPECT_EQ(textOf(scale->getScaleName()), "Zed");
    EXPECT_NEAR(scale->getScaleNoteCentAtIndex(7), 701.955f, 0.01f);
    EXPECT_EQ(textOf(manager->getUndoMenuItemTitle()), "Undo Editing Tone Scale");

    struct Save {
        bool chosen;
        fs::path path;
        std::vector<std::string> alerts;
    };
    std::ofstream(folder / "file") << "a file, not a folder";
    const Save saves[] = {
        { false, {}, {} },                                                                         // cancelled
        { true, folder / "mine.sts", {} },                                                         // written
        { true, folder / "file" / "mine.sts", { "Writing tone scale failed for any reason." } },  // no folder
    };
    for (const Save& c : saves) {
        SCOPED_TRACE(c.path.string());
        dialogs->scriptAnswer(PlatformFileChooserAnswer { c.chosen, { c.path.string() } });
        const std::vector<std::string> alerts = AlertAnswerer::messagesDuring(0, [&] {
            controller->performAction(GNAction::createWithName(GNString::createWithCString("SVSaveScaleAction")));
        });
        EXPECT_EQ(alerts, c.alerts);
        if (c.chosen && c.alerts.empty()) {
            RKToneScale* read = RKToneScale::createFromFile(posixFilePath(c.path));
            ASSERT_NE(read, nullptr);
            EXPECT_TRUE(read->hasEqualTuning(scale));
            EXPECT_EQ(textOf(read->getScaleName()), "Zed");
        }
    }
}

} // namespace

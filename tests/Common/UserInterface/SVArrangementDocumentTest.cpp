// The arrangement document in an application on the headless display: new
// documents, sound files opened as imports, arrangement files saved, opened
// again and reverted, and the errors of files that cannot be read. Sound
// files are phrases rendered at 100 and 120 bpm; the alerts of the
// arrangement file and the panels answer from a script.
#include "Common/UserInterface/SVArrangementDocument.h"
#include "tests/Common/UserInterface/ImportPanelAnswer.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVArrangeVertiRulerView.h"
#include "Common/UserInterface/SVArrangementController.h"
#include "Common/UserInterface/SVArrangementView.h"
#include "Common/UserInterface/SVEditorController.h"
#include "Common/UserInterface/SVEditorHorizRulerView.h"
#include "Common/UserInterface/SVEditorView.h"
#include "Common/UserInterface/SVInsertTrackController.h"
#include "Common/UserInterface/SVHorizScrollerOverview.h"
#include "Common/UserInterface/SVScoreNoteView.h"
#include "Common/UserInterface/SVVertiScrollerOverview.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNUndoStackFrame.h"
#include "GNUserInterface/GNAction.h"
#include "tests/support/AlertAnswerer.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNScroller.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDialogs.h"
#include "Platform/PlatformProcess.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/DocumentFileHelpers.h"
#include "tests/support/RestPhrases.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/UserFoldersScope.h"
#include "tools/OVPhraseSynthesizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The file's bytes; empty when there is none.
std::string bytesOfFile(const std::string& path)
{
    return bytesOf(GNData::createWithContentsOfFilePath(::pathOf(path)));
}

// What the arrangement file showed, "title: message" each.
std::vector<std::string> gAlerts;

int32_t recordedAlert(GNString* title, GNString* message, GNList*)
{
    gAlerts.push_back(std::string(title ? title->getCString() : "") + ": " + (message ? message->getCString() : ""));
    return 0;
}

} // namespace

// The editor's documents: new ones are arrangement documents; a revert is
// answered from the script (0 reverts).
class ArrangementsApplication : public GNApplication {
    GN_DECLARE_CLASS(ArrangementsApplication)
public:
    GNDocument* createNewDocument() override { return SVArrangementDocument::create(); }
    int32_t askToRevertDocument(GNDocument*) override
    {
        ++revertQuestions;
        return revertAnswer;
    }
    int32_t revertAnswer = 0;
    int revertQuestions = 0;
};

GN_DEFINE_CLASS(ArrangementsApplication, GNApplication) { }

// An editor controller that counts the notifications it is handed, by name.
class CountingEditorController : public SVEditorController {
    GN_DECLARE_CLASS(CountingEditorController)
public:
    void handleNotification(GNNotification* notification) override
    {
        handled.push_back(notification->getName()->getCString());
        SVEditorController::handleNotification(notification);
    }
    std::vector<std::string> handled;
};

GN_DEFINE_CLASS(CountingEditorController, SVEditorController) { }

namespace {

// A phrase's notes as the detection should find them: onsets in seconds.
struct PhraseCase {
    const char* name;
    double tempo;
    uint32_t seed;
};

const PhraseCase kPhrases[] = {
    { "Steps100", 100.0, 11 },  // slower than the default tempo map
    { "Steps120", 120.0, 23 },  // the default tempo
};

class ArrangementDocumentTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return ArrangementsApplication::allocAndInit().detach(); }
    ArrangementsApplication* app() { return static_cast<ArrangementsApplication*>(application); }

    void SetUp() override
    {
        WindowTest::SetUp();
        dialogs = PlatformDialogs::useBackend("headless");
        ASSERT_NE(dialogs, nullptr);
        dialogs->clearRequests();
        GNApplicationInitialize(application, 1);
        SVSourceWavePool::getSharedInstance()->setInteractive(false);
        SVArrangementFile::setAlertFunction(&recordedAlert);
        gAlerts.clear();
    }

    void TearDown() override
    {
        GNRef<GNList> documents = GNList::createWithList(application->getDocuments());
        for (int32_t i = 0; i < documents->getCount(); ++i)
            closeDocument(static_cast<GNDocument*>(documents->getObjectAtIndex(i)));
        SVArrangementFile::setAlertFunction(nullptr);
        SVArrangementFile::setMaximumTrackCount(999999);
        SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
        while (pool->getSourceWaves()->getCount() > 0)
            pool->removeSourceWave(static_cast<SVSourceWave*>(pool->getSourceWaves()->getLastObject()));
        WindowTest::TearDown();
    }

    GNFilePath* fileAt(const std::string& name) { return ::pathOf(folders.pathOf(name)); }

    // The phrase rendered into "<name>.wav"; its truth.
    OVPhrase writePhrase(const PhraseCase& c)
    {
        RestPhraseRecipe recipe { c.name, c.tempo, { 57, 60, 64, 67 }, c.seed };
        recipe.noteCount = 5;
        recipe.shortestRest = 0.15;
        OVPhrase phrase = makeRestPhrase(recipe);
        writeFloatWave(folders.pathOf(std::string(c.name) + ".wav"), OVPhraseSynthesizer::render(phrase),
            phrase.sampleRate);
        return phrase;
    }

    // The document the application opened for the file, or null.
    SVArrangementDocument* open(const std::string& name)
    {
        GNFilePath* path = fileAt(name);
        const int32_t before = application->getDocuments()->getCount();
        if (!application->openDocumentAtPath(path) || application->getDocuments()->getCount() != before + 1)
            return nullptr;
        return dynamic_cast<SVArrangementDocument*>(application->getDocuments()->getLastObject());
    }

    // As its last window closes: the arrangement lets go of what it holds.
    static void closeDocument(GNDocument* document)
    {
        GNRef<GNDocument> keep(document);
        document->closeAllWindows();
        document->close();
    }

    static GNAction* actionNamed(const char* name) { return GNAction::createWithName(str(name)); }

    // The document saved through the save panel under the name.
    void saveAs(SVArrangementDocument* document, const std::string& name)
    {
        dialogs->scriptAnswer({ true, { folders.pathOf(name) } });
        document->performAction(actionNamed("GNSaveDocumentAs"));
    }

    // Every melody's tonal notes (silence and noise left out): start (ms)
    // and pitch (cents) of each.
    static std::vector<std::pair<long, long>> notesOf(SVArrangement* arrangement)
    {
        std::vector<std::pair<long, long>> notes;
        GNList* melodies = arrangement->getMelodiesWithNotes();
        for (int32_t m = 0; m < melodies->getCount(); ++m) {
            GNList* list = static_cast<SVMelody*>(melodies->getObjectAtIndex(m))->getNotes();
            for (int32_t i = 0; i < list->getCount(); ++i) {
                auto* note = static_cast<SVMelodyNote*>(list->getObjectAtIndex(i));
                if (note->getNoteType() != 0)
                    continue;
                notes.emplace_back(std::lround(note->getStartTime() * 1000), std::lround(note->getPitch()));
            }
        }
        return notes;
    }

    UserFoldersScope folders;
    PlatformDialogs* dialogs = nullptr;
};

TEST_F(ArrangementDocumentTest, ANewDocumentHoldsEmptyTracksUpToTheMaximum)
{
    const struct {
        int32_t maximum;
        int32_t tracks;
    } cases[] = {
        { 999999, 8 },
        { 16, 8 },
        { 5, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maximum);
        SVArrangementFile::setMaximumTrackCount(c.maximum);
        SVArrangementDocument* document = SVArrangementDocument::create();
        SVArrangement* arrangement = document->getArrangement();
        ASSERT_NE(arrangement, nullptr);
        EXPECT_EQ(arrangement->getTrackCount(), c.tracks);
        EXPECT_EQ(arrangement->getMelodiesWithNotes()->getCount(), 0);
        EXPECT_EQ(document->getUndoManager(), arrangement->getUndoManager());
        EXPECT_NE(document->getUndoManager(), nullptr);
        EXPECT_EQ(document->getFilePath(), nullptr);
        EXPECT_TRUE(document->getFileType()->getExtensions()->containsObject(str("sar")));
        EXPECT_FALSE(document->isNoteAdaptionToTempoActive());
        closeDocument(document);
    }
}

// "Insert Empty Tracks..." runs the insert-tracks panel on the document's
// arrangement while it holds fewer than the most tracks; OK inserts as one
// undo step, cancel inserts nothing.
TEST_F(ArrangementDocumentTest, TheAddTrackActionRunsTheInsertTracksPanel)
{
    const std::string program = PlatformProcess::getProgramPath();
    GNUIDLoader::addSearchPath(
        GNFilePath::createWithPosixPath(str((program.substr(0, program.rfind('/')) + "/Resources").c_str())));
    SVInsertTrackController* panel = SVInsertTrackController::getSharedInstance();
    if (!panel->getWindow())
        panel->createWindow();
    panel->getNumberField()->setIntValue(3);
    panel->getPositionMatrix()->setIntValue(SVInsertTrackController::PlaceEnd);

    SVArrangementFile::setMaximumTrackCount(8);
    SVArrangementDocument* full = SVArrangementDocument::create();
    EXPECT_FALSE(full->validateAction(str("SVAddTrackAction")));
    full->performAction(actionNamed("SVAddTrackAction"));
    EXPECT_EQ(full->getArrangement()->getTrackCount(), 8);
    closeDocument(full);

    SVArrangementFile::setMaximumTrackCount(999999);
    struct Case {
        const char* what;
        void (*answer)(void*);
        int32_t tracks;
    } const cases[] = {
        { "Cancel", [](void* p) { static_cast<SVInsertTrackController*>(p)->performCancel(nullptr); }, 8 },
        { "OK", [](void* p) { static_cast<SVInsertTrackController*>(p)->performOK(nullptr); }, 11 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SVArrangementDocument* document = SVArrangementDocument::create();
        EXPECT_TRUE(document->validateAction(str("SVAddTrackAction")));
        GNUndoManager* manager = document->getUndoManager();
        manager->removeAllActions();
        manager->openNewUndoFrame();
        GNTimer::scheduledTimerWithFunction(c.answer, panel, 0, false);
        document->performAction(actionNamed("SVAddTrackAction"));
        manager->closeCurrentFrame();
        // The tracks are added where the user sees them.
        EXPECT_NE(document->getArrangementController(), nullptr);
        EXPECT_EQ(document->getArrangement()->getTrackCount(), c.tracks);
        EXPECT_EQ(manager->getUndoFrameCount(), c.tracks > 8 ? 1 : 0);
        if (c.tracks > 8)
            EXPECT_EQ(textOf(manager->getTopUndoFrame()->getTitle()), "Insert Tracks");
        closeDocument(document);
    }
}

// The arrangement view of a document's window opens a row's melody in the
// document's note editor: a new one the first time, the same one after.
TEST_F(ArrangementDocumentTest, TheArrangementViewOpensRowsInTheNoteEditor)
{
    SVArrangementDocument* document = SVArrangementDocument::create();
    GNOwned<GNWindowController> controller = GNWindowController::allocAndInit();
    document->addWindowController(controller.get());
    GNWindow* window = makeTopLevelWindow(400, 300);
    window->setWindowController(controller.get());
    SVArrangementView* view = SVArrangementView::create();
    window->addView(view);
    view->setArrangement(document->getArrangement());
    auto editors = [&] {
        int32_t count = 0;
        GNList* controllers = document->getWindowControllers();
        for (int32_t i = 0; i < controllers->getCount(); ++i)
            count += dynamic_cast<SVEditorController*>(controllers->getObjectAtIndex(i)) ? 1 : 0;
        return count;
    };
    view->openEditorForMelody(nullptr, nullptr);
    EXPECT_EQ(editors(), 0);
    view->openEditorForMelody(document->getArrangement()->getTrackAtIndex(2)->getMelody(), nullptr);
    EXPECT_EQ(editors(), 1);
    view->openEditorForMelody(document->getArrangement()->getTrackAtIndex(3)->getMelody(), nullptr);
    EXPECT_EQ(editors(), 1);
    view->setArrangement(nullptr);
    window->setWindowController(nullptr);
    window->orderOut();
    window->release();
    closeDocument(document);
}

// A rendered phrase opened as a document: its detected notes stand in the
// first track, where the phrase has them, and the document has no file, so
// that saving never writes over the sound file.
TEST_F(ArrangementDocumentTest, OpeningASoundFileImportsItsNotesIntoANewUntitledDocument)
{
    for (const PhraseCase& c : kPhrases) {
        SCOPED_TRACE(c.name);
        const OVPhrase phrase = writePhrase(c);
        const std::string wave = folders.pathOf(std::string(c.name) + ".wav");
        const std::string bytes = bytesOfFile(wave);
        SVArrangementDocument* document = open(std::string(c.name) + ".wav");
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->getFilePath(), nullptr);
        EXPECT_FALSE(document->isDocumentEdited());
        SVArrangement* arrangement = document->getArrangement();
        ASSERT_EQ(arrangement->getMelodiesWithNotes()->getCount(), 1);
        EXPECT_EQ(arrangement->getTrackAtIndex(0)->getMelody(), arrangement->getMelodiesWithNotes()->getObjectAtIndex(0));
        const auto notes = notesOf(arrangement);
        ASSERT_FALSE(notes.empty());
        EXPECT_NEAR(static_cast<double>(notes.size()), static_cast<double>(phrase.notes.size()), 1.0);
        // The first note starts near the phrase's first onset, at its pitch.
        EXPECT_NEAR(notes.front().first, phrase.notes.front().onset * 1000, 50);
        EXPECT_NEAR(notes.front().second, phrase.notes.front().midiPitch * 100.0, 50);

        // Saving asks where the arrangement goes; cancelled, nothing is written.
        dialogs->clearRequests();
        dialogs->scriptAnswer({ false, {} });
        document->performAction(actionNamed("GNSaveDocument"));
        ASSERT_FALSE(dialogs->getRequests().empty());
        EXPECT_EQ(dialogs->getRequests().back().mode, PlatformFileChooserMode::Save);
        EXPECT_EQ(document->getFilePath(), nullptr);
        EXPECT_EQ(bytesOfFile(wave), bytes);
        closeDocument(document);
    }
}

// A sound file opened alone gets the note editor window on its melody: the
// editor in a scroll view 12 pixels below the window's top, with both
// rulers on the document's arrangement; the key window's editor is first
// responder and follows playback; closing the window takes the reps down
// and lets the arrangement go.
TEST_F(ArrangementDocumentTest, OpeningASoundFileOpensTheNoteEditorWindowOnItsMelody)
{
    const PhraseCase& c = kPhrases[0];
    writePhrase(c);
    SVArrangementDocument* document = open(std::string(c.name) + ".wav");
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->getWindowControllers()->getCount(), 1);
    auto* controller = dynamic_cast<SVEditorController*>(document->getWindowControllers()->getObjectAtIndex(0));
    ASSERT_NE(controller, nullptr);
    SVEditorView* editor = controller->getEditorView();
    ASSERT_NE(editor, nullptr);
    SVArrangement* arrangement = document->getArrangement();
    SVMelody* melody = static_cast<SVMelody*>(arrangement->getMelodiesWithNotes()->getLastObject());
    EXPECT_EQ(editor->getArrangement(), arrangement);
    EXPECT_EQ(editor->getDocument(), document);
    EXPECT_EQ(editor->getToneScale(), arrangement->getToneScale());
    EXPECT_EQ(editor->getCurrentMelody(), melody);
    EXPECT_EQ(editor->getRootReps()->getCount(), 1);
    EXPECT_EQ(controller->getTimeRuler()->getArrangement(), arrangement);

    GNWindow* window = controller->getWindow();
    ASSERT_NE(window, nullptr);
    // No file of its own yet: the untitled arrangement, and the melody's name.
    const std::string title = window->getTitle()->getCString();
    EXPECT_EQ(title.rfind("Untitled Arrangement", 0), 0u) << title;
    if (melody->getName())
        EXPECT_EQ(title, std::string("Untitled Arrangement - ") + melody->getName()->getCString());
    window->makeKeyAndOrderFront();
    dispatchPending();
    auto* scrollView = dynamic_cast<GNScrollView*>(editor->getEnclosingScrollView());
    ASSERT_NE(scrollView, nullptr);
    // Under the tool bar's row (12 + 20 + 12).
    EXPECT_EQ(scrollView->getFrame().origin.y, 44);
    EXPECT_EQ(scrollView->getFrame().size.width, window->getContentSize().width + 2);
    EXPECT_NE(dynamic_cast<SVEditorHorizRulerView*>(scrollView->getHorizontalRulerView()), nullptr);
    EXPECT_NE(scrollView->getVerticalRulerView(), nullptr);
    EXPECT_EQ(window->getFirstResponder(), editor);
    EXPECT_TRUE(editor->isActive());

    GNRef<SVEditorView> kept = editor;
    GNRef<SVEditorHorizRulerView> ruler = controller->getTimeRuler();
    controller->close();
    EXPECT_EQ(kept->getRootReps()->getCount(), 0);
    EXPECT_FALSE(kept->isActive());
    EXPECT_EQ(ruler->getArrangement(), nullptr);
}

// A document without notes opens no editor by itself; one made for it shows
// the first (empty) melody and raises nothing.
TEST_F(ArrangementDocumentTest, AnEditorOnAnArrangementWithoutNotesShowsNone)
{
    GNRef<SVArrangementDocument> document = SVArrangementDocument::create();
    // A new document opens in its arrangement window.
    document->makeWindowControllers();
    EXPECT_EQ(document->getWindowControllers()->getCount(), 1);
    EXPECT_NE(document->getArrangementController(), nullptr);
    EXPECT_EQ(document->getEditorController(), nullptr);
    SVEditorController* controller = document->createEditorController(nullptr);
    EXPECT_EQ(document->getEditorController(), controller);
    ASSERT_NE(controller, nullptr);
    SVEditorView* editor = controller->getEditorView();
    EXPECT_EQ(editor->getRootReps()->getCount(), 1);
    EXPECT_EQ(editor->getCurrentMelody(), document->getArrangement()->getTrackAtIndex(0)->getMelody());
    EXPECT_TRUE(editor->getSelectedNotes()->getCount() == 0);
    closeDocument(document.get());
}

// The editor window's controller hears its arrangement's tone-scale,
// time-scale, tempo, change and track-order notifications once its window
// stands; after the window closed it hears none of them.
TEST_F(ArrangementDocumentTest, TheEditorWindowObservesItsArrangementUntilItCloses)
{
    GNRef<SVArrangementDocument> document = SVArrangementDocument::create();
    SVArrangement* arrangement = document->getArrangement();
    GNOwned<CountingEditorController> controller = CountingEditorController::allocAndInit();
    document->addAndShowWindowController(controller.get());
    ASSERT_NE(controller->getWindow(), nullptr);
    const std::vector<std::string> names { "ArrangementToneScaleDidChangeNotification",
        "ArrangementTimeScaleDidChangeNotification", "ArrangementTimeScaleDidTempChangeNotification",
        "ArrangementDidChangeNotification", "ArrangementDidResortTracksNotification" };
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    for (const std::string& name : names)
        center->postNotificationWithName(str(name.c_str()), arrangement);
    center->fireQueuedNotifications();
    EXPECT_EQ(controller->handled, names);

    controller->handled.clear();
    controller->close();
    for (const std::string& name : names)
        center->postNotificationWithName(str(name.c_str()), arrangement);
    center->fireQueuedNotifications();
    EXPECT_TRUE(controller->handled.empty());
    closeDocument(document.get());
}

// The button in the rulers' corner of the note editor shows the score strip
// under the notes and hides it again; the lower edge of what the editor shows
// stays, and a new editor window opens as the last choice left it.
TEST_F(ArrangementDocumentTest, TheScoreNotesButtonTogglesTheStripAndTheChoiceIsKept)
{
    GNPreferences* preferences = useTestPreferences();
    GNString* key = GNString::createWithCString("SVDazuViewShowsScoreNotes");
    GNRef<SVArrangementDocument> document = SVArrangementDocument::create();
    SVEditorController* controller = document->createEditorController(nullptr);
    ASSERT_NE(controller, nullptr);
    SVEditorView* editor = controller->getEditorView();
    GNButton* button = controller->getScoreNotesButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(textOf(button->getActionName()), "SVToggleShowScoreNotesAction");
    EXPECT_EQ(controller->getScoreView(), nullptr);
    EXPECT_TRUE(controller->validateAction(GNString::createWithCString("SVToggleShowScoreNotesAction")));
    controller->getWindow()->makeKeyAndOrderFront();
    dispatchPending();
    // The scrollers carry the loudness and pitch miniatures over their tracks.
    auto* scrollView = dynamic_cast<GNScrollView*>(editor->getEnclosingScrollView());
    auto overviewIn = [](GNView* scroller) -> SVScrollerOverview* {
        GNList* subviews = scroller ? scroller->getSubviews() : nullptr;
        for (int32_t i = 0; subviews && i < subviews->getCount(); ++i)
            if (auto* overview = dynamic_cast<SVScrollerOverview*>(subviews->getObjectAtIndex(i)))
                return overview;
        return nullptr;
    };
    EXPECT_NE(dynamic_cast<SVHorizScrollerOverview*>(overviewIn(scrollView->getHorizontalScroller())), nullptr);
    EXPECT_NE(dynamic_cast<SVVertiScrollerOverview*>(overviewIn(scrollView->getVerticalScroller())), nullptr);
    // Taller than its clip and scrolled into the middle.
    auto* clip = scrollView->getClipView();
    editor->setFrameSize(editor->getFrame().size.width, 3000);
    clip->scrollToPoint(0, 1000);
    const GNRect before = editor->getVisibleRect();
    ASSERT_FLOAT_EQ(before.origin.y, 1000);
    GNAction* toggle = GNAction::createWithName(GNString::createWithCString("SVToggleShowScoreNotesAction"));

    controller->performAction(toggle);
    dispatchPending();
    SVScoreNoteView* strip = controller->getScoreView();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->getDazuView(), editor);
    EXPECT_EQ(editor->getScoreNoteView(), strip);
    EXPECT_EQ(strip->getMelody(), editor->getCurrentMelody());
    EXPECT_EQ(strip->getFrame().size.height, SVScoreNoteView::kHeight);
    EXPECT_TRUE(preferences->getBoolForKey(key));
    const GNRect shown = editor->getVisibleRect();
    EXPECT_LT(shown.size.height, before.size.height);
    EXPECT_FLOAT_EQ(shown.origin.y + shown.size.height, before.origin.y + before.size.height);

    controller->performAction(toggle);
    dispatchPending();
    EXPECT_EQ(controller->getScoreView(), nullptr);
    EXPECT_EQ(editor->getScoreNoteView(), nullptr);
    EXPECT_FALSE(preferences->getBoolForKey(key));
    const GNRect after = editor->getVisibleRect();
    EXPECT_FLOAT_EQ(after.size.height, before.size.height);
    EXPECT_FLOAT_EQ(after.origin.y + after.size.height, before.origin.y + before.size.height);
    closeDocument(document.get());

    preferences->setObjectForKey(GNNumber::createWithBool(true), key);
    GNRef<SVArrangementDocument> second = SVArrangementDocument::create();
    SVEditorController* reopened = second->createEditorController(nullptr);
    ASSERT_NE(reopened, nullptr);
    ASSERT_NE(reopened->getScoreView(), nullptr);
    EXPECT_EQ(reopened->getScoreView()->getMelody(), reopened->getEditorView()->getCurrentMelody());
    closeDocument(second.get());
}

// Saved as an arrangement file and opened again: the same tracks and notes,
// the document titled with the file and clean after the save.
TEST_F(ArrangementDocumentTest, AnArrangementSavedAsAFileOpensAgainTheSame)
{
    for (const PhraseCase& c : kPhrases) {
        SCOPED_TRACE(c.name);
        writePhrase(c);
        SVArrangementDocument* imported = open(std::string(c.name) + ".wav");
        ASSERT_NE(imported, nullptr);
        const std::string song = std::string(c.name) + ".sar";
        saveAs(imported, song);
        ASSERT_NE(imported->getFilePath(), nullptr);
        EXPECT_EQ(textOf(imported->getFilePath()->getPosixPath()), folders.pathOf(song));
        EXPECT_FALSE(imported->isDocumentEdited());
        EXPECT_EQ(bytesOfFile(folders.pathOf(song)).substr(0, 4), "GNOA");
        EXPECT_TRUE(gAlerts.empty());

        SVArrangementDocument* reopened = open(song);
        ASSERT_NE(reopened, nullptr);
        ASSERT_NE(reopened, imported);
        EXPECT_NE(reopened->getFilePath(), nullptr);
        SVArrangement* before = imported->getArrangement();
        SVArrangement* after = reopened->getArrangement();
        EXPECT_EQ(after->getTrackCount(), before->getTrackCount());
        EXPECT_EQ(notesOf(after), notesOf(before));
        EXPECT_DOUBLE_EQ(after->getTimeTrack()->getFirstBarTimeDefinition()->getTempo(),
            before->getTimeTrack()->getFirstBarTimeDefinition()->getTempo());
        closeDocument(imported);
        closeDocument(reopened);
    }
}

TEST_F(ArrangementDocumentTest, RevertReadsTheSavedArrangementAgainOnlyWhenTheUserSaysSo)
{
    const struct {
        const char* what;
        int32_t answer;
        bool reverted;
    } cases[] = {
        { "Revert", 0, true },
        { "Cancel", 1, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SVArrangementDocument* document = SVArrangementDocument::create();
        application->addDocument(document);
        saveAs(document, std::string(c.what) + ".sar");
        ASSERT_FALSE(document->isDocumentEdited());
        SVArrangement* saved = document->getArrangement();
        const int32_t tracks = saved->getTrackCount();
        saved->removeTrack(saved->getTrackAtIndex(0));
        document->getUndoManager()->closeCurrentFrame();
        ASSERT_TRUE(document->isDocumentEdited());
        ASSERT_TRUE(document->validateAction(str("performRevert")));
        app()->revertAnswer = c.answer;
        document->performAction(actionNamed("performRevert"));
        EXPECT_EQ(document->getArrangement() != saved, c.reverted);
        EXPECT_EQ(document->getArrangement()->getTrackCount(), c.reverted ? tracks : tracks - 1);
        EXPECT_EQ(document->isDocumentEdited(), !c.reverted);
        EXPECT_EQ(document->getUndoManager(), document->getArrangement()->getUndoManager());
        closeDocument(document);
    }
}

// Files that hold no arrangement or sound: nothing opens, the user reads
// why, and an open document that tries to read one stays as it was.
TEST_F(ArrangementDocumentTest, FilesThatCannotBeReadOpenNothingAndSayWhy)
{
    folders.writeFile("Good.sar", "");
    {
        SVArrangementDocument* document = SVArrangementDocument::create();
        ASSERT_TRUE(document->writeToFile(fileAt("Good.sar")));
        closeDocument(document);
    }
    const std::string good = bytesOfFile(folders.pathOf("Good.sar"));
    const struct {
        const char* name;
        std::string bytes;
        const char* alert;
    } cases[] = {
        { "Empty.sar", "", "Open Failed: " },
        { "Text.sar", "a list of songs, not a song\n", "Open Failed: " },
        { "Cut.sar", good.substr(0, good.size() / 2), "Open Failed: " },
        { "Header.sar", good.substr(0, 12), "Open Failed: " },
        { "Notes.txt", "not a sound\n", "Open: File Notes.txt cannot be opened." },
        { "Empty.wav", "", "Open: Sound file Empty.wav cannot be opened." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folders.writeFile(c.name, c.bytes);
        gAlerts.clear();
        const int32_t documents = application->getDocuments()->getCount();
        EXPECT_EQ(open(c.name), nullptr);
        EXPECT_EQ(application->getDocuments()->getCount(), documents);
        ASSERT_EQ(gAlerts.size(), 1u);
        EXPECT_EQ(gAlerts[0].substr(0, std::string(c.alert).size()), c.alert);

        // An open document keeps its arrangement and its file.
        SVArrangementDocument* document = open("Good.sar");
        ASSERT_NE(document, nullptr);
        SVArrangement* arrangement = document->getArrangement();
        EXPECT_FALSE(document->readFromFile(fileAt(c.name)));
        EXPECT_EQ(document->getArrangement(), arrangement);
        EXPECT_EQ(textOf(document->getFilePath()->getPosixPath()), folders.pathOf("Good.sar"));
        EXPECT_EQ(arrangement->getMelodiesWithNotes()->getCount(), 0);
        closeDocument(document);
    }
}

// A write that cannot replace the file reports the failure and leaves
// what stood there.
TEST_F(ArrangementDocumentTest, AWriteThatCannotReplaceTheFileFailsAndLeavesItAsItWas)
{
    SVArrangementDocument* document = SVArrangementDocument::create();
    std::filesystem::create_directory(folders.pathOf("Blocked.sar"));
    folders.writeFile("Blocked.sar/Inside.txt", "kept");
    EXPECT_FALSE(document->writeToFile(fileAt("Blocked.sar")));
    EXPECT_EQ(bytesOfFile(folders.pathOf("Blocked.sar/Inside.txt")), "kept");
    EXPECT_FALSE(document->writeToFile(fileAt("Missing Folder/Song.sar")));
    EXPECT_FALSE(std::filesystem::exists(folders.pathOf("Missing Folder")));
    EXPECT_FALSE(document->writeToFile(nullptr));
    closeDocument(document);
}

} // namespace

namespace {

// The arrangement window: its size and least size, its quantize menu, and
// the score notes it shows by the preference and keeps there when toggled.
TEST_F(ArrangementDocumentTest, TheArrangementWindowStandsAroundTheArrangementView)
{
    for (const bool shows : { false, true }) {
        SCOPED_TRACE(shows);
        GNPreferences::getSharedPreferences()->setObjectForKey(GNNumber::createWithBool(shows),
            str("SVArrangementViewShowsScoreNotes"));
        SVArrangementDocument* document = SVArrangementDocument::create();
        document->makeWindowControllers();
        SVArrangementController* controller = document->getArrangementController();
        ASSERT_NE(controller, nullptr);
        GNWindow* window = controller->getWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->getContentSize().width, 720);
        EXPECT_EQ(window->getContentSize().height, 450);
        EXPECT_EQ(window->getMinContentSize().width, 720);
        EXPECT_EQ(window->getMinContentSize().height, 350);
        SVArrangementView* view = controller->getArrangementView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->getArrangement(), document->getArrangement());
        EXPECT_EQ(controller->getTrackHeaders()->getArrangement(), document->getArrangement());
        EXPECT_EQ(view->showsScoreNotes(), shows);

        controller->performAction(actionNamed("SVToggleShowScoreNotesAction"));
        EXPECT_EQ(view->showsScoreNotes(), !shows);
        EXPECT_EQ(GNPreferences::getSharedPreferences()->getBoolForKey(str("SVArrangementViewShowsScoreNotes")), !shows);
        closeDocument(document);
    }
}

// The MIDI-send and play-algorithm inspectors show in a new arrangement
// window as the user left them, each on its own, and the menu actions show
// and hide them and keep the choice for the next window.
TEST_F(ArrangementDocumentTest, TheMidiSendAndPlayAlgorithmInspectorsShowAsTheUserLeftThem)
{
    struct Case {
        bool midiSend;
        bool playAlgo;
    };
    const Case cases[] = { { false, false }, { true, false }, { false, true }, { true, true } };
    GNPreferences* preferences = useTestPreferences();
    GNString* midiSend = str("SVInspectorMidiSend");
    GNString* playAlgo = str("SVInspectorPlayAlgo");
    GNString* midiSendKey = str("SVArrangementController_Shows_SVInspectorMidiSend");
    GNString* playAlgoKey = str("SVArrangementController_Shows_SVInspectorPlayAlgo");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.midiSend << c.playAlgo);
        preferences->setObjectForKey(GNNumber::createWithBool(c.midiSend), midiSendKey);
        preferences->setObjectForKey(GNNumber::createWithBool(c.playAlgo), playAlgoKey);
        SVArrangementDocument* document = SVArrangementDocument::create();
        document->makeWindowControllers();
        SVArrangementController* controller = document->getArrangementController();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->isShowingInspector(midiSend), c.midiSend);
        EXPECT_EQ(controller->isShowingInspector(playAlgo), c.playAlgo);
        EXPECT_EQ(controller->getInstalledInspectors()->getCount(), int32_t(c.midiSend) + int32_t(c.playAlgo));

        controller->performAction(actionNamed("SVToggleShowMidiIOAction"));
        EXPECT_EQ(controller->isShowingInspector(midiSend), !c.midiSend);
        EXPECT_EQ(controller->isShowingInspector(playAlgo), c.playAlgo);
        EXPECT_EQ(preferences->getBoolForKey(midiSendKey), !c.midiSend);
        controller->performAction(actionNamed("SVToggleShowAlgorithmAction"));
        EXPECT_EQ(controller->isShowingInspector(playAlgo), !c.playAlgo);
        EXPECT_EQ(preferences->getBoolForKey(playAlgoKey), !c.playAlgo);
        closeDocument(document);
    }
}

// An arrangement file opens in its arrangement window, titled by the file.
TEST_F(ArrangementDocumentTest, AnOpenedArrangementShowsInItsWindow)
{
    SVArrangementDocument* made = SVArrangementDocument::create();
    saveAs(made, "Song.sar");
    closeDocument(made);
    SVArrangementDocument* document = open("Song.sar");
    ASSERT_NE(document, nullptr);
    SVArrangementController* controller = document->getArrangementController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(document->getEditorController(), nullptr);
    ASSERT_NE(controller->getWindow(), nullptr);
    EXPECT_NE(textOf(controller->getWindow()->getTitle()).find("Song.sar"), std::string::npos);
    EXPECT_EQ(controller->getArrangementView()->getArrangement(), document->getArrangement());
}

// The arrangement window opens on the arrangement's current position, 36
// pixels in from the left: the view's time origin lies bars of lead-in to
// the right of its left edge, and the window once opened on that lead-in
// with the song's start at its right edge.
TEST_F(ArrangementDocumentTest, TheArrangementWindowOpensOnTheCurrentPosition)
{
    for (const double position : { 0.0, 12.5 }) {
        SCOPED_TRACE(position);
        SVArrangementDocument* document = SVArrangementDocument::create();
        document->getArrangement()->_setArrCurrentPos(position);
        document->makeWindowControllers();
        SVArrangementController* controller = document->getArrangementController();
        ASSERT_NE(controller, nullptr);
        SVArrangementView* view = controller->getArrangementView();
        ASSERT_GT(view->getXForTime(0), 100.0f);
        EXPECT_EQ(view->getVisibleRect().origin.x, std::trunc(view->getXForTime(position) - 36));
        closeDocument(document);
    }
}

// An arrangement of two rows, lower than the window: the view is as high
// as its clip view whenever the window is laid out, and shows its rows from
// the top. It kept the height the clip had before its scrollers and rulers
// took their room and scrolled by the difference at the first click.
TEST_F(ArrangementDocumentTest, AFewRowsShowFromTheTopAndDoNotScroll)
{
    SVArrangementFile::setMaximumTrackCount(2);
    SVArrangementDocument* document = SVArrangementDocument::create();
    document->makeWindowControllers();
    SVArrangementController* controller = document->getArrangementController();
    ASSERT_NE(controller, nullptr);
    SVArrangementView* view = controller->getArrangementView();
    ASSERT_EQ(view->getRowCount(), 2);
    const float clipHeight = view->getSuperview()->getBounds().size.height;
    ASSERT_GT(clipHeight, float(view->getRowBottom(view->getRowTrack(1))));
    EXPECT_EQ(view->getFrame().size.height, clipHeight);
    EXPECT_EQ(view->getVisibleRect().origin.y, 0);
    controller->getTrackHeaders()->mouseDown(20, 100, 0, 1);
    controller->getTrackHeaders()->mouseUp(20, 100, 0);
    EXPECT_EQ(view->getVisibleRect().origin.y, 0);
    // The MIDI-send and play-algorithm inspectors shown above the rulers
    // take room from the clip, and give it back when hidden: the rows still
    // show from the top (the view kept its height, and keeping its lower
    // edge in place scrolled them out of sight).
    for (const char* action : { "SVToggleShowMidiIOAction", "SVToggleShowAlgorithmAction",
             "SVToggleShowMidiIOAction", "SVToggleShowAlgorithmAction" }) {
        SCOPED_TRACE(action);
        controller->performAction(actionNamed(action));
        EXPECT_EQ(view->getFrame().size.height, view->getSuperview()->getBounds().size.height);
        EXPECT_EQ(view->getVisibleRect().origin.y, 0);
    }
    closeDocument(document);
}

TEST_F(ArrangementDocumentTest, TheQuantizeMenuListsElevenSizesAndAutostretch)
{
    const char* titles[] = { "Bar", "1/4", "1/4 T", "1/8", "1/8 T", "1/16", "1/16 T", "1/32", "1/32 T", "Seconds",
        "SMPTE", "", "Autostretch" };
    SVArrangementDocument* document = SVArrangementDocument::create();
    document->makeWindowControllers();
    SVArrangementController* controller = document->getArrangementController();
    ASSERT_NE(controller, nullptr);
    GNMenu* menu = controller->createQuantizeMenu();
    ASSERT_EQ(menu->getNumberOfItems(), 13);
    for (int32_t i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        GNMenuItem* item = menu->getItemAtIndex(i);
        EXPECT_EQ(item->getTag(), i + 1);
        if (i != 11)
            EXPECT_EQ(textOf(item->getTitle()), titles[i]);
        const char* action = i < 11 ? "SVTakeQuantizeSizeAction" : i == 12 ? "SVToggleIsNoteAdaptionToTempoActiveAction" : nullptr;
        if (action)
            EXPECT_EQ(textOf(item->getActionName()), action);
    }
    ASSERT_NE(controller->getQuantizeButton(), nullptr);
    closeDocument(document);
}

// The quantize pull-down shows in the window beside the scrollers, and its
// menu's sizes set the view's snap: "Bar" snaps by bars (-1), "1/8" by
// 1536 quanta. The button once had no size and its sizes went nowhere.
TEST_F(ArrangementDocumentTest, TheQuantizePullDownShowsAndSetsTheSnap)
{
    struct Case {
        int32_t item;
        int32_t quanta;
    };
    const Case cases[] = { { 0, -1 }, { 3, 1536 }, { 1, 3072 } };
    SVArrangementDocument* document = SVArrangementDocument::create();
    document->makeWindowControllers();
    SVArrangementController* controller = document->getArrangementController();
    ASSERT_NE(controller, nullptr);
    GNButton* button = controller->getQuantizeButton();
    ASSERT_NE(button, nullptr);
    EXPECT_GT(button->getFrame().size.width, 0);
    EXPECT_GT(button->getFrame().size.height, 0);
    auto* pullDown = dynamic_cast<GNPullDownButton*>(button);
    ASSERT_NE(pullDown, nullptr);
    ASSERT_NE(pullDown->getMenu(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        pullDown->getMenu()->getItemAtIndex(c.item)->performAction();
        EXPECT_EQ(controller->getArrangementView()->getSnapQuanta(), c.quanta);
    }
    closeDocument(document);
}

// Removing a track asks first when its melody has notes; the last track
// stays; the undo step is "Removing Track".
TEST_F(ArrangementDocumentTest, RemovingATrackAsksOnlyWhenItHasNotes)
{
    struct Case {
        const char* what;
        bool notes;
        int32_t button;  // 0 "Remove", 1 "Cancel"
        bool removed;
        size_t questions;
    };
    const Case cases[] = {
        { "empty", false, 1, true, 0 },
        { "notes, Remove", true, 0, true, 1 },
        { "notes, Cancel", true, 1, false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SVArrangementDocument* document = SVArrangementDocument::create();
        SVArrangement* arrangement = document->getArrangement();
        const int32_t tracks = arrangement->getTrackCount();
        ASSERT_GE(tracks, 2);
        SVMelody* melody = arrangement->getTrackAtIndex(1)->getMelody();
        if (c.notes) {
            GNRef<SVMelodyNote> note = SVMelodyNote::allocAndInit();
            melody->getNotes()->addObject(note);
        }
        GNUndoManager* manager = document->getUndoManager();
        manager->removeAllActions();
        manager->openNewUndoFrame();
        bool removed = false;
        const std::vector<std::string> questions
            = AlertAnswerer::messagesDuring(c.button, [&] { removed = document->removeTrackOfMelody(melody); });
        manager->closeCurrentFrame();
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(questions.size(), c.questions);
        if (!questions.empty())
            EXPECT_NE(questions[0].find("Remove the Track and Delete its Content?"), std::string::npos);
        EXPECT_EQ(arrangement->getTrackCount(), c.removed ? tracks - 1 : tracks);
        if (c.removed)
            EXPECT_EQ(textOf(manager->getTopUndoFrame()->getTitle()), "Removing Track");
        closeDocument(document);
    }
    // The last track is never removed.
    SVArrangementDocument* document = SVArrangementDocument::create();
    SVArrangement* arrangement = document->getArrangement();
    while (arrangement->getTrackCount() > 1)
        arrangement->removeTrack(arrangement->getTrackAtIndex(arrangement->getTrackCount() - 1));
    EXPECT_FALSE(document->removeTrackOfMelody(arrangement->getTrackAtIndex(0)->getMelody()));
    EXPECT_EQ(arrangement->getTrackCount(), 1);
    closeDocument(document);
}

TEST_F(ArrangementDocumentTest, ShowingTheArrangementWindowMakesItOnce)
{
    SVArrangementDocument* document = SVArrangementDocument::create();
    EXPECT_EQ(document->getArrangementController(), nullptr);
    EXPECT_TRUE(document->validateAction(str("SVShowArrangementWindowAction")));
    document->performAction(actionNamed("SVShowArrangementWindowAction"));
    SVArrangementController* controller = document->getArrangementController();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->isWindowVisible());
    document->performAction(actionNamed("SVShowArrangementWindowAction"));
    EXPECT_EQ(document->getArrangementController(), controller);
    EXPECT_EQ(document->getWindowControllers()->getCount(), 1);
    closeDocument(document);
}

TEST_F(ArrangementDocumentTest, AddingMelodiesImportsTheChosenSoundFiles)
{
    const PhraseCase& phrase = kPhrases[0];
    writePhrase(phrase);
    SVArrangementDocument* document = SVArrangementDocument::create();
    SVArrangement* arrangement = document->getArrangement();
    EXPECT_TRUE(document->validateAction(str("SVAddMelodyAction")));
    // Cancelled: nothing chosen, nothing imported.
    dialogs->scriptAnswer({ false, {} });
    EXPECT_EQ(document->chooseAndImportSoundFiles(), 0);
    EXPECT_EQ(arrangement->getTrackCountWithNotes(), 0);
    // Chosen, then the import panel cancelled: nothing imported either.
    {
        ImportPanelAnswer cancel("Cancel", false);
        dialogs->scriptAnswer({ true, { folders.pathOf(std::string(phrase.name) + ".wav") } });
        EXPECT_EQ(document->chooseAndImportSoundFiles(), 0);
        EXPECT_TRUE(cancel.answered());
        EXPECT_EQ(arrangement->getTrackCountWithNotes(), 0);
    }

    GNUndoManager* manager = document->getUndoManager();
    manager->removeAllActions();
    manager->openNewUndoFrame();
    ImportPanelAnswer ok("OK", false);
    dialogs->scriptAnswer({ true, { folders.pathOf(std::string(phrase.name) + ".wav") } });
    document->performAction(actionNamed("SVAddMelodyAction"));
    manager->closeCurrentFrame();
    EXPECT_TRUE(ok.answered());
    EXPECT_EQ(arrangement->getTrackCountWithNotes(), 1);
    EXPECT_NE(document->getArrangementController(), nullptr);
    ASSERT_GT(manager->getUndoFrameCount(), 0);
    EXPECT_EQ(textOf(manager->getTopUndoFrame()->getTitle()), "Adding Melody");
    // No more melodies than the most tracks.
    SVArrangementFile::setMaximumTrackCount(1);
    EXPECT_FALSE(document->validateAction(str("SVAddMelodyAction")));
    closeDocument(document);
}

// "At the Current Position" moves the imported melody so that its first
// note starts at the arrangement's position, wherever the file's own notes
// begin.
TEST_F(ArrangementDocumentTest, ImportingAtTheCurrentPositionMovesTheMelodyThere)
{
    const PhraseCase& phrase = kPhrases[1];
    writePhrase(phrase);
    for (double position : { 3.5, 7.25 }) {
        SCOPED_TRACE(position);
        SVArrangementDocument* document = SVArrangementDocument::create();
        SVArrangement* arrangement = document->getArrangement();
        arrangement->_setArrCurrentPos(position);
        ImportPanelAnswer answer("OK", true);
        dialogs->scriptAnswer({ true, { folders.pathOf(std::string(phrase.name) + ".wav") } });
        EXPECT_EQ(document->chooseAndImportSoundFiles(), 1);
        EXPECT_TRUE(answer.answered());
        ASSERT_EQ(arrangement->getTrackCountWithNotes(), 1);
        EXPECT_NEAR(arrangement->getEarliestNoteStartTime(), position, 1e-3);
        closeDocument(document);
    }
}

} // namespace

// "Show Editor" makes the note editor window once and brings it up again;
// the arrangement window does not stand in for it.
TEST_F(ArrangementDocumentTest, ShowingTheEditorWindowMakesItOnce)
{
    SVArrangementDocument* document = SVArrangementDocument::create();
    document->makeWindowControllers();
    ASSERT_NE(document->getArrangementController(), nullptr);
    EXPECT_EQ(document->getEditorController(), nullptr);
    EXPECT_TRUE(document->validateAction(str("SVShowEditorWindowAction")));
    document->performAction(actionNamed("SVShowEditorWindowAction"));
    SVEditorController* controller = document->getEditorController();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->isWindowVisible());
    EXPECT_EQ(controller->getEditorView()->getCurrentMelody(), document->getArrangement()->getTrackAtIndex(0)->getMelody());
    controller->getWindow()->orderOut();
    document->performAction(actionNamed("SVShowEditorWindowAction"));
    EXPECT_EQ(document->getEditorController(), controller);
    EXPECT_TRUE(controller->isWindowVisible());
    EXPECT_EQ(document->getWindowControllers()->getCount(), 2);
    closeDocument(document);
}

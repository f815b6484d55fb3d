// Documents with the application that lists them: adding, opening by path,
// saving (atomically, with failures injected at each step of the write),
// saving untitled, denied saves, closing, reverting, the undo actions, the
// prompts and the review of unsaved documents when quitting, and the recent
// files with their menu.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAlertPanel.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNDocument.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowController.h"
#include "Platform/PlatformDialogs.h"
#include "Platform/PlatformFileSystem.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

GNString* gnText(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

std::string readBytes(const std::string& path)
{
    // A file that cannot be opened gives "", the same as an empty one, so a test that cares
    // whether it is there asks the file system as well. Binary mode keeps line ends as they are.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> namesIn(const std::string& folder)
{
    // Folders are listed by name beside files, without going into them. The order in which a
    // directory is walked is not fixed, so the names are sorted and two listings can be compared
    // with ==.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A document of one line of text, each edit one undo step; it counts the
// files it read.
class NoteDocument : public GNDocument {
    GN_DECLARE_CLASS(NoteDocument)
public:
    // The old note is registered before the new one replaces it, and undoing calls this same
    // method with it, which registers the note being replaced in turn; that is what makes redo
    // work. After "one" then "two", undo sets "one" again and leaves "two" to redo. The name
    // "setNote" must match the one declared in GN_DEFINE_CLASS.
    void setNote(GNString* note)
    {
        getUndoManager()->registerUndoWithTarget(this, "setNote", "v@", static_cast<GNString*>(_note.get()));
        _note = note;
    }
    // One closed undo step.
    void edit(const char* note)
    {
        setNote(GNString::createWithCString(note));
        // Closing the frame ends the step, so the next edit starts one of its own; the undo
        // history test counts on three edits making three steps.
        getUndoManager()->closeCurrentFrame();
    }
    std::string getNote() { return _note ? _note->getUTF8String() : ""; }

    bool readFromData(GNData* data, GNObject*) override
    {
        ++reads;
        if (refusesToRead)
            return false;
        // Assigned directly and not through setNote: a read registers no undo step, so a document
        // that was just opened counts as unedited.
        _note = GNString::createWithBytesAndEncoding(data->bytes(), static_cast<int32_t>(data->getLength()), 1000);
        return true;
    }
    bool writeToData(GNData* data, GNObject*) override
    {
        std::string bytes = getNote();
        data->appendBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
        return true;
    }
    void makeWindowControllers() override { addAndShowWindowController(GNWindowController::create()); }

    // Static because the application makes the document and reads its file in one call, leaving a
    // test no instance to prepare. SetUp clears it again.
    static inline bool refusesToRead = false;
    int reads = 0;

protected:
    void initObject() override
    {
        GNDocument::initObject();
        // The local holder lets go when this function ends, so from then on the document is what
        // keeps the manager. Having one is what allows a NoteDocument to be unedited:
        // SilentDocument has none and always counts as edited.
        GNOwned<GNUndoManager> manager = GNUndoManager::allocAndInit();
        setUndoManager(manager.get());
    }
    void releaseObjects() override
    {
        _note.reset();
        GNDocument::releaseObjects();
    }

private:
    GNRef<GNString> _note;
};

GN_DEFINE_CLASS(NoteDocument, GNDocument)
{
    // Makes the method callable by name, which the undo manager needs to carry out the steps that
    // setNote registers.
    declaration.method("setNote", &NoteDocument::setNote);
}

// A document that never says how it writes itself.
class SilentDocument : public GNDocument {
    // It sets up no undo manager either, and the test of a document without one relies on that.
    GN_DECLARE_CLASS(SilentDocument)
};

GN_DEFINE_CLASS(SilentDocument, GNDocument) { }

// The application of note documents, whose prompts answer from a script
// (each answer taken once; with none left the real alert asks), and whose
// File menu has an "Open Recent" item.
class NotesApplication : public GNApplication {
    GN_DECLARE_CLASS(NotesApplication)
public:
    GNDocument* createNewDocument() override { return NoteDocument::create(); }
    // The request is noted whether a script or the real alert answers it, so `asked` shows the
    // order of prompts in either case. The line holds only the file's name, as in "save One.txt",
    // or "save untitled" for a document without a path.
    int32_t askToSaveDocument(GNDocument* document) override
    {
        GNFilePath* path = document->getFilePath();
        asked.push_back("save " + (path ? path->getLastPathComponent()->getUTF8String() : std::string("untitled")));
        return scripted() ? next() : GNApplication::askToSaveDocument(document);
    }
    int32_t askToRevertDocument(GNDocument* document) override
    {
        asked.push_back("revert");
        return scripted() ? next() : GNApplication::askToRevertDocument(document);
    }
    int32_t reviewUnsavedDocuments() override
    {
        asked.push_back("review");
        return scripted() ? next() : GNApplication::reviewUnsavedDocuments();
    }
    GNMenuItem* getOpenRecentMenuItem() override { return openRecent; }

    // One queue serves all three prompts, in the order they are asked: { 0, 2, 0 } answers the
    // quit prompt, then the first document, then the second.
    std::vector<int32_t> answers;
    std::vector<std::string> asked;
    GNRef<GNMenuItem> openRecent;

private:
    bool scripted() const { return !answers.empty(); }
    int32_t next()
    {
        int32_t answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

GN_DEFINE_CLASS(NotesApplication, GNApplication) { }

// Writes down the notifications it hears.
class DocumentNotices : public GNObject {
    GN_DECLARE_CLASS(DocumentNotices)
public:
    void handleNotification(GNNotification* notification) override
    {
        std::string name = notification->getName()->getUTF8String();
        names.push_back(name);
        // The denial is written into the notification's own user info, which the save reads back
        // before it writes. This works only because the notice is delivered at once and not
        // queued.
        if (denies && name == "GNDocumentWillSaveNotification")
            notification->getUserInfo()->setObjectForKey(gnText("no"), gnText("GNDocumentSaveDeniedKey"));
    }
    std::vector<std::string> names;
    bool denies = false;
};

GN_DEFINE_CLASS(DocumentNotices, GNObject) { }

namespace {

// SetUp subscribes to these four and to no others, so heard() can compare whole lists without
// unrelated notices in between.
const char* const kNotices[] = { "GNDocumentWillSaveNotification", "GNDocumentSaveStateChangedNotification",
    "GNDocumentWillRevertNotification", "GNDocumentDidRevertNotification" };

class DocumentTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return NotesApplication::allocAndInit().detach(); }
    NotesApplication* app() { return static_cast<NotesApplication*>(application); }

    void SetUp() override
    {
        WindowTest::SetUp();
        dialogs = PlatformDialogs::useBackend("headless");
        ASSERT_NE(dialogs, nullptr);
        dialogs->clearRequests();
        // The frame holds the documents' windows; the preferences are the
        // application's, in the test's folders (a process per case).
        GNApplicationInitialize(application, 1);
        preferences = GNPreferences::getSharedPreferences();
        ASSERT_NE(preferences, nullptr);
        notices = DocumentNotices::allocAndInit();
        // A null object subscribes to the notices of every sender, so documents made later in a
        // test are heard too.
        for (const char* name : kNotices)
            GNNotificationCenter::getDefaultCenter()->addObserver(notices.get(), gnText(name), nullptr);
        NoteDocument::refusesToRead = false;
    }

    void TearDown() override
    {
        // The observer is taken out of the shared center before it is released, so that no notice
        // sent while the base fixture closes down reaches an object that is gone.
        GNNotificationCenter::getDefaultCenter()->removeObserver(notices.get(), nullptr, nullptr);
        notices.reset();
        WindowTest::TearDown();
    }

    // Each call makes a new path object. The application finds an open document by the path object
    // itself and not by its text, so a test that wants the same document must keep the pointer.
    GNFilePath* pathOf(const std::string& name) { return GNFilePath::createWithPosixPath(gnText(folders.pathOf(name))); }

    // A note file opened as a document.
    NoteDocument* open(const std::string& name, const std::string& bytes)
    {
        folders.writeFile(name, bytes);
        GNFilePath* path = pathOf(name);
        EXPECT_TRUE(application->openDocumentAtPath(path));
        return static_cast<NoteDocument*>(application->getDocumentForFilePath(path));
    }

    // The notices heard since the last call, queued ones delivered first.
    std::vector<std::string> heard()
    {
        // The list is emptied by reading it, so tests call this once before the step they look at,
        // to drop what the setup caused, and again after it.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        std::vector<std::string> names = notices->names;
        notices->names.clear();
        return names;
    }

    // The action as a menu item with the tag sends it.
    static GNAction* actionNamed(const char* name, int32_t tag = 0)
    {
        GNAction* action = GNAction::createWithName(gnText(name));
        GNMenuItem* item = GNMenuItem::create();
        // The tag matters for the undo history action, which takes its number of steps and its
        // direction from the menu item that sent it.
        item->setTag(tag);
        action->setMenuItem(item);
        return action;
    }

    UserFoldersScope folders;
    PlatformDialogs* dialogs = nullptr;
    GNPreferences* preferences = nullptr;
    GNRef<DocumentNotices> notices;
};

// --- Adding and opening ---------------------------------------------------------------------

TEST_F(DocumentTest, AnAddedDocumentShowsItsWindowAndStartsUnedited)
{
    const struct {
        const char* what;
        bool withController;  // a controller added before the application adds it
        int32_t stepsBefore;  // undo steps made before it was added
    } cases[] = {
        { "made by the document", false, 0 },
        { "added beforehand", true, 0 },
        { "with steps before", false, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNRef<NoteDocument> document = NoteDocument::create();
        if (c.withController)
            document->addWindowController(GNWindowController::create());
        for (int32_t i = 0; i < c.stepsBefore; ++i)
            document->edit("step");
        // Up to here the steps count as changes; addDocument then drops them, so the checks below
        // expect an unedited document with nothing to undo.
        EXPECT_EQ(document->isDocumentEdited(), c.stepsBefore > 0);
        application->addDocument(document);
        // A document that already brings a controller gets no second one; a document without any
        // gets its controller from makeWindowControllers. Either way exactly one is there.
        EXPECT_EQ(document->getWindowControllers()->getCount(), 1);
        auto* controller = static_cast<GNWindowController*>(document->getWindowControllers()->getObjectAtIndex(0));
        ASSERT_NE(controller->getWindow(), nullptr);
        EXPECT_TRUE(controller->getWindow()->isVisible());
        EXPECT_EQ(controller->getDocument(), document.get());
        EXPECT_EQ(textOf(controller->getWindow()->getTitle()), c.withController ? "" : "Untitled");
        EXPECT_FALSE(document->isDocumentEdited());
        EXPECT_FALSE(document->getUndoManager()->canUndo());
        // The window passes the actions it does not handle to its document.
        EXPECT_EQ(controller->getNextResponder(), document.get());
        EXPECT_EQ(document->getNextResponder(), application);
        EXPECT_TRUE(application->getDocuments()->containsObjectIdenticalTo(document));
        document->closeAllWindows();
        EXPECT_FALSE(application->getDocuments()->containsObjectIdenticalTo(document));
    }
    Raised twice = raisedBy([&] {
        GNRef<NoteDocument> document = NoteDocument::create();
        application->addDocument(document);
        application->addDocument(document);
    });
    EXPECT_EQ(twice.name, "GNAssertionException");
    EXPECT_NE(twice.reason.find("containsDoc == 0"), std::string::npos) << twice.reason;
}

TEST_F(DocumentTest, TheSamePathObjectBringsItsDocumentForwardWhileAnEqualPathOpensAnother)
{
    folders.writeFile("Song.txt", "la la");
    GNFilePath* path = pathOf("Song.txt");
    // The cases run in order on one set of documents. The third opens an equal but separate path
    // object and so adds a second document; the fourth goes back to the first object and must
    // raise the first document's window without adding a third.
    const struct {
        const char* what;
        GNFilePath* opened;
        int32_t documents;  // open afterwards
        bool first;         // the first document's window is key afterwards
    } cases[] = {
        { "first opening", path, 1, true },
        { "the same object", path, 1, true },
        { "an equal path", pathOf("Song.txt"), 2, false },
        { "the same object again", path, 2, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(application->openDocumentAtPath(c.opened));
        EXPECT_EQ(application->getDocuments()->getCount(), c.documents);
        auto* first = static_cast<NoteDocument*>(application->getDocuments()->getObjectAtIndex(0));
        EXPECT_EQ(first->getFilePath(), path);
        EXPECT_EQ(first->getNote(), "la la");
        GNWindow* firstWindow = static_cast<GNWindowController*>(first->getWindowControllers()->getObjectAtIndex(0))
                                    ->getWindow();
        EXPECT_EQ(application->getKeyWindow() == firstWindow, c.first);
        EXPECT_EQ(first->reads, 1);
        EXPECT_FALSE(first->isDocumentEdited());
        EXPECT_EQ(application->getWaitCursorCount(), 0);
    }
}

TEST_F(DocumentTest, AFileThatCannotBeReadIsNotAddedAndTheWaitCursorComesBack)
{
    folders.writeFile("Song.txt", "la la");
    const struct {
        const char* what;
        std::string name;
        bool refuses;
    } cases[] = {
        { "a missing file", "Missing.txt", false },
        { "a reader that refuses", "Song.txt", true },
        { "a folder", "data", false },
    };
    // The folder has to exist before the loop opens it, otherwise the third case would only repeat
    // the first.
    std::filesystem::create_directories(folders.pathOf("data"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoteDocument::refusesToRead = c.refuses;
        LogCapture log;
        EXPECT_FALSE(application->openDocumentAtPath(pathOf(c.name)));
        EXPECT_EQ(application->getDocuments()->getCount(), 0);
        // The count has to be back at 0 on the failing paths too, or the wait cursor would stay on
        // screen after a file was refused.
        EXPECT_EQ(application->getWaitCursorCount(), 0);
        EXPECT_TRUE(log.contains(folders.pathOf(c.name) + " cannot be opened."));
        // The refresh makes the application read its recent list, so the count of 0 speaks for
        // what is stored and not for a list not yet loaded.
        application->updateRecentFilesMenu();
        EXPECT_EQ(application->getRecentFiles()->getCount(), 0);
    }
}

// --- Saving ---------------------------------------------------------------------------------------

TEST_F(DocumentTest, SavingWritesTheFileSetsTheSaveMarkAndJoinsTheRecentFiles)
{
    NoteDocument* document = open("Song.txt", "old");
    ASSERT_NE(document, nullptr);
    document->edit("new words");
    EXPECT_TRUE(document->validateAction(gnText("GNSaveDocument")));
    heard();
    document->performAction(actionNamed("GNSaveDocument"));
    EXPECT_EQ(readBytes(folders.pathOf("Song.txt")), "new words");
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(document->validateAction(gnText("GNSaveDocument")));
    EXPECT_EQ(heard(), (std::vector<std::string> { "GNDocumentWillSaveNotification",
                           "GNDocumentSaveStateChangedNotification" }));
    // The recent list takes the document's own path object, so the entry can later find the open
    // document by identity.
    EXPECT_EQ(application->getRecentFiles()->getObjectAtIndex(0), document->getFilePath());
    // No sibling is left beside the file.
    std::vector<std::string> names = namesIn(folders.getRoot());
    // A search for the name inside each entry, not an equal name, so a temporary file named after
    // Song.txt would raise the count to 2.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                  [](const std::string& name) { return name.find("Song.txt") != std::string::npos; }),
        1);
}

// Saving replaces the file atomically: a failure at any step of the write
// shows the alert, leaves the old bytes, keeps the path and the save mark,
// and the document stays edited, with nothing left beside the file.
TEST_F(DocumentTest, AWriteThatFailsAtAnyStepLeavesTheOldFileAndTheDocumentEdited)
{
    using Step = PlatformFileSystem::AtomicWriteStep;
    // The failure is put in at each step in turn, the last being the rename: until that succeeds
    // the user's file has not been touched, which is why the same checks hold for all four.
    const struct {
        const char* what;
        Step step;
        int error;
    } cases[] = {
        { "making the sibling", Step::CreatingSibling, EACCES },
        { "writing", Step::Writing, ENOSPC },
        { "syncing", Step::Syncing, EIO },
        { "renaming", Step::Renaming, EXDEV },
    };
    NoteDocument* document = open("Song.txt", "the old words");
    ASSERT_NE(document, nullptr);
    GNFilePath* path = document->getFilePath();
    const std::vector<std::string> before = namesIn(folders.getRoot());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        document->edit("the new words");
        heard();
        // Applies to the next atomic write only, so it is set again in each pass, and the save
        // after the loop goes through.
        PlatformFileSystem::failNextAtomicWriteForTesting(c.error, c.step);
        std::string title = titleOfAlertAnsweredDuring(0, [&] { document->saveDocument(); });
        EXPECT_EQ(title, "Save");
        EXPECT_EQ(readBytes(folders.pathOf("Song.txt")), "the old words");
        EXPECT_EQ(namesIn(folders.getRoot()), before);
        EXPECT_EQ(document->getFilePath(), path);
        EXPECT_TRUE(document->isDocumentEdited());
        EXPECT_TRUE(document->validateAction(gnText("GNSaveDocument")));
        EXPECT_EQ(heard(), (std::vector<std::string> { "GNDocumentWillSaveNotification" }));
    }
    // The next save, without a failure, writes.
    document->saveDocument();
    EXPECT_EQ(readBytes(folders.pathOf("Song.txt")), "the new words");
    EXPECT_FALSE(document->isDocumentEdited());
}

// A document that does not say how it writes itself never reports a save:
// it gets the alert and the user's file keeps its bytes.
TEST_F(DocumentTest, ADocumentWithoutAWriterFailsItsSaveAndLeavesTheFile)
{
    folders.writeFile("Letter.txt", "Dear Ann");
    GNRef<SilentDocument> document = SilentDocument::create();
    document->setFilePath(pathOf("Letter.txt"));
    heard();
    LogCapture log;
    std::string title = titleOfAlertAnsweredDuring(0, [&] { document->saveDocument(); });
    EXPECT_EQ(title, "Save");
    EXPECT_EQ(readBytes(folders.pathOf("Letter.txt")), "Dear Ann");
    EXPECT_EQ(heard(), (std::vector<std::string> { "GNDocumentWillSaveNotification" }));
    EXPECT_TRUE(log.contains("SilentDocument writes no data"));
    application->updateRecentFilesMenu();
    EXPECT_EQ(application->getRecentFiles()->getCount(), 0);
}

// The path is asked for before anything else: a cancelled panel ends the save with no notice sent
// at all, not even the one that a save is about to start.
TEST_F(DocumentTest, AnUntitledDocumentAsksForAPathAndACancelledPanelEndsTheSave)
{
    const struct {
        const char* what;
        bool chosen;
        std::vector<std::string> notices;
    } cases[] = {
        { "cancelled", false, {} },
        { "chosen", true, { "GNDocumentWillSaveNotification", "GNDocumentSaveStateChangedNotification" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNRef<NoteDocument> document = NoteDocument::create();
        application->addDocument(document);
        document->edit("first draft");
        heard();
        const std::string target = folders.pathOf(std::string(c.what) + ".txt");
        // The script holds whether the user chose and the paths chosen; a cancelled panel answers
        // false with an empty list.
        dialogs->scriptAnswer({ c.chosen, c.chosen ? std::vector<std::string> { target } : std::vector<std::string> {} });
        document->performAction(actionNamed("GNSaveDocument"));
        EXPECT_EQ(document->getFilePath() != nullptr, c.chosen);
        EXPECT_EQ(heard(), c.notices);
        EXPECT_EQ(std::filesystem::exists(target), c.chosen);
        EXPECT_EQ(document->isDocumentEdited(), !c.chosen);
        // The panel offered the document's type.
        ASSERT_FALSE(dialogs->getRequests().empty());
        EXPECT_EQ(dialogs->getRequests().back().mode, PlatformFileChooserMode::Save);
        if (c.chosen) {
            GNWindow* window = static_cast<GNWindowController*>(document->getWindowControllers()->getObjectAtIndex(0))
                                   ->getWindow();
            EXPECT_EQ(textOf(window->getTitle()), "chosen.txt");
        }
        document->closeAllWindows();
    }
}

TEST_F(DocumentTest, AnObserverThatDeniesTheSaveStopsTheWriteTheRecentFileAndTheNotice)
{
    folders.writeFile("Song.txt", "old");
    GNRef<NoteDocument> document = NoteDocument::create();
    // Given its path directly instead of being opened, because opening would itself put the file
    // on the recent list and hide whether the denied save does.
    document->setFilePath(pathOf("Song.txt"));
    application->addDocument(document);
    document->edit("new");
    heard();
    notices->denies = true;
    document->saveDocument();
    EXPECT_EQ(readBytes(folders.pathOf("Song.txt")), "old");
    EXPECT_EQ(heard(), (std::vector<std::string> { "GNDocumentWillSaveNotification" }));
    application->updateRecentFilesMenu();
    EXPECT_EQ(application->getRecentFiles()->getCount(), 0);
    EXPECT_TRUE(document->isDocumentEdited());
    document->closeAllWindows();
}

// --- Closing, reverting, undo ----------------------------------------------------------------------

TEST_F(DocumentTest, CanCloseAsksOnlyForTheLastWindowOfAnEditedDocument)
{
    // Answers are 0 for Save, 1 for Cancel, 2 for Discard and -1 for no alert; all but Cancel let
    // the document close. With `oneOfSeveral` true and two controllers the closing window is not
    // the last, so nothing is asked; with it false the document as a whole is meant and the prompt
    // comes despite the second window.
    const struct {
        const char* what;
        int32_t controllers;
        bool edited;
        bool oneOfSeveral;
        std::vector<int32_t> answers;
        bool closes;
        bool asked;
        bool saved;
    } cases[] = {
        { "one of two windows, edited", 2, true, true, {}, true, false, false },
        { "the last window, unedited", 1, false, true, {}, true, false, false },
        { "not one of several, two windows", 2, true, false, { 1 }, false, true, false },
        { "edited, Save", 1, true, true, { 0 }, true, true, true },
        { "edited, Cancel", 1, true, true, { 1 }, false, true, false },
        { "edited, Discard", 1, true, true, { 2 }, true, true, false },
        { "edited, no alert", 1, true, true, { -1 }, true, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoteDocument* document = open(std::string(c.what) + ".txt", "old");
        ASSERT_NE(document, nullptr);
        for (int32_t i = 1; i < c.controllers; ++i)
            document->addWindowController(GNWindowController::create());
        if (c.edited)
            document->edit("new");
        app()->asked.clear();
        app()->answers = c.answers;
        EXPECT_EQ(document->canClose(c.oneOfSeveral), c.closes);
        EXPECT_EQ(!app()->asked.empty(), c.asked);
        EXPECT_EQ(readBytes(folders.pathOf(std::string(c.what) + ".txt")), c.saved ? "new" : "old");
        document->closeAllWindows();
    }
}

// With no manager to tell whether anything changed, the document has to be taken as changed: Save
// stays available and closing asks. The undo actions are off for the same reason.
TEST_F(DocumentTest, ADocumentWithoutUndoManagerAlwaysCountsAsEdited)
{
    GNRef<SilentDocument> document = SilentDocument::create();
    document->setFilePath(pathOf("Letter.txt"));
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(document->validateAction(gnText("GNSaveDocument")));
    EXPECT_FALSE(document->validateAction(gnText("GNUndo")));
    EXPECT_FALSE(document->validateAction(gnText("GNUndoHistory")));
    app()->answers = { 1 };
    EXPECT_FALSE(document->canClose(false));
    EXPECT_EQ(app()->asked, (std::vector<std::string> { "save Letter.txt" }));
}

TEST_F(DocumentTest, TheWindowOfAnEditedDocumentStaysOpenWhenTheUserCancels)
{
    const struct {
        int32_t answer;
        bool closed;
    } cases[] = { { 1, false }, { 2, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        NoteDocument* document = open("Song.txt", "old");
        ASSERT_NE(document, nullptr);
        // Closing makes the application let go of the document, and the last check still compares
        // the pointer, so the test holds it itself.
        GNRef<NoteDocument> keep(document);
        document->edit("new");
        GNRef<GNWindow> window
            = static_cast<GNWindowController*>(document->getWindowControllers()->getObjectAtIndex(0))->getWindow();
        app()->answers = { c.answer };
        window->performClose();
        EXPECT_EQ(window->isVisible(), !c.closed);
        EXPECT_EQ(application->getDocuments()->containsObjectIdenticalTo(document), !c.closed);
        if (!c.closed)
            document->closeAllWindows();
    }
}

TEST_F(DocumentTest, RevertReadsTheFileAgainOnlyWhenTheUserSaysSo)
{
    const struct {
        const char* what;
        bool titled;
        bool edited;
        std::vector<int32_t> answers;
        bool asked;
        bool reverted;
    } cases[] = {
        { "untitled", false, true, { 0 }, false, false },
        { "Revert", true, true, { 0 }, true, true },
        { "Cancel", true, true, { 1 }, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNRef<NoteDocument> document;
        if (c.titled) {
            document = open("Song.txt", "saved words");
        } else {
            document = NoteDocument::create();
            application->addDocument(document);
        }
        ASSERT_NE(document, nullptr);
        document->edit("changed words");
        // Revert is offered only for a document with a path, since there is no file to go back to
        // otherwise; the untitled case performs the action anyway and expects neither a prompt nor
        // a read.
        EXPECT_EQ(document->validateAction(gnText("performRevert")), c.titled);
        heard();
        app()->asked.clear();
        app()->answers = c.answers;
        int32_t readsBefore = document->reads;
        document->performAction(actionNamed("performRevert"));
        EXPECT_EQ(!app()->asked.empty(), c.asked);
        EXPECT_EQ(document->reads - readsBefore, c.reverted ? 1 : 0);
        EXPECT_EQ(document->getNote(), c.reverted ? "saved words" : "changed words");
        EXPECT_EQ(heard(), c.reverted ? (std::vector<std::string> { "GNDocumentWillRevertNotification",
                                             "GNDocumentDidRevertNotification" })
                                       : std::vector<std::string> {});
        // The untitled case is not asked and leaves its answer unused; cleared here, it cannot
        // answer a later prompt by accident.
        app()->answers.clear();
        document->closeAllWindows();
    }
}

TEST_F(DocumentTest, TheUndoHistoryActionUndoesOrRedoesAsManyStepsAsItsTag)
{
    // A positive tag undoes that many steps, a negative one redoes them, and 0 does nothing. The
    // cases run in order on one document, so each starts where the last ended; the two counts add
    // up to 3 throughout. From the start, tag -2 redoes "one" and "two", leaving 2 steps to undo
    // and 1 to redo.
    const struct {
        int32_t tag;
        const char* note;
        int32_t undoSteps;
        int32_t redoSteps;
    } cases[] = {
        { 0, "three", 3, 0 },   // nothing
        { 3, "", 0, 3 },        // back to the start
        { -2, "two", 2, 1 },    // two redone
        { 1, "one", 1, 2 },     // one undone
        { -1, "two", 2, 1 },
    };
    GNRef<NoteDocument> document = NoteDocument::create();
    application->addDocument(document);
    for (const char* note : { "one", "two", "three" })
        document->edit(note);
    ASSERT_TRUE(document->validateAction(gnText("GNUndoHistory")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        document->performAction(actionNamed("GNUndoHistory", c.tag));
        EXPECT_EQ(document->getNote(), c.note);
        EXPECT_EQ(document->getUndoManager()->getUndoFrameCount(), c.undoSteps);
        EXPECT_EQ(document->getUndoManager()->getRedoFrameCount(), c.redoSteps);
    }
    document->closeAllWindows();
}

// getLastEditedState gives a remembered value, refreshed in the idle pass: right after the edit it
// is still false, and only the next pass makes it true. The second document is there to show that
// the states are kept apart.
TEST_F(DocumentTest, TheIdlePassLetsEveryDocumentRecomputeItsEditedState)
{
    NoteDocument* first = open("One.txt", "1");
    NoteDocument* second = open("Two.txt", "2");
    ASSERT_TRUE(first && second);
    application->runIdlePass();
    EXPECT_FALSE(first->getLastEditedState());
    first->edit("changed");
    EXPECT_FALSE(first->getLastEditedState());
    application->runIdlePass();
    EXPECT_TRUE(first->getLastEditedState());
    EXPECT_FALSE(second->getLastEditedState());
    first->saveDocument();
    application->runIdlePass();
    EXPECT_FALSE(first->getLastEditedState());
}

// --- Prompts and quitting --------------------------------------------------------------------------

TEST_F(DocumentTest, ThePromptsAnswerWithoutAskingWhenThereIsNothingToAsk)
{
    GNRef<NoteDocument> untitled = NoteDocument::create();
    application->addDocument(untitled);
    NoteDocument* titled = open("Song.txt", "old");
    ASSERT_NE(titled, nullptr);
    // Unedited: nothing to save, to revert or to review.
    EXPECT_EQ(application->GNApplication::askToSaveDocument(titled), 2);
    EXPECT_EQ(application->GNApplication::askToRevertDocument(titled), 2);
    EXPECT_EQ(application->GNApplication::reviewUnsavedDocuments(), 2);
    // Edited without a path: nothing to revert to.
    untitled->edit("new");
    // 1 is the Cancel answer: with no file to read again, the revert is called off without an
    // alert.
    EXPECT_EQ(application->GNApplication::askToRevertDocument(untitled), 1);
    // Asked: the alert's title and the button pressed.
    const struct {
        const char* title;
        int32_t button;
        std::function<int32_t()> ask;
    } cases[] = {
        { "Close", 2, [&] { return application->GNApplication::askToSaveDocument(untitled); } },
        { "Quit", 1, [&] { return application->GNApplication::reviewUnsavedDocuments(); } },
        { "Revert", 0, [&] {
             // Edited only when this case runs, because an unedited document would be answered
             // without an alert. Until then the untitled document is the only one with changes.
             titled->edit("newer");
             return application->GNApplication::askToRevertDocument(titled);
         } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        int32_t answer = -5;
        EXPECT_EQ(titleOfAlertAnsweredDuring(c.button, [&] { answer = c.ask(); }), c.title);
        EXPECT_EQ(answer, c.button);
    }
}

// Quitting cases that go on keep the program running in this process; the
// ones that end it run in a child, which reports what it saved.
struct QuitReview {
    const char* what;
    std::vector<int32_t> answers;  // the review's, then each document's
    bool firstSaveFails;           // the disk refuses the first save
    bool ends;
    // Compared only for the cases that go on; a child that is ended by the termination has no
    // chance to report its prompts.
    std::vector<std::string> asked;
    const char* firstBytes;   // the first file afterwards
    const char* secondBytes;  // the second file afterwards
};

// In the first case, 0 at the quit prompt shows the documents one by one, 0 saves One.txt and 1
// cancels at Two.txt. The file saved by then stays saved while quitting is called off, so the two
// files end as "one changed" and "two". An answer of -1, no alert shown, lets quitting go on
// without saving.
const QuitReview kQuitReviews[] = {
    { "Show, Save, then Cancel", { 0, 0, 1 }, false, false, { "review", "save One.txt", "save Two.txt" }, "one changed", "two" },
    { "review cancelled", { 1 }, false, false, { "review" }, "one", "two" },
    { "Show, Save, Save", { 0, 0, 0 }, false, true, { "review", "save One.txt", "save Two.txt" }, "one changed",
        "two changed" },
    { "Show, Discard, Save", { 0, 2, 0 }, false, true, { "review", "save One.txt", "save Two.txt" }, "one", "two changed" },
    { "Discard at the review", { 2 }, false, true, { "review" }, "one", "two" },
    { "no review alert", { -1 }, false, true, { "review" }, "one", "two" },
    { "no alert for the first", { 0, -1, 0 }, false, true, { "review", "save One.txt", "save Two.txt" }, "one",
        "two changed" },
    // A save that fails keeps the changes only in the program: it goes on.
    { "Show, Save that fails", { 0, 0, 0 }, true, false, { "review", "save One.txt" }, "one", "two" },
};

// Opens two note files in `folder`, edits both, quits with the answers:
// reports what was asked, line by line, and ends with 42 when quitting went
// on, 0 when the termination ended the process.
int quitWithTwoEditedDocuments(const std::string& folder, bool firstSaveFails, const std::vector<int32_t>& answers)
{
    // The child runs without the fixture, so it sets up for itself what the application needs: a
    // pool, the main thread mark and a headless display, all before the application is made.
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    GNThread::getCurrentThread()->setMainThread(true);
    PlatformDisplay::useBackend("headless");
    NotesApplication* application = NotesApplication::allocAndInit().detach();
    GNApplicationInitialize(application, 1);
    application->answers = answers;
    for (const char* name : { "One.txt", "Two.txt" }) {
        GNFilePath* path = GNFilePath::createWithPosixPath(gnText(folder + "/" + name));
        // 3 is neither of the two codes the parent expects, so a file that did not open shows as a
        // failure in every case.
        if (!application->openDocumentAtPath(path))
            return 3;
        auto* document = static_cast<NoteDocument*>(application->getDocumentForFilePath(path));
        document->edit((document->getNote() + " changed").c_str());
    }
    // Set up after both files are open, so that the next write to fail is the save of One.txt. The
    // alert about the failed save is not one of the scripted prompts and needs an answer of its
    // own.
    if (firstSaveFails) {
        PlatformFileSystem::failNextAtomicWriteForTesting(ENOSPC, PlatformFileSystem::AtomicWriteStep::Writing);
        answerNextAlert(0);  // the failed save's alert
    }
    GNOwned<GNAction> quit = GNAction::allocAndInit();
    quit->setName(gnText("GNTerminateApplication"));
    // When the user lets the application quit, this call does not return and the process ends with
    // 0; the lines below run only if quitting was called off.
    application->performAction(quit.get());
    for (const std::string& line : application->asked)
        sendLineToParent(line);
    sendLineToParent("documents " + std::to_string(application->getDocuments()->getCount()));
    application->release();
    pool->release();
    return 42;
}

} // namespace

GN_TEST_CHILD(quitWithTwoEditedDocuments)
{
    std::vector<int32_t> answers;
    for (size_t i = 2; i < arguments.size(); ++i)
        answers.push_back(std::stoi(arguments[i]));
    return quitWithTwoEditedDocuments(arguments.at(0), arguments.at(1) == "fails", answers);
}

namespace {

TEST_F(DocumentTest, QuittingReviewsTheEditedDocumentsAndGoesOnOnlyWhenTheUserLetsIt)
{
    for (const QuitReview& c : kQuitReviews) {
        SCOPED_TRACE(c.what);
        // Written again for each case, since the child of the case before may have saved over
        // them.
        folders.writeFile("One.txt", "one");
        folders.writeFile("Two.txt", "two");
        std::vector<std::string> arguments { folders.getRoot(), c.firstSaveFails ? "fails" : "writes" };
        for (int32_t answer : c.answers)
            arguments.push_back(std::to_string(answer));
        TestChildProcess child("quitWithTwoEditedDocuments", arguments);
        ASSERT_TRUE(child.isStarted());
        std::vector<std::string> lines;
        // readLine gives an empty line when the child has no more to say; none of the reported
        // lines is empty, so the loop cannot stop early. Reading to the end before waiting also
        // keeps the child from blocking on output nobody takes.
        for (std::string line = child.readLine(); !line.empty(); line = child.readLine())
            lines.push_back(line);
        EXPECT_EQ(child.wait(), c.ends ? 0 : 42);
        std::vector<std::string> expected;
        // An ended child reports nothing, so its expected list is empty; what it did is then seen
        // from the exit code and the two files.
        if (!c.ends) {
            expected = c.asked;
            expected.push_back("documents 2");
        }
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(readBytes(folders.pathOf("One.txt")), c.firstBytes);
        EXPECT_EQ(readBytes(folders.pathOf("Two.txt")), c.secondBytes);
    }
}

// --- Recent files -------------------------------------------------------------------------------------

class RecentFilesTest : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        GNMenu* file = GNMenu::create();
        file->addItemWithTitle(gnText("Open Recent"), nullptr, nullptr, nullptr);
        app()->openRecent = file->getLastItem();
    }

    std::vector<std::string> menuTitles()
    {
        std::vector<std::string> titles;
        GNMenu* submenu = app()->openRecent->getSubmenu();
        // Separators appear as "-" and disabled items get " (off)", so one list comparison covers
        // order, titles and state. No submenu gives an empty list.
        for (int32_t i = 0; submenu && i < submenu->getNumberOfItems(); ++i) {
            GNMenuItem* item = submenu->getItemAtIndex(i);
            titles.push_back(item->isSeparatorItem() ? "-"
                                                     : textOf(item->getTitle()) + (item->isEnabled() ? "" : " (off)"));
        }
        return titles;
    }

    std::vector<std::string> storedPaths()
    {
        std::vector<std::string> paths;
        auto* stored = dynamic_cast<GNList*>(preferences->getObjectForKey(gnText("RecentlyOpenedPosixPaths")));
        for (int32_t i = 0; stored && i < stored->getCount(); ++i)
            paths.push_back(static_cast<GNString*>(stored->getObjectAtIndex(i))->getUTF8String());
        return paths;
    }
};

TEST_F(RecentFilesTest, OpenedFilesGoFirstOnceAndTheTwentyFirstDropsTheOldest)
{
    for (const char* name : { "A.txt", "B.txt", "C.txt" })
        folders.writeFile(name, name);
    const struct {
        const char* opened;
        std::vector<std::string> menu;
    } cases[] = {
        { nullptr, {} },  // an empty list has no "Clear"
        { "A.txt", { "A.txt", "-", "Clear" } },
        { "B.txt", { "B.txt", "A.txt", "-", "Clear" } },
        { "A.txt", { "A.txt", "B.txt", "-", "Clear" } },  // an equal path moves to the front
        { "C.txt", { "C.txt", "A.txt", "B.txt", "-", "Clear" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opened ? c.opened : "none");
        // A null name refreshes the menu without opening anything, which is how the empty list is
        // seen.
        if (c.opened)
            ASSERT_TRUE(application->openDocumentAtPath(pathOf(c.opened)));
        else
            application->updateRecentFilesMenu();
        EXPECT_EQ(menuTitles(), c.menu);
    }
    EXPECT_EQ(storedPaths(), (std::vector<std::string> { folders.pathOf("C.txt"), folders.pathOf("A.txt"),
                                 folders.pathOf("B.txt") }));
    // Twenty files fill the list; the twenty-first drops the oldest.
    for (int i = 0; i < 17; ++i)
        application->addRecentFile(pathOf("Take " + std::to_string(i) + ".txt"));
    // Three opened files and 17 more make 20, with B.txt the oldest. The next one pushes B.txt
    // out, so A.txt is last from then on.
    EXPECT_EQ(application->getRecentFiles()->getCount(), 20);
    EXPECT_EQ(storedPaths().back(), folders.pathOf("B.txt"));
    application->addRecentFile(pathOf("Take 17.txt"));
    EXPECT_EQ(application->getRecentFiles()->getCount(), 20);
    EXPECT_EQ(storedPaths().size(), 20u);
    EXPECT_EQ(storedPaths().front(), folders.pathOf("Take 17.txt"));
    EXPECT_EQ(storedPaths().back(), folders.pathOf("A.txt"));
    // The "Take" files were added to the list but not written to disk, so the entry is shown
    // disabled.
    EXPECT_EQ(menuTitles().front(), "Take 17.txt (off)");
}

TEST_F(RecentFilesTest, ADeletedFileIsListedDisabledAndClearEmptiesTheList)
{
    folders.writeFile("Kept.txt", "k");
    folders.writeFile("Gone.txt", "g");
    ASSERT_TRUE(application->openDocumentAtPath(pathOf("Kept.txt")));
    ASSERT_TRUE(application->openDocumentAtPath(pathOf("Gone.txt")));
    std::filesystem::remove(folders.pathOf("Gone.txt"));
    application->updateRecentFilesMenu();
    EXPECT_EQ(menuTitles(), (std::vector<std::string> { "Gone.txt (off)", "Kept.txt", "-", "Clear" }));
    GNMenu* submenu = app()->openRecent->getSubmenu();
    EXPECT_EQ(submenu->getItemAtIndex(3)->getResponder(), application);
    // Index 3 is "Clear", after two files and the separator. Choosing it empties both stored
    // forms; the older key is left holding an empty list rather than removed, as the last checks
    // show.
    submenu->getItemAtIndex(3)->performAction();
    EXPECT_EQ(menuTitles(), std::vector<std::string> {});
    EXPECT_EQ(storedPaths(), std::vector<std::string> {});
    auto* older = dynamic_cast<GNList*>(preferences->getObjectForKey(gnText("RecentlyOpenedFiles")));
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->getCount(), 0);
}

// The "Clear" item sends to the application, which holds the item through
// its menu: the application still goes when its last holder lets go, and
// another can take its place.
TEST_F(RecentFilesTest, AnApplicationWithRecentFilesGoesWithItsLastHolder)
{
    folders.writeFile("Kept.txt", "k");
    {
        // Adding the file may leave autoreleased references to the application; draining them here
        // keeps them from holding it past the release below.
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        application->addRecentFile(pathOf("Kept.txt"));
    }
    EXPECT_EQ(menuTitles(), (std::vector<std::string> { "Kept.txt", "-", "Clear" }));
    GNMenu* submenu = app()->openRecent->getSubmenu();
    EXPECT_EQ(submenu->getItemAtIndex(2)->getResponder(), application);
    // A weak reference turns null when its object goes, which shows that the item's responder link
    // to the application is not a hold that would keep the two alive in a ring.
    GNWeak<GNApplication> gone = application;
    application->release();
    // Cleared so that the base fixture's teardown does not use the pointer to the released
    // application.
    application = nullptr;
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_FALSE(gone);
    EXPECT_EQ(GNApplication::getApplication(), nullptr);
}

TEST_F(RecentFilesTest, ChoosingAnEntryOpensItsFileOnceAndThenBringsItForward)
{
    folders.writeFile("One.txt", "1");
    folders.writeFile("Two.txt", "2");
    application->addRecentFile(pathOf("One.txt"));
    application->addRecentFile(pathOf("Two.txt"));
    GNMenu* submenu = app()->openRecent->getSubmenu();
    // The list starts as Two, One. Item 1 opens One and moves it to the front; item 0 is then One
    // again; item 1 is now Two, which is opened and moves up; item 1 is then One, whose document
    // only comes forward, so two documents remain.
    const struct {
        int32_t item;
        int32_t documents;
        const char* keyTitle;
    } cases[] = {
        { 1, 1, "One.txt" },  // opened: it moves to the front
        { 0, 1, "One.txt" },  // the same entry: its document comes forward
        { 1, 2, "Two.txt" },
        { 1, 2, "One.txt" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        GNMenuItem* item = submenu->getItemAtIndex(c.item);
        item->performAction();
        EXPECT_EQ(application->getDocuments()->getCount(), c.documents);
        ASSERT_NE(application->getKeyWindow(), nullptr);
        EXPECT_EQ(textOf(application->getKeyWindow()->getTitle()), c.keyTitle);
    }
}

TEST_F(RecentFilesTest, TheOlderStoredFormIsReadAndRemovedOnceTheNewerExists)
{
    // The older form stores path objects and the newer one strings. Each list also has an entry
    // that cannot be used, a string among the paths and an empty string among the strings, and
    // neither may appear in the menu.
    GNList* older = GNList::create();
    older->addObject(pathOf("Old one.txt"));
    older->addObject(gnText("not a path"));
    older->addObject(pathOf("Old two.txt"));
    GNList* newer = GNList::create();
    newer->addObject(gnText(folders.pathOf("New.txt")));
    newer->addObject(gnText(""));
    const struct {
        const char* what;
        GNList* posixPaths;
        GNList* files;
        std::vector<std::string> listed;
        bool olderKept;
    } cases[] = {
        { "only the older form", nullptr, older, { "Old one.txt (off)", "Old two.txt (off)", "-", "Clear" }, true },
        { "both forms", newer, older, { "New.txt (off)", "-", "Clear" }, false },
        { "neither", nullptr, nullptr, {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // When both are stored the newer one wins outright: the older entries are not merged in,
        // and the older key is removed. With only the older form it is kept. A null list here
        // stands for no stored value.
        preferences->setObjectForKey(c.posixPaths, gnText("RecentlyOpenedPosixPaths"));
        preferences->setObjectForKey(c.files, gnText("RecentlyOpenedFiles"));
        // A new start of the program reads the list on its first refresh.
        GNOwned<NotesApplication> next = NotesApplication::allocAndInit();
        next->openRecent = app()->openRecent;
        next->updateRecentFilesMenu();
        EXPECT_EQ(menuTitles(), c.listed);
        EXPECT_EQ(preferences->getObjectForKey(gnText("RecentlyOpenedFiles")) != nullptr, c.olderKept);
    }
}

} // namespace

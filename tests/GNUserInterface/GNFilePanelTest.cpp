/*
 * Tests the open and save panels against a headless chooser that gives scripted answers and keeps
 * each request it received. The panel call waits until it has an answer, so a test either scripts
 * one beforehand or has timer steps supply it while the panel is open. Afterwards the test
 * compares the returned paths with the answer, and the request with the folder, name and file
 * kinds the panel should have asked for. The last two tests look at the waiting itself: painting,
 * timers, input and a quit message.
 */
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNFilePanel.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDialogs.h"
#include "tests/GNUserInterface/TimerSteps.h"
#include "tests/GNUserInterface/CountingView.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Gives each test a window environment, an empty registry of file types and the headless dialogs.
// The registry outlives a single test, so it is emptied both before and after; otherwise types
// registered here could change the extensions chosen elsewhere.
class GNFilePanelTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        GNFileType::removeAllRegisteredFileTypesForTesting();
        dialogs = PlatformDialogs::useBackend("headless");
        ASSERT_NE(dialogs, nullptr);
    }

    void TearDown() override
    {
        GNFileType::removeAllRegisteredFileTypesForTesting();
        WindowTest::TearDown();
    }

    static GNList* listOf(std::initializer_list<const char*> texts)
    {
        GNList* list = GNList::create();
        for (const char* text : texts)
            list->addObject(str(text));
        return list;
    }

    // The name doubles as the identifier. The order of the extensions matters, because the last
    // one added becomes the type's default.
    static GNFileType* typeOf(const char* name, std::initializer_list<const char*> extensions)
    {
        GNFileType* type = GNFileType::create();
        type->setName(str(name));
        type->setIdentifier(str(name));
        for (const char* extension : extensions)
            type->addExtension(str(extension));
        return type;
    }

    // A null list gives no paths. The elements are cast without a check, so the list may hold
    // nothing but GNFilePath objects.
    static Strings pathsOf(GNList* list)
    {
        Strings paths;
        for (int32_t i = 0; list && i < list->getCount(); ++i)
            paths.push_back(static_cast<GNFilePath*>(list->getObjectAtIndex(i))->getPosixPath()->getUTF8String());
        return paths;
    }

    static GNFilePath* pathOf(const std::string& posix) { return GNFilePath::createWithPosixPath(str(posix.c_str())); }

    // Steps that run while the panel waits for its chooser.
    void whilePanelIsOpen(std::vector<std::function<void()>> steps) { _timerSteps.run(std::move(steps)); }

    // Set in SetUp and not released by the fixture.
    PlatformDialogs* dialogs = nullptr;
    // Holds the steps of whilePanelIsOpen as a member, so they are still there when the timers
    // fire inside the panel's wait.
    TimerSteps _timerSteps;
};

TEST_F(GNFilePanelTest, TheFileKindsListThePatternsOfTheExtensions)
{
    struct Case {
        const char* what;
        std::vector<const char*> extensions;
        bool combined;
        std::vector<PlatformFileFilter> filters;
    };
    // The combined entry comes first and joins the patterns with semicolons, but appears only when
    // there are at least two: "wav" and "aif" give three filters, "wav" alone gives one.
    const Case kCases[] = {
        { "two with the combined entry", { "wav", "aif" }, true,
            { { "*.wav;*.aif", { "*.wav", "*.aif" } }, { "*.wav", { "*.wav" } }, { "*.aif", { "*.aif" } } } },
        { "one has no combined entry", { "wav" }, true, { { "*.wav", { "*.wav" } } } },
        { "two without the combined entry", { "wav", "aif" }, false,
            { { "*.wav", { "*.wav" } }, { "*.aif", { "*.aif" } } } },
        { "none shows every file", {}, true, {} },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNList* extensions = GNList::create();
        for (const char* extension : c.extensions)
            extensions->addObject(str(extension));
        EXPECT_EQ(GNFilePanel::createFilters(extensions, c.combined), c.filters);
    }
    // A null list counts as an empty one and gives no filters.
    EXPECT_TRUE(GNFilePanel::createFilters(nullptr, true).empty());
}

TEST_F(GNFilePanelTest, ASavedNameGetsTheFirstTypesExtensionUnlessItHasOneOfTheirs)
{
    // "aif" is registered for AIFF, "mid" for MIDI; the panel is asked for
    // WAVE and AIFF (whose default extension is "aiff", the last added).
    GNFileType::registerFileType(typeOf("AIFF", { "aif", "aiff" }));
    GNFileType::registerFileType(typeOf("MIDI", { "mid" }));
    // The AIFF type is fetched from the registry, so the list holds the registered object itself,
    // while WAVE is in the list without being registered. As the first entry, WAVE supplies the
    // extension that is added.
    GNList* types = GNList::createWithObjects(typeOf("WAVE", { "wav" }), GNFileType::getFileTypeForExtension(str("aif")));
    struct Case {
        const char* name;
        const char* saved;
    };
    // An extension is kept only if it belongs to one of the given types, whatever its case. Any
    // other stays as part of the name and gets the new one after it: "take.mid" becomes
    // "take.mid.wav" although MIDI is a registered type.
    const Case kCases[] = {
        { "/songs/Take 1", "/songs/Take 1.wav" },
        { "/songs/take.WAV", "/songs/take.WAV" },
        { "/songs/take.txt", "/songs/take.txt.wav" },
        { "/songs/take.aif", "/songs/take.aif" },    // a registered type among them
        { "/songs/take.AIFF", "/songs/take.AIFF" },  // a default extension in another case
        { "/songs/take.mid", "/songs/take.mid.wav" },  // registered, not among them
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GNFilePath* saved = GNFilePanel::getPathWithSaveExtension(pathOf(c.name), types);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->getPosixPath()->getUTF8String(), c.saved);
    }
    // Without types the name stays as typed.
    EXPECT_EQ(GNFilePanel::getPathWithSaveExtension(pathOf("/songs/Take 1"), GNList::create())
                  ->getPosixPath()
                  ->getUTF8String(),
        "/songs/Take 1");
}

TEST_F(GNFilePanelTest, TheOpenPanelAsksTheChooserAndAnswersItsSharedList)
{
    // Pairs the arguments and the scripted answer with the request the chooser should see and the
    // paths the panel should answer.
    struct Case {
        const char* what;
        const char* folder;  // null: none
        std::vector<const char*> types;
        bool choosesFolder;
        bool several;
        PlatformFileChooserAnswer answer;
        PlatformFileChooserMode mode;
        Strings filterNames;
        Strings results;
    };
    const Case kCases[] = {
        { "one file of two kinds", "/home/user/Songs", { "wav", "aif" }, false, false,
            { true, { "/home/user/Songs/take.wav" } }, PlatformFileChooserMode::Open, { "*.wav;*.aif", "*.wav", "*.aif" },
            { "/home/user/Songs/take.wav" } },
        { "several files keep their order", nullptr, { "wav" }, false, true,
            { true, { "/a/b.wav", "/a/a.wav", "/c/c.wav" } }, PlatformFileChooserMode::Open, { "*.wav" },
            { "/a/b.wav", "/a/a.wav", "/c/c.wav" } },
        { "a cancelled panel answers the empty list", nullptr, { "wav" }, false, true, { false, {} },
            PlatformFileChooserMode::Open, { "*.wav" }, {} },
        { "a folder", "/home/user", { "wav" }, true, true, { true, { "/home/user/Songs" } },
            PlatformFileChooserMode::Folder, {}, { "/home/user/Songs" } },
    };
    GNList* previous = nullptr;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        dialogs->clearRequests();
        // Has to come before the panel runs, since the call does not come back until there is an
        // answer. Clearing the requests first means that exactly one is left to look at
        // afterwards.
        dialogs->scriptAnswer(c.answer);
        GNList* types = GNList::create();
        for (const char* type : c.types)
            types->addObject(str(type));
        GNList* results = GNFilePanel::runOpenPanel(c.folder ? pathOf(c.folder) : nullptr, types, c.choosesFolder, c.several);
        ASSERT_NE(results, nullptr);
        // The paths are compared before the next round, because the next call empties this same
        // list. A caller who wants to keep the results has to copy them.
        EXPECT_EQ(pathsOf(results), c.results);
        // Every call answers the same list, emptied first.
        if (previous)
            EXPECT_EQ(results, previous);
        // Later rounds compare against this pointer. It stays usable for that although the list's
        // contents change.
        previous = results;

        std::vector<PlatformFileChooserRequest> requests = dialogs->getRequests();
        ASSERT_EQ(requests.size(), 1u);
        const PlatformFileChooserRequest& request = requests[0];
        EXPECT_EQ(request.mode, c.mode);
        Strings names;
        for (const PlatformFileFilter& filter : request.filters)
            names.push_back(filter.name);
        EXPECT_EQ(names, c.filterNames);
        // Choosing a folder overrides the wish for several: the last case passes true for both and
        // still expects a request for one.
        EXPECT_EQ(request.allowsSeveral, c.several && !c.choosesFolder);
        // A missing folder reaches the chooser as an empty string.
        EXPECT_EQ(request.folder, c.folder ? c.folder : "");
        EXPECT_EQ(request.title, c.choosesFolder ? "Please select a folder ..." : "");
        EXPECT_FALSE(request.confirmsOverwrite);
    }
    // Every run, the cancelled one included, has to leave the modal state it entered.
    EXPECT_EQ(application->getModalNesting(), 0);
}

TEST_F(GNFilePanelTest, TheSavePanelProposesTheInitialPathAndAnswersNullWhenCancelled)
{
    // The folder really exists on disk, which the cases rely on. Its own path is shown as the
    // folder with an empty name, whereas "take.wav" inside it, which is never created, is split
    // into the folder and a proposed name.
    TemporaryFolder folder;
    std::string songs = folder.path().string();
    struct Case {
        const char* what;
        std::string initial;  // empty: none
        std::vector<const char*> types;
        PlatformFileChooserAnswer answer;
        std::string shownFolder;
        std::string shownName;
        Strings filterNames;
        const char* saved;  // null: cancelled
    };
    // Repeated extensions are dropped, but case makes a difference: "wav", "WAVE", "wav" give two
    // filters. There is no combined entry as in the open panel, and the first extension completes
    // the name, so "take" is saved as "take.wav".
    const Case kCases[] = {
        { "a folder opens with no name", songs, { "wav", "aif" }, { true, { songs + "/Take 1" } }, songs, "",
            { "*.wav", "*.aif" }, "Take 1.wav" },
        { "a file is the proposed name", songs + "/take.wav", { "wav" }, { true, { songs + "/take.txt" } }, songs,
            "take.wav", { "*.wav" }, "take.txt.wav" },
        { "each default extension once", "", { "wav", "WAVE", "wav" }, { true, { songs + "/take" } }, "", "",
            { "*.wav", "*.WAVE" }, "take.wav" },
        { "without types the name stays", "", {}, { true, { songs + "/Take 1" } }, "", "", {}, "Take 1" },
        { "cancelled", songs, { "wav" }, { false, {} }, songs, "", { "*.wav" }, nullptr },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        dialogs->clearRequests();
        dialogs->scriptAnswer(c.answer);
        // Stays null when the case has no types, so that case also shows that the save panel
        // accepts a null list and adds no extension.
        GNList* types = nullptr;
        if (!c.types.empty()) {
            types = GNList::create();
            for (const char* type : c.types)
                types->addObject(str(type));
        }
        GNFilePath* saved = GNFilePanel::runSavePanel(c.initial.empty() ? nullptr : pathOf(c.initial), types);
        if (c.saved) {
            ASSERT_NE(saved, nullptr);
            // The case gives only the last part of the path, because the temporary folder's name
            // is known only at run time.
            EXPECT_EQ(saved->getPosixPath()->getUTF8String(), songs + "/" + c.saved);
        } else {
            EXPECT_EQ(saved, nullptr);
        }
        std::vector<PlatformFileChooserRequest> requests = dialogs->getRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].mode, PlatformFileChooserMode::Save);
        // Only saving can replace a file, so this is true here and false for the open panel.
        EXPECT_TRUE(requests[0].confirmsOverwrite);
        EXPECT_EQ(requests[0].folder, c.shownFolder);
        EXPECT_EQ(requests[0].name, c.shownName);
        Strings names;
        for (const PlatformFileFilter& filter : requests[0].filters)
            names.push_back(filter.name);
        EXPECT_EQ(names, c.filterNames);
    }
}

TEST_F(GNFilePanelTest, WhileTheChooserIsOpenTheProgramPaintsAndFiresTimersButTakesNoInput)
{
    CountingWindow shown;
    GNWindow* window = shown.window.get();
    CountingView* view = shown.view.get();
    // Lets the window's first paints happen before they are counted, so the later rise comes from
    // the time the panel was open.
    dispatchPending();
    int paintsBefore = view->paints;
    // Starts at a value the application cannot report, so a step that never ran would not pass for
    // nesting 0.
    int32_t nesting = -1;
    int beepsBefore = display->getBeepCount();
    // The steps run in order from timers during the panel's wait. The first makes the view dirty
    // and sends input; the second gives the answer that lets the panel close, so it has to come
    // last.
    whilePanelIsOpen({
        [&] {
            nesting = application->getModalNesting();
            view->setNeedsDisplay();
            // The display takes screen coordinates, so a point inside the content is converted
            // first; otherwise the click might miss the window and prove nothing.
            GNPoint inside = window->convertContentToScreen(GNPoint { 50, 50 });
            display->movePointer(static_cast<int32_t>(inside.x), static_cast<int32_t>(inside.y));
            display->pressButton(1);
            display->releaseButton(1);
            display->pressKey(PlatformKeyReturn, 13);
            display->releaseKey(PlatformKeyReturn);
        },
        [&] { dialogs->scriptAnswer({ true, { "/songs/late.wav" } }); },
    });
    GNList* results = GNFilePanel::runOpenPanel(nullptr, nullptr, false, false);
    EXPECT_EQ(pathsOf(results), (Strings { "/songs/late.wav" }));
    EXPECT_EQ(nesting, 1);
    // Only a rise is asked for, as the number of paints depends on how the messages fall together.
    EXPECT_GT(view->paints, paintsBefore);
    EXPECT_EQ(view->events, 0);
    // The click and the key stroke give two beeps in all, and neither reaches the view.
    EXPECT_EQ(display->getBeepCount(), beepsBefore + 2);
    EXPECT_EQ(application->getModalNesting(), 0);
    window->orderOut();
}

TEST_F(GNFilePanelTest, AQuitMessageClosesTheChooserAndStaysForTheLoopsOutside)
{
    // No answer is scripted, so the quit message is the only thing that can end the panel's wait.
    whilePanelIsOpen({ [&] { queue->postQuit(3); } });
    GNList* results = GNFilePanel::runOpenPanel(nullptr, nullptr, false, false);
    // Quitting counts as cancelling: the caller gets an empty list, not null.
    EXPECT_TRUE(pathsOf(results).empty());
    PlatformMessage message;
    // The panel has to leave the quit message in the queue with its code 3. If it kept the message
    // to itself, the loops outside would go on running.
    ASSERT_TRUE(queue->peek(&message, true));
    EXPECT_EQ(message.kind, PlatformMessageKindQuit);
    EXPECT_EQ(message.first, 3u);
}

} // namespace

// The definition window of a detected phrase, opened as "Open SVD Editor..."
// opens it, in an application on the headless display: one window, titled
// after the definition file, the definition editor on the phrase's melody;
// asked a second time it comes to the front instead of opening again; a
// file that cannot be read opens nothing and says so.
#include "Common/UserInterface/SVDefEditorController.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/UserInterface/SVDefArrangementDocument.h"
#include "Common/UserInterface/SVDefEditorView.h"
#include "Common/UserInterface/SVInspector.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNWindow.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/AlertAnswerer.h"
#include "tests/support/DocumentFileHelpers.h"
#include "tests/support/RestPhrases.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/UserFoldersScope.h"
#include "tools/OVPhraseSynthesizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DefinitionWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        GNApplicationInitialize(application, 1);
        // As the editor's start-up registers them.
        for (int32_t number = 1; number <= 27; ++number)
            RKRepresentationTypes::getSharedInstance()->registerType(number);
        SVSourceWavePool::getSharedInstance()->setInteractive(false);
    }
    void TearDown() override
    {
        GNRef<GNList> documents = GNList::createWithList(application->getDocuments());
        for (int32_t i = 0; i < documents->getCount(); ++i) {
            GNRef<GNDocument> document(static_cast<GNDocument*>(documents->getObjectAtIndex(i)));
            document->closeAllWindows();
            document->close();
        }
        SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
        while (pool->getSourceWaves()->getCount() > 0)
            pool->removeSourceWave(static_cast<SVSourceWave*>(pool->getSourceWaves()->getLastObject()));
        WindowTest::TearDown();
    }
    // A phrase of five notes at 100 bpm written as "<name>.wav".
    GNFilePath* writePhrase(const char* name)
    {
        RestPhraseRecipe recipe { name, 100.0, { 57, 60, 64, 67 }, 17 };
        recipe.noteCount = 5;
        recipe.shortestRest = 0.15;
        OVPhrase phrase = makeRestPhrase(recipe);
        writeFloatWave(folders.pathOf(std::string(name) + ".wav"), OVPhraseSynthesizer::render(phrase),
            phrase.sampleRate);
        return ::pathOf(folders.pathOf(std::string(name) + ".wav"));
    }
    int32_t definitionDocuments()
    {
        int32_t count = 0;
        GNList* documents = application->getDocuments();
        for (int32_t i = 0; i < documents->getCount(); ++i)
            count += dynamic_cast<SVDefArrangementDocument*>(documents->getObjectAtIndex(i)) ? 1 : 0;
        return count;
    }

    UserFoldersScope folders;
};

TEST_F(DefinitionWindow, OpensOnTheDetectedPhraseTitledAfterItsDefinition)
{
    GNFilePath* sound = writePhrase("Steps");
    // Detected on the way in, as a sound file opened in the editor is.
    SVSourceWavePool::getSharedInstance()->detectSoundFileIfUndetected(sound, nullptr);
    const int32_t windowsBefore = application->getWindows()->getCount();
    ASSERT_TRUE(SVDefArrangementDocument::openDefinitionEditor(sound, nullptr));
    ASSERT_EQ(definitionDocuments(), 1);
    SVDefArrangementDocument* document = SVDefArrangementDocument::findDocumentForSoundFile(sound);
    ASSERT_NE(document, nullptr);
    SVDefEditorController* controller = document->getDefinitionController();
    ASSERT_NE(controller, nullptr);
    // One window: none left behind it empty, listed in the Window menu as
    // "Untitled".
    ASSERT_EQ(document->getWindowControllers()->getCount(), 1);
    EXPECT_EQ(document->getWindowControllers()->getObjectAtIndex(0), controller);
    EXPECT_EQ(application->getWindows()->getCount(), windowsBefore + 1);
    SVDefEditorView* view = controller->getDefEditorView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(textOf(controller->getWindow()->getTitle()), "Steps.wav.svd");
    EXPECT_EQ(controller->getWindow()->getContentSize().height, SVDefEditorController::kDefinitionContentHeight);
    ASSERT_NE(view->getDefinedMelody(), nullptr);
    EXPECT_GT(view->getDefinedMelody()->getNotes()->getCount(), 0);
    EXPECT_EQ(view->getCurrentMelody(), view->getDefinedMelody());
    EXPECT_EQ(view->getViewKind(), 3);
    EXPECT_FALSE(view->hasUnsavedDefinitionChanges()) << "opened with an empty history";
    // Asked again: the same window, no second document.
    EXPECT_TRUE(SVDefArrangementDocument::openDefinitionEditor(sound, nullptr));
    EXPECT_EQ(definitionDocuments(), 1);
    // Closing an unchanged definition asks nothing and lets the window go.
    EXPECT_TRUE(controller->shouldCloseWindow());
}

TEST_F(DefinitionWindow, OpensNothingForAFileThatCannotBeReadOrIsNotDetected)
{
    struct Case {
        const char* name;
        GNFilePath* path;
        std::vector<std::string> alerts;  // what the user is told last
    };
    writeBytes(std::filesystem::path(folders.pathOf("noise.wav")), { 'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e' });
    const Case cases[] = {
        { "not a sound file", ::pathOf(folders.pathOf("noise.wav")), { "Cannot open Sound File" } },
        { "no path", nullptr, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool opened = true;
        std::vector<std::string> alerts = AlertAnswerer::messagesDuring(0, [&] {
            opened = SVDefArrangementDocument::openDefinitionEditor(c.path, nullptr);
        });
        EXPECT_FALSE(opened);
        if (alerts.size() > c.alerts.size())
            alerts.erase(alerts.begin(), alerts.end() - static_cast<std::ptrdiff_t>(c.alerts.size()));
        EXPECT_EQ(alerts, c.alerts);
        EXPECT_EQ(definitionDocuments(), 0);
    }
}

// The definition document is edited exactly while its definition has
// unsaved changes: the quit review and the window's closing question then
// agree, also for a new separation, which the history does not hold, and
// not for a tool's display alone.
TEST_F(DefinitionWindow, TheDocumentIsEditedWhileTheDefinitionIsUnsaved)
{
    struct Case {
        const char* what;
        const char* action;  // a value action of the definition editor, or null
        float value;
        int32_t tool;        // a tool chosen and left again, or -1
        bool edited;
    };
    const Case cases[] = {
        { "nothing", nullptr, 0, -1, false },
        { "the separation sensitivity", "SVTakeSeparationSensitivityAction", 0.3f, -1, true },
        { "the silence limit", "SVTakeSilenceLimitAction", 0.02f, -1, true },
        { "the tuning offset", "SVTakeScaleTuningOffsetAction", 15, -1, true },
        { "the bar start", "SVTimeMoveBackwardAction", 0, -1, true },
        { "beat assignment and back", nullptr, 0, 38, false },
        { "pitch transition and back", nullptr, 0, 31, false },
    };
    GNFilePath* sound = writePhrase("Steps");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SVSourceWavePool::getSharedInstance()->detectSoundFileIfUndetected(sound, nullptr);
        ASSERT_TRUE(SVDefArrangementDocument::openDefinitionEditor(sound, nullptr));
        SVDefArrangementDocument* document = SVDefArrangementDocument::findDocumentForSoundFile(sound);
        ASSERT_NE(document, nullptr);
        SVDefEditorView* view = document->getDefinitionController()->getDefEditorView();
        ASSERT_TRUE(view->canReseparate()) << "a detected phrase can be separated anew";
        EXPECT_FALSE(document->isDocumentEdited());
        if (c.action)
            view->performTakeValueAction(GNAction::createWithName(GNString::createWithCString(c.action)), c.value,
                nullptr);
        if (c.tool >= 0) {
            view->setTool(c.tool, nullptr);
            view->setTool(0, nullptr);
        }
        EXPECT_EQ(document->isDocumentEdited(), c.edited);
        EXPECT_EQ(view->hasUnsavedDefinitionChanges(), c.edited);
        // Closing without saving: the next case opens the file as it was.
        const std::vector<std::string> asked = AlertAnswerer::messagesDuring(1, [&] {
            EXPECT_TRUE(document->getDefinitionController()->shouldCloseWindow());
        });
        EXPECT_EQ(asked.size(), c.edited ? 1u : 0u) << "the closing question";
        TearDown();
        SetUp();
    }
}

// Each tool of the definition window puts its inspector into the tool bar,
// in place of the one before: "Define Beat Assignment" the empty one, which
// leaves no control of another tool behind.
TEST_F(DefinitionWindow, EachToolPutsItsInspectorAloneIntoTheToolBar)
{
    struct Case {
        int32_t tool;
        int32_t inspector;
    };
    const Case cases[] = {
        { 38, 22 },  // beat assignment: the empty inspector
        { 0, 15 },
        { 18, 20 },
        { 38, 22 },
        { 35, 18 },
        { 31, 21 },
        { 3, 15 },
    };
    GNFilePath* sound = writePhrase("Steps");
    SVSourceWavePool::getSharedInstance()->detectSoundFileIfUndetected(sound, nullptr);
    ASSERT_TRUE(SVDefArrangementDocument::openDefinitionEditor(sound, nullptr));
    SVDefEditorController* controller = SVDefArrangementDocument::findDocumentForSoundFile(sound)->getDefinitionController();
    SVDefEditorView* view = controller->getDefEditorView();
    GNView* toolBar = controller->getToolBarAccessoryView();
    ASSERT_NE(toolBar, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        view->setTool(c.tool, nullptr);
        SVInspector* inspector = view->getInspector();
        ASSERT_NE(inspector, nullptr);
        EXPECT_EQ(inspector->getInspectorType(), c.inspector);
        ASSERT_EQ(toolBar->getSubviews()->getCount(), 1);
        EXPECT_EQ(toolBar->getSubviews()->getObjectAtIndex(0), inspector->getView());
    }
}

} // namespace

// A sound file dragged from another program onto the note editor of the
// melody window, a child of the program's frame, as the window system hands
// it over: screen points, a file list, one move over the editor and the
// drop. The picture shows from the first move, and the file's notes start
// at the snapped time wherever the editor is scrolled, at 120 bpm as at 100.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVEditorController.h"
#include "Common/UserInterface/SVEditorView.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNScrollView.h"
#include "Platform/PlatformClipboard.h"
#include "Platform/PlatformDataStore.h"
#include "Platform/PlatformDragAndDrop.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;

class EditorWindowDrops : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        useTestPreferences();
        SVSourceWavePool::getSharedInstance()->setInteractive(false);
        ASSERT_TRUE(application->createFrameWindow(0, 0, 1400, 900, 1));
        document = SVArrangementDocument::create();
        SVArrangement* arrangement = document->getArrangement();
        ASSERT_NE(arrangement, nullptr);
        ASSERT_GT(arrangement->getTrackCount(), 0);
        melody = arrangement->getTrackAtIndex(0)->getMelody();
        ASSERT_NE(melody, nullptr);
        controller = document->createEditorController(GNList::createWithObjects(melody.get()));
        ASSERT_NE(controller, nullptr);
        controller->showWindow();
        editor = controller->getEditorView();
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override
    {
        PlatformDragAndDrop::get()->leaveDrag();
        if (document) {
            document->closeAllWindows();
            document->close();
        }
        document.reset();
        melody.reset();
        WindowTest::TearDown();
    }

    // Four tones of 0.4 s, 0.1 s of silence after each, the first from the
    // file's start.
    std::string fourToneFile()
    {
        const std::string path = folders.pathOf("Four.wav");
        writeToneSequenceWave(path, { 220.0, 261.63, 329.63, 392.0 }, 0.4, 0.1, kRate);
        return path;
    }

    // The earliest note that came from another sound than the melody had.
    double firstDroppedNoteStart(const std::vector<SVMelodyNote*>& before)
    {
        double first = 1e9;
        GNList* notes = melody->getNotes();
        for (int32_t i = 0; i < notes->getCount(); ++i) {
            auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
            if (std::find(before.begin(), before.end(), note) == before.end()
                && note->getNoteType() == SVMelodyNote::TypeTonal)
                first = std::min(first, note->getStartTime());
        }
        return first;
    }

    UserFoldersScope folders;
    GNRef<SVArrangementDocument> document;
    GNRef<SVMelody> melody;
    SVEditorController* controller = nullptr;
    SVEditorView* editor = nullptr;
};

TEST_F(EditorWindowDrops, TheFilesNotesStartAtTheSnappedTimeAndThePictureShowsFromTheFirstMove)
{
    const struct {
        const char* what;
        double tempo;
        double dropAt;     // seconds under the pointer
        double snapped;    // the quarter it snaps to
        float scrolledBy;  // the editor scrolled this far to the right
    } cases[] = {
        { "120 bpm, not scrolled", 120, 2.1, 2.0, 0 },
        { "100 bpm, not scrolled", 100, 2.5, 2.4, 0 },
        { "120 bpm, scrolled", 120, 3.35, 3.5, 150 },
        { "100 bpm, scrolled", 100, 3.5, 3.6, 150 },
    };
    const std::string path = fourToneFile();
    SVTimeTrack* track = document->getArrangement()->getTimeTrack();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        track->setTempoOfBarTimeDefinition(track->getFirstBarTimeDefinition(), c.tempo, true);
        ASSERT_NEAR(track->getTimeForQuanta(0), 0.0, 1e-9);
        editor->setSnapQuanta(3072);
        editor->setBeatSnapActive(true);
        auto* scrollView = dynamic_cast<GNScrollView*>(editor->getEnclosingScrollView());
        ASSERT_NE(scrollView, nullptr);
        scrollView->getClipView()->scrollToPoint(c.scrolledBy, scrollView->getClipView()->getScrollPosition().y);
        const GNRect visible = editor->getVisibleRect();
        const float x = editor->getXForTime(c.dropAt);
        ASSERT_GT(x, visible.origin.x);
        ASSERT_LT(x, visible.origin.x + visible.size.width);
        const GNPoint screen = editor->convertPointToScreen({ x, visible.origin.y + visible.size.height / 2 });
        std::vector<SVMelodyNote*> before;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            before.push_back(static_cast<SVMelodyNote*>(melody->getNotes()->getObjectAtIndex(i)));

        std::shared_ptr<PlatformDataStore> files = PlatformDataStore::create();
        files->setData(PlatformClipboardFormatFileList, PlatformClipboard::makeFileListBlock({ path }));
        PlatformDragAndDrop* dragAndDrop = PlatformDragAndDrop::get();
        dragAndDrop->beginIncomingDrag(files, PlatformDropEffectCopy);
        // One move, as a file manager's drag that comes to rest over the
        // editor: the picture shows at once, at the snapped time.
        EXPECT_EQ(dragAndDrop->moveDrag(int32_t(screen.x), int32_t(screen.y), 0), PlatformDropEffectCopy);
        EXPECT_NE(editor->getDropFeedbackImage(), nullptr);
        EXPECT_GT(editor->getDropHighlightRect().size.width, 0);
        EXPECT_NEAR(editor->getDropHighlightRect().origin.x, editor->getXForTime(c.snapped), 0.5);
        EXPECT_EQ(dragAndDrop->dropDrag(int32_t(screen.x), int32_t(screen.y), 0), PlatformDropEffectCopy);
        EXPECT_NEAR(firstDroppedNoteStart(before), c.snapped, 256.0 / kRate);
        EXPECT_EQ(editor->getDropFeedbackImage(), nullptr);
    }
}

} // namespace

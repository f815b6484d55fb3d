// Sound files dragged onto the note editor: the picture shown while the
// drag moves (the waveform, the whole file or the dragged range, where the
// drop would put it) and the files the editor refuses. The files are sines
// written for the test.
#include "Common/UserInterface/SVEditorView.h"

#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWavePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNPasteboard.h"
#include "Platform/PlatformSurface.h"

#include "tests/Common/UserInterface/EditorOnArrangement.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// A note editor that takes only files with stored notes.
class NotesOnlyEditorView : public SVEditorView {
    GN_DECLARE_CLASS(NotesOnlyEditorView)
public:
    bool acceptsAudioDrops() override { return false; }
};
GN_DEFINE_CLASS(NotesOnlyEditorView, SVEditorView) { }

namespace {

GNString* text(const char* value)
{
    return GNString::createWithCString(value);
}

class EditorDrops : public EditorOnArrangement {
protected:
    void SetUp() override
    {
        EditorOnArrangement::SetUp();
        pasteboard = GNPasteboard::getPasteboardWithName(text("EditorViewDrag"));
        pasteboard->clearContents();
        info = GNDraggingInfo::create();
        info->retain();
    }
    void TearDown() override
    {
        pasteboard->clearContents();
        info->release();
        EditorOnArrangement::TearDown();
    }

    // A sine of the seconds at 0.5 at the rate, as a WAVE file of the name.
    std::string sineFile(const char* name, double seconds, int rate)
    {
        const std::string path = folders.pathOf(name);
        writeToneSequenceWave(path, { 220.0 }, seconds, 0.0, rate);
        return path;
    }
    // The file (and the range text) on the drag's pasteboard, the pointer at
    // the view's point.
    void drag(const std::string& path, const char* range, float x, float y)
    {
        pasteboard->clearContents();
        pasteboard->setObject(GNFilePath::createWithPosixPath(text(path.c_str())), text("GNPosixPathPboardType"), 0);
        if (range)
            pasteboard->setObject(text(range), text("SVTimeRangePBoardType"), 0);
        info->setDraggingState(GNDragOperationCopy, x, y, pasteboard, nullptr);
    }

    UserFoldersScope folders;
    GNPasteboard* pasteboard = nullptr;
    GNDraggingInfo* info = nullptr;
};

TEST_F(EditorDrops, AudioShowsItsWaveformAsWideAsTheDraggedPart)
{
    const struct {
        const char* what;
        double seconds;
        int rate;
        float pixelsPerSecond;
        const char* range;
        float width;
    } cases[] = {
        { "the whole file", 2.0, 44100, 66, nullptr, 132 },
        { "another scale and rate", 2.0, 48000, 100, nullptr, 200 },
        { "a range of it", 3.0, 44100, 100, "0.5,1", 100 },
        { "a malformed range: the whole file", 3.0, 44100, 100, "0.5;1", 300 },
        { "a range past the end: the whole file", 3.0, 44100, 100, "2.5,4", 300 },
        { "a long file: at most 1000 pixels", 20.0, 22050, 100, nullptr, 1000 },
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor->setPixelsPerSecond(c.pixelsPerSecond);
        const std::string path = sineFile(("Sine" + std::to_string(made++) + ".wav").c_str(), c.seconds, c.rate);
        drag(path, c.range, editor->getXForTime(1.0), 100);
        EXPECT_EQ(editor->draggingEntered(info), GNDragOperationCopy);
        EXPECT_EQ(editor->draggingUpdated(info), GNDragOperationCopy);
        const GNRect highlight = editor->getDropHighlightRect();
        EXPECT_FLOAT_EQ(highlight.size.width, c.width);
        EXPECT_FLOAT_EQ(highlight.size.height, std::ceil(editor->getPixelsPerCent() * 400));
        EXPECT_FLOAT_EQ(highlight.origin.x, editor->getSnappedXForX(editor->getXForTime(1.0)));
        GNImage* picture = editor->getDropFeedbackImage();
        ASSERT_NE(picture, nullptr);
        EXPECT_FLOAT_EQ(picture->getSize().width, c.width);
        // A later move moves the same picture to the snapped time.
        info->setDraggingState(GNDragOperationCopy, editor->getXForTime(2.3), 100, pasteboard, nullptr);
        EXPECT_EQ(editor->draggingUpdated(info), GNDragOperationCopy);
        EXPECT_EQ(editor->getDropFeedbackImage(), picture);
        EXPECT_FLOAT_EQ(editor->getDropHighlightRect().origin.x, editor->getSnappedXForX(editor->getXForTime(2.3)));
        editor->draggingExited(info);
        EXPECT_FLOAT_EQ(editor->getDropHighlightRect().size.width, 0);
        EXPECT_EQ(editor->getDropFeedbackImage(), nullptr);
    }
}

TEST_F(EditorDrops, ThePictureSaysTheOriginalTempoIsKept)
{
    drag(sineFile("Sine.wav", 2.0, 44100), nullptr, editor->getXForTime(1.0), 100);
    ASSERT_EQ(editor->draggingUpdated(info), GNDragOperationCopy);
    PlatformSurface* surface = editor->getDropFeedbackImage()->getSurface();
    ASSERT_NE(surface, nullptr);
    // Blue text in the upper rows; the waveform's grey elsewhere.
    int blue = 0;
    for (int32_t y = 0; y < std::min(30, surface->getHeight()); ++y)
        for (int32_t x = 0; x < surface->getWidth(); ++x) {
            const uint32_t argb = surface->getPixel(x, y);
            if ((argb & 0xff) > 0xc0 && ((argb >> 16) & 0xff) < 0x40)
                ++blue;
        }
    EXPECT_GT(blue, 20);
}

TEST_F(EditorDrops, FilesTheEditorCannotTakeAreRefused)
{
    const std::string sine = sineFile("Sine.wav", 1.0, 44100);
    const std::string notSound = folders.pathOf("Notes.txt");
    FILE* file = std::fopen(notSound.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("not a sound", file);
    std::fclose(file);

    // Nothing on the pasteboard but text.
    pasteboard->clearContents();
    pasteboard->setObject(text("1,2"), text("SVTimeRangePBoardType"), 0);
    info->setDraggingState(GNDragOperationCopy, 100, 100, pasteboard, nullptr);
    EXPECT_EQ(editor->draggingUpdated(info), GNDragOperationNone);
    // A file that is no sound.
    drag(notSound, nullptr, 100, 100);
    EXPECT_EQ(editor->draggingUpdated(info), GNDragOperationNone);
    EXPECT_FLOAT_EQ(editor->getDropHighlightRect().size.width, 0);
    EXPECT_FALSE(editor->performDragOperation(info));

    // Audio without notes in an editor that takes notes only.
    GNOwned<NotesOnlyEditorView> notesOnly = NotesOnlyEditorView::allocAndInit();
    notesOnly->setFrame(0, 0, 600, 400);
    notesOnly->setArrangement(arrangement);
    drag(sine, nullptr, 100, 100);
    EXPECT_EQ(notesOnly->draggingUpdated(info), GNDragOperationNone);
    EXPECT_FLOAT_EQ(notesOnly->getDropHighlightRect().size.width, 0);
    EXPECT_EQ(notesOnly->getDropFeedbackImage(), nullptr);
    notesOnly->removeAllReps();
    // The same file in the note editor is taken.
    EXPECT_EQ(editor->draggingUpdated(info), GNDragOperationCopy);
}

TEST_F(EditorDrops, ADroppedFileGoesIntoTheCurrentMelodyAtTheSnappedTime)
{
    // Four tones 0.4 s long with 0.1 s of silence between them.
    const int rate = 44100;
    const std::string path = folders.pathOf("Four.wav");
    writeToneSequenceWave(path, { 220.0, 261.63, 329.63, 392.0 }, 0.4, 0.1, rate);
    SVSourceWavePool::getSharedInstance()->setInteractive(false);
    show();
    const int32_t before = melody->getNotes()->getCount();
    // With quarter snap at 120 bpm, 2.1 s snaps to 2.0 s.
    editor->setSnapQuanta(3072);
    editor->setBeatSnapActive(true);
    drag(path, nullptr, editor->getXForTime(2.1), 100);
    ASSERT_EQ(editor->draggingUpdated(info), GNDragOperationCopy);
    ASSERT_TRUE(editor->prepareForDragOperation(info));
    ASSERT_TRUE(editor->performDragOperation(info));
    editor->concludeDragOperation(info);
    EXPECT_FLOAT_EQ(editor->getDropHighlightRect().size.width, 0);

    GNList* notes = melody->getNotes();
    ASSERT_GT(notes->getCount(), before);
    double first = 1e9;
    int tonal = 0;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
        if (note->getSourceWave() == wave || note->getNoteType() != SVMelodyNote::TypeTonal)
            continue;
        first = std::min(first, note->getStartTime());
        ++tonal;
    }
    EXPECT_EQ(tonal, 4);
    EXPECT_NEAR(first, 2.0, 256.0 / rate);
}

} // namespace

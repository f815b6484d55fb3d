#include "Platform/PlatformClipboard.h"
#include "Platform/PlatformDataStore.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformDragAndDrop.h"
#include "Platform/PlatformSurface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Writes down every call it gets, as "name call x,y allowed", and answers
// the effect it is told to.
class RecordingTarget : public PlatformDropTarget {
public:
    // The log is borrowed, not owned, and is shared by several targets so that calls to different
    // windows appear in one sequence.
    RecordingTarget(std::string name, std::vector<std::string>* log)
        : _name(std::move(name))
        , _log(log)
    {
    }

    // Only counts. Reaching zero deletes nothing, so a test can still read the target after it has
    // been released.
    void retainDropTarget() override { ++references; }
    void releaseDropTarget() override { --references; }
    void dragEnter(const std::shared_ptr<PlatformDataObject>& data, uint32_t, int32_t x, int32_t y,
        uint32_t* effect) override
    {
        entered = data;
        // The effect goes both ways: on entry it holds what the source allows, on return what the
        // target answers. It has to be recorded before the answer overwrites it.
        record("enter", x, y, *effect);
        *effect = answer;
    }
    void dragOver(uint32_t, int32_t x, int32_t y, uint32_t* effect) override
    {
        record("over", x, y, *effect);
        *effect = answer;
    }
    void dragLeave() override { _log->push_back(_name + " leave"); }
    void drop(const std::shared_ptr<PlatformDataObject>&, uint32_t, int32_t x, int32_t y, uint32_t* effect) override
    {
        record("drop", x, y, *effect);
        *effect = answer;
    }

    int references = 0;
    uint32_t answer = PlatformDropEffectCopy;
    // Shares ownership of the store, which lets a test compare it with the one the drag was begun
    // with.
    std::shared_ptr<PlatformDataObject> entered;

private:
    void record(const char* call, int32_t x, int32_t y, uint32_t allowed)
    {
        // With copy and move allowed, an enter at 120,150 on the left target gives "left enter
        // 120,150 3".
        _log->push_back(_name + " " + call + " " + std::to_string(x) + "," + std::to_string(y) + " "
            + std::to_string(allowed));
    }

    std::string _name;
    std::vector<std::string>* _log;
};

// A source that drops on the button's release and cancels on Escape.
class ButtonSource : public PlatformDropSource {
public:
    PlatformDragContinuation queryContinueDrag(bool escapePressed, uint32_t modifiers) override
    {
        // Escape is asked about first, so it cancels even when the left button is already up in
        // the same query.
        if (escapePressed)
            return PlatformDragContinuation::Cancel;
        return (modifiers & PlatformModifierLeftButton) ? PlatformDragContinuation::Continue
                                                        : PlatformDragContinuation::Drop;
    }
};

class PlatformDragAndDropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = PlatformDisplay::useBackend("headless");
        ASSERT_TRUE(display);
        dragAndDrop = &display->getDragAndDrop();
        left = openWindow(100, 100);
        right = openWindow(300, 100);
        text = PlatformDataStore::create();
        // The bytes are "hi" in little-endian UTF-16, two bytes per character, followed by a
        // two-byte terminator.
        text->setData(PlatformClipboardFormatUnicodeText, { 'h', 0, 'i', 0, 0, 0 });
    }

    void TearDown() override
    {
        // Messages left in the thread's queue would otherwise reach the next test. Switching the
        // backend here happens while the targets are still alive, since members are destroyed only
        // after TearDown.
        drainQueue();
        PlatformDisplay::useBackend("headless");
    }

    PlatformWindowHandle openWindow(int32_t x, int32_t y)
    {
        // Windows are 150 by 100, so left spans x 100 to 249 and right x 300 to 449, both at y 100
        // to 199. The drag points in the tests are chosen from these ranges.
        PlatformWindowHandle window = display->createWindow(x, y, 150, 100, "Drop");
        display->showWindow(window, true);
        return window;
    }

    void drainQueue()
    {
        PlatformMessage message;
        PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
        // The count is checked first so that an empty queue is never peeked; passing true takes
        // the message out, which lets the loop end.
        while (queue->getCount() > 0 && queue->peek(&message, true)) { }
    }

    // Declared ahead of the targets that keep its address, so it is constructed before them and
    // destroyed after them.
    std::vector<std::string> log;
    // Outlive the display, which lets them go when it ends.
    RecordingTarget leftTarget { "left", &log };
    RecordingTarget rightTarget { "right", &log };
    RecordingTarget otherTarget { "other", &log };
    PlatformDisplay* display = nullptr;
    PlatformDragAndDrop* dragAndDrop = nullptr;
    PlatformWindowHandle left = 0;
    PlatformWindowHandle right = 0;
    std::shared_ptr<PlatformDataStore> text;
};

TEST_F(PlatformDragAndDropTest, ARegistrationHoldsItsTargetUntilRevokedOrTheWindowGoes)
{
    RecordingTarget& target = leftTarget;
    RecordingTarget& other = otherTarget;
    EXPECT_TRUE(dragAndDrop->registerDropTarget(left, &target));
    EXPECT_EQ(target.references, 1);
    EXPECT_EQ(dragAndDrop->getDropTarget(left), &target);
    // One target per window; no window, no registration.
    EXPECT_FALSE(dragAndDrop->registerDropTarget(left, &other));
    EXPECT_FALSE(dragAndDrop->registerDropTarget(0, &other));
    // A handle far from the ones given out stands for a window that does not exist.
    EXPECT_FALSE(dragAndDrop->registerDropTarget(left + 1000, &other));
    EXPECT_EQ(other.references, 0);

    EXPECT_TRUE(dragAndDrop->revokeDropTarget(left));
    EXPECT_FALSE(dragAndDrop->revokeDropTarget(left));
    EXPECT_EQ(target.references, 0);
    EXPECT_EQ(dragAndDrop->getDropTarget(left), nullptr);

    // A destroyed window lets its target go, also in the middle of a drag.
    ASSERT_TRUE(dragAndDrop->registerDropTarget(right, &other));
    dragAndDrop->beginIncomingDrag(text, PlatformDropEffectCopy);
    EXPECT_EQ(dragAndDrop->moveDrag(310, 110, 0), PlatformDropEffectCopy);
    // The target is held twice here, by the registration and by the drag over it. Both holds must
    // end, and the target must hear a leave, before the window is gone.
    display->destroyWindow(right);
    EXPECT_EQ(other.references, 0);
    EXPECT_EQ(dragAndDrop->getDragWindow(), 0u);
    EXPECT_EQ(log, (std::vector<std::string> { "other enter 310,110 1", "other leave" }));
}

TEST_F(PlatformDragAndDropTest, ADragLeavesOneWindowBeforeItEntersTheNextAndDropsOnTheLast)
{
    ASSERT_TRUE(dragAndDrop->registerDropTarget(left, &leftTarget));
    ASSERT_TRUE(dragAndDrop->registerDropTarget(right, &rightTarget));
    uint32_t allowed = PlatformDropEffectCopy | PlatformDropEffectMove;
    dragAndDrop->beginIncomingDrag(text, allowed);
    // The first point enters left, the second stays inside it and gives an over, and the third
    // lies in right, so left hears its leave before right hears an enter.
    dragAndDrop->moveDrag(120, 150, 0);
    dragAndDrop->moveDrag(130, 150, 0);
    dragAndDrop->moveDrag(320, 150, 0);
    EXPECT_EQ(rightTarget.entered, text);
    EXPECT_EQ(rightTarget.references, 2);  // the registration's and the drag's
    // The drop point differs from the last move, so the target first gets an over at 330,160 and
    // then the drop at the same point.
    EXPECT_EQ(dragAndDrop->dropDrag(330, 160, 0), PlatformDropEffectCopy);
    EXPECT_FALSE(dragAndDrop->hasDragOver());
    EXPECT_EQ(rightTarget.references, 1);
    EXPECT_EQ(log, (std::vector<std::string> { "left enter 120,150 3", "left over 130,150 3", "left leave",
                       "right enter 320,150 3", "right over 330,160 3", "right drop 330,160 3" }));
}

TEST_F(PlatformDragAndDropTest, TheEffectAnsweredIsAlwaysOneTheSourceAllows)
{
    struct Case {
        const char* what;
        uint32_t allowed;
        uint32_t answer;
        int32_t x;
        uint32_t expected;
    };
    // An answer counts only if it is a single effect within the allowed ones. Copy and move
    // together become none although both are allowed, and x 20 lies left of the first window, so
    // no target is asked.
    const Case kCases[] = {
        { "an allowed copy", PlatformDropEffectCopy, PlatformDropEffectCopy, 120, PlatformDropEffectCopy },
        { "a move the source does not allow", PlatformDropEffectCopy, PlatformDropEffectMove, 120,
            PlatformDropEffectNone },
        { "several effects at once are no choice", PlatformDropEffectAll,
            PlatformDropEffectCopy | PlatformDropEffectMove, 120, PlatformDropEffectNone },
        { "a link among all", PlatformDropEffectAll, PlatformDropEffectLink, 120, PlatformDropEffectLink },
        { "a refusal", PlatformDropEffectAll, PlatformDropEffectNone, 120, PlatformDropEffectNone },
        { "outside every window", PlatformDropEffectAll, PlatformDropEffectCopy, 20, PlatformDropEffectNone },
    };
    RecordingTarget& target = leftTarget;
    ASSERT_TRUE(dragAndDrop->registerDropTarget(left, &target));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        target.answer = c.answer;
        dragAndDrop->beginIncomingDrag(text, c.allowed);
        EXPECT_EQ(dragAndDrop->moveDrag(c.x, 150, 0), c.expected);
        // The drop must come to the same effect as the move before it, and it ends the drag so
        // that the next case can begin a new one.
        EXPECT_EQ(dragAndDrop->dropDrag(c.x, 150, 0), c.expected);
    }
}

TEST_F(PlatformDragAndDropTest, AFrameWithoutTargetTakesDroppedFilesAsItsMessage)
{
    // The frame starts at y 300, below both other windows, so the point 50,400 can only hit the
    // frame. No target is registered for it.
    PlatformWindowHandle frame = display->createWindowOfKind(PlatformWindowKind::Frame, 0, { 0, 300, 400, 300 }, "F");
    display->showWindow(frame, true);
    auto files = PlatformDataStore::create();
    files->setData(PlatformClipboardFormatFileList, PlatformClipboard::makeFileListBlock({ "/tmp/a b.wav", "/x" }));
    struct Case {
        const char* what;
        std::shared_ptr<PlatformDataStore> data;
        uint32_t allowed;
        bool accepts;
        uint32_t expected;
    };
    const Case kCases[] = {
        { "files copied onto the frame", files, PlatformDropEffectAll, true, PlatformDropEffectCopy },
        { "a source that allows no copy", files, PlatformDropEffectMove, true, PlatformDropEffectNone },
        { "text is no file", text, PlatformDropEffectAll, true, PlatformDropEffectNone },
        { "a frame that takes no files", files, PlatformDropEffectAll, false, PlatformDropEffectNone },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Only the first message is looked at below, so anything left from showing the window or
        // from the case before has to go first.
        drainQueue();
        dragAndDrop->setAcceptsDroppedFiles(frame, c.accepts);
        dragAndDrop->beginIncomingDrag(c.data, c.allowed);
        EXPECT_EQ(dragAndDrop->moveDrag(50, 400, 0), c.expected);
        EXPECT_EQ(dragAndDrop->dropDrag(50, 400, 0), c.expected);
        PlatformMessage message;
        bool posted = PlatformMessageQueue::getCurrentThreadQueue()->peek(&message, true)
            && message.kind == PlatformMessageKindDropFiles;
        // A message is posted exactly when the drop had an effect; a refused drop must leave none.
        EXPECT_EQ(posted, c.expected != PlatformDropEffectNone);
        if (posted) {
            EXPECT_EQ(message.window, frame);
            // The message carries only a key in its first field; the paths themselves are fetched
            // from the display with it. The space in the first path must survive.
            EXPECT_EQ(display->takeDroppedFiles(message.first), (std::vector<std::string> { "/tmp/a b.wav", "/x" }));
        }
    }
}

TEST_F(PlatformDragAndDropTest, TheProgramsDragTakesQueuedInputUntilItDropsOrIsCancelled)
{
    RecordingTarget& target = rightTarget;
    ASSERT_TRUE(dragAndDrop->registerDropTarget(right, &target));
    display->setFocus(left);
    struct Case {
        const char* what;
        bool escape;
        bool release;
        bool dropped;
        std::vector<std::string> calls;
    };
    // The pointer is already at 320,120 when the drag starts, so all calls carry that point. A
    // drop is preceded by one more over, while a cancelled drag ends in a leave.
    const Case kCases[] = {
        { "released over the target", false, true, true,
            { "right enter 320,120 1", "right over 320,120 1", "right over 320,120 1", "right drop 320,120 1" } },
        { "Escape cancels", true, true, false,
            { "right enter 320,120 1", "right over 320,120 1", "right leave" } },
        { "input ends before the release", false, false, false,
            { "right enter 320,120 1", "right over 320,120 1", "right leave" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        drainQueue();
        log.clear();
        // Set anew for each case, because ButtonSource takes a missing left button as the release
        // and would drop at once.
        display->setModifierState(PlatformModifierLeftButton);
        // Starting from the left window makes the next move a real change; its own message is
        // drained so that the drag sees only the move to 320,120.
        display->movePointer(120, 120);
        drainQueue();
        display->movePointer(320, 120);
        if (c.escape)
            display->pressKey(PlatformKeyEscape);
        // In the Escape case the release is queued behind the key, so a drop there would mean that
        // Escape was passed over. Without a release, the drag has to end by itself once the queue
        // is empty.
        if (c.release)
            display->releaseButton(1);
        ButtonSource source;
        PlatformDragResult result = dragAndDrop->runDrag(text, &source, PlatformDropEffectCopy, nullptr, 0, 0);
        EXPECT_EQ(result.dropped, c.dropped);
        EXPECT_EQ(result.effect, c.dropped ? PlatformDropEffectCopy : PlatformDropEffectNone);
        EXPECT_EQ(log, c.calls);
        EXPECT_FALSE(dragAndDrop->isRunningDrag());
        // The drag gives back its own hold on the target, and the registration's hold remains.
        EXPECT_EQ(target.references, 1);
    }
}

TEST_F(PlatformDragAndDropTest, TheDragImagesWhitePixelsAreTransparentAndItsHotSpotStays)
{
    std::shared_ptr<PlatformSurface> image = PlatformSurface::create(4, 2, false);
    image->fill(0xFFFFFFFFu);
    image->setPixel(1, 0, 0xFF102030u);
    image->setPixel(2, 1, 0xFFFFFFFEu);  // nearly white stays
    // The source looks at the drag while it runs.
    class Watcher : public PlatformDropSource {
    public:
        PlatformDragContinuation queryContinueDrag(bool, uint32_t) override
        {
            // The drag's image is reachable only while it runs, so it is captured inside the
            // query. Cancelling at the first query keeps the drag short.
            PlatformDragAndDrop* running = PlatformDragAndDrop::get();
            seen = running->getDragImage();
            hotX = running->getDragHotX();
            hotY = running->getDragHotY();
            return PlatformDragContinuation::Cancel;
        }
        std::shared_ptr<PlatformSurface> seen;
        int32_t hotX = 0;
        int32_t hotY = 0;
    } watcher;
    display->movePointer(120, 120);
    ButtonSource refused;
    // Nothing runs without data or without an allowed effect.
    EXPECT_FALSE(dragAndDrop->runDrag(nullptr, &refused, PlatformDropEffectCopy, image, 0, 0).dropped);
    EXPECT_FALSE(dragAndDrop->runDrag(text, &watcher, PlatformDropEffectNone, image, 0, 0).dropped);
    // An empty image pointer shows that the watcher was never queried, so the refused drag did not
    // even start.
    EXPECT_FALSE(watcher.seen);
    display->movePointer(121, 121);
    dragAndDrop->runDrag(text, &watcher, PlatformDropEffectCopy, image, 3, 1);
    ASSERT_TRUE(watcher.seen);
    // The top byte is the alpha, so zero there means fully transparent. Pixel 0,0 was left pure
    // white by the fill.
    EXPECT_EQ(watcher.seen->getPixel(0, 0) >> 24, 0u);
    EXPECT_EQ(watcher.seen->getPixel(1, 0), 0xFF102030u);
    EXPECT_EQ(watcher.seen->getPixel(2, 1), 0xFFFFFFFEu);
    EXPECT_EQ(watcher.hotX, 3);
    EXPECT_EQ(watcher.hotY, 1);
    // The drag drops its image when it ends; the watcher's copy of the pointer is what kept the
    // surface alive for the checks above.
    EXPECT_FALSE(dragAndDrop->getDragImage());
}

} // namespace

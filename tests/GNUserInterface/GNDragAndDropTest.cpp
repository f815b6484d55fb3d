/*
 * Checks drag and drop from stored data up to the views. The first tests work on plain objects:
 * the data object that holds blocks by format, the enumerator over those formats, and the mapping
 * between drop effects and drag operations. The window tests then feed screen points to
 * PlatformDragAndDrop, which reaches the root view's drop target, which calls the view under the
 * point. Probe views answer with preset values and write their calls into one shared log, so the
 * tests can compare the order of calls across views. Probes keep their last dragging info, which
 * must be dropped before the window is released.
 */
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNDropTarget.h"
#include "GNUserInterface/GNEnumFORMATETC.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindowsDataObject.h"
#include "Platform/PlatformClipboard.h"
#include "Platform/PlatformDataStore.h"
#include "Platform/PlatformDragAndDrop.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Log = std::vector<std::string>;

// A view that writes down the drag-destination calls it gets and answers
// as it is told; what it finds on the pasteboard when it performs a drop
// goes into `read`.
class DropProbeView : public GNView {
    GN_DECLARE_CLASS(DropProbeView)
public:
    // The view comes back autoreleased, so a pool must be in place and the caller has to add it to
    // a parent to keep it. The log is only pointed to and must outlive the view's last drag call.
    static DropProbeView* create(const char* name, Log* log)
    {
        GNOwned<DropProbeView> view = DropProbeView::allocAndInit();
        view->name = name;
        view->log = log;
        return view.autorelease();
    }

    int32_t draggingEntered(GNDraggingInfo* info) override
    {
        note("entered", info);
        // The preset operation is the view's whole answer. The drop target turns it into an
        // effect, limited to what the source allows: GNDragOperationGeneric comes out as a move
        // when the source offers copy and move.
        return operation;
    }
    int32_t draggingUpdated(GNDraggingInfo* info) override
    {
        note("updated", info);
        return operation;
    }
    void draggingExited(GNDraggingInfo* info) override { note("exited", info); }
    bool prepareForDragOperation(GNDraggingInfo* info) override
    {
        note("prepare", info);
        return prepares;
    }
    bool performDragOperation(GNDraggingInfo* info) override
    {
        note("perform", info);
        // Leaves an invalid area behind on purpose: the test of a complete drop expects it to be
        // painted by the time the drop returns.
        setNeedsDisplay();
        // `read` changes only when the pasteboard yields a string, so text from an earlier drop
        // stays there until a test clears it.
        if (GNPasteboard* pasteboard = info->getDraggingPasteboard()) {
            if (auto* text = dynamic_cast<GNString*>(pasteboard->getObject(GNString::createWithCString("GNStringPboardType"))))
                read = text->getUTF8String();
        }
        return performs;
    }
    void concludeDragOperation(GNDraggingInfo* info) override { note("conclude", info); }

    std::string name;
    Log* log = nullptr;
    // The defaults describe a view that accepts a copy and completes the drop. A test changes only
    // the answer it is about.
    int32_t operation = GNDragOperationCopy;
    bool prepares = true;
    bool performs = true;
    std::string read;
    // Holds a reference to the info of the latest call, so a test can look at it after the drag
    // call has returned. Through it the window stays referenced too, which is why it is reset
    // before a window is released.
    GNRef<GNDraggingInfo> lastInfo;

private:
    // Each entry is the view's name, a space and the call, such as "left entered". Two probes
    // writing to the same log therefore show their calls in the order they happened.
    void note(const char* call, GNDraggingInfo* info)
    {
        log->push_back(name + " " + call);
        lastInfo = info;
    }
};

GN_DEFINE_CLASS(DropProbeView, GNView) { }

namespace {

// The terminating zero is left out: "bb" gives two bytes and "" gives an empty block.
std::vector<uint8_t> bytesOf(const char* text)
{
    return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}

// Sets only the format and leaves the other fields at their defaults, which the data object
// accepts when storing a memory block.
GNFormatDescription descriptionOf(uint32_t format)
{
    GNFormatDescription description;
    description.format = format;
    return description;
}

// Walking through the third case: writing 13, 1 and 13 again must list the formats as 13, 1 with
// the blocks "c", "b". Replacing a block neither moves its format to the end nor adds a second
// entry.
TEST(GNWindowsDataObject, SettingAFormatAgainKeepsOneEntryWithTheNewBlockInItsPlace)
{
    struct Write {
        uint32_t format;
        const char* bytes;
    };
    struct Case {
        const char* what;
        std::vector<Write> writes;
        // formats and blocks run in parallel: blocks[i] is the content expected under formats[i],
        // in the order the data object lists them.
        std::vector<uint32_t> formats;
        std::vector<std::string> blocks;
    };
    const Case kCases[] = {
        { "one format", { { 13, "a" } }, { 13 }, { "a" } },
        { "the same format twice", { { 13, "a" }, { 13, "bb" } }, { 13 }, { "bb" } },
        { "a replaced format keeps its place", { { 13, "a" }, { 1, "b" }, { 13, "c" } }, { 13, 1 }, { "c", "b" } },
        { "an empty block replaces", { { 1, "x" }, { 1, "" } }, { 1 }, { "" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<GNWindowsDataObject> data = GNWindowsDataObject::create();
        for (const Write& write : c.writes)
            EXPECT_EQ(data->setData(descriptionOf(write.format), GNDataMedium { GNDataMediumMemoryBlock, bytesOf(write.bytes) }),
                GNDataResult::Ok);
        EXPECT_EQ(data->getFormats(), c.formats);
        for (size_t i = 0; i < c.formats.size(); ++i) {
            std::vector<uint8_t> block;
            ASSERT_TRUE(data->getData(c.formats[i], &block));
            EXPECT_EQ(std::string(block.begin(), block.end()), c.blocks[i]);
        }
    }
}

// Getting and querying are checked side by side because they answer differently for the same
// description. A file medium is BadMedium to getData but BadFormat to queryGetData, and an icon
// aspect is served by getData while queryGetData answers BadAspect.
TEST(GNWindowsDataObject, RequestsOutsideAMemoryBlockOfContentAreRefused)
{
    std::shared_ptr<GNWindowsDataObject> data = GNWindowsDataObject::create();
    ASSERT_EQ(data->setData(descriptionOf(13), GNDataMedium { GNDataMediumMemoryBlock, bytesOf("hi") }), GNDataResult::Ok);
    struct Case {
        const char* what;
        // The values stand in the order format, target device flag, aspect, index, medium. An
        // index of -1 is accepted, while 0 already gives BadIndex.
        GNFormatDescription description;
        GNDataResult get;
        GNDataResult query;
    };
    const Case kCases[] = {
        { "the stored format", { 13, false, GNDataAspectContent, -1, GNDataMediumMemoryBlock }, GNDataResult::Ok,
            GNDataResult::Ok },
        { "a memory block among other media", { 13, false, GNDataAspectContent, -1, GNDataMediumMemoryBlock | GNDataMediumFile },
            GNDataResult::Ok, GNDataResult::Ok },
        { "a format not stored", { 1, false, GNDataAspectContent, -1, GNDataMediumMemoryBlock }, GNDataResult::BadFormat,
            GNDataResult::BadFormat },
        { "an index", { 13, false, GNDataAspectContent, 0, GNDataMediumMemoryBlock }, GNDataResult::BadIndex,
            GNDataResult::BadIndex },
        { "a file medium", { 13, false, GNDataAspectContent, -1, GNDataMediumFile }, GNDataResult::BadMedium,
            GNDataResult::BadFormat },
        { "an icon", { 13, false, GNDataAspectIcon, -1, GNDataMediumMemoryBlock }, GNDataResult::Ok,
            GNDataResult::BadAspect },
        { "content and icon", { 13, false, GNDataAspectContent | GNDataAspectIcon, -1, GNDataMediumMemoryBlock },
            GNDataResult::Ok, GNDataResult::BadFormat },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNFormatDescription description = c.description;
        GNDataMedium medium;
        EXPECT_EQ(data->getData(&description, &medium), c.get);
        EXPECT_EQ(data->queryGetData(c.description), c.query);
    }
    // Setting refuses what it cannot hold and changes nothing.
    EXPECT_EQ(data->setData({ 1, false, GNDataAspectContent, 2, GNDataMediumMemoryBlock }, GNDataMedium {}),
        GNDataResult::BadIndex);
    // Both refused writes name format 1, which is not stored yet, so a write that slipped through
    // would raise the count from 1 to 2.
    EXPECT_EQ(data->setData(descriptionOf(1), GNDataMedium { GNDataMediumFile, {} }), GNDataResult::BadMedium);
    EXPECT_EQ(data->getCount(), 1);
    // The canonical form drops the target device.
    GNFormatDescription canonical;
    GNFormatDescription withDevice = descriptionOf(13);
    // The flag is set on the input only, so finding it false in the result shows that it was
    // removed. Passing that result in again has nothing left to change and gives SameFormat, even
    // with the same object as input and output.
    withDevice.hasTargetDevice = true;
    EXPECT_EQ(data->getCanonicalFormat(&withDevice, &canonical), GNDataResult::Ok);
    EXPECT_FALSE(canonical.hasTargetDevice);
    EXPECT_EQ(data->getCanonicalFormat(&canonical, &canonical), GNDataResult::SameFormat);
    EXPECT_EQ(data->getCanonicalFormat(nullptr, &canonical), GNDataResult::InvalidArgument);
}

TEST(GNWindowsDataObject, HandsOutCopiesNeverTheBlockItHolds)
{
    std::shared_ptr<GNWindowsDataObject> data = GNWindowsDataObject::create();
    ASSERT_EQ(data->setData(descriptionOf(13), GNDataMedium { GNDataMediumMemoryBlock, bytesOf("kept") }), GNDataResult::Ok);
    GNFormatDescription description = descriptionOf(13);
    GNDataMedium first;
    ASSERT_EQ(data->getData(&description, &first), GNDataResult::Ok);
    // A reader that frees or scribbles over what it got leaves the stored block.
    first.block.assign(4, 'x');
    // The four x's have the length of "kept", so a shared buffer would be overwritten in place and
    // the second read would show it. Clearing and shrinking then try the case of a reader that
    // gives the memory back.
    first.block.clear();
    first.block.shrink_to_fit();
    GNDataMedium second;
    ASSERT_EQ(data->getDataHere(&description, &second), GNDataResult::Ok);
    EXPECT_EQ(std::string(second.block.begin(), second.block.end()), "kept");
    std::vector<uint8_t> platformCopy;
    // The call that takes a bare format number is tried the same way: the first byte of the copy
    // is changed, and reading again must still give "kept".
    ASSERT_TRUE(data->getData(13u, &platformCopy));
    platformCopy[0] = 'X';
    ASSERT_TRUE(data->getData(13u, &platformCopy));
    EXPECT_EQ(std::string(platformCopy.begin(), platformCopy.end()), "kept");
}

// The strings and the data made here are autoreleased, so the test runs on the fixture that
// provides a pool.
TEST_F(PoolTest, ADataObjectStoresDataUnderTheClipboardFormatOfItsType)
{
    std::shared_ptr<GNWindowsDataObject> data = GNWindowsDataObject::create();
    GNData* bytes = GNData::createWithBytes("abc", 3);
    data->setDataForType(bytes, GNString::createWithCString("CF_TEXT"));
    data->setDataForType(bytes, GNString::createWithCString("GNTestOwnType"));
    // A type with no clipboard format stores nothing.
    data->setDataForType(bytes, GNString::createWithCString(""));
    // Registering the name after the data was stored must give the number it was stored under. The
    // comparison of the formats below rests on the same name giving the same number.
    uint32_t own = PlatformClipboard::registerFormat("GNTestOwnType");
    EXPECT_EQ(data->getFormats(), (std::vector<uint32_t> { PlatformClipboardFormatText, own }));
    std::vector<uint8_t> block;
    ASSERT_TRUE(data->getData(own, &block));
    EXPECT_EQ(block, bytesOf("abc"));
    // Only the data is null here. One assertion covers both arguments, so its text names the type
    // as well.
    Raised raised = raisedBy([&] { data->setDataForType(nullptr, GNString::createWithCString("CF_TEXT")); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("type != NULL && data != NULL"), std::string::npos) << raised.reason;
}

// next answers Ok only when it delivers as many as were asked for. With 13, 1, 15 stored, skipping
// one and asking for three gives 1 and 15, a fetched count of 2 and the result False. Asking for
// none is Ok even though nothing comes.
TEST(GNEnumFORMATETC, NextFillsFromTheFirstElementAndSaysHowManyCame)
{
    struct Case {
        const char* what;
        uint32_t skipFirst;
        uint32_t asked;
        uint32_t fetched;
        GNDataResult result;
        std::vector<uint32_t> formats;
    };
    const Case kCases[] = {
        { "all three", 0, 3, 3, GNDataResult::Ok, { 13, 1, 15 } },
        { "three asked, two remain", 1, 3, 2, GNDataResult::False, { 1, 15 } },
        { "one at a time", 2, 1, 1, GNDataResult::Ok, { 15 } },
        { "at the end", 3, 1, 0, GNDataResult::False, {} },
        { "none asked", 0, 0, 0, GNDataResult::Ok, {} },
    };
    std::shared_ptr<GNWindowsDataObject> data = GNWindowsDataObject::create();
    for (uint32_t format : { 13u, 1u, 15u })
        data->setData(format, bytesOf("x"));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case makes its own enumerator, so skipFirst counts from the first format and not
        // from where the previous case stopped.
        std::shared_ptr<GNEnumFORMATETC> formats;
        ASSERT_EQ(data->enumerateFormats(false, &formats), GNDataResult::Ok);
        formats->skip(c.skipFirst);
        GNFormatDescription out[4];
        // Starts at a value that no case expects, so a call that left the count unwritten would be
        // noticed, also where the expected count is 0.
        uint32_t fetched = 99;
        EXPECT_EQ(formats->next(c.asked, out, &fetched), c.result);
        EXPECT_EQ(fetched, c.fetched);
        std::vector<uint32_t> got;
        for (uint32_t i = 0; i < fetched; ++i)
            got.push_back(out[i].format);
        EXPECT_EQ(got, c.formats);
    }
    // Writing through an enumerator is not offered; an enumerator keeps the
    // formats it was made with, and a clone its position.
    std::shared_ptr<GNEnumFORMATETC> formats;
    EXPECT_EQ(data->enumerateFormats(true, &formats), GNDataResult::NotImplemented);
    EXPECT_FALSE(formats);
    ASSERT_EQ(data->enumerateFormats(false, &formats), GNDataResult::Ok);
    // Adds a fourth format after the enumerator was made. Skipping four must still fail, because
    // the enumerator has only the three it started with.
    data->setData(2u, bytesOf("later"));
    EXPECT_EQ(formats->skip(4), GNDataResult::False);
    // The failed skip has moved the position, so it goes back to the start before one format is
    // skipped. The clone then begins at the second: asked for three, it delivers 1 and 15 and
    // answers False.
    formats->reset();
    EXPECT_EQ(formats->skip(1), GNDataResult::Ok);
    std::shared_ptr<GNEnumFORMATETC> clone;
    ASSERT_EQ(formats->clone(&clone), GNDataResult::Ok);
    GNFormatDescription out[3];
    uint32_t fetched = 0;
    EXPECT_EQ(clone->next(3, out, &fetched), GNDataResult::False);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(out[0].format, 1u);
}

// The two directions are not inverses. A single effect maps to its own operation, but the
// combinations listed all become Generic, and Generic turns back into one effect that depends on
// what the source allows.
TEST(GNDropTarget, EffectsBecomeOperationsAndOperationsAllowedEffects)
{
    struct MaskCase {
        uint32_t effects;
        int32_t mask;
    };
    const MaskCase kMasks[] = {
        { PlatformDropEffectNone, GNDragOperationNone },
        { PlatformDropEffectCopy, GNDragOperationCopy },
        { PlatformDropEffectMove, GNDragOperationMove },
        { PlatformDropEffectLink, GNDragOperationLink },
        { PlatformDropEffectCopy | PlatformDropEffectMove, GNDragOperationGeneric },
        { PlatformDropEffectCopy | PlatformDropEffectLink, GNDragOperationGeneric },
        { PlatformDropEffectAll, GNDragOperationGeneric },
    };
    for (const MaskCase& c : kMasks) {
        SCOPED_TRACE(c.effects);
        EXPECT_EQ(GNDropTarget::getOperationMaskForEffects(c.effects), c.mask);
    }
    struct EffectCase {
        const char* what;
        int32_t operation;
        uint32_t allowed;
        uint32_t effect;
    };
    // An operation gives an effect only if it is a single known one and the source allows it. Move
    // against a source that only copies gives none, and so does copy and move together, even with
    // everything allowed.
    const EffectCase kEffects[] = {
        { "copy", GNDragOperationCopy, PlatformDropEffectAll, PlatformDropEffectCopy },
        { "link", GNDragOperationLink, PlatformDropEffectAll, PlatformDropEffectLink },
        { "move", GNDragOperationMove, PlatformDropEffectAll, PlatformDropEffectMove },
        { "generic is a move where moving is allowed", GNDragOperationGeneric,
            PlatformDropEffectCopy | PlatformDropEffectMove, PlatformDropEffectMove },
        { "generic is a copy for a source that only copies", GNDragOperationGeneric, PlatformDropEffectCopy,
            PlatformDropEffectCopy },
        { "generic is a link for a source that only links", GNDragOperationGeneric, PlatformDropEffectLink,
            PlatformDropEffectLink },
        { "a move the source does not allow", GNDragOperationMove, PlatformDropEffectCopy, PlatformDropEffectNone },
        { "bit 8 means nothing", 8, PlatformDropEffectAll, PlatformDropEffectNone },
        { "bit 32 means nothing", 32, PlatformDropEffectAll, PlatformDropEffectNone },
        { "a combination is no answer", GNDragOperationCopy | GNDragOperationMove, PlatformDropEffectAll,
            PlatformDropEffectNone },
        { "none", GNDragOperationNone, PlatformDropEffectAll, PlatformDropEffectNone },
    };
    for (const EffectCase& c : kEffects) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GNDropTarget::getEffectForOperation(c.operation, c.allowed), c.effect);
    }
}

// A shown window of 300 x 200 at the screen's (100, 100) holding two drop
// views side by side, left (10,10 100x100) and right (150,10 100x100).
class GNDragAndDropTest : public WindowTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the window and the display used below come from it.
        WindowTest::SetUp();
        window = makeTopLevelWindow(300, 200);
        root = window->getRootView();
        left = probe("left", 10, 10);
        right = probe("right", 150, 10);
        window->makeKeyAndOrderFront();
        // The frame is set after the window is shown, and the pending events are dispatched so
        // that the window has its place before a test converts view points to screen points.
        display->setWindowFrame(window->getWindowHandle(), { 100, 100, 300, 200 });
        dispatchPending();
        text = PlatformDataStore::create();
        // "hi" as little-endian 16-bit units with a terminating zero unit: six bytes. Reading it
        // back as a string must give "hi" without the terminator.
        text->setData(PlatformClipboardFormatUnicodeText, { 'h', 0, 'i', 0, 0, 0 });
    }

    void TearDown() override
    {
        // Ends a drag that a test may have left open, while the window and its views are still
        // there to receive the exit.
        PlatformDragAndDrop::get()->leaveDrag();
        // The probes' last dragging infos name the window that holds them.
        for (DropProbeView* view : { left, right })
            if (view)
                view->lastInfo.reset();
        // The pointer is null when the test has released the window itself, so it is not released
        // a second time.
        if (window) {
            window->orderOut();
            window->release();
        }
        drainQueue();
        // The closing notifications hold the windows: they go while the
        // test's pool is there.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        WindowTest::TearDown();
    }

    // The pointer handed back is not owned by the fixture: the view lives on as a subview of the
    // root view. All probes made here write to the fixture's log.
    DropProbeView* probe(const char* name, float x, float y)
    {
        DropProbeView* view = DropProbeView::create(name, &log);
        view->setFrame(x, y, 100, 100);
        root->addSubview(view);
        return view;
    }

    // The screen point of a point of the view.
    static void screenPoint(GNView* view, float x, float y, int32_t* screenX, int32_t* screenY)
    {
        // The conversion passes through the view's place in the window and the window's place on
        // the screen. The casts drop fractions, so the tests keep to whole coordinates.
        GNPoint point = view->convertPointToScreen({ x, y });
        *screenX = static_cast<int32_t>(point.x);
        *screenY = static_cast<int32_t>(point.y);
    }

    // Goes in through the platform with a screen point, as a real drag does, so finding the
    // window's target and the view under the point is tested as well. The result is the effect
    // shown to the source.
    uint32_t moveOver(GNView* view, float x, float y)
    {
        int32_t sx = 0;
        int32_t sy = 0;
        screenPoint(view, x, y, &sx, &sy);
        return PlatformDragAndDrop::get()->moveDrag(sx, sy, 0);
    }

    // A drop first brings the drag up to its point, so a view that was already entered logs
    // "updated" before "prepare".
    uint32_t dropOn(GNView* view, float x, float y)
    {
        int32_t sx = 0;
        int32_t sy = 0;
        screenPoint(view, x, y, &sx, &sy);
        return PlatformDragAndDrop::get()->dropDrag(sx, sy, 0);
    }

    GNWindow* window = nullptr;
    GNRootView* root = nullptr;
    DropProbeView* left = nullptr;
    DropProbeView* right = nullptr;
    std::shared_ptr<PlatformDataStore> text;
    Log log;
};

// The first move over a view gives only "entered" and the next one "updated". Crossing to the
// right view logs "left exited" and then "right entered", and the drop adds an update before
// prepare, perform and conclude.
TEST_F(GNDragAndDropTest, MovingBetweenViewsExitsTheFirstBeforeTheSecondEntersThenTheDropRunsInOrder)
{
    right->operation = GNDragOperationGeneric;
    PlatformDragAndDrop* dragAndDrop = PlatformDragAndDrop::get();
    dragAndDrop->beginIncomingDrag(text, PlatformDropEffectCopy | PlatformDropEffectMove);
    EXPECT_EQ(moveOver(left, 20, 30), PlatformDropEffectCopy);
    EXPECT_EQ(moveOver(left, 25, 30), PlatformDropEffectCopy);
    // What the view is told: the source's operations, the place in the
    // root view, the drag pasteboard holding the drop's data, the window.
    ASSERT_TRUE(left->lastInfo);
    // The source allows copy and move, and that combination reaches the view as the Generic mask.
    EXPECT_EQ(left->lastInfo->getDraggingSourceOperationMask(), GNDragOperationGeneric);
    // The point is (25, 30) in the left view, which sits at (10, 10) in the root view, so the
    // location is (35, 40).
    EXPECT_EQ(left->lastInfo->getDraggingLocation().x, 35);
    EXPECT_EQ(left->lastInfo->getDraggingLocation().y, 40);
    EXPECT_EQ(left->lastInfo->getDraggingPasteboard(), GNPasteboard::getDragPasteboard());
    // The pasteboard must hold the very object the drag was started with, not one with equal
    // content.
    EXPECT_EQ(GNPasteboard::getDragPasteboard()->getIncomingDataObject(), text);
    EXPECT_EQ(left->lastInfo->getDraggingDestinationWindow(), window);
    // Generic becomes the move the source allows.
    EXPECT_EQ(moveOver(right, 50, 50), PlatformDropEffectMove);
    EXPECT_EQ(dropOn(right, 50, 50), PlatformDropEffectMove);
    EXPECT_EQ(right->read, "hi");
    // The drop's end-of-event pass has painted what the drop changed.
    EXPECT_TRUE(root->getInvalidRects().empty());
    EXPECT_EQ(log, (Log { "left entered", "left updated", "left exited", "right entered", "right updated",
                       "right prepare", "right perform", "right conclude" }));
    // After the drop no view may remain current, or the next drag could send its exit to a view it
    // never entered.
    EXPECT_FALSE(root->getDropTarget()->getCurrentView());
}

// Prepare, perform and conclude each depend on the one before. A refusal in prepare leaves perform
// uncalled, and a refusal in perform leaves conclude uncalled. In both cases the source is told
// that there was no effect, although the move before had shown a copy.
TEST_F(GNDragAndDropTest, ADropStopsAtTheFirstRefusalAndThenEndsWithNoEffect)
{
    struct Case {
        const char* what;
        bool prepares;
        bool performs;
        Log calls;
        uint32_t effect;
    };
    const Case kCases[] = {
        { "taken", true, true, { "right prepare", "right perform", "right conclude" }, PlatformDropEffectCopy },
        { "not prepared", false, true, { "right prepare" }, PlatformDropEffectNone },
        { "not performed", true, false, { "right prepare", "right perform" }, PlatformDropEffectNone },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        right->prepares = c.prepares;
        right->performs = c.performs;
        PlatformDragAndDrop::get()->beginIncomingDrag(text, PlatformDropEffectAll);
        EXPECT_EQ(moveOver(right, 50, 50), PlatformDropEffectCopy);
        // Drops the "entered" of the move, so what remains begins with the update made by the
        // drop.
        log.clear();
        EXPECT_EQ(dropOn(right, 50, 50), c.effect);
        log.erase(log.begin());  // the update at the drop's point
        EXPECT_EQ(log, c.calls);
    }
}

// A view that refuses is still entered and exited like one that accepts. The point (130, 150) lies
// in the gap between the left view, which ends at x 110, and the right one, which starts at 150.
// The root view is no probe and logs nothing.
TEST_F(GNDragAndDropTest, ADragOverViewsThatTakeNothingShowsNoEffect)
{
    left->operation = GNDragOperationNone;
    PlatformDragAndDrop::get()->beginIncomingDrag(text, PlatformDropEffectAll);
    EXPECT_EQ(moveOver(left, 50, 50), PlatformDropEffectNone);
    // Between the views the root view answers for the window: nothing.
    EXPECT_EQ(moveOver(root, 130, 150), PlatformDropEffectNone);
    EXPECT_EQ(dropOn(root, 130, 150), PlatformDropEffectNone);
    EXPECT_EQ(log, (Log { "left entered", "left exited" }));
}

// The window is registered once by the setup, so what counts is 1 plus registrations minus
// unregistrations. One more registration and one taken back leaves 1 and the target stays, while
// one more and two taken back leaves 0 and the platform forgets the window.
TEST_F(GNDragAndDropTest, RegistrationsCountAndTheLastOneTakenBackRevokesTheWindows)
{
    struct Case {
        const char* what;
        int registrations;  // beyond the one of attaching the window
        int unregistrations;
        bool registered;
    };
    const Case kCases[] = {
        { "attached to its window", 0, 0, true },
        { "twice registered, once taken back", 1, 1, true },
        { "the window's only registration taken back", 0, 1, false },
        { "twice registered, twice taken back", 1, 2, false },
        { "taking back more than there was", 0, 3, false },
    };
    PlatformDragAndDrop* dragAndDrop = PlatformDragAndDrop::get();
    PlatformWindowHandle handle = window->getWindowHandle();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < c.registrations; ++i)
            root->registerForDragAndDrop();
        for (int i = 0; i < c.unregistrations; ++i)
            root->unregisterForDragAndDrop();
        EXPECT_EQ(root->isRegisteredForDragAndDrop(), c.registered);
        EXPECT_EQ(dragAndDrop->getDropTarget(handle) != nullptr, c.registered);
        if (c.registered)
            EXPECT_EQ(dragAndDrop->getDropTarget(handle), root->getDropTarget());
        // Brings the root view back to a single registration, whatever the case left, so the sums
        // of the next case start from 1 again.
        root->revokeDragAndDrop();
        root->registerForDragAndDrop();
    }
}

TEST_F(GNDragAndDropTest, AWindowThatClosesOrARootViewThatLeavesItTakesNoMoreDrags)
{
    PlatformDragAndDrop* dragAndDrop = PlatformDragAndDrop::get();
    // The handle is kept in a variable because the last checks ask for its target after the window
    // has been released.
    PlatformWindowHandle handle = window->getWindowHandle();
    // However often it was registered, closing revokes the window's target.
    root->registerForDragAndDrop();
    // Two registrations are held at this point, and closing must clear both at once instead of
    // taking back one. Showing the window again registers it anew.
    window->orderOut();
    EXPECT_FALSE(root->isRegisteredForDragAndDrop());
    EXPECT_EQ(dragAndDrop->getDropTarget(handle), nullptr);
    window->makeKeyAndOrderFront();
    EXPECT_TRUE(root->isRegisteredForDragAndDrop());
    EXPECT_NE(dragAndDrop->getDropTarget(handle), nullptr);

    // In the middle of a drag, the root view leaves its window.
    root->registerForDragAndDrop();
    dragAndDrop->beginIncomingDrag(text, PlatformDropEffectCopy);
    EXPECT_EQ(moveOver(left, 50, 50), PlatformDropEffectCopy);
    // Keeps the root view alive while it is detached from the window, and also past the window's
    // release, so that its registration can still be asked for at the end.
    GNRef<GNRootView> keep = root;
    // The left view is the current one in a running drag, so detaching must send it "exited". The
    // move that follows finds no target and adds nothing to the two log entries.
    root->setWindow(nullptr);
    EXPECT_EQ(dragAndDrop->getDropTarget(handle), nullptr);
    EXPECT_EQ(log, (Log { "left entered", "left exited" }));
    EXPECT_EQ(moveOver(left, 60, 50), PlatformDropEffectNone);
    EXPECT_EQ(log.size(), 2u);
    root->setWindow(window);
    EXPECT_NE(dragAndDrop->getDropTarget(handle), nullptr);

    // A released window takes its registration with it.
    window->orderOut();
    window->makeKeyAndOrderFront();
    window->orderOut();
    window->release();
    // Tells the teardown that the window is already gone.
    window = nullptr;
    EXPECT_EQ(dragAndDrop->getDropTarget(handle), nullptr);
    EXPECT_FALSE(keep->isRegisteredForDragAndDrop());
}

// Here the program is the source of the drag. The events are queued first, because dragPasteboard
// runs the whole drag and returns when it has ended, which is why the log can be checked straight
// after the call.
TEST_F(GNDragAndDropTest, TheProgramsDragCarriesThePasteboardsDataToAViewOfAnotherWindow)
{
    GNWindow* other = makeTopLevelWindow(200, 150);
    DropProbeView* target = DropProbeView::create("target", &log);
    target->setFrame(0, 0, 200, 150);
    other->getRootView()->addSubview(target);
    other->makeKeyAndOrderFront();
    // Places the window away from the first one. The pointer goes to (650, 150), which is 50 by 50
    // inside this window.
    display->setWindowFrame(other->getWindowHandle(), { 600, 100, 200, 150 });
    target->operation = GNDragOperationGeneric;

    GNPasteboard* pasteboard = GNPasteboard::getDragPasteboard();
    // Clearing comes before the string is set, so that the drag carries this string and nothing an
    // earlier test put on the shared drag pasteboard.
    pasteboard->clearContents();
    pasteboard->setObject(GNString::createWithCString("dragged"), GNString::createWithCString("GNStringPboardType"), 0);
    struct Case {
        const char* what;
        int32_t mask;
        bool release;
        std::string read;
        Log calls;
    };
    const Case kCases[] = {
        { "a copy released over the view", GNDragOperationCopy, true, "dragged",
            { "target entered", "target updated", "target updated", "target prepare", "target perform",
                "target conclude" } },
        { "no release: the drag is cancelled", GNDragOperationCopy | GNDragOperationMove, false, "",
            { "target entered", "target updated", "target exited" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        log.clear();
        target->read.clear();
        // Takes out events left over from the case before, such as an unused move or release,
        // which would otherwise steer the next drag.
        drainQueue();
        // The button counts as held from here on. The pointer then starts over the left view, and
        // that event is drained so that the drag itself sees only the move to the other window
        // and, if the case wants it, the release.
        display->setModifierState(PlatformModifierLeftButton);
        pointAt(left, 5, 5);
        drainQueue();
        display->movePointer(650, 150);
        if (c.release)
            display->releaseButton(1);
        root->dragPasteboard(nullptr, 10, 10, nullptr, pasteboard, c.mask);
        EXPECT_EQ(target->read, c.read);
        EXPECT_EQ(log, c.calls);
        // A drag that ended must no longer count as running, also when it was cancelled, since the
        // next case starts another one.
        EXPECT_FALSE(PlatformDragAndDrop::get()->isRunningDrag());
    }
    // A pasteboard that holds no data object starts no drag.
    log.clear();
    display->movePointer(650, 150);
    root->dragPasteboard(nullptr, 10, 10, nullptr,
        GNPasteboard::getPasteboardWithName(GNString::createWithCString("never cleared")), GNDragOperationCopy);
    EXPECT_TRUE(log.empty());
    drainQueue();
    // The last dragging info names the window that holds the view.
    target->lastInfo.reset();
    other->orderOut();
    other->release();
}

// Calls the label directly with a dragging info made by hand, so no platform drag is involved.
TEST_F(GNDragAndDropTest, AStringDroppedOnALabelBecomesItsTitle)
{
    GNOwned<GNLabel> label = GNLabel::allocAndInit();
    label->setTitle(GNString::createWithCString("before"));
    GNPasteboard* pasteboard = GNPasteboard::getDragPasteboard();
    pasteboard->clearContents();
    GNOwned<GNDraggingInfo> info = GNDraggingInfo::allocAndInit();
    info->setDraggingState(GNDragOperationCopy, 1, 1, pasteboard, window);
    // Without a string the title stays.
    label->concludeDragOperation(info);
    EXPECT_EQ(label->getTitle()->getUTF8String(), "before");
    pasteboard->setObject(GNString::createWithCString("dropped"), GNString::createWithCString("GNStringPboardType"), 0);
    // The same info is used again after the string was added. It refers to the pasteboard itself,
    // so the label finds the new content without the state being set anew.
    label->concludeDragOperation(info);
    EXPECT_EQ(label->getTitle()->getUTF8String(), "dropped");
}

} // namespace

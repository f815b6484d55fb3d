// The track headers beside the arrangement view: the column width kept in
// the preferences, the solo, mute and record switches (solo exclusive unless
// Shift is held), reordering tracks by dragging headers, renaming a track in
// place, and the mixer changes the headers follow or ignore.
#include "Common/UserInterface/SVArrangeHorizRulerView.h"
#include "Common/UserInterface/SVArrangeVertiRulerView.h"
#include "Common/UserInterface/SVArrangementView.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTrack.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNUndoStackFrame.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNCursor.h"
#include "GNUserInterface/GNImage.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/GNUserInterface/ScrollingFixture.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProductResourcesApplication.h"
#include "tests/support/RecordingGraphicsContext.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

GNString* gn(const char* text)
{
    return GNString::createWithCString(text);
}

class TrackHeaders : public DrawingTestWith<WindowTest> {
protected:
    // The switches' signs and the resize cursors are built-in images.
    GNApplication* makeApplication() override
    {
        GNImage::releaseImageCaches();
        return ProductResourcesApplication::allocAndInit().detach();
    }
    void SetUp() override
    {
        WindowTest::SetUp();
        preferences = useTestPreferences();
        preferences->setObjectForKey(nullptr, SVArrangeVertiRulerView::getWidthPreferenceKey());
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        manager = arrangement->createUndoManager();
        for (int32_t i = 0; i < 3; ++i)
            arrangement->addNewTrack();
        manager->removeAllActions();
        window = makeTopLevelWindow(500, 300);
        // As the arrangement window holds them: the headers as the vertical
        // ruler of the view's scroll view.
        GNScrollView* scrollView = GNScrollView::create();
        scrollView->setFrame(rectOf(0, 0, 500, 300));
        GNOwned<SVArrangeVertiRulerView> made = GNAllocAndInit<SVArrangeVertiRulerView>();
        headers = made.get();
        scrollView->setVerticalRulerView(headers);
        view = SVArrangementView::create();
        view->setPixelsPerSecond(100);
        view->setFrame(rectOf(0, 0, 500, 300));
        scrollView->setDocumentView(view);
        window->addView(scrollView);
        view->setArrangement(arrangement);
        headers->setArrangement(arrangement);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }
    void TearDown() override
    {
        headers->setArrangement(nullptr);
        view->setArrangement(nullptr);
        window->orderOut();
        window->release();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        manager->removeAllActions();
        arrangement->dismantle();
        arrangement.reset();
        DrawingTestWith<WindowTest>::TearDown();
        GNImage::releaseImageCaches();
    }
    SVTrack* track(int32_t index) { return arrangement->getTrackAtIndex(index); }
    GNAudioMixerTrack* mixerTrack(int32_t index) { return track(index)->getMixerTrack(); }
    float topOf(int32_t index) { return float(view->getRowTop(track(index), false)); }
    // A press and release on a header, as one undo step.
    void click(float x, float y, int32_t flags, int32_t count = 1)
    {
        manager->openNewUndoFrame();
        headers->mouseDown(x, y, flags, count);
        headers->mouseUp(x, y, flags);
        manager->closeCurrentFrame();
    }
    std::vector<bool> solos()
    {
        return { mixerTrack(0)->isSolo(), mixerTrack(1)->isSolo(), mixerTrack(2)->isSolo() };
    }
    std::string topTitle() { return textOf(manager->getTopUndoFrame()->getTitle()); }

    GNPreferences* preferences = nullptr;
    GNRef<SVArrangement> arrangement;
    GNUndoManager* manager = nullptr;
    GNWindow* window = nullptr;
    SVArrangementView* view = nullptr;
    SVArrangeVertiRulerView* headers = nullptr;
};

TEST_F(TrackHeaders, AreMadeByName)
{
    for (const char* name : { "SVArrangeVertiRulerView", "SVArrangeHorizRulerView" }) {
        GNRef<GNObject> made = GNRef<GNObject>::adopt(createObjectWithClassName(name));
        ASSERT_NE(made, nullptr) << name;
    }
}

TEST_F(TrackHeaders, TheWidthComesFromThePreferenceAndIsAtLeast80)
{
    struct Case {
        const char* what;
        float stored;  // negative: none
        float width;
    } const cases[] = { { "missing", -1, 80 }, { "too small", 50, 80 }, { "wider", 120, 120 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        preferences->setObjectForKey(c.stored < 0 ? nullptr : GNNumber::createWithFloat(c.stored),
            SVArrangeVertiRulerView::getWidthPreferenceKey());
        GNOwned<SVArrangeVertiRulerView> fresh = GNAllocAndInit<SVArrangeVertiRulerView>();
        EXPECT_EQ(fresh->getRulerThickness(), c.width);
        EXPECT_EQ(preferences->getFloatForKey(SVArrangeVertiRulerView::getWidthPreferenceKey()), c.width);
    }
}

// The switches of a header 80 pixels wide: solo at x 15, mute at 35, record
// at 55, each 20 pixels below the row's top.
TEST_F(TrackHeaders, SwitchesSoloMuteAndRecord)
{
    ASSERT_EQ(headers->getRulerThickness(), 80.0f);
    click(20, topOf(0) + 25, 0);
    EXPECT_EQ(solos(), (std::vector<bool> { true, false, false }));
    EXPECT_EQ(topTitle(), "Switch Solo On");
    click(20, topOf(1) + 25, 0);
    EXPECT_EQ(solos(), (std::vector<bool> { false, true, false })) << "a plain click solos one track alone";
    click(20, topOf(2) + 25, GNKeyFlagShift);
    EXPECT_EQ(solos(), (std::vector<bool> { false, true, true })) << "Shift adds to the soloed tracks";
    click(20, topOf(2) + 25, GNKeyFlagShift);
    EXPECT_EQ(solos(), (std::vector<bool> { false, true, false }));
    EXPECT_EQ(topTitle(), "Switch Solo Off");

    click(40, topOf(1) + 25, 0);
    EXPECT_TRUE(mixerTrack(1)->isMuted());
    EXPECT_EQ(topTitle(), "Mute");
    click(60, topOf(2) + 25, 0);
    EXPECT_TRUE(mixerTrack(2)->isRecording());
    EXPECT_EQ(topTitle(), "Activate Recording");
    // Between the switches nothing changes.
    click(31, topOf(0) + 25, 0);
    EXPECT_FALSE(mixerTrack(0)->isMuted());
    EXPECT_EQ(solos(), (std::vector<bool> { false, true, false }));
}

TEST_F(TrackHeaders, DraggingAHeaderReordersTracks)
{
    SVTrack* first = track(0);
    // Up from the first header: nothing moves, the header stays in place.
    headers->mouseDown(40, topOf(0) + 50, 0, 1);
    headers->mouseDragged(40, topOf(0) + 20, 40, topOf(0) + 50, 0);
    EXPECT_EQ(track(0), first);
    EXPECT_EQ(view->getRowDragOffset(), 0.0f);
    headers->mouseUp(40, topOf(0) + 20, 0);

    // Down by more than half the next row: the tracks swap, and the drag
    // goes on from the new place.
    manager->openNewUndoFrame();
    headers->mouseDown(40, 50, 0, 1);
    headers->mouseDragged(40, 60, 40, 50, 0);
    EXPECT_EQ(headers->getDraggedTrackIndex(), 0);
    EXPECT_EQ(view->getRowDragOffset(), 10.0f);
    headers->mouseDragged(40, 95, 40, 60, 0);
    EXPECT_EQ(track(1), first);
    EXPECT_EQ(headers->getDraggedTrackIndex(), 1);
    EXPECT_EQ(view->getRowDragOffset(), -35.0f);
    headers->mouseUp(40, 95, 0);
    manager->closeCurrentFrame();
    EXPECT_EQ(view->getRowDragOffset(), 0.0f);
    EXPECT_EQ(headers->getDraggedTrackIndex(), -1);
    manager->undo();
    EXPECT_EQ(track(0), first);
}

TEST_F(TrackHeaders, RenamingATrackInPlace)
{
    track(1)->getMelody()->setName(gn("Bass"));
    manager->removeAllActions();
    manager->openNewUndoFrame();
    ASSERT_EQ(view->getRowAtY(topOf(1) + 10), track(1));
    headers->mouseDown(40, topOf(1) + 10, 0, 2);
    ASSERT_NE(headers->getNameField(), nullptr);
    EXPECT_EQ(textOf(headers->getNameField()->getStringValue()), "Bass");
    EXPECT_EQ(headers->getEditedMelody(), track(1)->getMelody());
    headers->getNameField()->setStringValue(gn("Bass Line"));
    headers->performAction(GNAction::createWithName(gn("EditTrackTitle")));
    manager->closeCurrentFrame();
    EXPECT_EQ(headers->getNameField(), nullptr);
    EXPECT_EQ(textOf(track(1)->getMelody()->getName()), "Bass Line");
    EXPECT_EQ(textOf(mixerTrack(1)->getTitle()), "Bass Line");
    ASSERT_EQ(manager->getUndoFrameCount(), 1);
    EXPECT_EQ(topTitle(), "Editing Track Name");
    manager->undo();
    EXPECT_EQ(textOf(track(1)->getMelody()->getName()), "Bass");
}

// Every header shows its track's name in a font, centred in the column on
// the baseline 15 pixels below the row's top, black over a white copy a
// pixel lower right: a melody's name, else "Track" and the track's number.
// Without a font in force the names drew nothing.
TEST_F(TrackHeaders, EachHeaderShowsItsTrackNameInAFont)
{
    track(0)->getMelody()->setName(gn("Scale"));
    track(1)->getMelody()->setName(gn("Arpeggio"));
    RecordingGraphicsContext* context = RecordingGraphicsContext::create();
    context->lockFocus();
    headers->drawRect(headers->getBounds());
    context->unlockFocus();
    const std::vector<RecordingGraphicsContext::Drawing> strings = context->drawingsOf("drawString");
    const char* names[] = { "Scale", "Arpeggio", "Track 3" };
    const float width = headers->getRulerThickness();
    ASSERT_EQ(strings.size(), 6u);
    for (size_t i = 0; i < strings.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& drawn = strings[i];
        EXPECT_EQ(drawn.text, names[i / 2]);
        EXPECT_GE(drawn.fontStyle, 0) << "no font in force";
        const bool shadow = i % 2 == 0;
        EXPECT_EQ(drawn.color, GNColorToARGB(GNColor::getColorWithRGB(shadow ? 1 : 0, shadow ? 1 : 0, shadow ? 1 : 0)));
        ASSERT_EQ(drawn.values.size(), 2u);
        const float textWidth = GNFont::getSystemFont()->getSizeOfString(gn(names[i / 2])).width;
        EXPECT_EQ(drawn.values[0], std::trunc((width - textWidth) / 2) + (shadow ? 1 : 0));
        EXPECT_EQ(drawn.values[1], topOf(int32_t(i / 2)) + (shadow ? 16 : 15));
    }
}

// Each switch shows its sign (an "S" for solo, an "M" for mute, a dot for
// record) in the middle of its 12-pixel box, on or off; a switch that is on
// is filled in its colour around the sign.
TEST_F(TrackHeaders, EachSwitchShowsItsSignInItsBox)
{
    mixerTrack(1)->setSoloWithGroup(true);
    mixerTrack(1)->setIsRecording(true);
    const float width = headers->getRulerThickness();
    const GNRect bounds = headers->getBounds();
    contextOn(int32_t(width), int32_t(bounds.size.height));
    headers->drawRect(bounds);
    PlatformSurface& pixels = finishDrawing();
    const auto luminance = [](uint32_t p) { return ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3; };
    struct Case {
        const char* what;
        int32_t row;
        int32_t which;     // 0 solo, 1 mute, 2 record
        int32_t signX;     // a dark pixel of the 8 x 8 sign, from its corner
        int32_t signY;
        uint32_t fill;     // the colour beside the sign; 0 when off
    };
    const Case cases[] = {
        { "solo off", 0, 0, 2, 1, 0 },                     // the top bar of the "S"
        { "mute off", 0, 1, 1, 1, 0 },                     // the left leg of the "M"
        { "record off", 0, 2, 2, 1, 0 },                   // the top of the dot
        { "solo on", 1, 0, 2, 1, 0xFFFFFF00u },            // yellow
        { "mute off beside others on", 1, 1, 1, 3, 0 },    // the M's left leg lower down
        { "record on", 1, 2, 3, 4, 0xFFFF4D4Du },          // light red, the dot's middle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t boxX = int32_t(std::trunc((width - 50) / 2)) + 20 * c.which;
        const int32_t boxY = int32_t(topOf(c.row)) + 20;
        EXPECT_LT(luminance(pixels.getPixel(boxX + 2 + c.signX, boxY + 2 + c.signY)), 64) << "no sign";
        // The sign's corner is see-through: the fill, or the header's ground.
        const uint32_t beside = pixels.getPixel(boxX + 2, boxY + 2);
        if (c.fill) {
            // Within a step per channel: 0.3 of full scale lies between two.
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR(int(beside >> shift & 0xFF), int(c.fill >> shift & 0xFF), 1) << std::hex << beside;
        } else
            EXPECT_GT(luminance(beside), 64);
    }
}

// The headers' ground, at the column's first width and after its edge was
// dragged wider: shaded from light on the left to dark on the right across
// the whole column, with the grain over it, repeating with the grain
// picture's height. Read below the switches and the sign, left of the
// current row's frame.
TEST_F(TrackHeaders, TheGroundIsShadedAcrossTheColumnUnderTheGrain)
{
    GNImage* grain = GNImage::loadImageWithResourceId(13);
    ASSERT_NE(grain, nullptr);
    const auto period = int32_t(grain->getSize().height);
    ASSERT_GT(period, 8);
    const auto luminance = [](uint32_t p) { return int((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3; };
    struct Case {
        const char* what;
        float widen;  // pixels the right edge is dragged
    };
    const Case cases[] = { { "first width", 0 }, { "dragged wider", 60 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float before = headers->getRulerThickness();
        if (c.widen > 0) {
            headers->mouseDown(before - 2, topOf(1) + 40, 0, 1);
            headers->mouseDragged(before - 2 + c.widen, topOf(1) + 40, before - 2, topOf(1) + 40, 0);
            headers->mouseUp(before - 2 + c.widen, topOf(1) + 40, 0);
        }
        const auto width = int32_t(headers->getRulerThickness());
        ASSERT_EQ(width, int32_t(before + c.widen));
        contextOn(width, int32_t(headers->getBounds().size.height));
        headers->drawRect(headers->getBounds());
        PlatformSurface& pixels = finishDrawing();
        // The mean and spread of a strip five columns wide over the lower
        // part of the first row.
        const int32_t top = int32_t(topOf(0)) + 50;
        const auto strip = [&](int32_t left, int* lowest, int* highest) {
            int sum = 0;
            int count = 0;
            for (int32_t y = top; y < top + 20; ++y)
                for (int32_t x = left; x < left + 5; ++x) {
                    const int value = luminance(pixels.getPixel(x, y));
                    sum += value;
                    ++count;
                    *lowest = std::min(*lowest, value);
                    *highest = std::max(*highest, value);
                }
            return sum / count;
        };
        int lowest = 255;
        int highest = 0;
        const int left = strip(4, &lowest, &highest);
        const int middle = strip(width / 2 - 2, &lowest, &highest);
        const int right = strip(width - 14, &lowest, &highest);
        EXPECT_GT(left, middle + 4) << "shaded towards the middle";
        EXPECT_GT(middle, right + 4) << "shaded on to the right edge";
        EXPECT_GE(highest - lowest, left - right + 4) << "no grain over the shading";
        // One grain picture further down the ground repeats, the ground of
        // the second row left of its switches.
        int same = 0;
        int compared = 0;
        for (int32_t y = top; y < top + 20; ++y)
            for (int32_t x = 4; x < 9; ++x, ++compared)
                same += pixels.getPixel(x, y) == pixels.getPixel(x, y + period) ? 1 : 0;
        EXPECT_EQ(same, compared) << "the tile is not as high as the grain picture";
    }
}

// Over the right edge the headers show the width cursor, over a row border
// the height cursor (both built-in images, pointing from their middle),
// elsewhere the arrow.
TEST_F(TrackHeaders, ShowTheResizeCursorsAtTheEdgeAndTheBorders)
{
    const float width = headers->getRulerThickness();
    struct Case {
        const char* what;
        float x;
        float y;
        int32_t image;  // 0: the arrow
    };
    const Case cases[] = {
        { "the right edge", width - 2, topOf(0) + 40, 1129 },
        { "just inside the edge zone", width - 4.5f, topOf(1) + 40, 1129 },
        { "the border below the first row", 30, topOf(1) - 2, 1130 },
        { "the border below the last row", 30, float(view->getRowBottom(track(2))) + 3, 1130 },
        { "the middle of a header", 30, topOf(1) + 40, 0 },
        { "left of the edge zone", width - 6, topOf(2) + 40, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headers->updateCursorForPoint(GNPoint { c.x, c.y }, 0);
        GNCursor* cursor = headers->getShownCursor();
        if (!c.image) {
            EXPECT_EQ(cursor, nullptr);
            continue;
        }
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->getImage(), GNImage::loadImageWithResourceId(c.image));
        EXPECT_EQ(cursor->getHotSpot().x, 7);
        EXPECT_EQ(cursor->getHotSpot().y, 7);
    }
}

// While a header is dragged it is drawn last, lifted where the mouse takes
// it (a grey plate with its name and switches) and not in its place; once
// the mouse is up it is back in its place.
TEST_F(TrackHeaders, TheDraggedHeaderIsDrawnWhereTheMouseTakesIt)
{
    track(1)->getMelody()->setName(gn("Bass"));
    const float width = headers->getRulerThickness();
    const float top = topOf(1);
    const float height = float(view->getRowBottom(track(1))) - top;
    const auto namesAt = [&](const RecordingGraphicsContext& drawn) {
        std::vector<float> baselines;
        for (const auto& string : drawn.drawingsOf("drawString"))
            if (string.text == "Bass" && string.values.size() == 2)
                baselines.push_back(string.values[1]);
        return baselines;
    };
    const auto draw = [&] {
        RecordingGraphicsContext* context = RecordingGraphicsContext::create();
        context->lockFocus();
        headers->drawRect(headers->getBounds());
        context->unlockFocus();
        return context;
    };
    headers->mouseDown(20, top + 60, 0, 1);
    headers->mouseDragged(20, top + 80, 20, top + 60, 0);
    ASSERT_EQ(headers->getDraggedTrackIndex(), 1);
    RecordingGraphicsContext* lifted = draw();
    EXPECT_EQ(namesAt(*lifted), (std::vector<float> { top + 20 + 16, top + 20 + 15 })) << "shadow, then name";
    bool plate = false;
    for (const auto& fill : lifted->drawingsOf("fillRect"))
        plate = plate
            || (fill.values == std::vector<float> { 0, top + 20, width - 3, height - 2 }
                && fill.color == GNColorToARGB(GNColor::getColorWithRGB(0.333f, 0.333f, 0.333f)));
    EXPECT_TRUE(plate) << "no grey plate under the lifted header";

    headers->mouseUp(20, top + 80, 0);
    EXPECT_EQ(namesAt(*draw()), (std::vector<float> { top + 16, top + 15 })) << "back in its place";
}

// A track removed, and freed, while its name is edited: the rename ends
// without touching it.
TEST_F(TrackHeaders, ATrackRemovedMidRenameEndsTheRenameQuietly)
{
    headers->mouseDown(40, topOf(2) + 10, 0, 2);
    ASSERT_NE(headers->getNameField(), nullptr);
    arrangement->removeTrack(track(2));
    manager->removeAllActions();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    view->rebuildTrackReps();
    EXPECT_EQ(headers->getEditedMelody(), nullptr);
    headers->getNameField()->setStringValue(gn("Lost"));
    headers->performAction(GNAction::createWithName(gn("EditTrackTitle")));
    EXPECT_EQ(headers->getNameField(), nullptr);
    EXPECT_EQ(arrangement->getTracks()->getCount(), 2);
    EXPECT_FALSE(manager->canUndo());
}

TEST_F(TrackHeaders, AMixerChangeWithoutItsKindIsIgnoredAndSaidOnce)
{
    LogCapture log;
    GNOwned<GNNotification> bare = GNNotification::allocAndInit();
    bare->setName(GNModelObject::getDidChangeNotificationName());
    bare->setSender(arrangement->getMixer());
    for (int32_t i = 0; i < 2; ++i)
        headers->handleNotification(bare.get());
    EXPECT_EQ(log.count("names no kind of change"), 1);
    // A change with its kind is taken as before.
    mixerTrack(0)->setIsMuted(true);
    EXPECT_EQ(log.count("names no kind of change"), 1);
}

// An application without the program's pictures: the switches' signs and
// the channel formats' signs cannot be had.
class TrackHeadersWithoutPictures : public TrackHeaders {
protected:
    GNApplication* makeApplication() override
    {
        GNImage::releaseImageCaches();
        return GNApplication::allocAndInit().detach();
    }
};

// A sign that cannot be had is asked for, and its failure logged, once a
// paint pass however many rows the column shows, rather than once a row of
// every pass: the log is not flooded and a pass does not raise row by row.
TEST_F(TrackHeadersWithoutPictures, AMissingSignIsAskedForOnceAPaintPassWhateverTheRows)
{
    const int32_t rowCounts[] = { 3, 2 };
    for (int32_t rows : rowCounts) {
        SCOPED_TRACE(rows);
        while (arrangement->getTrackCount() > rows)
            arrangement->removeTrack(track(arrangement->getTrackCount() - 1));
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        dispatchPending();
        const GNRect bounds = headers->getBounds();
        ASSERT_EQ(view->getRowCount(), rows);
        ASSERT_LT(topOf(rows - 1) + 20, bounds.size.height) << "every row's switches lie in the column";
        contextOn(int32_t(headers->getRulerThickness()), int32_t(bounds.size.height));
        LogCapture log;
        headers->drawRect(bounds);
        finishDrawing();
        for (const char* sign : { "id 156", "id 157", "id 158" })
            EXPECT_EQ(log.count(std::string("Cannot load resource with ") + sign), 1) << sign;
    }
}

} // namespace

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNUserInterface/GNBitmapAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNImageView.h"
#include "GNUserInterface/GNPasteboard.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/GNUserInterface/ImageResourceFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFFD02020u;
constexpr uint32_t kBlue = 0xFF2040D0u;
constexpr uint32_t kGreen = 0xFF20A040u;

using Box = PixelBox;

// The smallest box of the pixels of a colour.
Box boxOf(PlatformSurface& surface, uint32_t color)
{
    return boxOfPixels(surface, [color](uint32_t pixel) { return pixel == color; });
}

GNColor* colorOf(uint32_t argb)
{
    return GNColor::getColorWithRGB(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f);
}

// An image whose left half is one colour and right half another.
GNImage* imageOfSize(float width, float height, uint32_t left, uint32_t right)
{
    GNImage* image = GNImage::getImageWithSize(GNSize { width, height });
    image->lockFocus();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    context->setColor(colorOf(left));
    context->fillRect(0, 0, width / 2, height);
    context->setColor(colorOf(right));
    context->fillRect(width / 2, 0, width - width / 2, height);
    image->unlockFocus();
    return image;
}

std::vector<uint8_t> solidQBF(uint16_t width, uint16_t height, uint32_t argb)
{
    return qbfBytes(width, height, std::vector<uint32_t>(size_t(width) * height, argb));
}

class GNImageViewTest : public DrawingTestWith<ImageResourceTest> {
protected:
    GNImageView* viewOfSize(float width, float height)
    {
        GNImageView* view = GNImageView::create();
        view->setFrame(0, 0, width, height);
        return view;
    }

    // What the view draws of the rectangle onto a white surface of its size
    // and a margin of 10 on the right and bottom.
    PlatformSurface& drawn(GNImageView* view, GNRect rect)
    {
        GNRect bounds = view->getBounds();
        contextOn(static_cast<int32_t>(bounds.size.width) + 10, static_cast<int32_t>(bounds.size.height) + 10);
        view->drawRect(rect);
        return finishDrawing();
    }

    GNDraggingInfo* dragOf(GNPasteboard* pasteboard)
    {
        GNDraggingInfo* info = GNDraggingInfo::create();
        info->setDraggingState(GNDragOperationGeneric, 1, 1, pasteboard, nullptr);
        return info;
    }
};

// An image is centred in the view, shrunk to fit with scaling 1 (each side
// on its own), at its natural size otherwise, and never beyond the view.
TEST_F(GNImageViewTest, TheImageIsCentredAndFittedInItsContent)
{
    struct Case {
        const char* name;
        GNSize image;
        GNSize view;
        int32_t scaling;
        Box box;
    };
    const std::vector<Case> cases = {
        { "40 x 40 in 100 x 60", { 40, 40 }, { 100, 60 }, 1, { 30, 10, 40, 40 } },
        { "200 x 50 in 100 x 100", { 200, 50 }, { 100, 100 }, 1, { 0, 25, 100, 50 } },
        { "200 x 200 in 100 x 100", { 200, 200 }, { 100, 100 }, 1, { 0, 0, 100, 100 } },
        // 34.5 is taken down to 34.
        { "31 x 31 in 100 x 100", { 31, 31 }, { 100, 100 }, 1, { 34, 34, 31, 31 } },
        // Natural size, centred and clipped to the view.
        { "scaling 0, 200 x 200 in 100 x 100", { 200, 200 }, { 100, 100 }, 0, { 0, 0, 100, 100 } },
        { "scaling 0, 40 x 40 in 100 x 60", { 40, 40 }, { 100, 60 }, 0, { 30, 10, 40, 40 } },
        { "scaling 2, 200 x 50 in 100 x 100", { 200, 50 }, { 100, 100 }, 2, { 0, 25, 100, 50 } },
        // Stretched over the whole view.
        { "scaling 3, 9 x 9 in 100 x 60", { 9, 9 }, { 100, 60 }, 3, { 0, 0, 100, 60 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNImageView* view = viewOfSize(c.view.width, c.view.height);
        view->setImageScaling(c.scaling);
        view->setImage(imageOfSize(c.image.width, c.image.height, kRed, kRed));
        PlatformSurface& surface = drawn(view, view->getBounds());
        EXPECT_EQ(boxOf(surface, kRed), c.box);
        EXPECT_EQ(surface.getPixel(static_cast<int32_t>(c.view.width), static_cast<int32_t>(c.view.height)), kWhite);
    }
}

// At natural size the halves of the image stay whole; at scaling 0 a larger
// image shows its middle.
TEST_F(GNImageViewTest, AnUnscaledImageShowsItsMiddleAndAPartialRedrawItsPart)
{
    GNImageView* view = viewOfSize(100, 60);
    view->setImage(imageOfSize(40, 40, kRed, kBlue));
    // Only the right half of the view: the right half of the image, in place.
    PlatformSurface& surface = drawn(view, GNRect { { 50, 0 }, { 50, 60 } });
    EXPECT_EQ(boxOf(surface, kBlue), (Box { 50, 10, 20, 40 }));
    EXPECT_EQ(boxOf(surface, kRed), Box {});

    view->setImageScaling(0);
    view->setImage(imageOfSize(200, 100, kRed, kBlue));
    PlatformSurface& clipped = drawn(view, view->getBounds());
    EXPECT_EQ(boxOf(clipped, kRed), (Box { 0, 0, 50, 60 }));
    EXPECT_EQ(boxOf(clipped, kBlue), (Box { 50, 0, 50, 60 }));
}

// The image is shared: the view scales it while drawing, and everyone else
// still draws it at its own size.
TEST_F(GNImageViewTest, ASharedImageKeepsItsDrawnSize)
{
    GNImage* image = imageOfSize(200, 50, kRed, kRed);
    GNImageView* view = viewOfSize(100, 100);
    drawn(view, view->getBounds());
    view->setImage(image);
    drawn(view, view->getBounds());
    EXPECT_EQ(image->getDrawnSize().width, 0);
    EXPECT_EQ(image->getDrawnSize().height, 0);
    contextOn(220, 60);
    image->compositeToPoint(GNPoint { 0, 0 }, GNCompositeSourceOver);
    EXPECT_EQ(boxOf(finishDrawing(), kRed), (Box { 0, 0, 200, 50 }));
}

// A background colour fills the content; a border draws the look's border
// and keeps the image inside it.
TEST_F(GNImageViewTest, BackgroundAndBorderFrameTheImage)
{
    GNImageView* view = viewOfSize(50, 30);
    view->setBackgroundColor(colorOf(kGreen));
    view->setImage(imageOfSize(100, 100, kRed, kRed));
    view->setImageScaling(0);
    view->setBorderStyle(1);
    GNRect content = view->getContentRect();
    EXPECT_EQ(content.origin.x, 1);
    EXPECT_EQ(content.size.width, 48);
    PlatformSurface& surface = drawn(view, view->getBounds());
    EXPECT_EQ(boxOf(surface, kRed), (Box { 1, 1, 48, 28 }));
    EXPECT_NE(surface.getPixel(0, 0), kRed);
    EXPECT_NE(surface.getPixel(0, 0), kWhite);
}

// Names, object values and the look: a named image follows the current
// look, an image set directly stays.
TEST_F(GNImageViewTest, NamedImagesFollowTheLook)
{
    writeResource("Logo.qbf", solidQBF(4, 4, kRed));
    writeResourceText("Skin.appearance/Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>classname</key><string>GNBitmapAppearance</string><key>title</key><string>Skin</string>"
        "<key>identifier</key><string>Skin</string></dict></plist>\n");
    writeResource("Skin.appearance/Logo.qbf", solidQBF(6, 6, kBlue));
    GNAppearance::getCurrentAppearance();
    GNAppearance* skin = GNAppearance::getAppearanceWithIdentifier(gnStr("Skin"));
    ASSERT_TRUE(skin);

    struct Case {
        const char* name;  // null for a null name
        bool found;
    };
    const std::vector<Case> cases = { { "Logo", true }, { "", false }, { nullptr, false }, { "Nowhere", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        GNImageView* view = GNImageView::create();
        view->setImage(imageOfSize(2, 2, kRed, kRed));
        view->setImageName(c.name ? gnStr(c.name) : nullptr);
        EXPECT_EQ(view->getImage() != nullptr, c.found);
        EXPECT_EQ(textOf(view->getImageName()), c.found ? c.name : "(null)");
    }

    GNImageView* named = GNImageView::create();
    named->setImageName(gnStr("Logo"));
    EXPECT_EQ(named->getImage()->getSize().width, 4);
    GNImageView* direct = GNImageView::create();
    GNImage* own = imageOfSize(3, 3, kRed, kRed);
    direct->setObjectValue(own);
    EXPECT_EQ(direct->getObjectValue(), own);

    GNAppearance::setCurrentAppearance(skin);
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(named->getImage(), skin->getImageNamed(gnStr("Logo")));
    EXPECT_EQ(named->getImage()->getSize().width, 6);
    EXPECT_EQ(direct->getImage(), own);

    // Anything but an image as the object value clears the image.
    direct->setObjectValue(gnStr("not an image"));
    EXPECT_EQ(direct->getImage(), nullptr);
}

// Drops: an image reference from our own pasteboard store, or the image of
// a dropped file, which wins; an undecodable file fails and keeps the image.
TEST_F(GNImageViewTest, DropsTakeImageReferencesAndDecodableFiles)
{
    writeResource("dropped.qbf", solidQBF(5, 5, kBlue));
    writeResourceText("broken.png", "not a picture");
    GNImage* referenced = imageOfSize(7, 7, kRed, kRed);
    struct Case {
        const char* name;
        bool reference;
        const char* file;  // null: no file
        bool enabled;
        bool accepted;
        int32_t width;  // of the image afterwards; 2 is the one before
    };
    const std::vector<Case> cases = {
        { "a reference", true, nullptr, true, true, 7 },
        { "a decodable file", false, "dropped.qbf", true, true, 5 },
        { "a file and a reference", true, "dropped.qbf", true, true, 5 },
        { "an undecodable file", false, "broken.png", true, false, 2 },
        { "an undecodable file and a reference", true, "broken.png", true, false, 2 },
        { "nothing", false, nullptr, true, false, 2 },
        { "drop disabled", true, nullptr, false, false, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNPasteboard* pasteboard = GNPasteboard::getDragPasteboard();
        pasteboard->clearContents();
        if (c.reference)
            pasteboard->setObjectReference(referenced, gnStr("GNImageRefPBoardType"));
        if (c.file)
            pasteboard->setObject(GNFilePath::createWithPosixPath(gnStr(pathOf(c.file).c_str())),
                gnStr("GNPosixPathPboardType"), 0);
        GNImageView* view = GNImageView::create();
        view->setDropEnabled(c.enabled);
        view->setImage(imageOfSize(2, 2, kRed, kRed));
        GNDraggingInfo* info = dragOf(pasteboard);
        bool offered = c.enabled && (c.reference || c.file);
        EXPECT_EQ(view->draggingUpdated(info), offered ? GNDragOperationGeneric : GNDragOperationNone);
        EXPECT_EQ(view->prepareForDragOperation(info), offered);
        EXPECT_EQ(view->performDragOperation(info), c.accepted);
        EXPECT_EQ(view->getImage()->getSize().width, c.width);
    }
    GNPasteboard::getDragPasteboard()->clearContents();
}

// Another program's data under the reference type is never read as an
// object: only our own store's handles are.
TEST_F(GNImageViewTest, AForeignImageReferenceIsNotTaken)
{
    GNPasteboard* pasteboard = GNPasteboard::getDragPasteboard();
    pasteboard->clearContents();
    GNImage* image = imageOfSize(7, 7, kRed, kRed);
    uint64_t address = reinterpret_cast<uintptr_t>(image);
    pasteboard->setData(GNData::createWithBytes(&address, sizeof address), gnStr("GNImageRefPBoardType"), 0);
    GNImageView* view = GNImageView::create();
    view->setDropEnabled(true);
    EXPECT_FALSE(view->performDragOperation(dragOf(pasteboard)));
    EXPECT_EQ(view->getImage(), nullptr);
    pasteboard->clearContents();
}

// Dragging out needs drag enabled and an image.
TEST_F(GNImageViewTest, OnlyADragEnabledViewWithAnImageTakesTheMouse)
{
    struct Case {
        bool dragEnabled;
        bool hasImage;
        bool accepts;
    };
    for (const Case& c : std::vector<Case> { { true, true, true }, { false, true, false }, { true, false, false } }) {
        GNImageView* view = GNImageView::create();
        view->setDragEnabled(c.dragEnabled);
        if (c.hasImage)
            view->setImage(imageOfSize(2, 2, kRed, kRed));
        EXPECT_EQ(view->acceptsMouseDown(), c.accepts);
    }
}

} // namespace

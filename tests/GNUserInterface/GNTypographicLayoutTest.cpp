/*
 * Checks the text layout base class, the paragraph layout built on it, the containers that limit
 * line widths and the paragraph formats with their tabs. The base keeps text, containers and
 * graphics context but raises for whatever needs real line breaking, so tests of laid out lines
 * use the paragraph layout. A valid layout length ties the steps together: it is compared with the
 * text when a layout is asked for, and invalidating resets it. Formats and whole layouts are also
 * sent through a key-value archive and must come back with their values.
 */
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNCharacterFormat.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNLayoutContainer.h"
#include "GNUserInterface/GNLayoutLine.h"
#include "GNUserInterface/GNParagraphFormat.h"
#include "GNUserInterface/GNParagraphLayout.h"
#include "GNUserInterface/GNParagraphTab.h"
#include "GNUserInterface/GNTypographicLayout.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using GNTypographicLayoutTest = PoolTest;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

TEST_F(GNTypographicLayoutTest, ANewLayoutIsEditableWithOneUnboundedContainerAndNoValidLayout)
{
    GNOwned<GNTypographicLayout> layout = GNTypographicLayout::allocAndInit();
    EXPECT_TRUE(layout->isEditable());
    // -1 says that nothing is laid out; after a layout the value is the length of the text, such
    // as 2 for "ab" in a later test.
    EXPECT_EQ(layout->getValidLayoutLength(), -1);
    GNLayoutContainer* container = layout->getSingleContainer();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->getSize().width, GNLayoutUnboundedExtent);
    EXPECT_EQ(container->getSize().height, GNLayoutUnboundedExtent);
    EXPECT_EQ(container->getLayout(), layout.get());

    // The current context until one of its own is set.
    EXPECT_EQ(layout->getGraphicsContext(), nullptr);
    GNOwned<GNImage> image = GNImage::allocAndInit();
    image->initOffscreenWithSize(GNSize { 4, 4 }, 32, true);
    // Locking focus makes the image's context the current one, which the layout reports as long as
    // it has none of its own.
    image->lockFocus();
    EXPECT_EQ(layout->getGraphicsContext(), image->getGraphicsContext());
    image->unlockFocus();
    GNOwned<GNImage> other = GNImage::allocAndInit();
    other->initOffscreenWithSize(GNSize { 4, 4 }, 32, true);
    layout->setGraphicsContext(other->getGraphicsContext());
    // A context of its own wins, and it is reported without any focus being locked.
    EXPECT_EQ(layout->getGraphicsContext(), other->getGraphicsContext());

    // A second container: no single container.
    layout->getContainers()->addObject(GNLayoutContainer::create());
    // With two containers the answer is null and not the first one, so callers that rely on a
    // single container have to check for it.
    EXPECT_EQ(layout->getSingleContainer(), nullptr);
}

TEST_F(GNTypographicLayoutTest, TheBaseLeavesLayingOutToItsSubclass)
{
    GNOwned<GNTypographicLayout> layout = GNTypographicLayout::allocAndInit();
    // The three characters make index 0 and the range from 0 of length 1 valid, so an exception
    // below cannot come from an index out of range.
    layout->setStringAndInvalidate(str("abc"));
    // Each call is wrapped on its own because the first exception would otherwise end the test
    // before the others ran.
    const std::function<void()> operations[] = {
        [&] { layout->replaceCharactersInRange(0, 1, str("x")); },
        [&] { layout->setCharacterFormatInRange(GNCharacterFormat::create(), 0, 1); },
        [&] { layout->getCharacterFormatAtIndex(0, nullptr); },
        [&] { layout->ensureLayout(); },
        [&] { layout->getUsedRect(); },
        [&] { layout->getUsedRects(nullptr); },
        [&] { layout->getNumberOfLines(); },
        [&] { layout->getLineIndexForCharacterIndex(0); },
        [&] { layout->getRectOfCharacterAtIndex(0); },
    };
    for (const auto& operation : operations) {
        Raised raised = raisedBy(operation);
        EXPECT_EQ(raised.name, "GNNotImplementedException");
        EXPECT_NE(raised.reason.find("not implemented yet in"), std::string::npos) << raised.reason;
    }
}

TEST_F(GNTypographicLayoutTest, AnEditableLayoutKeepsAPrivateCopyOfItsText)
{
    struct Case {
        const char* name;
        bool editable;
        bool mutableInput;
        bool keepsTheCallersString;
    };
    // Whether the text is copied depends on the layout alone: an editable one copies even constant
    // text, since it must be able to change it, and one that is not editable keeps the caller's
    // object.
    const Case cases[] = {
        { "editable, constant text", true, false, false },
        { "editable, mutable text", true, true, false },
        { "not editable", false, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNOwned<GNTypographicLayout> layout = GNTypographicLayout::allocAndInit();
        layout->setEditable(c.editable);
        GNString* text = GNString::createWithCString("text");
        if (c.mutableInput) {
            text = GNString::create();
            text->setCString("text");
        } else {
            text->setImmutable();
        }
        layout->setString(text);
        // This compares pointers, as the copy has the same characters and only its identity tells
        // it apart.
        EXPECT_EQ(layout->getString() == text, c.keepsTheCallersString);
        EXPECT_EQ(textOf(layout->getString()), "text");
        if (c.editable) {
            EXPECT_TRUE(layout->getString()->isMutable());
            // Appending to the layout's text must leave the caller's string at "text"; a shared
            // string would show the "!" in both.
            layout->getString()->appendCString("!");
            EXPECT_EQ(textOf(text), "text");
        }
    }
    GNOwned<GNTypographicLayout> layout = GNTypographicLayout::allocAndInit();
    // Null is accepted and leaves a layout with an empty range, not one without any text to ask.
    layout->setString(nullptr);
    EXPECT_EQ(layout->getFullRange().length, 0);
}

TEST_F(GNTypographicLayoutTest, LaysOutAgainWhenTheLengthChangesOrTheLayoutWasInvalidated)
{
    GNOwned<GNParagraphLayout> layout = GNParagraphLayout::allocAndInit();
    layout->setStringWithFont(str("ab"), GNFont::getFontWithName(str("GN Fixed Test"), 0, 12));
    layout->ensureLayout();
    EXPECT_EQ(layout->getValidLayoutLength(), 2);
    // An edit of the same length that did not invalidate lays nothing out.
    layout->getString()->setCString("xy");
    layout->ensureLayoutForCharacterRange(0, 2);
    EXPECT_EQ(layout->getNumberOfLines(), 1);
    layout->setStringAndInvalidate(str("ab\ncd"));
    EXPECT_EQ(layout->getValidLayoutLength(), -1);
    // Even an empty rectangle gets the whole text laid out: the valid length becomes 5, which
    // counts the line break, and not just the part inside the rectangle.
    layout->ensureLayoutForRect(GNRect {});
    EXPECT_EQ(layout->getValidLayoutLength(), 5);
    EXPECT_EQ(layout->getNumberOfLines(), 2);
}

TEST_F(GNTypographicLayoutTest, ContainersNarrowProposedLineRectangles)
{
    struct Case {
        float width;
        GNRect proposed;
        GNRect expected;
    };
    const float big = GNLayoutUnboundedExtent;
    // The container only caps the width: an unbounded proposal becomes 200, while one of 120 at x
    // = 5 passes unchanged. Its height of 70 shows in no result, so text may run on below it, and
    // a width of 0 gives an empty line rectangle.
    const Case cases[] = {
        { 200, { { 0, 0 }, { big, big } }, { { 0, 0 }, { 200, big } } },
        { 200, { { 5, 30 }, { 120, 14 } }, { { 5, 30 }, { 120, 14 } } },
        { big, { { 0, 0 }, { big, big } }, { { 0, 0 }, { big, big } } },
        { 0, { { 0, 0 }, { big, big } }, { { 0, 0 }, { 0, big } } },
    };
    for (const Case& c : cases) {
        GNLayoutContainer* container = GNLayoutContainer::create();
        container->setSize(50, 70);
        // Setting the width after the size must replace only the width, which the check of the
        // height confirms.
        container->setWidth(c.width);
        EXPECT_EQ(container->getSize().height, 70);
        GNRect rect = container->getLineRect(c.proposed);
        EXPECT_TRUE(GNEqualRects(rect, c.expected)) << c.width;
    }
    GNLayoutContainer* container = GNLayoutContainer::create();
    container->addLine(GNLayoutLine::create());
    EXPECT_EQ(container->getLines()->getCount(), 1);
    container->removeAllLines();
    EXPECT_EQ(container->getLines()->getCount(), 0);
    // Adding null raises and does not store an empty entry; the reason has to contain the word
    // "object".
    Raised raised = raisedBy([&] { container->addLine(nullptr); });
    EXPECT_NE(raised.reason.find("object"), std::string::npos) << raised.reason;
}

TEST_F(GNTypographicLayoutTest, ParagraphFormatsSelectTheirAlignmentByTheLowFourBits)
{
    struct Case {
        int32_t value;
        int32_t alignment;
    };
    // Only the low four bits count, and only 1 to 3 select an alignment: 17 is 16 + 1 and gives 1,
    // 0x20 has no low bits set and gives 0, and 4 and 15 lie outside the range and fall back to 0.
    const Case cases[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 0 }, { 17, 1 }, { 18, 2 }, { 19, 3 },
        { 0x20, 0 }, { 15, 0 } };
    GNParagraphFormat* format = GNParagraphFormat::create();
    EXPECT_EQ(format->getTextAlignment(), 0);
    EXPECT_EQ(format->getLineSpacing(), 2.0f);
    EXPECT_EQ(format->getDefaultCharacterFormat(), nullptr);
    EXPECT_EQ(format->getTabs()->getCount(), 0);
    EXPECT_EQ(format->getParagraphFormat(), format);
    for (const Case& c : cases) {
        format->setTextAlignment(c.value);
        // The stored value keeps its upper bits; the reduction happens only when the effective
        // alignment is asked for.
        EXPECT_EQ(format->getTextAlignment(), c.value);
        EXPECT_EQ(format->getEffectiveAlignment(), c.alignment) << c.value;
    }
}

TEST_F(GNTypographicLayoutTest, ParagraphFormatsKeepTheirTabStops)
{
    GNParagraphFormat* format = GNParagraphFormat::create();
    GNParagraphTab* first = GNParagraphTab::create();
    first->setLocation(40);
    first->setTabType(2);
    GNParagraphTab* second = GNParagraphTab::create();
    format->addTab(first);
    format->addTab(second);
    EXPECT_EQ(format->getTabs()->getCount(), 2);
    format->removeTab(first);
    // Removing the first tab moves the second one up to index 0.
    EXPECT_EQ(format->getTabs()->getObjectAtIndex(0), second);
    // The same tab appears twice on purpose: all three entries are kept, duplicates included.
    GNList* replacement = GNList::createWithObjects(first, second, first);
    format->setTabs(replacement);
    EXPECT_EQ(format->getTabs()->getCount(), 3);
    // The format holds a list of its own, so later changes to the caller's list do not reach it.
    EXPECT_NE(format->getTabs(), replacement);
    // Null empties the tabs, and the format still has a list to return afterwards.
    format->setTabs(nullptr);
    EXPECT_EQ(format->getTabs()->getCount(), 0);
    EXPECT_EQ(first->getLocation(), 40);
    EXPECT_EQ(first->getTabType(), 2);

    // 17 is used because a value already reduced to 1 in the archive would then show after
    // reading.
    format->setTextAlignment(17);
    format->setLineSpacing(4.5f);
    format->addTab(first);
    // The cast gives null for an object of another class, which the assertion below turns into a
    // failure before anything is read from it.
    auto* read = dynamic_cast<GNParagraphFormat*>(
        keyValueUnarchivedGraph(keyValueArchivedGraph(format), { "GNParagraphFormat", "GNParagraphTab" }));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getTextAlignment(), 17);
    EXPECT_EQ(read->getLineSpacing(), 4.5f);
    EXPECT_EQ(read->getTabs()->getCount(), 1);
}

} // namespace

namespace {

TEST_F(GNTypographicLayoutTest, ParagraphLayoutsComeBackFromKeyValueArchivesReadyToLayOut)
{
    GNOwned<GNParagraphLayout> layout = GNParagraphLayout::allocAndInit();
    layout->setStringWithFont(str("ab cd"), GNFont::getFontWithName(str("GN Fixed Test"), 0, 12));
    layout->getParagraphFormat()->setTextAlignment(1);
    // A width of 30 has no room for "ab cd" on one line, so it breaks at the space and gives the
    // two lines counted next.
    layout->getSingleContainer()->setWidth(30);
    EXPECT_EQ(layout->getNumberOfLines(), 2);
    auto* read = dynamic_cast<GNParagraphLayout*>(keyValueUnarchivedGraph(keyValueArchivedGraph(layout.get()),
        { "GNParagraphLayout", "GNParagraphFormat", "GNCharacterFormat", "GNColor", "GNFontDescription",
            "GNLayoutContainer", "GNLayoutLine", "GNParagraphTab" }));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(textOf(read->getString()), "ab cd");
    EXPECT_EQ(read->getSubstringRange().length, 5);
    EXPECT_EQ(read->getParagraphFormat()->getTextAlignment(), 1);
    // The default format reached the first run: the text lays out again.
    ASSERT_NE(read->getCharacterFormatAtIndex(0, nullptr), nullptr);
    ASSERT_NE(read->getSingleContainer(), nullptr);
    EXPECT_EQ(read->getSingleContainer()->getSize().width, 30);
    EXPECT_EQ(read->getNumberOfLines(), 2);
    // A start away from 0 shows that the alignment of 1 and the container's width of 30 both took
    // effect in the new layout, and not merely that they were stored.
    EXPECT_EQ(read->getLineAtIndex(1)->getSegmentAtIndex(0)->x, 17);
}

} // namespace

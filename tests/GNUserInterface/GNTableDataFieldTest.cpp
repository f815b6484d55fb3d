/*
 * Checks how table cells draw, follow the mouse, convert values and survive archiving. The drawing
 * tests send a cell through record(), which paints it into a recording context, and then compare
 * the strings and filled shapes found there. The mouse test feeds events straight to a check box
 * cell and counts the actions that reach a CellTarget. The archive test makes its cells by class
 * name, gives them state, and runs the same check on the copies from the binary and the key-value
 * archive. Tests with several cases build a new cell for each, so no state passes from one to the
 * next.
 */
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNComboBoxDataField.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNTableBoolDataField.h"
#include "GNUserInterface/GNTableDataField.h"
#include "GNUserInterface/GNTableHeaderField.h"
#include "GNUserInterface/GNTablePopUpDataField.h"
#include "GNUserInterface/GNTablePullDownDataField.h"
#include "GNUserInterface/GNTableTextDataField.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/RecordingGraphicsContext.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Counts the actions it gets.
class CellTarget : public GNResponder {
    GN_DECLARE_CLASS(CellTarget)
public:
    void cellChanged(GNAction*) { ++actions; }
    int32_t actions = 0;
};

// The cell knows its action only as the string "cellChanged", so the method has to be declared
// here under exactly that name. If the two differ, the count stays at 0 and the cases that expect
// an action fail.
GN_DEFINE_CLASS(CellTarget, GNResponder)
{
    declaration.method("cellChanged", &CellTarget::cellChanged);
}

namespace {

class GNTableDataFieldTest : public PoolTest {
protected:
    static GNString* str(const char* text) { return GNString::createWithCString(text); }

    // Draws the view's whole bounds between lockFocus and unlockFocus and hands back the context,
    // so a caller can ask it afterwards with drawingsOf what was painted. Nothing reaches a
    // screen.
    static RecordingGraphicsContext* record(GNView* view)
    {
        RecordingGraphicsContext* context = RecordingGraphicsContext::create();
        context->lockFocus();
        view->drawRect(view->getBounds());
        context->unlockFocus();
        return context;
    }
};

} // namespace

TEST_F(GNTableDataFieldTest, AlignmentPicksThePointOrTheRectangleForm)
{
    // Alignments 255 and 0 draw the title at a point, recorded as two values, x and y. Alignments
    // 1 and 2 need the cell's width to place the text, so they record a rectangle of four values
    // and pass the alignment on with it.
    struct Case {
        int32_t alignment;
        const char* form;
    };
    // In the point form y is the baseline, not the top of the text: the inset of 3 plus this
    // ascender. It comes from the user font, since the cells below are given no font of their own.
    float ascender = GNFont::getUserFont(0)->getAscender();
    for (Case c : { Case { 255, "point" }, Case { 0, "point" }, Case { 1, "rectangle" }, Case { 2, "rectangle" } }) {
        SCOPED_TRACE(c.alignment);
        GNTableDataField* field = GNTableDataField::create();
        field->setFrame(0, 0, 80, 18);
        field->setTitle(str("Bass"));
        field->setTextAlignment(c.alignment);
        auto strings = record(field)->drawingsOf("drawString");
        // This must be an ASSERT: the lines below index strings[0], which would be out of range if
        // nothing was drawn.
        ASSERT_EQ(strings.size(), 1u);
        EXPECT_EQ(strings[0].text, "Bass");
        // Wrapped in std::string to compare the characters; == on two const char pointers would
        // compare addresses.
        if (std::string(c.form) == "point") {
            ASSERT_EQ(strings[0].values.size(), 2u);
            EXPECT_EQ(strings[0].values[0], 3);
            EXPECT_EQ(strings[0].values[1], 3 + ascender);
        } else {
            ASSERT_EQ(strings[0].values.size(), 4u);
            EXPECT_EQ(strings[0].rect().size.width, 80);
            EXPECT_EQ(strings[0].alignment, c.alignment);
        }
    }
}

TEST_F(GNTableDataFieldTest, AFormatterShowsTheTextAndAnswersTheObject)
{
    // One field is used twice on purpose. Without a formatter the string "120" becomes the title
    // and comes back as text, although it looks like a number. With a formatter the number 96 is
    // shown as "96" and comes back as a GNNumber.
    GNTableDataField* field = GNTableDataField::create();
    field->setObjectValue(str("120"));
    ASSERT_NE(field->getTitle(), nullptr);
    EXPECT_EQ(field->getTitle()->getUTF8String(), "120");
    EXPECT_EQ(dynamic_cast<GNNumber*>(field->getObjectValue()), nullptr) << "without a formatter: the text";
    field->setFormatter(GNNumberFormatter::create());
    field->setObjectValue(GNNumber::createWithInt(96));
    EXPECT_EQ(field->getTitle()->getUTF8String(), "96");
    auto* parsed = dynamic_cast<GNNumber*>(field->getObjectValue());
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->getIntValue(), 96);
    // Key-value access has to answer the very object the getter does, hence the comparison of
    // pointers and not of contents.
    EXPECT_EQ(field->getValueForKey(str("formatter")), field->getFormatter());
}

TEST_F(GNTableDataFieldTest, ACheckBoxCellTogglesOnlyWhenReleasedInside)
{
    // The value and the action depend on where the button is released, not on the path to it. The
    // cell is 20 wide, so x = 40 lies outside: ending there leaves 0 and sends nothing, while
    // going to 40 and back to (6, 6) counts like a plain click.
    struct Case {
        const char* what;
        std::vector<GNPoint> drags;
        int32_t value;
        int32_t actions;
    };
    const Case kCases[] = {
        { "a click", {}, 1, 1 },
        { "dragged out", { { 5, 5 }, { 40, 5 } }, 0, 0 },
        { "dragged out and back", { { 40, 5 }, { 6, 6 } }, 1, 1 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Target and cell are made anew for each case, so the value starts at 0 and the expected
        // counts don't add up over the cases.
        CellTarget* target = CellTarget::create();
        GNTableBoolDataField* cell = GNTableBoolDataField::create();
        cell->setFrame(0, 0, 20, 18);
        cell->setActionName(str("cellChanged"));
        cell->setResponder(target);
        cell->mouseDown(5, 5, 0, 1);
        EXPECT_TRUE(cell->isPressed());
        // mouseDragged takes the new point and the one before it. In the last case the calls are
        // (40, 5) from (5, 5), then (6, 6) from (40, 5). Without drags this stays at the press,
        // which makes the release a click.
        GNPoint previous { 5, 5 };
        for (GNPoint p : c.drags) {
            cell->mouseDragged(p.x, p.y, previous.x, previous.y, 0);
            previous = p;
        }
        cell->mouseUp(previous.x, previous.y, 0);
        // The pressed state ends with the release even when that falls outside and the value stays
        // as it was.
        EXPECT_FALSE(cell->isPressed());
        EXPECT_EQ(cell->getIntValue(), c.value);
        EXPECT_EQ(target->actions, c.actions);
        // The object value is a GNNumber for the unchecked state too, so 0 must not come back as
        // null.
        auto* value = dynamic_cast<GNNumber*>(cell->getObjectValue());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->getIntValue(), c.value);
    }
}

TEST_F(GNTableDataFieldTest, ButtonCellsDrawTheirTitleAndSmallArrows)
{
    struct Case {
        const char* what;
        std::function<GNControl*()> make;
        // Expected number of fillPath calls; an arrow is one filled path. A pop-up draws two, a
        // pull-down and a combo box one.
        size_t arrows;
    };
    const Case kCases[] = {
        { "pop-up", [] { return static_cast<GNControl*>(GNTablePopUpDataField::create()); }, 2 },
        { "pop-up without arrows",
            [] {
                GNTablePopUpDataField* cell = GNTablePopUpDataField::create();
                cell->setDrawsArrows(false);
                return static_cast<GNControl*>(cell);
            },
            0 },
        { "pull-down", [] { return static_cast<GNControl*>(GNTablePullDownDataField::create()); }, 1 },
        { "combo box", [] { return static_cast<GNControl*>(GNComboBoxDataField::create()); }, 1 },
        { "combo box without its arrow",
            [] {
                GNComboBoxDataField* cell = GNComboBoxDataField::create();
                cell->setDrawsArrow(false);
                return static_cast<GNControl*>(cell);
            },
            0 },
        { "text", [] { return static_cast<GNControl*>(GNTableTextDataField::create()); }, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNControl* cell = c.make();
        cell->setFrame(0, 0, 90, 18);
        // The qualified name runs GNControl's own setTitle whatever the cell's class is, so all
        // the cases get their title by the same path and not through an override.
        cell->GNControl::setTitle(str("Dorian"));
        RecordingGraphicsContext* context = record(cell);
        auto strings = context->drawingsOf("drawString");
        ASSERT_EQ(strings.size(), 1u);
        // The title starts at the same inset of 3 in all these cells, with or without arrows.
        EXPECT_EQ(strings[0].values[0], 3);
        EXPECT_EQ(context->drawingsOf("fillPath").size(), c.arrows);
        EXPECT_TRUE(context->drawingsOf("fillRect").empty()) << "no bezel";
        EXPECT_EQ(cell->getEffectiveFont(), GNFont::getUserFont(0));
    }
}

TEST_F(GNTableDataFieldTest, ACellIsAsHighAsTheUserFontAndTwiceTheInset)
{
    // The field has no title, so the width of 10 is what remains without text. The height is the
    // font's height plus 6, the inset of 3 above and below.
    GNTableDataField* field = GNTableDataField::create();
    EXPECT_EQ(field->getEffectiveFont(), GNAppearance::getCurrentAppearance()->getUserFont());
    EXPECT_EQ(field->getPreferredSize().height, GNFont::getUserFont(0)->getHeight() + 6);
    EXPECT_EQ(field->getPreferredSize().width, 10);
    EXPECT_TRUE(field->isSmall());
    // The height must follow a font set on the cell itself and not stay with the user font.
    GNFont* own = GNFont::getSystemFontOfSize(20);
    field->setFont(own);
    EXPECT_EQ(field->getPreferredSize().height, own->getHeight() + 6);
    EXPECT_EQ(GNTableBoolDataField::create()->getPreferredSize().width, 12);
}

TEST_F(GNTableDataFieldTest, EveryCellClassIsMadeByItsFactoryAndRoundTripsThroughBothArchives)
{
    // fill gives a new cell state that can be told from the defaults, and check looks for it in
    // the copy. Both take a GNControl, so one loop can serve all the classes. A failed ASSERT in
    // check leaves only that lambda; the loop then goes on.
    struct Case {
        const char* className;
        std::function<void(GNControl*)> fill;
        std::function<void(GNControl*)> check;
    };
    const Case kCases[] = {
        { "GNTableDataField",
            [](GNControl* c) {
                // The static_cast holds because className decides which class is made. A new entry
                // must name the same class in className, fill and check.
                static_cast<GNTableDataField*>(c)->setFormatter(GNNumberFormatter::create());
                c->setTextAlignment(1);
            },
            [](GNControl* d) {
                auto* field = dynamic_cast<GNTableDataField*>(d);
                ASSERT_NE(field, nullptr);
                EXPECT_NE(dynamic_cast<GNNumberFormatter*>(field->getFormatter()), nullptr);
                EXPECT_EQ(d->getTextAlignment(), 1);
                EXPECT_TRUE(d->isSmall());
            } },
        { "GNTableBoolDataField", [](GNControl* c) { c->setIntValue(1); },
            [](GNControl* d) {
                // The copy arrives as a plain GNControl pointer, so only the dynamic_cast shows
                // that the archive brought back the right class.
                ASSERT_NE(dynamic_cast<GNTableBoolDataField*>(d), nullptr);
                EXPECT_EQ(d->getIntValue(), 1);
            } },
        { "GNTablePopUpDataField", [](GNControl* c) { c->setTitle(GNString::createWithCString("Minor")); },
            [](GNControl* d) { ASSERT_NE(dynamic_cast<GNTablePopUpDataField*>(d), nullptr); } },
        // The text field's part is read by the text field's version 2,
        // which the cell's class (of version 0) does not share.
        { "GNTableTextDataField",
            [](GNControl* c) {
                c->setTitle(GNString::createWithCString("12"));
                static_cast<GNTableTextDataField*>(c)->setBordered(false);
                static_cast<GNTableTextDataField*>(c)->setEditable(false);
            },
            [](GNControl* d) {
                auto* field = dynamic_cast<GNTableTextDataField*>(d);
                ASSERT_NE(field, nullptr);
                EXPECT_EQ(d->getTitle()->getUTF8String(), "12");
                EXPECT_FALSE(field->isBordered());
                EXPECT_FALSE(field->isEditable());
            } },
        { "GNComboBoxDataField",
            [](GNControl* c) {
                // The arrow is turned off here although check expects it on. A copy that draws its
                // arrow therefore shows the default of a new cell, not a value carried over.
                auto* cell = static_cast<GNComboBoxDataField*>(c);
                cell->setMode(1);
                cell->setItemTitles(GNList::createWithObjects(GNString::createWithCString("Dorian")));
                cell->setDrawsArrow(false);
            },
            [](GNControl* d) {
                auto* cell = dynamic_cast<GNComboBoxDataField*>(d);
                ASSERT_NE(cell, nullptr);
                EXPECT_EQ(cell->getMode(), 1);
                ASSERT_EQ(cell->getItems()->getCount(), 1);
                EXPECT_TRUE(cell->drawsArrow()) << "the flag is not archived";
            } },
        { "GNTableHeaderField", [](GNControl* c) { c->setTitle(GNString::createWithCString("Path")); },
            [](GNControl* d) {
                ASSERT_NE(dynamic_cast<GNTableHeaderField*>(d), nullptr);
                EXPECT_EQ(d->getTitle()->getUTF8String(), "Path");
                EXPECT_TRUE(d->isSmall());
            } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.className);
        // Finds the class by its name at run time, as an unarchiver has to; a cell class that
        // isn't registered under this name fails here.
        GNClassDescription* description = getClassDescriptionWithName(c.className);
        ASSERT_NE(description, nullptr);
        GNObject* made = description->createNewObject();
        ASSERT_NE(made, nullptr);
        made->init();
        // A balanced pair must leave the count at 1, the reference this test holds until the
        // release at the end of the loop.
        made->retain();
        made->release();
        EXPECT_EQ(made->getRetainCount(), 1);
        auto* control = dynamic_cast<GNControl*>(made);
        ASSERT_NE(control, nullptr);
        c.fill(control);
        // The list names the cell's own class and those fill can bring into the archive, such as
        // GNNumberFormatter for the formatter. State of a further class in fill needs its name in
        // this list and in the one below.
        auto* binary = binaryRoundTrip<GNControl>(control, { c.className, "GNString", "GNNumberFormatter", "GNMenu", "GNMenuItem", "GNComboBoxItem" });
        ASSERT_NE(binary, nullptr);
        c.check(binary);
        // The same control is archived a second time, so the first pass must not have changed it.
        auto* keyValue = dynamic_cast<GNControl*>(
            keyValueUnarchivedGraph(keyValueArchivedGraph(control), { c.className, "GNString", "GNNumberFormatter", "GNMenu", "GNMenuItem", "GNComboBoxItem" }));
        ASSERT_NE(keyValue, nullptr);
        c.check(keyValue);
        made->release();
    }
}

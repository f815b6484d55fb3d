/*
 * Puts a text field and its attached stepper arrows into a shown window and checks how the two
 * share space, input and lifetime. The fixture places and fills the field, attaches the arrows and
 * then shows the window, so each test starts from a visible pair. Presses travel through the
 * display to the arrows, which change the field's title, and the recorder notes what was sent. The
 * lifetime tests take references of their own before they break the link, because the arrows and
 * the field are still questioned afterwards.
 */
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTextFieldArrows.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/ShownWindowFixture.h"
#include "tests/support/ArchiveRoundTrip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// A shown window of 300 x 200 with a field of 100 x 22 at (20, 20) holding
// "50", with its arrows attached.
class GNTextFieldArrowsTest : public ShownWindowTest {
protected:
    GNTextFieldArrowsTest()
        : ShownWindowTest(300, 200)
    {
    }

    void SetUp() override
    {
        ShownWindowTest::SetUp();
        field = addControl(GNTextField::create(), 20, 20, 100, 22);
        field->setTitle(str("50"));
        // The field needs its frame and superview before this call: the arrows take their space
        // out of the frame, 100 - 15 = 85, and start where the narrowed field ends, 20 + 85 = 105.
        arrows = GNTextFieldArrows::attachToTextField(field);
        show();
    }

    GNTextField* field = nullptr;
    GNTextFieldArrows* arrows = nullptr;
};

} // namespace

TEST_F(GNTextFieldArrowsTest, AttachedArrowsTakeFifteenPixelsAtTheFieldsRight)
{
    EXPECT_EQ(field->getFrame().size.width, 85.0f);
    GNRect frame = arrows->getFrame();
    EXPECT_EQ(frame.origin.x, 105.0f);
    EXPECT_EQ(frame.origin.y, 20.0f);
    EXPECT_EQ(frame.size.width, 15.0f);
    EXPECT_EQ(frame.size.height, 22.0f);
    EXPECT_EQ(arrows->getSuperview(), field->getSuperview());
    EXPECT_EQ(field->getAccessoryView(), arrows);
    EXPECT_EQ(arrows->getTextField(), field);
}

TEST_F(GNTextFieldArrowsTest, APressOnAnArrowStepsTheFieldOnce)
{
    struct Case {
        const char* what;
        float pressY;
        float releaseY;
        bool enabled;
        std::string text;
        Texts sent;
    };
    // The up arrow is the upper 11 pixels.
    const Case kCases[] = {
        { "the up arrow adds one", 5, 5, true, "51", { "51" } },
        { "the down arrow takes one", 16, 16, true, "49", { "49" } },
        { "held and moved to the other arrow it still steps once", 5, 16, true, "51", { "51" } },
        { "a disabled field is not stepped", 5, 5, false, "50", {} },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        field->setTitle(str("50"));
        field->setEnabled(c.enabled);
        // Cleared after the title and the enabled state are set, so that what is recorded comes
        // from the press alone.
        recorder->clear();
        pointAt(arrows, 7, c.pressY);
        display->pressButton(1);
        pointAt(arrows, 7, c.releaseY);
        display->releaseButton(1);
        dispatchPending();
        EXPECT_EQ(field->getTitle()->getUTF8String(), c.text);
        EXPECT_EQ(recorder->titles, c.sent);
        // Zero means that no arrow is held; this must also be so after a release over the other
        // arrow.
        EXPECT_EQ(arrows->getPressedArrow(), 0);
    }
}

TEST_F(GNTextFieldArrowsTest, RemovingTheArrowsWidensTheFieldAndDetachesThem)
{
    // This reference keeps the arrows alive once the field has dropped them; the raw pointer alone
    // would not.
    GNRef<GNTextFieldArrows> kept(arrows);
    field->removeAccessoryView();
    EXPECT_EQ(field->getFrame().size.width, 100.0f);
    EXPECT_EQ(field->getAccessoryView(), nullptr);
    EXPECT_EQ(kept->getSuperview(), nullptr);
    EXPECT_EQ(kept->getTextField(), nullptr);
    // A second removal changes nothing.
    field->removeAccessoryView();
    EXPECT_EQ(field->getFrame().size.width, 100.0f);
}

TEST_F(GNTextFieldArrowsTest, ArrowsLetGoOfAFieldThatIsFreed)
{
    GNRef<GNTextFieldArrows> kept(arrows);
    // detach() hands the new field's reference to the test, so the release() below frees it as
    // long as the arrows hold no reference. Had they retained it, they would still name the field
    // afterwards.
    GNTextField* other = GNTextField::allocAndInit().detach();
    kept->setTextField(other);
    EXPECT_EQ(kept->getTextField(), other);
    other->release();
    EXPECT_EQ(kept->getTextField(), nullptr);
}

TEST_F(GNTextFieldArrowsTest, AFieldReadFromAnArchiveStepsThroughItsArrowsAgain)
{
    // Outside a window: a field leaving one lets its arrows go.
    GNView* holder = GNView::create();
    holder->setFrame(0, 0, 200, 40);
    GNTextField* alone = GNTextField::create();
    alone->setFrame(10, 10, 100, 22);
    alone->setTitle(str("7"));
    holder->addSubview(alone);
    GNTextFieldArrows::attachToTextField(alone);
    auto* read = binaryRoundTrip<GNTextField>(alone, { "GNView", "GNTextField", "GNTextFieldArrows", "GNString" });
    ASSERT_NE(read, nullptr);
    auto* readArrows = dynamic_cast<GNTextFieldArrows*>(read->getAccessoryView());
    ASSERT_NE(readArrows, nullptr);
    // The link back must lead to the field that was read, not to the one that was written.
    EXPECT_EQ(readArrows->getTextField(), read);
    EXPECT_EQ(read->getTitle()->getUTF8String(), "7");

    // The field in the window lets go of its arrows when it leaves it.
    GNRef<GNTextField> kept(field);
    GNRef<GNTextFieldArrows> keptArrows(arrows);
    field->removeFromSuperview();
    EXPECT_EQ(field->getAccessoryView(), nullptr);
    EXPECT_EQ(keptArrows->getSuperview(), nullptr);
    EXPECT_EQ(keptArrows->getTextField(), nullptr);
}

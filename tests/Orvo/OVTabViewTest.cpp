// The main window's tab view: fixed tabs 70 wide from x 10, 74 apart, the
// unselected ones 2 shorter; clicks find the tabs where they are drawn.
#include "Orvo/OVTabView.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTabViewItem.h"
#include "tests/GNUserInterface/ShownWindowFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "Sounds", "Editor" and "Automation" in a window, tabs 16 high as the
// main window has them.
class OVTabViewTest : public ShownWindowTest {
protected:
    OVTabViewTest()
        : ShownWindowTest(600, 200)
    {
    }

    void SetUp() override
    {
        ShownWindowTest::SetUp();
        tabs = OVTabView::create();
        tabs->setFrame(0, 0, 600, 200);
        tabs->setTabHeight(16);
        for (const char* title : { "Sounds", "Editor", "Automation" }) {
            GNView* page = GNView::create();
            page->setFrame(0, 0, 100, 50);
            tabs->addItem(GNTabViewItem::createWithView(page, str(title)));
        }
        window->getRootView()->addSubview(tabs);
        show();
    }

    std::string selectedTitle()
    {
        GNTabViewItem* item = tabs->getSelectedItem();
        return item ? textOf(item->getTitle()) : "none";
    }

    OVTabView* tabs = nullptr;
};

} // namespace

TEST_F(OVTabViewTest, TabsStand74ApartAndOnlyTheSelectedOneHasTheFullHeight)
{
    EXPECT_EQ(textOf(OVTabView::classDescription()->getSuperclassDescription()->getClassname()), "GNTabView");
    struct Case {
        int32_t selected;  // -1: none
        float heights[3];
    };
    const Case cases[] = {
        { 1, { 14, 16, 14 } },  // "Editor" stands 2 higher than its neighbours
        { 0, { 16, 14, 14 } },
        { -1, { 16, 16, 16 } },  // nothing selected: all alike
    };
    const float xs[3] = { 10, 84, 158 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        tabs->selectItem(c.selected < 0 ? nullptr : tabs->getItemAtIndex(c.selected));
        for (int32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            GNRect tab = tabs->getTabRectAtIndex(i);
            EXPECT_EQ(tab.origin.x, xs[i]);
            EXPECT_EQ(tab.origin.y, 0);
            EXPECT_EQ(tab.size.width, 70);
            EXPECT_EQ(tab.size.height, c.heights[i]);
        }
    }
}

// The base spreads its tabs over the width (about 197 each here): these
// clicks land where only the fixed tabs are.
TEST_F(OVTabViewTest, AClickSelectsTheFixedTabUnderIt)
{
    struct Case {
        float x;
        float y;
        const char* selected;
    };
    // Edges count as pixels: a tab of 70 from x 10 ends with column 79.
    const Case cases[] = {
        { 90, 5, "Editor" },        // inside the second tab
        { 227, 5, "Automation" },   // the third's last column
        { 82, 5, "Automation" },    // the gap between the first two: nothing
        { 10, 13, "Sounds" },       // the shortened first tab's last row
        { 100, 14, "Sounds" },      // just below a shortened tab: nothing
        { 300, 5, "Sounds" },       // right of the tabs: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        click(tabs, c.x, c.y);
        dispatchPending();
        EXPECT_EQ(selectedTitle(), c.selected);
    }
}

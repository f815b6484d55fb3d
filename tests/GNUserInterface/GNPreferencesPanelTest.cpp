#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNBoxView.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPreferenceController.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A row of a fixed height that records where the panel put it and each
// time its controls were made or taken away.
class FixedHeightRow : public GNPreferenceController {
    GN_DECLARE_CLASS(FixedHeightRow)
public:
    GNSize getSize(float width, float) override { return GNSize { width, height }; }
    void createControls(GNPreferencesPanel* panel, GNRect frame) override
    {
        GNPreferenceController::createControls(panel, frame);
        frames.push_back(frame);
        events.push_back("create");
    }
    void removeControls() override
    {
        events.push_back("remove");
        GNPreferenceController::removeControls();
    }
    float height = 30;
    std::vector<GNRect> frames;
    std::vector<std::string> events;
};

// A view that counts how often it is drawn.
class DrawCountingView : public GNView {
    GN_DECLARE_CLASS(DrawCountingView)
public:
    void drawRect(GNRect rect) override
    {
        ++draws;
        GNView::drawRect(rect);
    }
    int32_t draws = 0;
};

// A row whose control is a drawing counter in the panel's window.
class CountedRow : public FixedHeightRow {
    GN_DECLARE_CLASS(CountedRow)
public:
    void createControls(GNPreferencesPanel* panel, GNRect frame) override
    {
        FixedHeightRow::createControls(panel, frame);
        counter = DrawCountingView::allocAndInit();
        counter->setFrame(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
        panel->getWindow()->getRootView()->addSubview(counter.get());
    }
    void removeControls() override
    {
        if (counter)
            counter->removeFromSuperview();
        counter.reset();
        FixedHeightRow::removeControls();
    }
    GNRef<DrawCountingView> counter;
};

} // namespace

GN_DEFINE_CLASS(FixedHeightRow, GNPreferenceController) { }
GN_DEFINE_CLASS(DrawCountingView, GNView) { }
GN_DEFINE_CLASS(CountedRow, FixedHeightRow) { }

namespace {

class GNPreferencesPanelTest : public WindowTest {
protected:
    // The panel is a child window of the application's frame.
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(application->createFrameWindow(0, 0, 800, 600, 1));
    }

    void TearDown() override
    {
        // The window lets its controller go only when closed for good.
        for (GNPreferencesPanel* panel : panels) {
            if (panel->getWindow())
                panel->close();
        }
        panels.clear();
        WindowTest::TearDown();
    }

    GNPreferencesPanel* makePanel()
    {
        GNPreferencesPanel* panel = GNPreferencesPanel::create();
        panels.push_back(panel);
        return panel;
    }

    FixedHeightRow* addRow(GNPreferencesPanel* panel, const char* group, float height)
    {
        FixedHeightRow* row = FixedHeightRow::create();
        row->height = height;
        row->setTitle(str("Row:"));
        row->setKey(str("row"));
        panel->addControllerToGroup(str(group), row);
        return row;
    }

    static std::vector<std::string> chooserTitles(GNPreferencesPanel* panel)
    {
        std::vector<std::string> titles;
        GNPopUpButton* chooser = panel->getPopUpButton();
        for (int32_t i = 0; i < chooser->getItemCount(); ++i)
            titles.push_back(chooser->getItemTitleAtIndex(i)->getCString());
        return titles;
    }

    std::vector<GNPreferencesPanel*> panels;
};

// The rows of a group stand in a column 6 apart from y = 38; the content is
// 24 below the last row, at least 150 high, and the box ends 10 above the
// content's bottom margin.
TEST_F(GNPreferencesPanelTest, LaysTheRowsOutInAColumn)
{
    struct LayoutCase {
        const char* name;
        std::vector<float> heights;
        std::vector<float> rowYs;
        float contentHeight;
        float boxHeight;
    };
    const LayoutCase cases[] = {
        { "one row, below the minimum", { 30 }, { 38 }, 150, 116 },
        { "two low rows", { 20, 16 }, { 38, 64 }, 150, 116 },
        { "five rows, above the minimum", { 30, 30, 30, 30, 30 }, { 38, 74, 110, 146, 182 }, 236, 202 },
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        GNPreferencesPanel* panel = makePanel();
        std::vector<FixedHeightRow*> rows;
        for (float height : c.heights)
            rows.push_back(addRow(panel, "General", height));
        panel->showPanel();
        // The default width of 300 gives way to the window's minimum.
        ASSERT_EQ(panel->getWidth(), 450);
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i]->frames.size(), 1u);
            EXPECT_EQ(rows[i]->frames[0].origin.x, 24);
            EXPECT_EQ(rows[i]->frames[0].origin.y, c.rowYs[i]) << "row " << i;
            EXPECT_EQ(rows[i]->frames[0].size.width, 450 - 48);
            EXPECT_EQ(rows[i]->frames[0].size.height, c.heights[i]);
        }
        EXPECT_EQ(panel->getWindow()->getContentSize().height, c.contentHeight);
        GNRect box = panel->getBoxView()->getFrame();
        EXPECT_EQ(box.origin.x, 12);
        EXPECT_EQ(box.origin.y, 22);
        EXPECT_EQ(box.size.width, 450 - 24);
        EXPECT_EQ(box.size.height, c.boxHeight);
    }
}

// The window is a closable utility window, at least 450 x 150, resizable
// in width always and in height only while a height-sizable group shows.
TEST_F(GNPreferencesPanelTest, TheWindowGrowsInHeightOnlyForHeightSizableGroups)
{
    GNPreferencesPanel* panel = makePanel();
    addRow(panel, "General", 30);
    addRow(panel, "Short Cuts", 200);
    panel->setGroupIsHeightSizable(str("Short Cuts"), true);
    panel->showPanel();
    GNWindow* window = panel->getWindow();
    EXPECT_EQ(window->getStyleMask() & 0xff, 37);
    EXPECT_STREQ(window->getTitle()->getCString(), "Preferences");
    EXPECT_EQ(window->getMinContentSize().width, 450);
    EXPECT_EQ(window->getMinContentSize().height, 150);
    EXPECT_TRUE(window->isWidthSizable());
    EXPECT_FALSE(window->isHeightSizable());

    panel->selectGroup(str("Short Cuts"));
    EXPECT_TRUE(window->isHeightSizable());
    EXPECT_EQ(window->getContentSize().height, 38 + 200 + 24);
    panel->selectGroup(str("General"));
    EXPECT_FALSE(window->isHeightSizable());

    // The user's width becomes the layout's.
    EXPECT_EQ(panel->windowWillResize(GNSize { 520, 150 }).width, 520);
    EXPECT_EQ(panel->getWidth(), 520);
}

// Switching groups takes the rows of the one shown away before the other's
// are made; choosing the shown group or an unknown title changes nothing.
TEST_F(GNPreferencesPanelTest, ChoosingAGroupShowsItsRowsAlone)
{
    GNPreferencesPanel* panel = makePanel();
    FixedHeightRow* general = addRow(panel, "General", 30);
    FixedHeightRow* audio = addRow(panel, "Audio", 30);
    panel->showPanel();
    ASSERT_EQ(chooserTitles(panel), (std::vector<std::string> { "General", "Audio" }));

    struct ChoiceCase {
        const char* name;
        int32_t chosen;          // -1: selectGroup with the title instead
        const char* title;
        int32_t currentAfter;
        std::vector<std::string> generalEvents;
        std::vector<std::string> audioEvents;
        const char* logged;
    };
    const ChoiceCase cases[] = {
        { "the group shown", 0, nullptr, 0, { "create" }, {}, nullptr },
        { "another group by the chooser", 1, nullptr, 1, { "create", "remove" }, { "create" }, nullptr },
        { "an unknown title", -1, "Nope", 1, { "create", "remove" }, { "create" },
            "Preferences Group Nope not found." },
        { "back by title", -1, "General", 0, { "create", "remove", "create" }, { "create", "remove" }, nullptr },
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        if (c.chosen >= 0) {
            panel->getPopUpButton()->selectItemAtIndex(c.chosen);
            panel->getPopUpButton()->sendAction();
        } else {
            panel->selectGroup(str(c.title));
        }
        EXPECT_EQ(panel->getCurrentGroup(), c.currentAfter);
        EXPECT_EQ(panel->getPopUpButton()->getIntValue(), c.currentAfter);
        EXPECT_EQ(general->events, c.generalEvents);
        EXPECT_EQ(audio->events, c.audioEvents);
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged));
    }
}

// "Expert" registered last stays out of the chooser until "expert" is typed
// into the key window; registered earlier it is always offered. The buffer
// of typed characters lasts for the process, so one case types.
TEST_F(GNPreferencesPanelTest, TypingExpertOffersTheExpertGroup)
{
    GNPreferencesPanel* earlier = makePanel();
    addRow(earlier, "Expert", 30);
    addRow(earlier, "General", 30);
    earlier->showPanel();
    EXPECT_EQ(chooserTitles(earlier), (std::vector<std::string> { "Expert", "General" }));
    earlier->getWindow()->orderOut();
    dispatchPending();

    GNPreferencesPanel* panel = makePanel();
    addRow(panel, "General", 30);
    FixedHeightRow* expert = addRow(panel, "Expert", 16);
    panel->showPanel();
    dispatchPending();
    ASSERT_TRUE(panel->getWindow()->isKeyWindow());
    EXPECT_EQ(chooserTitles(panel), (std::vector<std::string> { "General" }));
    type("exper");
    EXPECT_FALSE(panel->isExpertMode());
    EXPECT_TRUE(expert->events.empty());
    type("t");
    EXPECT_TRUE(panel->isExpertMode());
    EXPECT_EQ(chooserTitles(panel), (std::vector<std::string> { "General", "Expert" }));
    EXPECT_EQ(panel->getCurrentGroup(), 1);
    EXPECT_EQ(panel->getPopUpButton()->getIntValue(), 1);
    EXPECT_EQ(expert->events, (std::vector<std::string> { "create" }));
}

// The application's "GNOpenPreferencesPanel" shows the shared panel.
TEST_F(GNPreferencesPanelTest, TheApplicationOpensTheSharedPanel)
{
    GNPreferencesPanel* shared = GNPreferencesPanel::getSharedPreferencesPanel();
    EXPECT_EQ(shared, GNPreferencesPanel::getSharedPreferencesPanel());
    application->performAction(GNAction::createWithName(str("GNOpenPreferencesPanel")));
    ASSERT_NE(shared->getWindow(), nullptr);
    EXPECT_TRUE(shared->getWindow()->isVisible());
    shared->close();
}

} // namespace

// Choosing a group draws the window once, whether the group's height resizes
// the window (which repaints it) or not.
TEST_F(GNPreferencesPanelTest, ChoosingAGroupDrawsTheWindowOnce)
{
    GNPreferencesPanel* panel = makePanel();
    auto counted = [this, panel](const char* group, float height) {
        CountedRow* row = CountedRow::create();
        row->height = height;
        row->setTitle(str("Row:"));
        row->setKey(str("row"));
        panel->addControllerToGroup(str(group), row);
        return row;
    };
    CountedRow* short1 = counted("Short", 30);
    CountedRow* short2 = counted("Also Short", 30);
    CountedRow* tall = counted("Tall", 200);
    panel->showPanel();
    dispatchPending();
    struct Choice {
        const char* group;
        CountedRow* row;
    };
    for (const Choice& c : { Choice { "Tall", tall }, Choice { "Short", short1 }, Choice { "Also Short", short2 },
             Choice { "Tall", tall } }) {
        SCOPED_TRACE(c.group);
        panel->selectGroup(str(c.group));
        ASSERT_TRUE(c.row->counter);
        EXPECT_EQ(c.row->counter->draws, 1);
    }
}

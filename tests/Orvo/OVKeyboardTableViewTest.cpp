// The key table: its keyboard column plays rows by mouse (every note on
// paired with a note off for the row of the press), a double click on a
// name asks for the editor, lit rows follow the last lighting call, and the
// keyboard is drawn from the skin's octave tile with C on rows 0, 12, 24
// and 36. The rows come from a small data source of the test.
#include "Orvo/OVApplication.h"
#include "Orvo/OVKeyboardTableView.h"

#include "Common/UserInterface/SVAppearance.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "tests/Orvo/support/SkinFolderApplication.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// 37 rows of keys 72 down to 36, as the main window gives them: the
// keyboard column's cells hold nothing, a few keys have a phrase's name.
class KeyRows : public GNObject, public GNTableViewDataSource, public GNTableViewDelegate {
    GN_DECLARE_CLASS(KeyRows)
public:
    int32_t getNumberOfRows(GNTableView*) override { return 37; }
    GNObject* getObjectValue(GNTableView*, int32_t row, GNTableColumn* column) override
    {
        auto name = names.find(row);
        if (column->getTitle()->isEqualToCString("Name") && name != names.end())
            return GNString::createWithCString(name->second.c_str());
        return GNString::createWithCString("");
    }
    std::map<int32_t, std::string> names { { 0, "Bells" }, { 5, "Strings" }, { 12, "Choir" }, { 36, "Bass" } };
};

// Writes down the actions that reach it along the responder chain.
class ActionRecorder : public GNResponder {
    GN_DECLARE_CLASS(ActionRecorder)
public:
    void performAction(GNAction* action) override
    {
        auto* row = dynamic_cast<GNNumber*>(action->getArguments()->getObjectForKey(GNString::createWithCString("row")));
        heard.push_back({ textOf(action->getName()), row ? row->getIntValue() : INT_MIN });
    }
    std::vector<std::pair<std::string, int32_t>> heard;
};

// Counts "OVKeyboardTableViewInitsEdit" and who sent it.
class EditRequestObserver : public GNObject {
    GN_DECLARE_CLASS(EditRequestObserver)
public:
    void handleNotification(GNNotification* notification) override
    {
        ++heard;
        sender = notification->getSender();
    }
    int32_t heard = 0;
    GNObject* sender = nullptr;
};

// Writes down the rectangles its subviews ask to have redrawn.
class RedrawRecorder : public GNView {
    GN_DECLARE_CLASS(RedrawRecorder)
public:
    void setSubviewNeedsDisplayInRect(GNView*, GNRect rect) override { asked.push_back(rect); }
    std::vector<GNRect> asked;
};

} // namespace

GN_DEFINE_CLASS(RedrawRecorder, GNView) { }
GN_DEFINE_CLASS(KeyRows, GNObject) { }
GN_DEFINE_CLASS(ActionRecorder, GNResponder) { }
GN_DEFINE_CLASS(EditRequestObserver, GNObject) { }

namespace {

constexpr float kRowPitch = 16;
constexpr float kTableWidth = 26 + 166 + 45;

using Heard = std::vector<std::pair<std::string, int32_t>>;

// A shown window holding, in a scroll view taller than its rows, a key
// table set up as the main window sets it up (row height 15, rows 16
// apart, columns "K" 26, "Name" 166 and "IO" 45, no grid) in the green
// skin. Actions leave the scroll view for a recorder.
class KeyTableTest : public DrawingTestWith<WindowTest> {
protected:
    GNApplication* makeApplication() override { return SkinFolderApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        DrawingTestWith<WindowTest>::SetUp();
        OVKeyboardTableView::releaseSharedImages();
        ASSERT_TRUE(SkinFolderApplication::useSkin("com.fernquist.tessel.green"))
            << "the build draws the skins into " << GN_SKIN_FOLDER;

        window = makeTopLevelWindow(300, 680);
        rows = KeyRows::allocAndInit().detach();
        recorder = ActionRecorder::allocAndInit().detach();
        observer = EditRequestObserver::allocAndInit().detach();
        GNScrollView* scrollView = GNScrollView::create();
        scrollView->setFrame(10, 10, 280, 660);
        scrollView->setNextResponder(recorder);
        window->getRootView()->addSubview(scrollView);
        table = OVKeyboardTableView::create();
        table->setAutoresizesAllColumnsToFit(false);
        table->setRowHeight(15);
        table->setIntercellSpacing(GNSize { 0, 1 });
        table->setDrawsHorizontalGrid(false);
        table->setDropEnabled(true);
        scrollView->setDocumentView(table);
        for (auto [title, width] : { std::pair { "K", 26.0f }, { "Name", 166.0f }, { "IO", 45.0f } })
            table->addColumnWithIdentifier(str(title), width);
        table->getColumnAtIndex(1)->setEditable(true);
        table->setDataSource(rows);
        table->setDelegate(rows);
        table->setActionName(str("OVSelectKeyAction"));
        table->setResponder(recorder);
        table->reloadData();
        // Down to the scroll view's bottom, as a table in a tall window:
        // the space below the rows belongs to the table.
        table->setFrameSize(kTableWidth, 640);
        GNNotificationCenter::getDefaultCenter()->addObserver(observer, str("OVKeyboardTableViewInitsEdit"), nullptr);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        GNNotificationCenter::getDefaultCenter()->removeObserver(observer, nullptr, nullptr);
        if (window) {
            window->orderOut();
            window->release();
        }
        if (rows)
            rows->release();
        if (recorder)
            recorder->release();
        if (observer)
            observer->release();
        OVKeyboardTableView::releaseSharedImages();
        GNImage::releaseImageCaches();
        GNAppearance::removeAllAppearances();
        DrawingTestWith<WindowTest>::TearDown();
    }

    // The middle of a row (or the space below the rows) at x in the table.
    void pointAtRow(int32_t row, float x) { pointAt(table, x, kRowPitch * static_cast<float>(row) + 7); }

    // The table drawn over the skin's window background.
    PlatformSurface& drawnTable()
    {
        const int32_t height = 37 * 16;
        GNGraphicsContext* context = contextOn(static_cast<int32_t>(kTableWidth), height);
        GNRect all { { 0, 0 }, { kTableWidth, static_cast<float>(height) } };
        GNAppearance::getCurrentAppearance()->drawWindowBackground(context, all, all);
        table->drawRect(all);
        return finishDrawing();
    }

    std::set<int32_t> litRows()
    {
        std::set<int32_t> lit;
        for (int32_t row = -2; row < OVKeyboardTableView::kLitRowCount + 2; ++row)
            if (table->isRowLit(row))
                lit.insert(row);
        return lit;
    }

    GNWindow* window = nullptr;
    OVKeyboardTableView* table = nullptr;
    KeyRows* rows = nullptr;
    ActionRecorder* recorder = nullptr;
    EditRequestObserver* observer = nullptr;
};

} // namespace

// The press plays the row it fell on; letting go anywhere, inside another
// row or outside the window, ends that same row. The press neither selects
// nor sends the table's own action.
TEST_F(KeyTableTest, APressOnTheKeyboardPlaysItsRowUntilTheButtonIsLetGo)
{
    struct Case {
        const char* what;
        int32_t pressedRow;
        bool moveElsewhere;
        bool releaseOutsideWindow;
        int32_t heardRow;
    };
    const Case cases[] = {
        { "the top row, key 72", 0, false, false, 0 },
        { "the bottom row, key 36", 36, false, false, 36 },
        { "below the last row", 38, false, false, -1 },
        { "let go over another row", 5, true, false, 5 },
        { "let go outside the window", 9, true, true, 9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder->heard.clear();
        pointAtRow(c.pressedRow, 12);
        display->pressButton(1);
        if (c.moveElsewhere) {
            // The window system hands a pressed window the pointer's events
            // until the button is let go, wherever the pointer goes: the
            // test display does so only once the table tracks, which here
            // comes after the release is queued.
            display->setCapture(window->getWindowHandle());
            if (c.releaseOutsideWindow)
                pointAt(table, 900, -200);
            else
                pointAtRow(20, 120);
        }
        display->releaseButton(1);
        dispatchPending();
        if (display->getCapture() == window->getWindowHandle())
            display->releaseCapture();
        const Heard expected { { "OVKeyboardTableViewNoteOnAction", c.heardRow },
            { "OVKeyboardTableViewNoteOffAction", c.heardRow } };
        EXPECT_EQ(recorder->heard, expected);
        EXPECT_EQ(table->getSelectedRow(), -1);
    }
}

// Each press waits for its own release: a second press starts only after the
// first one's note off.
TEST_F(KeyTableTest, TwoPressesInTurnPairTheirNotes)
{
    for (int32_t row : { 3, 4 }) {
        pointAtRow(row, 20);
        display->pressButton(1);
        display->releaseButton(1);
    }
    dispatchPending();
    const Heard expected { { "OVKeyboardTableViewNoteOnAction", 3 }, { "OVKeyboardTableViewNoteOffAction", 3 },
        { "OVKeyboardTableViewNoteOnAction", 4 }, { "OVKeyboardTableViewNoteOffAction", 4 } };
    EXPECT_EQ(recorder->heard, expected);
}

TEST_F(KeyTableTest, ADoubleClickOnANameAsksForTheEditorInsteadOfEditing)
{
    // A single click selects as any table does and sends its action.
    pointAtRow(5, 60);
    display->pressButton(1);
    display->releaseButton(1);
    dispatchPending();
    EXPECT_EQ(table->getSelectedRow(), 5);
    EXPECT_EQ(recorder->heard, (Heard { { "OVSelectKeyAction", INT_MIN } }));
    EXPECT_EQ(observer->heard, 0);

    display->pressButton(1, true);
    display->releaseButton(1);
    dispatchPending();
    EXPECT_EQ(observer->heard, 1);
    EXPECT_EQ(observer->sender, table);
    EXPECT_EQ(table->getEditingRow(), -1);  // no inline edit began
    EXPECT_EQ(table->getFieldEditor(), nullptr);

    // The columns beside it keep the table's own double click.
    pointAtRow(6, 210);
    display->pressButton(1);
    display->releaseButton(1);
    display->pressButton(1, true);
    display->releaseButton(1);
    dispatchPending();
    EXPECT_EQ(observer->heard, 1);
    EXPECT_EQ(table->getSelectedRow(), 6);
}

TEST_F(KeyTableTest, LitRowsAreCutToTheKeysAndTheLastCallDecides)
{
    struct Case {
        int32_t first;
        int32_t count;
        std::set<int32_t> lit;
    };
    const Case cases[] = {
        { -3, 5, { 0, 1 } },            // starts above the first row
        { 126, 5, { 126, 127 } },       // runs past the last key
        { 0, 0, {} },                   // nothing
        { 10, 3, { 10, 11, 12 } },
        { 200, 4, {} },                 // wholly past the keys
        { -10, 5, {} },                 // wholly before them
        { 125, INT_MAX, { 125, 126, 127 } },  // a count that would overflow
        { INT_MIN, INT_MAX, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ", " + std::to_string(c.count));
        table->setLitRows(c.first, c.count);
        EXPECT_EQ(litRows(), c.lit);
    }

    // Held keys from key 36 upward: key 36 is the bottom row, key 72 the top.
    uint8_t held[37] = {};
    held[0] = 1;
    held[36] = 1;
    table->setLitRows(10, 3);
    table->showHeldKeys(held, 37);
    EXPECT_EQ(litRows(), (std::set<int32_t> { 0, 36 }));
    // Fewer flags than rows light only the rows they reach.
    table->showHeldKeys(held, 1);
    EXPECT_EQ(litRows(), (std::set<int32_t> { 36 }));
    table->setLitRows(4, 1);
    EXPECT_EQ(litRows(), (std::set<int32_t> { 4 }));
    // A drag that leaves the table puts every key out.
    table->draggingExited(nullptr);
    EXPECT_EQ(litRows(), (std::set<int32_t> {}));
}

// Keys 60 and 67 held: rows 12 and 5 lit. The picture was looked at: a dark
// green keyboard strip whose white keys brighten towards the right and whose
// black keys are short dark bars at the left, C rows labelled "C4" to "C1"
// in bright green, the two held keys glowing green, faint separator lines
// right of the keyboard and the four names.
TEST_F(KeyTableTest, TheKeyboardIsDrawnFromTheSkinsOctaveTileWithTheHeldKeysLit)
{
    uint8_t held[37] = {};
    held[60 - 36] = 1;
    held[67 - 36] = 1;
    table->showHeldKeys(held, 37);
    ASSERT_EQ(litRows(), (std::set<int32_t> { 5, 12 }));
    PlatformSurface& surface = drawnTable();

    auto green = [&](int32_t x, int32_t row) { return surface.getPixel(x, row * 16 + 7) >> 8 & 0xFF; };
    auto red = [&](int32_t x, int32_t row) { return surface.getPixel(x, row * 16 + 7) >> 16 & 0xFF; };
    // Down from key 72, a C: C B A# A G# G F# F E D# D C# C.
    const bool kBlackKey[13] = { false, false, true, false, true, false, true, false, false, true, false, true, false };
    for (int32_t octave = 0; octave < 3; ++octave) {
        for (int32_t i = 0; i < 13; ++i) {
            const int32_t row = octave * 12 + i;
            if (row > 36)
                break;
            SCOPED_TRACE("row " + std::to_string(row));
            if (kBlackKey[i])
                EXPECT_LT(green(12, row), 60);
            else
                EXPECT_GT(green(12, row), 90);
        }
    }
    // A held key glows in the skin's bright colour at its front; the same
    // key type unlit shows its pale face there.
    EXPECT_LT(red(24, 5), 100);
    EXPECT_GT(green(24, 5), 220);
    EXPECT_LT(red(24, 12), 100);
    EXPECT_GT(red(24, 3), 120);  // A, a white key, not held
    EXPECT_GT(red(24, 24), 120);  // C, not held
    EXPECT_EQ(compareWithGolden(surface, testDataFolder(__FILE__), "KeyTableInGreenWithTwoKeysHeld"), "");
}

// The keyboard images are shared by every key table: choosing another skin
// colour has the next drawing take the new skin's.
TEST_F(KeyTableTest, AnotherSkinColourRedrawsTheKeyboardInThatSkin)
{
    auto frontOfKey = [&](PlatformSurface& surface) {
        const uint32_t pixel = surface.getPixel(24, 16 * 3 + 7);  // key 69, a white key
        return std::pair { static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF) };
    };
    auto [greenRed, greenGreen] = frontOfKey(drawnTable());
    EXPECT_GT(greenGreen, greenRed + 30);
    // The engine's appearance, which a colour change reloads, reads its
    // style from the preferences.
    useTestPreferences();
    static_cast<OVApplication*>(application)->setColorName(str("red"));
    auto [redRed, redGreen] = frontOfKey(drawnTable());
    EXPECT_GT(redRed, redGreen + 30);
    SVAppearance::removeAllStyles();
}

// Every skin carries the key table's images in the sizes its drawing
// relies on (one octave of 16-pixel rows, one row's key) and the main
// window's three logos.
TEST_F(KeyTableTest, EverySkinCarriesTheKeyboardImagesAndTheLogos)
{
    struct Image {
        const char* name;
        float width;
        float height;
    };
    const Image images[] = {
        { "keyboard_plain", 26, 192 },
        { "keyboard_plain_light", 26, 15 },
        { "logo_tessel", 32, 30 },
        { "logo_fernquist", 32, 30 },
        { "logo_wave", 32, 30 },
    };
    for (const char* colour : { "green", "blue", "red", "yellow" }) {
        GNAppearance* skin
            = GNAppearance::getAppearanceWithIdentifier(GNString::createWithFormat("com.fernquist.tessel.%s", colour));
        ASSERT_NE(skin, nullptr) << colour;
        GNAppearance::setCurrentAppearance(skin);
        GNImage::releaseImageCaches();
        for (const Image& image : images) {
            SCOPED_TRACE(std::string(colour) + " " + image.name);
            GNImage* found = GNImage::getImageNamed(str(image.name));
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->getSize().width, image.width);
            EXPECT_EQ(found->getSize().height, image.height);
        }
    }
}

// A lit key and an octave label reach into the rows beside their own: a
// redraw takes 12 more above and below, and lighting redraws the keyboard
// strip.
TEST_F(KeyTableTest, ARedrawReachesTwelveBeyondItsRectangle)
{
    RedrawRecorder* holder = RedrawRecorder::create();
    OVKeyboardTableView* loose = OVKeyboardTableView::create();
    holder->addSubview(loose);
    loose->setFrame(0, 0, kTableWidth, 592);
    holder->asked.clear();
    loose->setNeedsDisplayInRect(GNRect { { 30, 100 }, { 50, 16 } });
    loose->setLitRows(2, 1);
    ASSERT_EQ(holder->asked.size(), 2u);
    auto text = [](GNRect r) {
        return std::to_string(static_cast<int>(r.origin.x)) + "," + std::to_string(static_cast<int>(r.origin.y)) + " "
            + std::to_string(static_cast<int>(r.size.width)) + "x" + std::to_string(static_cast<int>(r.size.height));
    };
    EXPECT_EQ(text(holder->asked[0]), "30,88 50x40");
    EXPECT_EQ(text(holder->asked[1]), "0,-12 26x616");
}

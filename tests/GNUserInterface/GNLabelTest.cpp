// Labels, progress bars and box views: what they show for their values and
// titles, drawn through the native look.
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNBoxView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNProgressBar.h"
#include "GNUserInterface/GNWindowsAppearance.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Counts the redisplays a box asks for.
class CountingBoxView : public GNBoxView {
    GN_DECLARE_CLASS(CountingBoxView)
public:
    void setNeedsDisplay() override
    {
        // Counts the requests, not the drawings, so the test needs no window or drawing surface.
        ++redisplays;
        GNBoxView::setNeedsDisplay();
    }
    int redisplays = 0;
};

GN_DEFINE_CLASS(CountingBoxView, GNBoxView) { }

// Fills its bounds in one colour.
class FilledView : public GNView {
    GN_DECLARE_CLASS(FilledView)
public:
    void drawRect(GNRect) override
    {
        GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
        context->setColor(GNColor::getColorWithRGBA(1, 0, 0, 1));
        // The bounds are in the view's own coordinates, and nothing is clipped here: whatever
        // keeps the colour inside a parent must come from the parent.
        GNRect bounds = getBounds();
        context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    }
};

GN_DEFINE_CLASS(FilledView, GNView) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The native look is the current one for each test.
class GNLabelTest : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        // Read after the base set-up and before the native look replaces it, so TearDown can put
        // back what was current.
        previous = GNAppearance::getCurrentAppearance();
        GNAppearance::setCurrentAppearance(GNWindowsAppearance::create());
    }

    void TearDown() override
    {
        GNAppearance::setCurrentAppearance(previous);
        DrawingTest::TearDown();
    }

    // What the view draws itself, written down.
    RecordingGraphicsContext* record(GNView* view)
    {
        // Locking the focus makes the recorder the target of the drawing. drawRect is called
        // directly, so only the view's own drawing is written down and not that of its subviews;
        // the unlock must follow before another context is used.
        RecordingGraphicsContext* context = RecordingGraphicsContext::create();
        context->lockFocus();
        view->drawRect(view->getBounds());
        context->unlockFocus();
        return context;
    }

    std::vector<std::string> strings(GNView* view)
    {
        std::vector<std::string> texts;
        // Gives one entry for each drawString call, so the size of the result also tells in how
        // many pieces a text was drawn.
        for (const auto& drawing : record(view)->drawingsOf("drawString"))
            texts.push_back(drawing.text);
        return texts;
    }

    GNAppearance* previous = nullptr;
};

} // namespace

TEST_F(GNLabelTest, ALabelShowsStringsAndFormattedValuesAndRefusesOthers)
{
    struct Case {
        const char* what;
        bool withFormatter;
        // A function and not an object, so each value is made inside the loop, just before the
        // label receives it.
        std::function<GNObject*()> value;
        const char* title;
        const char* logged;  // null: nothing
    };
    const Case kCases[] = {
        { "a string", false, [] { return str("Tempo"); }, "Tempo", nullptr },
        { "null shows nothing", false, [] { return nullptr; }, "", nullptr },
        { "a number without a formatter is refused", false, [] { return GNNumber::createWithInt(120); }, "Before",
            "Label: Cannot set value 'GNNumber'" },
        { "a list is refused", false, [] { return GNList::create(); }, "Before", "Label: Cannot set value 'GNList'" },
        { "a number with a formatter", true, [] { return GNNumber::createWithFloat(2.5f); }, "2.50", nullptr },
        { "null with a formatter shows nothing", true, [] { return nullptr; }, "", nullptr },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNLabel* label = GNLabel::create();
        // A title set beforehand tells the outcomes apart: a refused value leaves "Before"
        // standing, while null clears it to an empty text.
        label->setTitle(str("Before"));
        if (c.withFormatter) {
            GNNumberFormatter* formatter = GNNumberFormatter::create();
            // With two decimals 2.5 is shown as "2.50", which proves that the formatter made the
            // text.
            formatter->setPrecision(2);
            label->setFormatter(formatter);
        }
        LogCapture log;
        label->setObjectValue(c.value());
        EXPECT_EQ(textOf(label->getTitle()), c.title);
        // Where no message is expected, not one line with "Label:" may appear, so null has to pass
        // silently with and without a formatter.
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged)) << testing::PrintToString(log.lines());
        else
            EXPECT_FALSE(log.contains("Label:"));
    }
}

TEST_F(GNLabelTest, ALabelCropsOnlyWhatDoesNotFit)
{
    struct Case {
        const char* what;
        int32_t cropping;
        float width;
        const char* title;
        bool cropped;
    };
    // The last two cases share their title and their width of 60 and differ only in the cropping
    // value, so the difference in the drawn text can come from nothing else.
    const Case kCases[] = {
        { "a short title fits", 3, 200, "Swing", false },
        { "a long title in a narrow label ends in dots", 3, 60, "Quantise to sixteenth notes", true },
        { "without cropping the title is drawn whole", 0, 60, "Quantise to sixteenth notes", false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNLabel* label = GNLabel::create();
        label->setFrame(0, 0, c.width, 18);
        label->setTitle(str(c.title));
        label->setTextCropping(c.cropping);
        std::vector<std::string> drawn = strings(label);
        ASSERT_EQ(drawn.size(), 1u);
        if (c.cropped) {
            EXPECT_NE(drawn[0], c.title);
            EXPECT_EQ(drawn[0].substr(drawn[0].size() - 3), "...");
            GNFont* font = label->getEffectiveFont();
            // The dots count towards the width: the shortened text is measured whole, in the font
            // the label really uses.
            EXPECT_LE(font->getSizeOfString(str(drawn[0].c_str())).width, c.width);
        } else {
            EXPECT_EQ(drawn[0], c.title);
        }
    }
    // A label draws no bezel and lets what is behind it show.
    GNLabel* label = GNLabel::create();
    label->setFrame(0, 0, 80, 18);
    label->setTitle(str("Key"));
    // No fillRect among the recorded calls means that no background is painted, which agrees with
    // the label not being opaque.
    EXPECT_TRUE(record(label)->drawingsOf("fillRect").empty());
    EXPECT_FALSE(label->isOpaque());
    EXPECT_EQ(label->getTextAlignment(), 1);
}

TEST_F(GNLabelTest, AProgressBarFillsItsValueUnclamped)
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    // The value 1.5 goes past a full bar: if the content were 100 wide, the fill would have to be
    // 150 and not stop at 100.
    const float kValues[] = { 0.0f, 0.25f, 1.0f, 1.5f };
    for (float value : kValues) {
        SCOPED_TRACE(value);
        GNProgressBar* bar = GNProgressBar::create();
        bar->setFrame(0, 0, 200, 16);
        bar->setFloatValue(value);
        // The fill is measured against the content rectangle of the current look, not against the
        // 200 of the frame, since the look may keep a margin.
        GNRect content = look->getContentRect(GNControlTypeProgressBar, bar->getBounds());
        float filledWidth = 0;
        uint32_t selection = GNColorToARGB(look->getMenuSelectionColor());
        for (const auto& drawing : record(bar)->drawingsOf("fillRect")) {
            // Other rectangles may be filled too, so the bar is recognised by the selection
            // colour; values[2] is the width of the recorded rectangle. For the value 0 the
            // starting width of 0 also fits a bar that fills nothing.
            if (drawing.color == selection)
                filledWidth = drawing.values[2];
        }
        EXPECT_FLOAT_EQ(filledWidth, content.size.width * value);
    }
}

TEST_F(GNLabelTest, ABoxRedisplaysOnlyForANewTitle)
{
    CountingBoxView* box = CountingBoxView::create();
    EXPECT_EQ(box->getBorderStyle(), 3);
    box->setTitle(str("Input"));
    int afterFirst = box->redisplays;
    EXPECT_GT(afterFirst, 0);
    // The string is created anew, so the box has to compare the text and not rely on being given
    // the same object.
    box->setTitle(str("Input"));
    EXPECT_EQ(box->redisplays, afterFirst);
    // Going from a title to null is a change and redisplays; going from null to null below is not.
    // The comparison must therefore cope with null on either side.
    box->setTitle(nullptr);
    EXPECT_GT(box->redisplays, afterFirst);
    int afterNull = box->redisplays;
    box->setTitle(nullptr);
    EXPECT_EQ(box->redisplays, afterNull);
}

TEST_F(GNLabelTest, ABoxTranslatesItsTitleWhenAsked)
{
    // Values come before keys, so this maps "Input" to "Eingang". The map is then nested under
    // "Translations" in the locale's own dictionary.
    GNDictionary* translations = GNDictionary::createWithObjectsAndKeys(str("Eingang"), str("Input"));
    GNOwned<GNLocale> locale = GNLocale::allocAndInit();
    locale->initWithLanguageAndDictionary(str("Testish"),
        GNDictionary::createWithObjectsAndKeys(translations, str("Translations")));
    struct Case {
        const char* what;
        const char* title;
        bool localizes;
        const char* expected;
    };
    const Case kCases[] = {
        { "a translated title", "Input", true, "Eingang" },
        { "a title without a translation stays", "Output", true, "Output" },
        { "a box that does not localise keeps its title", "Input", false, "Input" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNView* container = GNView::create();
        GNBoxView* box = GNBoxView::create();
        box->setTitle(str(c.title));
        box->setLocalizesTitle(c.localizes);
        // A label inside the box is translated too.
        GNLabel* label = GNLabel::create();
        label->setTitle(str("Input"));
        box->addSubview(label);
        container->addSubview(box);
        // The call goes to the container, so the translation has to travel down through the box to
        // the label.
        container->localize(locale);
        EXPECT_EQ(textOf(box->getTitle()), c.expected);
        // Holds in the third case too: a box that does not localise keeps its own title but still
        // passes the call on to its subviews.
        EXPECT_EQ(textOf(label->getTitle()), "Eingang");
    }
}

TEST_F(GNLabelTest, ABoxKeepsItsSubviewsInside)
{
    GNBoxView* box = GNBoxView::create();
    box->setFrame(0, 0, 50, 50);
    // Without a border the subviews may use the whole box, which the red pixel at 49, 49 depends
    // on.
    box->setBorderStyle(0);
    FilledView* reaching = FilledView::create();
    reaching->setFrame(20, 20, 60, 60);
    box->addSubview(reaching);
    // Called for its effect of setting up the 100 x 100 drawing that finishDrawing ends; the
    // returned context itself is not needed.
    GNGraphicsContext* context = contextOn(100, 100);
    (void)context;
    box->drawSubviewsInRect(box->getBounds());
    PlatformSurface& surface = finishDrawing();
    // The mask drops the alpha byte. The subview covers 20 to 80 on both axes and the box ends at
    // 50, so 30, 30 and 49, 49 are red, while 50, 50 and 70, 30 lie within the subview but outside
    // the box and stay white.
    EXPECT_EQ(surface.getPixel(30, 30) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(surface.getPixel(49, 49) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(surface.getPixel(50, 50) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(surface.getPixel(70, 30) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(GNLabelTest, ABoxRoundTripsThroughBothArchives)
{
    GNBoxView* box = GNBoxView::create();
    box->setFrame(4, 5, 120, 80);
    box->setTitle(str("Output"));
    box->setBorderStyle(2);
    box->setLocalizesTitle(false);
    GNOwned<GNBoxView> made = GNBoxView::allocAndInit();
    // A new box must have its owner as the only holder; an extra reference taken during init would
    // keep it alive for good.
    EXPECT_EQ(made->getRetainCount(), 1);
    // Shared by both archive forms. A failed null check leaves only this lambda, so the second
    // form is still tried.
    auto check = [](GNBoxView* decoded) {
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(textOf(decoded->getTitle()), "Output");
        EXPECT_EQ(decoded->getBorderStyle(), 2);
        EXPECT_FALSE(decoded->localizesTitle());
        EXPECT_EQ(decoded->getFrame().size.width, 120);
    };
    {
        SCOPED_TRACE("binary");
        check(binaryRoundTrip<GNBoxView>(box, { "GNBoxView", "GNString" }));
    }
    {
        SCOPED_TRACE("key-value");
        // The graph comes back as a general object; a result of another class turns into null here
        // and is caught by the first check.
        check(dynamic_cast<GNBoxView*>(keyValueUnarchivedGraph(keyValueArchivedGraph(box), { "GNBoxView", "GNString" })));
    }
}

// The note editor's pitch ruler beside a small pitch-axis view in a
// headless window: where its octave image puts the bands and names of the
// view's tone scale, the octave numbers over the tiles, the label size, and
// which key a click on the key buttons picks.
#include "Common/UserInterface/SVEditorVertiRulerView.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVEngineSettings.h"
#include "Common/UserInterface/SVPitchAxis.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"

#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/ToneTitleLocales.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// A view with a pitch axis: 0.1 pixels a cent (120 pixels an octave), the
// lowest pitch at y 1200, one cent every 10 pixels upwards; it records the
// key changes asked of it.
class PitchView : public GNView, public SVPitchAxis {
public:
    RKToneScale* getEditorToneScale() override { return scale; }
    float getPixelsPerCent() override { return pixelsPerCent; }
    float getOctaveHeight() override { return 1200 * pixelsPerCent; }
    float getPitchOriginY() override { return originY; }
    bool isPitchSnapping() override { return snapping; }
    bool isPitchAssignmentActive() override { return assigning; }
    float getPitchForY(float y) override { return (originY - y) / pixelsPerCent; }
    void changeToneScaleKey(int32_t pitchClass, bool extend) override { keys.emplace_back(pitchClass, extend); }
    bool keyDown(GNString* keySequence, int32_t) override
    {
        typed += keySequence->getCString();
        return true;
    }

    GNRef<RKToneScale> scale;
    float pixelsPerCent = 0.1f;
    float originY = 1200;
    bool snapping = false;
    bool assigning = false;
    std::vector<std::pair<int32_t, bool>> keys;
    std::string typed;
};

class PitchRuler : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        previousLocale = GNLocale::getCurrentLocale();
        GNLocale::setCurrentLocale(englishToneTitleLocale());
        previousOffset = namedOctaveOffset;
        window = makeTopLevelWindow(300, 400);
        clip = GNClipView::create();
        clip->setEnclosingFrame(rectOf(0, 0, 300, 400));
        window->getRootView()->addSubview(clip);
        view = GNAllocAndInit<PitchView>().autorelease();
        view->scale = RKToneScale::create()->initWithStepCount(12);
        view->setFrame(0, 0, 300, 1400);
        clip->setDocumentView(view);
        GNOwned<SVEditorVertiRulerView> made = GNAllocAndInit<SVEditorVertiRulerView>();
        ruler = made.get();
        clip->setVerticalRulerView(ruler);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }
    void TearDown() override
    {
        namedOctaveOffset = previousOffset;
        GNLocale::setCurrentLocale(previousLocale);
        window->orderOut();
        window->release();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        WindowTest::TearDown();
    }

    GNLocale* previousLocale = nullptr;
    int32_t previousOffset = 0;
    GNWindow* window = nullptr;
    GNClipView* clip = nullptr;
    PitchView* view = nullptr;
    SVEditorVertiRulerView* ruler = nullptr;
};

std::vector<std::string> textsOf(const std::vector<SVEditorVertiRulerView::Label>& labels)
{
    std::vector<std::string> texts;
    for (const auto& label : labels)
        texts.push_back(label.text);
    return texts;
}

} // namespace

TEST_F(PitchRuler, PlacesTheBandsOfItsScaleByTheirCents)
{
    struct Case {
        const char* what;
        int32_t steps;
        float tuningOffset;
        std::vector<float> boundaries;
    } const cases[] = {
        { "12 equal steps: ten pixels each", 12, 0, { 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0 } },
        { "a tuning offset moves every step alike", 12, 33, { 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0 } },
        // 1200 / 7 cents a step; the bands run on past the octave.
        { "7 equal steps", 7, 0, { 120, 103, 86, 69, 51, 34, 17, 0, -17, -34, -51, -69, -86 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RKToneScale* scale = RKToneScale::create()->initWithStepCount(c.steps);
        scale->_setTuningOffset(c.tuningOffset);
        EXPECT_EQ(SVEditorVertiRulerView::getBandBoundaries(scale, 120, 0.1f), c.boundaries);
    }
}

TEST_F(PitchRuler, NamesTheBandsAndKeysOnlyForATwelveStepScale)
{
    const std::vector<std::string> twelve = textsOf(ruler->getBandLabels());
    ASSERT_EQ(twelve.size(), 12u);
    EXPECT_EQ(twelve[0], "C   ");  // room for the octave number
    EXPECT_EQ(twelve[1], "C#");
    EXPECT_EQ(twelve[11], "B");

    // The key buttons name the key, a minor one with "m".
    view->assigning = true;
    EXPECT_EQ(textsOf(ruler->getBandLabels())[0], "C");
    view->scale->_setScaleUsedNotesAtIndex(1, 3);
    view->scale->_setScaleUsedNotesAtIndex(0, 4);
    ASSERT_TRUE(view->scale->isMinor());
    EXPECT_EQ(textsOf(ruler->getBandLabels())[0], "Cm");
    EXPECT_EQ(textsOf(ruler->getBandLabels())[3], "Eb");  // C minor spells with flats
    view->assigning = false;

    view->scale = RKToneScale::create()->initWithStepCount(7);
    const std::vector<std::string> seven = textsOf(ruler->getBandLabels());
    EXPECT_EQ(seven, std::vector<std::string>({ "   ", "", "", "", "", "", "", "", "", "", "", "" }));
    // Still twelve bands, by the scale's cents: the third step's band sits
    // between 343 and 514 cents.
    const auto labels = ruler->getBandLabels();
    EXPECT_FLOAT_EQ(labels[3].rect.origin.y + labels[3].rect.size.height / 2, (69 + 51) / 2.0f);
}

TEST_F(PitchRuler, DrawsTheOctaveImageOnceAndRebuildsItOnAKeyClick)
{
    window->display();
    EXPECT_TRUE(ruler->isDrawn());
    ASSERT_EQ(ruler->getCachedImages()->getCount(), 1);
    EXPECT_EQ(ruler->getCachedImageRect().size.width, 40);
    EXPECT_EQ(ruler->getCachedImageRect().size.height, 120);
    // The band of pitch class 0 is the bottom one (110 to 120): its label box
    // is the tallest band plus 2, centred on it.
    EXPECT_FLOAT_EQ(ruler->getFirstBandRect().origin.y, 109);
    EXPECT_FLOAT_EQ(ruler->getFirstBandRect().size.height, 12);

    ruler->mouseDown(10, 1000, 0, 1);
    EXPECT_TRUE(ruler->hasCachedImages()) << "no key buttons: a click changes nothing";
    EXPECT_TRUE(view->keys.empty());
    view->assigning = true;
    ruler->mouseDown(10, 1000, 0, 1);
    EXPECT_FALSE(ruler->hasCachedImages());
    EXPECT_FALSE(ruler->isDrawn());
    window->display();
    EXPECT_TRUE(ruler->hasCachedImages());
    // Key buttons leave 11 pixels of the ruler free.
    EXPECT_FLOAT_EQ(ruler->getBandLabels()[0].rect.size.width, 29);
}

TEST_F(PitchRuler, AClickOnTheKeyButtonsPicksTheNearestPitchClass)
{
    view->assigning = true;
    struct Case {
        const char* what;
        float cents;
        int32_t flags;
        int32_t pitchClass;
        bool extend;
    } const cases[] = {
        { "49 cents above D: D", 249, 0, 2, false },
        { "50 cents above D: D#", 250, 0, 3, false },
        { "just above C: C", 10, 0, 0, false },
        { "50 cents below the next C: C", 1150, 0, 0, false },
        { "an octave up: the same class", 1200 + 700, 0, 7, false },
        { "Shift extends", 400, GNKeyFlagShift, 4, true },
        { "other modifiers do not", 400, GNKeyFlagAlt | GNKeyFlagCommand, 4, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->keys.clear();
        ruler->mouseDown(10, view->originY - c.cents * view->pixelsPerCent, c.flags, 1);
        ASSERT_EQ(view->keys.size(), 1u);
        EXPECT_EQ(view->keys[0].first, c.pitchClass);
        EXPECT_EQ(view->keys[0].second, c.extend);
    }
}

TEST_F(PitchRuler, NumbersTwelveOctavesFromTheNamedOffset)
{
    window->display();
    struct Case {
        int32_t offset;
        const char* lowest;
        const char* highest;
    } const cases[] = {
        { 2, "   -2", "   9" },
        { 0, "   0", "   11" },
    };
    for (const Case& c : cases) {
        namedOctaveOffset = c.offset;
        const auto labels = ruler->getOctaveLabels();
        ASSERT_EQ(labels.size(), 12u);
        EXPECT_EQ(labels.front().text, c.lowest);
        EXPECT_EQ(labels.back().text, c.highest);
        // The lowest at pitch class 0's band of the octave ending at the
        // origin, each next one octave higher.
        EXPECT_FLOAT_EQ(labels[0].rect.origin.y, 1200 - 120 + 109);
        EXPECT_FLOAT_EQ(labels[1].rect.origin.y, 1200 - 240 + 109);
    }
}

TEST_F(PitchRuler, WritesLabelsNoLargerThanASemitone)
{
    EXPECT_EQ(SVEditorVertiRulerView::getLabelFontSize(0.1f), 8);
    EXPECT_EQ(SVEditorVertiRulerView::getLabelFontSize(0.2f), 12);
    EXPECT_EQ(SVEditorVertiRulerView::getLabelFontSize(0.05f), 4);
}

TEST_F(PitchRuler, IsRegisteredAndFreedWithItsWindow)
{
    EXPECT_EQ(ruler->getClassDescription(), getClassDescriptionWithName("SVEditorVertiRulerView"));
    EXPECT_EQ(ruler->getRulerThickness(), 40);
    window->display();
    GNWeak<SVEditorVertiRulerView> weak(ruler);
    ruler = nullptr;
    window = closeAndDrain(window);
    EXPECT_EQ(weak.get(), nullptr);
}

TEST_F(PitchRuler, ShowsOctavesAlignedWithThePitchAxis)
{
    // The tiles must continue from the view's pitch origin: C sits on the
    // lines at y 0 + k x 120 (the origin 1200 is a whole number of octaves
    // below the top), each octave numbered at its C.
    view->snapping = true;
    window->display();
    EXPECT_EQ(compareWithGolden(*pixelsOfWindow(window->getWindowHandle()), testDataFolder(__FILE__), "pitch-ruler"),
        "");
    view->assigning = true;
    ruler->setHasCachedImages(false);
    ruler->setNeedsDisplay();
    window->display();
    EXPECT_EQ(compareWithGolden(*pixelsOfWindow(window->getWindowHandle()), testDataFolder(__FILE__),
                  "pitch-ruler-keys"),
        "");
}

TEST_F(PitchRuler, HandsKeysToItsClient)
{
    EXPECT_TRUE(ruler->keyDown(GNString::createWithCString("Up"), 0));
    EXPECT_EQ(view->typed, "Up");
}

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNColorGradient.h"
#include "GNUserInterface/GNDrawPath.h"
#include "GNUserInterface/GNRadialColorGradient.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNVectorAppearance.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "tests/GNUserInterface/ControlGallery.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/GNUserInterface/ImageResourceFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Drawing = RecordingGraphicsContext::Drawing;

GNRect rect(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNFilePath* pathTo(const std::string& path)
{
    return GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
}

// Colours compared by every component, alpha included; gradients by class,
// colours, positions and angle.
bool sameColor(GNObject* a, GNObject* b)
{
    auto* first = dynamic_cast<GNColor*>(a);
    auto* second = dynamic_cast<GNColor*>(b);
    if (!first || !second || first->getClassDescription() != second->getClassDescription())
        return false;
    auto* firstGradient = dynamic_cast<GNColorGradient*>(first);
    if (!firstGradient)
        return first->getRed() == second->getRed() && first->getGreen() == second->getGreen()
            && first->getBlue() == second->getBlue() && first->getAlpha() == second->getAlpha();
    auto* secondGradient = static_cast<GNColorGradient*>(second);
    if (firstGradient->getColorCount() != secondGradient->getColorCount()
        || firstGradient->getAngle() != secondGradient->getAngle()
        || !firstGradient->getPositions()->isEqual(secondGradient->getPositions()))
        return false;
    for (int32_t i = 0; i < firstGradient->getColorCount(); ++i)
        if (!sameColor(firstGradient->getColorAtIndex(i), secondGradient->getColorAtIndex(i)))
            return false;
    return true;
}

bool sameValue(GNObject* a, GNObject* b)
{
    if (dynamic_cast<GNColor*>(a))
        return sameColor(a, b);
    return a && b && a->isEqual(b);
}

// Counts the appearance changes the notification center delivers.
class ChangeCounter : public GNObject {
    GN_DECLARE_CLASS(ChangeCounter)
public:
    void handleNotification(GNNotification* notification) override { senders.push_back(notification->getSender()); }
    std::vector<GNObject*> senders;
};

GN_DEFINE_CLASS(ChangeCounter, GNObject) { }

class GNVectorAppearanceTest : public DrawingTestWith<ImageResourceTest> {
protected:
    void SetUp() override
    {
        DrawingTestWith<ImageResourceTest>::SetUp();
        writeManifest({});
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    }

    void TearDown() override
    {
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        DrawingTestWith<ImageResourceTest>::TearDown();
    }

    void writeInfo(const std::string& bundle, GNDictionary* info)
    {
        std::filesystem::create_directories(pathOf(bundle));
        GNData* data = info->createXMLPropertyListData();
        ASSERT_TRUE(data->writeToFilePath(pathTo(pathOf(bundle + "/Info.plist"))));
    }
};

// Every attribute, changed away from its default, comes back from the
// bundle: colours with their alpha, gradients with their kind, stops and
// angle, the margins and radii, and the title, which is also the identifier.
TEST_F(GNVectorAppearanceTest, ASavedBundleLoadsBackEveryAttribute)
{
    GNVectorAppearance* saved = GNVectorAppearance::create();
    GNList* keys = saved->getKeyValueCodingKeys();
    ASSERT_EQ(keys->getCount(), 40);
    int32_t colors = 0, gradients = 0, numbers = 0;
    for (int32_t i = 0; i < keys->getCount(); ++i) {
        auto* key = static_cast<GNString*>(keys->getObjectAtIndex(i));
        GNObject* value = saved->getValueForKey(key);
        float shade = static_cast<float>(i) / 50;
        if (auto* gradient = dynamic_cast<GNColorGradient*>(value)) {
            GNColorGradient* changed = dynamic_cast<GNRadialColorGradient*>(gradient)
                ? GNRadialColorGradient::create()
                : GNColorGradient::create();
            changed->addColorAndPosition(GNColor::getColorWithRGBA(shade, 0.5f, 1 - shade, 0.75f), 0.25);
            changed->addColorAndPosition(GNColor::getColorWithRGB(1 - shade, shade, 0.25f), 1);
            changed->setAngle(0.5f + shade);
            saved->setValueForKey(changed, key);
            ++gradients;
        } else if (dynamic_cast<GNColor*>(value)) {
            saved->setValueForKey(GNColor::getColorWithRGBA(shade, 1 - shade, 0.5f, 0.5f + shade / 2), key);
            ++colors;
        } else if (dynamic_cast<GNNumber*>(value)) {
            saved->setValueForKey(GNNumber::createWithFloat(3.5f + static_cast<float>(i)), key);
            ++numbers;
        } else {
            ASSERT_TRUE(key->isEqualToCString("title")) << key->getCString();
            saved->setValueForKey(str("Cobalt"), key);
        }
    }
    EXPECT_EQ(colors, 20);
    EXPECT_EQ(gradients, 10);
    EXPECT_EQ(numbers, 9);

    saved->saveToBundle(pathTo(pathOf("Cobalt.appearance")));
    GNDictionary* info = GNDictionary::createWithContentsOfFile(pathTo(pathOf("Cobalt.appearance/Info.plist")));
    ASSERT_TRUE(info);
    EXPECT_EQ(textOf(static_cast<GNString*>(info->getObjectForKey(str("classname")))), "GNVectorAppearance");
    EXPECT_EQ(textOf(static_cast<GNString*>(info->getObjectForKey(str("identifier")))), "Cobalt");
    EXPECT_EQ(textOf(static_cast<GNString*>(info->getObjectForKey(str("title")))), "Cobalt");

    // Read back the way the registry reads bundles.
    LogCapture log;
    answerNextAlert(0);
    GNAppearance::loadAppearances();
    GNAppearance* loaded = nullptr;
    GNList* looks = GNAppearance::getAppearances();
    for (int32_t i = 0; i < looks->getCount(); ++i)
        if (dynamic_cast<GNVectorAppearance*>(looks->getObjectAtIndex(i)))
            loaded = static_cast<GNAppearance*>(looks->getObjectAtIndex(i));
    ASSERT_TRUE(loaded) << testing::PrintToString(log.lines());
    EXPECT_NE(loaded, saved);
    EXPECT_EQ(textOf(loaded->getTitle()), "Cobalt");
    EXPECT_EQ(textOf(loaded->getIdentifier()), "Cobalt");
    for (int32_t i = 0; i < keys->getCount(); ++i) {
        auto* key = static_cast<GNString*>(keys->getObjectAtIndex(i));
        EXPECT_TRUE(sameValue(saved->getValueForKey(key), loaded->getValueForKey(key))) << key->getCString();
    }

    // Saving again over the bundle replaces its property list.
    saved->setValueForKey(str("Indigo"), str("title"));
    saved->saveToBundle(pathTo(pathOf("Cobalt.appearance")));
    GNVectorAppearance* again = GNVectorAppearance::create();
    again->loadFromBundle(pathTo(pathOf("Cobalt.appearance/Info.plist")));
    EXPECT_EQ(textOf(again->getTitle()), "Indigo");
}

// A bundle's data is read with the appearance classes only: a bundle
// without data keeps the defaults; one whose data cannot be read, whose
// root is not a vector look, or that names a class no look holds raises
// "GNAppearanceException" and the registry leaves it out.
TEST_F(GNVectorAppearanceTest, ABundleWhoseDataCannotBeReadIsRefused)
{
    auto archiveOf = [](GNObject* root) {
        GNOwned<GNKeyValueArchiver> archiver = GNKeyValueArchiver::allocAndInit();
        return archiver->getDataForRootObject(root);
    };
    // A look whose black colour is a file path: the path's class is not
    // among those an appearance may hold.
    GNDictionary* forged = nullptr;
    {
        GNVectorAppearance* look = GNVectorAppearance::create();
        GNData* data = archiveOf(look);
        GNDictionary* archive = GNDictionary::createWithXMLPropertyListData(data);
        ASSERT_TRUE(archive);
        GNOwned<GNKeyValueArchiver> archiver = GNKeyValueArchiver::allocAndInit();
        GNDictionary* pathArchive = GNDictionary::createWithXMLPropertyListData(
            archiver->getDataForRootObject(pathTo("/tmp")));
        ASSERT_TRUE(pathArchive);
        forged = archive;
        auto* objects = dynamic_cast<GNList*>(archive->getObjectForKey(str("objects")));
        auto* pathObjects = dynamic_cast<GNList*>(pathArchive->getObjectForKey(str("objects")));
        ASSERT_TRUE(objects && pathObjects && pathObjects->getCount() == 1);
        auto* path = static_cast<GNDictionary*>(pathObjects->getObjectAtIndex(0));
        path->setObjectForKey(GNNumber::createWithInt(999), str("@id"));
        objects->addObject(path);
        auto* root = static_cast<GNDictionary*>(objects->getObjectAtIndex(0));
        root->removeObjectForKey(str("blackColor"));
        root->removeObjectForKey(str("@blackColor"));
        root->setObjectForKey(GNNumber::createWithInt(999), str("@blackColor"));
    }
    // A look whose light grey names an object the archive does not hold.
    GNDictionary* dangling = nullptr;
    {
        GNVectorAppearance* look = GNVectorAppearance::create();
        dangling = GNDictionary::createWithXMLPropertyListData(archiveOf(look));
        ASSERT_TRUE(dangling);
        auto* objects = dynamic_cast<GNList*>(dangling->getObjectForKey(str("objects")));
        ASSERT_TRUE(objects);
        auto* root = static_cast<GNDictionary*>(objects->getObjectAtIndex(0));
        root->removeObjectForKey(str("lightGrayColor"));
        root->removeObjectForKey(str("@lightGrayColor"));
        root->setObjectForKey(GNNumber::createWithInt(998), str("@lightGrayColor"));
    }
    struct Case {
        const char* name;
        std::function<GNData*()> data;
        bool refused;
    };
    const std::vector<Case> cases = {
        { "no data", [] { return static_cast<GNData*>(nullptr); }, false },
        { "bytes of no archive", [] { return GNData::createWithBytes("not an archive", 14); }, true },
        { "a colour's archive", [&] { return archiveOf(GNColor::getColorWithRGB(1, 0, 0)); }, true },
        { "a file path among the colours", [&] { return forged->createXMLPropertyListData(); }, true },
        { "a colour the archive does not hold", [&] { return dangling->createXMLPropertyListData(); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNDictionary* info = GNDictionary::create();
        info->setObjectForKey(str("GNVectorAppearance"), str("classname"));
        info->setObjectForKey(str("Broken"), str("title"));
        if (GNData* data = c.data())
            info->setObjectForKey(data, str("data"));
        writeInfo("Broken.appearance", info);
        GNVectorAppearance* look = GNVectorAppearance::create();
        LogCapture log;
        std::string raised;
        GN_DURING
            look->loadFromBundle(pathTo(pathOf("Broken.appearance/Info.plist")));
        GN_HANDLER
            raised = textOf(localException->getName());
        GN_ENDHANDLER
        EXPECT_EQ(raised, c.refused ? "GNAppearanceException" : "");
        // Nothing from the archive took the black or light grey colour's place.
        EXPECT_NE(dynamic_cast<GNColor*>(look->getValueForKey(str("blackColor"))), nullptr);
        EXPECT_NE(dynamic_cast<GNColor*>(look->getValueForKey(str("lightGrayColor"))), nullptr);
        if (!c.refused)
            EXPECT_EQ(textOf(look->getTitle()), "Vector Default");
    }
}

// Shapes filled on a surface: a corner radius above half the height draws
// exactly the shape of half the height, a smaller one a shape of its own.
TEST_F(GNVectorAppearanceTest, ACornerRadiusIsCutToHalfTheHeight)
{
    GNVectorAppearance* look = GNVectorAppearance::create();
    auto shape = [&](float radius, GNRect area) {
        GNGraphicsContext* context = contextOn(120, 40);
        GNOwned<GNDrawPath> path = look->createRoundedRectPath(context, nullptr, radius, area);
        context->setColor(GNColor::getColorWithRGB(0, 0, 0));
        context->fillDrawPath(path.get());
        return art();
    };
    struct Case {
        const char* name;
        float radius;
        float sameAs;
        bool same;
    };
    const GNRect bar = rect(10, 10, 100, 20);
    const std::vector<Case> cases = {
        { "radius 50 on a bar 20 high", 50, 10, true },
        { "radius 11 on a bar 20 high", 11, 10, true },
        { "radius 9 is its own", 9, 10, false },
        { "radius 3 is its own", 3, 10, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> drawn = shape(c.radius, bar);
        std::vector<std::string> reference = shape(c.sameAs, bar);
        EXPECT_EQ(drawn == reference, c.same);
        // The figure stays inside the rectangle's pixels.
        EXPECT_EQ(drawn[9].find_first_not_of('.'), std::string::npos);
        EXPECT_EQ(drawn[31].find_first_not_of('.'), std::string::npos);
    }
    // The half-height capsule is round: its top row starts well in.
    std::vector<std::string> capsule = shape(50, bar);
    EXPECT_GE(capsule[10].find('#'), 14u);
    EXPECT_LE(capsule[20].find_first_not_of('.'), 11u);
}

// A slider's knob grows from radius 4 at the start to 7 at the end; its
// ball's gradient is laid over (cx - r, cy - 4.2 r, 2 r, 6 r).
TEST_F(GNVectorAppearanceTest, SliderKnobsGrowFromRadiusFourToSeven)
{
    struct Case {
        float value;
        float centre;  // from x
        float radius;
    };
    // Between the ends the centre runs from r + 1 to w - r - 2 of the
    // knob's own radius: at 0.5, r is 5.5 and the centre 6.5 + 43.
    const std::vector<Case> cases = { { 0, 5, 4 }, { 1, 91, 7 }, { 0.5f, 49.5f, 5.5f } };
    GNVectorAppearance* look = GNVectorAppearance::create();
    const GNRect slider = rect(20, 10, 100, 22);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        RecordingGraphicsContext* context = RecordingGraphicsContext::create();
        look->drawControlKnob(context, GNControlTypeSlider, slider, c.value, 0, true, 0, false);
        std::vector<Drawing> fills = context->drawingsOf("fillRect");
        ASSERT_FALSE(fills.empty());
        GNRect ball = fills.back().rect();
        EXPECT_FLOAT_EQ(ball.origin.x + ball.size.width / 2, slider.origin.x + c.centre);
        EXPECT_FLOAT_EQ(ball.size.width, 2 * c.radius);
        EXPECT_FLOAT_EQ(ball.size.height, 6 * c.radius);
        EXPECT_FLOAT_EQ(ball.origin.y, 21 - 4.2f * c.radius);
    }
}

// Every change by key posts one "GNAppearanceChangedNotification" by the
// time the queue is emptied, however many keys changed; a change of a
// "window..." key shows in the next window drawing.
TEST_F(GNVectorAppearanceTest, ChangesByKeyPostOneCoalescedNotificationAndRedrawTheWindow)
{
    GNVectorAppearance* look = GNVectorAppearance::create();
    GNOwned<ChangeCounter> counter = ChangeCounter::allocAndInit();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(counter.get(), str("GNAppearanceChangedNotification"), nullptr);
    auto middleOfWindow = [&] {
        GNRect all = rect(0, 0, 200, 20);
        look->drawWindowBackground(contextOn(200, 20), all, all);
        return finishDrawing().getPixel(100, 10) & 0xFFFFFF;
    };
    // The shading reaches the centre colour but for a step of 3 / 259.
    auto near = [](uint32_t drawn, uint32_t expected) {
        for (int shift : { 0, 8, 16 })
            if (std::abs(static_cast<int>(drawn >> shift & 0xFF) - static_cast<int>(expected >> shift & 0xFF)) > 4)
                return false;
        return true;
    };
    EXPECT_PRED2(near, middleOfWindow(), 0xFFFFFFu);

    struct Case {
        const char* name;
        std::vector<std::pair<const char*, GNObject*>> changes;
        uint32_t middle;
    };
    const std::vector<Case> cases = {
        { "the window's centre colour", { { "windowFillCenterColor", GNColor::getColorWithRGB(1, 0, 0) } }, 0xFF0000 },
        { "three keys at once",
            { { "scrollerMargin", GNNumber::createWithFloat(7) }, { "title", str("Teal") },
                { "windowFillCenterColor", GNColor::getColorWithRGB(0, 0, 1) } },
            0x0000FF },
        { "a key other than the window's", { { "controlBorderColor", GNColor::getColorWithRGB(0, 1, 0) } }, 0x0000FF },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        counter->senders.clear();
        for (const auto& change : c.changes)
            look->setValueForKey(change.second, str(change.first));
        center->fireQueuedNotifications();
        EXPECT_EQ(counter->senders, (std::vector<GNObject*> { look }));
        EXPECT_PRED2(near, middleOfWindow(), c.middle);
    }
    EXPECT_EQ(textOf(look->getTitle()), "Teal");
    center->removeObserver(counter.get(), nullptr, nullptr);
}

// The editor is not finished: opening it always raises, naming this source
// file, after its definition has loaded.
TEST_F(GNVectorAppearanceTest, OpeningTheEditorRaises)
{
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    GNUIDLoader::addSearchPath(pathTo((program.parent_path() / "Resources").string()));
    GNVectorAppearance* look = GNVectorAppearance::create();
    std::string name, reason;
    GN_DURING
        look->runAppearanceEditor();
    GN_HANDLER
        name = textOf(localException->getName());
        reason = textOf(localException->getReason());
    GN_ENDHANDLER
    EXPECT_EQ(name, "GNNotImplementedException");
    EXPECT_NE(reason.find("not implemented yet in GNUserInterface/GNVectorAppearance."), std::string::npos) << reason;
}

// The shipped bundle "Vector.appearance" is the default vector look: every
// attribute as a new look has it. Every control type of it in a grid; the
// golden picture was looked at by eye.
TEST_F(GNVectorAppearanceTest, TheShippedLookIsTheDefaultOneAndMatchesItsPicture)
{
    std::filesystem::path bundle
        = std::filesystem::path(testDataFolder(__FILE__)) / ".." / ".." / ".." / "Resources" / "Vector.appearance";
    GNVectorAppearance* shipped = GNVectorAppearance::create();
    shipped->loadFromBundle(pathTo((bundle / "Info.plist").string()));
    EXPECT_EQ(textOf(shipped->getTitle()), "Vector Default");
    GNVectorAppearance* fresh = GNVectorAppearance::create();
    GNList* keys = fresh->getKeyValueCodingKeys();
    for (int32_t i = 0; i < keys->getCount(); ++i) {
        auto* key = static_cast<GNString*>(keys->getObjectAtIndex(i));
        EXPECT_TRUE(sameValue(fresh->getValueForKey(key), shipped->getValueForKey(key))) << key->getCString();
    }
    ControlGallery::draw(contextOn(ControlGallery::width(), ControlGallery::height()), shipped);
    EXPECT_EQ(compareWithGolden(finishDrawing(), testDataFolder(__FILE__), "vector-gallery"), "");
}

// A look whose colour was taken away (set to nothing by key) mixes with
// what is left: the mixtures of its light grey with white or dark grey are
// the other colour, and a look with neither draws nothing there rather
// than failing. Each colour taken away in turn.
TEST_F(GNVectorAppearanceTest, MixturesOfAColourTakenAwayAreTheOtherColour)
{
    const struct {
        const char* what;
        std::vector<const char*> removed;
        const char* left;  // what the level meter's background is, or null
    } cases[] = {
        { "no light grey", { "lightGrayColor" }, "darkGrayColor" },
        { "no dark grey", { "darkGrayColor" }, "lightGrayColor" },
        { "neither", { "lightGrayColor", "darkGrayColor" }, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNVectorAppearance* look = GNVectorAppearance::create();
        GNColor* left = c.left ? static_cast<GNColor*>(look->getValueForKey(str(c.left))) : nullptr;
        for (const char* key : c.removed)
            look->setValueForKey(nullptr, str(key));
        EXPECT_EQ(look->getControlBackgroundColor(GNControlTypeLevelMeter, true, false), left);
        // The menu background mixes light grey with white.
        GNColor* menu = look->getMenuBackgroundColor();
        if (std::string(c.removed[0]) == "lightGrayColor")
            EXPECT_EQ(menu, look->getWhiteColor());
        else
            EXPECT_NE(menu, nullptr);
    }
}

} // namespace

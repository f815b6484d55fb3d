/*
 * Checks how a skin bundle is turned into drawn controls, fonts and colours, and how a faulty
 * bundle is turned down. Most tests write a folder holding an Info.plist and small generated
 * images, load it into a skin, then draw on a small surface and compare pixels, or compare the
 * recorded drawing calls with those of another look. Expected values sit in tables of cases, and a
 * trace naming the case goes with a failed check. Loading raises an exception on the first fault,
 * so the error tests catch it and compare its name and exact reason. A pending alert answer is
 * state that outlives a test body, which is why the fixture resets it. The last test loads a skin
 * from the source tree and compares a whole gallery with a stored picture.
 */
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNUserInterface/GNBitmapAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNImage.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "tests/GNUserInterface/ControlGallery.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/GNUserInterface/ImageResourceFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

GNRect rect(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// Colours are opaque 32-bit values with alpha in the top byte, then red, green and blue. They are
// compared whole with getPixel, so a pixel blended at an edge would not match.
constexpr uint32_t kRed = 0xFFD02020u;
constexpr uint32_t kGreen = 0xFF20A040u;
constexpr uint32_t kBlue = 0xFF2040D0u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A QBF file of one colour.
std::vector<uint8_t> solidImage(uint16_t width, uint16_t height, uint32_t argb)
{
    // The pixel list needs width times height entries. The cast matters because two uint16_t
    // values are promoted to int, and 65535 * 65535 would overflow it.
    return qbfBytes(width, height, std::vector<uint32_t>(size_t(width) * height, argb));
}

// An image whose column i has red 10 * i, so that a drawn row tells which
// column of the image each pixel came from.
GNImage* numberedColumns(int32_t width)
{
    GNImage* image = GNImage::getImageWithSize(GNSize { static_cast<float>(width), 1 });
    // Focus makes the image the current drawing target, so the context has to be fetched after
    // this call and the focus released before the test opens its own surface.
    image->lockFocus();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    for (int32_t x = 0; x < width; ++x) {
        // The test gets the column back by dividing the red byte by 10, so column 7 is stored as
        // 70. Images must stay at 26 columns or fewer, since column 26 would need red 260, more
        // than a byte holds.
        context->setColor(GNColor::getColorWithRGB(10.0f * x / 255, 0, 0));
        context->fillRect(static_cast<float>(x), 0, 1, 1);
    }
    image->unlockFocus();
    return image;
}

// "0-3", "4x12": a run of columns, or one column repeated.
std::vector<int32_t> columnsOf(const std::vector<std::string>& runs)
{
    std::vector<int32_t> columns;
    for (const std::string& run : runs) {
        // A dash is looked for first, then an x, and a run with neither is a single column. "0-3"
        // gives 0, 1, 2, 3, "4x12" gives twelve times 4, and "2" gives 2. Text that does not start
        // with a number makes std::stoi throw.
        size_t dash = run.find('-');
        size_t times = run.find('x');
        if (dash == std::string::npos && times == std::string::npos) {
            columns.push_back(std::stoi(run));
        } else if (dash != std::string::npos) {
            // Both ends of the range are included, and a range whose end lies below its start adds
            // nothing.
            for (int32_t c = std::stoi(run.substr(0, dash)); c <= std::stoi(run.substr(dash + 1)); ++c)
                columns.push_back(c);
        } else {
            columns.insert(columns.end(), size_t(std::stoi(run.substr(times + 1))), std::stoi(run.substr(0, times)));
        }
    }
    return columns;
}

using Box = PixelBox;

// The smallest box holding every pixel that is not white.
Box drawnBox(PlatformSurface& surface)
{
    // White counts as background here, so an image drawn in pure white would be missed. Tests that
    // use this box draw in other colours.
    return boxOfPixels(surface, [](uint32_t pixel) { return pixel != kWhite; });
}

std::string plist(const std::string& body)
{
    // The body is pasted in without escaping, so callers pass finished plist elements, or broken
    // ones where that is the point of the case.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// The dictionary of a skin: its title and identifier, then the keys given.
std::string skinInfo(const std::string& keys, const char* title = "Test Skin")
{
    // The identifier is the title with "Id" added, so skins with different titles also differ in
    // identifier. Cases that lack one of the two keys have to build their dictionary with plist
    // instead.
    return plist(std::string("<dict><key>classname</key><string>GNBitmapAppearance</string><key>title</key><string>")
        + title + "</string><key>identifier</key><string>" + title + "Id</string>" + keys + "</dict>");
}

std::string controls(const std::string& entries)
{
    return "<key>controls</key><array>" + entries + "</array>";
}

// Combines a drawing surface with a temporary resource folder, and adds helpers that write a
// bundle, load it and catch what loading raises. Bundle names are relative to that folder, and a
// bundle has to be written before it is loaded.
class GNBitmapAppearanceTest : public DrawingTestWith<ImageResourceTest> {
protected:
    void TearDown() override
    {
        // Clears an answer that no alert has used up. Tests queue one before steps that may or may
        // not show an alert, and a leftover would otherwise answer an alert in a later test.
        AlertAnswerDetail::pendingButton() = -1;
        DrawingTestWith<ImageResourceTest>::TearDown();
    }

    // A bundle in the resource folder with its Info.plist and images.
    void writeBundle(const std::string& folder, const std::string& info,
        const std::vector<std::pair<std::string, std::vector<uint8_t>>>& images = {})
    {
        // An empty text means that no Info.plist is written at all, which is how the case of a
        // missing dictionary is set up.
        if (!info.empty())
            writeResourceText(folder + "/Info.plist", info);
        for (const auto& image : images)
            writeResource(folder + "/" + image.first, image.second);
    }

    GNFilePath* infoPathOf(const std::string& folder)
    {
        // The path is built whether or not the file exists, so a bundle without an Info.plist can
        // still be handed to the loader.
        return GNFilePath::createWithPosixPath(gnStr(pathOf(folder + "/Info.plist").c_str()));
    }

    // A skin loaded from a bundle of the resource folder.
    GNBitmapAppearance* loadSkin(const std::string& folder)
    {
        // Creating and loading are two steps, and an exception from the second passes through to
        // the caller. The loadingFailure method relies on this.
        GNBitmapAppearance* skin = GNBitmapAppearance::create();
        skin->loadFromBundle(infoPathOf(folder));
        return skin;
    }

    Raised loadingFailure(const std::string& folder)
    {
        // The loaded skin is dropped, because the interest lies in the exception. When nothing is
        // raised the reason is expected to be empty, so a test that also needs the skin loads it
        // again.
        return raisedBy([&] { loadSkin(folder); });
    }
};

// The middle column repeats; the halves of the image stay as they are.
TEST_F(GNBitmapAppearanceTest, NineSliceKeepsTheHalvesAndRepeatsTheMiddleColumn)
{
    struct Case {
        int32_t imageWidth;
        int32_t drawnWidth;
        std::vector<std::string> columns;
    };
    // The middle column is number (width - 1) / 2. For width 9 that is 4, with four columns on
    // either side, so a target of 20 repeats it 20 - 8 = 12 times. For width 10 it is again 4, but
    // five columns follow it, which leaves 20 - 9 = 11 repeats. A one-column image is all middle
    // and fills the target.
    const std::vector<Case> cases = {
        { 9, 20, { "0-3", "4x12", "5-8" } },
        // An even width keeps one column less at the start.
        { 10, 20, { "0-3", "4x11", "5-9" } },
        // Narrower than the image: the outer columns of each half, no middle.
        { 10, 6, { "0-2", "7-9" } },
        { 3, 3, { "0", "1x1", "2" } },
        { 1, 5, { "0x5" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.imageWidth) + " drawn " + std::to_string(c.drawnWidth));
        GNImage* image = numberedColumns(c.imageWidth);
        // The surface is four pixels wider than the target, which starts at x = 2. This leaves two
        // white pixels on both sides to show any drawing outside the target.
        contextOn(c.drawnWidth + 4, 1);
        GNBitmapAppearance::drawImageStretched(image, image->getBounds(), GNStretchWidth | GNStretchHeight, nullptr,
            rect(2, 0, static_cast<float>(c.drawnWidth), 1));
        PlatformSurface& surface = finishDrawing();
        std::vector<int32_t> drawn;
        // Shifting by 16 brings the red byte down, and dividing by 10 gives the column number. Red
        // 83 would still read as column 8, so a small upward rounding does no harm.
        for (int32_t x = 2; x < 2 + c.drawnWidth; ++x)
            drawn.push_back(static_cast<int32_t>(((surface.getPixel(x, 0) >> 16) & 0xFF) / 10));
        EXPECT_EQ(drawn, columnsOf(c.columns));
        // Nothing beyond the target.
        EXPECT_EQ(surface.getPixel(1, 0), kWhite);
        // With the target covering x = 2 to drawnWidth + 1, this is the first pixel to the right
        // of it, as pixel 1 is the last one to the left.
        EXPECT_EQ(surface.getPixel(c.drawnWidth + 2, 0), kWhite);
    }
}

// A 13 x 13 radio image over a 100 x 20 control, placed by its words.
TEST_F(GNBitmapAppearanceTest, StretchingWordsPlaceTheImage)
{
    struct Case {
        const char* words;  // null: no "stretching" key
        GNSkinMargins margins;
        bool hasMargins;
        int32_t flags;
        Box box;
    };
    // Flags are sums of bits: left margin 1, width 2, right margin 4, top margin 8, height 16,
    // bottom margin 32. So right, bottom and top give 4 + 32 + 8 = 44. Both spellings of a word
    // set the same bit, and bars, commas and spaces all separate words. With both opposite margins
    // growing the image is centred and the half pixel dropped: (20 - 13) / 2 = 3.5 becomes 3, and
    // (100 - 13) / 2 = 43.5 becomes 43. In the last case x is 100 - 6 - 13 = 81.
    const std::vector<Case> cases = {
        // Natural width at the left edge, centred vertically.
        { "stretchRight | stretchBottom | stretchTop", {}, false, 44, { 0, 3, 13, 13 } },
        { "GNViewMaxXMargin,GNViewMinYMargin,GNViewMaxYMargin", {}, false, 44, { 0, 3, 13, 13 } },
        { nullptr, {}, false, 18, { 0, 0, 100, 20 } },
        { "GNViewWidthSizable", {}, false, 2, { 0, 0, 100, 13 } },
        { "stretchHeight", {}, false, 16, { 0, 0, 13, 20 } },
        { "GNViewHeightSizable stretchWidth", {}, false, 18, { 0, 0, 100, 20 } },
        // The left margin grows: the image keeps to the right and bottom.
        { "stretchLeft GNViewMinYMargin", {}, false, 9, { 87, 7, 13, 13 } },
        { "GNViewMinXMargin stretchRight", {}, false, 5, { 43, 0, 13, 13 } },
        { "stretchBottom", {}, false, 32, { 0, 0, 13, 13 } },
        // Words present but none known: nothing grows.
        { "none of them", {}, false, 0, { 0, 0, 13, 13 } },
        // A right margin keeps that many pixels to the target's right edge.
        { "stretchLeft stretchTop stretchBottom", { 0, 6 }, true, 41, { 81, 3, 13, 13 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words ? c.words : "(no key)");
        // A missing key arrives as null and means stretching both ways, 2 + 16 = 18. That differs
        // from a text without a known word, which gives 0 and leaves the image at its natural size
        // in the corner.
        int32_t flags = GNBitmapAppearance::getStretchingFromString(c.words ? gnStr(c.words) : nullptr);
        EXPECT_EQ(flags, c.flags);
        GNImage* image = GNImage::getImageWithSize(GNSize { 13, 13 });
        image->lockFocus();
        GNGraphicsContext::getCurrentContext()->setColor(GNColor::getColorWithRGB(0.1f, 0.2f, 0.5f));
        GNGraphicsContext::getCurrentContext()->fillRect(0, 0, 13, 13);
        image->unlockFocus();
        contextOn(100, 20);
        // Passing null says that there are no margins, which the table keeps apart from margins
        // that happen to be zero.
        GNBitmapAppearance::drawImageStretched(image, image->getBounds(), flags, c.hasMargins ? &c.margins : nullptr,
            rect(0, 0, 100, 20));
        EXPECT_EQ(drawnBox(finishDrawing()), c.box);
    }
}

// Knob entries: a type name with "Knob" goes to the knob of that type.
TEST_F(GNBitmapAppearanceTest, KnobEntriesDrawTheKnobOfTheirType)
{
    struct Case {
        const char* type;
        int32_t drawnType;
        const char* failure;  // the reason loading raises, or empty
        Box box;
    };
    // The control is 100 x 20 and the value 0.5, so the knob is 20 pixels square and starts at 0.5
    // * (100 - 20) = 40. The 9 x 9 image is stretched to that square. What remains after taking
    // off one "Knob" has to be a known type, so "Knob" alone and "SliderKnobKnob" both fail, and
    // the message quotes the full name.
    const std::vector<Case> cases = {
        // A square of the shorter side at value x (longer - shorter).
        { "SliderKnob", GNControlTypeSlider, "", { 40, 0, 20, 20 } },
        { "VolumeSliderKnob", GNControlTypeVolumeSlider, "", { 40, 0, 20, 20 } },
        { "SlidKnob", 0, "type 'SlidKnob' undefined.", {} },
        { "Knob", 0, "type 'Knob' undefined.", {} },
        { "SliderKnobKnob", 0, "type 'SliderKnobKnob' undefined.", {} },
    };
    int32_t serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The serial number gives each case a folder of its own, so that files written for one
        // case cannot be picked up by the next.
        std::string folder = "Knob" + std::to_string(serial++) + ".appearance";
        writeBundle(folder,
            skinInfo(controls(std::string("<dict><key>type</key><string>") + c.type
                + "</string><key>image</key><string>Knob</string></dict>")),
            { { "Knob.qbf", solidImage(9, 9, kBlue) } });
        Raised raised = loadingFailure(folder);
        EXPECT_EQ(raised.reason, c.failure);
        // A failing case ends here, since there is no skin to draw with. Its drawn type and box
        // are placeholders that are not looked at.
        if (*c.failure) {
            EXPECT_EQ(raised.name, "GNAppearanceException");
            continue;
        }
        GNBitmapAppearance* skin = loadSkin(folder);
        GNGraphicsContext* context = contextOn(100, 20);
        skin->drawControlKnob(context, c.drawnType, rect(0, 0, 100, 20), 0.5f, 0, true, 0, false);
        PlatformSurface& surface = finishDrawing();
        EXPECT_EQ(drawnBox(surface), c.box);
        // Ten pixels in from the box's left edge, at y = 10, lies the middle of the 20-pixel knob.
        // The box alone would not show which colour was drawn.
        EXPECT_EQ(surface.getPixel(c.box.x + 10, 10), kBlue);
        // The control itself has no entry: the Simple look draws its bezel.
        GNAppearance* simple = GNAppearance::create();
        std::vector<std::string> drawnBySkin, drawnBySimple;
        // The cast makes the pair's first member a pointer to the base class. The second entry is
        // converted to the same pair type, so both looks can go through one loop.
        for (auto [look, out] : { std::pair { static_cast<GNAppearance*>(skin), &drawnBySkin }, { simple, &drawnBySimple } }) {
            RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
            recorder->lockFocus();
            look->drawControlBezel(recorder, c.drawnType, rect(0, 0, 100, 20), 0, 0, true, 0, false);
            recorder->unlockFocus();
            // Just the names of the operations are kept, so this compares the sequence of calls
            // and not their colours or positions.
            for (const auto& drawing : recorder->drawings)
                out->push_back(drawing.operation);
        }
        // Two empty lists would also be equal, so the reference must have drawn something for the
        // next comparison to mean anything.
        EXPECT_FALSE(drawnBySimple.empty());
        EXPECT_EQ(drawnBySkin, drawnBySimple);
    }
}

// The pressed image wins over the alternate one, which shows for state 1.
TEST_F(GNBitmapAppearanceTest, PressedAndAlternateImagesFollowTheControlsState)
{
    // The first control has all three images, the second lacks a pressed one. With a different
    // solid colour in each image file, a single pixel tells which image was chosen.
    writeBundle("States.appearance",
        skinInfo(controls("<dict><key>type</key><string>PushButton</string><key>image</key><string>Normal</string>"
                          "<key>alternateImage</key><string>On</string><key>pressedImage</key><string>Pressed</string></dict>"
                          "<dict><key>type</key><string>SquareButton</string><key>image</key><string>Normal</string>"
                          "<key>alternateImage</key><string>On</string></dict>")),
        { { "Normal.qbf", solidImage(9, 9, kRed) }, { "On.qbf", solidImage(9, 9, kGreen) },
            { "Pressed.qbf", solidImage(9, 9, kBlue) } });
    GNBitmapAppearance* skin = loadSkin("States.appearance");
    struct Case {
        int32_t type;
        int32_t state;
        int32_t highlighted;
        uint32_t color;
    };
    // State -1 shows the normal image, so the alternate one is not used for just any state other
    // than 0.
    const std::vector<Case> cases = {
        { GNControlTypePushButton, 0, 0, kRed },
        { GNControlTypePushButton, 1, 0, kGreen },
        { GNControlTypePushButton, 0, 1, kBlue },
        { GNControlTypePushButton, 1, 1, kBlue },
        { GNControlTypePushButton, -1, 0, kRed },
        // Without a pressed image a pressed control shows its state.
        { GNControlTypeSquareButton, 1, 1, kGreen },
        { GNControlTypeSquareButton, 0, 1, kRed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " state " + std::to_string(c.state) + " pressed "
            + std::to_string(c.highlighted));
        GNGraphicsContext* context = contextOn(30, 20);
        skin->drawControlBezel(context, c.type, rect(0, 0, 30, 20), 0, c.state, true, c.highlighted, false);
        PlatformSurface& surface = finishDrawing();
        EXPECT_EQ(surface.getPixel(15, 10), c.color);
        // No stretching is given in the entries, so the 9 x 9 image has to cover the whole 30 x 20
        // control.
        EXPECT_EQ(drawnBox(surface), (Box { 0, 0, 30, 20 }));
    }
}

// "Info_W32.plist" is merged in before anything is read: a nested key
// replaces that key alone, a top-level value replaces the main one.
TEST_F(GNBitmapAppearanceTest, ThePlatformVariantIsMergedKeyByKey)
{
    struct Case {
        const char* name;
        std::string variant;  // empty: no variant file
        std::string family;
        float height;
        std::string title;
    };
    // In the second case the variant holds nothing but a font name. Height 11 must survive from
    // the main file, which would fail if the variant's "fonts" dictionary replaced the main one as
    // a whole.
    const std::vector<Case> cases = {
        { "no variant", "", "Verdana", 11, "Main" },
        { "the font name alone",
            plist("<dict><key>fonts</key><dict><key>system</key><dict><key>name</key><string>Tahoma</string></dict></dict></dict>"),
            "Tahoma", 11, "Main" },
        { "the title", plist("<dict><key>title</key><string>Variant</string></dict>"), "Verdana", 11, "Variant" },
    };
    int32_t serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = "Variant" + std::to_string(serial++) + ".appearance";
        writeBundle(folder,
            skinInfo("<key>fonts</key><dict><key>system</key><dict><key>name</key><string>Verdana</string>"
                     "<key>height</key><integer>11</integer></dict></dict>",
                "Main"));
        // The variant has to be on disk before loadSkin runs, because the merge is part of
        // loading.
        if (!c.variant.empty())
            writeResourceText(folder + "/Info_W32.plist", c.variant);
        GNBitmapAppearance* skin = loadSkin(folder);
        EXPECT_EQ(textOf(skin->getSystemFont()->getFamilyName()), c.family);
        EXPECT_EQ(skin->getSystemFont()->getHeight(), c.height);
        EXPECT_EQ(textOf(skin->getTitle()), c.title);
        // The small system and user fonts follow the system font.
        EXPECT_EQ(skin->getUserFont(), skin->getSystemFont());
    }
}

// Two skins asking for the same missing font, and a later activation,
// report the substitution once; the look's own font of that kind stands
// in, at the height asked for.
TEST_F(GNBitmapAppearanceTest, AMissingFontIsReportedOncePerRun)
{
    // The height is given as a string here, while other tests use an integer. Both forms are
    // accepted.
    const std::string fonts = "<key>fonts</key><dict><key>system</key><dict><key>name</key><string>No Such Face</string>"
                              "<key>height</key><string>17</string></dict></dict>";
    writeBundle("One.appearance", skinInfo(fonts, "One"));
    writeBundle("Two.appearance", skinInfo(fonts, "Two"));
    // Capturing starts before the first load, as that is where the one report is expected.
    LogCapture log;
    // An answer is queued before both loads and the activation, so that an unexpected second alert
    // shows up as a wrong count in the log.
    answerNextAlert(0);
    GNBitmapAppearance* one = loadSkin("One.appearance");
    answerNextAlert(0);
    GNBitmapAppearance* two = loadSkin("Two.appearance");
    answerNextAlert(0);
    one->activate();
    // The text stops just before the name of the substitute, so the count does not depend on which
    // font the look provides.
    const std::string message = "Font 'No Such Face' not found. It's highly recommended to have this font installed. "
                                "For now we are using '";
    EXPECT_EQ(log.count(message), 1) << message;
    GNFont* standIn = GNAppearance::create()->getSystemFont();
    for (GNBitmapAppearance* skin : { one, two }) {
        EXPECT_EQ(textOf(skin->getSystemFont()->getFamilyName()), textOf(standIn->getFamilyName()));
        EXPECT_EQ(skin->getSystemFont()->getHeight(), 17);
    }
}

// Without "controls" every control is drawn as the Simple look draws it,
// in the skin's colours and fonts.
class SimpleLookInColours : public GNAppearance {
    GN_DECLARE_CLASS(SimpleLookInColours)
public:
    // These values have to agree with the colour strings of the bundle written in the test below:
    // "102030" is 16, 32, 48 and "F0FFE0" is 240, 255, 224. The dark gray ".3,.4,.5" becomes 76,
    // 102, 127, because 76.5 and 127.5 are cut off and not rounded.
    GNColor* getBlackColor() override { return GNColor::getColorWithRGBA(16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 1); }
    GNColor* getWhiteColor() override { return GNColor::getColorWithRGBA(240 / 255.0f, 1, 224 / 255.0f, 1); }
    GNColor* getDarkGrayColor() override { return GNColor::getColorWithRGBA(76 / 255.0f, 102 / 255.0f, 127 / 255.0f, 1); }
    GNColor* getLightGrayColor() override { return GNColor::getColorWithRGBA(200 / 255.0f, 200 / 255.0f, 170 / 255.0f, 1); }
    GNFont* getSystemFont() override { return GNFont::getFontWithName(gnStr("Verdana"), 0, 13); }
    GNFont* getSmallSystemFont() override { return getSystemFont(); }
    GNFont* getUserFont() override { return getSystemFont(); }
    // Skins have no scroller arrows, pressed titles stay in place and data
    // fields have no background.
    bool hasScrollerArrowButtons() override { return false; }
    // Null stands for no background. Other types go to the base class, which keeps the Simple
    // look's choice for them.
    GNColor* getControlBackgroundColor(int32_t type, bool enabled, bool highlighted) override
    {
        return type == GNControlTypeDataField ? nullptr : GNAppearance::getControlBackgroundColor(type, enabled, highlighted);
    }
    GNSize getControlImageOffset() override { return GNSize { 0, 0 }; }
};

GN_DEFINE_CLASS(SimpleLookInColours, GNAppearance) { }

TEST_F(GNBitmapAppearanceTest, ASkinWithoutControlsDrawsTheSimpleLookInItsColours)
{
    writeBundle("Plain.appearance",
        skinInfo("<key>fonts</key><dict><key>system</key><dict><key>name</key><string>Verdana</string>"
                 "<key>height</key><integer>13</integer></dict></dict>"
                 "<key>colors</key><dict><key>blackColor</key><string>102030</string>"
                 "<key>whiteColor</key><string>F0FFE0</string><key>darkGrayColor</key><string>.3,.4,.5</string>"
                 "<key>lightGrayColor</key><string>C8C8AA</string></dict>"));
    GNBitmapAppearance* skin = loadSkin("Plain.appearance");
    GNAppearance* reference = SimpleLookInColours::create();
    // Draws bezel, knob and title of one control into a recorder and turns each recorded call into
    // a line of text with operation, colour, text and numbers. Comparing lists of strings makes a
    // mismatch readable. The arguments depend on the type alone, so both looks receive the same
    // ones.
    auto record = [](GNAppearance* look, int32_t type) {
        RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
        recorder->lockFocus();
        GNRect control = rect(10, 10, 110, 22);
        // Types divisible by 3 are drawn in state 1 and the others in state 0, so both states
        // occur without doubling the number of drawings.
        look->drawControlBezel(recorder, type, control, 4, type % 3 == 0 ? 1 : 0, true, 0, false);
        look->drawControlKnob(recorder, type, control, 0.6f, 0.3f, true, 0, false);
        look->drawControlTitle(recorder, type, control, gnStr("Title"), nullptr, 255, true, false, false);
        recorder->unlockFocus();
        std::vector<std::string> drawn;
        // A blank, a hash sign, eight digits and the closing zero take 11 bytes, so 16 are enough.
        char color[16];
        for (const auto& drawing : recorder->drawings) {
            snprintf(color, sizeof color, " #%08X", drawing.color);
            std::string text = drawing.operation + color + " " + drawing.text;
            for (float value : drawing.values)
                text += " " + std::to_string(value);
            drawn.push_back(text);
        }
        return drawn;
    };
    // The circular slider is the skin's own, with or without images, and a
    // skin draws no bezel for a plain scroller.
    for (int32_t type : ControlGallery::types()) {
        if (type == GNControlTypeCircularSlider || type == GNControlTypeScroller)
            continue;
        SCOPED_TRACE(type);
        EXPECT_EQ(record(skin, type), record(reference, type));
    }
    // A pointer comparison again: asking for the same name, style and height has to yield one
    // shared font object.
    EXPECT_EQ(skin->getSystemFont(), reference->getSystemFont());
}

// Every reading error of a bundle raises "GNAppearanceException" with its
// reason, misspellings and all.
TEST_F(GNBitmapAppearanceTest, EachBrokenBundleNamesItsFault)
{
    // Both helpers wrap a fragment in the surroundings it needs to be reached, a "system" font or
    // a PushButton control, so that the fragment is the one fault in the bundle.
    auto font = [](const std::string& entry) { return "<key>fonts</key><dict><key>system</key>" + entry + "</dict>"; };
    auto entry = [](const std::string& keys) { return controls("<dict><key>type</key><string>PushButton</string>" + keys + "</dict>"); };
    // The header claims 20000 x 1 pixels but no pixels are supplied. The expected reason speaks of
    // the size, so the size must be checked before missing pixel data is noticed.
    std::vector<uint8_t> tooLarge = qbfBytes(20000, 1, {});
    struct Case {
        const char* name;
        std::string info;  // empty: no Info.plist
        std::string reason;
    };
    // "{folder}" stands for the bundle's path.
    const std::string undecodable
        = "image 'Broken' cannot be loaded: The image file {folder}/Broken.png cannot be decoded: not an image of a readable format.";
    // Reasons are compared character by character, so changing a message in the loader means
    // changing it here too. In the two cases with a colour named "a" the value is still checked,
    // although the skin tests elsewhere use names such as "blackColor".
    const std::vector<Case> cases = {
        { "no Info.plist", "", "Info dictionary cannot be read." },
        { "not a property list", "no plist here", "Info dictionary cannot be read." },
        { "no title", plist("<dict><key>identifier</key><string>x</string></dict>"), "'title' is required." },
        { "no identifier", plist("<dict><key>title</key><string>x</string></dict>"), "'identifier' is required." },
        { "fonts a list", skinInfo("<key>fonts</key><array/>"), "type mismatch: 'fonts' should be a dictionary" },
        { "a font a string", skinInfo(font("<string>Arial</string>")),
            "type mismatch: entries in 'fonts' should be dictionaries" },
        { "a font without name", skinInfo(font("<dict><key>height</key><integer>9</integer></dict>")),
            "fonts require a 'name'" },
        { "a font name a number", skinInfo(font("<dict><key>name</key><integer>9</integer></dict>")),
            "type mismatch: a font name should be a string" },
        { "a font without height", skinInfo(font("<dict><key>name</key><string>Arial</string></dict>")),
            "fonts require a 'height'" },
        { "a font height a list",
            skinInfo(font("<dict><key>name</key><string>Arial</string><key>height</key><array/></dict>")),
            "type mismatch: a font height should be a number or a string" },
        { "colors a string", skinInfo("<key>colors</key><string>red</string>"),
            "type mismatch: 'colors' should be a dictionary" },
        { "window a string", skinInfo("<key>window</key><string>Back</string>"),
            "type mismatch: 'window' should be a dictionary" },
        { "a control a string", skinInfo(controls("<string>PushButton</string>")),
            "type mismatch: 'control' should be a list of dictionaries" },
        { "controls a dictionary", skinInfo("<key>controls</key><dict/>"),
            "type mismatch: 'control' should be a list of dictionaries" },
        { "an unknown type", skinInfo(controls("<dict><key>type</key><string>Knobby</string></dict>")),
            "type 'Knobby' undefined." },
        { "no type", skinInfo(controls("<dict><key>image</key><string>x</string></dict>")), "type '' undefined." },
        { "sub a string", skinInfo(entry("<key>sub</key><string>x</string>")),
            "type mismatch: 'sub' should be a dictionary" },
        { "margins a list", skinInfo(entry("<key>margins</key><array/>")),
            "type mismatch: 'margins' should a dictionaries" },
        { "a colour a number", skinInfo("<key>colors</key><dict><key>a</key><integer>1</integer></dict>"),
            "color format mistmatch" },
        { "a colour of two parts", skinInfo("<key>colors</key><dict><key>a</key><string>1,1</string></dict>"),
            "color format mistmatch 1,1" },
        { "a colour out of range", skinInfo("<key>colors</key><dict><key>blackColor</key><string>0,1.5,0</string></dict>"),
            "color range mistmatch 0,1.5,0" },
        // Images the skin names that are there but cannot be read.
        { "an undecodable image", skinInfo(entry("<key>image</key><string>Broken</string>")),
            undecodable },
        { "an image too large", skinInfo("<key>window</key><dict><key>image</key><string>Huge</string></dict>"),
            "image 'Huge' cannot be loaded: The QBF image's size 20000 x 1 lies outside 1 x 1 to 10000 x 5000." },
    };
    int32_t serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = "Broken" + std::to_string(serial++) + ".appearance";
        // Both unreadable images are put into all the bundles, but just the last two cases name
        // one of them. The other cases have to fail for their own reason.
        writeBundle(folder, c.info,
            { { "Broken.png", std::vector<uint8_t> { 0x89, 'P', 'N', 'G', 1, 2, 3 } }, { "Huge.qbf", tooLarge } });
        Raised raised = loadingFailure(folder);
        std::string reason = c.reason;
        // The path is known only once the case's folder has been named, so it is filled in here.
        // The 8 is the length of "{folder}".
        if (size_t at = reason.find("{folder}"); at != std::string::npos)
            reason.replace(at, 8, pathOf(folder));
        EXPECT_EQ(raised.name, "GNAppearanceException");
        EXPECT_EQ(raised.reason, reason);
    }
}

// A broken skin is named in the registry's alert and left out; the program
// goes on with the looks that load.
TEST_F(GNBitmapAppearanceTest, ASkinWithABrokenImageIsNotRegistered)
{
    // The good skin shows that loading goes on to register looks even though another bundle in the
    // same folder fails.
    writeBundle("Good.appearance", skinInfo("", "Good"));
    writeBundle("Huge.appearance",
        skinInfo("<key>window</key><dict><key>image</key><string>Huge</string></dict>", "Huge"),
        { { "Huge.qbf", qbfBytes(1, 20000, {}) } });
    LogCapture log;
    answerNextAlert(0);
    // Unlike loadSkin, this is expected to catch the exception of a bundle itself and report it,
    // so nothing is caught here.
    GNAppearance::loadAppearances();
    std::vector<std::string> titles;
    GNList* looks = GNAppearance::getAppearances();
    for (int32_t i = 0; i < looks->getCount(); ++i)
        titles.push_back(textOf(static_cast<GNAppearance*>(looks->getObjectAtIndex(i))->getTitle()));
    // The list also holds looks that do not come from these bundles, so the test checks its last
    // entry and not its length.
    EXPECT_EQ(titles.back(), "Good");
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Huge"), 0);
    EXPECT_TRUE(log.contains("Cannot load " + pathOf("Huge.appearance")
        + ": image 'Huge' cannot be loaded: The QBF image's size 1 x 20000 lies outside 1 x 1 to 10000 x 5000. "
          "(GNAppearanceException)"));
}

// Six hexadecimal digits are three pairs; anything else with three or four
// parts is fractions, truncated to 255ths.
TEST_F(GNBitmapAppearanceTest, ColourStringsAreReadAsHexPairsOrFractions)
{
    struct Case {
        const char* text;
        int32_t red, green, blue, alpha;
        const char* reason;
    };
    // Fractions are multiplied by 255 and cut off: 0.42 gives 107.1 and so 107, .3 gives 76.5 and
    // so 76. Hexadecimal needs exactly six digits in either case, so five digits or blanks among
    // them are a format error. The 9 in "0,0,0,0,9" would be out of range if it were read. For
    // failing texts the four numbers are not used.
    const std::vector<Case> cases = {
        { "AAAAAA", 170, 170, 170, 255, "" },
        { "0a1B2c", 10, 27, 44, 255, "" },
        { "0,0.42,0", 0, 107, 0, 255, "" },
        { ".2,.3,1", 51, 76, 255, 255, "" },
        // Six characters with commas are fractions, not hexadecimal.
        { "0,.5,1", 0, 127, 255, 255, "" },
        { "1,0,.5", 255, 0, 127, 255, "" },
        { "1,1,1,.5", 255, 255, 255, 127, "" },
        // A fifth part is not read.
        { "0,0,0,0,9", 0, 0, 0, 255, "" },
        { "GGHHII", 0, 0, 0, 0, "color format mistmatch GGHHII" },
        { "12 45 ", 0, 0, 0, 0, "color format mistmatch 12 45 " },
        { "FFFFF", 0, 0, 0, 0, "color format mistmatch FFFFF" },
        { "1,-.5,0", 0, 0, 0, 0, "color range mistmatch 1,-.5,0" },
    };
    // Reading a colour needs no bundle, so one skin that was never loaded serves all the cases.
    GNBitmapAppearance* skin = GNBitmapAppearance::create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from null lets the assertion below catch a call that neither raises nor returns
        // a colour.
        GNColor* color = nullptr;
        Raised raised = raisedBy([&] { color = skin->createColorFromString(gnStr(c.text)); });
        EXPECT_EQ(raised.reason, c.reason);
        if (*c.reason)
            continue;
        ASSERT_TRUE(color);
        // Components are fractions, so 107 / 255 * 255 may come out slightly below 107. Rounding
        // to the nearest whole number recovers the byte that was stored.
        EXPECT_EQ(std::lround(color->getRed() * 255), c.red);
        EXPECT_EQ(std::lround(color->getGreen() * 255), c.green);
        EXPECT_EQ(std::lround(color->getBlue() * 255), c.blue);
        EXPECT_EQ(std::lround(color->getAlpha() * 255), c.alpha);
    }
}

// The shipped test skin, every control type in it; looked at by eye.
TEST_F(GNBitmapAppearanceTest, TheTestSkinsGalleryMatchesItsPicture)
{
    // The path climbs three levels from the test data folder to reach the Resources folder, so
    // moving either of them breaks this test.
    std::filesystem::path bundle
        = std::filesystem::path(testDataFolder(__FILE__)) / ".." / ".." / ".." / "Resources" / "Slate.appearance";
    GNBitmapAppearance* skin = GNBitmapAppearance::create();
    skin->loadFromBundle(GNFilePath::createWithPosixPath(gnStr((bundle / "Info.plist").c_str())));
    EXPECT_EQ(textOf(skin->getTitle()), "Slate");
    GNGraphicsContext* context = contextOn(ControlGallery::width(), ControlGallery::height());
    ControlGallery::draw(context, skin);
    // An empty result means that the picture matches; otherwise the returned text appears in the
    // failure message.
    EXPECT_EQ(compareWithGolden(finishDrawing(), testDataFolder(__FILE__), "slate-gallery"), "");
}

} // namespace

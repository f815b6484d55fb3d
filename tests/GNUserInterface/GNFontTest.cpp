#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNFontDescription.h"
#include "Platform/PlatformFont.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using GNFontTest = PoolTest;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

struct FamilyCase {
    const char* requested;
    const char* file;      // the file that draws, under /usr/share/fonts/truetype
    const char* answered;  // what getFamilyName answers
};

const FamilyCase kFamilyCases[] = {
    { "Arial", "liberation2/LiberationSans-Regular.ttf", "Arial" },
    { "Helvetica", "liberation2/LiberationSans-Regular.ttf", "Helvetica" },
    { "MS Sans Serif", "liberation2/LiberationSans-Regular.ttf", "MS Sans Serif" },
    { "Tahoma", "liberation2/LiberationSans-Regular.ttf", "Tahoma" },
    { "Verdana", "dejavu/DejaVuSans.ttf", "Verdana" },
    { "Courier", "liberation2/LiberationMono-Regular.ttf", "Courier" },
    { "GN Test Sans", "dejavu/DejaVuSans.ttf", "GN Test Sans" },
    { "Liberation Serif", "liberation2/LiberationSerif-Regular.ttf", "Liberation Serif" },
    // A family nobody has: the sans-serif font stands in, under its own name.
    { "No Such Family", "liberation2/LiberationSans-Regular.ttf", "Liberation Sans" },
};

TEST_F(GNFontTest, FamiliesMapToPinnedMetricCompatibleFonts)
{
    for (const FamilyCase& c : kFamilyCases) {
        SCOPED_TRACE(c.requested);
        GNFont* font = GNFont::getFontWithName(str(c.requested), 0, 12);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->getPlatformFont()->getFilePath(), std::string("/usr/share/fonts/truetype/") + c.file);
        EXPECT_EQ(textOf(font->getFamilyName()), c.answered);
        // The unknown family is still cached under the key it was asked by.
        EXPECT_EQ(GNFont::getFontWithName(str(c.requested), 0, 12), font);
    }
    EXPECT_NE(PlatformFont::getConfigurationFile().find("Resources/fonts/fonts.conf"), std::string::npos);
}

TEST_F(GNFontTest, StylesPickTheirFaces)
{
    GNFont* bold = GNFont::getFontWithName(str("Arial"), GNFontStyleBold, 12);
    GNFont* italic = GNFont::getFontWithName(str("Arial"), GNFontStyleItalic, 12);
    EXPECT_EQ(bold->getPlatformFont()->getFilePath(), "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf");
    EXPECT_EQ(italic->getPlatformFont()->getFilePath(),
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf");
    // A shared bit leaves the style; a new bit joins it.
    EXPECT_EQ(bold->getFontWithAddedStyle(3), bold);
    GNFont* boldItalic = italic->getFontWithAddedStyle(GNFontStyleBold);
    EXPECT_EQ(boldItalic->getStyle(), 3);
    EXPECT_EQ(boldItalic, GNFont::getFontWithName(str("Arial"), 3, 12));
    EXPECT_EQ(boldItalic->getPlatformFont()->getFilePath(),
        "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf");
}

TEST_F(GNFontTest, CachesAnswerTheSameObjectForTheSameRequestOnly)
{
    GNFont* a = GNFont::getFontWithName(str("Arial"), 1, 10);
    EXPECT_EQ(GNFont::getFontWithName(str("Arial"), 1, 10), a);
    EXPECT_NE(GNFont::getFontWithName(str("Arial"), 0, 10), a);
    EXPECT_NE(GNFont::getFontWithName(str("Courier"), 1, 10), a);
    // Sizes that differ below the sixth decimal are different requests.
    GNFont* b = GNFont::getFontWithName(str("Arial"), 1, 0.1f);
    GNFont* c = GNFont::getFontWithName(str("Arial"), 1, 0.1000001f);
    EXPECT_NE(b, c);
    EXPECT_EQ(c->getHeight(), 0.1000001f);
    EXPECT_EQ(a->getFontWithHeight(10), a);
    EXPECT_EQ(a->getFontWithHeight(14)->getHeight(), 14);
}

TEST_F(GNFontTest, SystemFontsAreNeverAnsweredAtAnotherSize)
{
    GNFont* half = GNFont::getSystemFontOfSize(11.5f);
    GNFont* whole = GNFont::getSystemFontOfSize(11);
    EXPECT_NE(half, whole);
    EXPECT_EQ(half->getHeight(), 11.5f);
    EXPECT_EQ(whole->getHeight(), 11);
    EXPECT_EQ(GNFont::getSystemFontOfSize(11.5f), half);
    // Below 12 pixels: Arial.
    EXPECT_EQ(whole, GNFont::getFontWithName(str("Arial"), 0, 11));
    // From 12 on: the default interface font, at its own height for 0.
    GNFont* twelve = GNFont::getSystemFontOfSize(12);
    EXPECT_EQ(textOf(twelve->getFamilyName()), "MS Sans Serif");
    EXPECT_EQ(twelve->getHeight(), 12);
    GNFont* standard = GNFont::getSystemFont();
    EXPECT_EQ(textOf(standard->getFamilyName()), "MS Sans Serif");
    EXPECT_EQ(standard->getHeight(), 11);
    EXPECT_EQ(GNFont::getSystemFontOfSize(0), standard);
    EXPECT_NE(GNFont::getVariableStockFontOfSize(12.5f), GNFont::getVariableStockFontOfSize(12));
    EXPECT_EQ(GNFont::getVariableStockFontOfSize(12.5f)->getHeight(), 12.5f);
    // The user font is the current look's, whatever the size asked.
    EXPECT_EQ(GNFont::getUserFont(30), GNAppearance::getCurrentAppearance()->getUserFont());
    // The native look's: its interface font at 11.
    EXPECT_EQ(GNFont::getUserFont(30)->getHeight(), 11);
}

// Liberation Sans has Arial's metrics, which are Helvetica's widths in
// units of 1/2048 em: H 1479, e 1139, l 455, o 1139; cell ascent 1854,
// descent 434, line gap 67. At 20.48 pixels a unit is 1/100 pixel.
TEST_F(GNFontTest, MeasuresWithArialMetrics)
{
    GNFont* font = GNFont::getFontWithName(str("Arial"), 0, 20.48f);
    EXPECT_NEAR(font->getAscender(), 18.54, 0.001);
    EXPECT_NEAR(font->getDescender(), 20.48 - 18.54, 0.001);
    GNSize hello = font->getSizeOfString(str("Hello"));
    EXPECT_NEAR(hello.width, 46.67, 0.01);
    EXPECT_NEAR(hello.height, 23.55, 0.01);
    // Trailing spaces are not measured; leading ones are.
    EXPECT_NEAR(font->getSizeOfString(str("Hello  ")).width, 46.67, 0.01);
    EXPECT_GT(font->getSizeOfString(str(" Hello")).width, 46.67 + 5);
    // Lines: the widest, times the line spacing.
    GNSize lines = font->getSizeOfString(str("He\nHello"));
    EXPECT_NEAR(lines.width, 46.67, 0.01);
    EXPECT_NEAR(lines.height, 2 * 23.55, 0.01);
    GNSize empty = font->getSizeOfString(str(""));
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.height, 20.48f);
    EXPECT_EQ(font->getSizeOfString(nullptr).width, 0);
    EXPECT_NEAR(font->getSizeOfCharacter(u'H', 0).width, 14.79, 0.01);
    EXPECT_NEAR(font->getSizeOfCharacter(u' ', u'a').width, 5.69, 0.01);
}

TEST_F(GNFontTest, RemeasuredTextsKeepTheirSizesWhateverWasMeasuredBetween)
{
    std::shared_ptr<PlatformFont> font = PlatformFont::create("Arial", 20.48, 0);
    ASSERT_TRUE(font);
    // More texts than the font remembers, a long one among them, each
    // measured once in order and then again backwards.
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i)
        texts.push_back(std::string(static_cast<size_t>(i % 7 + 1), static_cast<char>('a' + i % 26)) + "W");
    texts.push_back(std::string(200, 'm'));
    std::vector<double> first;
    for (const std::string& text : texts)
        first.push_back(font->measureText(text, false).width);
    for (size_t i = texts.size(); i-- > 0;)
        EXPECT_EQ(font->measureText(texts[i], false).width, first[i]) << texts[i];
    // The same text with and without its trailing spaces measured.
    const double bare = font->measureText("Hello  ", false).width;
    const double spaced = font->measureText("Hello  ", true).width;
    EXPECT_NEAR(bare, 46.67, 0.01);
    EXPECT_GT(spaced, bare + 5);
    EXPECT_EQ(font->measureText("Hello  ", false).width, bare);
    // Lines are counted for a remembered text too.
    EXPECT_NEAR(font->measureText("He\nHello", false).height, 2 * 23.55, 0.01);
    EXPECT_NEAR(font->measureText("He\nHello", false).height, 2 * 23.55, 0.01);
}

TEST_F(GNFontTest, DescriptionsMakeTheirFontOnDemand)
{
    GNFontDescription* description = GNFontDescription::create();
    description->setName(str("Verdana"));
    description->setHeight(10);
    description->setStyle(1);
    GNFont* font = description->getFont();
    EXPECT_EQ(font, GNFont::getFontWithName(str("Verdana"), 1, 10));
    EXPECT_EQ(description->getFont(), font);
    description->setHeight(11);
    EXPECT_NE(description->getFont(), font);
    EXPECT_EQ(description->getFont()->getHeight(), 11);

    GNFontDescription* own = font->getFontDescription();
    EXPECT_EQ(own, font->getFontDescription());
    EXPECT_EQ(textOf(own->getName()), "Verdana");
    EXPECT_EQ(own->getHeight(), 10);
    EXPECT_EQ(own->getStyle(), 1);
}

} // namespace

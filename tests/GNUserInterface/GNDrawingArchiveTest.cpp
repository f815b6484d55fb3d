/*
 * Sends colours, gradients, fonts and images through the binary and the key-value archiver and
 * checks what comes back. Ordinary graphs go through roundTrip, while damaged or older ones are
 * forged value by value or edited as a property list between writing and reading. The readers get
 * the names of the drawing classes they may create, so a nested class has to be named as well as
 * the root's. Images depend on files in the fixture's folder, which must exist before the image is
 * asked for by name.
 */
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNHandleTable.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNTypedStream.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNColorGradient.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNRadialColorGradient.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/ImageResourceFixture.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using GNDrawingArchiveTest = ImageResourceTest;

// Both archivers, each with a reader that admits the drawing classes.
enum class Archiver { Binary, KeyValue };

// Answers null when either writing or reading fails, so callers have to check the result before
// using it. The same class names go to both readers; GNColor is needed even for a gradient root
// because the gradient's colours are objects in the graph.
GNObject* roundTrip(GNObject* root, Archiver archiver)
{
    if (archiver == Archiver::Binary) {
        GNData* data = archivedGraph(root);
        return data ? unarchivedGraph(data, { "GNColor", "GNColorGradient", "GNRadialColorGradient", "GNFont", "GNImage" })
                    : nullptr;
    }
    GNData* data = keyValueArchivedGraph(root);
    return data ? keyValueUnarchivedGraph(data, { "GNColor", "GNColorGradient", "GNRadialColorGradient", "GNFont", "GNImage" })
                : nullptr;
}

const char* nameOf(Archiver archiver)
{
    return archiver == Archiver::Binary ? "binary" : "key-value";
}

// Fills the gradient it is given and answers the same object, so linear and radial gradients can
// share it within one expression. The colours and positions come in pairs and the null ends the
// list; without it the call would read past its arguments. The first colour has alpha 0.5 so that
// a lost alpha shows up after decoding.
GNColorGradient* threeColourGradient(GNColorGradient* gradient)
{
    gradient->addColorsAndPositions(GNColor::getColorWithRGBA(1, 0, 0, 0.5f), 0.0, GNColor::getColorWithRGB(0, 1, 0),
        0.25, GNColor::getColorWithRGB(0, 0, 1), 1.0, nullptr);
    gradient->rotateBy(1.25f);
    return gradient;
}

// One kind of object to send through both archivers. The object is made by a function rather than
// stored, so each archiver starts from a fresh original. The check may be handed a null decoded
// object and has to assert on it first; a failed assertion there leaves only the check, and the
// loop goes on.
struct RoundTripCase {
    const char* name;
    std::function<GNObject*()> make;
    std::function<void(GNObject* original, GNObject* decoded)> check;
};

TEST_F(GNDrawingArchiveTest, ColoursGradientsFontsAndNamedImagesRoundTripThroughBothArchivers)
{
    // The file has to be there before the image case looks up "Dot". Its size and colour return in
    // that case's checks: width 3 and an opaque orange pixel.
    convert({ "-size", "3x2", "xc:orange", pathOf("Dot.png") });
    const std::vector<RoundTripCase> cases = {
        { "a colour with alpha", [] { return GNColor::getColorWithRGBA(0.25f, 0.5f, 0.75f, 0.125f); },
            [](GNObject* original, GNObject* decoded) {
                auto* color = dynamic_cast<GNColor*>(decoded);
                ASSERT_TRUE(color);
                EXPECT_TRUE(color->isEqual(original));
                EXPECT_EQ(color->getAlpha(), 0.125f);
            } },
        { "a linear gradient", [] { return threeColourGradient(GNColorGradient::create()); },
            [](GNObject* original, GNObject* decoded) {
                auto* gradient = dynamic_cast<GNColorGradient*>(decoded);
                ASSERT_TRUE(gradient);
                // The cast alone would also accept a radial gradient, which is a subclass, so the
                // exact class is checked by name.
                EXPECT_TRUE(gradient->isMemberOfClassWithName("GNColorGradient"));
                EXPECT_TRUE(gradient->isEqual(original));
                EXPECT_EQ(gradient->getColorCount(), 3);
                EXPECT_EQ(gradient->getColorAtIndex(0)->getAlpha(), 0.5f);
            } },
        { "a radial gradient", [] { return threeColourGradient(GNRadialColorGradient::create()); },
            [](GNObject* original, GNObject* decoded) {
                ASSERT_TRUE(decoded);
                EXPECT_TRUE(decoded->isMemberOfClassWithName("GNRadialColorGradient"));
                EXPECT_TRUE(decoded->isEqual(original));
            } },
        { "a font", [] { return GNFont::getFontWithName(gnStr("Arial"), GNFontStyleBold, 13.5f); },
            [](GNObject*, GNObject* decoded) {
                auto* font = dynamic_cast<GNFont*>(decoded);
                ASSERT_TRUE(font);
                // The font is compared by its family, height and style, and then for a platform
                // font, since a decoded font with the right description but nothing to draw with
                // would be of no use.
                EXPECT_EQ(textOf(font->getFamilyName()), "Arial");
                EXPECT_EQ(font->getHeight(), 13.5f);
                EXPECT_EQ(font->getStyle(), GNFontStyleBold);
                EXPECT_TRUE(font->getPlatformFont());
            } },
        { "a named image", [] { return GNImage::getImageWithResourceName(gnStr("Dot")); },
            [](GNObject*, GNObject* decoded) {
                auto* image = dynamic_cast<GNImage*>(decoded);
                ASSERT_TRUE(image);
                EXPECT_EQ(textOf(image->getResourceName()), "Dot");
                EXPECT_EQ(image->getSize().width, 3);
                ASSERT_TRUE(image->getSurface());
                // The pixel has alpha in its top byte, then red, green and blue: FF, FF, A5, 00 is
                // opaque orange.
                EXPECT_EQ(image->getSurface()->getPixel(1, 1), 0xFFFFA500u);
            } },
    };
    for (Archiver archiver : { Archiver::Binary, Archiver::KeyValue }) {
        for (const RoundTripCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " through the " + nameOf(archiver) + " archiver");
            GNObject* original = c.make();
            ASSERT_TRUE(original);
            LogCapture log;
            GNObject* decoded = roundTrip(original, archiver);
            c.check(original, decoded);
            // Decoding has to build a new object. An archiver that handed back the original would
            // pass the equality checks above.
            EXPECT_NE(decoded, original);
        }
    }
}

TEST_F(GNDrawingArchiveTest, ArchivesHoldNoAddresses)
{
    convert({ "-size", "2x2", "xc:red", pathOf("Dot.png") });
    GNList* graph = GNList::create();
    graph->addObject(GNColor::getColorWithRGB(0.1f, 0.2f, 0.3f));
    graph->addObject(threeColourGradient(GNColorGradient::create()));
    graph->addObject(GNFont::getFontWithName(gnStr("Courier"), 0, 12));
    graph->addObject(GNImage::getImageWithResourceName(gnStr("Dot")));
    // Only the list's direct elements are collected. Their addresses are searched for in each
    // archive in four spellings: the raw bytes in both orders, decimal text and hexadecimal text.
    std::vector<uintptr_t> addresses;
    for (int32_t i = 0; i < graph->getCount(); ++i)
        addresses.push_back(reinterpret_cast<uintptr_t>(graph->getObjectAtIndex(i)));
    for (GNData* data : { archivedGraph(graph), keyValueArchivedGraph(graph, 0), keyValueArchivedGraph(graph, 2) }) {
        ASSERT_TRUE(data);
        // The length is passed explicitly because binary data may hold zero bytes, at which a
        // plain C string would end and hide the rest from the search.
        std::string bytes(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
        for (uintptr_t address : addresses) {
            uint8_t little[8];
            uint8_t big[8];
            // Spreads the address over eight bytes, lowest first in one array and highest first in
            // the other. For 0x1234, little starts with 34 12 and big ends with 12 34.
            for (int i = 0; i < 8; ++i) {
                little[i] = uint8_t(address >> (8 * i));
                big[i] = uint8_t(address >> (56 - 8 * i));
            }
            EXPECT_EQ(bytes.find(std::string(reinterpret_cast<char*>(little), 8)), std::string::npos);
            EXPECT_EQ(bytes.find(std::string(reinterpret_cast<char*>(big), 8)), std::string::npos);
            EXPECT_EQ(bytes.find(std::to_string(address)), std::string::npos);
            EXPECT_EQ(bytes.find(hexAddress(reinterpret_cast<void*>(address))), std::string::npos);
        }
    }
}

TEST_F(GNDrawingArchiveTest, OlderAndForeignArchivesReadSafely)
{
    // A version 0 colour holds no alpha: it reads as opaque.
    GNData* oldColor = archiveForgedGraph(ForgedObject::createAs("GNColor", 0)->addFloat(0.2f)->addFloat(0.4f)->addFloat(0.6f));
    auto* color = dynamic_cast<GNColor*>(unarchivedGraph(oldColor, { "GNColor" }));
    ASSERT_TRUE(color);
    EXPECT_EQ(color->getBlue(), 0.6f);
    EXPECT_EQ(color->getAlpha(), 1.0f);
    // Components from outside keep the colour's ranges.
    GNData* wild = archiveForgedGraph(
        ForgedObject::createAs("GNColor", 1)->addFloat(7)->addFloat(-3)->addFloat(0.5f)->addFloat(2));
    color = dynamic_cast<GNColor*>(unarchivedGraph(wild, { "GNColor" }));
    ASSERT_TRUE(color);
    // Red 7 is cut to 1 and green -3 is raised to 0, but alpha 2 comes through as it is: alpha is
    // not held to an upper limit of 1.
    EXPECT_EQ(color->getRed(), 1.0f);
    EXPECT_EQ(color->getGreen(), 0.0f);
    EXPECT_EQ(color->getAlpha(), 2.0f);

    // A gradient written before gradients kept their colours.
    GNData* oldGradient
        = archiveForgedGraph(ForgedObject::createAs("GNColorGradient", 0)->addFloat(0)->addFloat(0)->addFloat(0));
    auto* gradient = dynamic_cast<GNColorGradient*>(unarchivedGraph(oldGradient, { "GNColorGradient" }));
    ASSERT_TRUE(gradient);
    // The three floats are all that version 0 wrote, so the reader must not ask for lists. The
    // result is a gradient without colours, not a failed archive.
    EXPECT_EQ(gradient->getColorCount(), 0);

    // A gradient whose lists do not match fails the archive.
    LogCapture log;
    // One colour is set against an empty list of positions, the smallest mismatch there can be.
    GNList* colors = GNList::create();
    colors->addObject(GNColor::getColorWithRGB(1, 0, 0));
    GNData* damaged = archiveForgedGraph(ForgedObject::createAs("GNColorGradient", 1)
                                             ->addFloat(0)->addFloat(0)->addFloat(0)
                                             ->addObject(colors)->addObject(GNList::create())->addFloat(0));
    // GNColor is admitted here as well, so that the refusal comes from the mismatched lists and
    // not from a class the reader does not accept.
    EXPECT_EQ(unarchivedGraph(damaged, { "GNColorGradient", "GNColor" }), nullptr);

    // A font's handle from another process, or from version 0, finds nothing
    // here: the system font stands in.
    GNFont* font = GNFont::getFontWithName(gnStr("Times New Roman"), GNFontStyleItalic, 17);
    ASSERT_TRUE(font);
    // The archive is written first and the handle dropped afterwards, so the reference in the data
    // leads to no font when it is read.
    GNData* data = archivedGraph(font);
    GNHandleTable::unregisterHandle(GNHandleTable::registerObject(font));
    // Earlier reads may have logged something; clearing makes the later check speak for this read
    // alone.
    log.clear();
    auto* foreign = dynamic_cast<GNFont*>(unarchivedGraph(data, { "GNFont" }));
    ASSERT_TRUE(foreign);
    GNFont* system = GNFont::getSystemFont();
    EXPECT_EQ(textOf(foreign->getFamilyName()), textOf(system->getFamilyName()));
    EXPECT_EQ(foreign->getHeight(), system->getHeight());
    EXPECT_TRUE(log.contains("reads as the system font"));

    // A version 0 font is just a four-byte reference, so its stream is written by hand.
    GNData* fourBytes = handWrittenGraph({ { "GNFont", 0 } }, { 1 }, [](GNTypedStream* stream) {
        const uint8_t reference[4] = { 0x12, 0x34, 0x56, 0x78 };
        stream->writeBytes(reference, 4);
    });
    auto* oldFont = dynamic_cast<GNFont*>(unarchivedGraph(fourBytes, { "GNFont" }));
    ASSERT_TRUE(oldFont);
    EXPECT_EQ(oldFont->getHeight(), system->getHeight());
}

// A key-value archive names a gradient's lists by identifier: a list that
// names no object, or positions fewer than the colours, fail the archive with
// a log line rather than leaving a gradient that cannot draw.
TEST_F(GNDrawingArchiveTest, KeyValueGradientsWithDamagedListsAreRefused)
{
    struct Case {
        const char* name;
        // Changes the parsed archive in place, before it is written out again and read. It gets
        // the dictionaries of the gradient and of its positions list, so a case can break either
        // the reference or the list itself.
        std::function<void(GNDictionary* gradient, GNDictionary* positions)> damage;
        bool refused;
    };
    const std::vector<Case> cases = {
        { "lists as written", [](GNDictionary*, GNDictionary*) {}, false },
        { "colours naming no object",
            [](GNDictionary* gradient, GNDictionary*) {
                // No object in this small graph has the id 999, so the reference leads nowhere.
                gradient->setObjectForKey(GNNumber::createWithInt(999), gnStr("@colors"));
            },
            true },
        { "positions naming no object",
            [](GNDictionary* gradient, GNDictionary*) {
                gradient->setObjectForKey(GNNumber::createWithInt(999), gnStr("@positions"));
            },
            true },
        { "one position fewer than the colours",
            [](GNDictionary*, GNDictionary* positions) {
                // The list was written with three positions. A count of 2 leaves the third colour
                // without one, although the entry itself is still in the archive.
                positions->setObjectForKey(GNNumber::createWithInt(2), gnStr("count"));
            },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* classname : { "GNColorGradient", "GNRadialColorGradient" }) {
            SCOPED_TRACE(classname);
            // The radial pointer converts to its base class here, so one variable serves both
            // kinds of gradient.
            GNColorGradient* made = std::string(classname) == "GNColorGradient" ? GNColorGradient::create()
                                                                                 : GNRadialColorGradient::create();
            GNData* data = keyValueArchivedGraph(threeColourGradient(made));
            ASSERT_TRUE(data);
            // The archive is an XML property list, which lets the test edit it as dictionaries and
            // lists instead of patching text.
            GNDictionary* archive = GNDictionary::createWithXMLPropertyListData(data);
            ASSERT_TRUE(archive);
            auto* objects = dynamic_cast<GNList*>(archive->getObjectForKey(gnStr("objects")));
            ASSERT_TRUE(objects && objects->getCount() > 0);
            // The root object comes first in the list, so index 0 is the gradient.
            auto* gradient = static_cast<GNDictionary*>(objects->getObjectAtIndex(0));
            // The gradient does not contain its positions; the entry holds only the id of the list
            // object, which the loop below looks up by "@id".
            auto* positionsId = dynamic_cast<GNNumber*>(gradient->getObjectForKey(gnStr("@positions")));
            ASSERT_TRUE(positionsId);
            GNDictionary* positions = nullptr;
            for (int32_t i = 0; i < objects->getCount(); ++i) {
                auto* object = static_cast<GNDictionary*>(objects->getObjectAtIndex(i));
                auto* id = dynamic_cast<GNNumber*>(object->getObjectForKey(gnStr("@id")));
                if (id && id->getIntValue() == positionsId->getIntValue())
                    positions = object;
            }
            ASSERT_TRUE(positions);
            c.damage(gradient, positions);
            LogCapture log;
            auto* decoded = dynamic_cast<GNColorGradient*>(keyValueUnarchivedGraph(
                archive->createXMLPropertyListData(), { "GNColor", "GNColorGradient", "GNRadialColorGradient" }));
            if (c.refused) {
                EXPECT_EQ(decoded, nullptr);
                // A list that is missing from the archive is refused by the
                // reader itself; one that is there but damaged by the gradient.
                EXPECT_TRUE(log.contains("A gradient's colours or positions are damaged.")
                    || log.contains("refers to an object the archive does not hold."));
            } else {
                // The unchanged case shows that parsing and rewriting the property list do no
                // harm, so the refusals in the other cases come from the damage.
                ASSERT_TRUE(decoded);
                EXPECT_TRUE(decoded->isEqual(made));
            }
        }
    }
}

TEST_F(GNDrawingArchiveTest, FontsAreDescribedInKeyValueArchives)
{
    GNFont* font = GNFont::getFontWithName(gnStr("Courier New"), GNFontStyleBold | GNFontStyleItalic, 9);
    ASSERT_TRUE(font);
    GNData* data = keyValueArchivedGraph(font);
    std::vector<GNDictionary*> objects = keyValueObjectDictionaries(data);
    // A font refers to no other archived object, so the archive holds exactly one dictionary.
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(objects[0]->getObjectForKey(gnStr("name")))), "Courier New");
    EXPECT_EQ(dynamic_cast<GNNumber*>(objects[0]->getObjectForKey(gnStr("height")))->getFloatValue(), 9.0f);
    // Bold and italic are separate bits, and together they make 3.
    EXPECT_EQ(dynamic_cast<GNNumber*>(objects[0]->getObjectForKey(gnStr("style")))->getIntValue(), 3);
    // Read back through the font cache: the same typeface as the cached font.
    auto* decoded = dynamic_cast<GNFont*>(keyValueUnarchivedGraph(data, { "GNFont" }));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->getPlatformFont(), font->getPlatformFont());
}

TEST_F(GNDrawingArchiveTest, ImagesWithoutANameAreNotArchivedAsPixels)
{
    GNImage* offscreen = GNImage::getImageWithSize(GNSize { 4, 4 });
    ASSERT_TRUE(offscreen);
    // The binary coder refuses them.
    Raised raised = raisedBy([&] { GNArchiver::create()->getDataForRootObject(offscreen); });
    EXPECT_EQ(raised.name, "GNNotImplementedException");
    // The key-value coder writes a plain image, which reads back empty.
    auto* plain = dynamic_cast<GNImage*>(roundTrip(offscreen, Archiver::KeyValue));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->getSurface(), nullptr);
    EXPECT_EQ(plain->getResourceName(), nullptr);

    // A name this program no longer has decodes as an empty image of it.
    convert({ "-size", "2x2", "xc:red", pathOf("Gone.png") });
    GNImage* named = GNImage::getImageWithResourceName(gnStr("Gone"));
    ASSERT_TRUE(named);
    // Both archives have to be written while the image can still be loaded; the file is removed
    // only after that.
    GNData* binary = archivedGraph(named);
    GNData* keyValue = keyValueArchivedGraph(named);
    std::filesystem::remove(_folder / "Gone.png");
    // Removing the file is not enough: a cached image would still answer to the name, and the
    // decoder would find its pixels.
    GNImage::releaseImageCaches();
    LogCapture log;
    for (GNData* data : { binary, keyValue }) {
        // The data pointer tells which archiver wrote it and so which reader has to be used.
        auto* decoded = dynamic_cast<GNImage*>(data == binary ? unarchivedGraph(data, { "GNImage" })
                                                              : keyValueUnarchivedGraph(data, { "GNImage" }));
        ASSERT_TRUE(decoded);
        // The name outlives the missing file, so the image still tells which resource it stood
        // for.
        EXPECT_EQ(textOf(decoded->getResourceName()), "Gone");
        EXPECT_EQ(decoded->getSurface(), nullptr);
    }
    EXPECT_TRUE(log.contains("Resource named Gone cannot be loaded"));
}

} // namespace

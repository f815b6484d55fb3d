/*
 * Exercises property lists in both their XML and text forms: the exact bytes written, the objects
 * read back, and the handling of damaged input. Reader tests mostly build a text with inPlist and
 * nested, read it, and compare the result as a propertyListShape string, where a letter in front
 * of a number gives its type, so i5 and l5 differ. Several XML tests send the same bytes through
 * the one-pass reader and through the document reader and expect the same result from both.
 * Damaged input has to give null without raising, while the XML writer raises for objects it has
 * no form for. The round-trip table joins the two halves by writing each value in both forms and
 * reading it back.
 */
#include "GNFoundation/GNDictionary.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPropertyList.h"
#include "GNFoundation/GNPropertyListParser.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PropertyListShape.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using GNPropertyListTest = PoolTest;

// Takes a C string, so the text ends at its first zero byte. Text with characters beyond ASCII
// goes through utf8 instead, which names its encoding.
GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The length counts bytes, not characters: "caf\xc3\xa9" is 5 bytes for 4 characters.
GNString* utf8(const std::string& text)
{
    return GNString::createWithBytesAndEncoding(text.data(), static_cast<int32_t>(text.size()), GNStringEncodingUTF8);
}

// Passes the length along, so zero bytes inside the string are kept.
GNData* dataOf(const std::string& bytes)
{
    return GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Null and empty data both give an empty string. The bytes are copied between lock and unlock, so
// the result does not depend on the data staying locked.
std::string bytesOf(GNData* data)
{
    if (!data || data->getLength() == 0)
        return "";
    data->lock();
    std::string bytes(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
    data->unlock();
    return bytes;
}

// The call underneath accepts the text form as well as XML; the round trips and the damaged-text
// test use it for both.
GNDictionary* readXML(const std::string& text)
{
    return GNDictionary::createWithXMLPropertyListData(dataOf(text));
}

// Nothing is put between the body and the closing tag, so a body that wants a line break there
// brings its own.
std::string inPlist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "</plist>\n";
}

// Gives count openings, the inner text, then count closings: "(" and ")" twice around "x" make
// "((x))". Either side may be empty, which leaves 300 tags open for the nesting tests or makes a
// flat run of siblings for the long list.
std::string nested(const std::string& open, const std::string& close, int count, const std::string& inner)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < count; ++i)
        text += close;
    return text;
}

// The dictionary every writer test starts from.
GNDictionary* sampleDictionary()
{
    // Four of these bytes encode with two padding signs, "AAEC/w==", and all five with one,
    // "AAEC/xA=", so the sample covers both endings of base64.
    const unsigned char bytes[] = { 0x00, 0x01, 0x02, 0xff, 0x10 };
    GNDictionary* dictionary = GNDictionary::create();
    dictionary->setObjectForKey(str("a<b>&\"c'"), str("name"));
    // Three kinds of number in one list: one that fits an int, one that needs 64 bits, and a bool,
    // which is written as its own element and not as 1.
    dictionary->setObjectForKey(GNList::createWithObjects(GNNumber::createWithInt(5),
                                    GNNumber::createWithLongLong(3000000000LL), GNNumber::createWithBool(true)),
        str("items"));
    dictionary->setObjectForKey(GNData::createWithBytes(bytes, 4), str("bytes"));
    dictionary->setObjectForKey(GNValue::createWithPoint(1, 2), str("point"));
    dictionary->setObjectForKey(GNNumber::createWithFloat(0.5f), str("half"));
    dictionary->setObjectForKey(GNNumber::createWithDouble(0.1), str("tenth"));
    dictionary->setObjectForKey(GNNumber::createWithFloat(1), str("one"));
    dictionary->setObjectForKey(GNData::createWithBytes(bytes, 5), str("five"));
    return dictionary;
}

} // namespace

// --- XML ------------------------------------------------------------------------------

TEST_F(GNPropertyListTest, WritesTheXMLForm)
{
    // Compared byte for byte. A data element is followed by no line break, so the next key, or the
    // closing dict tag, continues on its line; all other elements end theirs. Keys come out in the
    // order they were set, and the point is written as a string.
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<plist version=\"1.0\">\n"
                                 "<dict>\n"
                                 "\t<key>name</key>\n"
                                 "\t<string>a&lt;b&gt;&amp;&quot;c&apos;</string>\n"
                                 "\t<key>items</key>\n"
                                 "\t<array>\n"
                                 "\t\t<integer>5</integer>\n"
                                 "\t\t<integer>3000000000</integer>\n"
                                 "\t\t<true/>\n"
                                 "\t</array>\n"
                                 "\t<key>bytes</key>\n"
                                 "\t<data>AAEC/w==</data>\t<key>point</key>\n"
                                 "\t<string>(GNPoint)1.000000,2.000000</string>\n"
                                 "\t<key>half</key>\n"
                                 "\t<real>0.5</real>\n"
                                 "\t<key>tenth</key>\n"
                                 "\t<real>0.1</real>\n"
                                 "\t<key>one</key>\n"
                                 "\t<real>1.0</real>\n"
                                 "\t<key>five</key>\n"
                                 "\t<data>AAEC/xA=</data></dict>\n"
                                 "</plist>\n";
    EXPECT_EQ(bytesOf(sampleDictionary()->createXMLPropertyListData()), expected);
}

// The two reasons differ in their last digit, which tells a number of an unsupported type from an
// object that is no property list type at all.
TEST_F(GNPropertyListTest, XMLWriterRefusesObjectsWithoutAForm)
{
    struct Case {
        const char* what;
        GNObject* object;
        const char* reason;
    };
    // Built by hand with type 's' and the address of a short, since the create functions used in
    // these tests make only bool, int, 64-bit, float and double numbers.
    GNNumber* shortNumber = GNNumber::create();
    short value = 3;
    shortNumber->setValueWithTypeAndBytes('s', &value);
    const Case cases[] = {
        { "a number of another type", shortNumber, "GNDictionary::_addObjectToXMLStream failed 1" },
        { "an object of another class", GNObject::createObject(), "GNDictionary::_addObjectToXMLStream failed 2" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNDictionary* dictionary = GNDictionary::createWithObjectsAndKeys(c.object, str("key"));
        // The dictionary is made outside the lambda, so a raise caught here comes from the
        // writing.
        Raised raised = raisedBy([&] { dictionary->createXMLPropertyListData(); });
        EXPECT_EQ(raised.name, "GNInternalInconsistencyException");
        EXPECT_EQ(raised.reason, c.reason);
    }
}

TEST_F(GNPropertyListTest, ReadsEachXMLElement)
{
    struct Case {
        const char* element;
        const char* shape;
    };
    // The reader picks the number type from the value. Integers strictly inside the int limits
    // become int, others 64-bit, and those beyond 64 bits stop at the limit. A real becomes a
    // float when the float holds it exactly: 0.5 does, whereas 1e+20 needs more than the 24 bits
    // of a float's mantissa and stays a double. Empty or unreadable numbers read as zero. A string
    // that starts with a type name becomes a value only if the rest parses.
    const Case cases[] = {
        { "<integer>3000000000</integer>", "l3000000000" },      // beyond the int range
        { "<integer>-5</integer>", "i-5" },
        { "<integer>-2147483648</integer>", "l-2147483648" },    // the int minimum counts as 64-bit
        { "<integer>99999999999999999999</integer>", "l9223372036854775807" },  // saturated
        { "<integer></integer>", "i0" },
        { "<real>0.5</real>", "f0.5" },                          // exactly a float
        { "<real>0.1</real>", "d0.1" },                          // only a double holds it
        { "<real>1e+20</real>", "d1e+20" },
        { "<real>0.10000000149011612</real>", "f0.10000000149011612" },  // the float 0.1 as we write it
        { "<real/>", "f0" },
        { "<real>x</real>", "f0" },
        { "<true/>", "b1" },
        { "<false/>", "b0" },
        { "<data>\n\tAAEC\n\t/w==\n\t</data>", "<000102ff>" },   // broken into lines by other writers
        { "<data></data>", "<>" },
        { "<string>(GNRect)1,2,3,4</string>", "v(GNRect)1.000000,2.000000,3.000000,4.000000" },
        { "<string>(GNChar)xx</string>", "'(GNChar)xx'" },       // a damaged typed value stays text
        { "<string/>", "''" },
        { "<string>caf\xc3\xa9 &#x263A;</string>", "'caf\xc3\xa9 \xe2\x98\xba'" },
        { "<string>YES</string>", "'YES'" },
        { "<date>27.3.2005 14:5:30</date>", "date@1111932330" },
        { "<date>2005-03-27T14:05:30Z</date>", "date@1111932330" },  // the form other writers use
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        // Each element is read as the value of key "k" in a dictionary, since the reader returns
        // nothing for a root of another kind.
        GNDictionary* dictionary = readXML(inPlist(std::string("<dict><key>k</key>") + c.element + "</dict>\n"));
        ASSERT_NE(dictionary, nullptr);
        EXPECT_EQ(propertyListShape(dictionary->getObjectForKey(str("k"))), c.shape);
    }
}

TEST_F(GNPropertyListTest, ReadsNestedXMLAndSkipsWhatIsNoValue)
{
    // An empty key is a proper key and keeps its value. "lonely" has no value behind it, so it is
    // dropped without failing the rest, and the comment in front of the root is passed over.
    const std::string text = inPlist("<!-- written by hand -->\n"
                                     "<dict>\n"
                                     "\t<key>list</key>\n"
                                     "\t<array><integer>1</integer><dict><key></key><string>empty key</string></dict></array>\n"
                                     "\t<key>lonely</key>\n"
                                     "</dict>\n");
    EXPECT_EQ(propertyListShape(readXML(text)), "{'list':[i1,{'':'empty key'}]}");
}

TEST_F(GNPropertyListTest, DamagedXMLIsAFailureWithALogLine)
{
    // The text is a std::string because many cases are put together at run time; a pointer into
    // such a temporary would dangle.
    struct Case {
        const char* what;
        std::string text;
        const char* logged;
    };
    // The two last cases aim at ways to miscount. A scan that took the "/>" inside the attribute
    // for the end of the tag would see 300 empty elements and no nesting. A counter that sank
    // below zero on the 400 stray end tags would still be about a hundred below it after the 300
    // arrays. The expected messages spell the limit out as 97, while the case one level too deep
    // is built from the constant.
    const Case cases[] = {
        { "not well-formed", inPlist("<dict><key>a</key><string>x</dict>"), "XML Parser Error ID" },
        { "no bytes at all", "", "XML Parser Error ID" },
        { "an unknown element", inPlist("<dict><key>a</key><foo/></dict>"), "unknown element <foo>" },
        { "a value without its key", inPlist("<dict><string>a</string><string>b</string></dict>"),
            "without its key: <string>" },
        { "a key in value position", inPlist("<dict><key>a</key><key>b</key></dict>"), "unknown element <key>" },
        { "an unreadable date", inPlist("<dict><key>a</key><date>someday</date></dict>"), "unreadable date" },
        { "too deep", inPlist("<dict><key>a</key>" + nested("<array>", "</array>", 300, "") + "</dict>"),
            "nested deeper than 97 levels" },
        // One container more than the limit: refused before the library sees it.
        { "one level too deep",
            inPlist("<dict><key>a</key>" + nested("<array>", "</array>", GNXMLPropertyListMaximumDepth, "<true/>")
                + "</dict>"),
            "nested deeper than 97 levels" },
        // Attribute values, comments and stray end tags must not hide the nesting.
        { "too deep behind attributes",
            inPlist("<dict><key>a</key>" + nested("<array x=\"/>\">", "</array>", 300, "") + "</dict>"),
            "nested deeper than 97 levels" },
        { "too deep behind end tags",
            nested("</x>", "", 400, "") + inPlist("<dict><key>a</key>" + nested("<array>", "</array>", 300, "") + "</dict>"),
            "nested deeper than 97 levels" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case and before the read, so that a line logged for an earlier case
        // does not count for this one.
        LogCapture log;
        // Starts as null, so a raise would leave it null as well; the check for an empty exception
        // name tells the two apart.
        GNDictionary* dictionary = nullptr;
        Raised raised = raisedBy([&] { dictionary = readXML(c.text); });
        EXPECT_EQ(raised.name, "");
        EXPECT_EQ(dictionary, nullptr);
        EXPECT_TRUE(log.contains(c.logged));
    }
}

TEST_F(GNPropertyListTest, XMLWithoutARootDictionaryReadsAsNothing)
{
    // The first text has a plist element with an array in it, the second a dictionary with no
    // plist element around it; both give null. The second is spelled as std::string because the
    // list needs one element type.
    for (const std::string& text : { inPlist("<array><string>a</string></array>"), std::string("<dict/>") }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(readXML(text), nullptr);
    }
}

TEST_F(GNPropertyListTest, NestingUpToTheLimitIsRead)
{
    // The root dictionary is the first of the containers.
    constexpr int kArrays = GNXMLPropertyListMaximumDepth - 1;
    // The dictionary and its arrays together reach exactly the limit, one container fewer than the
    // refused case in the damaged-XML test.
    GNDictionary* dictionary = readXML(inPlist("<dict><key>a</key>" + nested("<array>", "</array>", kArrays, "<true/>") + "</dict>"));
    ASSERT_NE(dictionary, nullptr);
    GNObject* inner = dictionary->getObjectForKey(str("a"));
    // Steps down one array at a time. The cast is unchecked and relies on each level being a list;
    // a null on the way ends the loop, and the shape is then "null" and not "b1".
    for (int i = 0; i < kArrays && inner; ++i)
        inner = static_cast<GNList*>(inner)->getFirstObject();
    EXPECT_EQ(propertyListShape(inner), "b1");
}

// A declaration runs to its "?>", whatever it holds: "<" and ">" inside it
// open and close nothing, so tag-like text there neither counts as nesting
// nor ends it early. Both the one-pass reader and the document read the
// shallow list behind it.
TEST_F(GNPropertyListTest, ADeclarationsTextIsNoNesting)
{
    // 300 tags opened and never closed: if a reader counted them as nesting, they would pass the
    // limit and the list would be refused.
    const std::string deepText = nested("<array>", "", 300, "");
    // The first case has a "-->" in an attribute, where a scan that looks for a bare ">" would
    // leave the declaration too early. The second has no ">" before the tags. In the third the
    // declaration closes normally and a second instruction holds the tags.
    const struct {
        const char* name;
        std::string declaration;
    } cases[] = {
        { "tags after a '>'", "<?xml version=\"1.0\" note=\"-->\" " + deepText + "?>" },
        { "tags before any '>'", "<?xml version=\"1.0\" " + deepText + "?>" },
        { "a processing instruction", "<?xml version=\"1.0\"?>\n<?note > " + deepText + "?>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text
            = c.declaration + "\n<plist version=\"1.0\">\n<dict><key>a</key><array><true/></array></dict>\n</plist>\n";
        // Both readers get the same bytes and have to agree; ASSERT_NE keeps the lookup below from
        // running on null.
        for (GNDictionary* read : { GNCreateDictionaryWithXMLPropertyListBytes(text.data(), static_cast<int64_t>(text.size())),
                 GNCreateDictionaryWithXMLPropertyListBytesThroughDocument(text.data(), static_cast<int64_t>(text.size())) }) {
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(propertyListShape(read->getObjectForKey(str("a"))), "[b1]");
        }
    }
    // A declaration that never ends is no list.
    const std::string open = "<?xml version=\"1.0\" " + deepText + "<plist><dict/></plist>";
    EXPECT_EQ(GNCreateDictionaryWithXMLPropertyListBytesThroughDocument(open.data(), static_cast<int64_t>(open.size())),
        nullptr);
}

// Comments and CDATA sections hold text, not elements: tags inside them
// nest nothing, whatever follows them in the text. Both readers.
TEST_F(GNPropertyListTest, CommentsAndCDATAAreNoNesting)
{
    const std::string deepText = nested("<array>", "", 300, "");
    // In the first case "- ->" looks like an end but is not one; the comment runs on to the real
    // "-->". In the second, 5000 spaces stand between the plist tag and the comment. In the third
    // the text ends in "]]]]>": the last two brackets close the section and the first two belong
    // to the string, as the expected shape shows.
    const struct {
        const char* name;
        std::string before;  // in front of the root dictionary
        std::string value;   // the value of key "a"
        std::string shape;
    } cases[] = {
        { "a comment full of tags", "<!-- " + deepText + " - -> -->", "<array><true/></array>", "[b1]" },
        { "a comment after long text", std::string(5000, ' ') + "<!--" + deepText + "-->", "<true/>", "b1" },
        { "a CDATA section full of tags", "", "<string><![CDATA[" + deepText + "]]]]></string>", "'" + deepText + "]]'" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = inPlist(c.before + "<dict><key>a</key>" + c.value + "</dict>");
        for (GNDictionary* read : { GNCreateDictionaryWithXMLPropertyListBytes(text.data(), static_cast<int64_t>(text.size())),
                 GNCreateDictionaryWithXMLPropertyListBytesThroughDocument(text.data(), static_cast<int64_t>(text.size())) }) {
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(propertyListShape(read->getObjectForKey(str("a"))), c.shape);
        }
    }
    // The same tags outside a comment, or in one that never ends, are no list.
    for (const std::string& text : { inPlist("<dict><key>a</key>" + deepText + "</dict>"),
             inPlist("<!-- " + deepText + "<dict/>") }) {
        EXPECT_EQ(GNCreateDictionaryWithXMLPropertyListBytesThroughDocument(text.data(), static_cast<int64_t>(text.size())),
            nullptr);
    }
}

// A dictionary of many keys reads each under its key, in both readers, and a
// key given twice holds its last value, however many keys came before it.
TEST_F(GNPropertyListTest, ManyKeysReadEachUnderItsKey)
{
    for (int keys : { 3, 8, 9, 200 }) {
        SCOPED_TRACE(keys);
        std::string body = "<dict>";
        for (int i = 0; i < keys; ++i)
            body += "<key>k" + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>";
        // Repeats the first and the last key with strings where the integers were. With 3 keys the
        // text holds k0, k1, k2, k0, k2, and the dictionary must end with k0 'again', k1 1 and k2
        // 'last'.
        body += "<key>k0</key><string>again</string><key>k" + std::to_string(keys - 1) + "</key><string>last</string></dict>";
        const std::string text = inPlist(body);
        for (GNDictionary* read : { GNCreateDictionaryWithXMLPropertyListBytes(text.data(), static_cast<int64_t>(text.size())),
                 GNCreateDictionaryWithXMLPropertyListBytesThroughDocument(text.data(), static_cast<int64_t>(text.size())) }) {
            ASSERT_NE(read, nullptr);
            // A repeated key replaces its value and adds no entry, so the count stays at the
            // number of different keys.
            EXPECT_EQ(read->getCount(), keys);
            EXPECT_EQ(propertyListShape(read->getObjectForKey(str("k0"))), "'again'");
            EXPECT_EQ(propertyListShape(read->getObjectForKey(utf8("k" + std::to_string(keys - 1)))), "'last'");
            // Leaves out the first and the last key, whose integers were replaced above.
            for (int i = 1; i < keys - 1; ++i)
                EXPECT_EQ(propertyListShape(read->getObjectForKey(utf8("k" + std::to_string(i)))), "i" + std::to_string(i));
            // A key that is not in the text must not be matched to a neighbour, however the lookup
            // is done.
            EXPECT_EQ(read->getObjectForKey(str("k-1")), nullptr);
        }
    }
}

// The nesting check before the library reads each end tag once: a long list
// reads in time proportional to its length. It once measured the rest of
// the text at every end tag, which under the address sanitizer took minutes
// for a list of a few megabytes.
TEST_F(GNPropertyListTest, ALongListIsCheckedInLinearTime)
{
    constexpr int kStrings = 100000;
    // The opening part is empty, so nested makes 100000 sibling strings and no depth. At 18 bytes
    // each that is about 1.8 million bytes with as many end tags as strings.
    const std::string text = inPlist("<dict><key>a</key><array>" + nested("", "<string>x</string>", kStrings, "")
        + "</array></dict>");
    // The steady clock does not jump when the system time is changed, and the text is built before
    // it starts, so the time covers the read alone.
    const auto start = std::chrono::steady_clock::now();
    GNDictionary* read
        = GNCreateDictionaryWithXMLPropertyListBytesThroughDocument(text.data(), static_cast<int64_t>(text.size()));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_NE(read, nullptr);
    // The cast gives null for an object of another class, so the assertion below catches a wrong
    // type as well as a missing key.
    auto* list = dynamic_cast<GNList*>(read->getObjectForKey(str("a")));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getCount(), kStrings);
    // Well under a second here; the square of the length took minutes.
    EXPECT_LT(seconds, 20.0);
}

TEST_F(GNPropertyListTest, WhiteSpaceIsCondensedUnlessPreserved)
{
    struct Case {
        const char* element;
        const char* condensed;
        const char* preserved;
    };
    // Condensing turns each run of literal white space into one space and drops it at both ends. A
    // literal CR LF becomes a line feed even when white space is preserved. In the last row,
    // references that name no valid character (zero, half of a surrogate pair, an unknown name)
    // stay as they were written, while &#x41; becomes "A".
    const Case cases[] = {
        { "<string>two  spaces\nand a line</string>", "'two spaces and a line'", "'two  spaces\nand a line'" },
        { "<string>\n\t  indented\t\n</string>", "'indented'", "'\n\t  indented\t\n'" },
        { "<string>a\r\nb</string>", "'a b'", "'a\nb'" },                 // line ends read as line feeds
        // White space written as references is kept either way.
        { "<string>&#32;a&#9;&#10;b&#32;</string>", "' a\t\nb '", "' a\t\nb '" },
        { "<string>&#13;&#10;</string>", "'\r\n'", "'\r\n'" },
        { "<string><![CDATA[ a  &amp; ]]></string>", "' a  &amp; '", "' a  &amp; '" },  // taken literally
        { "<string>&#0;&#xD800;&bogus;&#x41;</string>", "'&#0;&#xD800;&bogus;A'", "'&#0;&#xD800;&bogus;A'" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const std::string text = inPlist(std::string("<dict><key>k</key>") + c.element + "</dict>");
        // This read expects the option to be off, which is how each pass of the loop leaves it.
        GNDictionary* condensed = readXML(text);
        ASSERT_NE(condensed, nullptr);
        EXPECT_EQ(propertyListShape(condensed->getObjectForKey(str("k"))), c.condensed);
        // The option is static and so reaches every later read. It is switched back right after
        // this one, before the assertions, because a failing ASSERT_NE returns at once and would
        // leave it on for the tests that follow.
        GNDictionary::setXMLPreservesWhiteSpace(true);
        GNDictionary* preserved = readXML(text);
        GNDictionary::setXMLPreservesWhiteSpace(false);
        ASSERT_NE(preserved, nullptr);
        EXPECT_EQ(propertyListShape(preserved->getObjectForKey(str("k"))), c.preserved);
    }
}

// --- Round trips through both forms --------------------------------------------------------

namespace {

struct RoundTrip {
    const char* what;
    // A function and not a ready object: the table is filled during static initialization, whereas
    // the objects are made inside a running test.
    GNObject* (*make)();
    // What comes back where it differs from what went in.
    const char* shapeAfter;
};

// Each lambda casts its result to GNObject*, because a lambda converts only to a function pointer
// with the same return type. The strings "123" and "YES" guard the type: written without quotes in
// the text form, they would come back as a number and a bool. The double -2.5 is the one row with
// another shape afterwards, since the reader makes a float of every real that a float holds
// exactly.
const RoundTrip kRoundTrips[] = {
    { "markup and quotes", [] { return (GNObject*)str("a<b>&\"c' \\d"); }, nullptr },
    { "non-Latin text", [] { return (GNObject*)utf8("\xe2\x99\xab caf\xc3\xa9"); }, nullptr },
    { "an empty string", [] { return (GNObject*)str(""); }, nullptr },
    { "digits as a string", [] { return (GNObject*)str("123"); }, nullptr },
    { "YES as a string", [] { return (GNObject*)str("YES"); }, nullptr },
    // White space comes back byte for byte, whatever the reader's option.
    { "lines and tabs", [] { return (GNObject*)str("two\nlines\tand a tab\r\n"); }, nullptr },
    { "runs of spaces", [] { return (GNObject*)str("  runs   of  spaces  "); }, nullptr },
    { "only white space", [] { return (GNObject*)str(" \t\n "); }, nullptr },
    { "one space", [] { return (GNObject*)str(" "); }, nullptr },
    { "true", [] { return (GNObject*)GNNumber::createWithBool(true); }, nullptr },
    { "false", [] { return (GNObject*)GNNumber::createWithBool(false); }, nullptr },
    { "a negative int", [] { return (GNObject*)GNNumber::createWithInt(-7); }, nullptr },
    { "the int maximum", [] { return (GNObject*)GNNumber::createWithInt(2147483647); }, nullptr },
    { "the 64-bit maximum", [] { return (GNObject*)GNNumber::createWithLongLong(std::numeric_limits<int64_t>::max()); }, nullptr },
    { "the 64-bit minimum", [] { return (GNObject*)GNNumber::createWithLongLong(std::numeric_limits<int64_t>::min()); }, nullptr },
    { "the float 0.1", [] { return (GNObject*)GNNumber::createWithFloat(0.1f); }, nullptr },
    { "a tiny float", [] { return (GNObject*)GNNumber::createWithFloat(1e-30f); }, nullptr },
    { "the largest float", [] { return (GNObject*)GNNumber::createWithFloat(FLT_MAX); }, nullptr },
    { "a negative float", [] { return (GNObject*)GNNumber::createWithFloat(-1234.5f); }, nullptr },
    { "the double 0.1", [] { return (GNObject*)GNNumber::createWithDouble(0.1); }, nullptr },
    { "a huge double", [] { return (GNObject*)GNNumber::createWithDouble(1e300); }, nullptr },
    { "the smallest double", [] { return (GNObject*)GNNumber::createWithDouble(5e-324); }, nullptr },
    { "a double a float holds", [] { return (GNObject*)GNNumber::createWithDouble(-2.5); }, "f-2.5" },
    { "bytes", [] { return (GNObject*)dataOf(std::string("\x00\xff\x10\x20\x30", 5)); }, nullptr },
    { "no bytes", [] { return (GNObject*)dataOf(""); }, nullptr },
    { "a rectangle", [] { return (GNObject*)GNValue::createWithRect(1, 2, 3, 4); }, nullptr },
    { "nested containers",
        [] {
            // Holds an empty list, an empty dictionary and a dictionary with a list inside, so
            // containers are tested both empty and within each other.
            return (GNObject*)GNList::createWithObjects(GNList::create(), GNDictionary::create(),
                GNDictionary::createWithObjectsAndKeys(GNList::createWithObjects(str("x")), str("inner key")));
        },
        nullptr },
};

} // namespace

TEST_F(GNPropertyListTest, EveryValueComesBackFromBothForms)
{
    for (bool text : { false, true }) {
        for (const auto& c : kRoundTrips) {
            SCOPED_TRACE(std::string(text ? "text: " : "XML: ") + c.what);
            GNObject* value = c.make();
            // The key has a space and quotes, so each row also tests the escaping of keys: as
            // entities in XML, with backslashes in the text form.
            GNDictionary* dictionary = GNDictionary::createWithObjectsAndKeys(value, str("a key \"quoted\""));
            GNData* data = text ? dictionary->createTextPropertyListData() : dictionary->createXMLPropertyListData();
            // The same call reads both forms and tells them apart by the bytes, in spite of the
            // XML in its name.
            GNDictionary* back = GNDictionary::createWithXMLPropertyListData(data);
            ASSERT_NE(back, nullptr) << bytesOf(data);
            GNObject* backValue = back->getObjectForKey(str("a key \"quoted\""));
            // Compares shapes, and so types as well as values: an int that came back as a 64-bit
            // number would fail here even if the two counted as equal.
            EXPECT_EQ(propertyListShape(backValue), c.shapeAfter ? c.shapeAfter : propertyListShape(value))
                << bytesOf(data);
            // Data compares by identity: its shape is the test.
            if (!dynamic_cast<GNData*>(value)) {
                // Equality is asked in both directions, since each object answers with its own
                // isEqual. For -2.5 this requires a double and a float of the same value to be
                // equal.
                EXPECT_TRUE(value->isEqual(backValue));
                // backValue is tested first, since a lost value would otherwise crash the test and
                // not just fail it.
                EXPECT_TRUE(backValue && backValue->isEqual(value));
            }
        }
    }
}

TEST_F(GNPropertyListTest, RealsAreWrittenAsTheShortestExactText)
{
    struct Case {
        double value;
        bool isFloat;
        const char* xml;
        const char* text;
    };
    // The shortest digits that give the same double back. Whole values get ".0", without which 3.0
    // would read back from the text form as an int, and negative zero keeps its sign. XML uses an
    // exponent for very large and very small values, while the text form writes all digits out:
    // 1.5e-7 is "1.5e-07" in the one and "0.00000015" in the other.
    const Case cases[] = {
        { 0.1, false, "0.1", "0.1" },
        { 0.1f, true, "0.10000000149011612", "0.10000000149011612" },
        { 3.0, false, "3.0", "3.0" },
        { -0.0, false, "-0.0", "-0.0" },
        { 1e20, false, "1e+20", "100000000000000000000.0" },
        { 1.5e-7, false, "1.5e-07", "0.00000015" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        // The second argument picks the form: false for XML, true for text.
        EXPECT_EQ(GNRealText(c.value, false), c.xml);
        EXPECT_EQ(GNRealText(c.value, true), c.text);
    }
}

// --- The text form ---------------------------------------------------------------------------

TEST_F(GNPropertyListTest, WritesTheTextForm)
{
    GNDictionary* dictionary = GNDictionary::create();
    dictionary->setObjectForKey(str("x y"), str("name"));
    dictionary->setObjectForKey(GNNumber::createWithInt(5), str("count"));
    dictionary->setObjectForKey(GNList::createWithObjects(str("a"), GNNumber::createWithInt(-3)), str("list"));
    // The explicit length is needed because the first byte is zero; built from the bare literal,
    // the string would be empty.
    dictionary->setObjectForKey(dataOf(std::string("\x00\x01\x02\xff\x10", 5)), str("data"));
    dictionary->setObjectForKey(GNNumber::createWithBool(true), str("flag"));
    dictionary->setObjectForKey(GNNumber::createWithDouble(0.25), str("quarter"));
    dictionary->setObjectForKey(GNValue::createWithPoint(1, 2), str("point"));
    dictionary->setObjectForKey(str("say \"hi\" \\o/"), str("quoted key"));
    dictionary->setObjectForKey(str(""), str("empty"));
    // The text writer does not raise for an object without a form, as the XML writer does; it
    // leaves the place of the value empty.
    dictionary->setObjectForKey(GNObject::createObject(), str("skipped"));
    // Compared byte for byte, tabs included: numbers and bools have an extra tab in front, and a
    // number in a list is indented further than a string. Data is grouped by four bytes. A string
    // goes without quotes when it is a simple word such as "a"; an empty one, or one with spaces,
    // quotes or brackets, is quoted, and so is a key.
    const std::string expected = "{\n"
                                 "\tname = \"x y\";\n"
                                 "\tcount = \t5;\n"
                                 "\tlist = (\n"
                                 "\t\ta,\n"
                                 "\t\t\t\t-3\n"
                                 "\t);\n"
                                 "\tdata = < 000102ff 10>;\n"
                                 "\tflag = \tYES;\n"
                                 "\tquarter = \t0.25;\n"
                                 "\tpoint = \"(GNPoint)1.000000,2.000000\";\n"
                                 "\t\"quoted key\" = \"say \\\"hi\\\" \\\\o/\";\n"
                                 "\tempty = \"\";\n"
                                 "\tskipped = ;\n"
                                 "}";
    EXPECT_EQ(bytesOf(dictionary->createTextPropertyListData()), expected);
}

TEST_F(GNPropertyListTest, ParsesTheTextForm)
{
    struct Case {
        const char* text;
        const char* shape;
    };
    // An entry without "=" has its key as value too, and a comma may follow the last list item.
    // Bare words that look like numbers or YES and NO get that type; in quotes they stay strings.
    // 1.2.3 reads as far as a number goes, to the double 1.2. An escape without a meaning, such as
    // \q, just loses its backslash, and \U takes four hex digits. A typed value such as
    // "(GNPoint)1,2" is recognized as a value but stays text as a key.
    const Case cases[] = {
        { "{ a = 1; b = (x, 'y z',); c; }", "{'a':i1,'b':['x','y z'],'c':'c'}" },
        { "{a=1}", "{'a':i1}" },                                   // the last ";" left out
        { "{ d = < 0001 02ff >; }", "{'d':<000102ff>}" },
        { "{ e = (); f = {}; g = <>; }", "{'e':[],'f':{},'g':<>}" },
        { "// comment\n{ /* a */ k /* b */ = /* c */ v; // d\n}", "{'k':'v'}" },
        { "{ n = -12; r = 2.5; big = 3000000000; w = 1.2.3; }", "{'n':i-12,'r':f2.5,'big':l3000000000,'w':d1.2}" },
        { "{ t = YES; f = NO; s = \"YES\"; }", "{'t':b1,'f':b0,'s':'YES'}" },
        { "{ s = \"\\n\\t\\a\\\"\\\\\\U263a\\q\"; }", "{'s':'\n\t\a\"\\\xe2\x98\xba" "q'}" },
        { "{ p = \"(GNPoint)1,2\"; \"(GNPoint)3,4\" = key; }", "{'p':v(GNPoint)1.000000,2.000000,'(GNPoint)3,4':'key'}" },
        { "{ path = /usr/local:$HOME; }", "{'path':'/usr/local:$HOME'}" },
        { "{ open = \"no end", nullptr },                        // the string ends with the text; "}" is missing
        { "{ u = 'unterminated }", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GNObject* object = GNPropertyListParser::createObjectWithString(str(c.text));
        // A null shape in the table stands for a failed parse, for which propertyListShape gives
        // "null".
        EXPECT_EQ(propertyListShape(object), c.shape ? c.shape : "null");
    }
}

TEST_F(GNPropertyListTest, DamagedTextFailsWithoutRaising)
{
    const std::string deep = "{ a = " + nested("(", ")", 300, "") + "; }";
    // Each text breaks one rule and starts with "{", so the second half of the test sees it as the
    // text form and not as damaged XML.
    const std::string text[] = {
        "{ a 1; }",              // no "="
        "{ a = (1, 2; }",        // no ")"
        "{ a = 1;",              // no "}"
        "{ a = <00 11; }",       // no ">"
        "{ a = <00 zz>; }",     // not hex
        "{ a = <012>; }",        // an odd number of digits
        "{ a = \"\\012\"; }",    // octal escapes are not read
        "{ a = ; }",             // a value that fails
        "{ a = b c = d; }",      // entries without ";"
        deep,                    // nested too deep
    };
    for (const auto& t : text) {
        SCOPED_TRACE(t);
        GNObject* object = nullptr;
        // First the parser alone: it reports damage by returning null, with no exception.
        Raised raised = raisedBy([&] { object = GNPropertyListParser::createObjectWithString(str(t.c_str())); });
        EXPECT_EQ(raised.name, "");
        EXPECT_EQ(object, nullptr);
        // The capture starts after the direct parse, so the line looked for has to come from the
        // read through GNDictionary.
        LogCapture log;
        EXPECT_EQ(GNDictionary::createWithXMLPropertyListData(dataOf(t)), nullptr);
        EXPECT_TRUE(log.contains("the text form cannot be read"));
    }
}

TEST_F(GNPropertyListTest, TellsTheTextFormFromXML)
{
    struct Case {
        std::string bytes;
        bool isFile;
        bool isText;
    };
    // What decides is the first character that is neither white space nor part of a comment: "{"
    // means text. In the unclosed comment the "{" is part of the comment and does not count. The
    // rows with zero bytes give their length, since a bare literal would end at the first zero; 14
    // is the two-byte mark and six characters of two bytes.
    const Case cases[] = {
        { "  \n{", false, true },
        { "// a comment\n/* and another */ {", false, true },
        { "\xfe\xff/* c */ {", false, true },                                       // a byte-order mark first
        { std::string("\xfe\xff\0/\0*\0 \0*\0/\0{", 14), true, true },            // UTF-16 in a file
        { std::string("\0{", 2), false, false },                                  // zero bytes count in files only
        { "<?xml version=\"1.0\"?>", false, false },
        { "/* never closed {", false, false },
        { "", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(GNIsTextPropertyListBytes(c.bytes.data(), static_cast<int64_t>(c.bytes.size()), c.isFile), c.isText);
    }
}

// --- Files ---------------------------------------------------------------------------------------

using GNPropertyListFileTest = PoolTest;

TEST_F(GNPropertyListFileTest, ReadsEitherFormFromAFile)
{
    struct Case {
        const char* what;
        std::string bytes;
        const char* shape;
    };
    // The UTF-16 row is little-endian, a two-byte mark and five characters of two bytes, hence 12;
    // the UTF-8 row has a comment in front of the brace. The last two rows yield no dictionary,
    // which shows as "null".
    const Case cases[] = {
        { "XML", inPlist("<dict><key>a</key><integer>1</integer></dict>"), "{'a':i1}" },
        { "text in UTF-8", "// prefs\n{ a = \"caf\xc3\xa9\"; }", "{'a':'caf\xc3\xa9'}" },
        { "text in UTF-16", std::string("\xff\xfe{\0a\0=\0b\0}\0", 12), "{'a':'b'}" },
        { "text whose root is no dictionary", "{ a = (; }", "null" },
        { "neither", "garbage", "null" },
    };
    UserFoldersScope folder;
    // Turns a path as the folder scope gives it into the GNFilePath that the reader takes.
    auto path = [](const std::string& posixPath) { return GNFilePath::createWithPosixPath(GNString::createWithCString(posixPath.c_str())); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass writes the same file name again, so the form is told from the contents and not
        // from the name.
        EXPECT_EQ(propertyListShape(GNDictionary::createWithContentsOfFile(path(folder.writeFile("list.plist", c.bytes)))), c.shape);
    }
    // A file that cannot be opened and a null path both give null, just like unreadable contents.
    EXPECT_EQ(GNDictionary::createWithContentsOfFile(path(folder.pathOf("missing/list.plist"))), nullptr);
    EXPECT_EQ(GNDictionary::createWithContentsOfFile(nullptr), nullptr);
}

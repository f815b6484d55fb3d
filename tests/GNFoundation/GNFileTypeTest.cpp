/*
 * Exercises a shared registry of file types and the parsing of URLs. The registry tests run in a
 * fixture that empties the registry, registers two types and empties it again afterwards, so no
 * test sees types left by another. They look types up by extension, HFS type or path, compare
 * them, and convert between types and extensions. The URL tests need no registry and open an
 * autorelease pool of their own.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNURL.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Builds a type but does not register it. A null identifier stays unset, which selects the looser
// equality tested below, and the name becomes "unnamed". Extensions are added in list order, and
// the joined text "wav,wave,txt" further down depends on that.
GNFileType* makeType(const char* identifier, std::vector<const char*> extensions, const char* hfsType = nullptr)
{
    GNFileType* type = GNFileType::create();
    type->setName(str(identifier ? identifier : "unnamed"));
    if (identifier)
        type->setIdentifier(str(identifier));
    for (const char* extension : extensions)
        type->addExtension(str(extension));
    if (hfsType)
        type->addHFSType(str(hfsType));
    return type;
}

class GNFileTypeTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // The registry is static state that outlives a test, so it has to be emptied before the
        // two known types go in.
        GNFileType::removeAllRegisteredFileTypesForTesting();
        _wave = makeType("com.microsoft.waveform-audio", { "wav", "wave" }, "WAVE");
        _text = makeType("public.plain-text", { "txt" }, "TEXT");
        GNFileType::registerFileType(_wave);
        GNFileType::registerFileType(_text);
    }
    void TearDown() override
    {
        // Runs before the base class tears down, so the registry lets go of its types while the
        // test environment still exists.
        GNFileType::removeAllRegisteredFileTypesForTesting();
        PoolTest::TearDown();
    }
    GNFileType* _wave = nullptr;
    GNFileType* _text = nullptr;
};

TEST_F(GNFileTypeTest, ExtensionsAreFoundExactlyThenIgnoringCase)
{
    EXPECT_EQ(GNFileType::getFileTypeForExtension(str("wave")), _wave);
    EXPECT_EQ(GNFileType::getFileTypeForExtension(str("WAV")), _wave);
    EXPECT_EQ(GNFileType::getFileTypeForExtension(str("xyz")), nullptr);
    EXPECT_EQ(GNFileType::getFileTypeForHFSType(str("TEXT")), _text);
    // "Wav" equals no listed extension exactly, so the path finds its type only through the lookup
    // that ignores case.
    EXPECT_EQ(GNFilePath::createWithPosixPath(str("/a/Take.Wav"))->getFileType(), _wave);
    // The default is "mid" although "midi" was added first, so it is not simply the first
    // extension.
    EXPECT_EQ(textOf(makeType(nullptr, { "midi", "mid" })->getDefaultExtension()), "mid");
}

TEST_F(GNFileTypeTest, RegisteringAnEqualTypeReplacesIt)
{
    // Shares its identifier with _wave, which is enough to make the two equal, but lists only
    // "wav".
    GNFileType* newer = makeType("com.microsoft.waveform-audio", { "wav" });
    GNFileType::registerFileType(newer);
    GNList* registered = GNFileType::getRegisteredFileTypes();
    ASSERT_EQ(registered->getCount(), 2);
    // The replaced type leaves index 0 and the new one goes to the end, so _text moves up from 1
    // to 0.
    EXPECT_EQ(registered->getObjectAtIndex(0), _text);
    EXPECT_EQ(registered->getObjectAtIndex(1), newer);
    // Only the replaced type listed "wave", so its extensions must vanish with it.
    EXPECT_EQ(GNFileType::getFileTypeForExtension(str("wave")), nullptr);
    // A registered type that changes drops the indexes.
    newer->addExtension(str("bwf"));
    EXPECT_EQ(GNFileType::getFileTypeForExtension(str("bwf")), newer);
}

struct EqualityCase {
    const char* what;
    GNFileType* first;
    // Null makes the test compare against a plain string instead of a type.
    GNFileType* second;
    bool equal;
};

// When both types have identifiers, these alone decide: "bwf" against "wav" and "wave" is still
// equal. When one has none, a shared extension decides, and the answer is the same from either
// side.
TEST_F(GNFileTypeTest, TypesWithoutIdentifierEqualEveryTypeListingTheirExtension)
{
    GNFileType* unknownWav = GNFileType::createUnknownTypeWithExtension(str("wav"));
    // No registered type lists "xyz". The path lookup then answers a new unknown type, where
    // getFileTypeForExtension answers null.
    GNFileType* unknownXyz = GNFileType::getFileTypeForFilePath(GNFilePath::createWithPosixPath(str("/a/b.xyz")));
    EXPECT_EQ(textOf(unknownXyz->getName()), "Unknown");
    EXPECT_EQ(textOf(static_cast<GNString*>(unknownXyz->getExtensions()->getObjectAtIndex(0))), "xyz");
    const EqualityCase cases[] = {
        { "same identifier", _wave, makeType("com.microsoft.waveform-audio", { "bwf" }), true },
        { "other identifier", _wave, _text, false },
        { "unknown listing one of the type's extensions", unknownWav, _wave, true },
        { "typed against an unknown of its extension", _wave, unknownWav, true },
        { "unknown of another extension", unknownXyz, _wave, false },
        { "two unknowns of one extension", unknownXyz, GNFileType::createUnknownTypeWithExtension(str("xyz")), true },
        { "a string", _wave, nullptr, false },
    };
    for (const EqualityCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The cast gives both branches of the conditional a common pointer type, since GNFileType*
        // and GNString* do not convert to each other.
        EXPECT_EQ(c.first->isEqual(c.second ? static_cast<GNObject*>(c.second) : str("wav")), c.equal);
    }
}

TEST_F(GNFileTypeTest, TypesFromExtensionsAndBack)
{
    // "TEXT" is no extension of _text, which lists "txt", so it can only match as an HFS type.
    // Five entries give four results.
    GNList* mixed = GNList::createWithObjects(str("wav"), str("TEXT"), str(""), str("xyz"), _wave);
    GNList* types = GNFileType::getFileTypesForTypesOrExtensions(mixed);
    ASSERT_EQ(types->getCount(), 4);
    EXPECT_EQ(types->getObjectAtIndex(0), _wave);
    EXPECT_EQ(types->getObjectAtIndex(1), _text);
    EXPECT_EQ(textOf(static_cast<GNFileType*>(types->getObjectAtIndex(2))->getName()), "Unknown");
    GNList* onlyTypes = GNList::createWithObjects(_wave, _text);
    // Compares pointers: a list that already holds nothing but types comes back as the same list,
    // not as a copy.
    EXPECT_EQ(GNFileType::getFileTypesForTypesOrExtensions(onlyTypes), onlyTypes);
    // _wave appears twice, yet its extensions are expected once.
    GNList* extensions = GNFileType::getExtensionsOfFileTypes(GNList::createWithObjects(_wave, _text, _wave));
    EXPECT_EQ(GNString::createWithComponentsJoinedByString(extensions, str(","))->getCString(), std::string("wav,wave,txt"));
    EXPECT_EQ(textOf(GNFileType::getPathWithoutExtensionOfTypes(str("/a/b.wave"), onlyTypes)), "/a/b");
    EXPECT_EQ(textOf(GNFileType::getPathWithoutExtensionOfTypes(str("/a/b.aif"), onlyTypes)), "/a/b.aif");
}

struct URLCase {
    const char* input;
    const char* expected;  // null: no address
};

TEST(GNURL, ShortFormsAreCompleted)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // One leading slash gets "localhost" as host, while two keep the server that follows them. The
    // "www" prefix counts in capitals too, and a drive path keeps its backslashes. A bare
    // "example.org" is not completed and gives null.
    const URLCase cases[] = {
        { "/Docs/help.html", "file://localhost/Docs/help.html" },
        { "//server/share/a.txt", "file://server/share/a.txt" },
        { "WWW.example.org", "http://WWW.example.org" },
        { "D:\\Help\\index.html", "file://localhost/D:\\Help\\index.html" },
        { "ftp://example.org/x", "ftp://example.org/x" },
        { "ab", nullptr },
        { "example.org", nullptr },
    };
    for (const URLCase& c : cases) {
        SCOPED_TRACE(c.input);
        GNURL* url = GNURL::createWithString(str(c.input));
        // A null URL is turned into text, so a mismatch prints readably and a null is never
        // dereferenced.
        EXPECT_EQ(url ? textOf(url->getString()) : std::string("(null)"), c.expected ? c.expected : "(null)");
    }
    // One character raises an assertion, whereas two unusable ones, "ab" above, merely give null.
    EXPECT_EQ(raisedBy([] { GNURL::createWithString(str("x")); }).name, "GNAssertionException");
    EXPECT_EQ(textOf(GNURL::createWithString(str("http://a.org/b"))->getStringWithoutScheme()), "a.org/b");
}

TEST(GNURL, QueriesAreWrittenAndRead)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // Objects come before their keys, so "1" is stored under "a".
    GNDictionary* query = GNDictionary::createWithObjectsAndKeys(str("1"), str("a"), str("x y&z"), str("b"));
    EXPECT_EQ(textOf(GNURL::createWithStringAndQuery(str("http://a.org/v"), query)->getString()),
        "http://a.org/v?a=1&b=x+y%26z");
    EXPECT_EQ(textOf(GNURL::createWithStringAndQuery(str("http://a.org/v"), GNDictionary::create())->getString()),
        "http://a.org/v");
    GNURL* parsed = GNURL::createWithQueryString("http://a.org/v?a=1&b");
    ASSERT_NE(parsed, nullptr);
    // "b" has no equals sign and is left out, so only "a" counts.
    EXPECT_EQ(parsed->getQuery()->getCount(), 1);
    EXPECT_EQ(textOf(static_cast<GNString*>(parsed->getQuery()->getObjectForKey(str("a")))), "1");
    // Splitting has to come before unescaping. Otherwise the "&" from %26 would cut the key in
    // two.
    GNURL* escaped = GNURL::createWithQueryString("http://a.org/v?k%26=x%3Dy&n=2");
    EXPECT_EQ(textOf(static_cast<GNString*>(escaped->getQuery()->getObjectForKey(str("k&")))), "x=y");
    // An address of fewer than two characters before its query (a link cut
    // short by a zero byte) makes no URL rather than failing.
    for (const char* shortAddress : { "", "\x12", "a?play=1", "%41?x=1" })
        EXPECT_EQ(GNURL::createWithQueryString(shortAddress), nullptr) << shortAddress;
}

} // namespace

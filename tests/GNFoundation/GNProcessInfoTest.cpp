/*
 * Checks how a program's command line, arguments and environment are taken apart, and how strings
 * that identify the machine and the running process are built. The command line cases are a table
 * run through one parser, while the argument, environment and unique string tests work on a
 * process info object that their fixture obtains before each of them. That object is made once and
 * then handed out again, so what one test does to it can be seen by a later one in the same
 * process. The host identifier tests compare against fixed processor and adapter values, then send
 * the same list through an archive.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNHostIdentifier.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNProcessInfo.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNNumber.h"
#include "Platform/PlatformProcess.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A null list gives an empty vector, so a comparison with no expected arguments can't tell null
// from an empty list.
std::vector<std::string> texts(GNList* list)
{
    std::vector<std::string> result;
    for (int32_t index = 0; list && index < list->getCount(); ++index)
        result.push_back(static_cast<GNString*>(list->getObjectAtIndex(index))->getCString());
    return result;
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

struct CommandLineCase {
    const char* line;
    std::vector<std::string> arguments;
};

// Quotes act differently at their two ends. In the sixth line the backslash stays as a plain
// character, the quote after it opens without starting a new argument, the space inside is kept
// and the last quote closes, which leaves a\b c. In the second line the closing quote ends a, so b
// starts an argument of its own.
const CommandLineCase kCommandLines[] = {
    { "app.exe \"D:\\My Files\\a.mar\" -x", { "app.exe", "D:\\My Files\\a.mar", "-x" } },  // quoted spaces
    { "\"a\"b", { "a", "b" } },                    // a closing quote ends the argument
    { "   ", {} },                                  // only spaces
    { "\"\" x", { "", "x" } },                      // an empty quoted argument
    { "  a   b  ", { "a", "b" } },                  // repeated spaces
    { "a\\\"b c\"", { "a\\b c" } },                 // no escapes; an opening quote joins what follows
    { "\"unterminated arg", { "unterminated arg" } },  // the end closes an open quote
};

TEST(GNProcessInfo, SplitsCommandLines)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    for (const CommandLineCase& c : kCommandLines) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(texts(GNProcessInfo::parseCommandLine(c.line)), c.arguments);
    }
}

class ProcessInfoFixture : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        const char* argv[] = { "/opt/orvo/bin/orvo", "-open", "song.mar", "-last" };
        // Once the object exists this call returns it and ignores its arguments, so the
        // expectations below hold only if the first call in the process passed these same four.
        info = GNProcessInfo::createProcessInfo(4, argv);
    }
    GNProcessInfo* info = nullptr;
};

TEST_F(ProcessInfoFixture, AnswersArgumentsAndProgramParts)
{
    EXPECT_EQ(GNProcessInfo::getProcessInfo(), info);
    const char* other[] = { "ignored" };
    EXPECT_EQ(GNProcessInfo::createProcessInfo(1, other), info);  // made once
    EXPECT_EQ(std::string(info->getProgramName()->getCString()), "orvo");
    EXPECT_EQ(std::string(info->getProgramDirectory()->getCString()), "/opt/orvo/bin");
    EXPECT_EQ(std::string(info->getArgumentFollowing(str("-open"))->getCString()), "song.mar");
    // The last argument has nothing after it and gives null just as an absent one does; only
    // hasArgument tells the two apart.
    EXPECT_EQ(info->getArgumentFollowing(str("-last")), nullptr);
    EXPECT_EQ(info->getArgumentFollowing(str("-absent")), nullptr);
    EXPECT_TRUE(info->hasArgument(str("-last")));
    EXPECT_FALSE(info->hasArgument(str("-absent")));
    EXPECT_EQ(raisedBy([&] { info->hasArgument(nullptr); }).name, "GNAssertionException");
}

TEST_F(ProcessInfoFixture, KeepsOnlyEnvironmentTextsWithOneEqualsSign)
{
    // B has no equals sign and X=2=3 has two, so both are dropped and the count is 1.
    const char* environment[] = { "A=1", "B", "X=2=3", nullptr };
    info->setEnvironment(environment);
    EXPECT_EQ(info->getEnvironment()->getCount(), 1);
    EXPECT_EQ(std::string(info->getEnvironmentValue(str("A"))->getCString()), "1");
    EXPECT_EQ(info->getEnvironmentValue(str("X")), nullptr);
    EXPECT_EQ(info->getEnvironmentValue(nullptr), nullptr);
}

TEST_F(ProcessInfoFixture, UniqueStringsDifferInTheirCounter)
{
    std::string first = info->getUniqueString()->getCString();
    std::string second = info->getUniqueString()->getCString();
    // The current identifier is the first: the processor's.
    std::string host = GNHostIdentifier::getCurrentHostIdentifier()->getIdentifier()->getCString();
    std::string prefix = host + "_" + std::to_string(PlatformProcess::getProcessId()) + "_";
    ASSERT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
    // The counter belongs to state that outlives a call, so this holds only while no earlier code
    // has asked the same object for a unique string.
    EXPECT_EQ(first.substr(first.rfind('_')), "_0");
    EXPECT_EQ(second.substr(second.rfind('_')), "_1");
    // What lies between the prefix and the last underscore: for a string ending in _45.678901_0 it
    // is 45.678901, where the length 9 less the point's position 2 gives 7, the point and six
    // digits.
    std::string seconds = first.substr(prefix.size(), first.rfind('_') - prefix.size());
    EXPECT_EQ(seconds.size() - seconds.find('.'), 7u) << seconds;  // six decimals
}

TEST(GNHostIdentifier, BuildsTheProcessorIdentifierFirstThenOnePerAdapter)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNList* identifiers = GNHostIdentifier::getHostIdentifiers();
    ASSERT_EQ(identifiers->getCount(), 3);
    auto at = [&](int32_t index) { return static_cast<GNHostIdentifier*>(identifiers->getObjectAtIndex(index)); };
    EXPECT_EQ(std::string(at(0)->getIdentifier()->getCString()),
        "x86 Family 6 Model 158 Stepping 10 GenuineIntel GenuineIntel x86 Family 6 Model 158 Stepping 10 Processor");
    EXPECT_EQ(std::string(at(0)->getTitle()->getCString()), "Processor and Mainboard (recommended)");
    EXPECT_EQ(std::string(at(1)->getIdentifier()->getCString()), "00:0C:29:1A:2B:3C");
    EXPECT_EQ(std::string(at(1)->getTitle()->getCString()), "Ethernet Card");
    // The first adapter has the plain title; the second has its address added, which keeps the two
    // titles distinct.
    EXPECT_EQ(std::string(at(2)->getTitle()->getCString()), "Ethernet Card (00:0C:29:4D:5E:6F)");
    EXPECT_EQ(GNHostIdentifier::getCurrentHostIdentifier(), at(0));
    EXPECT_EQ(GNHostIdentifier::getHostIdentifiers(), identifiers);  // built once

    // Equality rests on the identifier alone: another title with the same address still matches.
    GNHostIdentifier* same = GNHostIdentifier::createWithTitleAndIdentifier(str("other title"),
        str("00:0C:29:1A:2B:3C"));
    EXPECT_TRUE(at(1)->isEqual(same));
    EXPECT_FALSE(at(2)->isEqual(same));
}

// The machine's identifiers go through a binary archive with their titles,
// and a stored identifier that is no text is refused.
TEST(GNHostIdentifier, IdentifiersComeBackFromABinaryArchive)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNList* identifiers = GNHostIdentifier::getHostIdentifiers();
    auto* back = binaryRoundTrip<GNList>(identifiers, { "GNHostIdentifier" });
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->getCount(), identifiers->getCount());
    for (int32_t index = 0; index < back->getCount(); ++index) {
        auto* original = static_cast<GNHostIdentifier*>(identifiers->getObjectAtIndex(index));
        auto* copy = dynamic_cast<GNHostIdentifier*>(back->getObjectAtIndex(index));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, original);
        EXPECT_TRUE(copy->isEqual(original));
        // Compared separately, because isEqual would accept a copy whose title was lost.
        EXPECT_EQ(textOf(copy->getTitle()), textOf(original->getTitle()));
    }

    // The title is valid text and only the second entry, the identifier, is a number, so the null
    // result comes from that entry.
    ForgedObject* damaged = ForgedObject::createAs("GNHostIdentifier", 0)
                                ->addObject(str("Ethernet Card"))
                                ->addObject(GNNumber::createWithInt(12));
    EXPECT_EQ(unarchivedGraph(archiveForgedGraph(damaged), { "GNHostIdentifier" }), nullptr);
}

}  // namespace

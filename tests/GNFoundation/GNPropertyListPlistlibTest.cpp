// Our XML property lists against an independent reader and writer: Python's
// plistlib reads what we write, and we read what it writes.
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"
#include "tests/support/PropertyListShape.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// Prints a plist read by plistlib, or writes one, in the same notation as
// propertyListShape where the types of both sides meet.
const char* kScript = R"PY(
import datetime, plistlib, sys

def shape(v):
    if isinstance(v, bool):
        return 'b1' if v else 'b0'
    if isinstance(v, int):
        return 'n%d' % v
    if isinstance(v, float):
        return 'r' + repr(v)
    if isinstance(v, str):
        return "'" + v + "'"
    if isinstance(v, bytes):
        return '<' + v.hex() + '>'
    if isinstance(v, dict):
        return '{' + ','.join("'%s':%s" % (k, shape(x)) for k, x in v.items()) + '}'
    if isinstance(v, list):
        return '[' + ','.join(shape(x) for x in v) + ']'
    if isinstance(v, datetime.datetime):
        return 'date@%d' % int(v.replace(tzinfo=datetime.timezone.utc).timestamp())
    return '?'

if sys.argv[1] == 'read':
    with open(sys.argv[2], 'rb') as f:
        sys.stdout.buffer.write(shape(plistlib.load(f)).encode('utf-8'))
else:
    value = {
        'string': 'a<b>&"c\'',
        'unicode': '\u00e9 \u266b',
        'int': -5,
        'big': 3000000000,
        'real': 0.1,
        'half': 0.5,
        'true': True,
        'false': False,
        'bytes': bytes(range(100)),
        'list': [1, 'two', []],
        'dict': {'k': 'v', 'empty': {}},
        'empty': '',
        'date': datetime.datetime(2005, 3, 27, 14, 5, 30),
    }
    with open(sys.argv[2], 'wb') as f:
        plistlib.dump(value, f, sort_keys=False)
)PY";

// Holds what both directions share: a folder with the Python script in it, a way to run that
// script on a file there, and the same folder's paths as GNFilePath for our own reader and writer.
// A test lets one side write a file and the other side read it under the same name.
class GNPropertyListPlistlibTest : public PoolTest {
protected:
    // The base fixture is set up first; after that the script lies in the folder, which runScript
    // relies on.
    void SetUp() override
    {
        PoolTest::SetUp();
        _folder.writeFile("plist.py", kScript);
    }

    // The script's standard output; the test fails when it does not end with 0.
    std::string runScript(const std::string& mode, const std::string& file)
    {
        // The single quotes keep a path with spaces in one piece for the shell. The mode goes in
        // bare, so it has to be a plain word such as "read" or "write".
        std::string command = "python3 '" + _folder.pathOf("plist.py") + "' " + mode + " '" + _folder.pathOf(file) + "'";
        FILE* pipe = popen(command.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        // EXPECT_NE goes on after a failure, and ASSERT_NE cannot be used in a function that
        // returns a value, so the return is needed before fread touches a null pipe.
        if (!pipe)
            return "";
        std::string output;
        char buffer[4096];
        size_t count;
        // With an item size of 1 the count is in bytes, so a short last block is appended at its
        // true length. Reading to the end before pclose also keeps the script from writing into a
        // closed pipe.
        while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, count);
        // pclose returns a wait status, not the exit code, so it is unpacked first. A Python
        // exception ends with 1 and a shell that finds no python3 with 127; both fail here with
        // the command shown.
        int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        return output;
    }

    GNFilePath* pathOf(const std::string& file) { return GNFilePath::createWithPosixPath(GNString::createWithCString((_folder.pathOf(file)).c_str())); }

    UserFoldersScope _folder;
};

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

} // namespace

TEST_F(GNPropertyListPlistlibTest, PlistlibReadsWhatWeWrite)
{
    const unsigned char bytes[] = { 0x00, 0x01, 0x02, 0xff, 0x10 };
    GNDictionary* dictionary = GNDictionary::create();
    dictionary->setObjectForKey(str("a<b>&\"c'"), str("name"));
    dictionary->setObjectForKey(GNString::createWithBytesAndEncoding("\xc3\xa9 \xe2\x99\xab", 6, GNStringEncodingUTF8),
        str("unicode"));
    dictionary->setObjectForKey(GNNumber::createWithInt(5), str("int"));
    // Below the 32-bit minimum of -2147483648, so it needs the 64-bit path. Python integers have
    // no width, and both whole numbers print with the same "n".
    dictionary->setObjectForKey(GNNumber::createWithLongLong(-3000000000LL), str("big"));
    // The float nearest to 0.1, widened to double, prints as 0.10000000149011612, while the double
    // below prints as 0.1. Mixing up the two widths would show in the expected text.
    dictionary->setObjectForKey(GNNumber::createWithFloat(0.1f), str("float"));
    dictionary->setObjectForKey(GNNumber::createWithDouble(0.1), str("double"));
    // Has to arrive as a real: written as an integer element it would print as n1 instead of r1.0.
    dictionary->setObjectForKey(GNNumber::createWithFloat(1), str("whole"));
    dictionary->setObjectForKey(GNNumber::createWithDouble(1e300), str("huge"));
    dictionary->setObjectForKey(GNNumber::createWithDouble(5e-324), str("tiny"));
    dictionary->setObjectForKey(GNNumber::createWithFloat(FLT_MAX), str("largest float"));
    dictionary->setObjectForKey(GNNumber::createWithBool(true), str("yes"));
    dictionary->setObjectForKey(GNNumber::createWithBool(false), str("no"));
    dictionary->setObjectForKey(GNData::createWithBytes(bytes, 5), str("bytes"));
    dictionary->setObjectForKey(GNData::createWithLength(0), str("no bytes"));
    dictionary->setObjectForKey(GNList::createWithObjects(str("x"), GNList::create(),
                                    GNDictionary::createWithObjectsAndKeys(str(""), str("inner"))),
        str("list"));
    // A point has no element of its own, so plistlib sees a plain string with the type name in
    // front.
    dictionary->setObjectForKey(GNValue::createWithPoint(1, 2), str("point"));
    // An XML parser turns a literal CR LF into a single LF, so the carriage return arrives only if
    // it is written as a character reference.
    dictionary->setObjectForKey(str(" a\tb\r\n  c "), str("white space"));
    ASSERT_TRUE(dictionary->createXMLPropertyListData()->writeToFilePath(pathOf("ours.plist")));

    // One comparison covers the order too: plistlib keeps the order of the file, so the keys must
    // be written in the order they were set.
    EXPECT_EQ(runScript("read", "ours.plist"),
        "{'name':'a<b>&\"c'','unicode':'\xc3\xa9 \xe2\x99\xab','int':n5,'big':n-3000000000,"
        "'float':r0.10000000149011612,'double':r0.1,'whole':r1.0,'huge':r1e+300,'tiny':r5e-324,"
        "'largest float':r3.4028234663852886e+38,'yes':b1,'no':b0,'bytes':<000102ff10>,'no bytes':<>,"
        "'list':['x',[],{'inner':''}],'point':'(GNPoint)1.000000,2.000000','white space':' a\tb\r\n  c '}");
}

TEST_F(GNPropertyListPlistlibTest, WeReadWhatPlistlibWrites)
{
    // Write mode prints nothing, so the result is dropped; a failing script is reported inside
    // runScript.
    runScript("write", "theirs.plist");
    GNDictionary* dictionary = GNDictionary::createWithContentsOfFile(pathOf("theirs.plist"));
    std::string bytes;
    // Rebuilds the hex of bytes(range(100)), 00 to 63. That many bytes make 136 base64 characters,
    // which plistlib breaks into several lines, so our reader has to skip white space inside the
    // data.
    for (int i = 0; i < 100; ++i) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", i);
        bytes += hex;
    }
    // Our side picks a type by value: -5 fits an int, 3000000000 needs 64 bits, 0.5 is exact as a
    // float and 0.1 is not. The date has no zone in Python and is taken as UTC, which gives
    // 1111932330.
    EXPECT_EQ(propertyListShape(dictionary),
        "{'string':'a<b>&\"c'','unicode':'\xc3\xa9 \xe2\x99\xab','int':i-5,'big':l3000000000,'real':d0.1,'half':f0.5,"
        "'true':b1,'false':b0,'bytes':<" + bytes + ">,'list':[i1,'two',[]],'dict':{'k':'v','empty':{}},"
        "'empty':'','date':date@1111932330}");
}

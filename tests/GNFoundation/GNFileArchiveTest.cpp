/*
 * Exercises the archive format from both ends: through the archive and path objects, and through
 * the raw bytes on disk. Most tests fill a writable archive by storing files at paths inside it,
 * then either edit it in place or write a compacted copy that is reopened read-only. The bytes of
 * either file are checked at fixed offsets where the layout matters. For damaged input, a small
 * builder assembles headers and records by hand, and opening the result must raise a named
 * exception. The fixture gives every test a temporary folder, an autorelease pool and a fixed
 * clock.
 */
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDate.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFileArchiveFilePath.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

GNString* text(const std::string& value)
{
    return GNString::createWithBytesAndEncoding(value.data(), static_cast<int32_t>(value.size()),
        GNStringEncodingUTF8);
}

// Goes through uint8_t because char may be signed: a byte of 0xFF would otherwise widen to
// 0xFFFFFFFF and spoil the higher bytes. The bytes 00 00 02 2C give 2 * 256 + 44 = 556. Four bytes
// must exist from the given position on.
uint32_t big32(const std::string& bytes, size_t at)
{
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// The high word comes first. For a folder with two entries it is 0x80000000 and the low word is 2.
uint64_t big64(const std::string& bytes, size_t at)
{
    return (uint64_t(big32(bytes, at)) << 32) | big32(bytes, at + 4);
}

// Builds archive bytes record by record, as a damaged or foreign writer would.
struct ArchiveBytes {
    std::string bytes;

    ArchiveBytes& header(uint32_t headerLength, uint32_t version, uint32_t compact, uint32_t count)
    {
        // Writes 20 bytes whatever headerLength claims, so a test can announce a wrong length, or
        // announce a longer header and add the rest with raw().
        bytes += "GNFA";
        put32(headerLength).put32(version).put32(compact).put32(count);
        return *this;
    }
    ArchiveBytes& record(uint64_t size, uint64_t data, uint32_t parent, const std::u16string& name,
        uint32_t recordLength = 556)
    {
        // These fields fill 36 bytes: the size is at offset 8, the data field at 16 and the parent
        // at 32. With 512 bytes of name and 8 closing bytes the record comes to 556. recordLength
        // is only the number written into it; the record itself keeps its full length even when a
        // test claims 8.
        put32(recordLength).put32(0).put64(size).put64(data).put32(0).put32(0).put32(parent);
        // The name field is 256 UTF-16 units, high byte first, with zeros after a shorter name. A
        // name of exactly 256 units leaves no zero to mark its end.
        for (int i = 0; i < 256; ++i) {
            char16_t unit = i < static_cast<int>(name.size()) ? name[static_cast<size_t>(i)] : 0;
            bytes.push_back(static_cast<char>(unit >> 8));
            bytes.push_back(static_cast<char>(unit & 0xFF));
        }
        return put64(0);
    }
    ArchiveBytes& raw(const std::string& more)
    {
        bytes += more;
        return *this;
    }
    ArchiveBytes& put32(uint32_t value)
    {
        // Most significant byte first; the cast keeps the low eight bits of each shifted value.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>(value >> shift));
        return *this;
    }
    ArchiveBytes& put64(uint64_t value)
    {
        put32(static_cast<uint32_t>(value >> 32));
        return put32(static_cast<uint32_t>(value));
    }
};

// The top bit of a record's size field marks a folder. In a compacted archive the bits below it
// count the folder's direct entries, so Skins, which holds Default and Dark.png, gets kFolder | 2.
constexpr uint64_t kFolder = uint64_t(1) << 63;

// Gives each test a temporary folder for its archives and a fixed modification time. The helpers
// split in two: those taking a name work on files in that folder, those taking an archive and a
// path work on entries inside the archive.
class GNFileArchiveTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // mkdtemp writes the chosen name over the X characters, so this must be a modifiable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/gn-archive-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _folder = pattern;
        GNFileArchive::setFixedTimeForTesting(1700000000);
    }
    void TearDown() override
    {
        // The time is set through a static method and so belongs to no single archive; left alone,
        // it would carry over into later tests.
        GNFileArchive::setFixedTimeForTesting(0);
        std::filesystem::remove_all(_folder);
        PoolTest::TearDown();
    }

    GNFilePath* disk(const std::string& name) { return GNFilePath::createWithPosixPath(text(_folder + "/" + name)); }

    // A file that can't be opened gives an empty string, so a missing archive shows up as a wrong
    // size.
    std::string readDisk(const std::string& name)
    {
        std::ifstream in(_folder + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void writeDisk(const std::string& name, const std::string& bytes)
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the caller opens it. Existing content is replaced, so one name can serve
        // many cases.
        std::ofstream(_folder + "/" + name, std::ios::binary) << bytes;
    }

    // Creates the archive file if there is none and keeps the entries of an existing one, which is
    // how a test reopens what it wrote.
    GNFileArchive* writable(const std::string& name)
    {
        GNFileArchive* archive = GNFileArchive::create();
        archive->openForWritingWithFilePath(disk(name));
        return archive;
    }

    // Opens read-only. Unlike GNFileArchive::createWithFilePath, which answers null for a damaged
    // file, openWithFilePath raises, so the cause of a failure isn't lost.
    GNFileArchive* readable(const std::string& name)
    {
        GNFileArchive* archive = GNFileArchive::create();
        archive->openWithFilePath(disk(name));
        return archive;
    }

    // The entry need not exist: the path is also the starting point for creating one.
    static GNFilePath* at(GNFileArchive* archive, const char* path)
    {
        return archive->getFilePathForPosixPath(text(path));
    }

    // Replaces the content of an existing entry and creates the folders on the way to a new one.
    // Exceptions raised by the archive pass through to the caller, which the refusal tests rely
    // on. The ASSERT leaves only this helper, not the test that called it.
    static void store(GNFileArchive* archive, const char* path, const std::string& bytes)
    {
        GNFile* file = at(archive, path)->openFileForWriting();
        ASSERT_NE(file, nullptr);
        file->writeBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
        file->close();
    }

    static std::string load(GNFileArchive* archive, const char* path)
    {
        GNFile* file = at(archive, path)->openFileForReading();
        // A separate answer for a missing file, so that it can't be mistaken for an empty one.
        if (!file)
            return "(none)";
        GNData* data = file->readDataToEnd();
        if (!data || data->getLength() == 0)
            return "";
        return std::string(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
    }

    // Lists depth first: each folder, marked with a closing slash, is followed at once by
    // everything below it, as in "/A/", "/A/kept.txt". The order among siblings is the archive's
    // own, so comparing the lists checks that too.
    static std::vector<std::string> listing(GNFilePath* folder)
    {
        std::vector<std::string> paths;
        GNList* content = folder->getDirectoryContent();
        for (int32_t i = 0; i < content->getCount(); ++i) {
            auto* entry = static_cast<GNFilePath*>(content->getObjectAtIndex(i));
            paths.push_back(textOf(entry->getPosixPath()) + (entry->isDirectory() ? "/" : ""));
            if (entry->isDirectory())
                for (const std::string& below : listing(entry))
                    paths.push_back(below);
        }
        return paths;
    }

    std::string _folder;
};

TEST_F(GNFileArchiveTest, CompactedArchiveHasTheHeaderCountsAndFirstDataPosition)
{
    GNFileArchive* archive = writable("edit.gnfa");
    store(archive, "/Skins/Default/Info.plist", "<plist/>");
    store(archive, "/Read Me.txt", "hello");
    store(archive, "/Skins/Dark.png", "PNG");
    ASSERT_TRUE(archive->writeCompactedToFilePath(disk("packet.gnfa")));

    std::string bytes = readDisk("packet.gnfa");
    // Three files need five records, since the folders Skins and Default have one each: 20 + 2780
    // + 16 = 2816 bytes.
    ASSERT_EQ(bytes.size(), 20u + 556u * 5u + 8u + 5u + 3u);
    EXPECT_EQ(bytes.substr(0, 4), "GNFA");
    EXPECT_EQ(big32(bytes, 4), 20u);
    EXPECT_EQ(big32(bytes, 8), 0u);
    EXPECT_EQ(big32(bytes, 12), 1u);
    EXPECT_EQ(big32(bytes, 16), 5u);
    // Pre-order: Skins (1), Default (2), Info.plist (3), Dark.png (4), Read Me.txt (5).
    struct Record {
        uint64_t size;
        uint64_t data;
        uint32_t parent;
    };
    // Record numbers start at 1, and parent 0 stands for the root. The data begins after the
    // table, at 20 + 5 * 556 = 2800, so the files start at 2800, 2808 and 2811. Folders have no
    // data and keep 0 there.
    const Record expected[] = {
        { kFolder | 2, 0, 0 },
        { kFolder | 1, 0, 1 },
        { 8, 20 + 556 * 5, 2 },
        { 3, 20 + 556 * 5 + 8, 1 },
        { 5, 20 + 556 * 5 + 11, 0 },
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        size_t record = 20 + 556 * i;
        EXPECT_EQ(big32(bytes, record), 556u);
        EXPECT_EQ(big64(bytes, record + 8), expected[i].size);
        EXPECT_EQ(big64(bytes, record + 16), expected[i].data);
        EXPECT_EQ(big32(bytes, record + 32), expected[i].parent);
    }
    // The data follows the order of the records, not of the store calls: "PNG" comes before
    // "hello" although it was stored later.
    EXPECT_EQ(bytes.substr(20 + 556 * 5), "<plist/>PNGhello");

    GNFileArchive* compact = readable("packet.gnfa");
    EXPECT_TRUE(compact->isReadOnly());
    EXPECT_TRUE(compact->isCompact());
    EXPECT_EQ(listing(compact->getRootFilePath()),
        (std::vector<std::string> { "/Skins/", "/Skins/Default/", "/Skins/Default/Info.plist", "/Skins/Dark.png",
            "/Read Me.txt" }));
    EXPECT_EQ(load(compact, "/Skins/Default/Info.plist"), "<plist/>");
    EXPECT_EQ(load(compact, "/Read Me.txt"), "hello");
}

TEST_F(GNFileArchiveTest, CompactionWritesOnlyLiveEntriesRenumbered)
{
    GNFileArchive* archive = writable("edit.gnfa");
    store(archive, "/gone.txt", "deleted soon");
    store(archive, "/A/kept.txt", "kept");
    store(archive, "/B/gone too.txt", "deleted soon");
    EXPECT_TRUE(at(archive, "/gone.txt")->deleteFile());
    EXPECT_TRUE(at(archive, "/B")->deleteDirectory());
    // Deletion leaves the records in the writable archive, so gone.txt, A, kept.txt, B and "gone
    // too.txt" are all still counted. Only the compacted copy comes down to two.
    EXPECT_EQ(archive->getCountOfEntries(), 5);
    ASSERT_TRUE(archive->writeCompactedToFilePath(disk("packet.gnfa")));
    GNFileArchive* compact = readable("packet.gnfa");
    EXPECT_EQ(compact->getCountOfEntries(), 2);
    EXPECT_EQ(listing(compact->getRootFilePath()), (std::vector<std::string> { "/A/", "/A/kept.txt" }));
    std::string bytes = readDisk("packet.gnfa");
    EXPECT_EQ(big32(bytes, 20 + 556 + 32), 1u);  // kept.txt's parent is the new number of A
}

TEST_F(GNFileArchiveTest, HeadersOfOtherLengthsAndVersionsAreRead)
{
    // The announced header length of 24 is made up of the 20 standard bytes and 4 more, and the
    // first record must be looked for after them. With the compact flag at 0, the data field is
    // not a position but the length of the area right behind the record, here 3 bytes.
    writeDisk("24.gnfa", ArchiveBytes().header(24, 7, 0, 1).raw(std::string(4, '\0')).record(3, 3, 0, u"x.txt").raw("abc").bytes);
    GNFileArchive* archive = readable("24.gnfa");
    EXPECT_EQ(archive->getHeaderLength(), 24);
    EXPECT_EQ(archive->getVersion(), 7);
    EXPECT_EQ(load(archive, "/x.txt"), "abc");
}

TEST_F(GNFileArchiveTest, OneOrTwoSlashesNameTheSameTopLevelEntry)
{
    GNFileArchive* archive = writable("a.gnfa");
    store(archive, "/Info.plist", "info");
    GNFilePath* one = at(archive, "/Info.plist");
    GNFilePath* two = at(archive, "//Info.plist");
    EXPECT_TRUE(one->isFile());
    EXPECT_TRUE(two->isFile());
    // Both spellings lead to the same path text, with one slash, so paths can be compared without
    // regard to how they were typed.
    EXPECT_TRUE(one->isEqual(two));
    EXPECT_EQ(textOf(two->getPosixPath()), "/Info.plist");
}

TEST_F(GNFileArchiveTest, NamesAtTheLengthLimitReadBackWhole)
{
    // Fills the name field to its last unit, so the reader has to stop at the field's end without
    // meeting a zero.
    std::u16string longest(256, u'n');
    writeDisk("limit.gnfa", ArchiveBytes().header(20, 0, 0, 1).record(1, 1, 0, longest).raw("z").bytes);
    GNFileArchive* archive = readable("limit.gnfa");
    GNList* content = archive->getRootFilePath()->getDirectoryContent();
    ASSERT_EQ(content->getCount(), 1);
    EXPECT_EQ(static_cast<GNFilePath*>(content->getObjectAtIndex(0))->getLastPathComponent()->getLength(), 256);

    GNFileArchive* edit = writable("edit.gnfa");
    std::string name256(256, 'a');
    store(edit, ("/" + name256).c_str(), "fits");
    EXPECT_EQ(load(edit, ("/" + name256).c_str()), "fits");
    // One unit over the limit must raise and not be cut to 256, where it would become the name
    // stored just above.
    std::string name257(257, 'a');
    Raised raised = raisedBy([&] { store(edit, ("/" + name257).c_str(), "too long"); });
    EXPECT_EQ(raised.name, "GNFileArchiveCannotWriteArchiveException");
}

// A size field of 0 is what deletion leaves behind, as the next test shows, so a stored empty file
// would look like a deleted one. It is refused instead, and the refusal must add no entry and must
// leave an existing one with its old content.
TEST_F(GNFileArchiveTest, EmptyFilesAreRefusedAndNeverVanish)
{
    GNFileArchive* archive = writable("a.gnfa");
    Raised raised = raisedBy([&] { store(archive, "/empty.txt", ""); });
    EXPECT_EQ(raised.name, "GNFileArchiveCannotWriteArchiveException");
    EXPECT_NE(raised.reason.find("empty file /empty.txt"), std::string::npos) << raised.reason;
    EXPECT_FALSE(at(archive, "/empty.txt")->isFile());
    EXPECT_EQ(archive->getCountOfEntries(), 0);

    store(archive, "/kept.txt", "content");
    raised = raisedBy([&] { store(archive, "/kept.txt", ""); });
    EXPECT_EQ(raised.name, "GNFileArchiveCannotWriteArchiveException");
    EXPECT_EQ(load(archive, "/kept.txt"), "content");
    // Saving an empty buffer into an archive reports the failure.
    LogCapture log;
    // Here the refusal comes back as a return value and not as an exception, unlike the direct
    // writes above.
    EXPECT_FALSE(GNData::createWithLength(0)->writeToFilePath(at(archive, "/kept.txt")));
    EXPECT_EQ(load(archive, "/kept.txt"), "content");
}

TEST_F(GNFileArchiveTest, DeletingAFileFreesOnlyItsSizeAndAreasAreReused)
{
    GNFileArchive* archive = writable("a.gnfa");
    store(archive, "/A.bin", std::string(100, 'a'));
    store(archive, "/B.bin", std::string(10, 'b'));
    ASSERT_TRUE(at(archive, "/A.bin")->deleteFile());
    std::string bytes = readDisk("a.gnfa");
    EXPECT_EQ(big64(bytes, 20 + 8), 0u);          // size field of A cleared
    EXPECT_EQ(big64(bytes, 20 + 16), 100u);       // its area stays
    EXPECT_EQ(bytes[20 + 36 + 1], 'A');           // and so does its name

    // B grows past its area: it moves into A's free record and area.
    store(archive, "/B.bin", std::string(50, 'c'));
    // Still two records: B now uses the first one, and its old record with the 10-byte area is
    // free.
    EXPECT_EQ(archive->getCountOfEntries(), 2);
    EXPECT_EQ(load(archive, "/B.bin"), std::string(50, 'c'));
    bytes = readDisk("a.gnfa");
    EXPECT_EQ(big64(bytes, 20 + 8), 50u);
    EXPECT_EQ(bytes[20 + 36 + 1], 'B');
    // The first area starts right after the header and one record, at 576. It is still 100 bytes
    // long although B uses only 50 of them.
    EXPECT_EQ(bytes.substr(20 + 556, 50), std::string(50, 'c'));

    // Larger than every free area: a new record is appended.
    store(archive, "/B.bin", std::string(500, 'd'));
    // 500 bytes fit neither the area of 100 nor the one of 10, so a third record is added at the
    // end.
    EXPECT_EQ(archive->getCountOfEntries(), 3);
    EXPECT_EQ(load(archive, "/B.bin"), std::string(500, 'd'));
    // A shorter file keeps its area.
    store(archive, "/B.bin", "short");
    EXPECT_EQ(archive->getCountOfEntries(), 3);
    // Three records with areas of 100, 10 and 500 bytes make 2298 bytes. Areas never shrink here:
    // "short" uses 5 bytes of the last one and the file keeps its size.
    EXPECT_EQ(readDisk("a.gnfa").size(), 20u + 556 + 100 + 556 + 10 + 556 + 500);

    // Closed before the same file is opened a second time. The reopened archive must tell live
    // from free records by what is on disk alone, and list only B.
    archive->close();
    GNFileArchive* again = writable("a.gnfa");
    EXPECT_EQ(load(again, "/B.bin"), "short");
    EXPECT_EQ(listing(again->getRootFilePath()), (std::vector<std::string> { "/B.bin" }));
}

TEST_F(GNFileArchiveTest, ReadsCutAtTheEndOfAnEntryDeliverWhatIsLeft)
{
    GNFileArchive* archive = writable("a.gnfa");
    std::string content;
    for (int i = 0; i < 200; ++i)
        content.push_back(static_cast<char>('A' + i % 26));
    store(archive, "/data.bin", content);
    // In the compacted file these bytes lie directly behind data.bin, so a read running past its
    // end would deliver them.
    store(archive, "/next.bin", "NEXT");
    ASSERT_TRUE(archive->writeCompactedToFilePath(disk("c.gnfa")));
    struct Case {
        const char* what;
        GNFileArchive* archive;
    };
    const Case cases[] = { { "in memory (writable)", archive }, { "streaming (read-only)", readable("c.gnfa") } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNFile* file = at(c.archive, "/data.bin")->openFileForReading();
        ASSERT_NE(file, nullptr);
        // 10 of the 200 bytes are left after position 190, while the read asks for 100. The length
        // is passed both ways: the wanted count goes in, the delivered count comes out.
        file->setPosition(190);
        char buffer[100] = {};
        int64_t length = 100;
        bool whole = file->readBytes(buffer, &length);
        EXPECT_EQ(length, 10);
        EXPECT_EQ(std::string(buffer, 10), content.substr(190));
        // Only the read-only archive is held to reporting the shortened read as false. At the very
        // end both kinds must answer false with a length of 0.
        if (c.archive->isReadOnly()) {
            EXPECT_FALSE(whole);
        }
        length = 100;
        EXPECT_FALSE(file->readBytes(buffer, &length));
        EXPECT_EQ(length, 0);
    }
}

// Each open file keeps a position of its own. The first reads bytes 0 to 3, the second 0 and 1,
// and the first must then go on at 4. The length is set again before every call because the call
// overwrites it.
TEST_F(GNFileArchiveTest, TwoReadersOfOneEntryReadIndependently)
{
    GNFileArchive* edit = writable("a.gnfa");
    store(edit, "/Info.plist", "0123456789");
    ASSERT_TRUE(edit->writeCompactedToFilePath(disk("c.gnfa")));
    GNFileArchive* archive = readable("c.gnfa");
    GNFile* first = at(archive, "/Info.plist")->openFileForReading();
    GNFile* second = at(archive, "/Info.plist")->openFileForReading();
    char a[4] = {};
    char b[4] = {};
    int64_t length = 4;
    EXPECT_TRUE(first->readBytes(a, &length));
    length = 2;
    EXPECT_TRUE(second->readBytes(b, &length));
    length = 4;
    EXPECT_TRUE(first->readBytes(a, &length));
    EXPECT_EQ(std::string(a, 4), "4567");
    EXPECT_EQ(std::string(b, 2), "01");
}

TEST_F(GNFileArchiveTest, ReadsEntriesFromManyThreadsAtOnce)
{
    GNFileArchive* edit = writable("a.gnfa");
    // Each entry is 3000 bytes of a letter of its own, so a read that lands in another thread's
    // entry shows up as a wrong letter. Thirty reads of 100 bytes use it up exactly.
    for (int i = 0; i < 8; ++i)
        store(edit, ("/file" + std::to_string(i)).c_str(), std::string(3000, static_cast<char>('a' + i)));
    ASSERT_TRUE(edit->writeCompactedToFilePath(disk("c.gnfa")));
    GNFileArchive* archive = readable("c.gnfa");
    std::vector<GNFile*> files;
    for (int i = 0; i < 8; ++i)
        files.push_back(at(archive, ("/file" + std::to_string(i)).c_str())->openFileForReading());
    // Each thread writes only its own element, so the counters need no lock.
    std::vector<int> good(8, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop goes on changing its variable while the
        // threads run.
        threads.emplace_back([&, i] {
            // What a read autoreleases goes with the thread's own pool.
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            char buffer[100];
            for (int chunk = 0; chunk < 30; ++chunk) {
                int64_t length = 100;
                if (files[static_cast<size_t>(i)]->readBytes(buffer, &length)
                    && std::string(buffer, 100) == std::string(100, static_cast<char>('a' + i)))
                    ++good[static_cast<size_t>(i)];
            }
        });
    }
    // The counters may be read only after every thread has ended.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(good, std::vector<int>(8, 30));
}

TEST_F(GNFileArchiveTest, AppendingContinuesAfterTheLastByteAndMovesTheEntryWhenItMustGrow)
{
    GNFileArchive* archive = writable("a.gnfa");
    store(archive, "/log.txt", "first");
    store(archive, "/other.txt", "other");
    GNFile* file = at(archive, "/log.txt")->openFileForAppending();
    ASSERT_NE(file, nullptr);
    file->writeBytes(" second", 7);
    file->close();
    EXPECT_EQ(load(archive, "/log.txt"), "first second");
    // The 12 bytes no longer fit the area of 5, and other.txt lies behind it, so the entry moves
    // to a new third record. Its first record stays in the count as a free one, and log.txt is now
    // listed after other.txt.
    EXPECT_EQ(archive->getCountOfEntries(), 3);
    EXPECT_EQ(listing(archive->getRootFilePath()), (std::vector<std::string> { "/other.txt", "/log.txt" }));
}

TEST_F(GNFileArchiveTest, PathsResolveWhenTheirEntryExistsAndForgetItWhenDeleted)
{
    GNFileArchive* archive = writable("a.gnfa");
    GNFilePath* path = at(archive, "/Songs/Take.arr");
    EXPECT_FALSE(path->isFile());
    EXPECT_FALSE(path->isDirectory());
    // A path without an entry answers with an empty list and a size of 0, not with null or an
    // exception.
    EXPECT_EQ(path->getDirectoryContent()->getCount(), 0);
    EXPECT_EQ(path->getFileSize(), 0);
    // The same path object, made before the entry existed, creates the file together with its
    // folder and finds it afterwards. No new path has to be asked for.
    GNFile* file = path->openFileForWriting();
    file->writeBytes("take", 4);
    file->close();
    EXPECT_TRUE(path->isFile());
    EXPECT_EQ(path->getFileSize(), 4);
    // The date is the fixed time that SetUp hands to the archive class.
    ASSERT_NE(path->getModificationDate(), nullptr);
    EXPECT_EQ(path->getModificationDate()->getSecondsSince1970(), 1700000000);

    EXPECT_TRUE(path->deleteFile());
    EXPECT_FALSE(path->isFile());
    EXPECT_EQ(textOf(path->getPosixPath()), "/Songs/Take.arr");
    EXPECT_TRUE(path->deleteFile());  // already gone: nothing to do

    GNFilePath* folder = at(archive, "/Songs");
    EXPECT_EQ(textOf(folder->getDirectory()->getPosixPath()), "/");
    // The root is the top: it has no folder above it, so null ends a walk upwards.
    EXPECT_EQ(folder->getDirectory()->getDirectory(), nullptr);
    // The type is added unless the name already ends in it after a dot, in whatever case. "Take"
    // becomes Take.wav and "Take.WAV" stays, but "Takewav" has no dot and becomes Takewav.wav.
    EXPECT_EQ(textOf(folder->getPathToFileWithNameAndType(text("Take"), text("wav"))->getPosixPath()),
        "/Songs/Take.wav");
    EXPECT_EQ(textOf(folder->getPathToFileWithNameAndType(text("Take.WAV"), text("wav"))->getPosixPath()),
        "/Songs/Take.WAV");
    EXPECT_EQ(textOf(folder->getPathToFileWithNameAndType(text("Takewav"), text("wav"))->getPosixPath()),
        "/Songs/Takewav.wav");
}

TEST_F(GNFileArchiveTest, ArchivePathsNeverLeaveTheirArchive)
{
    GNFileArchive* archive = writable("a.gnfa");
    store(archive, "/A/B/c.txt", "c");
    GNFilePath* b = at(archive, "/A/B");
    // From /A/B two steps up reach the root, and the third would leave the archive, so there is no
    // path to return.
    EXPECT_EQ(b->getPathForRelativePath(text("../../../etc/passwd")), nullptr);
    // Steps that stay inside are worked out normally: up to /A, down to B, "." changes nothing,
    // and the result is /A/B/c.txt.
    GNFilePath* c = b->getPathForRelativePath(text("../B/./c.txt"));
    ASSERT_NE(dynamic_cast<GNFileArchiveFilePath*>(c), nullptr);
    EXPECT_TRUE(c->isFile());
    // "." and ".." are no names of entries.
    EXPECT_FALSE(at(archive, "/A/..")->isDirectory());
    EXPECT_FALSE(at(archive, "/..")->createDirectory());
    Raised raised = raisedBy([&] { store(archive, "/A/..", "x"); });
    EXPECT_EQ(raised.name, "GNFileArchiveCannotWriteArchiveException");
}

TEST_F(GNFileArchiveTest, ReadOnlyArchivesRefuseChanges)
{
    GNFileArchive* edit = writable("a.gnfa");
    store(edit, "/x.txt", "x");
    ASSERT_TRUE(edit->writeCompactedToFilePath(disk("c.gnfa")));
    GNFileArchive* archive = readable("c.gnfa");
    LogCapture log;
    EXPECT_FALSE(at(archive, "/x.txt")->deleteFile());
    EXPECT_FALSE(at(archive, "/New")->createDirectory());
    EXPECT_FALSE(archive->getRootFilePath()->deleteDirectory());
    EXPECT_EQ(at(archive, "/y.txt")->openFileForWriting(), nullptr);
    // One message for each of the four refused changes above. The capture has to exist before the
    // first of them.
    EXPECT_EQ(log.count("Archive is readonly"), 4);
    EXPECT_EQ(load(archive, "/x.txt"), "x");
}

// One damaged archive, with the name of the exception that opening it must raise.
struct HostileCase {
    const char* what;
    std::string bytes;
    const char* exception;
};

TEST_F(GNFileArchiveTest, DamagedAndHostileArchivesGiveErrors)
{
    // The pattern the damaged cases depart from. The compact flag is 1, so the data field is a
    // position: 20 + 556 = 576. Two cases cut this archive short, and the test ends by opening it
    // whole, which shows that the builder's output is readable when nothing is wrong with it.
    std::string valid = ArchiveBytes().header(20, 0, 1, 1).record(3, 576, 0, u"a").raw("abc").bytes;
    // Faults in the header count as an unsupported format, faults in the records or their data as
    // corruption. The overlapping case has two records, so data starts at 20 + 2 * 556 = 1132: the
    // first file covers 1132 to 1141 and the second starts at 1137. In the cases with compact flag
    // 0 the data field is an area length, which must hold the size and end within the file.
    const HostileCase cases[] = {
        { "shorter than a header", "GNFA\0\0\0", "GNFileArchiveFormatNotSupportedException" },
        { "wrong magic", ArchiveBytes().header(20, 0, 1, 0).bytes.replace(0, 4, "GNFB"),
            "GNFileArchiveFormatNotSupportedException" },
        { "header length below 20", ArchiveBytes().header(19, 0, 1, 0).bytes,
            "GNFileArchiveFormatNotSupportedException" },
        { "huge count, record cut short", ArchiveBytes().header(20, 0, 1, 0xFFFFFFFF).record(1, 576, 0, u"a").raw("q").bytes,
            "GNFileArchiveIsCorruptedException" },
        { "first record beyond the file", ArchiveBytes().header(100000, 0, 0, 1).bytes,
            "GNFileArchiveFormatNotSupportedException" },
        { "truncated record", valid.substr(0, 300), "GNFileArchiveIsCorruptedException" },
        { "truncated data", valid.substr(0, valid.size() - 1), "GNFileArchiveIsCorruptedException" },
        { "parent cycle",
            ArchiveBytes().header(20, 0, 1, 2).record(kFolder, 0, 2, u"A").record(kFolder, 0, 1, u"B").bytes,
            "GNFileArchiveIsCorruptedException" },
        { "own parent", ArchiveBytes().header(20, 0, 1, 1).record(kFolder, 0, 1, u"A").bytes,
            "GNFileArchiveIsCorruptedException" },
        { "parent out of range", ArchiveBytes().header(20, 0, 1, 1).record(1, 576, 7, u"a").raw("x").bytes,
            "GNFileArchiveIsCorruptedException" },
        { "overlapping areas",
            ArchiveBytes().header(20, 0, 1, 2).record(10, 1132, 0, u"a").record(10, 1137, 0, u"b").raw("0123456789ABCDE").bytes,
            "GNFileArchiveIsCorruptedException" },
        { "data inside the table", ArchiveBytes().header(20, 0, 1, 1).record(4, 4, 0, u"a").raw("wxyz").bytes,
            "GNFileArchiveIsCorruptedException" },
        { "size larger than the area", ArchiveBytes().header(20, 0, 0, 1).record(1000, 3, 0, u"a").raw("abc").bytes,
            "GNFileArchiveIsCorruptedException" },
        { "area beyond the file", ArchiveBytes().header(20, 0, 0, 1).record(3, 1 << 30, 0, u"a").raw("abc").bytes,
            "GNFileArchiveIsCorruptedException" },
        { "record shorter than 556", ArchiveBytes().header(20, 0, 0, 1).record(1, 1, 0, u"a", 8).raw("a").bytes,
            "GNFileArchiveIsCorruptedException" },
        { "name \"..\"", ArchiveBytes().header(20, 0, 1, 1).record(1, 576, 0, u"..").raw("x").bytes,
            "GNFileArchiveIsCorruptedException" },
        { "name with a slash", ArchiveBytes().header(20, 0, 1, 1).record(1, 576, 0, u"a/b").raw("x").bytes,
            "GNFileArchiveIsCorruptedException" },
        { "name with a backslash", ArchiveBytes().header(20, 0, 1, 1).record(1, 576, 0, u"..\\x").raw("x").bytes,
            "GNFileArchiveIsCorruptedException" },
        { "empty name of a live file", ArchiveBytes().header(20, 0, 1, 1).record(1, 576, 0, u"").raw("x").bytes,
            "GNFileArchiveIsCorruptedException" },
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeDisk("hostile.gnfa", c.bytes);
        GNFileArchive* archive = GNFileArchive::create();
        // Both ways of opening are tried on the same bytes: openWithFilePath raises the named
        // exception, createWithFilePath answers null.
        Raised raised = raisedBy([&] { archive->openWithFilePath(disk("hostile.gnfa")); });
        EXPECT_EQ(raised.name, c.exception);
        EXPECT_EQ(GNFileArchive::createWithFilePath(disk("hostile.gnfa")), nullptr);
    }
    writeDisk("valid.gnfa", valid);
    GNFileArchive* archive = readable("valid.gnfa");
    EXPECT_EQ(load(archive, "/a"), "abc");
}

TEST_F(GNFileArchiveTest, FoldersNestAtMostTheirLimit)
{
    ArchiveBytes deep;
    // One folder more than the limit allows, each inside the one before.
    const uint32_t count = GNFileArchive::kMaximumDepth + 1;
    deep.header(20, 0, 1, count);
    // Records are numbered from 1, so the record written in round i has number i + 1 and names its
    // predecessor i as parent. The first gets 0, the root.
    for (uint32_t i = 0; i < count; ++i)
        deep.record(kFolder | 1, 0, i, u"d");
    writeDisk("deep.gnfa", deep.bytes);
    GNFileArchive* archive = GNFileArchive::create();
    Raised raised = raisedBy([&] { archive->openWithFilePath(disk("deep.gnfa")); });
    EXPECT_EQ(raised.name, "GNFileArchiveIsCorruptedException");
}

} // namespace

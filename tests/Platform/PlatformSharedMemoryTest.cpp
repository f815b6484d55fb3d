/*
 * Exercises named shared memory blocks, process markers, and the mutexes and events placed inside
 * such blocks, within one process and between two. The cross-process tests start a child by name
 * and steer it in two ways: lines of text settle the order of start-up, and the marker, mutex or
 * events carry the behaviour under test. For mutexes and events the parent first builds a
 * SharedControl in a new block, and the child then opens that block by its name. The parent reads
 * the child's first line before it checks anything the child has done.
 */
#include "Platform/PlatformProcessMarker.h"
#include "Platform/PlatformSanitizer.h"
#include "Platform/PlatformSharedEvent.h"
#include "Platform/PlatformSharedMemory.h"
#include "Platform/PlatformSharedMutex.h"
#include "Platform/PlatformThread.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the cross-process cases share: a mutex and two events at the start of
// a named block.
struct SharedControl {
    PlatformSharedMutex mutex;
    PlatformSharedEvent toChild;
    PlatformSharedEvent toParent;
};

// Only the creating side may run this: the child opens the block and casts, since constructing the
// control again would overwrite a lock or signal in use. A failed create comes back as null, which
// callers must check before controlOf.
std::unique_ptr<PlatformSharedMemory> createControl(const std::string& name)
{
    std::unique_ptr<PlatformSharedMemory> memory(PlatformSharedMemory::create(name, sizeof(SharedControl)));
    if (memory) {
        // Placement new builds the control in the mapped bytes themselves, so the pointer owns
        // nothing and must not be deleted. The mutex needs its initialise call before anyone locks
        // it; the events are ready once constructed.
        auto* control = new (memory->getBytes()) SharedControl();
        control->mutex.initialise();
    }
    return memory;
}

// Holds only for a block in which createControl has run. The pointer is good as long as the
// mapping, so callers keep the memory object alive while they use it.
SharedControl* controlOf(PlatformSharedMemory* memory)
{
    return static_cast<SharedControl*>(memory->getBytes());
}

} // namespace

// --- Named blocks ------------------------------------------------------------

TEST(PlatformSharedMemory, TwoMappingsOfOneNameShareTheirBytes)
{
    UserFoldersScope folders;
    std::string name = UserFoldersScope::uniqueName("block");
    std::unique_ptr<PlatformSharedMemory> created(PlatformSharedMemory::create(name, 4096));
    ASSERT_TRUE(created);
    std::unique_ptr<PlatformSharedMemory> opened(PlatformSharedMemory::open(name, 4096));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->getSize(), 4096u);
    // Byte 4095 is the last of the 4096, so this also shows that the whole block is mapped.
    EXPECT_EQ(static_cast<unsigned char*>(opened->getBytes())[4095], 0);  // zero-filled
    // Seven bytes are the six letters and the closing zero that the string comparison needs.
    memcpy(created->getBytes(), "shared", 7);
    EXPECT_STREQ(static_cast<const char*>(opened->getBytes()), "shared");

    PlatformSharedMemory::Status status;
    // A taken name fails whatever the size: asking for 64 bytes does not hand back the existing
    // block of 4096.
    EXPECT_EQ(PlatformSharedMemory::create(name, 64, &status), nullptr);
    EXPECT_EQ(status, PlatformSharedMemory::Status::Exists);
    // Removal takes away the name, not the memory, so a later open finds nothing even with a
    // minimum of one byte.
    EXPECT_TRUE(PlatformSharedMemory::remove(name));
    EXPECT_EQ(PlatformSharedMemory::open(name, 1, &status), nullptr);
    EXPECT_EQ(status, PlatformSharedMemory::Status::Missing);
    // Mappings made before the removal keep working.
    EXPECT_STREQ(static_cast<const char*>(opened->getBytes()), "shared");
}

TEST(PlatformSharedMemory, BlocksArePrivateToTheUserWhateverTheUmask)
{
    UserFoldersScope folders;
    std::string name = UserFoldersScope::uniqueName("private");
    // A mask of 0 strips no bits, so the file shows the very mode that create asked for. The mask
    // belongs to the whole process and is put back before the first assertion, because a failed
    // ASSERT leaves the test at once and later tests would inherit it.
    mode_t oldMask = umask(0);
    std::unique_ptr<PlatformSharedMemory> created(PlatformSharedMemory::create(name, 64));
    umask(oldMask);
    ASSERT_TRUE(created);
    std::string systemName = PlatformSharedMemory::getSystemName(name);
    // Searching backwards from position 0 can match only at the start, so 0 means that the prefix
    // is there.
    EXPECT_EQ(systemName.rfind("/orvo." + std::to_string(geteuid()) + ".", 0), 0u) << systemName;
    struct stat info;
    // Linux shows shared memory objects as files in /dev/shm; the system name brings its own
    // leading slash.
    ASSERT_EQ(stat(("/dev/shm" + systemName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    PlatformSharedMemory::remove(name);
}

TEST(PlatformSharedMemory, TheNamespaceKeepsBlocksOfOneNameApart)
{
    UserFoldersScope folders;
    // A fixed name, as the expected system names are spelled out from it; its letters and dot pass
    // through the encoding unchanged.
    const std::string name = "Same.NameInTwoNamespaces";
    const std::string base = "/orvo." + std::to_string(geteuid()) + ".";
    struct Case {
        const char* what;
        const char* space;
        std::string systemName;
    };
    // A namespace that does not qualify is ignored, not reported: the last value has 33
    // characters, one too many, and gives the same system name as no namespace at all.
    const Case cases[] = {
        { "letters and digits go before the name", "abc123", base + "abc123+" + name },
        { "none", nullptr, base + name },
        { "a separator would let one name reach another", "a.b", base + name },
        { "a slash is never taken", "a/b", base + name },
        { "longer than 32", "abcdefghijabcdefghijabcdefghijabc", base + name },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The value changes with each case within one process, so getSystemName cannot keep the
        // first one it reads.
        ScopedEnvironment environment({ { "GN_SHARED_MEMORY_NAMESPACE", c.space } });
        EXPECT_EQ(PlatformSharedMemory::getSystemName(name), c.systemName);
    }
    {
        // A name that begins like a namespace is not one.
        ScopedEnvironment environment({ { "GN_SHARED_MEMORY_NAMESPACE", nullptr } });
        // The namespace ends in '+', while the dot in this name stays a dot, so the two system
        // names differ.
        EXPECT_NE(PlatformSharedMemory::getSystemName("abc123." + name), base + "abc123+" + name);
    }
    // One name, two namespaces: two blocks.
    std::unique_ptr<PlatformSharedMemory> first;
    {
        ScopedEnvironment environment({ { "GN_SHARED_MEMORY_NAMESPACE", "first" } });
        // The block outlives this scope, so it still exists when the second namespace looks for
        // the same name and finds it missing.
        first.reset(PlatformSharedMemory::create(name, 64));
        ASSERT_TRUE(first);
    }
    {
        ScopedEnvironment environment({ { "GN_SHARED_MEMORY_NAMESPACE", "second" } });
        PlatformSharedMemory::Status status;
        EXPECT_EQ(PlatformSharedMemory::open(name, 1, &status), nullptr);
        EXPECT_EQ(status, PlatformSharedMemory::Status::Missing);
        std::unique_ptr<PlatformSharedMemory> second(PlatformSharedMemory::create(name, 64));
        EXPECT_TRUE(second);
        // Removal goes by the namespace in force, so each block is removed while its own is set:
        // "second" here, "first" at the end.
        PlatformSharedMemory::remove(name);
    }
    ScopedEnvironment environment({ { "GN_SHARED_MEMORY_NAMESPACE", "first" } });
    PlatformSharedMemory::remove(name);
}

TEST(PlatformSharedMemory, OpeningRefusesBlocksOthersCouldReachOrTooSmall)
{
    UserFoldersScope folders;
    struct Case {
        const char* what;
        mode_t mode;
        bool otherOwner;
        size_t minimumSize;
    };
    // Each case breaks one condition and keeps the others: the last asks for 65 bytes of a 64-byte
    // block that is otherwise in order. The expected status is Refused, which tells a block that
    // exists from one that is Missing.
    const Case cases[] = {
        { "readable by others", 0644, false, 1 },
        { "writable by the group", 0620, false, 1 },
        { "owned by another user", 0600, true, 1 },
        { "smaller than asked for", 0600, false, 65 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && geteuid() != 0) {
            // Only root can hand a block to another user.
            continue;
        }
        std::string name = UserFoldersScope::uniqueName("refused");
        std::string systemName = PlatformSharedMemory::getSystemName(name);
        // Made with the system call, because create would give the block the private mode and
        // owner that these cases must break.
        int fd = shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 64), 0);
        // The mode given to shm_open passes through the umask, that of fchmod does not: under a
        // mask of 022 the group's write bit in 0620 would otherwise be lost and the case would
        // test nothing.
        ASSERT_EQ(fchmod(fd, c.mode), 0);
        if (c.otherOwner) {
            // This runs as root, whom permission bits do not stop, so the refusal has to come from
            // a look at the owner.
            ASSERT_EQ(fchown(fd, 65534, 65534), 0);
        }
        close(fd);
        PlatformSharedMemory::Status status;
        EXPECT_EQ(PlatformSharedMemory::open(name, c.minimumSize, &status), nullptr);
        EXPECT_EQ(status, PlatformSharedMemory::Status::Refused);
        shm_unlink(systemName.c_str());
    }
}

TEST(PlatformSharedMemory, NamesAreEncodedIntoSafeUniqueFileNames)
{
    struct Case {
        const char* what;
        // A std::string, so that a case can hold a zero byte: built with the length 3, "a\0b"
        // keeps all three bytes.
        std::string name;
        std::string encoded;
    };
    // An escaped byte becomes '%' and two capital hex digits: '/' is 0x2F and turns into "%2F". A
    // dot is escaped only in first place, so the two in "a/../b" stay.
    const Case cases[] = {
        { "letters, digits, _ - . stay", "MFport_1-a.b", "MFport_1-a.b" },
        { "a slash cannot reach another folder", "a/../b", "a%2F..%2Fb" },
        { "a leading dot is escaped", ".x", "%2Ex" },
        { "spaces and high bytes", "a b\xE9", "a%20b%E9" },
        { "a zero byte", std::string("a\0b", 3), "a%00b" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlatformSharedMemory::encodeName(c.name), c.encoded);
    }
    // The two names differ only in their last byte, so simply cutting them to the limit would make
    // them equal; the shortened form must depend on the whole name.
    std::string longName(257, 'x');
    std::string otherLongName = longName;
    otherLongName.back() = 'y';
    std::string encoded = PlatformSharedMemory::encodeName(longName);
    EXPECT_LE(encoded.size(), 160u);
    EXPECT_NE(encoded, PlatformSharedMemory::encodeName(otherLongName));
    // At three characters each, 200 slashes would need 600, so the limit of 160 applies to the
    // encoded text and not to the name.
    std::string escapedLong(200, '/');
    std::string encodedEscapes = PlatformSharedMemory::encodeName(escapedLong);
    EXPECT_LE(encodedEscapes.size(), 160u);
    EXPECT_EQ(encodedEscapes.find('/'), std::string::npos);
}

// --- Markers -----------------------------------------------------------------

TEST(PlatformProcessMarker, ExclusiveMarkersHaveOneHolderAndSharedOnesMany)
{
    UserFoldersScope folders;
    std::string name = UserFoldersScope::uniqueName("marker");
    EXPECT_FALSE(PlatformProcessMarker::isHeld(name));
    std::unique_ptr<PlatformProcessMarker> exclusive(PlatformProcessMarker::acquire(name, true));
    ASSERT_TRUE(exclusive);
    EXPECT_TRUE(PlatformProcessMarker::isHeld(name));
    // Both refusals happen inside the process that holds the marker. A lock owned by the process
    // as a whole, such as a POSIX record lock, would grant them.
    EXPECT_EQ(PlatformProcessMarker::acquire(name, true), nullptr);
    EXPECT_EQ(PlatformProcessMarker::acquire(name, false), nullptr);
    exclusive.reset();
    EXPECT_FALSE(PlatformProcessMarker::isHeld(name));

    std::unique_ptr<PlatformProcessMarker> first(PlatformProcessMarker::acquire(name, false));
    std::unique_ptr<PlatformProcessMarker> second(PlatformProcessMarker::acquire(name, false));
    EXPECT_TRUE(first && second);
    // One shared holder is enough to keep an exclusive one out, and the marker counts as held
    // until the last of them goes.
    EXPECT_EQ(PlatformProcessMarker::acquire(name, true), nullptr);
    first.reset();
    EXPECT_TRUE(PlatformProcessMarker::isHeld(name));
    second.reset();
    EXPECT_FALSE(PlatformProcessMarker::isHeld(name));

    std::string path = PlatformProcessMarker::getPath(name);
    EXPECT_EQ(path.rfind(folders.getRuntimeHome() + "/orvo/", 0), 0u) << path;
    struct stat info;
    // The file is still there though nobody holds the marker, so its existence says nothing;
    // isHeld is the question to ask.
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((folders.getRuntimeHome() + "/orvo").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

GN_TEST_CHILD(HoldMarker)
{
    // The marker lives as long as this variable, so the blocking read below is what keeps it held.
    std::unique_ptr<PlatformProcessMarker> marker(PlatformProcessMarker::acquire(arguments.at(0), true));
    sendLineToParent(marker ? "held" : "refused");
    readLineFromParent();  // until killed
    return 0;
}

TEST(PlatformProcessMarker, AMarkerVanishesWithItsProcess)
{
    UserFoldersScope folders;
    std::string name = UserFoldersScope::uniqueName("owner");
    TestChildProcess child("HoldMarker", { name });
    ASSERT_TRUE(child.isStarted());
    ASSERT_EQ(child.readLine(), "held");
    EXPECT_TRUE(PlatformProcessMarker::isHeld(name));
    EXPECT_EQ(PlatformProcessMarker::acquire(name, true), nullptr);
    // SIGKILL runs no destructors, so the release has to come from the system. The wait must come
    // before isHeld, as the child may still be ending; it answers the negated signal number for a
    // killed child.
    child.kill(SIGKILL);
    EXPECT_EQ(child.wait(), -SIGKILL);
    EXPECT_FALSE(PlatformProcessMarker::isHeld(name));
    std::unique_ptr<PlatformProcessMarker> taken(PlatformProcessMarker::acquire(name, true));
    EXPECT_TRUE(taken);
}

// --- Mutexes and events across processes -----------------------------------

GN_TEST_CHILD(LockSharedMutex)
{
    // The exit codes 2 and 3 tell a failed open from a failed lock.
    std::unique_ptr<PlatformSharedMemory> memory(PlatformSharedMemory::open(arguments.at(0), sizeof(SharedControl)));
    if (!memory)
        return 2;
    if (!controlOf(memory.get())->mutex.lock(-1))
        return 3;
    sendLineToParent("locked");
    readLineFromParent();  // holds the mutex until killed
    return 0;
}

TEST(PlatformSharedMutex, AMutexWhoseOwnerDiedGoesToTheNextLocker)
{
#if GN_THREAD_SANITIZER
    GTEST_SKIP() << "ThreadSanitizer does not follow a lock taken over from a dead process";
#endif
    UserFoldersScope folders;
    std::string name = UserFoldersScope::uniqueName("mutex");
    std::unique_ptr<PlatformSharedMemory> memory = createControl(name);
    ASSERT_TRUE(memory);
    SharedControl* control = controlOf(memory.get());
    TestChildProcess child("LockSharedMutex", { name });
    ASSERT_EQ(child.readLine(), "locked");
    // The child has already said "locked", so neither attempt can find the mutex free by chance.
    EXPECT_FALSE(control->mutex.lock(20));
    EXPECT_FALSE(control->mutex.tryLock());
    child.kill(SIGKILL);
    EXPECT_EQ(child.wait(), -SIGKILL);
    // Taking over from a dead owner answers true like any other lock, and the new owner unlocks as
    // usual.
    EXPECT_TRUE(control->mutex.lock(5000));
    EXPECT_TRUE(control->mutex.unlock());
    // Still a working mutex afterwards.
    EXPECT_TRUE(control->mutex.tryLock());
    EXPECT_TRUE(control->mutex.unlock());
    PlatformSharedMemory::remove(name);
}

TEST(PlatformSharedMutex, TheOwnerMayLockAgainAndOtherThreadsWait)
{
    UserFoldersScope folders;
    std::string name = UserFoldersScope::uniqueName("reentrant");
    std::unique_ptr<PlatformSharedMemory> memory = createControl(name);
    ASSERT_TRUE(memory);
    PlatformSharedMutex& mutex = controlOf(memory.get())->mutex;
    ASSERT_TRUE(mutex.lock(-1));
    // Locks by the owner are counted: after this one the mutex needs two unlocks before another
    // thread can have it.
    EXPECT_TRUE(mutex.lock(0));
    struct Shared {
        PlatformSharedMutex* mutex;
        // Both flags start as the opposite of what their first check expects, so a thread that
        // never ran shows up as a failure.
        bool lockedWhileHeld = true;
        bool lockedOnceFree = false;
    } shared { &mutex };
    // The attempt needs a thread of its own, as the owner's would succeed. The result goes through
    // a pointer because ASSERT works only in a function that returns void.
    auto lockFromAnotherThread = [](Shared& shared, bool* result) {
        struct Call {
            Shared* shared;
            bool* result;
        } call { &shared, result };
        PlatformThread* thread = nullptr;
        ASSERT_TRUE(PlatformThread::start(
            [](void* argument) {
                auto* c = static_cast<Call*>(argument);
                *c->result = c->shared->mutex->tryLock();
                if (*c->result)
                    c->shared->mutex->unlock();
            },
            &call, &thread, nullptr));
        // The thread reads call from this stack frame, so the join must come before the return.
        thread->join();
        delete thread;
    };
    lockFromAnotherThread(shared, &shared.lockedWhileHeld);
    EXPECT_FALSE(shared.lockedWhileHeld);
    EXPECT_TRUE(mutex.unlock());
    lockFromAnotherThread(shared, &shared.lockedWhileHeld);
    EXPECT_FALSE(shared.lockedWhileHeld);  // locked twice, unlocked once
    EXPECT_TRUE(mutex.unlock());
    lockFromAnotherThread(shared, &shared.lockedOnceFree);
    EXPECT_TRUE(shared.lockedOnceFree);
    PlatformSharedMemory::remove(name);
}

TEST(PlatformSharedEvent, ASignalReleasesOneWaitAndResets)
{
    PlatformSharedEvent event;
    EXPECT_FALSE(event.wait(0));
    event.signal();
    // Signals are not counted: a second one before any wait changes nothing.
    event.signal();
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));  // two signals, one release
    event.signal();
    event.reset();
    EXPECT_FALSE(event.wait(0));
    EXPECT_FALSE(event.wait(10));
}

GN_TEST_CHILD(AnswerEvents)
{
    std::unique_ptr<PlatformSharedMemory> memory(PlatformSharedMemory::open(arguments.at(0), sizeof(SharedControl)));
    if (!memory)
        return 2;
    SharedControl* control = controlOf(memory.get());
    sendLineToParent("ready");
    // The number of rounds must match the parent's loop: with fewer here the parent's wait would
    // time out, with more the child would wait for a signal that never comes.
    for (int round = 0; round < 3; ++round) {
        if (!control->toChild.wait(-1))
            return 3;
        control->toParent.signal();
    }
    return 0;
}

TEST(PlatformSharedEvent, EventsWakeWaitersInAnotherProcess)
{
    UserFoldersScope folders;
    std::string name = UserFoldersScope::uniqueName("events");
    std::unique_ptr<PlatformSharedMemory> memory = createControl(name);
    ASSERT_TRUE(memory);
    SharedControl* control = controlOf(memory.get());
    TestChildProcess child("AnswerEvents", { name });
    ASSERT_EQ(child.readLine(), "ready");
    for (int round = 0; round < 3; ++round) {
        // Each direction has its own event; with a single one, the parent's wait could use up the
        // signal it had just given.
        control->toChild.signal();
        // The limit turns a lost wake-up into a failure instead of a hang.
        EXPECT_TRUE(control->toParent.wait(10000)) << round;
    }
    EXPECT_EQ(child.wait(), 0);
    PlatformSharedMemory::remove(name);
}

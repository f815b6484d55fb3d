/*
 * Owns both ends of an anonymous pipe and reads it either directly or through a background thread.
 * The thread appends what arrives to a buffer under a lock, and readData then takes the whole
 * buffer instead of touching the descriptor. A second, private pipe wakes the thread so that it
 * can be joined before the state it uses goes away.
 */
#include "GNFoundation/GNPipe.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLock.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformProcess.h"

#include <cerrno>

GN_DEFINE_CLASS(GNPipe, GNObject) { }

namespace {
constexpr int64_t kReadSize = 256;
}

GNString* GNPipe::getReceivedDataNotificationName()
{
    return GNString::createStaticWithConstCString("GNPipeReceivedDataNotification");
}

void GNPipe::initObject()
{
    GNObject::initObject();
    PlatformProcess::PipeEnds ends = PlatformProcess::createPipe(nullptr);
    _readEnd = ends.readEnd;
    _writeEnd = ends.writeEnd;
}

void GNPipe::releaseObjects()
{
    // The thread holds only a plain pointer to this object, so it must be joined before the
    // buffer, the lock and the descriptors go.
    stopReader();
    _collected.reset();
    _lock.reset();
    closeReadDescriptor();
    closeWriteDescriptor();
    GNObject::releaseObjects();
}

void GNPipe::closeReadDescriptor()
{
    PlatformProcess::closeDescriptor(_readEnd);
    _readEnd = -1;
}

void GNPipe::closeWriteDescriptor()
{
    PlatformProcess::closeDescriptor(_writeEnd);
    _writeEnd = -1;
}

// The reader waits on its read end and on the wake pipe together, so it is
// never inside a read, nor holding the lock, when it is told to stop.
void GNPipe::stopReader()
{
    if (!_reader)
        return;
    PlatformProcess::writeAll(_wakeWrite, "x", 1, nullptr);
    // The wake descriptors are closed only after the join, because the thread may still be waiting
    // on them.
    _reader->join();
    _reader->release();
    _reader = nullptr;
    PlatformProcess::closeDescriptor(_wakeRead);
    PlatformProcess::closeDescriptor(_wakeWrite);
    _wakeRead = _wakeWrite = -1;
}

GNData* GNPipe::readData()
{
    // The reader stays set after its thread has ended at the end of the pipe, so data collected
    // last can still be fetched.
    if (_reader) {
        _lock->lock();
        GNData* data = nullptr;
        if (_collected->getLength() > 0) {
            data = GNData::createWithData(_collected);
            _collected = GNData::allocAndInit();
        }
        _lock->unlock();
        return data;
    }
    GN_ASSERT_TEXT(_readEnd >= 0, "_private.hRead");
    char buffer[kReadSize];
    int error = 0;
    int64_t count = PlatformProcess::readSome(_readEnd, buffer, kReadSize, &error);
    if (count > 0)
        return GNData::createWithBytes(buffer, count);
    // A broken pipe counts as a normal end and is not logged.
    if (count < 0 && error != EPIPE)
        GNLog("GNPipe::readData failed! (LastError %d)", error);
    return nullptr;
}

void GNPipe::readInBackgroundAndNotify(bool notify)
{
    GN_ASSERT_TEXT(_reader == nullptr, "_reader == 0");
    _notify.store(notify, std::memory_order_release);
    // Lock, buffer and wake pipe must exist before the thread starts, since readerMain uses them
    // without checking.
    _lock = GNLock::allocAndInit();
    _collected = GNData::allocAndInit();
    PlatformProcess::PipeEnds wake = PlatformProcess::createPipe(nullptr);
    _wakeRead = wake.readEnd;
    _wakeWrite = wake.writeEnd;
    _reader = GNThread::detachNewThread(&GNPipe::readerMain, this);
}

void GNPipe::readerMain(void* argument)
{
    auto* pipe = static_cast<GNPipe*>(argument);
    char buffer[kReadSize];
    for (;;) {
        if (!PlatformProcess::waitReadable(pipe->_readEnd, pipe->_wakeRead))
            return;
        int64_t count = PlatformProcess::readSome(pipe->_readEnd, buffer, kReadSize, nullptr);
        // End of data and a read error both end the thread; what was collected stays.
        if (count <= 0)
            return;
        pipe->_lock->lock();
        pipe->_collected->appendBytes(buffer, count);
        pipe->_lock->unlock();
        // Posted after the unlock, so code run by the post can call readData, which takes the same
        // lock.
        if (pipe->_notify.load(std::memory_order_acquire)) {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            GNNotificationCenter::getDistributedCenter()->postNotification(getReceivedDataNotificationName(), pipe,
                nullptr, GNPostWhenIdle, GNCoalesceOnName | GNCoalesceOnSender);
        }
    }
}

#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <atomic>

class GNData;
class GNLock;
class GNString;
class GNThread;

// An anonymous pipe that connects a child's standard stream to the program.
// It is read either by blocking reads on the calling thread or by a
// background reader thread that collects the data under the pipe's lock and
// announces it through the distributed notification center.
class GNPipe : public GNObject {
    GN_DECLARE_CLASS(GNPipe)
public:
    static GNString* getReceivedDataNotificationName();  // "GNPipeReceivedDataNotification"

    // With a reader running: the collected data, or null when nothing has
    // arrived since the last call. Without one: one blocking read of up to
    // 256 bytes, null at the end of the pipe. Autoreleased.
    GNData* readData();
    // Starts the reader thread; when `notify`, each arrival posts the
    // notification, queued until idle and coalesced.
    void readInBackgroundAndNotify(bool notify);

    // The ends; -1 when the pipe could not be made or the end was handed on.
    int getReadDescriptor() const { return _readEnd; }
    int getWriteDescriptor() const { return _writeEnd; }
    // Closes the end that now belongs to a child.
    void closeReadDescriptor();
    void closeWriteDescriptor();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    static void readerMain(void* pipe);
    void stopReader();

    int _readEnd = -1;
    int _writeEnd = -1;
    // Written to stop the reader, which waits on its read end and this one.
    int _wakeRead = -1;
    int _wakeWrite = -1;
    GNThread* _reader = nullptr;  // owned (+1) while the reader runs
    GNRef<GNData> _collected;
    GNRef<GNLock> _lock;
    std::atomic<bool> _notify { false };
};

#include "GNFoundation/GNLog.h"

#include "GNFoundation/GNFixedBufferSink.h"
#include "GNFoundation/GNLinuxFilePath.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformEvent.h"
#include "Platform/PlatformLogFile.h"
#include "Platform/PlatformSignalSafeText.h"
#include "Platform/PlatformThread.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>

namespace {

constexpr size_t kRingSize = size_t(1) << 21;
constexpr size_t kMaxMessage = kRingSize / 4;
constexpr size_t kUnformattedLimit = 8192;
constexpr size_t kMessageBufferSize = 3 * kUnformattedLimit + 1024;
// An idle writer looks at the ring this often even when nobody wakes it:
// real-time threads never do.
constexpr int64_t kWriterPollMilliseconds = 20;

enum : uint32_t { RecordEmpty = 0, RecordReady = 1, RecordPadding = 2 };

struct RecordHeader {
    std::atomic<uint32_t> state;
    uint32_t length;
};
static_assert(sizeof(RecordHeader) == 8);

size_t roundUp8(size_t n) { return (n + 7) & ~size_t(7); }

// A multi-producer, single-consumer ring of variable-length records. A
// producer reserves space with one compare-and-swap, copies its message and
// marks the record ready; the writer consumes records in reservation order and
// zeroes what it consumed before giving the space back. A producer makes no
// system call: it wakes the writer only when the writer has gone to sleep,
// once per sleep, and a real-time producer never does.
struct LogQueue {
    alignas(64) std::atomic<uint64_t> reserved { 0 };
    alignas(64) std::atomic<uint64_t> consumed { 0 };
    alignas(64) std::atomic<bool> writerSleeping { false };
    alignas(64) std::atomic<uint64_t> written { 0 };  // everything before this is out
    std::atomic<uint64_t> droppedOnRealTime { 0 };
    PlatformEvent wakeWriter;
    // Zeroed pages straight from the system, touched only as records reach
    // them: a program that logs little never writes its 2 MB.
    char* const ring = static_cast<char*>(std::calloc(kRingSize, 1));

    std::mutex fileMutex;  // writer thread and GNSetLogFilePath only
    std::string filePath;
    GNFilePath* filePathObject = nullptr;

    std::atomic<GNLogObserver> observer { nullptr };
    std::atomic<void*> observerContext { nullptr };

    // False in a child made by fork, which has no writer thread.
    std::atomic<bool> writerStarted { false };
    std::once_flag startOnce;
};

thread_local bool tIsWriterThread = false;

LogQueue& queue()
{
    // Never destroyed: threads may log while the process exits.
    static LogQueue* instance = [] {
        auto* made = new LogQueue();
        if (!made->ring) {
            // Nothing can be logged without the ring, this line included.
            static const char text[] = "GNLog: no memory for the log's ring\n";
            PlatformLogFile::writeStandardOutput(text, sizeof text - 1);
            std::abort();
        }
        return made;
    }();
    return *instance;
}

void writeHeaderAndMessage(std::string& out, const char* message, size_t length)
{
    time_t now = time(nullptr);
    tm local {};
    localtime_r(&now, &local);
    char header[64];
    int n = snprintf(header, sizeof header, "********** %02i.%02i.%04i %02i:%02i\r\n", local.tm_mday, local.tm_mon + 1,
        local.tm_year + 1900, local.tm_hour, local.tm_min);
    out.append(header, static_cast<size_t>(n));
    out.append(message, length);
    out.append("\r\n");
}

// Handles one message on the writer thread (or, where there is no writer, on
// the caller's).
void deliver(LogQueue& q, const char* message, size_t length, std::string& fileBatch, std::string& outBatch)
{
    outBatch.append(message, length);
    outBatch.push_back('\n');
    {
        std::lock_guard<std::mutex> guard(q.fileMutex);
        if (!q.filePath.empty())
            writeHeaderAndMessage(fileBatch, message, length);
    }
    if (GNLogObserver observer = q.observer.load(std::memory_order_acquire))
        observer(message, length, q.observerContext.load(std::memory_order_acquire));
}

void flushBatches(LogQueue& q, std::string& fileBatch, std::string& outBatch)
{
    if (!outBatch.empty()) {
        PlatformLogFile::writeStandardOutput(outBatch.data(), outBatch.size());
        outBatch.clear();
    }
    if (!fileBatch.empty()) {
        std::string path;
        {
            std::lock_guard<std::mutex> guard(q.fileMutex);
            path = q.filePath;
        }
        // A failure to append only loses the file's copy of these messages.
        if (!path.empty())
            PlatformLogFile::append(path.c_str(), fileBatch.data(), fileBatch.size());
        fileBatch.clear();
    }
}

void reportDropped(LogQueue& q, std::string& fileBatch, std::string& outBatch)
{
    uint64_t dropped = q.droppedOnRealTime.exchange(0, std::memory_order_relaxed);
    if (dropped == 0)
        return;
    char line[128];
    int length = snprintf(line, sizeof line, "%llu log messages of real-time threads were dropped: the log was full.",
        static_cast<unsigned long long>(dropped));
    deliver(q, line, static_cast<size_t>(length), fileBatch, outBatch);
}

void writerLoop(void*)
{
    LogQueue& q = queue();
    tIsWriterThread = true;
    std::string fileBatch;
    std::string outBatch;
    for (;;) {
        uint64_t tail = q.consumed.load(std::memory_order_relaxed);
        // Everything reserved so far, read once: the producers' counter is
        // not pulled over to this thread for every record.
        const uint64_t end = q.reserved.load(std::memory_order_seq_cst);
        if (tail == end) {
            reportDropped(q, fileBatch, outBatch);
            flushBatches(q, fileBatch, outBatch);
            q.writerSleeping.store(true, std::memory_order_seq_cst);
            if (tail == q.reserved.load(std::memory_order_seq_cst))
                q.wakeWriter.waitMilliseconds(kWriterPollMilliseconds);
            q.writerSleeping.store(false, std::memory_order_relaxed);
            continue;
        }
        while (tail != end) {
            char* at = q.ring + (tail % kRingSize);
            auto* header = reinterpret_cast<RecordHeader*>(at);
            uint32_t state;
            int spins = 0;
            // The producer reserved the record and is still copying into it.
            while ((state = header->state.load(std::memory_order_acquire)) == RecordEmpty) {
                if (++spins > 64)
                    PlatformThread::yield();
            }
            size_t span = sizeof(RecordHeader) + roundUp8(header->length);
            if (state == RecordReady)
                deliver(q, at + sizeof(RecordHeader), header->length, fileBatch, outBatch);
            memset(at + sizeof(RecordHeader), 0, span - sizeof(RecordHeader));
            header->length = 0;
            header->state.store(RecordEmpty, std::memory_order_relaxed);
            tail += span;
            q.consumed.store(tail, std::memory_order_release);
            if (outBatch.size() > 65536)
                flushBatches(q, fileBatch, outBatch);
        }
        // Write out in batches, and always once the records at hand are done.
        reportDropped(q, fileBatch, outBatch);
        flushBatches(q, fileBatch, outBatch);
        q.written.store(tail, std::memory_order_release);
        q.written.notify_all();
    }
}

bool ensureWriter(LogQueue& q)
{
    std::call_once(q.startOnce, [&q] {
        PlatformThread* thread = nullptr;
        if (PlatformThread::start(&writerLoop, nullptr, &thread, nullptr)) {
            q.writerStarted.store(true, std::memory_order_release);
            delete thread;  // detached: the writer runs for the life of the process
            // A child made by fork has no writer: it writes its messages itself.
            pthread_atfork(nullptr, nullptr, [] { queue().writerStarted.store(false, std::memory_order_relaxed); });
        }
    });
    return q.writerStarted.load(std::memory_order_acquire);
}

void writeDirectly(LogQueue& q, const char* message, size_t length)
{
    std::string fileBatch;
    std::string outBatch;
    deliver(q, message, length, fileBatch, outBatch);
    flushBatches(q, fileBatch, outBatch);
}

thread_local uint64_t tKnownConsumed = 0;

void enqueue(const char* message, size_t length)
{
    LogQueue& q = queue();
    if (length > kMaxMessage)
        length = kMaxMessage;
    if (!ensureWriter(q) || tIsWriterThread) {
        writeDirectly(q, message, length);
        return;
    }
    const bool realTime = GNIsRealTimeThread();
    size_t need = sizeof(RecordHeader) + roundUp8(length);
    uint64_t head;
    size_t padding;
    for (;;) {
        head = q.reserved.load(std::memory_order_relaxed);
        size_t offset = head % kRingSize;
        size_t contiguous = kRingSize - offset;
        padding = need <= contiguous ? 0 : contiguous;
        uint64_t total = padding + need;
        // The writer's progress as this thread last saw it: it only grows, so
        // room by it is room indeed, and the line the writer keeps changing
        // is read again only when the ring looks full.
        if (head + total - tKnownConsumed > kRingSize)
            tKnownConsumed = q.consumed.load(std::memory_order_acquire);
        if (head + total - tKnownConsumed > kRingSize) {
            // Full: a real-time thread never waits; it drops the message and
            // the writer reports how many went. Others wait for the writer.
            if (realTime) {
                q.droppedOnRealTime.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            PlatformThread::yield();
            continue;
        }
        if (q.reserved.compare_exchange_weak(head, head + total, std::memory_order_seq_cst))
            break;
    }
    if (padding) {
        auto* pad = reinterpret_cast<RecordHeader*>(q.ring + (head % kRingSize));
        pad->length = static_cast<uint32_t>(padding - sizeof(RecordHeader));
        pad->state.store(RecordPadding, std::memory_order_release);
        head += padding;
    }
    char* at = q.ring + (head % kRingSize);
    auto* header = reinterpret_cast<RecordHeader*>(at);
    header->length = static_cast<uint32_t>(length);
    memcpy(at + sizeof(RecordHeader), message, length);
    header->state.store(RecordReady, std::memory_order_release);
    if (!realTime && q.writerSleeping.load(std::memory_order_seq_cst)
        && q.writerSleeping.exchange(false, std::memory_order_acq_rel))
        q.wakeWriter.signal();
}

thread_local char tMessageBuffer[kMessageBufferSize];

// The log file's path as a signal handler reads it: two slots, the one in use
// published atomically, so that setting a new path never changes the one a
// crash report may be reading. The offset of local time is taken with it,
// since a signal handler cannot ask for the time zone.
struct SignalSafeLogFile {
    static constexpr size_t kPathCapacity = 4096;
    char paths[2][kPathCapacity] {};
    std::atomic<int> current { -1 };
    std::atomic<long> localOffsetSeconds { 0 };
};

SignalSafeLogFile gSignalSafeLogFile;

void publishSignalSafeLogFile(const std::string& path)
{
    time_t now = time(nullptr);
    tm local {};
    localtime_r(&now, &local);
    gSignalSafeLogFile.localOffsetSeconds.store(local.tm_gmtoff);
    if (path.empty() || path.size() >= SignalSafeLogFile::kPathCapacity) {
        gSignalSafeLogFile.current.store(-1);
        return;
    }
    int slot = gSignalSafeLogFile.current.load() == 0 ? 1 : 0;
    memcpy(gSignalSafeLogFile.paths[slot], path.c_str(), path.size() + 1);
    gSignalSafeLogFile.current.store(slot);
}

// The civil date of a day count since 1970-01-01.
void civilFromDays(int64_t days, int* year, int* month, int* day)
{
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    *day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    *month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

void appendTwoDigits(PlatformSignalSafeText& text, int value)
{
    if (value < 10)
        text.append("0");
    text.appendDecimal(value);
}

} // namespace

void GNLogFromSignalHandler(const char* message, size_t length)
{
    PlatformSignalSafeText::writeAll(STDOUT_FILENO, message, length);
    PlatformSignalSafeText::writeAll(STDOUT_FILENO, "\n", 1);
    int slot = gSignalSafeLogFile.current.load();
    if (slot < 0)
        return;
    int fd = open(gSignalSafeLogFile.paths[slot], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t local = int64_t(now.tv_sec) + gSignalSafeLogFile.localOffsetSeconds.load();
    int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    int64_t secondOfDay = local - days * 86400;
    int year, month, day;
    civilFromDays(days, &year, &month, &day);
    // The same header line as every message of the log file.
    PlatformSignalSafeText header;
    header.append("********** ");
    appendTwoDigits(header, day);
    header.append(".");
    appendTwoDigits(header, month);
    header.append(".").appendDecimal(year).append(" ");
    appendTwoDigits(header, static_cast<int>(secondOfDay / 3600));
    header.append(":");
    appendTwoDigits(header, static_cast<int>(secondOfDay / 60 % 60));
    header.append("\r\n");
    header.writeTo(fd);
    PlatformSignalSafeText::writeAll(fd, message, length);
    PlatformSignalSafeText::writeAll(fd, "\r\n", 2);
    close(fd);
}

void GNLogWithArguments(const char* format, const GNFormatArgument* arguments, size_t count)
{
    if (!format)
        return;
    size_t formatLength = strlen(format);
    if (formatLength >= kUnformattedLimit) {
        enqueue(format, formatLength);
        return;
    }
    GNFixedBufferSink sink(tMessageBuffer, 3 * formatLength + 1024);
    GNFormatStatus status = GNFormatEngineRun(format, formatLength, arguments, count, sink, false);
    if (status != GNFormatStatus::Ok) {
        // Never read arguments with the wrong types: keep the text as given.
        enqueue(format, formatLength);
        return;
    }
    enqueue(tMessageBuffer, sink.getLength());
}

void GNLogFlush()
{
    LogQueue& q = queue();
    if (!q.writerStarted.load(std::memory_order_acquire) || tIsWriterThread)
        return;
    uint64_t target = q.reserved.load(std::memory_order_acquire);
    q.wakeWriter.signal();
    for (;;) {
        uint64_t done = q.written.load(std::memory_order_acquire);
        if (done >= target)
            return;
        q.written.wait(done, std::memory_order_acquire);
    }
}

void GNLogStartWriter()
{
    ensureWriter(queue());
}

void GNSetLogFilePath(GNFilePath* path)
{
    LogQueue& q = queue();
    GNLogFlush();
    if (path)
        path->retain();
    // Only a disk path names a file the writer can append to.
    auto* diskPath = dynamic_cast<GNLinuxFilePath*>(path);
    std::string systemPath = diskPath ? diskPath->getSystemPath() : std::string();
    std::lock_guard<std::mutex> guard(q.fileMutex);
    GNFilePath* old = q.filePathObject;
    q.filePathObject = path;
    q.filePath = systemPath;
    publishSignalSafeLogFile(q.filePath);
    if (old)
        old->release();
}

GNFilePath* GNGetLogFilePath()
{
    LogQueue& q = queue();
    std::lock_guard<std::mutex> guard(q.fileMutex);
    return q.filePathObject;
}

void GNSetLogObserver(GNLogObserver observer, void* context)
{
    LogQueue& q = queue();
    GNLogFlush();
    q.observerContext.store(context, std::memory_order_release);
    q.observer.store(observer, std::memory_order_release);
}

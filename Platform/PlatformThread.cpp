#include "Platform/PlatformThread.h"

#include "Platform/PlatformCrashHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<uint64_t> gNextThreadId { 1 };
thread_local uint64_t tThreadId = 0;
thread_local int tAppliedPriority = -1;

// Nice values stand in for the Windows priority classes; time critical asks for a
// real-time policy and falls back to the highest nice value the user may set.
int niceForCode(int code)
{
    switch (code) {
    case 0: return -5;
    case 1: return 5;
    case 2: return -10;
    case 3: return 19;
    case 4: return 10;
    case 63: return -20;
    default: return 0;
    }
}

bool applyPriority(pthread_t thread, pid_t tid, int code)
{
    if (code == 63) {
        sched_param param {};
        param.sched_priority = sched_get_priority_max(SCHED_FIFO);
        if (pthread_setschedparam(thread, SCHED_FIFO, &param) == 0)
            return true;
    } else {
        sched_param param {};
        pthread_setschedparam(thread, SCHED_OTHER, &param);
    }
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceForCode(code)) == 0)
        return true;
    // Raising priority needs rights; lowering never does. An unprivileged user
    // keeps the current value, which is the closest the system allows.
    return niceForCode(code) < 0;
}

} // namespace

// Everything the new thread needs, copied: the caller may drop its
// PlatformThread before the new thread runs.
struct PlatformThread::Start {
    Entry entry;
    void* argument;
    uint64_t threadId;
};

uint64_t PlatformThread::getCurrentThreadId()
{
    if (tThreadId == 0)
        tThreadId = gNextThreadId.fetch_add(1, std::memory_order_relaxed);
    return tThreadId;
}

void* PlatformThread::run(void* opaque)
{
    auto* start = static_cast<Start*>(opaque);
    Entry entry = start->entry;
    void* argument = start->argument;
    delete start;
    // A crash on this thread, a stack overflow included, is reported.
    PlatformCrashHandler::prepareThread();
    entry(argument);
    return nullptr;
}

bool PlatformThread::start(Entry entry, void* argument, PlatformThread** thread, int* errorCode)
{
    auto* result = new PlatformThread();
    // The id is given out here so the caller knows it before the thread runs.
    result->_threadId = gNextThreadId.fetch_add(1, std::memory_order_relaxed);
    auto* start = new Start { entry, argument, result->_threadId };
    struct Trampoline {
        static void* enter(void* opaque)
        {
            auto* s = static_cast<Start*>(opaque);
            tThreadId = s->threadId;
            return PlatformThread::run(s);
        }
    };
    pthread_t handle;
    int rc = pthread_create(&handle, nullptr, &Trampoline::enter, start);
    if (rc != 0) {
        delete start;
        delete result;
        if (errorCode)
            *errorCode = rc;
        return false;
    }
    result->_handle = handle;
    *thread = result;
    return true;
}

void PlatformThread::sleepMilliseconds(int64_t milliseconds)
{
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    timespec request { static_cast<time_t>(milliseconds / 1000), static_cast<long>((milliseconds % 1000) * 1000000) };
    while (nanosleep(&request, &request) != 0 && errno == EINTR) {
    }
}

void PlatformThread::yield()
{
    sched_yield();
}

void PlatformThread::exitCurrentThread()
{
    pthread_exit(nullptr);
}

bool PlatformThread::setCurrentThreadPriority(int code)
{
    tAppliedPriority = code;
    return applyPriority(pthread_self(), static_cast<pid_t>(syscall(SYS_gettid)), code);
}

int PlatformThread::getCurrentThreadAppliedPriority()
{
    return tAppliedPriority;
}

bool PlatformThread::setPriority(int code)
{
    if (pthread_equal(pthread_self(), static_cast<pthread_t>(_handle)))
        return setCurrentThreadPriority(code);
    // Another thread: only the scheduling policy can be set from outside.
    _appliedPriority.store(code);
    if (code == 63) {
        sched_param param {};
        param.sched_priority = sched_get_priority_max(SCHED_FIFO);
        if (pthread_setschedparam(static_cast<pthread_t>(_handle), SCHED_FIFO, &param) == 0)
            return true;
    }
    return true;
}

int PlatformThread::getAppliedPriority() const
{
    return _appliedPriority.load();
}

uint64_t PlatformThread::getThreadId() const
{
    return _threadId;
}

bool PlatformThread::join()
{
    if (_joined)
        return true;
    _joined = pthread_join(static_cast<pthread_t>(_handle), nullptr) == 0;
    return _joined;
}

bool PlatformThread::terminate()
{
    return pthread_cancel(static_cast<pthread_t>(_handle)) == 0;
}

PlatformThread::~PlatformThread()
{
    if (!_joined)
        pthread_detach(static_cast<pthread_t>(_handle));
}

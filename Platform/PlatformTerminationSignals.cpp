/*
 * Turns termination signals into messages for one thread's queue. The handler writes the signal's
 * number as a byte into a pipe, and a detached thread reads it there and posts it to the receiver,
 * so the posting runs outside signal context. Where no message can be delivered, the default
 * action is restored and the signal raised again. Install and uninstall exclude each other by a
 * mutex, while the handler and the reading thread use only atomics and the pipe.
 */
#include "Platform/PlatformTerminationSignals.h"

#include "Platform/PlatformCrashHandler.h"
#include "Platform/PlatformMessageQueue.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };

// Set once; the pipe and the reading thread stay for the life of the process.
int gPipe[2] = { -1, -1 };
// A forked child inherits this value but has another pid, which is how the handler tells the two
// apart.
std::atomic<pid_t> gInstallingProcess { 0 };
std::atomic<uint64_t> gReceiver { 0 };
std::atomic<bool> gInstalled { false };
std::mutex gInstallMutex;

void takeDefaultCourse(int signalNumber)
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    // Unblocked here, so that the raise below ends the process at once.
    sigset_t only;
    // Both callers may have the signal blocked: the handler while it runs, the reading thread by
    // its own mask. Without unblocking, the raised signal would stay pending.
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
}

// Async-signal-safe: getpid, write, and for a forked child sigaction and
// raise.
void onTerminationSignal(int signalNumber)
{
    const int errnoBefore = errno;
    if (getpid() != gInstallingProcess.load(std::memory_order_acquire)) {
        // A child forked without exec shares our pipe but not our loop.
        takeDefaultCourse(signalNumber);
        errno = errnoBefore;
        return;
    }
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe drops this byte, but then earlier ones are still waiting to be read.
    ssize_t ignored = write(gPipe[1], &byte, 1);
    (void)ignored;
    // The handler may interrupt code that is about to check errno.
    errno = errnoBefore;
}

void readSignals()
{
    PlatformCrashHandler::prepareThread();
    // The handlers run on other threads; this one only reads.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signalNumber : kSignals)
        sigaddset(&blocked, signalNumber);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = read(gPipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        const int signalNumber = byte;
        // A byte written before uninstall may be read after it; it is discarded.
        if (!gInstalled.load(std::memory_order_acquire))
            continue;
        PlatformMessage message;
        message.kind = PlatformMessageKindEndSession;
        message.first = static_cast<uint64_t>(signalNumber);
        if (!PlatformMessageQueue::postToThread(gReceiver.load(std::memory_order_acquire), message))
            takeDefaultCourse(signalNumber);
    }
}

bool openPipeAndThread()
{
    if (gPipe[0] >= 0)
        return true;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    // A handler never waits on a full pipe.
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    // Set before the thread starts, since it reads gPipe without a lock.
    gPipe[0] = ends[0];
    gPipe[1] = ends[1];
    try {
        std::thread(&readSignals).detach();
    } catch (...) {
        close(ends[0]);
        close(ends[1]);
        gPipe[0] = gPipe[1] = -1;
        return false;
    }
    return true;
}

} // namespace

bool PlatformTerminationSignals::install()
{
    std::lock_guard<std::mutex> guard(gInstallMutex);
    // Stored even when already installed, which is how a repeated call moves the messages to
    // another thread.
    gReceiver.store(PlatformMessageQueue::getCurrentThreadQueue()->getThreadId(), std::memory_order_release);
    if (gInstalled.load(std::memory_order_acquire))
        return true;
    if (!openPipeAndThread())
        return false;
    // Must precede sigaction: a handler that found 0 here would take the process for a forked
    // child and end it.
    gInstallingProcess.store(getpid(), std::memory_order_release);
    struct sigaction action {};
    action.sa_handler = &onTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // Each of the three signals holds back the others while its handler runs.
    for (int signalNumber : kSignals)
        sigaddset(&action.sa_mask, signalNumber);
    // Set before the handlers go in, or the reading thread would discard a signal that arrives at
    // once.
    gInstalled.store(true, std::memory_order_release);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    for (int signalNumber : kSignals) {
        sigaction(signalNumber, &action, nullptr);
        sigaddset(&unblocked, signalNumber);
    }
    // A thread that blocked them before (a program's own older hand-over)
    // takes them again.
    pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    return true;
}

void PlatformTerminationSignals::uninstall()
{
    std::lock_guard<std::mutex> guard(gInstallMutex);
    if (!gInstalled.exchange(false, std::memory_order_acq_rel))
        return;
    // Restores the default action, not whatever handlers stood before install.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signalNumber : kSignals)
        sigaction(signalNumber, &fallback, nullptr);
    gReceiver.store(0, std::memory_order_release);
}

bool PlatformTerminationSignals::isInstalled()
{
    return gInstalled.load(std::memory_order_acquire);
}

uint64_t PlatformTerminationSignals::getReceivingThreadId()
{
    return gInstalled.load(std::memory_order_acquire) ? gReceiver.load(std::memory_order_acquire) : 0;
}

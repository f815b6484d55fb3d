/*
 * Turns a fatal signal into one report and then lets the process die of that signal. Installation
 * stores the report function first and hooks the signals last, keeping each replaced action; the
 * handler finds that action by the signal's place in the shared table and calls it after the
 * report. Atomic flags let one caller install and one crash report. Signal stacks are set up per
 * thread, because an alternate stack belongs to a single thread while handlers belong to the whole
 * process. The dump goes section by section straight to a descriptor, so a later failure leaves
 * the earlier sections in place.
 */
#include "Platform/PlatformCrashHandler.h"

#include "Platform/PlatformSignalSafeText.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kCrashSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
constexpr int kSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];
// Has to hold the frames of the report and of any previous handler. With 8-byte pointers, the
// dump's 128 frame addresses take 1024 bytes and the file copy buffer another 4096.
constexpr size_t kAlternateStackSize = 256 * 1024;
constexpr int kMaximumFrames = 128;

// Parallel to kCrashSignals: entry 2 is the action SIGILL had before installation.
struct sigaction gPrevious[kSignalCount];
std::atomic<PlatformCrashHandler::Report> gReport { nullptr };
std::atomic<bool> gInstalled { false };
// Set by the first crash and never cleared, since the process is about to end.
std::atomic<bool> gReporting { false };
alignas(64) char gAlternateStack[kAlternateStackSize];

int indexOfSignal(int signalNumber)
{
    for (int i = 0; i < kSignalCount; ++i)
        if (kCrashSignals[i] == signalNumber)
            return i;
    return -1;
}

const char* nameOfSignal(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// The default action, with the signal raised again: a fault ends the process
// before its instruction runs once more, a raised signal does so on return.
void endWithDefaultAction(int signalNumber)
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    // The signal is blocked while its handler runs, so this one stays pending until the handler
    // returns.
    raise(signalNumber);
}

void onCrashSignal(int signalNumber, siginfo_t* info, void* machineContext)
{
    // Restored after the report, so that the previous handler sees the value the interrupted code
    // left.
    int errnoBefore = errno;
    bool expected = false;
    // A second crash while the first is reported only takes its course.
    if (gReporting.compare_exchange_strong(expected, true)) {
        if (PlatformCrashHandler::Report report = gReport.load()) {
            PlatformCrashContext context { signalNumber, info ? info->si_code : 0,
                info ? info->si_addr : nullptr, machineContext };
            report(&context);
        }
    }
    errno = errnoBefore;
    int index = indexOfSignal(signalNumber);
    if (index >= 0) {
        const struct sigaction& previous = gPrevious[index];
        // SA_SIGINFO tells which of the two handler fields is valid, so it is tested before either
        // is read. An ignored signal counts as having no handler and still ends the process.
        if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
            previous.sa_sigaction(signalNumber, info, machineContext);
        } else if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL
            && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signalNumber);
        }
    }
    // The previous handler returned, or there was none: the crash ends the process.
    endWithDefaultAction(signalNumber);
}

struct RegisterName {
    const char* name;
    int index;
};

#if defined(__x86_64__)
constexpr RegisterName kRegisters[] = {
    { "rax", REG_RAX }, { "rbx", REG_RBX }, { "rcx", REG_RCX }, { "rdx", REG_RDX }, { "rsi", REG_RSI },
    { "rdi", REG_RDI }, { "rbp", REG_RBP }, { "rsp", REG_RSP }, { "r8", REG_R8 }, { "r9", REG_R9 },
    { "r10", REG_R10 }, { "r11", REG_R11 }, { "r12", REG_R12 }, { "r13", REG_R13 }, { "r14", REG_R14 },
    { "r15", REG_R15 }, { "rip", REG_RIP }, { "eflags", REG_EFL }, { "err", REG_ERR }, { "trapno", REG_TRAPNO },
    { "cr2", REG_CR2 },
};
#endif

// Without a machine context the section is just its heading, and the result tells whether that was
// written.
bool writeRegisters(int fd, const void* machineContext)
{
    PlatformSignalSafeText line;
    bool ok = line.append("registers\n").writeTo(fd);
    if (!machineContext)
        return ok;
    const auto* context = static_cast<const ucontext_t*>(machineContext);
#if defined(__x86_64__)
    for (const RegisterName& reg : kRegisters) {
        line.clear();
        line.append(reg.name).append(" ").appendHex(static_cast<uint64_t>(context->uc_mcontext.gregs[reg.index]))
            .append("\n");
        // The write stands before "&& ok" so that it is tried even after an earlier one failed;
        // one false result still sticks.
        ok = line.writeTo(fd) && ok;
    }
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) {
        line.clear();
        line.append("x").appendDecimal(i).append(" ").appendHex(context->uc_mcontext.regs[i]).append("\n");
        ok = line.writeTo(fd) && ok;
    }
    line.clear();
    line.append("sp ").appendHex(context->uc_mcontext.sp).append("\npc ").appendHex(context->uc_mcontext.pc)
        .append("\npstate ").appendHex(context->uc_mcontext.pstate).append("\n");
    ok = line.writeTo(fd) && ok;
#else
    (void)context;
#endif
    return ok;
}

// Copies through a stack buffer until read gives 0, so the file's size need not be known
// beforehand. A read interrupted by a signal is repeated; any other read error ends the copy with
// false.
bool copyFileTo(int fd, const char* path)
{
    int source = open(path, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    char buffer[4096];
    bool ok = true;
    for (;;) {
        ssize_t got = read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0 && ok;
            break;
        }
        ok = PlatformSignalSafeText::writeAll(fd, buffer, static_cast<size_t>(got)) && ok;
    }
    close(source);
    return ok;
}

// A thread's own alternate stack, below a guard page; unmapped when the
// thread ends.
struct ThreadAlternateStack {
    ~ThreadAlternateStack()
    {
        if (!memory)
            return;
        // The kernel must forget the stack before its memory goes, or a signal arriving in between
        // would be delivered onto unmapped pages.
        stack_t disabled {};
        disabled.ss_flags = SS_DISABLE;
        sigaltstack(&disabled, nullptr);
        munmap(memory, size);
    }
    void* memory = nullptr;
    size_t size = 0;
};
thread_local ThreadAlternateStack tAlternateStack;
// Trivially destructible: reading it on a new thread registers nothing.
thread_local bool tPrepared = false;

} // namespace

void PlatformCrashHandler::prepareThread() noexcept
{
    if (tPrepared)
        return;
    // Once per thread, whatever the outcome: a thread whose stack could not
    // be mapped does not try again on every buffer.
    tPrepared = true;
    // A stack that is already enabled is kept, be it the one install gave this thread or one set
    // by other code.
    stack_t current {};
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // One page more for the guard: with 4096-byte pages, 262144 + 4096 = 266240 bytes are mapped
    // and the usable stack starts 4096 bytes in. Stacks grow downwards, so the guard lies at the
    // low end.
    const size_t size = kAlternateStackSize + page;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        return;
    mprotect(memory, page, PROT_NONE);  // an overflow of the handler faults instead of writing below
    stack_t alternate {};
    alternate.ss_sp = static_cast<char*>(memory) + page;
    alternate.ss_size = kAlternateStackSize;
    if (sigaltstack(&alternate, nullptr) != 0) {
        munmap(memory, size);
        return;
    }
    // Recorded only once the kernel has accepted the stack, so the destructor never disables or
    // unmaps one that this thread does not own here.
    tAlternateStack.memory = memory;
    tAlternateStack.size = size;
}

bool PlatformCrashHandler::install(Report report)
{
    bool expected = false;
    if (!gInstalled.compare_exchange_strong(expected, true))
        return false;
    // Must precede the sigaction calls: a crash right after them already needs the function.
    gReport.store(report);
    // backtrace loads its unwinder on first use, which allocates: never
    // inside the handler.
    void* frames[2];
    backtrace(frames, 2);

    stack_t alternate {};
    alternate.ss_sp = gAlternateStack;
    alternate.ss_size = sizeof gAlternateStack;
    sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &onCrashSignal;
    // SA_ONSTACK moves the handler to the alternate stack; after a stack overflow the normal one
    // has no room for its frame.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // All five signals stay blocked on this thread during the handler, so a crash inside the
    // report cannot start the handler again on the same stack.
    for (int signalNumber : kCrashSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kCrashSignals[i], &action, &gPrevious[i]);
    return true;
}

bool PlatformCrashHandler::isInstalled()
{
    return gInstalled.load();
}

bool PlatformCrashHandler::writeDump(int fd, const PlatformCrashContext* context)
{
    PlatformSignalSafeText line;
    // On Linux, a read through a null pointer gives signal 11 SIGSEGV with code 1, the code for an
    // unmapped address.
    line.append("gnminidump 1\nsignal ").appendDecimal(context->signalNumber).append(" ")
        .append(nameOfSignal(context->signalNumber)).append("\ncode ").appendDecimal(context->code)
        .append("\naddress ").appendHex(reinterpret_cast<uintptr_t>(context->faultAddress))
        .append("\nprocess ").appendDecimal(getpid()).append("\nthread ").appendDecimal(syscall(SYS_gettid))
        .append("\n");
    bool ok = line.writeTo(fd);
    ok = writeRegisters(fd, context->machineContext) && ok;

    line.clear();
    ok = line.append("stack\n").writeTo(fd) && ok;
    void* frames[kMaximumFrames];
    int count = backtrace(frames, kMaximumFrames);
    // Writes the symbols directly to the descriptor, whereas backtrace_symbols would allocate its
    // result.
    backtrace_symbols_fd(frames, count, fd);

    line.clear();
    ok = line.append("memory map\n").writeTo(fd) && ok;
    ok = copyFileTo(fd, "/proc/self/maps") && ok;
    return ok;
}

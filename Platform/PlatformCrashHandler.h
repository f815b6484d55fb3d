#pragma once

// What the crash handler knows of one crash; valid while the report runs.
struct PlatformCrashContext {
    int signalNumber;
    int code;                    // the signal's si_code
    const void* faultAddress;    // si_addr: the address that faulted, where the signal has one
    const void* machineContext;  // the ucontext_t of the crashed thread
};

// Catches the signals of a crash (segmentation fault, bus error, illegal
// instruction, arithmetic error, abort) on an alternate stack, hands the
// first to one report function, then lets the handler installed before it
// have its turn, or else the system's default action (the process ends with
// the signal). Everything the report does must be async-signal-safe: no
// allocation, no locks, only system calls such as open, write and close.
class PlatformCrashHandler {
public:
    using Report = void (*)(const PlatformCrashContext* context);

    // Installs once, on the calling thread's alternate stack; later calls
    // change nothing and answer false.
    static bool install(Report report);
    // Gives the calling thread an alternate signal stack of its own, unless
    // it has one, so that a stack overflow on it is reported too. The stack
    // goes with the thread. Every thread we start calls this first; a thread
    // of a library (a JACK or MIDI thread, a server's cycle) calls it at its
    // first entry into our code. The first call on a thread is a one-off
    // that maps memory and makes system calls; every later call on that
    // thread only reads a thread-local flag: no allocation, no lock, no
    // system call, so a device callback may call it on every buffer.
    static void prepareThread() noexcept;
    static bool isInstalled();

    // Writes the dump of the crash to an open file: the signal and its code,
    // the faulting address, process and thread, the registers, the stack
    // trace and the memory map. Async-signal-safe; false when a write fails.
    static bool writeDump(int fd, const PlatformCrashContext* context);
};

#pragma once

class GNString;

// Texts describing the computer the program runs on, for the environment
// record of bug reports and beta checklists. Each answer is what the system
// tells (PlatformHost, PlatformMemory), or null where it tells nothing.
// Autoreleased strings. User-interface thread.

// The distribution's name (os-release's "PRETTY_NAME", else "NAME" and
// "VERSION") and the kernel's system, release and machine, as
// "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64 x86_64)". Built on
// the first call and kept; null when the kernel cannot be asked.
GNString* GNGetOperatingSystemDescription();
// The computer's name, whole; null when it has none.
GNString* GNGetComputerName();
// The processor's "model name"; the outcome of the first call is kept, so
// that a machine without one is not asked again.
GNString* GNGetProcessorBrand();
// "%d MB" of the total physical memory; null when the system cannot tell.
GNString* GNGetPhysicalMemoryDescription();
// The sound cards, joined by ", ", then "; MIDI: " and the hardware MIDI
// ports when there are any; empty without sound hardware or /proc/asound.
GNString* GNGetAudioHardwareDescription();
// The kernel sound driver's version line; empty without /proc/asound.
GNString* GNGetAudioHardwareDriverDescription();

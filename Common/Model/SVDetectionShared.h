#pragma once

#include <cstdint>
#include <mutex>

class GNObject;

// What every stage of the note detection shares across the process: the lock
// that keeps a second detection (or any other user of the shared scratch
// buffers and the period tracker's buffer) waiting until the first is done,
// and the progress notification the stages post on the calling thread.

// The process-wide detection lock. Re-entrant, so that a stage holding it may
// call another that takes it too. Held by SVSourceWave::detectNotes for the
// whole detection and by every other caller of the period tracker.
std::recursive_mutex& SVGetDetectionLock();

// Posts "GNCodingProgressNotification" at once (GNPostNow) on the calling
// thread's default notification center, user info {"progress": progress as a
// float number}; the sender is `sender`, or the center when it is null.
void SVPostDetectionProgress(float progress, GNObject* sender);

// The most samples a detection takes: its stages index samples, and a tail of
// 100 samples past them, with 32 bits. A longer file is refused, never wrapped.
inline constexpr int64_t SVDetectionMaximumSampleCount = 2147483647 - 100 - 1;

#pragma once

// Whether memory blocks and handles are tracked. Tracking is a build option
// that is off in this system, so the answer is always no.
bool GNIsMemoryTrackingEnabled();

// With memory tracking on: logs "Memory leak at handle %x detected." for
// every tracked handle that fails its check, then "%i handles checked. (%i
// total)" and "%i memory blocks checked. (%i total)". Without tracking it
// checks and logs nothing.
void GNCheckMemory();

#include "GNFoundation/GNCheckMemory.h"

bool GNIsMemoryTrackingEnabled()
{
    return false;
}

void GNCheckMemory()
{
    // No handle or block is tracked in this build: nothing to check, and
    // counts of nothing are not worth a log line.
}

#pragma once

#include "GNFoundation/GNList.h"

#include <cstdint>

// Removes from the list every element that is not a T, nulls included, and
// answers how many went: a list read from a damaged archive may hold
// anything, and its owner casts the elements it keeps.
template <typename T>
int32_t GNKeepOnlyObjectsOfClass(GNList* list)
{
    int32_t removed = 0;
    for (int32_t i = list ? list->getCount() - 1 : -1; i >= 0; --i)
        if (!dynamic_cast<T*>(list->getObjectAtIndex(i))) {
            list->removeObjectAtIndex(i);
            ++removed;
        }
    return removed;
}

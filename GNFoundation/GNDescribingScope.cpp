/*
 * Keeps a per-thread stack of the objects whose descriptions are in progress, searched by address.
 */
#include "GNFoundation/GNDescribingScope.h"

#include <algorithm>
#include <vector>

namespace {
thread_local std::vector<const GNObject*> tBeingDescribed;
}

GNDescribingScope::GNDescribingScope(const GNObject* collection)
{
    tBeingDescribed.push_back(collection);
}

GNDescribingScope::~GNDescribingScope()
{
    // Scopes nested as locals end in reverse order, so the last entry is this one's.
    tBeingDescribed.pop_back();
}

bool GNDescribingScope::isBeingDescribed(const GNObject* object)
{
    return std::find(tBeingDescribed.begin(), tBeingDescribed.end(), object) != tBeingDescribed.end();
}

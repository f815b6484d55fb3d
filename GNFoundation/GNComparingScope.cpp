/*
 * Keeps a per-thread stack of the object pairs under comparison: constructing a scope pushes its
 * pair, destroying it pops the newest, and the query searches the whole stack.
 */
#include "GNFoundation/GNComparingScope.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {
thread_local std::vector<std::pair<const GNObject*, const GNObject*>> tBeingCompared;
}

GNComparingScope::GNComparingScope(const GNObject* first, const GNObject* second)
{
    tBeingCompared.emplace_back(first, second);
}

GNComparingScope::~GNComparingScope()
{
    // Removes whatever is on top, so scopes must end in the reverse order of their creation, as
    // local variables do.
    tBeingCompared.pop_back();
}

bool GNComparingScope::isBeingCompared(const GNObject* first, const GNObject* second)
{
    return std::any_of(tBeingCompared.begin(), tBeingCompared.end(), [&](const auto& pair) {
        return (pair.first == first && pair.second == second) || (pair.first == second && pair.second == first);
    });
}

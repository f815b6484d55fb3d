#pragma once

class GNObject;

// Marks two collections as being compared with each other on this thread
// while it lives. The same two met again inside their own comparison (lists
// or dictionaries that hold themselves, directly or through others) count as
// equal there: the comparison already under way decides, instead of
// recursing without end.
class GNComparingScope {
public:
    GNComparingScope(const GNObject* first, const GNObject* second);
    ~GNComparingScope();
    GNComparingScope(const GNComparingScope&) = delete;
    GNComparingScope& operator=(const GNComparingScope&) = delete;

    static bool isBeingCompared(const GNObject* first, const GNObject* second);
};

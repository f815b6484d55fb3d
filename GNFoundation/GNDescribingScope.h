#pragma once

class GNObject;

// Marks a collection as being described on this thread while it lives. A
// collection met again inside its own description (a list or dictionary that
// holds itself, directly or through others) is written as "(...)" instead of
// recursing without end.
class GNDescribingScope {
public:
    explicit GNDescribingScope(const GNObject* collection);
    ~GNDescribingScope();
    GNDescribingScope(const GNDescribingScope&) = delete;
    GNDescribingScope& operator=(const GNDescribingScope&) = delete;

    static bool isBeingDescribed(const GNObject* object);
};

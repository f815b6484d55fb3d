#pragma once

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNString;

// One sort criterion: a key path, a direction and, optionally, a formatter
// whose texts are compared instead of the values, or a compare function. A
// list of orderings sorts lists of objects by their values for the keys,
// read through key-value coding.
class GNSortOrdering : public GNObject {
    GN_DECLARE_CLASS(GNSortOrdering)
public:
    enum : int32_t {
        Ascending = 0,
        Descending = 1,
        CaseInsensitiveAscending = 2,
        CaseInsensitiveDescending = 3,
    };

    static GNSortOrdering* createWithKeyAndDirection(GNString* key, int32_t direction);  // autoreleased

    GNSortOrdering();
    ~GNSortOrdering() override;

    virtual void setKey(GNString* key);
    virtual GNString* getKey();
    virtual void setDirection(int32_t direction);
    virtual int32_t getDirection();
    // A formatter (retained), or null.
    virtual void setComparisonObject(GNObject* comparisonObject);
    virtual GNObject* getComparisonObject();
    // Called with the two values and this ordering as user data.
    virtual void setCompareFunction(GNListCompareFunction function);
    virtual GNListCompareFunction getCompareFunction();

    GNString* getObjectDescription() override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _key;
    int32_t _direction = Ascending;
    GNRef<GNObject> _comparisonObject;
    GNListCompareFunction _compareFunction = nullptr;
};

// A compare function of the list kind: -1, 0 or 1. The user data is a GNList
// of orderings, applied in turn until one tells the objects apart, or a
// single GNSortOrdering. A missing value sorts before any value, except in
// descending order.
int GNCompareObjectsBySortOrderings(GNObject* first, GNObject* second, void* sortOrders);

// Sorts the list in that order, reading each object's values for the
// orderings once instead of at every comparison (2 n log n reads of key
// paths): for long lists. Objects that compare equal keep their order.
void GNSortListBySortOrderings(GNList* list, GNList* sortOrders);

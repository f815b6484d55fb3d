/*
 * Orders objects by the values found at their key paths. Each ordering names a key, a direction
 * and optionally a formatter or a compare function; in a list of orderings, a later one counts
 * only when the earlier ones tie. There are two ways in: GNCompareObjectsBySortOrderings fetches
 * the values anew for each pair, while GNSortListBySortOrderings fetches them once per object and
 * sorts indexes over that table. Both end in compareValuesWithOrdering, so a change to the rules
 * there reaches both.
 */
#include "GNFoundation/GNSortOrdering.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <vector>

GN_DEFINE_CLASS(GNSortOrdering, GNObject) { }

namespace {

const char* directionName(int32_t direction)
{
    switch (direction) {
    case GNSortOrdering::Ascending: return "ascending";
    case GNSortOrdering::Descending: return "descending";
    case GNSortOrdering::CaseInsensitiveAscending: return "case insensitive ascending";
    case GNSortOrdering::CaseInsensitiveDescending: return "case insensitive descending";
    default: return "undefined";
    }
}

// Option bit 0 of the strings' own comparison: ignore ASCII case.
constexpr int32_t kIgnoreCase = 1;

// Reduces a comparison result to -1, 0 or 1, so that negating it later cannot overflow, as
// negating INT_MIN would.
int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// The object's value for the ordering's key path; with a formatter as the
// comparison object, the formatter's text for it.
GNObject* valueForOrdering(GNObject* object, GNSortOrdering* ordering)
{
    GNObject* value = object ? object->getValueForKeyPath(ordering->getKey()) : nullptr;
    // A missing value is not sent to the formatter; it stays null and is ranked as such by the
    // comparison. A comparison object of another class has no effect here, but a compare function
    // can fetch it from the ordering it receives.
    if (auto* formatter = dynamic_cast<GNFormatter*>(ordering->getComparisonObject()); value && formatter)
        return formatter->getStringForObjectValue(value);
    return value;
}

// A value to compare, with its string form when it is a string.
struct OrderedValue {
    // Plain pointers that keep nothing alive. The cast is made once per value, so a sort does not
    // repeat it at every comparison.
    GNObject* object = nullptr;
    GNString* string = nullptr;

    explicit OrderedValue(GNObject* value)
        : object(value)
        , string(dynamic_cast<GNString*>(value))
    {
    }
};

int compareValuesWithOrdering(const OrderedValue& first, const OrderedValue& second, GNSortOrdering* ordering)
{
    GNObject* firstValue = first.object;
    GNObject* secondValue = second.object;
    const int32_t direction = ordering->getDirection();
    int result = 0;
    if (firstValue && secondValue) {
        GNString* firstString = first.string;
        GNString* secondString = second.string;
        const bool strings = firstString && secondString;
        // A compare function takes precedence over the direction's own way of comparing, even for
        // the case-insensitive ones. Those apply only when both values are strings; other pairs
        // use the objects' own compare.
        if (GNListCompareFunction function = ordering->getCompareFunction())
            result = function(firstValue, secondValue, ordering);
        else if (strings && direction == GNSortOrdering::CaseInsensitiveAscending)
            result = firstString->compareWithOptions(secondString, kIgnoreCase);
        else if (strings && direction == GNSortOrdering::CaseInsensitiveDescending)
            result = secondString->compareWithOptions(firstString, kIgnoreCase);
        else
            result = firstValue->compare(secondValue);
        result = sign(result);
    } else if (firstValue) {
        // A present value ranks above a missing one, and two missing ones tie. Under Descending
        // the negation below turns this round, so missing values come last.
        result = 1;
    } else if (secondValue) {
        result = -1;
    }
    // Only plain Descending is reversed here; for strings, CaseInsensitiveDescending has already
    // swapped its operands, and a second reversal would undo that.
    if (direction == GNSortOrdering::Descending)
        result = -result;
    return result;
}

int compareWithOrdering(GNObject* first, GNObject* second, GNSortOrdering* ordering)
{
    return compareValuesWithOrdering(
        OrderedValue(valueForOrdering(first, ordering)), OrderedValue(valueForOrdering(second, ordering)), ordering);
}

} // namespace

GNSortOrdering* GNSortOrdering::createWithKeyAndDirection(GNString* key, int32_t direction)
{
    GNOwned<GNSortOrdering> ordering = allocAndInit();
    ordering->setKey(key);
    ordering->setDirection(direction);
    return ordering.autorelease();
}

GNSortOrdering::GNSortOrdering() = default;

GNSortOrdering::~GNSortOrdering() = default;

void GNSortOrdering::releaseObjects()
{
    _key.reset();
    _comparisonObject.reset();
    GNObject::releaseObjects();
}

void GNSortOrdering::setKey(GNString* key)
{
    _key = key;
}

GNString* GNSortOrdering::getKey()
{
    return _key;
}

// Any number is accepted. One outside the named directions compares like Ascending and is
// described as "undefined".
void GNSortOrdering::setDirection(int32_t direction)
{
    _direction = direction;
}

int32_t GNSortOrdering::getDirection()
{
    return _direction;
}

void GNSortOrdering::setComparisonObject(GNObject* comparisonObject)
{
    _comparisonObject = comparisonObject;
}

GNObject* GNSortOrdering::getComparisonObject()
{
    return _comparisonObject;
}

void GNSortOrdering::setCompareFunction(GNListCompareFunction function)
{
    _compareFunction = function;
}

GNListCompareFunction GNSortOrdering::getCompareFunction()
{
    return _compareFunction;
}

GNString* GNSortOrdering::getObjectDescription()
{
    GNString* own = GNObject::getObjectDescription();
    return GNString::createWithFormat("%s key:%s direction:%s", own->getCString(),
        _key ? _key->getCString() : "(null)", directionName(_direction));
}

int GNCompareObjectsBySortOrderings(GNObject* first, GNObject* second, void* sortOrders)
{
    GN_ASSERT_TEXT(sortOrders, "sortOrders");
    if (!sortOrders)
        return 0;
    // The pointer must have been a GNObject pointer when it became void*, because a cast from
    // void* makes no adjustment; the dynamic casts that follow depend on it.
    auto* argument = static_cast<GNObject*>(sortOrders);
    // A single ordering stands for a list holding it; subclasses count as
    // orderings too, and anything that is neither is refused rather than
    // read as a list.
    if (auto* ordering = dynamic_cast<GNSortOrdering*>(argument))
        return compareWithOrdering(first, second, ordering);
    auto* orderings = dynamic_cast<GNList*>(argument);
    GN_ASSERT_TEXT(orderings, "sortOrders");
    if (!orderings)
        return 0;
    const int32_t count = orderings->getCount();
    for (int32_t i = 0; i < count; ++i) {
        auto* ordering = dynamic_cast<GNSortOrdering*>(orderings->getObjectAtIndex(i));
        GN_ASSERT_TEXT(ordering, "sortOrders");
        if (!ordering)
            return 0;
        // The first ordering that tells the objects apart decides, and the key paths of later ones
        // are not read for this pair.
        if (int result = compareWithOrdering(first, second, ordering))
            return result;
    }
    return 0;
}

// Sorts the list in place, keeping objects that tie in their old order. Getters, formatters and
// compare functions run along the way and must not change the list, since its count is read once
// and its positions are used until the end.
void GNSortListBySortOrderings(GNList* list, GNList* sortOrders)
{
    if (!list || !sortOrders || list->getCount() < 2 || sortOrders->getCount() == 0)
        return;
    std::vector<GNSortOrdering*> orderings;
    for (int32_t k = 0; k < sortOrders->getCount(); ++k) {
        auto* ordering = dynamic_cast<GNSortOrdering*>(sortOrders->getObjectAtIndex(k));
        GN_ASSERT_TEXT(ordering, "sortOrders");
        // All orderings are checked before any value is read, so a wrong entry leaves the list as
        // it was.
        if (!ordering)
            return;
        orderings.push_back(ordering);
    }
    // Each object's values, read once, row by row; the list holds the
    // objects and the autorelease pool the values the key paths made.
    const int32_t count = list->getCount();
    const size_t width = orderings.size();
    std::vector<OrderedValue> values;
    // Widened before multiplying, so that a large product does not overflow 32 bits.
    values.reserve(static_cast<size_t>(count) * width);
    for (int32_t i = 0; i < count; ++i)
        for (size_t k = 0; k < width; ++k)
            values.emplace_back(valueForOrdering(list->getObjectAtIndex(i), orderings[k]));
    std::vector<int32_t> order(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        order[static_cast<size_t>(i)] = i;
    // Sorts positions, not objects: the values of object i start at i * width, so with two
    // orderings the second value of object 3 is at 7. The comparison must be consistent, as
    // std::stable_sort requires, and that includes the compare functions.
    std::stable_sort(order.begin(), order.end(), [&](int32_t first, int32_t second) {
        for (size_t k = 0; k < width; ++k)
            if (int result = compareValuesWithOrdering(values[static_cast<size_t>(first) * width + k],
                    values[static_cast<size_t>(second) * width + k], orderings[k]))
                return result < 0;
        return false;
    });
    // The result is built in a separate list because `order` refers to the old positions. Objects
    // with values 3, 1, 2 give the order 1, 2, 0.
    GNList* sorted = GNList::create();
    for (int32_t index : order)
        sorted->addObject(list->getObjectAtIndex(index));
    list->copyObjectPointersFromList(sorted);
}

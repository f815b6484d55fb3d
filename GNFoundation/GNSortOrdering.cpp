#include "GNFoundation/GNSortOrdering.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNString.h"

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

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// The object's value for the ordering's key path; with a formatter as the
// comparison object, the formatter's text for it.
GNObject* valueForOrdering(GNObject* object, GNSortOrdering* ordering)
{
    GNObject* value = object ? object->getValueForKeyPath(ordering->getKey()) : nullptr;
    if (auto* formatter = dynamic_cast<GNFormatter*>(ordering->getComparisonObject()); value && formatter)
        return formatter->getStringForObjectValue(value);
    return value;
}

int compareWithOrdering(GNObject* first, GNObject* second, GNSortOrdering* ordering)
{
    GNObject* firstValue = valueForOrdering(first, ordering);
    GNObject* secondValue = valueForOrdering(second, ordering);
    const int32_t direction = ordering->getDirection();
    int result = 0;
    if (firstValue && secondValue) {
        auto* firstString = dynamic_cast<GNString*>(firstValue);
        auto* secondString = dynamic_cast<GNString*>(secondValue);
        const bool strings = firstString && secondString;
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
        result = 1;
    } else if (secondValue) {
        result = -1;
    }
    if (direction == GNSortOrdering::Descending)
        result = -result;
    return result;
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
        if (int result = compareWithOrdering(first, second, ordering))
            return result;
    }
    return 0;
}

/*
 * Keeps one number object per registered type in a single list. registerType asks getType first
 * and appends only an unknown number, so two lookups of a number yield the same object and
 * identity works as equality.
 */
#include "Common/Model/RKRepresentationTypes.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"

GN_DEFINE_CLASS(RKRepresentationTypes, GNObject) { }

RKRepresentationTypes* RKRepresentationTypes::getSharedInstance()
{
    // detach gives up the owning reference without releasing it, so nothing frees the instance
    // later.
    static RKRepresentationTypes* shared = RKRepresentationTypes::allocAndInit().detach();
    return shared;
}

void RKRepresentationTypes::initObject()
{
    GNObject::initObject();
    _types = GNList::allocAndInit();
}

void RKRepresentationTypes::releaseObjects()
{
    _types.reset();
    GNObject::releaseObjects();
}

GNNumber* RKRepresentationTypes::getType(int32_t number)
{
    for (int32_t i = 0; i < _types->getCount(); ++i) {
        auto* type = static_cast<GNNumber*>(_types->getObjectAtIndex(i));
        if (type->getIntValue() == number)
            return type;
    }
    return nullptr;
}

void RKRepresentationTypes::registerType(int32_t number)
{
    if (!getType(number))
        _types->addObject(GNNumber::createWithInt(number));
}

std::vector<int32_t> RKRepresentationTypes::getTypeNumbers()
{
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < _types->getCount(); ++i)
        numbers.push_back(static_cast<GNNumber*>(_types->getObjectAtIndex(i))->getIntValue());
    return numbers;
}

#include "Common/Model/RKRepresentationTypes.h"

#include "GNFoundation/GNNumber.h"

GN_DEFINE_CLASS(RKRepresentationTypes, GNObject) { }

RKRepresentationTypes* RKRepresentationTypes::getSharedInstance()
{
    static RKRepresentationTypes* shared = RKRepresentationTypes::allocAndInit().detach();
    return shared;
}

GNNumber* RKRepresentationTypes::getType(int32_t number)
{
    auto found = _types.find(number);
    if (found != _types.end())
        return found->second;
    GNNumber* type = GNNumber::createWithInt(number);
    type->retain();
    _types.emplace(number, type);
    _order.push_back(number);
    return type;
}

void RKRepresentationTypes::registerType(int32_t number)
{
    getType(number);
}

void RKRepresentationTypes::releaseObjects()
{
    for (auto& [number, type] : _types)
        type->release();
    _types.clear();
    _order.clear();
    GNObject::releaseObjects();
}

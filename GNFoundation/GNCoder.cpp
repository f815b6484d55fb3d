#include "GNFoundation/GNCoder.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

#include <string>

GN_DEFINE_CLASS(GNCoder, GNObject) { }

void GNCoder::initObject()
{
    GNObject::initObject();
    _userInfo = GNDictionary::allocAndInit();
}

void GNCoder::releaseObjects()
{
    _userInfo.reset();
    GNObject::releaseObjects();
}

void GNCoder::logNotImplemented(const char* operation)
{
    GNClassDescription* description = getClassDescription();
    GNString* name = description ? description->getClassname() : nullptr;
    const std::string format = std::string(operation) + "() not implemented by %s";
    GNLog(format.c_str(), name ? name->getCString() : "");
}

bool GNCoder::isKeyedEncoder()
{
    return false;
}

bool GNCoder::isKeyedDecoder()
{
    return false;
}

void GNCoder::encodeBool(bool)
{
    logNotImplemented("encodeBool");
}

void GNCoder::encodeInt(int32_t)
{
    logNotImplemented("encodeInt");
}

void GNCoder::encodeFloat(float)
{
    logNotImplemented("encodeFloat");
}

void GNCoder::encodeDouble(double)
{
    logNotImplemented("encodeDouble");
}

void GNCoder::encodeObject(GNObject*)
{
    logNotImplemented("encodeObject");
}

void GNCoder::encodeObjectReference(GNObject*)
{
    logNotImplemented("encodeObjectReference");
}

bool GNCoder::decodeBool()
{
    logNotImplemented("decodeBool");
    return false;
}

int32_t GNCoder::decodeInt()
{
    logNotImplemented("decodeInt");
    return 0;
}

float GNCoder::decodeFloat()
{
    logNotImplemented("decodeFloat");
    return 0.0f;
}

double GNCoder::decodeDouble()
{
    logNotImplemented("decodeDouble");
    return 0.0;
}

GNObject* GNCoder::decodeObject()
{
    logNotImplemented("decodeObject");
    return nullptr;
}

int32_t GNCoder::getVersionForClassname(const char*)
{
    logNotImplemented("getVersionForClassname");
    return 0;
}

void GNCoder::setVersionForClassname(const char*, int32_t)
{
    logNotImplemented("setVersionForClassname");
}

GNDictionary* GNCoder::getUserInfo()
{
    return _userInfo;
}

void GNCoder::setUserInfo(GNDictionary* userInfo)
{
    if (_userInfo.get() != userInfo)
        _userInfo = userInfo;
}

#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNDictionary;

// The abstract base of every coder: what an object's encodeWithCoder writes
// to and its initWithCoder reads from, values in a fixed order, with
// per-class version numbers and a user-info dictionary shared by every
// object coded in one run. The base implements no typed operation: each
// logs "<operation>() not implemented by <class>" and answers zero. What
// stands here so far is the unkeyed family the audio processors and the note
// model use; the archivers derive from it.
class GNCoder : public GNObject {
    GN_DECLARE_CLASS(GNCoder)
public:
    virtual bool isKeyedEncoder();
    virtual bool isKeyedDecoder();

    virtual void encodeBool(bool value);
    virtual void encodeInt(int32_t value);
    virtual void encodeFloat(float value);
    virtual void encodeDouble(double value);
    // The object is archived in full; null is allowed.
    virtual void encodeObject(GNObject* object);
    // Only a reference, which resolves to the object when another place
    // archives it in full, and to null otherwise.
    virtual void encodeObjectReference(GNObject* object);

    virtual bool decodeBool();
    virtual int32_t decodeInt();
    virtual float decodeFloat();
    virtual double decodeDouble();
    // Not owned by the caller.
    virtual GNObject* decodeObject();

    // 0 when the archive holds no version for the class name.
    virtual int32_t getVersionForClassname(const char* className);
    virtual void setVersionForClassname(const char* className, int32_t version);

    // Created empty with the coder; never null.
    virtual GNDictionary* getUserInfo();
    virtual void setUserInfo(GNDictionary* userInfo);

protected:
    void initObject() override;
    void releaseObjects() override;
    void logNotImplemented(const char* operation);

private:
    GNRef<GNDictionary> _userInfo;
};

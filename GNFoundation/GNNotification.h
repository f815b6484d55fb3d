#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNDictionary;
class GNString;

// An announcement: a name, the object that made it and, optionally, a
// dictionary of details. Notification centers create them when something is
// posted and hand them to their observers' handleNotification.
class GNNotification : public GNObject {
    GN_DECLARE_CLASS(GNNotification)
public:
    // The old name and sender are autoreleased, not released: an observer may
    // still be looking at them.
    virtual void setName(GNString* name);
    virtual void setSender(GNObject* sender);
    virtual void setUserInfo(GNDictionary* userInfo);
    virtual GNString* getName();
    virtual GNObject* getSender();
    virtual GNDictionary* getUserInfo();

    // "<name> from <sender> with <user info>".
    GNString* getObjectDescription() override;
    // The address and the name.
    GNString* getShortDescription() override;

    // Binary coding: the name, the sender (as a reference) and the user info.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _name;
    GNRef<GNObject> _sender;
    GNRef<GNDictionary> _userInfo;
};

/*
 * Holds a name, a sender and user info, all three by reference, and reads and writes them in
 * binary coding. The setters differ in when they let go of an old value, and the release path
 * checks the sender before touching it.
 */
#include "GNFoundation/GNNotification.h"

#include "GNFoundation/GNCoder.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

#include <cstdint>

// Registered without a superclass name, as it always was.
GN_DEFINE_ROOT_CLASS(GNNotification) { }

void GNNotification::setName(GNString* name)
{
    // Detaching takes over the old reference without releasing it, and the pool gives it up later.
    // Setting the same name again needs no test: the new reference balances the one the pool will
    // release.
    GNString* old = _name.detach();
    _name = name;
    if (old)
        old->autorelease();
}

void GNNotification::setSender(GNObject* sender)
{
    GNObject* old = _sender.detach();
    _sender = sender;
    if (old)
        old->autorelease();
}

void GNNotification::setUserInfo(GNDictionary* userInfo)
{
    if (_userInfo.get() != userInfo)
        _userInfo = userInfo;
}

GNString* GNNotification::getName()
{
    return _name;
}

GNObject* GNNotification::getSender()
{
    return _sender;
}

GNDictionary* GNNotification::getUserInfo()
{
    return _userInfo;
}

GNString* GNNotification::getObjectDescription()
{
    // A missing sender or user info is put into words below, while a missing name leaves an empty
    // text.
    GNString* sender = _sender ? _sender->getObjectDescription() : nullptr;
    GNString* userInfo = _userInfo ? _userInfo->getObjectDescription() : nullptr;
    return GNString::createWithFormat("%s from %s with %s", _name ? _name->getCString() : "",
        sender ? sender->getCString() : "anyone", userInfo ? userInfo->getCString() : "no special information");
}

GNString* GNNotification::getShortDescription()
{
    return GNString::createWithFormat("0x%x %s", reinterpret_cast<uintptr_t>(this),
        _name ? _name->getCString() : "");
}

void GNNotification::releaseObjects()
{
    // A sender released once too often elsewhere is gone already: releasing
    // it again would touch freed memory. Name and user info are ours alone
    // and are released whatever became of the sender.
    if (!GNIsValidObject(_sender.get())) {
        GNLog("Notification is refering to a damaged sender. Skipping release...");
        // Forgets the pointer without a release, so that the member's destructor does not release
        // it either.
        _sender.detach();
    } else {
        _sender.reset();
    }
    _name.reset();
    _userInfo.reset();
    GNObject::releaseObjects();
}

// --- Binary coding ----------------------------------------------------------------

void GNNotification::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    // A keyed coder gets just the base class's part. initWithCoder returns at the same point, so
    // the two stay in step.
    if (coder->isKeyedEncoder())
        return;
    // Binary values carry no keys here, so initWithCoder must read them in this same order: name,
    // sender, user info.
    coder->encodeObject(_name);
    coder->encodeObjectReference(_sender);
    coder->encodeObject(_userInfo);
}

void GNNotification::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    _name = coder->decodeObjectOfClass<GNString>();
    _sender = coder->decodeObject();
    _userInfo = coder->decodeObjectOfClass<GNDictionary>();
}

/*
 * Holds one observer's stage, callback and delegate, and passes its registration on to functions
 * installed from outside. The hooks are process-wide and have to be set before an observer can
 * register. Once registered, the observer does its work in fire(), which is called with the
 * activity and forwards it.
 */
#include "GNFoundation/GNRunLoopObserver.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"

#include <atomic>

GN_DEFINE_CLASS(GNRunLoopObserver, GNObject) { }

namespace {
std::atomic<GNRunLoopObserverHook> gRegisterHook { nullptr };
std::atomic<GNRunLoopObserverHook> gUnregisterHook { nullptr };
} // namespace

void GNSetRunLoopObserverHooks(GNRunLoopObserverHook registerHook, GNRunLoopObserverHook unregisterHook)
{
    // The release stores pair with the acquire loads in registerObserver and unregisterObserver.
    gRegisterHook.store(registerHook, std::memory_order_release);
    gUnregisterHook.store(unregisterHook, std::memory_order_release);
}

void GNRunLoopObserverDelegate::runLoopObserverFired(GNRunLoopObserver*, int32_t)
{
}

void GNRunLoopObserver::initObject()
{
    GNObject::initObject();
    _repeats = true;
}

void GNRunLoopObserver::releaseObjects()
{
    _userInfo.reset();
    _delegate = nullptr;
    _retainedDelegate.reset();
    GNObject::releaseObjects();
}

void GNRunLoopObserver::setObservedActivities(int32_t activity)
{
    GN_ASSERT_TEXT(!isRegistered(), "!isRegistered()");
    _observedActivities = activity;
}

void GNRunLoopObserver::setCallback(GNRunLoopObserverCallback callback)
{
    _callback = callback;
}

void GNRunLoopObserver::setDelegate(GNRunLoopObserverDelegate* delegate)
{
    if (delegate == _delegate)
        return;
    _delegate = delegate;
    // Assigning retains the new object before it releases the old one.
    _retainedDelegate = dynamic_cast<GNObject*>(delegate);
}

GNDictionary* GNRunLoopObserver::getUserInfo()
{
    if (!_userInfo)
        _userInfo = GNDictionary::allocAndInit();
    return _userInfo;
}

void GNRunLoopObserver::registerObserver()
{
    GNRunLoopObserverHook hook = gRegisterHook.load(std::memory_order_acquire);
    // A second registration would put the observer into its stage twice,
    // and one unregistration would leave it firing.
    if (!hook || _registered)
        return;
    hook(this);
    _registered = true;
}

void GNRunLoopObserver::unregisterObserver()
{
    GNRunLoopObserverHook hook = gUnregisterHook.load(std::memory_order_acquire);
    if (!hook)
        return;
    // The flag falls before the hook runs, so the hook already sees the observer as unregistered;
    // when registering, the hook runs before the flag rises.
    _registered = false;
    hook(this);
}

void GNRunLoopObserver::fire(int32_t activity)
{
    if (_delegate)
        _delegate->runLoopObserverFired(this, activity);
    // Read after the delegate has run, so a callback the delegate sets or clears takes effect in
    // this same firing.
    if (_callback)
        _callback(this, activity);
}

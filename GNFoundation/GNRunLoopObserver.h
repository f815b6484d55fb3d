#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNDictionary;
class GNRunLoopObserver;

// Implemented by objects that want to hear from a run-loop observer; usually
// a second base beside GNObject.
class GNRunLoopObserverDelegate {
public:
    virtual ~GNRunLoopObserverDelegate() = default;
    virtual void runLoopObserverFired(GNRunLoopObserver* observer, int32_t activity);
};

using GNRunLoopObserverCallback = int (*)(GNRunLoopObserver* observer, int32_t activity);
using GNRunLoopObserverHook = void (*)(GNRunLoopObserver* observer);

// Runs code at one stage of the user-interface thread's end-of-event pass:
//   0 before the application's idle step, 1 after it;
//   2 before the default notification center fires its queue (only when it
//     has something queued), 3 after;
//   4 before the window update step, 5 immediately before updateWindows, 6 after;
//   7 before the current autorelease pool is drained (only after ordinary
//     events and when there is a pool), 8 after;
//   9 before the application's closing idle step.
// Registering hands the observer to the user-interface layer through the
// hooks the application installs at start-up. Observers repeat: firing leaves
// them registered until their owner unregisters them. User-interface thread
// only.
class GNRunLoopObserver : public GNObject {
    GN_DECLARE_CLASS(GNRunLoopObserver)
public:
    // Only while the observer is not registered: its stage decides the list
    // it is registered in.
    virtual void setObservedActivities(int32_t activity);
    int32_t getObservedActivities() const { return _observedActivities; }
    virtual void setCallback(GNRunLoopObserverCallback callback);
    GNRunLoopObserverCallback getCallback() const { return _callback; }
    // Retained when it is an object.
    virtual void setDelegate(GNRunLoopObserverDelegate* delegate);
    GNRunLoopObserverDelegate* getDelegate() const { return _delegate; }
    // Created empty on the first request.
    virtual GNDictionary* getUserInfo();
    bool getRepeats() const { return _repeats; }
    bool isRegistered() const { return _registered; }

    // Without an installed hook nothing happens and the observer stays as it
    // was. Registering a registered observer again does nothing.
    virtual void registerObserver();
    virtual void unregisterObserver();
    // The delegate hears first, then the callback runs.
    virtual void fire(int32_t activity);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    int32_t _observedActivities = 0;
    GNRunLoopObserverCallback _callback = nullptr;
    GNRunLoopObserverDelegate* _delegate = nullptr;
    GNRef<GNObject> _retainedDelegate;  // the delegate's object, when it is one
    bool _repeats = false;
    bool _registered = false;
    GNRef<GNDictionary> _userInfo;
};

// Installed by the application's start-up: the user-interface layer's
// register and unregister functions. Null removes a hook.
void GNSetRunLoopObserverHooks(GNRunLoopObserverHook registerHook, GNRunLoopObserverHook unregisterHook);

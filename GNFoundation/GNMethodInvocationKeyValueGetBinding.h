#pragma once

#include "GNFoundation/GNKeyValueGetBinding.h"
#include "GNFoundation/GNRef.h"

#include <atomic>

class GNMethodInvocation;

// Reads a key through the getter found by name: an invocation of the getter
// with the signature "@" and no target, aimed at each object in turn.
class GNMethodInvocationKeyValueGetBinding : public GNKeyValueGetBinding {
    GN_DECLARE_CLASS(GNMethodInvocationKeyValueGetBinding)
public:
    // Retains the new invocation, releases the old one and clears the
    // invocation's target.
    virtual void setMethodInvocation(GNMethodInvocation* invocation);
    virtual GNMethodInvocation* getMethodInvocation();

    // Null when the object's dispatcher does not take the getter.
    GNObject* getValueForObject(GNObject* object) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNMethodInvocation> _invocation;
    // A binding is shared by every object of its class: a getter that reads
    // the same key of another object, or a read on another thread, finds the
    // invocation busy and makes a call of its own.
    std::atomic<bool> _invocationInUse { false };
};

#include "GNFoundation/GNMethodInvocationKeyValueGetBinding.h"

#include "GNFoundation/GNMethodInvocation.h"

GN_DEFINE_CLASS(GNMethodInvocationKeyValueGetBinding, GNKeyValueGetBinding) { }

namespace {

// Frees the shared invocation however the call ends: it must not keep a
// target (and the target's value) alive for as long as the class lives.
class SharedCall {
public:
    SharedCall(GNMethodInvocation* invocation, std::atomic<bool>& inUse)
        : _invocation(invocation)
        , _inUse(inUse)
    {
    }
    ~SharedCall()
    {
        GNObject* none = nullptr;
        _invocation->setArgument(&none, -1);
        _invocation->setTarget(nullptr);
        _inUse.store(false, std::memory_order_release);
    }
    SharedCall(const SharedCall&) = delete;
    SharedCall& operator=(const SharedCall&) = delete;

private:
    GNMethodInvocation* _invocation;
    std::atomic<bool>& _inUse;
};

} // namespace

void GNMethodInvocationKeyValueGetBinding::setMethodInvocation(GNMethodInvocation* invocation)
{
    _invocation = invocation;
    if (_invocation)
        _invocation->setTarget(nullptr);
}

GNMethodInvocation* GNMethodInvocationKeyValueGetBinding::getMethodInvocation()
{
    return _invocation;
}

GNObject* GNMethodInvocationKeyValueGetBinding::getValueForObject(GNObject* object)
{
    if (!object || !_invocation || !_invocation->getSelector())
        return nullptr;
    bool expected = false;
    if (!_invocationInUse.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
        GNMethodInvocation* call
            = GNMethodInvocation::createWithTargetSelectorAndSignature(object, _invocation->getSelector(), "@", nullptr);
        return call && call->invoke() ? call->getArguments()->getObjectAtIndex(0) : nullptr;
    }
    SharedCall shared(_invocation, _invocationInUse);
    _invocation->setTarget(object);
    if (!_invocation->invoke())
        return nullptr;
    // The slot is cleared when the call ends; the pool keeps the value alive.
    GNObject* value = _invocation->getArguments()->getObjectAtIndex(0);
    if (value)
        value->retain()->autorelease();
    return value;
}

void GNMethodInvocationKeyValueGetBinding::releaseObjects()
{
    _invocation.reset();
    GNKeyValueGetBinding::releaseObjects();
}

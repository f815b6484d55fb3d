#include "GNFoundation/GNUndoStackFrame.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNUndoStackFrame, GNObject) { }

void GNUndoStackFrame::initObject()
{
    GNObject::initObject();
    _invocations = GNList::allocAndInit();
}

void GNUndoStackFrame::releaseObjects()
{
    _invocations.reset();
    _title.reset();
    GNObject::releaseObjects();
}

void GNUndoStackFrame::addInvocation(GNMethodInvocation* invocation)
{
    GN_ASSERT(_invocations);
    GN_ASSERT(invocation);
    _invocations->addObject(invocation);
}

void GNUndoStackFrame::setTitle(GNString* title)
{
    _title = title;
}

GNString* GNUndoStackFrame::getTitle()
{
    return _title;
}

GNList* GNUndoStackFrame::getMethodInvocations()
{
    GN_ASSERT(_invocations);
    return _invocations;
}

int32_t GNUndoStackFrame::getInvocationCount()
{
    return _invocations ? _invocations->getCount() : 0;
}

void GNUndoStackFrame::truncateToCount(int32_t count)
{
    if (!_invocations)
        return;
    while (_invocations->getCount() > count && _invocations->getCount() > 0)
        _invocations->removeLastObject();
}

/*
 * Keeps the calls of one undo step in a list, in the order they were added, together with a title
 * that may be null, and reads and writes both through a coder. The list comes from initialization
 * or from decoding, so adding a call relies on one of them having run. Decoding checks in two
 * stages: the classes of list and title while reading, the entries once the graph is complete.
 */
#include "GNFoundation/GNUndoStackFrame.h"

#include "GNFoundation/GNCoder.h"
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

// Cuts from the end, so the earliest calls survive: with 5 calls and a count of 3, the calls at
// index 4 and 3 go.
void GNUndoStackFrame::truncateToCount(int32_t count)
{
    if (!_invocations)
        return;
    // The second test ends the loop for a negative count, where the first would stay true on an
    // empty list.
    while (_invocations->getCount() > count && _invocations->getCount() > 0)
        _invocations->removeLastObject();
}

// --- Binary coding ----------------------------------------------------------------

void GNUndoStackFrame::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // The order, list before title, must match the reads in initWithCoder.
    coder->encodeObject(_invocations);
    coder->encodeObject(_title);
}

void GNUndoStackFrame::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    GNList* invocations = coder->decodeObjectOfClass<GNList>();
    GNString* title = coder->decodeObjectOfClass<GNString>();
    // Tested before either field is set, so a failed read changes neither.
    if (coder->hasFailed())
        return;
    // A frame always has its list: one archived without one is empty.
    _invocations = invocations ? invocations : GNList::create();
    _title = title;
}

void GNUndoStackFrame::awakeFromUnarchiver(GNObject* unarchiver)
{
    GNObject::awakeFromUnarchiver(unarchiver);
    // Undo runs every entry as a call by name: anything else would be taken
    // for one. The entries are known only now, once the whole graph has read
    // its values.
    for (int32_t index = 0; _invocations && index < _invocations->getCount(); ++index)
        if (!dynamic_cast<GNMethodInvocation*>(_invocations->getObjectAtIndex(index))) {
            // One wrong entry discards the whole list, not just that entry, so no half of a step
            // can be run.
            _invocations = GNList::create();
            if (auto* coder = dynamic_cast<GNCoder*>(unarchiver))
                coder->setErrorMessage(GNString::createWithCString("GNUndoStackFrame: an entry is no call by name."));
            return;
        }
}

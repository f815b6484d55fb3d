/*
 * Supplies the default links of the responder chain. Events, drag calls, validation and selection
 * queries that a subclass does not answer go to getNextResponder, and the end of the chain gives
 * false, 0 or null. An action is first tried on the receiver's own class and travels on when it is
 * not taken. Disconnecting runs the opposite way, through getPreviousResponders. Both link methods
 * return null here, so a subclass must override them to become part of a chain.
 */
#include "GNUserInterface/GNResponder.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"

GN_DEFINE_CLASS(GNResponder, GNObject)
{
    declaration.attribute("_resignsFirstResponderASAP", &GNResponder::_resignsFirstResponderASAP);
}

namespace {

// A null string becomes empty text, because the log formats below pass the result to "%s".
const char* textOf(GNString* string)
{
    return string ? string->getCString() : "";
}

} // namespace

GNResponder::GNResponder() = default;

GNResponder::~GNResponder() = default;

GNList* GNResponder::getPreviousResponders()
{
    return nullptr;
}

GNResponder* GNResponder::getNextResponder()
{
    return nullptr;
}

void GNResponder::disconnect()
{
    // A damaged definition's views may hold each other as subviews: a
    // responder met again on the way is already being disconnected.
    if (_isDisconnecting)
        return;
    // A null list ends the recursion, so a responder without previous ones needs no override.
    GNList* previous = getPreviousResponders();
    if (!previous)
        return;
    _isDisconnecting = true;
    // The list may belong to this responder and change while it is walked.
    GNRef<GNList> snapshot = GNList::createWithList(previous);
    for (int32_t i = snapshot->getCount() - 1; i >= 0; --i)
        static_cast<GNResponder*>(snapshot->getObjectAtIndex(i))->disconnect();
    _isDisconnecting = false;
}

void GNResponder::performAction(GNAction* action)
{
    GN_ASSERT_TEXT(action && action->getName(), "action->getName()");
    GNString* name = action->getName();
    GNClassDescription* description = getClassDescription();
    if (!description->isUnhandledActionName(name)) {
        GNMethodInvocation* invocation = GNMethodInvocation::createWithTargetSelectorAndSignature(this,
            name->getCString(), "v@", static_cast<GNObject*>(action));
        // The two flags tell three outcomes apart: taken, not answered by the class, and raised.
        // Only the first stops the action here.
        bool responded = false;
        bool raised = false;
        GN_DURING
            responded = invocation->invoke();
        GN_HANDLER
            // A failing action method is reported and the class keeps it
            // (the next dispatch calls it again); the action goes on along
            // the chain as if the method had not taken it.
            raised = true;
            GNLog("Exception %s in action %s of %s: %s", textOf(localException->getName()), name->getCString(),
                textOf(description->getClassname()), textOf(localException->getReason()));
        GN_ENDHANDLER
        if (responded && !raised)
            return;
        // Just a plain miss is recorded. A method that raised does exist, and recording its name
        // would keep later actions from reaching it.
        if (!raised)
            description->addUnhandledActionName(name);
    }
    if (GNResponder* next = getNextResponder()) {
        next->performAction(action);
        return;
    }
    GNLog("Action %s not handled", name->getCString());
}

bool GNResponder::validateAction(GNString* actionName)
{
    // The base approves nothing by itself, so a responder with an action method must override this
    // to have the action approved. performAction does not ask this question; its callers do.
    GNResponder* next = getNextResponder();
    if (next && GNIsValidObject(next))
        return next->validateAction(actionName);
    return false;
}

bool GNResponder::handleEvent(GNEvent* event)
{
    GNResponder* next = getNextResponder();
    return next ? next->handleEvent(event) : false;
}

bool GNResponder::preprocessEvent(GNEvent*)
{
    return false;
}

bool GNResponder::keyDown(GNEvent*)
{
    return false;
}

int32_t GNResponder::draggingEntered(GNDraggingInfo* info)
{
    GNResponder* next = getNextResponder();
    return next ? next->draggingEntered(info) : 0;
}

int32_t GNResponder::draggingUpdated(GNDraggingInfo* info)
{
    GNResponder* next = getNextResponder();
    return next ? next->draggingUpdated(info) : 0;
}

void GNResponder::draggingExited(GNDraggingInfo* info)
{
    if (GNResponder* next = getNextResponder())
        next->draggingExited(info);
}

bool GNResponder::prepareForDragOperation(GNDraggingInfo* info)
{
    GNResponder* next = getNextResponder();
    return next ? next->prepareForDragOperation(info) : false;
}

bool GNResponder::performDragOperation(GNDraggingInfo* info)
{
    GNResponder* next = getNextResponder();
    return next ? next->performDragOperation(info) : false;
}

void GNResponder::concludeDragOperation(GNDraggingInfo* info)
{
    if (GNResponder* next = getNextResponder())
        next->concludeDragOperation(info);
}

bool GNResponder::wantsPeriodicDraggingUpdates()
{
    return false;
}

void GNResponder::becomeFirstResponder() { }

bool GNResponder::resignFirstResponder()
{
    return true;
}

void GNResponder::setResignsFirstResponderASAP(bool flag)
{
    _resignsFirstResponderASAP = flag;
}

bool GNResponder::resignsFirstResponderASAP()
{
    return _resignsFirstResponderASAP;
}

void GNResponder::windowDidBecomeKeyWithFirstResponder() { }

void GNResponder::windowDidResignKeyWithFirstResponder() { }

bool GNResponder::isFieldEditor()
{
    return false;
}

bool GNResponder::hasUncommittedEditing()
{
    return false;
}

bool GNResponder::commitEditing()
{
    return true;
}

GNObject* GNResponder::getSelectedObject()
{
    // The flag makes the inner base call skip its own half and go straight to the next responder.
    // An overridden getSelectedObjects is simply called and its list is used.
    if (!_inSelectionQuery) {
        _inSelectionQuery = true;
        GNList* selection = nullptr;
        GN_DURING
            selection = getSelectedObjects();
        // The flag is cleared before the exception goes on; left set, it would make later queries
        // pass over this responder.
        GN_HANDLER
            _inSelectionQuery = false;
            localException->raise();
        GN_ENDHANDLER
        _inSelectionQuery = false;
        // An empty selection or one of several objects has no single answer, so the next responder
        // is asked instead.
        if (selection && selection->getCount() == 1)
            return selection->getObjectAtIndex(0);
    }
    GNResponder* next = getNextResponder();
    return next ? next->getSelectedObject() : nullptr;
}

GNList* GNResponder::getSelectedObjects()
{
    // The mirror of getSelectedObject: a single object found through the other query is wrapped in
    // a list of one, and a null one sends the question along the chain.
    if (!_inSelectionQuery) {
        _inSelectionQuery = true;
        GNObject* selected = nullptr;
        GN_DURING
            selected = getSelectedObject();
        GN_HANDLER
            _inSelectionQuery = false;
            localException->raise();
        GN_ENDHANDLER
        _inSelectionQuery = false;
        if (selected)
            return GNList::createWithObjects(selected);
    }
    GNResponder* next = getNextResponder();
    return next ? next->getSelectedObjects() : nullptr;
}

void GNResponder::selectionDidChange()
{
    if (GNResponder* next = getNextResponder())
        next->selectionDidChange();
}

bool GNResponder::registersUndo()
{
    GNApplication* application = GNApplication::getApplication();
    return application && application->isEditingUserInterface();
}

void GNResponder::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    // A keyed coder gets nothing from this method beyond the base's part. In a binary archive
    // values have no names, so initWithCoder must read the flag at the same place.
    if (coder->isKeyedEncoder())
        return;
    coder->encodeBool(_resignsFirstResponderASAP);
}

void GNResponder::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    _resignsFirstResponderASAP = coder->decodeBool();
}

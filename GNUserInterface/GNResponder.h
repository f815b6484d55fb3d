#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

class GNAction;
class GNDraggingInfo;
class GNEvent;
class GNList;
class GNString;

// The base of everything that takes events and commands: views and root
// views, windows, view controllers, the application. Every command travels
// as a named action (a GNAction) handed to performAction: the responder runs
// its own method of that name when its class has one (a by-name method with
// the signature "v@", the action its one argument), and otherwise passes the
// action to its next responder. The same chain answers validateAction and
// carries unhandled events, drag-and-drop destination calls and selection
// queries. User-interface thread only.
class GNResponder : public GNObject {
    GN_DECLARE_CLASS(GNResponder)
public:
    GNResponder();
    ~GNResponder() override;

    // The responders whose next responder is this one; null in the base.
    virtual GNList* getPreviousResponders();
    // Not retained by the caller; null at the end of the chain.
    virtual GNResponder* getNextResponder();
    // Disconnects the previous responders, the last first.
    virtual void disconnect();

    // Requires an action with a name. The first time a class is found not
    // to respond to the name, the name is recorded for the class, and its
    // instances pass such actions on without asking again. An action method
    // that raises is logged with its exception and stays in use; the action
    // then goes on to the next responder.
    // An action nobody in the chain takes is logged as "Action %s not
    // handled".
    virtual void performAction(GNAction* action);
    // Whether the named action may be performed now: the next responder's
    // answer while it is a live object, else false.
    virtual bool validateAction(GNString* actionName);

    // Events: the next responder's answer; false at the end of the chain.
    virtual bool handleEvent(GNEvent* event);
    // Asked by the root view before handleEvent; true consumes the event.
    virtual bool preprocessEvent(GNEvent* event);
    virtual bool keyDown(GNEvent* event);

    // Drag destination: the next responder's answer; 0 (no operation) or
    // false at the end of the chain.
    virtual int32_t draggingEntered(GNDraggingInfo* info);
    virtual int32_t draggingUpdated(GNDraggingInfo* info);
    virtual void draggingExited(GNDraggingInfo* info);
    virtual bool prepareForDragOperation(GNDraggingInfo* info);
    virtual bool performDragOperation(GNDraggingInfo* info);
    virtual void concludeDragOperation(GNDraggingInfo* info);
    virtual bool wantsPeriodicDraggingUpdates();

    // Called after the responder became first responder.
    virtual void becomeFirstResponder();
    // Asked before it loses the status: false refuses.
    virtual bool resignFirstResponder();
    virtual void setResignsFirstResponderASAP(bool flag);
    virtual bool resignsFirstResponderASAP();
    // The first responder's window became key, or stopped being key; the
    // responder stays first responder either way. Nothing in the base.
    virtual void windowDidBecomeKeyWithFirstResponder();
    virtual void windowDidResignKeyWithFirstResponder();
    virtual bool isFieldEditor();
    virtual bool hasUncommittedEditing();
    // True when nothing is left to commit.
    virtual bool commitEditing();

    // A subclass overrides one of the two selection queries; the other then
    // answers through it.
    virtual GNObject* getSelectedObject();
    // Autoreleased or owned by the responder.
    virtual GNList* getSelectedObjects();
    virtual void selectionDidChange();

    // Only while the application edits the user interface.
    bool registersUndo() override;
    // Binary archives: the object's part, then the resign flag.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

private:
    bool _resignsFirstResponderASAP = false;
    bool _inSelectionQuery = false;  // stops the two selection queries calling each other
    bool _isDisconnecting = false;   // stops a ring of responders disconnecting each other
};

/*
 * Switches a responder between a retaining and a non-retaining slot; at most one of the two is
 * filled once an assignment is done.
 */
#include "GNUserInterface/GNResponderReference.h"

#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNResponder.h"
#include "GNUserInterface/GNWindow.h"

GNResponderReference& GNResponderReference::operator=(GNResponder* responder)
{
    // A null responder passes through either branch and leaves both slots empty, so get answers
    // null.
    if (responder == _holder || dynamic_cast<GNWindow*>(responder) || dynamic_cast<GNApplication*>(responder)) {
        _unretained = responder;
        _retained.reset();
    } else {
        _retained = responder;
        _unretained = nullptr;
    }
    return *this;
}

void GNResponderReference::reset()
{
    _unretained = nullptr;
    _retained.reset();
}

GNResponder* GNResponderReference::get() const
{
    if (GNResponder* retained = _retained.get())
        return retained;
    return _unretained.get();
}

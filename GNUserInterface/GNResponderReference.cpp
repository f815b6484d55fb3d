#include "GNUserInterface/GNResponderReference.h"

#include "GNUserInterface/GNResponder.h"
#include "GNUserInterface/GNWindow.h"

GNResponderReference& GNResponderReference::operator=(GNResponder* responder)
{
    if (dynamic_cast<GNWindow*>(responder)) {
        _window = responder;
        _retained.reset();
    } else {
        _retained = responder;
        _window = nullptr;
    }
    return *this;
}

void GNResponderReference::reset()
{
    _window = nullptr;
    _retained.reset();
}

GNResponder* GNResponderReference::get() const
{
    if (GNResponder* retained = _retained.get())
        return retained;
    return _window.get();
}

#pragma once

#include "GNUserInterface/GNView.h"

// Switches a view's autoresizing of subviews off for a scope; the old value
// comes back also when an exception leaves the scope. User-interface thread.
class GNAutoresizingSuspension {
public:
    explicit GNAutoresizingSuspension(GNView* view)
        : _view(view)
        , _previous(view->autoresizesSubviews())
    {
        _view->setAutoresizesSubviews(false);
    }
    ~GNAutoresizingSuspension() { _view->setAutoresizesSubviews(_previous); }
    GNAutoresizingSuspension(const GNAutoresizingSuspension&) = delete;
    GNAutoresizingSuspension& operator=(const GNAutoresizingSuspension&) = delete;

private:
    GNView* _view;
    bool _previous;
};

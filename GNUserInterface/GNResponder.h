#pragma once

#include "GNFoundation/GNObject.h"

// The base of everything that takes part in the responder chain: views, the
// shortcut handler, the application. Only the chain itself lives here so far:
// event handling, actions and validation join it with the event layer.
class GNResponder : public GNObject {
    GN_DECLARE_CLASS(GNResponder)
public:
    GNResponder();
    ~GNResponder() override;

    // Not retained by the caller; null at the end of the chain.
    virtual GNResponder* getNextResponder();
};

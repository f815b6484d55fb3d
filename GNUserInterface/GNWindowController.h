#pragma once

#include "GNUserInterface/GNViewController.h"

// The base of every controller that owns one window of a document or a
// panel. All its behaviour is the view controller's; it adds the class
// identity under which window controllers are registered and named as the
// owner of interface definitions. User-interface thread only.
class GNWindowController : public GNViewController {
    GN_DECLARE_CLASS(GNWindowController)
public:
    GNWindowController();
    ~GNWindowController() override;
};

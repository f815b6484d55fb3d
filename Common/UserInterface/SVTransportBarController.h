#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

class GNNotification;
class SVTransportBarViewController;

// The floating "Transport Bar" window around the transport bar's controls
// (SVTransportBarViewController). One shared instance, made with its window
// during the editor's start-up; the application shows and hides it.
// User-interface thread only.
class SVTransportBarController : public GNWindowController {
    GN_DECLARE_CLASS(SVTransportBarController)
public:
    // Made with its window on first use; "GNAssertionException" in an
    // application without a transport bar.
    static SVTransportBarController* getSharedInstance();
    // Null before the shared bar is made.
    static SVTransportBarController* getSharedInstanceIfAny();
    // Closes the shared bar and lets it go (the application's end).
    static void releaseSharedInstance();
    SVTransportBarViewController* getViewController() const { return _viewController; }
    void showBar();
    bool isBarVisible();

    void handleNotification(GNNotification* notification) override;

protected:
    void createWindow() override;
    void releaseObjects() override;

private:
    GNRef<SVTransportBarViewController> _viewController;
};

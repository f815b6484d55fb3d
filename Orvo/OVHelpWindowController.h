#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNHtmlViewDelegate.h"
#include "GNUserInterface/GNViewController.h"

class GNAction;
class GNButton;
class GNFilePath;
class GNHtmlView;

// The "Help" window: the program's help pages in an HTML view under a row
// of buttons, Back, Forward and Home, each enabled while it can step. The
// controller is the view's delegate: it logs every page the view opens
// ("Help: opened playing.html"). Closing the window closes the controller.
// User-interface thread only.
class OVHelpWindowController : public GNViewController, public GNHtmlViewDelegate {
    GN_DECLARE_CLASS(OVHelpWindowController)
public:
    // The folder "Help" beside the program, where the build puts the pages.
    static GNFilePath* getHelpFolder();
    // Autoreleased; the window shows the help folder's "index.html".
    static OVHelpWindowController* createAndShow();

    GNHtmlView* getHtmlView() { return _htmlView; }
    // The buttons' actions.
    void goBack(GNAction* action);
    void goForward(GNAction* action);
    void goHome(GNAction* action);

    void createWindow() override;
    void close() override;
    void htmlViewDidOpenURL(GNHtmlView* view, GNURL* url) override;

protected:
    void releaseObjects() override;

private:
    void updateButtons();

    GNRef<GNHtmlView> _htmlView;
    GNRef<GNButton> _backButton;
    GNRef<GNButton> _forwardButton;
    GNRef<GNButton> _homeButton;
};

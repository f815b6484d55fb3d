#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNHtmlViewDelegate.h"
#include "GNUserInterface/GNWindowController.h"

#include <string>

class GNAction;
class GNButton;
class GNDictionary;
class GNFilePath;
class GNHtmlView;
class GNURL;

// The help window: the help pages beside the program in an HTML view under
// Home, Back and Forward. A link of the "action" scheme is not followed: it
// becomes a named action whose query parameters drive the editor (open the
// tour arrangement, select a track, open its editor, set the global pitch,
// formant and tempo, move the locators and the position, play), after which
// the action itself is performed when help pages may perform it. Only pages
// from the help folders may act. User-interface thread only.
class SVOnlineHelp : public GNWindowController, public GNHtmlViewDelegate {
    GN_DECLARE_CLASS(SVOnlineHelp)
public:
    // Made on first use, its window only when shown; kept to the end.
    static SVOnlineHelp* getSharedInstance();
    // The shared instance when it was made, else null.
    static SVOnlineHelp* getSharedInstanceIfAny();
    static void releaseSharedInstance();

    // The page opened first and by Home; the view loads it at once when it
    // exists. The same path again changes nothing.
    void setHelpFile(GNFilePath* path);
    GNFilePath* getHelpFile() const { return _helpFile; }
    // "file://" with the help file's path; null without one.
    GNURL* getHelpFileURL();
    // The help file's folder, or the one above it for a language folder
    // ("English.lproj"); null without a help file.
    GNFilePath* getHelpFolder();

    // Content 300 x 1000 at (0, 0), at least 200 x 200: the three buttons
    // over the HTML view.
    void createWindow() override;
    // The window belongs to the editor's frame: it stays in front of the
    // frame when a link opens or brings forward a document there, where
    // the user would otherwise lose the page whose links they follow.
    void showWindow() override;
    // The frame only while the window is hidden: a shown window keeps the
    // place the user gave it.
    void showWindowWithFrame(float x, float y, float width, float height);
    void close() override;

    // Every scheme but "action" is left to the view; an action link is
    // performed (on a page from a help folder) and never followed.
    bool htmlViewShouldOpenURL(GNHtmlView* view, GNURL* url) override;
    // The link's parameters in order, then its action when help pages may
    // perform it.
    void handleActionLink(GNAction* action);
    // "GNActionGoHome", "GNActionGoBack", "GNActionGoForward".
    void performAction(GNAction* action) override;

    GNHtmlView* getHtmlView() const { return _htmlView; }

    // The action name of an "action" link ("action://Name/?a=1" gives
    // "Name"): after "://", after a "//" in it, before "?", without
    // slashes around it. False when the address has no "://".
    static bool getActionNameOfLink(const std::string& address, std::string* name);
    // The link's action with its query parameters as arguments; null for
    // an address without "://" or without a name.
    static GNAction* createActionForLink(const std::string& address);
    // The link parameter's text as a number in the C locale; false when it
    // is missing or no finite number.
    static bool readLinkNumber(GNDictionary* arguments, const char* key, double* value);

protected:
    void releaseObjects() override;

private:
    void belongToFrame();
    // Whether the shown page comes from a help folder.
    bool showsHelpPage();
    // Opens the named file of the help folder and makes its document
    // current; null when the link is to end here.
    GNObject* openArrangementNamed(GNObject* name);
    void performHelpAction(GNAction* action);

    GNRef<GNHtmlView> _htmlView;
    GNRef<GNButton> _backButton;
    GNRef<GNButton> _forwardButton;
    GNRef<GNButton> _homeButton;
    GNRef<GNFilePath> _helpFile;
};

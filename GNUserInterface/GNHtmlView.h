#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNControl.h"

#include <memory>
#include <string>
#include <vector>

class GNHtmlDocumentContainer;
class GNHtmlViewDelegate;
class GNList;
class GNURL;

// Shows HTML pages inside a window, for the online help: pages are laid out
// by litehtml and drawn through the current graphics context, so they show
// headless as on screen. The view opens only local pages: file addresses
// whose file (links and ".." resolved) lies inside one of the help folders
// or the application's resource folder; an http or https address is handed
// to the desktop through the shared workspace; anything else is refused
// with a log line. Every page to open, set by the owner or followed as a
// link, is put to the delegate first, which may refuse it.
//
// The page engine exists while the view is in a window: a URL set before is
// opened once the view is placed, and leaving the window forgets the home
// page and the history (the URL stays). The home page is the first page
// shown since the view entered its window. User-interface thread only.
class GNHtmlView : public GNControl {
    GN_DECLARE_CLASS(GNHtmlView)
public:
    GNHtmlView();
    ~GNHtmlView() override;

    // The folders (GNFilePath) whose pages every HTML view may open, beside
    // the resource folder; null or empty allows none. Retained.
    static void setHelpFolders(GNList* folders);
    static GNList* getHelpFolders();
    // The real path of the file an address names (query and fragment left
    // out) when it lies inside a help folder or the resource folder, else an
    // empty string.
    static std::string getAllowedFileOfAddress(const std::string& address);

    // Keeps the URL (retained) and, unless the view is taking the URL of a
    // page it is opening, navigates to it.
    void setURL(GNURL* url);
    GNURL* getURL() const { return _url; }
    GNURL* getHomeURL() const { return _homeURL; }
    // Not retained.
    void setDelegate(GNHtmlViewDelegate* delegate) { _delegate = delegate; }
    GNHtmlViewDelegate* getDelegate() const { return _delegate; }
    // Opens the URL's page; nothing while the view is in no window.
    void navigateToURL(GNURL* url);
    // The pages shown before and after the current one, as a browser's
    // buttons step through them; goHome opens the home page anew.
    void goBack();
    void goForward();
    void goHome();
    bool canGoBack() const;
    bool canGoForward() const;
    // The address the shown page was opened from; empty when none is shown.
    std::string getShownAddress() const;
    // The height of the laid-out page and how far it is scrolled up.
    int32_t getPageHeight() const;
    int32_t getScrollPosition() const { return _scrollY; }
    // Kept between the top and the page's end.
    void scrollToPosition(int32_t y);

    // Lays the page out again for the new width.
    void setFrame(float x, float y, float width, float height) override;
    using GNView::setFrame;
    void drawRect(GNRect rect) override;
    void viewWillMoveFromWindow() override;
    void viewDidMoveToWindow() override;
    // A press and release on the same link follow it.
    bool acceptsMouseDown() override;
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    bool mouseUp(float x, float y, int32_t modifierFlags) override;
    // The wheel scrolls the page, 50 pixels a notch.
    bool handleEvent(GNEvent* event) override;

protected:
    void releaseObjects() override;

private:
    enum class Step { NewPage, Back, Forward };

    bool openAddress(const std::string& address, Step step);
    void layOut();

    std::unique_ptr<GNHtmlDocumentContainer> _browser;  // while in a window
    GNRef<GNURL> _url;
    GNRef<GNURL> _homeURL;
    std::string _homeAddress;
    GNHtmlViewDelegate* _delegate = nullptr;
    std::vector<std::string> _history;  // addresses of the pages shown
    int32_t _historyIndex = -1;
    int32_t _scrollY = 0;
};

#pragma once

class GNHtmlView;
class GNURL;

// What an HTML view asks and tells its delegate about every page it is to
// open: the page set by the view's owner and every link the user follows.
class GNHtmlViewDelegate {
public:
    virtual ~GNHtmlViewDelegate() = default;
    // Asked first, before anything is opened; false keeps the page and the
    // view's URL as they are. True by default.
    virtual bool htmlViewShouldOpenURL(GNHtmlView* view, GNURL* url);
    // After the view took the URL and shows its page. Nothing by default.
    virtual void htmlViewDidOpenURL(GNHtmlView* view, GNURL* url);
};

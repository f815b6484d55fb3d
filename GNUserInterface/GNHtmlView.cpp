#include "GNUserInterface/GNHtmlView.h"

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNURL.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNHtmlDocumentContainer.h"
#include "GNUserInterface/GNHtmlViewDelegate.h"
#include "GNUserInterface/GNWorkspace.h"
#include "Platform/PlatformFileSystem.h"

#include <algorithm>
#include <strings.h>

GN_DEFINE_CLASS(GNHtmlView, GNControl) { }

namespace {

// Pages larger than this are not opened: help pages are small, and a huge
// file would only stall the view.
constexpr int64_t kMaximumPageBytes = 4 << 20;

// Navigation is allowed while the counter is not 0: it drops to 0 while a
// view takes the URL of the page it is opening, so that taking it does not
// navigate again.
int32_t gNavigationCounter = 1;

// The help folders: a copy of the list set last, retained for the process
// (never released at exit, when the runtime may be gone).
GNList* gHelpFolders = nullptr;

bool startsWithIgnoringCase(const std::string& text, const char* prefix)
{
    size_t length = std::char_traits<char>::length(prefix);
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

// The address without its query and fragment: what names the file.
std::string fileAddressPart(const std::string& address)
{
    return address.substr(0, address.find_first_of("?#"));
}

bool isPageFile(const std::string& path)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    const std::string extension = path.substr(dot + 1);
    return strcasecmp(extension.c_str(), "html") == 0 || strcasecmp(extension.c_str(), "htm") == 0;
}

bool isInsideFolder(const std::string& path, GNFilePath* folder)
{
    GNString* posix = folder ? folder->getPosixPath() : nullptr;
    std::string root;
    if (!posix || !PlatformFileSystem::getRealPath(posix->getUTF8String(), &root))
        return false;
    PlatformFileInfo info;
    if (!PlatformFileSystem::getInfo(root, &info, true) || !info.isDirectory)
        return false;
    if (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return path == root || path.starts_with(root == "/" ? root : root + "/");
}

// While a view takes the URL of the page it opens, navigation is off.
class NavigationPause {
public:
    NavigationPause() { --gNavigationCounter; }
    ~NavigationPause() { ++gNavigationCounter; }
    NavigationPause(const NavigationPause&) = delete;
    NavigationPause& operator=(const NavigationPause&) = delete;
};

} // namespace

GNHtmlView::GNHtmlView() = default;
GNHtmlView::~GNHtmlView() = default;

void GNHtmlView::releaseObjects()
{
    _browser.reset();
    _url.reset();
    _homeURL.reset();
    _delegate = nullptr;
    GNControl::releaseObjects();
}

void GNHtmlView::setHelpFolders(GNList* folders)
{
    GNList* copy = folders ? GNList::createWithList(folders) : nullptr;
    if (copy)
        copy->retain();
    GNList* old = gHelpFolders;
    gHelpFolders = copy;
    if (old)
        old->release();
}

GNList* GNHtmlView::getHelpFolders()
{
    return gHelpFolders;
}

std::string GNHtmlView::getAllowedFileOfAddress(const std::string& address)
{
    if (!startsWithIgnoringCase(address, "file:"))
        return {};
    std::string path;
    int error = 0;
    if (!GNWorkspace::findFileOfAddress(fileAddressPart(address), &path, &error))
        return {};
    if (GNList* folders = gHelpFolders) {
        for (int32_t i = 0; i < folders->getCount(); ++i) {
            if (isInsideFolder(path, dynamic_cast<GNFilePath*>(folders->getObjectAtIndex(i))))
                return path;
        }
    }
    // The resource folder counts only as a folder on disk, not inside the
    // packet.
    GNApplication* application = GNApplication::getApplication();
    GNFilePath* resources = application ? application->getResourceFilePath() : nullptr;
    if (resources && resources->isDirectory() && isInsideFolder(path, resources))
        return path;
    return {};
}

void GNHtmlView::setURL(GNURL* url)
{
    _url = url;
    if (gNavigationCounter != 0)
        navigateToURL(url);
}

void GNHtmlView::navigateToURL(GNURL* url)
{
    if (!_browser || !url || !url->getString())
        return;
    openAddress(url->getString()->getUTF8String(), Step::NewPage);
}

bool GNHtmlView::canGoBack() const
{
    return _browser && _historyIndex > 0;
}

bool GNHtmlView::canGoForward() const
{
    return _browser && _historyIndex + 1 < static_cast<int32_t>(_history.size());
}

void GNHtmlView::goBack()
{
    if (canGoBack())
        openAddress(_history[_historyIndex - 1], Step::Back);
}

void GNHtmlView::goForward()
{
    if (canGoForward())
        openAddress(_history[_historyIndex + 1], Step::Forward);
}

void GNHtmlView::goHome()
{
    if (_browser && _homeURL)
        openAddress(_homeAddress, Step::NewPage);
}

std::string GNHtmlView::getShownAddress() const
{
    return _browser && _browser->hasPage() ? _browser->getPageAddress() : std::string();
}

int32_t GNHtmlView::getPageHeight() const
{
    return _browser ? _browser->getPageHeight() : 0;
}

void GNHtmlView::scrollToPosition(int32_t y)
{
    const int32_t end = std::max(0, getPageHeight() - static_cast<int32_t>(getBounds().size.height));
    y = std::clamp(y, 0, end);
    if (y == _scrollY)
        return;
    _scrollY = y;
    setNeedsDisplay();
}

bool GNHtmlView::openAddress(const std::string& address, Step step)
{
    if (!_browser || address.size() < 3)
        return false;
    NavigationPause pause;
    GNURL* url = GNURL::createWithQueryString(address.c_str());
    if (!url) {
        GNLog("HTML view: %s is not an address", GNWorkspace::getPrintableAddress(address).c_str());
        return false;
    }
    // The delegate hears of every page first: a refused one changes nothing.
    // It may take the view out of its window meanwhile (or let it go).
    GNRef<GNHtmlView> keep(this);
    if (_delegate && !_delegate->htmlViewShouldOpenURL(this, url))
        return false;
    if (!_browser)
        return false;
    if (startsWithIgnoringCase(address, "http://") || startsWithIgnoringCase(address, "https://")) {
        // Web pages open in the desktop's browser; this view stays where it is.
        GNWorkspace::getSharedWorkspace()->openURL(url);
        return false;
    }
    if (!startsWithIgnoringCase(address, "file:")) {
        GNLog("HTML view: %s is not opened: only local pages and web addresses are",
            GNWorkspace::getPrintableAddress(address).c_str());
        return false;
    }
    std::string path = getAllowedFileOfAddress(address);
    if (path.empty()) {
        GNLog("HTML view: %s is not opened: it is no page of the help or resource folders",
            GNWorkspace::getPrintableAddress(address).c_str());
        return false;
    }
    if (!isPageFile(path)) {
        // A manual or a text among the help pages opens in its own program.
        GNWorkspace::getSharedWorkspace()->openURL(url);
        return false;
    }
    std::string html;
    if (!_browser->readAllowedFile(address, kMaximumPageBytes, &html))
        return false;
    // Taking the URL does not navigate again: navigation is paused.
    setURL(url);
    _browser->loadPage(html, fileAddressPart(address));
    _scrollY = 0;
    layOut();
    setNeedsDisplay();
    switch (step) {
    case Step::NewPage:
        _history.resize(static_cast<size_t>(_historyIndex + 1));
        _history.push_back(address);
        ++_historyIndex;
        break;
    case Step::Back:
        --_historyIndex;
        break;
    case Step::Forward:
        ++_historyIndex;
        break;
    }
    if (!_homeURL) {
        _homeURL = url;
        _homeAddress = address;
    }
    if (_delegate)
        _delegate->htmlViewDidOpenURL(this, url);
    return true;
}

void GNHtmlView::layOut()
{
    if (!_browser)
        return;
    GNRect bounds = getBounds();
    _browser->layout(static_cast<int>(bounds.size.width), static_cast<int>(bounds.size.height));
    // The same place on a page that became shorter may lie past its end.
    const int32_t end = std::max(0, getPageHeight() - static_cast<int32_t>(bounds.size.height));
    _scrollY = std::clamp(_scrollY, 0, end);
}

void GNHtmlView::setFrame(float x, float y, float width, float height)
{
    GNRect old = getFrame();
    GNControl::setFrame(x, y, width, height);
    if (old.size.width != width || old.size.height != height) {
        layOut();
        setNeedsDisplay();
    }
}

void GNHtmlView::drawRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    // Pages without a background of their own show on white, as in a browser.
    context->setColor(GNColor::getColorWithRGB(1, 1, 1));
    context->fillRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    if (!_browser)
        return;
    context->saveGraphicsState();
    context->addClipRect(getBounds());
    _browser->draw(context, _scrollY, rect);
    context->restoreGraphicsState();
}

void GNHtmlView::viewDidMoveToWindow()
{
    GNControl::viewDidMoveToWindow();
    if (!getRootView() || _browser)
        return;
    _browser = std::make_unique<GNHtmlDocumentContainer>(&GNHtmlView::getAllowedFileOfAddress);
    layOut();
    if (_url)
        navigateToURL(_url);
}

void GNHtmlView::viewWillMoveFromWindow()
{
    _browser.reset();
    _homeURL.reset();
    _homeAddress.clear();
    _history.clear();
    _historyIndex = -1;
    _scrollY = 0;
    GNControl::viewWillMoveFromWindow();
}

bool GNHtmlView::acceptsMouseDown()
{
    return true;
}

void GNHtmlView::mouseDown(float x, float y, int32_t, int32_t)
{
    if (_browser)
        _browser->press(static_cast<int>(x), static_cast<int>(y), _scrollY);
}

bool GNHtmlView::mouseUp(float x, float y, int32_t)
{
    if (!_browser)
        return false;
    // The link is followed once litehtml is done with the click: opening
    // it replaces the document that reported it.
    std::string link = _browser->release(static_cast<int>(x), static_cast<int>(y), _scrollY);
    if (!link.empty())
        openAddress(link, Step::NewPage);
    return true;
}

bool GNHtmlView::handleEvent(GNEvent* event)
{
    if (event && event->getType() == GNEventTypeScrollWheel && _browser) {
        // A notch is ±5: 50 pixels, toward the top for a notch away from
        // the user.
        scrollToPosition(_scrollY - 10 * event->getMouseWheelDelta());
        return true;
    }
    return GNControl::handleEvent(event);
}

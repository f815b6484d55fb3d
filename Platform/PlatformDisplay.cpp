#include "Platform/PlatformDisplay.h"

#include "Platform/PlatformDisplayBackends.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

std::unique_ptr<PlatformDisplay> gDisplay;

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

std::unique_ptr<PlatformDisplay> createBackend(const char* name)
{
    if (name && std::strcmp(name, "headless") == 0)
        return PlatformCreateHeadlessDisplay();
    if (name && std::strcmp(name, "gtk") == 0)
        return PlatformCreateGtkDisplay();
    return nullptr;
}

bool hasDisplayServer()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

} // namespace

PlatformDisplay* PlatformDisplay::getDisplay()
{
    if (gDisplay)
        return gDisplay.get();
    const char* requested = std::getenv("GN_DISPLAY");
    if (requested && *requested)
        gDisplay = createBackend(requested);
    else if (hasDisplayServer())
        gDisplay = createBackend("gtk");
    if (!gDisplay)
        gDisplay = PlatformCreateHeadlessDisplay();
    return gDisplay.get();
}

PlatformDisplay* PlatformDisplay::useBackend(const char* name)
{
    std::unique_ptr<PlatformDisplay> display = createBackend(name);
    if (!display)
        return nullptr;
    gDisplay = std::move(display);
    return gDisplay.get();
}

PlatformDisplay::PlatformDisplay() = default;

PlatformDisplay::~PlatformDisplay() = default;

void PlatformDisplay::destroyAllWindows()
{
    while (!_windows.empty())
        destroyWindow(_windows.begin()->first);
}

PlatformDisplay::WindowRecord* PlatformDisplay::findRecord(PlatformWindowHandle window)
{
    auto found = _windows.find(window);
    return found == _windows.end() ? nullptr : &found->second;
}

const PlatformDisplay::WindowRecord* PlatformDisplay::findRecord(PlatformWindowHandle window) const
{
    auto found = _windows.find(window);
    return found == _windows.end() ? nullptr : &found->second;
}

PlatformWindowHandle PlatformDisplay::createWindow(int32_t x, int32_t y, int32_t width, int32_t height,
    const std::string& title)
{
    std::shared_ptr<PlatformSurface> store = PlatformSurface::create(width, height, false);
    if (!store)
        return 0;
    store->fill(kOpaqueWhite);
    PlatformWindowHandle handle = _nextHandle++;
    WindowRecord& record = _windows[handle];
    record.frame = { x, y, width, height };
    record.title = title;
    record.backingStore = std::move(store);
    windowCreated(handle, record);
    return handle;
}

void PlatformDisplay::destroyWindow(PlatformWindowHandle window)
{
    auto found = _windows.find(window);
    if (found == _windows.end())
        return;
    windowDestroyed(window, found->second);
    _windows.erase(found);
}

bool PlatformDisplay::isWindow(PlatformWindowHandle window) const
{
    return findRecord(window) != nullptr;
}

bool PlatformDisplay::getWindowFrame(PlatformWindowHandle window, PlatformPixelRect* frame) const
{
    const WindowRecord* record = findRecord(window);
    if (!record || !frame)
        return false;
    *frame = record->frame;
    return true;
}

bool PlatformDisplay::setWindowFrame(PlatformWindowHandle window, PlatformPixelRect frame)
{
    WindowRecord* record = findRecord(window);
    if (!record || frame.width <= 0 || frame.height <= 0)
        return false;
    bool resized = frame.width != record->frame.width || frame.height != record->frame.height;
    if (resized) {
        std::shared_ptr<PlatformSurface> store = PlatformSurface::create(frame.width, frame.height, false);
        if (!store)
            return false;
        store->fill(kOpaqueWhite);
        store->copyFrom(*record->backingStore, { 0, 0, std::min(frame.width, record->frame.width),
                                                  std::min(frame.height, record->frame.height) });
        record->backingStore = std::move(store);
    }
    record->frame = frame;
    windowFrameChanged(window, *record, resized);
    return true;
}

bool PlatformDisplay::setWindowTitle(PlatformWindowHandle window, const std::string& title)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return false;
    record->title = title;
    windowTitleChanged(window, *record);
    return true;
}

std::string PlatformDisplay::getWindowTitle(PlatformWindowHandle window) const
{
    const WindowRecord* record = findRecord(window);
    return record ? record->title : std::string();
}

bool PlatformDisplay::showWindow(PlatformWindowHandle window, bool visible)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return false;
    if (record->visible != visible) {
        record->visible = visible;
        windowVisibilityChanged(window, *record);
    }
    return true;
}

bool PlatformDisplay::isWindowVisible(PlatformWindowHandle window) const
{
    const WindowRecord* record = findRecord(window);
    return record && record->visible;
}

std::shared_ptr<PlatformSurface> PlatformDisplay::getBackingStore(PlatformWindowHandle window) const
{
    const WindowRecord* record = findRecord(window);
    return record ? record->backingStore : nullptr;
}

bool PlatformDisplay::invalidateRect(PlatformWindowHandle window, PlatformPixelRect rect)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return false;
    windowInvalidated(window, *record, rect);
    return true;
}

bool PlatformDisplay::scrollRect(PlatformWindowHandle window, PlatformPixelRect rect, int32_t dx, int32_t dy)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return false;
    record->backingStore->scroll(rect, dx, dy);
    windowInvalidated(window, *record, rect);
    return true;
}

bool PlatformDisplay::captureWindow(PlatformWindowHandle window, const char* path)
{
    WindowRecord* record = findRecord(window);
    return record && record->backingStore->writePNG(path);
}

bool PlatformDisplay::clientToScreen(PlatformWindowHandle window, int32_t* x, int32_t* y) const
{
    const WindowRecord* record = findRecord(window);
    if (!record || !x || !y)
        return false;
    *x += record->frame.x;
    *y += record->frame.y;
    return true;
}

bool PlatformDisplay::screenToClient(PlatformWindowHandle window, int32_t* x, int32_t* y) const
{
    const WindowRecord* record = findRecord(window);
    if (!record || !x || !y)
        return false;
    *x -= record->frame.x;
    *y -= record->frame.y;
    return true;
}

uint64_t PlatformDisplay::getNativeWindowId(PlatformWindowHandle)
{
    return 0;
}

void PlatformDisplay::processPendingEvents() { }

bool PlatformDisplay::waitForPaint(PlatformWindowHandle window, double)
{
    return isWindow(window);
}

void PlatformDisplay::windowCreated(PlatformWindowHandle, WindowRecord&) { }
void PlatformDisplay::windowDestroyed(PlatformWindowHandle, WindowRecord&) { }
void PlatformDisplay::windowFrameChanged(PlatformWindowHandle, WindowRecord&, bool) { }
void PlatformDisplay::windowTitleChanged(PlatformWindowHandle, WindowRecord&) { }
void PlatformDisplay::windowVisibilityChanged(PlatformWindowHandle, WindowRecord&) { }
void PlatformDisplay::windowInvalidated(PlatformWindowHandle, WindowRecord&, PlatformPixelRect) { }

// --- The headless backend -------------------------------------------------------

namespace {

// Off-screen windows on a fixed virtual screen: everything the base keeps is
// all there is.
class PlatformHeadlessDisplay : public PlatformDisplay {
public:
    ~PlatformHeadlessDisplay() override { destroyAllWindows(); }
    const char* getName() const override { return "headless"; }
    int32_t getScreenWidth() const override { return 1920; }
    int32_t getScreenHeight() const override { return 1080; }
};

} // namespace

std::unique_ptr<PlatformDisplay> PlatformCreateHeadlessDisplay()
{
    return std::make_unique<PlatformHeadlessDisplay>();
}

#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformDisplayBackends.h"

#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

class PlatformGtkDisplay;

// What the signal handlers of one window need; owned by the window record.
struct GtkWindowParts {
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    PlatformGtkDisplay* display = nullptr;
    PlatformWindowHandle handle = 0;
    uint64_t paintCount = 0;
};

// Each window is a GtkWindow holding one drawing area that shows the
// window's backing store. The handlers are C callbacks: nothing in them
// raises.
class PlatformGtkDisplay : public PlatformDisplay {
public:
    ~PlatformGtkDisplay() override
    {
        destroyAllWindows();
        processPendingEvents();
    }

    const char* getName() const override { return "gtk"; }

    int32_t getScreenWidth() const override { return monitorGeometry().width; }
    int32_t getScreenHeight() const override { return monitorGeometry().height; }

    uint64_t getNativeWindowId(PlatformWindowHandle window) override
    {
        WindowRecord* record = findRecord(window);
        if (!record || !record->native)
            return 0;
        GdkWindow* gdkWindow = gtk_widget_get_window(static_cast<GtkWindowParts*>(record->native)->window);
        if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow))
            return 0;
        return gdk_x11_window_get_xid(gdkWindow);
    }

    void processPendingEvents() override
    {
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
    }

    bool waitForPaint(PlatformWindowHandle window, double timeoutSeconds) override
    {
        WindowRecord* record = findRecord(window);
        if (!record || !record->visible)
            return false;
        auto* parts = static_cast<GtkWindowParts*>(record->native);
        uint64_t before = parts->paintCount;
        gtk_widget_queue_draw(parts->area);
        // The time-out only bounds the wait: a source that wakes the loop.
        bool expired = false;
        guint timer = g_timeout_add(static_cast<guint>(timeoutSeconds * 1000), onTimeout, &expired);
        while (!expired && parts->paintCount == before)
            gtk_main_iteration_do(TRUE);
        if (!expired)
            g_source_remove(timer);
        // The server has the painted pixels once this round trip returns.
        gdk_display_sync(gdk_display_get_default());
        return parts->paintCount != before;
    }

    // Paints the backing store into the drawing area.
    void draw(PlatformWindowHandle window, cairo_t* cr)
    {
        WindowRecord* record = findRecord(window);
        if (!record)
            return;
        auto* surface = static_cast<cairo_surface_t*>(record->backingStore->getNativeSurface());
        cairo_surface_flush(surface);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        ++static_cast<GtkWindowParts*>(record->native)->paintCount;
    }

protected:
    void windowCreated(PlatformWindowHandle window, WindowRecord& record) override
    {
        auto* parts = new GtkWindowParts;
        parts->display = this;
        parts->handle = window;
        parts->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        parts->area = gtk_drawing_area_new();
        gtk_widget_set_size_request(parts->area, record.frame.width, record.frame.height);
        gtk_container_add(GTK_CONTAINER(parts->window), parts->area);
        gtk_window_set_title(GTK_WINDOW(parts->window), record.title.c_str());
        gtk_window_set_resizable(GTK_WINDOW(parts->window), FALSE);
        gtk_window_move(GTK_WINDOW(parts->window), record.frame.x, record.frame.y);
        g_signal_connect(parts->area, "draw", G_CALLBACK(onDraw), parts);
        // Closing belongs to the framework: the window system's request
        // never destroys the window by itself.
        g_signal_connect(parts->window, "delete-event", G_CALLBACK(onDelete), parts);
        record.native = parts;
    }

    void windowDestroyed(PlatformWindowHandle, WindowRecord& record) override
    {
        auto* parts = static_cast<GtkWindowParts*>(record.native);
        if (!parts)
            return;
        gtk_widget_destroy(parts->window);
        delete parts;
        record.native = nullptr;
    }

    void windowFrameChanged(PlatformWindowHandle, WindowRecord& record, bool resized) override
    {
        auto* parts = static_cast<GtkWindowParts*>(record.native);
        gtk_window_move(GTK_WINDOW(parts->window), record.frame.x, record.frame.y);
        if (resized) {
            gtk_widget_set_size_request(parts->area, record.frame.width, record.frame.height);
            gtk_window_resize(GTK_WINDOW(parts->window), record.frame.width, record.frame.height);
        }
        gtk_widget_queue_draw(parts->area);
    }

    void windowTitleChanged(PlatformWindowHandle, WindowRecord& record) override
    {
        auto* parts = static_cast<GtkWindowParts*>(record.native);
        gtk_window_set_title(GTK_WINDOW(parts->window), record.title.c_str());
    }

    void windowVisibilityChanged(PlatformWindowHandle, WindowRecord& record) override
    {
        auto* parts = static_cast<GtkWindowParts*>(record.native);
        if (record.visible)
            gtk_widget_show_all(parts->window);
        else
            gtk_widget_hide(parts->window);
    }

    void windowInvalidated(PlatformWindowHandle, WindowRecord& record, PlatformPixelRect rect) override
    {
        auto* parts = static_cast<GtkWindowParts*>(record.native);
        gtk_widget_queue_draw_area(parts->area, rect.x, rect.y, rect.width, rect.height);
    }

private:
    static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data)
    {
        auto* parts = static_cast<GtkWindowParts*>(data);
        parts->display->draw(parts->handle, cr);
        return TRUE;
    }

    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer)
    {
        return TRUE;
    }

    static gboolean onTimeout(gpointer data)
    {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
    }

    static GdkRectangle monitorGeometry()
    {
        GdkRectangle geometry { 0, 0, 0, 0 };
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        if (!monitor && display)
            monitor = gdk_display_get_monitor(display, 0);
        if (monitor)
            gdk_monitor_get_geometry(monitor, &geometry);
        return geometry;
    }
};

} // namespace

std::unique_ptr<PlatformDisplay> PlatformCreateGtkDisplay()
{
    // GTK opens its display once per process; a failed attempt stays failed.
    static bool opened = gtk_init_check(nullptr, nullptr);
    if (!opened)
        return nullptr;
    return std::make_unique<PlatformGtkDisplay>();
}

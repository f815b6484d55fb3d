#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformDisplayBackends.h"
#include "Platform/PlatformGtkDragAndDrop.h"

#include <cairo.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

class PlatformGtkDisplay;

// What the signal handlers of one native window need; owned by the window
// record. Child windows have none: their frame's native window shows them.
struct GtkWindowParts {
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    PlatformGtkDisplay* display = nullptr;
    PlatformWindowHandle handle = 0;
    uint64_t paintCount = 0;
    bool movePending = false;
};

// The native loop kept running by the user-interface thread's queue while
// it waits; posts from other threads wake it.
class GtkEventPump : public PlatformEventPump {
public:
    void pumpPending(const std::function<bool()>& hasPress) override
    {
        // GTK dispatches input ahead of its repaint, but a repaint of the
        // whole window (after a focus change, say) would still run before
        // the queue took the press it follows: a press waits for no paint.
        while (!(hasPress && hasPress()) && gtk_events_pending())
            gtk_main_iteration_do(FALSE);
    }

    void waitForEvents(int32_t timeoutMilliseconds) override
    {
        bool expired = false;
        guint timer = 0;
        if (timeoutMilliseconds >= 0)
            timer = g_timeout_add(static_cast<guint>(timeoutMilliseconds), onTimeout, &expired);
        g_main_context_iteration(nullptr, TRUE);
        if (timer && !expired)
            g_source_remove(timer);
    }

    void wake() override { g_main_context_wakeup(nullptr); }

private:
    static gboolean onTimeout(gpointer data)
    {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
    }
};

// The key code of a GDK key value; 0 for keys the framework does not know.
uint64_t keyCodeOf(guint keyval)
{
    switch (keyval) {
    case GDK_KEY_BackSpace: return PlatformKeyBackspace;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return PlatformKeyTab;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return PlatformKeyReturn;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return PlatformKeyShift;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return PlatformKeyControl;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R: return PlatformKeyAlt;
    case GDK_KEY_Escape: return PlatformKeyEscape;
    case GDK_KEY_space: return PlatformKeySpace;
    case GDK_KEY_Page_Up: return PlatformKeyPageUp;
    case GDK_KEY_Page_Down: return PlatformKeyPageDown;
    case GDK_KEY_End: return PlatformKeyEnd;
    case GDK_KEY_Home: return PlatformKeyHome;
    case GDK_KEY_Left: return PlatformKeyLeft;
    case GDK_KEY_Up: return PlatformKeyUp;
    case GDK_KEY_Right: return PlatformKeyRight;
    case GDK_KEY_Down: return PlatformKeyDown;
    case GDK_KEY_Insert: return PlatformKeyInsert;
    case GDK_KEY_Delete: return PlatformKeyDelete;
    case GDK_KEY_Help: return PlatformKeyHelp;
    case GDK_KEY_KP_Begin: return PlatformKeyClear;
    case GDK_KEY_KP_Multiply: return PlatformKeyMultiply;
    case GDK_KEY_KP_Add: return PlatformKeyAdd;
    case GDK_KEY_KP_Subtract: return PlatformKeySubtract;
    case GDK_KEY_KP_Decimal: return PlatformKeyDecimal;
    case GDK_KEY_KP_Divide: return PlatformKeyDivide;
    // Punctuation: the key that carries the character, whichever of its
    // two characters was typed.
    case GDK_KEY_semicolon:
    case GDK_KEY_colon: return PlatformKeySemicolon;
    case GDK_KEY_equal:
    case GDK_KEY_plus: return PlatformKeyPlus;
    case GDK_KEY_comma: return PlatformKeyComma;
    case GDK_KEY_minus:
    case GDK_KEY_underscore: return PlatformKeyMinus;
    case GDK_KEY_period: return PlatformKeyPeriod;
    case GDK_KEY_slash:
    case GDK_KEY_question: return PlatformKeySlash;
    case GDK_KEY_grave:
    case GDK_KEY_asciitilde: return PlatformKeyGrave;
    case GDK_KEY_bracketleft:
    case GDK_KEY_braceleft: return PlatformKeyBracketLeft;
    case GDK_KEY_backslash:
    case GDK_KEY_bar: return PlatformKeyBackslash;
    case GDK_KEY_bracketright:
    case GDK_KEY_braceright: return PlatformKeyBracketRight;
    case GDK_KEY_apostrophe:
    case GDK_KEY_quotedbl: return PlatformKeyQuote;
    case GDK_KEY_less:
    case GDK_KEY_greater: return PlatformKeyLessGreater;
    default: break;
    }
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9)
        return PlatformKeyNumpad0 + (keyval - GDK_KEY_KP_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24)
        return PlatformKeyF1 + (keyval - GDK_KEY_F1);
    guint upper = gdk_keyval_to_upper(keyval);
    if ((upper >= GDK_KEY_A && upper <= GDK_KEY_Z) || (upper >= GDK_KEY_0 && upper <= GDK_KEY_9))
        return upper;
    return 0;
}

// Each top-level window, frame and pop-up is a GtkWindow holding one
// drawing area that shows the window as composed by the layer. The handlers
// are C callbacks: nothing in them raises.
class PlatformGtkDisplay : public PlatformDisplay {
public:
    PlatformGtkDisplay()
        : _dragAndDrop(*this, [this](PlatformWindowHandle window) -> void* {
            GtkWindowParts* parts = partsOf(getShowingWindow(window));
            return parts ? parts->area : nullptr;
        })
    {
        getDragAndDrop().setNativeDrag(&_dragAndDrop);
        // Mounts and unmounts become device-change messages of the frames.
        _volumeMonitor = g_volume_monitor_get();
        _mountAdded = g_signal_connect(_volumeMonitor, "mount-added", G_CALLBACK(onMountAdded), this);
        _mountRemoved = g_signal_connect(_volumeMonitor, "mount-removed", G_CALLBACK(onMountRemoved), this);
    }

    ~PlatformGtkDisplay() override
    {
        g_signal_handler_disconnect(_volumeMonitor, _mountAdded);
        g_signal_handler_disconnect(_volumeMonitor, _mountRemoved);
        g_object_unref(_volumeMonitor);
        if (_inputMethod) {
            g_signal_handler_disconnect(_inputMethod, _commitHandler);
            g_object_unref(_inputMethod);
        }
        destroyAllWindows();
        processPendingEvents();
        getDragAndDrop().setNativeDrag(nullptr);
    }

    const char* getName() const override { return "gtk"; }

    int32_t getScreenWidth() const override { return monitorGeometry(false).width; }
    int32_t getScreenHeight() const override { return monitorGeometry(false).height; }
    PlatformPixelRect getWorkArea() const override
    {
        GdkRectangle area = monitorGeometry(true);
        return { area.x, area.y, area.width, area.height };
    }
    int32_t getMonitorCount() const override
    {
        GdkDisplay* display = gdk_display_get_default();
        return display ? gdk_display_get_n_monitors(display) : 1;
    }

    void beep() override
    {
        PlatformDisplay::beep();
        if (GdkDisplay* display = gdk_display_get_default())
            gdk_display_beep(display);
    }

    void attachToQueue(PlatformMessageQueue* queue) override
    {
        PlatformDisplay::attachToQueue(queue);
        queue->setEventPump(&_pump);
    }

    void detachFromQueue(PlatformMessageQueue* queue) override
    {
        queue->setEventPump(nullptr);
        PlatformDisplay::detachFromQueue(queue);
    }

    uint64_t getNativeWindowId(PlatformWindowHandle window) override
    {
        GtkWindowParts* parts = partsOf(getShowingWindow(window));
        if (!parts)
            return 0;
        GdkWindow* gdkWindow = gtk_widget_get_window(parts->window);
        if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow))
            return 0;
        return gdk_x11_window_get_xid(gdkWindow);
    }

    void processPendingEvents() override { _pump.pumpPending({}); }

    bool waitForPaint(PlatformWindowHandle window, double timeoutSeconds) override
    {
        WindowRecord* record = findRecord(window);
        GtkWindowParts* parts = partsOf(getShowingWindow(window));
        if (!record || !record->visible || !parts || !gtk_widget_get_visible(parts->window))
            return false;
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

    // Paints the window as composed into the drawing area.
    void draw(GtkWindowParts* parts, cairo_t* cr)
    {
        std::shared_ptr<PlatformSurface> shown = composeWindow(parts->handle);
        if (!shown)
            return;
        auto* surface = static_cast<cairo_surface_t*>(shown->getNativeSurface());
        cairo_surface_flush(surface);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        ++parts->paintCount;
    }

    void pointerMoved(GdkEventMotion* event)
    {
        setModifierState(PlatformGtkModifiersOfState(event->state));
        movePointer(static_cast<int32_t>(event->x_root), static_cast<int32_t>(event->y_root));
    }

    void wheelTurned(GdkEventScroll* event)
    {
        setModifierState((PlatformGtkModifiersOfState(event->state)));
        setPointerPosition(static_cast<int32_t>(event->x_root), static_cast<int32_t>(event->y_root));
        if (event->direction == GDK_SCROLL_UP)
            turnWheel(120);
        else if (event->direction == GDK_SCROLL_DOWN)
            turnWheel(-120);
        else if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0)
            turnWheel(event->delta_y < 0 ? 120 : -120);
    }

    void buttonChanged(GdkEventButton* event)
    {
        if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
            return;  // GTK's own double-click events: the presses tell it already
        int32_t button = event->button == 3 ? 2 : event->button == 2 ? 3 : 1;
        auto x = static_cast<int32_t>(event->x_root);
        auto y = static_cast<int32_t>(event->y_root);
        constexpr uint32_t kButtons = PlatformModifierLeftButton | PlatformModifierRightButton
            | PlatformModifierMiddleButton;
        setModifierState((PlatformGtkModifiersOfState(event->state) & ~kButtons) | (getModifierState() & kButtons));
        setPointerPosition(x, y);
        bool down = event->type == GDK_BUTTON_PRESS;
        bool doubleClick = false;
        if (down) {
            gint interval = 400;
            g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &interval, nullptr);
            doubleClick = button == _lastButton && event->time - _lastPressTime <= static_cast<guint32>(interval)
                && std::abs(x - _lastPressX) <= 4 && std::abs(y - _lastPressY) <= 4;
            _lastButton = doubleClick ? 0 : button;
            _lastPressTime = event->time;
            _lastPressX = x;
            _lastPressY = y;
        }
        deliverButton(button, down, doubleClick);
    }

    // The input method's text for a key press: a dead key followed by a
    // letter commits the accented letter, a key of a keysym outside the
    // key table (another layout, or a keysym mapped for the moment as
    // xdotool does) commits its character. Each committed character rides
    // on a key press of its own, so that the translate step turns it into
    // a character message.
    static void onCommit(GtkIMContext*, const gchar* text, gpointer data)
    {
        auto* self = static_cast<PlatformGtkDisplay*>(data);
        glong count = 0;
        gunichar* characters = g_utf8_to_ucs4_fast(text, -1, &count);
        for (glong i = 0; i < count; ++i)
            self->_committed.push_back(static_cast<char32_t>(characters[i]));
        g_free(characters);
    }

    // Passes a key press to the input method; true when it took the key
    // (its committed characters, if any, are then pressed here).
    bool keyTakenByInputMethod(GdkEventKey* event, uint64_t code)
    {
        // Commands keep their keys: Control or Alt alone types nothing.
        if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))
            return false;
        if (!_inputMethod) {
            _inputMethod = gtk_im_context_simple_new();
            _commitHandler = g_signal_connect(_inputMethod, "commit", G_CALLBACK(onCommit), this);
        }
        _committed.clear();
        if (!gtk_im_context_filter_keypress(_inputMethod, event))
            return false;
        uint32_t buttons = getModifierState()
            & (PlatformModifierLeftButton | PlatformModifierRightButton | PlatformModifierMiddleButton);
        setModifierState(PlatformGtkModifiersOfState(event->state) | buttons);
        // A key of the table is released by its own release event; a key
        // known only by its character has none that reaches us.
        for (char32_t character : _committed) {
            if (code) {
                pressKey(code, character, !_keysDown.insert(code).second, false);
            } else {
                pressKey(PlatformKeyTyped, character, false, false);
                releaseKey(PlatformKeyTyped, false);
            }
        }
        _committed.clear();
        return true;
    }

    void keyChanged(GdkEventKey* event)
    {
        // The key is known by what it gives without Shift (Num Lock kept),
        // so that a shifted punctuation character names the key carrying it.
        guint base = event->keyval;
        guint unshifted = 0;
        GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
        if (keymap
            && gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                static_cast<GdkModifierType>(event->state & GDK_MOD2_MASK), event->group, &unshifted, nullptr,
                nullptr, nullptr))
            base = unshifted;
        uint64_t code = keyCodeOf(base);
        // Keypad 5 with Shift while Num Lock is on gives Begin: it stays the
        // Clear key, which the key translation reads with the Num Lock state.
        if (!code || event->keyval == GDK_KEY_KP_Begin)
            code = keyCodeOf(event->keyval);
        // Named keys (Return, Tab, Escape, the keypad) keep their own road;
        // keys that type text go through the input method.
        bool typing = !code || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') || code >= 0xBA
            || code == PlatformKeySpace;
        if (event->type == GDK_KEY_PRESS && typing && keyTakenByInputMethod(event, code))
            return;
        if (!code)
            return;
        uint32_t buttons = getModifierState()
            & (PlatformModifierLeftButton | PlatformModifierRightButton | PlatformModifierMiddleButton);
        setModifierState(PlatformGtkModifiersOfState(event->state) | buttons);
        // The keypad's Enter shares the Return key's code: the keypad mark
        // tells them apart, and it types a carriage return like Return.
        bool keypad = event->keyval >= GDK_KEY_KP_Space && event->keyval <= GDK_KEY_KP_Equal;
        uint64_t held = keypad ? code | uint64_t { 1 } << 32 : code;
        if (event->type == GDK_KEY_PRESS) {
            bool repeat = !_keysDown.insert(held).second;
            char32_t character = event->keyval == GDK_KEY_KP_Enter ? U'\r' : gdk_keyval_to_unicode(event->keyval);
            pressKey(code, character, repeat, keypad);
        } else {
            _keysDown.erase(held);
            releaseKey(code, keypad);
        }
    }

    void windowSystemFocusedWindow(GtkWindowParts* parts)
    {
        WindowRecord* record = findRecord(parts->handle);
        if (!record || record->kind == PlatformWindowKind::Popup || record->kind == PlatformWindowKind::Palette)
            return;
        // While a modal loop runs elsewhere the keys stay with its window.
        if (!record->enabled)
            return;
        PlatformWindowHandle focus = record->activeChild ? record->activeChild : parts->handle;
        if (getFocus() != focus && getParentWindow(getFocus()) != parts->handle)
            setFocus(focus);
    }

    void windowSystemResized(GtkWindowParts* parts, int32_t width, int32_t height)
    {
        WindowRecord* record = findRecord(parts->handle);
        if (!record || !(record->style & PlatformWindowStyleResizable) || width <= 0 || height <= 0)
            return;
        if (width == record->frame.width && height == record->frame.height)
            return;
        PlatformPixelRect frame = record->frame;
        frame.width = width;
        frame.height = height;
        setWindowFrame(parts->handle, frame);
    }

    void windowSystemMoved(GtkWindowParts* parts)
    {
        WindowRecord* record = findRecord(parts->handle);
        GdkWindow* gdkWindow = gtk_widget_get_window(parts->area);
        if (!record || !gdkWindow)
            return;
        gint x = 0;
        gint y = 0;
        gdk_window_get_origin(gdkWindow, &x, &y);
        if (parts->movePending) {
            // The window system has not carried out our own move yet.
            if (x != record->frame.x || y != record->frame.y)
                return;
            parts->movePending = false;
        }
        const bool moved = x != record->frame.x || y != record->frame.y;
        record->frame.x = x;
        record->frame.y = y;
        if (record->showState == PlatformShowState::Normal)
            record->normalFrame = record->frame;
        // A move by the user or the window manager reaches the window too.
        if (moved)
            sendMessage(PlatformMessage { PlatformMessageKindMove, 0, 0, parts->handle });
    }

protected:
    void cursorChanged() override
    {
        for (GtkWindowParts* parts : _allParts)
            applyCursor(parts);
    }

    void windowCreated(PlatformWindowHandle window, WindowRecord& record) override
    {
        if (record.kind == PlatformWindowKind::Child)
            return;
        auto* parts = new GtkWindowParts;
        parts->display = this;
        parts->handle = window;
        parts->window = gtk_window_new(record.kind == PlatformWindowKind::Popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
        if (record.kind == PlatformWindowKind::Palette) {
            // Placed where asked, above the program's windows, and never
            // given the keyboard focus, neither when shown nor when clicked.
            gtk_window_set_decorated(GTK_WINDOW(parts->window), FALSE);
            gtk_window_set_type_hint(GTK_WINDOW(parts->window), GDK_WINDOW_TYPE_HINT_UTILITY);
            gtk_window_set_accept_focus(GTK_WINDOW(parts->window), FALSE);
            gtk_window_set_focus_on_map(GTK_WINDOW(parts->window), FALSE);
            gtk_window_set_skip_taskbar_hint(GTK_WINDOW(parts->window), TRUE);
            gtk_window_set_skip_pager_hint(GTK_WINDOW(parts->window), TRUE);
            gtk_window_set_keep_above(GTK_WINDOW(parts->window), TRUE);
        }
        parts->area = gtk_drawing_area_new();
        gtk_widget_set_can_focus(parts->area, TRUE);
        gtk_widget_add_events(parts->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK
                | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_SCROLL_MASK);
        gtk_container_add(GTK_CONTAINER(parts->window), parts->area);
        gtk_window_set_title(GTK_WINDOW(parts->window), record.title.c_str());
        g_signal_connect(parts->area, "draw", G_CALLBACK(onDraw), parts);
        g_signal_connect(parts->area, "button-press-event", G_CALLBACK(onButton), parts);
        g_signal_connect(parts->area, "button-release-event", G_CALLBACK(onButton), parts);
        g_signal_connect(parts->area, "motion-notify-event", G_CALLBACK(onMotion), parts);
        g_signal_connect(parts->area, "scroll-event", G_CALLBACK(onScroll), parts);
        g_signal_connect(parts->window, "key-press-event", G_CALLBACK(onKey), parts);
        g_signal_connect(parts->window, "key-release-event", G_CALLBACK(onKey), parts);
        g_signal_connect(parts->window, "focus-in-event", G_CALLBACK(onFocusIn), parts);
        g_signal_connect(parts->area, "size-allocate", G_CALLBACK(onSizeAllocate), parts);
        g_signal_connect(parts->window, "configure-event", G_CALLBACK(onConfigure), parts);
        // Closing belongs to the framework: the window system's request
        // becomes the close command and never destroys the window by itself.
        g_signal_connect(parts->window, "delete-event", G_CALLBACK(onDelete), parts);
        // Every window takes drags and can start them.
        _dragAndDrop.attachArea(parts->area);
        g_signal_connect(parts->area, "realize", G_CALLBACK(onRealize), parts);
        _allParts.insert(parts);
        record.native = parts;
        applySize(parts, record);
        gtk_window_move(GTK_WINDOW(parts->window), record.frame.x, record.frame.y);
    }

    void windowDestroyed(PlatformWindowHandle window, WindowRecord& record) override
    {
        auto* parts = static_cast<GtkWindowParts*>(record.native);
        if (!parts) {
            redrawShowingWindow(window);
            return;
        }
        _allParts.erase(parts);
        gtk_widget_destroy(parts->window);
        delete parts;
        record.native = nullptr;
    }

    void windowFrameChanged(PlatformWindowHandle window, WindowRecord& record, bool resized) override
    {
        auto* parts = static_cast<GtkWindowParts*>(record.native);
        if (!parts) {
            redrawShowingWindow(window);
            return;
        }
        parts->movePending = true;
        gtk_window_move(GTK_WINDOW(parts->window), record.frame.x, record.frame.y);
        if (resized)
            applySize(parts, record);
        gtk_widget_queue_draw(parts->area);
    }

    void windowTitleChanged(PlatformWindowHandle window, WindowRecord& record) override
    {
        auto* parts = static_cast<GtkWindowParts*>(record.native);
        if (!parts) {
            redrawShowingWindow(window);
            return;
        }
        gtk_window_set_title(GTK_WINDOW(parts->window), record.title.c_str());
    }

    void windowVisibilityChanged(PlatformWindowHandle window, WindowRecord& record) override
    {
        auto* parts = static_cast<GtkWindowParts*>(record.native);
        if (!parts) {
            redrawShowingWindow(window);
            return;
        }
        if (record.visible && record.showState != PlatformShowState::Minimized) {
            gtk_widget_show_all(parts->window);
            gtk_window_move(GTK_WINDOW(parts->window), record.frame.x, record.frame.y);
        } else if (record.visible) {
            gtk_window_iconify(GTK_WINDOW(parts->window));
        } else {
            gtk_widget_hide(parts->window);
        }
    }

    void windowInvalidated(PlatformWindowHandle window, WindowRecord& record, PlatformPixelRect rect) override
    {
        auto* parts = static_cast<GtkWindowParts*>(record.native);
        if (!parts) {
            redrawShowingWindow(window);
            return;
        }
        gtk_widget_queue_draw_area(parts->area, rect.x, rect.y, rect.width, rect.height);
    }

    void windowOrderChanged(PlatformWindowHandle window, WindowRecord& record) override
    {
        auto* parts = static_cast<GtkWindowParts*>(record.native);
        if (!parts) {
            redrawShowingWindow(window);
            return;
        }
        if (record.visible)
            gdk_window_raise(gtk_widget_get_window(parts->window));
    }

    void windowLimitsChanged(PlatformWindowHandle window, WindowRecord& record) override
    {
        auto* parts = static_cast<GtkWindowParts*>(record.native);
        if (!parts) {
            redrawShowingWindow(window);
            return;
        }
        applySize(parts, record);
    }

    // A window manager keeps a transient window above the window it is
    // transient for (and places it over it): a modal alert stays in front
    // of the frame it belongs to.
    void windowOwnerChanged(PlatformWindowHandle, WindowRecord& record) override
    {
        auto* parts = static_cast<GtkWindowParts*>(record.native);
        if (!parts)
            return;
        GtkWindowParts* owner = partsOf(record.owner);
        gtk_window_set_transient_for(GTK_WINDOW(parts->window), owner ? GTK_WINDOW(owner->window) : nullptr);
    }

private:
    GtkWindowParts* partsOf(PlatformWindowHandle window)
    {
        WindowRecord* record = findRecord(window);
        return record ? static_cast<GtkWindowParts*>(record->native) : nullptr;
    }

    void redrawShowingWindow(PlatformWindowHandle window)
    {
        if (GtkWindowParts* parts = partsOf(getShowingWindow(window)))
            gtk_widget_queue_draw(parts->area);
    }

    // A window the user may resize asks for no size of its own and takes
    // the limits as hints; any other holds its size, its hints that size
    // alone: GTK keeps the hints a window was last given and sizes the
    // window within them, so that limits given while it was resizable
    // would otherwise hold it at their size after it has been given
    // another (a window as wide as it was created, beyond its content).
    static void applySize(GtkWindowParts* parts, const WindowRecord& record)
    {
        bool resizable = record.style & PlatformWindowStyleResizable;
        gtk_window_set_resizable(GTK_WINDOW(parts->window), resizable);
        GdkGeometry hints {};
        if (resizable) {
            gtk_widget_set_size_request(parts->area, 1, 1);
            hints.min_width = std::max(1, record.minimumSize.width);
            hints.min_height = std::max(1, record.minimumSize.height);
            hints.max_width = record.maximumSize.width > 0 ? record.maximumSize.width : 32767;
            hints.max_height = record.maximumSize.height > 0 ? record.maximumSize.height : 32767;
        } else {
            gtk_widget_set_size_request(parts->area, record.frame.width, record.frame.height);
            hints.min_width = hints.max_width = record.frame.width;
            hints.min_height = hints.max_height = record.frame.height;
        }
        gtk_window_set_geometry_hints(GTK_WINDOW(parts->window), nullptr, &hints,
            static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
        gtk_window_resize(GTK_WINDOW(parts->window), record.frame.width, record.frame.height);
    }

    void applyCursor(GtkWindowParts* parts)
    {
        GdkWindow* gdkWindow = gtk_widget_get_window(parts->area);
        if (!gdkWindow)
            return;
        GdkDisplay* display = gdk_window_get_display(gdkWindow);
        GdkCursor* cursor = nullptr;
        if (getCursor() == PlatformCursorWait)
            cursor = gdk_cursor_new_from_name(display, "wait");
        else if (getCursor() == PlatformCursorImage && getCursorImage())
            cursor = gdk_cursor_new_from_surface(display,
                static_cast<cairo_surface_t*>(getCursorImage()->getNativeSurface()), getCursorHotX(), getCursorHotY());
        gdk_window_set_cursor(gdkWindow, cursor);
        if (cursor)
            g_object_unref(cursor);
    }

    static void onRealize(GtkWidget*, gpointer data)
    {
        auto* parts = static_cast<GtkWindowParts*>(data);
        parts->display->applyCursor(parts);
    }

    static void onMountAdded(GVolumeMonitor*, GMount*, gpointer data)
    {
        static_cast<PlatformGtkDisplay*>(data)->announceVolumeChange(true);
    }

    static void onMountRemoved(GVolumeMonitor*, GMount*, gpointer data)
    {
        static_cast<PlatformGtkDisplay*>(data)->announceVolumeChange(false);
    }

    static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data)
    {
        auto* parts = static_cast<GtkWindowParts*>(data);
        parts->display->draw(parts, cr);
        return TRUE;
    }

    static gboolean onButton(GtkWidget* widget, GdkEventButton* event, gpointer data)
    {
        auto* parts = static_cast<GtkWindowParts*>(data);
        gtk_widget_grab_focus(widget);
        parts->display->buttonChanged(event);
        return TRUE;
    }

    static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer data)
    {
        static_cast<GtkWindowParts*>(data)->display->pointerMoved(event);
        return TRUE;
    }

    static gboolean onScroll(GtkWidget*, GdkEventScroll* event, gpointer data)
    {
        static_cast<GtkWindowParts*>(data)->display->wheelTurned(event);
        return TRUE;
    }

    static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer data)
    {
        static_cast<GtkWindowParts*>(data)->display->keyChanged(event);
        return TRUE;
    }

    static gboolean onFocusIn(GtkWidget*, GdkEventFocus*, gpointer data)
    {
        auto* parts = static_cast<GtkWindowParts*>(data);
        parts->display->windowSystemFocusedWindow(parts);
        return FALSE;
    }

    static void onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data)
    {
        auto* parts = static_cast<GtkWindowParts*>(data);
        parts->display->windowSystemResized(parts, allocation->width, allocation->height);
    }

    static gboolean onConfigure(GtkWidget*, GdkEventConfigure*, gpointer data)
    {
        auto* parts = static_cast<GtkWindowParts*>(data);
        parts->display->windowSystemMoved(parts);
        return FALSE;
    }

    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* parts = static_cast<GtkWindowParts*>(data);
        parts->display->closeByUser(parts->handle);
        return TRUE;
    }

    static gboolean onTimeout(gpointer data)
    {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
    }

    static GdkRectangle monitorGeometry(bool workArea)
    {
        GdkRectangle geometry { 0, 0, 0, 0 };
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        if (!monitor && display)
            monitor = gdk_display_get_monitor(display, 0);
        if (monitor) {
            if (workArea)
                gdk_monitor_get_workarea(monitor, &geometry);
            else
                gdk_monitor_get_geometry(monitor, &geometry);
        }
        return geometry;
    }

    GtkEventPump _pump;
    PlatformGtkDragAndDrop _dragAndDrop;
    GVolumeMonitor* _volumeMonitor = nullptr;
    GtkIMContext* _inputMethod = nullptr;
    gulong _commitHandler = 0;
    std::u32string _committed;
    gulong _mountAdded = 0;
    gulong _mountRemoved = 0;
    std::set<GtkWindowParts*> _allParts;
    std::set<uint64_t> _keysDown;
    int32_t _lastButton = 0;
    guint32 _lastPressTime = 0;
    int32_t _lastPressX = 0;
    int32_t _lastPressY = 0;
};

} // namespace

uint32_t PlatformGtkModifiersOfState(uint32_t state)
{
    uint32_t modifiers = 0;
    if (state & GDK_SHIFT_MASK)
        modifiers |= PlatformModifierShift;
    if (state & GDK_CONTROL_MASK)
        modifiers |= PlatformModifierControl;
    if (state & GDK_MOD1_MASK)
        modifiers |= PlatformModifierAlt;
    if (state & GDK_MOD2_MASK)
        modifiers |= PlatformModifierNumLock;
    if (state & GDK_BUTTON1_MASK)
        modifiers |= PlatformModifierLeftButton;
    if (state & GDK_BUTTON3_MASK)
        modifiers |= PlatformModifierRightButton;
    if (state & GDK_BUTTON2_MASK)
        modifiers |= PlatformModifierMiddleButton;
    return modifiers;
}

std::unique_ptr<PlatformDisplay> PlatformCreateGtkDisplay()
{
    // GTK opens its display once per process; a failed attempt stays failed.
    static bool opened = gtk_init_check(nullptr, nullptr);
    if (!opened)
        return nullptr;
    return std::make_unique<PlatformGtkDisplay>();
}

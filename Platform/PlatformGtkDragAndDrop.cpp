#include "Platform/PlatformGtkDragAndDrop.h"

#include "Platform/PlatformClipboard.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformDisplayBackends.h"
#include "Platform/PlatformOfferedData.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Drop effects and GDK's drag actions, bit for bit.
constexpr std::pair<uint32_t, int> kEffectActions[] = {
    { PlatformDropEffectCopy, GDK_ACTION_COPY },
    { PlatformDropEffectMove, GDK_ACTION_MOVE },
    { PlatformDropEffectLink, GDK_ACTION_LINK },
};

GdkDragAction actionsOf(uint32_t effects)
{
    int actions = 0;
    for (const auto& [effect, action] : kEffectActions)
        actions |= (effects & effect) ? action : 0;
    return static_cast<GdkDragAction>(actions);
}

uint32_t effectsOf(int actions)
{
    uint32_t effects = 0;
    for (const auto& [effect, action] : kEffectActions)
        effects |= (actions & action) ? effect : 0;
    return effects;
}

// The modifiers and buttons held now, asked of the window system: the
// events that tell them may still wait in the program's queue.
GdkModifierType pointerStateOf(GtkWidget* widget)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkModifierType state = static_cast<GdkModifierType>(0);
    if (window && pointer)
        gdk_window_get_device_position(window, pointer, nullptr, nullptr, &state);
    return state;
}

uint32_t modifiersOf(GtkWidget* widget)
{
    return PlatformGtkModifiersOfState(pointerStateOf(widget));
}

} // namespace

// What the signal handlers share. They are C callbacks: nothing in them
// raises.
struct PlatformGtkDragAndDrop::State {
    PlatformDisplay& display;
    std::function<void*(PlatformWindowHandle)> areaOf;

    // Another program's drag over the areas: its context (referenced) and
    // the fetch its data object waits for.
    GdkDragContext* incoming = nullptr;
    GtkWidget* incomingWidget = nullptr;
    guint32 incomingTime = 0;
    bool fetching = false;
    bool fetched = false;
    std::vector<uint8_t> fetchedBytes;
    guint pendingLeave = 0;
    // Held by this state alone: a data object that outlives it (the drag
    // pasteboard keeps the last drop's) fetches nothing afterwards.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    // The program's own drag while GTK runs it.
    PlatformDragAndDrop* running = nullptr;
    GdkDragContext* outgoing = nullptr;
    bool ended = false;
    bool failed = false;
    int selectedAction = 0;
    uint32_t droppedHere = PlatformDropEffectNone;
    bool droppedInProgram = false;

    explicit State(PlatformDisplay& owner)
        : display(owner)
    {
    }

    PlatformDragAndDrop& dragAndDrop() { return display.getDragAndDrop(); }

    void screenPoint(GtkWidget* widget, gint x, gint y, int32_t* screenX, int32_t* screenY)
    {
        gint originX = 0;
        gint originY = 0;
        if (GdkWindow* window = gtk_widget_get_window(widget))
            gdk_window_get_origin(window, &originX, &originY);
        *screenX = originX + x;
        *screenY = originY + y;
    }

    // The source's context and the one a destination sees are two objects
    // even when both sides are this program: the destination's names the
    // source by its window, which is the source context's own.
    bool isOwnDrag(GdkDragContext* context) const
    {
        if (!running || !outgoing)
            return false;
        return context == outgoing
            || gdk_drag_context_get_source_window(context) == gdk_drag_context_get_source_window(outgoing);
    }

    void forgetIncoming()
    {
        if (incoming)
            g_object_unref(incoming);
        incoming = nullptr;
        incomingWidget = nullptr;
    }

    // Another program's drag reached an area: the layer gets a data object
    // that fetches its targets on demand.
    void enterIncoming(GtkWidget* widget, GdkDragContext* context, guint32 time)
    {
        bool known = incoming == context;
        if (!known) {
            forgetIncoming();
            incoming = GDK_DRAG_CONTEXT(g_object_ref(context));
        }
        incomingWidget = widget;
        incomingTime = time;
        if (known)
            return;
        std::vector<std::string> targets;
        for (GList* item = gdk_drag_context_list_targets(context); item; item = item->next) {
            gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(item->data));
            targets.emplace_back(name);
            g_free(name);
        }
        std::weak_ptr<int> living = alive;
        auto data = std::make_shared<PlatformOfferedData>(std::move(targets),
            [this, living, context](const std::string& target, std::vector<uint8_t>* bytes) {
                return !living.expired() && fetch(context, target, bytes);
            });
        dragAndDrop().beginIncomingDrag(data, effectsOf(gdk_drag_context_get_actions(context)));
    }

    // Asks the source for the target's bytes and waits for them, at most
    // the clipboard's read time-out.
    bool fetch(GdkDragContext* context, const std::string& target, std::vector<uint8_t>* bytes)
    {
        if (context != incoming || !incomingWidget || fetching)
            return false;
        fetching = true;
        fetched = false;
        fetchedBytes.clear();
        gtk_drag_get_data(incomingWidget, context, gdk_atom_intern(target.c_str(), FALSE), incomingTime);
        bool expired = false;
        guint timer = g_timeout_add(static_cast<guint>(PlatformClipboard::get()->getReadTimeout() * 1000),
            onFetchTimeout, &expired);
        while (!fetched && !expired)
            g_main_context_iteration(nullptr, TRUE);
        if (!expired)
            g_source_remove(timer);
        fetching = false;
        if (!fetched)
            return false;
        *bytes = std::move(fetchedBytes);
        return true;
    }

    void cancelPendingLeave()
    {
        if (pendingLeave)
            g_source_remove(pendingLeave);
        pendingLeave = 0;
    }

    static gboolean onFetchTimeout(gpointer data)
    {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
    }

    // --- Destination signals ------------------------------------------------------

    static gboolean onDragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        state->cancelPendingLeave();
        if (!state->isOwnDrag(context))
            state->enterIncoming(widget, context, time);
        int32_t screenX = 0;
        int32_t screenY = 0;
        state->screenPoint(widget, x, y, &screenX, &screenY);
        uint32_t effect = state->dragAndDrop().moveDrag(screenX, screenY, modifiersOf(widget));
        gdk_drag_status(context, actionsOf(effect), time);
        return TRUE;
    }

    // GTK sends a leave before every drop too: the leave waits for the next
    // turn of the loop, where a drop or a move over another area has
    // cancelled it.
    static void onDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        state->cancelPendingLeave();
        state->pendingLeave = g_idle_add(onLeaveIdle, state);
    }

    static gboolean onLeaveIdle(gpointer data)
    {
        auto* state = static_cast<State*>(data);
        state->pendingLeave = 0;
        if (!state->running)
            state->dragAndDrop().leaveDrag();
        else
            state->dragAndDrop().moveDrag(-1000000, -1000000, 0);
        state->forgetIncoming();
        return G_SOURCE_REMOVE;
    }

    static gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        state->cancelPendingLeave();
        bool own = state->isOwnDrag(context);
        if (!own)
            state->enterIncoming(widget, context, time);
        int32_t screenX = 0;
        int32_t screenY = 0;
        state->screenPoint(widget, x, y, &screenX, &screenY);
        uint32_t effect = state->dragAndDrop().dropDrag(screenX, screenY, modifiersOf(widget));
        if (own) {
            state->droppedInProgram = true;
            state->droppedHere = effect;
        }
        state->forgetIncoming();
        gtk_drag_finish(context, effect != PlatformDropEffectNone, effect == PlatformDropEffectMove, time);
        return TRUE;
    }

    static void onDragDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
        guint, guint, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        if (!state->fetching || context != state->incoming)
            return;
        gint length = gtk_selection_data_get_length(selection);
        const guchar* bytes = gtk_selection_data_get_data(selection);
        if (length >= 0 && bytes)
            state->fetchedBytes.assign(bytes, bytes + length);
        state->fetched = length >= 0;
    }

    // --- Source signals -------------------------------------------------------------

    static void onDragDataGet(GtkWidget*, GdkDragContext* context, GtkSelectionData* selection, guint format,
        guint, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        if (!state->isOwnDrag(context))
            return;
        const std::shared_ptr<PlatformDataObject>& offered = state->running->getRunningData();
        std::vector<uint8_t> block;
        std::vector<uint8_t> bytes;
        gchar* target = gdk_atom_name(gtk_selection_data_get_target(selection));
        if (offered && offered->getData(format, &block)
            && PlatformClipboard::exportBlock(format, target, block, &bytes))
            gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, bytes.data(),
                static_cast<gint>(bytes.size()));
        g_free(target);
    }

    static gboolean onDragFailed(GtkWidget*, GdkDragContext* context, GtkDragResult, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        if (state->isOwnDrag(context))
            state->failed = true;
        return FALSE;
    }

    static void onDragEnd(GtkWidget*, GdkDragContext* context, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        if (state->isOwnDrag(context)) {
            state->selectedAction = gdk_drag_context_get_selected_action(context);
            state->ended = true;
        }
    }
};

PlatformGtkDragAndDrop::PlatformGtkDragAndDrop(PlatformDisplay& display,
    std::function<void*(PlatformWindowHandle)> areaOf)
    : _state(new State(display))
{
    _state->areaOf = std::move(areaOf);
}

PlatformGtkDragAndDrop::~PlatformGtkDragAndDrop()
{
    _state->cancelPendingLeave();
    _state->forgetIncoming();
    delete _state;
}

void PlatformGtkDragAndDrop::attachArea(void* area)
{
    auto* widget = static_cast<GtkWidget*>(area);
    // The layer answers every motion and drop itself: no GTK defaults.
    gtk_drag_dest_set(widget, static_cast<GtkDestDefaults>(0), nullptr, 0,
        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    g_signal_connect(widget, "drag-motion", G_CALLBACK(State::onDragMotion), _state);
    g_signal_connect(widget, "drag-leave", G_CALLBACK(State::onDragLeave), _state);
    g_signal_connect(widget, "drag-drop", G_CALLBACK(State::onDragDrop), _state);
    g_signal_connect(widget, "drag-data-received", G_CALLBACK(State::onDragDataReceived), _state);
    g_signal_connect(widget, "drag-data-get", G_CALLBACK(State::onDragDataGet), _state);
    g_signal_connect(widget, "drag-failed", G_CALLBACK(State::onDragFailed), _state);
    g_signal_connect(widget, "drag-end", G_CALLBACK(State::onDragEnd), _state);
}

PlatformDragResult PlatformGtkDragAndDrop::runNativeDrag(PlatformDragAndDrop& dragAndDrop, PlatformDropSource*)
{
    PlatformDisplay& display = _state->display;
    PlatformWindowHandle from = display.getCapture();
    if (!from)
        from = display.getWindowAtPoint(display.getPointerX(), display.getPointerY());
    if (!from)
        from = display.getFocus();
    auto* widget = static_cast<GtkWidget*>(_state->areaOf(from));
    const std::shared_ptr<PlatformDataObject>& data = dragAndDrop.getRunningData();
    if (!widget || !data)
        return {};
    // GTK's drag ends at the release of the button it is given: begun after
    // that release (the pointer moved and let go before the program read the
    // move), it would run on until the next click and drop there.
    if (!(pointerStateOf(widget) & GDK_BUTTON1_MASK))
        return {};

    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    for (uint32_t format : data->getFormats()) {
        for (const std::string& target : PlatformClipboard::getTargetsForFormat(format))
            gtk_target_list_add(targets, gdk_atom_intern(target.c_str(), FALSE), 0, format);
    }
    _state->running = &dragAndDrop;
    _state->ended = false;
    _state->failed = false;
    _state->selectedAction = 0;
    _state->droppedInProgram = false;
    _state->droppedHere = PlatformDropEffectNone;
    GdkDragContext* context = gtk_drag_begin_with_coordinates(widget, targets,
        actionsOf(dragAndDrop.getRunningAllowedEffects()), 1, nullptr, -1, -1);
    gtk_target_list_unref(targets);
    if (!context) {
        _state->running = nullptr;
        return {};
    }
    _state->outgoing = context;
    if (const std::shared_ptr<PlatformSurface>& image = dragAndDrop.getDragImage()) {
        auto* surface = static_cast<cairo_surface_t*>(image->getNativeSurface());
        cairo_surface_flush(surface);
        cairo_surface_set_device_offset(surface, -dragAndDrop.getDragHotX(), -dragAndDrop.getDragHotY());
        gtk_drag_set_icon_surface(context, surface);
    }
    // The program's own drags in its own windows are the layer's: it hands
    // the destination the data object itself.
    dragAndDrop.beginIncomingDrag(data, dragAndDrop.getRunningAllowedEffects());
    while (!_state->ended)
        g_main_context_iteration(nullptr, TRUE);
    PlatformDragResult result;
    if (_state->droppedInProgram) {
        result.dropped = _state->droppedHere != PlatformDropEffectNone;
        result.effect = _state->droppedHere;
    } else if (!_state->failed) {
        result.effect = effectsOf(_state->selectedAction);
        result.dropped = result.effect != PlatformDropEffectNone;
    }
    _state->running = nullptr;
    _state->outgoing = nullptr;
    return result;
}

// A small GTK program that offers one file for dragging, as a file manager
// would: a window titled "File drag source" at the screen point given, whose
// whole area is a drag source of a text/uri-list naming the file. It prints
// "accepted" when a destination under the drag takes it, so that a test
// releases the button only then, and ends when the drag does.
//
//     GtkFileDragSource X Y PATH

#include "tests/support/GtkLeakSuppressions.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char* gPath = nullptr;

void onDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer)
{
    gchar* uri = g_filename_to_uri(gPath, nullptr, nullptr);
    if (!uri)
        return;
    gchar* uris[] = { uri, nullptr };
    gtk_selection_data_set_uris(selection, uris);
    g_free(uri);
}

void onActionChanged(GdkDragContext*, GdkDragAction action, gpointer)
{
    if (action != 0) {
        g_print("accepted\n");
        fflush(stdout);
    }
}

void onDragBegin(GtkWidget*, GdkDragContext* context, gpointer)
{
    g_signal_connect(context, "action-changed", G_CALLBACK(onActionChanged), nullptr);
}

void onDragEnd(GtkWidget*, GdkDragContext*, gpointer)
{
    gtk_main_quit();
}

} // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    if (argc != 4 || !g_path_is_absolute(argv[3])) {
        g_printerr("usage: GtkFileDragSource X Y ABSOLUTE-PATH\n");
        return 2;
    }
    gPath = argv[3];
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "File drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 80);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_add_uri_targets(box);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(onDragDataGet), nullptr);
    g_signal_connect(box, "drag-begin", G_CALLBACK(onDragBegin), nullptr);
    g_signal_connect(box, "drag-end", G_CALLBACK(onDragEnd), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

/*
 * Shows GTK's native file choosers without blocking and keeps their answers until the caller
 * collects them. showFileChooser builds a dialog from the request, files a record of it under a
 * fresh number and returns that number at once. When the user responds, onResponse stores an
 * answer under the same number, drops the record and wakes the queue; takeAnswer then hands the
 * answer over. A number thus moves from the map of open choosers to the map of answers, unless
 * cancelFileChooser removes it first.
 */
#include "Platform/PlatformDialogs.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformDisplayBackends.h"
#include "Platform/PlatformFileSystem.h"

#include <gtk/gtk.h>

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace {

// A pattern that matches ignoring ASCII case: "*.wav" becomes "*.[wW][aA][vV]".
std::string caseInsensitivePattern(const std::string& pattern)
{
    std::string result;
    for (char c : pattern) {
        // Passing a negative char to isalpha is undefined, and the bytes of a UTF-8 pattern are
        // negative where char is signed.
        auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte)) {
            result += '[';
            result += static_cast<char>(std::tolower(byte));
            result += static_cast<char>(std::toupper(byte));
            result += ']';
        } else {
            result += c;
        }
    }
    return result;
}

class PlatformGtkDialogs;

// What the response handler is given. The handler keeps its raw address, so a record must stay at
// one place on the heap for as long as its dialog can respond.
struct GtkChooser {
    PlatformGtkDialogs* dialogs = nullptr;
    uint64_t number = 0;
    GtkWidget* dialog = nullptr;
};

// GTK's file chooser, shown modal over our windows (which then take no
// input) while our loop goes on: GTK's events are handled in the queue's
// wait, and the chooser's answer wakes it.
class PlatformGtkDialogs : public PlatformDialogs {
public:
    // Destroying a dialog emits no response, so the map is not changed while this loop walks it.
    ~PlatformGtkDialogs() override
    {
        for (auto& [number, chooser] : _choosers) {
            if (chooser->dialog)
                gtk_widget_destroy(chooser->dialog);
        }
    }

    const char* getName() const override { return "gtk"; }

    uint64_t showFileChooser(const PlatformFileChooserRequest& request) override
    {
        GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
        const char* accept = "_Open";
        if (request.mode == PlatformFileChooserMode::Save) {
            action = GTK_FILE_CHOOSER_ACTION_SAVE;
            accept = "_Save";
        } else if (request.mode == PlatformFileChooserMode::Folder) {
            action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
            accept = "_Select";
        }
        std::string title = request.title;
        // A folder chooser without a title is also called "Open".
        if (title.empty())
            title = request.mode == PlatformFileChooserMode::Save ? "Save" : "Open";
        GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, action, "_Cancel",
            GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
        if (!dialog)
            return 0;
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        if (request.mode == PlatformFileChooserMode::Open)
            gtk_file_chooser_set_select_multiple(chooser, request.allowsSeveral ? TRUE : FALSE);
        if (request.mode == PlatformFileChooserMode::Save)
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, request.confirmsOverwrite ? TRUE : FALSE);
        for (const PlatformFileFilter& entry : request.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, entry.name.c_str());
            for (const std::string& pattern : entry.patterns)
                gtk_file_filter_add_pattern(filter, caseInsensitivePattern(pattern).c_str());
            gtk_file_chooser_add_filter(chooser, filter);
        }
        std::string folder = request.folder;
        // Without a folder GTK opens on its list of recent files, where no
        // folder can be chosen, not even one whose path is typed: a folder
        // chooser starts in the user's home folder instead.
        if (folder.empty() && request.mode == PlatformFileChooserMode::Folder) {
            // The framework's home directory may not exist as a folder; GLib's own idea of it is
            // then used.
            folder = PlatformFileSystem::getHomeDirectory();
            if (!g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
                folder = g_get_home_dir();
        }
        if (!folder.empty())
            gtk_file_chooser_set_current_folder(chooser, folder.c_str());
        if (request.mode == PlatformFileChooserMode::Save && !request.name.empty())
            gtk_file_chooser_set_current_name(chooser, request.name.c_str());
        auto record = std::make_unique<GtkChooser>();
        record->dialogs = this;
        record->number = _nextChooser++;
        record->dialog = dialog;
        g_signal_connect(dialog, "response", G_CALLBACK(onResponse), record.get());
        uint64_t number = record->number;
        // Moving the unique_ptr leaves the record where it is, so the pointer already given to the
        // signal stays valid.
        _choosers[number] = std::move(record);
        gtk_window_present(GTK_WINDOW(dialog));
        return number;
    }

    // True means the matter is settled, false that the chooser is still open. An answer can be
    // taken once: for a number that was cancelled, already taken or never given out, the result is
    // true with a default answer, so a caller that polls does not wait for ever.
    bool takeAnswer(uint64_t chooser, PlatformFileChooserAnswer* answer) override
    {
        auto found = _answers.find(chooser);
        if (found != _answers.end()) {
            *answer = found->second;
            _answers.erase(found);
            return true;
        }
        if (_choosers.count(chooser))
            return false;
        *answer = PlatformFileChooserAnswer {};
        return true;
    }

    void cancelFileChooser(uint64_t chooser) override
    {
        auto found = _choosers.find(chooser);
        if (found == _choosers.end())
            return;
        // No response is emitted here, so onResponse stores nothing and the queue is not woken.
        gtk_widget_destroy(found->second->dialog);
        _choosers.erase(found);
        _answers.erase(chooser);
    }

private:
    static void onResponse(GtkDialog* dialog, gint response, gpointer data)
    {
        auto* record = static_cast<GtkChooser*>(data);
        PlatformFileChooserAnswer answer;
        // Cancel, Escape and closing the window arrive as other responses and leave the answer as
        // constructed.
        if (response == GTK_RESPONSE_ACCEPT) {
            GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* item = names; item; item = item->next) {
                answer.paths.emplace_back(static_cast<char*>(item->data));
                // The caller owns both the names and the list: each name is freed once copied, the
                // list's nodes after the loop.
                g_free(item->data);
            }
            g_slist_free(names);
            answer.chosen = !answer.paths.empty();
        }
        // Both are copied out first because erasing the map entry below frees the record.
        PlatformGtkDialogs* dialogs = record->dialogs;
        uint64_t number = record->number;
        dialogs->_answers[number] = answer;
        // The record goes with the dialog; no handler runs after this one.
        gtk_widget_destroy(GTK_WIDGET(dialog));
        dialogs->_choosers.erase(number);
        // Comes last, so that whoever wakes finds the answer already stored.
        wakeQueue();
    }

    std::map<uint64_t, std::unique_ptr<GtkChooser>> _choosers;
    std::map<uint64_t, PlatformFileChooserAnswer> _answers;
    // Starts at 1 because showFileChooser returns 0 for failure.
    uint64_t _nextChooser = 1;
};

} // namespace

// Answers null unless the current display is the GTK one, whose event pump runs the main loop
// these dialogs depend on.
std::unique_ptr<PlatformDialogs> PlatformCreateGtkDialogs()
{
    if (std::strcmp(PlatformDisplay::getDisplay()->getName(), "gtk") != 0)
        return nullptr;
    return std::make_unique<PlatformGtkDialogs>();
}

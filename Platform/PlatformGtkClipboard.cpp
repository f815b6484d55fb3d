#include "Platform/PlatformClipboard.h"

#include "Platform/PlatformDataObject.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformOfferedData.h"

#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

std::unique_ptr<PlatformClipboard> PlatformCreateGtkClipboard();

namespace {

class PlatformGtkClipboard;

// The one GTK clipboard backend that is the process's; callbacks of an
// offer made by an earlier one find it gone.
PlatformGtkClipboard* gLiveClipboard = nullptr;
// Numbers the publications of every backend of the run.
uint64_t gLastSerial = 0;

// Another program's answer may not exceed this.
constexpr gint kMaximumTransfer = 256 * 1024 * 1024;

// What GTK hands back to the callbacks of one publication: the data object
// stays alive, and answers other programs, until GTK clears the offer.
struct Offer {
    std::shared_ptr<PlatformDataObject> data;
    uint64_t serial = 0;
    std::vector<std::pair<std::string, uint32_t>> targets;  // target, format; by GTK's info number
};

// The answer to one request, shared between the waiting caller and GTK's
// callback, which may come after the caller has given up.
struct Answer {
    bool done = false;
    std::vector<std::string> targets;
    std::vector<uint8_t> bytes;
    bool received = false;
};

gboolean onTimeout(gpointer data)
{
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

// Runs the main loop until the answer is there or the time-out has passed.
bool waitFor(const std::shared_ptr<Answer>& answer, double timeoutSeconds)
{
    bool expired = false;
    guint timer = g_timeout_add(static_cast<guint>(timeoutSeconds * 1000), onTimeout, &expired);
    while (!answer->done && !expired)
        g_main_context_iteration(nullptr, TRUE);
    if (!expired)
        g_source_remove(timer);
    return answer->done;
}

void onTargets(GtkClipboard*, GdkAtom* atoms, gint count, gpointer data)
{
    auto* holder = static_cast<std::shared_ptr<Answer>*>(data);
    Answer& answer = **holder;
    for (gint i = 0; atoms && i < count; ++i) {
        gchar* name = gdk_atom_name(atoms[i]);
        if (!name)
            continue;
        std::string target = name;
        g_free(name);
        if (target != "TARGETS" && target != "TIMESTAMP" && target != "MULTIPLE" && target != "SAVE_TARGETS")
            answer.targets.push_back(target);
    }
    answer.done = true;
    delete holder;
}

void onContents(GtkClipboard*, GtkSelectionData* selection, gpointer data)
{
    auto* holder = static_cast<std::shared_ptr<Answer>*>(data);
    Answer& answer = **holder;
    gint length = selection ? gtk_selection_data_get_length(selection) : -1;
    const guchar* bytes = selection ? gtk_selection_data_get_data(selection) : nullptr;
    if (length >= 0 && length <= kMaximumTransfer && (bytes || length == 0)) {
        answer.bytes.assign(bytes, bytes + length);
        answer.received = true;
    }
    answer.done = true;
    delete holder;
}

GtkClipboard* systemClipboard()
{
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// Reads one target of another program's offer.
bool fetchTarget(const std::string& target, std::vector<uint8_t>* bytes, double timeoutSeconds)
{
    auto answer = std::make_shared<Answer>();
    gtk_clipboard_request_contents(systemClipboard(), gdk_atom_intern(target.c_str(), FALSE), onContents,
        new std::shared_ptr<Answer>(answer));
    if (!waitFor(answer, timeoutSeconds) || !answer->received)
        return false;
    *bytes = std::move(answer->bytes);
    return true;
}

// The GTK clipboard: our publication answers other programs from its data
// object until one of them takes the clipboard.
class PlatformGtkClipboard : public PlatformClipboard {
public:
    PlatformGtkClipboard() { gLiveClipboard = this; }

    ~PlatformGtkClipboard() override
    {
        if (gLiveClipboard == this)
            gLiveClipboard = nullptr;
    }

    const char* getName() const override { return "gtk"; }

    void publish(std::shared_ptr<PlatformDataObject> data) override
    {
        uint64_t serial = ++gLastSerial;
        _serial = serial;
        if (!data) {
            if (_published) {
                _published.reset();
                gtk_clipboard_clear(systemClipboard());
            }
            return;
        }
        auto* offer = new Offer;
        offer->data = data;
        offer->serial = serial;
        for (uint32_t format : data->getFormats()) {
            for (const std::string& target : getTargetsForFormat(format))
                offer->targets.emplace_back(target, format);
        }
        std::vector<GtkTargetEntry> entries(offer->targets.size() + 1);
        for (size_t i = 0; i < offer->targets.size(); ++i)
            entries[i] = { const_cast<gchar*>(offer->targets[i].first.c_str()), 0, static_cast<guint>(i) };
        // Publishing again clears the earlier offer first (its serial is old).
        _published = data;
        if (!gtk_clipboard_set_with_data(systemClipboard(), entries.data(), static_cast<guint>(offer->targets.size()),
                onGet, onClear, offer)) {
            delete offer;
            _published.reset();
        }
    }

    bool holds(const PlatformDataObject* data) const override { return data && _published.get() == data; }

    std::shared_ptr<PlatformDataObject> getContents() override
    {
        if (_published)
            return _published;
        auto answer = std::make_shared<Answer>();
        gtk_clipboard_request_targets(systemClipboard(), onTargets, new std::shared_ptr<Answer>(answer));
        if (!waitFor(answer, getReadTimeout()) || answer->targets.empty())
            return nullptr;
        double timeout = getReadTimeout();
        return std::make_shared<PlatformOfferedData>(answer->targets,
            [timeout](const std::string& target, std::vector<uint8_t>* bytes) {
                return fetchTarget(target, bytes, timeout);
            });
    }

private:
    static void onGet(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data)
    {
        auto* offer = static_cast<Offer*>(data);
        if (info >= offer->targets.size())
            return;
        const auto& [target, format] = offer->targets[info];
        std::vector<uint8_t> block;
        std::vector<uint8_t> bytes;
        if (!offer->data->getData(format, &block) || !exportBlock(format, target, block, &bytes))
            return;
        static const guchar kNothing = 0;
        gtk_selection_data_set(selection, gdk_atom_intern(target.c_str(), FALSE), 8,
            bytes.empty() ? &kNothing : bytes.data(), static_cast<gint>(bytes.size()));
    }

    // Another program took the clipboard, or we published again.
    static void onClear(GtkClipboard*, gpointer data)
    {
        auto* offer = static_cast<Offer*>(data);
        if (gLiveClipboard && gLiveClipboard->_serial == offer->serial)
            gLiveClipboard->_published.reset();
        delete offer;
    }

    std::shared_ptr<PlatformDataObject> _published;
    uint64_t _serial = 0;  // of the latest publication
};

} // namespace

std::unique_ptr<PlatformClipboard> PlatformCreateGtkClipboard()
{
    // GTK's clipboard needs GTK's display.
    if (std::strcmp(PlatformDisplay::getDisplay()->getName(), "gtk") != 0)
        return nullptr;
    return std::make_unique<PlatformGtkClipboard>();
}

/*
 * Picks the backend that shows file choosers, keeps it in gDialogs, and holds the headless one. A
 * headless chooser is a number in _open whose answer is either still empty or given;
 * showFileChooser fills it from the script when an answer waits there, and scriptAnswer fills it
 * later. takeAnswer then hands the answer over once and forgets the number.
 */
#include "Platform/PlatformDialogs.h"

#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformDisplayBackends.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace {

std::unique_ptr<PlatformDialogs> gDialogs;

// Null stands for an unknown name, a null name or a backend that could not start; the callers
// choose what follows.
std::unique_ptr<PlatformDialogs> makeBackend(const char* name)
{
    if (name && std::strcmp(name, "gtk") == 0)
        return PlatformCreateGtkDialogs();
    if (name && std::strcmp(name, "headless") == 0)
        return PlatformCreateHeadlessDialogs();
    return nullptr;
}

// Records each request; a chooser takes the first scripted answer waiting,
// or stays open until one is scripted.
class PlatformHeadlessDialogs : public PlatformDialogs {
public:
    const char* getName() const override { return "headless"; }

    uint64_t showFileChooser(const PlatformFileChooserRequest& request) override
    {
        _requests.push_back(request);
        uint64_t chooser = _nextChooser++;
        // Indexing creates the entry with an empty answer, which means still open.
        std::optional<PlatformFileChooserAnswer>& answer = _open[chooser];
        if (!_script.empty()) {
            answer = _script.front();
            _script.pop_front();
        }
        return chooser;
    }

    bool takeAnswer(uint64_t chooser, PlatformFileChooserAnswer* answer) override
    {
        auto found = _open.find(chooser);
        // Covers numbers never given out, cancelled choosers and answers already taken, so a
        // caller that keeps asking ends with a cancel instead of waiting.
        if (found == _open.end()) {
            *answer = PlatformFileChooserAnswer {};
            return true;
        }
        if (!found->second)
            return false;
        *answer = *found->second;
        _open.erase(found);
        return true;
    }

    void cancelFileChooser(uint64_t chooser) override { _open.erase(chooser); }

    void scriptAnswer(const PlatformFileChooserAnswer& answer) override
    {
        for (auto& [chooser, waiting] : _open) {
            if (!waiting) {
                waiting = answer;
                wakeQueue();
                return;
            }
        }
        _script.push_back(answer);
    }

    std::vector<PlatformFileChooserRequest> getRequests() const override { return _requests; }
    void clearRequests() override { _requests.clear(); }

private:
    std::vector<PlatformFileChooserRequest> _requests;
    std::deque<PlatformFileChooserAnswer> _script;
    // Open choosers by number, oldest first; an answer once it is given.
    std::map<uint64_t, std::optional<PlatformFileChooserAnswer>> _open;
    uint64_t _nextChooser = 1;
};

} // namespace

std::unique_ptr<PlatformDialogs> PlatformCreateHeadlessDialogs()
{
    return std::make_unique<PlatformHeadlessDialogs>();
}

PlatformDialogs::PlatformDialogs() = default;

PlatformDialogs::~PlatformDialogs() = default;

PlatformDialogs* PlatformDialogs::get()
{
    if (!gDialogs) {
        // An unset or unknown GN_DIALOGS falls through to the display's name, and that to
        // headless, so get never returns null. Asking for the name creates the display if there is
        // none yet.
        gDialogs = makeBackend(std::getenv("GN_DIALOGS"));
        if (!gDialogs)
            gDialogs = makeBackend(PlatformDisplay::getDisplay()->getName());
        if (!gDialogs)
            gDialogs = PlatformCreateHeadlessDialogs();
    }
    return gDialogs.get();
}

PlatformDialogs* PlatformDialogs::useBackend(const char* name)
{
    std::unique_ptr<PlatformDialogs> dialogs = makeBackend(name);
    if (!dialogs)
        return nullptr;
    // The old backend goes here, and pointers from earlier get calls with it.
    gDialogs = std::move(dialogs);
    return gDialogs.get();
}

void PlatformDialogs::scriptAnswer(const PlatformFileChooserAnswer&) { }

std::vector<PlatformFileChooserRequest> PlatformDialogs::getRequests() const
{
    return {};
}

void PlatformDialogs::clearRequests() { }

void PlatformDialogs::wakeQueue()
{
    // An empty message is enough: it only makes the waiting loop turn once and ask for the answer.
    PlatformMessageQueue::getCurrentThreadQueue()->post(PlatformMessage {});
}

#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class PlatformFileChooserMode {
    Open,    // one or several existing files
    Save,    // a new or existing file's name
    Folder,  // one existing folder
};

// One entry of a chooser's list of file kinds: what the list shows and the
// name patterns ("*.wav") it lets through. The chooser matches them ignoring
// ASCII case.
struct PlatformFileFilter {
    std::string name;
    std::vector<std::string> patterns;
    bool operator==(const PlatformFileFilter& other) const = default;
};

struct PlatformFileChooserRequest {
    PlatformFileChooserMode mode = PlatformFileChooserMode::Open;
    std::string title;  // empty: the chooser's own
    // In order; the first is chosen when the chooser opens. None shows
    // every file.
    std::vector<PlatformFileFilter> filters;
    bool allowsSeveral = false;      // open mode only
    bool confirmsOverwrite = false;  // save mode: asks before an existing file is chosen
    std::string folder;              // the folder shown first; empty: the chooser's own
    std::string name;                // save mode: the name proposed
};

struct PlatformFileChooserAnswer {
    bool chosen = false;             // false: cancelled
    std::vector<std::string> paths;  // absolute, in the order chosen
    bool operator==(const PlatformFileChooserAnswer& other) const = default;
};

// The system's file choosers for open, save and folder panels, shown without
// blocking: the caller's own message loop keeps painting and firing timers
// and asks for the answer after each message; the backend wakes the
// user-interface thread's queue when the answer is there.
//
// Backends, chosen at the first request (GN_DIALOGS, else the display's:
// "gtk" on the GTK display, "headless" on any other) or by useBackend: "gtk"
// shows GTK's file chooser; "headless" records each request and answers from
// a script. User-interface thread only.
class PlatformDialogs {
public:
    static PlatformDialogs* get();
    // Null, and the old backend kept, when the named one cannot start.
    static PlatformDialogs* useBackend(const char* name);

    virtual ~PlatformDialogs();
    PlatformDialogs(const PlatformDialogs&) = delete;
    PlatformDialogs& operator=(const PlatformDialogs&) = delete;

    virtual const char* getName() const = 0;
    // Shows a chooser and answers its number at once; 0 when none can be
    // shown.
    virtual uint64_t showFileChooser(const PlatformFileChooserRequest& request) = 0;
    // The chooser's answer once the user has given it (true, and the chooser
    // is gone); false while it is still open. An unknown number answers a
    // cancel.
    virtual bool takeAnswer(uint64_t chooser, PlatformFileChooserAnswer* answer) = 0;
    // Closes a chooser that is still open as cancelled (the program is
    // ending); its answer is then a cancel.
    virtual void cancelFileChooser(uint64_t chooser) = 0;

    // The headless backend's script (a fake device's test control; the GTK
    // backend ignores it): answers the open chooser that waits longest, else
    // the next chooser to show, at once.
    virtual void scriptAnswer(const PlatformFileChooserAnswer& answer);
    // The headless backend's record of the requests shown, oldest first.
    virtual std::vector<PlatformFileChooserRequest> getRequests() const;
    virtual void clearRequests();

protected:
    PlatformDialogs();
    // Wakes a loop that waits on the calling (user-interface) thread's queue.
    static void wakeQueue();
};

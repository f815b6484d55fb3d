#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <deque>
#include <string>

class GNTimer;
class GNURL;

// Opens web addresses, documents and help pages in the desktop's program for
// them, through the platform shell (xdg-open). Only http and https addresses
// and file addresses of existing documents and help pages are opened: a
// regular file, not executable, whose name ends in one of the extensions of
// documents (pdf, txt, rtf) or help pages (html, htm) and whose first bytes
// are not those of a program or a desktop entry. Links are followed, and the
// desktop is given the file they lead to. Anything else (another scheme, a
// program, a desktop entry, a folder, a missing file, a file on another host)
// is refused with a log line.
//
// A request is carried out from timers, no sooner than 100 ms after the
// caller went back to the message loop, so that the caller's menu or alert
// has closed before another program starts. Requests made in the meantime
// wait their turn, in order, each with its own wait. The shared instance
// lives as long as the process. User-interface thread only.
class GNWorkspace : public GNObject {
    GN_DECLARE_CLASS(GNWorkspace)
public:
    // Created on first use, never released.
    static GNWorkspace* getSharedWorkspace();

    // Queues the address; true when it was accepted. A null address or an
    // empty string asks for nothing and answers false without a log line; a
    // refused address answers false and is logged.
    bool openURL(GNURL* address);
    // The requests that wait for their turn.
    int getPendingCount() const { return static_cast<int>(_pending.size()); }

    // What the desktop is given for an address: an http or https address as
    // it is; for a file address, the resolved file as a file address. Empty
    // when the address is refused, with the reason in `reason`.
    static std::string getOpenableAddress(const std::string& address, std::string* reason);
    // The real path (links and ".." resolved) of the file a file address
    // names, tried with its escapes decoded and then as it is; false with
    // the error when there is no such file.
    static bool findFileOfAddress(const std::string& address, std::string* path, int* error);
    // The address for a log line: control characters become '?', so that
    // the line stays one line whatever the address holds.
    static std::string getPrintableAddress(const std::string& address);

protected:
    void releaseObjects() override;

private:
    enum class Wait { ForTheLoop, BeforeOpening };

    void scheduleWait(Wait wait);
    void openNextAddress();
    static void waitEnded(void* workspace);

    std::deque<std::string> _pending;  // addresses as the callers gave them
    GNRef<GNTimer> _timer;
    Wait _wait = Wait::ForTheLoop;
};

#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNAction;
class GNFile;
class GNFilePath;
class GNList;
class GNString;

// Runs a script: a property-list file listing named actions with arguments,
// performed one after another through the application's responder chain as
// if the user had chosen them. Actions that open a window can hand the rest
// of the script to that window's modal loop, which resumes it. A script may
// give default arguments per action name. The log goes to a file beside the
// script. User-interface thread only.
class GNActionQueue : public GNObject {
    GN_DECLARE_CLASS(GNActionQueue)
public:
    // The queue running now, or null.
    static GNActionQueue* getSharedActionQueue();

    // Reads the actions and their arguments; raises "ScriptingException"
    // for a script it cannot read or whose form is wrong.
    void readActionsFromPropertyList(GNFilePath* path);
    // The next log line opens (or empties) the file at the new path.
    void setLogFilePath(GNFilePath* path);
    // Formats and writes one line; nothing without a path. Lines are
    // dropped when the file cannot be opened.
    template <typename... Args>
    void log(const char* format, const Args&... args);
    void logText(GNString* text);

    GNList* getActions();
    GNAction* getCurrentAction();
    int32_t getIndex() const { return _index; }
    // Performs the next action through the application's action target,
    // then runs the idle steps (idle hook, queued notifications, window
    // updates) inside a pool of its own.
    void performNextAction();
    // Performs the rest of the script. An action that raises ends the run
    // with the "Running script failed" alert; what ran before stays done.
    // An action marked as a modal entry returns early, still running: its
    // modal loop calls resume.
    void run();
    void resume() { run(); }
    // Ends a running script at once.
    void stop();
    void markCurrentActionAsModalEntry();
    bool isRunning() const { return _running; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void finish();

    GNRef<GNList> _actions;
    GNRef<GNList> _defaults;
    int32_t _index = -1;
    bool _running = false;
    bool _stopForModalEntry = false;
    GNRef<GNFile> _logFile;
    GNRef<GNFilePath> _logFilePath;
};

#include "GNFoundation/GNString.h"

template <typename... Args>
void GNActionQueue::log(const char* format, const Args&... args)
{
    if (!_logFilePath && !_logFile)
        return;
    logText(GNString::createWithFormat(format, args...));
}

#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <vector>

class GNFilePath;
class GNList;
class GNPipe;
class GNString;

// A process: the running one (the current task), which keeps the process's
// exit handlers and ends the process, or a child the program starts with a
// path, arguments and optional pipes for its standard streams. A child gets
// its arguments as a vector, so no argument can change what runs. Used by
// one thread at a time.
class GNTask : public GNObject {
    GN_DECLARE_CLASS(GNTask)
public:
    using ExitHandler = void (*)(void* argument);

    // The running process's task, made on first use; owned by the process.
    static GNTask* getCurrentTask();
    static GNString* getWillTerminateNotificationName();  // "GNTaskWillTerminateNotification"

    void addExitHandler(ExitHandler function, void* argument);
    // Removes the first record with that function and argument.
    void removeExitHandler(ExitHandler function, void* argument);
    // Registers a handler that releases the object; answers the object.
    GNObject* releaseAtExit(GNObject* object);
    // Drains the calling thread's pool, calls the handlers from the last
    // registered to the first, forgets them all, and drains again.
    void runExitHandlers();

    void setExecutablePath(GNFilePath* path);
    GNFilePath* getExecutablePath();
    // Keeps a copy of the list of GNStrings.
    void setArguments(GNList* arguments);
    GNList* getArguments();
    void setStandardInput(GNPipe* pipe);
    void setStandardOutput(GNPipe* pipe);
    void setStandardError(GNPipe* pipe);

    // For the current task: the exit code the process ends with.
    void setTerminationStatus(int32_t status);
    // Starts the child; on failure the task is left not running, logged.
    void run();
    // The started child's process id; 0 before run and when it failed.
    int32_t getProcessIdentifier() const { return _processId; }
    // True for the current task. For a child (asserts it was started): a
    // zero-time wait; an ended child clears the running flag.
    bool isRunning();
    // The stored status while there is no child or it still runs; else the
    // child's exit code, or minus the number of the signal that ended it.
    int32_t getTerminationStatus();
    // The current task: posts the will-terminate notification at once and
    // ends the process through exit. A child: ends it with SIGTERM; the
    // status becomes -15.
    bool terminate();
    // Only for the current task: runs the exit handlers and ends the process
    // with the termination status. Any other task raises
    // "GNFunctionIsObsoleteException".
    void exit();

    // The executable path in double quotes, then the arguments joined with
    // spaces: for the log only, never run by anything.
    GNString* getCommandLine();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    struct ExitRecord {
        ExitHandler function;
        void* argument;
    };

    bool isCurrentTask() const;

    std::vector<ExitRecord> _exitHandlers;
    int32_t _processId = 0;  // 0: no child
    bool _reaped = false;
    bool _running = false;
    int32_t _terminationStatus = 0;
    GNRef<GNFilePath> _executablePath;
    GNRef<GNList> _arguments;
    GNRef<GNPipe> _standardInput;
    GNRef<GNPipe> _standardOutput;
    GNRef<GNPipe> _standardError;
};

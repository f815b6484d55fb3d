/*
 * Starts child processes, follows them to their end, and ends the running process itself. For a
 * child, the setters store path, arguments and pipes, run spawns it, and isRunning,
 * getTerminationStatus or terminate later collects its status, with _reaped recording that this
 * has happened. The process's own task is the one held in gCurrentTask; isRunning, terminate and
 * exit test for it first. Its terminate posts a notification and goes on to exit, which runs the
 * exit handlers before std::exit.
 */
#include "GNFoundation/GNTask.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPipe.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformProcess.h"

#include <atomic>
#include <cstdlib>
#include <string>

GN_DEFINE_CLASS(GNTask, GNObject) { }

namespace {
// Null until the first getCurrentTask call, so isCurrentTask answers false for every task before
// that. Once set it is not replaced.
std::atomic<GNTask*> gCurrentTask { nullptr };

void releaseObjectAtExit(void* object)
{
    static_cast<GNObject*>(object)->release();
}
}

GNTask* GNTask::getCurrentTask()
{
    GNTask* task = gCurrentTask.load(std::memory_order_acquire);
    if (task)
        return task;
    GNTask* made = GNTask::allocAndInit().detach();  // kept for the life of the process
    // Two threads may both get here with a task of their own. One exchange succeeds; the failed
    // one loads the winner into task, so the loser releases its own and answers the same object.
    if (gCurrentTask.compare_exchange_strong(task, made, std::memory_order_acq_rel))
        return made;
    made->release();
    return task;
}

GNString* GNTask::getWillTerminateNotificationName()
{
    return GNString::createStaticWithConstCString("GNTaskWillTerminateNotification");
}

void GNTask::initObject()
{
    GNObject::initObject();
    _arguments = GNList::allocAndInit();
}

void GNTask::releaseObjects()
{
    if (_processId > 0 && !_reaped) {
        // Reaps a child that has ended; one still running is left to run.
        int32_t status = 0;
        if (PlatformProcess::poll(_processId, &status) != PlatformProcess::WaitResult::Running)
            _reaped = true;
    }
    _exitHandlers.clear();
    _arguments.reset();
    _executablePath.reset();
    _standardInput.reset();
    _standardOutput.reset();
    _standardError.reset();
    GNObject::releaseObjects();
}

bool GNTask::isCurrentTask() const
{
    return gCurrentTask.load(std::memory_order_acquire) == this;
}

void GNTask::addExitHandler(ExitHandler function, void* argument)
{
    _exitHandlers.push_back({ function, argument });
}

void GNTask::removeExitHandler(ExitHandler function, void* argument)
{
    for (auto record = _exitHandlers.begin(); record != _exitHandlers.end(); ++record) {
        if (record->function == function && record->argument == argument) {
            _exitHandlers.erase(record);
            // The erase invalidates the iterator, so the loop must end here. A pair registered
            // twice keeps its later record.
            return;
        }
    }
}

GNObject* GNTask::releaseAtExit(GNObject* object)
{
    // Nothing is retained here: the handler uses up a reference that the caller must already hold
    // and leave to it.
    addExitHandler(&releaseObjectAtExit, object);
    return object;
}

void GNTask::runExitHandlers()
{
    if (GNAutoreleasePool* pool = GNAutoreleasePool::getCurrentPool())
        pool->drain();
    // A handler may add or remove handlers: take them one at a time.
    while (!_exitHandlers.empty()) {
        // Copied and removed before the call, because a handler that adds another may move the
        // vector's storage. With A and B registered, and B adding C while it runs, the order is B,
        // C, A.
        ExitRecord record = _exitHandlers.back();
        _exitHandlers.pop_back();
        record.function(record.argument);
    }
    if (GNAutoreleasePool* pool = GNAutoreleasePool::getCurrentPool())
        pool->drain();
}

void GNTask::setExecutablePath(GNFilePath* path)
{
    _executablePath = path;
}

GNFilePath* GNTask::getExecutablePath()
{
    return _executablePath;
}

void GNTask::setArguments(GNList* arguments)
{
    // A null list becomes an empty one, so run can count the arguments without a null test.
    _arguments = arguments ? GNList::createWithList(arguments) : GNList::create();
}

GNList* GNTask::getArguments()
{
    return _arguments;
}

void GNTask::setStandardInput(GNPipe* pipe)
{
    _standardInput = pipe;
}

void GNTask::setStandardOutput(GNPipe* pipe)
{
    _standardOutput = pipe;
}

void GNTask::setStandardError(GNPipe* pipe)
{
    _standardError = pipe;
}

void GNTask::setTerminationStatus(int32_t status)
{
    _terminationStatus = status;
}

GNString* GNTask::getCommandLine()
{
    GNString* line = GNString::allocAndInit().autorelease();
    line->appendFormat("\"%@\"", _executablePath ? _executablePath->getPosixPath() : nullptr);
    // Arguments are not quoted: "-l" and "a b" after /bin/ls give "/bin/ls" -l a b, where the last
    // argument looks like two.
    for (int32_t index = 0; _arguments && index < _arguments->getCount(); ++index) {
        line->appendCString(" ");
        line->appendString(static_cast<GNString*>(_arguments->getObjectAtIndex(index)));
    }
    return line;
}

void GNTask::run()
{
    _running = true;
    _terminationStatus = 0;
    _processId = 0;
    // Left true from an earlier child, this would make isRunning answer false for the new one
    // without polling it.
    _reaped = false;
    GN_ASSERT_TEXT(_executablePath, "_executablePath != 0");

    // The child's standard streams: the pipe's child end, or the program's
    // own (-1). A pipe that could not be made has no ends, so the child then
    // shares the program's stream.
    const int input = _standardInput ? _standardInput->getReadDescriptor() : -1;
    const int output = _standardOutput ? _standardOutput->getWriteDescriptor() : -1;
    const int errorOutput = _standardError ? _standardError->getWriteDescriptor() : -1;

    std::string path = _executablePath->getPosixPath()->getUTF8String();
    // By convention argument 0 is the program's path, so /bin/ls with "-l" is passed as {
    // "/bin/ls", "-l" }.
    std::vector<std::string> arguments { path };
    for (int32_t index = 0; index < _arguments->getCount(); ++index) {
        auto* argument = dynamic_cast<GNString*>(_arguments->getObjectAtIndex(index));
        // An element that is not a GNString becomes an empty argument, which keeps the later ones
        // in their positions.
        arguments.push_back(argument ? argument->getUTF8String() : std::string());
    }
    int error = 0;
    int32_t child = PlatformProcess::spawn(path, arguments, input, output, errorOutput, &error);
    if (child > 0) {
        _processId = child;
    } else {
        _running = false;
        GNLog("GNTask::run failed for (LastError %d) '%s'", error, getCommandLine()->getUTF8String().c_str());
    }

    // The child's ends belong to the child now.
    if (_standardInput)
        _standardInput->closeReadDescriptor();
    // While this process kept the write end open, a reader of the pipe would see no end of file
    // after the child ended.
    if (_standardOutput)
        _standardOutput->closeWriteDescriptor();
    if (_standardError)
        _standardError->closeWriteDescriptor();
}

bool GNTask::isRunning()
{
    if (isCurrentTask())
        return true;
    GN_ASSERT_TEXT(_processId != 0, "_private.hProcess != 0");
    if (_reaped)
        return false;
    int32_t status = 0;
    switch (PlatformProcess::poll(_processId, &status)) {
    case PlatformProcess::WaitResult::Running:
        return true;
    case PlatformProcess::WaitResult::Ended:
        _terminationStatus = status;
        // Once the status is collected the system may give the id to another process, so it must
        // not be polled or signalled again.
        _reaped = true;
        _running = false;
        return false;
    case PlatformProcess::WaitResult::Failed:
        _terminationStatus = -1;
        return _running;
    }
    return _running;
}

int32_t GNTask::getTerminationStatus()
{
    // Polls for itself, so the caller need not ask isRunning first. While the child runs, the
    // answer is the 0 stored by run, which looks the same as a successful exit.
    if (_processId > 0 && !_reaped) {
        int32_t status = 0;
        if (PlatformProcess::poll(_processId, &status) == PlatformProcess::WaitResult::Ended) {
            _terminationStatus = status;
            _reaped = true;
            _running = false;
        }
    }
    return _terminationStatus;
}

bool GNTask::terminate()
{
    if (isCurrentTask()) {
        // Posted before exit, so observers are told while objects registered through releaseAtExit
        // have not yet been released.
        GNNotificationCenter::getDefaultCenter()->postNotification(getWillTerminateNotificationName(), this, nullptr,
            GNPostNow, 0);
        exit();
        return true;
    }
    bool ended = !_reaped && PlatformProcess::terminate(_processId);
    if (ended) {
        // SIGTERM ends the child unless it handles the signal; reap it.
        int32_t status = 0;
        if (PlatformProcess::wait(_processId, &status) == PlatformProcess::WaitResult::Ended)
            _reaped = true;
    }
    // The status from the wait is not used: a child that catches SIGTERM (15) and exits with 0 is
    // still recorded as -15.
    _terminationStatus = -15;
    _running = false;
    return ended;
}

void GNTask::exit()
{
    if (!isCurrentTask()) {
        GN_OBSOLETE();
        return;
    }
    runExitHandlers();
    // Read after the handlers, so one of them can still change the exit code through
    // setTerminationStatus.
    std::exit(_terminationStatus);
}

/*
 * Writes the input bytes to a script file, lets an action queue read it, and performs the actions
 * one after another on one application object whose outward effects are replaced by counters. Path
 * arguments are rewritten in place, so that step has to come before the action runs. An exception
 * named "ScriptingException" is accepted at both stages. Another one passes on unchanged from
 * reading, but from performing it is raised again with the action's name in its text.
 */
#include "tests/fuzz/SVScriptCommandsFuzzEntry.h"
#include "tests/fuzz/FuzzScratchFolder.h"

#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNActionQueue.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Performs the batch commands; whatever would reach outside the process
// (documents, windows, alerts, the end of the program) is only counted.
class RecordingScriptApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(RecordingScriptApplication)
public:
    int32_t showAlert(GNString*, GNString*, GNString*, GNString*, GNString*) override
    {
        ++alerts;
        return 0;
    }
    void terminate() override { ++terminations; }
    bool openDocumentAtPath(GNFilePath*) override
    {
        ++openedDocuments;
        return false;
    }
    void newDocument() override { ++newDocuments; }
    void openDefinitionEditorForPath(GNFilePath*) override { ++definitionEditors; }

    int32_t alerts = 0;
    int32_t terminations = 0;
    int32_t openedDocuments = 0;
    int32_t newDocuments = 0;
    int32_t definitionEditors = 0;
};

GN_DEFINE_CLASS(RecordingScriptApplication, SVSonavireApplication) { }

RecordingScriptApplication* application()
{
    // Made once and kept until the process ends: detach() gives the reference to the static
    // pointer, so no owner releases it between inputs. The counters therefore add up over all
    // runs.
    static RecordingScriptApplication* shared = RecordingScriptApplication::allocAndInit().detach();
    return shared;
}

const std::string& sandbox()
{
    // The process id gives fuzz processes running side by side a folder each, so none removes the
    // script another is about to read.
    static const std::string folder = fuzzScratchFolder() + "/script-commands-" + std::to_string(getpid());
    return folder;
}

// A path of the script, moved inside the sandbox: every ".." loses its
// meaning.
GNString* confined(GNString* path)
{
    std::string text = path->getUTF8String();
    // The replacement holds no dot, so searching on from the same place comes to an end:
    // "../../a.wav" becomes "__/__/a.wav".
    for (size_t at = text.find(".."); at != std::string::npos; at = text.find("..", at))
        text.replace(at, 2, "__");
    // An absolute path lands below the folder too: "/tmp/a.wav" is appended as "//tmp/a.wav".
    return GNString::createWithCString((sandbox() + "/" + text).c_str());
}

// A missing value or one that is no string fails the cast and stays as it is, so the commands
// still meet arguments of the wrong kind.
void confinePaths(GNAction* action)
{
    GNDictionary* arguments = action->getArguments();
    for (const char* key : { "sourceSoundfile", "destinationSoundfile", "destinationFolder" }) {
        GNString* name = GNString::createWithCString(key);
        if (auto* path = dynamic_cast<GNString*>(arguments->getObjectForKey(name)))
            arguments->setObjectForKey(confined(path), name);
    }
}

} // namespace

bool SVScriptCommandsFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    RecordingScriptApplication* commands = application();
    std::filesystem::create_directories(sandbox());
    const std::string scriptPath = sandbox() + "/script.xml";
    // The stream is a temporary that closes at the end of this statement, so the whole script is
    // on disk before the queue opens it.
    std::ofstream(scriptPath, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    GNOwned<GNActionQueue> queue = GNActionQueue::allocAndInit();
    bool read = false;
    GN_DURING
        queue->readActionsFromPropertyList(GNFilePath::createWithPosixPath(GNString::createWithCString(scriptPath.c_str())));
        read = true;
    GN_HANDLER
        if (!localException->getName()->isEqualToCString("ScriptingException"))
            localException->raise();
    GN_ENDHANDLER
    GNList* actions = read ? queue->getActions() : nullptr;
    for (int32_t i = 0; actions && i < actions->getCount(); ++i) {
        auto* action = static_cast<GNAction*>(actions->getObjectAtIndex(i));
        confinePaths(action);
        // Starts as null for every action; the handler only stores the message, and the raise
        // follows once the handler has ended.
        GNString* failure = nullptr;
        GN_DURING
            commands->performScriptingAction(action);
        GN_HANDLER
            if (!localException->getName()->isEqualToCString("ScriptingException"))
                failure = GNString::createWithFormat("%@ raised %@: %@", action->getName(), localException->getName(),
                    localException->getReason());
        GN_ENDHANDLER
        if (failure)
            GNException::raiseWithFormat("GNInternalInconsistencyException", "%@", failure);
    }
    // With an error code, a removal that fails does not throw and leaves the answer as it is.
    std::error_code ignored;
    std::filesystem::remove_all(sandbox(), ignored);
    return read;
}

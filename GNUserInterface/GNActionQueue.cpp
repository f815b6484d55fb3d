/*
 * Plays a script: a property list is read into GNAction objects, and run() steps _index through
 * them, handing each to the application's action target. readActionsFromPropertyList has to come
 * first, because running and getActions assert that _actions exists. The end of the list, stop()
 * and an exception caught in run() lead to finish(), which closes the log, gives up gCurrentQueue
 * and tells the application. A modal entry only pauses: run() returns with _index and _running
 * kept, and another call goes on from there.
 */
#include "GNUserInterface/GNActionQueue.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPropertyList.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNResponder.h"

#include <string>

GN_DEFINE_CLASS(GNActionQueue, GNObject)
{
    declaration.toManyRelationship("_actions", &GNActionQueue::_actions, "GNAction")
        .attribute("_index", &GNActionQueue::_index)
        .attribute("_running", &GNActionQueue::_running);
}

namespace {

// The queue running now; retained while it runs, so that a script that
// drops its last other owner still ends in order.
GNRef<GNActionQueue> gCurrentQueue;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNString* modalEntryKey()
{
    static GNString* key = GNString::createStaticWithConstCString("_GNRunsModalEntry");
    return key;
}

// The reason goes in as an argument and not as the format, since it can hold text from the script
// in which a percent sign would be read as a directive. The raise must not return, because running
// past it is undefined behaviour.
[[noreturn]] void raiseScripting(GNString* reason)
{
    GNException::raiseWithFormat("ScriptingException", "%@", reason);
    __builtin_unreachable();
}

// Copies every entry but "action".
void copyArguments(GNDictionary* from, GNDictionary* into)
{
    GNString* actionKey = GNString::createStaticWithConstCString("action");
    GNList* keys = from->getKeys();
    for (int32_t i = 0; i < keys->getCount(); ++i) {
        GNObject* key = keys->getObjectAtIndex(i);
        if (!actionKey->isEqual(key))
            into->setObjectForKey(from->getObjectForKey(key), key);
    }
}

} // namespace

GNActionQueue* GNActionQueue::getSharedActionQueue()
{
    return gCurrentQueue;
}

void GNActionQueue::initObject()
{
    GNObject::initObject();
    _index = -1;
}

void GNActionQueue::releaseObjects()
{
    if (_logFile)
        _logFile->close();
    _logFile.reset();
    _logFilePath.reset();
    _actions.reset();
    _defaults.reset();
    GNObject::releaseObjects();
}

void GNActionQueue::readActionsFromPropertyList(GNFilePath* path)
{
    GNData* data = path ? GNData::createWithContentsOfFilePath(path) : nullptr;
    GNObject* root = nullptr;
    if (data) {
        // A parse error is caught and then treated like a missing path or absent data: root stays
        // null and the same scripting exception is raised below.
        GN_DURING
            root = GNCreateObjectWithPropertyListData(data, true);
        GN_HANDLER
            root = nullptr;
        GN_ENDHANDLER
    }
    if (!root)
        raiseScripting(str("Parsing XML property list failed."));
    auto* script = dynamic_cast<GNDictionary*>(root);
    if (!script)
        raiseScripting(str("The root entry has to be a 'dict'"));
    GNObject* actions = script->getObjectForKey(str("actions"));
    // Defaults are optional, and a value that is not an array is taken as none rather than raised
    // as an error.
    _defaults = dynamic_cast<GNList*>(script->getObjectForKey(str("defaults")));
    if (!actions)
        raiseScripting(str("No 'actions' found."));
    // Rewinds the queue for the new script. An exception raised further down leaves the entries
    // read so far in this list.
    _actions = GNList::create();
    _index = -1;
    auto* list = dynamic_cast<GNList*>(actions);
    if (!list)
        raiseScripting(str("Value of 'actions' is not an array"));
    GNString* actionKey = str("action");
    for (int32_t i = 0; i < list->getCount(); ++i) {
        auto* entry = dynamic_cast<GNDictionary*>(list->getObjectAtIndex(i));
        if (!entry)
            raiseScripting(str("An action has to be a 'dict'"));
        auto* name = dynamic_cast<GNString*>(entry->getObjectForKey(actionKey));
        if (!name)
            raiseScripting(GNString::createWithFormat("Action %@ has no entry 'action'", entry->getObjectDescription()));
        GNAction* action = GNAction::createWithName(name);
        GNDictionary* arguments = action->getArguments();
        for (int32_t j = 0; _defaults && j < _defaults->getCount(); ++j) {
            auto* defaults = dynamic_cast<GNDictionary*>(_defaults->getObjectAtIndex(j));
            if (!defaults)
                raiseScripting(str("A default entry has to be a 'dict'"));
            // Matching defaults are copied in their order and the entry's own values last, so the
            // later copy wins. With defaults of volume 5 and pan 0 and an entry with volume 8, the
            // action ends with volume 8 and pan 0.
            if (name->isEqual(defaults->getObjectForKey(actionKey)))
                copyArguments(defaults, arguments);
        }
        copyArguments(entry, arguments);
        _actions->addObject(action);
    }
}

void GNActionQueue::setLogFilePath(GNFilePath* path)
{
    _logFilePath = path;
    if (_logFile)
        _logFile->close();
    _logFile.reset();
}

void GNActionQueue::logText(GNString* text)
{
    if (!_logFilePath && !_logFile)
        return;
    // The file is opened by the first text that needs it. When that raises, the text is dropped
    // and the next call tries again. finish() closes the file but keeps the path, so later text
    // opens it anew.
    if (!_logFile) {
        GN_DURING
            _logFile = GNFile::createForWritingAtPath(_logFilePath);
        GN_HANDLER
            _logFile.reset();
        GN_ENDHANDLER
        if (!_logFile)
            return;
    }
    std::string line = text ? text->getUTF8String() : std::string();
    if (!line.empty() && line.back() != '\n')
        line += '\n';
    if (!line.empty())
        _logFile->writeBytes(line.data(), static_cast<int64_t>(line.size()));
}

GNList* GNActionQueue::getActions()
{
    GN_ASSERT_TEXT(_actions, "_actions");
    return _actions;
}

GNAction* GNActionQueue::getCurrentAction()
{
    if (!_actions || _index < 0 || _index >= _actions->getCount())
        return nullptr;
    return static_cast<GNAction*>(_actions->getObjectAtIndex(_index));
}

void GNActionQueue::performNextAction()
{
    GN_ASSERT_TEXT(_actions, "_actions");
    // The index can move one past the end and no further: with three actions, a fourth call takes
    // it from 2 to 3 and finds no current action, and a fifth returns here.
    if (_index >= _actions->getCount())
        return;
    ++_index;
    GNAction* action = getCurrentAction();
    if (!action)
        return;
    // A pool for each action lets go of its temporary objects before the next one starts, so they
    // do not pile up over a long script.
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    GN_DURING
        GNApplication* application = GNApplication::getApplication();
        GNResponder* target = application ? application->getActionTarget() : nullptr;
        if (target)
            target->performAction(action);
        // Done even when there was no target to perform the action. Queued notifications and
        // window updates are thus dealt with before the next action runs.
        if (application) {
            application->idle();
            if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
                center->fireQueuedNotifications();
            application->updateWindows();
        }
    GN_HANDLER
        pool->release();
        localException->raise();
    GN_ENDHANDLER
    pool->release();
}

void GNActionQueue::finish()
{
    const bool wasRunning = _running;
    _running = false;
    if (_logFile)
        _logFile->close();
    _logFile.reset();
    // Clearing gCurrentQueue may drop the last other owner, and the queue is still handed to the
    // application after that.
    GNRef<GNActionQueue> keep(this);
    // Another queue may have become current since this one started, and it must keep its place.
    if (gCurrentQueue.get() == this)
        gCurrentQueue.reset();
    // A second call finds _running false, so an action that calls stop() and then raises is
    // reported to the application once, not twice.
    if (wasRunning) {
        if (GNApplication* application = GNApplication::getApplication())
            application->actionQueueDidFinish(this);
    }
}

void GNActionQueue::stop()
{
    finish();
}

void GNActionQueue::run()
{
    GN_ASSERT_TEXT(_actions, "_actions");
    GNRef<GNActionQueue> keep(this);
    gCurrentQueue = this;
    _running = true;
    _stopForModalEntry = false;
    while (!_stopForModalEntry && _running) {
        // With three actions the index passes through -1, 0, 1 and 2, and the turn after that
        // finishes. An empty list finishes on the first turn, since -1 is not below -1.
        GN_DURING
            if (_index < _actions->getCount() - 1) {
                performNextAction();
                GNAction* done = getCurrentAction();
                if (done && done->getArguments()->getObjectForKey(modalEntryKey()))
                    _stopForModalEntry = true;
            } else {
                finish();
            }
        GN_HANDLER
            finish();
            GNString* reason = localException->getReason();
            GNString* message = reason && reason->getLength() > 0
                ? GNString::createWithFormatString(GNGetLocalizedString("Running script failed: %@", "Scripting"), reason)
                : GNGetLocalizedString("Running script failed.", "Scripting");
            GNApplication::runAlertPanel(GNGetLocalizedString("Scripting", "Scripting"), message, nullptr, nullptr,
                nullptr);
        GN_ENDHANDLER
    }
}

// Has to be called while the action is being performed, because run() looks for the mark right
// after performNextAction returns. Its presence is what counts, not its value, and it stays in the
// action's arguments. Without a current action nothing happens.
void GNActionQueue::markCurrentActionAsModalEntry()
{
    if (GNAction* action = getCurrentAction())
        action->getArguments()->setObjectForKey(GNNumber::createWithBool(true), modalEntryKey());
}

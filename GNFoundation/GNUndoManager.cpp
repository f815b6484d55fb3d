/*
 * Collects registered calls in an open frame and replays them in reverse to undo and redo them.
 * Closing a frame that holds calls appends it to the undo stack, empties the redo stack and trims
 * the undo stack from the bottom to the allowed levels. Undo and redo share one routine: it runs
 * the last frame of one stack, and whatever those calls register while running becomes the frame
 * for the opposite direction. A save mark follows the frame whose end is the saved state, so every
 * step that drops or replaces frames has to move or forget it as well.
 */
#include "GNFoundation/GNUndoManager.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoStackFrame.h"

#include <atomic>
#include <cstring>

GN_DEFINE_CLASS(GNUndoManager, GNObject) { }

namespace {
// The managers from construction to destruction.
std::atomic<int64_t> gExistingManagers { 0 };
GNRef<GNUndoManager> gSharedUndoManager;
// 0 stands for "not set yet"; initObject() turns it into 25 when the first manager is set up,
// unless a default was set before.
int32_t gDefaultLevelsOfUndo = 0;
constexpr int32_t kDescribedFrames = 3;
constexpr int32_t kDescribedInvocationsPerFrame = 30;

// Picks the key with the placeholder when the frame has a title: "Move" with "Undo %@" gives "Undo
// Move" where the text is left untranslated. A null or untitled frame gets the plain text. A
// translation of the titled key has to keep its %@.
GNString* localizedTitle(GNUndoStackFrame* frame, const char* plain, const char* withTitle)
{
    if (frame && frame->getTitle())
        return GNString::createWithFormatString(GNGetLocalizedString(withTitle, "UndoManager"), frame->getTitle());
    return GNGetLocalizedString(plain, "UndoManager");
}
}

// Counts the manager here and not in initObject(), so that each construction is matched by exactly
// one decrement in the destructor.
GNUndoManager::GNUndoManager()
{
    gExistingManagers.fetch_add(1, std::memory_order_acq_rel);
}

GNUndoManager::~GNUndoManager()
{
    gExistingManagers.fetch_sub(1, std::memory_order_acq_rel);
}

bool GNUndoManager::anyExists()
{
    return gExistingManagers.load(std::memory_order_acquire) > 0;
}

// Keeps a reference to the manager until another one, or null, is set; while it is held,
// anyExists() stays true.
void GNUndoManager::setSharedUndoManager(GNUndoManager* manager)
{
    if (gSharedUndoManager.get() != manager)
        gSharedUndoManager = manager;
}

GNUndoManager* GNUndoManager::getSharedUndoManager()
{
    return gSharedUndoManager;
}

// Applies to managers initialized afterwards, as initObject() copies the value. It must be above
// 0: with 0 the next initObject() would fall back to 25.
void GNUndoManager::setDefaultLevelsOfUndo(int32_t levels)
{
    GN_ASSERT(levels > 0);
    gDefaultLevelsOfUndo = levels;
}

int32_t GNUndoManager::getDefaultLevelsOfUndo()
{
    return gDefaultLevelsOfUndo;
}

GNString* GNUndoManager::getWillPerformNotificationName()
{
    return GNString::createStaticWithConstCString("GNUndoManagerWillPerformNotification");
}

GNString* GNUndoManager::getWillFinishPerformingNotificationName()
{
    return GNString::createStaticWithConstCString("GNUndoManagerWillFinishPerformingNotification");
}

GNString* GNUndoManager::getDidPerformNotificationName()
{
    return GNString::createStaticWithConstCString("GNUndoManagerDidPerformNotification");
}

GNString* GNUndoManager::getStackFrameDidChangeNotificationName()
{
    return GNString::createStaticWithConstCString("GNUndoManagerStackFrameDidChangeNotification");
}

void GNUndoManager::initObject()
{
    GNObject::initObject();
    if (gDefaultLevelsOfUndo == 0)
        gDefaultLevelsOfUndo = 25;
    _levels = gDefaultLevelsOfUndo;
    _undoStack = GNList::allocAndInit();
    _redoStack = GNList::allocAndInit();
    _currentFrame = GNUndoStackFrame::allocAndInit();
    _frozenInvocations = GNList::allocAndInit();
}

// Drops the references that keep frames, calls and their targets alive. The top-frame and count
// getters test for null and therefore still answer null or 0 afterwards, while canUndo() and
// canRedo() assert their stacks.
void GNUndoManager::releaseObjects()
{
    _undoStack.reset();
    _redoStack.reset();
    _currentFrame.reset();
    _frozenInvocations.reset();
    GNObject::releaseObjects();
}

// --- Registration ---------------------------------------------------------------

void GNUndoManager::checkRegistration(GNObject* target, const char* methodName, const char* signature)
{
    GN_ASSERT(target);
    GN_ASSERT_TEXT(methodName, "methodNameString");
    GN_ASSERT_TEXT(signature, "signatureString");
}

// Compares the target by identity and the selector by its text, so an equal but different target
// does not match. An invocation without a selector is skipped, since strcmp() needs two strings.
bool GNUndoManager::isTargetFrozen(GNObject* target, const char* methodName)
{
    GN_ASSERT(_frozenInvocations);
    for (int32_t index = 0; index < _frozenInvocations->getCount(); ++index) {
        auto* frozen = static_cast<GNMethodInvocation*>(_frozenInvocations->getObjectAtIndex(index));
        if (frozen->getTarget() == target && frozen->getSelector() && strcmp(frozen->getSelector(), methodName) == 0)
            return true;
    }
    return false;
}

// The entry stays in force until closeCurrentFrame() or removeAllActions() empties the list. Null
// is ignored.
void GNUndoManager::freezeInvocation(GNMethodInvocation* invocation)
{
    if (invocation)
        _frozenInvocations->addObject(invocation);
}

void GNUndoManager::addUndoInvocation(GNMethodInvocation* invocation)
{
    GN_ASSERT(_currentFrame);
    GN_ASSERT(invocation);
    // While registration is disabled the call is dropped, not queued: enabling it again does not
    // bring it back.
    if (_registrationDisabled)
        return;
    _currentFrame->addInvocation(invocation);
}

void GNUndoManager::setActionName(GNString* title)
{
    GN_ASSERT(_currentFrame);
    _currentFrame->setTitle(title);
}

void GNUndoManager::setActionNameIfNotSet(GNString* title)
{
    if (_currentFrame && !_currentFrame->getTitle())
        _currentFrame->setTitle(title);
}

// A plain flag without nesting: one enableUndoRegistration() ends any number of disables, and
// closeCurrentFrame() ends them too.
void GNUndoManager::disableUndoRegistration()
{
    _registrationDisabled = true;
}

void GNUndoManager::enableUndoRegistration()
{
    _registrationDisabled = false;
}

// Replaces the open frame without putting it on the undo stack, so the calls it collected cannot
// be undone through this manager. To keep them, call closeCurrentFrame() instead.
GNUndoStackFrame* GNUndoManager::openNewUndoFrame()
{
    // Must come before the replacement below, while the marked frame can still be compared with
    // the open one.
    if (_saveMarkIsFrame && getSaveMarkFrame() == _currentFrame.get())
        forgetSaveMark();
    _currentFrame = GNUndoStackFrame::allocAndInit();
    return _currentFrame;
}

int32_t GNUndoManager::getCurrentFrameInvocationCount()
{
    return _currentFrame ? _currentFrame->getInvocationCount() : 0;
}

// Counterpart of getCurrentFrameInvocationCount(): a count taken earlier can be passed here to
// drop the calls registered since.
void GNUndoManager::truncateCurrentFrame(int32_t count)
{
    if (_currentFrame)
        _currentFrame->truncateToCount(count);
}

bool GNUndoManager::currentFrameHasChanges()
{
    return getCurrentFrameInvocationCount() > 0;
}

GNUndoStackFrame* GNUndoManager::getCurrentFrame()
{
    return _currentFrame;
}

// --- The save mark ----------------------------------------------------------------

GNUndoStackFrame* GNUndoManager::getSaveMarkFrame()
{
    return _saveMarkIsFrame ? _saveMark.get() : nullptr;
}

// The mark has three states: a frame (the state after that frame is the saved one), no frame and
// not lost (the saved state is that of the empty undo stack), and lost. Passing null selects the
// second, not the third.
void GNUndoManager::setSaveMarkFrame(GNUndoStackFrame* frame)
{
    _saveMark = frame;
    _saveMarkIsFrame = frame != nullptr;
    _saveMarkLost = false;
}

// The saved state can no longer be reached: every state from now on differs
// from it until the next save.
void GNUndoManager::forgetSaveMark()
{
    _saveMark = nullptr;
    _saveMarkIsFrame = false;
    _saveMarkLost = true;
}

bool GNUndoManager::isOnStack(GNList* stack, GNUndoStackFrame* frame)
{
    return frame && stack && stack->containsObjectIdenticalTo(frame);
}

// Calls already waiting in the open frame belong to the saved state, so the mark goes on that
// frame; it stays valid when closeCurrentFrame() moves the same object to the undo stack. Without
// such calls the top undo frame is marked, or the empty stack if there is none.
void GNUndoManager::setSaveMark()
{
    setSaveMarkFrame(currentFrameHasChanges() ? _currentFrame.get() : getTopUndoFrame());
}

bool GNUndoManager::hasChangesSinceSaveMark()
{
    // A marked frame that is gone must count as changed. Otherwise the null it yields would be
    // taken below for the mark of the empty stack.
    if (_saveMarkLost || (_saveMarkIsFrame && !_saveMark.get()))
        return true;
    GNUndoStackFrame* mark = getSaveMarkFrame();
    if (mark && mark == _currentFrame.get())
        return false;
    // Also covers the empty stack, where both sides are null. With frames A and B and the mark on
    // A, undoing B makes A the top again, and the document counts as unchanged.
    if (!currentFrameHasChanges() && getTopUndoFrame() == mark)
        return false;
    // A mark on the redo stack, a lower undo frame or calls in the current
    // frame: the document is somewhere else than its saved state.
    return true;
}

// --- Steps ----------------------------------------------------------------------

void GNUndoManager::postNotification(GNString* name)
{
    GNNotificationCenter::getDefaultCenter()->postNotification(name, this, nullptr, GNPostNow, 0);
}

// Ends the open frame as one undo step. An empty frame is not pushed, leaves the redo stack alone
// and posts nothing, but registration is still enabled again and the frozen calls are cleared.
void GNUndoManager::closeCurrentFrame()
{
    GN_ASSERT(_currentFrame);
    GN_ASSERT(_currentFrame->getMethodInvocations());
    if (_currentFrame->getInvocationCount() > 0) {
        GN_ASSERT(_undoStack);
        GN_ASSERT(_redoStack);
        _undoStack->addObject(_currentFrame);
        _currentFrame = GNUndoStackFrame::allocAndInit();
        // Has to look before the redo stack is emptied: a mark there names a state that could be
        // reached only by redoing.
        if (_saveMarkIsFrame && isOnStack(_redoStack, getSaveMarkFrame()))
            forgetSaveMark();
        _redoStack->removeAllObjects();
        // With 25 levels, the 26th frame pushes out the one at index 0. The mark is adjusted
        // before each removal: if the bottom frame carries it, the mark turns into "empty stack";
        // if it already meant the empty stack, it is lost. Should a second frame go in the same
        // loop, a mark just turned into "empty stack" is lost as well.
        while (_levels < _undoStack->getCount()) {
            auto* bottom = static_cast<GNUndoStackFrame*>(_undoStack->getObjectAtIndex(0));
            if (_saveMarkIsFrame && bottom == getSaveMarkFrame()) {
                // The state after the bottom frame is now the bottom of the stack.
                _saveMark = nullptr;
                _saveMarkIsFrame = false;
            } else if (!_saveMarkIsFrame && !_saveMarkLost) {
                forgetSaveMark();  // the empty stack's state is gone with the frame
            }
            _undoStack->removeObjectAtIndex(0);
            _historyTruncated = true;
        }
        postNotification(getStackFrameDidChangeNotificationName());
    }
    // Outside the condition on purpose of the frame boundary: both settings last for one frame,
    // even one that collected nothing.
    _registrationDisabled = false;
    _frozenInvocations->removeAllObjects();
}

void GNUndoManager::undo()
{
    if (!canUndo())
        return;
    perform(true);
}

void GNUndoManager::redo()
{
    if (!canRedo())
        return;
    perform(false);
}

// Runs the top frame of one stack from its last call to its first; what the
// calls register collects in the current frame and goes onto the other stack.
void GNUndoManager::perform(bool undoing)
{
    GN_ASSERT(_currentFrame);
    GN_ASSERT(_currentFrame->getMethodInvocations());
    GN_ASSERT(_undoStack);
    GN_ASSERT(_redoStack);
    if (currentFrameHasChanges()) {
        GNLog(undoing ? "GNUndoManager: Current undo frame collected changes before performing undo."
                      : "GNUndoManager: Current undo frame collected changes before performing redo.");
        // For undo, the frame closed here becomes the top of the undo stack and is the one undone
        // next.
        closeCurrentFrame();
    }
    GNList* from = undoing ? _undoStack : _redoStack;
    GNList* to = undoing ? _redoStack : _undoStack;
    // Closing a frame that holds a new edit empties the redo stack: there is
    // nothing left to redo then.
    if (from->getCount() == 0)
        return;
    postNotification(getWillPerformNotificationName());

    // A counted reference, because the frame is taken off its stack below while its title and
    // calls are still in use.
    GNRef<GNUndoStackFrame> frame = static_cast<GNUndoStackFrame*>(from->getLastObject());
    GN_ASSERT(frame);
    GNList* invocations = frame->getMethodInvocations();
    GN_ASSERT(invocations);
    GNRef<GNException> failure;
    // Declared outside the guarded block, since after an exception it tells which call failed: it
    // still holds that call's index.
    int32_t next = invocations->getCount() - 1;
    GN_DURING
        for (; next >= 0; --next)
            static_cast<GNMethodInvocation*>(invocations->getObjectAtIndex(next))->invoke();
    GN_HANDLER
        failure = localException;
    GN_ENDHANDLER

    postNotification(getWillFinishPerformingNotificationName());
    // With five calls, a failure in the very first one run leaves next at 4, so nothing ran; a
    // failure at index 2 means that calls 4 and 3 were carried out.
    const bool ranAny = !failure || next < invocations->getCount() - 1;
    GNRef<GNUndoStackFrame> performed;
    if (undoing || ranAny)
        _currentFrame->setTitle(frame->getTitle());
    // After a failure, too, the calls registered so far form a frame, so that the part that did
    // run can be reversed. If nothing was registered, the other stack gets no entry.
    if (currentFrameHasChanges()) {
        performed = _currentFrame;
        to->addObject(_currentFrame);  // directly: neither empties a stack nor trims
        _currentFrame = GNUndoStackFrame::allocAndInit();
    }
    // The saved state was the one after the performed frame: it is now
    // reached by performing the frame just made in the other direction.
    if (_saveMarkIsFrame && getSaveMarkFrame() == frame.get() && ranAny) {
        // Example: the mark is on A and A is undone. The frame made meanwhile lies on the redo
        // stack and takes the mark; redoing it passes the mark on to the new undo frame, and the
        // document counts as saved again. Without such a frame no step leads back.
        if (performed)
            setSaveMarkFrame(performed);
        else
            forgetSaveMark();
    }
    // The performed frame has stayed on its stack until now. After a failure at index 2 of five
    // calls, truncating to 3 keeps calls 0 to 2, so the next attempt starts with the failed one.
    if (!failure) {
        from->removeLastObject();
    } else {
        // The failed call and those below it did not run: they stay.
        frame->truncateToCount(next + 1);
    }
    postNotification(getDidPerformNotificationName());
    postNotification(getStackFrameDidChangeNotificationName());
    // Raised last, when stacks, mark and observers are up to date, so the caller finds a manager
    // it can go on using.
    if (failure)
        failure->raise();
}

void GNUndoManager::removeAllActions()
{
    GN_ASSERT(_undoStack);
    GN_ASSERT(_redoStack);
    // Null without the lost flag makes the emptied stack the saved state:
    // hasChangesSinceSaveMark() answers false right afterwards.
    _saveMark = nullptr;
    _saveMarkIsFrame = false;
    _saveMarkLost = false;
    _undoStack->removeAllObjects();
    _redoStack->removeAllObjects();
    _currentFrame = GNUndoStackFrame::allocAndInit();
    // The once-registrations belong to the dropped frame: kept, they would
    // hold their targets alive and make the new frame ignore their next
    // registration.
    _frozenInvocations->removeAllObjects();
    _historyTruncated = false;
    postNotification(getStackFrameDidChangeNotificationName());
}

void GNUndoManager::removeAllRedoActions()
{
    // The mark is checked before the frames go, as it cannot be found on the stack afterwards.
    if (_saveMarkIsFrame && isOnStack(_redoStack, getSaveMarkFrame()))
        forgetSaveMark();
    _redoStack->removeAllObjects();
    postNotification(getStackFrameDidChangeNotificationName());
}

bool GNUndoManager::canUndo()
{
    GN_ASSERT(_undoStack);
    return _undoStack->getCount() > 0;
}

bool GNUndoManager::canRedo()
{
    GN_ASSERT(_redoStack);
    return _redoStack->getCount() > 0;
}

GNUndoStackFrame* GNUndoManager::getTopUndoFrame()
{
    return _undoStack ? static_cast<GNUndoStackFrame*>(_undoStack->getLastObject()) : nullptr;
}

GNUndoStackFrame* GNUndoManager::getTopRedoFrame()
{
    return _redoStack ? static_cast<GNUndoStackFrame*>(_redoStack->getLastObject()) : nullptr;
}

int32_t GNUndoManager::getUndoFrameCount()
{
    return _undoStack ? _undoStack->getCount() : 0;
}

int32_t GNUndoManager::getRedoFrameCount()
{
    return _redoStack ? _redoStack->getCount() : 0;
}

// --- Titles ---------------------------------------------------------------------

GNString* GNUndoManager::getUndoMenuItemTitle()
{
    return localizedTitle(getTopUndoFrame(), "Undo", "Undo %@");
}

GNString* GNUndoManager::getRedoMenuItemTitle()
{
    return localizedTitle(getTopRedoFrame(), "Redo", "Redo %@");
}

// Listed from the top of the stack down: entry 0 is the step undo() runs next, and entry 2 is
// reached by undoing three times.
GNList* GNUndoManager::getUndoMenuItemTitles()
{
    GNList* titles = GNList::create();
    for (int32_t index = getUndoFrameCount() - 1; index >= 0; --index)
        titles->addObject(
            localizedTitle(static_cast<GNUndoStackFrame*>(_undoStack->getObjectAtIndex(index)), "Undo", "Undo %@"));
    return titles;
}

GNList* GNUndoManager::getRedoMenuItemTitles()
{
    GNList* titles = GNList::create();
    for (int32_t index = getRedoFrameCount() - 1; index >= 0; --index)
        titles->addObject(
            localizedTitle(static_cast<GNUndoStackFrame*>(_redoStack->getObjectAtIndex(index)), "Redo", "Redo %@"));
    return titles;
}

// --- Diagnostics ----------------------------------------------------------------

GNString* GNUndoManager::getFramesDescription()
{
    // Autoreleased, so a caller that wants to keep the text must retain it.
    GNString* text = GNString::allocAndInit().autorelease();
    auto describe = [text](GNUndoStackFrame* frame) {
        GNList* invocations = frame->getMethodInvocations();
        for (int32_t index = 0; index < invocations->getCount() && index < kDescribedInvocationsPerFrame; ++index)
            text->appendFormat("    %@\n", invocations->getObjectAtIndex(index));
    };
    text->appendCString("Current Frame: \n");
    if (_currentFrame)
        describe(_currentFrame);
    // Counts from the bottom of the undo stack, so "Frame 0" is the oldest frame kept; the limits
    // bound the length of the text.
    for (int32_t index = 0; index < kDescribedFrames && index < getUndoFrameCount(); ++index) {
        text->appendFormat("Frame %i: \n", index);
        describe(static_cast<GNUndoStackFrame*>(_undoStack->getObjectAtIndex(index)));
    }
    return text;
}

// --- Binary coding ----------------------------------------------------------------

namespace {
// Accepts a null stack, but not a null entry, since dynamic_cast yields null for it.
bool holdsOnlyFrames(GNList* stack)
{
    for (int32_t index = 0; stack && index < stack->getCount(); ++index)
        if (!dynamic_cast<GNUndoStackFrame*>(stack->getObjectAtIndex(index)))
            return false;
    return true;
}
}

void GNUndoManager::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // The stream has no keys, so initWithCoder() must read these four values in the same order.
    // The save mark and the frozen calls are not written.
    coder->encodeInt(_levels);
    coder->encodeObject(_undoStack);
    coder->encodeObject(_redoStack);
    coder->encodeObject(_currentFrame);
}

void GNUndoManager::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    // All values go into locals first; the members are assigned only after the checks, so a
    // refused archive does not leave them half replaced.
    const int32_t levels = coder->decodeInt();
    GNList* undoStack = coder->decodeObjectOfClass<GNList>();
    GNList* redoStack = coder->decodeObjectOfClass<GNList>();
    GNUndoStackFrame* currentFrame = coder->decodeObjectOfClass<GNUndoStackFrame>();
    if (coder->hasFailed())
        return;
    // Closing a frame trims the undo stack down to the levels: below 1 it
    // would go on removing frames from an empty stack.
    if (levels < 1 || !undoStack || !redoStack || !currentFrame) {
        coder->setErrorMessage(GNString::createWithCString("GNUndoManager: the archived levels or stacks are damaged."));
        return;
    }
    _levels = levels;
    _undoStack = undoStack;
    _redoStack = redoStack;
    _currentFrame = currentFrame;
}

void GNUndoManager::awakeFromUnarchiver(GNObject* unarchiver)
{
    GNObject::awakeFromUnarchiver(unarchiver);
    // Undo and redo take every entry for a frame. The entries are known only
    // now, once the whole graph has read its values.
    if (holdsOnlyFrames(_undoStack) && holdsOnlyFrames(_redoStack))
        return;
    // Both stacks are replaced even if just one is damaged. Other methods use static_cast on the
    // entries, which would treat a foreign object as a frame.
    _undoStack = GNList::create();
    _redoStack = GNList::create();
    if (auto* coder = dynamic_cast<GNCoder*>(unarchiver))
        coder->setErrorMessage(GNString::createWithCString("GNUndoManager: a stack holds something else than frames."));
}

#pragma once

#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class GNList;
class GNString;
class GNUndoStackFrame;

// Records the inverse of every edit as a call by name. Calls registered
// between two closings form one frame; closed frames go onto the undo stack.
// Undoing the top frame runs its calls from last to first, and what those
// calls register in turn becomes a frame of the redo stack. The manager keeps
// at most `levels` frames, remembers which frame stands for the saved state
// of a document, and posts notifications around every undo and redo.
// User-interface thread only.
class GNUndoManager : public GNObject {
    GN_DECLARE_CLASS(GNUndoManager)
public:
    GNUndoManager();
    ~GNUndoManager() override;

    // Whether any manager exists in the process. Where none does, no model
    // object can find one: asking whether an edit is recorded skips the walk
    // up to the root. Any thread.
    static bool anyExists();

    static void setSharedUndoManager(GNUndoManager* manager);
    static GNUndoManager* getSharedUndoManager();
    // For managers made afterwards; asserts "levels > 0".
    static void setDefaultLevelsOfUndo(int32_t levels);
    static int32_t getDefaultLevelsOfUndo();

    static GNString* getWillPerformNotificationName();
    static GNString* getWillFinishPerformingNotificationName();
    static GNString* getDidPerformNotificationName();
    static GNString* getStackFrameDidChangeNotificationName();

    // Registers `target->methodName(values...)` as the inverse of an edit.
    // A literal signature is checked against the values at compile time.
    template <typename... Values>
    void registerUndoWithTarget(GNObject* target, const char* methodName,
        std::type_identity_t<GNInvocationSignature<Values...>> signature, const Values&... values)
    {
        checkRegistration(target, methodName, signature.getText());
        addUndoInvocation(
            GNMethodInvocation::createWithTargetSelectorAndSignature(target, methodName, signature, values...));
    }
    // The same, but a second registration for the same target and method
    // name in the current frame is ignored.
    template <typename... Values>
    void registerUndoOnceWithTarget(GNObject* target, const char* methodName,
        std::type_identity_t<GNInvocationSignature<Values...>> signature, const Values&... values)
    {
        checkRegistration(target, methodName, signature.getText());
        if (isTargetFrozen(target, methodName))
            return;
        GNMethodInvocation* invocation
            = GNMethodInvocation::createWithTargetSelectorAndSignature(target, methodName, signature, values...);
        addUndoInvocation(invocation);
        freezeInvocation(invocation);
    }
    // Dropped while registration is disabled.
    void addUndoInvocation(GNMethodInvocation* invocation);

    void setActionName(GNString* title);
    void setActionNameIfNotSet(GNString* title);
    // Disabled until the next closeCurrentFrame.
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationDisabled() const { return _registrationDisabled; }
    // Drops the current frame with what it recorded; answers the new one.
    GNUndoStackFrame* openNewUndoFrame();
    int32_t getCurrentFrameInvocationCount();
    void truncateCurrentFrame(int32_t count);
    bool currentFrameHasChanges();
    GNUndoStackFrame* getCurrentFrame();

    // Pushes a current frame that holds calls; a new edit empties the redo
    // stack and the oldest frames beyond `levels` are dropped.
    void closeCurrentFrame();
    // An exception raised by one of the frame's calls is raised again after
    // the stacks are made consistent: the calls that ran are on the other
    // stack as one frame, those that did not stay where they were.
    void undo();
    void redo();
    void removeAllActions();
    void removeAllRedoActions();
    bool canUndo();
    bool canRedo();
    GNUndoStackFrame* getTopUndoFrame();
    GNUndoStackFrame* getTopRedoFrame();
    int32_t getUndoFrameCount();
    int32_t getRedoFrameCount();
    int32_t getLevelsOfUndo() const { return _levels; }
    bool isHistoryTruncated() const { return _historyTruncated; }

    GNString* getUndoMenuItemTitle();
    GNString* getRedoMenuItemTitle();
    // From the top frame down; autoreleased.
    GNList* getUndoMenuItemTitles();
    GNList* getRedoMenuItemTitles();

    // The document's saved state: the state reached after the current frame
    // when it holds calls, else after the top undo frame.
    void setSaveMark();
    // Whether the document differs from its saved state.
    bool hasChangesSinceSaveMark();

    // Editing contexts name their steps only when this is set.
    void setTitlesContextEdits(bool titles) { _titlesContextEdits = titles; }
    bool titlesContextEdits() const { return _titlesContextEdits; }

    GNString* getFramesDescription();

    // Binary coding: the levels, the undo stack, the redo stack and the
    // current frame. The save mark and the flags are not kept: a decoded
    // manager has no saved state and registers again. Levels below 1 and
    // stacks that hold anything but frames are refused as damage.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;
    void awakeFromUnarchiver(GNObject* unarchiver) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void checkRegistration(GNObject* target, const char* methodName, const char* signature);
    bool isTargetFrozen(GNObject* target, const char* methodName);
    void freezeInvocation(GNMethodInvocation* invocation);
    void perform(bool undoing);
    void postNotification(GNString* name);
    bool isOnStack(GNList* stack, GNUndoStackFrame* frame);
    void forgetSaveMark();
    void setSaveMarkFrame(GNUndoStackFrame* frame);
    GNUndoStackFrame* getSaveMarkFrame();

    int32_t _levels = 0;
    GNRef<GNList> _undoStack;
    GNRef<GNList> _redoStack;
    GNRef<GNUndoStackFrame> _currentFrame;
    // The saved state is the one reached after this frame: the top undo frame
    // once it is undone to, or a redo frame once it is redone. Null stands
    // for the empty undo stack.
    GNWeak<GNUndoStackFrame> _saveMark;
    bool _saveMarkIsFrame = false;
    // The saved state can no longer be reached through the stacks.
    bool _saveMarkLost = false;
    bool _registrationDisabled = false;
    bool _historyTruncated = false;
    GNRef<GNList> _frozenInvocations;
    bool _titlesContextEdits = false;
};

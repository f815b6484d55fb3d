#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNViewController.h"

#include <cstdint>

class GNAudioProcessor;
class GNAudioProcessorControllerDelegate;
class GNStorage;
class GNUndoManager;

// The base of every processor editor: it holds one processor, learns which
// of its parameters changed since it last looked (the processor marks each
// change in a flag storage registered with it, from any thread, the audio
// thread included), and turns the user's edits into parameter changes,
// undoable when an undo manager is given. The one that shows the editor (a
// processor panel) is its delegate and applies the values. User-interface
// thread only.
class GNAudioProcessorController : public GNViewController {
    GN_DECLARE_CLASS(GNAudioProcessorController)
public:
    GNAudioProcessorController();
    ~GNAudioProcessorController() override;

    // Moves the change flags from the old processor to the new one (null:
    // to none). Letting go of the old one may wait, yielding, until the
    // audio thread can no longer mark a flag.
    virtual void setProcessor(GNAudioProcessor* processor);
    virtual GNAudioProcessor* getProcessor();
    // Hands the value to the delegate; nothing without one.
    virtual void setProcessorParameterAtIndex(float value, int32_t index, int32_t extra);
    // The same, after registering the parameter's current value as the undo
    // step (which, replayed, registers the redo step) when a manager is given.
    virtual void editProcessorParameterAtIndex(float value, int32_t index, GNUndoManager* undoManager,
        int32_t extra);
    // The panel's timer: the changes since the last look.
    virtual void updateParameters();
    // parameterDidChange once for each flag set, clearing it: two changes of
    // one parameter between two looks make one call.
    void updateChangedParameters();
    // Hooks for editors: one parameter, or every control, to refresh.
    virtual void parameterDidChange(int32_t index);
    virtual void updateAllParameters();

    // Not retained: the delegate clears itself before it goes.
    void setDelegate(GNAudioProcessorControllerDelegate* delegate) { _delegate = delegate; }
    GNAudioProcessorControllerDelegate* getDelegate() const { return _delegate; }

    // "setProcessorParameterAtIndex" (float, int) and
    // "editProcessorParameterAtIndex" (float, int, undo manager), as undo
    // steps replay them; other selectors as the base.
    GNPerformResult performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNAudioProcessorControllerDelegate* _delegate = nullptr;  // not retained
    GNRef<GNStorage> _changedParameters;
    GNRef<GNAudioProcessor> _processor;
};

#pragma once

#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNViewController.h"

class GNAudioProcessor;
class GNControl;
class GNGenericAudioProcessorCtrl;
class GNLabel;

// One row of the generic processor editor: the controls of one parameter,
// loaded from a small interface definition. The base shows nothing of its
// own. User-interface thread only.
class GNGenericAudioParameterCtrl : public GNViewController {
    GN_DECLARE_CLASS(GNGenericAudioParameterCtrl)
public:
    void setParameterIndex(int32_t index) { _parameterIndex = index; }
    int32_t getParameterIndex() const { return _parameterIndex; }
    // Not retained: the editor owns its rows.
    void setProcessorController(GNGenericAudioProcessorCtrl* controller);
    GNGenericAudioProcessorCtrl* getProcessorController() const;
    // Shows the processor's present value.
    virtual void updateFromProcessor();

protected:
    // The editor's processor; a row without one is an assertion failure.
    GNAudioProcessor* getProcessorOfRow();
    // Hands an edited value to the editor.
    void applyValue(float value);
    // Each row's control sends the row's class name as its action.
    GNString* getRowActionName();
    bool isRowAction(GNAction* action);
    void connectControl(GNControl* control);
    // "%@:" with the parameter's name; nothing without a label.
    void showParameterName(GNLabel* label);

private:
    int32_t _parameterIndex = 0;
    GNWeak<GNGenericAudioProcessorCtrl> _processorController;
};

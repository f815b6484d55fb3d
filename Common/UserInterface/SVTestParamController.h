#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

#include <cstdint>

class GNList;
class GNPopUpButton;
class GNTextField;
class SVArrangement;

// The one "Test" panel: twenty fields that show and edit the current
// arrangement's test values (index 0 to 19) and labels that name them for
// the play algorithm chosen in the pop-up. A field sends its value at every
// change; without a current arrangement the fields read 0 and edits change
// nothing. The panel follows "SVTestParametersChangedNotification" while it
// is visible. User-interface thread only.
class SVTestParamController : public GNWindowController {
    GN_DECLARE_CLASS(SVTestParamController)
public:
    // Made, initialised and its window built on first use; kept for the life
    // of the program.
    static SVTestParamController* getSharedInstance();

    // What "SVShowTestParamPanelAction" does: brings the window forward when
    // it is hidden, then reloads every field from the current arrangement.
    void showPanel();
    void reloadValues();
    // Every label its own number, then the chosen algorithm's names.
    void updateValueLabels();

    // "SVTakeTestValueAction" (the sender's tag is the index) and
    // "SVTestParamsTakeAlgorithmIndexAction"; other names go to the window
    // controller.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    void handleNotification(GNNotification* notification) override;
    void createWindow() override;

    GNList* getValueFields() const { return _valueFields; }
    GNList* getValueLabels() const { return _valueLabels; }
    GNPopUpButton* getAlgorithmPopUp() const { return _algorithmPopUp; }

    static constexpr int32_t kValueCount = 20;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNList> _valueFields;
    GNRef<GNList> _valueLabels;
    GNRef<GNPopUpButton> _algorithmPopUp;
    GNRef<GNPopUpButton> _secondPopUp;
};

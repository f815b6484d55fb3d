#pragma once

#include "GNAudio/UserInterface/GNGenericAudioProcessorCtrl.h"

class GNAudioVSTPlugIn;
class GNFilePath;
class GNPopUpButton;
class GNPullDownButton;
class GNTextField;

// The editor of a hosted plug-in: the generic parameter rows below a row of
// the current program's name, a pop-up of the programs and a "File"
// pull-down that loads and saves banks ("fxb") and presets ("fxp"). A load
// or save that fails says why in an alert; a cancelled panel says nothing.
// User-interface thread only.
class GNAudioProcessorVSTController : public GNGenericAudioProcessorCtrl {
    GN_DECLARE_CLASS(GNAudioProcessorVSTController)
public:
    // The program row's height with its margins.
    static constexpr float kProgramRowHeight = 44.0f;

    void createView() override;
    // "Load bank", "Save bank", "Load effect", "Save effect",
    // "GNVstProgramSelectionChanged" and "GNVstProgramNameChanged".
    void performAction(GNAction* action) override;

    // The file steps behind the pull-down, without the panels: false after
    // the alert when the file cannot be read or written or holds another
    // plug-in's image. A load rebuilds the program pop-up in any case.
    bool loadFromFilePath(GNFilePath* path, bool bank);
    bool saveToFilePath(GNFilePath* path, bool bank);
    // The pop-up anew from the plug-in's programs, the current one chosen.
    void rebuildProgramPopUp();

    GNAudioVSTPlugIn* getPlugIn();
    GNTextField* getProgramNameField() const { return _programNameField; }
    GNPopUpButton* getProgramPopUp() const { return _programPopUp; }
    GNPullDownButton* getFilePullDown() const { return _filePullDown; }

protected:
    void releaseObjects() override;

private:
    void buildProgramRow(float width);
    void runFilePanel(bool load, bool bank);

    GNRef<GNTextField> _programNameField;
    GNRef<GNPopUpButton> _programPopUp;
    GNRef<GNPullDownButton> _filePullDown;
};

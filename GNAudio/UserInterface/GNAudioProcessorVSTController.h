#pragma once

#include "GNAudio/UserInterface/GNGenericAudioProcessorCtrl.h"

class GNAudioVSTPlugIn;
class GNFilePath;
class GNPopUpButton;
class GNPullDownButton;
class GNTextField;
class GNVstPlugInView;

// The editor of a hosted plug-in: below a row of the current program's name,
// a pop-up of the programs and a "File" pull-down that loads and saves banks
// ("fxb") and presets ("fxp"), the plug-in's own editor in a GNVstPlugInView
// when it has one and the display can show it, else the generic parameter
// rows. A load or save that fails says why in an alert; a cancelled panel
// says nothing. User-interface thread only.
class GNAudioProcessorVSTController : public GNGenericAudioProcessorCtrl {
    GN_DECLARE_CLASS(GNAudioProcessorVSTController)
public:
    // The program row's height with its margins.
    static constexpr float kProgramRowHeight = 44.0f;

    // Installs the window side of the plug-ins' editors (idle timer, size
    // requests, redisplays through the processor panels); the start-up
    // calls it once.
    static void installEditorHost();

    void createView() override;
    // With the plug-in's editor: the plug-in view below the program row,
    // sized with the view, then the inherited insertion.
    void insertViewIntoView(GNView* superview, float x, float y, float width, float height) override;
    void detachView() override;
    // Closes the plug-in's editor.
    void windowDidHide() override;
    // Resizes the panel's window and this view so that the plug-in view gets
    // the size; false without window or plug-in view.
    bool resizePlugInView(int32_t width, int32_t height);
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
    // Null while the generic rows stand for the plug-in's editor.
    GNVstPlugInView* getPlugInView() const { return _plugInView; }
    // Whether this controller shows the plug-in's own editor.
    bool showsPlugInEditor();

protected:
    void releaseObjects() override;

private:
    void buildProgramRow(float width);
    void runFilePanel(bool load, bool bank);

    GNRef<GNTextField> _programNameField;
    GNRef<GNPopUpButton> _programPopUp;
    GNRef<GNPullDownButton> _filePullDown;
    GNRef<GNVstPlugInView> _plugInView;
};

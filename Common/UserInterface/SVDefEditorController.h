#pragma once

#include "Common/UserInterface/SVEditorController.h"

class SVDefEditorView;

// The controller of a definition window ("Define Original Melody"): the
// definition editor in the note editor's scroll view with its rulers and
// the score strip under the notes, without the rulers' score button. The
// window closes only when the definition editor lets go of its melody,
// which keeps the window when the user chose to save and the write failed.
// User-interface thread only.
class SVDefEditorController : public SVEditorController {
    GN_DECLARE_CLASS(SVDefEditorController)
public:
    static constexpr float kDefinitionContentHeight = 450;

    SVDefEditorView* getDefEditorView() const;

    void createWindow() override;
    // "SVToggleShowMidiIOAction" is disabled: the window has no MIDI send
    // inspector.
    bool validateAction(GNString* actionName) override;
    // The edit assistants are not offered: a definition is corrected with
    // the definition tools.
    void performAction(GNAction* action) override;
    bool shouldCloseWindow() override;
    // A scripted check of definitions goes on with the next one.
    void close() override;

protected:
    GNOwned<SVEditorView> makeEditorView() override;
};

#pragma once

#include "Common/UserInterface/SVArrangementDocument.h"
#include "GNFoundation/GNRef.h"

class GNAction;
class GNAudioMixerTrack;
class GNFilePath;
class GNString;
class SVDefEditorController;
class SVMelody;

// The document behind a definition window: the one sound file whose
// detected notes are corrected, as the melody of its single track. It opens
// a definition window instead of the arrangement's windows, refuses every
// action that would add, remove or show tracks or windows or save the
// arrangement elsewhere, asks nothing when it closes (the definition editor
// asks its own question) and saves by writing the definition back into the
// sound file's definition file; no arrangement file is ever written.
// User-interface thread only.
class SVDefArrangementDocument : public SVArrangementDocument {
    GN_DECLARE_CLASS(SVDefArrangementDocument)
public:
    // Opens the definition window of a detected sound file, the melody it
    // was opened from (may be null) giving its output routing: the window
    // already open for the file comes to the front instead. False, with an
    // alert, for a file that cannot be read or is not detected; false for a
    // file without a definition path or inside a file archive.
    static bool openDefinitionEditor(GNFilePath* soundFile, SVMelody* fromMelody);
    // The open definition document of the sound file, or null.
    static SVDefArrangementDocument* findDocumentForSoundFile(GNFilePath* soundFile);

    SVDefEditorController* getDefinitionController() const { return _definitionController; }

    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // The definition window, added to the document and shown.
    void makeWindowControllers() override;
    // Stops the transport, then writes the definition back; nothing without
    // the definition window.
    void saveDocument() override;
    // The definition editor asks whether to save; the document asks nothing.
    bool canClose(bool oneOfSeveral) override;
    // Edited while the definition has unsaved changes, those the history
    // does not hold (a new separation, a redetection) among them; without
    // the window, as an arrangement document.
    bool isDocumentEdited() override;

    // The first melody with notes goes to the definition editor, and the
    // window is shown; nothing without the window.
    void showDefinedMelody();
    // The definition is heard through the output of the mixer track it was
    // opened from: its pair of device channels, or the main output, found
    // through the group tracks the track feeds. Group tracks that feed each
    // other in a circle end at the main output.
    void takeOutputRoutingFromMixerTrack(GNAudioMixerTrack* mixerTrack);

protected:
    void releaseObjects() override;

private:
    GNRef<SVDefEditorController> _definitionController;
};

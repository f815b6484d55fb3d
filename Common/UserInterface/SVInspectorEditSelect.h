#pragma once

#include "Common/UserInterface/SVInspector.h"

#include "GNFoundation/GNRef.h"

class GNNumberFormatter;
class GNTextField;
class SVNoteNameFormatter;

// The note editor's inspector of the select tool (and of every tool without
// one of its own): the name and frequency of the one selected note, for
// reading only; with several or no notes "---". Every action goes to the
// melody view. User-interface thread only.
class SVInspectorEditSelect : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorEditSelect)
public:
    void performAction(GNAction* action) override;
    // The base view grown to 34 pixels, the note name and hertz fields.
    void createView() override;
    int32_t getInspectorType() override;
    void refresh(bool full) override;

    GNTextField* getNoteNameField() const { return _noteNameField; }
    GNTextField* getHertzField() const { return _hertzField; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNTextField> _noteNameField;
    GNRef<GNTextField> _hertzField;
    GNRef<SVNoteNameFormatter> _noteNameFormatter;
    GNRef<GNNumberFormatter> _hertzFormatter;
};

#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNDocument.h"

class GNString;

// A plain-text file the program opens: its text as UTF-8 (bytes that are
// not UTF-8 read as Latin 1), written back as UTF-8. Every change of the
// text is one step of the document's own undo history, so the history's
// save mark tells whether the document is edited. User-interface thread
// only.
class OVTextDocument : public GNDocument {
    GN_DECLARE_CLASS(OVTextDocument)
public:
    GNString* getText() { return _text; }
    // Replaces the text as one undoable step and shows it in the windows.
    void setText(GNString* text);
    // The text a window's editor has now: one undoable step, the window
    // showing it already.
    void textDidChange(GNString* text);

    bool readFromData(GNData* data, GNObject* context) override;
    bool writeToData(GNData* data, GNObject* context) override;
    // One window with the text.
    void makeWindowControllers() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void registerUndoOfText();

    GNRef<GNString> _text;
};

#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNViewController.h"

class GNFilePath;

// The window of a file the shell application was asked to open: a document
// window titled with the file's name, whose document is the file's path, so
// that the window menu lists it. User-interface thread only.
class OVFileWindowController : public GNViewController {
    GN_DECLARE_CLASS(OVFileWindowController)
public:
    // Autoreleased; the window is made and shown.
    static OVFileWindowController* createWithFilePath(GNFilePath* path);

    GNFilePath* getFilePath() { return _filePath; }
    GNObject* getDocument() override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNFilePath> _filePath;
};

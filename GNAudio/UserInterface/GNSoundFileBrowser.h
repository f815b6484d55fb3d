#pragma once

#include "GNUserInterface/GNBrowser.h"

class GNFilePath;

// A column browser whose items are file paths; its rows
// (GNSoundFileBrowserDataField) carry a play button for every entry that
// reads as a sound file. The data source supplies the paths. User-interface
// thread only: the class-wide answer cache is unlocked.
class GNSoundFileBrowser : public GNBrowser {
    GN_DECLARE_CLASS(GNSoundFileBrowser)
public:
    // Whether the path names a readable sound file (never a folder). The
    // answer for an equal path is kept for the program run, so a file
    // deleted since still answers as it did.
    static bool isSoundFilePath(GNFilePath* path);

    // One row prototype, made on first use and shared by every sound-file
    // browser of the program.
    GNControl* getDefaultColumnClass() override;
    // The rows' play buttons take the mouse.
    bool prototypesTrackMouse() override;
    virtual bool isTitled();
    // Hands the item (a path, else none) to the row.
    void willDisplayItem(GNObject* item, GNControl* dataField, GNBrowserColumn* column) override;
};

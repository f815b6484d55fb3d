#pragma once

#include "GNUserInterface/GNComboBox.h"

class GNFilePath;
class GNMenuItem;
class OVSoundbank;

// The program-name field of the main window. Its menu, built anew each time
// it opens, lists the usable installed soundbanks with their phrase folders;
// a folder without sub-folders is a leaf whose item sends
// "chooseDefaultProgram" with the folder under "path", so that choosing it
// builds a program of the folder's phrases. User-interface thread only.
class OVProgramComboBox : public GNComboBox {
    GN_DECLARE_CLASS(OVProgramComboBox)
public:
    // Autoreleased. One usable soundbank shows its folders at the top level;
    // none gives an empty menu.
    GNMenu* createItemsMenu() override;

private:
    void fillItemWithSoundbank(GNMenuItem* item, OVSoundbank* soundbank);
    void fillItemWithFolder(GNMenuItem* item, GNFilePath* folder);
    // The sub-folders of the folder become the item's submenu; a folder
    // without any makes the item a leaf that chooses it.
    void fillItemWithFolderContent(GNMenuItem* item, GNFilePath* folder);
};

#pragma once

#include "Platform/PlatformDialogs.h"

#include <vector>

class GNFilePath;
class GNList;
class GNString;

// The open, save and folder panels every part of the program uses: the
// system's file chooser (the dialogs service), shown without blocking while
// the program's loop goes on painting and firing timers; the panels answer
// with file paths. The list of file kinds, the several-file result and the
// save name's extension are made here. User-interface thread only.
class GNFilePanel {
public:
    GNFilePanel() = delete;

    // Files of the types (file types, or strings as extensions or type
    // identifiers; null for every file), or with `choosesFolder` one folder;
    // `initialFolder` (may be null) is shown first. Answers the panel's one
    // shared list, emptied at each call: the chosen paths in order, nothing
    // when cancelled. Callers take what they need before the next panel.
    static GNList* runOpenPanel(GNFilePath* initialFolder, GNList* fileTypes, bool choosesFolder, bool allowsSeveral);
    // A name to save under, asking before an existing file is replaced; the
    // initial path names the folder shown (a folder) or the proposed file.
    // With types, a name without one of their extensions gets the first
    // type's. Null when cancelled.
    static GNFilePath* runSavePanel(GNFilePath* initialPath, GNList* fileTypes);

    // The chooser's file kinds for the extensions: with `combinedEntry` and
    // two or more extensions first one entry of all their patterns (named
    // "*.wav;*.aif"), then one entry for each ("*.wav"). No extensions give
    // no entries: every file shows.
    static std::vector<PlatformFileFilter> createFilters(GNList* extensions, bool combinedEntry);
    // The path as a save panel answers it for the file types: when the
    // name's extension belongs to no registered type, or to one not among
    // the types, and equals none of their default extensions ignoring ASCII
    // case, the first type's default extension is appended. Without types,
    // the path itself.
    static GNFilePath* getPathWithSaveExtension(GNFilePath* path, GNList* fileTypes);

private:
    // Shows the chooser and runs the panel's loop until it answers.
    static PlatformFileChooserAnswer runChooser(const PlatformFileChooserRequest& request);
};

#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNData;
class GNFilePath;
class GNList;
class GNString;
class SVDetectSoundfileParameters;

// The user's detection parameter sets as the preferences panel shows and
// changes them: a copy of the stored list, the chosen set (or automatic
// detection), and the panel's actions (add, edit, choose, remove, import and
// export as XML key-value archives), each storing the list again. The panel
// runs the open and save panels and hands over the chosen path; the editing
// window and the alerts come through the two functions below.
// User-interface thread only.
class SVDetectParameterSets : public GNObject {
    GN_DECLARE_CLASS(SVDetectParameterSets)
public:
    // Shows the set in the editing window, modally; the edits reach the set
    // itself. Without one the set stays as it is.
    using EditFunction = void (*)(SVDetectSoundfileParameters* set);
    static void setEditFunction(EditFunction function);
    // Shows an alert with the message; without one the message is logged.
    using AlertFunction = void (*)(GNString* message);
    static void setAlertFunction(AlertFunction function);

    // create() answers a copy of the stored list (empty when there is none)
    // and the chosen set, autoreleased.

    GNList* getSets() const { return _sets; }
    // The first set whose title the preferences chose; null shows automatic
    // detection.
    SVDetectSoundfileParameters* getChosenSet() const { return _chosenSet; }
    bool isAutomaticChosen() const { return !_chosenSet; }
    void updateChoice();

    // Appends a default set titled "New Parameter Set", edits it, stores the
    // list and chooses it. Answers the set.
    SVDetectSoundfileParameters* addSet();
    // The set at the row (nothing outside the list): edited, stored, chosen.
    void editSetAtIndex(int32_t index);
    // The row's set becomes the chosen one; -1 chooses automatic detection.
    void chooseSetAtIndex(int32_t index);
    // Removes and stores; the stored choice stays, so a removed chosen set
    // shows automatic detection.
    void removeSetAtIndex(int32_t index);
    // Appends the set the file holds, decoding nothing but a parameter set
    // and the values it holds. False, with the alert "The file does not
    // contain a detection parameter set." and nothing added, for a damaged
    // file or another root.
    bool importSetFromFile(GNFilePath* path);
    // The set a key-value archive holds (autoreleased), or null for damaged
    // bytes, another root or a class other than a parameter set.
    static SVDetectSoundfileParameters* readSetFromData(GNData* data);
    // Writes the row's set to the path atomically. False, with the alert
    // "Cannot export detection parameters: %@" and the old file kept, when it
    // cannot be written.
    bool exportSetAtIndex(int32_t index, GNFilePath* path);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    SVDetectSoundfileParameters* setAtIndex(int32_t index) const;
    void store();

    GNRef<GNList> _sets;
    GNRef<SVDetectSoundfileParameters> _chosenSet;
};

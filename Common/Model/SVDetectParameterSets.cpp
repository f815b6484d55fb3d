/*
 * Manages the list of detection parameter sets and passes each change on to the preferences. A
 * change edits _sets, stores the list, and then calls updateChoice to read the chosen set back
 * from the preferences. The selection therefore lives in the preferences, and _chosenSet is only a
 * cached answer. Import and export turn exceptions and failed results into a false return, with an
 * alert for the user.
 */
#include "Common/Model/SVDetectParameterSets.h"

#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVPreferences.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(SVDetectParameterSets, GNObject)
{
    declaration.toOneRelationship("_sets", &SVDetectParameterSets::_sets, "GNList")
        .toOneRelationship("_chosenSet", &SVDetectParameterSets::_chosenSet, "SVDetectSoundfileParameters");
}

namespace {

// Both functions are shared by all instances and stay null until set, so each use tests them
// first.
SVDetectParameterSets::EditFunction gEdit = nullptr;
SVDetectParameterSets::AlertFunction gAlert = nullptr;

void alert(GNString* message)
{
    if (gAlert)
        gAlert(message);
    else
        GNLog("%s", message->getCString());
}

} // namespace

void SVDetectParameterSets::setEditFunction(EditFunction function)
{
    gEdit = function;
}

void SVDetectParameterSets::setAlertFunction(AlertFunction function)
{
    gAlert = function;
}

void SVDetectParameterSets::initObject()
{
    GNObject::initObject();
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // A missing entry and an entry of another class both become null here, and the list then
    // starts empty.
    auto* stored = preferences
        ? dynamic_cast<GNList*>(preferences->getObjectForKey(SVPreferences::getParameterSetsKey()))
        : nullptr;
    _sets = stored ? GNList::createWithList(stored) : GNList::create();
    updateChoice();
}

void SVDetectParameterSets::releaseObjects()
{
    _chosenSet.reset();
    _sets.reset();
    GNObject::releaseObjects();
}

void SVDetectParameterSets::updateChoice()
{
    // Apart from the release, this is the one place that writes _chosenSet. Run it after each
    // store or selection, or the panel shows an old choice.
    _chosenSet = SVPreferences::getSelectedDetectParameterSet();
}

SVDetectSoundfileParameters* SVDetectParameterSets::setAtIndex(int32_t index) const
{
    if (index < 0 || index >= _sets->getCount())
        return nullptr;
    // A row holding another class answers null just like a row outside the list, so callers need a
    // single test.
    return dynamic_cast<SVDetectSoundfileParameters*>(_sets->getObjectAtIndex(index));
}

void SVDetectParameterSets::store()
{
    SVPreferences::storeDetectParameterSets(_sets);
}

SVDetectSoundfileParameters* SVDetectParameterSets::addSet()
{
    SVDetectSoundfileParameters* set = SVDetectSoundfileParameters::create();
    set->setTitle(GNString::createWithCString("New Parameter Set"));
    _sets->addObject(set);
    // The set is already in the list while it is edited, so it stays there whatever the editor
    // does.
    if (gEdit)
        gEdit(set);
    store();
    // The preferences find the chosen set by its title, which the editor may have changed.
    // Selecting therefore waits until the edit is over and the list is stored.
    SVPreferences::setSelectedDetectParameterSet(set);
    updateChoice();
    return set;
}

void SVDetectParameterSets::editSetAtIndex(int32_t index)
{
    SVDetectSoundfileParameters* set = setAtIndex(index);
    if (!set)
        return;
    if (gEdit)
        gEdit(set);
    store();
    SVPreferences::setSelectedDetectParameterSet(set);
    updateChoice();
}

void SVDetectParameterSets::chooseSetAtIndex(int32_t index)
{
    // -1 is tested before the lookup because setAtIndex answers null for it. A different index
    // without a set leaves the selection alone.
    if (index == -1)
        SVPreferences::setSelectedDetectParameterSet(nullptr);
    else if (SVDetectSoundfileParameters* set = setAtIndex(index))
        SVPreferences::setSelectedDetectParameterSet(set);
    updateChoice();
}

void SVDetectParameterSets::removeSetAtIndex(int32_t index)
{
    if (!setAtIndex(index))
        return;
    _sets->removeObjectAtIndex(index);
    store();
    updateChoice();
}

SVDetectSoundfileParameters* SVDetectParameterSets::readSetFromData(GNData* data)
{
    SVDetectSoundfileParameters* set = nullptr;
    GN_DURING
        if (data) {
            // Nothing but a parameter set and the values it holds.
            GNKeyValueUnarchiver* unarchiver = GNKeyValueUnarchiver::create();
            unarchiver->allowClassname("SVDetectSoundfileParameters");
            unarchiver->setRootClassname("SVDetectSoundfileParameters");
            // The cast is a second check behind the allowed class name: a root that is not a
            // parameter set becomes null.
            set = dynamic_cast<SVDetectSoundfileParameters*>(unarchiver->getRootObjectForData(data));
        }
    GN_HANDLER
        set = nullptr;
    GN_ENDHANDLER
    return set;
}

bool SVDetectParameterSets::importSetFromFile(GNFilePath* path)
{
    SVDetectSoundfileParameters* set = nullptr;
    // readSetFromData catches its own exceptions; this handler covers reading the file. A null
    // path passes null data on, which also ends as no set.
    GN_DURING
        set = readSetFromData(path ? GNData::createWithContentsOfFilePath(path) : nullptr);
    GN_HANDLER
        set = nullptr;
    GN_ENDHANDLER
    if (!set) {
        alert(GNGetLocalizedString("The file does not contain a detection parameter set.", "Detection"));
        return false;
    }
    _sets->addObject(set);
    store();
    // The imported set is not selected, but its title could match the one the preferences hold, so
    // the choice is looked up again.
    updateChoice();
    return true;
}

bool SVDetectParameterSets::exportSetAtIndex(int32_t index, GNFilePath* path)
{
    SVDetectSoundfileParameters* set = setAtIndex(index);
    // A missing row or path returns without an alert; the alert below is for a write that was
    // tried.
    if (!set || !path)
        return false;
    bool written = false;
    GNString* reason = nullptr;
    GN_DURING
        GNKeyValueArchiver* archiver = GNKeyValueArchiver::create();
        archiver->setOutputFormat(GNKeyValueArchiver::FormatXML);
        // Written beside the file and renamed over it: a failure keeps the old file.
        written = archiver->writeRootObjectToFilePath(set, path);
    GN_HANDLER
        written = false;
        reason = localException->getReason();
    GN_ENDHANDLER
    if (!written) {
        // The reason stays null when the archiver answers false without raising an exception.
        if (!reason)
            reason = GNGetLocalizedString("Unknown error", "Detection");
        alert(GNString::createWithFormatString(
            GNGetLocalizedString("Cannot export detection parameters: %@", "Detection"), reason));
    }
    return written;
}

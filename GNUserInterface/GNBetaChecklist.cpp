/*
 * Builds a checklist from a template or from file bytes, fills in its descriptive texts and finds
 * the checklist that a chapter or line belongs to. The root chapter and the checklist point at
 * each other: the checklist retains the chapter, and the chapter's owner link leads back.
 * setRootChapter keeps the two in step, and checklistAbove relies on both. Reading a file decodes,
 * checks the tree and then sets the owners, in that order.
 */
#include "GNUserInterface/GNBetaChecklist.h"

#include "GNFoundation/GNBzip2Compressor.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRegistryPropertyList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNBetaChecklistChapter.h"
#include "GNUserInterface/GNBetaChecklistChapterTemplate.h"
#include "GNUserInterface/GNBetaChecklistEnvironment.h"
#include "GNUserInterface/GNBetaChecklistLine.h"

GN_DEFINE_CLASS(GNBetaChecklist, GNObject)
{
    declaration.toOneRelationship("_rootChapter", &GNBetaChecklist::_rootChapter, "GNBetaChecklistChapter")
        .sourceOwnsDestination(true)
        .attribute("_systemDescription", &GNBetaChecklist::_systemDescription)
        .attribute("_appData", &GNBetaChecklist::_appData)
        .attribute("_preferences", &GNBetaChecklist::_preferences)
        .attribute("_fileName", &GNBetaChecklist::_fileName)
        .attribute("_defaultFileName", &GNBetaChecklist::_defaultFileName)
        .attribute("_prefIdentMac", &GNBetaChecklist::_prefIdentMac)
        .attribute("_prefIdentWin", &GNBetaChecklist::_prefIdentWin);
}

GNBetaChecklist::GNBetaChecklist() = default;
GNBetaChecklist::~GNBetaChecklist() = default;

void GNBetaChecklist::initObject()
{
    GNObject::initObject();
    // No template is set yet, so _prefIdentWin is null here and the preferences come from the
    // application. setFromTemplate does not refresh them; a caller that wants the template's
    // registry path read calls updateAppDataAndPreferences afterwards.
    updateSystemDescription();
    updateAppDataAndPreferences();
}

void GNBetaChecklist::releaseObjects()
{
    // The chapter can outlive the checklist if someone else retains it. Its owner link is cleared
    // just when it still points here, because another checklist may have taken the chapter over.
    if (_rootChapter && _rootChapter->getOwner() == this)
        _rootChapter->setOwner(nullptr);
    _rootChapter.reset();
    _systemDescription.reset();
    _appData.reset();
    _preferences.reset();
    _fileName.reset();
    _defaultFileName.reset();
    _prefIdentMac.reset();
    _prefIdentWin.reset();
    GNObject::releaseObjects();
}

void GNBetaChecklist::setRootChapter(GNBetaChecklistChapter* chapter)
{
    // The old chapter is released from its owner before the new one is stored. Passing the current
    // chapter again is fine: its link is cleared here and set again below.
    if (_rootChapter && _rootChapter->getOwner() == this)
        _rootChapter->setOwner(nullptr);
    _rootChapter = chapter;
    if (chapter)
        chapter->setOwner(this);
}

void GNBetaChecklist::setFromTemplate(GNBetaChecklistChapterTemplate* rootTemplate)
{
    if (!rootTemplate)
        return;
    _defaultFileName = rootTemplate->getDefaultFileName();
    _prefIdentMac = rootTemplate->getPrefIdentMac();
    _prefIdentWin = rootTemplate->getPrefIdentWin();
    setRootChapter(GNBetaChecklistChapter::chapterFromTemplate(rootTemplate));
    // Sets the owners below the root, including whatever the lines hold; the root's own owner was
    // set by setRootChapter. The root is not null, since chapterFromTemplate returns a chapter for
    // any template.
    _rootChapter->fixOwners();
}

void GNBetaChecklist::updateSystemDescription()
{
    GNBetaChecklistEnvironment* environment = GNBetaChecklistEnvironment::getSharedEnvironment();
    _systemDescription = environment ? environment->getDescriptionLines() : GNString::create();
}

void GNBetaChecklist::updateAppDataAndPreferences()
{
    GNApplication* application = GNApplication::getApplication();
    _appData = application ? application->getInfoDescription() : GNString::create();
    GNDictionary* stored = nullptr;
    // A null or empty path counts as none named: nothing is read or logged, and the application's
    // preferences are used.
    if (_prefIdentWin && _prefIdentWin->getLength() > 0) {
        // Only read: a path the tested program never wrote stays absent.
        stored = GNCreateDictionaryWithExistingRegistryPath(_prefIdentWin);
        if (!stored)
            GNLog("error reading preferences file");
    }
    if (stored)
        _preferences = stored->getObjectDescription();
    else
        _preferences = application ? application->getPreferencesDescription() : GNString::create();
}

GNBetaChecklist* GNBetaChecklist::checklistAbove(GNObject* item)
{
    GNObject* current = item;
    // Climbs one owner per turn. For a line in chapter B below the root, current is the line, then
    // B, then the root, whose owner is the checklist. A missing owner ends the loop with null, as
    // does an item that is neither line nor chapter.
    while (current) {
        GNObject* owner = nullptr;
        if (auto* line = dynamic_cast<GNBetaChecklistLine*>(current))
            owner = line->getOwner();
        else if (auto* chapter = dynamic_cast<GNBetaChecklistChapter*>(current))
            owner = chapter->getOwner();
        else
            return nullptr;
        // The link must hold in both directions: a chapter that names a checklist as owner without
        // being its root chapter gives null.
        if (auto* checklist = dynamic_cast<GNBetaChecklist*>(owner))
            return checklist->getRootChapter() == current ? checklist : nullptr;
        current = owner;
    }
    return nullptr;
}

GNData* GNBetaChecklist::createFileDataForChecklist(GNBetaChecklist* checklist)
{
    if (!checklist)
        return nullptr;
    GNOwned<GNKeyValueArchiver> writer = GNKeyValueArchiver::allocAndInit();
    return writer->getDataForRootObject(checklist);
}

GNBetaChecklist* GNBetaChecklist::createChecklistWithFileData(GNData* data)
{
    if (!data)
        return nullptr;
    // Bytes that are no bzip2 stream pass through unchanged.
    GNData* archive = GNBzip2Compressor::getSharedCompressor()->decompressData(data);
    if (!archive) {
        GNLog("The checklist cannot be decompressed.");
        return nullptr;
    }
    // A checklist file makes the checklist's own classes and the values
    // they hold, nothing else.
    GNOwned<GNKeyValueUnarchiver> reader = GNKeyValueUnarchiver::allocAndInit();
    // The permitted class names and the root class must be set before decoding starts, as they
    // decide what the reader may create.
    for (const char* name : { "GNBetaChecklist", "GNBetaChecklistChapter", "GNBetaChecklistLine",
             "GNBetaChecklistState", "GNBugReport" })
        reader->allowClassname(name);
    // Another root is refused whole, whatever loops it holds.
    reader->setRootClassname("GNBetaChecklist");
    // The cast turns a failed read and a root of another class into the same null, so one branch
    // reports both.
    auto* checklist = dynamic_cast<GNBetaChecklist*>(reader->getRootObjectForData(archive));
    if (!checklist) {
        const char* refused = reader->getClassnameOfRefusedRoot();
        GNLog("The file holds no beta checklist: its root is %s.", refused ? refused : "not readable");
        return nullptr;
    }
    if (!checklist->_rootChapter) {
        GNLog("The beta checklist has no chapters.");
        return nullptr;
    }
    // The class list alone is not enough: a permitted GNBugReport could still sit among the
    // subitems, which are declared as plain GNObject.
    if (!checklist->_rootChapter->holdsOnlyChaptersAndLines()) {
        GNLog("The beta checklist is damaged: a chapter holds something else than chapters and lines.");
        return nullptr;
    }
    // Stores the same chapter again for the sake of its owner link, which fixOwners does not set
    // because it starts with the subitems.
    checklist->setRootChapter(checklist->_rootChapter);
    checklist->_rootChapter->fixOwners();
    return checklist;
}

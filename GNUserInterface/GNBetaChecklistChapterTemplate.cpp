/*
 * Loads a tree of chapter and line templates from a file and lets its contents be edited. Loading
 * limits the classes the reader may create, then checks the decoded tree, and returns null with a
 * log line if either step fails. Edits run through addSubitem and removeSubitem, which announce a
 * change before making it. Unlike the chapters built from them, templates keep no link to their
 * parent.
 */
#include "GNUserInterface/GNBetaChecklistChapterTemplate.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBetaChecklistLineTemplate.h"

GN_DEFINE_CLASS(GNBetaChecklistChapterTemplate, GNObject)
{
    // The subitems mix chapter and line templates; reading checks that they are.
    declaration.attribute("_title", &GNBetaChecklistChapterTemplate::_title)
        .toManyRelationship("_subitems", &GNBetaChecklistChapterTemplate::_subitems, "GNObject")
        .sourceOwnsDestination(true)
        .attribute("_defaultFileName", &GNBetaChecklistChapterTemplate::_defaultFileName)
        .attribute("_prefIdentMac", &GNBetaChecklistChapterTemplate::_prefIdentMac)
        .attribute("_prefIdentWin", &GNBetaChecklistChapterTemplate::_prefIdentWin);
}

namespace {

// False for null as well, since both casts fail; addSubitem and holdsOnlyTemplates rely on this.
bool isTemplateItem(GNObject* item)
{
    return dynamic_cast<GNBetaChecklistChapterTemplate*>(item) || dynamic_cast<GNBetaChecklistLineTemplate*>(item);
}

// Key under which subitem changes are announced; adding and removing must use the same one.
GNString* subitemsKey()
{
    return GNString::createWithCString("subitems");
}

} // namespace

GNBetaChecklistChapterTemplate::GNBetaChecklistChapterTemplate() = default;
GNBetaChecklistChapterTemplate::~GNBetaChecklistChapterTemplate() = default;

void GNBetaChecklistChapterTemplate::initObject()
{
    GNObject::initObject();
    _subitems = GNList::create();
}

void GNBetaChecklistChapterTemplate::releaseObjects()
{
    _title.reset();
    _subitems.reset();
    _defaultFileName.reset();
    _prefIdentMac.reset();
    _prefIdentWin.reset();
    GNObject::releaseObjects();
}

GNBetaChecklistChapterTemplate* GNBetaChecklistChapterTemplate::createWithContentsOfFile(GNFilePath* path)
{
    if (!path || !path->isFile()) {
        // The string behind c_str() is a temporary that lives until the whole GNLog call ends.
        // Storing the pointer in a variable first would leave it dangling.
        GNLog("The checklist template %s does not exist.", path ? path->getPosixPath()->getUTF8String().c_str() : "(none)");
        return nullptr;
    }
    // A template makes templates and the values they hold, nothing else.
    GNOwned<GNKeyValueUnarchiver> reader = GNKeyValueUnarchiver::allocAndInit();
    // Both names and the root class must be set before decodeRootObjectFromFile runs, because they
    // govern what it may create.
    reader->allowClassname("GNBetaChecklistChapterTemplate");
    reader->allowClassname("GNBetaChecklistLineTemplate");
    // Another root is refused whole, whatever loops it holds.
    reader->setRootClassname("GNBetaChecklistChapterTemplate");
    // Null after the cast means either an unreadable file or a root of another class; the log
    // names the refused class when the reader knows it.
    auto* chapter = dynamic_cast<GNBetaChecklistChapterTemplate*>(reader->decodeRootObjectFromFile(path));
    if (!chapter) {
        const char* refused = reader->getClassnameOfRefusedRoot();
        GNLog("%s holds no checklist template: its root is %s.", path->getPosixPath()->getUTF8String().c_str(),
            refused ? refused : "not readable");
        return nullptr;
    }
    // Subitems are declared as plain GNObject, so a permitted value such as a string could still
    // stand where a template belongs.
    if (!chapter->holdsOnlyTemplates()) {
        GNLog("%s holds no checklist template: a chapter holds something else than chapter and line templates.",
            path->getPosixPath()->getUTF8String().c_str());
        return nullptr;
    }
    return chapter;
}

void GNBetaChecklistChapterTemplate::setSubitems(GNList* subitems)
{
    // Removing the old items singly, from a copy, sends a notification for each of them, which
    // replacing the list would not.
    GNRef<GNList> old = GNList::createWithList(_subitems);
    removeSubitems(old);
    addSubitems(subitems);
}

void GNBetaChecklistChapterTemplate::addSubitem(GNObject* item)
{
    if (!isTemplateItem(item) || item == this || _subitems->containsObjectIdenticalTo(item))
        return;
    // Comes after the checks, so a refused or duplicate item announces nothing, and before the
    // change, so the list does not yet hold the item when the notification goes out.
    notifyWillAddObjectToRelationshipForKey(item, subitemsKey());
    _subitems->addObject(item);
}

void GNBetaChecklistChapterTemplate::addSubitems(GNList* items)
{
    for (int32_t i = 0; items && i < items->getCount(); ++i)
        addSubitem(items->getObjectAtIndex(i));
}

void GNBetaChecklistChapterTemplate::removeSubitem(GNObject* item)
{
    if (!item || !_subitems->containsObjectIdenticalTo(item))
        return;
    // Holds the item through the notification and the removal, as the list may have the last
    // reference to it.
    GNRef<GNObject> keep(item);
    notifyWillRemoveObjectFromRelationshipForKey(item, subitemsKey());
    _subitems->removeObjectIdenticalTo(item);
}

void GNBetaChecklistChapterTemplate::removeSubitems(GNList* items)
{
    // The copy keeps the indexes steady when the caller passes this template's own list, which
    // shrinks with each removal.
    GNRef<GNList> copy = GNList::createWithList(items);
    for (int32_t i = 0; i < copy->getCount(); ++i)
        removeSubitem(copy->getObjectAtIndex(i));
}

bool GNBetaChecklistChapterTemplate::holdsOnlyTemplates()
{
    for (int32_t i = 0; _subitems && i < _subitems->getCount(); ++i) {
        GNObject* item = _subitems->getObjectAtIndex(i);
        auto* chapter = dynamic_cast<GNBetaChecklistChapterTemplate*>(item);
        // The type test comes first, then nested chapters are searched in depth. One wrong or null
        // item anywhere fails the whole tree; a chapter without subitems passes.
        if (!isTemplateItem(item) || (chapter && !chapter->holdsOnlyTemplates()))
            return false;
    }
    return true;
}

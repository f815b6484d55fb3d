/*
 * Keeps an ordered tree of chapters and lines in which the parent retains its children and the
 * children point back without retaining. addSubitem and removeSubitem change the list and the
 * owner link together, and the list methods go through them. fixOwners rebuilds the links of a
 * whole tree from its lists, and holdsOnlyChaptersAndLines checks a tree whose contents did not
 * come through addSubitem.
 */
#include "GNUserInterface/GNBetaChecklistChapter.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBetaChecklist.h"
#include "GNUserInterface/GNBetaChecklistChapterTemplate.h"
#include "GNUserInterface/GNBetaChecklistLine.h"
#include "GNUserInterface/GNBetaChecklistLineTemplate.h"

GN_DEFINE_CLASS(GNBetaChecklistChapter, GNObject)
{
    // The subitems mix chapters and lines; reading checks that they are.
    declaration.attribute("_title", &GNBetaChecklistChapter::_title)
        .toManyRelationship("_subitems", &GNBetaChecklistChapter::_subitems, "GNObject")
        .sourceOwnsDestination(true)
        .toOneRelationship("_owner", &GNBetaChecklistChapter::_owner, "GNObject")
        .sourceOwnsDestination(false)
        .method("getReportTitle", &GNBetaChecklistChapter::getReportTitle)
        .method("getCheckList", &GNBetaChecklistChapter::getCheckList);
}

namespace {

bool isChapterOrLine(GNObject* item)
{
    // A null item fails both casts, so callers need no null check of their own.
    return dynamic_cast<GNBetaChecklistChapter*>(item) || dynamic_cast<GNBetaChecklistLine*>(item);
}

void setOwnerOf(GNObject* item, GNObject* owner)
{
    if (auto* chapter = dynamic_cast<GNBetaChecklistChapter*>(item))
        chapter->setOwner(owner);
    else if (auto* line = dynamic_cast<GNBetaChecklistLine*>(item))
        line->setOwner(owner);
}

} // namespace

GNBetaChecklistChapter::GNBetaChecklistChapter() = default;
GNBetaChecklistChapter::~GNBetaChecklistChapter() = default;

void GNBetaChecklistChapter::initObject()
{
    GNObject::initObject();
    _subitems = GNList::create();
}

void GNBetaChecklistChapter::releaseObjects()
{
    _title.reset();
    _subitems.reset();
    _owner = nullptr;
    GNObject::releaseObjects();
}

GNBetaChecklistChapter* GNBetaChecklistChapter::chapterFromTemplate(GNBetaChecklistChapterTemplate* chapterTemplate)
{
    // A null template gives an empty, untitled chapter instead of null.
    GNBetaChecklistChapter* chapter = create();
    if (!chapterTemplate)
        return chapter;
    chapter->setTitle(chapterTemplate->getTitle());
    GNList* items = chapterTemplate->getSubitems();
    for (int32_t i = 0; items && i < items->getCount(); ++i) {
        GNObject* item = items->getObjectAtIndex(i);
        // Recurses for nested chapters, so a subchapter is complete before it is added. Items of
        // other kinds are skipped.
        if (auto* subchapter = dynamic_cast<GNBetaChecklistChapterTemplate*>(item))
            chapter->addSubitem(chapterFromTemplate(subchapter));
        else if (auto* line = dynamic_cast<GNBetaChecklistLineTemplate*>(item))
            chapter->addSubitem(GNBetaChecklistLine::lineWithTitle(line->getTitle()));
    }
    return chapter;
}

void GNBetaChecklistChapter::setSubitems(GNList* subitems)
{
    // The old items are taken out one by one, not dropped with the list, so that each has its
    // owner cleared.
    GNRef<GNList> old = GNList::createWithList(_subitems);
    removeSubitems(old);
    addSubitems(subitems);
}

void GNBetaChecklistChapter::addSubitem(GNObject* item)
{
    // Compares by identity, so two equal but separate lines can both be added. The chapter itself
    // is refused, as it would otherwise become its own owner.
    if (!isChapterOrLine(item) || item == this || _subitems->containsObjectIdenticalTo(item))
        return;
    _subitems->addObject(item);
    setOwnerOf(item, this);
}

void GNBetaChecklistChapter::addSubitems(GNList* items)
{
    for (int32_t i = 0; items && i < items->getCount(); ++i)
        addSubitem(items->getObjectAtIndex(i));
}

void GNBetaChecklistChapter::removeSubitem(GNObject* item)
{
    if (!item || !_subitems->containsObjectIdenticalTo(item))
        return;
    // The list may hold the last reference; this one keeps the item alive until the method
    // returns.
    GNRef<GNObject> keep(item);
    setOwnerOf(item, nullptr);
    _subitems->removeObjectIdenticalTo(item);
}

void GNBetaChecklistChapter::removeSubitems(GNList* items)
{
    // The caller may pass this chapter's own list. Without a copy, removing from A, B, C would
    // take A at index 0, then C at index 1 of the shortened list, and leave B behind.
    GNRef<GNList> copy = GNList::createWithList(items);
    for (int32_t i = 0; i < copy->getCount(); ++i)
        removeSubitem(copy->getObjectAtIndex(i));
}

void GNBetaChecklistChapter::fixOwners()
{
    for (int32_t i = 0; _subitems && i < _subitems->getCount(); ++i) {
        GNObject* item = _subitems->getObjectAtIndex(i);
        // The owner is set at this level before going down. This chapter's own owner is left
        // untouched, so the caller sets the top one.
        setOwnerOf(item, this);
        if (auto* chapter = dynamic_cast<GNBetaChecklistChapter*>(item))
            chapter->fixOwners();
        else if (auto* line = dynamic_cast<GNBetaChecklistLine*>(item))
            line->fixOwners();
    }
}

GNString* GNBetaChecklistChapter::getReportTitle()
{
    return _title ? _title.get() : GNString::create();
}

GNBetaChecklist* GNBetaChecklistChapter::getCheckList()
{
    return GNBetaChecklist::checklistAbove(this);
}

bool GNBetaChecklistChapter::holdsOnlyChaptersAndLines()
{
    for (int32_t i = 0; _subitems && i < _subitems->getCount(); ++i) {
        GNObject* item = _subitems->getObjectAtIndex(i);
        auto* chapter = dynamic_cast<GNBetaChecklistChapter*>(item);
        // Stops at the first wrong item at any depth. A null item counts as wrong, while an empty
        // or missing list passes.
        if (!isChapterOrLine(item) || (chapter && !chapter->holdsOnlyChaptersAndLines()))
            return false;
    }
    return true;
}

/*
 * Serves one fixed tree of dictionaries to both an outline and a browser. The tree is built once
 * in initObject and kept in a list of roots; the attach methods register this object as the data
 * source and then trigger the first load. From then on the views ask for the children and the
 * display value of an item, where a null item stands for the invisible root. The outline and
 * browser callbacks share the same two lookups, so both views show the same names in the same
 * order.
 */
#include "Orvo/OVControlsTreeSource.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBrowserColumn.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTableColumn.h"

#include <cmath>
#include <initializer_list>
#include <string>

GN_DEFINE_CLASS(OVControlsTreeSource, GNObject) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNDictionary* leaf(const char* name)
{
    // Values come before their keys in this call. A leaf has no "children" entry at all, which is
    // what tells it from an empty folder.
    return GNDictionary::createWithObjectsAndKeys(str(name), str("name"));
}

GNDictionary* folder(const char* name, std::initializer_list<GNDictionary*> children)
{
    GNList* list = GNList::create();
    for (GNDictionary* child : children)
        list->addObject(child);
    return GNDictionary::createWithObjectsAndKeys(str(name), str("name"), list, str("children"));
}

// Gives null for a leaf, for a null item and for an object that is no dictionary, but an empty
// list for a folder without content, such as "Exports".
GNList* childrenOf(GNObject* item)
{
    auto* node = dynamic_cast<GNDictionary*>(item);
    return node ? dynamic_cast<GNList*>(node->getObjectForKey(str("children"))) : nullptr;
}

GNString* nameOf(GNObject* item)
{
    auto* node = dynamic_cast<GNDictionary*>(item);
    return node ? dynamic_cast<GNString*>(node->getObjectForKey(str("name"))) : nullptr;
}

} // namespace

void OVControlsTreeSource::initObject()
{
    GNObject::initObject();
    _roots = GNList::allocAndInit();
    _roots->addObject(folder("Takes", { folder("Verses", { leaf("Verse 1"), leaf("Verse 2"), leaf("Verse 3") }),
                                          folder("Choruses", { leaf("Chorus 1"), leaf("Chorus 2") }),
                                          folder("Bridges", { leaf("Bridge 1") }) }));
    _roots->addObject(folder("Sessions", { folder("Monday", { leaf("Warm-up"), leaf("Run-through") }),
                                             folder("Tuesday", { leaf("Final") }) }));
    _roots->addObject(folder("Exports", {}));
    _roots->addObject(leaf("Notes"));
}

void OVControlsTreeSource::releaseObjects()
{
    _roots.reset();
    GNObject::releaseObjects();
}

void OVControlsTreeSource::attachToOutline(GNOutlineView* outline)
{
    if (!outline)
        return;
    // The column is added just once: an outline that already has columns, for instance one
    // attached before, keeps them.
    if (outline->getNumberOfColumns() == 0) {
        GNTableColumn* column = outline->addColumnWithIdentifier(str("Folder"), 150);
        column->setMaxWidth(1000);
    }
    // The data source must be in place before reloadData, which fetches the rows through it.
    outline->setDataSource(this);
    outline->setDelegate(this);
    outline->reloadData();
}

void OVControlsTreeSource::attachToBrowser(GNBrowser* browser)
{
    if (!browser)
        return;
    browser->setDataSource(this);
    browser->setColumnsResizable(true);
    // Loading comes last, because it asks this source for the roots.
    browser->loadColumnZero();
}

GNString* OVControlsTreeSource::getPathText(GNList* items)
{
    std::string text;
    // The slash goes before each item but the first: "Takes" and "Verses" give "Takes", then
    // "Takes/Verses". A null list gives an empty text, and an item without a name adds nothing but
    // its slash.
    for (int32_t i = 0; items && i < items->getCount(); ++i) {
        GNString* name = nameOf(items->getObjectAtIndex(i));
        text += (i ? "/" : "") + (name ? name->getUTF8String() : std::string());
    }
    return str(text.c_str());
}

GNList* OVControlsTreeSource::outlineViewGetChildren(GNOutlineView*, GNObject* item)
{
    return item ? childrenOf(item) : _roots.get();
}

GNObject* OVControlsTreeSource::outlineViewGetObjectValue(GNOutlineView*, GNObject* item, GNTableColumn*)
{
    return nameOf(item);
}

void OVControlsTreeSource::outlineViewDidExpandItem(GNOutlineView*, GNObject* item)
{
    GNString* name = nameOf(item);
    // The converted text lives until the end of the whole statement, so the pointer from c_str
    // stays valid while GNLog runs.
    GNLog("Controls: Outline: %s expanded", name ? name->getUTF8String().c_str() : "");
}

void OVControlsTreeSource::outlineViewDidCollapseItem(GNOutlineView*, GNObject* item)
{
    GNString* name = nameOf(item);
    GNLog("Controls: Outline: %s collapsed", name ? name->getUTF8String().c_str() : "");
}

GNList* OVControlsTreeSource::browserGetChildren(GNBrowser*, GNObject* item)
{
    return item ? childrenOf(item) : _roots.get();
}

GNObject* OVControlsTreeSource::browserGetObjectValue(GNBrowser*, GNObject* item)
{
    return nameOf(item);
}

float OVControlsTreeSource::browserGetColumnWidth(GNBrowser* browser, GNObject*)
{
    GNScrollView* scrollView = browser ? browser->getScrollView() : nullptr;
    GNClipView* clip = scrollView ? scrollView->getClipView() : nullptr;
    // Rounding down keeps two columns within the visible width: 301 gives 150, and two of those
    // take 300. Without a scroll view or clip view to measure, the framework's default width is
    // used.
    return clip ? std::floor(clip->getBounds().size.width / 2) : GNBrowserColumn::kDefaultWidth;
}

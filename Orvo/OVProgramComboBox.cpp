/*
 * Turns directory trees into nested menus, starting with one item for each soundbank whose archive
 * opens. createItemsMenu hands each bank to fillItemWithSoundbank; from there fillItemWithFolder
 * and fillItemWithFolderContent call each other down the tree. Whether an item gets a submenu or
 * an action is settled only after its folder's entries have been walked.
 */
#include "Orvo/OVProgramComboBox.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "Orvo/OVApplication.h"
#include "Orvo/OVSoundbank.h"

GN_DEFINE_CLASS(OVProgramComboBox, GNComboBox) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

} // namespace

GNMenu* OVProgramComboBox::createItemsMenu()
{
    GNMenu* menu = GNMenu::create();
    auto* application = dynamic_cast<OVApplication*>(GNApplication::getApplication());
    GNList* soundbanks = application ? application->getSoundbanks() : nullptr;
    for (int32_t i = 0; soundbanks && i < soundbanks->getCount(); ++i) {
        auto* soundbank = static_cast<OVSoundbank*>(soundbanks->getObjectAtIndex(i));
        // Tested before the item is made: fillItemWithSoundbank returns early without an archive,
        // and an item without title or action would land in the menu.
        if (!soundbank->openArchive())
            continue;
        GNMenuItem* item = GNMenuItem::create();
        fillItemWithSoundbank(item, soundbank);
        menu->addItem(item);
    }
    // A single soundbank shows its folders at the top level. When it has no
    // folders at all its own item (a leaf) stays: a menu must be answered.
    if (menu->getNumberOfItems() == 1) {
        if (GNMenu* folders = menu->getItemAtIndex(0)->getSubmenu())
            return folders;
    }
    return menu;
}

void OVProgramComboBox::fillItemWithSoundbank(GNMenuItem* item, OVSoundbank* soundbank)
{
    GNFileArchive* archive = soundbank->openArchive();
    if (!archive)
        return;
    item->setTitle(soundbank->getTitle());
    fillItemWithFolderContent(item, archive->getRootFilePath());
}

void OVProgramComboBox::fillItemWithFolder(GNMenuItem* item, GNFilePath* folder)
{
    if (!folder || !folder->isDirectory())
        return;
    item->setTitle(folder->getLastPathComponent());
    fillItemWithFolderContent(item, folder);
}

void OVProgramComboBox::fillItemWithFolderContent(GNMenuItem* item, GNFilePath* folder)
{
    if (!folder)
        return;
    bool hasSubfolders = false;
    GNList* entries = folder->getDirectoryContent();
    for (int32_t i = 0; entries && i < entries->getCount(); ++i) {
        auto* entry = static_cast<GNFilePath*>(entries->getObjectAtIndex(i));
        if (!entry->isDirectory())
            continue;
        // Made at the first sub-folder and not before, so a folder holding only files keeps a null
        // submenu, which is how createItemsMenu tells a leaf from a branch.
        if (!item->getSubmenu())
            item->setSubmenu(GNMenu::create());
        GNMenuItem* child = GNMenuItem::create();
        fillItemWithFolder(child, entry);
        item->getSubmenu()->addItem(child);
        hasSubfolders = true;
    }
    if (hasSubfolders)
        return;
    // Phrase files are never listed: the leaf stands for all of them.
    item->getArguments()->setObjectForKey(folder, str("path"));
    // The action is aimed at this combo box and the folder travels in the item's arguments, so one
    // action name serves every leaf.
    item->setActionName(str("chooseDefaultProgram"));
    item->setResponder(this);
}

/*
 * Ties a menu item to the plug-in description it stands for and titles the item from that
 * description when it is set.
 */
#include "GNAudio/UserInterface/GNMixerControllerEffectMenuItem.h"

#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNUserInterface/GNMenu.h"

GN_DEFINE_CLASS(GNMixerControllerEffectMenuItem, GNMenuItem)
{
}

void GNMixerControllerEffectMenuItem::setPlugInDescription(GNAudioPlugInDescription* description)
{
    _description = description;
    // With null or an untitled description the item keeps the title it had.
    if (description && description->getTitle())
        setTitle(description->getTitle());
}

void GNMixerControllerEffectMenuItem::releaseObjects()
{
    _description.reset();
    GNMenuItem::releaseObjects();
}

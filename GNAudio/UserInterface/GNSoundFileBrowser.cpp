/*
 * Decides which browser entries count as sound files and hands each row the path it shows. The
 * browser gives out one shared row prototype, and willDisplayItem sets the path on the row about
 * to be drawn; the row then asks isSoundFilePath, whose answers are cached by path.
 */
#include "GNAudio/UserInterface/GNSoundFileBrowser.h"

#include "GNAudio/GNSoundFile.h"
#include "GNAudio/UserInterface/GNSoundFileBrowserDataField.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNScrollView.h"

GN_DEFINE_CLASS(GNSoundFileBrowser, GNBrowser) { }

namespace {

// Kept for the program run, as the row prototype is.
GNDictionary* gSoundFileAnswers = nullptr;
GNSoundFileBrowserDataField* gRowPrototype = nullptr;

} // namespace

bool GNSoundFileBrowser::isSoundFilePath(GNFilePath* path)
{
    if (!path)
        return false;
    if (!gSoundFileAnswers)
        gSoundFileAnswers = GNDictionary::allocAndInit().detach();
    // A "no" is cached as well, as a number holding false, so a lookup fails only for a path not
    // asked about before.
    if (auto* known = dynamic_cast<GNNumber*>(gSoundFileAnswers->getObjectForKey(path)))
        return known->getBoolValue();
    // Folders are ruled out first, so the reading test runs only on other paths.
    const bool answer = !path->isDirectory() && GNSoundFile::canReadFileAtPath(path);
    gSoundFileAnswers->setObjectForKey(GNNumber::createWithBool(answer), path);
    return answer;
}

GNControl* GNSoundFileBrowser::getDefaultColumnClass()
{
    if (!gRowPrototype)
        gRowPrototype = GNSoundFileBrowserDataField::allocAndInit().detach();
    return gRowPrototype;
}

bool GNSoundFileBrowser::prototypesTrackMouse()
{
    return true;
}

bool GNSoundFileBrowser::isTitled()
{
    return true;
}

void GNSoundFileBrowser::willDisplayItem(GNObject* item, GNControl* dataField, GNBrowserColumn* column)
{
    GNBrowser::willDisplayItem(item, dataField, column);
    // An item that is not a path sets null, which clears the path left from an earlier item and
    // with it the play button.
    if (auto* row = dynamic_cast<GNSoundFileBrowserDataField*>(dataField))
        row->setFilePath(dynamic_cast<GNFilePath*>(item));
}

/*
 * Fills a loaded panel with credit texts, arrow pictures and a product title, and answers its
 * close and web-site actions. createView() loads the definition first, then looks up the named
 * controls and sets their contents; the title takes its host kind from the processor of the main
 * window's controller. Closing goes through that controller when there is one, and otherwise
 * straight to the root view. Actions it does not know go to the base class.
 */
#include "Orvo/OVInfoPanelController.h"

#include "Orvo/OVProcessorController.h"

#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNURL.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWorkspace.h"

#include <iterator>

GN_DEFINE_CLASS(OVInfoPanelController, GNViewController)
{
    declaration.toOneRelationship("_label", &OVInfoPanelController::_label, "GNLabel");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

bool named(GNString* name, const char* text)
{
    // A null name matches nothing, so callers need not test an action or its name beforehand.
    return name && name->isEqualToCString(text);
}


// One line per cell of the credit column; the arrows stand beside lines 11
// and 13.
constexpr const char* kCreditLines[] = {
    "A phrase instrument for musicians",
    "",
    "Programming",
    "    the Tessel development team",
    "Graphics",
    "    the Tessel design team",
    "Sound recordings",
    "    the Tessel sound library team",
    "Phrase detection and rendering",
    "    the phrase engine project",
    "",
    "Visit the Tessel Instruments web site",
    "    tessel.example.org",
    "Visit the phrase engine web site",
    "    phrase-engine.example.org",
    "Thank you for playing.",
};

void openAddress(const char* address)
{
    GNWorkspace::getSharedWorkspace()->openURL(GNURL::createWithString(str(address)));
}

} // namespace

const char* OVInfoPanelController::getInstrumentWebAddress()
{
    return "https://tessel.example.org/";
}

const char* OVInfoPanelController::getEngineWebAddress()
{
    return "https://phrase-engine.example.org/";
}

const char* OVInfoPanelController::getKindText(int32_t plugInKind)
{
    // Kind 3 has no text of its own and falls to the default, like any unknown number.
    switch (plugInKind) {
    case 0:
        return "VST";
    case 1:
        return "AU";
    case 2:
        return "DXi2";
    case 4:
        return "RTAS";
    default:
        return "";
    }
}

void OVInfoPanelController::releaseObjects()
{
    _label.reset();
    // Drops the strong reference to the main window's controller, so the panel no longer keeps it
    // alive.
    _processorController.reset();
    GNViewController::releaseObjects();
}

void OVInfoPanelController::setProcessorController(OVProcessorController* controller)
{
    _processorController = controller;
}

void OVInfoPanelController::createView()
{
    // Has to come first: the name table and the label used below come from the loaded definition.
    loadView(str("OVInfoPanel"));
    GNDictionary* names = getNameTable();
    if (auto* credits = names ? dynamic_cast<GNControlMatrix*>(names->getObjectForKey(str("Credits"))) : nullptr) {
        GNList* cells = credits->getSubviews();
        // Stops at the shorter of the two lists, so a definition with fewer cells, or with more
        // than there are texts, does no harm. A subview that is no control is passed over but
        // still uses up its index, which keeps later lines in their places.
        for (int32_t i = 0; cells && i < cells->getCount() && i < static_cast<int32_t>(std::size(kCreditLines)); ++i)
            if (auto* cell = dynamic_cast<GNControl*>(cells->getObjectAtIndex(i)))
                cell->setTitle(str(kCreditLines[i]));
    }
    // The arrows' picture is a resource of the program's own, not the
    // look's.
    for (const char* arrow : { "InstrumentSiteArrow", "EngineSiteArrow" })
        if (auto* button = names ? dynamic_cast<GNButton*>(names->getObjectForKey(str(arrow))) : nullptr)
            button->setImageName(str("arrow_play.tif"));
    // The title is made once, here; a controller set after the view was created does not change
    // it.
    if (_label)
        _label->setTitle(createTitleForProcessor(_processorController ? _processorController->getProcessor() : nullptr));
}

GNString* OVInfoPanelController::createTitleForProcessor(GNAudioProcessor* processor)
{
    const char* kind = "";
    if (GNAudioPlugInDescription* description = processor ? processor->getPlugInDescription() : nullptr)
        kind = getKindText(description->getKind());
    return GNString::createWithFormat("TESSEL INSTRUMENTS %s %s%s%s", kind, "1.5", ".", "1.2");
}

void OVInfoPanelController::closeSheet()
{
    // Keeps the panel alive to the end of the method, as ending the sheet may release other
    // references to it.
    GNRef<OVInfoPanelController> keep = this;
    // The controller gets the whole job, because it also brings back the play position. The code
    // below serves a panel without one, and ends the sheet only if it is this panel's own view.
    if (_processorController) {
        _processorController->closeSheetResumingPlayPosition(this);
        return;
    }
    GNView* view = getView();
    GNRootView* root = view ? view->getRootView() : nullptr;
    if (root && root->getSheetView() == view)
        root->endSheet();
}

void OVInfoPanelController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (named(name, "closeSheet"))
        closeSheet();
    else if (named(name, "openFernquistWebSite"))
        openAddress(getInstrumentWebAddress());
    else if (named(name, "openQuintaraWebSite"))
        openAddress(getEngineWebAddress());
    else
        GNViewController::performAction(action);
}

bool OVInfoPanelController::validateAction(GNString* actionName)
{
    // Must list the same names as performAction(); a name handled there but missing here would be
    // left to the base class to validate.
    if (named(actionName, "closeSheet") || named(actionName, "openFernquistWebSite")
        || named(actionName, "openQuintaraWebSite"))
        return true;
    return GNViewController::validateAction(actionName);
}

/*
 * Turns the sheet's two button actions into work for its controller, and passes other actions to
 * the base class. An export runs in a fixed order: pending edits are committed, the selected
 * settings object is stored, the sheet ends, and the controller then starts the export.
 */
#include "Orvo/OVExportMidiSheet.h"

#include "Orvo/OVExportMidiSettings.h"
#include "Orvo/OVProcessorController.h"

#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNView.h"

GN_DEFINE_CLASS(OVExportMidiSheet, GNViewController)
{
    declaration.toOneRelationship("_displayGroup", &OVExportMidiSheet::_displayGroup, "GNDisplayGroup");
}

namespace {

bool named(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

} // namespace

void OVExportMidiSheet::releaseObjects()
{
    _processorController = nullptr;
    _displayGroup.reset();
    GNViewController::releaseObjects();
}

void OVExportMidiSheet::endSheet()
{
    GNView* view = getView();
    GNRootView* root = view ? view->getRootView() : nullptr;
    // Ends the root view's sheet only if it is this one, so a late call leaves another sheet
    // standing.
    if (root && root->getSheetView() == view)
        root->endSheet();
}

void OVExportMidiSheet::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (named(name, "performCancel")) {
        endSheet();
    } else if (named(name, "performExport")) {
        // Typed text not yet taken by its field (no Return) counts too.
        if (GNView* view = getView())
            if (GNRootView* root = view->getRootView())
                root->commitEditing();
        // Ending the sheet may drop the last outside reference to it, yet _processorController is
        // still read afterwards.
        GNRef<OVExportMidiSheet> keep = this;
        // With no settings object selected, only the storing is skipped; the export still goes
        // ahead.
        if (auto* settings = dynamic_cast<OVExportMidiSettings*>(_displayGroup ? _displayGroup->getSelectedObject()
                                                                                : nullptr))
            settings->writeToPreferences();
        endSheet();
        if (_processorController)
            _processorController->exportMidiOfCurrentKeyMapping();
    } else {
        GNViewController::performAction(action);
    }
}

bool OVExportMidiSheet::validateAction(GNString* actionName)
{
    if (named(actionName, "performCancel") || named(actionName, "performExport"))
        return true;
    return GNViewController::validateAction(actionName);
}

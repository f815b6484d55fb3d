/*
 * Builds and shows a small window for a file path, and keeps that path as the window's document
 * until the controller's objects are released.
 */
#include "Orvo/OVFileWindowController.h"

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(OVFileWindowController, GNViewController) { }

OVFileWindowController* OVFileWindowController::createWithFilePath(GNFilePath* path)
{
    OVFileWindowController* controller = create();
    controller->_filePath = path;
    controller->createWindow();
    GNWindow* window = controller->getWindow();
    window->setContentSize(GNSize { 420, 160 });
    // A null path, or one without a last component, gives an empty title instead of a failure.
    GNString* name = path ? path->getLastPathComponent() : nullptr;
    window->setTitle(name ? name : GNString::createWithCString(""));
    controller->showWindow();
    return controller;
}

GNObject* OVFileWindowController::getDocument()
{
    return _filePath;
}

void OVFileWindowController::releaseObjects()
{
    _filePath.reset();
    GNViewController::releaseObjects();
}

/*
 * Keeps a first-in, first-out queue of soundbanks and puts the agreement of the front one on a
 * sheet. The text is read from the front of the queue each time the view moves to a window, and an
 * answer takes that same front bank off. Both answers arrive by name through performAction, end
 * the current sheet, and then either ask the processor controller for another sheet or stop. Banks
 * must be queued before the sheet is shown, otherwise its text is empty.
 */
#include "Orvo/OVAgreementController.h"

#include "Orvo/OVApplication.h"
#include "Orvo/OVProcessorController.h"
#include "Orvo/OVSoundbank.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNTextView.h"

GN_DEFINE_CLASS(OVAgreementController, GNViewController)
{
    declaration.toOneRelationship("_textView", &OVAgreementController::_textView, "GNTextView")
        .toOneRelationship("_soundbankQueue", &OVAgreementController::_soundbankQueue, "GNList")
        .toOneRelationship("_processorController", &OVAgreementController::_processorController,
            "OVProcessorController");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

bool named(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

} // namespace

void OVAgreementController::initObject()
{
    GNViewController::initObject();
    _soundbankQueue = GNList::create();
}

void OVAgreementController::releaseObjects()
{
    _textView.reset();
    _soundbankQueue.reset();
    _processorController.reset();
    GNViewController::releaseObjects();
}

void OVAgreementController::setProcessorController(OVProcessorController* controller)
{
    _processorController = controller;
}

void OVAgreementController::addSoundbank(OVSoundbank* soundbank)
{
    if (soundbank)
        _soundbankQueue->addObject(soundbank);
}

void OVAgreementController::createView()
{
    loadViewWithUserInterface(str("OVAgreement"), GNDictionary::create());
    // Nothing in this class assigns _textView, so loading the definition has to fill it through
    // the relationship declared under that name.
    GN_ASSERT(_textView);
    _textView->setEditable(false);
}

void OVAgreementController::viewDidMoveToWindow()
{
    GNViewController::viewDidMoveToWindow();
    // The text view exists only after createView and is gone again after releaseObjects.
    if (!_textView)
        return;
    GNString* agreement = nullptr;
    if (auto* first = dynamic_cast<OVSoundbank*>(_soundbankQueue->getFirstObject()))
        agreement = first->getAgreementText();
    _textView->setString(agreement ? agreement : GNString::create());
}

GNRef<OVSoundbank> OVAgreementController::takeFirstSoundbank()
{
    // Ending the sheet may drop references to this controller, and the queue is still needed
    // afterwards.
    GNRef<OVAgreementController> keep = this;
    if (_processorController)
        _processorController->endSheet(this);
    // The reference is taken before the removal, so the bank outlives the queue's hold on it.
    GNRef<OVSoundbank> first = dynamic_cast<OVSoundbank*>(_soundbankQueue->getFirstObject());
    if (first)
        _soundbankQueue->removeObjectAtIndex(0);
    return first;
}

void OVAgreementController::showNextSoundbank()
{
    if (_processorController && _soundbankQueue->getCount() > 0)
        _processorController->showAgreementSheet(nullptr);
}

// The bank leaves the queue before the count is tested. With banks A and B queued, accepting A
// installs it and leaves one, so B's sheet follows; accepting B leaves none, so the Setup sheet
// opens.
void OVAgreementController::accept()
{
    GNRef<OVAgreementController> keep = this;
    GNRef<OVSoundbank> accepted = takeFirstSoundbank();
    auto* application = dynamic_cast<OVApplication*>(GNApplication::getApplication());
    if (accepted && application) {
        application->installSoundbank(accepted);
        application->postSoundbankConfigurationChanged(this);
    }
    if (_soundbankQueue->getCount() > 0)
        showNextSoundbank();
    else if (_processorController)
        _processorController->showSetupSheet();
}

// The bank taken is simply let go. Unlike accept, an empty queue then brings up no further sheet.
void OVAgreementController::acceptNot()
{
    GNRef<OVAgreementController> keep = this;
    takeFirstSoundbank();
    showNextSoundbank();
}

void OVAgreementController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (named(name, "accept"))
        accept();
    else if (named(name, "acceptNot"))
        acceptNot();
    else
        GNViewController::performAction(action);
}

bool OVAgreementController::validateAction(GNString* actionName)
{
    if (named(actionName, "accept") || named(actionName, "acceptNot"))
        return true;
    return GNViewController::validateAction(actionName);
}

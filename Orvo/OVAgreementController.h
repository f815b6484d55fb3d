#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNViewController.h"

class GNList;
class GNTextView;
class OVProcessorController;
class OVSoundbank;

// The sheet that shows a soundbank's agreement text ("OVAgreement") over the
// main window before the bank is installed. Banks added on the Setup sheet
// that carry "agreement.txt" wait in its queue and are shown one at a time,
// first added first: "Accept" installs the bank shown, "Don't accept" drops
// it; after the last bank accepted the Setup sheet shows again with it
// selected. The main window makes it on first use and keeps it.
// User-interface thread only.
class OVAgreementController : public GNViewController {
    GN_DECLARE_CLASS(OVAgreementController)
public:
    // Retained; the main window lets go of it when its own view goes.
    void setProcessorController(OVProcessorController* controller);
    OVProcessorController* getProcessorController() const { return _processorController; }
    GNTextView* getTextView() const { return _textView; }
    // The banks waiting for a decision; the first is the one shown.
    GNList* getSoundbankQueue() const { return _soundbankQueue; }
    void addSoundbank(OVSoundbank* soundbank);

    // Loads the definition; the text view only shows.
    void createView() override;
    // Each time the sheet shows: the first queued bank's agreement, or an
    // empty text when it has none that can be read.
    void viewDidMoveToWindow() override;

    // "accept" and "acceptNot"; others go to the base.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void accept();
    void acceptNot();
    // Ends the sheet and takes the first bank off the queue (answered,
    // retained by the caller's reference); null for an empty queue.
    GNRef<OVSoundbank> takeFirstSoundbank();
    // The next queued bank's sheet when one waits.
    void showNextSoundbank();

    GNRef<GNTextView> _textView;
    GNRef<GNList> _soundbankQueue;
    GNRef<OVProcessorController> _processorController;
};

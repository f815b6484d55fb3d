/*
 * Gives each hook of a plug-in scan an empty body, so a subclass overrides just those it needs,
 * and a scan without a display reads false when it asks about cancelling.
 */
#include "GNAudio/GNAudioPlugInScanProgress.h"

GNAudioPlugInScanProgress::~GNAudioPlugInScanProgress() = default;

void GNAudioPlugInScanProgress::showStartupMessage(GNString*) { }

bool GNAudioPlugInScanProgress::isPanelVisible()
{
    return false;
}

void GNAudioPlugInScanProgress::openPanel(bool) { }

void GNAudioPlugInScanProgress::closePanel() { }

void GNAudioPlugInScanProgress::hidePanel() { }

void GNAudioPlugInScanProgress::showMessage(GNString*) { }

void GNAudioPlugInScanProgress::setProgress(double) { }

bool GNAudioPlugInScanProgress::isCancelRequested()
{
    return false;
}

void GNAudioPlugInScanProgress::storePreferences() { }

#pragma once

class GNString;

// Where a plug-in scan shows what it does: the start-up message, and the
// shared progress panel with its bar and cancel button. The base shows
// nothing and never cancels; the application installs one of its own
// (GNAudioPlugInDescription::setScanProgress). User-interface thread.
class GNAudioPlugInScanProgress {
public:
    virtual ~GNAudioPlugInScanProgress();

    // The message of the start-up display ("GNApplicationLaunchingNotification").
    virtual void showStartupMessage(GNString* message);
    virtual bool isPanelVisible();
    virtual void openPanel(bool showsCancel);
    virtual void closePanel();
    virtual void hidePanel();
    virtual void showMessage(GNString* message);
    // 0 to 1.
    virtual void setProgress(double fraction);
    // The cancel button was pressed (or Escape is held).
    virtual bool isCancelRequested();
    // Before each test, after the scan has written the preferences' store:
    // whatever else the application keeps that a crash would lose.
    virtual void storePreferences();
};

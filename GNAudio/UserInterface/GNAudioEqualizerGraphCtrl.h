#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNWindowController.h"

class GNAudioEqualizerGraphView;

// The small window of the equalizer graph. It follows the equalizer the
// user last worked on in the mixer window ("GNAudioMixerSelectedEqualizerNotification":
// the track's title, its active equalizers and the current one) and redraws
// every 0.05 seconds while it is shown. User-interface thread only.
class GNAudioEqualizerGraphCtrl : public GNWindowController {
    GN_DECLARE_CLASS(GNAudioEqualizerGraphCtrl)
public:
    GNAudioEqualizerGraphCtrl();
    ~GNAudioEqualizerGraphCtrl() override;

    static GNAudioEqualizerGraphCtrl* getSharedController();
    // Closes the shared controller when it exists (the program's end).
    static void closeSharedController();
    static GNString* getSelectedEqualizerNotificationName();

    // Creates the window when there is none, shows it in front and starts
    // the redraw ticks.
    void showGraphWindow();
    GNAudioEqualizerGraphView* getGraphView() const { return _graphView; }

    // 300 × 200, sizable, the graph filling it.
    void createWindow() override;
    // The redraw ticks stop while the window is hidden.
    void windowDidHide() override;
    void handleNotification(GNNotification* notification) override;
    void close() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNAudioEqualizerGraphView> _graphView;
    // The window's title for the last strip the mixer chose, kept for a
    // window made after the choice.
    GNRef<GNString> _title;
};

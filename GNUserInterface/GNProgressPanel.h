#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNWindowController.h"

class GNLabel;
class GNNotification;
class GNProgressBar;
class GNString;
class GNTimer;

// The application's one progress window: a message line, a bar and the hint
// "Press esc to cancel.". Long operations run on the user-interface thread
// without returning to the message loop, so every update drains the
// thread's queue itself: paint, timers and the program's own messages go
// on, mouse and key input is dropped, and the window is drawn again only
// when something it shows changed. Escape, read from the display's key
// state, marks the operation cancelled; the panel stops nothing itself. It
// follows the start-up progress ("GNApplicationLaunchingNotification")
// while an operation runs and the coders' ("GNCodingProgressNotification")
// once its window exists. User-interface thread only.
class GNProgressPanel : public GNWindowController {
    GN_DECLARE_CLASS(GNProgressPanel)
public:
    GNProgressPanel();
    ~GNProgressPanel() override;

    // Made on first use and kept for the process.
    static GNProgressPanel* getSharedProgressPanel();
    // Closes and lets go of the shared panel when there is one, for a
    // display that goes away (a program that changes its display, tests).
    static void discardSharedProgressPanel();

    // Shows the panel for a new operation: it becomes key and in front, the
    // application counts one more modal panel, the cancelled mark clears.
    void beginProgress();
    // The application counts one modal panel less at once; the window
    // leaves the screen after the delay (a timer, so the loop must run).
    void endProgress(double delay);
    void setTitle(GNString* title);
    void setMessage(GNString* message);
    // 0 to 1. Moves of 0.005 or less do not redraw, so callers may report
    // every item of a long loop; the queue is drained on every call.
    void setProgress(float value);
    // 300 x 108 with the hint line, 300 x 72 without.
    void setShowsCancelButton(bool flag);
    bool isVisible();
    // Whether Escape or "performCancel" came since beginProgress.
    bool wasCancelled() const { return _cancelled; }
    bool isClosing() const { return _closing; }
    // The bar's value as last given to it.
    float getLastProgress() const { return _lastProgress; }
    GNLabel* getMessageLabel() { return _messageLabel; }
    GNProgressBar* getProgressBar() { return _progressBar; }

    // Style 13 (utility, closable, a window of its own), fixed size,
    // centred; starts following the coders' progress.
    void createWindow() override;
    // Ends a shown operation at once: no longer modal, off the screen.
    void close() override;
    // "performCancel" marks the operation cancelled; every other action
    // stops here.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    void handleNotification(GNNotification* notification) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void ensureWindow();
    // Drains the queue, dropping input; then redraws when needed and reads
    // Escape.
    void pump();
    void stopFollowingLaunch();
    static void hideAfterDelay(void* panel);
    // Stops the delayed hide; true when one was scheduled (its reference
    // of the panel is then the caller's to release).
    bool cancelPendingHide();
    // The window that was key when the panel showed becomes key again once
    // the panel has gone, unless another took the keys meanwhile: the keys
    // reach a window again without a click.
    void returnKeyStatus();

    GNRef<GNLabel> _messageLabel;
    GNRef<GNProgressBar> _progressBar;
    GNRef<GNLabel> _hintLabel;
    GNRef<GNTimer> _hideTimer;
    GNWeak<GNWindow> _formerKeyWindow;
    float _lastProgress = 0;
    bool _showsCancelButton = true;
    bool _cancelled = false;
    bool _closing = false;
    bool _followsLaunch = false;
    bool _modal = false;
};

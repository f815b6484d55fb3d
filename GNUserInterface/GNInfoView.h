#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

class GNImage;
class GNProgressBar;
class GNString;
class GNTextView;

// The content of the application's info panel, which is also the window
// the program shows while it starts: the built-in picture 500 behind a
// block of information text, one line of progress message and, while
// loading, a progress bar. A message is drawn at once when the window
// shows, so start-up work that runs without the message loop still shows
// how far it got. User-interface thread only.
class GNInfoView : public GNView {
    GN_DECLARE_CLASS(GNInfoView)
public:
    GNInfoView();
    ~GNInfoView() override;

    void setInfoText(GNString* text);
    GNString* getInfoText() { return _infoText; }
    void setMessage(GNString* message);
    GNString* getMessage() { return _message; }
    void setProgressBarVisible(bool flag);
    bool isProgressBarVisible();
    // Shows the bar first; 0 to 1.
    void setProgress(float value);
    // The picture's size, or 500 x 300 without one or with one smaller than
    // 10 x 10, which is refused with a log line.
    GNSize getPictureSize();

    GNTextView* getInfoTextView() { return _infoTextView; }
    GNTextView* getMessageView() { return _messageView; }
    GNProgressBar* getProgressBar() { return _progressBar; }

    void drawRect(GNRect rect) override;
    // Neither the view nor its other subviews follow a subview's wish to
    // change its size.
    void resizeForSubview(GNView* subview, float dw, float dh, GNView* origin) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // The picture when it is at least 10 x 10, else null.
    GNImage* loadPicture();

    GNRef<GNString> _infoText;
    GNRef<GNImage> _picture;
    GNRef<GNString> _message;
    GNRef<GNTextView> _infoTextView;
    GNRef<GNTextView> _messageView;
    GNRef<GNProgressBar> _progressBar;
    bool _pictureLookedFor = false;
};

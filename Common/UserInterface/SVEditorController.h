#pragma once

#include "Common/UserInterface/SVDazuViewController.h"

class GNFilePath;
class GNList;
class GNNotification;
class SVEditorHorizRulerView;
class SVEditorView;

// The controller of the note editor window ("Edit Melody") of an
// arrangement document: the note editor in a scroll view with its time
// ruler above and its pitch ruler at the left. User-interface thread only.
class SVEditorController : public SVDazuViewController {
    GN_DECLARE_CLASS(SVEditorController)
public:
    static constexpr float kContentWidth = 900;
    static constexpr float kContentHeight = 529.41174f;
    static constexpr float kScrollViewTop = 45;

    SVEditorView* getEditorView() const;
    SVEditorHorizRulerView* getTimeRuler() const { return _timeRuler; }

    // Builds the window: the scroll view with both rulers and the editor, the
    // time ruler on the document's arrangement; then observes the
    // arrangement's changes and its tracks' new order.
    void createWindow() override;
    // A change of the document's arrangement or of its tracks' order
    // refreshes the editor's inspectors; every other notification is
    // ignored.
    void handleNotification(GNNotification* notification) override;
    // The editor shows these melodies of the document's arrangement (all
    // with notes when null or empty), making the window when there is none.
    void showMelodies(GNList* melodies);
    // The time ruler stops following the arrangement first.
    void close() override;
    // The file's name (the localized "Untitled Arrangement" without a file)
    // and, when the current melody has a name, " - " and that name.
    void updateWindowTitle(GNFilePath* path);

protected:
    void releaseObjects() override;

private:
    GNRef<SVEditorHorizRulerView> _timeRuler;
};

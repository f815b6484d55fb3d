#pragma once

#include "GNAudio/UserInterface/GNSoundFileBrowser.h"

#include <atomic>
#include <cstdint>

class SVFileBrowserController;

// The column browser of the Melody Manager. Its rows are copies of the
// controller's prototype row, prepared with their overview, selection and
// play state before they are shown; the last column fills the visible
// width, uses the window's scroller and shows taller rows while overviews
// are on, earlier columns are 150 wide with scrollers of their own; row
// height changes are animated in a number of steps that adapts so that an
// animation takes about 0.2 s. User-interface thread only.
class SVSoundFileBrowser : public GNSoundFileBrowser {
    GN_DECLARE_CLASS(SVSoundFileBrowser)
public:
    static constexpr int32_t kFewestSteps = 4;
    static constexpr int32_t kMostSteps = 25;
    // The steps of the next animation, shared by the process; 5 at first.
    static int32_t getAnimationSteps();
    static void setAnimationSteps(int32_t steps);
    // The step count that makes steps drawn in the seconds last 0.2 s, kept
    // within 4 to 25.
    static int32_t adaptAnimationSteps(int32_t steps, double seconds);

    // Not retained: the controller owns the browser.
    void setController(SVFileBrowserController* controller) { _controller = controller; }
    SVFileBrowserController* getController() const { return _controller; }
    bool isAnimating() const { return _isAnimating; }
    // How many animations ran, for checks that none ran.
    int32_t getAnimationCount() const { return _animationCount; }

    // The last column takes the clip view's width.
    void adjustLastColumnWidth();
    // The browser's row height for the columns to come; the open columns
    // move to their heights in an animation.
    void setRowHeightAnimated(float height);
    // Sets the column's row height, animated unless the controller selects
    // a path or reloads.
    void animateRowHeight(GNBrowserColumn* column, float height);

    GNControl* getDefaultColumnClass() override;
    void willDisplayItem(GNObject* item, GNControl* dataField, GNBrowserColumn* column) override;
    void scrollToLastColumn() override;
    void columnWidthDidChange(GNBrowserColumn* column, float width) override;
    void browserDidLoad() override;

private:
    SVFileBrowserController* _controller = nullptr;
    bool _isAnimating = false;
    int32_t _animationCount = 0;
};

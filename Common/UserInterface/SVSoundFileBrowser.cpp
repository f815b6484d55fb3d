/*
 * Prepares each row of the sound file browser just before it shows and lays out the columns after
 * each load, taking the prototype row, heights, selection and shared scroller from a controller.
 * browserDidLoad is the centre of the layout: setRowHeightAnimated ends in it, and it sends each
 * column through animateRowHeight. That method draws its steps synchronously with _isAnimating
 * set, so rows that willDisplayItem prepares meanwhile leave their overviews out. The time one
 * animation takes sets the step count of the next.
 */
#include "Common/UserInterface/SVSoundFileBrowser.h"

#include "Common/Model/SVArrangementPlayer.h"
#include "Common/UserInterface/SVFileBrowserController.h"
#include "Common/UserInterface/SVFileBrowserDataField.h"
#include "Common/UserInterface/SVFileBrowserOverView.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNBrowserColumn.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNScroller.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformClock.h"

#include <algorithm>
#include <cmath>
#include <vector>

GN_DEFINE_CLASS(SVSoundFileBrowser, GNSoundFileBrowser)
{
}

namespace {

constexpr float kColumnWidth = 150;
constexpr double kAnimationSeconds = 0.2;

std::atomic<int32_t> gAnimationSteps { 5 };

} // namespace

int32_t SVSoundFileBrowser::getAnimationSteps()
{
    return gAnimationSteps.load();
}

void SVSoundFileBrowser::setAnimationSteps(int32_t steps)
{
    gAnimationSteps.store(std::clamp(steps, kFewestSteps, kMostSteps));
}

// Scales the step count by the ratio of wanted to measured time: 5 steps in 0.1 s give 10, and 5
// steps in 0.5 s give 2, which is raised to 4.
int32_t SVSoundFileBrowser::adaptAnimationSteps(int32_t steps, double seconds)
{
    // Written as a negation so that a NaN duration takes this branch too, along with zero and
    // negative ones.
    if (!(seconds > 0))
        return kMostSteps;
    const double adapted = steps / seconds * kAnimationSeconds;
    // The upper limit is tested on the double, before the cast: a very short time gives a value
    // that an int32_t cannot hold.
    if (adapted >= kMostSteps)
        return kMostSteps;
    return std::max(static_cast<int32_t>(adapted), kFewestSteps);
}

GNControl* SVSoundFileBrowser::getDefaultColumnClass()
{
    return _controller ? _controller->getDataFieldPrototype() : nullptr;
}

void SVSoundFileBrowser::willDisplayItem(GNObject* item, GNControl* dataField, GNBrowserColumn* column)
{
    GNSoundFileBrowser::willDisplayItem(item, dataField, column);
    auto* cell = dynamic_cast<SVFileBrowserDataField*>(dataField);
    auto* path = dynamic_cast<GNFilePath*>(item);
    if (!cell || !_controller)
        return;
    const bool isLast = column && column == getLastColumn();
    cell->setShowsOverview(path && _controller->showsOverviewsForFolder(path->getDirectory()) && isLast
        && !_isAnimating);
    SVFileBrowserOverView* overView = cell->getOverView();
    const bool readable = path && GNSoundFile::canReadFileAtPath(path);
    // Only a row's own copy takes a path; the prototype's overview is left untouched. A copy whose
    // file cannot be read keeps its former path, but its drawing is switched off below.
    if (overView && overView != _controller->getOverViewPrototype() && readable) {
        overView->setFilePath(path);
        overView->setDataField(cell);
    }
    if (overView) {
        const bool draws = path && isLast && readable && !_isAnimating;
        overView->setDrawsBackground(draws);
        overView->setDrawsForeground(draws);
        overView->setNeedsDisplay();
        // Rows are reused for other items, so a row that is not the selected file must have its
        // selection cleared, not just left alone.
        if (path && path->isEqual(_controller->getSelectedPath()))
            overView->setSelection(_controller->getSelectionStart(), _controller->getSelectionLength(),
                _controller->getSelectionPixelLocation(), _controller->getSelectionPixelLength());
        else
            overView->setSelection(-1, 0, -1, 0);
    }
    SVArrangementPlayer* player = SVFileBrowserController::getPreviewPlayer();
    const bool playing = player && player->isPlayingInRange();
    GNSoundFile* playingFile = playing ? player->getSoundFile() : nullptr;
    // Three cases: the player plays this very file, it previews an arrangement whose source is
    // this file, or the row is not playing. Each of them sets both the cursor and the play state,
    // since the row may come from another item.
    if (playingFile && path && path->isEqual(playingFile->getFilePath())) {
        if (overView) {
            const int64_t position = player->getPlayPosition();
            // The player's -1 stands for no position; it goes on as the hidden cursor value and is
            // not converted from samples to pixels.
            if (position == -1)
                overView->setPlayCursorLocation(-1);
            else
                overView->setPlayCursorToSample(position);
        }
        cell->setIsPlaying(true);
    } else if (playing && player->getArrangement() && path
        && path->isEqual(dynamic_cast<GNFilePath*>(player->getPreviewSource()))) {
        if (overView)
            overView->setPlayCursorLocation(-1);
        cell->setIsPlaying(true);
    } else {
        if (overView)
            overView->setPlayCursorLocation(-1);
        cell->setIsPlaying(false);
    }
}

void SVSoundFileBrowser::adjustLastColumnWidth()
{
    GNBrowserColumn* last = getLastColumn();
    GNScrollView* scrollView = getScrollView();
    if (!last || !scrollView || !scrollView->getClipView())
        return;
    last->setWidth(scrollView->getClipView()->getFrame().size.width);
    tile();
}

void SVSoundFileBrowser::scrollToLastColumn()
{
    GNScrollView* scrollView = getScrollView();
    GNView* document = scrollView ? scrollView->getDocumentView() : nullptr;
    if (!document)
        return;
    GNList* columns = getColumns();
    if (!columns || columns->getCount() == 0) {
        document->scrollRectToVisible(scrollView->getClipView()->getBounds());
        return;
    }
    const int32_t index = columns->getCount() - 1;
    const GNRect column = getRectOfColumn(index);
    const GNRect visible = document->getVisibleRect();
    // The overlap of the column with the visible part. It turns negative when the column lies
    // wholly outside, which also leads to scrolling. With a column at x 300 and 0 to 400 visible,
    // 100 pixels show, fewer than 150, so it scrolls.
    const float left = std::max(column.origin.x, visible.origin.x);
    const float right = std::min(column.origin.x + column.size.width, visible.origin.x + visible.size.width);
    if (right - left < kColumnWidth)
        document->scrollRectToVisible(GNRect { column.origin, { kColumnWidth, column.size.height } });
}

void SVSoundFileBrowser::columnWidthDidChange(GNBrowserColumn* column, float width)
{
    if (_controller && column) {
        auto* item = dynamic_cast<GNFilePath*>(column->getItem());
        // A column without a path item stands for the root folder. Where overviews show, the width
        // goes to the controller and the base does not hear of it.
        if (_controller->showsOverviewsForFolder(item ? item : _controller->getRootPath())) {
            _controller->setLastColumnWidth(width);
            return;
        }
    }
    GNSoundFileBrowser::columnWidthDidChange(column, width);
}

void SVSoundFileBrowser::browserDidLoad()
{
    GNSoundFileBrowser::browserDidLoad();
    GNList* columns = getColumns();
    if (!_controller || !columns)
        return;
    GNScroller* shared = _controller->getScroller();
    for (int32_t i = 0; i < columns->getCount(); ++i) {
        auto* column = static_cast<GNBrowserColumn*>(columns->getObjectAtIndex(i));
        GNScrollView* scrollView = column->getScrollView();
        const bool isLast = i == columns->getCount() - 1;
        if (!isLast) {
            animateRowHeight(column, _controller->getDefaultRowHeight());
            column->setWidth(kColumnWidth);
            // The shared scroller is taken out of earlier columns first; the last column, reached
            // at the end of the loop, then receives it.
            if (scrollView && shared && scrollView->getVerticalScroller() == shared)
                scrollView->setVerticalScroller(nullptr);
            if (scrollView && !scrollView->hasVerticalScroller())
                scrollView->setHasVerticalScroller(true);
            continue;
        }
        animateRowHeight(column, _controller->browserGetRowHeight(this, column->getItem()));
        if (getScrollView() && getScrollView()->getClipView())
            column->setWidth(getScrollView()->getClipView()->getFrame().size.width);
        if (scrollView && shared && scrollView->getVerticalScroller() != shared)
            scrollView->setVerticalScroller(shared);
    }
}

void SVSoundFileBrowser::setRowHeightAnimated(float height)
{
    // The base sets every open column at once: their heights are put back,
    // so that the layout animates from them.
    GNList* columns = getColumns();
    std::vector<float> heights;
    for (int32_t i = 0; columns && i < columns->getCount(); ++i)
        heights.push_back(getColumnAtIndex(i)->getTableView()->getRowHeight());
    setRowHeight(height);
    for (int32_t i = 0; columns && i < columns->getCount(); ++i)
        getColumnAtIndex(i)->getTableView()->setRowHeight(heights[static_cast<size_t>(i)]);
    // The heights animated to come from the controller, not from the parameter, which only sets
    // the browser's own row height.
    browserDidLoad();
    tile();
}

void SVSoundFileBrowser::animateRowHeight(GNBrowserColumn* column, float height)
{
    GNTableView* table = column ? column->getTableView() : nullptr;
    if (!table)
        return;
    const float from = table->getRowHeight();
    if (from == height)
        return;
    const int32_t row = table->getSelectedRow();
    GNClipView* clip = column->getScrollView() ? column->getScrollView()->getClipView() : nullptr;
    // The immediate path. The selected row stays where it was on screen: if its top moves from 200
    // to 600, a scroll position of 150 becomes 550.
    if (!_controller || _controller->isSelectingPath() || _controller->isReloading() || !clip) {
        const GNRect before = row >= 0 ? table->getRectOfRow(row) : GNRect {};
        table->setRowHeight(height);
        if (clip && row >= 0 && before.size.height > 0) {
            const GNRect after = table->getRectOfRow(row);
            const GNPoint at = clip->getScrollPosition();
            clip->scrollToPoint(at.x, at.y + after.origin.y - before.origin.y);
        }
        return;
    }
    ++_animationCount;
    const GNPoint start = clip->getScrollPosition();
    const GNSize oldSize = table->getFrame().size;
    float offset = 0;
    // A growing row keeps its top edge in place on screen, a shrinking one its centre. Shrinking
    // from 60 to 20 with the row's top at 600 and the scroll at 500 gives an offset of 130; with
    // the new top at 200 the scroll becomes 200 - 130 + 10 = 80.
    if (row >= 0) {
        offset = table->getRectOfRow(row).origin.y - start.y;
        if (height < from)
            offset += from / 2;
    }
    table->setRowHeight(height);
    if (row >= 0)
        clip->scrollToPoint(start.x, table->getRectOfRow(row).origin.y - offset + (height < from ? height / 2 : 0));
    // Read back from the clip view, so the steps aim at the position it really took.
    const float endY = clip->getScrollPosition().y;
    const GNSize newSize = table->getFrame().size;
    // The steps use the larger of both sizes, so the frame does not cut off rows or scroll range
    // while heights are in between.
    const GNSize stepSize { std::max(oldSize.width, newSize.width), std::max(oldSize.height, newSize.height) };
    const int32_t steps = getAnimationSteps();
    const double began = PlatformClock::getMonotonicSeconds();
    for (int32_t i = 1; i <= steps; ++i) {
        float stepHeight = from + (height - from) * i / steps;
        float y = start.y + (endY - start.y) * i / steps;
        if (i == steps) {
            stepHeight = std::trunc(stepHeight);
            y = std::trunc(y);
        }
        _isAnimating = true;
        table->setRowHeight(stepHeight);
        table->setFrameSize(stepSize.width, stepSize.height);
        clip->scrollToPoint(start.x, y);
        // The column lies deep inside the window: its own window member is
        // unset, the window is found through its ancestors.
        if (column->getScrollView()->findWindow())
            column->getScrollView()->display();
        _isAnimating = false;
    }
    setAnimationSteps(adaptAnimationSteps(steps, PlatformClock::getMonotonicSeconds() - began));
    // Set once more with _isAnimating clear and without the truncation of the last step, followed
    // by the frame size that belongs to this height.
    table->setRowHeight(height);
    table->setFrameSize(newSize.width, newSize.height);
}

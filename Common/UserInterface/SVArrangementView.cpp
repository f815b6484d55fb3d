/*
 * Shows an arrangement's tracks as stacked rows and turns mouse, zoom and clipboard input into
 * changes of the model. A change of the arrangement leads to one rebuild that matches rows to
 * tracks and then brings the reps, the current row, the gain and the frame up to date. Rows store
 * just a track and a height factor; tops are summed on demand, and the reps ask for them through
 * the lane methods. A press fixes the cursor kind, drags branch on it, and the release applies the
 * selection frame and settles tempo changes.
 */
#include "Common/UserInterface/SVArrangementView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVArrangementMelodyRep.h"
#include "Common/UserInterface/SVArrangementNoteRep.h"
#include "Common/UserInterface/SVEditorController.h"
#include "Common/UserInterface/SVEditorView.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "Common/UserInterface/SVDazuRulerView.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNEvent.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

GN_DEFINE_CLASS(SVArrangementView, SVDazuView) { }

namespace {

constexpr int32_t kSelectTool = 0;
constexpr int32_t kTimeTool = 10;
constexpr int32_t kTempoTool = 35;
// A cursor kind that stands in for the tempo tool while the document adapts notes to the tempo;
// the methods below tell the two ways of changing tempo apart by it.
constexpr int32_t kMovingTempoTool = 34;
// A press this close to a beat, in pixels, takes the beat.
constexpr float kBeatDistance = 4.0f;
// Beats at the very start of the musical time stay where they are.
constexpr int32_t kStartGrid = 384;
// A zoom drag scales by this per pixel of horizontal movement.
constexpr double kZoomPerPixel = 1.005;
constexpr float kHeightWithoutRows = 100.0f;
// The time beyond the latest note and the first bar the view shows.
constexpr double kSpareSeconds = 10.0;

// An odd height goes up to the next even one before the limits are applied: 61 becomes 62.
int32_t normalizedRowHeight(int32_t height)
{
    if (height % 2 != 0)
        ++height;
    return std::clamp(height, SVArrangementView::kLeastRowHeight, SVArrangementView::kMostRowHeight);
}

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// The cast is unchecked, so the list must hold display reps.
RKDisplayRep* repAt(GNList* list, int32_t index)
{
    return static_cast<RKDisplayRep*>(list->getObjectAtIndex(index));
}

GNNumber* repType(int32_t number)
{
    return RKRepresentationTypes::getSharedInstance()->getType(number);
}

// The clipboard's actions and the undo steps they make.
struct NoteAction {
    const char* action;
    // Null when the action sets no undo name.
    const char* undoName;
};
// Read both by performAction and by validateAction. The former treats whatever its named branches
// leave over as selecting all, so a new entry needs a branch of its own there.
constexpr NoteAction kNoteActions[] = {
    { "GNDelete", "Deleting Notes" },
    { "GNCut", "Cutting Notes" },
    { "GNCopy", nullptr },
    { "GNPaste", "Pasting Notes" },
    { "SVPasteUsingReplacedPitchPositionsAction", "Pasting Notes" },
    { "SVCopyAndPasteSelectionToParallelTrackAction", "Pasting Notes" },
    { "SVCutAndPasteSelectionToParallelTrackAction", "Pasting Notes" },
    { "GNSelectAll", nullptr },
};

} // namespace

SVArrangementView::SVArrangementView() = default;
SVArrangementView::~SVArrangementView() = default;

void SVArrangementView::initObject()
{
    SVDazuView::initObject();
    setSnapQuanta(kQuantaPerQuarter);
    // The rows size the view (updateFrame), not the reps' bounds.
    setGrowsWithReps(false);
    _rowHeight = normalizedRowHeight(_rowHeight);
    // Starting values for zoomBack: before the first zoom it works out factors of 1 from them.
    _previousRowHeight = float(_rowHeight);
    _previousPixelsPerSecond = getPixelsPerSecond();
}

void SVArrangementView::releaseObjects()
{
    // Comes before the arrangement is let go, since observeArrangement does nothing without one.
    observeArrangement(false);
    _arrangement.reset();
    _dropImage.reset();
    _draggedFile.reset();
    _draggedPath.reset();
    _rows.clear();
    SVDazuView::releaseObjects();
}

// --- Arrangement -------------------------------------------------------------------------

void SVArrangementView::observeArrangement(bool observe)
{
    if (!_arrangement)
        return;
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GNString* name = SVArrangement::getDidChangeNotificationName();
    GNString* melodyName = SVMelody::getNameDidChangeNotificationName();
    GNString* undoName = GNUndoManager::getDidPerformNotificationName();
    // Removed first even when observing is about to start, so a repeated call does not register
    // the view twice.
    center->removeObserver(this, name, _arrangement);
    center->removeObserver(this, melodyName, _arrangement);
    // The undo manager is remembered because removal must name the one that was registered, even
    // if the arrangement has another by now.
    if (_observedUndoManager)
        center->removeObserver(this, undoName, _observedUndoManager);
    _observedUndoManager = nullptr;
    if (observe) {
        center->addObserver(this, name, _arrangement);
        center->addObserver(this, melodyName, _arrangement);
        // An undone or redone step may change the tempo map under the
        // rows' background.
        if (GNUndoManager* manager = _arrangement->getUndoManager()) {
            _observedUndoManager = manager;
            center->addObserver(this, undoName, manager);
        }
    }
}

// The ruler keeps cached images, so asking it to redraw is not enough: they have to be given up
// first.
void SVArrangementView::redisplayAll(bool)
{
    if (auto* scrollView = dynamic_cast<GNScrollView*>(getEnclosingScrollView()))
        if (auto* ruler = dynamic_cast<SVDazuRulerView*>(scrollView->getHorizontalRulerView())) {
            ruler->setHasCachedImages(false);
            ruler->setNeedsDisplay();
        }
    invalidateAllReps();
    setLayoutInvalid();
    setNeedsDisplay();
}

void SVArrangementView::setArrangement(SVArrangement* arrangement)
{
    if (arrangement == _arrangement)
        return;
    // Must run while the old arrangement is still held, as its observers are removed by way of it.
    observeArrangement(false);
    _arrangement = arrangement;
    observeArrangement(true);
    _resizeRow = nullptr;
    _rowUnderMouse = nullptr;
    // With no old rows to match, the rebuild gives every row the height factor 1.
    _rows.clear();
    rebuildTrackReps();
}

// Before an arrangement is set, the inherited answer is used.
SVArrangement* SVArrangementView::getArrangement()
{
    return _arrangement ? _arrangement.get() : SVDazuView::getArrangement();
}

void SVArrangementView::redisplayTrackHeaders()
{
    if (auto* scrollView = dynamic_cast<GNScrollView*>(getEnclosingScrollView()))
        if (GNView* headers = scrollView->getVerticalRulerView())
            headers->setNeedsDisplay();
}

// Each case tests sender and name together, so the same notice from another arrangement goes on to
// the inherited handler. A changed melody name needs just the headers redrawn and causes no
// rebuild.
void SVArrangementView::handleNotification(GNNotification* notification)
{
    if (_arrangement && notification->getSender() == _arrangement
        && notification->getName()->isEqual(SVMelody::getNameDidChangeNotificationName())) {
        redisplayTrackHeaders();
        return;
    }
    if (_observedUndoManager && notification->getSender() == _observedUndoManager
        && notification->getName()->isEqual(GNUndoManager::getDidPerformNotificationName())) {
        redisplayAll(true);
        return;
    }
    if (_arrangement && notification->getSender() == _arrangement
        && notification->getName()->isEqual(SVArrangement::getDidChangeNotificationName())) {
        rebuildTrackReps();
        setNeedsDisplay();
        return;
    }
    SVDazuView::handleNotification(notification);
}

// Brings everything that depends on the track list up to date: rows, gestures, reps, current row,
// gain and frame. It may run in the middle of a gesture, as the arrangement's change notice calls
// it.
void SVArrangementView::rebuildTrackReps()
{
    std::vector<Row> rows;
    GNList* tracks = _arrangement ? _arrangement->getTracks() : nullptr;
    for (int32_t i = 0; tracks && i < tracks->getCount(); ++i) {
        auto* track = static_cast<SVTrack*>(tracks->getObjectAtIndex(i));
        // Looked up in the old rows while the new ones are collected apart, so a track that has
        // changed its position keeps its height.
        const int32_t kept = rowIndexOf(track);
        rows.push_back({ track, kept >= 0 ? _rows[size_t(kept)].heightFactor : 1.0f });
    }
    // The checks that follow use rowIndexOf, which must search the new rows.
    _rows = std::move(rows);
    // A gesture on a row whose track went ends: its row is gone.
    if (rowIndexOf(_resizeRow.get()) < 0)
        _resizeRow = nullptr;
    if (rowIndexOf(_rowUnderMouse.get()) < 0)
        _rowUnderMouse = nullptr;
    if (rowIndexOf(_currentRow.get()) < 0)
        _currentRow = nullptr;
    GNList* melodies = GNList::create();
    // The melodies no row showed yet, each with whether a rep of another
    // view showed it.
    std::vector<std::pair<SVMelody*, bool>> newcomers;
    for (const Row& row : _rows) {
        SVMelody* melody = row.track->getMelody();
        if (!melody)
            continue;
        melodies->addObject(melody);
        // Has to be found out before setDisplayedMelodies below, after which the new melodies have
        // reps here and can no longer be told from the old.
        if (!getRootRepForItem(melody))
            newcomers.emplace_back(melody, melody->getDisplayReps() && melody->getDisplayReps()->getCount() > 0);
    }
    setDisplayedMelodies(melodies);
    GNList* roots = getRootReps();
    for (int32_t i = 0; i < roots->getCount(); ++i)
        if (auto* rep = dynamic_cast<SVArrangementMelodyRep*>(repAt(roots, i)))
            rep->setShowsScoreNotes(_showsScoreNotes);
    // A new row whose melody has notes becomes current when no other view
    // showed that melody, or when this view's window is the key window;
    // when every new melody is empty, or no row is current, the first row.
    GNWindow* window = findWindow();
    const bool inKeyWindow = window && window->isKeyWindow();
    bool newNotes = false;
    for (const auto& [melody, shownElsewhere] : newcomers) {
        if (melody->getNotes()->getCount() == 0)
            continue;
        newNotes = true;
        // With several new melodies the last one that qualifies ends up current.
        if (!shownElsewhere || inKeyWindow)
            selectRowAtIndex(rowIndexOf(melody->getTrack()));
    }
    // Also catches a current row whose track has gone, since that was reset above.
    if (((!newcomers.empty() && !newNotes) || !getCurrentRowTrack()) && !_rows.empty())
        selectRowAtIndex(0);
    updateRepresentationTypes();
    // Reads the loudness figures from the row reps, so these must exist by now.
    updateAmplitudeFactor();
    updateFrame();
    invalidateAllReps();
    setLayoutInvalid();
    redisplayTrackHeaders();
}

// Null for an index out of range, so callers may pass the -1 of a failed row search.
SVArrangementMelodyRep* SVArrangementView::getRowRep(int32_t row)
{
    SVTrack* track = getRowTrack(row);
    SVMelody* melody = track ? track->getMelody() : nullptr;
    return melody ? dynamic_cast<SVArrangementMelodyRep*>(getRootRepForItem(melody)) : nullptr;
}

// Works out one gain for all rows, so that loudness stays comparable between tracks. Each melody
// with notes counts once in the mean, however many notes it has.
void SVArrangementView::updateAmplitudeFactor()
{
    double meanSum = 0;
    int32_t melodies = 0;
    float peak = 0.00001f;
    for (int32_t row = 0; row < getRowCount(); ++row) {
        SVArrangementMelodyRep* rep = getRowRep(row);
        SVMelody* melody = rep ? rep->getMelody() : nullptr;
        if (!melody || melody->getNotes()->getCount() == 0)
            continue;
        float mean = 0;
        float most = 0;
        rep->getEnergyStatistics(most, mean);
        meanSum += mean;
        ++melodies;
        peak = std::max(peak, most);
    }
    const float mean = melodies > 0 ? float(meanSum / melodies) : 0.0f;
    // Example: melody means of 0.1 and 0.3 give 0.2 and a gain of 2.5. With a peak of 0.8 the
    // product would be 2, above 1.2, so the gain drops to 1.5. Nearly silent material keeps a gain
    // of 1.
    float gain = mean < 0.0001f ? 1.0f : 0.5f / mean;
    if (gain * peak > 1.2f)
        gain = 1.2f / peak;
    // A change of up to a tenth is ignored. Without this, small edits would make all notes of all
    // rows be laid out again.
    if (std::fabs(_amplitudeFactor / gain - 1.0f) <= 0.1f)
        return;
    _amplitudeFactor = gain;
    GNList* roots = getRootReps();
    // Passed down with every kind, because each note's height and envelope scale contain the gain.
    for (int32_t i = roots->getCount() - 1; i >= 0; --i)
        repAt(roots, i)->invalidate(RKDisplayRep::InvalidAll, RKDisplayRep::ReportUpward | RKDisplayRep::PassDown);
    setLayoutInvalid();
}

// The flag goes to the row reps as well as into the type lists: the lists decide which child reps
// are shown, while the notes take their colours from the row's flag.
void SVArrangementView::toggleShowsScoreNotes()
{
    _showsScoreNotes = !_showsScoreNotes;
    GNList* roots = getRootReps();
    for (int32_t i = 0; i < roots->getCount(); ++i)
        if (auto* rep = dynamic_cast<SVArrangementMelodyRep*>(repAt(roots, i)))
            rep->setShowsScoreNotes(_showsScoreNotes);
    updateRepresentationTypes();
    invalidateAllReps();
    setNeedsDisplay();
}

GNOwned<RKDisplayRep> SVArrangementView::createRootRepForMelody(SVMelody*)
{
    return SVArrangementMelodyRep::allocAndInit();
}

// The view's own lists are refilled in place, in drawing order.
void SVArrangementView::updateRepresentationTypes()
{
    GNList* shown = getShownRepTypes();
    GNList* hit = getHitRepTypes();
    if (!shown || !hit)
        return;
    shown->removeAllObjects();
    if (GNNumber* notes = repType(SVArrangementMelodyRep::kNoteType))
        shown->addObject(notes);
    // Score notes go last, so that they are drawn over the notes.
    if (GNNumber* scoreNotes = _showsScoreNotes ? repType(SVArrangementMelodyRep::kScoreNoteType) : nullptr)
        shown->addObject(scoreNotes);
    hit->removeAllObjects();
    // Score notes are left out of the hit types, so a press on one reaches the note beneath it.
    if (GNNumber* notes = repType(SVArrangementMelodyRep::kNoteType))
        hit->addObject(notes);
    GNList* roots = getRootReps();
    // Each row gets a list of its own, so the refilling above does not reach into the rows' lists.
    for (int32_t i = 0; i < roots->getCount(); ++i)
        repAt(roots, i)->setRepresentationTypes(GNList::createWithList(shown));
}

bool SVArrangementView::isDisplayingItem(RKDisplayedItem* item)
{
    return item && getRootRepForItem(item) != nullptr;
}

// --- Rows ------------------------------------------------------------------------------------

int32_t SVArrangementView::rowIndexOf(SVTrack* track) const
{
    // No track and an unknown track both give -1, which the row accessors answer with null or 0.
    // Lookups can therefore be chained without checks in between.
    if (!track)
        return -1;
    for (size_t i = 0; i < _rows.size(); ++i)
        if (_rows[i].track.get() == track)
            return int32_t(i);
    return -1;
}

// A remembered track counts only while it has a row; the two getters below follow the same rule.
SVTrack* SVArrangementView::getResizeRow() const
{
    return rowIndexOf(_resizeRow.get()) >= 0 ? _resizeRow.get() : nullptr;
}

SVTrack* SVArrangementView::getRowUnderMouse() const
{
    return rowIndexOf(_rowUnderMouse.get()) >= 0 ? _rowUnderMouse.get() : nullptr;
}

SVTrack* SVArrangementView::getCurrentRowTrack() const
{
    return rowIndexOf(_currentRow.get()) >= 0 ? _currentRow.get() : nullptr;
}

SVTrack* SVArrangementView::getRowTrack(int32_t row) const
{
    return row >= 0 && row < getRowCount() ? _rows[size_t(row)].track.get() : nullptr;
}

int32_t SVArrangementView::getRowOfTrack(SVTrack* track) const
{
    return rowIndexOf(track);
}

// Sets the unit alone. Frame and reps are not brought up to date here, unlike in applyZoom.
void SVArrangementView::setRowHeightUnit(int32_t height)
{
    _rowHeight = normalizedRowHeight(height);
}

float SVArrangementView::getRowHeightFactor(int32_t row) const
{
    return row >= 0 && row < getRowCount() ? _rows[size_t(row)].heightFactor : 0.0f;
}

// Heights are kept as multiples of a common unit: unit 60 and factor 1.5 give 90. A zoom changes
// the unit, so the rows keep their proportions.
float SVArrangementView::getRowHeight(int32_t row) const
{
    return float(_rowHeight) * getRowHeightFactor(row);
}

// Adds up the rows above, so rows of 60 and 90 put the third at 150. The index must be below the
// row count, as the rows are read without a further check.
float SVArrangementView::rowTopOf(int32_t row, bool drag) const
{
    float top = 0.0f;
    for (int32_t i = 0; i < row; ++i)
        top += getRowHeight(i);
    // The drag offset moves the dragged row alone; the others keep their places until the track is
    // really moved.
    if (drag && row >= 0 && _rows[size_t(row)].track.get() == _rowUnderMouse.get())
        top += _rowDragOffset;
    // Rounded to a whole pixel, so that factors with fractions do not put a row between pixels.
    return std::trunc(top + 0.5f);
}

GNRect SVArrangementView::rectOfRow(int32_t row, bool drag) const
{
    const float top = rowTopOf(row, drag);
    return { { 0.0f, top }, { const_cast<SVArrangementView*>(this)->getBounds().size.width, getRowHeight(row) } };
}

namespace {

SVTrack* trackOfLane(RKDisplayRep* laneRep)
{
    auto* melody = laneRep ? dynamic_cast<SVMelody*>(laneRep->getDisplayedItem()) : nullptr;
    return melody ? melody->getTrack() : nullptr;
}

} // namespace

int32_t SVArrangementView::getLaneHeight(RKDisplayRep* laneRep)
{
    const int32_t row = rowIndexOf(trackOfLane(laneRep));
    return row < 0 ? 0 : int32_t(getRowHeight(row) + 0.5f);
}

// Includes the drag offset, so the notes travel with a dragged row. The row searches by mouse
// position leave it out.
float SVArrangementView::getLaneTop(RKDisplayRep* laneRep)
{
    return float(getRowTop(trackOfLane(laneRep), true));
}

bool SVArrangementView::laneShowsScoreNotes(RKDisplayRep* laneRep)
{
    auto* lane = dynamic_cast<SVArrangementMelodyRep*>(laneRep);
    return lane ? lane->showsScoreNotes() : _showsScoreNotes;
}

int32_t SVArrangementView::getRowTop(SVTrack* track, bool drag) const
{
    const int32_t row = rowIndexOf(track);
    return row < 0 ? 0 : int32_t(rowTopOf(row, drag));
}

// Unlike the top, the bottom has no variant with the drag offset.
int32_t SVArrangementView::getRowBottom(SVTrack* track) const
{
    const int32_t row = rowIndexOf(track);
    return row < 0 ? 0 : int32_t(rowTopOf(row, false) + getRowHeight(row));
}

// Remembers the row above the border for resizeRowBy, since a border belongs to the row that ends
// there. When borders lie close together the upper one wins.
bool SVArrangementView::findRowBorderAtY(float y)
{
    _resizeRow = nullptr;
    for (int32_t row = 0; row < getRowCount(); ++row) {
        if (std::fabs(float(getRowBottom(getRowTrack(row))) - y) < kBorderDistance) {
            _resizeRow = getRowTrack(row);
            return true;
        }
    }
    return false;
}

SVTrack* SVArrangementView::getRowAtY(float y) const
{
    for (int32_t row = 0; row < getRowCount(); ++row) {
        SVTrack* track = getRowTrack(row);
        // Both ends are excluded: a row from 60 to 120 takes neither 60 nor 120, so a position on
        // the line between two rows belongs to none.
        if (track && float(getRowTop(track, false)) < y && y < float(getRowBottom(track)))
            return track;
    }
    return nullptr;
}

// Sets the row that the row-dragging methods work on. The result is the track's index in the
// arrangement, or -1 off the rows and near a border.
int32_t SVArrangementView::findRowAtY(float y)
{
    _rowUnderMouse = nullptr;
    // Borders are tested first, over all rows: a position near one is meant for resizing and picks
    // no row.
    for (int32_t row = 0; row < getRowCount(); ++row)
        if (std::fabs(float(getRowBottom(getRowTrack(row))) - y) < kBorderDistance)
            return -1;
    SVTrack* track = getRowAtY(y);
    if (!track || !_arrangement)
        return -1;
    _rowUnderMouse = track;
    return std::max(0, _arrangement->getTracks()->getIndexOfObjectIdenticalTo(track));
}

SVTrack* SVArrangementView::selectRowAtY(float y)
{
    // For the same reason a press near a border leaves the current row as it is.
    if (findRowAtY(y) < 0)
        return nullptr;
    SVTrack* track = _rowUnderMouse.get();
    selectRowAtIndex(rowIndexOf(track));
    return track;
}

void SVArrangementView::selectRowAtIndex(int32_t index)
{
    SVTrack* track = getRowTrack(index);
    // A bad index or a track without a melody leaves the current row unchanged.
    if (!track || !track->getMelody())
        return;
    // Compared before the assignment below, which would make the two equal.
    const bool changed = getCurrentRowTrack() != track;
    _currentRow = track;
    // Set even when the row stays the same, as the track may have been given another melody.
    setCurrentMelody(track->getMelody());
    if (changed) {
        redisplayTrackHeaders();
        refreshInspectors(0);
    }
}

void SVArrangementView::setRowHeightAt(int32_t row, float height)
{
    if (row < 0 || row >= getRowCount())
        return;
    // Stored relative to the unit: 90 with a unit of 60 becomes 1.5. There is a lower limit here
    // but no upper one.
    _rows[size_t(row)].heightFactor = std::max(float(kLeastRowHeight), height) / float(_rowHeight);
    updateFrame();
    // The rows below move with it.
    invalidateAllReps();
    setNeedsDisplay();
}

void SVArrangementView::resizeRowBy(float dy)
{
    const int32_t row = rowIndexOf(_resizeRow.get());
    if (row < 0)
        return;
    const float height = std::round(getRowHeight(row));
    // A step that would go below the least height is dropped whole, so the row stops at the last
    // height that fitted.
    if (height + dy < float(kLeastRowHeight))
        return;
    setRowHeightAt(row, height + dy);
}

// Negative asks for the row above the one under the mouse, positive for the one below. 0 means
// there is no such row, or no direction.
float SVArrangementView::getNeighbourRowHeight(float direction) const
{
    const int32_t row = rowIndexOf(_rowUnderMouse.get());
    if (row < 0)
        return 0.0f;
    if (direction < 0.0f)
        return row >= 1 ? getRowHeight(row - 1) : 0.0f;
    if (direction > 0.0f)
        return row < getRowCount() - 1 ? getRowHeight(row + 1) : 0.0f;
    return 0.0f;
}

void SVArrangementView::setRowDragOffset(float offset)
{
    const int32_t row = rowIndexOf(_rowUnderMouse.get());
    if (row < 0)
        return;
    // Taken with the old offset, so that the union below also clears the place the row is leaving.
    const GNRect before = rectOfRow(row, true);
    _rowDragOffset = offset;
    // Geometry alone is invalidated: the notes move but keep their heights and envelopes, which
    // keeps the drag cheap.
    if (RKDisplayRep* rep = getRowRep(row))
        rep->invalidate(RKDisplayRep::InvalidGeometry, RKDisplayRep::PassDown);
    setNeedsDisplayInRect(GNUnionRect(before, rectOfRow(row, true)));
}

void SVArrangementView::clearRowDragOffset()
{
    const int32_t row = rowIndexOf(_rowUnderMouse.get());
    const GNRect before = row >= 0 ? rectOfRow(row, true) : GNRect {};
    // Cleared even when the row has gone, so that the next row drag does not begin displaced.
    _rowDragOffset = 0.0f;
    if (RKDisplayRep* rep = getRowRep(row))
        rep->invalidate(RKDisplayRep::InvalidGeometry, RKDisplayRep::PassDown);
    if (row >= 0)
        setNeedsDisplayInRect(GNUnionRect(before, rectOfRow(row, false)));
}

// Moves the track itself; the rows follow because the rebuild takes their order from the
// arrangement.
void SVArrangementView::moveRowTrackBy(int32_t delta)
{
    SVTrack* track = _rowUnderMouse.get();
    if (!track || !_arrangement || delta == 0)
        return;
    GNList* tracks = _arrangement->getTracks();
    const int32_t from = tracks->getIndexOfObjectIdenticalTo(track);
    if (from < 0)
        return;
    // Limited to the list's ends: with four tracks, moving the third by 5 puts it last. If that
    // leaves it in place, nothing is touched.
    const int32_t to = std::clamp(from + delta, 0, tracks->getCount() - 1);
    if (to == from)
        return;
    const GNRect before = rectOfRow(rowIndexOf(track), false);
    _arrangement->createMixer();
    _arrangement->_resortTrackToIndex(track, to);
    // The mixer has its own track order, which is brought in line after the move and before the
    // rows are rebuilt.
    _arrangement->updateMixerTrackOrder();
    rebuildTrackReps();
    setNeedsDisplayInRect(GNUnionRect(before, rectOfRow(rowIndexOf(track), false)));
}

// --- Melody view hooks -----------------------------------------------------------------------

int32_t SVArrangementView::getViewKind()
{
    return 1;
}

GNList* SVArrangementView::getExcludedActions()
{
    // Built once: the tools that work on single notes' curves and the
    // numbered tools stay disabled in the arrangement window.
    static GNList* excluded = [] {
        // Detached from its owner, as the list is kept for the rest of the run and shared by all
        // views of this class.
        GNList* list = GNList::allocAndInit().detach();
        for (const char* name : { "SVSetEditPitchToolAction", "SVSetCorrectDetectedPitchToolAction",
                 "SVSetCorrectDefinitionToolAction", "SVSetPitchAlignToolAction", "SVSetPitchWideAlignToolAction",
                 "SVSetEditQuantizeToolAction", "SVSetEditTimeStretchToolAction", "SVSetEditTimeHandleToolAction",
                 "SVSetEditFormantToolAction", "SVSetEditAmplitudeToolAction", "SVSetEditMuteToolAction",
                 "SVSetNoteSeparationToolAction", "SVSetSegmentSeparationToolAction",
                 "SVSetRhythmNoteSeparationToolAction", "SVSetEditPitchAssignmentToolAction",
                 "SVSetCorrectPitchCenterToolAction", "SVSetEditPitchTransitionToolAction",
                 "SVSetEditFormantTransitionToolAction", "SVSetEditAmpTransitionToolAction",
                 "SVSetAssignScoreNoteToolAction", "SVSetMoveNoteAnchorToolAction", "SVSetDefineToneScaleToolAction",
                 "SVSetTool1Action", "SVSetTool2Action", "SVSetTool3Action", "SVSetTool4Action", "SVSetTool5Action",
                 "SVSetTool6Action", "SVSetTool7Action" })
            list->addObject(str(name));
        return list;
    }();
    return excluded;
}

void SVArrangementView::toolDidChange(int32_t newTool, int32_t oldTool)
{
    SVDazuView::toolDidChange(newTool, oldTool);
    // Choosing the tempo tool switches the adaption of notes off, and choosing another tool
    // switches it on again.
    if (auto* document = dynamic_cast<SVArrangementDocument*>(getDocument()))
        document->setNoteAdaptionToTempoActive(newTool != kTempoTool);
}

// Corrects both factors in place so that the scales they lead to stay within limits. False means
// the zoom must not be carried out.
bool SVArrangementView::limitZoom(float& xFactor, float& yFactor, bool vertical)
{
    const float scale = getPixelsPerSecond();
    // The limit applies to the resulting scale, so the factor is worked back from the limited
    // scale.
    xFactor = std::clamp(scale * xFactor, kLeastPixelsPerSecond, kMostPixelsPerSecond) / scale;
    if (std::round(float(_rowHeight) * yFactor) > float(kMostRowHeight))
        yFactor = float(kMostRowHeight) / float(_rowHeight);
    // A unit that would round to 9 or less is brought to 10: a unit of 20 with factor 0.25 would
    // give 5, so the factor becomes 0.5.
    if (std::round(float(_rowHeight) * yFactor) <= 9.0f)
        yFactor = 10.0f / float(_rowHeight);
    // A vertical zoom is refused whole when any row would be too low.
    if (vertical) {
        for (int32_t row = 0; row < getRowCount(); ++row)
            if (std::round(getRowHeight(row)) * yFactor < float(kLeastRowHeight))
                return false;
        redisplayTrackHeaders();
    }
    return true;
}

// Keeps the time at anchorX in place: after the zoom it lies anchorOffset pixels from the visible
// left edge. The factors must have gone through limitZoom.
void SVArrangementView::applyZoom(float xFactor, float yFactor, float anchorX, float anchorOffset)
{
    const GNRect visible = getVisibleRect();
    const float scale = getPixelsPerSecond();
    // Taken with the old scale, so it has to come before setPixelsPerSecond.
    const double anchorTime = (anchorX - getTimeOriginX()) / scale;
    _previousPixelsPerSecond = scale;
    _previousRowHeight = float(_rowHeight);
    _rowHeight = normalizedRowHeight(int32_t(std::round(float(_rowHeight) * yFactor)));
    setPixelsPerSecond(scale * xFactor);
    // The frame must have its new size before the scroll below, or the target could lie beyond its
    // edge.
    updateFrame();
    invalidateAllReps();
    setLayoutInvalid();
    GNRect target = visible;
    // Example: with origin 10 and scale 100, x 510 is 5 seconds. At scale 200 that lies at 1010,
    // so an anchor offset of 400 scrolls to 610.
    target.origin.x = std::trunc(float(anchorTime) * getPixelsPerSecond() + getTimeOriginX() - anchorOffset);
    // The vertical position scales with the unit: 120 becomes 180 when the unit goes from 60 to
    // 90.
    target.origin.y = std::trunc(std::max(0.0f, visible.origin.y * float(_rowHeight) / _previousRowHeight));
    scrollRectToVisible(target);
}

// Bit 1 of the flags has the rows' least heights checked, and bit 4 keeps the middle of the
// visible part in place; without it the left edge stays.
void SVArrangementView::zoom(float xFactor, float yFactor, int32_t flags)
{
    SVDazuView::zoom(xFactor, yFactor, flags);
    if (!limitZoom(xFactor, yFactor, (flags & 1) != 0))
        return;
    const GNRect visible = getVisibleRect();
    const bool centred = (flags & 4) != 0;
    applyZoom(xFactor, yFactor, centred ? visible.origin.x + visible.size.width / 2 : visible.origin.x,
        centred ? visible.size.width / 2 : 0.0f);
}

void SVArrangementView::zoomToRect(GNRect rect, bool centre)
{
    // The width is a divisor below.
    if (rect.size.width <= 0)
        return;
    const GNRect visible = getVisibleRect();
    float xFactor = visible.size.width / rect.size.width;
    float yFactor = zoomsVertically() && rect.size.height > 0 ? visible.size.height / rect.size.height : 1.0f;
    if (!limitZoom(xFactor, yFactor, zoomsVertically()))
        return;
    // The rect's left edge goes to the left edge, or the centre stays.
    if (centre)
        applyZoom(xFactor, yFactor, visible.origin.x + visible.size.width / 2, visible.size.width / 2);
    else
        applyZoom(xFactor, yFactor, rect.origin.x, 0.0f);
}

// applyZoom stores the scales it replaces, so a second call leads back to where the first one
// began. The 7 includes the row check and the centred anchor.
void SVArrangementView::zoomBack()
{
    zoom(_previousPixelsPerSecond / getPixelsPerSecond(), _previousRowHeight / float(_rowHeight), 7);
}

// Sizes the view from its content and reports whether the size changed. When it returns false the
// reps are not invalidated, so callers that changed rows or scale do that themselves.
bool SVArrangementView::updateFrame()
{
    // The note reps place time 0 where the view's time axis has it.
    setRepOrigin(GNPoint { getTimeOriginX(), 0.0f });
    double duration = 60.0;
    if (_arrangement) {
        const double latest = _arrangement->getLatestNoteEndTime();
        // The spare time is added once the notes pass the first minute: an end at 58 seconds
        // leaves 60, an end at 75 gives 85.
        if (latest > duration)
            duration = std::max(duration, latest + kSpareSeconds);
        if (SVTimeTrack* track = _arrangement->getTimeTrack())
            if (SVBarTimeDefinition* first = track->getFirstBarTimeDefinition())
                duration = std::max(duration, first->getExternalTime() + kSpareSeconds);
    }
    float width = getTimeOriginX() + getPixelsPerSecond() * float(duration);
    float height = getRowCount() > 0 ? float(getRowBottom(getRowTrack(getRowCount() - 1))) : kHeightWithoutRows;
    // Never smaller than the surrounding clip view, so that the background and the mouse reach its
    // edges.
    if (GNView* clip = getSuperview()) {
        width = std::max(width, clip->getBounds().size.width);
        height = std::max(height, clip->getBounds().size.height);
    }
    const GNRect frame = getFrame();
    if (std::round(frame.size.width) == std::round(width) && std::round(frame.size.height) == std::round(height))
        return false;
    setFrameSize(std::round(width), std::round(height));
    invalidateAllReps();
    return true;
}

void SVArrangementView::setLayoutValid()
{
    SVTimeTrack* track = _arrangement ? _arrangement->getTimeTrack() : nullptr;
    GNList* images = getBackgroundImages();
    // A tile a beat wide (a second in clock time) and at most 100 pixels
    // high; the first starts bars.
    const float step = isClockTimeGridForTool()
        ? getPixelsPerSecond()
        : std::trunc(float(track ? track->getLongestBeatDuration() : 0.0) * getPixelsPerSecond());
    // Emptied even when no new tiles can be made, so that tiles of an old scale are not used
    // again.
    if (images)
        images->removeAllObjects();
    SVAppearance* appearance = SVAppearance::getCurrentAppearance();
    if (track && step > 0 && images && appearance) {
        // One pixel wider than the step between tiles.
        const GNSize size { step + 1, float(std::min(_rowHeight, 100)) };
        for (bool startsBar : { true, false }) {
            GNImage* image = GNImage::getImageWithSize(size);
            image->lockFocus();
            appearance->drawBackgroundPattern(size.width, size.height, 0, startsBar, 2);
            image->unlockFocus();
            images->addObject(image);
        }
    }
    SVDazuView::setLayoutValid();
}

void SVArrangementView::updatePlayedTracks()
{
    // Every track plays, whichever row is current.
    if (_arrangement)
        _arrangement->muteTracksNotInList(nullptr);
}

// --- Mouse -----------------------------------------------------------------------------------

int32_t SVArrangementView::getTempoCursorKind()
{
    // Tools other than the tempo tool are their own cursor kind.
    const int32_t tool = getTool();
    if (tool != kTempoTool)
        return tool;
    auto* document = dynamic_cast<SVArrangementDocument*>(getDocument());
    return document && document->isNoteAdaptionToTempoActive() ? kMovingTempoTool : tool;
}

// Decides what a press at this place would do, which can differ from the chosen tool. Only the
// select tool is reinterpreted; other tools come back as they are.
int32_t SVArrangementView::getCursorIndexForTool(int32_t tool, SVArrangementNoteRep* hit, float x, float)
{
    if (hit) {
        if (tool != kSelectTool)
            return tool;
        // The left edge of a note takes the whole melody.
        const GNRect frame = hit->getFrame();
        const float width = std::max(1.0f, frame.size.width);
        // A quarter of a short note, 20 pixels of a longer one: the first 10 of a note 40 wide,
        // the first 20 of one 200 wide. At 80 both rules agree.
        const float limit = width < 80.0f ? 0.25f : 20.0f / width;
        return (x - frame.origin.x) / width < limit ? kTimeTool : kSelectTool;
    }
    SVTimeTrack* timeTrack = _arrangement ? _arrangement->getTimeTrack() : nullptr;
    if (tool != kSelectTool || !forcesMusicalGrid() || !timeTrack)
        return tool;
    // Off the notes, a beat close to the mouse can be taken without changing to the tempo tool
    // first.
    const double beat = timeTrack->getNearestBeatTime((x - getTimeOriginX()) / getPixelsPerSecond());
    return std::fabs(getTimeOriginX() + float(beat) * getPixelsPerSecond() - x) < kBeatDistance ? kTempoTool
                                                                                              : kSelectTool;
}

SVArrangementNoteRep* SVArrangementView::getHitNoteRep() const
{
    return _hitNote.get();
}

SVArrangementNoteRep* SVArrangementView::findNoteRepAt(float x, float y)
{
    GNList* roots = GNList::createWithList(getRootReps());
    // Goes from the last row back, so where a dragged row lies over another, the later one in the
    // list is tried first.
    for (int32_t i = roots->getCount() - 1; i >= 0; --i) {
        auto* rep = dynamic_cast<SVArrangementMelodyRep*>(repAt(roots, i));
        // A row's notes are hit only inside the row.
        if (!rep || y < float(rep->getTop()) || y >= float(rep->getTop() + rep->getHeight()))
            continue;
        if (auto* hit = dynamic_cast<SVArrangementNoteRep*>(rep->findRepAtPoint(getHitRepTypes(), x, y)))
            return hit;
    }
    return nullptr;
}

// Resets the state of the last gesture, then decides what the coming drag will do: scroll or zoom
// with Command, otherwise move notes, the melody or a beat, or open a selection frame.
void SVArrangementView::mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount)
{
    _pressModifiers = modifierFlags;
    _pressPoint = GNPoint { x, y };
    _melodyDragAccumulator = 0.0;
    _melodyDragStep = 0.0f;
    _tempoDragging = false;
    _hitNote = nullptr;
    _savedSelection.reset();
    setSparedReps(nullptr);
    _rubberBand = true;
    _pendingDefinitions = GNList::create();
    // With Command held the press selects nothing; mouseDragged handles the gesture by the stored
    // modifiers.
    _tracking = (modifierFlags & GNKeyFlagCommand) == 0;
    if (!_tracking)
        return;
    selectRowAtY(y);
    SVArrangementNoteRep* hit = findNoteRepAt(x, y);
    // Needed besides the selection by position: a press near a row border picks no row there but
    // may still hit a note.
    if (hit)
        if (SVMelody* melody = hit->getNote() ? hit->getNote()->getMelody() : nullptr)
            selectRowAtIndex(rowIndexOf(melody->getTrack()));
    _cursorKind = getTempoCursorKind();
    if (forcesMusicalGrid() || hit) {
        _cursorKind = getCursorIndexForTool(getTool(), hit, x, y);
        auto* document = dynamic_cast<SVArrangementDocument*>(getDocument());
        // getCursorIndexForTool knows just the plain tempo kind, so a beat it found is changed to
        // the moving kind here.
        if (_cursorKind == kTempoTool && document && document->isNoteAdaptionToTempoActive())
            _cursorKind = kMovingTempoTool;
    }
    SVTimeTrack* timeTrack = _arrangement ? _arrangement->getTimeTrack() : nullptr;
    const double time = (x - getTimeOriginX()) / getPixelsPerSecond();
    const bool tempoTool = _cursorKind == kMovingTempoTool || _cursorKind == kTempoTool;
    // Tested before the single press, so a second click does not alter the selection again. Ending
    // the tracking keeps a following drag from moving anything.
    if (clickCount >= 2) {
        if (hit && hit->getNote())
            openEditorForMelody(hit->getNote()->getMelody(), hit->getNote());
        else if (timeTrack && tempoTool && getCurrentRowTrack())
            toggleTempoChange(time, modifierFlags, _cursorKind);
        _tracking = false;
        return;
    }
    if (hit) {
        pressNote(hit, x, y, modifierFlags);
        return;
    }
    if (RKDisplayRep* row = getCurrentMelodyRep()) {
        // Shift keeps the selection a rubber band adds to.
        if ((modifierFlags & GNKeyFlagShift) && !(modifierFlags & GNKeyFlagAlt)) {
            _savedSelection = GNList::createWithList(row->getSelectedChildReps());
            setSparedReps(_savedSelection);
        } else {
            row->deselectAllChildReps();
        }
    }
    // A missed beat merely leaves the tempo drag off.
    if (timeTrack && tempoTool) {
        prepareTempoDrag(time, x, _cursorKind);
        return;
    }
    // One snap unit at the press.
    if (_cursorKind == kTimeTool && timeTrack && isBeatSnapActiveForModifiers(modifierFlags))
        _melodyDragStep = getSnapStepAtTime(time);
}

// The length in seconds of one snap step at this place; it depends on the tempo there. 0 means no
// step, and dragMelody then moves without steps.
float SVArrangementView::getSnapStepAtTime(double seconds)
{
    SVTimeTrack* timeTrack = _arrangement ? _arrangement->getTimeTrack() : nullptr;
    const int32_t snap = getSnapQuanta();
    if (!timeTrack)
        return 0.0f;
    // A bar there, or the grid's length there.
    if (snap == -1)
        return float(timeTrack->getSecondsPerBarAtTime(seconds));
    if (snap <= 0)
        return 0.0f;
    const int32_t quanta = timeTrack->getQuantaForTime(seconds, 1);
    return float(timeTrack->getTimeForQuanta(quanta + snap) - timeTrack->getTimeForQuanta(quanta));
}

// Updates the selection for a press on a note, before the drag kind is known. The rubber band is
// switched off, as the gesture now belongs to the note.
void SVArrangementView::pressNote(SVArrangementNoteRep* hit, float x, float y, int32_t modifierFlags)
{
    RKDisplayRep* row = hit->getParentRep();
    SVMelodyNote* note = hit->getNote();
    if (!row || !note)
        return;
    _hitNote = hit;
    if ((modifierFlags & GNKeyFlagShift) && !(modifierFlags & GNKeyFlagAlt)) {
        if (hit->isSelected()) {
            row->deselectChildRep(hit);
            // A note taken out of the selection must not be dragged along by the same gesture.
            _hitNote = nullptr;
        } else {
            row->selectChildRep(hit);
        }
    } else if (!hit->isSelected()) {
        // A selected note keeps the selection, so that it can be dragged.
        row->deselectAllChildReps();
        row->selectChildRep(hit);
    }
    // A selected note of a group takes the whole group.
    if (selectsNoteGroupsForTool() && note->getMelody()) {
        GNList* selection = getSelectedNotes();
        GNList* groups = note->getMelody()->getNotesOfGroups(GNList::createWithList(selection));
        // Selects again only when the groups add notes to what is selected already.
        if (groups && groups->getCount() > selection->getCount())
            row->selectChildRepsOfItems(getHitRepTypes(), groups);
    }
    row->invalidate(RKDisplayRep::InvalidRedraw, RKDisplayRep::ReportUpward | RKDisplayRep::PassDown);
    _rubberBand = false;
    // Worked out again with the note at hand: the left edge makes it a move of the melody, the
    // rest a drag of the note.
    _cursorKind = getCursorIndexForTool(getTool(), hit, x, y);
    refreshInspectors(0);
    // One snap unit at the note.
    if (_cursorKind == kTimeTool && isBeatSnapActiveForModifiers(modifierFlags))
        _melodyDragStep = getSnapStepAtTime(note->getStartTime());
}

// Arms the drag when a beat lies under the mouse. The caller has made sure that there is a time
// track.
void SVArrangementView::prepareTempoDrag(double seconds, float x, int32_t kind)
{
    SVTimeTrack* timeTrack = _arrangement->getTimeTrack();
    const double beat = timeTrack->getNearestBeatTime(seconds);
    if (std::fabs(getTimeOriginX() + float(beat) * getPixelsPerSecond() - x) >= kBeatDistance)
        return;
    SVBarTimeDefinition* definition = timeTrack->getBarTimeDefinitionAtTime(beat);
    // The moving kind leaves a beat at position 0 of its definition alone, as other bars are
    // counted from there.
    if (kind == kMovingTempoTool && definition && definition->getQuantaForTime(kStartGrid, beat) == 0)
        return;
    _tempoDragging = true;
    // Saved at the press, before the first drag step changes a beat.
    _arrangement->saveTimeTrackEditStart();
}

void SVArrangementView::toggleTempoChange(double seconds, int32_t modifierFlags, int32_t kind)
{
    // Alt switches the following off, here and in the tempo drag alike.
    const bool keepFollowing = (modifierFlags & GNKeyFlagAlt) == 0;
    if (usesTimeSnap() || kind == kMovingTempoTool)
        _arrangement->saveTimeTrackEditStart();
    GNList* changed = _arrangement->getTimeTrack()->toggleBarPositionAtTime(keepFollowing, seconds);
    // An empty result means no bar position changed, so the notes are left alone.
    if (changed && changed->getCount() > 0) {
        // The plain tempo tool without time snap leaves the sound where it is and finds new score
        // positions; otherwise the notes move with the changed time.
        if (kind == kTempoTool && !usesTimeSnap())
            makeNotesKeepTimes();
        else if (!makeNotesFollowTimeChange())
            refuseTimeChange();
        _arrangement->postTimeScaleDidChange(true);
    }
    setNeedsDisplay();
    if (GNUndoManager* manager = _arrangement->getUndoManager()) {
        manager->setActionName(GNGetLocalizedString("Setting Tempo Change", "ArrangementWindow"));
        manager->disableUndoRegistration();
    }
    _tracking = false;
}

bool SVArrangementView::makeNotesFollowTimeChange()
{
    bool followed = true;
    GNList* melodies = _arrangement->getMelodiesWithNotes();
    // The call stands before the and, so the remaining melodies are still retimed after one has
    // failed.
    for (int32_t i = 0; i < melodies->getCount(); ++i)
        followed = static_cast<SVMelody*>(melodies->getObjectAtIndex(i))->retimeNotesFromQuanta(nullptr) && followed;
    return followed;
}

// The counterpart to makeNotesFollowTimeChange: the notes' score positions are looked up anew in
// the changed time track.
void SVArrangementView::makeNotesKeepTimes()
{
    GNList* melodies = _arrangement->getMelodiesWithNotes();
    for (int32_t i = 0; i < melodies->getCount(); ++i) {
        auto* melody = static_cast<SVMelody*>(melodies->getObjectAtIndex(i));
        melody->findScorePositionsOfNotes(melody->getNotesAffectedByRetiming(nullptr), 0);
    }
}

void SVArrangementView::refuseTimeChange()
{
    _arrangement->applyTimeTrackChange();
    _arrangement->postTimeScaleDidChange(true);
    // Without a running application no panel is shown, but the change is still handled.
    if (GNApplication::getApplication())
        GNApplication::runAlertPanel(GNGetLocalizedString("Time Change", "ArrangementWindow"),
            GNGetLocalizedString("This Time Change could not be Performed!", "ArrangementWindow"),
            GNGetLocalizedString("OK", "ArrangementWindow"), nullptr, nullptr);
}

// Runs at each release, and does nothing unless a tempo drag has collected definitions. Notes are
// adapted here once and not at every drag step.
void SVArrangementView::settleTempoChanges()
{
    if (!_pendingDefinitions || _pendingDefinitions->getCount() == 0 || !_arrangement)
        return;
    _arrangement->postTimeScaleDidChange(true);
    // Uses the cursor kind of the press, so it must run before another press replaces it.
    if (usesTimeSnap() || _cursorKind == kMovingTempoTool) {
        if (!makeNotesFollowTimeChange())
            refuseTimeChange();
    } else {
        makeNotesKeepTimes();
    }
    _pendingDefinitions->removeAllObjects();
}

// Works from the difference to the previous mouse position, except where a method measures from
// the press point itself.
void SVArrangementView::mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags)
{
    const float dx = x - previousX;
    const float dy = y - previousY;
    // The modifiers of the press count, so letting go of a key midway does not turn a zoom into
    // something else.
    if ((_pressModifiers & GNKeyFlagCommand) && (_pressModifiers & GNKeyFlagAlt)) {
        // The larger movement of each event decides. Ten pixels to the right scale time by about
        // 1.05; a vertical move changes the height of the row under the mouse.
        if (std::fabs(dx) > std::fabs(dy)) {
            zoom(float(std::pow(kZoomPerPixel, double(dx))), 1.0f, 2);
        } else if (SVTrack* track = getRowAtY(previousY)) {
            const int32_t row = rowIndexOf(track);
            setRowHeightAt(row, std::round(getRowHeight(row)) + dy);
        }
        return;
    }
    if (_pressModifiers & GNKeyFlagCommand) {
        GNRect visible = getVisibleRect();
        // Subtracted, so that the content follows the mouse.
        visible.origin.x = std::trunc(visible.origin.x - dx);
        visible.origin.y = std::trunc(visible.origin.y - dy);
        scrollRectToVisible(visible);
        return;
    }
    if (_tracking && _tempoDragging && _arrangement) {
        // The beat under the previous mouse time moves to the current one.
        const double from = (previousX - getTimeOriginX()) / getPixelsPerSecond();
        const double to = (x - getTimeOriginX()) / getPixelsPerSecond();
        const bool keepFollowing = (modifierFlags & GNKeyFlagAlt) == 0;
        auto* document = dynamic_cast<SVArrangementDocument*>(getDocument());
        SVTimeTrack* timeTrack = _arrangement->getTimeTrack();
        GNList* changed = document && document->isNoteAdaptionToTempoActive()
            ? timeTrack->dragBeatKeepingBarCounts(keepFollowing, from, to)
            : timeTrack->dragBeatToTime(keepFollowing, from, to);
        // No result ends the tempo drag, while changes collected so far stay pending for the
        // release.
        if (!changed)
            _tempoDragging = false;
        else
            _pendingDefinitions->addObjectsFromList(changed);
        if (GNUndoManager* manager = _arrangement->getUndoManager())
            manager->setActionName(GNGetLocalizedString("Changing Tempo", "ArrangementWindow"));
        setNeedsDisplay();
        return;
    }
    // dragMelody reads the current row's track without a check and depends on this test.
    if (!_tracking || !getCurrentRowTrack())
        return;
    if (_cursorKind == kTimeTool) {
        dragMelody(dx / getPixelsPerSecond(), modifierFlags);
    } else if (_hitNote.get() && _cursorKind == kSelectTool) {
        dragNoteToNeighbour(y, modifierFlags);
    } else if (!_hitNote.get() && _rubberBand) {
        dragSelectionFrame(x, y);
    }
    refreshInspectors(0);
}

// Moves the selected notes to the next row once the mouse has gone far enough; before that, just
// the drag picture moves.
void SVArrangementView::dragNoteToNeighbour(float y, int32_t modifierFlags)
{
    if (!currentMelodyHasOnlyDetectedSound())
        return;
    const float moved = y - _pressPoint.y;
    // Measured from the press: with a unit of 60, up to 30 pixels is still undecided. The unit
    // counts here, not the row's own height.
    if (std::fabs(moved) <= float(_rowHeight) / 2) {
        setNoteDragOffset(GNPoint { 0.0f, moved });
        return;
    }
    // Tracking ends: the rest of the gesture does nothing.
    setNoteDragOffset(GNPoint {});
    _tracking = false;
    _hitNote = nullptr;
    // Alt and Shift together copy; otherwise the notes are taken from their row.
    const bool copy = (modifierFlags & GNKeyFlagAlt) && (modifierFlags & GNKeyFlagShift);
    pasteSelectionToParallelTrack(!copy, moved > 0 ? 1 : -1);
}

// Works in all directions: a press at (100, 80) and the mouse at (40, 120) give origin (40, 80)
// and size 60 by 40.
void SVArrangementView::dragSelectionFrame(float x, float y)
{
    const float left = std::min(x, _pressPoint.x);
    const float top = std::min(y, _pressPoint.y);
    setSelectionFrame(GNRect { { left, top }, { std::fabs(x - _pressPoint.x), std::fabs(y - _pressPoint.y) } });
}

// Without beat snap the melody follows each event directly. With it, the movement is collected
// until it exceeds a step and is then carried out in whole steps.
void SVArrangementView::dragMelody(double seconds, int32_t modifierFlags)
{
    SVMelody* melody = getCurrentRowTrack()->getMelody();
    if (!melody)
        return;
    GNString* title = GNGetLocalizedString("Moving Melody", "Melody");
    if (!isBeatSnapActiveForModifiers(modifierFlags) || _melodyDragStep <= 0.0f) {
        melody->moveByTime(getEffectiveSnapQuanta(), seconds);
        setUndoActionName(title, true);
        return;
    }
    _melodyDragAccumulator += seconds;
    // The pressed note follows the mouse until the melody takes a step.
    setNoteDragOffset(GNPoint { float(_melodyDragAccumulator) * getPixelsPerSecond(), 0.0f });
    if (std::fabs(_melodyDragAccumulator) <= double(_melodyDragStep))
        return;
    // Cut towards zero, so both directions act alike: with a step of 0.5, a sum of 1.2 gives 2
    // steps and leaves 0.2, and -1.2 gives -2.
    const int32_t steps = int32_t(_melodyDragAccumulator / double(_melodyDragStep));
    const int32_t snap = getSnapQuanta();
    if (snap == -1) {
        // One bar a call: -1 is a bar later, 1 a bar earlier.
        for (int32_t i = 0; i < std::abs(steps); ++i)
            melody->moveByQuanta(steps > 0 ? -1 : 1);
    } else {
        melody->moveByQuanta(steps * snap);
    }
    setUndoActionName(title, true);
    // The remainder is kept; dropping it would let the melody fall behind the mouse over a long
    // drag.
    _melodyDragAccumulator -= double(steps) * double(_melodyDragStep);
    setNoteDragOffset(GNPoint {});
}

// Empty without a hit note or an offset, so setNoteDragOffset can ask for it in any state.
GNRect SVArrangementView::getNoteDragRect() const
{
    SVArrangementNoteRep* hit = _hitNote.get();
    if (!hit || (_noteDragOffset.x == 0.0f && _noteDragOffset.y == 0.0f))
        return GNRect {};
    GNRect rect = hit->getDisplayRect();
    rect.origin.x += _noteDragOffset.x;
    rect.origin.y += _noteDragOffset.y;
    return rect;
}

void SVArrangementView::setNoteDragOffset(GNPoint offset)
{
    // Once before and once after the change: the first clears the old picture, the second shows
    // the new one.
    setNeedsDisplayInRect(getNoteDragRect());
    _noteDragOffset = offset;
    setNeedsDisplayInRect(getNoteDragRect());
}

bool SVArrangementView::mouseUp(float x, float, int32_t modifierFlags)
{
    // Must come before the hit note may be dropped below, as the rect to clear is found through
    // it.
    setNoteDragOffset(GNPoint {});
    if (SVArrangementNoteRep* hit = _hitNote.get())
        if (hit->getParentRep() != getCurrentMelodyRep())
            _hitNote = nullptr;
    _tempoDragging = false;
    if (!GNIsEmptyRect(getSelectionFrame())) {
        // Applied while the spared reps are still set, since they are the selection that Shift was
        // meant to keep.
        applySelectionFrame(false);
        setSelectionFrame(GNRect {});
    }
    setSparedReps(nullptr);
    settleTempoChanges();
    // A gesture that ended early or began with Command does not move the current position.
    if (_tracking && (modifierFlags & GNKeyFlagCommand) == 0) {
        // The first selected note of the row, else the mouse.
        SVMelody* melody = getCurrentMelody();
        SVMelodyNote* first = nullptr;
        if (melody && melody->getCurrentDisplayRep() == getCurrentMelodyRep()) {
            GNList* notes = melody->getNotesToEdit(false);
            if (notes->getCount() > 0)
                first = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(0));
        }
        setCurrentPosition(first ? float(first->getStartTime()) : (x - getTimeOriginX()) / getPixelsPerSecond());
    }
    _tracking = false;
    _melodyDragAccumulator = 0.0;
    refreshInspectors(0);
    return true;
}

// --- Note clipboard ------------------------------------------------------------------------

bool SVArrangementView::currentMelodyHasOnlyDetectedSound()
{
    SVMelody* melody = getCurrentMelody();
    return melody && melody->hasOnlyDetectedSourceWaves();
}

void SVArrangementView::alert(const char* title, const char* message)
{
    if (GNApplication::getApplication())
        GNApplication::runAlertPanel(GNGetLocalizedString(title, "ArrangementWindow"),
            GNGetLocalizedString(message, "ArrangementWindow"), GNGetLocalizedString("OK", "ArrangementWindow"),
            nullptr, nullptr);
}

void SVArrangementView::deleteSelectedNotes()
{
    SVMelody* melody = getCurrentMelody();
    if (!melody)
        return;
    SVMelody::deleteSelectedNotes(melody, false);
    refreshInspectors(0);
    setNeedsDisplay();
}

// Unlike deleting, cutting is refused for melodies with undetected sound.
void SVArrangementView::cutSelectedNotes()
{
    SVMelody* melody = getCurrentMelody();
    if (!melody)
        return;
    if (!melody->hasOnlyDetectedSourceWaves()) {
        alert("Cut", "Please use Backspace key for undetected notes!");
        return;
    }
    SVMelody::deleteSelectedNotes(melody, true);
    refreshInspectors(0);
    setNeedsDisplay();
}

void SVArrangementView::copySelectedNotes()
{
    SVMelody* melody = getCurrentMelody();
    if (!melody)
        return;
    // The list is copied, so the pasteboard call works on the notes as they are selected now.
    if (melody->hasOnlyDetectedSourceWaves())
        SVMelody::copyNotesToPasteboard(melody, GNList::createWithList(melody->getNotesToEdit(false)));
    else
        alert("Copy", "Undetected notes cannot be copied!");
    refreshInspectors(0);
}

// Pastes at the current time into the current row's melody and reports by a panel why nothing was
// pasted.
void SVArrangementView::pasteNotes(bool replacePitchPositions)
{
    SVMelody* melody = getCurrentMelody();
    if (!melody)
        return;
    double position = _arrangement ? getCurrentTime() : 0.0;
    const bool timeSnap = usesTimeSnap();
    const int32_t snap = timeSnap || usesBeatSnap() ? getSnapQuanta() : 0;
    int32_t grid = allowsSnapping() ? getSnapQuanta() : 0;
    // The grid has to be a length, so the -1 that stands for bars is replaced by a quarter; the
    // snap value keeps its -1.
    if (grid == -1)
        grid = kQuantaPerQuarter;
    // If the call sets no status, the switch falls to its default and no message appears.
    int32_t status = -1;
    SVMelody::pasteNotesFromPasteboard(melody, snap, timeSnap, &position, false, replacePitchPositions, &status, grid,
        position);
    switch (status) {
    case SVMelody::PasteDone:
        setNeedsDisplay();
        // The position was passed by address, so what is shown here is the value the paste has
        // left in it.
        setCurrentPosition(float(position));
        scrollToTimeIfNotVisible(position);
        break;
    case SVMelody::PasteNothing: alert("Paste", "Nothing to paste!"); break;
    case SVMelody::PasteTooLong: alert("Paste", "Pasted note is too long to replace selection!"); break;
    case SVMelody::PasteNoSpaceAfter: alert("Paste", "Not enough space after paste position!"); break;
    case SVMelody::PasteNoSpace:
    case SVMelody::PasteNoSpaceSnapped: alert("Paste", "Not enough space to paste!"); break;
    default: break;
    }
    refreshInspectors(0);
}

// Moves or copies the selection to the track above (-1) or below (1), then makes that row current
// with the arrived notes selected.
void SVArrangementView::pasteSelectionToParallelTrack(bool cut, int32_t direction)
{
    SVMelody* melody = getCurrentMelody();
    if (!melody || !_arrangement)
        return;
    GNList* selected = GNList::createWithList(melody->getNotesToEdit(false));
    if (selected->getCount() == 0)
        return;
    GNList* moved = _arrangement->moveNotesToNeighbourTrack(selected, cut, direction, true, false);
    SVMelody* target = moved && moved->getCount() > 0
        ? static_cast<SVMelodyNote*>(moved->getObjectAtIndex(0))->getMelody()
        : nullptr;
    // A track made for the notes gets its row now.
    if (getRowCount() != _arrangement->getTrackCount() || (target && rowIndexOf(target->getTrack()) < 0))
        rebuildTrackReps();
    if (!target)
        return;
    // Makes the target current first; getCurrentMelodyRep below then returns its row.
    selectRowAtIndex(rowIndexOf(target ? target->getTrack() : nullptr));
    if (RKDisplayRep* row = getCurrentMelodyRep()) {
        // The arrived notes need child reps before they can be selected through them.
        row->updateChildRepsOfAllTypes();
        row->deselectAllChildReps();
        row->selectChildRepsOfItems(getHitRepTypes(), moved);
        row->invalidate(RKDisplayRep::InvalidRedraw, RKDisplayRep::ReportUpward | RKDisplayRep::PassDown);
    }
    refreshInspectors(0);
    setNeedsDisplay();
}

// Acts on the current row alone; selections in other rows stay as they are.
void SVArrangementView::selectAllNotes()
{
    if (RKDisplayRep* row = getCurrentMelodyRep()) {
        row->selectAllChildReps();
        row->invalidate(RKDisplayRep::InvalidRedraw, RKDisplayRep::ReportUpward | RKDisplayRep::PassDown);
    }
    refreshInspectors(0);
}

void SVArrangementView::deselectAllNotes()
{
    if (RKDisplayRep* row = getCurrentMelodyRep()) {
        row->deselectAllChildReps();
        row->invalidate(RKDisplayRep::InvalidRedraw, RKDisplayRep::ReportUpward | RKDisplayRep::PassDown);
    }
    refreshInspectors(0);
}

void SVArrangementView::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    for (const NoteAction& entry : kNoteActions) {
        if (!isNamed(name, entry.action))
            continue;
        if (isNamed(name, "GNDelete"))
            deleteSelectedNotes();
        else if (isNamed(name, "GNCut"))
            cutSelectedNotes();
        else if (isNamed(name, "GNCopy"))
            copySelectedNotes();
        else if (isNamed(name, "GNPaste"))
            pasteNotes(false);
        else if (isNamed(name, "SVPasteUsingReplacedPitchPositionsAction"))
            pasteNotes(true);
        else if (isNamed(name, "SVCopyAndPasteSelectionToParallelTrackAction"))
            pasteSelectionToParallelTrack(false, 1);
        else if (isNamed(name, "SVCutAndPasteSelectionToParallelTrackAction"))
            pasteSelectionToParallelTrack(true, 1);
        else
            selectAllNotes();
        // Set after the action, to name the step it has made.
        if (entry.undoName)
            setUndoActionName(GNGetLocalizedString(entry.undoName, "Melody"), false);
        return;
    }
    // The quantize menu's sizes come to the view; its window controller's
    // tool-bar logic sets the snap size and time display by the tag and
    // shows the size on the pull-down.
    if (isNamed(name, "SVTakeQuantizeSizeAction")) {
        if (GNViewController* controller = getWindowController())
            controller->performAction(action);
        return;
    }
    SVDazuView::performAction(action);
}

// Uses the same table as performAction, so entries there are enabled here by the same names.
bool SVArrangementView::validateAction(GNString* actionName)
{
    for (const NoteAction& entry : kNoteActions) {
        if (!isNamed(actionName, entry.action))
            continue;
        SVMelody* melody = getCurrentMelody();
        if (!melody)
            return false;
        // These need no selection. Paste is offered without a look at the pasteboard; pasteNotes
        // tells the user when it is empty.
        if (isNamed(actionName, "GNPaste") || isNamed(actionName, "SVPasteUsingReplacedPitchPositionsAction")
            || isNamed(actionName, "GNSelectAll"))
            return true;
        return getSelectedNotes()->getCount() > 0;
    }
    return SVDazuView::validateAction(actionName);
}

// --- Note editor ---------------------------------------------------------------------------

void SVArrangementView::openEditorForMelody(SVMelody* melody, SVMelodyNote* note)
{
    auto* document = dynamic_cast<SVArrangementDocument*>(getDocument());
    SVTrack* track = melody ? melody->getTrack() : nullptr;
    if (!document || !track || !_arrangement)
        return;
    // An empty melody may be opened, but one whose notes are not all detected may not.
    if (melody->getNotes()->getCount() > 0 && !melody->hasOnlyDetectedSourceWaves())
        return;
    const int32_t index = _arrangement->getTracks()->getIndexOfObjectIdenticalTo(track);
    SVEditorController* chosen = nullptr;
    GNList* controllers = document->getWindowControllers();
    for (int32_t i = 0; controllers && i < controllers->getCount(); ++i) {
        auto* editor = dynamic_cast<SVEditorController*>(controllers->getObjectAtIndex(i));
        if (!editor || !editor->getEditorView())
            continue;
        // The first usable editor is taken as a fallback and replaced by one that already shows
        // the melody, where the search ends.
        if (!chosen || editor->getEditorView()->isDisplayingItem(melody))
            chosen = editor;
        if (editor->getEditorView()->isDisplayingItem(melody))
            break;
    }
    if (chosen) {
        chosen->getEditorView()->showTrackMelody(index);
    } else {
        chosen = document->createEditorController(GNList::createWithObjects(melody));
        // Just a new editor takes over this view's snap size; an open one keeps its own.
        if (chosen && chosen->getEditorView())
            chosen->getEditorView()->setSnapQuanta(getStoredSnapQuanta());
    }
    if (!chosen)
        return;
    if (note && chosen->getEditorView())
        chosen->getEditorView()->scrollToItem(note);
    chosen->showWindow();
}

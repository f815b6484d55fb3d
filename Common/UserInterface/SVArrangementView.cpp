#include "Common/UserInterface/SVArrangementView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVEditorController.h"
#include "Common/UserInterface/SVEditorView.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVArrangementView, SVDazuView) { }

namespace {

constexpr int32_t kTimeTool = 10;
constexpr int32_t kTempoTool = 35;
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

} // namespace

SVArrangementView::SVArrangementView() = default;
SVArrangementView::~SVArrangementView() = default;

void SVArrangementView::initObject()
{
    SVDazuView::initObject();
    setSnapQuanta(kQuantaPerQuarter);
    _rowHeight = normalizedRowHeight(_rowHeight);
    _previousRowHeight = float(_rowHeight);
    _previousPixelsPerSecond = getPixelsPerSecond();
}

void SVArrangementView::releaseObjects()
{
    observeArrangement(false);
    _arrangement.reset();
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
    center->removeObserver(this, name, _arrangement);
    if (observe)
        center->addObserver(this, name, _arrangement);
}

void SVArrangementView::setArrangement(SVArrangement* arrangement)
{
    if (arrangement == _arrangement)
        return;
    observeArrangement(false);
    _arrangement = arrangement;
    observeArrangement(true);
    _resizeRow = nullptr;
    _rowUnderMouse = nullptr;
    _rows.clear();
    rebuildTrackReps();
}

SVArrangement* SVArrangementView::getArrangement()
{
    return _arrangement ? _arrangement.get() : SVDazuView::getArrangement();
}

void SVArrangementView::handleNotification(GNNotification* notification)
{
    if (_arrangement && notification->getSender() == _arrangement
        && notification->getName()->isEqual(SVArrangement::getDidChangeNotificationName())) {
        rebuildTrackReps();
        setNeedsDisplay();
        return;
    }
    SVDazuView::handleNotification(notification);
}

void SVArrangementView::rebuildTrackReps()
{
    std::vector<Row> rows;
    GNList* tracks = _arrangement ? _arrangement->getTracks() : nullptr;
    for (int32_t i = 0; tracks && i < tracks->getCount(); ++i) {
        auto* track = static_cast<SVTrack*>(tracks->getObjectAtIndex(i));
        const int32_t kept = rowIndexOf(track);
        rows.push_back({ track, kept >= 0 ? _rows[size_t(kept)].heightFactor : 1.0f });
    }
    _rows = std::move(rows);
    // A gesture on a row whose track went ends: its row is gone.
    if (rowIndexOf(_resizeRow.get()) < 0)
        _resizeRow = nullptr;
    if (rowIndexOf(_rowUnderMouse.get()) < 0)
        _rowUnderMouse = nullptr;
    if (rowIndexOf(_currentRow.get()) < 0)
        _currentRow = nullptr;
    // FIXME: one SVArrangementMelodyRep per row draws the track's notes once
    // that rep exists; until then the rows are laid out empty.
    if (!getCurrentRowTrack() && !_rows.empty())
        selectRowAtIndex(0);
    updateFrame();
    setLayoutInvalid();
}

// --- Rows ------------------------------------------------------------------------------------

int32_t SVArrangementView::rowIndexOf(SVTrack* track) const
{
    if (!track)
        return -1;
    for (size_t i = 0; i < _rows.size(); ++i)
        if (_rows[i].track.get() == track)
            return int32_t(i);
    return -1;
}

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

void SVArrangementView::setRowHeightUnit(int32_t height)
{
    _rowHeight = normalizedRowHeight(height);
}

float SVArrangementView::getRowHeightFactor(int32_t row) const
{
    return row >= 0 && row < getRowCount() ? _rows[size_t(row)].heightFactor : 0.0f;
}

float SVArrangementView::getRowHeight(int32_t row) const
{
    return float(_rowHeight) * getRowHeightFactor(row);
}

float SVArrangementView::rowTopOf(int32_t row, bool drag) const
{
    float top = 0.0f;
    for (int32_t i = 0; i < row; ++i)
        top += getRowHeight(i);
    if (drag && row >= 0 && _rows[size_t(row)].track.get() == _rowUnderMouse.get())
        top += _rowDragOffset;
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

float SVArrangementView::getAmplitudeFactor()
{
    // FIXME: the factor from the melodies' note energies
    // (SVArrangementView::updateAmplitudeFactor) comes with the lanes'
    // melody reps; until then envelopes take their energies as they are.
    return 1.0f;
}

int32_t SVArrangementView::getLaneHeight(RKDisplayRep* laneRep)
{
    const int32_t row = getRowOfTrack(trackOfLane(laneRep));
    return row < 0 ? kLeastRowHeight : int32_t(getRowHeight(row) + 0.5f);
}

float SVArrangementView::getLaneTop(RKDisplayRep* laneRep)
{
    return float(getRowTop(trackOfLane(laneRep), true));
}

int32_t SVArrangementView::getRowTop(SVTrack* track, bool drag) const
{
    const int32_t row = rowIndexOf(track);
    return row < 0 ? 0 : int32_t(rowTopOf(row, drag));
}

int32_t SVArrangementView::getRowBottom(SVTrack* track) const
{
    const int32_t row = rowIndexOf(track);
    return row < 0 ? 0 : int32_t(rowTopOf(row, false) + getRowHeight(row));
}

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
        if (track && float(getRowTop(track, false)) < y && y < float(getRowBottom(track)))
            return track;
    }
    return nullptr;
}

int32_t SVArrangementView::findRowAtY(float y)
{
    _rowUnderMouse = nullptr;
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
    if (findRowAtY(y) < 0)
        return nullptr;
    SVTrack* track = _rowUnderMouse.get();
    selectRowAtIndex(rowIndexOf(track));
    return track;
}

void SVArrangementView::selectRowAtIndex(int32_t index)
{
    SVTrack* track = getRowTrack(index);
    if (!track || !track->getMelody())
        return;
    const bool changed = getCurrentRowTrack() != track;
    _currentRow = track;
    setCurrentMelody(track->getMelody());
    if (changed)
        refreshInspectors(0);
}

void SVArrangementView::setRowHeightAt(int32_t row, float height)
{
    if (row < 0 || row >= getRowCount())
        return;
    _rows[size_t(row)].heightFactor = std::max(float(kLeastRowHeight), height) / float(_rowHeight);
    updateFrame();
    setNeedsDisplay();
}

void SVArrangementView::resizeRowBy(float dy)
{
    const int32_t row = rowIndexOf(_resizeRow.get());
    if (row < 0)
        return;
    const float height = std::round(getRowHeight(row));
    if (height + dy < float(kLeastRowHeight))
        return;
    setRowHeightAt(row, height + dy);
}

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
    const GNRect before = rectOfRow(row, true);
    _rowDragOffset = offset;
    setNeedsDisplayInRect(GNUnionRect(before, rectOfRow(row, true)));
}

void SVArrangementView::clearRowDragOffset()
{
    const int32_t row = rowIndexOf(_rowUnderMouse.get());
    const GNRect before = row >= 0 ? rectOfRow(row, true) : GNRect {};
    _rowDragOffset = 0.0f;
    if (row >= 0)
        setNeedsDisplayInRect(GNUnionRect(before, rectOfRow(row, false)));
}

void SVArrangementView::moveRowTrackBy(int32_t delta)
{
    SVTrack* track = _rowUnderMouse.get();
    if (!track || !_arrangement || delta == 0)
        return;
    GNList* tracks = _arrangement->getTracks();
    const int32_t from = tracks->getIndexOfObjectIdenticalTo(track);
    if (from < 0)
        return;
    const int32_t to = std::clamp(from + delta, 0, tracks->getCount() - 1);
    if (to == from)
        return;
    const GNRect before = rectOfRow(rowIndexOf(track), false);
    _arrangement->createMixer();
    _arrangement->_resortTrackToIndex(track, to);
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
    if (auto* document = dynamic_cast<SVArrangementDocument*>(getDocument()))
        document->setNoteAdaptionToTempoActive(newTool != kTempoTool);
}

void SVArrangementView::zoom(float xFactor, float yFactor, int32_t flags)
{
    const float scale = getPixelsPerSecond();
    xFactor = std::clamp(scale * xFactor, kLeastPixelsPerSecond, kMostPixelsPerSecond) / scale;
    if (std::round(float(_rowHeight) * yFactor) > float(kMostRowHeight))
        yFactor = float(kMostRowHeight) / float(_rowHeight);
    SVDazuView::zoom(xFactor, yFactor, flags);
    if (std::round(float(_rowHeight) * yFactor) <= 9.0f)
        yFactor = 10.0f / float(_rowHeight);
    const GNRect visible = getVisibleRect();
    const float origin = getTimeOriginX();
    const double anchorTime = ((flags & 4) ? visible.origin.x + visible.size.width / 2 : visible.origin.x) - origin;
    if (flags & 1) {
        for (int32_t row = 0; row < getRowCount(); ++row)
            if (std::round(getRowHeight(row)) * yFactor < float(kLeastRowHeight))
                return;
    }
    _previousPixelsPerSecond = scale;
    _previousRowHeight = float(_rowHeight);
    _rowHeight = normalizedRowHeight(int32_t(std::round(float(_rowHeight) * yFactor)));
    setPixelsPerSecond(scale * xFactor);
    updateFrame();
    invalidateAllReps();
    setLayoutInvalid();
    GNRect target = visible;
    target.origin.x = std::trunc(float(anchorTime / scale * getPixelsPerSecond()) + getTimeOriginX()
        - ((flags & 4) ? visible.size.width / 2 : 0.0f));
    target.origin.y = std::trunc(std::max(0.0f, visible.origin.y * float(_rowHeight) / _previousRowHeight));
    scrollRectToVisible(target);
}

void SVArrangementView::zoomBack()
{
    zoom(_previousPixelsPerSecond / getPixelsPerSecond(), _previousRowHeight / float(_rowHeight), 7);
}

bool SVArrangementView::updateFrame()
{
    double duration = 60.0;
    if (_arrangement) {
        const double latest = _arrangement->getLatestNoteEndTime();
        if (latest > duration)
            duration = std::max(duration, latest + kSpareSeconds);
        if (SVTimeTrack* track = _arrangement->getTimeTrack())
            if (SVBarTimeDefinition* first = track->getFirstBarTimeDefinition())
                duration = std::max(duration, first->getExternalTime() + kSpareSeconds);
    }
    float width = getTimeOriginX() + getPixelsPerSecond() * float(duration);
    float height = getRowCount() > 0 ? float(getRowBottom(getRowTrack(getRowCount() - 1))) : kHeightWithoutRows;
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

// --- Mouse -----------------------------------------------------------------------------------

int32_t SVArrangementView::getTempoCursorKind()
{
    const int32_t tool = getTool();
    if (tool != kTempoTool)
        return tool;
    auto* document = dynamic_cast<SVArrangementDocument*>(getDocument());
    return document && document->isNoteAdaptionToTempoActive() ? kMovingTempoTool : tool;
}

void SVArrangementView::mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount)
{
    _pressModifiers = modifierFlags;
    _melodyDragAccumulator = 0.0;
    _melodyDragStep = 0.0f;
    _tempoDragging = false;
    _pendingDefinitions = GNList::create();
    _tracking = (modifierFlags & GNKeyFlagCommand) == 0;
    if (!_tracking)
        return;
    selectRowAtY(y);
    _cursorKind = getTempoCursorKind();
    SVTimeTrack* timeTrack = _arrangement ? _arrangement->getTimeTrack() : nullptr;
    const double time = (x - getTimeOriginX()) / getPixelsPerSecond();
    const bool tempoTool = _cursorKind == kMovingTempoTool || _cursorKind == kTempoTool;
    if (timeTrack && tempoTool) {
        if (clickCount >= 2)
            toggleTempoChange(time, modifierFlags, _cursorKind);
        else
            prepareTempoDrag(time, x, _cursorKind);
        return;
    }
    if (getTool() != kTimeTool || !timeTrack || !isBeatSnapActiveForModifiers(modifierFlags))
        return;
    // One snap unit at the press: a bar there, or the grid's length there.
    const int32_t snap = getSnapQuanta();
    if (snap == -1) {
        _melodyDragStep = float(timeTrack->getSecondsPerBarAtTime(time));
    } else if (snap > 0) {
        const int32_t quanta = timeTrack->getQuantaForTime(time, 1);
        _melodyDragStep = float(timeTrack->getTimeForQuanta(quanta + snap) - timeTrack->getTimeForQuanta(quanta));
    }
}

void SVArrangementView::prepareTempoDrag(double seconds, float x, int32_t kind)
{
    SVTimeTrack* timeTrack = _arrangement->getTimeTrack();
    const double beat = timeTrack->getNearestBeatTime(seconds);
    if (std::fabs(getTimeOriginX() + float(beat) * getPixelsPerSecond() - x) >= kBeatDistance)
        return;
    SVBarTimeDefinition* definition = timeTrack->getBarTimeDefinitionAtTime(beat);
    if (kind == kMovingTempoTool && definition && definition->getQuantaForTime(kStartGrid, beat) == 0)
        return;
    _tempoDragging = true;
    _arrangement->saveTimeTrackEditStart();
}

void SVArrangementView::toggleTempoChange(double seconds, int32_t modifierFlags, int32_t kind)
{
    const bool keepFollowing = (modifierFlags & GNKeyFlagAlt) == 0;
    if (usesTimeSnap() || kind == kMovingTempoTool)
        _arrangement->saveTimeTrackEditStart();
    GNList* changed = _arrangement->getTimeTrack()->toggleBarPositionAtTime(keepFollowing, seconds);
    if (changed && changed->getCount() > 0) {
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
    for (int32_t i = 0; i < melodies->getCount(); ++i)
        followed = static_cast<SVMelody*>(melodies->getObjectAtIndex(i))->retimeNotesFromQuanta(nullptr) && followed;
    return followed;
}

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
    if (GNApplication::getApplication())
        GNApplication::runAlertPanel(GNGetLocalizedString("Time Change", "ArrangementWindow"),
            GNGetLocalizedString("This Time Change could not be Performed!", "ArrangementWindow"),
            GNGetLocalizedString("OK", "ArrangementWindow"), nullptr, nullptr);
}

void SVArrangementView::settleTempoChanges()
{
    if (!_pendingDefinitions || _pendingDefinitions->getCount() == 0 || !_arrangement)
        return;
    _arrangement->postTimeScaleDidChange(true);
    if (usesTimeSnap() || _cursorKind == kMovingTempoTool) {
        if (!makeNotesFollowTimeChange())
            refuseTimeChange();
    } else {
        makeNotesKeepTimes();
    }
    _pendingDefinitions->removeAllObjects();
}

void SVArrangementView::mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags)
{
    const float dx = x - previousX;
    const float dy = y - previousY;
    if ((_pressModifiers & GNKeyFlagCommand) && (_pressModifiers & GNKeyFlagAlt)) {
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
        if (!changed)
            _tempoDragging = false;
        else
            _pendingDefinitions->addObjectsFromList(changed);
        if (GNUndoManager* manager = _arrangement->getUndoManager())
            manager->setActionName(GNGetLocalizedString("Changing Tempo", "ArrangementWindow"));
        setNeedsDisplay();
        return;
    }
    if (_tracking && getTool() == kTimeTool && getCurrentRowTrack())
        dragMelody(dx / getPixelsPerSecond(), modifierFlags);
}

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
    if (std::fabs(_melodyDragAccumulator) <= double(_melodyDragStep))
        return;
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
    _melodyDragAccumulator -= double(steps) * double(_melodyDragStep);
}

bool SVArrangementView::mouseUp(float x, float, int32_t modifierFlags)
{
    _tempoDragging = false;
    settleTempoChanges();
    // FIXME: a release over the row's selected notes moves the position to
    // the first of them once the rows' note reps keep the selection.
    if (_tracking && (modifierFlags & GNKeyFlagCommand) == 0)
        setCurrentPosition((x - getTimeOriginX()) / getPixelsPerSecond());
    _tracking = false;
    _melodyDragAccumulator = 0.0;
    return true;
}

// --- Note editor ---------------------------------------------------------------------------

void SVArrangementView::openEditorForMelody(SVMelody* melody, SVMelodyNote* note)
{
    auto* document = dynamic_cast<SVArrangementDocument*>(getDocument());
    SVTrack* track = melody ? melody->getTrack() : nullptr;
    if (!document || !track || !_arrangement)
        return;
    if (melody->getNotes()->getCount() > 0 && !melody->hasOnlyDetectedSourceWaves())
        return;
    const int32_t index = _arrangement->getTracks()->getIndexOfObjectIdenticalTo(track);
    SVEditorController* chosen = nullptr;
    GNList* controllers = document->getWindowControllers();
    for (int32_t i = 0; controllers && i < controllers->getCount(); ++i) {
        auto* editor = dynamic_cast<SVEditorController*>(controllers->getObjectAtIndex(i));
        if (!editor || !editor->getEditorView())
            continue;
        if (!chosen || editor->getEditorView()->isDisplayingItem(melody))
            chosen = editor;
        if (editor->getEditorView()->isDisplayingItem(melody))
            break;
    }
    if (chosen) {
        chosen->getEditorView()->showTrackMelody(index);
    } else {
        chosen = document->createEditorController(GNList::createWithObjects(melody));
        if (chosen && chosen->getEditorView())
            chosen->getEditorView()->setSnapQuanta(getStoredSnapQuanta());
    }
    if (!chosen)
        return;
    if (note && chosen->getEditorView())
        chosen->getEditorView()->scrollToItem(note);
    chosen->showWindow();
}

// The note editor as the target of a sound file dragged from the file
// browser or another program: the picture of the drop on the pitch plane
// while the drag moves, and the file's notes (detected when it has none)
// put into the current melody at the snapped time on the drop.
#include "Common/UserInterface/SVEditorView.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVRawNote.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVFormatterReading.h"
#include "Common/UserInterface/SVMidiInfoDictionary.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNProgressPanel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Turns a dragged file into a movable picture and then into notes, with _drop as the state that
// the drag callbacks share. The first draggingUpdated of a drag, which draggingEntered also calls,
// reads the file, fills _drop and has makeDropFeedback draw the image; later moves only shift its
// rectangle. A highlight wider than zero stands for an accepted file: performDragOperation refuses
// a file without it, and drawOverlaysInRect paints only with it. performDragOperation still takes
// the range and the note flag from _drop, so clearing is left to draggingExited,
// concludeDragOperation and the refusals in draggingUpdated.
constexpr const char* kPathType = "GNPosixPathPboardType";
constexpr const char* kTimeRangeType = "SVTimeRangePBoardType";
// Drop pictures are at most this wide.
constexpr float kMostPictureWidth = 1000.0f;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Null when there is no pasteboard or the object under this type is no file path. The callers take
// null as a drag that is not theirs and hand it to SVDazuView.
GNFilePath* draggedPath(GNDraggingInfo* info)
{
    GNPasteboard* pasteboard = info ? info->getDraggingPasteboard() : nullptr;
    return pasteboard ? dynamic_cast<GNFilePath*>(pasteboard->getObject(str(kPathType))) : nullptr;
}

GNString* draggedRangeText(GNDraggingInfo* info)
{
    GNPasteboard* pasteboard = info ? info->getDraggingPasteboard() : nullptr;
    return pasteboard ? dynamic_cast<GNString*>(pasteboard->getObject(str(kTimeRangeType))) : nullptr;
}

// The cast is unchecked: the list must hold only SVRawNote objects and the index must be in range.
SVRawNote* rawNoteAt(GNList* notes, int32_t index)
{
    return static_cast<SVRawNote*>(notes->getObjectAtIndex(index));
}

GNList* storedNotesOf(GNDictionary* info)
{
    if (!SVGetMidiInfoHasNotes(info))
        return nullptr;
    auto* notes = dynamic_cast<GNList*>(info->getObjectForKey(str("notes")));
    // An empty list counts as no notes, so callers may read element 0 of the result, and such a
    // file goes the way of one that needs detection.
    return notes && notes->getCount() > 0 ? notes : nullptr;
}

// The sound file, or null when it cannot be read as one.
GNSoundFile* openedSoundFile(GNFilePath* path)
{
    // An exception while opening and a sample rate of 0 both end as null, so callers have a single
    // failure to test for.
    GNSoundFile* file = nullptr;
    GN_DURING
        file = path ? GNSoundFile::createForReadingAtPath(path) : nullptr;
    GN_HANDLER
        file = nullptr;
    GN_ENDHANDLER
    return file && file->getSampleRate() > 0 ? file : nullptr;
}

} // namespace

bool SVEditorView::acceptsFileDrops()
{
    return true;
}

bool SVEditorView::acceptsAudioDrops()
{
    // With false here, draggingUpdated would still take files that carry notes but refuse those
    // whose notes must be detected first.
    return true;
}

void SVEditorView::clearDrop()
{
    // The old rectangle is marked for redraw before the reset, which forgets where the picture
    // was. The reset also brings the highlight width back to 0, so the next draggingUpdated reads
    // its file afresh.
    if (_drop.highlight.size.width > 0)
        setNeedsDisplayInRect(_drop.highlight);
    _drop = DropState {};
    setDragOffsets(0, 0, 0);
}

int32_t SVEditorView::draggingEntered(GNDraggingInfo* info)
{
    if (!acceptsFileDrops() || !draggedPath(info))
        return SVDazuView::draggingEntered(info);
    // A drag from another program that comes to rest where it enters moves
    // no further: the picture shows from the entering point on.
    return draggingUpdated(info);
}

int32_t SVEditorView::draggingUpdated(GNDraggingInfo* info)
{
    GNFilePath* path = draggedPath(info);
    if (!path)
        return SVDazuView::draggingUpdated(info);
    // The dragging location is converted to this view's coordinates, which getInsertionRect and
    // the highlight use.
    const GNPoint location = convertPointFromView(info->getDraggingLocation(), nullptr);
    GNRect feedback = _drop.highlight;
    if (feedback.size.width <= 0) {
        // The file is read once a drag; later moves only move the picture.
        SVArrangement* arrangement = getArrangement();
        if (!arrangement || !acceptsFileDrops())
            return GNDragOperationNone;
        GNDictionary* midi = SVGetMidiInfoForPath(path->getPosixPath(), nullptr, nullptr);
        GNList* stored = storedNotesOf(midi);
        // These fields are set before the file is accepted because makeDropFeedback reads them.
        // Each refusal below goes through clearDrop, so none of them outlives a refused file.
        _drop.path = path;
        _drop.midiInfo = midi;
        _drop.carriesNotes = stored != nullptr;
        // A start of -1 with length 0 means that no range was dragged. performDragOperation then
        // finds the length below its threshold and takes the whole file.
        _drop.rangeStart = -1;
        _drop.rangeLength = 0;
        GNSoundFile* file = openedSoundFile(path);
        if (!file || (!stored && !acceptsAudioDrops())) {
            clearDrop();
            return GNDragOperationNone;
        }
        double start = 0;
        double length = 0;
        // The range is read into locals, so text that cannot be read leaves the "no range" values
        // in _drop as they are.
        if (SVReadSoundFileRegionText(draggedRangeText(info), file->getDuration(), &start, &length)) {
            _drop.rangeStart = start;
            _drop.rangeLength = length;
        }
        GNList* notes = nullptr;
        DragOffsets offsets {};
        if (stored) {
            notes = getDraggedNotes(stored, _drop.rangeStart, _drop.rangeLength, SVGetMidiInfoTimeOffset(midi));
            // A file can have notes while the dragged range covers none of them. There is nothing
            // to insert then, and makeDropFeedback relies on at least one note in a list it is
            // given.
            if (notes->getCount() == 0) {
                clearDrop();
                return GNDragOperationNone;
            }
            if (usesBeatSnap() || usesNoteAdaption()) {
                SVRawNote* first = rawNoteAt(notes, 0);
                const double quarters = first->getStartQuarters();
                auto* signatures = dynamic_cast<GNList*>(midi->getObjectForKey(str("timeSignatures")));
                const int32_t snap = getSnapQuanta();
                // Bar start and bar length are looked up only when the snap value is -1; for other
                // values getDragOffsets gets 0 for both.
                const double barStart = snap == -1 && signatures ? getBarStartInQuarters(quarters, signatures) : 0;
                const int32_t bar = snap == -1 ? arrangement->getTimeTrack()->getQuantaPerBarAtTime(
                                                     SVGetMidiInfoSecondsForBeat(midi, quarters))
                                               : 0;
                offsets = getDragOffsets(quarters, first->getStartSeconds(), snap, bar, barStart,
                    SVGetMidiInfoTempoAtTime(midi, quarters));
            }
        }
        setDragOffsets(offsets.quanta, offsets.seconds, _drop.carriesNotes ? 1 : 0);
        // For a file without stored notes the list is still null here, which makes
        // makeDropFeedback draw a plain waveform band.
        feedback = makeDropFeedback(file, notes, info);
    }
    const GNRect highlight = getInsertionRect(feedback, location);
    // An empty rectangle from makeDropFeedback arrives here with its size unchanged, so a picture
    // that could not be made ends as a refused drag.
    if (highlight.size.width <= 0 || highlight.size.height <= 0) {
        clearDrop();
        return GNDragOperationNone;
    }
    // Moves that snap to the same time give an equal rectangle and cause no redraw. Otherwise both
    // the old and the new place are marked, or the picture would leave a trace behind.
    if (!GNEqualRects(highlight, _drop.highlight)) {
        if (_drop.highlight.size.width > 0)
            setNeedsDisplayInRect(_drop.highlight);
        _drop.highlight = highlight;
        setNeedsDisplayInRect(highlight);
    }
    return info->getDraggingSourceOperationMask();
}

void SVEditorView::draggingExited(GNDraggingInfo* info)
{
    clearDrop();
    SVDazuView::draggingExited(info);
}

bool SVEditorView::prepareForDragOperation(GNDraggingInfo* info)
{
    return draggedPath(info) != nullptr || SVDazuView::prepareForDragOperation(info);
}

void SVEditorView::concludeDragOperation(GNDraggingInfo*)
{
    // The drop has been performed by now, so its range and note flag are no longer needed.
    clearDrop();
}

GNRect SVEditorView::getInsertionRect(GNRect feedback, GNPoint location)
{
    // Only x follows the pointer; height and vertical place stay as first drawn, since the notes
    // keep their pitch rows. With a snapped time of 2 s, 100 pixels per second and an origin of
    // 40, x is 240. performDragOperation inserts at the same snapped time, so the left edge marks
    // the insertion.
    feedback.origin.x = getSnappedTimeForX(location.x) * getPixelsPerSecond() + getRepOrigin().x;
    return feedback;
}

SVMelody* SVEditorView::getDropTargetMelody(GNPoint)
{
    // The location plays no part here. The result may be null, which performDragOperation answers
    // with false.
    return getCurrentMelody();
}

bool SVEditorView::performDragOperation(GNDraggingInfo* info)
{
    GNRef<GNFilePath> path = draggedPath(info);
    // A path without a highlight means that draggingUpdated did not accept the file, so the drop
    // fails here. Only drags without a path go on to the base class.
    if (!path || _drop.highlight.size.width <= 0)
        return path ? false : SVDazuView::performDragOperation(info);
    const GNPoint location = convertPointFromView(info->getDraggingLocation(), nullptr);
    const double time = getSnappedTimeForX(location.x);
    SVMelody* melody = getDropTargetMelody(location);
    const bool carriesNotes = _drop.carriesNotes;
    double start = _drop.rangeStart;
    double length = _drop.rangeLength;
    if (!melody)
        return false;
    // One threshold for what is dragged and what drops, so that the picture
    // shows what the drop inserts.
    if (!(length >= kLeastDraggedRange)) {
        // The negated comparison above also catches a length that is not a number. Without a
        // dragged range, start -1 and length 0 become 0 and the full duration.
        GNSoundFile* file = openedSoundFile(path);
        if (!file)
            return false;
        start = 0;
        length = file->getDuration();
    }
    start = std::max(0.0, start);
    const int32_t grid = allowsSnapping() ? getEffectiveSnapQuanta() : 0;
    const bool atScorePosition = usesNoteAdaption();
    GNList* inserted = nullptr;
    if (carriesNotes) {
        inserted = SVMelody::insertSoundFileNotesAtTime(melody, path, time, length, start, grid, true, atScorePosition);
    } else {
        // Detection takes a while: the shared panel says so meanwhile.
        GNProgressPanel* panel = GNProgressPanel::getSharedProgressPanel();
        // Nothing below asks whether the user cancelled, so the panel offers no button for it.
        panel->setShowsCancelButton(false);
        panel->setTitle(GNGetLocalizedString("Detecting", "EditorWindow"));
        panel->setMessage(GNGetLocalizedString("Detecting Audio File", "EditorWindow"));
        panel->setProgress(0);
        panel->beginProgress();
        GN_DURING
            inserted = SVMelody::insertSoundFileNotesAtTime(melody, path, time, length, start, grid, false, atScorePosition);
        // A failed detection becomes a null list, so control still reaches the code that ends the
        // panel before the method returns false.
        GN_HANDLER
            inserted = nullptr;
            GNLog("The dropped file could not be inserted: %s",
                localException->getReason() ? localException->getReason()->getCString() : "");
        GN_ENDHANDLER
        if (panel->isVisible() && !panel->isClosing())
            panel->endProgress(0);
    }
    // Leaving here keeps a file that gave no notes out of the recent files.
    if (!inserted || inserted->getCount() == 0)
        return false;
    if (GNApplication* application = GNApplication::getApplication())
        application->addRecentFile(path);
    // Only notes that came with the file are adapted, in line with the pitch text in the picture,
    // which also depends on carriesNotes.
    if (carriesNotes)
        adaptPastedNotesToToneScale(inserted, melody);
    setNeedsDisplay();
    return true;
}

// Works out the rectangle in view coordinates, draws an image of the same size and stores it in
// _drop.image. _drop must already hold the file's info, range and note flag. An empty rectangle
// means that there is no picture.
GNRect SVEditorView::makeDropFeedback(GNSoundFile* file, GNList* notes, GNDraggingInfo* info)
{
    SVArrangement* arrangement = getArrangement();
    if (!file || !arrangement || !_drop.midiInfo)
        return GNRect {};
    const GNPoint drop = convertPointFromView(info->getDraggingLocation(), nullptr);
    const float pixelsPerSecond = getPixelsPerSecond();
    const double offset = SVGetMidiInfoTimeOffset(_drop.midiInfo);
    double factor = 1;
    double start = 0;
    float x = getSnappedTimeForX(drop.x) * pixelsPerSecond + getRepOrigin().x;
    float width = 0;
    float top = 0;
    float height = 0;
    float scale = 0;
    float centre = 0;
    // The rows the waveform follows: the notes' keys from the highest down.
    int32_t highest = 0;
    float row = _pixelsPerCent * 100;
    bool follows = false;
    const bool adaptsTempo = notes && usesNoteAdaption();
    const GNRect visible = getVisibleRect();
    if (!notes) {
        double length = file->getDuration();
        if (_drop.rangeLength > 0) {
            start = _drop.rangeStart;
            length = _drop.rangeLength;
        }
        width = pixelsPerSecond * float(length);
        // Without notes there is no pitch to show, so the waveform gets a band four semitone rows
        // high in the middle of the visible area.
        height = _pixelsPerCent * 400;
        top = visible.origin.y + (visible.size.height - height) / 2;
        scale = 0.95f * height / 2;
        centre = height / 2;
    } else {
        SVRawNote* first = rawNoteAt(notes, 0);
        SVRawNote* last = rawNoteAt(notes, notes->getCount() - 1);
        // The width comes from the first and last list entries, so it relies on the notes being in
        // time order.
        const double lastEnd = last->getStartSeconds() + last->getLengthSeconds();
        if (adaptsTempo) {
            const double t = (drop.x - getRepOrigin().x) / pixelsPerSecond;
            const double fileTempo = SVGetMidiInfoTempoAtTime(_drop.midiInfo, first->getStartQuarters());
            // The factor says how many file seconds pass in one second of the arrangement. A file
            // at 60 dropped where the tempo is 120 gives 2, so 4 s of notes at 100 pixels per
            // second take 200 pixels.
            if (fileTempo > 0)
                factor = arrangement->getTimeTrack()->getTempoAtTime(t) / fileTempo;
        }
        // The width is divided by this factor, so zero, infinite and undefined values fall back to
        // the original tempo.
        if (!(factor > 0) || !std::isfinite(factor))
            factor = 1;
        start = first->getStartSeconds();
        width = pixelsPerSecond * float((lastEnd - first->getStartSeconds()) / factor);
        highest = first->getKey();
        int32_t lowest = highest;
        for (int32_t i = 1; i < notes->getCount(); ++i) {
            highest = std::max(highest, rawNoteAt(notes, i)->getKey());
            lowest = std::min(lowest, rawNoteAt(notes, i)->getKey());
        }
        // Each key's row is centred on its pitch, hence the extra half row above the highest. With
        // rows of 20 pixels and keys 60 to 64, the height is 100, and a first note of key 62 has
        // its centre at 50.
        top = getPitchOriginY() - row * (float(highest) + 0.5f);
        height = row * float(highest - lowest + 1);
        scale = _pixelsPerCent * _amplitudeScale * 0.25f;
        centre = (float(highest - first->getKey()) + 0.5f) * row;
        follows = notes->getCount() >= 2;
        // Notes within one or two rows would give a very flat picture, so it grows to three rows
        // around the same middle.
        if (height < _pixelsPerCent * 300) {
            const float middle = top + height / 2;
            height = _pixelsPerCent * 300;
            top = middle - height / 2;
            centre += height / 2 - row * float(highest - lowest + 1) / 2;
        }
        // With a single key there are no rows to follow, so the waveform stays in the middle and
        // uses nearly the full height.
        if (highest == lowest) {
            follows = false;
            scale = 0.95f * height / 2;
            centre = height / 2;
        }
    }
    // A longer drop is cut, not squeezed: at 100 pixels per second the picture shows the first ten
    // seconds.
    width = std::clamp(std::ceil(width), 1.0f, kMostPictureWidth);
    height = std::max(1.0f, std::ceil(height));
    _drop.image = GNImage::getImageWithSize(GNSize { width, height });
    if (!_drop.image)
        return GNRect {};
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    // No return stands between here and unlockFocus, so the two calls stay paired; a new early
    // exit would have to keep that.
    _drop.image->lockFocus();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    context->setColor(look->getWhiteColor());
    context->fillRect(0, 0, width, height);
    context->setColor(look->getDarkGrayColor());
    context->setLineWidth(1);
    // Each column reads only its own samples.
    const double sampleRate = file->getSampleRate();
    // At 44100 samples and 100 pixels per second a column reads 441 samples. The minimum of 1
    // matters at a zoom with more pixels than samples per second, where the division gives 0.
    const int32_t perColumn = std::max(1, int32_t(sampleRate / pixelsPerSecond));
    std::vector<float> samples(static_cast<size_t>(perColumn));
    // The centre is already set for note 0, so the search starts at the second note. It only moves
    // forward, as the time grows from column to column.
    int32_t next = follows ? 1 : 0;
    for (int32_t column = 0; float(column) < width; ++column) {
        const double time = column / pixelsPerSecond * factor + start;
        while (follows && next < notes->getCount() && rawNoteAt(notes, next)->getStartSeconds() <= time) {
            centre = (float(highest - rawNoteAt(notes, next)->getKey()) + 0.5f) * row;
            ++next;
        }
        // The time is on the notes' clock, and the offset turns it into a place in the sound: a
        // note at 1 s with an offset of 0.5 s starts at sample 66150 at 44100. A column whose
        // samples cannot be read stays blank.
        if (!file->getSamplesOfChannel(samples.data(), 0, int64_t((time + offset) * sampleRate), perColumn))
            continue;
        float peak = 0;
        for (float sample : samples)
            peak = std::max(peak, std::fabs(sample));
        context->drawLine(float(column), centre - peak * scale, float(column), centre + peak * scale);
    }
    context->setFont(GNFont::getSystemFont());
    const bool adaptsScale = _drop.carriesNotes && isPitchSnapToScale();
    // Red marks what the drop will change and blue what it keeps, here for the tempo and below for
    // the pitch.
    context->setColor(adaptsTempo ? GNColor::getColorWithRGB(1, 0, 0) : GNColor::getColorWithRGB(0, 0, 1));
    context->drawStringAtPoint(
        GNGetLocalizedString(adaptsTempo ? "Adapting Tempo" : "Using Original Tempo", "EditorWindow"), 10, 15);
    GNString* pitchText = GNGetLocalizedString("Using Original Pitch", "EditorWindow");
    if (adaptsScale && _toneScale) {
        GNString* name = _toneScale->getNoteNameForPitchClass(_toneScale->getKeyBaseNote(), false);
        if (_toneScale->isMinor())
            name = GNString::createWithFormat("%@m", name ? name : str(""));
        pitchText = GNString::createWithFormatString(GNGetLocalizedString("Adapting to Tone Scale %@", "EditorWindow"), name);
    }
    context->setColor(adaptsScale ? GNColor::getColorWithRGB(1, 0, 0) : GNColor::getColorWithRGB(0, 0, 1));
    context->drawStringAtPoint(pitchText, 10, 27);
    _drop.image->unlockFocus();
    return GNRect { { x, top }, { width, height } };
}

void SVEditorView::drawOverlaysInRect(GNRect rect)
{
    // The base view draws first, so that the picture lies on top of its overlays.
    SVDazuView::drawOverlaysInRect(rect);
    if (_drop.image && _drop.highlight.size.width > 0 && GNIntersectsRect(rect, _drop.highlight))
        _drop.image->drawAtPoint(_drop.highlight.origin);
}

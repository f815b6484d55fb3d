// The arrangement view's feedback while a sound file (or a region of one)
// is dragged over it: the drop image with the file's notes or its waveform,
// the insertion rectangle and the melody that receives the drop.
#include "Common/UserInterface/SVArrangementView.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVRawNote.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVArrangementNoteRep.h"
#include "Common/UserInterface/SVFormatterReading.h"
#include "Common/UserInterface/SVMidiInfoDictionary.h"

#include "Common/Model/SVMelody.h"

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNPasteboard.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Drop images are at most this wide.
constexpr float kMostDropImageWidth = 1000.0f;
constexpr float kHeightWithoutRow = 100.0f;
constexpr const char* kPathType = "GNPosixPathPboardType";
constexpr const char* kTimeRangeType = "SVTimeRangePBoardType";

// The cast is unchecked, so the list may hold nothing but raw notes, and the index must lie inside
// it.
SVRawNote* rawNoteAt(GNList* notes, int32_t index)
{
    return static_cast<SVRawNote*>(notes->getObjectAtIndex(index));
}

// An entry that is missing, of another type or empty comes back as null. A non-null result
// therefore has at least one note, which lets the callers read index 0 and the last index without
// asking again.
GNList* notesOf(SVMidiInfoDictionary* info)
{
    if (!SVGetMidiInfoHasNotes(info))
        return nullptr;
    auto* notes = dynamic_cast<GNList*>(info->getObjectForKey(GNString::createWithCString("notes")));
    return notes && notes->getCount() > 0 ? notes : nullptr;
}

} // namespace

SVMelody* SVArrangementView::getDropTargetMelody(GNPoint dropPoint)
{
    SVTrack* track = getRowAtY(dropPoint.y);
    return track ? track->getMelody() : nullptr;
}

// The rect keeps its width, since only its place and height depend on the row. A y exactly on a
// row's border counts as outside the rows and leaves the rect untouched.
GNRect SVArrangementView::getInsertionRect(GNRect rect, GNPoint dropPoint)
{
    SVTrack* track = getRowAtY(dropPoint.y);
    if (!track)
        return rect;
    // The top is set first because the height on the next line is measured from it.
    rect.origin.y = float(getRowTop(track, false));
    rect.size.height = float(getRowBottom(track)) - rect.origin.y;
    rect.origin.x = getSnappedXForX(dropPoint.x);
    return rect;
}

GNRect SVArrangementView::createDropImage(GNSoundFile* file, SVMidiInfoDictionary* info, GNPoint dropPoint,
    GNString* regionText)
{
    // An early return leaves any earlier _dropImage in place; draggingUpdated takes the empty rect
    // as its sign to clear it.
    if (!file || !_arrangement || !info)
        return GNRect {};
    const float pixelsPerSecond = getPixelsPerSecond();
    GNList* notes = notesOf(info);
    // Without notes there is nothing to adapt, so such a file is drawn at its own tempo even while
    // time snap is on.
    const bool adaptsTempo = notes && usesTimeSnap();
    // What the image shows of the file: from drawStart, `duration` seconds
    // of the view's time, the file's time stretched by r.
    double duration = 0;
    double drawStart = 0;
    double threshold = 0;
    double r = 1;
    if (notes) {
        SVRawNote* first = rawNoteAt(notes, 0);
        SVRawNote* last = rawNoteAt(notes, notes->getCount() - 1);
        // The end comes from the last note in list order, so the list has to be sorted by time for
        // the image to cover all the notes.
        const double lastEnd = last->getThirdStartSeconds() + last->getThirdLengthSeconds();
        if (adaptsTempo) {
            // The tempo is looked up at the unsnapped time under the mouse, though the image
            // itself is placed at the snapped x.
            const double t0 = (dropPoint.x - getTimeOriginX()) / pixelsPerSecond;
            const double fileTempo = SVGetMidiInfoTempoAtTime(info, first->getStartQuarters());
            // A file tempo of 0 would divide by zero, so r then stays 1. With 120 in the
            // arrangement and 60 in the file r is 2, and 4 seconds of the file take up 2 seconds
            // of the view.
            if (fileTempo > 0)
                r = _arrangement->getTimeTrack()->getTempoAtTime(t0) / fileTempo;
            duration = (lastEnd - first->getStartSeconds()) / r;
            drawStart = first->getStartSeconds();
            threshold = first->getThirdStartSeconds();
        } else {
            duration = lastEnd - first->getSecondStartSeconds();
            drawStart = first->getSecondStartSeconds();
        }
    } else {
        duration = file->getDuration();
        double start = 0;
        double length = 0;
        // The region is read into locals, so a text that cannot be used leaves drawStart at 0 and
        // the duration at the whole file.
        if (regionText && SVReadSoundFileRegionText(regionText, duration, &start, &length)) {
            drawStart = start;
            duration = length;
        }
    }
    // At 100 pixels per second 3.214 seconds give 322 pixels, while 20 seconds would give 2000 and
    // are cut to 1000. The scale stays the same, so a long file loses its end rather than being
    // squeezed.
    const float width = std::min(kMostDropImageWidth, std::ceil(float(std::max(0.0, duration)) * pixelsPerSecond));
    SVTrack* row = getRowAtY(dropPoint.y);
    const float top = row ? float(getRowTop(row, false)) : dropPoint.y;
    const float height = row ? float(getRowBottom(row)) - top : kHeightWithoutRow;
    // The width is at least 1, so a file of no duration still gets an image with a column in it.
    const GNRect frame { { getSnappedXForX(dropPoint.x), top }, { std::max(1.0f, width), height } };
    // The image must be stored before drawDropImage runs, because that method takes its size from
    // _dropImage and draws into it.
    _dropImage = GNImage::getImageWithSize(frame.size);
    drawDropImage(file, notes, drawStart, threshold, r, SVGetMidiInfoTimeOffset(info), adaptsTempo);
    return frame;
}

void SVArrangementView::drawDropImage(GNSoundFile* file, GNList* notes, double drawStart, double threshold, double r,
    double timeOffset, bool adaptsTempo)
{
    const GNSize size = _dropImage->getSize();
    const float pixelsPerSecond = getPixelsPerSecond();
    // Where the waveform's line lies and how far it swings.
    float line = size.height / 2;
    float amplitudeScale = 0.95f * size.height / 2;
    float topPitch = 0;
    float pixelsPerSemitone = 0;
    if (notes) {
        int32_t highest = rawNoteAt(notes, 0)->getKey();
        int32_t lowest = highest;
        for (int32_t i = 1; i < notes->getCount(); ++i) {
            highest = std::max(highest, rawNoteAt(notes, i)->getKey());
            lowest = std::min(lowest, rawNoteAt(notes, i)->getKey());
        }
        // The height spans at least 24 and at most 48 semitones, centred between the extremes. For
        // keys 60 to 64 in a row 96 pixels high the range is 24, the top pitch 12 + 62 = 74 and a
        // semitone 4 pixels, so key 60 lies at y 56 and its waveform swings up to 12 pixels either
        // way at full level.
        const int32_t range = std::clamp(highest - lowest, 24, 48);
        topPitch = float(range / 2 + (highest + lowest) / 2);
        pixelsPerSemitone = size.height / float(range);
        line = (topPitch - float(rawNoteAt(notes, 0)->getKey())) * pixelsPerSemitone;
        amplitudeScale = 3 * pixelsPerSemitone;
    }
    const double sampleRate = file->getSampleRate();
    // One column reads the samples of one pixel at the file's own speed, for example 441 at 44100
    // Hz and 100 pixels per second. The stretch r moves the place that is read, not the number of
    // samples.
    const int32_t samplesPerColumn = std::max(1, int32_t(sampleRate / pixelsPerSecond));
    // There is at least one channel, so channels[0] exists. The pointers gathered below point into
    // these vectors, which must not be resized until the reading is done.
    std::vector<std::vector<float>> channels(size_t(std::max(1, file->getChannelCount())),
        std::vector<float>(size_t(samplesPerColumn)));
    std::vector<float*> buffers;
    for (auto& channel : channels)
        buffers.push_back(channel.data());
    // Focus has to be locked before the current context is fetched, so that the drawing lands in
    // the image, and the unlock at the end must be reached on every path.
    _dropImage->lockFocus();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    context->setLineWidth(1);
    context->setColor(GNColor::getColorWithRGB(0.2f, 0.2f, 0.2f));
    // The first note already set the line, so the search starts with the second. It only moves
    // forward, which relies on the notes being in order of their start.
    int32_t next = 1;
    for (int32_t column = 0; float(column) < size.width; ++column) {
        // Column 200 at 100 pixels per second, with r 2 and drawStart 1, shows the file at 200 /
        // 100 * 2 + 1 = 5 seconds.
        const double fileTime = column / pixelsPerSecond * r + drawStart;
        // With tempo adaption the columns before the first note's third start stay blank;
        // otherwise the threshold is 0.
        if (fileTime < threshold)
            continue;
        // The pitch line follows the notes as the file reaches them.
        while (notes && next < notes->getCount() && fileTime >= rawNoteAt(notes, next)->getThirdStartSeconds()) {
            // Several notes may start within one column; the loop passes them all and the last one
            // decides the line.
            line = (topPitch - float(rawNoteAt(notes, next)->getKey())) * pixelsPerSemitone;
            ++next;
        }
        // The offset turns note time into a position in the file. A range that cannot be read
        // leaves its column empty and the drawing goes on.
        if (!file->readSamplesForRange(buffers.data(), int64_t((fileTime + timeOffset) * sampleRate),
                samplesPerColumn))
            continue;
        // Only the first channel is measured. Its peak is drawn equally far above and below the
        // line.
        float loudest = 0;
        for (float sample : channels[0])
            loudest = std::max(loudest, std::fabs(sample));
        context->drawLine(float(column), line - loudest * amplitudeScale, float(column),
            line + loudest * amplitudeScale);
    }
    // The texts in the default font: a context starts without one and
    // draws no text.
    context->setFont(GNFont::getSystemFont());
    context->setColor(adaptsTempo ? GNColor::getColorWithRGB(1, 0, 0) : GNColor::getColorWithRGB(0, 0, 1));
    context->drawStringAtPoint(
        GNGetLocalizedString(adaptsTempo ? "Adapting Tempo" : "Using Original Tempo", "ArrangementWindow"), 10, 15);
    context->setColor(GNColor::getColorWithRGB(0, 0, 1));
    context->drawStringAtPoint(GNGetLocalizedString("Using Original Pitch", "ArrangementWindow"), 10, 27);
    _dropImage->unlockFocus();
}

// --- Dragging ------------------------------------------------------------------------------

GNFilePath* SVArrangementView::getDraggedSoundFilePath(GNDraggingInfo* info)
{
    // A null info or pasteboard, or an object of another type, gives null, which the callers treat
    // as a drag without a sound file.
    GNPasteboard* pasteboard = info ? info->getDraggingPasteboard() : nullptr;
    return pasteboard ? dynamic_cast<GNFilePath*>(pasteboard->getObject(GNString::createWithCString(kPathType)))
                      : nullptr;
}

GNString* SVArrangementView::getDraggedRegionText(GNDraggingInfo* info)
{
    // Unlike the path lookup, this needs an info with a pasteboard, so it is called only after a
    // path was found there.
    GNPasteboard* pasteboard = info->getDraggingPasteboard();
    return dynamic_cast<GNString*>(pasteboard->getObject(GNString::createWithCString(kTimeRangeType)));
}

int32_t SVArrangementView::draggingEntered(GNDraggingInfo* info)
{
    return draggingUpdated(info);
}

int32_t SVArrangementView::draggingUpdated(GNDraggingInfo* info)
{
    GNFilePath* path = getDraggedSoundFilePath(info);
    if (!path || !_arrangement) {
        // Feedback from an earlier move must not stay on screen once the drag carries nothing
        // usable.
        clearDropFeedback();
        return GNDragOperationNone;
    }
    const GNPoint at = convertPointFromView(info->getDraggingLocation(), nullptr);
    // The old place is kept because _dropRect is overwritten below, and both places have to be
    // redrawn when the image moves.
    const GNRect before = _dropRect;
    // The file is read and its image made once a drag; later moves only
    // move the image from row to row.
    if (!_dropImage || !_draggedPath || !_draggedPath->getPosixPath()->isEqual(path->getPosixPath())) {
        _draggedPath = path;
        _draggedFile = GNSoundFile::createForReadingAtPath(path);
        _dropRect = _draggedFile ? createDropImage(_draggedFile,
                                       SVGetMidiInfoForPath(path->getPosixPath(), nullptr, nullptr), at,
                                       getDraggedRegionText(info))
                                 : GNRect {};
    } else {
        // Outside the rows this returns the rect unchanged, so the image rests where it last was
        // until the mouse reaches a row again.
        _dropRect = getInsertionRect(_dropRect, at);
    }
    setNeedsDisplayInRect(before);
    setNeedsDisplayInRect(_dropRect);
    // No file or no image could be made. Clearing also forgets the path, so the next move tries
    // the file afresh.
    if (GNIsEmptyRect(_dropRect)) {
        clearDropFeedback();
        return GNDragOperationNone;
    }
    return GNDragOperationCopy;
}

void SVArrangementView::draggingExited(GNDraggingInfo*)
{
    clearDropFeedback();
}

void SVArrangementView::clearDropFeedback()
{
    // The redraw is requested before the rect is emptied, since afterwards the area the image
    // covered would be unknown.
    setNeedsDisplayInRect(_dropRect);
    _dropRect = GNRect {};
    _dropImage.reset();
    _draggedFile.reset();
    _draggedPath.reset();
}

bool SVArrangementView::performDragOperation(GNDraggingInfo* info)
{
    GNFilePath* path = getDraggedSoundFilePath(info);
    const GNPoint at = convertPointFromView(info->getDraggingLocation(), nullptr);
    SVMelody* melody = getDropTargetMelody(at);
    // The file is opened anew here because clearDropFeedback, called next, lets go of the one kept
    // for the drag.
    GNSoundFile* file = path ? GNSoundFile::createForReadingAtPath(path) : nullptr;
    clearDropFeedback();
    if (!melody || !file)
        return false;
    double start = 0;
    double length = 0;
    GNString* region = getDraggedRegionText(info);
    if (!region || !SVReadSoundFileRegionText(region, file->getDuration(), &start, &length)) {
        // Both values are set again, so whatever a failed reading may have left in them is not
        // used.
        start = 0;
        length = file->getDuration();
    }
    // The time is the snapped one under the mouse, matching where the drop image stood. A snap
    // quanta of 0 is passed while the view does not allow snapping.
    GNList* inserted = SVMelody::insertSoundFileNotesAtTime(melody, path, getSnappedTimeForX(at.x), length, start,
        allowsSnapping() ? getEffectiveSnapQuanta() : 0, false, usesTimeSnap());
    if (!inserted)
        return false;
    // The row that received the notes becomes the current one, but only after the insertion
    // succeeded.
    setCurrentMelody(melody);
    setNeedsDisplay();
    return true;
}

void SVArrangementView::drawOverlaysInRect(GNRect rect)
{
    SVDazuView::drawOverlaysInRect(rect);
    // A pressed note dragged, drawn where the mouse takes it.
    const GNRect dragged = getNoteDragRect();
    // A non-empty drag rect has to mean that _hitNote is still alive, because it is used here
    // without another check.
    if (!GNIsEmptyRect(dragged) && GNIntersectsRect(rect, dragged))
        _hitNote->drawOverlayAt(_hitNote->getFrame().origin.x + _noteDragOffset.x,
            _hitNote->getFrame().origin.y + _noteDragOffset.y);
    if (_dropImage && !GNIsEmptyRect(_dropRect) && GNIntersectsRect(rect, _dropRect))
        _dropImage->drawAtPoint(_dropRect.origin);
}

/*
 * Draws a sound file as a waveform, alone or combined with a staff and notes, and turns mouse
 * presses into time selections, play requests and drags. drawRect paints background, selection or
 * cursor, then lays an image over them that comes from a process-wide cache; on a miss the image
 * is rendered at once or queued and rendered from a timer, one per tick. Display mode 0 is the
 * plain waveform, and files without notes fall back to it. Pixel positions count from the time
 * offset of the notes, so the offset is added to reach a time in the recording and subtracted to
 * get back. The caches, the queue and its timer are shared by all views without locking.
 */
#include "Common/UserInterface/SVSoundFileOverView.h"

#include "Common/Model/RKPosValue2.h"
#include "Common/Model/SVRawNote.h"
#include "Common/UserInterface/SVMidiInfoDictionary.h"
#include "Common/UserInterface/SVScoreNoteEngraving.h"
#include "Common/UserInterface/SVScoreNoteImages.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTask.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNTimer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

GN_DEFINE_CLASS(SVSoundFileOverView, GNView)
{
    declaration.attribute("_displayMode", &SVSoundFileOverView::_displayMode)
        .attribute("_pixelsPerSecond", &SVSoundFileOverView::_pixelsPerSecond)
        .attribute("_selectedTimeRange.location", &SVSoundFileOverView::_selectedTimeLocation)
        .attribute("_selectedTimeRange.length", &SVSoundFileOverView::_selectedTimeLength)
        .attribute("_selectedPixelRange.location", &SVSoundFileOverView::_selectedPixelLocation)
        .attribute("_selectedPixelRange.length", &SVSoundFileOverView::_selectedPixelLength)
        .attribute("_playCursorLocation", &SVSoundFileOverView::_playCursorLocation)
        .attribute("_backgroundColor", &SVSoundFileOverView::_backgroundColor, "GNColor")
        .attribute("_foregroundColor", &SVSoundFileOverView::_foregroundColor, "GNColor")
        .attribute("_selectionBackgroundColor", &SVSoundFileOverView::_selectionBackgroundColor, "GNColor")
        .attribute("_selectionForegroundColor", &SVSoundFileOverView::_selectionForegroundColor, "GNColor")
        .attribute("_cursorColor", &SVSoundFileOverView::_cursorColor, "GNColor")
        .attribute("_waveformOverViewColor", &SVSoundFileOverView::_waveformOverViewColor, "GNColor")
        .attribute("_waveformSplitFrontColor", &SVSoundFileOverView::_waveformSplitFrontColor, "GNColor")
        .attribute("_waveformSplitBackColor", &SVSoundFileOverView::_waveformSplitBackColor, "GNColor")
        .attribute("_staffColor", &SVSoundFileOverView::_staffColor, "GNColor")
        .attribute("_barlineColor", &SVSoundFileOverView::_barlineColor, "GNColor")
        .attribute("_pixelsPerThird", &SVSoundFileOverView::_pixelsPerThird)
        .attribute("_drawsBackground", &SVSoundFileOverView::_drawsBackground)
        .attribute("_drawsForeground", &SVSoundFileOverView::_drawsForeground);
}

namespace {

// Control type of a text field in the look's colour calls.
constexpr int32_t kTextFieldControlType = 17;
// Room after the last note for its glyphs, in pixels.
constexpr float kGlyphRoom = 20.0f;
// A score glyph starts this many pixels after its note's start and spans
// this many.
constexpr float kGlyphOffset = 3.0f;
constexpr float kGlyphSpan = 7.0f;
// The anchor of a note's score glyph stands this far right of its start.
constexpr float kNoteGlyphX = 5.0f;
// Pixels the pointer moves before a press becomes a drag.
constexpr float kDragDistance = 4.0f;
// Stands in for the rate of a file that cannot be read, so that dividing by the sample rate stays
// possible.
constexpr double kDefaultSampleRate = 44100.0;
constexpr double kQueueInterval = 0.01;
// The largest offscreen image the framework makes.
constexpr float kLargestImageWidth = 10000.0f;
constexpr float kLargestImageHeight = 5000.0f;
constexpr int32_t kLeftButton = 0;

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// A process-wide cache of at most kCacheLimit values by text key; the one
// used longest ago leaves first.
template <typename Value>
class RecentlyUsed {
public:
    // Moves a hit to the recent end.
    Value* find(const std::string& key)
    {
        // The pointer returned stays valid until its entry is replaced, removed or pushed out,
        // because list nodes do not move.
        auto found = _index.find(key);
        if (found == _index.end())
            return nullptr;
        // Splicing relinks the node without copying it, so the iterator kept in the index still
        // points to it.
        _order.splice(_order.end(), _order, found->second);
        return &found->second->second;
    }

    // Leaves the order alone.
    bool contains(const std::string& key) const { return _index.count(key) != 0; }

    void insert(const std::string& key, Value value)
    {
        // A known key is taken out first, so that each key has one node and the new value counts
        // as the most recent.
        if (auto found = _index.find(key); found != _index.end()) {
            _order.erase(found->second);
            _index.erase(found);
        }
        _order.emplace_back(key, std::move(value));
        _index[key] = std::prev(_order.end());
        // The check follows the insertion, so the cache holds one entry too many for a moment and
        // the front, the oldest, leaves. The index entry goes first because its key is read from
        // the node.
        if (_order.size() > static_cast<size_t>(SVSoundFileOverView::kCacheLimit)) {
            _index.erase(_order.front().first);
            _order.pop_front();
        }
    }

    // From the newest to the oldest.
    template <typename Predicate>
    void removeIf(Predicate predicate)
    {
        // Erasing returns the node after the removed one, and the next decrement steps over to the
        // one before it, so no entry is skipped or seen twice.
        for (auto entry = _order.end(); entry != _order.begin();) {
            --entry;
            if (predicate(entry->second)) {
                _index.erase(entry->first);
                entry = _order.erase(entry);
            }
        }
    }

    void clear()
    {
        _index.clear();
        _order.clear();
    }

    int32_t count() const { return static_cast<int32_t>(_order.size()); }

    template <typename Visit>
    void forEach(Visit visit) const
    {
        for (const auto& entry : _order)
            visit(entry.second);
    }

private:
    // Oldest at the front, newest at the back. Every change must keep this list and the index in
    // step, since the index holds iterators into it.
    std::list<std::pair<std::string, Value>> _order;
    std::unordered_map<std::string, typename std::list<std::pair<std::string, Value>>::iterator> _index;
};

// Kept per path, so that asking for a length or a cursor position need not open the file each
// time.
struct FileFacts {
    double duration;
    double sampleRate;
};

struct CachedImage {
    GNRef<GNImage> image;
    // True when the image was cut at the width limit and so lacks the end of the file;
    // setMaximumImageWidth uses it to find images worth rendering again.
    bool clipped;
};

// One waiting image request and the view that asked for it.
struct QueuedRequest {
    GNRef<GNDictionary> request;
    // Weak, so a waiting request does not keep its view alive.
    GNWeak<SVSoundFileOverView> view;
};

// Made on first use and kept for the process; the exit handler empties them.
RecentlyUsed<FileFacts>* gFileFacts = nullptr;
RecentlyUsed<CachedImage>* gImages = nullptr;
GNList* gRequests = nullptr;  // the request dictionaries, in order
// Runs parallel to gRequests: the same requests in the same order, with their views. Whoever adds
// or removes in one must do so in the other.
std::vector<QueuedRequest>* gRequestViews = nullptr;
GNTimer* gQueueTimer = nullptr;  // retained while pending
bool gExitHandlerRegistered = false;

RecentlyUsed<FileFacts>& fileFacts()
{
    if (!gFileFacts)
        gFileFacts = new RecentlyUsed<FileFacts>;
    return *gFileFacts;
}

RecentlyUsed<CachedImage>& images()
{
    if (!gImages)
        gImages = new RecentlyUsed<CachedImage>;
    return *gImages;
}

std::vector<QueuedRequest>& requestViews()
{
    // Both lists are made here together, so a caller that has gone through this function may use
    // gRequests without a null check.
    if (!gRequestViews)
        gRequestViews = new std::vector<QueuedRequest>;
    if (!gRequests)
        gRequests = GNList::allocAndInit().detach();
    return *gRequestViews;
}

std::string keyOfPath(GNFilePath* path)
{
    GNString* posix = path ? path->getPosixPath() : nullptr;
    return posix ? posix->getUTF8String() : std::string();
}

void releaseImagesAtExit(void*)
{
    SVSoundFileOverView::clearImageCache();
    // Lets a view made after this point register the handler again.
    gExitHandlerRegistered = false;
}

// The notes of a notes information, or null.
GNList* notesOf(GNDictionary* info)
{
    return info ? dynamic_cast<GNList*>(info->getObjectForKey(str("notes"))) : nullptr;
}

SVRawNote* noteAt(GNList* notes, int32_t index)
{
    // An unchecked cast: the index must be in range and the list must hold raw notes only.
    return static_cast<SVRawNote*>(notes->getObjectAtIndex(index));
}

// Where a note sounds in the recording: its timing in the third note track
// of the melody definition.
double actualStartOf(SVRawNote* note)
{
    return note->getThirdStartSeconds();
}

double actualEndOf(SVRawNote* note)
{
    return note->getThirdStartSeconds() + note->getThirdLengthSeconds();
}

// Beats per bar of a time signature (numerator and denominator stored with
// 0.1 added); a damaged signature counts as one beat, so that walking the
// bars always moves on.
int32_t beatsPerBarOf(GNObject* signature)
{
    auto* value = dynamic_cast<RKPosValue2*>(signature);
    if (!value)
        return 4;
    // The cast drops the added 0.1, which keeps a stored value from falling just below its whole
    // number: 3.1 and 4.1 read as 3 over 4.
    const auto numerator = static_cast<int32_t>(value->getValue());
    const auto denominator = static_cast<int32_t>(value->getValue2());
    if (numerator <= 0 || denominator <= 0)
        return 1;
    // Counts in quarter notes: 3/4 gives 3 and 6/8 gives 6 * 4 / 8 = 3. A bar shorter than a
    // quarter, such as 1/8, would come out as 0 and is raised to 1.
    return std::max(1, numerator * 4 / denominator);
}

double positionOf(GNObject* signature)
{
    auto* value = dynamic_cast<RKPosValue*>(signature);
    return value ? value->getPosition() : 0.0;
}

} // namespace

SVSoundFileOverView::SVSoundFileOverView() = default;
SVSoundFileOverView::~SVSoundFileOverView() = default;

void SVSoundFileOverView::initObject()
{
    GNView::initObject();
    registerExitHandler();
    takeDefaultColors();
}

// Takes field colours from the current appearance and falls back to fixed ones for those it does
// not supply, so each colour member is set before the first drawing.
void SVSoundFileOverView::takeDefaultColors()
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    GNColor* background = look ? look->getControlBackgroundColor(kTextFieldControlType, true, false) : nullptr;
    GNColor* text = look ? look->getTextColor(kTextFieldControlType, true, false) : nullptr;
    GNColor* selectedText = look ? look->getSelectedTextColor(kTextFieldControlType, true) : nullptr;
    _backgroundColor = background ? background : GNColor::getColorWithRGB(1, 1, 1);
    _foregroundColor = text ? text : GNColor::getBlackColor();
    _selectionBackgroundColor = GNColor::getColorWithRGB(0.5f, 0.5f, 1.0f);
    _selectionForegroundColor = selectedText ? selectedText : GNColor::getColorWithRGB(1, 1, 1);
    _cursorColor = GNColor::getColorWithRGB(0, 0, 0.5f);
    _waveformOverViewColor = GNColor::getColorWithRGB(0.3f, 0.3f, 0.3f);
    _waveformSplitFrontColor = GNColor::getColorWithRGB(0, 0, 0);
    _waveformSplitBackColor = GNColor::getColorWithRGB(1, 1, 1);
    _staffColor = GNColor::getColorWithRGB(0.6f, 0.6f, 0.6f);
    _barlineColor = GNColor::getColorWithRGB(0.4f, 0.4f, 0.4f);
}

// Drops the view's own references first and lets the base release its part last.
void SVSoundFileOverView::releaseObjects()
{
    _filePath.reset();
    _soundFile.reset();
    _backgroundColor.reset();
    _foregroundColor.reset();
    _selectionBackgroundColor.reset();
    _selectionForegroundColor.reset();
    _cursorColor.reset();
    _waveformOverViewColor.reset();
    _waveformSplitFrontColor.reset();
    _waveformSplitBackColor.reset();
    _staffColor.reset();
    _barlineColor.reset();
    GNView::releaseObjects();
}

// One handler serves all views, because the image cache it empties belongs to the process.
void SVSoundFileOverView::registerExitHandler()
{
    if (gExitHandlerRegistered)
        return;
    gExitHandlerRegistered = true;
    GNTask::getCurrentTask()->addExitHandler(&releaseImagesAtExit, nullptr);
}

// --- File and facts -------------------------------------------------------------------

void SVSoundFileOverView::setFilePath(GNFilePath* path)
{
    _filePath = path;
    // The open file belongs to the former path; getSoundFile opens the new one when it is first
    // needed.
    _soundFile.reset();
}

void SVSoundFileOverView::setDisplayMode(int32_t mode)
{
    // Waiting requests carry the mode they were queued with. The queue is shared, so this drops
    // the requests of other views as well; a view that still lacks its image queues it again when
    // it draws.
    cancelQueuedImageLoads();
    _displayMode = mode;
    setNeedsDisplay();
}

void SVSoundFileOverView::setPixelsPerSecond(float pixelsPerSecond)
{
    _pixelsPerSecond = pixelsPerSecond;
    setNeedsDisplay();
}

GNDictionary* SVSoundFileOverView::getMidiInfoForPath(GNFilePath* path)
{
    GNString* posix = path ? path->getPosixPath() : nullptr;
    return posix ? SVGetMidiInfoForPath(posix, nullptr, nullptr) : nullptr;
}

int32_t SVSoundFileOverView::getEffectiveModeForInfo(GNDictionary* info)
{
    // The mode that is really drawn. A view set to mode 2 yields 0 for a file without notes, and
    // cache keys use this value, not the wish in _displayMode.
    return _displayMode != 0 && SVGetMidiInfoHasNotes(info) ? _displayMode : 0;
}

bool SVSoundFileOverView::showsNotes()
{
    return _filePath && _displayMode != 0 && SVGetMidiInfoHasNotes(getMidiInfoForPath(_filePath));
}

int32_t SVSoundFileOverView::getEffectiveDisplayMode()
{
    return _filePath ? getEffectiveModeForInfo(getMidiInfoForPath(_filePath)) : 0;
}

double SVSoundFileOverView::getTimeOffset()
{
    // The seconds by which the recording runs ahead of the note times; 0 when the plain waveform
    // shows, whose pixel 0 is the start of the file.
    return showsNotes() ? SVGetMidiInfoTimeOffset(getMidiInfoForPath(_filePath)) : 0.0;
}

GNSoundFile* SVSoundFileOverView::getSoundFile()
{
    // Opened on demand and kept until the path changes. A failure is not remembered: null is
    // returned, a line is logged and the next call tries again.
    if (!_soundFile && _filePath) {
        GNSoundFile* file = nullptr;
        GN_DURING
            file = GNSoundFile::createForReadingAtPath(_filePath);
        GN_HANDLER
            file = nullptr;
        GN_ENDHANDLER
        if (!file) {
            GNLog("Cannot read soundfile %s", keyOfPath(_filePath).c_str());
            return nullptr;
        }
        _soundFile = file;
    }
    return _soundFile;
}

bool SVSoundFileOverView::getFileFacts(double* duration, double* sampleRate)
{
    if (!_filePath)
        return false;
    const std::string key = keyOfPath(_filePath);
    // A hit here avoids opening the file at all. On a miss both facts are stored together and then
    // looked up again, so the pointer refers to the cached entry.
    FileFacts* facts = fileFacts().find(key);
    if (!facts) {
        GNSoundFile* file = getSoundFile();
        if (!file)
            return false;
        fileFacts().insert(key, FileFacts { file->getDuration(), file->getSampleRate() });
        facts = fileFacts().find(key);
    }
    *duration = facts->duration;
    *sampleRate = facts->sampleRate;
    return true;
}

double SVSoundFileOverView::getDuration()
{
    double duration = 0.0;
    double sampleRate = 0.0;
    return getFileFacts(&duration, &sampleRate) ? duration : 0.0;
}

double SVSoundFileOverView::getSampleRate()
{
    double duration = 0.0;
    double sampleRate = 0.0;
    return getFileFacts(&duration, &sampleRate) ? sampleRate : kDefaultSampleRate;
}

void SVSoundFileOverView::sizeToFit()
{
    if (!_filePath)
        return;
    // Width follows from length and scale alone: 3.5 s at 40 pixels per second give 140. An
    // unreadable file has duration 0 and so width 0.
    setFrameSize(static_cast<float>(getDuration() * _pixelsPerSecond), getFrame().size.height);
}

// --- Selection and cursor -------------------------------------------------------------

void SVSoundFileOverView::setSelectionFromPixels(bool snapToNotes, bool recompute, float x, float width)
{
    // Works in three stages: pixels become seconds on the view's axis, snapping may replace them
    // by note bounds, and the result is moved by the offset and limited to the recording. Time and
    // pixel ranges are kept apart because snapped glyphs and the sound behind them need not lie at
    // the same place.
    const double pps = _pixelsPerSecond;
    double location = x / pps;
    double length = width / pps;
    // Without snapping or recomputing, the pixels stay as given.
    float pixelLocation = x;
    float pixelLength = width;
    const bool notesShown = showsNotes();
    GNDictionary* info = notesShown ? getMidiInfoForPath(_filePath) : nullptr;
    const double offset = notesShown ? SVGetMidiInfoTimeOffset(info) : 0.0;
    const bool snaps = snapToNotes && notesShown && length > 0;
    if (snaps) {
        GNList* notes = notesOf(info);
        // In mode 3 the waveform is drawn at the times the notes sound, so those are compared. In
        // the other modes the glyphs stand at the notated start, so the 7 pixels of the glyph
        // count, beginning 3 pixels after it.
        const bool follows = _displayMode == 3;
        SVRawNote* first = nullptr;
        SVRawNote* last = nullptr;
        const double l = location;
        const double o = location + length;
        for (int32_t i = 0; notes && i < notes->getCount(); ++i) {
            SVRawNote* note = noteAt(notes, i);
            const double u = follows ? actualStartOf(note) : note->getStartSeconds() + kGlyphOffset / pps;
            const double v = follows ? actualEndOf(note) : note->getStartSeconds() + (kGlyphOffset + kGlyphSpan) / pps;
            // A note is taken when the larger part of it is covered. At 100 pixels per second a
            // note starting at 1 s has its glyph from 1.03 to 1.10. A selection starting at 1.05
            // leaves 0.05 covered against 0.02 and takes it; one starting at 1.08 does not. An
            // exact half does not count.
            bool selected;
            if (l <= u && o >= v)
                selected = true;  // the note lies inside the selection
            else if (l > u && o < v)
                selected = o - l > (v - u) * 0.5;  // the selection lies inside the note
            else if (l > u && l < v)
                selected = v - l > l - u;  // the selection starts inside the note
            else
                selected = u < o && o < v && o - u > v - o;  // the selection ends inside the note
            if (selected) {
                // The first and last match span the result, which relies on the notes being in
                // time order; notes between them are included either way.
                if (!first)
                    first = note;
                last = note;
            }
        }
        if (first) {
            // The time range always comes from where the notes sound, even when the pixels below
            // follow the notated positions.
            location = actualStartOf(first);
            length = actualEndOf(last) - location;
            if (follows) {
                pixelLocation = static_cast<float>(location * pps);
                pixelLength = static_cast<float>(length * pps);
            } else {
                const double start = first->getStartSeconds() + kGlyphOffset / pps;
                const double end = last->getStartSeconds() + last->getLengthSeconds() + kGlyphOffset / pps;
                pixelLocation = static_cast<float>(start * pps);
                pixelLength = static_cast<float>((end - start) * pps);
            }
        } else {
            // No note: an insertion point at the start of the drag.
            length = 0;
            pixelLocation = static_cast<float>(location * pps);
            pixelLength = 0;
        }
    }
    // From here on the location is a time in the recording, no longer on the view's axis.
    location += offset;
    const double duration = getDuration();
    // The part before the start is cut off and not shifted: a range from -0.2 s lasting 1 s
    // becomes 0 to 0.8 s.
    if (location < 0) {
        length = std::max(0.0, length + location);
        location = 0;
    }
    // A start beyond the end resets the selection to the beginning; a start exactly at the end
    // stays and loses its length. With a duration of 0 every selection collapses to 0.
    if (location > duration) {
        location = 0;
        length = 0;
    }
    if (location + length > duration)
        length = duration - location;
    _selectedTimeLocation = static_cast<float>(location);
    _selectedTimeLength = static_cast<float>(length);
    if (recompute) {
        // Free selections take their pixels from the limited times, so the highlight matches what
        // was kept. Snapped ones keep their glyph positions, unless the range was reset to the
        // start, which lies at -offset: 0.5 s at 100 pixels per second give -50.
        if (!snaps) {
            pixelLocation = static_cast<float>((location - offset) * pps);
            pixelLength = static_cast<float>(length * pps);
        } else if (location == 0 && length == 0) {
            pixelLocation = static_cast<float>(-offset * pps);
            pixelLength = 0;
        }
    }
    // Compared before the new values are stored; a change of the times alone does not need a
    // redraw.
    if (pixelLocation != _selectedPixelLocation || pixelLength != _selectedPixelLength)
        setNeedsDisplay();
    _selectedPixelLocation = pixelLocation;
    _selectedPixelLength = pixelLength;
}

void SVSoundFileOverView::setSelection(float timeLocation, float timeLength, float pixelLocation, float pixelLength)
{
    // Stores the values as given, without limits or snapping. A pixel location of -1 with length 0
    // shows no selection in a view whose bounds start at 0.
    _selectedTimeLocation = timeLocation;
    _selectedTimeLength = timeLength;
    if (pixelLocation != _selectedPixelLocation || pixelLength != _selectedPixelLength)
        setNeedsDisplay();
    _selectedPixelLocation = pixelLocation;
    _selectedPixelLength = pixelLength;
}

void SVSoundFileOverView::setPlayCursorToSample(int64_t sampleIndex)
{
    if (!_filePath) {
        _playCursorLocation = -1;
        return;
    }
    // Sample 88200 at 44100 Hz is 2 s; less an offset of 0.5 s, at 40 pixels per second, the
    // cursor stands at 60.
    const double seconds = static_cast<double>(sampleIndex) / getSampleRate() - getTimeOffset();
    setPlayCursorLocation(static_cast<float>(seconds * _pixelsPerSecond));
}

void SVSoundFileOverView::setPlayCursorLocation(float x)
{
    _playCursorLocation = x;
    setNeedsDisplay();
}

// --- Images -----------------------------------------------------------------------------

GNString* SVSoundFileOverView::getImageCacheKey(GNFilePath* path, float height, float pixelsPerSecond, int32_t mode)
{
    GNString* posix = path ? path->getPosixPath() : nullptr;
    // The colour is part of the key because it is painted into the mode 0 image; a changed colour
    // thus misses the cache and leads to a new rendering. Height, scale and mode are in it for the
    // same reason.
    GNColor* color = _waveformOverViewColor;
    return GNString::createWithFormat("%@-%f-%f-%d-%f-%f-%f", posix ? posix : str("NOFILE"), height, pixelsPerSecond,
        mode, color ? color->getRed() : 1.0f, color ? color->getGreen() : 1.0f, color ? color->getBlue() : 1.0f);
}

bool SVSoundFileOverView::hasCachedImage(float height, float pixelsPerSecond)
{
    // Looks only: it neither creates the cache nor marks the image as used.
    if (!gImages || !_filePath)
        return false;
    const int32_t mode = getEffectiveDisplayMode();
    return gImages->contains(getImageCacheKey(_filePath, height, pixelsPerSecond, mode)->getUTF8String());
}

GNImage* SVSoundFileOverView::getImage(float height, float pixelsPerSecond)
{
    const int32_t mode = getEffectiveDisplayMode();
    const std::string key = getImageCacheKey(_filePath, height, pixelsPerSecond, mode)->getUTF8String();
    // A hit moves the image to the recent end; a miss renders before returning, however long that
    // takes.
    if (CachedImage* cached = images().find(key))
        return cached->image;
    return renderImage(_filePath, height, pixelsPerSecond, mode);
}

// Draws the image for the given path, height, scale and mode and puts it into the cache. The
// arguments may come from an older queued request, so the file is opened here from the path and
// not taken from _soundFile. Null means that the file could not be read or the size or scale was
// unusable; such failures are not cached.
GNImage* SVSoundFileOverView::renderImage(GNFilePath* path, float height, float pixelsPerSecond, int32_t mode)
{
    GNDictionary* info = getMidiInfoForPath(path);
    const std::string key = getImageCacheKey(path, height, pixelsPerSecond, mode)->getUTF8String();
    GNSoundFile* soundFile = nullptr;
    if (path) {
        GN_DURING
            soundFile = GNSoundFile::createForReadingAtPath(path);
        GN_HANDLER
            soundFile = nullptr;
        GN_ENDHANDLER
    }
    if (!soundFile) {
        GNLog("Canot read soundfile to render waveform image %s", path ? keyOfPath(path).c_str() : "No file path");
        return nullptr;
    }
    // The negated test also turns away NaN. The scale is a divisor in the rendering below.
    if (!(pixelsPerSecond > 0)) {
        GNLog("SVSoundFileOverView::renderImage(): no image at %f pixels per second", pixelsPerSecond);
        return nullptr;
    }
    // Notes begin at the offset, so what lies before it gets no room: 3 s with an offset of 0.5 s
    // at 40 pixels per second give 100 pixels, and 120 with the glyph room.
    const double offset = mode != 0 ? SVGetMidiInfoTimeOffset(info) : 0.0;
    // A hair above the product keeps a whole number of pixels whole.
    float width = std::max(1.0f, std::floor(static_cast<float>((soundFile->getDuration() - offset) * pixelsPerSecond) + 1e-4f));
    if (mode != 0)
        width += kGlyphRoom;
    bool clipped = false;
    // The view's own limit applies up to the largest width the framework can make. At least one
    // pixel remains, even with a limit of 0.
    const float widest = std::min(std::floor(_maximumImageWidth), kLargestImageWidth);
    if (width > widest) {
        width = std::max(1.0f, widest);
        clipped = true;
    }
    const float imageHeight = std::floor(height);
    if (imageHeight < 1 || imageHeight > kLargestImageHeight) {
        GNLog("SVSoundFileOverView::renderImage(): no image of height %f", height);
        return nullptr;
    }
    GNImage* image = GNImage::create();
    image->initOffscreenWithSize(GNSize { width, imageHeight }, 32, true);
    image->lockFocus();
    if (GNGraphicsContext* context = image->getGraphicsContext()) {
        context->saveGraphicsState();
        renderWaveform(soundFile, info, context, pixelsPerSecond, mode, width, imageHeight,
            GNRect { { 0, 0 }, { width, imageHeight } });
        context->restoreGraphicsState();
    }
    image->unlockFocus();
    // The key was made from the same arguments as the image, so getImage and hasCachedImage find
    // it as long as the view asks for the same values.
    images().insert(key, CachedImage { GNRef<GNImage>(image), clipped });
    return image;
}

// Paints in layers whose order depends on the mode. Mode 3 puts the staff first and the waveform
// on top, each part at the height of its note. Modes 1 and 2 paint the waveform first, then staff
// and glyphs over it. Mode 0 has the waveform only.
void SVSoundFileOverView::renderWaveform(GNSoundFile* soundFile, GNDictionary* info, GNGraphicsContext* context,
    float pixelsPerSecond, int32_t mode, float, float imageHeight, GNRect rect)
{
    const double pps = pixelsPerSecond;
    // The centre line of image and staff. With a line distance of s the staff reaches from y0 - 2s
    // to y0 + 2s, and yR lies one distance below its lowest line.
    const float y0 = std::floor(imageHeight) * 0.5f;
    const auto s = static_cast<float>(_pixelsPerThird);
    const float yR = y0 + 3 * s;
    // An octave covers seven staff steps of half a line distance, thus 3.5 distances, spread
    // evenly over 12 semitones.
    const float pixelsPerSemitone = s * 3.5f / 12.0f;
    const float left = rect.origin.x;
    const float right = rect.origin.x + rect.size.width;
    context->setLineWidth(1);

    double offset = 0;
    GNList* notes = nullptr;
    GNList* signatures = nullptr;
    int32_t referenceKey = 0;
    if (mode != 0) {
        offset = SVGetMidiInfoTimeOffset(info);
        notes = notesOf(info);
        signatures = info ? dynamic_cast<GNList*>(info->getObjectForKey(str("timeSignatures"))) : nullptr;
        int32_t lowest = 10000;
        int32_t highest = -10000;
        for (int32_t i = 0; notes && i < notes->getCount(); ++i) {
            lowest = std::min(lowest, noteAt(notes, i)->getKey());
            highest = std::max(highest, noteAt(notes, i)->getKey());
        }
        // The multiple of 12 nearest the middle of the range, an octave lower.
        referenceKey = ((lowest + highest) / 2 + 6) / 12 * 12 - 12;
    }
    auto noteY = [&](SVRawNote* note) {
        // Higher keys get smaller y values. With a line distance of 4, a key 12 above the
        // reference lies 14 pixels above yR.
        return std::trunc(yR - static_cast<float>(note->getKey() - referenceKey) * pixelsPerSemitone);
    };

    auto drawStaff = [&] {
        context->setColor(_staffColor);
        for (int32_t i = 0; i < 5; ++i) {
            const float y = y0 - 2 * s + static_cast<float>(i) * s;
            context->drawLine(left, y, right - 1, y);
        }
        context->setColor(_barlineColor);
        const int32_t signatureCount = signatures ? signatures->getCount() : 0;
        int32_t beatsPerBar = signatureCount > 0 ? beatsPerBarOf(signatures->getObjectAtIndex(0)) : 4;
        // Signature 0 is in force from the start; next is the index of the first one not yet
        // reached.
        int32_t next = 1;
        double beat = 0;
        for (;;) {
            const auto x = static_cast<float>(SVGetMidiInfoSecondsForBeat(info, beat) * pps);
            if (!(x < right))  // also ends on a tempo that makes no time
                break;
            context->drawLine(x, y0 - 2 * s, x, y0 + 2 * s);
            // Signatures are taken up at bar lines only: one that falls inside a bar takes effect
            // at the next line. The loop lets the last of several passed signatures win.
            while (next < signatureCount && positionOf(signatures->getObjectAtIndex(next)) <= beat)
                beatsPerBar = beatsPerBarOf(signatures->getObjectAtIndex(next++));
            const double following = beat + beatsPerBar;
            if (SVGetMidiInfoSecondsForBeat(info, following) * pps <= x)
                break;  // a tempo map that does not move on
            beat = following;
        }
    };

    if (mode == 3)
        drawStaff();

    GNColor* waveColor = mode == 0 ? _waveformOverViewColor.get()
        : mode == 2                ? GNColor::getColorWithRGB(0.75f, 0.75f, 0.75f)
                                   : GNColor::getBlackColor();
    const double sampleRate = soundFile->getSampleRate();
    // Each pixel column shows this many samples: 441 at 44100 Hz and 100 pixels per second. Below
    // 10 no waveform is drawn.
    const auto samplesPerPixel = static_cast<int32_t>(sampleRate / pps);
    if (samplesPerPixel >= 10 && (mode != 3 || (notes && notes->getCount() > 0))) {
        const double duration = soundFile->getDuration();
        // The recording's bounds on the image's axis, where time 0 lies offset seconds into the
        // file. Mode 3 narrows them to the stretch from the first to the last note.
        double firstTime = -offset;
        double lastTime = duration - offset;
        if (mode == 3) {
            firstTime = actualStartOf(noteAt(notes, 0));
            lastTime = actualEndOf(noteAt(notes, notes->getCount() - 1));
        }
        std::vector<float> samples(static_cast<size_t>(samplesPerPixel));
        int32_t current = 0;
        context->setColor(waveColor);
        // One column per pixel: its time, moved by the offset, gives the first sample, and a block
        // of channel 0 from there gives the peak. Columns outside the time bounds stay empty.
        for (float x = left; x < right; x += 1) {
            const double t = x / pps;
            if (t < firstTime || t > lastTime)
                continue;
            const auto firstSample = static_cast<int64_t>((t + offset) * sampleRate);
            if (firstSample < 0)
                continue;
            soundFile->getSamplesOfChannel(samples.data(), 0, firstSample, samplesPerPixel);
            float peak = 0;
            for (float sample : samples)
                peak = std::max(peak, sample);
            if (mode != 3) {
                // The peak is mirrored about the centre line: 0.5 in an image 80 high gives 20
                // pixels up and 20 down.
                const auto h = std::trunc(peak * y0);
                // A column without a positive excursion draws nothing.
                if (h > 0)
                    context->drawLine(x, y0 - h, x, y0 + h);
                continue;
            }
            // The index only moves forward, since x grows; this needs the notes ordered by when
            // they sound. A note keeps the columns up to the start of the next.
            while (current + 1 < notes->getCount() && actualStartOf(noteAt(notes, current + 1)) <= t)
                ++current;
            const float yN = noteY(noteAt(notes, current));
            // The exponent of 0.7 lifts quiet parts relative to loud ones, as the bar has far less
            // height here than in the other modes.
            const double v = std::pow(peak * y0 * 0.5, 0.7);
            const auto h = static_cast<float>(std::trunc(v));
            const double f = v - h;
            // The fraction lost by truncation shades the outermost pixel at each end. For v = 5.5,
            // h is 5, f is 0.5 and the blend value is 0.125; the second line then covers the
            // middle in the front colour.
            context->setColor(GNColor::getTemporaryColorByInterpolating(_waveformSplitFrontColor,
                _waveformSplitBackColor, static_cast<float>((1 - f) * (1 - f) * (1 - f))));
            context->drawLine(x, yN - h - 1, x, yN + h + 1);
            if (h > 0) {
                context->setColor(_waveformSplitFrontColor);
                context->drawLine(x, yN - h, x, yN + h);
            }
        }
    }

    if (mode == 1 || mode == 2) {
        drawStaff();
        drawNoteGlyphs(info, notes, signatures, context, pixelsPerSecond, referenceKey, yR, right);
    }
}

// Draws each note as a score glyph with its ties. It follows the time signatures alongside the
// notes to know where the current bar ends, because a note that sounds past that point has to be
// split there. Notes must be in order of their start.
void SVSoundFileOverView::drawNoteGlyphs(GNDictionary* info, GNList* notes, GNList* signatures,
    GNGraphicsContext* context, float pixelsPerSecond, int32_t referenceKey, float referenceY, float right)
{
    if (!notes || notes->getCount() == 0)
        return;
    const double pps = pixelsPerSecond;
    constexpr double kQuantaPerBeat = 3072;
    auto* keyNumber = info ? dynamic_cast<GNNumber*>(info->getObjectForKey(str("keySignature"))) : nullptr;
    const int32_t keySignature = keyNumber ? keyNumber->getIntValue() : 0;
    // Measures the one beat that begins here through the tempo map: at 0.5 s per beat and 100
    // pixels per second the result is 50.
    auto pixelsPerBeatAt = [&](double beat) {
        return static_cast<float>((SVGetMidiInfoSecondsForBeat(info, beat + 1) - SVGetMidiInfoSecondsForBeat(info, beat)) * pps);
    };
    const int32_t signatureCount = signatures ? signatures->getCount() : 0;
    int32_t beatsPerBar = signatureCount > 0 ? beatsPerBarOf(signatures->getObjectAtIndex(0)) : 4;
    int32_t next = 1;
    double barOrigin = 0;
    float pixelsPerBeat = pixelsPerBeatAt(0);
    SVScoreNoteImages* glyphs = SVScoreNoteImages::getSharedInstance();
    context->saveGraphicsState();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVRawNote* note = noteAt(notes, i);
        const double beat = note->getStartQuarters();
        // Positions and lengths are rounded to whole quanta of 1/3072 beat: beat 1.5 becomes 4608.
        const auto position = static_cast<int32_t>(beat * kQuantaPerBeat + 0.5);
        const auto length = static_cast<int32_t>(note->getLengthQuarters() * kQuantaPerBeat + 0.5);
        const auto x = static_cast<float>(note->getStartSeconds() * pps + kNoteGlyphX);
        // Later notes lie further right still, so the loop can end here.
        if (x > right)
            break;
        while (next < signatureCount && positionOf(signatures->getObjectAtIndex(next)) <= beat) {
            GNObject* signature = signatures->getObjectAtIndex(next++);
            // Bars are counted anew from the position of the signature, and the beat width is
            // measured again there.
            barOrigin = positionOf(signature);
            beatsPerBar = beatsPerBarOf(signature);
            pixelsPerBeat = pixelsPerBeatAt(barOrigin);
        }
        const int32_t bar = std::max(1, beatsPerBar);
        // The first bar line after the note: with bars of 4 from beat 0, beat 5.5 gives 4 * (1 +
        // 1) = 8. A note exactly on the line at beat 4 also gives 8, as it belongs to the bar it
        // opens.
        const double nextBar = barOrigin + bar * (std::trunc((beat - barOrigin) / bar) + 1);
        const auto nextBarX = static_cast<float>(SVGetMidiInfoSecondsForBeat(info, nextBar) * pps + kNoteGlyphX);
        SVDrawScoreNoteWithTies(glyphs, note->getKey() - referenceKey, keySignature,
            static_cast<int32_t>(nextBar * kQuantaPerBeat + 0.5), nextBarX, true, pixelsPerBeat, _pixelsPerThird, true,
            true, x, referenceY, false, length, position);
    }
    context->restoreGraphicsState();
}

void SVSoundFileOverView::setMaximumImageWidth(float width)
{
    // Drops the images, of any view, that were cut short and are narrower than the new limit, so
    // they can be rendered wider. Images that already show their whole file remain.
    if (gImages)
        gImages->removeIf([width](const CachedImage& cached) {
            return cached.clipped && cached.image->getSize().width < width;
        });
    _maximumImageWidth = width;
}

// --- Queue -------------------------------------------------------------------------------

void SVSoundFileOverView::queueImageLoad(float height, float pixelsPerSecond)
{
    if (!_filePath)
        return;
    // A path waits at most once: a request already queued for it stands for this one too, whatever
    // its height, scale or mode.
    std::vector<QueuedRequest>& waiting = requestViews();
    for (const QueuedRequest& queued : waiting) {
        auto* queuedPath = dynamic_cast<GNFilePath*>(queued.request->getObjectForKey(str("path")));
        if (queuedPath && queuedPath->isEqual(_filePath))
            return;
    }
    // The request records the values of this moment, including the mode really drawn, since the
    // view may change before its turn comes.
    GNDictionary* request = GNDictionary::create();
    request->setObjectForKey(_filePath, str("path"));
    request->setObjectForKey(GNNumber::createWithFloat(height), str("height"));
    request->setObjectForKey(GNNumber::createWithFloat(pixelsPerSecond), str("pixelsPerSecond"));
    request->setObjectForKey(GNNumber::createWithInt(getEffectiveDisplayMode()), str("displayMode"));
    gRequests->addObject(request);
    waiting.push_back(QueuedRequest { GNRef<GNDictionary>(request), GNWeak<SVSoundFileOverView>(this) });
    // A pending timer goes on to serve the whole queue, so a second one is not needed.
    if (!gQueueTimer)
        scheduleQueueTimer();
}

void SVSoundFileOverView::scheduleQueueTimer()
{
    // Fires once; loadNextQueuedImage sets up the next one while requests remain. The extra
    // reference is given back wherever gQueueTimer is cleared.
    gQueueTimer = GNTimer::scheduledTimerWithFunction(&loadNextQueuedImage, nullptr, kQueueInterval, false);
    gQueueTimer->retain();
}

void SVSoundFileOverView::loadNextQueuedImage(void*)
{
    // Cleared before the work begins, as a null gQueueTimer is the sign that none is pending.
    // Otherwise requests queued from here on would not be scheduled.
    if (GNTimer* timer = std::exchange(gQueueTimer, nullptr)) {
        timer->invalidate();
        timer->release();
    }
    std::vector<QueuedRequest>& waiting = requestViews();
    if (waiting.empty())
        return;
    // Taken off both lists before rendering, so that observers of the notification may queue or
    // cancel without touching the request in progress.
    QueuedRequest next = std::move(waiting.front());
    waiting.erase(waiting.begin());
    gRequests->removeObjectAtIndex(0);
    // The view that asked renders with its own colours and width, so that
    // the image lands under the key it looks for; a view gone meanwhile
    // needs no image.
    if (SVSoundFileOverView* view = next.view.get()) {
        // Keeps the view alive while observers run, even if one of them lets go of it.
        GNRef<SVSoundFileOverView> keep(view);
        GNDictionary* request = next.request;
        auto* path = dynamic_cast<GNFilePath*>(request->getObjectForKey(str("path")));
        auto number = [request](const char* key) { return static_cast<GNNumber*>(request->getObjectForKey(str(key))); };
        // The notification goes out only when an image was made. No redraw is asked for here; that
        // is left to whoever observes it.
        if (view->renderImage(path, number("height")->getFloatValue(), number("pixelsPerSecond")->getFloatValue(),
                number("displayMode")->getIntValue()))
            GNNotificationCenter::getDefaultCenter()->postNotificationWithUserInfo(
                str("SVSoundFileOverViewDidLoadImageNotification"), view, request);
    }
    // Only one image is made per tick, so events can be handled in between. The timer is tested
    // again because an observer may have queued a request and started one.
    if (!waiting.empty() && !gQueueTimer)
        scheduleQueueTimer();
}

void SVSoundFileOverView::cancelQueuedImageLoads()
{
    // Stops the timer as well as emptying the lists, for all views. The lists themselves stay, so
    // references to them remain valid.
    if (GNTimer* timer = std::exchange(gQueueTimer, nullptr)) {
        timer->invalidate();
        timer->release();
    }
    if (gRequestViews)
        gRequestViews->clear();
    if (gRequests)
        gRequests->removeAllObjects();
}

void SVSoundFileOverView::clearFileInfoCaches()
{
    // Facts are kept by path alone: a file whose content changed under the same path keeps its old
    // length and rate until this is called or the entry is pushed out.
    if (gFileFacts)
        gFileFacts->clear();
}

void SVSoundFileOverView::clearImageCache()
{
    if (gImages)
        gImages->clear();
}

int32_t SVSoundFileOverView::getCachedImageCount()
{
    return gImages ? gImages->count() : 0;
}

int32_t SVSoundFileOverView::getClippedImageCount()
{
    int32_t clipped = 0;
    if (gImages)
        gImages->forEach([&clipped](const CachedImage& cached) { clipped += cached.clipped ? 1 : 0; });
    return clipped;
}

int32_t SVSoundFileOverView::getCachedFileInfoCount()
{
    return gFileFacts ? gFileFacts->count() : 0;
}

GNList* SVSoundFileOverView::getQueuedImageRequests()
{
    // Called for its side effect: it creates the list, so the result is not null even before the
    // first request.
    requestViews();
    return gRequests;
}

// --- Colours -----------------------------------------------------------------------------

#define SV_COLOR_SETTER(Setter, member)                \
    void SVSoundFileOverView::Setter(GNColor* color)   \
    {                                                  \
        GN_ASSERT_TEXT(color, "color");                \
        member = color;                                \
    }

// These setters require a colour and only store it; none of them asks for a redraw.
SV_COLOR_SETTER(setBackgroundColor, _backgroundColor)
SV_COLOR_SETTER(setForegroundColor, _foregroundColor)
SV_COLOR_SETTER(setSelectionBackgroundColor, _selectionBackgroundColor)
SV_COLOR_SETTER(setSelectionForegroundColor, _selectionForegroundColor)
SV_COLOR_SETTER(setCursorColor, _cursorColor)
SV_COLOR_SETTER(setWaveformOverViewColor, _waveformOverViewColor)
SV_COLOR_SETTER(setWaveformSplitFrontColor, _waveformSplitFrontColor)
SV_COLOR_SETTER(setWaveformSplitBackColor, _waveformSplitBackColor)
SV_COLOR_SETTER(setStaffColor, _staffColor)
SV_COLOR_SETTER(setBarlineColor, _barlineColor)

#undef SV_COLOR_SETTER

// --- Drawing -----------------------------------------------------------------------------

void SVSoundFileOverView::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    const GNRect bounds = getBounds();
    context->setColor(_backgroundColor);
    context->setLineWidth(1);
    if (_drawsBackground)
        context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    if (!_drawsForeground)
        return;
    const float top = bounds.origin.y;
    const float bottom = bounds.origin.y + bounds.size.height;
    const float leftEdge = bounds.origin.x;
    const float rightEdge = bounds.origin.x + bounds.size.width;
    // Just one of three marks is drawn: the play cursor hides the selection, and a selection
    // without length becomes an insertion line. Exactly -1 means that no play cursor shows.
    if (_playCursorLocation != -1.0f) {
        context->setColor(_cursorColor);
        context->drawLine(_playCursorLocation, top, _playCursorLocation, bottom - 1);
    } else if (_selectedPixelLength != 0) {
        // Limited to the bounds, so a selection that reaches beyond the view fills only its
        // visible part.
        const float from = std::max(leftEdge, _selectedPixelLocation);
        const float to = std::min(rightEdge, _selectedPixelLocation + _selectedPixelLength);
        if (to - from > 0 && bounds.size.height > 0) {
            context->setColor(_selectionBackgroundColor);
            context->fillRect(from, top, to - from, bounds.size.height);
        }
    } else if (_selectedPixelLocation >= leftEdge && _selectedPixelLocation <= rightEdge - 1) {
        context->setColor(_cursorColor);
        context->drawLine(_selectedPixelLocation, top, _selectedPixelLocation, bottom - 1);
    }
    if (!_filePath)
        return;
    // Without an image the view stops here with background and selection already painted; the
    // image appears in a later draw, once it is in the cache.
    if (_loadsImagesAsynchronously && !hasCachedImage(bounds.size.height, _pixelsPerSecond)) {
        queueImageLoad(bounds.size.height, _pixelsPerSecond);
        return;
    }
    GNImage* image = getImage(bounds.size.height, _pixelsPerSecond);
    if (!image) {
        GNLog("SVSoundFileOverView::drawRect(): No image to draw");
        return;
    }
    // Composited over what is there, so selection and cursor lie beneath the waveform.
    image->compositeFromRectToPoint(GNRect { { 0, 0 }, bounds.size }, bounds.origin, GNCompositeSourceOver);
}

// --- Mouse -------------------------------------------------------------------------------

float SVSoundFileOverView::clampedLengthFromAnchor(float anchor, float x)
{
    // Keeps the moving end within 0 and the width. In a view 200 wide with the anchor at 150, x
    // 230 gives 50 and x -10 gives -150; a negative length means left of the anchor.
    const float width = getBounds().size.width;
    if (x > width)
        return width - anchor;
    if (x < 0)
        return -anchor;
    return x - anchor;
}

void SVSoundFileOverView::applyPixelSelection(float anchor, float length, bool snap, bool recompute)
{
    // Turns a leftward selection around, as setSelectionFromPixels expects the left end and a
    // positive width: anchor 150 with length -50 becomes 100 with 50.
    if (length < 0)
        setSelectionFromPixels(snap, recompute, anchor + length, -length);
    else
        setSelectionFromPixels(snap, recompute, anchor, length);
}

// Runs the whole press in a loop of its own until the button is released or no more events come.
// Depending on the movement it ends as a new selection, a drag or, on a double click, a play
// request; other events go to the base.
bool SVSoundFileOverView::handleEvent(GNEvent* event)
{
    if (!event || event->getType() != GNEventTypeMouseDown || event->getMouseButton() != kLeftButton || !_filePath)
        return GNView::handleEvent(event);
    // Observers of the notifications below may release the view while the loop still runs.
    GNRef<SVSoundFileOverView> keep(this);
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->postNotificationWithUserInfo(str("GNSoundFileOverviewDidClickNotification"), this, nullptr);
    auto toView = [this](GNEvent* e) {
        return getRootView() ? convertPointFromScreen(e->getMouseLocation()) : e->getMouseLocation();
    };
    const GNPoint press = toView(event);
    const float px = press.x;
    const float py = press.y;
    const float start = _selectedPixelLocation;
    const float end = _selectedPixelLocation + _selectedPixelLength;
    // Strictly between the ends, so an insertion point has no inside.
    bool inside = start < px && px < end;
    float anchor;
    float length;
    // Shift keeps the end farther from the press and moves the other. With 100 to 200 selected, a
    // press at 250 gives 100 to 250, one at 130 gives 130 to 200.
    if (event->getKeyFlags() & GNKeyFlagShift) {
        if (!inside)
            anchor = start < px ? start : end;
        else
            anchor = px - start > end - px ? start : end;
        length = clampedLengthFromAnchor(anchor, px);
        applyPixelSelection(anchor, length, false, false);
        // From here on movement extends the selection, even when the press was inside it.
        inside = false;
    } else {
        anchor = px;
        length = 0;
        // A press inside leaves the selection as it is, since it may be the start of dragging it.
        if (!inside)
            applyPixelSelection(px, 0, false, false);
    }
    GNEvent* current = event;
    GNEvent* last = event;
    while (current && current->getType() != GNEventTypeMouseUp) {
        // Leaves without the final selection notification; the path travels with the play request.
        if (current->getClickCount() == 2) {
            GNDictionary* info = GNDictionary::create();
            info->setObjectForKey(_filePath, str("path"));
            center->postNotificationWithUserInfo(str("GNSoundFileBrowserRequestsPlayNotification"), this, info);
            return true;
        }
        center->postNotificationWithUserInfo(str("SVSoundFileOverViewIsSelectingNotification"), this, nullptr);
        current = nextTrackingEvent();
        if (current)
            last = current;
        if (!current || current->getType() != GNEventTypeMouseMoved)
            continue;
        const GNPoint point = toView(current);
        const float dx = std::fabs(point.x - px);
        const float dy = std::fabs(point.y - py);
        if (inside) {
            if (dy > kDragDistance || dx > kDragDistance) {
                startDrag(current);
                return true;
            }
            continue;
        }
        // While the selection is at most 5 pixels wide, a mostly vertical move of more than 4
        // pixels means dragging the file. The few selected pixels are first taken back to an
        // insertion point.
        if (_selectedPixelLength <= 5 && dx < dy && dy > kDragDistance) {
            setSelectionFromPixels(false, false, anchor, 0);
            startDrag(current);
            return true;
        }
        length = clampedLengthFromAnchor(anchor, point.x);
        // While moving, the selection follows the pointer without snapping; snapping waits for the
        // end.
        applyPixelSelection(anchor, length, false, false);
    }
    // Applies the last range once more, now snapped to notes where they show and with pixels
    // worked out from the limited times. A press inside that did not become a drag changes
    // nothing.
    if (!inside)
        applyPixelSelection(anchor, length, showsNotes(), true);
    center->postNotificationWithUserInfo(str("SVSoundFileOverViewDidSelectNotification"), this, nullptr);
    // The press itself was handled here: the base hears of the release (or
    // the last move when the tracking ended otherwise).
    if (last == event)
        return true;
    return GNView::handleEvent(last);
}

void SVSoundFileOverView::startDrag(GNEvent*) { }

// --- Archiving ---------------------------------------------------------------------------

void SVSoundFileOverView::encodeWithCoder(GNCoder* coder)
{
    // The order of values is the format: initWithCoder must read the same types in the same
    // sequence, so a new value has to go into both at the same place. The file path and the image
    // width limit are not written.
    GNView::encodeWithCoder(coder);
    coder->encodeInt(_displayMode);
    coder->encodeFloat(_pixelsPerSecond);
    coder->encodeFloat(_selectedTimeLocation);
    coder->encodeFloat(_selectedTimeLength);
    coder->encodeFloat(_selectedPixelLocation);
    coder->encodeFloat(_selectedPixelLength);
    coder->encodeFloat(_playCursorLocation);
    // The ten colours are written in this order and read back in the same one.
    for (GNColor* color : { _backgroundColor.get(), _foregroundColor.get(), _selectionBackgroundColor.get(),
             _selectionForegroundColor.get(), _cursorColor.get(), _waveformOverViewColor.get(),
             _waveformSplitFrontColor.get(), _waveformSplitBackColor.get(), _staffColor.get(), _barlineColor.get() })
        coder->encodeObject(color);
    coder->encodeInt(_pixelsPerThird);
    coder->encodeBool(_drawsBackground);
    coder->encodeBool(_drawsForeground);
}

void SVSoundFileOverView::initWithCoder(GNCoder* coder)
{
    GNView::initWithCoder(coder);
    _displayMode = coder->decodeInt();
    _pixelsPerSecond = coder->decodeFloat();
    _selectedTimeLocation = coder->decodeFloat();
    _selectedTimeLength = coder->decodeFloat();
    _selectedPixelLocation = coder->decodeFloat();
    _selectedPixelLength = coder->decodeFloat();
    _playCursorLocation = coder->decodeFloat();
    for (GNRef<GNColor>* member : { &_backgroundColor, &_foregroundColor, &_selectionBackgroundColor,
             &_selectionForegroundColor, &_cursorColor, &_waveformOverViewColor, &_waveformSplitFrontColor,
             &_waveformSplitBackColor, &_staffColor, &_barlineColor }) {
        // A damaged archive without a colour keeps the default: drawing
        // always has a colour to draw with.
        if (GNColor* color = coder->decodeObjectOfClass<GNColor>())
            *member = color;
    }
    _pixelsPerThird = coder->decodeInt();
    _drawsBackground = coder->decodeBool();
    _drawsForeground = coder->decodeBool();
    // Not part of the archive: an unarchived view renders its images directly in drawRect until
    // told otherwise.
    _loadsImagesAsynchronously = false;
}

void SVSoundFileOverView::awakeFromUnarchiver(GNObject* unarchiver)
{
    GNView::awakeFromUnarchiver(unarchiver);
    // Set again after the base has run, so the view ends up loading directly whichever of the two
    // steps came last.
    _loadsImagesAsynchronously = false;
}

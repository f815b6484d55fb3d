#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNColor;
class GNDictionary;
class GNEvent;
class GNFilePath;
class GNGraphicsContext;
class GNImage;
class GNList;
class GNSoundFile;
class GNString;

// One sound file as a horizontal strip: its waveform and, when the file's
// melody definition holds detected notes, a staff with bar lines and the
// notes (score glyphs, or a waveform that follows the notes' pitches). It
// shows a time selection and a play cursor, selects with the mouse and asks
// for playback on a double click. The strip is drawn from offscreen images
// kept in a process-wide cache; views made in code render missing images one
// by one from a timer, so that a list of many files stays responsive.
// User-interface thread only: the caches are process-wide and unlocked.
//
// Display modes: 0 waveform only; 1 black waveform under staff, bar lines
// and score glyphs; 2 the same over a light grey waveform; 3 staff and bar
// lines under a waveform whose centre follows the sounding note's pitch.
// A file without notes shows mode 0 whatever the mode says.
class SVSoundFileOverView : public GNView {
    GN_DECLARE_CLASS(SVSoundFileOverView)
public:
    // Most images and file facts the process-wide caches keep.
    static constexpr int32_t kCacheLimit = 100;

    SVSoundFileOverView();
    ~SVSoundFileOverView() override;

    // Retained; drops the file opened for the previous path.
    void setFilePath(GNFilePath* path);
    GNFilePath* getFilePath() const { return _filePath; }
    // Cancels every queued image load, then redisplays.
    void setDisplayMode(int32_t mode);
    int32_t getDisplayMode() const { return _displayMode; }
    // The mode drawn: the stored one while the file shows notes, else 0.
    int32_t getEffectiveDisplayMode();
    void setPixelsPerSecond(float pixelsPerSecond);
    float getPixelsPerSecond() const { return _pixelsPerSecond; }
    // A path is set, the mode is not 0 and the file has detected notes.
    bool showsNotes();
    // The file opened for reading, kept until the path changes; null (and
    // logged) when it cannot be read.
    GNSoundFile* getSoundFile();
    // From the process-wide caches. Without a path 0 seconds and 44100 Hz;
    // a file that cannot be read has 0 seconds and 44100 Hz too, and is not
    // cached, so that a file that appears later is read then.
    double getDuration();
    double getSampleRate();

    // --- Selection and play cursor -------------------------------------------------
    // The selection from a pixel range: snapped to whole notes when asked
    // and the file shows notes; the pixel range recomputed from the time
    // range when asked.
    void setSelectionFromPixels(bool snapToNotes, bool recompute, float x, float width);
    void setSelection(float timeLocation, float timeLength, float pixelLocation, float pixelLength);
    float getSelectedTimeLocation() const { return _selectedTimeLocation; }
    float getSelectedTimeLength() const { return _selectedTimeLength; }
    float getSelectedPixelLocation() const { return _selectedPixelLocation; }
    float getSelectedPixelLength() const { return _selectedPixelLength; }
    // -1 hides the cursor.
    void setPlayCursorToSample(int64_t sampleIndex);
    void setPlayCursorLocation(float x);
    float getPlayCursorLocation() const { return _playCursorLocation; }

    // --- Images -----------------------------------------------------------------------
    // Cached images narrower than the new width that were cut at the old one
    // leave the cache, so that they are rendered again wider.
    void setMaximumImageWidth(float width);
    float getMaximumImageWidth() const { return _maximumImageWidth; }
    void setLoadsImagesAsynchronously(bool flag) { _loadsImagesAsynchronously = flag; }
    bool loadsImagesAsynchronously() const { return _loadsImagesAsynchronously; }
    // False without a path or before the first image.
    bool hasCachedImage(float height, float pixelsPerSecond);
    // The cached image, else one rendered now; null when the file cannot be
    // read.
    GNImage* getImage(float height, float pixelsPerSecond);
    // Renders and caches the image of a file; null (logged) when the file
    // cannot be read.
    GNImage* renderImage(GNFilePath* path, float height, float pixelsPerSecond, int32_t mode);
    // "path-height-pixelsPerSecond-mode-red-green-blue" of the waveform
    // colour; the staff, bar-line and split colours are not part of it.
    GNString* getImageCacheKey(GNFilePath* path, float height, float pixelsPerSecond, int32_t mode);
    // Queues the rendering of this view's image unless a request for the
    // same path waits already.
    void queueImageLoad(float height, float pixelsPerSecond);

    // --- Class operations -------------------------------------------------------------
    static void cancelQueuedImageLoads();
    static void clearFileInfoCaches();
    static void clearImageCache();
    // What the caches hold, for the program's own checks.
    static int32_t getCachedImageCount();
    static int32_t getClippedImageCount();
    static int32_t getCachedFileInfoCount();
    // The waiting requests ("path", "height", "pixelsPerSecond",
    // "displayMode"); the list itself.
    static GNList* getQueuedImageRequests();

    // --- Colours and flags ------------------------------------------------------------
    // Each setter retains the new colour; a null colour raises an assertion.
    void setBackgroundColor(GNColor* color);
    GNColor* getBackgroundColor() const { return _backgroundColor; }
    void setForegroundColor(GNColor* color);
    GNColor* getForegroundColor() const { return _foregroundColor; }
    void setSelectionBackgroundColor(GNColor* color);
    GNColor* getSelectionBackgroundColor() const { return _selectionBackgroundColor; }
    void setSelectionForegroundColor(GNColor* color);
    GNColor* getSelectionForegroundColor() const { return _selectionForegroundColor; }
    void setCursorColor(GNColor* color);
    GNColor* getCursorColor() const { return _cursorColor; }
    void setWaveformOverViewColor(GNColor* color);
    GNColor* getWaveformOverViewColor() const { return _waveformOverViewColor; }
    void setWaveformSplitFrontColor(GNColor* color);
    GNColor* getWaveformSplitFrontColor() const { return _waveformSplitFrontColor; }
    void setWaveformSplitBackColor(GNColor* color);
    GNColor* getWaveformSplitBackColor() const { return _waveformSplitBackColor; }
    void setStaffColor(GNColor* color);
    GNColor* getStaffColor() const { return _staffColor; }
    void setBarlineColor(GNColor* color);
    GNColor* getBarlineColor() const { return _barlineColor; }
    void setDrawsBackground(bool flag) { _drawsBackground = flag; }
    bool drawsBackground() const { return _drawsBackground; }
    void setDrawsForeground(bool flag) { _drawsForeground = flag; }
    bool drawsForeground() const { return _drawsForeground; }
    void setPixelsPerThird(int32_t pixels) { _pixelsPerThird = pixels; }
    int32_t getPixelsPerThird() const { return _pixelsPerThird; }

    // --- View ---------------------------------------------------------------------------
    // With a path the width becomes duration x pixels per second; the
    // height stays.
    void sizeToFit() override;
    void drawRect(GNRect rect) override;
    // A left press selects (Shift extends from the far end), a drag inside
    // the selection starts a drag, a double click asks for playback.
    bool handleEvent(GNEvent* event) override;
    // The event that began the drag; nothing here (the file browser's
    // overview drags the selection).
    virtual void startDrag(GNEvent* event);

    // Binary archives: the view's part, then mode, pixels per second, the
    // selection and cursor, the ten colours, pixels per third and the two
    // flags. A decoded view renders its images synchronously.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void awakeFromUnarchiver(GNObject* unarchiver) override;

protected:
    void initObject() override;
    void releaseObjects() override;

    // The notes information of a file (the readers' cached dictionary);
    // null without a path.
    virtual GNDictionary* getMidiInfoForPath(GNFilePath* path);

private:
    // The cached duration and sample rate of the path, read on a miss;
    // false without a path or when the file cannot be read.
    bool getFileFacts(double* duration, double* sampleRate);
    double getTimeOffset();
    // The effective mode for a path, by its notes information.
    int32_t getEffectiveModeForInfo(GNDictionary* info);
    // Modes 1 and 2: each note as score glyphs at its start + 5 pixels,
    // split and tied at the next bar line of its signature.
    void drawNoteGlyphs(GNDictionary* info, GNList* notes, GNList* signatures, GNGraphicsContext* context,
        float pixelsPerSecond, int32_t referenceKey, float referenceY, float right);
    void renderWaveform(GNSoundFile* soundFile, GNDictionary* info, GNGraphicsContext* context, float pixelsPerSecond,
        int32_t mode, float imageWidth, float imageHeight, GNRect rect);
    // The selection after a press or drag, normalised and clamped to the
    // bounds.
    void applyPixelSelection(float anchor, float length, bool snap, bool recompute);
    float clampedLengthFromAnchor(float anchor, float x);
    static void loadNextQueuedImage(void* unused);
    static void scheduleQueueTimer();
    static void registerExitHandler();
    void takeDefaultColors();

    GNRef<GNFilePath> _filePath;
    GNRef<GNSoundFile> _soundFile;
    int32_t _displayMode = 2;
    float _pixelsPerSecond = 50.0f;
    float _selectedTimeLocation = 0.0f;
    float _selectedTimeLength = 0.0f;
    float _selectedPixelLocation = 0.0f;
    float _selectedPixelLength = 0.0f;
    float _playCursorLocation = -1.0f;
    GNRef<GNColor> _backgroundColor;
    GNRef<GNColor> _foregroundColor;
    GNRef<GNColor> _selectionBackgroundColor;
    GNRef<GNColor> _selectionForegroundColor;
    GNRef<GNColor> _cursorColor;
    bool _drawsBackground = false;
    bool _drawsForeground = true;
    float _maximumImageWidth = 1024.0f;
    bool _loadsImagesAsynchronously = true;
    int32_t _pixelsPerThird = 3;
    GNRef<GNColor> _waveformOverViewColor;
    GNRef<GNColor> _waveformSplitFrontColor;
    GNRef<GNColor> _waveformSplitBackColor;
    GNRef<GNColor> _staffColor;
    GNRef<GNColor> _barlineColor;
};

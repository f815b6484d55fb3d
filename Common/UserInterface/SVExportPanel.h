#pragma once

#include "GNAudio/GNAudioMixerDelegate.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNGeometry.h"
#include "GNUserInterface/GNWindowController.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class GNAction;
class GNAudioNullDevice;
class GNFilePath;
class GNFileType;
class GNList;
class GNString;
class SVArrangement;
class SVMelody;
class SVSourceWave;
class GNAudioMixerTrack;

// The export dialog of an arrangement: audio (a stereo mix, or one file per
// track, per marker region or per note group) or MIDI. One shared panel for
// the program. This part holds what an export decides before it renders:
// the checks of the chosen options against the arrangement, the names of
// the files it writes, and the number of frames a range records.
// User-interface thread, except isExporting.
class SVExportPanel : public GNWindowController, public GNAudioMixerDelegate {
    GN_DECLARE_CLASS(SVExportPanel)
public:
    // The time ranges of the range pop-up.
    enum Range : int32_t {
        RangeEntireArrangement = 0,
        RangeBetweenLocators = 1,
        RangeAsReferenceTrack = 2,
        RangeFromReferenceTrackToEnd = 3,
        RangeIndividualPerTrack = 4,
        RangeFilePerMarker = 5,
        RangeFilePerNote = 6,
    };

    static SVExportPanel* getSharedInstance();
    SVExportPanel();
    ~SVExportPanel() override;

    // --- The dialog (SVExportPanelWindow.cpp) ------------------------------------
    // Runs the dialog modally for the arrangement and returns when it is
    // closed: kind -1 lets the user choose, 0 audio, 1 MIDI. The transport
    // stops first.
    void runForArrangement(int32_t kind, SVArrangement* arrangement);
    // All of that but the modal run: the window made or brought up to date
    // for the arrangement and the kind.
    void prepareForArrangement(int32_t kind, SVArrangement* arrangement);
    // After the run: the panel lets go of the arrangement and its tracks
    // (it lives on for the next run).
    void endRun();
    // What the dialog shows, for its tests.
    int32_t getTrackSwitchCount();
    GNRect getTrackSwitchFrame(int32_t index);
    // More than 30 tracks: the switches stand in a scroll view.
    bool areTrackSwitchesScrolled();
    bool isRangeItemEnabled(int32_t index);
    bool isStereoMixSelectable();
    // The controls' actions ("performOK", "performCancel", the pop-ups, the
    // radio buttons, the track switches, "GNSelectAll").
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // Closing the dialog's window lets go of its controls.
    void disconnect() override;

    // True while an export renders. Any thread: the play engine reads it in
    // every buffer; a lone atomic load, no allocation, no lock.
    bool isExporting() const noexcept { return _exporting.load(std::memory_order_acquire); }
    // The shared panel's flag, false before it is made. Any thread; makes
    // nothing, allocates nothing, takes no lock.
    static bool isSharedInstanceExporting() noexcept;

    SVArrangement* getArrangement() const { return _arrangement; }
    void setArrangement(SVArrangement* arrangement);
    int32_t getTimeRange() const { return _timeRange; }
    void setTimeRange(int32_t range) { _timeRange = range; }

    // --- Options (the dialog's controls set them) -------------------------------
    int32_t getKind() const { return _kind; }  // 0 audio, 1 MIDI
    void setKind(int32_t kind) { _kind = kind; }
    bool isStereoMix() const { return _stereoMix; }
    void setStereoMix(bool stereoMix) { _stereoMix = stereoMix; }
    // The mixer tracks whose switches are on.
    GNList* getSelectedTracks() const { return _selectedTracks; }
    void setSelectedTracks(GNList* tracks);
    void setFileFormat(int32_t format) { _fileFormat = format; }
    int32_t getFileFormat() const { return _fileFormat; }
    void setSampleFormat(int32_t format) { _sampleFormat = format; }
    int32_t getSampleFormat() const { return _sampleFormat; }
    void setSampleRate(double rate) { _sampleRate = rate; }
    double getSampleRate() const { return _sampleRate; }
    void setFileLayout(int32_t layout) { _fileLayout = layout; }
    void setWritesSvds(bool writes) { _writeSvds = writes; }
    void setMidiQuantized(bool quantized) { _midiQuantized = quantized; }
    void setReferenceTrackIndex(int32_t index) { _referenceTrackIndex = index; }
    GNFilePath* getExportPath() const { return _exportPath; }
    void setExportPath(GNFilePath* path);
    // Presets the next export (a script's "ProcessSoundfile" for a user to
    // edit, a document's first export): the path when one is given, the
    // entire arrangement, one file per track, and the stored format,
    // sample format and rate.
    void setExportDefaults(int32_t fileFormat, int32_t sampleFormat, double sampleRate, GNFilePath* path);
    // Set before each run: the first export of its document, whose one
    // sounding track from one sound file is suggested beside that file.
    void setFirstExport(bool firstExport) { _firstExport = firstExport; }
    bool isFirstExport() const { return _firstExport; }

    // The range's seconds (song time): 0 the notes of the arrangement
    // (0 to 1 without notes), 1 the locators, 2 and 3 from where the
    // reference track's sound file begins to its end or to the last note,
    // 4 as 0; 5 and 6 (cut in files of their own) 0 to 2.
    double getRangeStart();
    double getRangeEnd();

    // "Save As ...": with at least one track on, the MIDI or the audio
    // export of the options. True when it succeeded and the dialog closed;
    // false when it stays open (a message was shown, the save panel was
    // cancelled, a render failed or was cancelled).
    bool performExport();
    bool exportAudio();
    bool exportMidi();

    // The message (string table "Export") that refuses an audio export of
    // the selected mixer tracks in the current range, one file per track or
    // not; null when the export may go on. Ranges 5 and 6 need exactly one
    // ordinary track and markers or notes to cut at. Autoreleased.
    GNString* checkAudioExport(GNList* selectedTracks, bool singleFiles);
    // The same for a MIDI export: null, or the message refusing range 4.
    GNString* checkMidiExport();

    // The names of the files of the marker regions: base (the folder's last
    // path component without extension) + marker title + "." + extension
    // (no dot when the extension is empty), without '/', '\' and ':'. A
    // name taken before in the list or by a file in the folder becomes
    // "<name>_<n>.<extension>", n counting from 1 until it is free.
    // Autoreleased list of GNString.
    GNList* createMarkerFileNames(GNList* markers, GNFilePath* folder, GNString* extension,
        GNString* defaultExtension);
    // Gives every mixer track a free file in the folder, named after the
    // track (its title made valid, a sound-file extension removed) with the
    // file type's default extension, taken names and existing files
    // avoided as for markers; sets it as the track's recording path.
    // Answers the tracks.
    GNList* assignTrackFilePaths(GNList* tracks, GNFilePath* folder, GNFileType* fileType);
    // The melody's notes in groups: a group starts at a note that does not
    // continue the note before it (a silent or noise note after another
    // note of its segment continues it) and takes the continuations after
    // it; continuations before the first group are left out. Autoreleased
    // list of GNList.
    static GNList* getNoteGroups(SVMelody* melody);
    // The file of note group n (from 1) in the folder: the folder's name
    // without extension, n in three digits, and the extension.
    static GNFilePath* getNoteGroupFilePath(GNFilePath* folder, int32_t group, GNString* extension,
        GNFileType* fileType);

    // The sample frames a render from `start` to `end` (song seconds)
    // records at the rate: rate x (end - start) / play tempo, truncated.
    // False when there is nothing to record or the count does not fit 32
    // bits: a play tempo of 0 or less (an endless length), a range that is
    // empty or not finite, or more than 2^31 - 1 frames.
    static bool getRecordingFrameCount(double start, double end, double playTempo, double sampleRate,
        int32_t* frames);

    // --- Render (SVExportPanelRender.cpp) ---------------------------------------
    // Renders the mixer tracks from `start` to `end` (song seconds) of the
    // arrangement: the stereo mix into the file `path`, one track into the
    // file `path`, several tracks each into a file of the folder `path`;
    // layout 0 interleaved, 1 split stereo. Offline (not `isRealtime`) a
    // null device at the rate renders buffer after buffer on this thread;
    // in real time the current device renders and this thread polls. The
    // transport, the devices, the mixer and the arrangement are as before
    // afterwards, whatever the outcome. False, with nothing rendered, when
    // there is no arrangement, no mixer or no device, or when a range
    // records no frames or more than 32 bits count; false when a file
    // cannot be opened; false when cancelled, the files written so far
    // removed. A success posts "SVDidExportAudioNotification".
    bool exportTracks(GNList* tracks, GNFilePath* path, int32_t fileFormat, int32_t sampleFormat, int32_t layout,
        bool stereoMix, bool individualRange, bool writeSvds, bool spotToProTools, double sampleRate, double start,
        double end);
    bool isRealtime() const { return _realtime; }
    void setRealtime(bool realtime) { _realtime = realtime; }
    // "Cancel" during an export: the render stops at its next buffer (or
    // poll) and fails.
    void requestCancel() { _cancelRequested.store(true, std::memory_order_release); }
    bool isCancelRequested() const { return _cancelRequested.load(std::memory_order_acquire); }
    // Shows the progress (0 to 1) of the render; called at least five times
    // a second while it runs.
    virtual void setProgress(float progress);
    float getLastProgress() const { return _lastProgress; }

    // A text of the export's string table "Export".
    static GNString* getExportText(const char* key);
    // Shows a message of the export (title "Export"); the dialog stays.
    virtual void showExportMessage(GNString* message);
    // The save panel; null when cancelled.
    virtual GNFilePath* runSavePanel(GNFilePath* suggested, GNList* fileTypes);
    // A question of the export with the buttons "No" and "Yes": true for Yes.
    virtual bool askExportQuestion(GNString* message);
    // Ends the dialog's modal loop and hides it.
    virtual void closeDialog();

    // The one key every note of the melody between the times sounds (continued
    // notes not counted), -1 for none or mixed keys.
    static int32_t getInstrumentKeyOfNotes(SVMelody* melody, double start, double end);
    // Gives a track's file an instrument chunk when its notes share one key.
    void audioMixerDidFinishRecording(GNAudioMixer* mixer, GNAudioMixerTrack* track, GNSoundFile* soundFile) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    struct Controls;
    Controls& controls();
    void createWindow() override;
    void releaseControls();
    void fillFormatPopUps();
    void fillRateAndSampleFormatPopUps();
    void buildTrackSwitches();
    void takeSelectedTracksFromSwitches();
    void layOutControls();
    // A first audio export of one track of one sound file: that file's
    // format, a new name beside it and the range of the reference track.
    void applyFirstExportDefaults();

    // Renders one pass of the frames from `start` to `end`; false when
    // cancelled or stopped by a host.
    bool runRenderLoop(double start, double end, int32_t frames);
    // Before a pass: a new source wave of the playing length, captured by
    // the renderer of every exported track whose melody has only detected
    // source waves. After it: each track's recording is taken and its wave
    // completed from the melody for the range and written as its melody
    // definition (when the pool can write one beside the file); the
    // renderers then capture nothing.
    void startCapturingMelodyDefinitions(GNList* tracks, GNAudioMixerTrack* only, double seconds);
    void finishMelodyDefinitions(GNList* tracks, bool write, double start, double end);
    // After a render: offers to lower the gain of what clipped.
    void offerGainsBelowClipping(GNList* tracks, bool stereoMix, int32_t sampleFormat);

    // Folder mode: the chosen path must be new and becomes a folder; false
    // with the message shown otherwise.
    bool makeExportFolder(GNFilePath* folder);

    // The waves being captured, by the index of their track in the list
    // being exported.
    std::vector<std::pair<int32_t, GNRef<SVSourceWave>>> _capturedWaves;
    GNRef<SVArrangement> _arrangement;
    int32_t _timeRange = RangeEntireArrangement;
    int32_t _kind = 0;
    bool _stereoMix = true;
    GNRef<GNList> _selectedTracks;
    int32_t _fileFormat = 2;     // WAVE
    int32_t _sampleFormat = 65;  // 24-bit
    double _sampleRate = 44100.0;
    int32_t _fileLayout = 0;
    bool _writeSvds = false;
    bool _firstExport = false;
    bool _midiQuantized = true;
    int32_t _referenceTrackIndex = 0;
    GNRef<GNFilePath> _exportPath;
    bool _kindSelectable = false;
    float _progressRowY = 200.0f;
    std::unique_ptr<Controls> _controls;
    std::atomic<bool> _exporting { false };
    std::atomic<bool> _cancelRequested { false };
    bool _realtime = false;
    float _lastProgress = 0.0f;
    double _exportStart = 0.0;
    double _exportEnd = 0.0;
    GNRef<GNAudioNullDevice> _nullDevice;
};

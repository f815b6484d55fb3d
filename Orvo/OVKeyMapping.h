#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>

class GNAudioTimeManager;
class GNAudioTimeStamp;
class GNCoder;
class GNData;
class GNFilePath;
class GNFileType;
class GNSoundFile;
class GNString;
class OVInstrument;
class OVProgram;
class SVArrangement;

// Binds one phrase (an arrangement) to a MIDI key of a program, with the
// mapping's own volume, pan, tempo factor, transposition, formant
// correction, quantisation and output bus, and a private transport that
// drives the phrase's track renderers while a voice plays it.
//
// Threads: everything runs on the user-interface thread except applyTempo,
// which a program following the host tempo calls on the audio thread. What
// a renderer reads is replaced only once no buffer renders.
class OVKeyMapping : public GNObject {
    GN_DECLARE_CLASS(OVKeyMapping)
public:
    // The class version written; versions 0 to 4 are read.
    static constexpr int32_t kArchiveVersion = 4;

    // "Tessel Key Mapping", "com.quintara.tessel.keymapping", "tslk"; made
    // once.
    static GNFileType* getKeyMappingFileType();
    // A document type of the instrument, kept for the life of the process.
    static GNFileType* createDocumentFileType(const char* name, const char* identifier, const char* extension);
    // "<name>.<the type's extension>" in the user's documents folder; null
    // without a name. Autoreleased.
    static GNFilePath* getDocumentPathInDocumentsFolder(GNString* name, GNFileType* type);
    GNFileType* getFileType() const { return getKeyMappingFileType(); }
    // Lets the coder create the classes a key-mapping document holds: the
    // mapping and the arrangement it plays, and nothing else.
    static void allowKeyMappingClasses(GNCoder* coder);
    // A key-mapping document's root: a key mapping, or an arrangement that
    // the window assigns to a key. Null, with a log line, for a file that
    // cannot be read, holds another kind of object or is damaged.
    // Autoreleased.
    static GNObject* readDocumentAtPath(GNFilePath* path);
    // The same from the bytes of a document; `source` names them in the log.
    static GNObject* readDocumentData(GNData* data, GNString* source);
    // The root of an instrument document's bytes, read by a reader that may
    // create only the classes `allow` lets it, when it is of one of the root
    // classes; else null, logged as "<className>: <source> cannot be read:
    // <reason>" with "it holds no <what>" for a root of another class, whose
    // graph is let go whole. Autoreleased.
    static GNObject* readDocumentRoot(GNData* data, void (*allow)(GNCoder*),
        std::initializer_list<const char*> rootClassnames, const char* className, const char* what,
        GNString* source);
    // Replaces the file whole; never leaves it half written.
    bool writeDocumentToPath(GNFilePath* path);
    // "<name>.tslk" in the user's documents folder; null without a name.
    GNFilePath* getDocumentPathInDocumentsFolder() const;

    // --- Phrase ---------------------------------------------------------------------
    SVArrangement* getArrangement() const { return _arrangement; }
    // Stops and dismantles the old phrase; takes the new one's tempo factor
    // (getTempoFactorForNewPhrase), name, formant follow and transposition,
    // applies formant and quantisation, and prepares playback. The play
    // tempo stays as the phrase has it: applyTempoAndAdaptMelodies gives it
    // the mapping's.
    void setArrangement(SVArrangement* arrangement);
    GNString* getName() const { return _name; }
    void setName(GNString* name);

    // --- Settings -------------------------------------------------------------------
    int32_t getKey() const { return _key; }
    void setKey(int32_t key) { _key = static_cast<uint8_t>(key & 0x7F); }
    OVProgram* getProgram() const { return _program.get(); }
    void setProgram(OVProgram* program) { _program = program; }
    void setOwnerInstrument(OVInstrument* instrument) { _ownerInstrument = instrument; }
    // The program's instrument, else the owner's; else null.
    OVInstrument* getInstrument() const;
    // Volume, pan and bus: any thread; the voices read them each buffer.
    float getVolume() const noexcept { return _volume.load(std::memory_order_relaxed); }
    void setVolume(float volume) noexcept { _volume.store(volume, std::memory_order_relaxed); }
    float getPan() const noexcept { return _pan.load(std::memory_order_relaxed); }
    void setPan(float pan) noexcept { _pan.store(pan, std::memory_order_relaxed); }
    float getQuantize() const { return _quantize; }
    void setQuantize(float ratio) { _quantize = ratio; }
    int32_t getTranspose() const { return _transpose; }
    void setTranspose(int32_t semitones) { _transpose = semitones; }
    float getFormantFollowUp() const { return _formantFollowUp; }
    float getFormantFollowDown() const { return _formantFollowDown; }
    void setFormantFollow(float up, float down)
    {
        _formantFollowUp = up;
        _formantFollowDown = down;
    }
    float getFormantOffset() const { return _formantOffset; }
    // Stores the offset in octaves, then updateFormant.
    void setFormantOffset(float octaves);
    // The left channel of the bus the mapping plays on: 0, 2, 4, ...
    int32_t getOutputBus() const noexcept { return _outputBus.load(std::memory_order_relaxed); }
    // Never below 0.
    void setOutputBus(int32_t bus) noexcept { _outputBus.store(bus < 0 ? 0 : bus, std::memory_order_relaxed); }
    // "3-4" gives bus 2: the first channel of the title, counted from 1.
    // A title whose first part is not a positive number changes nothing
    // and answers false.
    bool setOutputBusFromTitle(GNString* title);
    // Any thread; allocates nothing.
    double getTempo() const noexcept { return _tempo.load(std::memory_order_relaxed); }
    void setTempo(double tempo) noexcept { _tempo.store(tempo, std::memory_order_relaxed); }
    double getTempoFactor() const noexcept { return _tempoFactor.load(std::memory_order_relaxed); }
    void setTempoFactor(double factor) noexcept { _tempoFactor.store(factor, std::memory_order_relaxed); }
    GNAudioTimeStamp* getStartTime() const { return _startTime; }
    // The phrase starts at the song time: a new stamp, since the transport
    // keeps reading the old one until prepareForPlayback hands it this one.
    void setStartTime(double seconds);
    GNAudioTimeManager* getTimeManager() const { return _timeManager; }
    GNSoundFile* getRecordFile() const { return _recordFile; }
    // The phrase the voices render: published before the old one goes.
    // Audio thread; allocates nothing.
    SVArrangement* getPlayedArrangement() const noexcept { return _playedArrangement.load(std::memory_order_seq_cst); }
    // Counts the preparations for playback. A voice playing the phrase resets
    // its renderers' play state on the audio thread when it sees a new count:
    // while the instrument runs, the preparation leaves that state to the
    // voices. Any thread; allocates nothing.
    uint32_t getPlayStateGeneration() const noexcept { return _playStateGeneration.load(std::memory_order_acquire); }

    // --- Recording ----------------------------------------------------------------------
    // The next `frames` frames the voice renders for this mapping go to the
    // sound file (opened for writing, with as many channels as the
    // instrument's pair), through the file's write buffers, which this opens
    // (`seconds` worth) and the file's timer empties on the user-interface
    // thread. Null stops recording: once it returns the audio thread no
    // longer touches the old file, whose write buffers are flushed and
    // closed. User-interface thread.
    void recordToFile(GNSoundFile* file, int32_t frames, double seconds = 2.0);
    // Frames still to record; 0 once the voice has handed the last one to
    // the write buffers (read with acquire: those frames are then in the
    // buffers). Any thread.
    int32_t getFramesToRecord() const noexcept { return _framesToRecord.load(std::memory_order_acquire); }
    // Hands at most the frames still to record to the file's write buffers
    // and lowers the count. Audio thread; allocates nothing, takes no lock,
    // makes no system call.
    void recordFrames(const float* left, const float* right, int32_t frameCount) noexcept;

    // --- Audio export (user-interface thread) ------------------------------------------
    // Writes the phrase as the key plays it into a WAVE file of 24-bit
    // integer samples at the instrument's rate, one channel when the
    // instrument puts out mono, else two: opens the file with ten seconds of
    // write buffers, sets the frames to write to rate x play-range length /
    // the phrase's play-tempo ratio, and queues a note on of the key
    // (velocity 127), the voice then writing what it plays. Answers null
    // when the export runs, else the text for an alert, and then nothing
    // plays and no file is left: without a phrase, without an instrument
    // whose device runs, when an export runs already, or when the file
    // cannot be opened for writing.
    GNString* startAudioExport(GNFilePath* path);
    bool isExportingAudio() const { return _exportPath.get() != nullptr; }
    GNFilePath* getExportPath() const { return _exportPath; }
    // Frames the export writes in all; 0 when none runs.
    int32_t getExportFrameCount() const { return _exportFrames; }
    // Whether the audio thread has handed over every frame of the export.
    bool hasHandedOverExport() const noexcept { return _exportPath.get() && getFramesToRecord() == 0; }
    // Appends the frames the audio thread has queued to the file: the
    // export's timer calls it between the checks.
    void flushAudioExport();
    // Ends the export: waits, yielding, until the audio thread has handed
    // over the last frames (at most `seconds`, for a device that stalls),
    // queues the note off, takes the file out of the audio thread's hands
    // and closes it. Answers whether the file holds every frame.
    bool finishAudioExport(double seconds = 5.0);
    // Stops the export at once: the note off queued, the file taken out of
    // the audio thread's hands, closed and removed.
    void cancelAudioExport();

    // --- Pitch, formant and tempo ------------------------------------------------------
    // log2 of the phrase's pitch factor; 0 without a phrase.
    float getPitchOctaves() const;
    // The phrase's pitch factor becomes 2^octaves (undoable); then updateFormant.
    void setPitchOctaves(float octaves);
    // The phrase's formant factor becomes 2^(b × f + offset), b the pitch
    // octaves plus the transposition, f the follow-up factor when b > 0 and
    // the follow-down factor otherwise (undoable).
    void updateFormant();
    // The tempo of the first bar of the phrase's time track, 120 without one.
    double getPhraseTempo() const;
    // The play-tempo ratio for `tempo`: tempo / phrase tempo × tempo factor.
    double getPlayTempoForTempo(double tempo) const noexcept;
    // Stores the tempo and writes the phrase's play-tempo ratio directly,
    // without undo or notice. Audio thread; allocates nothing.
    void applyTempo(double tempo) noexcept;
    // The same through the arrangement's undoable setter; the melodies'
    // notes follow the new tempo at once.
    void applyTempoAndAdaptMelodies(double tempo);
    // Quantises the note times of every track's melody by the mapping's ratio.
    void applyQuantize();
    // Multiplies the tempo factor ("Half Tempo" 0.5, "Double Tempo" 2) and
    // gives the phrase the play tempo for the mapping's tempo through the
    // undoable path. Without a phrase nothing changes and it answers false.
    bool multiplyTempoFactor(double factor);

    // --- Playback ---------------------------------------------------------------------
    // Points every track renderer at the private transport from the start
    // time, with the phrase's loop and play range, and prepares the
    // renderers. Waits for the buffer in progress first.
    void prepareForPlayback();
    // Gives every track renderer the instrument's rate, channels and buffer
    // size and runs it; nothing without a phrase or an instrument. A
    // renderer already running so is left alone: a voice may be playing it.
    void prepareProcessors();
    // Loop ends in seconds: the phrase's play range, then the transport's
    // cycle. Need a phrase. Wait for the buffer in progress first.
    void setLoopStart(double seconds);
    void setLoopEnd(double seconds);
    // Volume, pan, bus, tempo, start time, loop, formant offset, pitch and
    // tempo factor of the other mapping.
    void copySettingsFrom(OVKeyMapping* other);

    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // Stops the renderers, dismantles and releases the phrase.
    void dropArrangement();
    // The tempo factor the phrase just taken plays with: 1 for a phrase that
    // plays as recorded, which then follows the mapping's tempo from its
    // own; for one played at another speed, the factor that keeps that speed
    // at the mapping's tempo.
    double getTempoFactorForNewPhrase() const;
    void waitForBufferInProgress() const;
    struct HeldStamps;
    // The phrase the audio thread may write the tempo to: published before
    // the old one goes.
    void publishArrangement(SVArrangement* arrangement);

    // Ends the audio export's note and closes its file; answers the frames
    // it holds, -1 when some were lost.
    int64_t endAudioExport();

    GNRef<SVArrangement> _arrangement;
    uint8_t _key = 0;
    GNRef<GNAudioTimeStamp> _startTime;
    GNWeak<OVProgram> _program;
    OVInstrument* _ownerInstrument = nullptr;  // not retained: the preview voice's instrument
    std::atomic<float> _volume { 1.0f };
    std::atomic<float> _pan { 0.0f };
    float _formantOffset = 0.0f;
    float _formantFollowUp = 0.0f;
    float _formantFollowDown = 0.0f;
    std::atomic<int32_t> _outputBus { 0 };
    std::atomic<double> _tempoFactor { 1.0 };
    std::atomic<double> _tempo { 120.0 };
    float _quantize = 0.0f;
    std::atomic<int32_t> _framesToRecord { 0 };
    int32_t _transpose = 0;
    GNRef<GNSoundFile> _recordFile;
    std::atomic<GNSoundFile*> _recordSink { nullptr };  // not retained; _recordFile holds it
    // Set by the audio thread while it hands frames to the sink.
    std::atomic<bool> _recording { false };
    GNRef<GNFilePath> _exportPath;
    int32_t _exportFrames = 0;
    GNRef<GNString> _name;
    GNRef<GNAudioTimeManager> _timeManager;
    std::atomic<SVArrangement*> _playedArrangement { nullptr };  // not retained; _arrangement holds it
    std::atomic<uint32_t> _playStateGeneration { 0 };
    std::atomic<double> _phraseTempo { 120.0 };
};

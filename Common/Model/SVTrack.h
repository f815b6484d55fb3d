#pragma once

#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyMidiSender.h"
#include "Common/Model/SVSonavireProcessor.h"

#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>
#include <vector>

class GNAudioTimeStamp;
class GNModelObjectChangeKind;
class GNString;
class SVArrangement;
class SVMelody;
class SVPlaySegStruct;
class SVWaveSegment;

// A finished recording of a track's mixer track, placed on the song time:
// where it starts, how long it plays, where in the file it begins (all in
// seconds), with the grid and the tempo flag of its insertion.
struct SVRecordedFileInsertion {
    GNRef<GNSoundFile> soundFile;
    double time = 0.0;
    double length = 0.0;
    double fileOffset = 0.0;
    int32_t gridQuanta = 0;
    bool keepTimeTrack = false;
};

// One track of an arrangement: its melody, the mixer channel that plays it,
// its renderer and the chain of play segments the renderer walks. The track
// keeps them in step: it names the mixer track after the melody and links
// the play segments of the melody's wave segments into the chain as they
// come and go. User-interface thread only, except where said.
//
// The audio thread reads the chain through the renderer: its head
// (SVSonavireProcessor::getFirstSegment) and each segment's successor
// (SVPlaySegStruct::getNext), each a pointer published whole. A segment is
// linked in only once it is prepared; one that leaves the chain is let go
// only after the buffer in progress, which may still stand on it, is over.
// The track owns its melody's MIDI sender while the melody sends.
class SVTrack : public GNModelObject {
    GN_DECLARE_CLASS(SVTrack)
public:
    static GNModelObjectChangeKind* getMixerTrackWasExchangedKind();  // "mixerTrackWasExchangedKind"
    static GNModelObjectChangeKind* getMelodyWasExchangedKind();      // "melodyWasExchangedKind"
    static GNModelObjectChangeKind* getPlayChainDidChangeKind();      // "playChainDidChangeKind"
    // The class version written.
    static constexpr int32_t kArchiveVersion = 4;

    // --- Undoable edits, reached by name ---------------------------------------
    // No undo: stores the arrangement (not retained) and points the
    // renderer at its play settings, or at none.
    void _setArrangement(SVArrangement* arrangement);
    void _setMixerTrack(GNAudioMixerTrack* mixerTrack);
    // Clears the old melody's track link and sets the new one's.
    void _setMelody(SVMelody* melody);
    // Links the segment's play segment into the chain (as the head of an
    // empty chain, else as the second); nothing, not even an undo, when it
    // is linked already.
    void _addWaveSegmentToPlayChain(SVWaveSegment* segment);
    // Unlinks it and waits for the buffer in progress; nothing when it is
    // not linked.
    void _removeWaveSegmentFromPlayChain(SVWaveSegment* segment);

    // --- Members -------------------------------------------------------------------
    SVArrangement* getArrangement() const { return _arrangement.get(); }
    SVMelody* getMelody() const { return _melody; }
    SVSonavireProcessor* getRenderer() const { return _renderer; }
    // The first play segment of the chain, or null.
    SVPlaySegStruct* getPlayChain() const { return _playChain; }
    bool isInPlayChain(SVPlaySegStruct* playSegment) const;
    // The mixer track, made and installed when there is none.
    GNAudioMixerTrack* getMixerTrack();
    GNAudioMixerTrack* getMixerTrackIfAny() const { return _mixerTrack; }
    // Takes the mixer track: the old one loses the track as observer, the
    // new one turns stereo for a stereo melody and takes the track's name.
    void installMixerTrack(GNAudioMixerTrack* mixerTrack);

    // --- Melody and name -----------------------------------------------------------
    // Nothing for the current melody; a track that has another one already
    // ends the program (a living melody cannot leave its track).
    void setMelody(SVMelody* melody);
    // A new melody with the initial name "Track %d".
    void createDefaultMelody();
    // The melody's name, else "Track %d" with the 1-based index.
    GNString* getName();
    // The index in the arrangement, -1 without one.
    int32_t getIndex() const;
    // Renames the melody: its initial-name flag is cleared and the mixer
    // track takes the name.
    void rename(GNString* name);

    // --- Play chain ------------------------------------------------------------------
    void addAllWaveSegmentsToPlayChain();
    // Takes every wave segment out of the melody (the last first) and stops
    // observing the mixer track.
    void dismantle();
    // Passes the stamp to every play segment of the chain, or none while the
    // track must be silent: its mixer track is muted, or another track of
    // its mixer is soloed and this one is not (unless the track records or
    // is armed for recording).
    void updatePlaySegmentsForTime(GNAudioTimeStamp* stamp);
    bool isSilenced();
    // Connected (as a track is made), the renderer walks the play chain.
    // Disconnected, the renderer walks nothing and every play segment of the
    // chain stops; the chain itself stays, and segments added or removed
    // meanwhile change it, heard once the track is connected again. The
    // arrangement that stops being the current one disconnects its tracks.
    // User-interface thread; disconnecting waits for the buffer in progress.
    void setPlayChainConnected(bool connected);
    bool isPlayChainConnected() const { return _playChainConnected; }

    // --- MIDI output (SVTrackMidiSender.cpp) ---------------------------------------
    // Nothing when the track has a sender. Else a new sender, linked to the
    // melody and holding its current events, is connected to the melody's
    // destination: the output port of its port identifier, else its
    // instrument track's MIDI queue, else (ReWire devices being absent) the
    // first output port of the system, whose name the melody then stores
    // (one undo step). Without any output port the sender stays unconnected.
    void connectMidiSender();
    // Nothing without a sender. The sender turns inactive, the track waits
    // (bounded) for a buffer it is sending, then the sender closes the notes
    // it started, loses its connections and is released.
    void disconnectMidiSender();
    SVMelodyMidiSender* getMidiSender() const { return _midiSender; }

    // --- Recordings ---------------------------------------------------------------------
    // Takes every finished recording of the mixer track (oldest first) and
    // places it: its time stamp's song time, else its beat through the time
    // track, else its system time against the transport's play start (times
    // the play tempo); clipped to the mixer's punch range. A recording
    // without any time is logged and skipped. The placed recordings are kept
    // in getRecordedFiles, in order, so that none is lost; each new one is
    // detected and its notes inserted into the melody
    // (SVMelody::insertSoundFileNotes).
    void insertRecordedFiles(int32_t gridQuanta, bool keepTimeTrack);
    const std::vector<SVRecordedFileInsertion>& getRecordedFiles() const { return _recordedFiles; }

    GNList* getSubobjects() override;
    bool hasSuperobject() override { return true; }
    GNModelObject* getSuperobject() override;
    void modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind) override;
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // The renderer's head follows the track's.
    void publishPlayChain();
    // Whether the first note's source wave has two channels.
    bool melodyIsStereo() const;
    GNString* indexedName(const char* format) const;

    GNWeak<SVArrangement> _arrangement;
    GNRef<SVMelody> _melody;
    GNRef<GNAudioMixerTrack> _mixerTrack;
    GNRef<SVSonavireProcessor> _renderer;
    GNRef<SVMelodyMidiSender> _midiSender;
    SVPlaySegStruct* _playChain = nullptr;
    bool _playChainConnected = true;
    int32_t _archivedVersion = kArchiveVersion;
    // Read from the oldest archives: the melodies of the track.
    GNRef<GNList> _archivedMelodies;
    std::vector<SVRecordedFileInsertion> _recordedFiles;
};

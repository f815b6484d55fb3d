#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <array>
#include <atomic>
#include <cstdint>

class GNCoder;
class GNData;
class GNDictionary;
class GNFilePath;
class GNFileType;
class GNList;
class GNString;
class OVInstrument;
class OVKeyMapping;
class OVParameterMapping;
class SVArrangement;

// What the instrument plays: at most one key mapping per MIDI key, the
// output gain, the voice mode, whether the host tempo is followed, and the
// eight parameter mappings that route the instrument's parameters to
// volume, pan, pitch or formant over a key range. A mapping taken out of
// its slot is kept among the released mappings until no key is held, for a
// voice may still be playing it.
//
// Threads: setTempo and the slot lookups run on the audio thread too; every
// other operation runs on the user-interface thread. A slot is published
// whole, and the mapping it held lives on among the released ones.
class OVProgram : public GNObject {
    GN_DECLARE_CLASS(OVProgram)
public:
    static constexpr int32_t kSlotCount = 128;
    static constexpr int32_t kParameterMappingCount = 8;

    // "Tessel Program", "com.quintara.tessel.program", "tsld"; made once.
    static GNFileType* getProgramFileType();
    GNFileType* getFileType() const { return getProgramFileType(); }
    // Lets the coder create the classes a program document holds: the
    // program, its key and parameter mappings, their phrases and the
    // program's dictionary of values, and nothing else.
    static void allowProgramClasses(GNCoder* coder);
    // A program document's program, its play chains rebuilt. Null, with a
    // log line, for a file that cannot be read, holds another kind of
    // object or is damaged. Autoreleased.
    static OVProgram* readDocumentAtPath(GNFilePath* path);
    // The same from the bytes of a document; `source` names them in the
    // log (null: "program data"). Autoreleased.
    static OVProgram* readDocumentData(GNData* data, GNString* source = nullptr);
    // Replaces the file whole; never leaves it half written.
    bool writeDocumentToPath(GNFilePath* path);
    // "<name>.tsld" in the user's documents folder; null without a name.
    GNFilePath* getDocumentPathInDocumentsFolder() const;

    // --- Members ----------------------------------------------------------------------
    GNString* getName() const { return _name; }
    void setName(GNString* name);
    // Any thread; the audio thread reads them each buffer.
    float getOutputGain() const noexcept { return _outputGain.load(std::memory_order_relaxed); }
    void setOutputGain(float gain) noexcept { _outputGain.store(gain, std::memory_order_relaxed); }
    int32_t getVoiceMode() const { return _voiceMode; }
    void setVoiceMode(int32_t mode) { _voiceMode = mode; }
    bool getFollowsHostTempo() const noexcept { return _followsHostTempo.load(std::memory_order_relaxed); }
    void setFollowsHostTempo(bool follows) noexcept { _followsHostTempo.store(follows, std::memory_order_relaxed); }
    GNDictionary* getDictionary() const { return _dictionary; }
    // Eight entries.
    GNList* getParameterMappings() const { return _parameterMappings; }
    OVParameterMapping* getParameterMapping(int32_t index) const;
    GNList* getReleasedMappings() const { return _releasedMappings; }
    OVInstrument* getInstrument() const { return _instrument; }
    // Set by the instrument; not retained.
    void setInstrument(OVInstrument* instrument) { _instrument = instrument; }

    // The mapping of the key, or null (also outside 0 to 127). Any thread;
    // allocates nothing.
    OVKeyMapping* getMappingForKey(int32_t key) const noexcept;

    // --- Parameter masks ----------------------------------------------------------------
    // Bit i set when parameter mapping i has the target and its key range
    // holds the key.
    uint8_t getVolumeParameterMask(int32_t key) const;
    uint8_t getPanParameterMask(int32_t key) const;
    uint8_t getPitchParameterMask(int32_t key) const;
    uint8_t getFormantParameterMask(int32_t key) const;

    // --- Tempo --------------------------------------------------------------------------
    // Every mapping takes the tempo and writes its phrase's play-tempo ratio
    // directly, without undo. Audio thread; allocates nothing.
    void setTempo(double tempo) noexcept;
    // The same through the phrases' undoable setters.
    void setTempoAndAdaptMelodies(double tempo);

    // --- Mappings -----------------------------------------------------------------------
    // A new mapping of the phrase for the key, playing it at the
    // instrument's tempo; it keeps the volume, pan, quantisation, formant
    // offset, pitch and bus of the mapping it replaces. Nothing outside 0 to
    // 127. Answers the new mapping.
    OVKeyMapping* assignArrangementToKey(SVArrangement* arrangement, int32_t key);
    // assignArrangementToKey with a copy of the phrase of its own, written
    // and read back through the archive, so that editing either key's
    // phrase leaves the other's alone. Null, and the key unchanged, when the
    // copy cannot be read (the reader logs why).
    OVKeyMapping* assignCopyOfArrangementToKey(SVArrangement* arrangement, int32_t key);
    // Puts a loaded mapping into the key's slot at the instrument's tempo.
    void setMappingForKey(OVKeyMapping* mapping, int32_t key);
    // "loadKey": reads a key-mapping document through the checked reader
    // onto the key. A key mapping replaces the key's mapping; an arrangement
    // gets a new mapping on the key (assignArrangementToKey) named after the
    // file (its last path component without extension). Answers the key's
    // new mapping. Null when nothing changed: for a key outside 0 to 127
    // (the file is not read), and for a file that cannot be read, is
    // damaged or holds neither, when `error` (if given) gets the text for an
    // alert.
    OVKeyMapping* loadKeyDocument(GNFilePath* path, int32_t key, GNString** error);
    // "init": every key mapping removed, the name "New Program".
    void makeEmpty();
    void removeMapping(OVKeyMapping* mapping);
    void clearMappings();
    // Frees the released mappings, unless a key is held: a voice may still
    // be playing one of them.
    void purgeReleasedMappings();

    void prepareProcessors();
    // Links the wave segments of every track, from the last to the first,
    // into the track's play chain: a phrase read from a document.
    static void linkPlayChains(SVArrangement* arrangement);
    // Links every phrase's wave segments into its tracks' play chains and
    // prepares playback: after a program was read.
    void rebuildPlayChains();

    // Name, voice mode, the slot count and 128 slots, the parameter mappings,
    // the dictionary, the host-tempo switch. No class version.
    void encodeWithCoder(GNCoder* coder) override;
    // Reads every archived slot and keeps the first 128.
    void initWithCoder(GNCoder* coder) override;
    // Once the graph is read: refuses fewer than eight parameter mappings
    // (or an entry that is none); each mapping read into slot k has key k
    // and this program.
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    uint8_t getParameterMask(int32_t target, int32_t key) const;
    // Publishes the mapping (retained) in the slot; the old one goes to the
    // released mappings.
    void replaceSlot(int32_t key, OVKeyMapping* mapping);

    std::array<std::atomic<OVKeyMapping*>, kSlotCount> _keyMappings {};  // each retained
    std::atomic<float> _outputGain { 0.7f };
    OVInstrument* _instrument = nullptr;  // not retained
    GNRef<GNString> _name;
    int32_t _voiceMode = 0;
    GNRef<GNList> _parameterMappings;
    GNRef<GNDictionary> _dictionary;
    std::atomic<bool> _followsHostTempo { true };
    GNRef<GNList> _releasedMappings;
};

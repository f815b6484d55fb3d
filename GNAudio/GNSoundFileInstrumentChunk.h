#pragma once

#include "GNAudio/GNSoundFileChunk.h"

class GNData;

// The sampler instrument chunk: root note, fine tuning, note and velocity
// ranges and gain. Read from and written to WAVE ("inst") and AIFF ("INST")
// files by the two subclasses.
class GNSoundFileInstrumentChunk : public GNSoundFileChunk {
    GN_DECLARE_CLASS(GNSoundFileInstrumentChunk)
public:
    // 2 (WAVE) or 3 (AIFF), else null; the chunk reads the data and any
    // failure gives null. Autoreleased.
    static GNSoundFileInstrumentChunk* createInstrumentChunkFromData(GNSoundFileFormat fileFormat, GNData* data);
    // 2 (WAVE) or 3 (AIFF), else null. Autoreleased.
    static GNSoundFileInstrumentChunk* createInstrumentChunk(GNSoundFileFormat fileFormat, int32_t baseNote,
        int32_t fineTune, int32_t lowNote, int32_t highNote, int32_t lowVelocity, int32_t highVelocity,
        int32_t gain);

    // "GNSoundFileInstrumentChunk".
    GNString* getChunkKey() override;
    virtual void setValues(int32_t baseNote, int32_t fineTune, int32_t lowNote, int32_t highNote,
        int32_t lowVelocity, int32_t highVelocity, int32_t gain);

    int32_t getBaseNote() const { return _baseNote; }
    int32_t getFineTune() const { return _fineTune; }
    int32_t getLowNote() const { return _lowNote; }
    int32_t getHighNote() const { return _highNote; }
    int32_t getLowVelocity() const { return _lowVelocity; }
    int32_t getHighVelocity() const { return _highVelocity; }
    int32_t getGain() const { return _gain; }

    // "BN:%d FT:%d RN:%d/%d LV:%d HV:%d G:%d".
    GNString* getObjectDescription() override;

private:
    static GNOwned<GNSoundFileInstrumentChunk> allocForFormat(GNSoundFileFormat fileFormat);

    int _baseNote = 0;
    int _fineTune = 0;
    int _lowNote = 0;
    int _highNote = 0;
    int _lowVelocity = 0;
    int _highVelocity = 0;
    int _gain = 0;
};

#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

class GNFilePath;
class SVArrangement;

// The three settings of the "Export Midi" sheet, bound to its controls by
// key ("quantized", "usePitchBend", "pitchBendRange") and remembered in the
// preferences ("midiExportQuantized", "midiExportPitchBend",
// "midiExportPitchBendRange"). It also writes a phrase's standard MIDI file
// with them. User-interface thread only.
class OVExportMidiSettings : public GNObject {
    GN_DECLARE_CLASS(OVExportMidiSettings)
public:
    static constexpr int32_t kDefaultPitchBendRange = 2;

    bool isQuantized() const { return _quantized; }
    void setQuantized(bool flag) { _quantized = flag; }
    bool getUsePitchBend() const { return _usePitchBend; }
    void setUsePitchBend(bool flag) { _usePitchBend = flag; }
    // Semitones.
    int32_t getPitchBendRange() const { return _pitchBendRange; }
    void setPitchBendRange(int32_t semitones) { _pitchBendRange = semitones; }

    // Each key that holds a value sets its setting; absent keys keep the
    // defaults. Nothing while the program has no preferences.
    void readFromPreferences();
    // The three settings stored under their keys, then written to the store.
    void writeToPreferences();

    // The phrase's notes within its play range as one standard MIDI file: a
    // tempo and signature track and the track of the arrangement's last
    // mixer track (its mixer made when it has none), at quantised positions
    // when the setting says so. The pitch-bend settings go to that track's
    // melody only for the writing and are put back afterwards, with no undo
    // step: the export leaves the phrase as it was. The file is written whole
    // or not at all; false when it could not be written or there is no track.
    bool writeMidiFileOfArrangement(SVArrangement* arrangement, GNFilePath* path);

private:
    bool _quantized = false;
    bool _usePitchBend = false;
    int32_t _pitchBendRange = kDefaultPitchBendRange;
};

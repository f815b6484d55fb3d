/*
 * Moves three export choices between their fields and the shared preferences, and writes an
 * arrangement's MIDI file with them. Reading and writing go through the same key constants, so a
 * stored value returns to the field it came from. The export finds the track behind the last mixer
 * track, lends its melody the pitch-bend choices through a scope object, and has the arrangement
 * write the file while that object lives.
 */
#include "Orvo/OVExportMidiSettings.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTrack.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"

GN_DEFINE_CLASS(OVExportMidiSettings, GNObject)
{
    declaration.attribute("_quantized", &OVExportMidiSettings::_quantized)
        .attribute("_usePitchBend", &OVExportMidiSettings::_usePitchBend)
        .attribute("_pitchBendRange", &OVExportMidiSettings::_pitchBendRange);
}

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// These strings are the stored names: after a change to one, values saved under the old key are no
// longer found.
constexpr const char* kQuantizedKey = "midiExportQuantized";
constexpr const char* kPitchBendKey = "midiExportPitchBend";
constexpr const char* kPitchBendRangeKey = "midiExportPitchBendRange";

// The melody's MIDI-out pitch-bend settings, set without an undo step and
// put back the same way when the scope ends.
class BorrowedPitchBend {
public:
    BorrowedPitchBend(SVMelody* melody, bool use, int32_t range)
        : _melody(melody)
    {
        if (!_melody)
            return;
        // The old values must be read before apply() overwrites them, since the destructor has no
        // other source for them. Mode 0 holds for the whole scope, whatever mode the melody had.
        _use = _melody->getShouldUsePitchBend();
        _mode = _melody->getPitchBendMode();
        _range = _melody->getPitchBendRange();
        apply(use, 0, range);
    }
    ~BorrowedPitchBend()
    {
        if (_melody)
            apply(_use, _mode, _range);
    }
    BorrowedPitchBend(const BorrowedPitchBend&) = delete;
    BorrowedPitchBend& operator=(const BorrowedPitchBend&) = delete;

private:
    void apply(bool use, int32_t mode, int32_t range)
    {
        // Registration is switched off around the three setters and on again straight after, so
        // edits made later in the scope still register. Without an undo manager the setters simply
        // run.
        GNUndoManager* undo = _melody->getUndoManager();
        if (undo)
            undo->disableUndoRegistration();
        _melody->_setShouldUsePitchBend(use);
        _melody->_setPitchBendMode(mode);
        _melody->_setPitchBendRange(range);
        if (undo)
            undo->enableUndoRegistration();
    }

    SVMelody* _melody;
    bool _use = false;
    int32_t _mode = 0;
    int32_t _range = 0;
};

} // namespace

void OVExportMidiSettings::readFromPreferences()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return;
    // The cast gives null for a missing key and for a value that is no number; either way the
    // field keeps what it had.
    if (auto* quantized = dynamic_cast<GNNumber*>(preferences->getObjectForKey(str(kQuantizedKey))))
        _quantized = quantized->getBoolValue();
    if (auto* pitchBend = dynamic_cast<GNNumber*>(preferences->getObjectForKey(str(kPitchBendKey))))
        _usePitchBend = pitchBend->getBoolValue();
    if (auto* range = dynamic_cast<GNNumber*>(preferences->getObjectForKey(str(kPitchBendRangeKey))))
        _pitchBendRange = range->getIntValue();
}

void OVExportMidiSettings::writeToPreferences()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return;
    preferences->setObjectForKey(GNNumber::createWithBool(_quantized), str(kQuantizedKey));
    preferences->setObjectForKey(GNNumber::createWithBool(_usePitchBend), str(kPitchBendKey));
    preferences->setObjectForKey(GNNumber::createWithInt(_pitchBendRange), str(kPitchBendRangeKey));
    preferences->writeToStore();
}

bool OVExportMidiSettings::writeMidiFileOfArrangement(SVArrangement* arrangement, GNFilePath* path)
{
    // Each step yields null or 0 when the one before it did, so the single test below covers a
    // missing arrangement, mixer or track. With three mixer tracks, index 2 is taken.
    GNAudioMixer* mixer = arrangement ? arrangement->createMixer() : nullptr;
    GNList* mixerTracks = mixer ? mixer->getTracks() : nullptr;
    const int32_t count = mixerTracks ? mixerTracks->getCount() : 0;
    auto* exported = count > 0 ? dynamic_cast<GNAudioMixerTrack*>(mixerTracks->getObjectAtIndex(count - 1)) : nullptr;
    SVTrack* track = exported ? arrangement->getTrackForMixerTrack(exported) : nullptr;
    if (!track || !path) {
        GNLog("OVExportMidiSettings: the phrase has no track to write");
        return false;
    }
    // This has to be a named local: it lives until exportMidiFile() has returned, and only then
    // are the melody's values put back.
    BorrowedPitchBend pitchBend(track->getMelody(), _usePitchBend, _pitchBendRange);
    return arrangement->exportMidiFile(GNList::createWithObjects(exported), true, _quantized, path->getPosixPath(),
        arrangement->getPlayRangeStart(), arrangement->getPlayRangeEnd());
}

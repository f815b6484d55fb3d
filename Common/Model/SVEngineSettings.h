#pragma once

#include <atomic>
#include <cstdint>

class GNList;

// Process-wide settings of the engine that the model reads without going
// through the preferences. The editor application's preferences keep them in
// step with the stored values; the model only reads them. User-interface
// thread only.

// How many octaves the octave number of a note name lies below the MIDI
// octave: 2 names middle C (MIDI note 60) "C3", 1 "C4", 0 "C5". Initially 2.
extern int32_t namedOctaveOffset;

// The note names of the current language: the list under "ToneTitles" of the
// current locale (or the default locale's), in the order C, C#, Db, D, D#, Eb,
// E, E#, Fb, F, F#, Gb, G, G#, Ab, A, A#, Bb, B (H in German), B#, Cb. Looked
// up once per current locale and kept; null, with the log line "Tone titles
// not defined.", when no locale has them. Not owned by the caller.
GNList* SVGetToneTitles();

// Autoreleased: the English titles, which the application puts under
// "ToneTitles" into the dictionary of its default locale.
GNList* SVCreateDefaultToneTitles();

// The switches the play engine reads once per audio buffer. Any thread sets
// them; the audio thread reads them without waiting. All off until set.
struct SVPlaySwitches {
    // The editor application renders every segment but a click in the
    // direct mode (while an editor action or an export asks for the plain
    // recording) or as a tone (while recording).
    std::atomic<bool> forcingStandardPlayMode { false };
    std::atomic<bool> forcingTonePlayMode { false };
    // The application follows the device's time; the engine plays as when
    // scrubbing.
    std::atomic<bool> syncingTimeFromDevice { false };
    // The export panel exports audio; the engine renders with best quality.
    std::atomic<bool> exportingAudio { false };
    // The preferences "SVAlwaysUseBestQuality" and
    // "SVProcessStereoChannelsSeparately".
    std::atomic<bool> alwaysUseBestQuality { false };
    std::atomic<bool> processStereoChannelsSeparately { false };
};
// The process's switches. Any thread; allocates nothing.
SVPlaySwitches& SVGetPlaySwitches() noexcept;
// Takes "SVAlwaysUseBestQuality" and "SVProcessStereoChannelsSeparately"
// from the shared preferences (off when missing). User-interface thread:
// at start-up and whenever the preferences change.
void SVReadPlaySwitchesFromPreferences();

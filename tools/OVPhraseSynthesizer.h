#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One note of a phrase as the synthesis plays it and its truth table says
// it: from onset to offset (seconds), at MIDI pitch plus cents, with a
// velocity of 1 to 127, in one of the sounds below.
struct OVPhraseNote {
    enum class Sound : int32_t {
        Tone = 0,   // band-limited harmonics of the pitch
        Click = 1,  // a 2 ms windowed burst of 2 kHz
        Kick = 2,   // a decaying sine falling from 120 to 45 Hz
        Snare = 3,  // decaying noise over a 185 Hz body
        Noise = 4,  // a short burst of brightened noise
    };

    double onset = 0.0;
    double offset = 0.0;
    int32_t midiPitch = 60;
    double cents = 0.0;
    int32_t velocity = 100;
    Sound sound = Sound::Tone;
    // A glide from the previous note's pitch over this many seconds from
    // the onset (0: a step).
    double glideSeconds = 0.0;

    // The pitch in cents above MIDI note 0 (8.1757989 Hz): what a melody
    // definition stores as the note's pitch.
    double getPitchCents() const { return 100.0 * midiPitch + cents; }
    bool isPitched() const { return sound == Sound::Tone; }
};

// A phrase with known notes: where it goes in a soundbank, its sound file's
// geometry and tempo, its voice and the notes. Synthesis is a pure function
// of these values and the seed: the same phrase gives the same samples.
struct OVPhrase {
    enum class Voice : int32_t {
        Harmonics = 0,  // eight harmonics falling as 1/k (fewer where they would pass 0.45 x rate)
        Formants = 1,   // the harmonics of a pulse train shaped by resonances
    };

    std::string folder;  // the bank's folder that holds it ("Melodic")
    std::string name;    // the sound file's name without extension
    double sampleRate = 44100.0;
    int32_t channels = 1;
    double duration = 3.0;  // seconds
    double tempo = 120.0;   // beats a minute
    uint32_t seed = 1;
    Voice voice = Voice::Harmonics;
    std::vector<double> formants;  // Hz, for Voice::Formants
    // Vibrato of every tone: rate (Hz) and depth (cents either way).
    double vibratoRate = 0.0;
    double vibratoDepth = 0.0;
    // A stereo phrase's channels sound this many cents apart: the left half
    // of it below the notes' pitch, the right half above.
    double channelDetune = 0.0;
    // Beats of a looping "acid" time-and-scale chunk written into the WAVE
    // file (0: none).
    int32_t loopBeats = 0;
    std::vector<OVPhraseNote> notes;

    bool isPitched() const;
    int64_t getFrameCount() const;
    // The pitch in cents the phrase sounds at `seconds` in channel
    // `channel` (glide and vibrato included); the note's own pitch in its
    // release, else the pitch of the nearest note.
    double getPitchCentsAtTime(double seconds, int32_t channel = -1) const;
    // The index of the note sounding at `seconds` (onset inclusive), or -1.
    int32_t getNoteIndexAtTime(double seconds) const;
};

// Renders phrases with band-limited additive oscillators (every partial
// stays below 0.45 x the sample rate) and noise from a seeded generator.
class OVPhraseSynthesizer {
public:
    // One buffer of getFrameCount() samples per channel, peaks below 1.
    static std::vector<std::vector<float>> render(const OVPhrase& phrase);
};
